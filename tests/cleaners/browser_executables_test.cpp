// Finding an installed browser's program for its icon: its App Paths
// registration, else its entry among the system's web browsers; a
// registration whose file is missing counts as none.
#include "cleaners/BrowserExecutables.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

namespace {

// Registers made-up browser programs for the current user, then checks which path
// FindBrowserExecutable returns for a group number. MakeProgram puts empty files on disk and
// SetDefault writes the registry entries that point at them, or at files that were never made.
// Registrations outlive a process, so the fixture's TearDown removes them after a test and also
// between the cases of the table.
const wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const wchar_t kClients[] = L"Software\\Clients\\StartMenuInternet\\";
const wchar_t kFolder[] = L"C:\\kaju-browsers";

// Writes the key's unnamed default value, creating missing parent keys on the way. A failed ASSERT
// leaves this helper but not the calling test, which goes on to its own comparison.
void SetDefault(const std::wstring &key, const std::wstring &text)
{
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &opened, nullptr));
    // The size is in bytes and counts the terminating null.
    RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

std::wstring MakeProgram(const wchar_t *name)
{
    // Fails harmlessly when the folder is already there, as on the second and third call.
    CreateDirectoryW(kFolder, nullptr);
    std::wstring path = std::wstring(kFolder) + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    return path;
}

class BrowserExecutablesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The App Paths keys go one by one, but Software\Clients goes whole, with whatever else
        // the current user had under it.
        for (const wchar_t *name : {L"chrome.exe", L"opera.exe", L"msedge.exe"})
            RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + name).c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Clients");
    }
};

TEST_F(BrowserExecutablesTest, FindsTheRegisteredProgramThatExists)
{
    const std::wstring chrome = MakeProgram(L"chrome.exe");
    const std::wstring opera = MakeProgram(L"launcher.exe");
    const std::wstring edge = MakeProgram(L"msedge.exe");
    // The groups used are 3 for Chrome, 4 for Opera and 5 for Edge. In the fourth case
    // gone\chrome.exe does not exist, so the command "C:\kaju-browsers\chrome.exe"
    // --single-argument decides, and its quotes and argument must be stripped. The key there has a
    // suffix after "Google Chrome" and still counts, while "Chromium" does not.
    struct Case {
        const char *what;
        const wchar_t *program;   // its name under App Paths
        std::wstring appPath;     // App Paths\<program> default value; empty: none
        std::wstring clientKey;   // StartMenuInternet entry; empty: none
        std::wstring clientCommand;
        int group;
        std::wstring expected;
    } cases[] = {
        {"nothing registered", L"chrome.exe", L"", L"", L"", 3, L""},
        {"App Paths names the program", L"chrome.exe", chrome, L"", L"", 3, chrome},
        {"App Paths quoted", L"chrome.exe", L"\"" + chrome + L"\"", L"", L"", 3, chrome},
        {"App Paths names a missing file: the browsers' entry", L"chrome.exe",
         std::wstring(kFolder) + L"\\gone\\chrome.exe", L"Google Chrome.ABC123",
         L"\"" + chrome + L"\" --single-argument", 3, chrome},
        {"only an entry among the web browsers", L"opera.exe", L"", L"OperaStable", L"\"" + opera + L"\" --flag", 4,
         opera},
        {"an entry of another browser", L"chrome.exe", L"", L"Chromium", L"\"" + chrome + L"\"", 3, L""},
        {"an entry whose program is missing", L"msedge.exe", L"", L"Microsoft Edge",
         std::wstring(kFolder) + L"\\none.exe", 5, L""},
        {"the program of another browser", L"msedge.exe", edge, L"", L"", 4, L""},
    };
    for (const Case &c : cases) {
        // Without this, the previous case's registration could answer for the present one.
        TearDown();
        if (!c.appPath.empty())
            SetDefault(std::wstring(kAppPaths) + c.program, c.appPath);
        if (!c.clientKey.empty())
            SetDefault(std::wstring(kClients) + c.clientKey + L"\\shell\\open\\command", c.clientCommand);
        EXPECT_EQ(c.expected, FindBrowserExecutable(c.group)) << c.what;
    }
}

TEST_F(BrowserExecutablesTest, GroupsOutsideTheFiveFindNothing)
{
    // 0 and 6 lie just outside the valid range 1 to 5.
    EXPECT_EQ(L"", FindBrowserExecutable(0));
    EXPECT_EQ(L"", FindBrowserExecutable(6));
}

// Wine registers its own Internet Explorer under App Paths, as Windows does.
TEST_F(BrowserExecutablesTest, FindsTheSystemsInternetExplorer)
{
    const std::wstring ie = FindBrowserExecutable(1);
    ASSERT_FALSE(ie.empty());
    EXPECT_NE(std::wstring::npos, ie.find(L"iexplore.exe")) << std::string(ie.begin(), ie.end());
}

} // namespace
