// The autostart list read from real sources of a 64-bit (WOW64) prefix, and
// the moves that disable, enable and delete entries, without a window.
#include "AutorunFixture.h"
#include "cleaners/AutorunMoves.h"
#include "cleaners/AutorunSources.h"
#include "core/FilesAndFolders.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>

using namespace autoruntest;

namespace {

// Cuts each wide character down to one char, which is enough for the ASCII names and paths used
// here and makes failure messages readable. Two texts that differ only in the high byte of a
// character would compare equal.
std::string Narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

// Name alone is not unique: "Kaju Running" is listed both enabled and disabled under one location,
// so all three fields must match. The result points into the given vector and dangles once that
// vector is reassigned, which is why the tests search again after each new listing.
const AutorunEntry *Find(const std::vector<AutorunEntry> &entries, const std::wstring &name,
                         const std::wstring &location, bool enabled)
{
    for (const AutorunEntry &e : entries)
        if (e.name == name && e.location == location && e.enabled == enabled)
            return &e;
    return nullptr;
}

// Takes a new process snapshot for every listing, so Running and NotRunning reflect this moment
// and not an earlier call.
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

// Where a disabled shortcut of the current user's Startup folder is parked; the round trip test
// below expects the file here under its unchanged name.
std::wstring Adcu()
{
    return ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADCU";
}

// The counterpart of Adcu() for shortcuts from the All Users Startup folder. It too lies under the
// current user's APPDATA.
std::wstring Adau()
{
    return ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADAU";
}

// The sources are seeded once for the suite, so the tests share one registry and one set of
// folders. A test that moves a seeded entry has to move it back, or the tests that expect the
// seeded rows fail.
class AutorunEntriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Problems are only collected here and judged in SetUp(), where a fatal assertion keeps
        // the test body from running on an incomplete seed.
        s_setupProblems = SeedAllSources();
        s_target = StartTarget(RunningTarget(), s_setupProblems);
    }
    void SetUp() override
    {
        ASSERT_EQ(s_setupProblems, "") << "the seed is incomplete";
    }
    static void TearDownTestSuite()
    {
        // The handle is null when the target did not start. Otherwise the process has to be ended
        // here, as closing its handle alone would leave it running.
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

// One row of the expected list. launchPath is an owning string because most of its values are put
// together at run time; the other texts are literals.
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
    // launchPath is the command as stored, while the status comes from the program behind it: the
    // quoted path with /tray still counts as Running, and the %KAJU_IDLE% text stays unexpanded
    // yet is NotRunning, not NotValid. A shortcut shows its target instead of its own path, and a
    // plain file such as notes.txt shows itself with status Unknown.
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
        // Fatal because the checks below dereference the row; the trace above names the one that
        // is missing.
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
        // Works as a whitelist: one unfiltered service of the system is enough to fail, whatever
        // its name.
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
    // HKCU Run holds two enabled rows, Kaju Running and Kaju Missing, so index 2 is the first row
    // from the mirror. Another enabled Kaju value seeded in HKCU Run would shift this and break
    // the check.
    EXPECT_EQ(order[2].back(), L'-');
    EXPECT_EQ(order[0].back(), L'+');
}

// A disable followed by an enable puts back exactly what was there.
TEST_F(AutorunEntriesTest, RunValueRoundTripKeepsNameTypeAndData)
{
    // The mirror of a machine-wide key also lives under HKEY_CURRENT_USER; the HKLM part is just a
    // piece of its path.
    const std::wstring mirror = std::wstring(MirrorRoot) + L"\\HKLM\\Run";
    RawValue before = GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand");
    ASSERT_TRUE(before.exists);
    // The seed must be REG_EXPAND_SZ for this test to mean anything: with REG_SZ a move that loses
    // the type would go unnoticed.
    ASSERT_EQ(before.type, (DWORD)REG_EXPAND_SZ);
    const AutorunEntry *entry = nullptr;
    std::vector<AutorunEntry> entries = ListNow();
    entry = Find(entries, L"Kaju Expand", L"Registry: HKLM Run", true);
    ASSERT_NE(entry, nullptr);

    ASSERT_TRUE(DisableAutorunEntry(*entry));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand").exists);
    RawValue parked = GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Expand");
    EXPECT_EQ(parked.type, (DWORD)REG_EXPAND_SZ);
    // Raw bytes are compared, so an expanded variable or a changed terminator would show, not only
    // a different text.
    EXPECT_EQ(parked.bytes, before.bytes);
    // Assigning the new list invalidates the old entry pointer. The disabled row found next is
    // also the one EnableAutorunEntry needs, since it describes the parked value.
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
        // Each Startup folder has its own mirror, so a file parked from one cannot be brought back
        // into the other.
        std::wstring mirror;
    } cases[] = {
        {L"Kaju Tray.lnk", CSIDL_STARTUP, L"Current User Startup", Adcu()},
        {L"Kaju Common.lnk", CSIDL_COMMON_STARTUP, L"All Users Startup", Adau()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        std::wstring real = Startup(c.csidl) + L"\\" + c.name, parked = c.mirror + L"\\" + c.name;
        // The contents are taken before the move and compared on both sides of it, which shows
        // that the shortcut itself was moved and not rebuilt. The check for empty bytes guards
        // against comparing nothing with nothing.
        std::vector<BYTE> bytes = FileBytes(real);
        ASSERT_FALSE(bytes.empty());
        std::vector<AutorunEntry> entries = ListNow();
        const AutorunEntry *entry = Find(entries, c.name, c.label, true);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(DisableAutorunEntry(*entry));
        EXPECT_FALSE(Exists(real));
        EXPECT_EQ(FileBytes(parked), bytes);
        // The parked file must be listed under its original location label, only disabled; that
        // label is what tells enabling which Startup folder to return it to.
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
    // Start values follow the service manager: 2 is automatic, 4 is disabled. Unlike Run values
    // and shortcuts, a service stays in place and only this number changes, from 2 to 4 and back
    // to 2.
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
    // Sets up a name clash: the live shortcut and an "older" file in the mirror share one file
    // name, so disabling has no free place to move to.
    MakeShortcut(startup + L"\\Kaju Clash.lnk", IdleTarget());
    // The mirror folder may not exist yet, and the clashing file cannot be written without it.
    SHCreateDirectoryExW(nullptr, Adcu().c_str(), nullptr);
    WriteFileBytes(Adcu() + L"\\Kaju Clash.lnk", "older");
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *clash = Find(entries, L"Kaju Clash.lnk", L"Current User Startup", true);
    ASSERT_NE(clash, nullptr);
    std::vector<BYTE> bytes = FileBytes(startup + L"\\Kaju Clash.lnk");
    EXPECT_FALSE(DisableAutorunEntry(*clash));
    // Both sides are checked, since a refused move must neither take the live shortcut nor
    // overwrite the parked file.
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
    // The two sides get different data under one name, so the listing has an enabled and a
    // disabled Kaju Twin with the same location. Only the enabled flag tells DeleteAutorunEntry
    // which one to remove.
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin", REG_SZ, L"a.exe");
    SetValue(HKEY_CURRENT_USER, std::wstring(MirrorRoot) + L"\\HKCU\\Run", L"Kaju Twin", REG_SZ, L"b.exe");
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *disabled = Find(entries, L"Kaju Twin", L"Registry: HKCU Run", false);
    ASSERT_NE(disabled, nullptr);
    EXPECT_TRUE(DeleteAutorunEntry(*disabled));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").exists);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, std::wstring(MirrorRoot) + L"\\HKCU\\Run", L"Kaju Twin").exists);
    // Still searched in the first listing: the deletion changed the registry, not this vector, so
    // its rows and pointers stay usable.
    const AutorunEntry *enabled = Find(entries, L"Kaju Twin", L"Registry: HKCU Run", true);
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(DeleteAutorunEntry(*enabled));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").exists);
    // The row now describes a value that is gone, and deleting it again has to report failure
    // instead of success.
    EXPECT_FALSE(DeleteAutorunEntry(*enabled));

    // Placed straight into the mirror, with no disable before it, to show that a parked file is
    // listed and deleted from there on its own.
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
    // An already existing folder counts as success, so callers need not check first; only a path
    // that cannot be made, such as one on a missing drive, gives false.
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str()));
    EXPECT_FALSE(CreateDirectoryRecursive(L"Q:\\no\\drive"));
}

} // namespace

// Another command of the same name on the other side of a move is never lost
// unasked: with no one to ask the move is refused, a "no" keeps both, a "yes"
// replaces it after the user saw both commands.
TEST_F(AutorunEntriesTest, MovesReplaceACommandOfTheSameNameOnlyWhenTheUserSaysSo)
{
    const std::wstring mirror = std::wstring(MirrorRoot) + L"\\HKCU\\Run";
    const std::wstring live = L"C:\\live.exe", parked = L"C:\\parked.exe";
    // NoOneAsked stands for a call without a question callback, which must end like No: the move
    // fails and both commands stay.
    enum Answer { NoOneAsked, No, Yes };
    const struct {
        const char *what;
        bool enable;
        Answer answer;
        const wchar_t *runAfter;    // null: no value
        const wchar_t *mirrorAfter;
    } cases[] = {
        {"enable, no one to ask", true, NoOneAsked, live.c_str(), parked.c_str()},
        {"enable, the user says no", true, No, live.c_str(), parked.c_str()},
        {"enable, the user says yes", true, Yes, parked.c_str(), nullptr},
        {"disable, no one to ask", false, NoOneAsked, live.c_str(), parked.c_str()},
        {"disable, the user says no", false, No, live.c_str(), parked.c_str()},
        {"disable, the user says yes", false, Yes, nullptr, live.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are written anew in every round, because a Yes round removes one and
        // overwrites the other.
        SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Same Name", REG_SZ, live);
        SetValue(HKEY_CURRENT_USER, mirror, L"Kaju Same Name", REG_SZ, parked);
        std::vector<AutorunEntry> entries = ListNow();
        // The row to act on is in the opposite state to the action: enabling starts from the
        // disabled row, disabling from the enabled one.
        const AutorunEntry *entry = Find(entries, L"Kaju Same Name", L"Registry: HKCU Run", !c.enable);
        ASSERT_NE(entry, nullptr);
        std::vector<std::pair<std::wstring, std::wstring>> questions;
        // Records what it was asked before answering, so the number of questions and the order of
        // the two commands can be checked after the move.
        ReplaceCommandQuestion ask = [&](const std::wstring &existing, const std::wstring &moving) {
            questions.emplace_back(existing, moving);
            return c.answer == Yes;
        };
        if (c.answer == NoOneAsked)
            ask = nullptr;
        const bool moved =
            c.enable ? EnableAutorunEntry(*entry, nullptr, ask) : DisableAutorunEntry(*entry, nullptr, ask);
        EXPECT_EQ(moved, c.answer == Yes);
        if (c.answer != NoOneAsked) {
            // Exactly one question per move. The first command is the one at the destination,
            // which would be lost: live.exe when enabling, parked.exe when disabling.
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].first, c.enable ? live : parked) << "the command that would be replaced";
            EXPECT_EQ(questions[0].second, c.enable ? parked : live) << "the command that would take its place";
        }
        // Both pairs must have the same type to share one braced list, hence mirror.c_str(). A
        // null second member means that the value must be absent.
        for (const auto &place : {std::make_pair(RunKey, c.runAfter), std::make_pair(mirror.c_str(), c.mirrorAfter)}) {
            RawValue value = GetValue(HKEY_CURRENT_USER, place.first, L"Kaju Same Name");
            EXPECT_EQ(value.exists, place.second != nullptr) << testing::PrintToString(std::wstring(place.first));
            if (place.second)
                EXPECT_EQ(value.bytes, TextBytes(place.second)) << testing::PrintToString(std::wstring(place.first));
        }
        DeleteRunValue(HKEY_CURRENT_USER, RunKey, L"Kaju Same Name");
        DeleteRunValue(HKEY_CURRENT_USER, mirror.c_str(), L"Kaju Same Name");
    }
    // The same command on both sides is no other command: nothing is asked.
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Same Name", REG_SZ, live);
    SetValue(HKEY_CURRENT_USER, mirror, L"Kaju Same Name", REG_SZ, live);
    std::vector<AutorunEntry> entries = ListNow();
    const AutorunEntry *entry = Find(entries, L"Kaju Same Name", L"Registry: HKCU Run", false);
    ASSERT_NE(entry, nullptr);
    bool asked = false;
    // The callback would answer yes, so the move succeeds whether or not it is called; the asked
    // flag is what proves that no question came up.
    EXPECT_TRUE(
        EnableAutorunEntry(*entry, nullptr, [&](const std::wstring &, const std::wstring &) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Same Name").bytes, TextBytes(live));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Same Name").exists);
    DeleteRunValue(HKEY_CURRENT_USER, RunKey, L"Kaju Same Name");
}

// When the source value cannot be deleted the move is undone: the source keeps
// its command and type, the target gets back what it held (or nothing), so
// the entry is never listed twice.
TEST_F(AutorunEntriesTest, AMoveWhoseSourceCannotBeDeletedIsUndone)
{
    // Keys of the test's own, outside the Run keys, so a half-finished move here cannot show up in
    // an autostart listing.
    const std::wstring source = L"SOFTWARE\\Kaju Move Test\\Source", target = L"SOFTWARE\\Kaju Move Test\\Target";
    // Deletes nothing and reports failure. MoveRunValue has already copied the value when it tries
    // to delete the source, so this drives it into its undo path.
    const RunValueSourceDelete failing = [](CRegistry &, LPCWSTR) { return false; };
    const struct {
        const char *what;
        const wchar_t *targetBefore;   // null: no value of that name
        bool replaceExisting;
    } cases[] = {
        {"nothing in the target", nullptr, false},
        {"another command in the target, replaced", L"C:\\other.exe", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Source and target differ in type as well as text: REG_EXPAND_SZ here, REG_SZ below. An
        // undo that restored the old text but kept the moved value's type would be caught.
        SetValue(HKEY_CURRENT_USER, source, L"Kaju Move", REG_EXPAND_SZ, L"%KAJU_IDLE%\\idle_target.exe");
        if (c.targetBefore)
            SetValue(HKEY_CURRENT_USER, target, L"Kaju Move", REG_SZ, c.targetBefore);
        EXPECT_FALSE(MoveRunValue(HKEY_CURRENT_USER, HKEY_CURRENT_USER, source.c_str(), target.c_str(), L"Kaju Move",
                                  c.replaceExisting, nullptr, failing));
        RawValue kept = GetValue(HKEY_CURRENT_USER, source, L"Kaju Move");
        EXPECT_TRUE(kept.exists);
        EXPECT_EQ(kept.type, (DWORD)REG_EXPAND_SZ);
        EXPECT_EQ(kept.bytes, TextBytes(L"%KAJU_IDLE%\\idle_target.exe"));
        RawValue back = GetValue(HKEY_CURRENT_USER, target, L"Kaju Move");
        // With an empty target the undo has to remove the copy; with other.exe there it has to
        // write that command back.
        EXPECT_EQ(back.exists, c.targetBefore != nullptr) << "no copy of the moved command stays behind";
        if (c.targetBefore) {
            EXPECT_EQ(back.type, (DWORD)REG_SZ);
            EXPECT_EQ(back.bytes, TextBytes(c.targetBefore));
        }
        DeleteRunValue(HKEY_CURRENT_USER, source.c_str(), L"Kaju Move");
        DeleteRunValue(HKEY_CURRENT_USER, target.c_str(), L"Kaju Move");
    }
    // The same move with the real deletion goes through whole.
    SetValue(HKEY_CURRENT_USER, source, L"Kaju Move", REG_SZ, L"C:\\moved.exe");
    EXPECT_TRUE(MoveRunValue(HKEY_CURRENT_USER, HKEY_CURRENT_USER, source.c_str(), target.c_str(), L"Kaju Move", false));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, source, L"Kaju Move").exists);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, target, L"Kaju Move").bytes, TextBytes(L"C:\\moved.exe"));
    DeleteRunValue(HKEY_CURRENT_USER, target.c_str(), L"Kaju Move");
}

namespace {

// Copies a file into the real System32 (redirection off) or SysWOW64.
bool PlaceProgram(const std::wstring &source, const std::wstring &target, bool realSystem32)
{
    PVOID old = nullptr;
    if (realSystem32 && !Wow64DisableWow64FsRedirection(&old))
        return false;
    BOOL copied = CopyFileW(source.c_str(), target.c_str(), FALSE);
    // Reverted whether or not the copy worked. Redirection is a per-thread setting, and leaving it
    // off would make later calls of this thread see the real System32.
    if (realSystem32)
        Wow64RevertWow64FsRedirection(old);
    return copied != FALSE;
}

AutorunStatus StatusOf(const std::vector<AutorunEntry> &entries, const std::wstring &name, const std::wstring &location)
{
    const AutorunEntry *entry = Find(entries, name, location, true);
    // A missing row gives Unknown, which the test below never expects, so it fails as a wrong
    // status instead of dereferencing null. Only enabled rows are looked up.
    return entry ? entry->status : AutorunStatus::Unknown;
}

} // namespace

// On 64-bit Windows the system starts Run entries and 64-bit services
// without file-system redirection: a program that only the real System32
// holds is valid, and "Remove All Not Valid" must not take it.
TEST_F(AutorunEntriesTest, ProgramsOfEitherViewAreValid)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    // The test needs a 32-bit process on a 64-bit system, the case in which the name system32
    // leads to two different folders.
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system has one view only";
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring system32 = std::wstring(windows) + L"\\system32\\";
    ASSERT_TRUE(PlaceProgram(IdleTarget(), system32 + L"kaju64only.exe", true));
    ASSERT_TRUE(PlaceProgram(IdleTarget(), std::wstring(windows) + L"\\SysWOW64\\kaju32only.exe", false));
    // The point of the setup: this process cannot see the file by its plain path, so a NotRunning
    // status below can only come from looking into the real System32 as well.
    ASSERT_FALSE(Exists(system32 + L"kaju64only.exe")) << "this process sees the real System32";
    struct Case {
        const wchar_t *name;
        std::wstring command;
        AutorunStatus status;
    } cases[] = {
        {L"Kaju Native Program", system32 + L"kaju64only.exe -tray", AutorunStatus::NotRunning},
        {L"Kaju WOW Program", system32 + L"kaju32only.exe", AutorunStatus::NotRunning},
        {L"Kaju Missing Program", system32 + L"kajunowhere.exe", AutorunStatus::NotValid},
    };
    for (const Case &c : cases)
        SetValue(HKEY_CURRENT_USER, RunKey, c.name, REG_SZ, c.command);
    // A 64-bit service (no WOW64 flag) whose image lives in the real System32.
    const std::wstring service = L"SYSTEM\\CurrentControlSet\\Services\\KajuNativeSvc";
    // Type 16 is a service with a process of its own and Start 2 is automatic, which makes the row
    // an enabled one that StatusOf can find.
    SetDword(HKEY_LOCAL_MACHINE, service, L"Type", 16, KEY_WOW64_64KEY);
    SetDword(HKEY_LOCAL_MACHINE, service, L"Start", 2, KEY_WOW64_64KEY);
    SetValue(HKEY_LOCAL_MACHINE, service, L"ImagePath", REG_EXPAND_SZ, L"%SystemRoot%\\system32\\kaju64only.exe",
             KEY_WOW64_64KEY);
    SetValue(HKEY_LOCAL_MACHINE, service, L"DisplayName", REG_SZ, L"Kaju Native Service", KEY_WOW64_64KEY);

    std::vector<AutorunEntry> entries = ListNow();
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        EXPECT_EQ(StatusOf(entries, c.name, L"Registry: HKCU Run"), c.status);
        // Removed inside the loop, after a check that is not fatal, so a wrong status does not
        // leave the value behind for later tests.
        DeleteRunValue(HKEY_CURRENT_USER, RunKey, c.name);
    }
    EXPECT_EQ(StatusOf(entries, L"Kaju Native Service", L"Services"), AutorunStatus::NotRunning);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, service.c_str(), KEY_WOW64_64KEY, 0);
}

namespace {

// Returns owner and access list as raw bytes that can be compared before and after an action. The
// key must be open with READ_CONTROL. Failure gives an empty vector, so callers check the first
// result for emptiness; two failed reads would otherwise look like unchanged permissions.
std::vector<BYTE> KeySecurity(HKEY key)
{
    DWORD size = 0;
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // The first call has no buffer and serves only to learn the size that the second one needs.
    RegGetKeySecurity(key, what, nullptr, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || RegGetKeySecurity(key, what, bytes.data(), &size) != ERROR_SUCCESS)
        bytes.clear();
    return bytes;
}

} // namespace

// Listing services reads what can be read: a key that denies reading keeps
// its owner and permissions and shows as unreadable.
TEST_F(AutorunEntriesTest, ListingLeavesAServiceKeyThatDeniesReadingAsItIs)
{
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\KajuClosedSvc";
    SetDword(HKEY_LOCAL_MACHINE, path, L"Type", 16, KEY_WOW64_64KEY);
    SetDword(HKEY_LOCAL_MACHINE, path, L"Start", 2, KEY_WOW64_64KEY);
    SetValue(HKEY_LOCAL_MACHINE, path, L"ImagePath", REG_SZ, IdleTarget(), KEY_WOW64_64KEY);
    SetValue(HKEY_LOCAL_MACHINE, path, L"DisplayName", REG_SZ, L"Kaju Closed Service", KEY_WOW64_64KEY);
    HKEY key = nullptr;
    // Opened before the access list is closed: a handle keeps the rights granted when it was
    // opened, so this one can still read the security and change it back later.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    // An empty access list: nobody may read the key; its owner may still
    // read and change its permissions.
    SECURITY_DESCRIPTOR closed;
    InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
    ACL emptyAcl;
    InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
    SetSecurityDescriptorDacl(&closed, TRUE, &emptyAcl, FALSE);
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &closed), ERROR_SUCCESS);
    std::vector<BYTE> before = KeySecurity(key);
    ASSERT_FALSE(before.empty());
    HKEY probe = nullptr;
    // Tries what the listing would need. If reading still succeeds, the empty access list has no
    // effect here and the test could prove nothing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &probe) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        RegCloseKey(key);
        GTEST_SKIP() << "this registry does not enforce a key's access list";
    }
    std::vector<AutorunEntry> entries = ListNow();
    EXPECT_EQ(KeySecurity(key), before);
    const AutorunEntry *row = nullptr;
    for (const AutorunEntry &e : entries)
        if (e.isService && e.serviceKey == L"KajuClosedSvc")
            row = &e;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->status, AutorunStatus::Unknown);
    EXPECT_EQ(row->description, AutorunUnreadableServiceText);
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    // A null access list is the opposite of an empty one: it grants everyone full access. It is
    // set so that the key can be deleted again.
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
    RegCloseKey(key);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

// Disabling a service writes its Start value with the access its key
// grants: a service key that refuses writing (as Windows' own do) is never
// taken over, and its owner and permissions stay as they were.
TEST_F(AutorunEntriesTest, AServiceKeyThatRefusesWritingIsNeverTakenOver)
{
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\KajuLockedSvc";
    SetDword(HKEY_LOCAL_MACHINE, path, L"Type", 16, KEY_WOW64_64KEY);
    SetDword(HKEY_LOCAL_MACHINE, path, L"Start", 2, KEY_WOW64_64KEY);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR readOnly = nullptr, open = nullptr;
    // Everyone may read the key and nothing more. The P flag blocks inherited entries, which could
    // otherwise bring write access back in.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                     nullptr));
    // The same form with full access for everyone, used for the second half of the test and for
    // deleting the key at the end.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1, &open,
                                                                     nullptr));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
    const std::vector<BYTE> before = KeySecurity(key);
    ASSERT_FALSE(before.empty());

    // Asks for a change from 2 to 4. It must fail, leave the security bytes equal and leave Start
    // at 2; checking the result alone would miss a key whose permissions were altered on the way.
    EXPECT_FALSE(SwitchServiceStart(L"KajuLockedSvc", 2, 4));
    EXPECT_EQ(KeySecurity(key), before) << "the key was taken over";
    DWORD start = 0, size = sizeof(start);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Start", RRF_RT_REG_DWORD, nullptr, &start, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(start, 2u);

    // With the key's own leave it is written.
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open), ERROR_SUCCESS);
    EXPECT_TRUE(SwitchServiceStart(L"KajuLockedSvc", 2, 4));
    // RegGetValueW writes the length it returned into size, so it is set again before the variable
    // is reused as a buffer size.
    size = sizeof(start);
    RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Start", RRF_RT_REG_DWORD, nullptr, &start, &size);
    EXPECT_EQ(start, 4u);
    // Both descriptors were allocated by the conversion function and have to be released with
    // LocalFree.
    LocalFree(readOnly);
    LocalFree(open);
    RegCloseKey(key);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}
