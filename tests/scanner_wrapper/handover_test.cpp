// The three hand-over files of "/leftovers" as real files of the test prefix
// (in a temporary folder whose path has a blank), and the whole hand-over:
// KajuUnin (a probe with KajuUnin's own command-line parser and readers) is
// started and reads back the very bytes that were written.
#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverScannerWrapper.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scanner_engine/tree_listing.h"

namespace {

using Bytes = std::vector<BYTE>;

// The blank would split a path into several arguments if quoting were missing. The name checks
// further down spell this folder out again with a fixed length, so they have to change together
// with it.
const wchar_t kTempFolder[] = L"C:\\Kaju Temp Dir";

// The user's temporary folder is asked once per process: it is set before
// any test runs.
struct TempFolderWithABlank
{
    TempFolderWithABlank()
    {
        // The result is not checked because the folder may be left from an earlier run. Windows
        // looks at TMP before TEMP when asked for the temporary folder; setting both leaves no
        // other answer. A process started from here inherits them.
        CreateDirectoryW(kTempFolder, nullptr);
        SetEnvironmentVariableW(L"TMP", kTempFolder);
        SetEnvironmentVariableW(L"TEMP", kTempFolder);
    }
} const tempFolderWithABlank;

// Returns an empty list both for an empty file and for one that cannot be opened. A test that
// compares two results must therefore make sure that at least one of them is not empty, or two
// missing files would pass as equal.
Bytes ReadBytes(const std::wstring& path)
{
    Bytes bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    // Cuts the buffer to what was really read, so a failed or short read does not leave zero bytes
    // that look like file content.
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// The UTF-16LE bytes of an ASCII text.
Bytes Utf16(const std::string& text)
{
    // The zero high byte is right for ASCII only. Expected files are spelled with this helper
    // rather than with the product's encoder, so an error in that encoder cannot hide.
    Bytes bytes;
    for (char c : text)
    {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(0);
    }
    return bytes;
}

std::wstring TempPath(const wchar_t* name)
{
    return std::wstring(kTempFolder) + L"\\" + name;
}

// The texts all differ and the flags alternate, so fields that change places are noticed. The low
// half of the time is above 2^31 and the size above 2^32, which a signed or a 32-bit conversion
// would spoil. The euro sign needs both bytes of its UTF-16 unit.
CInstalledAppData FullRecord()
{
    CInstalledAppData r;
    r.m_b64Bit = TRUE;
    r.m_bSystemUpdate = FALSE;
    r.m_bWindowsInstaller = TRUE;
    r.m_bSystemComponent = FALSE;
    r.m_ftInstallTime = {3000000000u, 30000000u};
    r.m_nSource = 2;
    r.m_nIconIndex = -3;
    r.m_nSize = 123456789012ULL;
    r.m_strDisplayName = L"Foo App \x00e9\x20ac";
    r.m_strComments = L"comment";
    r.m_strInstallDate = L"01.02.2020";
    r.m_strKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Foo";
    r.m_strHelpLink = L"http://foo";
    r.m_strIconPath = L"C:\\Foo\\foo.exe,0";
    r.m_strInstallLocation = L"C:\\Program Files\\Foo";
    r.m_strKeyName = L"Foo";
    r.m_strSize = L"117.74 MB";
    r.m_strPublisher = L"Foo Inc";
    r.m_strRootName = L"HKEY_LOCAL_MACHINE";
    r.m_strUninstallString = L"\"C:\\Program Files\\Foo\\unins.exe\" /S";
    r.m_strVersion = L"1.2";
    return r;
}

void ExpectSameRecord(const CInstalledAppData& a, const CInstalledAppData& b)
{
    // Comparing the formatted texts covers what the formatter writes. The direct comparisons below
    // do not depend on it: a field it left out would look the same for both records.
    EXPECT_EQ(FormatLeftoverSummary(a), FormatLeftoverSummary(b));
    EXPECT_EQ(a.m_nSize, b.m_nSize);
    EXPECT_EQ(a.m_ftInstallTime.dwLowDateTime, b.m_ftInstallTime.dwLowDateTime);
    EXPECT_EQ(a.m_strVersion, b.m_strVersion);
}

// --- File A --------------------------------------------------------------------

TEST(SummaryFile, BytesOfTheFixtureRecord)
{
    CInstalledAppData r;
    r.m_nSource = -1;
    r.m_nIconIndex = 0;
    r.m_nSize = 5368709120ULL;
    r.m_ftInstallTime = {0, 0};
    r.m_b64Bit = TRUE;
    r.m_strDisplayName = L"Acme";
    r.m_strKeyPath = L"SOFTWARE\\Acme";
    r.m_strRootName = L"HKEY_LOCAL_MACHINE";
    r.m_strVersion = L"2.0";
    const std::wstring path = TempPath(L"fixture a.tmp");
    ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), r));
    EXPECT_EQ(Utf16("1\n0\n0\n0\n0\n0\n-1\n0\n5368709120\n"
                    "Acme\n\n\nSOFTWARE\\Acme\n\n\n\n\n\n\nHKEY_LOCAL_MACHINE\n\n2.0\n"),
              ReadBytes(path));

    // Every text empty: 22 lines, the last 13 empty, a line feed at the end.
    CInstalledAppData empty;
    // Written over the longer fixture file, so this also shows that no tail of the old content
    // remains.
    ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), empty));
    EXPECT_EQ(Utf16("0\n0\n0\n0\n0\n0\n-1\n0\n0\n" + std::string(13, '\n')), ReadBytes(path));
}

TEST(SummaryFile, RoundTripByteForByte)
{
    const std::wstring path = TempPath(L"round a.tmp");
    const CInstalledAppData written = FullRecord();
    ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), written));
    const Bytes first = ReadBytes(path);
    // The file holds exactly the formatted and encoded record, with nothing added while storing.
    // The hand-over test at the end relies on the same equality.
    EXPECT_EQ(LeftoverSummaryBytes(FormatLeftoverSummary(written)), first);

    CInstalledAppData read;
    ASSERT_EQ(LeftoverSummaryResult::Ok, ReadLeftoverSummaryFile(path.c_str(), read));
    ExpectSameRecord(written, read);
    EXPECT_EQ(L"Foo App \x00e9\x20ac", read.m_strDisplayName);
    EXPECT_EQ(123456789012ULL, read.m_nSize);
    EXPECT_EQ(30000000u, read.m_ftInstallTime.dwHighDateTime);
    EXPECT_EQ(-3, read.m_nIconIndex);
    ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), read));
    EXPECT_EQ(first, ReadBytes(path));
}

TEST(SummaryFile, LineBreaksInsideATextCannotAddLines)
{
    const std::wstring forged = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Forged";
    struct Case
    {
        const char* label;
        // A pointer to member lets one loop set and check a different field per row, through
        // r.*c.field.
        std::wstring CInstalledAppData::*field;
        std::wstring value;
        std::wstring expected;
    } cases[] = {
        {"line feed in the display name", &CInstalledAppData::m_strDisplayName, L"Evil\n" + forged,
         L"Evil " + forged},
        {"CR LF in the comments", &CInstalledAppData::m_strComments, L"a\r\nb", L"a  b"},
        {"carriage return in the publisher", &CInstalledAppData::m_strPublisher, L"a\rb", L"a b"},
        {"line feeds in the version, the last line", &CInstalledAppData::m_strVersion, L"1\n\n2\n", L"1  2 "},
    };
    const std::wstring path = TempPath(L"breaks a.tmp");
    for (const Case& c : cases)
    {
        CInstalledAppData r = FullRecord();
        r.*c.field = c.value;
        ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), r)) << c.label;
        const std::wstring text = LeftoverSummaryText(ReadBytes(path));
        // Breaks become blanks one for one, so CR LF leaves two. The count stays 22 because the
        // version line also ends in a line feed of its own, even when the version text ended in
        // one.
        EXPECT_EQ(22, std::count(text.begin(), text.end(), L'\n')) << c.label;
        EXPECT_EQ(std::wstring::npos, text.find(L'\r')) << c.label;
        CInstalledAppData read;
        ASSERT_EQ(LeftoverSummaryResult::Ok, ParseLeftoverSummary(text, read)) << c.label;
        EXPECT_EQ(c.expected, read.*c.field) << c.label;
        // These three lines come after the display name and the comments, so an extra line there
        // would show up here as a shifted value.
        EXPECT_EQ(FullRecord().m_strKeyPath, read.m_strKeyPath) << c.label;
        EXPECT_EQ(FullRecord().m_strRootName, read.m_strRootName) << c.label;
        EXPECT_EQ(FullRecord().m_strUninstallString, read.m_strUninstallString) << c.label;
    }
}

TEST(SummaryFile, AFileThatCannotBeOpenedIsAFailure)
{
    const CInstalledAppData r = FullRecord();
    // Opening fails in two ways: the parent folder is missing, or the path itself names a folder.
    // The attribute check afterwards shows that the failed write did not create the missing path.
    EXPECT_FALSE(WriteLeftoverSummaryFile(L"C:\\Kaju No Such Folder\\a.tmp", r));
    EXPECT_FALSE(WriteLeftoverSummaryFile(kTempFolder, r)) << "a folder";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\Kaju No Such Folder\\a.tmp"));
}

// Builds the first lines of a valid record. 22 make it complete and 23 add one surplus line; the
// table ends there, so lines must not go above 23.
std::wstring RecordText(int lines)
{
    const wchar_t* fields[] = {L"1",        L"0",          L"1",         L"0",        L"3000000000",
                               L"30000000", L"-1",         L"2",         L"123456789012", L"Foo App",
                               L"comment",  L"01.02.2020", L"SOFTWARE\\M\\Uninstall\\Foo", L"http://foo",
                               L"C:\\Foo\\foo.ico", L"C:\\Foo", L"Foo", L"117 MB", L"Foo Inc",
                               L"HKEY_LOCAL_MACHINE", L"C:\\Foo\\unins.exe", L"1.2", L"extra"};
    std::wstring text;
    for (int i = 0; i < lines; ++i)
        text += std::wstring(fields[i]) + L"\n";
    return text;
}

TEST(SummaryFile, ReadingTakesTheLinesFrontToBack)
{
    std::wstring noLastFeed = RecordText(22);
    noLastFeed.pop_back();
    std::wstring notANumber = RecordText(22);
    // The first line is the single character "1", so replacing one character at position 0 changes
    // the whole flag. The replacements below likewise cover exactly one number, so the other lines
    // keep their places.
    notANumber.replace(0, 1, L"x");
    std::wstring negativeTime = RecordText(22);
    negativeTime.replace(negativeTime.find(L"3000000000"), 10, L"-3");
    // Numbers only in the writer's form: wcstoull would read " -1" as 2^64-1.
    std::wstring blankMinusTime = RecordText(22);
    blankMinusTime.replace(blankMinusTime.find(L"3000000000"), 10, L" -1");
    std::wstring plusFlag = RecordText(22);
    plusFlag.replace(0, 1, L"+1");
    std::wstring negativeSize = RecordText(22);
    negativeSize.replace(negativeSize.find(L"123456789012"), 12, L"-5");
    std::wstring blankSource = RecordText(22);
    // The search includes both line feeds so that only a whole line "-1" is found. Adding 1 steps
    // over the first line feed, and the 2 replaced characters are the number itself.
    blankSource.replace(blankSource.find(L"\n-1\n") + 1, 2, L" -1");
    struct Case
    {
        const char* label;
        std::wstring text;
        LeftoverSummaryResult result;
    } cases[] = {
        {"22 lines", RecordText(22), LeftoverSummaryResult::Ok},
        {"the last line without its line feed", noLastFeed, LeftoverSummaryResult::Ok},
        {"a 23rd line is ignored", RecordText(23), LeftoverSummaryResult::Ok},
        {"nothing", L"", LeftoverSummaryResult::Empty},
        {"21 lines", RecordText(21), LeftoverSummaryResult::Invalid},
        {"5 lines", RecordText(5), LeftoverSummaryResult::Invalid},
        {"a flag that is no number", notANumber, LeftoverSummaryResult::Invalid},
        {"a negative install time", negativeTime, LeftoverSummaryResult::Invalid},
        {"an install time written \" -1\"", blankMinusTime, LeftoverSummaryResult::Invalid},
        {"a flag written \"+1\"", plusFlag, LeftoverSummaryResult::Invalid},
        {"a size written \"-5\"", negativeSize, LeftoverSummaryResult::Invalid},
        {"a source written \" -1\"", blankSource, LeftoverSummaryResult::Invalid},
    };
    for (const Case& c : cases)
    {
        CInstalledAppData r;
        EXPECT_EQ(c.result, ParseLeftoverSummary(c.text, r)) << c.label;
        // What a record holds after a refusal is not checked, so callers cannot conclude from this
        // test that it stays unchanged.
        if (c.result != LeftoverSummaryResult::Ok)
            continue;
        EXPECT_EQ(1, r.m_b64Bit) << c.label;
        EXPECT_EQ(3000000000u, r.m_ftInstallTime.dwLowDateTime) << c.label;
        EXPECT_EQ(-1, r.m_nSource) << c.label;
        EXPECT_EQ(123456789012ULL, r.m_nSize) << c.label;
        EXPECT_EQ(L"HKEY_LOCAL_MACHINE", r.m_strRootName) << c.label;
        EXPECT_EQ(L"1.2", r.m_strVersion) << c.label;
    }
    CInstalledAppData r;
    // A file that cannot be opened gives the same result as one without text. In the line below,
    // 41 00 is "A" and AC 20 is the euro sign, low byte first; 7F has no partner.
    EXPECT_EQ(LeftoverSummaryResult::Empty, ReadLeftoverSummaryFile(L"C:\\no\\such\\file.tmp", r));
    EXPECT_EQ(L"A\x20ac", LeftoverSummaryText({0x41, 0x00, 0xAC, 0x20, 0x7F})) << "odd last byte dropped";
}

// --- Files B and C ------------------------------------------------------------

void FillTree(ZNRegTree& tree)
{
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme", 2);
    tree.AddKey(L"REGISTRY\\HKEY_USERS\\S-1-5-21-1\\Software\\Acme \x00e9", 1);
    // The data holds a zero and 0xFF, so it survives only if it is stored by length and not as
    // text. The string value below passes sizeof(text), which counts bytes and includes the
    // terminator: 17 characters make 34 bytes.
    const BYTE binary[] = {0, 1, 2, 0xFF};
    tree.AddValue(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"Acme",
                  REG_BINARY, binary, sizeof(binary), 1);
    const wchar_t text[] = L"C:\\Acme\\acme.exe";
    tree.AddValue(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"Acme2",
                  REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text), 1);
}

TEST(TreeFile, RoundTripByteForByte)
{
    ZNRegTree written;
    FillTree(written);
    const std::wstring path = TempPath(L"round b.tmp");
    ASSERT_TRUE(written.SaveToFile(path.c_str()));
    const Bytes first = ReadBytes(path);
    ASSERT_FALSE(first.empty());
    ZNRegTree read;
    ASSERT_TRUE(read.LoadFromFile(path.c_str()));
    // ListTree shows paths, names, views and found marks, but neither the type nor the data of a
    // value. Data lost on the way is caught only by storing the tree again and comparing bytes.
    EXPECT_EQ(ListTree(written), ListTree(read));
    ASSERT_TRUE(read.SaveToFile(path.c_str()));
    EXPECT_EQ(first, ReadBytes(path));
}

TEST(PathsFile, LayoutAndRoundTrip)
{
    const std::wstring path = TempPath(L"paths c.tmp");
    ASSERT_TRUE(SaveFoundPathsFile(path.c_str(), {L"C:\\a", L"C:\\b c"}));
    // The count takes two bytes, low byte first. A string is the marker FF FE FF, its length in
    // characters and its UTF-16LE text without a terminator: 04 for "C:\a", 06 for "C:\b c".
    const Bytes expected = {0x02, 0x00,                                                 // count
                            0xFF, 0xFE, 0xFF, 0x04, 'C', 0, ':', 0, '\\', 0, 'a', 0,     // "C:\a"
                            0xFF, 0xFE, 0xFF, 0x06, 'C', 0, ':', 0, '\\', 0, 'b', 0, ' ', 0, 'c', 0};
    EXPECT_EQ(expected, ReadBytes(path));

    // The second path has 303 characters, more than a one-byte length can express, so the longer
    // form of the length is written and read as well.
    const std::vector<std::wstring> written = {L"c:\\program files\\acme", L"C:\\" + std::wstring(300, L'x'),
                                               L"\\\\server\\share\\acme", L"C:\\\x00e9\x20ac"};
    ASSERT_TRUE(SaveFoundPathsFile(path.c_str(), written));
    const Bytes first = ReadBytes(path);
    // The entry present before loading must be gone afterwards: a successful load replaces the
    // list. The failed load further down leaves the list alone.
    std::vector<std::wstring> read = {L"stale"};
    ASSERT_TRUE(LoadFoundPathsFile(path.c_str(), read));
    EXPECT_EQ(written, read);
    ASSERT_TRUE(SaveFoundPathsFile(path.c_str(), read));
    EXPECT_EQ(first, ReadBytes(path));

    std::vector<std::wstring> kept = {L"kept"};
    EXPECT_FALSE(LoadFoundPathsFile(L"C:\\no\\such\\c.tmp", kept));
    EXPECT_EQ(std::vector<std::wstring>{L"kept"}, kept);
    EXPECT_FALSE(SaveFoundPathsFile(L"C:\\Kaju No Such Folder\\c.tmp", written));
}

// An ASSERT leaves only the function it stands in, which must return void; the calling test goes
// on. CREATE_ALWAYS empties the file first, so a short row keeps nothing of a longer one before
// it.
void WriteBytes(const std::wstring& path, const Bytes& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Lays the paths out with the writer itself, so rows built this way are judged by what the path
// says and not by a damaged layout.
Bytes PathsFileBytes(const std::vector<std::wstring>& paths)
{
    const std::wstring path = TempPath(L"paths bytes.tmp");
    SaveFoundPathsFile(path.c_str(), paths);
    return ReadBytes(path);
}

// What no writer makes is refused whole, the list left as it was.
TEST(PathsFile, RefusesWhatNoWriterMakes)
{
    Bytes trailing = PathsFileBytes({L"C:\\Acme"});
    // One byte after a complete list is enough for a refusal: the reader has to check that the
    // file ends where the list does.
    trailing.push_back(0);
    ZNRegTree tree;
    FillTree(tree);
    const std::wstring treePath = TempPath(L"tree as c.tmp");
    ASSERT_TRUE(tree.SaveToFile(treePath.c_str()));
    // 4.2 million empty strings in 16.8 MB: a count the file could hold.
    Bytes empties = {0xFF, 0xFF, 0x00, 0x00, 0x40, 0x00};
    // FF FF announces that the count follows in four bytes, here 00 00 40 00, low byte first,
    // which is 4194304. At four bytes per empty string this makes 16777216 bytes, plus six for the
    // header.
    empties.reserve(empties.size() + 0x400000 * 4);
    for (int i = 0; i < 0x400000; ++i)
        empties.insert(empties.end(), {0xFF, 0xFE, 0xFF, 0x00});
    struct Case
    {
        const char* label;
        // The row with a NUL passes its length, 10: seven characters of C:\Acme, the NUL, a
        // backslash and x. Without the length the string would stop at the NUL and be an ordinary
        // path. The row with the large count announces five strings and holds one.
        Bytes bytes;
    } cases[] = {
        {"bytes after the list", trailing},
        {"a result tree", ReadBytes(treePath)},
        {"an empty path", PathsFileBytes({L"C:\\Acme", L""})},
        {"a relative path", PathsFileBytes({L"Acme\\bin"})},
        {"a path with NUL", PathsFileBytes({std::wstring(L"C:\\Acme\0\\x", 10)})},
        {"a device path", PathsFileBytes({L"\\\\.\\C:\\Acme"})},
        {"a drive-relative path", PathsFileBytes({L"C:Acme\\x"})},
        {"a count larger than the file", {0x05, 0x00, 0xFF, 0xFE, 0xFF, 0x04, 'C', 0, ':', 0, '\\', 0, 'a', 0}},
        {"16.8 MB of empty strings", empties},
    };
    const std::wstring path = TempPath(L"damaged c.tmp");
    for (const Case& c : cases)
    {
        WriteBytes(path, c.bytes);
        // A fresh list for each row: a reader that stored entries before it met the damage would
        // be noticed, even if it failed in the end.
        std::vector<std::wstring> kept = {L"kept"};
        EXPECT_FALSE(LoadFoundPathsFile(path.c_str(), kept)) << c.label;
        EXPECT_EQ(std::vector<std::wstring>{L"kept"}, kept) << c.label;
    }
}

// --- Names and command line ------------------------------------------------------

TEST(HandOverNames, NewEmptyTemporaryFiles)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < 3; ++i)
    {
        names.push_back(MakeHelperTempFileName());
        const std::wstring& name = names.back();
        ASSERT_FALSE(name.empty());
        // 20 is the length of the folder, its backslash and the prefix kjp together; what follows
        // is chosen anew for each name.
        EXPECT_EQ(0, _wcsnicmp(name.c_str(), L"C:\\Kaju Temp Dir\\kjp", 20)) << Narrow(name);
        EXPECT_EQ(L".tmp", name.substr(name.size() - 4)) << Narrow(name);
        // ReadBytes also returns nothing for a missing file, so the attribute check below is
        // needed to prove that the file exists.
        EXPECT_TRUE(ReadBytes(name).empty());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str())) << "the system made the file";
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_TRUE(MakeTempFileNameIn(L"C:\\Kaju No Such Folder").empty());
}

TEST(HandOverNames, EveryPathIsQuoted)
{
    // The switch stands first and unquoted, then the record, the tree and the path list. The
    // reader knows the files by this position alone, so the order must not change.
    EXPECT_EQ(L"/leftovers \"C:\\T d\\a.tmp\" \"C:\\T d\\b.tmp\" \"C:\\T d\\c.tmp\"",
              LeftoversArguments(L"C:\\T d\\a.tmp", L"C:\\T d\\b.tmp", L"C:\\T d\\c.tmp"));
}

// --- The whole hand-over -----------------------------------------------------------

TEST(HandOver, KajuUninReadsBackWhatWasWritten)
{
    const std::wstring probeOut = TempPath(L"probe out");
    CreateDirectoryW(probeOut.c_str(), nullptr);
    // Set before the start because the new process receives a copy of the environment as it is at
    // that moment.
    SetEnvironmentVariableW(L"KAJU_PROBE_OUT", probeOut.c_str());
    // The event must exist before the probe runs, since the probe only opens it and sends no
    // signal if it is absent. Manual reset keeps it set even if the probe finishes before the wait
    // begins.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"KajuHandOverProbeDone");
    ASSERT_NE(nullptr, done);

    const std::wstring vendor = std::wstring(kTempFolder) + L"\\Acme Vendor";
    CreateDirectoryW(vendor.c_str(), nullptr);
    HANDLE file = CreateFileW((vendor + L"\\Data.BIN").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "12345", 5, &written, nullptr);
    CloseHandle(file);

    LeftoverScannerWrapper wrapper(std::make_shared<CInstalledAppData>(FullRecord()));
    FillTree(*wrapper.Engine()->ResultTree);
    // The folder and the file inside it are both listed, and the third path does not exist. So the
    // count is 2, and the size is 5 rather than 10 although the file is covered by two entries.
    wrapper.Engine()->FoundPaths = {vendor, vendor + L"\\Data.BIN", L"C:\\Kaju Gone\\Old.LOG"};
    LONGLONG count = 0, items = 0;
    ULONGLONG size = 0;
    ASSERT_TRUE(wrapper.ComputeTotals(count, size, items));
    EXPECT_EQ(2, count);
    EXPECT_EQ(5u, size);

    ASSERT_TRUE(wrapper.HandOverLeftovers());
    // The probe sets the event after writing its last file, so once the wait succeeds its results
    // can be read in full. The limit is two minutes.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 120000)) << "KajuUnin did not run";
    CloseHandle(done);

    // These are references into the wrapper, which therefore has to outlive the checks below. The
    // index follows the order of the paths on the command line.
    const std::wstring& a = wrapper.HandOverFile(0);
    const std::wstring& b = wrapper.HandOverFile(1);
    const std::wstring& c = wrapper.HandOverFile(2);
    for (const std::wstring* name : {&a, &b, &c})
        EXPECT_EQ(0, _wcsnicmp(name->c_str(), L"C:\\Kaju Temp Dir\\kjp", 20)) << Narrow(*name);
    // KajuUnin saw the switch and the three paths, blanks and all.
    EXPECT_EQ(LeftoverSummaryBytes(L"leftovers\n" + a + L"\n" + b + L"\n" + c + L"\n"),
              ReadBytes(probeOut + L"\\args.txt"));

    const Bytes fileA = ReadBytes(a);
    EXPECT_EQ(LeftoverSummaryBytes(FormatLeftoverSummary(FullRecord())), fileA);
    // The probe writes a.out only when its reader accepted the record. A refusal leaves no file,
    // which reads as empty and differs from fileA.
    EXPECT_EQ(fileA, ReadBytes(probeOut + L"\\a.out"));
    const Bytes fileB = ReadBytes(b);
    // Without this check a missing tree file and a missing b.out would both read as empty and
    // count as equal.
    ASSERT_FALSE(fileB.empty());
    EXPECT_EQ(fileB, ReadBytes(probeOut + L"\\b.out"));
    const Bytes fileC = ReadBytes(c);
    EXPECT_EQ(fileC, ReadBytes(probeOut + L"\\c.out"));
    // File C carries the found paths in the user's own spelling.
    std::vector<std::wstring> paths;
    ASSERT_TRUE(LoadFoundPathsFile(c.c_str(), paths));
    // The path that is no longer on disk is handed over too, though it did not enter the totals.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::wstring>{vendor, vendor + L"\\Data.BIN", L"C:\\Kaju Gone\\Old.LOG"}), paths);
}

} // namespace
