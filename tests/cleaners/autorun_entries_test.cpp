// The autostart list read from real sources of a 64-bit (WOW64) prefix, and
// the moves that disable, enable and delete entries, without a window.
#include "AutorunFixture.h"
#include "cleaners/AutorunMoves.h"
#include "cleaners/AutorunSources.h"
#include "core/FilesAndFolders.h"
#include <gtest/gtest.h>
#include <shlobj.h>

using namespace autoruntest;

namespace {

std::string Narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

const AutorunEntry *Find(const std::vector<AutorunEntry> &entries, const std::wstring &name,
                         const std::wstring &location, bool enabled)
{
    for (const AutorunEntry &e : entries)
        if (e.name == name && e.location == location && e.enabled == enabled)
            return &e;
    return nullptr;
}

std::vector<AutorunEntry> ListNow()
{
    ProcessSnapshot processes;
    processes.Take();
    return ListAutorunEntries(processes, L"Services");
}

std::wstring Startup(int csidl)
{
    return ShellDir(csidl);
}

std::wstring Adcu()
{
    return ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADCU";
}

std::wstring Adau()
{
    return ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADAU";
}

class AutorunEntriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_setupProblems = SeedAllSources();
        s_target = StartTarget(RunningTarget(), s_setupProblems);
    }
    void SetUp() override
    {
        ASSERT_EQ(s_setupProblems, "") << "the seed is incomplete";
    }
    static void TearDownTestSuite()
    {
        if (s_target) {
            TerminateProcess(s_target, 0);
            CloseHandle(s_target);
        }
    }
    static HANDLE s_target;
    static std::string s_setupProblems;
};
HANDLE AutorunEntriesTest::s_target = nullptr;
std::string AutorunEntriesTest::s_setupProblems;

struct ExpectedRow {
    const wchar_t *name;
    const wchar_t *location;
    bool enabled;
    AutorunStatus status;
    std::wstring launchPath;
    const wchar_t *description;
    const wchar_t *publisher;
};

TEST_F(AutorunEntriesTest, SeededSourcesGiveTheExpectedRows)
{
    const std::wstring running = RunningTarget(), idle = IdleTarget();
    const std::wstring startup = Startup(CSIDL_STARTUP);
    const wchar_t *desc = L"Kaju autostart target", *pub = L"Kaju Test Publisher";
    const AutorunStatus R = AutorunStatus::Running, N = AutorunStatus::NotRunning, V = AutorunStatus::NotValid,
                        U = AutorunStatus::Unknown;
    const ExpectedRow rows[] = {
        {L"Kaju Running", L"Registry: HKCU Run", true, R, L"\"" + running + L"\" /tray", desc, pub},
        {L"Kaju Missing", L"Registry: HKCU Run", true, V, L"C:\\Nowhere\\gone.exe", L"", L""},
        {L"Kaju Running", L"Registry: HKCU Run", false, R, running, desc, pub},
        {L"Kaju Disabled", L"Registry: HKCU Run", false, N, idle, desc, pub},
        {L"Kaju Expand", L"Registry: HKLM Run", true, N, L"%KAJU_IDLE%\\idle_target.exe -q", desc, pub},
        {L"Kaju Once", L"Registry: HKCU RunOnce", true, N, idle, desc, pub},
        {L"Kaju Machine Once", L"Registry: HKLM RunOnce", true, N, idle, desc, pub},
        {L"Kaju Policy", L"Registry: HKCU Explorer Run", true, N, idle, desc, pub},
        {L"Kaju Tray.lnk", L"Current User Startup", true, R, running, desc, pub},
        {L"notes.txt", L"Current User Startup", true, U, startup + L"\\notes.txt", L"", L""},
        {L"Kaju Common.lnk", L"All Users Startup", true, N, idle, desc, pub},
        {L"Kaju Parked.lnk", L"Current User Startup", false, N, idle, desc, pub},
        {L"Kaju Auto Service", L"Services", true, N, idle, L"Seeded service", pub},
        {L"Kaju Off Service", L"Services", false, V, L"C:\\Nowhere\\svc.exe", L"", L""},
    };
    std::vector<AutorunEntry> entries = ListNow();
    for (const ExpectedRow &row : rows) {
        SCOPED_TRACE(Narrow(row.name) + " / " + Narrow(row.location));
        const AutorunEntry *e = Find(entries, row.name, row.location, row.enabled);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Narrow(e->launchPath), Narrow(row.launchPath));
        EXPECT_EQ(e->status, row.status);
        EXPECT_EQ(Narrow(e->description), Narrow(row.description));
        EXPECT_EQ(Narrow(e->publisher), Narrow(row.publisher));
    }
    // Not entries: the default value, blank data, a hidden file, the 64-bit
    // view of HKLM, and every service of Wine itself (Microsoft's).
    for (const AutorunEntry &e : entries) {
        EXPECT_FALSE(e.name.empty());
        EXPECT_NE(e.name, L"Kaju Blank");
        EXPECT_NE(e.name, L"hidden.lnk");
        EXPECT_NE(e.name, L"Kaju Native Only");
        if (e.location == L"Services") {
            EXPECT_TRUE(e.name == L"Kaju Auto Service" || e.name == L"Kaju Off Service") << Narrow(e.name);
        }
    }
}

TEST_F(AutorunEntriesTest, RegistryRowsFollowTheSourceTableOrder)
{
    std::vector<AutorunEntry> entries = ListNow();
    std::vector<std::wstring> order;
    for (const AutorunEntry &e : entries)
        if (e.name.rfind(L"Kaju", 0) == 0 && order.size() < 4)
            order.push_back(e.name + (e.enabled ? L"+" : L"-"));
    // Real HKCU Run first, then its mirror.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2].back(), L'-');
    EXPECT_EQ(order[0].back(), L'+');
}

// A disable followed by an enable puts back exactly what was there.
TEST_F(AutorunEntriesTest, RunValueRoundTripKeepsNameTypeAndData)
{
    const std::wstring mirror = std::wstring(MirrorRoot) + L"\\HKLM\\Run";
    RawValue before = GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand");
    ASSERT_TRUE(before.exists);
    ASSERT_EQ(before.type, (DWORD)REG_EXPAND_SZ);
    const AutorunEntry *entry = nullptr;
    std::vector<AutorunEntry> entries = ListNow();
    entry = Find(entries, L"Kaju Expand", L"Registry: HKLM Run", true);
    ASSERT_NE(entry, nullptr);

    ASSERT_TRUE(DisableAutorunEntry(*entry));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand").exists);
    RawValue parked = GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Expand");
    EXPECT_EQ(parked.type, (DWORD)REG_EXPAND_SZ);
    EXPECT_EQ(parked.bytes, before.bytes);
    entries = ListNow();
    entry = Find(entries, L"Kaju Expand", L"Registry: HKLM Run", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->launchPath, L"%KAJU_IDLE%\\idle_target.exe -q");

    ASSERT_TRUE(EnableAutorunEntry(*entry));
    RawValue after = GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand");
    EXPECT_EQ(after.type, (DWORD)REG_EXPAND_SZ);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Expand").exists);
    // The 64-bit view was never touched.
    EXPECT_TRUE(GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Native Only", KEY_WOW64_64KEY).exists);
}

TEST_F(AutorunEntriesTest, StartupShortcutRoundTripsThroughTheMirrorFolders)
{
    struct Case {
        const wchar_t *name;
        int csidl;
        const wchar_t *label;
        std::wstring mirror;
    } cases[] = {
        {L"Kaju Tray.lnk", CSIDL_STARTUP, L"Current User Startup", Adcu()},
        {L"Kaju Common.lnk", CSIDL_COMMON_STARTUP, L"All Users Startup", Adau()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        std::wstring real = Startup(c.csidl) + L"\\" + c.name, parked = c.mirror + L"\\" + c.name;
        std::vector<BYTE> bytes = FileBytes(real);
        ASSERT_FALSE(bytes.empty());
        std::vector<AutorunEntry> entries = ListNow();
        const AutorunEntry *entry = Find(entries, c.name, c.label, true);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(DisableAutorunEntry(*entry));
        EXPECT_FALSE(Exists(real));
        EXPECT_EQ(FileBytes(parked), bytes);
        entries = ListNow();
        entry = Find(entries, c.name, c.label, false);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(EnableAutorunEntry(*entry));
        EXPECT_FALSE(Exists(parked));
        EXPECT_EQ(FileBytes(real), bytes);
    }
}

TEST_F(AutorunEntriesTest, ServiceRoundTripSwitchesTheStartMode)
{
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *entry = Find(entries, L"Kaju Auto Service", L"Services", true);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(ServiceStart(L"KajuAutoSvc"), 2u);
    ASSERT_TRUE(DisableAutorunEntry(*entry));
    EXPECT_EQ(ServiceStart(L"KajuAutoSvc"), 4u);
    entries = ListNow();
    entry = Find(entries, L"Kaju Auto Service", L"Services", false);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(EnableAutorunEntry(*entry));
    EXPECT_EQ(ServiceStart(L"KajuAutoSvc"), 2u);
    // A service is never deleted.
    EXPECT_FALSE(DeleteAutorunEntry(*entry));
    EXPECT_EQ(ServiceStart(L"KajuAutoSvc"), 2u);
}

// A move that cannot happen leaves the entry where it was and says so.
TEST_F(AutorunEntriesTest, FailedMovesLeaveEverythingInPlace)
{
    std::wstring startup = Startup(CSIDL_STARTUP);
    MakeShortcut(startup + L"\\Kaju Clash.lnk", IdleTarget());
    SHCreateDirectoryExW(nullptr, Adcu().c_str(), nullptr);
    WriteFileBytes(Adcu() + L"\\Kaju Clash.lnk", "older");
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *clash = Find(entries, L"Kaju Clash.lnk", L"Current User Startup", true);
    ASSERT_NE(clash, nullptr);
    std::vector<BYTE> bytes = FileBytes(startup + L"\\Kaju Clash.lnk");
    EXPECT_FALSE(DisableAutorunEntry(*clash));
    EXPECT_EQ(FileBytes(startup + L"\\Kaju Clash.lnk"), bytes);
    EXPECT_EQ(FileBytes(Adcu() + L"\\Kaju Clash.lnk"), (std::vector<BYTE>{'o', 'l', 'd', 'e', 'r'}));

    // Enabling a value that has left the mirror creates nothing.
    AutorunEntry stale;
    stale.name = L"Kaju Gone";
    stale.location = L"Registry: HKCU Run";
    stale.launchPath = L"C:\\x.exe";
    EXPECT_FALSE(EnableAutorunEntry(stale));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Gone").exists);
}

TEST_F(AutorunEntriesTest, DeleteTakesTheEntryFromWhereItsCheckSaysItIs)
{
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin", REG_SZ, L"a.exe");
    SetValue(HKEY_CURRENT_USER, std::wstring(MirrorRoot) + L"\\HKCU\\Run", L"Kaju Twin", REG_SZ, L"b.exe");
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *disabled = Find(entries, L"Kaju Twin", L"Registry: HKCU Run", false);
    ASSERT_NE(disabled, nullptr);
    EXPECT_TRUE(DeleteAutorunEntry(*disabled));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").exists);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, std::wstring(MirrorRoot) + L"\\HKCU\\Run", L"Kaju Twin").exists);
    const AutorunEntry *enabled = Find(entries, L"Kaju Twin", L"Registry: HKCU Run", true);
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(DeleteAutorunEntry(*enabled));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").exists);
    EXPECT_FALSE(DeleteAutorunEntry(*enabled));

    MakeShortcut(Adcu() + L"\\Kaju Drop.lnk", IdleTarget());
    entries = ListNow();
    const AutorunEntry *parked = Find(entries, L"Kaju Drop.lnk", L"Current User Startup", false);
    ASSERT_NE(parked, nullptr);
    EXPECT_TRUE(DeleteAutorunEntry(*parked));
    EXPECT_FALSE(Exists(Adcu() + L"\\Kaju Drop.lnk"));
}

TEST(AutorunDirectories, CreateDirectoryRecursiveMakesMissingParents)
{
    std::wstring deep = L"C:\\kaju_dirs\\a\\b\\c";
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str()));
    EXPECT_TRUE(Exists(deep));
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str()));
    EXPECT_FALSE(CreateDirectoryRecursive(L"Q:\\no\\drive"));
}

} // namespace
