// "Stop Auto Starting" against real Run keys and Startup folders, and the
// autostart manager enabling what it disabled.
#include "uninstall/HunterStopAutostart.h"

#include "../cleaners/AutorunFixture.h"
#include "cleaners/AutorunMoves.h"
#include "cleaners/AutorunSources.h"
#include "core/deletion/DeletionGuard.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

using namespace autoruntest;

namespace {

// Plants entries for small program files in real Run keys and Startup folders, calls
// StopAutoStarting with the program's path, and checks both ends of the move: the entry's old
// place and the store for disabled entries. Registry values go to a mirror key tree, shortcuts to
// a mirror folder under the application data folder. Two tests then hand AutorunEntry records they
// fill in themselves to the autostart manager, which works on the same stores. Moved entries stay
// in their store when a test ends, so the tests share a prefix that fills up and rely on distinct
// program paths and entry names.
const std::wstring kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kRunOnceExKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
const std::wstring kExplorerRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
// The store lies under HKEY_CURRENT_USER even for values taken from HKEY_LOCAL_MACHINE; a subkey
// such as HKLM\Run below it tells where a value came from.
const std::wstring kMirror = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Autoruns";

// A program file of its own per test, so that no test finds another's entry.
std::wstring MakeProgram(const std::wstring &folder, const std::wstring &name)
{
    // The result is ignored because a folder left by an earlier run is reported as an error too.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + name;
    WriteFileBytes(path, "MZ");
    return path;
}

// Gives back the path unchanged when there is no short form to be had, so a caller must compare
// the two before relying on a difference.
std::wstring ShortPath(const std::wstring &path)
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH * 2);
    // On success the count leaves out the terminator; with too small a buffer it is the size
    // needed, and on failure 0. Both bounds are therefore tested before the buffer is read.
    return n > 0 && n < MAX_PATH * 2 ? buffer : path;
}

TEST(HunterStopAutostart, RunValueMovesWithItsTypeAndComesBackEnabled)
{
    std::wstring program = MakeProgram(L"C:\\Hunted Expand", L"expand.exe");
    // The command names the drive by a variable, has an unquoted space in its folder and carries
    // an argument. Matching it to C:\Hunted Expand\expand.exe takes expansion and cutting off "
    // /min", while the move has to keep the raw text.
    const std::wstring stored = L"%SystemDrive%\\Hunted Expand\\expand.exe /min";
    SetValue(HKEY_CURRENT_USER, kRunKey, L"Expand Me", REG_EXPAND_SZ, stored);

    EXPECT_EQ(StopAutostartResult::Disabled, StopAutoStarting(program));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kRunKey, L"Expand Me").exists);
    RawValue mirrored = GetValue(HKEY_CURRENT_USER, kMirror + L"\\HKCU\\Run", L"Expand Me");
    ASSERT_TRUE(mirrored.exists);
    EXPECT_EQ((DWORD)REG_EXPAND_SZ, mirrored.type);
    // A move that wrote the expanded text under the right type would pass the check above and fail
    // here.
    EXPECT_EQ(TextBytes(stored), mirrored.bytes);

    // Name and location label are all that is filled in, so the mirrored value must be found from
    // these two.
    AutorunEntry entry;
    entry.name = L"Expand Me";
    entry.location = L"Registry: HKCU Run";
    ASSERT_TRUE(EnableAutorunEntry(entry));
    RawValue restored = GetValue(HKEY_CURRENT_USER, kRunKey, L"Expand Me");
    ASSERT_TRUE(restored.exists);
    EXPECT_EQ((DWORD)REG_EXPAND_SZ, restored.type);
    EXPECT_EQ(TextBytes(stored), restored.bytes);
}

TEST(HunterStopAutostart, ShortFormOfTheCommandMatchesTheLongTarget)
{
    std::wstring program = MakeProgram(L"C:\\Program Files\\Hunted Short Tool", L"shortapp.exe");
    std::wstring shortForm = ShortPath(program);
    // With equal paths the test would compare the long form with itself and prove nothing.
    ASSERT_NE(program, shortForm) << "the file system gives no short names";
    SetValue(HKEY_LOCAL_MACHINE, kRunKey, L"Short Tool", REG_SZ, shortForm + L" /min");

    EXPECT_EQ(StopAutostartResult::Disabled, StopAutoStarting(program));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kRunKey, L"Short Tool").exists);
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, kMirror + L"\\HKLM\\Run", L"Short Tool").exists);
}

// The current user's RunOnceEx has no store of its own: its value goes to
// the one RunOnceEx store, the machine's, and the machine's key is untouched.
TEST(HunterStopAutostart, CurrentUserRunOnceExGoesToTheOneRunOnceExStore)
{
    std::wstring program = MakeProgram(L"C:\\Hunted OnceEx", L"onceex.exe");
    SetValue(HKEY_CURRENT_USER, kRunOnceExKey, L"Once Ex", REG_SZ, program);

    EXPECT_EQ(StopAutostartResult::Disabled, StopAutoStarting(program));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kRunOnceExKey, L"Once Ex").exists);
    RawValue stored = GetValue(HKEY_CURRENT_USER, kMirror + L"\\HKLM\\RunOnceEx", L"Once Ex");
    ASSERT_TRUE(stored.exists);
    EXPECT_EQ(TextBytes(program), stored.bytes);
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kRunOnceExKey, L"Once Ex").exists);
}

TEST(HunterStopAutostart, OnlyTheFirstEntryIsDisabled)
{
    std::wstring program = MakeProgram(L"C:\\Hunted Twice", L"twice.exe");
    // The same program is registered twice, in the Run key and as a Startup shortcut; the checks
    // below fix that the Run value is the one taken.
    SetValue(HKEY_CURRENT_USER, kRunKey, L"Twice", REG_SZ, L"\"" + program + L"\"");
    std::wstring shortcut = ShellDir(CSIDL_STARTUP) + L"\\Twice.lnk";
    ASSERT_TRUE(MakeShortcut(shortcut, program));

    EXPECT_EQ(StopAutostartResult::Disabled, StopAutoStarting(program));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kRunKey, L"Twice").exists);
    EXPECT_TRUE(Exists(shortcut)) << "the Startup item of the same program must stay";
}

TEST(HunterStopAutostart, StartupShortcutOfAnotherNameMovesIntoANewStoreFolder)
{
    std::wstring program = MakeProgram(L"C:\\Hunted Startup", L"starter.exe");
    // The shortcut's name shares nothing with starter.exe, so it can be matched by its link target
    // but not by its name.
    std::wstring shortcut = ShellDir(CSIDL_STARTUP) + L"\\Morning Helper.lnk";
    ASSERT_TRUE(MakeShortcut(shortcut, program));
    std::wstring store = ShellDir(CSIDL_APPDATA) + AutorunCurrentUserMirrorFolder;
    RemoveDirectoryW(store.c_str());  // absent unless an earlier item is still in it

    EXPECT_EQ(StopAutostartResult::Disabled, StopAutoStarting(program));
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_TRUE(Exists(store + L"\\Morning Helper.lnk"));
}

TEST(HunterStopAutostart, FailedMoveIsReportedAndTheValueStays)
{
    std::wstring program = MakeProgram(L"C:\\Hunted Stuck", L"stuck.exe");
    SetValue(HKEY_LOCAL_MACHINE, kExplorerRunKey, L"Stuck", REG_SZ, program);
    // A volatile store parent refuses the lasting mirror key below it.
    std::wstring parent = kMirror + L"\\HKLM";
    // The old tree has to go first: RegCreateKeyExW just opens a key that exists and ignores the
    // volatile option. Tests above may have left HKLM\Run or HKLM\RunOnceEx there.
    RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);

    EXPECT_EQ(StopAutostartResult::MoveFailed, StopAutoStarting(program));
    // Deleting the source before the store has accepted the value would lose the entry for good.
    EXPECT_TRUE(GetValue(HKEY_LOCAL_MACHINE, kExplorerRunKey, L"Stuck").exists);
    // A volatile key outlives its handle, and left in place it would make later moves of machine
    // values fail as well.
    RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
}

// The user's Startup folder, for one test, at another place (the shell reads
// it from "User Shell Folders"); put back when the test ends.
class StartupFolderAt
{
public:
    explicit StartupFolderAt(const std::wstring &folder)
    {
        const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        wchar_t old[MAX_PATH * 2] = L"";
        // One character is held back from the size, so the zeroed buffer stays terminated even if
        // the registry data has no terminator of its own.
        DWORD size = sizeof(old) - sizeof(wchar_t);
        m_had = RegQueryValueExW(m_key, L"Startup", nullptr, &m_type, reinterpret_cast<BYTE *>(old), &size) ==
                ERROR_SUCCESS;
        m_old = old;
        RegSetValueExW(m_key, L"Startup", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                       DWORD((folder.size() + 1) * sizeof(wchar_t)));
    }
    // Writes the old text back under its old type, or removes the value if there was none. It also
    // runs when a failed ASSERT leaves the test early.
    ~StartupFolderAt()
    {
        if (m_had)
            RegSetValueExW(m_key, L"Startup", 0, m_type, reinterpret_cast<const BYTE *>(m_old.c_str()),
                           DWORD((m_old.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(m_key, L"Startup");
        RegCloseKey(m_key);
    }

private:
    HKEY m_key = nullptr;
    DWORD m_type = REG_EXPAND_SZ;
    bool m_had = false;
    std::wstring m_old;
};

// A Startup item reached through a junction or symbolic link: the deletion
// guard keeps it where it is, in hunter mode and in the autostart manager
// (moved or removed), and the refusal names it.
TEST(HunterStopAutostart, StartupItemReachedThroughALinkStaysAndIsNamed)
{
    std::wstring base;
    std::string why;
    if (!testsupport::LinkedFolderTree(L"C:\\kaju_stop_links", base, why))
        GTEST_SKIP() << why;
    const std::wstring startup = base + L"\\walk\\link";
    StartupFolderAt redirected(startup);
    // If the shell still gave the old folder, the search would miss the shortcut and the refusal
    // would never be put to the test.
    ASSERT_EQ(startup, ShellDir(CSIDL_STARTUP)) << "the shell does not read the moved Startup folder";
    std::wstring program = MakeProgram(L"C:\\Hunted Linked", L"linked.exe");
    const std::wstring shortcut = startup + L"\\Linked Helper.lnk";
    ASSERT_TRUE(MakeShortcut(shortcut, program));
    const std::wstring store = ShellDir(CSIDL_APPDATA) + AutorunCurrentUserMirrorFolder;

    RefusedItems refused;
    EXPECT_EQ(StopAutostartResult::Refused, StopAutoStarting(program, &refused));
    EXPECT_TRUE(Exists(shortcut)) << "hunter mode moved an item reached through a link";
    EXPECT_FALSE(Exists(store + L"\\Linked Helper.lnk"));
    ASSERT_EQ(1u, refused.Count());
    EXPECT_EQ(shortcut, refused.Items()[0].first);

    AutorunEntry entry;
    entry.name = L"Linked Helper.lnk";
    entry.location = AutorunCurrentUserStartupLabel;
    entry.enabled = true;
    // Emptied before the next call, so that the count of 1 below speaks for the manager's refusal
    // alone.
    refused.Clear();
    EXPECT_FALSE(DisableAutorunEntry(entry, &refused));
    EXPECT_TRUE(Exists(shortcut)) << "the autostart manager moved an item reached through a link";
    EXPECT_FALSE(Exists(store + L"\\Linked Helper.lnk"));
    ASSERT_EQ(1u, refused.Count());
    EXPECT_EQ(shortcut, refused.Items()[0].first);

    // Nor does its Remove delete it: the refusal names the item for the
    // user.
    refused.Clear();
    EXPECT_FALSE(DeleteAutorunEntry(entry, &refused));
    EXPECT_TRUE(Exists(shortcut)) << "the autostart manager deleted an item reached through a link";
    ASSERT_EQ(1u, refused.Count());
    EXPECT_EQ(shortcut, refused.Items()[0].first);
    EXPECT_FALSE(refused.Items()[0].second.empty());
    DeleteFileW(shortcut.c_str());
}

TEST(HunterStopAutostart, NothingFoundForAnUnknownOrEmptyTarget)
{
    EXPECT_EQ(StopAutostartResult::NotFound, StopAutoStarting(L"C:\\Nowhere\\never.exe"));
    // An empty target must not be taken as matching some entry whose command gives no path.
    EXPECT_EQ(StopAutostartResult::NotFound, StopAutoStarting(L""));
}

} // namespace
