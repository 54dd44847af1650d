// The Windows-app leftover stage over real registry keys and a package folder.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "scanner/ZNRegTree.h"
#include "scanner/ZNTrackFinder.h"
#include "uninstall/WindowsAppStage.h"

namespace {

// Has no hive in front, because the tests put it below HKEY_CURRENT_USER as well as
// HKEY_LOCAL_MACHINE.
const wchar_t* const kLocal = L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion";

// Writes into the 64-bit view, which matches the Is64Bit flag that RunStage sets on the engine.
// Missing parent keys are created along with the last one.
void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& data)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                             nullptr, &k, nullptr))
        << key.c_str();
    // The registry wants the size in bytes, including the closing null: L"1" is (1 + 1) * 2 = 4
    // bytes.
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// Creates the missing folders first and then an empty file, replacing an existing one.
void MakeFile(const std::wstring& path)
{
    SHCreateDirectoryExW(nullptr, path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

// The three texts must fit together: packageName is the part of fullName before its first
// underscore, and the last part of folder is fullName.
struct App
{
    std::wstring fullName, packageName, folder;
};

// Traces a removed package leaves in the registry and its package folder.
void SeedTraces(const App& app)
{
    const std::wstring local = kLocal;
    // The full name is a key of its own with a child below it. The tests look for the hit at the
    // full-name key and not at the child.
    SetString(HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\Local Settings\\MrtCache\\" + app.fullName + L"\\1d2", L"x",
              L"1");
    // The key carries the package name with an ending, and the full name is stored as its one
    // value. This is the record that must be reported at exactly this place.
    SetString(HKEY_LOCAL_MACHINE,
              std::wstring(kDeploymentPackagesKey) + L"\\S-1-5-21-1\\" + app.packageName + L"_rec", L"PackageFullName",
              app.fullName);
    // The value sits one level deeper, in Schemas, while the tests expect the key ending in _sad
    // above it to be marked as found.
    SetString(HKEY_CURRENT_USER, local + L"\\AppModel\\SystemAppData\\" + app.packageName + L"_sad\\Schemas",
              L"PackageFullName", app.fullName);
    // Two files at different depths, so that a test can tell whether the folder's contents are
    // listed below the top level too.
    MakeFile(app.folder + L"\\AppxManifest.xml");
    MakeFile(app.folder + L"\\Assets\\logo.png");
}

// Keeps the order the stage needs: fill in the engine, attach the package name, run, then drop the
// package name again. The results stay in the engine, where the tests read them.
void RunStage(ZNTrackFinder& engine, const App& app)
{
    // The added blanks must not reach the searches; a test expects the first search name to equal
    // the bare full name.
    engine.UninstallKeyName = L"  " + app.fullName + L" ";
    engine.InstallFolder = app.folder;
    engine.IsWindowsApp = TRUE;
    engine.Is64Bit = TRUE;
    SetWindowsAppPackage(engine, app.packageName);
    RunWindowsAppStage(engine);
    ForgetWindowsAppPackage(engine);
}

// Looks for the whole path, ignoring case. A file inside a folder does not count as the folder, so
// each of them has to be listed itself.
bool HasPath(const ZNTrackFinder& engine, const std::wstring& path)
{
    for (const std::wstring& p : engine.FoundPaths)
        if (_wcsicmp(p.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

} // namespace

TEST(WindowsAppStage, FindsRegistryTracesAndThePackageFolder)
{
    App app{L"KajuCorp.Notes_1.2.3.0_x64__8wekyb3d8bbwe", L"KajuCorp.Notes",
            L"C:\\Program Files\\WindowsApps\\KajuCorp.Notes_1.2.3.0_x64__8wekyb3d8bbwe"};
    SeedTraces(app);
    ZNTrackFinder engine;
    RunStage(engine, app);

    // Stops here on a wrong count, because the next lines index into the list.
    ASSERT_EQ(3u, engine.SearchNames.size());
    EXPECT_EQ(app.fullName, engine.SearchNames[0]);
    // The third search name is the package name with its dot removed: KajuCorp.Notes becomes
    // KajuCorpNotes.
    EXPECT_EQ(L"KajuCorpNotes", engine.SearchNames[2]);
    ZNRegNode* mrt = engine.ResultTree->FindNode(
        (L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\Local Settings\\MrtCache\\" + app.fullName).c_str());
    ASSERT_NE(nullptr, mrt);
    EXPECT_EQ(ZNRegNode::kStateFound, mrt->m_state);
    ZNRegNode* sad = engine.ResultTree->FindNode((L"REGISTRY\\HKEY_CURRENT_USER\\" + std::wstring(kLocal) +
                                                  L"\\AppModel\\SystemAppData\\" + app.packageName + L"_sad")
                                                     .c_str());
    ASSERT_NE(nullptr, sad);
    EXPECT_EQ(ZNRegNode::kStateFound, sad->m_state);
    // The node must remember the 64-bit view, since the traces were written there and a later
    // deletion has to address the same view.
    EXPECT_EQ(REG_VIEW_64, sad->m_view);

    EXPECT_TRUE(HasPath(engine, app.folder));
    EXPECT_TRUE(HasPath(engine, app.folder + L"\\Assets\\logo.png"));
}

// A deployment record is recorded under the key that was searched, so that
// deleting the recorded path deletes the record.
TEST(WindowsAppStage, DeploymentRecordIsRecordedWhereItWasFound)
{
    App app{L"KajuCorp.Paint_2.0.0.0_x64__8wekyb3d8bbwe", L"KajuCorp.Paint",
            L"C:\\Program Files\\WindowsApps\\KajuCorp.Paint_2.0.0.0_x64__8wekyb3d8bbwe"};
    SeedTraces(app);
    ZNTrackFinder engine;
    RunStage(engine, app);

    const std::wstring recorded = L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + std::wstring(kDeploymentPackagesKey) +
                                  L"\\S-1-5-21-1\\" + app.packageName + L"_rec";
    ZNRegNode* record = engine.ResultTree->FindNode(recorded.c_str());
    ASSERT_NE(nullptr, record);
    // SeedTraces puts one value into the record, PackageFullName, and that is the one expected on
    // the node.
    ASSERT_EQ(1u, record->m_values.size());
    // No second node may appear under the Local Settings path of this hive, where the test put no
    // deployment record.
    EXPECT_EQ(nullptr, engine.ResultTree->FindNode((L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + std::wstring(kLocal) +
                                                    L"\\AppModel\\Deployment")
                                                       .c_str()));
    // The recorded path names an existing key.
    HKEY key = nullptr;
    // The tree's paths begin with REGISTRY and the hive name. The registry functions take the hive
    // as a handle, so both parts are cut off before the key is opened.
    std::wstring below = recorded.substr(wcslen(L"REGISTRY\\HKEY_LOCAL_MACHINE\\"));
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, below.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key));
    // The handle is still null if the open failed, and then there is nothing to close.
    if (key)
        RegCloseKey(key);
}

// The package folder and its files do exist on disk, so the empty path list comes from the rule
// for these names and not from a missing folder. The cache key is still found, which shows that
// the stage ran.
TEST(WindowsAppStage, MicrosoftPackagesGetRegistrySearchesOnly)
{
    App app{L"Microsoft.KajuTest_1.0.0.0_x64__8wekyb3d8bbwe", L"Microsoft.KajuTest",
            L"C:\\Program Files\\WindowsApps\\Microsoft.KajuTest_1.0.0.0_x64__8wekyb3d8bbwe"};
    SeedTraces(app);
    ZNTrackFinder engine;
    RunStage(engine, app);
    EXPECT_TRUE(engine.FoundPaths.empty());
    EXPECT_NE(nullptr, engine.ResultTree->FindNode((L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\Local "
                                                    L"Settings\\MrtCache\\" +
                                                    app.fullName)
                                                       .c_str()));
}

// Another package whose name merely begins like this one's keeps its traces:
// the package family is matched whole.
TEST(WindowsAppStage, APackageWhoseNameBeginsAlikeIsNotTaken)
{
    App app{L"KajuCorp.Notes_1.2.3.0_x64__8wekyb3d8bbwe", L"KajuCorp.Notes",
            L"C:\\Program Files\\WindowsApps\\KajuCorp.Notes_1.2.3.0_x64__8wekyb3d8bbwe"};
    // KajuCorp.Notes is a true beginning of this name; the two part where one has an underscore
    // and the other goes on with "Companion". A search by prefix alone would take both.
    App companion{L"KajuCorp.NotesCompanion_4.0.0.0_x64__8wekyb3d8bbwe", L"KajuCorp.NotesCompanion",
                  L"C:\\Program Files\\WindowsApps\\KajuCorp.NotesCompanion_4.0.0.0_x64__8wekyb3d8bbwe"};
    // Both packages leave the same kinds of traces before the stage runs, so the name is what has
    // to separate them.
    SeedTraces(app);
    SeedTraces(companion);
    ZNTrackFinder engine;
    RunStage(engine, app);

    const std::wstring mrt = L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\Local Settings\\MrtCache\\";
    const std::wstring sad = L"REGISTRY\\HKEY_CURRENT_USER\\" + std::wstring(kLocal) + L"\\AppModel\\SystemAppData\\";
    const std::wstring deployment =
        L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + std::wstring(kDeploymentPackagesKey) + L"\\S-1-5-21-1\\";
    // The three hits come first because they prove that each place was searched. Without them the
    // missing companion nodes below would also fit a stage that found nothing.
    EXPECT_NE(nullptr, engine.ResultTree->FindNode((mrt + app.fullName).c_str()));
    EXPECT_NE(nullptr, engine.ResultTree->FindNode((sad + app.packageName + L"_sad").c_str()));
    EXPECT_NE(nullptr, engine.ResultTree->FindNode((deployment + app.packageName + L"_rec").c_str()));
    EXPECT_EQ(nullptr, engine.ResultTree->FindNode((mrt + companion.fullName).c_str()));
    EXPECT_EQ(nullptr, engine.ResultTree->FindNode((sad + companion.packageName + L"_sad").c_str()));
    EXPECT_EQ(nullptr, engine.ResultTree->FindNode((deployment + companion.packageName + L"_rec").c_str()));
    // The two package folders lie side by side in WindowsApps, so the file search must stay inside
    // the app's own folder too.
    EXPECT_FALSE(HasPath(engine, companion.folder));
}
