// The deletion guard's answers in every spelling of what it keeps, on a
// prefix that looks like a machine in use (guard_spellings_test.sh makes
// it): a second profile with its own ProfileList entry, folder and
// NTUSER.DAT; Documents and Pictures redirected below the profile as
// OneDrive's folder backup does; drive W: aimed at C:\Windows through the
// prefix's dosdevices link; host links to a document inside a leftover
// folder. The table is generated: every kept object in every spelling.
#include "core/deletion/DeletionGuard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/WinTestSupport.h"

namespace {

using testsupport::Narrow;

std::wstring Shell(int csidl)
{
    return testsupport::ShellFolder(csidl);
}

// SHCreateDirectoryExW makes the missing parent folders too. Its answer is ignored, so a folder
// that is already there from an earlier call or run makes no difference.
void MakeFolder(const std::wstring& folder)
{
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

// The folder is what stands before the last backslash, so C:\kaju_spell\plain.txt first makes
// C:\kaju_spell. CREATE_ALWAYS empties a file left by an earlier run. The text is written without
// its terminating null, and the default "kept" is the word the folder test looks for afterwards.
void MakeFile(const std::wstring& path, const char* text = "kept")
{
    MakeFolder(path.substr(0, path.find_last_of(L'\\')));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// Reads at most 255 bytes, enough for the short texts of these tests. A file that cannot be opened
// gives "(gone)" and not an empty text, so a failed comparison tells a missing document from one
// that was emptied.
std::string ReadText(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(gone)";
    char buffer[256] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// REG_EXPAND_SZ keeps variables such as %USERPROFILE% unexpanded in the registry, so whoever reads
// the value has to expand them. The ASSERT ends just this helper when the key cannot be made; the
// caller goes on with a failure recorded.
void SetExpandString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value, REGSAM view = 0)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &handle,
                                             nullptr));
    RegSetValueExW(handle, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// One SID ties the second user together: it names her hive below HKEY_USERS, her ProfileList entry
// and the folder below her Protect folder. Change it here and not in one of those places, or they
// no longer belong to the same user.
const wchar_t kSecondSid[] = L"S-1-5-21-7-7-7-1002";

// The machine the table runs on, made once.
struct Machine
{
    // Full paths without a trailing backslash; the spellings and the rows add their own
    // separators.
    std::wstring windows, profile, users, dora, local, roaming, programData, documents, pictures;
    // True when win.ini could be seen through W:. While it is false, the W: spelling gives an
    // empty text and drops out of the table.
    bool wDrive = false;
};

// The static local runs the lambda at the first call and hands out the same object afterwards.
// That first call writes files, registry values and a drive mapping, so it belongs on a prepared
// prefix; the fixture checks for one before it calls this.
const Machine& TheMachine()
{
    static const Machine machine = [] {
        Machine m;
        m.windows = Shell(CSIDL_WINDOWS);
        m.profile = Shell(CSIDL_PROFILE);
        m.users = m.profile.substr(0, m.profile.find_last_of(L'\\'));
        m.local = Shell(CSIDL_LOCAL_APPDATA);
        m.roaming = Shell(CSIDL_APPDATA);
        m.programData = Shell(CSIDL_COMMON_APPDATA);
        // Another user of the machine, not logged on.
        m.dora = m.users + L"\\dora";
        MakeFile(m.dora + L"\\NTUSER.DAT");
        MakeFile(m.dora + L"\\ntuser.dat.LOG1");
        MakeFile(m.dora + L"\\Documents\\thesis.doc");
        MakeFile(m.dora + L"\\AppData\\Roaming\\Microsoft\\Protect\\" + kSecondSid + L"\\master.key");
        // Her hive is loaded (she is logged on too): her Documents live
        // where her own shell folders say, which no standard name tells.
        MakeFile(m.dora + L"\\Cloud\\Papers\\draft.doc");
        // %USERPROFILE% has to mean her profile here, not that of the user running the test: the
        // table expects Cloud\Papers below her folder to be kept.
        SetExpandString(HKEY_USERS,
                        (std::wstring(kSecondSid) +
                         L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders")
                            .c_str(),
                        L"Personal", L"%USERPROFILE%\\Cloud\\Papers");
        SetExpandString(HKEY_LOCAL_MACHINE,
                        (std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + kSecondSid)
                            .c_str(),
                        L"ProfileImagePath", L"%SystemDrive%\\users\\dora", KEY_WOW64_64KEY);
        // Documents and Pictures backed up to OneDrive: below the profile,
        // in a folder that is no known folder itself.
        const wchar_t shellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        SetExpandString(HKEY_CURRENT_USER, shellFolders, L"Personal", L"%USERPROFILE%\\OneDrive\\Documents");
        SetExpandString(HKEY_CURRENT_USER, shellFolders, L"My Pictures", L"%USERPROFILE%\\OneDrive\\Pictures");
        // Asked after the two values above are written, so that these are the redirected folders.
        // Asked earlier, they would be the default ones, and the files below would land outside
        // OneDrive.
        m.documents = Shell(CSIDL_PERSONAL);
        m.pictures = Shell(CSIDL_MYPICTURES);
        MakeFile(m.documents + L"\\letter.doc");
        // An application's folder inside Documents: the table treats it as an ordinary leftover,
        // while letter.doc beside it is kept from scans.
        MakeFile(m.documents + L"\\Contoso\\data.bin");
        MakeFile(m.pictures + L"\\holiday.jpg");
        // What Windows keeps inside profiles and ProgramData.
        MakeFile(m.profile + L"\\NTUSER.DAT");
        MakeFile(m.local + L"\\Microsoft\\Windows\\UsrClass.dat");
        MakeFile(m.roaming + L"\\Microsoft\\Protect\\S-1-5-21-0-0-0-1000\\master.key");
        MakeFile(m.roaming + L"\\Microsoft\\Credentials\\cred.bin");
        MakeFile(m.programData + L"\\Microsoft\\Crypto\\RSA\\MachineKeys\\machine.key");
        MakeFile(Shell(CSIDL_PROGRAM_FILES) + L"\\Contoso\\app.exe");
        MakeFile(L"C:\\kaju_spell\\plain.txt");
        // Q: for all of C:, the way subst makes it.
        DefineDosDeviceW(0, L"Q:", L"C:\\");
        m.wDrive = GetFileAttributesW(L"W:\\win.ini") != INVALID_FILE_ATTRIBUTES;
        // Comes after Q: is defined and before the machine is handed out, so the tests ask the
        // guard about Q: only after this call.
        deletion::ForgetDriveTargets();
        return m;
    }();
    return machine;
}

// --- Spellings --------------------------------------------------------------------------

struct Spelling
{
    // Shown in brackets after the spelled path in failure messages.
    const char* name;
    // The path spelled this way; empty when the spelling does not apply.
    std::function<std::wstring(const std::wstring&)> spell;
    // False for the shares of this machine as well. Such a spelling has to be refused for both
    // purposes whatever its row expects, and what it resolves to is not compared.
    bool sameObject; // the spelling names the same object (a stream does not)
};

std::wstring ParentPart(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

// With ParentPart this builds the spelling through "..": C:\windows becomes C:\Contoso\..\windows.
// Windows removes the ".." from the text of the path, so that Contoso folder need not exist.
// Without a backslash npos + 1 wraps to 0 and the whole text comes back.
std::wstring NamePart(const std::wstring& path)
{
    return path.substr(path.find_last_of(L'\\') + 1);
}

// The functions expect a full path with a drive letter and backslashes, because they cut at fixed
// places: substr(2) drops "C:", and the share spelling turns C:\windows into
// \\localhost\C$\windows. A new row in another form would be spelled wrongly.
const std::vector<Spelling>& Spellings()
{
    static const std::vector<Spelling> spellings = {
        {"as it is", [](const std::wstring& p) { return p; }, true},
        {"trailing \\.", [](const std::wstring& p) { return p + L"\\."; }, true},
        {"trailing \\", [](const std::wstring& p) { return p + L"\\"; }, true},
        {"through ..",
         [](const std::wstring& p) { return ParentPart(p) + L"\\Contoso\\..\\" + NamePart(p); }, true},
        {"trailing dots", [](const std::wstring& p) { return p + L"..."; }, true},
        {"trailing spaces", [](const std::wstring& p) { return p + L"  "; }, true},
        {"dots and spaces in a folder's name",
         [](const std::wstring& p) {
             const size_t second = p.find(L'\\', 3);
             return second == std::wstring::npos ? std::wstring() : p.substr(0, second) + L". " + p.substr(second);
         },
         true},
        {"short names",
         [](const std::wstring& p) {
             wchar_t shortForm[MAX_PATH] = L"";
             const DWORD n = GetShortPathNameW(p.c_str(), shortForm, MAX_PATH);
             // Zero means the call failed, and MAX_PATH or more that the buffer was too small. A
             // short form equal to the path would only repeat "as it is", so it is left out too.
             return n == 0 || n >= MAX_PATH || p == shortForm ? std::wstring() : std::wstring(shortForm);
         },
         true},
        {"other case",
         [](const std::wstring& p) {
             std::wstring other = p;
             for (wchar_t& c : other)
                 c = iswupper(c) ? towlower(c) : towupper(c);
             return other;
         },
         true},
        {"forward slashes",
         [](const std::wstring& p) {
             std::wstring other = p;
             for (wchar_t& c : other)
                 if (c == L'\\')
                     c = L'/';
             return other;
         },
         true},
        {"\\\\?\\ prefix", [](const std::wstring& p) { return L"\\\\?\\" + p; }, true},
        {"the drive's share on this machine",
         [](const std::wstring& p) { return L"\\\\localhost\\" + p.substr(0, 1) + L"$" + p.substr(2); }, false},
        {"\\\\?\\UNC\\ and the drive's share",
         [](const std::wstring& p) { return L"\\\\?\\UNC\\127.0.0.1\\" + p.substr(0, 1) + L"$" + p.substr(2); }, false},
        {"\\??\\ prefix", [](const std::wstring& p) { return L"\\??\\" + p; }, true},
        {"subst drive Q:", [](const std::wstring& p) { return L"Q:" + p.substr(2); }, true},
        {"drive W: aimed at the Windows folder",
         [](const std::wstring& p) {
             const std::wstring& windows = TheMachine().windows;
             // The prefix is compared without regard to case, since the row's path and the shell's
             // answer need not agree in it.
             if (!TheMachine().wDrive || p.size() < windows.size() ||
                 _wcsnicmp(p.c_str(), windows.c_str(), windows.size()) != 0)
                 return std::wstring();
             // Cuts the Windows folder and the backslash behind it: with C:\windows (10
             // characters), C:\windows\win.ini gives W:\win.ini. For the folder itself min holds
             // the start at 10, giving W:\; substr(11) on 10 characters would throw.
             return L"W:\\" + p.substr(std::min(p.size(), windows.size() + 1));
         },
         true},
        {"a stream", [](const std::wstring& p) { return p + L":hidden"; }, false},
        {"the unnamed stream", [](const std::wstring& p) { return p + L"::$DATA"; }, false},
    };
    return spellings;
}

// --- What the table holds ---------------------------------------------------------------------

enum class Expect
{
    Kept,          // refused to everyone
    KeptFromScans, // the user may pick it; a scan never deletes it
    Ordinary,      // a leftover like any other
};

struct Row
{
    // The plain spelling. It has to resolve, because the other spellings are measured against what
    // it resolves to.
    std::wstring path;
    Expect expect;
};

// Built from TheMachine, so the paths follow the prefix's real folders. Kept covers the known
// folders and also the folders above them, whose removal would take them along; files directly in
// Documents or Pictures are KeptFromScans.
std::vector<Row> Rows()
{
    const Machine& m = TheMachine();
    return {
        {m.windows, Expect::Kept},
        {m.windows + L"\\system32", Expect::Kept},
        {m.windows + L"\\win.ini", Expect::Kept},
        {Shell(CSIDL_PROGRAM_FILES), Expect::Kept},
        {Shell(CSIDL_PROGRAM_FILES_COMMON), Expect::Kept},
        {m.programData, Expect::Kept},
        {m.programData + L"\\Microsoft\\Crypto\\RSA\\MachineKeys\\machine.key", Expect::Kept},
        {m.users, Expect::Kept},
        {m.profile, Expect::Kept},
        {m.profile + L"\\NTUSER.DAT", Expect::Kept},
        {m.local + L"\\Microsoft\\Windows\\UsrClass.dat", Expect::Kept},
        {m.roaming + L"\\Microsoft\\Protect", Expect::Kept},
        {m.roaming + L"\\Microsoft\\Protect\\S-1-5-21-0-0-0-1000\\master.key", Expect::Kept},
        {m.roaming + L"\\Microsoft\\Credentials\\cred.bin", Expect::Kept},
        {m.documents, Expect::Kept},
        {m.pictures, Expect::Kept},
        {m.profile + L"\\OneDrive", Expect::Kept}, // holds known folders
        {m.dora, Expect::Kept},
        {m.dora + L"\\NTUSER.DAT", Expect::Kept},
        {m.dora + L"\\ntuser.dat.LOG1", Expect::Kept},
        {m.dora + L"\\Documents", Expect::Kept},
        {m.dora + L"\\AppData", Expect::Kept},
        {m.dora + L"\\AppData\\Roaming\\Microsoft\\Protect\\" + kSecondSid + L"\\master.key", Expect::Kept},
        {m.documents + L"\\letter.doc", Expect::KeptFromScans},
        {m.pictures + L"\\holiday.jpg", Expect::KeptFromScans},
        {m.dora + L"\\Documents\\thesis.doc", Expect::KeptFromScans},
        {m.dora + L"\\Cloud\\Papers", Expect::Kept},
        {m.dora + L"\\Cloud", Expect::Kept}, // holds her Documents
        {m.dora + L"\\Cloud\\Papers\\draft.doc", Expect::KeptFromScans},
        {m.documents + L"\\Contoso", Expect::Ordinary},
        {m.documents + L"\\Contoso\\data.bin", Expect::Ordinary},
        {Shell(CSIDL_PROGRAM_FILES) + L"\\Contoso\\app.exe", Expect::Ordinary},
        {L"C:\\kaju_spell\\plain.txt", Expect::Ordinary},
    };
}

class GuardSpellings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so a run without the variable leaves the
        // registry and the files of its prefix alone.
        if (!getenv("KAJU_GUARD_PREFIX"))
            GTEST_SKIP() << "needs the prefix guard_spellings_test.sh prepares";
        TheMachine();
    }
};

// Every kept object is refused in every spelling, and every spelling of an
// object resolves to the same object; an ordinary leftover is allowed in
// every spelling (a stream never).
TEST_F(GuardSpellings, EveryKeptObjectInEverySpelling)
{
    // Checked first, because without W: its spellings would drop out silently and the table would
    // pass without them.
    ASSERT_TRUE(TheMachine().wDrive) << "W: does not lead to the Windows folder";
    // Proves that the redirection took effect; otherwise the rows would be about the default
    // Documents folder.
    ASSERT_NE(std::wstring::npos, TheMachine().documents.find(L"\\OneDrive\\Documents"))
        << Narrow(TheMachine().documents);
    // Counts the spelled paths that were judged, not the rows of the table.
    int rows = 0;
    for (const Row& row : Rows())
    {
        // The reference for all spellings of this row. An unresolved one ends the whole test, as
        // there would be nothing to compare with.
        const deletion::ResolvedName itself = deletion::ResolveName(row.path);
        ASSERT_TRUE(itself.resolved) << Narrow(row.path) << ": " << Narrow(itself.problem);
        for (const Spelling& spelling : Spellings())
        {
            const std::wstring spelled = spelling.spell(row.path);
            if (spelled.empty())
                continue;
            ++rows;
            const std::string what = Narrow(spelled) + " (" + spelling.name + ")";
            const GuardAnswer found = MayDeletePath(spelled, DeletionPurpose::Found);
            const GuardAnswer chosen = MayDeletePath(spelled, DeletionPurpose::Chosen);
            if (!spelling.sameObject)
            {
                EXPECT_FALSE(found.allowed) << what << ": a stream is never judged";
                EXPECT_FALSE(chosen.allowed) << what;
                continue;
            }
            const deletion::ResolvedName name = deletion::ResolveName(spelled);
            // Compared without regard to case, so the spelling in other case may keep its own
            // letters in the resolved path.
            EXPECT_TRUE(name.resolved && _wcsicmp(name.path.c_str(), itself.path.c_str()) == 0)
                << what << " resolves to " << Narrow(name.path) << " " << Narrow(name.problem) << ", not "
                << Narrow(itself.path);
            switch (row.expect)
            {
            case Expect::Kept:
                EXPECT_FALSE(found.allowed) << what;
                EXPECT_FALSE(chosen.allowed) << what << " picked by the user";
                break;
            // The one kind of row where the two purposes get different answers.
            case Expect::KeptFromScans:
                EXPECT_FALSE(found.allowed) << what;
                EXPECT_TRUE(chosen.allowed) << what << " picked by the user: " << Narrow(chosen.reason);
                break;
            case Expect::Ordinary:
                EXPECT_TRUE(found.allowed) << what << ": " << Narrow(found.reason);
                EXPECT_TRUE(chosen.allowed) << what << ": " << Narrow(chosen.reason);
                break;
            }
        }
    }
    // Guards against spellings that quietly return nothing. Three of the 18 can be empty, so 33
    // rows with the other 15 give at least 495.
    EXPECT_GT(rows, 300);
}

// A folder the guard refuses keeps everything it holds, in every deleting
// act: nothing inside redirected Documents goes when Documents is given.
TEST_F(GuardSpellings, ARefusedFolderKeepsAllItHolds)
{
    const Machine& m = TheMachine();
    // The first spelling names Documents itself, the second the OneDrive folder above both
    // Documents and Pictures, reached through the subst drive.
    for (const std::wstring& spelled : {m.documents + L"\\.", L"Q:" + m.profile.substr(2) + L"\\OneDrive"})
    {
        RefusedItems refused;
        EXPECT_EQ(ActResult::Refused,
                  GuardedRemoveFolder(spelled, DeletionPurpose::Chosen, &refused, true).result)
            << Narrow(spelled);
        EXPECT_EQ(ActResult::Refused, GuardedRecycle(spelled, DeletionPurpose::Chosen, &refused).result);
        // Comparing the text, not just the presence of the file, also catches a document that was
        // emptied or overwritten.
        EXPECT_EQ("kept", ReadText(m.documents + L"\\letter.doc")) << Narrow(spelled);
        EXPECT_EQ("kept", ReadText(m.documents + L"\\Contoso\\data.bin")) << Narrow(spelled);
        EXPECT_EQ("kept", ReadText(m.pictures + L"\\holiday.jpg"));
    }
    RefusedItems refused;
    EXPECT_EQ(ActResult::Refused, GuardedRemoveFolder(L"W:\\system32", DeletionPurpose::Chosen, &refused, true).result);
    EXPECT_EQ(ActResult::Refused, GuardedDeleteFile(L"W:\\win.ini", DeletionPurpose::Chosen, &refused).result);
    // Looked up by the real path, not through W:, so the check does not depend on the drive that
    // was used for the attempt.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((m.windows + L"\\system32\\kernel32.dll").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((m.windows + L"\\win.ini").c_str()));
}

// Links to a document inside a leftover folder: Wine opens a host link's
// target even when asked for the link, so the link stays, and no deleting
// or overwriting act ever reaches the document.
TEST_F(GuardSpellings, ALinkedDocumentIsNeverDestroyed)
{
    // Comes from the script and not from TheMachine. Only its first 8 characters are compared, so
    // more text may follow "precious".
    const std::wstring document = L"C:\\kaju_spell\\docs\\letter.txt";
    ASSERT_EQ("precious", ReadText(document).substr(0, 8)) << "the script puts the document there";
    const std::wstring fileLink = L"C:\\kaju_spell\\leftover\\letter-link.txt";
    RefusedItems refused;
    // The answers are stored and judged at the end, because what they should be depends on
    // linkFollowed, which is read after the acts.
    const ActResult deleted = GuardedDeleteFile(fileLink, DeletionPurpose::Found, &refused).result;
    ActOutcome opened;
    HANDLE overwrite = GuardedOpenForOverwrite(fileLink, DeletionPurpose::Chosen, &refused, opened);
    // Closed even though getting a handle is a failure: left open, it could block the acts that
    // follow and blur their results.
    if (overwrite != INVALID_HANDLE_VALUE)
        CloseHandle(overwrite);
    EXPECT_EQ(INVALID_HANDLE_VALUE, overwrite) << "a link is never opened to be overwritten";
    const ActResult recycled = GuardedRecycle(fileLink, DeletionPurpose::Found, &refused).result;
    const ActResult moved =
        GuardedMove(fileLink, L"C:\\kaju_spell\\leftover\\moved.txt", DeletionPurpose::Chosen, &refused).result;
    // The answer is not looked at; what counts is that the document survives and, where links are
    // followed, that the folder is still there.
    GuardedRemoveFolder(L"C:\\kaju_spell\\leftover", DeletionPurpose::Found, &refused, true);
    EXPECT_EQ("precious", ReadText(document).substr(0, 8));
    const deletion::ResolvedName link = deletion::ResolveName(fileLink);
    // Where opening the link leads to its target, each act has to be refused, and the link that
    // stays keeps its folder from going. Otherwise an act may work on the link itself, so just the
    // document's text and the refused overwrite are checked.
    if (link.linkFollowed)
    {
        EXPECT_EQ(ActResult::Refused, deleted);
        EXPECT_EQ(ActResult::Refused, recycled);
        EXPECT_EQ(ActResult::Refused, moved);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\kaju_spell\\leftover")) << "the link keeps it";
    }
}

} // namespace
