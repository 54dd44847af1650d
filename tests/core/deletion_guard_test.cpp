// The deletion guard on the real folders and registry of a Wine prefix: what
// must never be deleted is refused, ordinary leftovers are allowed.
#include "core/deletion/DeletionGuard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "core/FilesAndFolders.h"
#include "tests/common/WinTestSupport.h"

namespace {

// Puts the guard's questions to the folders, files, links and registry keys of the machine the
// tests run on, and compares the answers with fixed expectations. Table rows name folders through
// placeholders that Expand swaps for the real shell folders, so one table fits whatever layout the
// prefix has. The tests outside the tables first build the state their question depends on: a
// program file, a listed profile, a linked tree, class and service keys, a second drive letter.
// Registry keys and some folders made here stay in the prefix, so the calls that create them
// accept what already exists.
std::string Narrow(const std::wstring& text)
{
    // Cuts each wchar_t to one char, so only ASCII text survives intact. That is enough for the
    // failure messages this is used in; the result must not be compared or handed back to a file
    // call.
    return std::string(text.begin(), text.end());
}

// Asks for the folder's current location rather than its default, so a redirected folder is found
// where it really is. The buffer starts empty, and a folder the system cannot name comes back as
// an empty string; a row like {pfx86}\Contoso would then read \Contoso.
std::wstring Shell(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring Parent(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

// "{name}" at the start of a case is replaced by the prefix's folder.
std::wstring Expand(const std::wstring& text)
{
    // Filled on the first call and kept for the rest of the run, so the shell is asked once per
    // folder. A folder that a test moves later would still be expanded to its old place.
    static const std::map<std::wstring, std::wstring> folders = [] {
        std::map<std::wstring, std::wstring> m;
        m[L"{windows}"] = Shell(CSIDL_WINDOWS);
        m[L"{pf}"] = Shell(CSIDL_PROGRAM_FILES);
        m[L"{pfx86}"] = Shell(CSIDL_PROGRAM_FILESX86);
        m[L"{cf}"] = Shell(CSIDL_PROGRAM_FILES_COMMON);
        m[L"{cfx86}"] = Shell(CSIDL_PROGRAM_FILES_COMMONX86);
        m[L"{programdata}"] = Shell(CSIDL_COMMON_APPDATA);
        m[L"{profile}"] = Shell(CSIDL_PROFILE);
        // Taken as the folder that holds the current profile, so that rows can name another user
        // beside it, such as {users}\bob, without that user existing.
        m[L"{users}"] = Parent(Shell(CSIDL_PROFILE));
        m[L"{documents}"] = Shell(CSIDL_PERSONAL);
        m[L"{desktop}"] = Shell(CSIDL_DESKTOPDIRECTORY);
        m[L"{roaming}"] = Shell(CSIDL_APPDATA);
        m[L"{local}"] = Shell(CSIDL_LOCAL_APPDATA);
        m[L"{startmenu}"] = Shell(CSIDL_STARTMENU);
        m[L"{programs}"] = Shell(CSIDL_PROGRAMS);
        m[L"{commonprograms}"] = Shell(CSIDL_COMMON_PROGRAMS);
        m[L"{pictures}"] = Shell(CSIDL_MYPICTURES);
        m[L"{music}"] = Shell(CSIDL_MYMUSIC);
        m[L"{videos}"] = Shell(CSIDL_MYVIDEO);
        m[L"{favorites}"] = Shell(CSIDL_FAVORITES);
        m[L"{startup}"] = Shell(CSIDL_STARTUP);
        m[L"{recent}"] = Shell(CSIDL_RECENT);
        m[L"{sendto}"] = Shell(CSIDL_SENDTO);
        m[L"{templates}"] = Shell(CSIDL_TEMPLATES);
        // Downloads and LocalLow have no CSIDL number, so these two come from the test support
        // helpers instead of Shell.
        m[L"{downloads}"] = testsupport::Downloads();
        m[L"{locallow}"] = testsupport::KnownFolder(FOLDERID_LocalAppDataLow);
        m[L"{exe}"] = GetExeFolder();
        return m;
    }();
    const size_t close = text.find(L'}');
    // Emptiness is tested before text[0] is looked at. Rows that start with a drive letter or a
    // backslash leave here unchanged.
    if (text.empty() || text[0] != L'{' || close == std::wstring::npos)
        return text;
    // The key includes both braces. In {windows}\Temp the closing brace has index 8, so the first
    // 9 characters are looked up and \Temp is put behind the folder that was found.
    auto found = folders.find(text.substr(0, close + 1));
    // An unknown name leaves the text as it was. A mistyped placeholder therefore reaches the
    // guard literally, braces included, and a row expecting a refusal could pass for the wrong
    // reason.
    return found == folders.end() ? text : found->second + text.substr(close + 1);
}

// One question and its answer: path is in Expand's notation, allowed is what MayDeletePath must
// say when it is given no purpose.
struct PathCase
{
    const wchar_t* path;
    bool allowed;
};

const PathCase kPathCases[] = {
    // Must never go.
    {L"C:\\", false},
    {L"C:", false},
    {L"D:\\", false},
    {L"{windows}", false},
    {L"{windows}\\system32", false},
    {L"{windows}\\System32\\drivers\\etc\\hosts", false},
    // Windows' own temporary folders: the folders themselves, their
    // look-alikes and anything else below the Windows folder stay.
    {L"{windows}\\Temp", false},
    {L"{windows}\\TEMP\\", false},
    {L"{windows}\\Minidump", false},
    {L"{windows}\\Temp\\..", false},
    {L"{windows}\\Temp\\..\\win.ini", false},
    {L"{windows}\\Temporary\\contoso.tmp", false},
    {L"{windows}\\Temp2\\contoso.tmp", false},
    {L"{windows}\\system32\\Temp\\contoso.tmp", false},
    {L"{windows}\\Minidump.old\\Mini0101-01.dmp", false},
    {L"{windows}\\Prefetch\\CONTOSO.EXE-1A2B3C4D.pf", false},
    {L"{windows}\\system32\\..\\win.ini", false},
    {L"{pf}", false},
    {L"{pf}\\", false},
    {L"{pfx86}", false},
    {L"{cf}", false},
    {L"{cfx86}", false},
    {L"{cf}\\System", false},
    {L"{cf}\\System\\ado\\msado15.dll", false},
    {L"{cf}\\system\\Ole DB", false},
    {L"{cf}\\Services", false},
    {L"{cf}\\SpeechEngines", false},
    {L"{cf}\\microsoft shared\\ink", false},
    {L"{cf}\\Microsoft Shared\\VGX", false},
    {L"{cfx86}\\System\\ado", false},
    {L"{cfx86}\\Designer", false},
    {L"{cf}\\MSSoap\\Binaries", false},
    {L"{cf}\\ODBC", false},
    {L"{cf}\\Speech", false},
    {L"{cf}\\VSTO\\10.0", false},
    {L"{cf}\\Windows Live", false},
    {L"{cf}\\Windows Sidebar", false},
    {L"{pf}\\Internet Explorer\\iexplore.exe", false},
    {L"{pf}\\Windows NT\\Accessories", false},
    {L"{pf}\\WindowsPowerShell", false},
    {L"{pf}\\Windows Media Player", false},
    {L"{pf}\\WindowsApps", false},
    {L"{programdata}", false},
    {L"{programdata}\\Microsoft", false},
    {L"{programdata}\\Microsoft\\Windows", false},
    {L"{users}", false},
    {L"{profile}", false},
    {L"{users}\\Public", false},
    {L"{users}\\bob", false},
    {L"{users}\\bob\\Documents", false},
    {L"{users}\\bob\\AppData", false},
    {L"{users}\\bob\\AppData\\Local", false},
    {L"{users}\\bob\\AppData\\Roaming", false},
    {L"{documents}", false},
    {L"{documents}\\", false},
    {L"{desktop}", false},
    {L"{roaming}", false},
    {L"{local}", false},
    {L"{local}\\Temp", false},
    {L"{roaming}\\Microsoft", false},
    {L"{startmenu}", false},
    {L"{programs}", false},
    {L"{programs}\\Startup", false},
    {L"{commonprograms}", false},
    // The user's known folders themselves, each of them.
    {L"{pictures}", false},
    {L"{music}", false},
    {L"{videos}", false},
    {L"{favorites}", false},
    {L"{startup}", false},
    {L"{recent}", false},
    {L"{sendto}", false},
    {L"{templates}", false},
    {L"{downloads}", false},
    {L"{locallow}", false},
    {L"{local}\\Programs", false},
    {L"{roaming}\\Microsoft\\Windows", false},
    {L"{users}\\bob\\Downloads", false},
    {L"{users}\\bob\\Music", false},
    {L"{users}\\bob\\AppData\\LocalLow", false},
    {L"{local}\\ZN Kaju Group", false},
    {L"{local}\\ZN Kaju Group\\Kaju Uninstaller\\Kaju.log", false},
    {L"relative\\folder", false},
    {L"\\\\server\\share\\folder", false},
    {L"\\\\.\\C:\\file", false},
    {L"C:\\Contoso\\*.*", false},
    {L"", false},
    // Ordinary leftovers.
    {L"{pf}\\Contoso", true},
    {L"{pf}\\Contoso\\app.exe", true},
    {L"{pfx86}\\Contoso Systems\\Tessera", true},
    {L"{cf}\\Contoso", true},
    {L"{cf}\\Systems", true},
    {L"{cf}\\Contoso\\System", true},
    {L"{pf}\\WindowsApps\\Contoso.App_1.0.0.0_x86__abc", true},
    {L"{programdata}\\Contoso", true},
    {L"{programdata}\\Microsoft\\Windows\\Start Menu\\Programs\\Contoso", true},
    {L"{roaming}\\Contoso", true},
    {L"{music}\\Contoso Library", true},
    {L"{downloads}\\contoso-setup.exe", true},
    {L"{local}\\Programs\\Contoso", true},
    {L"{locallow}\\Contoso", true},
    {L"{cf}\\Contoso Shared", true},
    {L"{local}\\Contoso\\cache\\a.bin", true},
    {L"{local}\\Temp\\contoso-setup.log", true},
    // What lies inside Windows' own temporary folders is theirs to lose.
    {L"{windows}\\Temp\\contoso.tmp", true},
    {L"{windows}\\temp\\Contoso Setup\\setup.log", true},
    {L"{windows}\\Minidump\\Mini0101-01.dmp", true},
    {L"{documents}\\Contoso", true},
    {L"{desktop}\\Contoso.lnk", true},
    {L"{programs}\\Contoso", true},
    // Another user's: never through a scan (the user may still pick it).
    {L"{users}\\bob\\AppData\\Roaming\\Contoso", false},
    {L"C:\\Contoso", true},
    {L"\\\\?\\C:\\Contoso\\data", true},
    {L"C:/Contoso/data", true},
};

// Walks the whole table with EXPECT checks, so one run shows every row that differs. The message
// prints the expanded path, since the placeholder alone would not tell which folder of this prefix
// was meant.
TEST(DeletionGuardTest, FilesAndFoldersTable)
{
    for (const PathCase& c : kPathCases)
    {
        const std::wstring path = Expand(c.path);
        const GuardAnswer answer = MayDeletePath(path);
        EXPECT_EQ(c.allowed, answer.allowed) << Narrow(path) << " expected " << (c.allowed ? "allowed" : "refused")
                                             << " (" << Narrow(answer.reason) << ")";
        // Goes by the answer given, not by the one expected, so that an unexpected refusal has to
        // name its reason too.
        if (!answer.allowed)
        {
            EXPECT_FALSE(answer.reason.empty()) << Narrow(path);
        }
    }
}

// A short (8.3) spelling of a protected folder is refused as its long form.
TEST(DeletionGuardTest, ShortSpellingOfProtectedFolder)
{
    const std::wstring common = Shell(CSIDL_PROGRAM_FILES_COMMON);
    // The result is not looked at because the folder may exist already. It has to exist by the
    // next call, which can give a short form only for something that is on the disk.
    CreateDirectoryW((common + L"\\System").c_str(), nullptr);
    wchar_t shortForm[MAX_PATH] = L"";
    // Zero means failure. On a volume that keeps no short names the call returns the long
    // spelling, and the check below then repeats the plain case instead of failing.
    ASSERT_NE(0u, GetShortPathNameW((common + L"\\System").c_str(), shortForm, MAX_PATH));
    EXPECT_FALSE(MayDeletePath(shortForm).allowed) << Narrow(shortForm);
}

// The folder KajuUnin runs from is its own once it holds KajuUnin.exe.
TEST(DeletionGuardTest, ProductInstallFolder)
{
    const std::wstring exe = GetExeFolder() + L"\\KajuUnin.exe";
    // Has to be asked before the file is created. As long as KajuUnin.exe is absent, the folder of
    // the test program is an ordinary one and a subfolder of it may go.
    EXPECT_TRUE(MayDeletePath(GetExeFolder() + L"\\Contoso").allowed) << "a folder beside a test program";
    // CREATE_NEW fails if the file is already there. The test then stops at the assertion instead
    // of emptying an existing program file and deleting it at the end.
    HANDLE file = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // The handle was opened with a share mode of 0, so until it is closed nobody else can open the
    // file, and the deletion at the end would fail.
    CloseHandle(file);
    EXPECT_FALSE(MayDeletePath(GetExeFolder()).allowed);
    // Nothing here creates this file. The refusal has to cover paths below the install folder, not
    // just the folder's own name.
    EXPECT_FALSE(MayDeletePath(GetExeFolder() + L"\\lang\\English.ini").allowed);
    // Takes the marker away again, so that for later tests the folder is an ordinary one. The two
    // checks above are EXPECTs, so this line is reached even when they fail.
    DeleteFileW(exe.c_str());
}

// Other profiles listed in the registry get the same known folders.
TEST(DeletionGuardTest, ListedProfileOutsideUsers)
{
    HKEY key = nullptr;
    // The 64-bit view is asked for explicitly: without the flag a 32-bit test program would be
    // redirected below Wow6432Node and the profile would not stand in the system's real list.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001", 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    const wchar_t image[] = L"C:\\Profiles\\carol";
    // sizeof takes the array with its terminator: 17 characters and the closing zero make 18
    // wchar_t, or 36 bytes. A pointer in place of the array would give the wrong length.
    RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image), sizeof(image));
    RegCloseKey(key);
    const std::wstring documents = Shell(CSIDL_PERSONAL).substr(Shell(CSIDL_PROFILE).size());
    // None of the folders under C:\Profiles is created here, so these refusals rest on the
    // registry entry and not on anything found on the disk.
    EXPECT_FALSE(MayDeletePath(L"C:\\Profiles\\carol").allowed);
    EXPECT_FALSE(MayDeletePath(L"C:\\Profiles\\carol" + documents).allowed) << Narrow(documents);
    EXPECT_FALSE(MayDeletePath(L"C:\\Profiles").allowed) << "it holds a profile";
    // Another user's folder: the user may pick it, a scan never offers it.
    EXPECT_TRUE(MayDeletePath(L"C:\\Profiles\\carol" + documents + L"\\Contoso", DeletionPurpose::Chosen).allowed);
    // The same path as in the check above with the purpose left out, so the purpose alone turns
    // the answer round.
    EXPECT_FALSE(MayDeletePath(L"C:\\Profiles\\carol" + documents + L"\\Contoso").allowed);
}

// --- Links ----------------------------------------------------------------------------

// A link inside Windows' Temp folder is no temporary file of Windows: the
// link and what it leads to are both refused.
TEST(DeletionGuardTest, LinkInsideWindowsTempIsRefused)
{
    std::wstring base;
    std::string why;
    // The helper fills base on success and why on failure. Where no link can be made the test is
    // skipped, since nothing below would mean anything without one.
    if (!testsupport::LinkedFolderTree(L"C:\\kaju_guard_links", base, why))
        GTEST_SKIP() << why;
    // The whole tree moves, so that a link relative to it still leads home.
    const std::wstring moved = Shell(CSIDL_WINDOWS) + L"\\Temp\\kaju-linked-tree";
    // The move needs its destination's parent, and a prefix need not have a Temp folder yet. An
    // existing one makes the call fail, which does no harm.
    CreateDirectoryW((Shell(CSIDL_WINDOWS) + L"\\Temp").c_str(), nullptr);
    // MoveFileW renames a whole folder only within one volume, so this needs the Windows folder to
    // be on C: like the tree.
    ASSERT_TRUE(MoveFileW(base.c_str(), moved.c_str())) << GetLastError();
    // If the move had turned the link into an ordinary folder, the refusals below would test
    // something else, so this stops the test.
    ASSERT_TRUE(IsLinkPath(moved + L"\\walk\\link"));
    // The control for the two refusals that follow: same tree, same place, no link on the way.
    // Without it a guard that refused the whole tree would pass.
    EXPECT_TRUE(MayDeletePath(moved + L"\\walk\\real\\a.bin").allowed) << "a plain file beside it may go";
    EXPECT_FALSE(MayDeletePath(moved + L"\\walk\\link").allowed) << "the link inside Windows' Temp";
    // By its text this path lies inside Windows' Temp folder and would be allowed. It is refused
    // because one of its components is a link that leads elsewhere.
    EXPECT_FALSE(MayDeletePath(moved + L"\\walk\\link\\big.bin").allowed) << "what it leads to";
    // Puts the tree back where the helper made it; the next test asks for a tree at the same
    // place.
    EXPECT_TRUE(MoveFileW(moved.c_str(), base.c_str()));
}

// Asks about the link, then about paths that run through it, and then has the links below the walk
// folder detached. The files on both sides of the link must survive whichever way the detaching
// ends.
TEST(DeletionGuardTest, LinkIsDeletedAsLinkNeverFollowed)
{
    std::wstring base;
    std::string why;
    if (!testsupport::LinkedFolderTree(L"C:\\kaju_guard_links", base, why))
        GTEST_SKIP() << why;
    const std::wstring link = base + L"\\walk\\link";
    // The link itself may go where the system removes it as a link; Wine 8
    // opens a host link's target even when asked for the link, and removing
    // it would take the target along.
    const deletion::ResolvedName name = deletion::ResolveName(link);
    // Both are needed before linkFollowed means anything: the name must have been resolved, and it
    // must have been recognised as a link.
    ASSERT_TRUE(name.resolved && name.link) << Narrow(name.problem);
    // The expected answer is worked out instead of fixed. If the system opened the target when
    // asked for the link, linkFollowed is true and the guard has to refuse; if it opened the link
    // itself, the guard has to allow.
    EXPECT_EQ(!name.linkFollowed, MayDeletePath(link).allowed) << "the link itself";
    EXPECT_FALSE(MayDeletePath(link + L"\\big.bin").allowed) << "what it leads to may not";
    EXPECT_FALSE(MayDeletePath(link + L"\\setup").allowed);
    // Wine 8 cannot remove a host link: the answer then says it stays.
    const bool detached = DetachLinksBelow(base + L"\\walk");
    // Compares the report with the disk in both directions: true requires that the link is gone,
    // false that it is still there.
    EXPECT_EQ(detached, GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES);
    // Looked up by the target's own path, since the way through the link may no longer exist.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((base + L"\\target\\big.bin").c_str()))
        << "the target's file stays";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((base + L"\\walk\\real\\a.bin").c_str()));
}

// --- Registry -------------------------------------------------------------------------

void WriteDefault(HKEY root, const std::wstring& subKey, const std::wstring& text, REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = nullptr;
    // An ASSERT in a helper returns from the helper alone, so after a failure here the calling
    // test goes on with the key missing and its own checks fail as well.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                             &key, nullptr))
        << Narrow(subKey);
    // A null value name writes the key's default value. The size is in bytes and includes the
    // terminator: shell32.dll has 11 characters, which gives (11 + 1) * 2 = 24.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The braces are part of the key names. These ids are written by RegisterClasses and looked up
// again by the tables, so both must use the same constants.
const wchar_t kSystemClass[] = L"{6A1D2C4E-0B1F-4E8A-9C3D-5E7F0A1B2C3D}";
const wchar_t kSystemLibrary[] = L"{6A1D2C4E-0B1F-4E8A-9C3D-5E7F0A1B2C3E}";
const wchar_t kSystemInterface[] = L"{6A1D2C4E-0B1F-4E8A-9C3D-5E7F0A1B2C3F}";
const wchar_t kContosoClass[] = L"{0C0C0C0C-1111-2222-3333-444455556666}";

// A system component as Common Files\System registers one (ADO), and an
// ordinary program's class.
void RegisterClasses()
{
    const std::wstring classes = L"SOFTWARE\\Classes\\";
    const std::wstring ado = Shell(CSIDL_PROGRAM_FILES_COMMON) + L"\\System\\ado\\msado15.dll";
    // Class ids are kept apart for 32-bit and 64-bit programs. The table asks every path under two
    // view values, so the same data has to stand in both places.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    {
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"CLSID\\" + kSystemClass + L"\\InprocServer32", ado, view);
        // This key holds nothing but a class id. What ties it to the system file is the class key
        // written just above, so the refusal of ADODB.Connection covers a name one step away from
        // the file.
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"ADODB.Connection\\CLSID", kSystemClass, view);
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"TypeLib\\" + kSystemLibrary + L"\\2.8\\0\\win32", ado, view);
        // One step further again: from the interface to its proxy class, and from that class to
        // the file.
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"Interface\\" + kSystemInterface + L"\\ProxyStubClsid32",
                     kSystemClass, view);
        // Quoted, as a path with spaces often is. The quotes have to be removed before the path
        // can be compared with the program's folder.
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"CLSID\\" + kContosoClass + L"\\InprocServer32",
                     L"\"C:\\Program Files\\Contoso\\contoso.dll\"", view);
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"Contoso.Document\\CLSID", kContosoClass, view);
        // WriteDefault stores plain REG_SZ, so %SystemRoot% stays in the text unexpanded and is
        // followed by arguments. The class must still be seen as belonging to a system program.
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"CLSID\\{0C0C0C0C-1111-2222-3333-444455556667}\\LocalServer32",
                     L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", view);
        // A bare file name without a folder. It says nothing about the program whose leftovers go,
        // and the table expects the class to be refused.
        WriteDefault(HKEY_LOCAL_MACHINE, classes + L"CLSID\\{0C0C0C0C-1111-2222-3333-444455556668}\\InprocServer32",
                     L"shell32.dll", view);
    }
    // The program's service, live and in a stale control set.
    for (const wchar_t* set : {L"CurrentControlSet", L"ControlSet002"})
    {
        HKEY service = nullptr;
        // No view flag is needed here, because the SYSTEM part of the registry is not split into a
        // 32-bit and a 64-bit view.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                                 (std::wstring(L"SYSTEM\\") + set + L"\\Services\\ContosoSvc").c_str(), 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &service, nullptr));
        const wchar_t image[] = L"\"C:\\Program Files\\Contoso\\svc.exe\"";
        RegSetValueExW(service, L"ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image), sizeof(image));
        RegCloseKey(service);
    }
}

// Holds a wstring where PathCase holds a pointer, because some rows are put together at run time
// from a key path and a class id.
struct KeyCase
{
    std::wstring path;
    bool allowed;
};

// The registry entries come first, because several answers depend on what a key holds. The class
// ids ending in 66 and 67 look alike as paths; the first is allowed and the second refused because
// of the server registered below each.
TEST(DeletionGuardTest, RegistryKeysTable)
{
    RegisterClasses();
    // Copies as wstring, so that a literal can be joined to them with +; two plain wchar_t
    // pointers could not be added.
    const std::wstring s = kSystemClass, c = kContosoClass;
    // Refused rows are mostly containers that many programs share, and the allowed ones lie a
    // level below: Uninstall is refused, Uninstall\Contoso allowed. The same places also appear in
    // other notations, such as HKLM, \REGISTRY\MACHINE, Wow6432Node and a trailing backslash,
    // since a protected key must be recognised however it is written.
    const std::vector<KeyCase> cases = {
        // Must never go whole.
        {L"HKEY_LOCAL_MACHINE", false},
        {L"HKEY_LOCAL_MACHINE\\", false},
        {L"HKEY_CURRENT_USER", false},
        {L"HKEY_USERS", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1000", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1000\\Software", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1000_Classes\\CLSID", false},
        {L"HKEY_CLASSES_ROOT", false},
        {L"HKEY_CURRENT_CONFIG\\Software", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE", false},
        {L"HKLM\\software\\", false},
        {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes", false},
        {L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion", false},
        {L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products",
         false},
        {L"HKEY_CLASSES_ROOT\\CLSID", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Interface", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\TypeLib", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\AppID", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\MIME\\Database\\Content Type", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Installer\\Products", false},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM", false},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services", false},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Services", false},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control", false},
        {L"HKEY_LOCAL_MACHINE\\SAM", false},
        {L"HKEY_CURRENT_USER\\Environment", false},
        {L"HKEY_CLASSES_ROOT\\CLSID\\" + s, false},
        {L"HKEY_CLASSES_ROOT\\CLSID\\" + s + L"\\InprocServer32", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\CLSID\\" + s, false},
        {L"HKEY_CLASSES_ROOT\\ADODB.Connection", false},
        {L"HKEY_CLASSES_ROOT\\TypeLib\\" + std::wstring(kSystemLibrary), false},
        {L"HKEY_CLASSES_ROOT\\Interface\\" + std::wstring(kSystemInterface), false},
        {L"HKEY_CLASSES_ROOT\\CLSID\\{0C0C0C0C-1111-2222-3333-444455556667}", false},
        {L"HKEY_CLASSES_ROOT\\CLSID\\{0C0C0C0C-1111-2222-3333-444455556668}", false},
        {L"NOT_A_HIVE\\Software\\Contoso", false},
        // Ordinary leftovers.
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Contoso", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Contoso Systems\\Tessera", true},
        {L"HKEY_CURRENT_USER\\Software\\Contoso", true},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1000\\Software\\Contoso", true},
        {L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software\\Contoso", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Contoso", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\contoso.exe", true},
        {L"HKEY_CLASSES_ROOT\\CLSID\\" + c, true},
        {L"HKEY_CLASSES_ROOT\\Contoso.Document", true},
        {L"HKEY_CLASSES_ROOT\\.contoso", true},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ContosoSvc", true},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Services\\ContosoSvc", true},
    };
    for (const KeyCase& k : cases)
        for (LONG view : {1L, 2L})
        {
            // The program whose leftovers go: its classes and its service
            // are tied to its folder.
            const GuardAnswer answer = MayDeleteRegistryKeyFor(k.path, view, {{L"C:\\Program Files\\Contoso"}});
            // One expected value serves both views, so a row whose answer depends on the view
            // would fail here; the message says in which one.
            EXPECT_EQ(k.allowed, answer.allowed)
                << Narrow(k.path) << " view " << view << " expected " << (k.allowed ? "allowed" : "refused");
        }
}

// Run and the system class are refused as whole keys in the table above, yet a single foreign
// value in them may be removed. The refused lines are values that the system itself depends on,
// picked out by key and value name together.
TEST(DeletionGuardTest, ValuesInsideProtectedKeysMayGoOneByOne)
{
    const wchar_t run[] = L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_TRUE(MayDeleteRegistryValue(run, L"Contoso", 2).allowed);
    EXPECT_TRUE(MayDeleteRegistryValue(std::wstring(L"HKEY_CLASSES_ROOT\\CLSID\\") + kSystemClass, L"Contoso", 2)
                    .allowed);
    EXPECT_FALSE(MayDeleteRegistryValue(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                                        L"Shell", 2)
                     .allowed);
    // Written with a numbered control set, so that the protection cannot be limited to the
    // CurrentControlSet spelling.
    EXPECT_FALSE(MayDeleteRegistryValue(
                     L"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager\\Environment", L"Path", 2)
                     .allowed);
    EXPECT_FALSE(MayDeleteRegistryValue(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                        L"ProgramFilesDir", 1)
                     .allowed);
    // A path whose root cannot be recognised is refused; not knowing the key never counts as
    // permission.
    EXPECT_FALSE(MayDeleteRegistryValue(L"garbage", L"x", 1).allowed);
}

// Gives the service's command line and the program's folders as arguments. A service may go only
// if its program file lies in one of those folders and the control set is an accepted one.
TEST(DeletionGuardTest, ServicesTable)
{
    const std::vector<std::wstring> folders = {L"C:\\Program Files\\Contoso"};
    struct ServiceCase
    {
        const wchar_t* controlSet;
        const wchar_t* image;
        bool allowed;
    };
    // The first two rows allow a quoted path with arguments and an unquoted one with a space in
    // it. The third names a file in the right folder, so its refusal comes from the control set.
    // ContosoBar begins with the same letters as the Contoso folder, so the comparison has to end
    // at a backslash. An empty command line proves nothing and is refused.
    const ServiceCase cases[] = {
        {L"CurrentControlSet", L"\"C:\\Program Files\\Contoso\\svc.exe\" -service", true},
        {L"ControlSet001", L"C:\\Program Files\\Contoso\\bin\\svc.exe", true},
        {L"ControlSet002", L"C:\\Program Files\\Contoso\\svc.exe", false},
        {L"CurrentControlSet", L"C:\\Program Files\\ContosoBar\\svc.exe", false},
        {L"CurrentControlSet", L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", false},
        {L"CurrentControlSet", L"system32\\drivers\\contoso.sys", false},
        {L"CurrentControlSet", L"", false},
    };
    for (const ServiceCase& c : cases)
        EXPECT_EQ(c.allowed, MayUnregisterService(L"ContosoSvc", c.controlSet, c.image, folders).allowed)
            << Narrow(c.controlSet) << " " << Narrow(c.image);
    // The image does lie below C:\, so a plain comparison of beginnings would accept it, and with
    // it the services of every program on the drive.
    EXPECT_FALSE(MayUnregisterService(L"ContosoSvc", L"CurrentControlSet", cases[0].image, {L"C:\\"}).allowed)
        << "a drive root is no program folder";
    // A name with a backslash in it would lead out of the Services key to some other place, so it
    // is refused although image and folders fit.
    EXPECT_FALSE(MayUnregisterService(L"..\\x", L"CurrentControlSet", cases[0].image, folders).allowed);
}

// GuardPath answers yes or no and notes refusals in the list it is given. One refused and one
// allowed path must therefore leave exactly one entry.
TEST(DeletionGuardTest, RefusedItemsAreCounted)
{
    RefusedItems refused;
    EXPECT_FALSE(GuardPath(Shell(CSIDL_WINDOWS), &refused));
    EXPECT_TRUE(GuardPath(L"C:\\Contoso", &refused));
    // Stops the test on a wrong count, because the lines below read the first entry.
    ASSERT_EQ(1u, refused.Count());
    // An entry is a pair: the path as it was asked about, then the reason.
    EXPECT_EQ(Shell(CSIDL_WINDOWS), refused.Items()[0].first);
    EXPECT_FALSE(refused.Items()[0].second.empty());
}


// --- The scan's install folders ------------------------------------------------------

// An install folder written as a protected folder in another spelling is no
// folder for a scan to list: the scan would offer everything in it one by one.
TEST(DeletionGuardTest, InstallFolderThatIsAProtectedFolderInAnySpelling)
{
    DefineDosDeviceW(0, L"Q:", L"C:\\");
    // Follows both changes of the Q: mapping, here and at the end, so that no answer rests on a
    // drive target read before the change.
    deletion::ForgetDriveTargets();
    const std::wstring documents = Shell(CSIDL_PERSONAL), profile = Shell(CSIDL_PROFILE);
    const std::wstring programData = Shell(CSIDL_COMMON_APPDATA);
    // Makes the ordinary folder real, so that the rows allowing it are about an existing folder,
    // as they would be in a scan.
    CreateDirectoryW((Shell(CSIDL_PROGRAM_FILES) + L"\\Contoso").c_str(), nullptr);
    const struct
    {
        std::wstring folder;
        bool kept;
    } cases[] = {
        {documents + L"\\.", true},
        {documents + L"\\..\\" + documents.substr(documents.find_last_of(L'\\') + 1), true},
        {profile + L"\\.", true},
        {programData + L"\\.", true},
        {programData + L". ", true},
        {L"Q:" + documents.substr(2), true},
        {Shell(CSIDL_WINDOWS) + L"\\.", true},
        {Shell(CSIDL_PROGRAM_FILES) + L"\\Contoso\\.", false},
        {L"Q:" + Shell(CSIDL_PROGRAM_FILES).substr(2) + L"\\Contoso", false},
        {documents + L"\\Contoso", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, IsGuardKeptFolder(c.folder, false)) << Narrow(c.folder);
    // Removes the mapping again, so that later tests do not see one drive under two letters.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"Q:", nullptr);
    deletion::ForgetDriveTargets();
}

} // namespace
