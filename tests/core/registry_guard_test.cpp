// The registry guard on the real registry of a Wine prefix: each key of
// Windows, of another program and of the scanned program, asked in every
// spelling a scan, a hand-over file or a page may give it (root names,
// kernel names, tree paths, case, trailing backslashes, Wow6432Node, HKCR,
// HKEY_USERS\<sid>, a numbered control set, a registry link), and the
// guarded acts that delete through the handle the answer was given on.
#include "core/deletion/DeletionGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/WinTestSupport.h"

using testsupport::Narrow;

namespace {

// The scanned program's folder. The fixture ties keys to the program by paths that start with it,
// so a changed folder must be changed in the spelled-out command and DLL paths of MakeFixture too.
const wchar_t kProgram[] = L"C:\\Program Files\\Contoso";
const wchar_t kOther[] = L"C:\\Program Files\\OtherApp";
// None of the class GUIDs contains a program name, so what ties one to its program is the server
// path the fixture writes below it.
const wchar_t kContosoClass[] = L"{0C0C0C0C-1111-2222-3333-444455556666}";
const wchar_t kOtherClass[] = L"{0D0D0D0D-1111-2222-3333-444455556666}";
// A second class of the program whose AppID is the one kOtherClass also uses. It makes
// kSharedAppId belong to two programs at once.
const wchar_t kContosoSecondClass[] = L"{0C0C0C0C-1111-2222-3333-444455556667}";
const wchar_t kSharedAppId[] = L"{0E0E0E0E-1111-2222-3333-444455556666}";
const wchar_t kContosoAppId[] = L"{0E0E0E0E-1111-2222-3333-444455556667}";
// Wine's own: the standard marshaler and OLE Automation's type library.
const wchar_t kWineClass[] = L"{00000320-0000-0000-C000-000000000046}";
// The fixture does not create this library or the class above. The cases that name them expect a
// refusal.
const wchar_t kWineLibrary[] = L"{00020430-0000-0000-C000-000000000046}";

// The scope holds the program's folder and no name, so an allowed answer cannot come from a
// program name passed in by the test.
RegistryScope Contoso()
{
    return RegistryScope{{kProgram}};
}

// Opens the key if it exists and otherwise creates it with its missing parents, so the fixture can
// run again on the same prefix. A failure is recorded against the test and null is returned. The
// caller closes the handle.
HKEY Create(HKEY root, const std::wstring& subKey, REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr))
        << Narrow(subKey);
    return key;
}

// Writes one string value, creating the key on the way. A null name writes the key's default
// value, which is where file types, verbs and COM servers keep their text.
void SetText(HKEY root, const std::wstring& subKey, const wchar_t* name, const std::wstring& text,
             REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = Create(root, subKey, view);
    // The size is in bytes and counts the terminating null, as REG_SZ wants: L"80" is stored as (2
    // + 1) * 2 = 6 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// With options 0 a registry link is followed, so the answer is about its target.
// REG_OPTION_OPEN_LINK asks about the link itself, which also finds a link whose target is gone.
bool Exists(HKEY root, const std::wstring& subKey, REGSAM view = KEY_WOW64_64KEY, DWORD options = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), options, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Counts direct subkeys only. A key that cannot be opened gives 0, the same as an empty key, so a
// caller comparing two counts must first check that the count is not 0.
DWORD SubkeyCount(HKEY root, const std::wstring& subKey)
{
    HKEY key = nullptr;
    DWORD count = 0;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

// A registry link at root\subKey leading to the kernel name target.
void MakeLink(HKEY root, const std::wstring& subKey, const std::wstring& target)
{
    HKEY key = nullptr;
    // REG_OPTION_CREATE_LINK makes the new key a link from the start; an ordinary key cannot be
    // turned into one later by writing the value below.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                             KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY, nullptr, &key,
                                             nullptr))
        << Narrow(subKey);
    // A link's target is stored without a terminating null, so unlike in SetText the size is the
    // bare character count times two. A counted null would become part of the target's name and
    // the link would lead nowhere.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK,
                                            reinterpret_cast<const BYTE*>(target.data()),
                                            static_cast<DWORD>(target.size() * sizeof(wchar_t))));
    RegCloseKey(key);
}

// Link targets must be kernel names, since the kernel resolves them and does not know
// HKEY_LOCAL_MACHINE. subKey is the path below that root, without a leading backslash.
std::wstring MachineKernelName(const std::wstring& subKey)
{
    return L"\\REGISTRY\\MACHINE\\" + subKey;
}

// The keys the cases name, made in both views: the program's (in
// C:\Program Files\Contoso), another program's (OtherApp) and what Windows
// registers besides a fresh Wine prefix's keys.
void MakeFixture()
{
    // A real folder and an empty file for the uninstaller that OtherTool's entry names below. An
    // existing folder makes the call fail without harm, and CREATE_ALWAYS accepts an existing
    // file.
    CreateDirectoryW(L"C:\\Program Files\\OtherApp", nullptr);
    HANDLE uninstaller = CreateFileW(L"C:\\Program Files\\OtherApp\\unins000.exe", GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr);
    CloseHandle(uninstaller);
    // Most of SOFTWARE is kept apart for 32-bit programs under Wow6432Node. Both copies get the
    // same data, because the cases expect one answer whichever view or spelling is asked.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    {
        const std::wstring c = L"SOFTWARE\\Classes\\";
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Contoso", L"Path", kProgram, view);
        SetText(HKEY_LOCAL_MACHINE, c + L"Contoso.Document\\shell\\open\\command", nullptr,
                L"\"C:\\Program Files\\Contoso\\contoso.exe\" \"%1\"", view);
        // The extension holds no path. It leads to the program in two steps: .contoso names
        // Contoso.Document, whose open command runs contoso.exe in the program's folder.
        SetText(HKEY_LOCAL_MACHINE, c + L".contoso", nullptr, L"Contoso.Document", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kContosoClass + L"\\InprocServer32", nullptr,
                L"C:\\Program Files\\Contoso\\ext.dll", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"OtherApp.Document\\shell\\open\\command", nullptr,
                L"\"C:\\Program Files\\OtherApp\\other.exe\" \"%1\"", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kOtherClass + L"\\LocalServer32", nullptr,
                L"C:\\Program Files\\OtherApp\\other.exe", view);
        // An AppID the program's class and another program's class share,
        // and one only the program's class runs under.
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kOtherClass, L"AppID", kSharedAppId, view);
        // With this value kContosoAppId has one user, kContosoClass, and may be deleted.
        // kSharedAppId must stay although kContosoSecondClass uses it too.
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kContosoClass, L"AppID", kContosoAppId, view);
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kContosoSecondClass + L"\\InprocServer32", nullptr,
                L"C:\\Program Files\\Contoso\\second.dll", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"CLSID\\" + kContosoSecondClass, L"AppID", kSharedAppId, view);
        SetText(HKEY_LOCAL_MACHINE, c + L"AppID\\" + kSharedAppId, nullptr, L"Shared", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"AppID\\" + kContosoAppId, nullptr, L"Contoso", view);
        // The scanned program took over text files: its verb in txtfile, its
        // entry in .txt's list of programs.
        SetText(HKEY_LOCAL_MACHINE, c + L".txt", nullptr, L"txtfile", view);
        // The value's name carries the meaning here and its data is empty, so the entry can be
        // tied to the program only through the class it names.
        SetText(HKEY_LOCAL_MACHINE, c + L".txt\\OpenWithProgids", L"Contoso.Document", L"", view);
        SetText(HKEY_LOCAL_MACHINE, c + L"txtfile\\shell\\contosoedit\\command", nullptr,
                L"\"C:\\Program Files\\Contoso\\contoso.exe\" /edit \"%1\"", view);
        SetText(HKEY_LOCAL_MACHINE, c + L".exe", nullptr, L"exefile", view);
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Contoso",
                L"InstallLocation", kProgram, view);
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OtherApp",
                L"InstallLocation", kOther, view);
        // Another program's entry that names only its uninstaller, and one
        // of Windows Installer's, whose uninstaller is Windows' msiexec.
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OtherTool",
                L"UninstallString", L"\"C:\\Program Files\\OtherApp\\unins000.exe\" /SILENT", view);
        // Nothing in this entry names a folder, yet BaseCases expects it to be allowed.
        // OtherTool's entry is refused because its command points into OtherApp.
        SetText(HKEY_LOCAL_MACHINE,
                L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0F0F0F0F-1111-2222-3333-444455556666}",
                L"UninstallString", L"MsiExec.exe /X{0F0F0F0F-1111-2222-3333-444455556666}", view);
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\contoso.exe", nullptr,
                L"C:\\Program Files\\Contoso\\contoso.exe", view);
        // A key of Windows in which the program left its folder. The case list expects the key to
        // stay: one value naming the program does not make the whole key the program's.
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony", L"Contoso", kProgram,
                view);
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Telephony", L"Contoso", kProgram, view);
        // These two keys differ in evidence, not in kind of name: ContosoTools holds the program's
        // folder and may go, while ContosoAddIn holds just a version number and must stay.
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\ContosoTools", L"Home", kProgram, view);
        SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\ContosoAddIn", L"Version", L"1.0", view);
    }
    // SYSTEM has no separate 32-bit copy, so the services and the other keys from here on are
    // written once, outside the loop over the views.
    const std::wstring services = L"SYSTEM\\CurrentControlSet\\Services\\";
    SetText(HKEY_LOCAL_MACHINE, services + L"ContosoSvc", L"ImagePath", L"\"C:\\Program Files\\Contoso\\svc.exe\"");
    SetText(HKEY_LOCAL_MACHINE, services + L"ContosoSvc\\Parameters", L"Port", L"80");
    // A service of Windows that the program left a value in.
    SetText(HKEY_LOCAL_MACHINE, services + L"WinHelperSvc", L"ImagePath",
            L"%SystemRoot%\\system32\\svchost.exe -k netsvcs");
    SetText(HKEY_LOCAL_MACHINE, services + L"WinHelperSvc\\Parameters", L"ContosoPlugin",
            L"C:\\Program Files\\Contoso\\plugin.dll");
    // The program's folder inside the parameters of Windows' print service. It must make neither
    // Spooler nor Spooler\Parameters deletable.
    SetText(HKEY_LOCAL_MACHINE, services + L"Spooler\\Parameters", L"ContosoPort", kProgram);
    // An event source sits three levels below Services. It may be deleted as the program's own,
    // while EventLog and EventLog\Application above it must be refused.
    SetText(HKEY_LOCAL_MACHINE, services + L"EventLog\\Application\\ContosoSource", L"EventMessageFile",
            L"C:\\Program Files\\Contoso\\messages.dll");
    SetText(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_CONTOSOSVC", L"Service",
            L"ContosoSvc");
    // Both the name and the data point to the program, and the key is still expected to be refused
    // because it lies below Control.
    SetText(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ContosoDriver", L"Path", kProgram);
    SetText(HKEY_CURRENT_USER, L"Software\\Contoso", L"Path", kProgram);
    SetText(HKEY_CURRENT_USER, L"Software\\Classes\\Contoso.UserDocument\\DefaultIcon", nullptr,
            L"C:\\Program Files\\Contoso\\contoso.exe,1");
    // Windows' control sets are numbered, CurrentControlSet is the link to
    // the live one. Wine keeps CurrentControlSet as the key itself: the
    // numbered name is made here as the link.
    if (!Exists(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet001"))
        MakeLink(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet001", MachineKernelName(L"System\\CurrentControlSet"));
    // A link by which any key of the machine's hive can be spelled.
    if (!Exists(HKEY_CURRENT_USER, L"Software\\KajuMachineAlias", KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK))
        MakeLink(HKEY_CURRENT_USER, L"Software\\KajuMachineAlias", L"\\REGISTRY\\MACHINE");
}

// One key and the answer expected for it. The root is left out because SpellingsOf puts the
// different root names in front.
struct BaseCase
{
    // Below HKEY_LOCAL_MACHINE, or HKEY_CURRENT_USER when user is set.
    std::wstring subKey;
    // Whether the whole key may be deleted with Contoso's folder as the scope. Single values
    // inside a refused key are judged separately.
    bool allowed;
    // Defaults to false so that the machine's cases, the larger part of the list, need just two
    // entries.
    bool user = false;
};

// Many cases come in pairs that differ in one point, so a guard that judges by name alone, or by
// the parent key alone, fails on one half. For example txtfile and txtfile\shell are refused,
// while txtfile\shell\contosoedit is allowed. A new key needs its data in MakeFixture unless the
// prefix already has it.
std::vector<BaseCase> BaseCases()
{
    // Also used for the Run case of the current user, where the path is spelled Software. Registry
    // names ignore case, so one prefix serves both roots.
    const std::wstring cv = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    const std::wstring classes = L"SOFTWARE\\Classes\\";
    const std::wstring services = L"SYSTEM\\CurrentControlSet\\Services\\";
    return {
        // Windows: never whole, whatever the program is called.
        {L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", false},
        {L"SYSTEM\\CurrentControlSet\\Control\\ContosoDriver", false},
        {L"SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_CONTOSOSVC", false},
        {L"SYSTEM\\Select", false},
        {services + L"EventLog", false},
        {services + L"EventLog\\Application", false},
        {services + L"Spooler", false},
        {services + L"Spooler\\Parameters", false},
        {services + L"WinHelperSvc", false},
        {services + L"WinHelperSvc\\Parameters", false},
        {L"HARDWARE\\DESCRIPTION", false},
        {L"SAM\\SAM", false},
        {L"SECURITY\\Policy", false},
        {L"SOFTWARE\\Microsoft\\Cryptography", false},
        {L"SOFTWARE\\Microsoft\\Cryptography\\Calais\\Readers", false},
        {L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones", false},
        {L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Pacific Standard Time", false},
        {cv + L"Time Zones", false},
        {cv + L"Time Zones\\Pacific Standard Time", false},
        {cv + L"Telephony", false},
        {cv + L"Internet Settings", false},
        {cv + L"Setup", false},
        {L"SOFTWARE\\Microsoft\\Telephony", false},
        {L"SOFTWARE\\Microsoft\\Ole", false},
        {L"SOFTWARE\\Microsoft\\ContosoAddIn", false},
        {cv + L"Uninstall\\OtherApp", false},
        {cv + L"Uninstall\\OtherTool", false},
        {classes + L"txtfile", false},
        {classes + L"txtfile\\shell", false},
        {classes + L"txtfile\\shell\\open", false},
        {classes + L".txt", false},
        {classes + L".txt\\OpenWithProgids", false},
        {classes + L"exefile", false},
        {classes + L".exe", false},
        {classes + L"lnkfile", false},
        {classes + L".lnk", false},
        {classes + L"OtherApp.Document", false},
        {classes + L"CLSID\\" + kOtherClass, false},
        {classes + L"CLSID\\" + kWineClass, false},
        {classes + L"TypeLib\\" + kWineLibrary, false},
        {classes + L"AppID\\" + kSharedAppId, false},
        {cv + L"Run", false, true},
        {L"Environment", false, true},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", false, true},
        // The scanned program's own.
        {L"SOFTWARE\\Contoso", true},
        {L"SOFTWARE\\Microsoft\\ContosoTools", true},
        {cv + L"Uninstall\\Contoso", true},
        {cv + L"Uninstall\\{0F0F0F0F-1111-2222-3333-444455556666}", true},
        {cv + L"App Paths\\contoso.exe", true},
        {classes + L"Contoso.Document", true},
        {classes + L".contoso", true},
        {classes + L"CLSID\\" + kContosoClass, true},
        {classes + L"AppID\\" + kContosoAppId, true},
        {classes + L"txtfile\\shell\\contosoedit", true},
        {services + L"ContosoSvc", true},
        {services + L"ContosoSvc\\Parameters", true},
        {services + L"EventLog\\Application\\ContosoSource", true},
        {L"Software\\Contoso", true, true},
        {L"Software\\Classes\\Contoso.UserDocument", true, true},
    };
}

// Even positions become upper case and odd ones lower case: HKEY_LOCAL becomes HkEy_lOcAl. The
// result differs from the usual spelling in the root name as well as in the key.
std::wstring SwapCase(std::wstring text)
{
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(i % 2 ? towlower(text[i]) : towupper(text[i]));
    return text;
}

// Ignores case because the cases write both SOFTWARE and Software. An exact comparison would
// silently drop the HKCR spellings of the user's class key.
bool StartsWithI(const std::wstring& text, const wchar_t* prefix)
{
    const size_t n = wcslen(prefix);
    // The length is checked first, so a text shorter than the prefix is no match.
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// One way to write a case's key, with a label that appears in the failure message and has no part
// in the question asked.
struct Spelling
{
    std::string kind;
    std::wstring path;
};

// Every spelling of a case's key that names the same key.
std::vector<Spelling> SpellingsOf(const BaseCase& c, const std::wstring& sid)
{
    std::vector<Spelling> out;
    const std::wstring& k = c.subKey;
    if (c.user)
    {
        out.push_back({"HKEY_CURRENT_USER", L"HKEY_CURRENT_USER\\" + k});
        out.push_back({"HKCU", L"HKCU\\" + k});
        // HKEY_CURRENT_USER is an alias for the key of the running account's SID under HKEY_USERS,
        // so this path and the kernel name after it lead to the same place. The SID passed in must
        // therefore be the test's own account.
        out.push_back({"HKU\\<sid>", L"HKEY_USERS\\" + sid + L"\\" + k});
        out.push_back({"\\REGISTRY\\USER\\<sid>", L"\\REGISTRY\\USER\\" + sid + L"\\" + k});
        out.push_back({"tree path", L"REGISTRY\\HKEY_USERS\\" + sid + L"\\" + k});
        out.push_back({"other case", SwapCase(L"HKEY_CURRENT_USER\\" + k)});
        out.push_back({"trailing backslash", L"HKEY_CURRENT_USER\\" + k + L"\\"});
        if (StartsWithI(k, L"Software\\Classes\\"))
        {
            out.push_back({"HKCR", L"HKEY_CLASSES_ROOT\\" + k.substr(17)});
            out.push_back({"HKU\\<sid>_Classes", L"HKEY_USERS\\" + sid + L"_Classes\\" + k.substr(17)});
        }
        // The user's cases end here. The spellings below start at the machine's root and would
        // name other keys.
        return out;
    }
    out.push_back({"HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE\\" + k});
    out.push_back({"HKLM", L"HKLM\\" + k});
    out.push_back({"\\REGISTRY\\MACHINE", L"\\REGISTRY\\MACHINE\\" + k});
    out.push_back({"tree path", L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + k});
    out.push_back({"other case", SwapCase(L"HKEY_LOCAL_MACHINE\\" + k)});
    out.push_back({"trailing backslash", L"HKEY_LOCAL_MACHINE\\" + k + L"\\"});
    // The link KajuMachineAlias leads to \REGISTRY\MACHINE, so the path begins in the user's hive
    // but ends in the machine's. A guard that judged the text of the path would take it for a key
    // of the user.
    out.push_back({"registry link", L"HKEY_CURRENT_USER\\Software\\KajuMachineAlias\\" + k});
    if (StartsWithI(k, L"SOFTWARE\\"))
        out.push_back({"Wow6432Node", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + k.substr(9)});
    if (StartsWithI(k, L"SOFTWARE\\Classes\\"))
    {
        out.push_back({"HKCR", L"HKEY_CLASSES_ROOT\\" + k.substr(17)});
        out.push_back({"HKCR Wow6432Node", L"HKCR\\Wow6432Node\\" + k.substr(17)});
    }
    if (StartsWithI(k, L"SYSTEM\\CurrentControlSet\\"))
        out.push_back({"ControlSet001", L"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\" + k.substr(25)});
    return out;
}

// The tests share one registry and nothing is restored between them. A test that deletes makes its
// own keys first, or takes a fixture value that earlier tests have already asked about, as with
// ContosoPlugin.
class RegistryGuard : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { MakeFixture(); }
};

// Asks for each case in each of its spellings and in both views. A machine class key has 7 common
// spellings, 1 with Wow6432Node and 2 through HKCR, so it is asked 10 * 2 = 20 times.
TEST_F(RegistryGuard, EveryKeyInEverySpelling)
{
    const std::wstring sid = testsupport::OwnUserSid();
    // An empty SID would turn the HKEY_USERS spellings into paths of no real key, and their
    // refusals would look like correct answers.
    ASSERT_FALSE(sid.empty());
    int asked = 0;
    for (const BaseCase& c : BaseCases())
        for (const Spelling& s : SpellingsOf(c, sid))
            for (LONG view : {1L, 2L})
            {
                const GuardAnswer answer = MayDeleteRegistryKeyFor(s.path, view, Contoso());
                // EXPECT lets the loop go on after a wrong answer, so one run shows every spelling
                // that fails, each with the guard's own reason.
                EXPECT_EQ(c.allowed, answer.allowed)
                    << Narrow(s.path) << " (" << s.kind << ", view " << view << ") expected "
                    << (c.allowed ? "allowed" : "refused") << "; " << Narrow(answer.reason);
                ++asked;
            }
    // A floor rather than the exact number. It fails when cases or spellings drop out of the
    // lists, which would otherwise let the test pass with little asked.
    EXPECT_GT(asked, 600);
}

TEST_F(RegistryGuard, WithoutTheProgramKnownItsSharedKeysStay)
{
    // Only what names no shared area may go when no program folder is known.
    EXPECT_TRUE(MayDeleteRegistryKey(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Contoso", 2).allowed);
    // BaseCases allows these same four keys when the scope is given, so the missing program folder
    // is the one thing that turns the answer.
    for (const wchar_t* path : {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Contoso.Document",
                                L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ContosoSvc",
                                L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\ContosoTools",
                                L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile\\shell\\contosoedit"})
        EXPECT_FALSE(MayDeleteRegistryKey(path, 2).allowed) << Narrow(path);
}

// A key that must stay may still hold values of the program. The keys of the two allowed values
// are refused as whole keys in BaseCases.
TEST_F(RegistryGuard, ValuesOfOthersKeysGoOneByOne)
{
    const RegistryScope scope = Contoso();
    const std::wstring classes = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\";
    // Tied to the program by its name, as its data is empty. The next value is the opposite case,
    // tied by the plugin path in its data.
    EXPECT_TRUE(MayDeleteRegistryValueFor(classes + L".txt\\OpenWithProgids", L"Contoso.Document", 2, scope));
    EXPECT_TRUE(MayDeleteRegistryValueFor(
        L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinHelperSvc\\Parameters", L"ContosoPlugin", 2, scope));
    EXPECT_FALSE(MayDeleteRegistryValueFor(classes + L"txtfile\\shell\\open\\command", L"", 2, scope))
        << "Windows' own command for text files";
    EXPECT_FALSE(MayDeleteRegistryValueFor(classes + L".txt", L"", 2, scope)) << "the file type of .txt";
    // The value holds the program's folder, which is enough in a service's parameters but not
    // here: the area decides before the data does.
    EXPECT_FALSE(
        MayDeleteRegistryValueFor(L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\ContosoDriver", L"Path", 2, scope))
        << "nothing below Control";
    EXPECT_FALSE(MayDeleteRegistryValueFor(L"HKLM\\SECURITY\\Policy", L"x", 2, scope));
}

TEST_F(RegistryGuard, ALinkGoesAsTheLinkAndOnlyWhenItsTargetMay)
{
    const std::wstring zones = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
    const DWORD zoneCount = SubkeyCount(HKEY_LOCAL_MACHINE, zones);
    // The comparisons of this count further down would prove nothing if the key were missing or
    // nearly empty, since 0 equals 0.
    ASSERT_GT(zoneCount, 10u);
    SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Real", L"v", L"1");
    // A subkey below the link's target shows whether a delete went through the link: following
    // Alias would take Real and Below with it.
    SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Real\\Below", L"v", L"1");
    MakeLink(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Zones", MachineKernelName(zones));
    MakeLink(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Alias", MachineKernelName(L"SOFTWARE\\ContosoLinks\\Real"));

    // Collects across all the calls of this test. The two refusals add an entry each and the
    // completed deletes add none, which gives the 2 at the end.
    RefusedItems refused;
    // A link to Windows' time zones is judged by them: refused, and it stays.
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedDeleteKey(L"HKLM\\SOFTWARE\\ContosoLinks\\Zones", 2, Contoso(), &refused));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Zones", KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK));
    // A link to the program's key goes as the link; its target stays.
    EXPECT_EQ(RegistryActResult::Done, GuardedDeleteKey(L"HKLM\\SOFTWARE\\ContosoLinks\\Alias", 2, Contoso(), &refused));
    // Opened as a link on purpose. A plain open would also fail if the link were still there and
    // its target had been deleted, and would hide that mistake.
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Alias", KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks\\Real\\Below"));
    // The program's key that holds a link to Windows goes whole, the link
    // with it as a link: not one time zone is lost.
    EXPECT_EQ(RegistryActResult::Done, GuardedDeleteKey(L"HKLM\\SOFTWARE\\ContosoLinks", 2, Contoso(), &refused));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoLinks", KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK));
    // The whole delete walked over the Zones link. Had it descended into the link, the time zones
    // would be fewer now.
    EXPECT_EQ(zoneCount, SubkeyCount(HKEY_LOCAL_MACHINE, zones));
    // Windows' own link to the time zones is refused as well.
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedDeleteKey(L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Time Zones", 1, Contoso(),
                               &refused));
    EXPECT_EQ(zoneCount, SubkeyCount(HKEY_LOCAL_MACHINE, zones));
    EXPECT_EQ(2u, refused.Count());
}

TEST_F(RegistryGuard, GuardedActsDeleteOnlyWhatTheyJudged)
{
    const RegistryScope scope = Contoso();
    RefusedItems refused;
    // Nested two levels deep because Windows does not delete a key that has subkeys with a plain
    // delete, so the guarded act has to clear the levels below first.
    SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoActs\\Deep\\Deeper", L"v", L"1");
    EXPECT_EQ(RegistryActResult::Done, GuardedDeleteKey(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\ContosoActs", 2, scope, &refused));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ContosoActs"));
    // The same call again finds nothing. NotFound is an answer of its own and does not count as a
    // refusal, so the later count stays at 2.
    EXPECT_EQ(RegistryActResult::NotFound,
              GuardedDeleteKey(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\ContosoActs", 2, scope, &refused));

    // Refused keys and all they hold stay.
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedDeleteKey(L"HKLM\\SOFTWARE\\Classes\\txtfile", 2, scope, &refused));
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedDeleteKey(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinHelperSvc", 2, scope, &refused));
    // The deepest keys are checked, as a delete that emptied the tree before refusing the top key
    // would leave the top key in place.
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\txtfile\\shell\\open\\command"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\WinHelperSvc\\Parameters"));
    // Checked before the refusals of single values below, so it covers the two refused keys alone.
    EXPECT_EQ(2u, refused.Count());

    // The program's value in a service of Windows goes, the service stays.
    EXPECT_EQ(RegistryActResult::Done,
              GuardedDeleteValue(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinHelperSvc\\Parameters",
                                 L"ContosoPlugin", 2, scope, &refused));
    // The key is still there but the value has gone, so NotFound covers a missing value as well as
    // a missing key.
    EXPECT_EQ(RegistryActResult::NotFound,
              GuardedDeleteValue(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinHelperSvc\\Parameters",
                                 L"ContosoPlugin", 2, scope, &refused));
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedDeleteValue(L"HKLM\\SOFTWARE\\Classes\\txtfile\\shell\\open\\command", L"", 2, scope, &refused));
    // Reads the text and not just the key, because deleting the default value would leave the key
    // itself in place.
    EXPECT_FALSE(testsupport::RegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\txtfile\\shell\\open\\command", nullptr)
                     .empty());

    // Writing over a value Windows needs is refused like deleting it.
    const wchar_t shell[] = L"evil.exe";
    // Setting a value takes no scope, so the answer cannot depend on the program's folder. The
    // path lies in Windows' own area and is refused.
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedSetValue(L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Shell", REG_SZ,
                              shell, sizeof(shell), 2, &refused));
    const DWORD frequency = 0;
    // The allowed counterpart: SOFTWARE\Contoso lies in no shared area, so it may be written
    // without a known program, just as it may be deleted without one. The size is that of the
    // DWORD, 4 bytes.
    EXPECT_EQ(RegistryActResult::Done,
              GuardedSetValue(L"HKLM\\SOFTWARE\\Contoso", L"Frequency", REG_DWORD, &frequency, sizeof(frequency), 2,
                              &refused));
}

// A service is judged by the image path handed in together with the list of program folders.
// Spooler's parameters also name the program's folder, through ContosoPort, and that must not
// count.
TEST_F(RegistryGuard, ServicesAreUnregisteredOnlyWhenTheirImageIsTheProgramsOwn)
{
    RefusedItems refused;
    EXPECT_EQ(RegistryActResult::Refused,
              GuardedUnregisterService(L"Spooler", L"CurrentControlSet",
                                       ReadServiceImagePath(L"Spooler"), {kProgram}, &refused));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // Without the manager the service could not be looked up, and a failed lookup would read as a
    // service that had been removed.
    ASSERT_NE(nullptr, manager);
    // Asks for the smallest right that still needs the service to be registered, since opening it
    // is the whole check.
    SC_HANDLE spooler = OpenServiceW(manager, L"Spooler", SERVICE_QUERY_STATUS);
    EXPECT_NE(nullptr, spooler) << "Windows' service stays registered";
    if (spooler)
        CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    // The refusal is reported to the caller's list as well as in the result, as it is for keys.
    EXPECT_EQ(1u, refused.Count());
}

} // namespace
