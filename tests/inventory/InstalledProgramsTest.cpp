// The enumeration of installed programs against real registry keys: filters,
// folding, the view's messages, both readers, settings and stop.
#include "InventoryTestSupport.h"

#include "inventory/InstalledPrograms.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySignals.h"
#include "inventory/pathtree/InstalledPathTree.h"
#include "shell/WorkerSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace inventory_test;

namespace {

// Display names of the test programs start with this, so Ours() can pick them out from the
// programs really installed on the machine.
const wchar_t Prefix[] = L"KajuT ";
const wchar_t MsiCode[] = L"{11223344-5566-7788-99AA-BBCCDDEEFF00}";
// MsiCode in the packed form Windows Installer uses for key names. The first three groups are
// reversed character by character (11223344 becomes 44332211, 5566 becomes 6655). In the rest the
// two digits of each byte are swapped, which changes nothing here because both digits are equal.
const wchar_t MsiPacked[] = L"443322116655887799AABBCCDDEEFF00";
// S-1-5-18 is the local system account, under which Windows Installer records per-machine
// products.
const wchar_t UserDataProducts[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";

// Gives each test an empty list and known settings. Tests write keys through Program() or note
// them in written themselves, run the enumeration into list, and look only at their own records. A
// key that is neither noted in written nor the UserData product stays in the registry after the
// test.
class Enumeration : public testing::Test
{
protected:
    void SetUp() override
    {
        // A new fixture has an empty written, so at this point only the UserData product of an
        // earlier run is removed.
        CleanUp();
        // Settings outlive a test and TearDown does not restore them. Tests that need other values
        // change them after this point.
        SetUninstallerSetting(L"FastLoadMode", 1);
        SetUninstallerSetting(L"ViewType", 0);
        SetUninstallerSetting(L"Use Reg Install Date", 0);
        // If the event were still set from before, the enumeration would end before listing
        // anything.
        ResetEvent(ProgramsViewStopEvent);
    }
    void TearDown() override
    {
        DeleteProgramList(list);
        CleanUp();
        ResetEvent(ProgramsViewStopEvent);
    }
    void CleanUp()
    {
        // written holds neither root nor view, so each path is deleted from both roots in both
        // views. Combinations that were never created are simply missing, which is no error.
        for (const std::wstring& key : written)
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                DeleteKeyTree(HKEY_LOCAL_MACHINE, key, view);
                DeleteKeyTree(HKEY_CURRENT_USER, key, view);
            }
        // The UserData product is not noted in written, so it is removed by its fixed path,
        // together with its InstallProperties subkey.
        DeleteKeyTree(HKEY_LOCAL_MACHINE, std::wstring(UserDataProducts) + MsiPacked, KEY_WOW64_64KEY);
    }
    // An Uninstall entry with a display name and command.
    std::unique_ptr<TestKey> Program(const std::wstring& keyName, const std::wstring& displayName,
                                     REGSAM view = KEY_WOW64_32KEY, HKEY root = HKEY_LOCAL_MACHINE)
    {
        // Noted before the key is created, so cleanup covers it even if the test stops early.
        written.push_back(UninstallKeyOf(keyName));
        auto key = std::make_unique<TestKey>(root, UninstallKeyOf(keyName), view);
        // The command is a default: a test that chains another Str(L"UninstallString", ...)
        // overwrites it, and one that needs it missing must delete the value.
        key->Str(L"DisplayName", displayName).Str(L"UninstallString", L"C:\\un\\" + keyName + L".exe");
        return key;
    }
    // The pointers belong to the list's records and must not be used after DeleteProgramList.
    std::vector<CInstalledAppData*> Ours() const { return RecordsNamed(list, Prefix); }
    std::vector<std::wstring> OurNames() const
    {
        std::vector<std::wstring> names;
        for (CInstalledAppData* r : Ours())
            names.push_back(r->m_strDisplayName);
        return names;
    }

    // Kept across several enumerations within one test. Records still in it take part in folding,
    // so a test that wants a fresh result empties it first.
    InstalledProgramList list;
    // Paths of the Uninstall keys to delete, without root or view.
    std::vector<std::wstring> written;
};

using Names = std::vector<std::wstring>;

TEST_F(Enumeration, KeysThatAreNoProgramsAreNotListed)
{
    Program(L"KajuT listed", L"KajuT Listed");
    Program(L"KajuT brace", L"{KajuT Brace}");
    {
        written.push_back(UninstallKeyOf(L"KajuT no command"));
        TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(L"KajuT no command")).Str(L"DisplayName", L"KajuT No Command");
        written.push_back(UninstallKeyOf(L"KajuT blank command"));
        // A command of blanks only counts as no command, just like a missing value.
        TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(L"KajuT blank command"))
            .Str(L"DisplayName", L"KajuT Blank Command")
            .Str(L"UninstallString", L"   ");
        written.push_back(UninstallKeyOf(L"KajuT no name"));
        TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(L"KajuT no name")).Str(L"UninstallString", L"x.exe");
    }
    // An empty display name: listed under the key name, except for a key
    // named like a product code.
    Program(L"KajuT Unnamed", L"  ");
    Program(L"{KajuT braced key}", L"");
    // The old ANSI-era value name stands in for a missing UninstallString.
    {
        written.push_back(UninstallKeyOf(L"KajuT old value"));
        TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(L"KajuT old value"))
            .Str(L"DisplayName", L"KajuT Old Value")
            .Str(L"UninstallTWestAnsiStrng", L"old.exe");
    }
    // A null window means that no view is told about the records. The last argument chooses the
    // quick form when TRUE and the full form when FALSE.
    EnumInstalledPrograms(nullptr, list, FALSE);
    // Comparing whole vectors also checks the order, which here follows the key names. The display
    // name of two blanks is treated as empty, so that record takes its key name.
    EXPECT_EQ((Names{L"KajuT Listed", L"KajuT Old Value", L"KajuT Unnamed"}), OurNames());
    CInstalledAppData* old = RecordNamed(list, L"KajuT Old Value");
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(L"old.exe", old->m_strUninstallString);
}

TEST_F(Enumeration, AnInstallerProductWithoutCommandGetsMsiExecRemoval)
{
    Program(MsiCode, L"KajuT Msi")->Dword(L"WindowsInstaller", 1);
    {
        // Program() has written a command, so the key is opened again, in the same default 32-bit
        // view, to take it away.
        TestKey key(HKEY_LOCAL_MACHINE, UninstallKeyOf(MsiCode));
        RegDeleteValueW(key.Handle(), L"UninstallString");
    }
    // The same product in the UserData area folds into the Uninstall entry.
    TestKey(HKEY_LOCAL_MACHINE, std::wstring(UserDataProducts) + MsiPacked + L"\\InstallProperties", KEY_WOW64_64KEY)
        .Str(L"DisplayName", L"KajuT Msi")
        .Str(L"DisplayVersion", L"9.9");
    // An Installer product with an empty name is never listed.
    Program(L"{00000000-1111-2222-3333-444444444444}", L"")->Dword(L"WindowsInstaller", 1);
    EnumInstalledPrograms(nullptr, list, FALSE);
    // The two sources give one record although only the UserData side has a version. The key path
    // checked below shows that the Uninstall entry is the one that stays.
    ASSERT_EQ(1u, Ours().size());
    CInstalledAppData* msi = Ours()[0];
    EXPECT_EQ(std::wstring(L"MsiExec.exe /X") + MsiCode, msi->m_strUninstallString);
    EXPECT_EQ(MsiCode, msi->m_strKeyName);
    EXPECT_EQ(UninstallKeyOf(MsiCode), msi->m_strKeyPath);
    EXPECT_EQ(L"HKEY_LOCAL_MACHINE", msi->m_strRootName);
    EXPECT_TRUE(msi->m_bWindowsInstaller);
}

// With no Uninstall entry to fold into, the product is listed by itself. Neither a command nor a
// WindowsInstaller value is written, so both results must follow from where the key lies.
TEST_F(Enumeration, AUserDataProductIsReadFromItsInstallProperties)
{
    TestKey(HKEY_LOCAL_MACHINE, std::wstring(UserDataProducts) + MsiPacked + L"\\InstallProperties", KEY_WOW64_64KEY)
        .Str(L"DisplayName", L"KajuT Only UserData")
        .Str(L"DisplayVersion", L"1.0");
    EnumInstalledPrograms(nullptr, list, FALSE);
    ASSERT_EQ(1u, Ours().size());
    CInstalledAppData* product = Ours()[0];
    // The packed key name has been turned back into the braced product code, which the removal
    // command needs.
    EXPECT_EQ(MsiCode, product->m_strKeyName);
    EXPECT_EQ(std::wstring(UserDataProducts) + MsiPacked + L"\\InstallProperties", product->m_strKeyPath);
    EXPECT_EQ(std::wstring(L"MsiExec.exe /X") + MsiCode, product->m_strUninstallString);
    EXPECT_TRUE(product->m_bWindowsInstaller);
}

TEST_F(Enumeration, DuplicatesFoldByNameVersionViewAndCommand)
{
    struct Entry
    {
        const wchar_t* key;
        const wchar_t* version;
        REGSAM view;
        HKEY root;
        const wchar_t* command;
    };
    struct Case
    {
        const char* what;
        Entry first, second;
        size_t listed;
    };
    // Within one view, equal versions or one contained in the other (1.2 in 1.2.3) fold even when
    // the commands differ. Across views an equal version is not enough: the commands must match
    // too, ignoring case, so a.exe and A.EXE fold but a.exe and b.exe do not.
    const Case cases[] = {
        {"same version, both views, other commands",
         {L"KajuT D1", L"1.0", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"a.exe"},
         {L"KajuT D1b", L"1.0", KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, L"b.exe"}, 2},
        {"same version, both views, same command",
         {L"KajuT D2", L"1.0", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"a.exe"},
         {L"KajuT D2b", L"1.0", KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, L"A.EXE"}, 1},
        {"one version inside the other, same view",
         {L"KajuT D3", L"1.2", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"a.exe"},
         {L"KajuT D3b", L"1.2.3", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"b.exe"}, 1},
        {"other versions, same view",
         {L"KajuT D4", L"1.2", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"a.exe"},
         {L"KajuT D4b", L"2.0", KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, L"b.exe"}, 2},
        {"machine and user key in one view",
         {L"KajuT D5", L"3.1", KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, L"a.exe"},
         {L"KajuT D5", L"3.1", KEY_WOW64_64KEY, HKEY_CURRENT_USER, L"b.exe"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both entries of a case share this display name although their keys may differ, so only
        // version, view, root and command can keep them apart.
        const std::wstring name = std::wstring(L"KajuT ") + c.first.key;
        for (const Entry& e : {c.first, c.second})
            Program(e.key, name, e.view, e.root)->Str(L"DisplayVersion", e.version).Str(L"UninstallString", e.command);
        EnumInstalledPrograms(nullptr, list, TRUE);
        EXPECT_EQ(c.listed, RecordsNamed(list, name).size());
        // List and keys are cleared after each case, so that no record or key of one case can take
        // part in the next.
        DeleteProgramList(list);
        CleanUp();
        written.clear();
    }
}

TEST_F(Enumeration, ANormalProgramReplacesTheSameProgramListedAsSystemComponent)
{
    // Keys are read in name order, so the component is listed first.
    Program(L"KajuT Comp", L"KajuT Replaced")->Str(L"DisplayVersion", L"5.0").Dword(L"SystemComponent", 1);
    Program(L"KajuT Normal", L"KajuT Replaced")->Str(L"DisplayVersion", L"5.0");
    MessageLog log;
    EnumInstalledPrograms(log.Window(), list, FALSE);
    const auto messages = log.About(L"KajuT Replaced");
    // One add for the component, its removal, and one add for the normal program. The check must
    // stop the test on another count, because the messages are indexed below.
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(UM_ADD_LIST_ITEM, messages[0].message);
    EXPECT_EQ(UM_REMOVE_PROGRAM, messages[1].message);
    // Only the addresses are compared. The replaced record may be gone by now, so it must not be
    // read through these pointers.
    EXPECT_EQ(messages[0].record, messages[1].record);
    EXPECT_EQ(UM_ADD_LIST_ITEM, messages[2].message);
    ASSERT_EQ(1u, Ours().size());
    EXPECT_EQ(messages[2].record, Ours()[0]);
    EXPECT_FALSE(Ours()[0]->m_bSystemComponent);
    EXPECT_EQ(UninstallKeyOf(L"KajuT Normal"), Ours()[0]->m_strKeyPath);
}

TEST_F(Enumeration, TheDetailsViewReceivesGridRowsAndTheQuickFormNothing)
{
    Program(L"KajuT Grid", L"KajuT Grid");
    // View type 2 makes the enumeration send grid rows instead of the list items it sends for the
    // 0 set in SetUp.
    SetUninstallerSetting(L"ViewType", 2);
    MessageLog log;
    EnumInstalledPrograms(log.Window(), list, FALSE);
    ASSERT_EQ(1u, log.About(L"KajuT Grid").size());
    EXPECT_EQ(UM_ADD_GRID_ROW, log.About(L"KajuT Grid")[0].message);
    DeleteProgramList(list);
    // A second log, so that the row sent by the full form is not counted. All its entries are
    // checked, since the quick form may not announce even the machine's own programs.
    MessageLog quiet;
    EnumInstalledPrograms(quiet.Window(), list, TRUE);
    EXPECT_TRUE(quiet.Entries().empty());
    EXPECT_EQ(1u, Ours().size());
}

TEST_F(Enumeration, BrowserRuntimesAreSystemComponentsInTheFullFormOnly)
{
    // The key has no SystemComponent value, so the flag can only come from the display name. That
    // name lacks the test prefix, hence the lookup by full name.
    Program(L"KajuT Edge", L"Microsoft Edge WebView2 Runtime");
    EnumInstalledPrograms(nullptr, list, FALSE);
    CInstalledAppData* full = RecordNamed(list, L"Microsoft Edge WebView2 Runtime");
    ASSERT_NE(nullptr, full);
    EXPECT_TRUE(full->m_bSystemComponent);
    DeleteProgramList(list);
    EnumInstalledPrograms(nullptr, list, TRUE);
    CInstalledAppData* quick = RecordNamed(list, L"Microsoft Edge WebView2 Runtime");
    ASSERT_NE(nullptr, quick);
    EXPECT_FALSE(quick->m_bSystemComponent);
}

TEST_F(Enumeration, SystemComponentsAndUpdatesAreListedButNotCountedAsVisible)
{
    Program(L"KajuT Visible", L"KajuT Visible");
    Program(L"KajuT Component", L"KajuT Component")->Dword(L"SystemComponent", 1);
    // A ParentKeyName value is what marks an entry as an update of another program.
    Program(L"KajuT Update", L"KajuT Update")->Str(L"ParentKeyName", L"KajuT Visible");
    EnumInstalledPrograms(nullptr, list, FALSE);
    ASSERT_EQ(3u, Ours().size());
    EXPECT_TRUE(RecordNamed(list, L"KajuT Update")->m_bSystemUpdate);
    const int all = CountVisiblePrograms(list);
    SetUninstallerSetting(L"Show System Components", 1);
    SetUninstallerSetting(L"Show System Updates", 1);
    // The same list is counted again without a new enumeration: the settings are applied when
    // counting, not when reading. The two extra programs are the component and the update.
    EXPECT_EQ(all + 2, CountVisiblePrograms(list));
    // SetUp does not write these two settings, so they must be switched off here or later tests
    // would count with them on.
    SetUninstallerSetting(L"Show System Components", 0);
    SetUninstallerSetting(L"Show System Updates", 0);
}

TEST_F(Enumeration, SizesFromEstimatedSize)
{
    // EstimatedSize is in kilobytes: 2048 * 1024 = 2097152 bytes, shown as 2.00 MB.
    Program(L"KajuT Size 2048", L"KajuT Size 2048")->Dword(L"EstimatedSize", 2048);
    Program(L"KajuT Size 0", L"KajuT Size 0")->Dword(L"EstimatedSize", 0);
    // Above 2^40 bytes: the number stays, the text is left empty.
    Program(L"KajuT Size Huge", L"KajuT Size Huge")->Dword(L"EstimatedSize", 0x40000001);
    SetUninstallerSetting(L"FastLoadMode", 0);
    EnumInstalledPrograms(nullptr, list, FALSE);
    CInstalledAppData* kb2048 = RecordNamed(list, L"KajuT Size 2048");
    ASSERT_NE(nullptr, kb2048);
    EXPECT_EQ(2097152u, kb2048->m_nSize);
    EXPECT_EQ(L"2.00 MB", kb2048->m_strSize);
    EXPECT_EQ(0u, RecordNamed(list, L"KajuT Size 0")->m_nSize);
    EXPECT_EQ(L"", RecordNamed(list, L"KajuT Size 0")->m_strSize);
    // 0x40000001 KB is 2^40 + 1024 bytes. In 32 bits the shift would leave just 1024, so the size
    // has to be held in 64 bits.
    EXPECT_EQ(0x40000001ULL << 10, RecordNamed(list, L"KajuT Size Huge")->m_nSize);
    EXPECT_EQ(L"", RecordNamed(list, L"KajuT Size Huge")->m_strSize);
}

// Both uninstall commands start the same browser.exe. For the browser its folder gives the size,
// the 10 bytes written here; a command with an app id belongs to a web app, whose size must stay
// unknown rather than repeat the browser's.
TEST_F(Enumeration, AWebAppIsNotSizedByItsBrowsersFolder)
{
    const std::wstring browser = L"C:\\KajuT Browser";
    // A folder left by an interrupted run does no harm: this call then fails without effect, and
    // CREATE_ALWAYS overwrites the file.
    CreateDirectoryW(browser.c_str(), nullptr);
    HANDLE file = CreateFileW((browser + L"\\browser.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    // Hides the fixture's list of keys inside this test; Program() still uses the member.
    DWORD written = 0;
    WriteFile(file, "0123456789", 10, &written, nullptr);
    // The file was opened without sharing, so it has to be closed before others can open or delete
    // it.
    CloseHandle(file);
    // The path contains a blank, so the command needs quotes for the program to be told from its
    // arguments.
    const std::wstring exe = L"\"" + browser + L"\\browser.exe\"";
    Program(L"KajuT Web App", L"KajuT Web App")
        ->Str(L"UninstallString", exe + L" --uninstall-app-id=abc --profile-directory=Default");
    Program(L"KajuT Browser", L"KajuT Browser")->Str(L"UninstallString", exe + L" --uninstall");
    SetUninstallerSetting(L"FastLoadMode", 0);
    EnumInstalledPrograms(nullptr, list, FALSE);
    ASSERT_NE(nullptr, RecordNamed(list, L"KajuT Browser"));
    EXPECT_EQ(10u, RecordNamed(list, L"KajuT Browser")->m_nSize);
    ASSERT_NE(nullptr, RecordNamed(list, L"KajuT Web App"));
    EXPECT_EQ(0u, RecordNamed(list, L"KajuT Web App")->m_nSize);
    EXPECT_EQ(L"", RecordNamed(list, L"KajuT Web App")->m_strSize);
    // The fixture cleans up only the registry. The file goes first because RemoveDirectoryW
    // removes only empty folders.
    DeleteFileW((browser + L"\\browser.exe").c_str());
    RemoveDirectoryW(browser.c_str());
}

TEST_F(Enumeration, IconIndexIsTheWholeSignedNumber)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring notepad = std::wstring(system) + L"\\notepad.exe";
    struct Case
    {
        const wchar_t* key;
        std::wstring displayIcon;
        int index;
    };
    // The number after the comma is read whole and with its sign: ",12" gives 12, not 1, and ",-3"
    // stays negative. Without a comma the index is 0. Quotes are stripped from the path, and
    // variables are expanded even though Str() stores a plain REG_SZ.
    const Case cases[] = {
        {L"KajuT Icon 12", notepad + L",12", 12},
        {L"KajuT Icon -3", notepad + L",-3", -3},
        {L"KajuT Icon quoted", L"\"" + notepad + L"\",7", 7},
        {L"KajuT Icon plain", notepad, 0},
        {L"KajuT Icon variable", L"%SystemRoot%\\system32\\notepad.exe,5", 5},
    };
    for (const Case& c : cases)
        Program(c.key, c.key)->Str(L"DisplayIcon", c.displayIcon).Dword(L"EstimatedSize", 1);
    // Fast loading would leave the icon path empty.
    SetUninstallerSetting(L"FastLoadMode", 0);
    EnumInstalledPrograms(nullptr, list, FALSE);
    for (const Case& c : cases) {
        CInstalledAppData* r = RecordNamed(list, c.key);
        ASSERT_NE(nullptr, r) << c.key;
        EXPECT_EQ(c.index, r->m_nIconIndex) << c.key;
        // Case is ignored because the expanded %SystemRoot% may be written differently from what
        // GetSystemDirectoryW returns.
        EXPECT_EQ(0, _wcsicmp(notepad.c_str(), r->m_strIconPath.c_str())) << c.key;
    }
}

TEST_F(Enumeration, FastLoadModeSkipsIconsAndTheQuickFormFillsOnlyNames)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    Program(L"KajuT Fast", L"KajuT Fast")
        ->Str(L"DisplayIcon", std::wstring(system) + L"\\notepad.exe,1")
        .Str(L"DisplayVersion", L"1.0")
        .Str(L"Publisher", L"Pub")
        .Str(L"InstallLocation", std::wstring(system) + L"\\drivers")
        .Dword(L"EstimatedSize", 10);
    // SetUp has switched fast loading on. Only the icon is left out: publisher and size (10 KB =
    // 10240 bytes) are still read.
    EnumInstalledPrograms(nullptr, list, FALSE);
    CInstalledAppData* fast = RecordNamed(list, L"KajuT Fast");
    ASSERT_NE(nullptr, fast);
    EXPECT_EQ(L"", fast->m_strIconPath);
    EXPECT_EQ(10240u, fast->m_nSize);
    EXPECT_EQ(L"Pub", fast->m_strPublisher);
    // A full record left in the list would stay, and the quick one would fold into it.
    DeleteProgramList(list);

    EnumInstalledPrograms(nullptr, list, TRUE);
    CInstalledAppData* quick = RecordNamed(list, L"KajuT Fast");
    ASSERT_NE(nullptr, quick);
    // The quick form still fills version and install folder, which duplicate folding and the
    // folder tree work with.
    EXPECT_EQ(L"1.0", quick->m_strVersion);
    EXPECT_EQ(std::wstring(system) + L"\\drivers", quick->m_strInstallLocation);
    EXPECT_EQ(0u, quick->m_nSize);
    EXPECT_EQ(L"", quick->m_strPublisher);
    EXPECT_EQ(L"", quick->m_strInstallDate);
    EXPECT_EQ(-1, quick->m_nSource);
}

TEST_F(Enumeration, InstallDateIsTheLocalCalendarDate)
{
    // The test runs west of UTC (see CMakeLists.txt), where a date taken as
    // UTC midnight would show one day early.
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    // Bias is UTC minus local time in minutes, so it is positive west of Greenwich. With 300, UTC
    // midnight of the 15th would be 19:00 on the 14th; in a zone at or east of UTC the test could
    // not notice that mistake.
    EXPECT_GT(zone.Bias, 0);
    Program(L"KajuT Date", L"KajuT Date")->Str(L"InstallDate", L"20190315");
    Program(L"KajuT Short Date", L"KajuT Short Date")->Str(L"InstallDate", L"2019");
    // SetUp switches this off; without it the InstallDate value would not decide the date.
    SetUninstallerSetting(L"Use Reg Install Date", 1);
    EnumInstalledPrograms(nullptr, list, FALSE);
    CInstalledAppData* dated = RecordNamed(list, L"KajuT Date");
    ASSERT_NE(nullptr, dated);
    EXPECT_EQ(L"15.03.2019", dated->m_strInstallDate);
    // The stored time is UTC of local midnight.
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&dated->m_ftInstallTime, &utc);
    // A null zone means the machine's current one. Had UTC midnight been stored, the day would
    // come out as 14 and the hour would not be 0.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    EXPECT_EQ(0, local.wHour);
    EXPECT_EQ(15, local.wDay);
    // Four digits are no date: the key's own time (written today) is used.
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t today[32];
    swprintf(today, 32, L"%02d.%02d.%d", now.wDay, now.wMonth, now.wYear);
    EXPECT_EQ(today, RecordNamed(list, L"KajuT Short Date")->m_strInstallDate);
}

TEST_F(Enumeration, TheInstallFolderTreeIsRebuiltFromTheList)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring folder = std::wstring(system) + L"\\drivers";
    Program(L"KajuT Tree", L"KajuT Tree")->Str(L"InstallLocation", folder);
    // The quick form is enough, since it reads the install folder and also rebuilds the tree.
    EnumInstalledPrograms(nullptr, list, TRUE);
    int count = 0;
    std::vector<std::wstring> names;
    ASSERT_TRUE(InstalledPathTree::Find(folder, count, &names, nullptr));
    EXPECT_EQ(Names{L"KajuT Tree"}, names);

    // Both the record and its key must go: records already listed stay, and the tree is built from
    // the list.
    DeleteProgramList(list);
    CleanUp();
    EnumInstalledPrograms(nullptr, list, TRUE);
    EXPECT_FALSE(InstalledPathTree::Find(folder, count, &names, nullptr));
}

TEST_F(Enumeration, AStopRequestEndsTheEnumerationButTheTreeIsStillRebuilt)
{
    Program(L"KajuT Stopped", L"KajuT Stopped");
    {
        // The lock is held only while the stale folder is added and is released before the
        // enumeration, whose rebuild needs the tree too.
        InstalledPathTreeLock hold;
        InstalledPathTree::Add(L"C:\\Stale", L"Stale", L"");
    }
    SetEvent(ProgramsViewStopEvent);
    EnumInstalledPrograms(nullptr, list, FALSE);
    EXPECT_TRUE(Ours().empty());
    int count = 0;
    // The stale folder is gone although no program was read, which shows that the rebuild ran
    // after the stop.
    EXPECT_FALSE(InstalledPathTree::Find(L"C:\\Stale", count, nullptr, nullptr));
    // Reset here so that the second half is stopped by StopWorkersEvent alone.
    ResetEvent(ProgramsViewStopEvent);

    SetEvent(StopWorkersEvent);
    EnumInstalledPrograms(nullptr, list, FALSE);
    EXPECT_TRUE(Ours().empty());
    // Neither SetUp nor TearDown resets this event; left set, it would stop the enumeration in
    // later tests.
    ResetEvent(StopWorkersEvent);
}

TEST_F(Enumeration, RecordsAlreadyListedStayAndFold)
{
    Program(L"KajuT Kept", L"KajuT Kept");
    EnumInstalledPrograms(nullptr, list, TRUE);
    // The second pass finds the same key again, and its record folds into the one from the first
    // pass instead of being listed twice.
    EnumInstalledPrograms(nullptr, list, TRUE);
    EXPECT_EQ(1u, Ours().size());
}

} // namespace
