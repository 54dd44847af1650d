/*
 * Finds a leftover page's text by its number and builds labels from such texts. LeftoverText tries
 * the source it was given and falls back on the constant table here; FoundCountText draws both its
 * labels through it and passes them to LabelWithColon. Nothing is cached, so each call looks its
 * text up afresh.
 */
#include "uninstall/LeftoverTexts.h"

#include "core/BuiltInTexts.h"

namespace {

const BuiltInText kTexts[] = {
    {2313, L"Open"},
    {2316, L"Properties..."},
    {2327, L"Deleting files"},
    {4016, L"Open Containing Folder"},
    {4211, L"Key"},
    {4212, L"Value"},
    {4217, L"Select All"},
    {4218, L"Deselect All"},
    {4219, L"Delete"},
    {4244, L"Found leftover Registry items"},
    {4247, L"Found leftover files and folders"},
    {4249, L"My Computer"},
    {4254, L"Finish"},
    {4258, L"Are you sure that you want to skip the deletion of found leftover Registry entries and continue to the "
           L"next step?"},
    {4259, L"Are you sure that you want to skip the deletion of found leftover files and folders and continue to "
           L"the next step?"},
    {5008, L"Open Registry Key..."},
    {9500, L"Export List to"},
    {10001, L"Cancel"},
    {15087, L"File\\Folder Path"},
    {15088, L"Loading list..."},
    {15091, L"Expand all"},
    {15092, L"Collapse all"},
    {15098, L"Expand selected key"},
    {15099, L"Collapse selected key"},
    {15100, L"Delete selected key"},
    {15101, L"Mark selected key as created by the program"},
    {15102, L"Add to Exclude List"},
    {15134, L"Are you sure that you want to delete the selected items?"},
    {15135, L"Folders:"},
    {15136, L"Files:"},
    {15139, L"Keys:"},
    {15140, L"Values:"},
    {17824, L"Registry Items"},
    {17825, L"Files and Folders"},
    {15144, L"Selected, but remaining files will be deleted during the next system restart."},
    {15226, L"Export All"},
    {15309, L"Path:"},
    {16107, L"There are no checked items.\nYou must check at least one item to proceed."},
    {17812, L"Loading tree..."},
    {17819, L"Total Size:"},
    {17823, L"Size"},
    {17827, L"Date"},
    {17835, L"Default Value"},
};

} // namespace

std::wstring LeftoverText(const CIniData* texts, int number)
{
    // A null texts is allowed and leads straight to the string table. An empty result from either
    // source counts as missing, so an entry left blank is replaced too.
    std::wstring text = texts ? texts->GetLangText(number) : CIniData::LoadStringTableText(number);
    if (!text.empty())
        return text;
    // The table is not sorted by number (17825 is followed by 15144), so it is scanned from the
    // start; a binary search would miss entries.
    for (const BuiltInText& entry : kTexts)
        if (entry.number == number)
            return entry.text;
    // Still empty here: an unknown number gives an empty string, not an error.
    return text;
}

std::wstring LabelWithColon(const std::wstring& text)
{
    // The empty test must come first, as back() on an empty string is undefined. "Size" becomes
    // "Size:", while an empty text becomes ":" alone.
    if (!text.empty() && text.back() == L':')
        return text;
    return text + L":";
}

std::wstring FoundCountText(const CIniData* texts, unsigned registryItems, unsigned paths)
{
    return LabelWithColon(LeftoverText(texts, 17824)) + L" " + std::to_wstring(registryItems) + L"    " +
           LabelWithColon(LeftoverText(texts, 17825)) + L" " + std::to_wstring(paths);
}
