// The gate that keeps the folders of Windows, of the shell and of other
// installed programs out of a scan, checked on Wine's real folder layout.
#include "scanner/ZNTrackFinder.h"
#include "tests/common/WinTestSupport.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Downloads;
using testsupport::Narrow;
using testsupport::ShellFolder;

// GetEnvironmentVariableW writes no value for a variable that is not set, so the empty start value
// comes back. A caller that builds paths from the result has to rule out the empty string first.
std::wstring Env(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = L"";
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return value;
}

// True only for a 32-bit process on 64-bit Windows. A failed query counts as no, and so does a
// native 64-bit process, for which Windows reports FALSE.
bool IsWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Expected answer per mode: Safe, Moderate, Advanced.
struct FolderCase
{
    // Handed to IsFolderAllowed exactly as written, with its quotes, short names or environment
    // references, since the handling of these forms is part of what is tested.
    std::wstring path;
    bool safe;
    bool moderate;
    bool advanced;
};

// Asks about each path once per mode on the caller's finder. ScanMode is overwritten and stays at
// Advanced afterwards, while other settings, such as DriveLetters or WindowsFolderAllowed, apply
// to the whole table and must be set before the call.
void CheckCases(ZNTrackFinder& finder, const std::vector<FolderCase>& cases)
{
    for (const auto& c : cases)
    {
        // The mode itself is the index, so the order here must follow the SCAN_MODE constants, and
        // they must run 0, 1, 2. For a row {false, false, true} only mode 2 expects TRUE.
        const bool expected[] = {c.safe, c.moderate, c.advanced};
        for (int mode = SCAN_MODE_SAFE; mode <= SCAN_MODE_ADVANCED; ++mode)
        {
            finder.ScanMode = mode;
            // The bool is turned into TRUE or FALSE because the gate answers with a BOOL. EXPECT
            // rather than ASSERT lets one run report each path and mode that differs.
            EXPECT_EQ(expected[mode] ? TRUE : FALSE, finder.IsFolderAllowed(c.path.c_str()))
                << Narrow(c.path) << " in mode " << mode;
        }
    }
}

// Serves as the expected answer where the two programs differ: kHelper in a row means that only
// the helper allows the folder, !kHelper that only the main program does.
const bool kHelper = KAJU_HELPER_BUILD != 0;

// GoogleTest builds a new fixture for each test, so a drive list or flag changed on the finder
// does not reach the next test. The folders are asked from the shell instead of being spelled out,
// which keeps the expectations right for a prefix with other paths.
class ProtectedFolders : public ::testing::Test
{
protected:
    ZNTrackFinder finder;
    std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    std::wstring commonFiles = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring appData = ShellFolder(CSIDL_APPDATA);
    std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    std::wstring commonAppData = ShellFolder(CSIDL_COMMON_APPDATA);
};

TEST_F(ProtectedFolders, KnownFolderTableAndDrives)
{
    // The KF_ constants are indexes into KnownFolders. Comparing entries with the shell's own
    // answers catches a table whose order no longer matches the constants.
    EXPECT_EQ(programFiles, finder.KnownFolders[KF_PROGRAM_FILES]);
    EXPECT_EQ(windows, finder.KnownFolders[KF_WINDOWS]);
    EXPECT_EQ(ShellFolder(CSIDL_SYSTEMX86), finder.KnownFolders[KF_SYSTEM_X86]);
    EXPECT_EQ(ShellFolder(CSIDL_FAVORITES), finder.KnownFolders[KF_FAVORITES]);
    // Must stop the test when it fails, because the next line reads element 0.
    ASSERT_FALSE(finder.DriveLetters.empty());
    // A drive is stored as the bare letter, without colon or backslash. Lists that tests assign to
    // DriveLetters have to use the same form.
    EXPECT_EQ(L"C", finder.DriveLetters[0]);
    NameList copies;
    // A fixed list replaces the detected drives, so the expected copies do not depend on the
    // machine. Each copy keeps the path and changes only its letter, in the order of the list.
    finder.DriveLetters = {L"C", L"D", L"F"};
    finder.ExpandFolderToAllDrives(L"C:\\Program Files", copies);
    EXPECT_EQ((NameList{L"C:\\Program Files", L"D:\\Program Files", L"F:\\Program Files"}), copies);
}

TEST_F(ProtectedFolders, PathFormsThatAreNeverAllowed)
{
    CheckCases(finder, {
                           {L"", false, false, false},
                           {L"\\\\server\\share\\app", false, false, false},
                           {L"app\\data", false, false, false},
                           {L"C:\\", false, false, false},
                           {L"\"C:\\\"", false, false, false},
                           {L"C:", false, false, false},  // the parent of C:\ProgramData
                           {L"\\\\?\\C:\\Vendor", false, false, false},
                       });
    // Asked on its own because FolderCase holds a std::wstring, which cannot be built from a null
    // pointer.
    EXPECT_FALSE(finder.IsFolderAllowed(nullptr));
}

TEST_F(ProtectedFolders, ProgramFilesAndCommonFiles)
{
    // The folder has to exist before its short form is asked for: GetShortPathNameW fails on a
    // missing path, and shortVendor would stay empty, a form the gate refuses. An error because
    // the folder is already there does no harm.
    CreateDirectoryW((programFiles + L"\\Vendor").c_str(), nullptr);
    wchar_t shortForm[MAX_PATH] = L"";
    GetShortPathNameW(programFiles.c_str(), shortForm, MAX_PATH);
    wchar_t shortVendor[MAX_PATH] = L"";
    GetShortPathNameW((programFiles + L"\\Vendor").c_str(), shortVendor, MAX_PATH);
    // The table shows four grades of protection. Program Files is refused but an ordinary folder
    // below it is allowed. Internet Explorer is refused together with a name that merely begins
    // like it. Windows Sidebar is allowed while its Gadgets folder is not. Below Common Files a
    // folder is allowed in Advanced only, yet Microsoft Shared itself stays refused there and only
    // its subfolders open up.
    CheckCases(finder, {
                           {programFiles, false, false, false},
                           {L"%ProgramFiles%", false, false, false},
                           {shortForm, false, false, false},  // its long form is longer
                           {shortVendor, true, true, true},
                           {L"\"" + programFiles + L"\\\"", false, false, false},
                           {programFiles + L"\\Vendor", true, true, true},
                           {L"\"" + programFiles + L"\\Vendor\\\"", true, true, true},
                           // Environment references stand where the drive letter must be.
                           {L"%ProgramFiles%\\Vendor", false, false, false},
                           {programFiles + L"\\Internet Explorer", false, false, false},
                           {programFiles + L"\\Internet Explorer Tools", false, false, false},
                           {programFiles + L"\\Windows NT\\Accessories", false, false, false},
                           {programFiles + L"\\Windows Sidebar\\Gadgets", false, false, false},
                           {programFiles + L"\\Windows Sidebar", true, true, true},
                           {programFiles + L"\\WindowsPowerShell\\Modules", false, false, false},
                           {programFiles + L"\\WindowsApps\\Vendor.App_1.0", false, false, false},
                           {commonFiles, false, false, false},
                           {commonFiles + L"\\Vendor", false, false, true},
                           {commonFiles + L"\\Microsoft Shared", false, false, false},
                           {commonFiles + L"\\Microsoft Shared\\Vendor", false, false, true},
                       });
}

TEST_F(ProtectedFolders, BothProgramFilesFoldersOfSixtyFourBitWindows)
{
    if (!IsWow64())
        GTEST_SKIP() << "32-bit Windows has one program files folder";
    // A 32-bit process is told the (x86) folders; the native ones are Windows'
    // folders just the same.
    std::wstring native = Env(L"ProgramW6432");
    std::wstring nativeCommon = Env(L"CommonProgramW6432");
    // The finder keeps the native folders apart from KnownFolders, whose program files entry is
    // the one this 32-bit process is told.
    EXPECT_EQ(native, finder.NativeProgramFiles);
    EXPECT_EQ(nativeCommon, finder.NativeCommonFiles);
    // With an empty value the rows below would shrink to texts such as \Vendor, which have no
    // drive letter and say nothing about the native folder.
    ASSERT_FALSE(native.empty());
    // If both were the same folder, the table would only repeat the checks of the ordinary program
    // files folder.
    ASSERT_NE(native, programFiles);
    CheckCases(finder, {
                           {native, false, false, false},
                           {native + L"\\Vendor", true, true, true},
                           {native + L"\\Internet Explorer", false, false, false},
                           {native + L"\\Windows NT", false, false, false},
                           {nativeCommon, false, false, false},
                           {nativeCommon + L"\\Vendor", false, false, true},
                           {nativeCommon + L"\\Microsoft Shared", false, false, false},
                           {ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\WindowsPowerShell", false, false, false},
                       });
}

// The drive list holds only the drives the system reports as removable,
// fixed or network; the protected folders keep their protection on their own
// drive whatever its type.
TEST_F(ProtectedFolders, OwnDriveIsCoveredWhateverTheDriveList)
{
    const std::wstring x86 = ShellFolder(CSIDL_PROGRAM_FILESX86);
    // Three lists that could each lose the folder's own drive: an empty one, one that names
    // another drive, and one that has the right letter in lower case.
    for (const NameList& letters : {NameList{}, NameList{L"D"}, NameList{L"c"}})
    {
        // Adds the list to each failure message. The empty list needs its own text because
        // letters[0] does not exist there.
        SCOPED_TRACE(letters.empty() ? std::string("no drive") : Narrow(letters[0]));
        finder.DriveLetters = letters;
        std::vector<FolderCase> cases = {
            {programFiles, false, false, false},
            {programFiles + L"\\Internet Explorer", false, false, false},
            {programFiles + L"\\WindowsApps\\Vendor.App_1.0", false, false, false},
            {programFiles + L"\\Vendor", true, true, true},
            {commonFiles, false, false, false},
            {commonFiles + L"\\Vendor", false, false, true},
            {commonFiles + L"\\Microsoft Shared", false, false, false},
        };
        // 32-bit Windows may have no (x86) folder. The row would then be \Windows NT, refused for
        // its missing drive letter and not for its protection.
        if (!x86.empty())
            cases.push_back({x86 + L"\\Windows NT", false, false, false});
        // The two variables are read only where Windows defines them, for the same reason as the
        // x86 check above.
        if (IsWow64())
        {
            cases.push_back({Env(L"ProgramW6432"), false, false, false});
            cases.push_back({Env(L"CommonProgramW6432") + L"\\Vendor", false, false, true});
        }
        CheckCases(finder, cases);
    }
    NameList copies;
    // The folder's own path comes first although D leads the list, and the lower-case c adds no
    // second copy of it: two letters give two paths, C: and then D:.
    finder.DriveLetters = {L"D", L"c"};
    finder.ExpandFolderToAllDrives(L"C:\\Program Files", copies);
    EXPECT_EQ((NameList{L"C:\\Program Files", L"D:\\Program Files"}), copies);
}

TEST_F(ProtectedFolders, WindowsFolderByContainment)
{
    // The first two characters are the letter and the colon, so the sibling folders below are
    // built on the drive that holds Windows.
    std::wstring drive = windows.substr(0, 2);
    // The path of the Windows folder is looked for as plain text. C:\Windows Kits\10 contains
    // C:\Windows and is refused with it, while C:\Windowless differs at the seventh letter of the
    // name and passes.
    CheckCases(finder, {
                           {windows, false, false, false},
                           {windows + L"\\system32\\drivers", false, false, false},
                           {drive + L"\\Windows Kits\\10", false, false, false},
                           {drive + L"\\Windowless", true, true, true},
                       });
    // Lifts the containment rule for the rows that follow, both for the folder that only shares
    // the beginning of the name and for one really inside Windows. It has to come after the first
    // table, which expects the refusal.
    finder.WindowsFolderAllowed = TRUE;
    CheckCases(finder, {
                           {drive + L"\\Windows Kits\\10", true, true, true},
                           {windows + L"\\Vendor", true, true, true},
                       });
}

TEST_F(ProtectedFolders, ShellAndUserFolders)
{
    // Cuts the last level, so that for a path ending in AppData\Roaming the folder AppData is
    // tested. It is no entry of the shell list used here, but a scan that took it would take the
    // data of other programs too.
    std::wstring parentOfAppData = appData.substr(0, appData.rfind(L'\\'));
    // An empty path would be refused for being empty, and the Downloads row would pass without
    // testing the folder.
    ASSERT_FALSE(Downloads().empty());
    // The common rule is that the shell's folder itself is refused and a program's folder directly
    // below it is allowed, in each mode alike. Temp follows the same pattern one level down. The
    // sidebar gadgets, the VirtualStore copy of Program Files and Quick Launch are refused
    // although they lie deeper.
    CheckCases(finder, {
                           {ShellFolder(CSIDL_PERSONAL), false, false, false},
                           {ShellFolder(CSIDL_PERSONAL) + L"\\Vendor", true, true, true},
                           {ShellFolder(CSIDL_DESKTOPDIRECTORY), false, false, false},
                           {ShellFolder(CSIDL_PROGRAMS), false, false, false},
                           {ShellFolder(CSIDL_PROGRAMS) + L"\\Vendor", true, true, true},
                           {ShellFolder(CSIDL_COMMON_PROGRAMS), false, false, false},
                           {ShellFolder(CSIDL_STARTUP), false, false, false},
                           {ShellFolder(CSIDL_PROFILE), false, false, false},
                           {ShellFolder(CSIDL_PROFILE) + L"\\Vendor", true, true, true},
                           {ShellFolder(CSIDL_MYPICTURES), false, false, false},
                           {ShellFolder(CSIDL_COMMON_DOCUMENTS), false, false, false},
                           {localAppData, false, false, false},
                           {localAppData + L"\\Vendor", true, true, true},
                           {localAppData + L"\\Temp", false, false, false},
                           {localAppData + L"\\Temp\\Vendor", true, true, true},
                           {localAppData + L"\\Microsoft\\Windows Sidebar\\Gadgets\\X", false, false, false},
                           {localAppData + L"\\VirtualStore\\Program Files (x86)", false, false, false},
                           {localAppData + L"\\Microsoft\\Internet Explorer\\Quick Launch", false, false, false},
                           {appData, false, false, false},
                           {appData + L"\\Vendor", true, true, true},
                           {parentOfAppData, false, false, false},
                           {commonAppData, false, false, false},
                           {commonAppData + L"\\Vendor", true, true, true},
                           // A known folder, and the deletion guard keeps it: no
                           // folder for a scan to list in either program.
                           {Downloads(), false, false, false},
                           {Downloads() + L"\\Vendor", true, true, true},
                       });
}

TEST_F(ProtectedFolders, WindowsAppsFolderOfAWindowsApp)
{
    // This flag makes the difference: with it unset, the same path is refused in the table of
    // ProgramFilesAndCommonFiles.
    finder.IsWindowsApp = TRUE;
    // Only KajuUnin scans Windows apps; the helper always protects the folder.
    CheckCases(finder, {{programFiles + L"\\WindowsApps\\Vendor.App_1.0", !kHelper, !kHelper, !kHelper}});
}

TEST_F(ProtectedFolders, FolderExclusionListOfTheMainProgram)
{
    HKEY key = nullptr;
    // The fixture has already built the finder at this point, so the expectations hold only if the
    // list is read from the registry after construction.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER,
                                             L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Uninstaller\\FolderExclude",
                                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // A list entry is a registry value: its name is the folder and its DWORD says whether the
    // entry is active, 1 for on and 0 for off.
    DWORD on = 1, off = 0;
    RegSetValueExW(key, L"C:\\Excluded", 0, REG_DWORD, reinterpret_cast<BYTE*>(&on), sizeof(on));
    RegSetValueExW(key, L"C:\\Inactive", 0, REG_DWORD, reinterpret_cast<BYTE*>(&off), sizeof(off));
    RegCloseKey(key);
    // The second row holds the excluded folder in the middle of the path, so an entry matches
    // wherever its text occurs and not only at the start. An entry set to 0 has no effect.
    CheckCases(finder, {
                           {L"C:\\Excluded\\Vendor", kHelper, kHelper, kHelper},
                           {L"D:\\Data\\C:\\Excluded", kHelper, kHelper, kHelper},
                           {L"C:\\Inactive\\Vendor", true, true, true},
                       });
    // Removes the whole branch, because an exclusion left in the user's registry would change the
    // answers of later tests. Anything else stored below this key goes with it.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
}

TEST_F(ProtectedFolders, CallersTextIsUnchanged)
{
    // An array and not a literal, so that it can be compared after the call. Quotes, an
    // environment reference and a trailing backslash are all forms the gate has to resolve, and it
    // must do so on a copy.
    wchar_t text[] = L"\"%ProgramFiles%\\Vendor\\\"";
    finder.IsFolderAllowed(text);
    EXPECT_STREQ(L"\"%ProgramFiles%\\Vendor\\\"", text);
}

} // namespace

#include "inventory/pathtree/InstalledPathTree.h"

namespace {

// The installed path tree is reached through static calls and outlives a test, so it is filled
// here from empty and cleared at the end.
TEST(OtherProgramsFolders, InstalledPathTreeDecides)
{
    {
        // Held while the tree is emptied and refilled. The inner block releases it before the
        // finder asks its questions.
        InstalledPathTreeLock rebuild;
        InstalledPathTree::Clear();
        InstalledPathTree::Add(L"C:\\Apps\\Shared", L"Acme Widget", L"u1.exe");
        InstalledPathTree::Add(L"C:\\Apps\\Shared", L"Other Tool", L"u2.exe");
        InstalledPathTree::Add(L"C:\\Apps\\Acme", L"Acme Widget", L"u3.exe");
        InstalledPathTree::Add(L"C:\\Apps\\Cased", L"ACME WIDGET", L"u4.exe");
    }
    ZNTrackFinder finder;
    // The name that separates the program's own entries from those of others. It must be set
    // before the questions below: Acme Widget on C:\Apps\Acme is then no other program, ACME
    // WIDGET on C:\Apps\Cased is one.
    finder.DisplayName = L"Acme Widget";
    struct Case
    {
        const wchar_t* folder;
        BOOL other;
    } cases[] = {
        {L"C:\\Apps\\Shared", TRUE},    // two programs
        {L"C:\\Apps\\Acme", FALSE},     // the scanned program alone
        {L"c:\\apps\\acme\\", FALSE},
        {L"C:\\Apps\\Cased", TRUE},     // display names compare case-sensitively
        {L"C:\\Apps\\Unknown", FALSE},
        {L"", FALSE},
    };
    // FALSE covers two situations: a folder that belongs to the scanned program alone, and one the
    // tree does not know, which includes the empty text.
    for (const auto& c : cases)
        EXPECT_EQ(c.other, finder.IsFolderOfOtherProgram(c.folder)) << Narrow(c.folder);
    // A program folder is never one that other programs use.
    finder.AddProgramFolder(L"C:\\Apps\\Shared");
    // Shared has a second owner and is dropped without an error, so only Acme remains in the list.
    // It is stored with a trailing backslash although it was passed without one.
    finder.AddProgramFolder(L"C:\\Apps\\Acme");
    EXPECT_EQ(NameList{L"C:\\Apps\\Acme\\"}, finder.ProgramFolders);
    InstalledPathTreeLock rebuild;
    InstalledPathTree::Clear();
}

} // namespace

namespace {

// A short (8.3) spelling is judged by its long form, however much longer.
TEST(ShortSpellings, LongFormMoreThanTwiceAsLong)
{
    const std::wstring longFolder = L"C:\\Data\\An Extremely Long Folder Name Far Beyond Twice";
    // CreateDirectoryW makes one level at a time, so the parent comes first. Its result is not
    // checked because C:\Data may exist already.
    CreateDirectoryW(L"C:\\Data", nullptr);
    // Expects to create the folder itself, so the test needs a prefix in which this folder does
    // not exist yet.
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    wchar_t shortForm[MAX_PATH] = L"";
    ASSERT_NE(0u, GetShortPathNameW(longFolder.c_str(), shortForm, MAX_PATH));
    ASSERT_GT(longFolder.size(), wcslen(shortForm) * 2 + 1);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Uninstaller\\FolderExclude", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD on = 1;
    // The exclusion names only the long spelling. The main program can therefore refuse the short
    // path only after it has expanded it.
    RegSetValueExW(key, longFolder.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&on), sizeof(on));
    RegCloseKey(key);
    ZNTrackFinder finder;
    // Only KajuUnin has the exclusion list.
    EXPECT_EQ(kHelper ? TRUE : FALSE, finder.IsFolderAllowed(shortForm)) << Narrow(shortForm);
    EXPECT_EQ(kHelper ? TRUE : FALSE, finder.IsFolderAllowed(longFolder.c_str()));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
}

} // namespace
