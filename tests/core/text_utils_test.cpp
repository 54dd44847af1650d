// Text and path-string helpers.
#include "core/TextUtils.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::wstring>;

// Four functions get the same path in each row, so their differences show side by side. For
// "C:\Program Files\Vendor\" the last component, the slash form and the split all pass over the
// final backslash, while GetParentFolderFromDrive cuts right there and gives "C:\Program
// Files\Vendor".
TEST(PathText, LastComponentParentAndSplit)
{
    struct Case
    {
        const wchar_t* path;
        BOOL lastOk;
        const wchar_t* last;
        // The result begins at the drive letter when there is one, so the quote before C: in the
        // app.exe row is dropped here but kept in withSlash and splitParent. A path without a
        // parent gives an empty text and still TRUE.
        const wchar_t* parentFromDrive;
        // FALSE when no folder stands before the name. A lone leading backslash, as in "\Vendor",
        // does not count as one, and the out text is then left as it was.
        BOOL withSlashOk;
        const wchar_t* withSlash;
        const wchar_t* splitName;
        const wchar_t* splitParent;
    } cases[] = {
        {L"C:\\Program Files\\Vendor\\", TRUE, L"Vendor", L"C:\\Program Files\\Vendor", TRUE, L"C:\\Program Files\\", L"Vendor", L"C:\\Program Files"},
        {L"C:\\Program Files\\Vendor", TRUE, L"Vendor", L"C:\\Program Files", TRUE, L"C:\\Program Files\\", L"Vendor", L"C:\\Program Files"},
        {L"C:\\ProgramData", TRUE, L"ProgramData", L"C:", TRUE, L"C:\\", L"ProgramData", L"C:"},
        {L"C:\\A\\B\\C", TRUE, L"C", L"C:\\A\\B", TRUE, L"C:\\A\\B\\", L"C", L"C:\\A\\B"},
        {L"\"C:\\A\\B\\app.exe", TRUE, L"app.exe", L"C:\\A\\B", TRUE, L"\"C:\\A\\B\\", L"app.exe", L"\"C:\\A\\B"},
        {L"Vendor", TRUE, L"Vendor", L"", FALSE, L"unchanged", L"Vendor", L""},
        {L"\\Vendor", TRUE, L"Vendor", L"", FALSE, L"unchanged", L"Vendor", L""},
        {L"A\\B", TRUE, L"B", L"A", TRUE, L"A\\", L"B", L"A"},
    };
    for (const Case& c : cases)
    {
        // The preset text tells an output that was never written from one that was emptied.
        std::wstring out = L"unchanged";
        EXPECT_EQ(c.lastOk, GetLastPathComponent(c.path, out)) << c.path;
        EXPECT_EQ(c.last, out) << c.path;
        out = L"unchanged";
        EXPECT_TRUE(GetParentFolderFromDrive(c.path, out)) << c.path;
        EXPECT_EQ(c.parentFromDrive, out) << c.path;
        out = L"unchanged";
        EXPECT_EQ(c.withSlashOk, GetParentFolderWithSlash(c.path, out)) << c.path;
        EXPECT_EQ(c.withSlash, out) << c.path;
        // Both start empty, so for "Vendor" the check on parent cannot tell an empty text written
        // by the call from one left alone.
        std::wstring name, parent;
        EXPECT_TRUE(SplitFolderPath(c.path, name, parent));
        EXPECT_EQ(c.splitName, name) << c.path;
        EXPECT_EQ(c.splitParent, parent) << c.path;
    }
    // An empty path makes GetLastPathComponent fail but still clears the out text, unlike
    // GetParentFolderWithSlash in the table above, which leaves it alone on failure.
    std::wstring out = L"x";
    EXPECT_FALSE(GetLastPathComponent(L"", out));
    EXPECT_EQ(L"", out);
    EXPECT_FALSE(GetParentFolderFromDrive(nullptr, out));
    EXPECT_FALSE(GetParentFolderWithSlash(L"", out));
}

TEST(PathText, Components)
{
    // Two backslashes stand at the start and two before SOFTWARE. Empty pieces between them are
    // not counted, so the components are 1 HKEY_LOCAL_MACHINE, 2 SOFTWARE, 3 Vendor and 4 App.
    const wchar_t* path = L"\\\\HKEY_LOCAL_MACHINE\\\\SOFTWARE\\Vendor\\App";
    struct Case
    {
        // Counts from one. 0 and 5 lie outside the four components and must leave the out text
        // untouched.
        int n;
        BOOL ok;
        const wchar_t* component;
    } cases[] = {{0, FALSE, L"unchanged"}, {1, TRUE, L"HKEY_LOCAL_MACHINE"}, {2, TRUE, L"SOFTWARE"},
                 {4, TRUE, L"App"},       {5, FALSE, L"unchanged"}};
    for (const Case& c : cases)
    {
        std::wstring out = L"unchanged";
        EXPECT_EQ(c.ok, GetPathComponent(path, c.n, out)) << c.n;
        EXPECT_EQ(c.component, out) << c.n;
    }

    // The components are appended to what the string holds, each with a backslash before it. A
    // count of 3 adds two of them here, behind the text REGISTRY.
    std::wstring leading = L"REGISTRY";
    EXPECT_TRUE(GetLeadingPathComponents(path, 3, leading));
    EXPECT_EQ(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE", leading);
    // With fewer components than asked for, the result is FALSE but those found stay in the
    // string. Starting from an empty string also leaves the backslash in front.
    leading.clear();
    EXPECT_FALSE(GetLeadingPathComponents(L"A\\B", 4, leading));
    EXPECT_EQ(L"\\A\\B", leading);

    struct Strip
    {
        const wchar_t* path;
        BOOL ok;
        // What follows the second component, with or without a leading backslash in the path. When
        // nothing follows, the answer is FALSE, and a closing backslash after SOFTWARE does not
        // change that.
        const wchar_t* rest;
    } strips[] = {
        {L"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App", TRUE, L"Vendor\\App"},
        {L"HKEY_CURRENT_USER\\SOFTWARE\\Vendor", TRUE, L"Vendor"},
        {L"HKEY_CURRENT_USER\\SOFTWARE", FALSE, L""},
        {L"HKEY_CURRENT_USER\\SOFTWARE\\", FALSE, L""},
    };
    for (const Strip& s : strips)
    {
        std::wstring out;
        EXPECT_EQ(s.ok, StripTwoLeadingComponents(s.path, out)) << s.path;
        EXPECT_EQ(s.rest, out) << s.path;
    }

    struct Count
    {
        const wchar_t* path;
        // A backslash at the very end is not counted: "A\B\C\" gives 2 like "A\B\C", a single
        // backslash gives 0 and two give 1.
        int count;
    } counts[] = {{L"A\\B\\C", 2}, {L"A\\B\\C\\", 2}, {L"\\", 0}, {L"\\\\", 1}, {L"", 0}, {nullptr, 0}};
    for (const Count& c : counts)
        EXPECT_EQ(c.count, CountBackslashes(c.path)) << (c.path ? c.path : L"null");
}

TEST(PathText, JoinVariantsAndFileNames)
{
    // The first element is left out of the join, so Registry does not appear and the text starts
    // with the second element, without a backslash before it.
    std::wstring joined;
    JoinPathList(Strings{L"Registry", L"HKEY_LOCAL_MACHINE", L"SOFTWARE"}, joined);
    EXPECT_EQ(L"HKEY_LOCAL_MACHINE\\SOFTWARE", joined);
    // Must be emptied, because the join appends. A list of one element has nothing after its
    // first, so nothing is added.
    joined = L"";
    JoinPathList(Strings{L"only"}, joined);
    EXPECT_EQ(L"", joined);
    // The join puts no separator after text already present, so the caller supplies the closing
    // backslash. A std::list works as well as a vector.
    joined = L"REGISTRY\\";
    JoinPathList(std::list<std::wstring>{L"Registry", L"HKEY_USERS", L"S-1-5-18", L"Software"}, joined);
    EXPECT_EQ(L"REGISTRY\\HKEY_USERS\\S-1-5-18\\Software", joined) << "appended to what out holds";

    // The forward-slash copies go behind all the originals, in the same order. An entry without a
    // backslash is copied too, so two entries become four and "plain" appears twice.
    Strings entries = {L"C:\\Program Files\\Vendor", L"plain"};
    AppendSlashVariants(entries);
    EXPECT_EQ((Strings{L"C:\\Program Files\\Vendor", L"plain", L"C:/Program Files/Vendor", L"plain"}), entries);

    // Square brackets are removed along with the characters Windows forbids in names, but the
    // backslash stays.
    std::wstring name = L"a/b:c|d?e<f>g\"h*i[j]k\\l";
    RemoveInvalidFileNameChars(name);
    EXPECT_EQ(L"abcdefghijk\\l", name);
}

TEST(Text, TestsAndCleaning)
{
    // Whole elements are compared without regard to case, so the beginning of an element, "Bet",
    // is no match.
    EXPECT_TRUE(StringArrayContainsNoCase({L"Alpha", L"Beta"}, L"bETA"));
    EXPECT_FALSE(StringArrayContainsNoCase({L"Alpha", L"Beta"}, L"Bet"));

    struct Case
    {
        const wchar_t* text;
        // Line breaks count as non-blank but not as visible, which is why the first row differs in
        // these two. noLetters also holds for an empty text, and the last row shows that letters
        // beyond ASCII count as letters.
        BOOL nonBlank, visible, noLetters;
    } cases[] = {
        {L"  \r\n \r\n", TRUE, FALSE, TRUE},
        {L"   ", FALSE, FALSE, TRUE},
        {L"", FALSE, FALSE, TRUE},
        {L" x ", TRUE, TRUE, FALSE},
        {L"12.5 (3)", TRUE, TRUE, TRUE},
        {L"\u00C4", TRUE, TRUE, FALSE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.nonBlank, HasNonBlankText(c.text)) << c.text;
        EXPECT_EQ(c.visible, HasVisibleText(c.text)) << c.text;
        EXPECT_EQ(c.noLetters, HasNoLetters(c.text)) << c.text;
    }

    // The result tells whether a blank was removed, so "ab" gives FALSE.
    std::wstring out;
    EXPECT_TRUE(RemoveBlanks(L" a b ", out));
    EXPECT_EQ(L"ab", out);
    EXPECT_FALSE(RemoveBlanks(L"ab", out));
    // Only the pair \r\n is taken out. A \n or \r on its own stays, and a text without the pair
    // gives FALSE.
    EXPECT_TRUE(RemoveLineBreaks(L"a\r\nb\nc\r", out));
    EXPECT_EQ(L"ab\nc\r", out);
    EXPECT_FALSE(RemoveLineBreaks(L"a\nb", out));

    EXPECT_TRUE(HasMsiInstallSwitch(L"MsiExec.exe /I{1234}"));
    EXPECT_FALSE(HasMsiInstallSwitch(L"MsiExec.exe /i{1234}"));
    EXPECT_FALSE(HasMsiInstallSwitch(L"MsiExec.exe /X{1234}"));
}

TEST(Text, StripTrailingParentheses)
{
    struct Case
    {
        const wchar_t* text;
        // Speaks of the parentheses only: " Kaju Player " is trimmed and still gives FALSE. The
        // group must close the text and have an opening parenthesis, so "(Beta)" in the middle and
        // "Broken)" stay.
        BOOL stripped;
        const wchar_t* result;
    } cases[] = {
        {L"Kaju Player (x64)", TRUE, L"Kaju Player"},
        {L"  Kaju Player 2.1 (remove only)  ", TRUE, L"Kaju Player 2.1"},
        {L"Kaju (Beta) Player", FALSE, L"Kaju (Beta) Player"},
        {L" Kaju Player ", FALSE, L"Kaju Player"},
        {L"Broken)", FALSE, L"Broken)"},
        {L"(all)", TRUE, L""},
    };
    for (const Case& c : cases)
    {
        std::wstring text = c.text;
        EXPECT_EQ(c.stripped, StripTrailingParentheses(text)) << c.text;
        EXPECT_EQ(c.result, text) << c.text;
    }
}

TEST(Text, SplittingAndConversion)
{
    // The entry already present shows that pieces are appended. Either character of the separator
    // text divides, pieces are trimmed, and empty ones such as that between the two semicolons are
    // dropped.
    Strings pieces = {L"kept"};
    SplitText(L" a , b;;c ;", L",;", pieces);
    EXPECT_EQ((Strings{L"kept", L"a", L"b", L"c"}), pieces);

    // Only \n ends a line, so a \r before it stays in the text. A final \n opens no further line:
    // "one\ntwo\n" gives two lines and "\n" gives one empty line, while an empty text gives none.
    struct Lines
    {
        std::wstring text;
        Strings lines;
    } lines[] = {
        {L"one\ntwo\nthree", {L"one", L"two", L"three"}},
        {L"one\ntwo\n", {L"one", L"two"}},
        {L"one\r\n\ntwo", {L"one\r", L"", L"two"}},
        {L"", {}},
        {L"\n", {L""}},
    };
    for (const Lines& l : lines)
        EXPECT_EQ(l.lines, SplitIntoLines(l.text));

    // The literal is broken before the "e" because a hex escape takes in every hex digit that
    // follows, and \x9Fe would be read as one value.
    EXPECT_EQ(L"Gr\u00F6\u00DFe \u4E2D", Utf8ToCString("Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD"));
    EXPECT_EQ(L"", Utf8ToCString(""));
    EXPECT_EQ(L"", Utf8ToCString(nullptr));
}

TEST(Text, SizesColoursDatesAndTimes)
{
    // A megabyte is 1048576 bytes here, and larger sizes keep that unit. 5243 bytes are just over
    // 0.005 MB, so they round up to 0.01.
    struct Size
    {
        ULONGLONG bytes;
        const wchar_t* text;
    } sizes[] = {{1572864, L"1.50 MB"}, {0, L"0.00 MB"}, {1048576ULL * 1024 * 5, L"5120.00 MB"}, {5243, L"0.01 MB"}};
    for (const Size& s : sizes)
    {
        wchar_t buffer[64];
        EXPECT_STREQ(s.text, FormatSizeMB(buffer, s.bytes));
    }

    // No channel can be -1, so a value left unset would show. The second colour mixes upper and
    // lower case hex digits.
    int r = -1, g = -1, b = -1;
    ParseHtmlColor(L"#FF8000", r, g, b);
    EXPECT_EQ(255, r);
    EXPECT_EQ(128, g);
    EXPECT_EQ(0, b);
    ParseHtmlColor(L"#0a0B0c", r, g, b);
    EXPECT_EQ(10, r);
    EXPECT_EQ(11, g);
    EXPECT_EQ(12, b);

    int day = -1, month = -1, year = -1;
    ParseDayMonthYear(L"24.12.2026", day, month, year);
    EXPECT_EQ(24, day);
    EXPECT_EQ(12, month);
    EXPECT_EQ(2026, year);
    ParseDayMonthYear(L"", day, month, year);
    EXPECT_EQ(24, day) << "an empty text leaves the outs";
    ParseDayMonthYear(L"7", day, month, year);
    EXPECT_EQ(7, day);

    struct Time
    {
        // The rows sit on the edges of each range: years 1970 to 3000 pass while 1601 and 3001
        // fail, and month 13, day 0, hour 24, minute 60 and second 60 are each one step too far.
        WORD year, month, day, hour, minute, second;
        BOOL plausible;
    } times[] = {
        {2020, 2, 31, 0, 0, 0, TRUE}, // the day is only checked against 31
        {1601, 1, 1, 0, 0, 0, FALSE},
        {1970, 1, 1, 0, 0, 0, TRUE},
        {3000, 12, 31, 23, 59, 59, TRUE},
        {3001, 1, 1, 0, 0, 0, FALSE},
        {2020, 13, 1, 0, 0, 0, FALSE},
        {2020, 1, 0, 0, 0, 0, FALSE},
        {2020, 1, 1, 24, 0, 0, FALSE},
        {2020, 1, 1, 0, 60, 0, FALSE},
        {2020, 1, 1, 0, 0, 60, FALSE},
    };
    for (const Time& t : times)
    {
        SYSTEMTIME time = {};
        time.wYear = t.year;
        time.wMonth = t.month;
        time.wDay = t.day;
        time.wHour = t.hour;
        time.wMinute = t.minute;
        time.wSecond = t.second;
        EXPECT_EQ(t.plausible, IsPlausibleSystemTime(time)) << t.year << "-" << t.month << "-" << t.day;
    }
}

} // namespace
