// The junk scan and the junk deletion on a drive of their own: the script
// that runs this program mounts a small tmpfs and maps it to the drive in
// KAJU_JUNK_DRIVE, with a symbolic link on it that leads off the drive. Every
// other drive is switched off in LastDrives, so no scan walks anything else.
// Run with "--hold <file>" the program is the other process that keeps a
// file open until the event junk_holder_release is set; with "--only-drive
// X" it switches every drive but X off in LastDrives (for the GUI test).
#include "cleaners/JunkDelete.h"
#include "cleaners/JunkScan.h"
#include "core/OptionsSettings.h"
#include "core/SettingsStore.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// 128 * 1,048,576 = 134,217,728 bytes. The limit keeps these tests, which delete what they scan,
// from running on an ordinary drive if the variable names the wrong one.
const ULONGLONG MaxTestVolume = 128ull << 20;

std::wstring DriveRoot()
{
    wchar_t drive[8] = {};
    if (!GetEnvironmentVariableW(L"KAJU_JUNK_DRIVE", drive, 8) || !drive[0])
        return L"";
    // Only the first character counts. OnlyTestDrive compares it with the listed drive letters
    // without folding case, so it has to come in the case that ListJunkDrives uses.
    return std::wstring(1, drive[0]) + L":\\";
}

// The small test drive's root, or empty with the reason.
std::wstring TestDrive(std::string &why)
{
    std::wstring root = DriveRoot();
    if (root.empty()) {
        why = "KAJU_JUNK_DRIVE is not set (run through junk_scan_test.sh)";
        return L"";
    }
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free) || total.QuadPart == 0 ||
        total.QuadPart > MaxTestVolume) {
        why = "the test drive is not a small test volume";
        return L"";
    }
    return root;
}

FILETIME HoursAgo(double hours)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // An hour is 36,000,000,000 units of 100 ns, so the default age of 48 hours takes off
    // 1,728,000,000,000. That default puts a file well past the 24-hour filter unless a test asks
    // for a fresher one.
    t.QuadPart -= (ULONGLONG)(hours * 36000000000.0);
    return {t.LowPart, t.HighPart};
}

// A file of `size` bytes, last used `hoursAgo` hours ago.
void MakeFile(const std::wstring &path, DWORD size, double hoursAgo = 48)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the test file";
    std::vector<char> bytes(size, 'j');
    DWORD written = 0;
    if (size)
        WriteFile(file, bytes.data(), size, &written, nullptr);
    // Done last on the open handle, so that writing the bytes does not disturb the age just set.
    FILETIME used = HoursAgo(hoursAgo);
    SetFileTime(file, nullptr, &used, nullptr);
    CloseHandle(file);
}

// True for folders as well as files. Any failure to read the attributes counts as absent.
bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names are joined straight onto root, which therefore has to end in a backslash. A parent has
// to be listed before its child.
void MakeFolders(const std::wstring &root, std::initializer_list<const wchar_t *> folders)
{
    for (const wchar_t *folder : folders)
        CreateDirectoryW((root + folder).c_str(), nullptr);
}

// Every drive except the test drive is switched off.
void OnlyTestDrive(const std::wstring &root)
{
    // A drive that the section does not name is walked, so clearing it alone would switch every
    // drive on. Each listed drive therefore gets an explicit 0 or 1 afterwards.
    DeleteSettingValues(L"Junk Files\\General\\LastDrives\\", nullptr);
    for (const JunkDrive &drive : ListJunkDrives())
        WriteSettingDword(L"Junk Files\\General\\LastDrives\\", drive.displayName.c_str(),
                          drive.letter == root[0] ? 1 : 0);
}

void RemoveTree(const std::wstring &folder)
{
    std::wstring from = folder;
    // The shell reads pFrom as a list of paths closed by an empty one, so it needs two
    // terminators: this one and the one c_str() supplies.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Without FOF_ALLOWUNDO the files are deleted outright and do not reach the Recycle Bin. A
    // missing folder only yields an error code, which is ignored, so a cleanup may name folders
    // that its test never made.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

struct Found {
    std::wstring path;
    ULONGLONG size;
    bool operator==(const Found &o) const { return path == o.path && size == o.size; }
};

std::vector<Found> Listing(const std::vector<JunkFileEntry> &entries)
{
    std::vector<Found> found;
    for (const JunkFileEntry &e : entries)
        found.push_back({e.path, e.size});
    return found;
}

// GoogleTest finds this through the namespace of Found, so the two have to stay in the same one.
// Without it a failed comparison would show raw bytes instead of paths and sizes.
void PrintTo(const Found &f, std::ostream *os) { *os << testing::PrintToString(f.path) << " " << f.size; }

std::vector<JunkFileEntry> Scan(const std::wstring &root)
{
    // The drive switches are written before the rules are loaded. The shared stop event is cleared
    // because the cancel test leaves it set, which would end this scan early.
    OnlyTestDrive(root);
    ResetEvent(JunkScanStopEvent);
    JunkScan scan(JunkScanStopEvent);
    scan.LoadRules();
    scan.Run();
    return scan.Results();
}

class JunkOnTestDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        root = TestDrive(reason);
        // Skipping here keeps the test body from running, but TearDown still runs, with an empty
        // root. Its check for that matters: without it the bare folder names would be deleted
        // relative to the current directory.
        if (root.empty())
            GTEST_SKIP() << reason;
        // A first use: no Junk Files settings at all.
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(SettingsRoot) + L"Junk Files").c_str());
        // Written after the tree is cleared, so that fresh.tmp, used one hour ago, is left out by
        // the filter.
        WriteSettingDword(L"Junk Files\\General\\", L"Ignore last 24 fours", 1);
    }
    void TearDown() override
    {
        // The script's "offdrive" link is not listed and so stays on the drive for the tests that
        // rely on it.
        for (const wchar_t *folder : {L"junk", L"extra", L"extra2", L"Recycled", L"Temporary Internet Files",
                                      L"dollar", L"del", L"fresh.tmp"})
            if (!root.empty())
                RemoveTree(root + folder);
    }
    std::wstring root;
};

// The seeded drive: what the scan must list, and files that must stay out.
void SeedDrive(const std::wstring &root)
{
    MakeFolders(root, {L"junk", L"extra", L"extra2", L"Recycled", L"Temporary Internet Files"});
    MakeFile(root + L"junk\\a.tmp", 10);
    MakeFile(root + L"junk\\b.old", 20);
    MakeFile(root + L"junk\\~lock.doc", 30);
    MakeFile(root + L"junk\\Thumbs.db", 40);
    MakeFile(root + L"junk\\keep.txt", 50);
    MakeFile(root + L"junk\\~report.~enc", 60);       // excluded by "*.~enc"
    MakeFile(root + L"Recycled\\r.tmp", 70);          // excluded by "?:/recycle?/"
    // Its name and its age of 48 hours would both put it on the list; only the folder it lies in
    // keeps it off.
    MakeFile(root + L"Temporary Internet Files\\c.tmp", 80);
    MakeFile(root + L"fresh.tmp", 90, 1);             // used an hour ago
    MakeFile(root + L"extra\\dup.tmp", 100);          // found by the walk and as extra
    MakeFile(root + L"extra\\report.doc", 110);       // no mask, but an extra folder
    MakeFile(root + L"extra2\\ignored.doc", 120);     // extra folder with flag 2
    WriteSettingDword(L"Junk Files\\Include\\", (root + L"extra").c_str(), 1);
    WriteSettingDword(L"Junk Files\\Include\\", (root + L"extra2").c_str(), 2);
}

std::vector<Found> ExpectedListing(const std::wstring &root)
{
    // The walk's finds come first, "extra" before "junk", and within a folder by code unit: T
    // (0x54), a (0x61), b (0x62), ~ (0x7E). The extra folders follow and add only what is not
    // listed yet, so dup.tmp appears once, at its place in the walk, and report.doc comes last.
    return {{root + L"extra\\dup.tmp", 100}, {root + L"junk\\Thumbs.db", 40}, {root + L"junk\\a.tmp", 10},
            {root + L"junk\\b.old", 20},     {root + L"junk\\~lock.doc", 30}, {root + L"extra\\report.doc", 110}};
}

} // namespace

TEST_F(JunkOnTestDrive, FirstScanWritesTheBuiltInTablesOnce)
{
    // SetUp has deleted every Junk Files setting, so both loads start from nothing and have to
    // write their tables themselves. The counts below are those of the built-in tables and change
    // with them.
    OnlyTestDrive(root);
    JunkScan scan(JunkScanStopEvent);
    EXPECT_EQ(17, scan.LoadIncludeMasks());
    scan.LoadExclusions();
    std::vector<std::wstring> names;
    std::vector<DWORD> flags;
    ASSERT_TRUE(ReadSettingValues(L"Junk Files\\General\\Extensions", names, flags));
    EXPECT_EQ(17u, names.size());
    names.clear();
    flags.clear();
    ASSERT_TRUE(ReadSettingValues(L"Junk Files\\Exclude\\", names, flags));
    EXPECT_EQ(30u, names.size());
    // This exclusion belongs to a registered .$$$ file type, so the check holds only while the
    // type is not registered on the machine.
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), L"*.$$$"));
    EXPECT_TRUE(std::all_of(flags.begin(), flags.end(), [](DWORD f) { return f == 1; }));
}

TEST_F(JunkOnTestDrive, SeededDriveGivesExactlyTheExpectedListAndSizes)
{
    SeedDrive(root);
    EXPECT_EQ(ExpectedListing(root), Listing(Scan(root)));
}

// The script put a symbolic link to a folder off the drive, holding off.tmp,
// at the drive's root, and the link itself as an extra folder's entry.
TEST_F(JunkOnTestDrive, NoScanFollowsALinkOffTheDrive)
{
    // Without the link the loop below would pass without having tested anything.
    ASSERT_TRUE(Exists(root + L"offdrive\\off.tmp")) << "the script's link is missing";
    MakeFolders(root, {L"extra"});
    // Reaches the link twice, once by the walk of the drive and once by the extra folder pass,
    // which applies no masks.
    WriteSettingDword(L"Junk Files\\Include\\", root.c_str(), 1); // the whole drive as an extra folder
    for (const JunkFileEntry &entry : Scan(root))
        EXPECT_EQ(std::wstring::npos, entry.path.find(L"off.tmp")) << testing::PrintToString(entry.path);
}

TEST_F(JunkOnTestDrive, DrivesSwitchedOffAreNotWalked)
{
    OnlyTestDrive(root);
    JunkScan scan(JunkScanStopEvent);
    scan.LoadDrives();
    // LoadDrives starts its list afresh on each call: the root found here is gone again after the
    // switch is set to 0.
    EXPECT_EQ(std::vector<std::wstring>{root + L"**"}, scan.Roots());
    for (const JunkDrive &drive : ListJunkDrives())
        if (drive.letter == root[0])
            WriteSettingDword(L"Junk Files\\General\\LastDrives\\", drive.displayName.c_str(), 0);
    scan.LoadDrives();
    EXPECT_TRUE(scan.Roots().empty());
    DeleteSettingValues(L"Junk Files\\General\\LastDrives\\", nullptr);
    // With the section empty, other drives of the machine may be in the list as well, so the test
    // looks for its own root instead of comparing the whole list. Run is not called, so none of
    // them is walked.
    scan.LoadDrives();
    EXPECT_NE(scan.Roots().end(), std::find(scan.Roots().begin(), scan.Roots().end(), root + L"**"))
        << "a drive the section does not name is walked";
}

TEST_F(JunkOnTestDrive, RegisteredDollarTypeIsExcluded)
{
    MakeFolders(root, {L"dollar"});
    MakeFile(root + L"dollar\\x.$$$", 5);
    struct Case {
        bool registered;
        size_t listed;
    } cases[] = {{false, 1}, {true, 0}};
    // The order matters. The first scan has already written the exclusion table without the .$$$
    // entry, so the second pass also shows that the registration is looked up on later scans and
    // not just when the table is created.
    for (const Case &c : cases) {
        if (c.registered) {
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueW(HKEY_CLASSES_ROOT, L".$$$", REG_SZ, L"dollarfile", 10));
        }
        EXPECT_EQ(c.listed, Scan(root).size()) << (c.registered ? "registered" : "not registered");
    }
    // The key lies outside the settings that SetUp clears. Left behind, it would change the
    // exclusions for later tests.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L".$$$");
}

TEST(JunkExclusionPatterns, EnvironmentPatternsCoverEveryDrive)
{
    wchar_t windir[MAX_PATH];
    ASSERT_TRUE(GetEnvironmentVariableW(L"windir", windir, MAX_PATH));
    // The drive letter gives way to a ?, so with a windir of C:\Windows the expected pattern is
    // "?:/Windows/security/" once the slashes are turned.
    std::wstring expected = L"?" + std::wstring(windir + 1) + L"/security/";
    std::replace(expected.begin(), expected.end(), L'\\', L'/');
    // Filled beforehand so that the last check can show that a pattern without a variable returns
    // false and leaves the output alone.
    std::wstring out = L"unchanged";
    EXPECT_TRUE(ExpandExclusionPattern(L"%windir%/security/", out));
    EXPECT_EQ(expected, out);
    // The second substr drops the leading ? and the closing slash, so `beside` becomes
    // "C:/Windows/securityx/": a folder whose name merely begins like the excluded one and must
    // not match.
    std::wstring onD = L"D" + expected.substr(1), beside = L"C" + expected.substr(1, expected.size() - 2) + L"x/";
    EXPECT_TRUE(WildcardMatch(out.c_str(), onD.c_str())) << testing::PrintToString(onD);
    EXPECT_FALSE(WildcardMatch(out.c_str(), beside.c_str())) << testing::PrintToString(beside);
    out = L"unchanged";
    EXPECT_FALSE(ExpandExclusionPattern(L"*/sendto/", out));
    EXPECT_EQ(L"unchanged", out);
}

namespace {
// Sets the stop event once the first file is listed.
class StoppingScan : public JunkScan {
public:
    StoppingScan() : JunkScan(JunkScanStopEvent) {}

protected:
    void FileListed(const std::wstring &path, const WIN32_FIND_DATAW &data) override
    {
        // The base class records the file first, so the one that triggers the stop is still in the
        // results.
        JunkScan::FileListed(path, data);
        SetEvent(JunkScanStopEvent);
    }
};
} // namespace

TEST_F(JunkOnTestDrive, CancelEndsTheScanAndKeepsWhatWasFound)
{
    // The Scan helper builds a plain JunkScan, so its steps are repeated here with the stopping
    // one. The first file in walk order is extra\dup.tmp. Just one result shows that neither the
    // rest of the walk nor the extra folder pass went on after the stop.
    SeedDrive(root);
    OnlyTestDrive(root);
    ResetEvent(JunkScanStopEvent);
    StoppingScan scan;
    scan.LoadRules();
    scan.Run();
    ASSERT_EQ(1u, scan.Results().size());
    EXPECT_EQ(root + L"extra\\dup.tmp", scan.Results()[0].path);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(JunkScanStopEvent, 0)) << "the stop stays visible";
}

// ---------------------------------------------------------------- deletion

namespace {

struct Row {
    std::wstring path;
    bool checked;
};

// Stands in for the list on screen. Erasing a row moves those behind it up by one, so after
// RemoveRow(0) the next file is again row 0, and a caller that stepped on regardless would pass
// over it.
class VectorRows : public JunkDeleteRows {
public:
    explicit VectorRows(std::vector<Row> rows) : rows(std::move(rows)) {}
    int RowCount() override { return (int)rows.size(); }
    std::wstring CheckedPath(int row) override
    {
        // Counted for unchecked rows too, which return an empty path. The callback runs before the
        // path is handed back, so a stop set in it arrives while that row is still being handled.
        ++visited;
        if (onVisit)
            onVisit(row);
        return rows[row].checked ? rows[row].path : std::wstring();
    }
    void RemoveRow(int row) override { rows.erase(rows.begin() + row); }
    std::vector<std::wstring> Paths() const
    {
        std::vector<std::wstring> paths;
        for (const Row &r : rows)
            paths.push_back(r.path);
        return paths;
    }
    std::vector<Row> rows;
    int visited = 0;
    std::function<void(int)> onVisit;
};

// Another process that holds the file open without sharing until `release`.
struct FileHolder {
    PROCESS_INFORMATION process = {};
    // Both events are made before the child starts, and the child opens the same ones by name.
    // They are manual-reset, so a signal given before the other side waits is not lost.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"junk_holder_ready");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"junk_holder_release");
    bool Start(const std::wstring &path)
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + path + L"\"";
        STARTUPINFOW si = {sizeof(si)};
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process))
            return false;
        // Waiting on the process as well means that a child that fails to open the file and exits
        // ends the wait at once, with index 1 and thus false, instead of after the full 120
        // seconds.
        HANDLE waits[2] = {ready, process.hProcess};
        return WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0;
    }
    ~FileHolder()
    {
        // The child waits without a limit, so it has to be released before its exit is awaited. As
        // a local of the test, the holder is destroyed before TearDown, which can then delete the
        // file.
        SetEvent(release);
        if (process.hProcess) {
            WaitForSingleObject(process.hProcess, 120000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        CloseHandle(ready);
        CloseHandle(release);
    }
};

LONGLONG RecycleBinItems(const std::wstring &root)
{
    SHQUERYRBINFO info = {sizeof(info)};
    // The -1 tells a failed query apart from an empty bin, which gives 0.
    if (SHQueryRecycleBinW(root.c_str(), &info) != S_OK)
        return -1;
    return info.i64NumItems;
}

} // namespace

TEST_F(JunkOnTestDrive, DeleteRemovesCheckedRowsKeepsTheRestAndReportsALockedFile)
{
    MakeFolders(root, {L"del"});
    std::wstring d = root + L"del\\";
    for (const wchar_t *name : {L"1.tmp", L"2.tmp", L"keep.tmp", L"3.tmp", L"locked.tmp"})
        MakeFile(d + name, 8);
    FileHolder holder;
    ASSERT_TRUE(holder.Start(d + L"locked.tmp")) << "the holding process did not open the file";
    DeleteSettingValues(L"Junk Files\\General\\", L"Delete to bin");
    // gone.tmp is never created, and a checked row whose file is already absent counts as removed.
    // That makes four: 1, 2, gone and 3. keep.tmp is unchecked and locked.tmp fails, so these two
    // rows remain in their old order.
    VectorRows rows({{d + L"1.tmp", true},
                     {d + L"2.tmp", true},
                     {d + L"keep.tmp", false},
                     {d + L"gone.tmp", true},
                     {d + L"3.tmp", true},
                     {d + L"locked.tmp", true}});
    JunkDeleteOutcome outcome = DeleteCheckedRows(rows, ReadDeleteToBin(), JunkDeleteStopEvent);
    // A value the setting never takes, so the 0 checked below must have come from the registry.
    DWORD toBin = 9;
    EXPECT_TRUE(ReadSettingDword(L"Junk Files\\General\\", L"Delete to bin", toBin));
    EXPECT_EQ(0u, toBin) << "the missing setting is written as 0";
    EXPECT_EQ(4, outcome.removed);
    EXPECT_TRUE(outcome.someFailed) << "the locked file is reported";
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(6, rows.visited) << "the progress steps once per row";
    EXPECT_EQ((std::vector<std::wstring>{d + L"keep.tmp", d + L"locked.tmp"}), rows.Paths());
    EXPECT_TRUE(Exists(d + L"keep.tmp"));
    EXPECT_TRUE(Exists(d + L"locked.tmp"));
    for (const wchar_t *name : {L"1.tmp", L"2.tmp", L"3.tmp"})
        EXPECT_FALSE(Exists(d + name)) << testing::PrintToString(name);
}

// The deletion guard has the last word: a row that lies behind a link (the
// drive's "offdrive" link leads off the drive) is refused, kept and reported;
// the other rows go.
TEST_F(JunkOnTestDrive, RowsTheGuardRefusesStayAndAreReported)
{
    MakeFolders(root, {L"guard"});
    std::wstring d = root + L"guard\\";
    MakeFile(d + L"a.tmp", 8);
    std::wstring behindLink = root + L"offdrive\\off.tmp";
    // An absent file would count as removed, as gone.tmp does in the test above, so the target has
    // to be there for the refusal to mean anything.
    ASSERT_TRUE(Exists(behindLink));
    VectorRows rows({{d + L"a.tmp", true}, {behindLink, true}});
    JunkDeleteOutcome outcome = DeleteCheckedRows(rows, false, JunkDeleteStopEvent);
    EXPECT_EQ(1, outcome.removed);
    EXPECT_FALSE(Exists(d + L"a.tmp"));
    EXPECT_TRUE(Exists(behindLink));
    EXPECT_EQ((std::vector<std::wstring>{behindLink}), rows.Paths());
    ASSERT_EQ(1u, outcome.refused.size());
    EXPECT_EQ(behindLink, outcome.refused[0].first);
}

TEST_F(JunkOnTestDrive, DeleteToBinFollowsTheSetting)
{
    // The Recycle Bin of the prefix lives beside C:; the test drive has none.
    std::wstring d = L"C:\\junkbin\\";
    CreateDirectoryW(d.c_str(), nullptr);
    struct Case {
        DWORD setting;
        LONGLONG binGrows;
    } cases[] = {{0, 0}, {1, 1}};
    for (const Case &c : cases) {
        std::wstring file = d + L"bin" + std::to_wstring(c.setting) + L".tmp";
        MakeFile(file, 8);
        WriteSettingDword(L"Junk Files\\General\\", L"Delete to bin", c.setting);
        // Read anew for each case, because the bin may hold items from earlier runs. With three
        // items before, setting 0 has to leave three and setting 1 has to give four.
        LONGLONG before = RecycleBinItems(L"C:\\");
        // If both queries failed, -1 would equal -1 and the case with setting 0 would pass
        // unnoticed.
        ASSERT_GE(before, 0) << "the Recycle Bin cannot be queried";
        VectorRows rows({{file, true}});
        JunkDeleteOutcome outcome = DeleteCheckedRows(rows, ReadDeleteToBin(), JunkDeleteStopEvent);
        EXPECT_EQ(1, outcome.removed);
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(before + c.binGrows, RecycleBinItems(L"C:\\")) << "Delete to bin = " << c.setting;
    }
}

TEST_F(JunkOnTestDrive, StopAfterTheFirstRowKeepsTheOthers)
{
    MakeFolders(root, {L"del"});
    std::wstring d = root + L"del\\";
    std::vector<Row> list;
    for (int i = 0; i < 4; ++i) {
        list.push_back({d + std::to_wstring(i) + L".tmp", true});
        MakeFile(list.back().path, 8);
    }
    ResetEvent(JunkDeleteStopEvent);
    VectorRows rows(list);
    // The stop comes while row 0 is being read, yet that row is still deleted; the stop takes
    // effect before the next one. One file goes and three rows stay.
    rows.onVisit = [](int) { SetEvent(JunkDeleteStopEvent); };
    JunkDeleteOutcome outcome = DeleteCheckedRows(rows, false, JunkDeleteStopEvent);
    // The event is shared, and the other deletion tests do not clear it before they start.
    ResetEvent(JunkDeleteStopEvent);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(1, outcome.removed);
    EXPECT_EQ(3u, rows.rows.size());
    EXPECT_FALSE(Exists(list[0].path));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(Exists(list[i].path));
}

// Scan, then delete every listed file: what the scan left out stays.
TEST_F(JunkOnTestDrive, ScanThenDeleteLosesNothingItShouldKeep)
{
    SeedDrive(root);
    std::vector<Row> list;
    for (const JunkFileEntry &e : Scan(root))
        list.push_back({e.path, true});
    VectorRows rows(list);
    JunkDeleteOutcome outcome = DeleteCheckedRows(rows, false, JunkDeleteStopEvent);
    EXPECT_EQ((int)ExpectedListing(root).size(), outcome.removed);
    EXPECT_FALSE(outcome.someFailed);
    // Each file was left out for its own reason: no mask, an excluded mask, two excluded folders,
    // recent use, an extra folder with flag 2, and a place behind the link.
    for (const wchar_t *kept : {L"junk\\keep.txt", L"junk\\~report.~enc", L"Recycled\\r.tmp",
                                L"Temporary Internet Files\\c.tmp", L"fresh.tmp", L"extra2\\ignored.doc",
                                L"offdrive\\off.tmp"})
        EXPECT_TRUE(Exists(root + kept)) << testing::PrintToString(kept);
}

namespace {
int HoldFile(const wchar_t *path)
{
    // Share mode 0 makes any other open of the file fail, including one for deletion, for as long
    // as this handle lives.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"junk_holder_ready");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"junk_holder_release");
    if (file == INVALID_HANDLE_VALUE || !ready || !release)
        return 1;
    // Signalled only once the file is held. On failure the process returns 1 instead, and the
    // parent's wait sees it end.
    SetEvent(ready);
    WaitForSingleObject(release, INFINITE);
    CloseHandle(file);
    return 0;
}
} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Both helper modes return before GoogleTest is set up, so the program runs no tests in them.
    if (argc == 3 && wcscmp(argv[1], L"--hold") == 0)
        return HoldFile(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"--only-drive") == 0) {
        OnlyTestDrive(std::wstring(1, argv[2][0]) + L":\\");
        return 0;
    }
    int narrowArgc = 1;
    char name[] = "junk_scan_test";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::wstring w = argv[i];
        // Each wide character is cut to one char, which suits the plain ASCII of GoogleTest's
        // options.
        args.push_back(std::string(w.begin(), w.end()));
    }
    std::vector<char *> argvNarrow = {name};
    // The pointers are taken in a second loop, after args has stopped growing. Growth can move the
    // strings and leave earlier pointers dangling.
    for (std::string &a : args)
        argvNarrow.push_back(&a[0]);
    narrowArgc = (int)argvNarrow.size();
    ::testing::InitGoogleTest(&narrowArgc, argvNarrow.data());
    return RUN_ALL_TESTS();
}
