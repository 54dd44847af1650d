/*
 * Expands one wildcard path pattern into the files and folders it matches. Glob reads the access
 * filter, normalises the pattern, lets its '@' options replace the filter lists and starts Walk.
 * Walk resolves the first component that holds a wildcard through ListFolder: folder names are put
 * in its place and walked in turn, files of a last component go to FileListed, and a path without
 * wildcards goes to FileFound. A stop comes back as false from ListFolder and Walk, so the whole
 * recursion unwinds.
 */
#include "cleaners/FileGlob.h"
#include "core/SettingsStore.h"
#include <algorithm>

namespace {

const wchar_t *const JunkGeneralSection = L"Junk Files\\General\\";
// FILETIME counts in the same units, so this can be subtracted from one directly: 24 * 3600 *
// 10,000,000.
const ULONGLONG OneDay = 864000000000ull; // 24 hours in 100-ns units

wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - 32) : c; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool SameNoCase(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_EQUAL;
}

// An entry that differs only in case counts as present, and the first spelling stays.
void AddUnique(std::vector<std::wstring> &list, const std::wstring &text)
{
    for (const std::wstring &item : list)
        if (SameNoCase(item, text))
            return;
    list.push_back(text);
}

bool IsDotEntry(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

} // namespace

// Compares without recursion. The part before the first '*' must match in place; after that just
// the latest '*' is remembered, and on a mismatch it takes in one more character of the text and
// the rest of the mask is tried again. For "*ab" against "aab", 'b' fails at the second 'a', the
// match restarts there and succeeds.
BOOL WildcardMatch(const wchar_t *mask, const wchar_t *text)
{
    while (*text && *mask != L'*') {
        if (*mask != L'?' && FoldAscii(*mask) != FoldAscii(*text))
            return FALSE;
        ++mask;
        ++text;
    }
    const wchar_t *maskRestart = nullptr, *textRestart = nullptr;
    while (*text) {
        if (*mask == L'*') {
            if (!*++mask)
                return TRUE;
            maskRestart = mask;
            textRestart = text + 1;
        } else if (*mask == L'?' || FoldAscii(*mask) == FoldAscii(*text)) {
            ++mask;
            ++text;
        } else {
            if (!maskRestart)
                return FALSE;
            mask = maskRestart;
            text = textRestart++;
        }
    }
    // The text is used up, so what is left of the mask may only be stars, which can stand for an
    // empty run.
    while (*mask == L'*')
        ++mask;
    return *mask == 0;
}

std::wstring NormaliseGlobPattern(const std::wstring &pattern, size_t &optionsAt)
{
    std::wstring out;
    size_t i = 0, n = pattern.size();
    if (n >= 2 && pattern[0] == L'\\' && pattern[1] == L'\\')
        i = 2; // a UNC path loses its leading backslashes
    bool componentStart = true;
    int dots = 0; // dots of a component that holds only dots so far; -1 once it holds more
    optionsAt = std::wstring::npos;
    while (i < n) {
        wchar_t c = pattern[i];
        if (c == L'@') {
            optionsAt = i;
            break;
        }
        if (IsSeparator(c)) {
            out += L'/';
            componentStart = true;
            dots = 0;
            ++i;
            continue;
        }
        if (c == L'.') {
            // Each dot past the second climbs one more folder: "..." comes out as "../.." and
            // "...." as "../../..".
            if (dots >= 2)
                out += L"/.";
            out += L'.';
            if (dots >= 0)
                ++dots;
        } else if (c == L'*' && i + 1 < n && pattern[i + 1] == L'*') {
            // Text before the stars becomes a component of its own, "a*", so that Walk finds "**"
            // at the start of a component.
            if (!componentStart)
                out += L"*/";
            out += L"**";
            i += 2;
            componentStart = false;
            dots = -1;
            if (i < n && IsSeparator(pattern[i])) {
                if (i + 1 == n || pattern[i + 1] == L'@') {
                    out += L"/*/";
                    ++i;
                }
            } else {
                out += L"/*";
            }
            continue;
        } else {
            out += c;
            dots = -1;
        }
        componentStart = false;
        ++i;
    }
    return out;
}

FileGlobBase::FileGlobBase(HANDLE stopEvent) : m_stopEvent(stopEvent)
{
    // Patterns ending in '/' can only hit folder paths, because a file is tested by its bare name.
    m_excludes = {L"*./", L"*../"};
}

void FileGlobBase::AddInclude(const std::wstring &mask) { AddUnique(m_includes, mask); }

void FileGlobBase::AddExclude(const std::wstring &pattern) { AddUnique(m_excludes, pattern); }

std::wstring FileGlobBase::JoinPath(const std::wstring &folder, const std::wstring &name)
{
    // After ':' no separator is added, so "C:" and "x" give the drive-relative "C:x".
    if (folder.empty() || folder.back() == L'/' || folder.back() == L':')
        return folder + name;
    return folder + L'/' + name;
}

bool FileGlobBase::MatchesInclude(const wchar_t *name) const
{
    for (const std::wstring &mask : m_includes)
        if (WildcardMatch(mask.c_str(), name))
            return true;
    return false;
}

bool FileGlobBase::MatchesExclude(const wchar_t *text) const
{
    for (const std::wstring &pattern : m_excludes)
        if (WildcardMatch(pattern.c_str(), text))
            return true;
    return false;
}

void FileGlobBase::Glob(const std::wstring &pattern)
{
    m_stopped = false;
    // This test comes before the options are read, so an "@=" mask cannot make up for an empty
    // include list.
    if (m_includes.empty())
        return;
    m_accessFilter = 1;
    // A setting that cannot be read counts as on and is stored as 1. The name is the stored key:
    // another spelling would lose the saved choice.
    if (!ReadSettingDword(JunkGeneralSection, L"Ignore last 24 fours", m_accessFilter)) {
        m_accessFilter = 1;
        WriteSettingDword(JunkGeneralSection, L"Ignore last 24 fours", 1);
    }
    if (m_accessFilter == 1) {
        // The limit is set once per Glob call, so a long walk measures its files against the same
        // moment.
        SYSTEMTIME now;
        GetSystemTime(&now);
        FILETIME nowFile;
        SystemTimeToFileTime(&now, &nowFile);
        ULARGE_INTEGER t;
        t.LowPart = nowFile.dwLowDateTime;
        t.HighPart = nowFile.dwHighDateTime;
        t.QuadPart -= OneDay;
        m_referenceTime.dwLowDateTime = t.LowPart;
        m_referenceTime.dwHighDateTime = t.HighPart;
    }
    size_t optionsAt = std::wstring::npos;
    std::wstring normalised = NormaliseGlobPattern(pattern, optionsAt);
    // The position counts in the given pattern, not in the normalised one, whose length may
    // differ.
    if (optionsAt != std::wstring::npos)
        ApplyOptions(pattern.substr(optionsAt));
    Walk(normalised);
}

// An '=' option adds an include mask and a '-' option an exclude pattern. Both lists are replaced
// and stay so for later Glob calls. Options without an '=' leave the include list empty, which
// ListFolder takes as accepting any file name.
void FileGlobBase::ApplyOptions(const std::wstring &options)
{
    m_excludes = {L"./", L"../"};
    m_includes.clear();
    size_t at = 0;
    while (at + 1 < options.size() && options[at] == L'@' && (options[at + 1] == L'-' || options[at + 1] == L'=')) {
        size_t end = options.find(L'@', at + 2);
        // In "@=*.tmp@-keep*" the first round has at 0 and end 7, so five characters from position
        // 2 are taken: "*.tmp".
        std::wstring text = options.substr(at + 2, end == std::wstring::npos ? std::wstring::npos : end - at - 2);
        if (options[at + 1] == L'-')
            AddExclude(text);
        else
            AddInclude(text);
        if (end == std::wstring::npos)
            break;
        at = end;
    }
}

bool FileGlobBase::StopRequested()
{
    if (m_stopped)
        return true;
    // The zero timeout polls without waiting. With no stop event the walk runs to its end.
    if (!m_stopEvent || WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0)
        return false;
    SetEvent(m_stopEvent); // an auto-reset event cleared itself: the callers up the chain must see it too
    m_stopped = true;
    return true;
}

bool FileGlobBase::AccessedRecently(const FILETIME &lastAccess) const
{
    // Equality counts as recent: a file last accessed exactly 24 hours before the start is left
    // out.
    return m_accessFilter == 1 && CompareFileTime(&m_referenceTime, &lastAccess) != 1;
}

// The names of `folder` that `component` takes (folders when wantFolders,
// else files through the file filters); `allFolders`, when given, receives
// every folder that is not excluded. False when the stop event ended it.
bool FileGlobBase::ListFolder(const std::wstring &folder, const std::wstring &component, bool wantFolders,
                              std::vector<std::wstring> &taken, std::vector<std::wstring> *allFolders,
                              std::vector<WIN32_FIND_DATAW> *listed)
{
    // Backslashes: Wine lists "T:/*.*" at a drive root as empty.
    std::wstring search = folder + L"*.*";
    std::replace(search.begin(), search.end(), L'/', L'\\');
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(search.c_str(), &entry);
    // A folder that cannot be listed counts as empty, so the rest of the walk goes on.
    if (find == INVALID_HANDLE_VALUE)
        return true;
    do {
        if (StopRequested()) {
            FindClose(find);
            return false;
        }
        // Junctions and symbolic links may lead off the drive or into a loop.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsDotEntry(entry.cFileName))
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bool wanted = wantFolders && WildcardMatch(component.c_str(), entry.cFileName);
            if (!wanted && !allFolders)
                continue;
            // Folders are tested by their path with a closing '/'. An excluded one goes into
            // neither list, so this walk does not enter it from here.
            if (MatchesExclude((folder + entry.cFileName + L"/").c_str()))
                continue;
            if (wanted)
                taken.push_back(entry.cFileName);
            if (allFolders)
                allFolders->push_back(entry.cFileName);
        } else if (!wantFolders && WildcardMatch(component.c_str(), entry.cFileName) &&
                   !MatchesExclude(entry.cFileName) && (m_includes.empty() || MatchesInclude(entry.cFileName)) &&
                   !AccessedRecently(entry.ftLastAccessTime)) {
            taken.push_back(entry.cFileName);
            if (listed)
                listed->push_back(entry);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

// Returns false when the stop event ended the walk.
bool FileGlobBase::Walk(std::wstring pattern)
{
    bool secondPass = false;
    std::vector<std::wstring> folders; // the second pass's names, gathered by the first
    for (;;) {
        size_t wild = pattern.find_first_of(L"*?");
        // Such a path is reported as it stands: neither its existence nor the filters are checked
        // here.
        if (pattern.empty() || wild == std::wstring::npos) {
            FileFound(pattern);
            return true;
        }
        size_t separator = pattern.find_last_of(L"/:", wild);
        size_t componentStart = separator == std::wstring::npos ? 0 : separator + 1;
        size_t recursionPoint = std::wstring::npos;
        if (!secondPass) {
            if (pattern.compare(componentStart, 3, L"**/") == 0) {
                recursionPoint = componentStart;
                pattern.erase(componentStart, 3);
            } else if (pattern.compare(componentStart, std::wstring::npos, L"**") == 0) {
                recursionPoint = componentStart;
                pattern.erase(componentStart);
            }
        }
        const std::wstring folder = pattern.substr(0, componentStart);
        size_t componentEnd = pattern.find(L'/', componentStart);
        const bool wantFolders = componentEnd != std::wstring::npos;
        const std::wstring component = pattern.substr(componentStart, wantFolders ? componentEnd - componentStart
                                                                                 : std::wstring::npos);
        const std::wstring remainder = wantFolders ? pattern.substr(componentEnd + 1) : std::wstring();

        std::vector<std::wstring> taken;
        std::vector<WIN32_FIND_DATAW> files;
        if (secondPass) {
            taken.swap(folders); // the first pass listed this folder already
        } else if (!ListFolder(folder, component, wantFolders, taken,
                               recursionPoint == std::wstring::npos ? nullptr : &folders, &files)) {
            return false;
        }
        if (wantFolders) {
            std::sort(taken.begin(), taken.end());
            for (const std::wstring &name : taken)
                if (!Walk(JoinPath(folder, name) + L'/' + remainder))
                    return false;
        } else {
            std::sort(files.begin(), files.end(), [](const WIN32_FIND_DATAW &a, const WIN32_FIND_DATAW &b) {
                return std::wstring(a.cFileName) < std::wstring(b.cFileName);
            });
            // The listing is closed before the first report, so a callback may delete files
            // without disturbing it. The stop event is not tested between these reports.
            for (const WIN32_FIND_DATAW &file : files)
                FileListed(JoinPath(folder, file.cFileName), file);
        }
        if (recursionPoint == std::wstring::npos)
            return true;
        pattern = pattern.substr(0, recursionPoint) + L"*/**/" + pattern.substr(recursionPoint);
        secondPass = true;
    }
}
