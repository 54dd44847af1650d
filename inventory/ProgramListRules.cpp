/*
 * Answers questions about single installed-program records and their texts, keeping no state
 * between calls. FindRelatedPrograms filters a list through IsRelated, which compares install
 * folders when the first program has one and otherwise the folders of the two uninstall commands.
 * ProgramSortKey takes its text from ProgramCellText for every column but the date, so display and
 * sorting stay in step. Shell folders, file attributes and the user's date format are asked from
 * Windows at the time of the call, so those answers can change while the program runs.
 */
#include "inventory/ProgramListRules.h"

#include "core/SystemServices.h"
#include "core/TextUtils.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <utility>

namespace {

bool ContainsNoCase(const std::wstring& text, const std::wstring& part)
{
    return StrStrIW(text.c_str(), part.c_str()) != nullptr;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

bool EndsWithBackslash(const std::wstring& s)
{
    return !s.empty() && s.back() == L'\\';
}

bool CharIs(const std::wstring& s, size_t index, wchar_t c)
{
    return index < s.size() && s[index] == c;
}

// T lives in S's folder or below it: T's text contains S's folder (case-
// sensitive) and a backslash closes S's folder there.
bool ContainsFolder(const std::wstring& folder, const std::wstring& other)
{
    // The plain text search is only a first filter; the backslash tests below decide whether the
    // match ends at a folder boundary.
    if (folder.empty() || other.find(folder) == std::wstring::npos)
        return false;
    const size_t last = folder.size() - 1;
    if (CharIs(folder, last, L'\\') && CharIs(other, last, L'\\'))
        return true;
    // With folder "C:\App", "C:\App\bin" has its backslash at index 6 and passes, while "C:\App2"
    // has "2" there and fails.
    return other.size() > folder.size() && !EndsWithBackslash(folder) && CharIs(other, folder.size(), L'\\');
}

bool SameFolders(const std::wstring& folder, const std::wstring& other)
{
    if (EqualNoCase(folder, other))
        return true;
    const size_t a = folder.size(), b = other.size();
    // A single closing backslash is no difference: "C:\App" and "C:\App\" have lengths 6 and 7,
    // both become "C:\App\" and compare equal.
    if ((a == b + 1 || b == a + 1) && (EndsWithBackslash(folder) || EndsWithBackslash(other))) {
        std::wstring x = folder, y = other;
        if (!EndsWithBackslash(x))
            x += L'\\';
        if (!EndsWithBackslash(y))
            y += L'\\';
        return EqualNoCase(x, y);
    }
    return ContainsFolder(folder, other);
}

// Gives an empty text when Windows has no such folder, so a caller must test for that before it
// appends a subpath. The buffer holds MAX_PATH characters because SHGetFolderPathW takes no size
// and expects that much room.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return L"";
    return path;
}

// True for a command that runs steam.exe from either Program Files folder. Such commands name the
// same executable whatever they uninstall, so comparing their folders would relate all of them to
// each other.
bool IsSteamCommand(const std::wstring& command)
{
    if (command.size() < 2)
        return false;
    // The first character is dropped unseen, as it is the opening quote of a quoted command; the
    // size test above keeps at least one character for the rest.
    const std::wstring rest = command.substr(1);
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        const std::wstring folder = ShellFolder(csidl);
        if (folder.empty())
            continue;
        const std::wstring steam = folder + L"\\Steam\\steam.exe";
        if (rest.compare(0, steam.size(), steam) == 0)
            return true;
    }
    return false;
}

// Cuts a command down to the folder of its file. The shell path functions edit the text in place,
// so they work on a copy whose zero-filled tail also terminates it.
std::wstring CommandFolder(const std::wstring& command)
{
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.resize(command.size() + MAX_PATH, L'\0');
    PathUnquoteSpacesW(buffer.data());
    PathRemoveFileSpecW(buffer.data());
    return buffer.data();
}

// Not symmetric: s's install location picks the test. If s has one, t is judged by its own
// location or, lacking that, by its uninstall command; the commands of both are compared only when
// s has none.
bool IsRelated(const CInstalledAppData& s, const CInstalledAppData& t)
{
    const std::wstring& folder = s.m_strInstallLocation;
    if (!folder.empty()) {
        if (!t.m_strInstallLocation.empty())
            return SameFolders(folder, t.m_strInstallLocation);
        return !t.m_strUninstallString.empty() && ContainsFolder(folder, t.m_strUninstallString);
    }
    if (IsSteamCommand(s.m_strUninstallString) || s.m_strUninstallString.empty() || t.m_strUninstallString.empty())
        return false;
    const std::wstring a = CommandFolder(s.m_strUninstallString);
    const std::wstring b = CommandFolder(t.m_strUninstallString);
    // More than three characters are needed so that a bare drive root such as "C:\" does not
    // relate everything uninstalled from that drive.
    return a.size() > 3 && b.size() > 3 && EqualNoCase(a, b);
}

} // namespace

// A record that is both a component and an update needs both settings on, since either test alone
// hides it.
bool IsProgramVisible(const CInstalledAppData& record, DWORD showSystemUpdates, DWORD showSystemComponents)
{
    if (showSystemComponents == 0 && record.m_bSystemComponent == 1)
        return false;
    return !(showSystemUpdates == 0 && record.m_bSystemUpdate == 1);
}

bool MatchesProgramSearch(const CInstalledAppData& record, const std::wstring& text, int searchBy)
{
    if (text.empty())
        return true;
    return ContainsNoCase(searchBy == 1 ? record.m_strPublisher : record.m_strDisplayName, text);
}

std::wstring FoundLabelText(int count, const std::wstring& found, const std::wstring& program,
                            const std::wstring& programs)
{
    // Only a count of 1 takes the singular word; 0 takes the plural like the larger counts.
    return L" " + found + L" " + std::to_wstring(count) + L" " + (count == 1 ? program : programs);
}

std::vector<const CInstalledAppData*> FindRelatedPrograms(const CInstalledAppData& program,
                                                          const InstalledProgramList& list)
{
    std::vector<const CInstalledAppData*> related;
    // A web app installed by a browser shares the browser's folder only.
    const std::wstring& command = program.m_strUninstallString;
    // Both switches must be present; one alone leaves the program to the normal folder test.
    if (command.find(L"--uninstall-app-id=") != std::wstring::npos &&
        command.find(L"--profile-") != std::wstring::npos)
        return related;
    // Entries with the same display name are left out along with the program itself, so a second
    // entry of one product is not reported as another program. The result borrows the list's
    // pointers and is valid only as long as those records live.
    for (const CInstalledAppData* other : list)
        if (other && other != &program && !EqualNoCase(other->m_strDisplayName, program.m_strDisplayName) &&
            IsRelated(program, *other))
            related.push_back(other);
    return related;
}

bool WantsModifyButtons(BOOL windowsInstaller, const std::wstring& modifyPath)
{
    if (modifyPath.empty())
        return false;
    if (!windowsInstaller)
        return true;
    // The size test must come first: index 13 exists only from 14 characters on. "MsiExec.exe
    // /X{...}" has "X" there and gives false.
    return modifyPath.size() > 13 && towupper(modifyPath[13]) == L'I';
}

std::wstring ForcedMsiCommand(const std::wstring& uninstallCommand)
{
    std::wstring command = uninstallCommand;
    // The search resumes two characters on, past the switch just changed.
    for (size_t at = command.find(L"/I"); at != std::wstring::npos; at = command.find(L"/I", at + 2))
        command[at + 1] = L'X';
    return command;
}

bool ToOpenableWebLink(const std::wstring& text, std::wstring& out)
{
    // Works on a copy, so out keeps its old value whenever the answer is false.
    std::wstring url = text;
    if (!NormalizeWebUrl(url))
        return false;
    // "http:" alone is no address: the shell would take "http:foo" apart.
    if (_wcsnicmp(url.c_str(), L"http://", 7) != 0 && _wcsnicmp(url.c_str(), L"https://", 8) != 0)
        return false;
    // Control characters and quotes are refused because they could break up the address where it
    // is put into a command line.
    for (wchar_t c : url)
        if (c < 0x20 || c == L'"')
            return false;
    out = url;
    return true;
}

bool IsOpenableFolder(const std::wstring& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a missing path would
    // pass as a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int CompareVersionTexts(const wchar_t* a, const wchar_t* b, bool ascending)
{
    // Swapping the texts reverses the order and still gives 0 for equal ones. A null pointer then
    // counts as an empty text.
    if (!ascending)
        std::swap(a, b);
    a = a ? a : L"";
    b = b ? b : L"";
    while (*a && *b) {
        // Runs are compared as text, never converted, so a number of any length cannot overflow.
        // In "1.10" against "1.9" the runs "10" and "9" have lengths 2 and 1, which makes the
        // first larger; "1.02" and "1.2" come out equal. The zero loops keep the last digit, so
        // "0" stays a run of its own.
        if (iswdigit(*a) && iswdigit(*b)) {
            // Leading zeros carry no value; the longer run is the larger number.
            while (*a == L'0' && iswdigit(a[1]))
                ++a;
            while (*b == L'0' && iswdigit(b[1]))
                ++b;
            size_t la = 0, lb = 0;
            while (iswdigit(a[la]))
                ++la;
            while (iswdigit(b[lb]))
                ++lb;
            if (la != lb)
                return la < lb ? -1 : 1;
            if (const int order = wcsncmp(a, b, la))
                return order < 0 ? -1 : 1;
            a += la;
            b += lb;
            continue;
        }
        const wint_t ca = towlower(*a), cb = towlower(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++a;
        ++b;
    }
    // When one text runs out first, the one with characters left is larger: "1.0" comes after "1".
    return *a ? 1 : (*b ? -1 : 0);
}

std::wstring ShownInstallDate(const std::wstring& dottedDate)
{
    if (dottedDate.empty())
        return std::wstring();
    // The starting values form a real date, because GetDateFormatW fails on a day or month of 0.
    // If it still fails, the stored text is shown unchanged.
    int day = 1, month = 1, year = 2000;
    ParseDayMonthYear(dottedDate.c_str(), day, month, year);
    SYSTEMTIME date = {};
    date.wDay = static_cast<WORD>(day);
    date.wMonth = static_cast<WORD>(month);
    date.wYear = static_cast<WORD>(year);
    wchar_t text[128] = L"";
    if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 128))
        return dottedDate;
    return text;
}

std::wstring InstallDateSortKey(const std::wstring& dottedDate)
{
    if (dottedDate.empty())
        return std::wstring();
    int day = 0, month = 0, year = 0;
    ParseDayMonthYear(dottedDate.c_str(), day, month, year);
    wchar_t key[32] = L"";
    // Zero padding makes text order equal date order: "05.11.2023" becomes "20231105". The count
    // of 31 leaves the last, already zero, character as terminator.
    _snwprintf(key, 31, L"%04d%02d%02d", year, month, day);
    return key;
}

std::wstring ProgramCellText(const CInstalledAppData& record, int column, const std::wstring& type32,
                             const std::wstring& type64)
{
    switch (column) {
    case ProgramColName:
        return record.m_strDisplayName;
    case ProgramColSize:
        return record.m_strSize;
    case ProgramColVersion:
        return record.m_strVersion;
    case ProgramColType:
        return record.m_b64Bit ? type64 : type32;
    case ProgramColDate:
        return ShownInstallDate(record.m_strInstallDate);
    case ProgramColCompany:
        return record.m_strPublisher;
    case ProgramColWebSite:
        return record.m_strHelpLink;
    case ProgramColComment:
        return record.m_strComments;
    default:
        return std::wstring();
    }
}

std::wstring ProgramSortKey(const CInstalledAppData& record, int column)
{
    if (column == ProgramColDate)
        return InstallDateSortKey(record.m_strInstallDate);
    // Fixed "32" and "64" stand in for the Type column's labels, so its order does not depend on
    // their wording.
    return ProgramCellText(record, column, L"32", L"64");
}
