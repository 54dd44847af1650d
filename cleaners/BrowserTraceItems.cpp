/*
 * Holds the fixed tables behind the browser rows and carries their check states to and from the
 * settings. One index ties the parts together: row i of BrowserTraceItems is option i of the
 * cleaning run and element i of the vectors that the load and save functions exchange. Texts are
 * looked up by number, with the English table as the last resort. Loading also writes, since it
 * creates the settings that are not there yet.
 */
#include "cleaners/BrowserTraceItems.h"
#include "core/CIniData.h"
#include "core/SettingsStore.h"

namespace {
// The sections that hold the check states. With a changed text the saved states are no longer
// found, and the rows load as unchecked.
const wchar_t kIE[] = L"TrackCleaner\\Browsers\\IE\\";
const wchar_t kFF[] = L"TrackCleaner\\Browsers\\FF\\";
const wchar_t kCHR[] = L"TrackCleaner\\Browsers\\CHR\\";
const wchar_t kOpera[] = L"TrackCleaner\\Browsers\\Opera\\";
const wchar_t kEDGE[] = L"TrackCleaner\\Browsers\\EDGE\\";

// These texts serve twice: as names of the stored values and as English texts in kEnglish.
// Rewording one for display also renames its setting.
const wchar_t kHistory[] = L"Clear History of Visited Internet Web Pages";
const wchar_t kAddressBar[] = L"Delete Address Bar History";
const wchar_t kTemporary[] = L"Delete Temporary Internet Files";
const wchar_t kCookies[] = L"Delete Cookies";
const wchar_t kIndexDat[] = L"Delete Index.dat files";
const wchar_t kDownloads[] = L"Delete Download History";
const wchar_t kForms[] = L"Delete Form History";
const wchar_t kSessions[] = L"Delete Session History";

struct EnglishText {
    int number;
    const wchar_t* text;
};
// The English texts stand in when neither the language file nor the string
// table holds a number.
const EnglishText kEnglish[] = {
    {501, L"Browsers Cleaner"},
    {506, L"Clear selected options"},
    {508, kHistory}, {509, kAddressBar}, {510, kTemporary}, {511, kCookies}, {512, kIndexDat},
    {514, kDownloads}, {515, kSessions}, {516, kForms},
    {518, L"Are you sure you want to clear all selected history?"},
    {525, L"Your browser records details about every website that you've ever visited. The information is easily "
          L"accessible from your browser window and, by simply pressing a button, anyone can see where you've been "
          L"browsing on the web! With Browsers Cleaner you can delete temporary Internet files which contain all of "
          L"the pictures you've seen, all of the online videos you've watched and all of the web pages you've visited. "
          L"Deleting Temporary Internet Files can free a lot of space on your hard disk."},
    {526, L"Close your browser before cleaning its traces"},
    {527, L"Index.dat files will be deleted next time the computer is rebooted"},
    {599, L"Track cleaning operations for the selected items is completed!"},
    {601, L"Clear"},
    {2317, L"Check all items"},
    {2318, L"Uncheck all items"},
    {10001, L"Cancel"},
    {16107, L"There are no checked items.\nYou must check at least one item to proceed."},
    {17816, L"Processing"},
};
} // namespace

// The order must follow the BrowserOption enum, which is not the same for each browser: Opera has
// downloads before temporary files, so element 18 is OptOperaDownloads, while Chrome has them the
// other way round. A row left out would still compile, with null texts in the last element.
const BrowserTraceItem BrowserTraceItems[BrowserOptionCount] = {
    {1, 508, 6310, kIE, kHistory},      {1, 509, 6310, kIE, kAddressBar},  {1, 510, 6310, kIE, kTemporary},
    {1, 511, 6310, kIE, kCookies},      {1, 512, 6310, kIE, kIndexDat},
    {2, 508, 6307, kFF, kHistory},      {2, 510, 6307, kFF, kTemporary},   {2, 511, 6307, kFF, kCookies},
    {2, 514, 6307, kFF, kDownloads},    {2, 516, 6307, kFF, kForms},       {2, 515, 6307, kFF, kSessions},
    {3, 508, 6313, kCHR, kHistory},     {3, 510, 6313, kCHR, kTemporary},  {3, 511, 6313, kCHR, kCookies},
    {3, 514, 6313, kCHR, kDownloads},   {3, 516, 6313, kCHR, kForms},      {3, 515, 6313, kCHR, kSessions},
    {4, 508, 6309, kOpera, kHistory},   {4, 514, 6309, kOpera, kDownloads}, {4, 510, 6309, kOpera, kTemporary},
    {4, 511, 6309, kOpera, kCookies},   {4, 515, 6309, kOpera, kSessions},
    {5, 508, 6325, kEDGE, kHistory},    {5, 510, 6325, kEDGE, kTemporary}, {5, 511, 6325, kEDGE, kCookies},
    {5, 514, 6325, kEDGE, kDownloads},  {5, 516, 6325, kEDGE, kForms},     {5, 515, 6325, kEDGE, kSessions},
};

const wchar_t* BrowserGroupHeader(int groupId)
{
    static const wchar_t* const headers[] = {L"Internet Explorer", L"Mozilla Firefox", L"Google Chrome", L"Opera",
                                             L"Microsoft Edge"};
    // An id outside 1 to 5 gives an empty text, not null, so the result can be used without a
    // test.
    return groupId >= 1 && groupId <= BrowserGroupCount ? headers[groupId - 1] : L"";
}

const wchar_t* BrowserShortName(int groupId)
{
    static const wchar_t* const names[] = {L"Internet Explorer", L"Firefox", L"Chrome", L"Opera", L"Microsoft Edge"};
    return groupId >= 1 && groupId <= BrowserGroupCount ? names[groupId - 1] : L"";
}

std::wstring BrowserCleanerText(const CIniData* texts, int number)
{
    // The string table is asked here only when there is no language store; with a store, an empty
    // answer goes straight to the English texts.
    std::wstring text = texts ? texts->GetLangText(number) : CIniData::LoadStringTableText(number);
    if (!text.empty())
        return text;
    for (const EnglishText& english : kEnglish)
        if (english.number == number)
            return english.text;
    // Still empty here: the number is in none of the sources.
    return text;
}

std::vector<bool> LoadBrowserCheckStates()
{
    std::vector<bool> checked;
    for (const BrowserTraceItem& item : BrowserTraceItems) {
        DWORD value = 0;
        // A read that fails leaves a stored 0 behind, so the row counts as unchecked now and at
        // the next load.
        if (!ReadSettingDword(item.section, item.valueName, value)) {
            WriteSettingDword(item.section, item.valueName, 0);
            value = 0;
        }
        // Any value but 0 counts as checked, although saving writes only 1 or 0.
        checked.push_back(value != 0);
    }
    return checked;
}

void SaveBrowserCheckStates(const std::vector<bool>& checked)
{
    for (int i = 0; i < BrowserOptionCount; ++i) {
        // A shorter vector is allowed: with 5 elements, rows 5 to 27 are saved as unchecked.
        // Surplus elements are ignored.
        bool on = i < (int)checked.size() && checked[i];
        WriteSettingDword(BrowserTraceItems[i].section, BrowserTraceItems[i].valueName, on ? 1 : 0);
    }
}
