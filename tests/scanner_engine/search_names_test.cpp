// Name matching and the search-name helpers: the rules by which every scan
// stage decides that a found key, value, file or folder carries the name of
// the program being removed.
#include "scanner/SearchNames.h"

#include <gtest/gtest.h>

namespace {

// allowShort goes in unchanged as the second argument of IsSignificantName. It lifts the length
// rule only: "log" stays insignificant with 1, while "Nox" turns from FALSE to TRUE.
struct SignificanceCase
{
    const wchar_t* text;
    int allowShort;
    BOOL expected;
};

TEST(SearchNames, SignificanceOfNames)
{
    const SignificanceCase cases[] = {
        {L"Nox", 0, FALSE},              // three characters
        {L"Nox", 1, TRUE},               // allowed short
        {L"Acme", 0, TRUE},              // exactly four characters
        {L"log", 1, FALSE},              // a common word even when short is allowed
        {L"LOG", 1, FALSE},
        {L"PLAYER", 0, FALSE},           // common word in another case
        {L"Media Player", 0, TRUE},      // only made of common words, but not one
        {L"Internet Explorer", 0, FALSE},// common word holding a space
        {L"plug-ins", 0, FALSE},         // common word holding a hyphen
        {L"Program Files (x86)", 0, FALSE},
        {L".NET", 0, FALSE},
        {L"uninstaller", 0, FALSE},
        {L"uninstallers", 0, TRUE},      // not in the table
        {L"", 1, TRUE},                  // nothing says an empty allowed-short text is common
        {L"", 0, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, IsSignificantName(c.text, c.allowShort)) << static_cast<const void*>(c.text);
    EXPECT_FALSE(IsSignificantName(nullptr, 1));
}

TEST(SearchNames, CommonWordTableHoldsEveryGenericWord)
{
    // The totals pin the table, so adding, dropping or respelling a word can mean changing a
    // number here as well.
    const NameList& words = CommonWords();
    ASSERT_EQ(270u, words.size());
    int withSpace = 0, withHyphen = 0, withParenthesis = 0, shortWords = 0;
    for (const auto& w : words)
    {
        // A comparison adds 0 or 1, so an entry counts once per kind however many spaces it holds.
        // One entry may raise several counters: "program files (x86)" has both a space and a
        // parenthesis.
        withSpace += w.find(L' ') != std::wstring::npos;
        withHyphen += w.find(L'-') != std::wstring::npos;
        withParenthesis += w.find(L'(') != std::wstring::npos;
        // Words under four characters make a difference only where short names are allowed;
        // elsewhere the length rule has refused them already.
        shortWords += w.size() < 4;
        for (wchar_t c : w)
            EXPECT_FALSE(c >= L'A' && c <= L'Z') << "upper case in a common word";
    }
    EXPECT_EQ(8, withSpace);
    EXPECT_EQ(2, withHyphen);
    EXPECT_EQ(2, withParenthesis);
    EXPECT_EQ(4, shortWords);
    EXPECT_EQ(1u, VendorWords().size());
    EXPECT_EQ(std::wstring(L"DxO"), VendorWords()[0]);
}

// Shared by two tests that search in opposite directions: MatchesSearchName looks for an entry
// inside text, IsNameInList looks for text inside an entry.
struct MatchCase
{
    NameList names;
    const wchar_t* text;
    int exact;
    BOOL expected;
};

TEST(SearchNames, MatchesSearchNameDirectionAndExactness)
{
    // The last row uses a folder as the search name. Its closing backslash matters: as plain
    // containment it fits paths below Vendor, but not a neighbour such as "Vendor2".
    const MatchCase cases[] = {
        {{L"Foo"}, L"MyFooTools", 0, TRUE},      // contained, partial
        {{L"Foo"}, L"MyFooTools", 1, FALSE},     // not equal
        {{L"FooTools"}, L"Foo", 0, FALSE},       // the search name is never inside the found text reversed
        {{L"Foo"}, L"foo", 1, TRUE},             // equal ignoring case
        {{L"foo"}, L"SUPERFOOTOOL", 0, TRUE},    // no word boundaries
        {{L"Bar", L"Foo"}, L"Foo", 1, TRUE},     // any entry
        {{L"Bar", L"Baz"}, L"Foo", 0, FALSE},
        {{}, L"Foo", 0, FALSE},                  // empty list
        {{L"Foo"}, L"", 0, FALSE},
        {{L"C:\\Program Files\\Vendor\\"}, L"c:\\program files\\vendor\\app.exe -run", 0, TRUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, MatchesSearchName(c.names, c.text, c.exact)) << static_cast<const void*>(c.text);
    NameList foo = {L"Foo"};
    // These calls pass pointers, unlike the rows above. A null list or a null text is answered
    // with no match.
    EXPECT_FALSE(MatchesSearchName(nullptr, L"Foo", 0));
    EXPECT_FALSE(MatchesSearchName(&foo, nullptr, 0));
}

TEST(SearchNames, IsNameInListIsTheReverseTest)
{
    const MatchCase cases[] = {
        {{L"MyFooTools"}, L"Foo", 0, TRUE},   // an entry contains the text
        {{L"Foo"}, L"MyFooTools", 0, FALSE},
        {{L"Foo"}, L"FOO", 1, TRUE},
        {{L"Foo"}, L"Fo", 1, FALSE},
        {{}, L"Foo", 1, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, IsNameInList(c.text, c.names, c.exact)) << static_cast<const void*>(c.text);
    EXPECT_FALSE(IsNameInList(L"Foo", nullptr, 1));
}

TEST(SearchNames, SplitWords)
{
    struct Case
    {
        const wchar_t* text;
        NameList words;
    };
    // Text is cut at blanks first, then characters other than letters are dropped from the pieces.
    // "Foo-Bar 2.0" gives the pieces "Foo-Bar" and "2.0"; the first becomes "FooBar", the second
    // becomes empty and is not added.
    const Case cases[] = {
        {L"  Foo   Bar_3 ", {L"Foo", L"Bar"}},
        {L"Foo-Bar 2.0", {L"FooBar"}},
        {L"12345", {}},
        {L"", {}},
        {L"\tTab\tSeparated", {L"TabSeparated"}},  // only blanks split
    };
    for (const auto& c : cases)
    {
        // The entry already in the list shows that SplitWords appends, and that its return value
        // counts the added words alone.
        NameList words = {L"kept"};
        int n = SplitWords(c.text, words);
        EXPECT_EQ(static_cast<int>(c.words.size()), n);
        NameList expected = {L"kept"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(expected, words);
    }
}

TEST(SearchNames, TrimRemovesOnlyBlanks)
{
    // Trimming stops at the first character that is not a space. Here the two leading spaces go,
    // and the tab after them stays and shields what follows.
    std::wstring text = L"  \tFoo Bar\t  ";
    TrimBlanks(text);
    EXPECT_EQ(L"\tFoo Bar\t", text);
    text = L"    ";
    TrimBlanks(text);
    EXPECT_EQ(L"", text);
    EXPECT_EQ(L"FooBar2.1(x64)", WithoutBlanks(L"Foo Bar 2.1 (x64)"));
}

TEST(SearchNames, ProgramNameList)
{
    struct Case
    {
        const wchar_t* display;
        const wchar_t* key;
        const wchar_t* shortName;
        NameList expected;
    };
    // The result keeps the order display name, key name, short name. Blanks at the ends go before
    // the length is judged: " ab " has four characters but counts as two and is dropped.
    const Case cases[] = {
        {L" Foo Bar 2.1 ", L" {GUID} ", L"Foo Bar", {L"Foo Bar 2.1", L"{GUID}", L"Foo Bar"}},
        {L"Nox", L"Nox", L"", {}},                // short names dropped, the key name too
        {L"Acme Widget", L" ab ", L"", {L"Acme Widget"}},
        {L"Player", L"", L"Player", {}},          // common words and empty names dropped
        {L"Acme Widget", L"Uninstall", L"Acme", {L"Acme Widget", L"Acme"}},
        {L"Acme", L"Acme", L"Acme", {L"Acme", L"Acme", L"Acme"}},  // no duplicate test
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, BuildProgramNameList(c.display, c.key, c.shortName));
}

TEST(SearchNames, FoldersFromCommandLine)
{
    struct Case
    {
        const wchar_t* command;
        NameList folders;
    };
    // A folder is what stands before the last backslash of a path, so the file name falls away;
    // "C:uninst.exe" has no backslash and leaves "C:". Paths in arguments count too, which is why
    // the log folder is expected. Surplus colons around a drive are skipped.
    const Case cases[] = {
        {L"\"C:\\Program Files\\Vendor\\uninst.exe\" /log=D:\\Logs\\u.txt",
         {L"C:\\Program Files\\Vendor", L"D:\\Logs"}},
        {L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}", {}},
        {L"C:uninst.exe", {L"C:"}},
        {L"::C:::\\A\\b.exe::", {L"C:\\A"}},
    };
    for (const auto& c : cases)
    {
        NameList out;
        GetFoldersFromCommandLine(c.command, out);
        EXPECT_EQ(c.folders, out);
    }
}

TEST(SearchNames, AntamediaHotspotName)
{
    // The two words may stand anywhere in the name and in any case, but with exactly one blank
    // between them.
    EXPECT_TRUE(IsAntamediaHotspotName(L"Antamedia HotSpot 5.2"));
    EXPECT_TRUE(IsAntamediaHotspotName(L"The ANTAMEDIA HOTSPOT software"));
    EXPECT_FALSE(IsAntamediaHotspotName(L"Antamedia  Hotspot"));
    EXPECT_FALSE(IsAntamediaHotspotName(nullptr));
}

} // namespace

#include <shlwapi.h>

namespace {

// Used for failure messages. The source length -1 makes the terminator part of the conversion, so
// out ends properly; 256 bytes are ample for the short texts of this test.
std::string Utf8(const wchar_t* text)
{
    char out[256] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out), nullptr, nullptr);
    return out;
}

// The expected answers are not written down but asked of the shell functions at run time, so the
// matcher is held to the platform's own case rules.
TEST(SearchNames, PreparedMatcherAgreesWithTheShellsComparison)
{
    // Besides Latin, Cyrillic and Greek, the names hold letters with awkward case rules: the sharp
    // s, a digraph with separate upper, title and lower forms, and the dotted capital I. "x-ray"
    // meets "xray" to show how the hyphen is treated.
    const NameList names = {L"acme", L"ÉCOLE", L"ПРОГРАММА", L"straße", L"Ωmega", L"x-ray", L"Ǆ", L"İstanbul"};
    const wchar_t* texts[] = {L"ACME Tools",     L"L'école des fans", L"моя программа", L"STRASSE",
                              L"Straße 12",      L"ωMEGA",            L"X-RAY viewer",  L"xray",
                              L"ǅ title",        L"nothing here",     L"",              L"ACMÉ",
                              L"istanbul",       L"ISTANBUL",         L"ǆ"};
    for (const wchar_t* text : texts)
    {
        // The shell compares one name at a time while the matcher takes the whole list, so the
        // single answers are joined: one hit among the names is enough.
        bool shell = false;
        for (const auto& name : names)
            shell = shell || StrStrIW(text, name.c_str()) != nullptr;
        EXPECT_EQ(shell ? TRUE : FALSE, NameMatcher(names, 0).Matches(text)) << Utf8(text);
        bool shellExact = false;
        for (const auto& name : names)
            shellExact = shellExact || StrCmpIW(text, name.c_str()) == 0;
        EXPECT_EQ(shellExact ? TRUE : FALSE, NameMatcher(names, 1).Matches(text));
    }
    // An empty name matches nothing.
    EXPECT_FALSE(MatchesSearchName(NameList{L""}, L"anything", 0));
}

} // namespace
