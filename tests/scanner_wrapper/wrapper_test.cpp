// The scan wrapper on the real registry and file system of the test prefix:
// a scan started, watched, stopped and read through it; whether a program's
// uninstall key is gone; the totals of a finished scan.
#include "scanner/LeftoverScannerWrapper.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <set>
#include <string>
#include <thread>

#include "core/SettingsStore.h"
#include "scanner/ZNRegTree.h"
#include "tests/scanner_engine/tree_listing.h"

namespace {

// Relative to its root key, so it serves registry calls directly and, with kTreeHklm in front,
// paths of the result tree.
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Tree paths spell out the root below REGISTRY. The trailing backslash is part of the constant, so
// a registry path is appended as it stands.
const wchar_t kTreeHklm[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";

// True for a 32-bit process on 64-bit Windows, where the registry has separate 32-bit and 64-bit
// views. The cases about the other view depend on it. If the call fails, the initial FALSE stands.
bool IsWow64()
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

// Creates missing parents too, and opens a key that already exists with its values intact. The
// caller owns the returned handle. A failure is recorded without ending the test, and the handle
// is then null.
HKEY CreateKey(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_32KEY)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr))
        << Narrow(path);
    return key;
}

// With a null name, only the key is made and the text is ignored.
void PutText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text,
             REGSAM view = KEY_WOW64_32KEY)
{
    HKEY key = CreateKey(root, path, view);
    if (name) {
        // The size of a REG_SZ is given in bytes and includes the terminator: "1.0" gives (3 + 1)
        // * 2 = 8 bytes.
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }
    RegCloseKey(key);
}

// Opens the key with WRITE_DAC alone, as replacing the access list needs no more. Values have to
// be written before this call, because afterwards the key refuses ordinary access.
void DenyEveryone(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &key));
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL emptyAcl;
    InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
    // A list that is present but empty grants access to nobody, whereas a null list would grant it
    // to everyone. The descriptor only points to emptyAcl, so both must live until
    // RegSetKeySecurity returns.
    SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor));
    RegCloseKey(key);
}

// Returns the error code rather than a yes or no, so that a test can tell a denied key from a
// missing one.
LONG OpenResult(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key);
    if (key)
        RegCloseKey(key);
    return result;
}

// The tree keeps the spelling of whichever search made a node first.
bool Has(const std::set<std::wstring>& found, const std::wstring& line)
{
    // The set is ordered by exact spelling, so its own find would miss a line that differs only in
    // case. Every entry is compared instead.
    for (const std::wstring& entry : found)
        if (_wcsicmp(entry.c_str(), line.c_str()) == 0)
            return true;
    return false;
}

// One name serves as display name and key name, and as the last part of the key path. The root is
// kept apart in m_strRootName, so the key path starts at SOFTWARE.
std::shared_ptr<CInstalledAppData> Record(const std::wstring& displayName)
{
    auto record = std::make_shared<CInstalledAppData>();
    record->m_strDisplayName = displayName;
    record->m_strKeyName = displayName;
    record->m_strRootName = L"HKEY_LOCAL_MACHINE";
    record->m_strKeyPath = std::wstring(kUninstall) + L"\\" + displayName;
    return record;
}

// Writes the stored setting from which RunScan takes its mode; StartScan gets the mode as an
// argument instead. The setting outlives the test, so a test that depends on a mode sets it first.
void SetScanMode(DWORD mode)
{
    ASSERT_TRUE(WriteSettingDword(L"Uninstaller\\", L"NTUninstall Mode", mode));
}

// --- A whole scan -----------------------------------------------------------

TEST(WrapperScan, RunScanFillsTheJobAndCollectsTheFindings)
{
    const std::wstring cv = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\Acme Widget", L"DisplayVersion", L"1.0");
    PutText(HKEY_LOCAL_MACHINE, cv + L"Run", L"Acme Widget Tray", L"tray.exe");
    // The counterpart to the value above: it sits in the same key but has nothing in common with
    // the program's name, so it must stay out of the findings.
    PutText(HKEY_LOCAL_MACHINE, cv + L"Run", L"Other", L"other.exe");
    SetScanMode(SCAN_MODE_SAFE);

    auto record = Record(L"Acme Widget");
    record->m_strIconPath = L"C:\\Program Files\\Acme\\acme.exe,0";
    record->m_strInstallLocation = L"C:\\Program Files\\Acme";
    record->m_strUninstallString = L"C:\\Program Files\\Acme\\uninst.exe";
    record->m_bWindowsInstaller = TRUE;
    record->m_b64Bit = FALSE;
    LeftoverScannerWrapper wrapper(record);
    EXPECT_EQ(LeftoverScannerWrapper::ScanState::Idle, wrapper.GetState());
    EXPECT_FALSE(wrapper.IsScanned());

    ASSERT_TRUE(wrapper.RunScan());
    EXPECT_TRUE(wrapper.IsScanned());
    EXPECT_EQ(LeftoverScannerWrapper::ScanState::Finished, wrapper.GetState());

    const ZNTrackFinder& engine = *wrapper.Engine();
    EXPECT_EQ(SCAN_MODE_SAFE, engine.ScanMode);
    EXPECT_EQ(L"Acme Widget", engine.DisplayName);
    EXPECT_EQ(L"Acme Widget", engine.UninstallKeyName);
    EXPECT_EQ(L"Acme Widget", engine.InstallerKeyName) << "a Windows Installer product";
    EXPECT_EQ(L"C:\\Program Files\\Acme", engine.InstallFolder);
    EXPECT_EQ(L"C:\\Program Files\\Acme\\uninst.exe", engine.UninstallCommand);
    EXPECT_EQ(L"acme", engine.IconBaseName) << "extension and icon index removed";
    EXPECT_EQ(L"C:\\Program Files\\Acme", engine.IconFolder);
    EXPECT_TRUE(engine.IsWindowsInstaller);
    EXPECT_FALSE(engine.Is64Bit);

    // Each line of the listing gives the kind, the tree path, for a value also its name after a
    // colon, and a closing mark such as v1.
    std::set<std::wstring> found = ListTree(*engine.ResultTree);
    const std::wstring hklm = std::wstring(kTreeHklm) + cv;
    EXPECT_TRUE(Has(found, L"KEY " + hklm + L"Uninstall\\Acme Widget v1")) << Lines(found);
    EXPECT_TRUE(Has(found, L"VAL " + hklm + L"Run : Acme Widget Tray v1")) << Lines(found);
    EXPECT_FALSE(Has(found, L"VAL " + hklm + L"Run : Other v1")) << Lines(found);

    LeftoverScannerWrapper::Progress progress = wrapper.GetProgress();
    // Lower bounds, because the scan reads a real registry in which further matches may turn up.
    EXPECT_GE(progress.foundKeys, 1u);
    EXPECT_GE(progress.foundValues, 1u);

    LONGLONG count = -1, items = -1;
    ULONGLONG size = 1;
    EXPECT_TRUE(wrapper.ComputeTotals(count, size, items));
    // The Uninstall key with its one value, and the Run value.
    EXPECT_GE(items, 3);
}

TEST(WrapperScan, AMissingModeSettingIsWrittenWithModerate)
{
    HKEY settings = nullptr;
    // If the settings key does not open, there is nothing to delete here. Only the one value is
    // removed; other settings stay.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Uninstaller", 0,
                      KEY_SET_VALUE, &settings) == ERROR_SUCCESS)
    {
        RegDeleteValueW(settings, L"NTUninstall Mode");
        RegCloseKey(settings);
    }
    LeftoverScannerWrapper wrapper(Record(L"Zyxwv Nothing"));
    ASSERT_TRUE(wrapper.RunScan());
    EXPECT_EQ(SCAN_MODE_MODERATE, wrapper.Engine()->ScanMode);
    // Starts at a value other than the expected 1. Reading the setting back shows that the scan
    // stored the mode and did not merely use it for this run.
    DWORD stored = 99;
    EXPECT_TRUE(ReadSettingDword(L"Uninstaller\\", L"NTUninstall Mode", stored));
    EXPECT_EQ(1u, stored);
}

TEST(WrapperScan, WithoutARecordTheCallersJobIsKept)
{
    LeftoverScannerWrapper wrapper(nullptr);
    // With a record, the wrapper fills the job from it. Without one, the fields set here directly
    // on the engine must survive the start of the scan.
    wrapper.Engine()->DisplayName = L"Zyxwv Caller";
    ASSERT_TRUE(wrapper.StartScan(SCAN_MODE_SAFE));
    // StartScan does not wait for the end, so the state can be relied on as Finished only after
    // this wait.
    ASSERT_TRUE(wrapper.WaitForScan(INFINITE));
    EXPECT_EQ(LeftoverScannerWrapper::ScanState::Finished, wrapper.GetState());
    EXPECT_EQ(L"Zyxwv Caller", wrapper.Engine()->DisplayName);
    EXPECT_FALSE(wrapper.IsUninstallKeyGone()) << "no record";
    EXPECT_FALSE(wrapper.HandOverLeftovers()) << "no record to hand over";
}

// --- Stopping a scan ---------------------------------------------------------

// A registry area that the common-areas stage walks to any depth, so big that
// the walk takes far longer than a second: the key found first and the key
// found last tell how far the walk got.
const wchar_t kStopArea[] = L"SOFTWARE\\Clients\\Kaju Stop Area";
// 200 groups of 100 keys make 20,000 keys between the first and the last one to be found. Smaller
// numbers shorten the time in which the stop has to arrive.
constexpr int kStopGroups = 200;
constexpr int kStopKeysPerGroup = 100;

void SeedStopArea()
{
    // The test relies on subkeys being walked in name order: 000, then g0000 to g0199, then zzz.
    PutText(HKEY_LOCAL_MACHINE, std::wstring(kStopArea) + L"\\000\\Quorbel Stoptest First", nullptr, L"");
    for (int group = 0; group < kStopGroups; ++group)
    {
        wchar_t name[16];
        swprintf(name, 16, L"g%04d", group);
        // The group's handle stays open while its keys are made, so each is created by its short
        // name relative to it.
        HKEY parent = CreateKey(HKEY_LOCAL_MACHINE, std::wstring(kStopArea) + L"\\" + name);
        for (int i = 0; i < kStopKeysPerGroup; ++i)
        {
            wchar_t sub[16];
            swprintf(sub, 16, L"k%04d", i);
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegCreateKeyExW(parent, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
            RegCloseKey(key);
        }
        RegCloseKey(parent);
    }
    PutText(HKEY_LOCAL_MACHINE, std::wstring(kStopArea) + L"\\zzz\\Quorbel Stoptest Last", nullptr, L"");
}

// The walk of the area takes seconds; a stop ends it long before the last key.
TEST(WrapperStop, AStopDuringAScanEndsItBeforeTheEnd)
{
    SeedStopArea();
    SetScanMode(SCAN_MODE_SAFE);
    LeftoverScannerWrapper wrapper(Record(L"Quorbel Stoptest"));

    // Starts as TRUE, so the FALSE expected below can only come from RunScan. The other thread
    // writes it, and it is read only after the join.
    BOOL completed = TRUE;
    // Manual reset matters: the polling loop may already have waited on the event successfully. An
    // auto-reset event would then be cleared, and the check after the loop would take an ended
    // scan for a running one.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // RunScan returns only when the scan is over, so it gets its own thread while this one watches
    // and stops it.
    std::thread scan([&] {
        completed = wrapper.RunScan();
        SetEvent(done);
    });
    // Under way: the first key of the area has been found.
    const DWORD startWait = GetTickCount();
    // Ends on the first found key, after 120 seconds, or when the scan is over; the wait of 1 ms
    // paces the polling. The unsigned subtraction holds when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 0x20, or 32 ms.
    while (wrapper.GetProgress().foundKeys == 0 && GetTickCount() - startWait < 120000 &&
           WaitForSingleObject(done, 1) == WAIT_TIMEOUT)
    {
    }
    ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 0)) << "the scan ended before it could be stopped";
    ASSERT_EQ(LeftoverScannerWrapper::ScanState::Scanning, wrapper.GetState());

    const DWORD stopAsked = GetTickCount();
    wrapper.StopScan();
    // The tree and the final state are read only after the join, when the scan no longer changes
    // them.
    scan.join();
    // A figure to read, not a deadline: how long the scan ran after the stop.
    std::printf("stop to end of scan: %lu ms\n", static_cast<unsigned long>(GetTickCount() - stopAsked));
    CloseHandle(done);
    EXPECT_FALSE(completed) << "a stopped scan is not a complete one";
    EXPECT_FALSE(wrapper.IsScanned());
    EXPECT_EQ(LeftoverScannerWrapper::ScanState::Stopped, wrapper.GetState());

    std::set<std::wstring> found = ListTree(*wrapper.Engine()->ResultTree);
    const std::wstring area = std::wstring(kTreeHklm) + kStopArea;
    // What was found before the stop stays in the tree; only the rest of the walk is missing.
    EXPECT_TRUE(Has(found, L"KEY " + area + L"\\000\\Quorbel Stoptest First v1")) << Lines(found);
    EXPECT_FALSE(Has(found, L"KEY " + area + L"\\zzz\\Quorbel Stoptest Last v1")) << "the walk went on to the end";

    // The same wrapper scans again, this time to the end.
    ASSERT_TRUE(wrapper.RunScan());
    // The last key turns up only if the earlier stop request no longer applies to the new scan.
    found = ListTree(*wrapper.Engine()->ResultTree);
    EXPECT_TRUE(Has(found, L"KEY " + area + L"\\zzz\\Quorbel Stoptest Last v1")) << Lines(found);
    EXPECT_EQ(LeftoverScannerWrapper::ScanState::Finished, wrapper.GetState());
}

// --- Is the uninstall key gone ---------------------------------------------------

TEST(WrapperUninstallKey, GoneOnlyWhenTheKeyIsNotFound)
{
    const std::wstring base = std::wstring(kUninstall) + L"\\";
    PutText(HKEY_LOCAL_MACHINE, base + L"Kaju Present", L"DisplayName", L"x");
    PutText(HKEY_LOCAL_MACHINE, base + L"Kaju Denied", L"DisplayName", L"x");
    DenyEveryone(HKEY_LOCAL_MACHINE, base + L"Kaju Denied", KEY_WOW64_32KEY);
    // Checks the setup itself: if the key could still be read, the denied case below would pass as
    // just another present key.
    ASSERT_EQ(ERROR_ACCESS_DENIED, OpenResult(HKEY_LOCAL_MACHINE, base + L"Kaju Denied", KEY_WOW64_32KEY));
    if (IsWow64())
        PutText(HKEY_LOCAL_MACHINE, base + L"Kaju Native", L"DisplayName", L"x", KEY_WOW64_64KEY);

    // The root comes either in rootName or as the first part of keyPath with rootName empty; the
    // wrapper has to resolve both forms.
    struct Case
    {
        const wchar_t* label;
        std::wstring rootName;
        std::wstring keyPath;
        BOOL is64Bit;
        BOOL gone;
    } cases[] = {
        {L"present", L"HKEY_LOCAL_MACHINE", base + L"Kaju Present", FALSE, FALSE},
        {L"missing", L"HKEY_LOCAL_MACHINE", base + L"Kaju Missing", FALSE, TRUE},
        {L"root in the key path", L"", L"HKEY_LOCAL_MACHINE\\" + base + L"Kaju Present", FALSE, FALSE},
        {L"root in the key path, missing", L"", L"HKEY_LOCAL_MACHINE\\" + base + L"Kaju Missing", FALSE, TRUE},
        {L"access denied is no proof", L"HKEY_LOCAL_MACHINE", base + L"Kaju Denied", FALSE, FALSE},
        {L"the user's key", L"HKEY_CURRENT_USER", base + L"Kaju Missing", FALSE, TRUE},
    };
    for (const Case& c : cases)
    {
        auto record = std::make_shared<CInstalledAppData>();
        record->m_strRootName = c.rootName;
        record->m_strKeyPath = c.keyPath;
        record->m_b64Bit = c.is64Bit;
        LeftoverScannerWrapper wrapper(record);
        EXPECT_EQ(c.gone, wrapper.IsUninstallKeyGone()) << Narrow(c.label);
    }
    if (IsWow64())
    {
        // A 64-bit program's key is looked for in the 64-bit view only.
        auto record = Record(L"Kaju Native");
        // The key exists in the 64-bit view only, so it is present for a 64-bit program. With the
        // flag cleared, the same record points to the 32-bit view, where the key is missing and
        // therefore gone.
        record->m_b64Bit = TRUE;
        EXPECT_FALSE(LeftoverScannerWrapper(record).IsUninstallKeyGone());
        record->m_b64Bit = FALSE;
        EXPECT_TRUE(LeftoverScannerWrapper(record).IsUninstallKeyGone());
    }
    // Without a record there is no key to look up, and that does not count as gone.
    EXPECT_FALSE(LeftoverScannerWrapper(nullptr).IsUninstallKeyGone());
}

// --- Totals ------------------------------------------------------------------------

std::wstring ProgramFiles()
{
    wchar_t buffer[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ProgramFiles", buffer, MAX_PATH);
    return buffer;
}

// CREATE_ALWAYS empties a file left by an earlier run, so the size is exactly count bytes each
// time.
void WriteBytes(const std::wstring& path, DWORD count)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
    std::string bytes(count, 'x');
    DWORD written = 0;
    WriteFile(file, bytes.data(), count, &written, nullptr);
    CloseHandle(file);
}

TEST(WrapperTotals, FoundFilesAndFolders)
{
    const std::wstring vendor = ProgramFiles() + L"\\Kaju Totals Vendor";
    // The folder stays after the test, so finding it already there is as good as creating it.
    ASSERT_TRUE(CreateDirectoryW(vendor.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    WriteBytes(vendor + L"\\A.dat", 10);
    const std::wstring empty = ProgramFiles() + L"\\Kaju Empty Vendor";
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring gone = L"C:\\Kaju Gone\\Missing.DAT";

    // A folder counts as one entry of size 0, so the first case gives 2 entries and 10 bytes. An
    // empty folder alone gives count 1 but result FALSE: the result needs bytes or registry items,
    // not just an entry.
    struct Case
    {
        const char* label;
        NameList found;
        LONGLONG count;
        ULONGLONG size;
        BOOL result;
        // The found list as it must look after the call. Vanished paths and second spellings are
        // left out of the count but stay in the list.
        NameList after;
    } cases[] = {
        // The found paths keep their spelling: KajuUnin shows them as found.
        {"a folder and a file of 10 bytes", {vendor, vendor + L"\\A.dat"}, 2, 10, TRUE, {vendor, vendor + L"\\A.dat"}},
        {"a vanished path keeps its case", {gone, vendor + L"\\A.dat"}, 1, 10, TRUE, {gone, vendor + L"\\A.dat"}},
        {"one path in two spellings", {vendor + L"\\A.dat", vendor + L"\\a.DAT"}, 1, 10, TRUE,
         {vendor + L"\\A.dat", vendor + L"\\a.DAT"}},
        {"only an empty folder", {empty}, 1, 0, FALSE, {empty}},
        {"nothing", {}, 0, 0, FALSE, {}},
    };
    for (const Case& c : cases)
    {
        LeftoverScannerWrapper wrapper(nullptr);
        wrapper.Engine()->FoundPaths = c.found;
        // None of these starting values is an expected result, so an output that the call leaves
        // unset fails the case, even where 0 is expected.
        LONGLONG count = -1, items = -1;
        ULONGLONG size = 99;
        EXPECT_EQ(c.result, wrapper.ComputeTotals(count, size, items)) << c.label;
        EXPECT_EQ(c.count, count) << c.label;
        EXPECT_EQ(c.size, size) << c.label;
        EXPECT_EQ(0, items) << c.label;
        EXPECT_EQ(c.after, wrapper.Engine()->FoundPaths) << c.label;
    }
}

TEST(WrapperTotals, SizesAddUpBeyondFourGigabytes)
{
    const std::wstring folder = ProgramFiles() + L"\\Kaju Big Vendor";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring big = folder + L"\\big.bin";
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    LARGE_INTEGER end;
    end.QuadPart = 5368709120LL;  // 5 GiB, sparse
    // SetEndOfFile cuts or extends the file at the current position, so the pointer has to be
    // moved first. No data is written for the 5 GiB.
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    WriteBytes(folder + L"\\small.bin", 7);

    LeftoverScannerWrapper wrapper(nullptr);
    wrapper.Engine()->FoundPaths = {big, folder + L"\\small.bin"};
    LONGLONG count = 0, items = 0;
    ULONGLONG size = 0;
    EXPECT_TRUE(wrapper.ComputeTotals(count, size, items));
    EXPECT_EQ(2, count);
    // 5368709120 + 7. A sum kept in 32 bits would wrap to 1073741831.
    EXPECT_EQ(5368709127ULL, size);
    DeleteFileW(big.c_str());
}

// Keys of the registry counted below the tree's found keys.
class WrapperRegistryTotals : public ::testing::Test
{
public:
    // Public, like the helpers, because the case functions further down reach it through a
    // reference to the fixture.
    const std::wstring base = L"SOFTWARE\\Kaju Totals";

    // Counted as a whole, the key Whole is worth 6 items: itself, its subkeys Empty and Full, and
    // the three values in Full. The expected sums below build on this.
    void SetUp() override
    {
        // A key with two subkeys, one of which holds three values.
        CreateKey(HKEY_LOCAL_MACHINE, base + L"\\Whole\\Empty");
        for (const wchar_t* name : {L"a", L"b", L"c"})
            PutText(HKEY_LOCAL_MACHINE, base + L"\\Whole\\Full", name, L"x");
    }

    // Adds a found key to the result tree only; the registry is untouched. Whether such a key
    // exists there is up to the test.
    ZNRegNode* AddKey(ZNRegTree& tree, const std::wstring& path, LONG view = ZNRegNode::kView32)
    {
        return tree.AddKey((kTreeHklm + path).c_str(), view);
    }
    // Lists values v0, v1 and so on in the tree without marking their key as found, so only the
    // values count and not the key.
    void AddValues(ZNRegTree& tree, const std::wstring& path, int count)
    {
        DWORD one = 1;
        for (int i = 0; i < count; ++i)
            tree.AddValue((kTreeHklm + path).c_str(), (L"v" + std::to_wstring(i)).c_str(), REG_DWORD,
                          reinterpret_cast<const BYTE*>(&one), sizeof(one), ZNRegNode::kView32);
    }
    LONGLONG Items(LeftoverScannerWrapper& wrapper)
    {
        LONGLONG count = 0, items = -1;
        ULONGLONG size = 0;
        wrapper.ComputeTotals(count, size, items);
        return items;
    }
};

TEST_F(WrapperRegistryTotals, AWholeKeyAndListedValues)
{
    LeftoverScannerWrapper wrapper(nullptr);
    ZNRegTree& tree = *wrapper.Engine()->ResultTree;
    AddKey(tree, base + L"\\Whole");
    AddValues(tree, base + L"\\Listed", 2);
    LONGLONG count = -1, items = -1;
    ULONGLONG size = 1;
    EXPECT_TRUE(wrapper.ComputeTotals(count, size, items));
    // The key Whole, its 2 subkeys and their 3 values, then the 2 listed values: 8 items. Listed
    // values count from the tree, since the key Listed is not created in the registry. The call
    // succeeds on these items alone, with no files and no bytes.
    EXPECT_EQ(1 + 2 + 3 + 2, items);
    EXPECT_EQ(0, count);
    EXPECT_EQ(0u, size);
}

TEST_F(WrapperRegistryTotals, ExcludedVanishedAndNestedKeys)
{
    struct Case
    {
        const char* label;
        LONGLONG items;
        // A plain function pointer, so the lambdas cannot capture anything and receive the fixture
        // and the tree as arguments.
        void (*build)(WrapperRegistryTotals& t, ZNRegTree& tree);
    } cases[] = {
        {"the values of an excluded key do not count", 0,
         [](WrapperRegistryTotals& t, ZNRegTree& tree) {
             t.AddValues(tree, t.base + L"\\Excluded", 2);
             // Set after the values are added, because the node has to exist before it can be
             // looked up.
             tree.FindNode((kTreeHklm + t.base + L"\\Excluded").c_str())->m_state = ZNRegNode::kStateExcluded;
         }},
        {"a found key that no longer opens counts its listed values only", 1,
         [](WrapperRegistryTotals& t, ZNRegTree& tree) {
             // The key is not created in the registry, so it adds nothing itself and only its one
             // listed value remains.
             t.AddKey(tree, t.base + L"\\Vanished");
             t.AddValues(tree, t.base + L"\\Vanished", 1);
         }},
        {"a found key below a found key is counted once", 1 + 2 + 3,
         [](WrapperRegistryTotals& t, ZNRegTree& tree) {
             t.AddKey(tree, t.base + L"\\Whole");
             // Full already lies within the 6 items of Whole. Counting it again, with its three
             // values, would give 10.
             t.AddKey(tree, t.base + L"\\Whole\\Full");
         }},
        {"a key of the other view is not this one", 0,
         [](WrapperRegistryTotals& t, ZNRegTree& tree) {
             // The fixture makes Whole in the 32-bit view, so a node marked for the 64-bit view
             // finds no such key. Where there is no second view, the tree stays empty and the
             // expected 0 still holds.
             if (IsWow64())
                 t.AddKey(tree, t.base + L"\\Whole", ZNRegNode::kView64);
         }},
    };
    for (const Case& c : cases)
    {
        // A new wrapper for each case, so the tree starts without the nodes of the case before.
        LeftoverScannerWrapper wrapper(nullptr);
        c.build(*this, *wrapper.Engine()->ResultTree);
        EXPECT_EQ(c.items, Items(wrapper)) << c.label;
    }
}

TEST_F(WrapperRegistryTotals, CountingTakesNoOwnership)
{
    const std::wstring denied = base + L"\\Denied";
    for (const wchar_t* name : {L"a", L"b", L"c"})
        PutText(HKEY_LOCAL_MACHINE, denied, name, L"x");
    // Comes after the values are written. Were the key readable, it would count as 4 items: itself
    // and three values.
    DenyEveryone(HKEY_LOCAL_MACHINE, denied, KEY_WOW64_32KEY);

    LeftoverScannerWrapper wrapper(nullptr);
    AddKey(*wrapper.Engine()->ResultTree, denied);
    EXPECT_EQ(0, Items(wrapper)) << "a key that refuses reading is not counted";
    // Opening the key must still fail the same way, which shows that counting skipped it rather
    // than changing its access rights to get in.
    EXPECT_EQ(ERROR_ACCESS_DENIED, OpenResult(HKEY_LOCAL_MACHINE, denied, KEY_WOW64_32KEY))
        << "the key's security was changed";
}

} // namespace
