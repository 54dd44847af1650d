// The Start-menu snapshot over real shortcut files, the exe-name rule, and
// restore points through the SrClient.dll stand-in.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "scanner/ZNTrackFinder.h"
#include "uninstall/RestorePoint.h"
#include "uninstall/StartMenuSnapshot.h"

namespace {

// The buffer starts zeroed, so a folder that cannot be resolved gives an empty string rather than
// stray characters.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// An ASSERT leaves just the function it stands in, and that function must return void. That is why
// this helper returns nothing and Target hands out the path instead.
void MakeFile(const std::wstring& path)
{
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

// A real shell link (.lnk) to the target.
void MakeShortcut(const std::wstring& link, const std::wstring& target)
{
    std::wstring folder = link.substr(0, link.find_last_of(L'\\'));
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    IShellLinkW* shellLink = nullptr;
    // Needs COM to be initialised on this thread, which SetUp of the fixture does before a test
    // body runs.
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                              reinterpret_cast<void**>(&shellLink)));
    // The target must be set before Save, because Save writes the link as it stands at that
    // moment.
    shellLink->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_HRESULT_SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    // EXPECT and not ASSERT: a failed save is reported, but the function goes on and releases both
    // interfaces.
    EXPECT_HRESULT_SUCCEEDED(file->Save(link.c_str(), TRUE));
    file->Release();
    shellLink->Release();
}

// Gives each test an engine, a snapshot and two private Start-menu folders. The order of calls
// matters: Collect with TRUE records the shortcuts before a change, the test then deletes or adds
// some, and Collect with FALSE records them again and works out which vanished, which exe names
// they give and which program folders the engine gains.
class StartMenuSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paired with CoUninitialize in TearDown; the shortcut helper depends on it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
        commonFiles = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
        // A Start-menu folder of each test's own: the tests share a prefix.
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Copying char by char widens the test name correctly because a C++ test name of this kind
        // is plain ASCII.
        std::wstring own = L"\\KajuSnapshot" + std::wstring(test, test + strlen(test));
        userPrograms = ShellFolder(CSIDL_PROGRAMS) + own;
        commonPrograms = ShellFolder(CSIDL_COMMON_PROGRAMS) + own;
        // Redirects the snapshot from the real Start menu to the test's own folders, so shortcuts
        // of other tests cannot change the counts.
        snapshot.UserPrograms = userPrograms;
        snapshot.CommonPrograms = commonPrograms;
        // An ordinary name. The test of skipped programs replaces it with names for which Collect
        // gathers nothing.
        engine.DisplayName = L"Foo Snapshot";
    }
    void TearDown() override { CoUninitialize(); }

    // Creates the file under Program Files, the place whose shortcuts are collected, and returns
    // its full path for use as a shortcut target.
    std::wstring Target(const std::wstring& relative)
    {
        std::wstring path = programFiles + L"\\" + relative;
        MakeFile(path);
        return path;
    }

    // Compares whole paths without regard to case, so a parent or a subfolder is no match. Pass
    // the folder without a closing backslash; it is added for the comparison.
    bool EngineHasProgramFolder(const std::wstring& folder)
    {
        // The engine keeps its folders with a closing backslash.
        for (const std::wstring& f : engine.ProgramFolders)
            if (_wcsicmp(f.c_str(), (folder + L"\\").c_str()) == 0)
                return true;
        return false;
    }

    std::wstring programFiles, commonFiles, userPrograms, commonPrograms;
    ZNTrackFinder engine;
    StartMenuSnapshot snapshot;
};

} // namespace

// The extension is matched in any case, and the exe names of installers and uninstallers are
// refused. A file called just ".exe" succeeds with an empty name, so a TRUE result does not
// promise a usable one.
TEST(GetAppExeBaseName, Cases)
{
    struct Row
    {
        const wchar_t* path;
        BOOL result;
        const wchar_t* name;
    } rows[] = {
        {L"C:\\Program Files\\Foo\\foo.exe", TRUE, L"foo"},
        {L"C:\\Program Files\\Foo\\Foo Tool.EXE", TRUE, L"Foo Tool"},
        {L"bare.exe", TRUE, L"bare"},
        {L"", FALSE, L""},
        {L"C:\\Program Files\\Foo\\readme.txt", FALSE, L""},
        {L"C:\\Program Files\\Foo\\unins000.exe", FALSE, L""},
        {L"C:\\Program Files\\Foo\\UNINSTALL.exe", FALSE, L""},
        {L"C:\\Program Files\\Foo\\Setup.exe", FALSE, L""},
        {L"C:\\Program Files\\Foo\\uninst.exe", FALSE, L""},
        {L"C:\\Program Files\\Foo\\Uninstaller.exe", FALSE, L""},
        {L"C:\\Program Files\\Foo\\.exe", TRUE, L""},
    };
    for (const Row& row : rows)
    {
        std::wstring name;
        EXPECT_EQ(row.result, GetAppExeBaseName(row.path, name)) << row.path;
        // The name is compared after success alone; this test leaves open what a refused path does
        // to it.
        if (row.result) {
            EXPECT_EQ(row.name, name) << row.path;
        }
    }
}

// Two shortcuts vanish but they give one exe name, because unins000.exe is refused by the exe-name
// rule. Other.lnk stays in place, so its folder must not reach the engine.
TEST_F(StartMenuSnapshotTest, VanishedShortcutGivesExeNameAndFolder)
{
    std::wstring foo = Target(L"Foo\\foo.exe");
    std::wstring uninstaller = Target(L"Foo\\unins000.exe");
    std::wstring other = Target(L"Other\\other.exe");
    MakeShortcut(commonPrograms + L"\\Foo\\Foo.lnk", foo);
    MakeShortcut(commonPrograms + L"\\Foo\\Uninstall Foo.lnk", uninstaller);
    MakeShortcut(userPrograms + L"\\Other.lnk", other);
    // Has to run while all three shortcuts exist; what is not recorded here cannot count as
    // vanished later.
    snapshot.Collect(engine, TRUE);
    ASSERT_EQ(2u, snapshot.CommonBefore.size());
    ASSERT_EQ(1u, snapshot.UserBefore.size());

    // Just the links are deleted. The target files stay on disk, so the result rests on the
    // shortcuts and not on missing programs.
    DeleteFileW((commonPrograms + L"\\Foo\\Foo.lnk").c_str());
    DeleteFileW((commonPrograms + L"\\Foo\\Uninstall Foo.lnk").c_str());
    snapshot.Collect(engine, FALSE);

    EXPECT_TRUE(snapshot.UserVanished.empty());
    ASSERT_EQ(2u, snapshot.CommonVanished.size());
    ASSERT_EQ(1u, snapshot.ExeNames.size());
    EXPECT_EQ(L"foo", snapshot.ExeNames[0]);
    EXPECT_TRUE(EngineHasProgramFolder(programFiles + L"\\Foo"));
    EXPECT_FALSE(EngineHasProgramFolder(programFiles + L"\\Other"));
}

// Common Files normally lies inside Program Files, so being below Program Files is not enough to
// be collected. Of three shortcuts only the one to Kept\kept.exe may remain.
TEST_F(StartMenuSnapshotTest, CommonFilesAndOtherFoldersAreNeverCollected)
{
    std::wstring shared = commonFiles + L"\\KajuShared\\shared.exe";
    MakeFile(shared);
    std::wstring elsewhere = L"C:\\KajuElsewhere\\tool.exe";
    MakeFile(elsewhere);
    MakeShortcut(userPrograms + L"\\Shared.lnk", shared);
    MakeShortcut(userPrograms + L"\\Elsewhere.lnk", elsewhere);
    MakeShortcut(userPrograms + L"\\Kept.lnk", Target(L"Kept\\kept.exe"));
    snapshot.Collect(engine, TRUE);
    ASSERT_EQ(1u, snapshot.UserBefore.size());
    // The link is named Kept.lnk, so finding "kept.exe" shows that an entry holds the target of a
    // shortcut and not just the link's own name.
    EXPECT_NE(std::wstring::npos, snapshot.UserBefore[0].find(L"kept.exe"));
}

// A.lnk is really gone, yet one shortcut before and one after count as no loss. Swapping a
// shortcut for another therefore yields neither a vanished entry nor an exe name.
TEST_F(StartMenuSnapshotTest, OneRemovedAndOneAddedIsNoVanishedShortcut)
{
    MakeShortcut(userPrograms + L"\\A.lnk", Target(L"A\\a.exe"));
    snapshot.Collect(engine, TRUE);
    DeleteFileW((userPrograms + L"\\A.lnk").c_str());
    MakeShortcut(userPrograms + L"\\B.lnk", Target(L"B\\b.exe"));
    snapshot.Collect(engine, FALSE);
    // Shows that the second Collect did read the folder, so the empty lists below are not the
    // result of finding nothing at all.
    EXPECT_EQ(1u, snapshot.UserAfter.size());
    EXPECT_TRUE(snapshot.UserVanished.empty());
    EXPECT_TRUE(snapshot.ExeNames.empty());
}

// The shortcut leads into Program Files and would be collected under an ordinary name. The first
// two rows carry a neutral command, so the name has to decide; the third brings the browser's
// app-uninstall arguments in its command.
TEST_F(StartMenuSnapshotTest, ProgramsThatRebuildTheirShortcutsAreSkipped)
{
    MakeShortcut(userPrograms + L"\\C.lnk", Target(L"C\\c.exe"));
    struct Row
    {
        const wchar_t* name;
        const wchar_t* command;
    } rows[] = {
        {L"CDex 2.1", L"x.exe"},
        {L"EaseUS Todo Backup Free 13", L"x.exe"},
        {L"Chromium App", L"chrome.exe --uninstall-app-id=abc --profile-directory=Default"},
    };
    for (const Row& row : rows)
    {
        engine.DisplayName = row.name;
        engine.UninstallCommand = row.command;
        // A new snapshot for each row, so an entry gathered in one row cannot show up in the next.
        StartMenuSnapshot skipped;
        skipped.UserPrograms = userPrograms;
        skipped.Collect(engine, TRUE);
        EXPECT_TRUE(skipped.UserBefore.empty()) << row.name;
    }
}

namespace {

// The stand-in beside this program, where LoadLibrary looks first.
class RestorePointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        PathRemoveFileSpecW(exe);
        dll = std::wstring(exe) + L"\\SrClient.dll";
        // FALSE lets the copy replace a DLL left by an earlier test. If it fails, the ASSERT in
        // SetUp keeps the test body from running against some other SrClient.dll.
        ASSERT_TRUE(CopyFileW(L"C:\\testdata\\SrClient.dll", dll.c_str(), FALSE)) << GetLastError();
        log = std::wstring(exe) + L"\\srclient.log";
        // The tests compare the log's text exactly, so lines from an earlier run must be gone.
        DeleteFileW(log.c_str());
        SetEnvironmentVariableW(L"KAJU_SRCLIENT_LOG", log.c_str());
    }
    // Removes the answer so that it cannot leak into a later test, such as the one on long names,
    // which sets none.
    void TearDown() override { SetEnvironmentVariableW(L"KAJU_SRCLIENT_RESULT", nullptr); }

    // Returns the whole log as bytes; a log that was never written reads as an empty string.
    std::string LogText()
    {
        std::ifstream in(log.c_str());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::wstring dll, log;
};

} // namespace

// With "ok" two calls are logged, and the second carries 4711 where the first has 0. A refused
// first call is not followed by a second one. The answer 5 comes back unchanged as the status,
// while "disabled" becomes the named constant.
TEST_F(RestorePointTest, StandInResultsBecomeStatusCodes)
{
    struct Row
    {
        const wchar_t* answer;
        int status;
        const char* log;
    } rows[] = {
        {L"ok", 0,
         "100 1 0 Kaju Uninstaller's restore point - Foo Tool\n101 1 4711 Kaju Uninstaller's restore point - Foo Tool\n"},
        {L"disabled", kRestorePointServiceDisabled, "100 1 0 Kaju Uninstaller's restore point - Foo Tool\n"},
        {L"5", 5, "100 1 0 Kaju Uninstaller's restore point - Foo Tool\n"},
    };
    for (const Row& row : rows)
    {
        // Each row compares the complete log, so the lines of the row before have to go first.
        DeleteFileW(log.c_str());
        SetEnvironmentVariableW(L"KAJU_SRCLIENT_RESULT", row.answer);
        EXPECT_EQ(row.status, CreateRestorePoint(L"Foo Tool")) << row.answer;
        EXPECT_EQ(row.log, LogText()) << row.answer;
    }
}

// The fixed words before the program name take 35 characters, so 220 of the 400 x's fit into the
// 255 that are kept. The field holds 256 with its closing null.
TEST_F(RestorePointTest, LongProgramNameIsCutToTheDescriptionField)
{
    CreateRestorePoint(std::wstring(400, L'x'));
    std::string text = LogText();
    // Takes the first logged call alone, without its line break: 8 characters in front and 255 of
    // description make 263.
    std::string first = text.substr(0, text.find('\n'));
    // "100 1 0 " + 255 characters of description.
    EXPECT_EQ(8u + 255u, first.size());
}

namespace {

const wchar_t kSystemRestore[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";

// The DWORD value as text, "-" when it is missing.
std::string RestoreSetting(const wchar_t* name)
{
    DWORD value = 0, size = sizeof(value);
    HKEY key = nullptr;
    // Asks for the 64-bit view, the same one the test writes to. A 32-bit program would otherwise
    // be redirected and could read a different key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemRestore, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return "-";
    const LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    // Closed before the result is judged, so the handle is released whether or not the value
    // exists.
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::to_string(value) : "-";
}

} // namespace

// System Restore's two frequency settings are Windows' and the user's: the
// restore point may set them to 0 while it is made, and afterwards, whether
// it was made or not, what was there is back and what was not is gone.
TEST_F(RestorePointTest, SystemRestoreSettingsArePutBackAfterThePoint)
{
    const std::wstring values = log + L".values";
    SetEnvironmentVariableW(L"KAJU_SRCLIENT_VALUES", values.c_str());
    HKEY key = nullptr;
    // Sets up both cases to be restored: one setting present with 1440, the other absent.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSystemRestore, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    const DWORD daily = 1440;
    RegSetValueExW(key, L"SystemRestorePointCreationFrequency", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&daily),
                   sizeof(daily));
    // The result is ignored because the value may already be missing, which is the state wanted
    // here.
    RegDeleteValueW(key, L"RPSessionInterval");
    RegCloseKey(key);

    struct Row
    {
        const wchar_t* answer;
        const char* seen;
    } rows[] = {{L"ok", "0 0\n0 0\n"}, {L"5", "0 0\n"}, {L"disabled", "0 0\n"}};
    for (const Row& row : rows)
    {
        DeleteFileW(values.c_str());
        SetEnvironmentVariableW(L"KAJU_SRCLIENT_RESULT", row.answer);
        // The status is left to the test of status codes; here just the registry before, during
        // and after the call counts.
        CreateRestorePoint(L"Foo Tool");
        std::ifstream in(values.c_str());
        EXPECT_EQ(row.seen, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
            << "what the restore point saw, " << testing::PrintToString(std::wstring(row.answer));
        // This also prepares the next row: the starting values are written once, before the loop,
        // and each row relies on finding them restored.
        EXPECT_EQ("1440", RestoreSetting(L"SystemRestorePointCreationFrequency")) << testing::PrintToString(std::wstring(row.answer));
        EXPECT_EQ("-", RestoreSetting(L"RPSessionInterval")) << "created only for the point, " << testing::PrintToString(std::wstring(row.answer));
    }
    // TearDown clears the answer variable but not this one, so the test removes it itself.
    SetEnvironmentVariableW(L"KAJU_SRCLIENT_VALUES", nullptr);
}
