// The wait for a whole process tree (core/ProcessTree.h) with a real tree
// whose middle ends at once, as an uninstaller that relaunches itself from a
// copy does: the tree is running while its last process is, a cancel ends
// the wait at once and leaves the tree running, and the default browser and
// the shell left open by an uninstaller are not waited for.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/ProcessTree.h"
#include "core/SystemServices.h"
#include "tests/common/WinTestSupport.h"

namespace {

const wchar_t* const kLauncher = L"C:\\testdata\\tree_launcher.exe";
// A tree that should end does so long before this; a fault fails the test
// instead of hanging it.
const DWORD kEndsWithinMs = 120000;

struct LaunchFiles
{
    std::wstring marker;
    std::wstring release;
};

LaunchFiles FreshFiles(const wchar_t* name)
{
    const std::wstring base = std::wstring(L"C:\\tests\\") + name;
    LaunchFiles files = {base + L".started", base + L".release"};
    DeleteFileW(files.marker.c_str());
    DeleteFileW(files.release.c_str());
    return files;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for the file the tree's last process writes when it runs.
bool WaitForFile(const std::wstring& path)
{
    const ULONGLONG end = GetTickCount64() + kEndsWithinMs;
    while (!Exists(path))
    {
        if (GetTickCount64() > end)
            return false;
        Sleep(50);
    }
    return true;
}

void Release(const LaunchFiles& files)
{
    HANDLE file = CreateFileW(files.release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

std::wstring LaunchLine(int depth, const LaunchFiles& files, const std::wstring& asProgram = L"")
{
    std::wstring line = std::wstring(L"\"") + kLauncher + L"\" " + std::to_wstring(depth) + L" \"" + files.marker +
                        L"\" \"" + files.release + L"\"";
    if (!asProgram.empty())
        line += L" \"" + asProgram + L"\"";
    return line;
}

class ProcessTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Exists(kLauncher)) << "the launcher is missing from C:\\testdata";
        cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override { CloseHandle(cancel); }

    HANDLE cancel = nullptr;
};

TEST_F(ProcessTreeTest, TheTreeRunsWhileItsLastProcessDoesAfterTheMiddleEnded)
{
    // depth 2: the started process starts a child, which starts the
    // grandchild and ends; only the grandchild keeps running.
    const LaunchFiles files = FreshFiles(L"chain");
    ProcessTree tree;
    ASSERT_TRUE(tree.Start(kLauncher, LaunchLine(2, files)));
    ASSERT_TRUE(tree.FollowsChildren()) << "no job could hold the tree";
    ASSERT_TRUE(WaitForFile(files.marker)) << "the tree's last process never ran";
    ASSERT_EQ(WaitForSingleObject(tree.Process(), kEndsWithinMs), WAIT_OBJECT_0);
    // The started process has gone, its grandchild still waits: not ended.
    EXPECT_EQ(tree.Wait(cancel, 0), ProcessTree::WaitResult::TimedOut);
    Release(files);
    EXPECT_EQ(tree.Wait(cancel, kEndsWithinMs), ProcessTree::WaitResult::Ended);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(tree.Process(), &code));
    EXPECT_EQ(code, 0u);
}

DWORD WINAPI SetEventLater(LPVOID event)
{
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

TEST_F(ProcessTreeTest, CancelEndsTheWaitAndLeavesTheTreeRunning)
{
    const LaunchFiles files = FreshFiles(L"cancel");
    ProcessTree tree;
    ASSERT_TRUE(tree.Start(kLauncher, LaunchLine(1, files)));
    ASSERT_TRUE(WaitForFile(files.marker)) << "the tree's last process never ran";
    // Set from another thread while the wait runs, as the wizard's Cancel is.
    HANDLE setter = CreateThread(nullptr, 0, SetEventLater, cancel, 0, nullptr);
    EXPECT_EQ(tree.Wait(cancel, kEndsWithinMs), ProcessTree::WaitResult::Cancelled);
    WaitForSingleObject(setter, INFINITE);
    CloseHandle(setter);
    // The child is still there: a wait without the cancel finds the tree
    // running, and it ends once released.
    ResetEvent(cancel);
    EXPECT_EQ(tree.Wait(cancel, 0), ProcessTree::WaitResult::TimedOut);
    Release(files);
    EXPECT_EQ(tree.Wait(nullptr, kEndsWithinMs), ProcessTree::WaitResult::Ended);
}

TEST_F(ProcessTreeTest, AnAlreadySetCancelEndsTheWaitBeforeItStarts)
{
    const LaunchFiles files = FreshFiles(L"preset");
    ProcessTree tree;
    ASSERT_TRUE(tree.Start(kLauncher, LaunchLine(0, files)));
    SetEvent(cancel);
    EXPECT_EQ(tree.Wait(cancel), ProcessTree::WaitResult::Cancelled);
    Release(files);
    EXPECT_EQ(tree.Wait(nullptr, kEndsWithinMs), ProcessTree::WaitResult::Ended);
}

TEST_F(ProcessTreeTest, TheDefaultBrowserLeftOpenIsNotWaitedFor)
{
    // The user's default browser is a copy of the launcher; the started
    // process opens it (as a farewell page would be) and ends.
    const std::wstring browser = L"C:\\tests\\farewellbrowser.exe";
    ASSERT_TRUE(CopyFileW(kLauncher, browser.c_str(), FALSE));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t progId[] = L"KajuFarewellBrowserURL";
    RegSetValueExW(key, L"ProgId", 0, REG_SZ, reinterpret_cast<const BYTE*>(progId), sizeof progId);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"KajuFarewellBrowserURL\\shell\\open\\command", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = L"\"" + browser + L"\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    ASSERT_EQ(GetDefaultBrowser(nullptr), L"farewellbrowser.exe");

    const LaunchFiles files = FreshFiles(L"browser");
    ProcessTree tree;
    ASSERT_TRUE(tree.Start(kLauncher, LaunchLine(1, files, browser)));
    ASSERT_TRUE(WaitForFile(files.marker)) << "the tree's last process never ran";
    EXPECT_EQ(tree.Wait(cancel, kEndsWithinMs), ProcessTree::WaitResult::Ended);
    Release(files);
}

TEST_F(ProcessTreeTest, AProgramThatCannotStartIsReported)
{
    ProcessTree tree;
    EXPECT_FALSE(tree.Start(nullptr, L"\"C:\\missing folder\\gone.exe\" /x"));
    EXPECT_EQ(tree.Process(), nullptr);
    EXPECT_EQ(tree.Wait(cancel), ProcessTree::WaitResult::Ended);
}

TEST(ProcessLeftOpen, BrowserByFileNameAndTheShellInTheWindowsFolder)
{
    const std::wstring windows = L"C:\\windows";
    struct Case
    {
        const wchar_t* image;
        const wchar_t* browser;
        bool leftOpen;
    } cases[] = {
        {L"C:\\Program Files\\Browser\\Browser.EXE", L"browser.exe", true},
        {L"C:\\Program Files\\Other\\other.exe", L"browser.exe", false},
        {L"C:\\Program Files\\Browser\\browser.exe", L"", false},
        {L"C:\\WINDOWS\\Explorer.exe", L"", true},
        {L"C:\\Program Files\\Vendor\\explorer.exe", L"", false},
        {L"C:\\windows\\system32\\explorer.exe", L"", false},
        {L"", L"browser.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsProcessLeftOpenAfterUninstall(c.image, c.browser, windows), c.leftOpen)
            << testsupport::Narrow(c.image) << " with browser " << testsupport::Narrow(c.browser);
}

} // namespace
