// KajuUninHelper's core without windows: command splitting, the recognition
// of uninstallers against real Uninstall and Installer keys, the task list,
// the quit mailslot's message forms, the driver loading steps and the
// program summary file.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/CRegistry.h"
#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/HelperProgram.h"
#include "helper/Sources/InstalledApps.h"
#include "helper/Sources/ProcessDetector.h"
#include "scanner/HelperUtils.h"
#include "scanner/LeftoverScannerWrapper.h"
#include "scanner/LeftoverSummaryFile.h"

namespace {

// Holds no root, so the same path serves HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; the caller
// picks the root and the registry view.
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Registered twice by the fixture, as an Uninstall entry and as an Installer product, so a lookup
// by this key name must yield two records.
const wchar_t kProductCode[] = L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}";
// Registered only as an Uninstall entry with WindowsInstaller set and no UninstallString, so its
// command can come only from the key name.
const wchar_t kSecondCode[] = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// An empty command or a zero windowsInstaller leaves the value out altogether instead of writing
// it empty or zero, which is how the tests get entries that lack it. The key is left in place, so
// later tests in the same run find it too. A failed ASSERT_EQ leaves only this function; the
// caller goes on with the failure recorded.
void WriteUninstallEntry(const std::wstring& name, const std::wstring& displayName, const std::wstring& command,
                         DWORD windowsInstaller = 0, HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = KEY_WOW64_32KEY)
{
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kUninstall) + L"\\" + name;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr));
    // RegSetValueExW takes the size in bytes with the terminating NUL: "Silent App" has 10
    // characters, so (10 + 1) * 2 = 22.
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                   static_cast<DWORD>((displayName.size() + 1) * 2));
    if (!command.empty())
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * 2));
    if (windowsInstaller)
        RegSetValueExW(key, L"WindowsInstaller", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&windowsInstaller), 4);
    RegCloseKey(key);
}

// Windows Installer names a product's key by the packed form of its code, not the braced one, so
// the code is converted first. Only DisplayName is written. S-1-5-18 is the local system account,
// under which per-machine products are kept.
void WriteInstallerProduct(const std::wstring& productCode, const std::wstring& displayName,
                           REGSAM view = KEY_WOW64_32KEY)
{
    const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" +
                              PackedCodeFromProductCode(productCode) + L"\\InstallProperties";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                              nullptr));
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                   static_cast<DWORD>((displayName.size() + 1) * 2));
    RegCloseKey(key);
}

// The registry entries and files are made once for the whole suite and shared by its tests. Tests
// that need more add keys under names of their own, so the record counts checked for the shared
// entries stay right whatever the order of the tests.
class Recognition : public ::testing::Test
{
protected:
    // Each entry covers one way to a record: a quoted command with arguments, an MSI product known
    // from two places, an MSI entry without a command, and a program whose folder has to be
    // guessed.
    static void SetUpTestSuite()
    {
        WriteUninstallEntry(L"AppSilent", L"Silent App", L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT");
        WriteUninstallEntry(kProductCode, L"Msi Product", L"MsiExec.exe /X" + std::wstring(kProductCode), 1);
        WriteInstallerProduct(kProductCode, L"Msi Product");
        WriteUninstallEntry(kSecondCode, L"Msi Two", L"", 1);
        // The command points to C:\Elsewhere and no install location is given, so the folder can
        // be found only by the display name without its version: "Guess Me 2.1" leads to "Guess
        // Me".
        WriteUninstallEntry(L"GuessMe", L"Guess Me 2.1", L"C:\\Elsewhere\\remove.exe /u");
        wchar_t programFiles[MAX_PATH] = {};
        SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE);
        GuessFolder = std::wstring(programFiles) + L"\\Guess Me";
        CreateDirectoryW(GuessFolder.c_str(), nullptr);
        // Only the sizes tell the two files apart: 300 bytes against 10 makes big.exe the expected
        // icon source.
        WriteFileOfSize(GuessFolder + L"\\small.exe", 10);
        WriteFileOfSize(GuessFolder + L"\\big.exe", 300);
    }
    // CREATE_ALWAYS truncates a file left from an earlier run, so the size is exact each time. The
    // content does not matter, only the length.
    static void WriteFileOfSize(const std::wstring& path, DWORD size)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::vector<BYTE> bytes(size, 'x');
        DWORD written = 0;
        WriteFile(file, bytes.data(), size, &written, nullptr);
        CloseHandle(file);
    }
    static std::wstring GuessFolder;
};
std::wstring Recognition::GuessFolder;

TEST_F(Recognition, CacheRecordsAndIndexes)
{
    // The cache is one shared object handed out by reference, so the mutex is held for as long as
    // the reference, the iterators into its indexes or its records are in use.
    std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
    InstalledAppsCache& cache = InstalledAppsCache::Get(true);
    // The indexes are keyed in lower case, so a product code written in capitals has to be lowered
    // before the lookup or it would not be found.
    auto msi = cache.ByKeyName.find(LowerCase(kProductCode));
    ASSERT_NE(cache.ByKeyName.end(), msi);
    EXPECT_EQ(2u, msi->second.size()) << "the Uninstall entry and the Installer product";

    auto second = cache.ByKeyName.find(LowerCase(kSecondCode));
    ASSERT_NE(cache.ByKeyName.end(), second);
    const HelperAppPtr two = second->second.front();
    // The entry had no UninstallString, so this command is built from the key name. When it is
    // split, the program part comes out in lower case as "msiexec.exe", while the arguments keep
    // their case: "/X" and the code in capitals.
    EXPECT_EQ(L"MsiExec.exe /X" + std::wstring(kSecondCode), two->m_strUninstallString);
    EXPECT_EQ(L"msiexec.exe", two->UninstallerPath);
    EXPECT_EQ(L"/X" + std::wstring(kSecondCode), two->UninstallerArguments);

    auto guessed = cache.ByBaseName.find(L"guess me");
    ASSERT_NE(cache.ByBaseName.end(), guessed) << "base name without the version";
    const HelperAppPtr g = guessed->second.front();
    // The guess on disk waits until the record is needed.
    EXPECT_TRUE(g->LocationGuessPending);
    EXPECT_TRUE(g->m_strInstallLocation.empty());
    CompleteProgramLocation(*g);
    EXPECT_FALSE(g->LocationGuessPending);
    EXPECT_EQ(GuessFolder, g->m_strInstallLocation) << "the folder named like the program";
    EXPECT_EQ(GuessFolder + L"\\big.exe", g->m_strIconPath) << "its largest executable";

    // Invalidated, the source is walked again and keeps its records.
    const size_t records = cache.ByKeyPath.size();
    cache.Invalidate(MachineUninstall);
    EXPECT_EQ(0, cache.SourceStamp[MachineUninstall]);
    // The result can be dropped because Get hands out the same object that cache already refers
    // to; the call is made for its refresh, which gives the source a stamp other than zero again.
    InstalledAppsCache::Get(true);
    EXPECT_NE(0, cache.SourceStamp[MachineUninstall]);
    EXPECT_EQ(records, cache.ByKeyPath.size());
}

// The icon of a record is looked for on disk once the record is needed,
// from what its entry said: the DisplayIcon value with its index, else the
// uninstall command's own file.
TEST_F(Recognition, IconsComeFromTheEntryOnceTheRecordIsNeeded)
{
    wchar_t programFiles[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE);
    const std::wstring folder = std::wstring(programFiles) + L"\\Icon Source";
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteFileOfSize(folder + L"\\app.exe", 10);
    WriteFileOfSize(folder + L"\\unins.exe", 10);
    // In the first row the quoted value ends in ",3", so the icon is app.exe without its quotes
    // and the index is 3. The second row has no DisplayIcon, so the icon falls back to unins.exe
    // from the uninstall command, with index 0. Both files exist on disk, since the lookup goes
    // there.
    struct Case
    {
        const wchar_t* key;
        std::wstring displayIcon;  // empty: no DisplayIcon value
        std::wstring icon;
        int index;
    } cases[] = {
        {L"IconFromValue", L"\"" + folder + L"\\app.exe\",3", folder + L"\\app.exe", 3},
        {L"IconFromCommand", L"", folder + L"\\unins.exe", 0},
    };
    for (const Case& c : cases)
    {
        WriteUninstallEntry(c.key, std::wstring(c.key) + L" Program", L"\"" + folder + L"\\unins.exe\" /x");
        if (!c.displayIcon.empty())
        {
            HKEY key = nullptr;
            // Opened in the 32-bit view because WriteUninstallEntry created the key there by
            // default; the 64-bit view of HKEY_LOCAL_MACHINE would not show it.
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstall) + L"\\" + c.key).c_str(),
                                                   0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key));
            RegSetValueExW(key, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.displayIcon.c_str()),
                           static_cast<DWORD>((c.displayIcon.size() + 1) * 2));
            RegCloseKey(key);
        }
    }
    std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
    InstalledAppsCache& cache = InstalledAppsCache::Get(true);
    for (const Case& c : cases)
    {
        const std::wstring key = c.key;
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        auto found = cache.ByKeyName.find(LowerCase(c.key));
        ASSERT_NE(cache.ByKeyName.end(), found);
        HelperAppRecord& r = *found->second.front();
        // Has to run before the checks: the icon is settled here and not while the cache is
        // filled.
        CompleteProgramLocation(r);
        EXPECT_EQ(c.icon, r.m_strIconPath);
        EXPECT_EQ(c.index, r.m_nIconIndex);
    }
}

// On 64-bit Windows a 64-bit program's Uninstall entry and Windows
// Installer's product data live in the 64-bit view, and the user's Uninstall
// key is one key seen through both views.
TEST_F(Recognition, BothRegistryViewsOneRecordPerProgram)
{
    ASSERT_TRUE(IsWow64()) << "this test needs a 64-bit prefix";
    // This code gets an Installer product but no Uninstall entry, so exactly one record is
    // expected for it, unlike kProductCode with its two.
    const wchar_t nativeCode[] = L"{7C6B5A49-3827-4165-9A8B-7C6D5E4F3A2B}";
    const std::wstring nativeCommand = L"\"C:\\Program Files\\Native App\\uninstall.exe\" /S";
    WriteUninstallEntry(L"NativeApp", L"Native App", nativeCommand, 0, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    WriteInstallerProduct(nativeCode, L"Native Msi", KEY_WOW64_64KEY);
    WriteUninstallEntry(L"UserApp", L"User App", L"C:\\Users\\Public\\User App\\remove.exe", 0,
                        HKEY_CURRENT_USER, KEY_WOW64_64KEY);
    {
        // The lock ends with this block, before the event manager looks programs up for itself. A
        // std::mutex must not be locked twice by the same thread, so keeping it over
        // ClassifyProcess could hang the test.
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache& cache = InstalledAppsCache::Get(true);
        auto native = cache.ByDisplayName.find(L"native app");
        ASSERT_NE(cache.ByDisplayName.end(), native) << "the 64-bit view's Uninstall entry";
        ASSERT_EQ(1u, native->second.size());
        EXPECT_TRUE(native->second.front()->m_b64Bit);
        auto msi = cache.ByKeyName.find(LowerCase(nativeCode));
        ASSERT_NE(cache.ByKeyName.end(), msi) << "the Installer's product data in the 64-bit view";
        EXPECT_EQ(1u, msi->second.size());
        auto user = cache.ByDisplayName.find(L"user app");
        ASSERT_NE(cache.ByDisplayName.end(), user);
        EXPECT_EQ(1u, user->second.size()) << "one record for the user's key, whichever view shows it";
        auto msiProduct = cache.ByKeyName.find(LowerCase(kProductCode));
        ASSERT_NE(cache.ByKeyName.end(), msiProduct);
        EXPECT_EQ(2u, msiProduct->second.size()) << "the 32-bit product keeps its two records, no more";
    }
    // Process records outlive a single test, so they are dropped here; a leftover record with the
    // same id could otherwise change how the new process is classified.
    ClearProcessTables();
    EventManager manager(false);
    // The parent id, 54242, belongs to no recorded process, so the command alone decides the
    // result.
    ProcessInfoPtr proc = ProcessInfo::Create(nativeCommand, 4242, 4242 + 50000);
    HelperAppPtr app;
    manager.ClassifyProcess(proc, app);
    EXPECT_EQ(UninstallerProcess, proc->state);
    ASSERT_TRUE(app);
    EXPECT_EQ(L"Native App", app->m_strDisplayName);
}

// One process start and what ClassifyProcess must make of it. A null program means that no record
// may be returned; the test compares it as an empty name.
struct RecognitionCase
{
    const wchar_t* name;
    const wchar_t* command;
    const wchar_t* currentlyUninstalling; // written before, or null
    int state;
    const wchar_t* program;               // display name recognised, or null
};

TEST_F(Recognition, TableOfProcessStarts)
{
    const RecognitionCase cases[] = {
        {L"exact command", L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT", nullptr, UninstallerProcess,
         L"Silent App"},
        {L"uninstaller path inside the arguments", L"C:\\Tools\\runner.exe c:\\program files\\app\\unins000.exe",
         nullptr, UninstallerProcess, L"Silent App"},
        {L"same path in other case", L"C:\\Tools\\runner.exe C:\\Program Files\\App\\unins000.exe", nullptr,
         NewProcess, nullptr},
        {L"other arguments", L"\"C:\\Program Files\\App\\unins000.exe\" /VERYSILENT", nullptr, NewProcess, nullptr},
        {L"msiexec with /x and the product code",
         L"C:\\windows\\system32\\msiexec.exe /q /x {1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}", nullptr,
         UninstallerProcess, L"Msi Product"},
        {L"msiexec starting with /x is an install run",
         L"C:\\windows\\system32\\msiexec.exe /x {1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}", nullptr, NewProcess, nullptr},
        {L"currently uninstalling the recognised program", L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT",
         L"Silent App", NewProcess, nullptr},
        {L"currently uninstalling another program", L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT",
         L"Other App", UninstallerProcess, L"Silent App"},
    };
    ClearProcessTables();
    EventManager manager(false);
    DWORD id = 1000;
    for (const RecognitionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.currentlyUninstalling) {
            // Written again for each row that needs it, because ClassifyProcess removes the value
            // when it reads it.
            ASSERT_TRUE(WriteHelperString(L"Uninstaller\\", L"CurrentlyUninstalling", c.currentlyUninstalling));
        }
        // Ids run from 1001, with parents from 51001, so no row's process becomes the child of
        // another row's process.
        const DWORD pid = ++id;
        ProcessInfoPtr proc = ProcessInfo::Create(c.command, pid, pid + 50000); // a parent of its own
        ASSERT_FALSE(manager.IsExcludedProcess(proc->imagePath));
        HelperAppPtr app;
        manager.ClassifyProcess(proc, app);
        EXPECT_EQ(c.state, proc->state);
        EXPECT_EQ(std::wstring(c.program ? c.program : L""), app ? app->m_strDisplayName : std::wstring());
        std::wstring left;
        // Checked after every row, also where the value named another program: it must be gone in
        // that case too, or it would still be there for the next process.
        EXPECT_FALSE(ReadHelperString(L"Uninstaller\\", L"CurrentlyUninstalling", left)) << "the value is consumed";
    }
}

TEST_F(Recognition, ExcludedImagePaths)
{
    EventManager manager(false);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The paths handed to IsExcludedProcess are all in lower case, as the image paths of process
    // records are, so the folders asked from Windows are lowered first.
    const std::wstring win = LowerCase(windows);
    const struct
    {
        std::wstring path;
        bool excluded;
    } cases[] = {
        {LowerCase(system) + L"\\rundll32.exe", false},
        {L"\\??\\" + LowerCase(system) + L"\\rundll32.exe", false},
        {win + L"\\syswow64\\rundll32.exe", LowerCase(system).find(L"syswow64") == std::wstring::npos},
        {win + L"\\notepad.exe", true},
        {L"d:\\tools\\svchost.exe.old", true},
        {L"c:\\program files\\app\\unins000.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.excluded, manager.IsExcludedProcess(c.path)) << std::string(c.path.begin(), c.path.end());
}

// --- Totals and the hand-over ------------------------------------------------

std::vector<std::wstring> TempFilesNamed(const wchar_t* pattern)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((std::wstring(temp) + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first match, so the name is stored before the next
    // one is asked for.
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Three paths go in: the file as written, the same file in lower case, and its folder. The two
// spellings count as one, so the total is 2 items and 3 bytes, not 3 items and 6 bytes.
TEST(HandOverTest, TotalsCountOneSpellingAndKeepTheUsersSpelling)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"Mixed Case Vendor";
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE file = CreateFileW((folder + L"\\Data.BIN").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "123", 3, &written, nullptr);
    CloseHandle(file);
    LeftoverScannerWrapper wrapper(std::make_shared<CInstalledAppData>());
    const std::vector<std::wstring> found = {folder + L"\\Data.BIN", LowerCase(folder + L"\\Data.BIN"), folder};
    // The paths are put straight into the engine, so the totals are computed without running a
    // scan.
    wrapper.Engine()->FoundPaths = found;
    LONGLONG count = 0, items = 0;
    ULONGLONG size = 0;
    EXPECT_TRUE(wrapper.ComputeTotals(count, size, items));
    EXPECT_EQ(2, count) << "one file in two spellings, and its folder";
    EXPECT_EQ(3u, size);
    EXPECT_EQ(found, wrapper.Engine()->FoundPaths) << "KajuUnin shows the paths as found";
}

// The test program's folder holds no KajuUnin.exe, so its start fails.
TEST(HandOverTest, NoFileStaysWhenKajuUninDoesNotStart)
{
    // The temp folder is shared and may already hold matching files, so the test compares the list
    // before and after instead of expecting an empty one.
    const std::vector<std::wstring> before = TempFilesNamed(L"kjp*.tmp");
    LeftoverScannerWrapper wrapper(std::make_shared<CInstalledAppData>());
    wrapper.Engine()->FoundPaths = {L"C:\\Nowhere\\file.txt"};
    EXPECT_FALSE(wrapper.HandOverLeftovers());
    EXPECT_EQ(before, TempFilesNamed(L"kjp*.tmp"));
    // After the failed start the three file names must be empty as well, so that no one goes on to
    // use a path whose file is gone.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(wrapper.HandOverFile(i).empty());
}

TEST(SplitCommandTest, Table)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring conhost = std::wstring(system) + L"\\conhost.exe";
    const struct
    {
        std::wstring command, path, arguments, fileName;
    } cases[] = {
        {L"\\??\\" + conhost + L" 0xffffffff -ForceV1", LowerCase(conhost), L"0xffffffff -ForceV1", L"conhost.exe"},
        {L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT  ", L"c:\\program files\\app\\unins000.exe", L"/SILENT",
         L"unins000.exe"},
        {L"RunDll32 \"C:\\Lib\\x.dll\",Entry", L"rundll32 c:\\lib\\x.dll,entry", L"", L"x.dll,Entry"},
    };
    for (const auto& c : cases)
    {
        std::wstring path, arguments, fileName;
        SplitCommand(c.command, path, arguments, &fileName);
        EXPECT_EQ(c.path, path);
        EXPECT_EQ(c.arguments, arguments);
        EXPECT_EQ(c.fileName, fileName);
    }
    ClearProcessTables();
    // The full path is cut to the bare "msiexec.exe", the same form the cache stores as
    // UninstallerPath for MSI programs, so the two can be compared.
    ProcessInfoPtr msi = ProcessInfo::Create(std::wstring(system) + L"\\msiexec.exe /i x.msi", 77, 1);
    EXPECT_EQ(L"msiexec.exe", msi->imagePath);
}

TEST(NamesTest, StripBitnessWordsAndVersions)
{
    // A version at the end is removed here too, as in "App 2.0", and the words need no blank
    // before them: "Appx64" gives "App". "x64" alone gives "x", so a name made only of such a word
    // does not end up empty.
    const struct
    {
        const wchar_t *name, *out;
        BOOL changed;
    } bitness[] = {{L"App (x64)", L"App", TRUE}, {L"App x64", L"App", TRUE},  {L"App 64-bit", L"App", TRUE},
                   {L"Appx64", L"App", TRUE},    {L"App 2.0", L"App", TRUE},  {L"x64", L"x", TRUE},
                   {L"Plain App", L"Plain App", FALSE}};
    for (const auto& c : bitness)
    {
        std::wstring out = c.name;
        EXPECT_EQ(c.changed, StripBitnessWords(c.name, out)) << c.name;
        EXPECT_EQ(std::wstring(c.out), out) << c.name;
    }
    // FALSE leaves the output empty, so a caller has to keep the original name itself. "123" is
    // refused because nothing would be left. Only the number and the separator before it go, which
    // is why "App v2" keeps its "v".
    const struct
    {
        const wchar_t *name, *out;
        BOOL changed;
    } versions[] = {{L"App 1.2.3", L"App", TRUE}, {L"App-2", L"App", TRUE}, {L"App v2", L"App v", TRUE},
                    {L"123", L"", FALSE},         {L"App", L"", FALSE}};
    for (const auto& c : versions)
    {
        std::wstring out;
        EXPECT_EQ(c.changed, StripTrailingVersion(c.name, out)) << c.name;
        EXPECT_EQ(std::wstring(c.out), out) << c.name;
    }
    std::wstring path, arguments;
    SplitUninstallCommand(L"\"C:\\Program Files\\App\\unins000.exe\" /SILENT", path, arguments);
    EXPECT_EQ(L"c:\\program files\\app\\unins000.exe", path);
    EXPECT_EQ(L"/SILENT", arguments);
    // The path variable still holds the result of the call before, so this also shows that
    // SplitUninstallCommand empties it when it finds no path.
    SplitUninstallCommand(L"C:\\App\\Tool.Exe /x", path, arguments);
    EXPECT_EQ(L"", path);
    // Packing and unpacking must cancel out, or a product found under its packed key could not be
    // matched to the Uninstall entry named by the braced code.
    EXPECT_EQ(std::wstring(kProductCode), ProductCodeFromPackedCode(PackedCodeFromProductCode(kProductCode)));
}

TEST(TaskListTest, DuplicatesAndTheLimitOfLeftoverTasks)
{
    // The setting is stored outside the test, so a value left from before could keep tasks out of
    // the list and spoil the counts.
    WriteSettingDword(L"Helper", L"NeverShowAgain", 0);
    EventManager manager(false);
    // Fills in only the display name, which is enough for QueueTask to see two tasks as the same.
    auto leftovers = [](const std::wstring& name) {
        DialogTaskPtr task = DialogTask::Create(LeftoversDetected);
        task->app = std::make_shared<HelperAppRecord>();
        task->app->m_strDisplayName = name;
        return task;
    };
    manager.QueueTask(leftovers(L"Same"));
    manager.QueueTask(leftovers(L"Same"));
    EXPECT_EQ(1u, manager.PendingTaskCount());
    // Adds 39 differently named tasks to the one already queued. Without a limit there would be
    // 40; the list stops at 35.
    for (int i = 1; i < 40; ++i)
        manager.QueueTask(leftovers(L"App " + std::to_wstring(i)));
    EXPECT_EQ(35u, manager.PendingTaskCount());
    WriteSettingDword(L"Helper", L"NeverShowAgain", 0x2);
    manager.QueueTask(DialogTask::Create(NewVersion));
    EXPECT_EQ(35u, manager.PendingTaskCount());
    // Put back to 0 so that the stored value does not hold back tasks in later tests.
    WriteSettingDword(L"Helper", L"NeverShowAgain", 0);

    // The call is not a plain query: each one moves the time on, so the second result lies exactly
    // 3600 after the first and two notifications never share a time.
    const long long first = manager.NextNotificationTime();
    EXPECT_EQ(first + 3600, manager.NextNotificationTime());
}

// The mailslot takes only the quit text, with or without its NUL.
TEST(QuitMailslotTest, MessageForms)
{
    // A mailslot can be opened for writing only while its reading end exists, so the manager is
    // made before the loop and outlives it.
    EventManager manager(false);
    // The text has 15 characters, so it is 30 bytes without its NUL and 32 with it. The 4-byte row
    // sends only "ZN". The longer text takes 34 bytes, and the one with an embedded NUL takes 36:
    // 15 characters, NUL, "X" and the closing NUL.
    const wchar_t quit[] = L"ZN_MESSAGE_QUIT";
    const wchar_t other[] = L"ZN_MESSAGE_QUIX";
    const wchar_t longer[] = L"ZN_MESSAGE_QUITX";
    const wchar_t trailing[] = L"ZN_MESSAGE_QUIT\0X"; // the quit text, then more
    const struct
    {
        const void* bytes;
        DWORD size;
        bool quits;
    } cases[] = {{quit, 30, true}, {quit, 32, true}, {quit, 4, false}, {other, 32, false}, {longer, 34, false}, {trailing, 36, false}};
    for (const auto& c : cases)
    {
        HANDLE slot = CreateFileW(HelperMailslotName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, slot);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(slot, c.bytes, c.size, &written, nullptr));
        CloseHandle(slot);
        // Reading takes the message out of the slot, also when it is refused, so each row finds
        // only its own message.
        EXPECT_EQ(c.quits, manager.ReadQuitMessage()) << c.size << " bytes";
    }
}

// Fake system operations record what the driver loading does.
std::vector<std::wstring> Calls;
// Results for the coming FakeLoad calls, used up from the front; once the list is empty, a load
// succeeds.
std::vector<HRESULT> LoadResults;
HRESULT UnloadResult = S_OK;
bool InfPresent = true;

// A load beyond those a row provides for returns S_OK, but it still adds to Calls, so the
// comparison of the call lists catches it.
HRESULT FakeLoad(LPCWSTR)
{
    Calls.push_back(L"load");
    HRESULT hr = LoadResults.empty() ? S_OK : LoadResults.front();
    if (!LoadResults.empty())
        LoadResults.erase(LoadResults.begin());
    return hr;
}
HRESULT FakeUnload(LPCWSTR)
{
    Calls.push_back(L"unload");
    return UnloadResult;
}
// Not recorded in Calls, so the expected lists hold only loading, unloading and program runs.
bool FakePrivileges()
{
    return true;
}
// Joins program and command line into one text; the expected install step in the table has to be
// put together in exactly the same form.
bool FakeRun(const std::wstring& application, const std::wstring& commandLine)
{
    Calls.push_back(L"run " + application + L" | " + commandLine);
    return true;
}
// Gives the same answer for any path, so a row says only whether the INF is there.
bool FakeExists(const std::wstring&)
{
    return InfPresent;
}

TEST(DriverLoadTest, Table)
{
    // Starts from the real operations and replaces five, so a member added to DetectorOps later
    // keeps its real function here until it is replaced as well.
    DetectorOps ops = SystemDetectorOps();
    ops.filterLoad = FakeLoad;
    ops.filterUnload = FakeUnload;
    ops.enablePrivileges = FakePrivileges;
    ops.runAndWait = FakeRun;
    ops.fileExists = FakeExists;
    SetDetectorOps(ops);
    // Built with the same functions the loader can use, so the table checks when the installation
    // runs and not the wording of its command line.
    const std::wstring install = L"run " + DriverInstallApplication() + L" | " +
                                 DriverInstallCommandLine(GetModuleFolder() + L"\\KajuProcessDetector.inf");
    // An error of "not installed" leads to one INF installation and one more load, with no further
    // try. "Already loaded" and "running" lead to an unload and a reload. If that unload fails,
    // the driver in place is used and the result is true with no second load; if the reload fails,
    // the result is false.
    const struct
    {
        const char* name;
        std::vector<HRESULT> loads;
        HRESULT unload;
        bool inf;
        bool result;
        std::vector<std::wstring> calls;
    } cases[] = {
        {"loads", {S_OK}, S_OK, true, true, {L"load"}},
        {"not installed: INF installed, then loaded", {HRESULT(0x80070002), S_OK}, S_OK, true, true,
         {L"load", install, L"load"}},
        {"not installed, no INF", {HRESULT(0x80070002)}, S_OK, false, false, {L"load"}},
        {"still not installed", {HRESULT(0x80070002), HRESULT(0x80070002)}, S_OK, true, false,
         {L"load", install, L"load"}},
        {"already loaded: reloaded", {HRESULT(0x800700B7), S_OK}, S_OK, true, true, {L"load", L"unload", L"load"}},
        {"already loaded, unload fails: used", {HRESULT(0x800700B7)}, E_FAIL, true, true, {L"load", L"unload"}},
        {"running, reload fails", {HRESULT(0x80070420), E_FAIL}, S_OK, true, false, {L"load", L"unload", L"load"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fakes share global state, so all of it is set anew for each row. LoadResults gets a
        // copy because FakeLoad removes entries as it goes.
        Calls.clear();
        LoadResults = c.loads;
        UnloadResult = c.unload;
        InfPresent = c.inf;
        EXPECT_EQ(c.result, LoadDetectorDriver());
        EXPECT_EQ(c.calls, Calls);
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // Both helper programs are named by their full path in the system directory, so the search
    // path has no say in which file is started.
    EXPECT_EQ(std::wstring(system) + L"\\rundll32.exe", DriverInstallApplication());
    EXPECT_EQ(std::wstring(system) + L"\\sc.exe", ServiceStopApplication());
    // The operations are global; without this the fakes would stay in force for whatever uses the
    // detector next.
    SetDetectorOps(SystemDetectorOps());
}

// A reader blocked where no cancel reaches it (inside a read, perhaps
// holding a lock) is left to end by itself: it must come out of the read
// alive, not be cut off inside it.
HANDLE ReadEntered = nullptr;
// Set by the test to let the blocked read go on.
HANDLE ReadRelease = nullptr;
// Set by the reader thread after its wait; it can be signalled only if the thread is still alive
// at that point.
HANDLE ReadReturned = nullptr;

// Reports its entry, blocks until the test releases it, then reports that it came through. It ends
// as a failed read with no bytes, so the reader gets no record to handle.
bool StalledRead(HANDLE, BYTE*, DWORD, DWORD& returned)
{
    returned = 0;
    SetEvent(ReadEntered);
    WaitForSingleObject(ReadRelease, INFINITE);
    SetEvent(ReadReturned);
    return false;
}

// Any valid handle will do as the device, because the replaced read never touches it. Each call
// makes a new one, so whoever closes it affects no other.
HANDLE DummyDevice()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

HRESULT LoadOk(LPCWSTR)
{
    return S_OK;
}

bool PrivilegesOk()
{
    return true;
}

TEST(DetectorStopTest, AStalledReaderIsNeverCutOff)
{
    // Manual-reset events stay signalled, so it does not matter whether the waiting side arrives
    // before or after the signal.
    ReadEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ReadRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ReadReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DetectorOps ops = SystemDetectorOps();
    ops.filterLoad = LoadOk;
    ops.filterUnload = LoadOk;
    ops.enablePrivileges = PrivilegesOk;
    ops.openDevice = DummyDevice;
    ops.readRecord = StalledRead;
    // With no cancel function UnloadDetector cannot end the read, which is the situation under
    // test.
    ops.cancelRead = nullptr;
    SetDetectorOps(ops);
    HelperRunFlag = true;
    ListenerRunFlag = false;  // makes the reader and its thread, then returns
    EXPECT_FALSE(NextProcessEvent());
    ASSERT_TRUE(DetectorReaderExists());
    // Unloading may start only once the thread is known to be inside the read; otherwise the test
    // could pass without a stalled reader.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ReadEntered, 60000));
    // Has to return while the read is still blocked, since the release is set only afterwards. The
    // reader must no longer count as existing, though its thread lives on.
    UnloadDetector();
    EXPECT_FALSE(DetectorReaderExists());
    SetEvent(ReadRelease);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ReadReturned, 60000)) << "the reader thread was cut off";
    SetDetectorOps(SystemDetectorOps());
}

TEST(PaidEditionTest, HelperPathHasOneSeparator)
{
    EXPECT_EQ(L"C:\\Pro\\KajuUninProHelper.exe", PaidHelperPath(L"C:\\Pro"));
    EXPECT_EQ(L"C:\\Pro\\KajuUninProHelper.exe", PaidHelperPath(L"C:\\Pro\\"));
}

// The first hand-over file: 22 UTF-16LE lines, line feeds only, no BOM.
TEST(SummaryFileTest, ByteExact)
{
    CInstalledAppData r;
    r.m_b64Bit = FALSE;
    r.m_bSystemUpdate = TRUE;
    r.m_bWindowsInstaller = FALSE;
    r.m_bSystemComponent = TRUE;
    // The low half, 4000000000, is above the signed 32-bit maximum of 2147483647, so it shows that
    // the time is written unsigned. The icon index of -5 shows the opposite for a signed field.
    r.m_ftInstallTime = {4000000000u, 7u};
    r.m_nIconIndex = -5;
    r.m_nSize = 0;
    r.m_strDisplayName = L"Acme";
    r.m_strComments = L"c";
    r.m_strKeyPath = L"SOFTWARE\\K";
    r.m_strIconPath = L"C:\\a.exe";
    r.m_strInstallLocation = L"C:\\A";
    r.m_strKeyName = L"K";
    r.m_strPublisher = L"P";
    r.m_strRootName = L"HKEY_LOCAL_MACHINE";
    r.m_strUninstallString = L"\"C:\\A\\u.exe\"";
    r.m_strVersion = L"1.0";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"summary.txt";
    ASSERT_TRUE(WriteLeftoverSummaryFile(path.c_str(), r));
    const std::string expected = "0\n1\n0\n1\n4000000000\n7\n-1\n-5\n0\nAcme\nc\n\nSOFTWARE\\K\n\nC:\\a.exe\nC:\\A\nK\n\nP\n"
                                 "HKEY_LOCAL_MACHINE\n\"C:\\A\\u.exe\"\n1.0\n";
    std::vector<BYTE> want;
    // The expected text is plain ASCII, so each character becomes its own byte followed by a zero:
    // "A" is 41 00 in hexadecimal.
    for (char ch : expected)
    {
        want.push_back(static_cast<BYTE>(ch));
        want.push_back(0);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // The 16 spare bytes let a file that is too long show up as a difference; with an exact buffer
    // the surplus would go unread.
    std::vector<BYTE> got(want.size() + 16);
    DWORD read = 0;
    ReadFile(file, got.data(), static_cast<DWORD>(got.size()), &read, nullptr);
    CloseHandle(file);
    got.resize(read);
    EXPECT_EQ(want, got);
}

} // namespace
