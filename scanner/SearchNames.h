// The names a leftover scan searches for, and the one rule by which every
// stage compares a found name with them.
//
// Text rules: lengths in UTF-16 code units; "trim" removes only the space
// character U+0020; a letter is what IsCharAlphaW says; comparisons ignore case
// through the shell's StrCmpIW (equality) and StrStrIW (containment).
#pragma once

#include "core/TextUtils.h"  // TrimBlanks

#include <windows.h>

#include <string>
#include <vector>

using NameList = std::vector<std::wstring>;

// Generic words that never count as a program's name (lower case).
const NameList& CommonWords();
// Vendor names shorter than four characters that still name a vendor folder.
const NameList& VendorWords();

// TRUE when the text equals an entry of CommonWords (StrCmpIW).
BOOL IsCommonWord(LPCWSTR text);
// FALSE for a text under four characters (unless allowShort) and for a common
// word; otherwise TRUE.
BOOL IsSignificantName(LPCWSTR text, int allowShort);

// Common words never match alone. A list of words (of a display name, an
// Uninstall key name) names a program only when one of its words is not a
// common word: "Microsoft Windows" or "Internet Settings" name Windows' own
// keys and folders, not a program.
BOOL HasUncommonWord(const NameList& words);
// TRUE for a key or folder name made of common words, apart from words under
// four characters ("Windows", "Windows NT", "Internet Settings"): a shared
// area of Windows or of a suite, never one program's own level.
BOOL IsGenericLevelName(LPCWSTR name);

// How a name is compared with a found text: contained anywhere, equal, or
// contained as whole words (not next to a letter or digit of the text).
enum : int
{
    MATCH_CONTAINS = 0,
    MATCH_EXACT = 1,
    MATCH_WHOLE_WORDS = 2,
};

// TRUE when the text holds the name (ignoring case) with no letter or digit
// right before or after it: "Tessera Updater" holds "Tessera", "TesseraBar"
// does not. An empty name is held by nothing.
BOOL ContainsAsWholeWords(LPCWSTR text, LPCWSTR name);

// The match rule of the whole scanner: TRUE when, for some entry of names,
// the text equals it (exact) or contains it (not exact). The found text must
// contain the search name, never the reverse. Absent or empty inputs: FALSE.
BOOL MatchesSearchName(const NameList* names, LPCWSTR text, int exact);
inline BOOL MatchesSearchName(const NameList& names, LPCWSTR text, int exact)
{
    return MatchesSearchName(&names, text, exact);
}
// The reverse test, for duplicate checks: TRUE when an entry equals the text
// (exact) or an entry contains the text (not exact).
BOOL IsNameInList(LPCWSTR text, const NameList* list, int exact);
inline BOOL IsNameInList(LPCWSTR text, const NameList& list, int exact)
{
    return IsNameInList(text, &list, exact);
}

// The match rule prepared once for many texts. Partial matching of plain
// ASCII texts and names folds the case once and searches plainly (the answer
// StrStrIW gives, without its per-character locale comparison); any other
// text or name is compared by StrStrIW itself. Exact matching uses StrCmpIW.
class NameMatcher
{
public:
    NameMatcher(const NameList& names, int exact);
    BOOL Matches(LPCWSTR text) const;
    BOOL Matches(LPCWSTR text, size_t length) const;

private:
    const NameList& m_names;
    NameList m_folded;
    int m_exact;
};

// Drops every character that is neither a letter nor a space, splits the rest
// at spaces and appends the words to words (not cleared). Returns the count.
int SplitWords(LPCWSTR text, NameList& words);

// The text with every U+0020 removed.
std::wstring WithoutBlanks(const std::wstring& text);

// The short list a registry stage matches Uninstall-style areas with: the
// trimmed display name, Uninstall key name and short display name, each when
// it has four characters or more and is not a common word. No duplicate test.
NameList BuildProgramNameList(const std::wstring& displayName, const std::wstring& uninstallKeyName,
                              const std::wstring& shortDisplayName);

// The folders a command line names after drive letters: for every colon-
// separated piece after the first, the last character of the piece before it,
// a colon and this piece up to its last backslash.
void GetFoldersFromCommandLine(LPCWSTR commandLine, NameList& out);

// TRUE when a lower-cased copy of the text contains "antamedia hotspot".
BOOL IsAntamediaHotspotName(LPCWSTR text);
