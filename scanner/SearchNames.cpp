/*
 * Holds the generic and vendor word lists and the tests that decide whether a found text matches a
 * program's names. A caller first filters its names through the word tests or
 * BuildProgramNameList, then compares found texts with what is left, either one at a time through
 * MatchesSearchName or in bulk through a NameMatcher. SplitWords feeds the word-level tests, so
 * what it drops decides what they see. The word lists are constant, and the one piece of shared
 * scratch memory is a per-thread buffer, so matching needs no lock.
 */
#include "scanner/SearchNames.h"

#include <shlwapi.h>

#include <algorithm>
#include <string_view>
#include <vector>
#include <cwctype>

namespace {

// Built once at start-up; read-only afterwards, so any thread may read it.
const NameList kCommonWords = {
    L".net", L"account", L"accounts", L"admin", L"administrator", L"adobe", L"advanced",
    L"antivirus", L"anti-virus", L"appdata", L"appicon", L"application", L"applications",
    L"arpcache", L"audio", L"backup", L"backups", L"browse", L"browser", L"boot", L"button",
    L"buttons", L"cache", L"cached", L"center", L"class", L"classes", L"clean", L"cleaner",
    L"client", L"close", L"command", L"commands", L"common", L"compact", L"company", L"component",
    L"components", L"config", L"configuration", L"configure", L"connection", L"connections",
    L"console", L"contacts", L"control panel", L"controlpanel", L"control", L"controls", L"core",
    L"data", L"date", L"debug", L"default", L"defaults", L"design", L"designs", L"desktop",
    L"desktops", L"device", L"devices", L"dictionarie", L"dictionaries", L"disk", L"disks",
    L"document", L"documents", L"domain", L"domains", L"downloads", L"driver", L"drivers",
    L"drivers32", L"drive", L"edit", L"edition", L"emulator", L"enterprise", L"execute", L"exit",
    L"explore", L"explorer", L"express", L"extension", L"extensions", L"favorites", L"file",
    L"files", L"firewall", L"folder", L"folders", L"font", L"fonts", L"free", L"freeware", L"full",
    L"game", L"games", L"gateway", L"gateways", L"group", L"hardware", L"help", L"host", L"hosting",
    L"hotfix", L"icon", L"icons", L"info", L"install", L"installer", L"installers", L"interactive",
    L"internet", L"internet explorer", L"internetexplorer", L"launcher", L"license", L"light",
    L"links", L"log", L"logs", L"manager", L"media", L"menu", L"message", L"messenger",
    L"microsoft", L"mobile", L"module", L"modules", L"monitor", L"monitors", L"multimedia",
    L"my music", L"my pictures", L"my videos", L"network", L"networks", L"object", L"objects",
    L"office", L"open", L"option", L"options", L"panel", L"panels", L"personal", L"phone",
    L"phones", L"platform", L"platforms", L"player", L"players", L"plugin", L"plugins", L"plug-ins",
    L"point", L"policies", L"policy", L"portable", L"presentation", L"print", L"printers",
    L"process", L"processor", L"product", L"products", L"professional", L"profile", L"profiles",
    L"program", L"program files (x86)", L"programfiles(x86)", L"program files", L"programfiles",
    L"programdata", L"programs", L"properties", L"reader", L"register", L"registration",
    L"registry", L"reinstall", L"remote", L"remove", L"report", L"reports", L"resource",
    L"resources", L"restore", L"route", L"router", L"routers", L"run", L"sample", L"samples",
    L"saved games", L"script", L"scripts", L"searches", L"secure", L"secured", L"security",
    L"server", L"servers", L"service", L"services", L"setting", L"settings", L"setup", L"share",
    L"shared", L"shell", L"soft", L"software", L"skin", L"skins", L"sound", L"sounds", L"source",
    L"sources", L"storage", L"store", L"studio", L"style", L"styles", L"support", L"system",
    L"system32", L"systems", L"technologies", L"technology", L"temp", L"template", L"templates",
    L"time", L"tool", L"tools", L"toolbar", L"toolbars", L"trial", L"unin", L"uninst", L"uninstal",
    L"uninstall", L"uninstaller", L"update", L"updates", L"user", L"users", L"util", L"utilities",
    L"utility", L"value", L"values", L"version", L"versions", L"video", L"videos", L"window",
    L"windows", L"winlogon", L"wizard", L"wizards", L"workspace", L"win32", L"win64", L"x86",
    L"x64",
};

// Three units long, so this entry fails the default length test of IsSignificantName and is
// dropped by BuildProgramNameList; callers have to consult this list separately.
const NameList kVendorWords = {L"DxO"};

bool IsLetterOrBlank(wchar_t c)
{
    return c == L' ' || IsCharAlphaW(c);
}

} // namespace

const NameList& CommonWords()
{
    return kCommonWords;
}

const NameList& VendorWords()
{
    return kVendorWords;
}

// Compares the whole text with each entry in turn, so "Windows" is common but "Windows Tessera" is
// not. Null and empty text both give FALSE.
BOOL IsCommonWord(LPCWSTR text)
{
    if (!text)
        return FALSE;
    for (const std::wstring& word : kCommonWords)
        if (StrCmpIW(text, word.c_str()) == 0)
            return TRUE;
    return FALSE;
}

BOOL HasUncommonWord(const NameList& words)
{
    // IsCommonWord answers FALSE for an empty string, so without the empty test a blank entry
    // would count as an uncommon word.
    for (const std::wstring& word : words)
        if (!word.empty() && !IsCommonWord(word.c_str()))
            return TRUE;
    return FALSE;
}

BOOL IsGenericLevelName(LPCWSTR name)
{
    if (!name || !*name)
        return FALSE;
    // The full name is tested before splitting because SplitWords drops digits and punctuation:
    // "win32" would become "win", which is not in the list, and the loop below would then return
    // FALSE.
    if (IsCommonWord(name))
        return TRUE;
    NameList words;
    SplitWords(name, words);
    bool common = false;
    for (const std::wstring& word : words)
    {
        // "Windows NT" gives "Windows", which sets common, and "NT", which is too short to decide
        // anything, so the result is TRUE. "Windows Tessera" stops at the seven-letter uncommon
        // word with FALSE. A name made only of short uncommon words leaves common false.
        if (IsCommonWord(word.c_str()))
            common = true;
        else if (word.size() >= 4)
            return FALSE;
    }
    return common;
}

BOOL IsSignificantName(LPCWSTR text, int allowShort)
{
    if (!text)
        return FALSE;
    // allowShort lifts only the length limit; the common-word test below still applies, so "log"
    // stays insignificant either way.
    if (!allowShort && wcslen(text) < 4)
        return FALSE;
    return !IsCommonWord(text);
}

namespace {

// ASCII upper case; FALSE when the text holds any other character, which is
// then compared by the shell's own rules.
bool FoldAscii(const wchar_t* text, size_t length, wchar_t* out)
{
    for (size_t i = 0; i < length; ++i)
    {
        wchar_t c = text[i];
        if (c >= 0x80)
            return false;
        out[i] = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
    }
    return true;
}

} // namespace

// Keeps a reference to names, not a copy: the list must outlive the matcher and must not change,
// because m_folded is matched to it by index. The folded copies are made for MATCH_CONTAINS alone;
// in the other modes m_folded stays empty.
NameMatcher::NameMatcher(const NameList& names, int exact) : m_names(names), m_exact(exact)
{
    if (exact == MATCH_CONTAINS)
    {
        m_folded.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            m_folded[i].resize(names[i].size());
            // A name with a non-ASCII character gets an empty folded entry, which is the mark
            // Matches reads as "use StrStrIW for this one".
            if (!FoldAscii(names[i].c_str(), names[i].size(), &m_folded[i][0]))
                m_folded[i].clear();  // compared by StrStrIW
        }
    }
}

BOOL NameMatcher::Matches(LPCWSTR text) const
{
    return text ? Matches(text, wcslen(text)) : FALSE;
}

BOOL ContainsAsWholeWords(LPCWSTR text, LPCWSTR name)
{
    if (!text || !name || !*name)
        return FALSE;
    const size_t nameLength = wcslen(name);
    const size_t textLength = wcslen(text);
    auto isWordCharacter = [](wchar_t c) { return IsCharAlphaNumericW(c) != FALSE; };
    // Adding on the left keeps the test right for a name longer than the text: the loop simply
    // does not run, where textLength - nameLength would wrap around to a huge value.
    for (size_t at = 0; at + nameLength <= textLength; ++at)
    {
        // Both neighbours are checked before the comparison. For "TesseraBar" and "Tessera",
        // position 0 has no left neighbour, but text[7] is 'B', so the position is skipped; in
        // "Tessera Updater" text[7] is a space and the comparison runs.
        if (at > 0 && isWordCharacter(text[at - 1]))
            continue;
        const size_t end = at + nameLength;
        if (end < textLength && isWordCharacter(text[end]))
            continue;
        if (StrCmpNIW(text + at, name, static_cast<int>(nameLength)) == 0)
            return TRUE;
    }
    return FALSE;
}

// length must equal wcslen(text) and the text must be terminated: the whole-word, exact and
// StrStrIW paths ignore length and read up to the terminator.
BOOL NameMatcher::Matches(LPCWSTR text, size_t length) const
{
    if (!text || m_names.empty())
        return FALSE;
    if (m_exact == MATCH_WHOLE_WORDS)
    {
        for (const std::wstring& name : m_names)
            if (ContainsAsWholeWords(text, name.c_str()))
                return TRUE;
        return FALSE;
    }
    // MATCH_WHOLE_WORDS has already returned above, so any other nonzero value is treated as
    // exact.
    if (m_exact)
    {
        for (const std::wstring& name : m_names)
            if (StrCmpIW(text, name.c_str()) == 0)
                return TRUE;
        return FALSE;
    }
    // A plain array per thread: a thread_local with a destructor registers a
    // thread-exit hook, and winpthreads can deadlock deleting that hook's key
    // when the process exits while a scan thread has just ended.
    thread_local wchar_t shortFolded[1024];
    std::wstring longFolded;
    wchar_t* buffer = shortFolded;
    // No terminator is stored, so a text of exactly 1024 units still fits the thread's buffer;
    // longer ones use a heap string that lives until the return.
    if (length > ARRAYSIZE(shortFolded))
    {
        longFolded.resize(length);
        buffer = &longFolded[0];
    }
    // When this is false, folded covers incomplete data. The asciiText test in the loop keeps it
    // from being searched.
    const bool asciiText = FoldAscii(text, length, buffer);
    const std::wstring_view folded(buffer, length);
    for (size_t i = 0; i < m_names.size(); ++i)
    {
        // An empty name is in every text; it names nothing, so it matches nothing.
        if (m_names[i].empty())
            continue;
        // Empty names were skipped above, so an empty folded entry here can only mean a non-ASCII
        // name.
        if (asciiText && !m_folded[i].empty())
        {
            if (folded.find(m_folded[i]) != std::wstring::npos)
                return TRUE;
        }
        else if (StrStrIW(text, m_names[i].c_str()))
        {
            return TRUE;
        }
    }
    return FALSE;
}

// Builds a matcher for this one text and so folds every name on each call; code that tests many
// texts against one list should keep its own NameMatcher.
BOOL MatchesSearchName(const NameList* names, LPCWSTR text, int exact)
{
    if (!names || !text || names->empty())
        return FALSE;
    return NameMatcher(*names, exact).Matches(text);
}

BOOL IsNameInList(LPCWSTR text, const NameList* list, int exact)
{
    if (!list || !text || list->empty())
        return FALSE;
    for (const std::wstring& entry : *list)
    {
        // The entry is the text searched and the argument is what is looked for, the opposite of
        // NameMatcher. Here exact is a plain flag: any nonzero value asks for equality.
        if (exact ? StrCmpIW(entry.c_str(), text) == 0 : StrStrIW(entry.c_str(), text) != nullptr)
            return TRUE;
    }
    return FALSE;
}

namespace {

// Appends the pieces between runs of the separator (no empty pieces); returns
// how many there were.
int AppendPieces(const std::wstring& text, wchar_t separator, NameList& out)
{
    int count = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t start = text.find_first_not_of(separator, pos);
        if (start == std::wstring::npos)
            break;
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        ++count;
        pos = end;
    }
    return count;
}

} // namespace

// Dropped characters do not separate words: "anti-virus" becomes the single word "antivirus", and
// "7-Zip 9.20" yields just "Zip". A tab is dropped too and joins its neighbours.
int SplitWords(LPCWSTR text, NameList& words)
{
    if (!text)
        return 0;
    std::wstring kept;
    for (const wchar_t* p = text; *p; ++p)
        if (IsLetterOrBlank(*p))
            kept += *p;
    return AppendPieces(kept, L' ', words);
}

std::wstring WithoutBlanks(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L' ')
            out += c;
    return out;
}

NameList BuildProgramNameList(const std::wstring& displayName, const std::wstring& uninstallKeyName,
                              const std::wstring& shortDisplayName)
{
    // The list is matched by containment: a short or generic name would take
    // every entry that happens to contain it.
    NameList list;
    for (const std::wstring* source : {&displayName, &uninstallKeyName, &shortDisplayName})
    {
        // Trimming works on a copy and comes before the length test, so padding cannot lift a
        // three-letter name over the limit.
        std::wstring name = *source;
        TrimBlanks(name);
        if (name.size() >= 4 && !IsCommonWord(name.c_str()))
            list.push_back(name);
    }
    return list;
}

void GetFoldersFromCommandLine(LPCWSTR commandLine, NameList& out)
{
    if (!commandLine)
        return;
    NameList pieces;
    AppendPieces(commandLine, L':', pieces);
    // For "C:\Tools\a.exe /d D:\Data\x" the pieces are "C", "\Tools\a.exe /d D" and "\Data\x". The
    // loop starts at 1 because each drive letter ends the piece before, and it adds "C:\Tools" and
    // "D:\Data". back() is valid since AppendPieces returns no empty piece.
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        std::wstring folder(1, pieces[i - 1].back());
        folder += L':';
        size_t slash = pieces[i].rfind(L'\\');
        // A piece without a backslash adds the letter and colon alone.
        if (slash != std::wstring::npos)
            folder += pieces[i].substr(0, slash);
        out.push_back(folder);
    }
}

BOOL IsAntamediaHotspotName(LPCWSTR text)
{
    if (!text)
        return FALSE;
    std::wstring lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // The search is case-sensitive, so the literal must stay in lower case to match the lowered
    // copy.
    return lower.find(L"antamedia hotspot") != std::wstring::npos;
}
