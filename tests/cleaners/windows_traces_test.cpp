// The Windows traces cleaner rows against traces seeded in the test's own
// prefix: each row alone removes its own traces and nothing else; checked
// rows run in their fixed order, the Recycle Bin last.
#include "TracesTestSupport.h"
#include "cleaners/TracesCheckStates.h"
#include "cleaners/WindowsTraces.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <functional>
#include <vector>

using namespace tracestest;

namespace {

// Key paths below the current user's part of the registry. They end in a backslash, so a subkey
// name can follow directly.
const std::wstring kExplorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const std::wstring kApplets = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\";
const std::wstring kAcMru = L"Software\\Microsoft\\Search Assistant\\ACMru\\";

bool RunningOnWine()
{
    // Wine's ntdll.dll exports this function and that of Windows does not, so finding it tells the
    // two apart.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring WindowsFolder()
{
    wchar_t w[MAX_PATH];
    GetWindowsDirectoryW(w, MAX_PATH);
    return w;
}

std::wstring TempFolder()
{
    wchar_t t[MAX_PATH];
    // Asked afresh at each call, so when a test changes TMP, SeedTemp and the checks move to the
    // new folder with it.
    GetTempPathW(MAX_PATH, t);
    return t;   // with its trailing backslash
}

// A real folder holding a link "kaju-link" to C:\\kaju-link-target, prepared
// by with_links_test.sh, moved to `to`; false in a prefix that has none.
bool TakePreparedLinkHolder(const wchar_t *name, const std::wstring &to)
{
    std::wstring from = std::wstring(L"C:\\kaju-links\\") + name;
    // The attributes are those of the link itself, not of its target, so the reparse flag shows
    // whether a real link was prepared.
    DWORD attributes = GetFileAttributesW((from + L"\\kaju-link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Moving renames the holder and takes the link along untouched. It also uses the prepared
    // folder up, so a holder serves one test.
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

const wchar_t kLinkTarget[] = L"C:\\kaju-link-target";

std::wstring ThumbFolder()
{
    return ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Microsoft\\Windows\\Explorer\\";
}

std::wstring RootOfWindowsDrive()
{
    // The first three characters of the Windows folder: "C:\WINDOWS" gives "C:\".
    return WindowsFolder().substr(0, 3);
}

// Counts over the bins of all drives, as the null path asks for. A failed query gives -1, which
// passes neither for a filled bin nor for an empty one.
LONGLONG RecycleBinItems()
{
    SHQUERYRBINFO info = {sizeof(info)};
    if (FAILED(SHQueryRecycleBinW(nullptr, &info)))
        return -1;
    return info.i64NumItems;
}

bool ClipboardHasText()
{
    return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
}

void PutTextOnClipboard(const wchar_t *text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Counts the terminating zero too, which CF_UNICODETEXT needs: "secret text" has 11 characters
    // and takes 24 bytes.
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(mem), text, bytes);
    GlobalUnlock(mem);
    // From here the system owns the memory, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}

bool SendToRecycleBin(const std::wstring &path)
{
    // SHFileOperation reads a list of names that ends with two zeros. One is added here and
    // c_str() supplies the other.
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_ALLOWUNDO is the flag that sends the file to the bin instead of deleting it; the others
    // keep windows from opening.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_ALLOWUNDO;
    // Success needs a return of 0 and the file gone from its place, since the call can return 0
    // without having removed it.
    return SHFileOperationW(&op) == 0 && !FileExists(path);
}

// The registry traces of rows 1-9: key (value name empty) or value.
struct RegTrace {
    // The row that removes the trace, or -1 for an item that no row may remove.
    int row;
    std::wstring key;
    std::wstring value;
};

const std::vector<RegTrace> &RegistryTraces()
{
    // A row can have several keys, because Windows versions keep the same history under different
    // names. All are seeded whatever the version, so the row must remove them together. Regedit is
    // the exception with a named value: its key has to stay.
    static const std::vector<RegTrace> t = {
        {WinRowRunHistory, kExplorer + L"RunMRU", L""},
        {WinRowFindFiles, kAcMru + L"5603", L""},
        {WinRowFindFiles, kAcMru + L"5604", L""},
        {WinRowFindFiles, kExplorer + L"WordWheelQuery", L""},
        {WinRowFindPrinters, kAcMru + L"5647", L""},
        {WinRowPaint, kApplets + L"Paint\\Recent File List", L""},
        {WinRowWordpad, kApplets + L"Wordpad\\Recent File List", L""},
        {WinRowRegedit, kApplets + L"Regedit", L"LastKey"},
        {WinRowOpenSave, kExplorer + L"ComDlg32\\OpenSaveMRU", L""},
        {WinRowOpenSave, kExplorer + L"ComDlg32\\OpenSavePidlMRU", L""},
        {WinRowLastVisited, kExplorer + L"ComDlg32\\LastVisitedMRU", L""},
        {WinRowLastVisited, kExplorer + L"ComDlg32\\LastVisitedPidlMRU", L""},
        {WinRowLastVisited, kExplorer + L"ComDlg32\\LastVisitedPidlMRULegacy", L""},
        {WinRowLastVisited, kExplorer + L"TypedPaths", L""},
        {WinRowStartMenuClicks, kExplorer + L"UserAssist", L""},
    };
    return t;
}

// Registry items beside the traces that every row keeps.
const std::vector<RegTrace> &RegistryKeepers()
{
    // Chosen as near neighbours of the traces: View lies in the same key as LastKey, Paint\View
    // beside Paint's file list, and 5001 beside the search lists that go. A row that deleted one
    // level too high would take them along.
    static const std::vector<RegTrace> t = {
        {-1, kApplets + L"Regedit", L"View"},
        {-1, kApplets + L"Paint\\View", L"BMPWidth"},
        {-1, kExplorer + L"ComDlg32\\Other", L"Item"},
        {-1, kAcMru + L"5001", L"000"},
        {-1, kExplorer + L"Advanced", L"Hidden"},
    };
    return t;
}

// Seeds traces for all rows and, beside them, items that must stay. A test runs one or more rows
// and asks TracesPresent, AllTracesPresent and ExpectKeepersPresent what is left.
class WindowsTracesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken once, so the rows a test runs measure file age against the same moment.
        m_cutoff = WindowsTracesCutoff();
        Seed();
    }

    // Puts back whatever a row removed and can be called again in the middle of a test.
    void Seed()
    {
        // A trace that is a whole key gets a value named "a", so that the key exists with
        // something in it.
        for (const RegTrace &t : RegistryTraces())
            SetUserValue(t.key, t.value.empty() ? L"a" : t.value, L"secret");
        for (const RegTrace &t : RegistryKeepers())
            SetUserValue(t.key, t.value, L"keep");
        // The recent-documents list: a shortcut in the Recent folder.
        m_recent = ShellFolder(CSIDL_RECENT);
        // An empty folder name would send the shortcut to the drive's root, so the test stops here
        // instead.
        ASSERT_FALSE(m_recent.empty());
        ASSERT_TRUE(WriteFileText(m_recent + L"\\diary.txt.lnk"));
        PutTextOnClipboard(L"secret text");
        // Something in the Recycle Bin.
        ASSERT_TRUE(WriteFileText(TempFolder() + L"binned.txt"));
        SetAccessedHoursAgo(TempFolder() + L"binned.txt", 0.1);
        ASSERT_TRUE(SendToRecycleBin(TempFolder() + L"binned.txt"));
        // Checks the seed itself: if the bin stayed empty, the bin row would seem to work without
        // doing anything.
        ASSERT_GT(RecycleBinItems(), 0);
        SeedTemp();
        MakeFolders(WindowsFolder() + L"\\Minidump");
        ASSERT_TRUE(WriteFileText(WindowsFolder() + L"\\Minidump\\Mini0101-01.dmp"));
        ASSERT_TRUE(WriteFileText(RootOfWindowsDrive() + L"FILE0000.CHK"));
        ASSERT_TRUE(WriteFileText(RootOfWindowsDrive() + L"notes.chk"));
        // Its 8.3 short name ends in .CHK and starts with FILE, its long name does not match.
        ASSERT_TRUE(WriteFileText(RootOfWindowsDrive() + L"filecheck.chkpt"));
        MakeFolders(ThumbFolder());
        // Six names, with the index files among them. A later test counts them in the bin, so a
        // name added here changes that number too.
        for (const wchar_t *name : {L"thumbcache_32.db", L"thumbcache_96.db", L"thumbcache_256.db",
                                    L"thumbcache_1024.db", L"thumbcache_idx.db", L"thumbcache_sr.db"})
            ASSERT_TRUE(WriteFileText(ThumbFolder() + name));
        // Lies in the same folder and is a .db file too, but is no thumbnail cache, so it must
        // stay.
        ASSERT_TRUE(WriteFileText(ThumbFolder() + L"iconcache_32.db"));
    }

    // Old and young files in both temporary folders; a folder whose files are
    // all old, one that keeps a young file.
    void SeedTemp()
    {
        const std::wstring t = TempFolder();
        const std::wstring wt = WindowsFolder() + L"\\Temp\\";
        MakeFolders(wt);
        MakeFolders(t + L"kaju-old-dir");
        MakeFolders(t + L"kaju-mixed-dir");
        // Ages in hours, set through the last access time. The pair of 25 and 23 in the Windows
        // folder's Temp closes in on the limit from both sides: the first file must go and the
        // second stay.
        struct { std::wstring path; double hours; } files[] = {
            {t + L"kaju-old.tmp", 72}, {t + L"kaju-young.tmp", 1}, {t + L"kaju-old-dir\\a.tmp", 30},
            {t + L"kaju-mixed-dir\\old.tmp", 48}, {t + L"kaju-mixed-dir\\young.tmp", 0.5},
            {wt + L"kaju-win-old.tmp", 25}, {wt + L"kaju-win-young.tmp", 23},
        };
        for (auto &f : files) {
            ASSERT_TRUE(WriteFileText(f.path));
            ASSERT_TRUE(SetAccessedHoursAgo(f.path, f.hours));
        }
        // Set after the files are written, since that can change a folder's own times. Both
        // folders are old, so what keeps the mixed one is the young file inside it.
        ASSERT_TRUE(SetAccessedHoursAgo(t + L"kaju-old-dir", 30));
        ASSERT_TRUE(SetAccessedHoursAgo(t + L"kaju-mixed-dir", 48));
    }

    // Whether the traces of a row are still there.
    bool TracesPresent(int row) const
    {
        // The rows whose traces are not in the registry are answered here. The rest fall through
        // to the table below.
        switch (row) {
        case WinRowRecentDocuments:
            return FileExists(m_recent + L"\\diary.txt.lnk");
        case WinRowClipboard:
            return ClipboardHasText();
        case WinRowRecycleBin:
            return RecycleBinItems() > 0;
        case WinRowTempFiles:
            return FileExists(TempFolder() + L"kaju-old.tmp") || FileExists(TempFolder() + L"kaju-old-dir") ||
                   FileExists(TempFolder() + L"kaju-mixed-dir\\old.tmp") ||
                   FileExists(WindowsFolder() + L"\\Temp\\kaju-win-old.tmp");
        case WinRowMemoryDumps:
            return FileExists(WindowsFolder() + L"\\Minidump\\Mini0101-01.dmp");
        case WinRowChkdskFragments:
            return FileExists(RootOfWindowsDrive() + L"FILE0000.CHK");
        case WinRowThumbnailCache:
            // Looks at the first and the last of the six cache files; AllTracesPresent goes
            // through the whole set.
            return FileExists(ThumbFolder() + L"thumbcache_32.db") || FileExists(ThumbFolder() + L"thumbcache_sr.db");
        }
        // Starts as false, so a row without entries in the table counts as having no traces.
        bool any = false;
        for (const RegTrace &t : RegistryTraces())
            if (t.row == row)
                any |= t.value.empty() ? UserKeyExists(t.key) : UserValueExists(t.key, t.value);
        return any;
    }

    // Whether every trace of the row is there (the row was not touched).
    bool AllTracesPresent(int row) const
    {
        // Rows with several files need their own lists, because TracesPresent is content with one
        // of them.
        if (row == WinRowTempFiles)
            return FileExists(TempFolder() + L"kaju-old.tmp") && FileExists(TempFolder() + L"kaju-old-dir\\a.tmp") &&
                   FileExists(TempFolder() + L"kaju-mixed-dir\\old.tmp") &&
                   FileExists(WindowsFolder() + L"\\Temp\\kaju-win-old.tmp");
        if (row == WinRowThumbnailCache) {
            for (const wchar_t *name : {L"thumbcache_32.db", L"thumbcache_96.db", L"thumbcache_256.db",
                                        L"thumbcache_1024.db", L"thumbcache_idx.db", L"thumbcache_sr.db"})
                if (!FileExists(ThumbFolder() + name))
                    return false;
            return true;
        }
        // For rows with a single trace this is already the answer. For registry rows the loop then
        // asks for each of their table entries.
        bool all = TracesPresent(row);
        for (const RegTrace &t : RegistryTraces())
            if (t.row == row)
                all &= t.value.empty() ? UserKeyExists(t.key) : UserValueExists(t.key, t.value);
        return all;
    }

    void ExpectKeepersPresent() const
    {
        for (const RegTrace &t : RegistryKeepers())
            EXPECT_TRUE(UserValueExists(t.key, t.value)) << testing::PrintToString(t.key);
        EXPECT_TRUE(FileExists(TempFolder() + L"kaju-young.tmp"));
        EXPECT_TRUE(FileExists(TempFolder() + L"kaju-mixed-dir\\young.tmp"));
        EXPECT_TRUE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-young.tmp"));
        EXPECT_TRUE(FileExists(RootOfWindowsDrive() + L"notes.chk"));
        EXPECT_TRUE(FileExists(RootOfWindowsDrive() + L"filecheck.chkpt"));
        EXPECT_TRUE(FileExists(ThumbFolder() + L"iconcache_32.db"));
    }

    // A run with the cutoff filled in and no callbacks or refusal list; a test adds those it wants
    // to watch.
    WindowsTracesRun Run()
    {
        WindowsTracesRun run;
        run.cutoff = m_cutoff;
        return run;
    }

    FILETIME m_cutoff = {};
    // The Recent folder, set by Seed, which must have run before a check uses it.
    std::wstring m_recent;
};

TEST_F(WindowsTracesTest, EachRowAloneRemovesOnlyItsOwnTraces)
{
    // Seeds anew, makes sure the traces of all rows are there, runs one row, then checks that its
    // own traces went and those of the others did not.
    for (int row = 0; row < WinRowCount; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        Seed();
        // Without this check a trace that was never written would look like one that was removed.
        for (int other = 0; other < WinRowCount; ++other)
            ASSERT_TRUE(AllTracesPresent(other)) << "seed of row " << other;
        PerformWindowsRow(row, Run());
        if (row == WinRowRecentDocuments && RunningOnWine())
            printf("SKIP: recent-documents shortcuts gone after row 0 (Wine's SHAddToRecentDocs does not clear "
                   "the list)\n");
        else
            EXPECT_FALSE(TracesPresent(row));
        // Rows that send files to the Recycle Bin add to it here. That does no harm, since the
        // bin's own check asks for more than 0 items and not for an exact number.
        for (int other = 0; other < WinRowCount; ++other)
            if (other != row)
                EXPECT_TRUE(AllTracesPresent(other)) << "row " << other << " was touched";
        ExpectKeepersPresent();
    }
}

TEST_F(WindowsTracesTest, TempRowEmptiesAndRemovesOldFoldersOnly)
{
    PerformWindowsRow(WinRowTempFiles, Run());
    EXPECT_FALSE(FileExists(TempFolder() + L"kaju-old-dir"));
    // Its old file goes but the folder is not empty after that, so it has to stay although its own
    // age is past the limit.
    EXPECT_TRUE(FileExists(TempFolder() + L"kaju-mixed-dir"));
    EXPECT_FALSE(FileExists(TempFolder() + L"kaju-mixed-dir\\old.tmp"));
    EXPECT_TRUE(FileExists(TempFolder() + L"kaju-mixed-dir\\young.tmp"));
    EXPECT_FALSE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-old.tmp"));
    ExpectKeepersPresent();
}

TEST_F(WindowsTracesTest, ReparsePointsInTempAreNeitherFollowedNorDeleted)
{
    const std::wstring holder = TempFolder() + L"kaju-holder";
    if (!TakePreparedLinkHolder(L"holder-1", holder))
        GTEST_SKIP() << "no prepared links in this prefix (with_links_test.sh makes them)";
    const std::wstring link = holder + L"\\kaju-link";
    const std::wstring precious = std::wstring(kLinkTarget) + L"\\file.txt";
    // The file behind the link and the holder are both made old, so age protects neither. The file
    // can survive only because the row does not go through the link.
    ASSERT_TRUE(SetAccessedHoursAgo(precious, 72));
    ASSERT_TRUE(SetAccessedHoursAgo(holder, 72));
    PerformWindowsRow(WinRowTempFiles, Run());
    EXPECT_TRUE(FileExists(precious));
    EXPECT_TRUE(FileExists(link));
}

// Where TEMP leads decides what the temp row may clean: a real temporary
// folder is cleaned, anything else (a drive root, a data folder, the profile
// or the Windows folder that GetTempPath falls back to) is skipped and named.
TEST_F(WindowsTracesTest, TempRowCleansOnlyFoldersThatAreReallyTemporary)
{
    // Read before the loop changes the environment. The table below keeps pointers into these
    // strings, so they must live as long as the table does.
    const std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    // A folder named Temp outside both the profile and the Windows folder, for the one case that
    // must be cleaned.
    const std::wstring ownTemp = RootOfWindowsDrive() + L"kaju-work\\Temp";
    struct Case {
        const wchar_t *what;
        const wchar_t *temp;   // null: TMP, TEMP and USERPROFILE unset
        std::wstring seededIn;
        bool cleaned;
    } cases[] = {
        {L"drive root", L"C:\\", RootOfWindowsDrive(), false},
        {L"documents", documents.c_str(), documents + L"\\", false},
        {L"profile", profile.c_str(), profile + L"\\", false},
        {L"unset", nullptr, WindowsFolder() + L"\\", false},
        {L"own Temp folder", ownTemp.c_str(), ownTemp + L"\\", true},
    };
    MakeFolders(ownTemp);
    const std::wstring savedProfile = profile;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.what)));
        // Lies directly in the folder that TEMP leads to and is three days old, so it would be
        // deleted if the row accepted the folder.
        const std::wstring old = c.seededIn + L"kaju-old-data.txt";
        ASSERT_TRUE(WriteFileText(old));
        ASSERT_TRUE(SetAccessedHoursAgo(old, 72));
        SetEnvironmentVariableW(L"TMP", c.temp);
        SetEnvironmentVariableW(L"TEMP", c.temp);
        // GetTempPath tries TMP, TEMP and USERPROFILE in turn. It reaches the Windows folder only
        // when the three are missing, so the unset case has to remove the profile too.
        SetEnvironmentVariableW(L"USERPROFILE", c.temp ? savedProfile.c_str() : nullptr);
        std::vector<std::wstring> skipped;
        WindowsTracesRun run = Run();
        // Collects the folders that the row passes over, to be counted below.
        run.onTempSkipped = [&](const std::wstring &folder) { skipped.push_back(folder); };
        PerformWindowsRow(WinRowTempFiles, run);
        // Put back straight after the row, before the checks and the next seeding.
        SetEnvironmentVariableW(L"USERPROFILE", savedProfile.c_str());
        // The file must exist exactly when the folder was not to be cleaned. For the drive root
        // cleaned is false and the file must be there, and for the own Temp folder it is the other
        // way round.
        EXPECT_NE(FileExists(old), c.cleaned);
        EXPECT_EQ(skipped.size(), c.cleaned ? 0u : 1u);
        // The Windows folder's own Temp is cleaned in every case.
        EXPECT_FALSE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-old.tmp"));
        EXPECT_TRUE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-young.tmp"));
        DeleteFileW(old.c_str());
        // The row has removed the old file in the Windows folder's Temp, which the next case
        // expects to find again.
        SeedTemp();
    }
}

// The deletion guard has the last word on each item the disk rows delete:
// what lies inside the Windows folder's Temp and Minidump goes (the folders
// stay), a folder named Temp elsewhere below the Windows folder keeps its
// files and each is named as protected.
TEST_F(WindowsTracesTest, DiskRowsAskTheGuardForEachItem)
{
    const std::wstring serviceTemp = WindowsFolder() + L"\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp";
    const std::wstring kept = serviceTemp + L"\\kaju-service-old.tmp";
    const std::wstring oldDir = WindowsFolder() + L"\\Temp\\kaju-win-old-dir";
    MakeFolders(serviceTemp);
    MakeFolders(oldDir);
    // Two old files: one where the guard refuses, one in an old folder where it agrees.
    for (const std::wstring &file : {kept, oldDir + L"\\a.tmp"}) {
        ASSERT_TRUE(WriteFileText(file));
        ASSERT_TRUE(SetAccessedHoursAgo(file, 72));
    }
    // After the file was written, for the same reason as in SeedTemp: the folder has to count as
    // old itself to be removed.
    ASSERT_TRUE(SetAccessedHoursAgo(oldDir, 72));
    wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
    // A variable that is not set leaves its buffer empty. The lines that put the values back take
    // an empty buffer as unset and pass null.
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", serviceTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", serviceTemp.c_str());
    RefusedItems refused;
    WindowsTracesRun run = Run();
    // Both rows report to this one list, so its single entry at the end also shows that nothing in
    // Minidump was refused.
    run.refused = &refused;
    PerformWindowsRow(WinRowTempFiles, run);
    PerformWindowsRow(WinRowMemoryDumps, run);
    SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);

    EXPECT_TRUE(FileExists(kept)) << "below the Windows folder, not its Temp";
    EXPECT_FALSE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-old.tmp"));
    EXPECT_FALSE(FileExists(oldDir)) << "an emptied old folder inside the Windows folder's Temp";
    EXPECT_TRUE(FileExists(WindowsFolder() + L"\\Temp\\kaju-win-young.tmp"));
    EXPECT_FALSE(FileExists(WindowsFolder() + L"\\Minidump\\Mini0101-01.dmp"));
    // The dump goes and its folder stays, unlike the old folder in Temp, which is removed once it
    // is empty.
    EXPECT_TRUE(FileExists(WindowsFolder() + L"\\Minidump"));
    const auto items = refused.Items();
    ASSERT_EQ(items.size(), 1u);
    // Compared without regard to case, since Windows may spell the same path differently from the
    // test.
    EXPECT_EQ(lstrcmpiW(items[0].first.c_str(), kept.c_str()), 0) << testing::PrintToString(items[0].first);
    // The second part is the reason for the refusal; its wording is left open.
    EXPECT_FALSE(items[0].second.empty());
    DeleteFileW(kept.c_str());
}

TEST(WindowsTracesRows, TemporaryFoldersAreKnownByPlaceAndName)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The last folder name decides, in either case and with or without a closing backslash.
    // "Temporary" only begins like it and does not count. "D:\Temp\.." names the drive's root
    // although Temp appears in it, and an empty path is turned down too.
    const struct {
        std::wstring folder;
        bool temporary;
    } cases[] = {
        {ProfileTempFolder(), true},
        {std::wstring(windows) + L"\\Temp", true},
        {std::wstring(windows) + L"\\TEMP\\", true},
        {L"D:\\Build\\temp", true},
        {L"C:\\", false},
        {L"D:\\Temp\\..", false},
        {windows, false},
        {ShellFolder(CSIDL_PERSONAL), false},
        {ShellFolder(CSIDL_PROFILE), false},
        {ShellFolder(CSIDL_PROGRAM_FILES), false},
        {L"C:\\Data\\Temporary", false},
        {L"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTemporaryFolder(c.folder), c.temporary) << testing::PrintToString(c.folder);
}

TEST(WindowsTracesRows, ChkdskFragmentsAreMatchedByTheirLongNames)
{
    // A name must start with "file" and end with ".chk", with nothing needed in between.
    // "profile.chk" has "file" in the wrong place, and "file0000.chk.txt" has a different ending.
    const struct {
        const wchar_t *name;
        bool fragment;
    } cases[] = {
        {L"FILE0000.CHK", true}, {L"file0123.chk", true}, {L"file.chk", true},
        {L"filecheck.chkpt", false}, {L"notes.chk", false}, {L"file0000.chk.txt", false}, {L"profile.chk", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsChkdskFragmentName(c.name), c.fragment) << testing::PrintToString(std::wstring(c.name));
}

TEST_F(WindowsTracesTest, RunHistoryTellsTheUserBeforeTheKeyGoes)
{
    bool keyPresentWhenTold = false;
    int told = 0;
    WindowsTracesRun run = Run();
    // The callback looks at the key while it is being called, so the test can tell that the
    // message comes before the deletion and not after it.
    run.beforeRunHistory = [&] {
        ++told;
        keyPresentWhenTold = UserKeyExists(kExplorer + L"RunMRU");
    };
    PerformWindowsRow(WinRowRunHistory, run);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(keyPresentWhenTold);
    EXPECT_FALSE(UserKeyExists(kExplorer + L"RunMRU"));
}

TEST(WindowsTracesOrder, CheckedRowsRunInTheFixedOrderWithTheRecycleBinLast)
{
    // The third argument receives the row numbers instead of the rows being cleaned, so the order
    // can be compared as a list.
    std::vector<int> performed;
    ClearWindowsRows(std::vector<bool>(WinRowCount, true), WindowsTracesRun(),
                     [&](int row) { performed.push_back(row); });
    // The order is not that of the numbers: 10 comes after 2, and 11, the Recycle Bin, is moved to
    // the end so that it also takes what the rows before it have sent there.
    EXPECT_EQ(performed, (std::vector<int>{0, 1, 2, 10, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 11}));

    performed.clear();
    std::vector<bool> some(WinRowCount, false);
    // Rows 3, 10, 11 and 15 keep the places they have in the full order, which gives 10, 3, 15,
    // 11.
    some[11] = some[15] = some[10] = some[3] = true;
    ClearWindowsRows(some, WindowsTracesRun(), [&](int row) { performed.push_back(row); });
    EXPECT_EQ(performed, (std::vector<int>{10, 3, 15, 11}));

    // A list without the thumbnail row (Windows XP) runs the others.
    performed.clear();
    // The list is shorter than the number of rows, so row 15 counts as not checked and must not be
    // read past the end. The bin still comes last.
    ClearWindowsRows(std::vector<bool>(15, true), WindowsTracesRun(), [&](int row) { performed.push_back(row); });
    EXPECT_EQ(performed.size(), 15u);
    EXPECT_EQ(performed.back(), 11);
}

TEST_F(WindowsTracesTest, BinnedFragmentsAndThumbnailsGoForGoodWithTheBinEmptiedLast)
{
    // Alone, the thumbnail row sends the cache to the bin.
    SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    // Seed has put a file into the bin. It must be empty now, or the exact count below would be
    // off.
    ASSERT_EQ(RecycleBinItems(), 0);
    std::vector<bool> thumbsOnly(WinRowCount, false);
    thumbsOnly[WinRowThumbnailCache] = thumbsOnly[WinRowChkdskFragments] = true;
    ClearWindowsRows(thumbsOnly, Run());
    EXPECT_EQ(RecycleBinItems(), 7);   // six cache files and one fragment

    // The first part has used the files up, so they are written again, along with a new item in
    // the bin.
    Seed();
    std::vector<bool> withBin = thumbsOnly;
    withBin[WinRowRecycleBin] = true;
    // The files pass through the bin and are gone with it. Had the bin been emptied first, seven
    // items would be left.
    ClearWindowsRows(withBin, Run());
    EXPECT_FALSE(TracesPresent(WinRowThumbnailCache));
    EXPECT_FALSE(TracesPresent(WinRowChkdskFragments));
    EXPECT_EQ(RecycleBinItems(), 0);
}

TEST(WindowsTracesRows, ThumbnailRowFromVistaOnAndFixedValueNames)
{
    EXPECT_FALSE(WindowsHasThumbnailRow(5));
    EXPECT_TRUE(WindowsHasThumbnailRow(6));
    EXPECT_TRUE(WindowsHasThumbnailRow(10));
    // The pattern is for the root of the drive that holds Windows, so the folder's own name drops
    // out. A Windows search also matches 8.3 short names, which is why IsChkdskFragmentName looks
    // at the long name of what is found.
    EXPECT_EQ(ChkdskFragmentsPattern(L"C:\\windows"), L"C:\\file*.chk");
    EXPECT_EQ(ChkdskFragmentsPattern(L"D:\\WINNT"), L"D:\\file*.chk");

    // Every value is read, and written as 0 when missing, thumbnail row included.
    std::vector<const wchar_t *> names;
    // Taken from the row table in its order, so position n of the loaded states belongs to row n.
    for (const WindowsRowInfo &row : WindowsRows)
        names.push_back(row.checkValue);
    const std::wstring key = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\TrackCleaner\\Windows";
    // With the key gone, each value is missing: the states must load as 16 times false and the
    // loading must create the values anew.
    DeleteUserTree(key);
    EXPECT_EQ(LoadTracesCheckStates(WindowsChecksSection, names), std::vector<bool>(16, false));
    // Four names are written out here instead of being taken from the table, so a changed name in
    // the table, which would lose a user's saved choice, is noticed.
    for (const wchar_t *name : {L"Clear Paint Recent File History", L"Delete Memory Dump Files",
                                L"Delete Chkdsk recovered file fragments", L"Delete Thumbnail Cache"})
        EXPECT_TRUE(UserValueExists(key, name)) << testing::PrintToString(name);
}

} // namespace
