// Refinement of a scan's finds on real folders and keys of the Wine prefix: a
// parent folder that holds nothing but leftovers, the nested-name folder, the
// vendor key with one program key, Explorer's file-type choices and the
// vendor folder above an install folder.
#include "core/deletion/DeletionGuard.h"
#include "inventory/pathtree/InstalledPathTree.h"
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"
#include "tests/common/WinTestSupport.h"
#include "tests/scanner_engine/tree_listing.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using testsupport::Narrow;
using testsupport::ShellFolder;

// Lies directly below the drive root on purpose: ADriveRootIsNeverAdded needs a folder whose
// parent is C:\.
const wchar_t kRoot[] = L"C:\\kaju_refine_test";

// Creates missing parent levels as well. The return code is ignored because it is also an error
// when the folder exists; the check on the disk decides. A failed ASSERT leaves only this helper,
// and the calling test goes on.
void MakeFolder(const std::wstring& path)
{
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    ASSERT_TRUE(PathIsDirectoryW(path.c_str())) << Narrow(path);
}

// Creates the parent folders first, then an empty file. CREATE_ALWAYS truncates a file that is
// already there, so repeated calls are harmless.
void MakeFile(const std::wstring& path)
{
    MakeFolder(path.substr(0, path.rfind(L'\\')));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
    CloseHandle(file);
}

// Used both to clean up and to prepare, so the result is ignored: a tree that does not exist is no
// failure here.
void RemoveTree(const std::wstring& path)
{
    // The shell reads pFrom as a list that ends with two null characters. One is appended here and
    // the string's own terminator is the second; without the pair the shell would read on past the
    // path.
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No prompt, error box or progress window may appear, since each would hold up an unattended
    // run. Undo is not requested, so the files do not go to the recycle bin.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

// Creates the key below HKEY_CURRENT_USER together with missing parent keys. Without a name only
// the key is made and the text is not used.
void SetKey(const std::wstring& key, const wchar_t* name = nullptr, const wchar_t* text = L"")
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &k, nullptr));
    // The size is given in bytes and includes the terminating null, as REG_SZ requires: an empty
    // text is still written as two bytes.
    if (name)
        RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// Disk and installed path tree both outlast a test, so they are reset on both sides: before,
// because an aborted run may have left files, and after, so that tests in other fixtures find no
// entries from here.
class ParentFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveTree(kRoot);
        InstalledPathTreeLock lock;
        InstalledPathTree::Clear();
    }
    void TearDown() override
    {
        RemoveTree(kRoot);
        InstalledPathTreeLock lock;
        InstalledPathTree::Clear();
    }
    std::wstring root = kRoot;
    ZNTrackFinder finder;
};

// A parent is added when each entry in it is itself a find and no other program is installed
// there. The four cases change one of these conditions at a time.
TEST_F(ParentFolders, AParentGoesWithItsLeftoversOnly)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const wchar_t*> entries;  // below root\Vendor; the first is the find
        // Goes into FoundPaths without a call of its own, as if an earlier step of the scan had
        // found it.
        std::initializer_list<const wchar_t*> alsoFound;
        const wchar_t* installedHere;  // another program installed in root\Vendor
        bool added;
    };
    // In the third case Vendor holds App and other.txt. Both are in FoundPaths, nothing else would
    // be lost, and Vendor joins the list. The second case has the same files, but other.txt is no
    // find and keeps Vendor out.
    const Case cases[] = {
        {"only the find", {L"App\\x.txt"}, {}, nullptr, true},
        {"another entry", {L"App\\x.txt", L"other.txt"}, {}, nullptr, false},
        {"another entry that is found too", {L"App\\x.txt", L"other.txt"}, {L"other.txt"}, nullptr, true},
        {"another program's folder", {L"App\\x.txt"}, {}, L"Other Tool", false},
    };
    for (const Case& c : cases)
    {
        RemoveTree(kRoot);
        // One finder serves all cases, so the finds of the case before, possibly with Vendor
        // itself among them, have to go first.
        finder.FoundPaths.clear();
        const std::wstring vendor = root + L"\\Vendor";
        for (const wchar_t* entry : c.entries)
            MakeFile(vendor + L"\\" + entry);
        // The find is the folder App and not the file in it; what counts for the parent is its
        // direct entries.
        finder.FoundPaths.push_back(vendor + L"\\App");
        for (const wchar_t* entry : c.alsoFound)
            finder.FoundPaths.push_back(vendor + L"\\" + entry);
        {
            // The tree is rebuilt for each case, or the program entered for one would still own
            // Vendor in the next. The block frees the lock before the finder is called.
            InstalledPathTreeLock lock;
            InstalledPathTree::Clear();
            if (c.installedHere)
                InstalledPathTree::Add(vendor, c.installedHere, L"u.exe");
        }
        // The return value and the list are checked separately, so a call that reports success
        // without adding the folder, or the reverse, is noticed.
        EXPECT_EQ(c.added ? TRUE : FALSE, finder.AddParentIfOnlyLeftovers((vendor + L"\\App").c_str())) << c.what;
        EXPECT_EQ(c.added, IsNameInList(vendor.c_str(), finder.FoundPaths, TRUE) != FALSE) << c.what;
    }
}

TEST_F(ParentFolders, ADriveRootIsNeverAdded)
{
    MakeFolder(root);
    finder.FoundPaths.push_back(root);
    // The folder is the only find and its parent is C:\, which is refused whatever else the drive
    // holds.
    EXPECT_FALSE(finder.AddParentIfOnlyLeftovers(root.c_str()));
    // This path does not exist, and its parent is already in the list. The count of 1 below shows
    // that neither call added an entry.
    EXPECT_FALSE(finder.AddParentIfOnlyLeftovers((root + L"\\missing").c_str()));
    EXPECT_EQ(1u, finder.FoundPaths.size());
}

TEST_F(ParentFolders, NestedNameFolder)
{
    // All folders the names could lead to are really made, apart from the one for Vendor Missing.
    // A null result for Solo Tool or Microsoft Windows therefore comes from the rule for names and
    // not from a missing folder.
    MakeFolder(root + L"\\Vendor\\App Suite");
    MakeFolder(root + L"\\Solo Tool");
    MakeFolder(root + L"\\Microsoft\\Windows");
    MakeFolder(root + L"\\Systems\\Tessera");
    struct Case
    {
        const wchar_t* name;
        const wchar_t* expected;  // below root, or null
    };
    // The name is split into folder levels that must exist one below the other. Vendor App Suite
    // gives Vendor and, below it, App Suite, so a level may keep several words. The result ends
    // with a backslash.
    const Case cases[] = {
        {L"Vendor App Suite", L"\\Vendor\\App Suite\\"},
        {L"Vendor", nullptr},          // one word
        {L"Vendor Missing", nullptr},  // the last level is missing
        {L"Solo Tool", nullptr},       // no level before the last word
        {L"", nullptr},
        // Common words never match alone: Windows' own folder below the
        // application data is spelled so.
        {L"Microsoft Windows", nullptr},
        {L"Systems Tessera", L"\\Systems\\Tessera\\"},
    };
    for (const Case& c : cases)
    {
        // Starts with old text to show that a failed search empties the output, so a caller cannot
        // go on with a folder from an earlier call.
        std::wstring out = L"stale";
        EXPECT_EQ(c.expected ? TRUE : FALSE, BuildNestedNameFolder(kRoot, c.name, out)) << Narrow(c.name);
        EXPECT_EQ(c.expected ? root + c.expected : L"", out) << Narrow(c.name);
    }
}

// The same key in two spellings: this one for the registry functions, the next one for the result
// tree, which puts the root's name in front. Both must be changed together.
const wchar_t kVendorKey[] = L"Software\\KajuRefineVendor";
const wchar_t kVendorTree[] = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\KajuRefineVendor";

TEST(VendorKeys, AnEmptyVendorKeyGoesWithItsOnlyProgramKey)
{
    struct Case
    {
        const char* what;
        bool secondSubkey;
        // Null stands for no exclusions. A list holds bare key names, not paths.
        const NameList* excluded;
        bool promoted;
    };
    const NameList excluded = {L"KajuRefineVendor"};
    const Case cases[] = {
        {"one subkey", false, nullptr, true},
        {"two subkeys", true, nullptr, false},
        {"excluded name", false, &excluded, false},
    };
    for (const Case& c : cases)
    {
        // The second case leaves Other App behind. Without this deletion the third case would have
        // two subkeys and be refused for the wrong reason.
        RegDeleteTreeW(HKEY_CURRENT_USER, kVendorKey);
        // Creating App creates the vendor key as its parent, without any value of its own.
        SetKey(std::wstring(kVendorKey) + L"\\App");
        if (c.secondSubkey)
            SetKey(std::wstring(kVendorKey) + L"\\Other App");
        ZNTrackFinder finder;
        // Only App is marked. The vendor key enters the tree as a mere step on the way,
        // kStatePath, and the promotion has to turn that into kStateFound.
        finder.MarkFoundKey(std::wstring(kVendorTree) + L"\\App", REG_VIEW_32);
        // The return value does not tell whether a key was promoted: it is TRUE in all three
        // cases, and the vendor's state carries the answer.
        EXPECT_TRUE(finder.PromoteSingleChildKeys(L"\\REGISTRY\\HKEY_CURRENT_USER\\Software", c.excluded));
        // Looked up after the promotion and checked for null, because the state is read through
        // the pointer.
        ZNRegNode* vendor = finder.ResultTree->FindNode(kVendorTree);
        ASSERT_NE(nullptr, vendor);
        EXPECT_EQ(c.promoted ? ZNRegNode::kStateFound : ZNRegNode::kStatePath, vendor->m_state) << c.what;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kVendorKey);
    ZNTrackFinder finder;
    // An empty path is an error, while a key that does not exist, as in the next call, simply has
    // nothing to promote and succeeds.
    EXPECT_FALSE(finder.PromoteSingleChildKeys(L"", nullptr));
    EXPECT_TRUE(finder.PromoteSingleChildKeys(L"\\REGISTRY\\HKEY_CURRENT_USER\\Software\\Missing", nullptr));
}

const wchar_t kFileExts[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";

// Sets up three extensions in the user's Explorer settings: .kajuone lists only the program's
// ProgID, .kajutwo also has it as the user's choice, and .kajuother belongs to another program and
// must stay untouched.
class FileAssociations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clean();
        // Below OpenWithProgids the ProgID is the name of a value with empty data, whereas in
        // UserChoice it is the data of the value ProgId. The scan has to look in both places.
        SetKey(Ext(L".kajuone\\OpenWithProgids"), L"KajuRefine.Document", L"");
        SetKey(Ext(L".kajutwo\\OpenWithProgids"), L"KajuRefine.Document", L"");
        SetKey(Ext(L".kajutwo\\UserChoice"), L"ProgId", L"KajuRefine.Document");
        SetKey(Ext(L".kajuother\\OpenWithProgids"), L"KajuOther.Document", L"");
    }
    void TearDown() override { Clean(); }
    void Clean()
    {
        for (const wchar_t* ext : {L".kajuone", L".kajutwo", L".kajuother"})
            RegDeleteTreeW(HKEY_CURRENT_USER, Ext(ext).c_str());
    }
    static std::wstring Ext(const wchar_t* rest) { return std::wstring(kFileExts) + L"\\" + rest; }
    // Allocates with new and hands the object to the list. Each test must pass its list to
    // FreeFoundRegList once the scan has used it.
    static FoundRegData* Hit(const wchar_t* path)
    {
        auto* hit = new FoundRegData;
        hit->KeyPath = path;
        return hit;
    }
};

TEST_F(FileAssociations, TheProgramsProgIdsLeadToExplorersChoices)
{
    ZNTrackFinder finder;
    // Stands for what an earlier class scan found. The ProgID is the level right after Classes,
    // here KajuRefine.Document, even though the hit itself lies deeper in DefaultIcon.
    FoundRegList hits = {
        Hit(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.kajuone\\shell\\open\\command"),
        Hit(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\KajuRefine.Document\\DefaultIcon"),
    };
    // The view and the access flag are separate arguments and have to name the same side of the
    // registry, here the 32-bit one.
    finder.ScanFileAssociations(hits, REG_VIEW_32, KEY_READ | KEY_WOW64_32KEY);
    FreeFoundRegList(hits);
    const std::wstring tree = L"REGISTRY\\HKEY_CURRENT_USER\\" + std::wstring(kFileExts);
    // The key .kajuone goes whole because it holds nothing but the program's entry. For .kajutwo,
    // which has a user choice as well, the two values are listed one by one. .kajuother does not
    // appear.
    std::set<std::wstring> expected = {
        L"KEY " + tree + L"\\.kajuone v1",
        L"VAL " + tree + L"\\.kajutwo\\OpenWithProgids : KajuRefine.Document v1",
        L"VAL " + tree + L"\\.kajutwo\\UserChoice : ProgId v1",
    };
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
}

TEST_F(FileAssociations, AnExtensionClassGivesNoProgId)
{
    ZNTrackFinder finder;
    // The level after Classes is an extension here and not a ProgID. SetUp has made .kajuone in
    // Explorer's settings, so the empty result shows that the extension alone leads nowhere.
    FoundRegList hits = {Hit(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.kajuone\\shell\\open\\command")};
    finder.ScanFileAssociations(hits, REG_VIEW_32, KEY_READ | KEY_WOW64_32KEY);
    FreeFoundRegList(hits);
    EXPECT_EQ("", Lines(ListTree(*finder.ResultTree)));
}

// A program that offers itself for a file type of Windows: its own ProgID
// goes whole, and so does an extension that holds nothing but the program's
// entry; an extension that names Windows' class (as .txt names txtfile) and
// Windows' class itself keep all but the program's entry and verb.
TEST(ClassRegistrations, AFileTypeOfWindowsKeepsAllButTheProgramsEntries)
{
    const std::wstring folder = L"C:\\kaju_classes_test";
    // A real file, so that the commands registered below point to a program that exists in the
    // program folder.
    MakeFile(folder + L"\\Scribe.exe");
    const std::wstring command = L"\"" + folder + L"\\Scribe.exe\" \"%1\"";
    // Writes below HKEY_LOCAL_MACHINE in the 32-bit view. A null name sets the key's default
    // value, which for an extension names its class. The ASSERT inside works because the lambda
    // returns nothing; it ends the lambda and not the test.
    auto set = [](const std::wstring& key, const wchar_t* name, const std::wstring& text) {
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + key).c_str(), 0,
                                                 nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr));
        RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    };
    // Used for the cleanup and again to filter the results, so a key added to the test must be
    // entered here too.
    const wchar_t* const keys[] = {L"KajuScribe.Text", L".kajutxt", L".kajuscr", L"kajutxtfile"};
    auto clean = [&] {
        for (const wchar_t* key : keys)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + key).c_str());
    };
    // Runs before the keys are written, because entries left by an aborted run would make an
    // extension look shared or change what is found.
    clean();
    set(L"KajuScribe.Text", nullptr, L"Scribe text");
    set(L"KajuScribe.Text\\shell\\open\\command", nullptr, command);
    set(L".kajutxt", nullptr, L"kajutxtfile");
    set(L".kajutxt", L"Content Type", L"text/plain");
    set(L".kajutxt\\OpenWithProgids", L"KajuScribe.Text", L"");
    set(L".kajuscr\\OpenWithProgids", L"KajuScribe.Text", L"");
    set(L"kajutxtfile", nullptr, L"Text Document");
    set(L"kajutxtfile\\shell\\open\\command", nullptr, L"\"C:\\windows\\system32\\notepad.exe\" \"%1\"");
    set(L"kajutxtfile\\shell\\EditWithScribe\\command", nullptr, command);

    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"KajuScribe";
    // Ties the registrations to the program: the commands that start Scribe.exe from this folder
    // are its own, the one that starts notepad.exe is not.
    finder.AddProgramFolder(folder.c_str());
    finder.ScanClasses();
    const std::wstring classes = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\";
    std::set<std::wstring> found;
    // ScanClasses goes through the real classes of the prefix, so lines about other keys may turn
    // up. Only those that mention one of the four test keys are compared.
    for (const std::wstring& line : ListTree(*finder.ResultTree))
        for (const wchar_t* key : keys)
            if (line.find(classes + key) != std::wstring::npos)
                found.insert(line);
    // .kajuscr has no content besides the program's entry and goes whole. .kajutxt also has a
    // default value and a content type, so it loses a single value. In kajutxtfile the open verb
    // runs notepad.exe and stays, while EditWithScribe is removed with its command.
    const std::set<std::wstring> expected = {
        L"KEY " + classes + L"KajuScribe.Text v1",
        L"KEY " + classes + L".kajuscr v1",
        L"VAL " + classes + L".kajutxt\\OpenWithProgIds : KajuScribe.Text v1",
        L"KEY " + classes + L"kajutxtfile\\shell\\EditWithScribe v1",
    };
    EXPECT_EQ(Lines(expected), Lines(found));
    clean();
    RemoveTree(folder);
}

// Takes the folders from the finder's own table, so the tests build their trees where the scan
// will look. Clean knows only the name KajuVend; a test that uses another vendor name has to
// remove its folders itself.
class VendorFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        programFiles = finder.KnownFolders[KF_PROGRAM_FILES];
        commonFiles = finder.KnownFolders[KF_COMMON_PROGRAM_FILES];
        // Ends SetUp before the test body can build its paths on an empty string.
        ASSERT_FALSE(programFiles.empty());
        Clean();
        // With no program entered in the tree, the folders on the disk alone decide whether the
        // vendor has another program.
        InstalledPathTreeLock lock;
        InstalledPathTree::Clear();
    }
    void TearDown() override { Clean(); }
    void Clean()
    {
        RemoveTree(programFiles + L"\\KajuVend");
        RemoveTree(commonFiles + L"\\KajuVend");
    }
    ZNTrackFinder finder;
    std::wstring programFiles, commonFiles;
};

// The vendor folder of a program alone joins the scan; a second program of
// the vendor keeps it out.
TEST_F(VendorFolder, TheVendorsFoldersJoinOnlyForItsOnlyProgram)
{
    const std::wstring app = programFiles + L"\\KajuVend\\KajuApp";
    MakeFile(app + L"\\app.exe");
    MakeFolder(commonFiles + L"\\KajuVend");
    finder.ScanMode = SCAN_MODE_ADVANCED;
    // Passed with a trailing backslash to show that the call trims the caller's string in place,
    // as the comparison after it expects.
    std::wstring folder = app + L"\\";
    finder.AddVendorFolderLeftovers(folder);
    EXPECT_EQ(app, folder);
    // The order counts, since both lists are joined into one text: the vendor's common files
    // folder comes before the install folder, and each ends with a backslash.
    const NameList expectedFolders = {commonFiles + L"\\KajuVend\\", app + L"\\"};
    std::string actual;
    for (const auto& f : finder.ProgramFolders)
        actual += Narrow(f) + "\n";
    std::string expected;
    for (const auto& f : expectedFolders)
        expected += Narrow(f) + "\n";
    EXPECT_EQ(expected, actual);
    // The vendor's name becomes a search name too, so a wrong decision about the vendor would
    // widen the search as well as the folder list.
    EXPECT_TRUE(IsNameInList(L"KajuVend", finder.SearchNames, TRUE));

    // A second program of the vendor.
    MakeFolder(programFiles + L"\\KajuVend\\KajuOther");
    // A new finder is needed, as the first one already holds the folders and the name. With
    // KajuOther next to KajuApp nothing is added at all, not even the program's own folder.
    ZNTrackFinder second;
    second.ScanMode = SCAN_MODE_ADVANCED;
    folder = app;
    second.AddVendorFolderLeftovers(folder);
    EXPECT_TRUE(second.ProgramFolders.empty());
    EXPECT_TRUE(second.SearchNames.empty());
}

// The vendor's common files folder is named by the vendor's name as whole
// words: a vendor "... Systems" does not adopt Windows' Common Files\System,
// nor a folder whose name is only part of a word of the vendor's name.
TEST_F(VendorFolder, TheCommonFilesFolderIsTheVendorsWholeName)
{
    const std::wstring vendor = L"KajuVend Systems";
    const std::wstring app = programFiles + L"\\" + vendor + L"\\KajuApp";
    const std::wstring system = commonFiles + L"\\System";
    // Remembers whether the prefix had this folder before, so that the end of the test removes it
    // only if it was made here.
    const bool systemExisted = PathIsDirectoryW(system.c_str()) != FALSE;
    MakeFile(app + L"\\app.exe");
    MakeFolder(system);
    struct Row
    {
        const wchar_t* commonFolder;  // made below the common files folder
        bool adopted;
    } rows[] = {
        {nullptr, false},
        {L"Vend", false},
        {L"KajuVend", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.commonFolder ? Narrow(row.commonFolder) : "no vendor folder");
        if (row.commonFolder)
            MakeFolder(commonFiles + L"\\" + row.commonFolder);
        // A finder of its own per row, since an adopted folder stays in ProgramFolders.
        ZNTrackFinder scan;
        scan.ScanMode = SCAN_MODE_ADVANCED;
        std::wstring folder = app;
        scan.AddVendorFolderLeftovers(folder);
        NameList expected = {app + L"\\"};
        // Placed at the front because the common files folder is added before the program's own.
        if (row.adopted)
            expected.insert(expected.begin(), commonFiles + L"\\" + row.commonFolder + L"\\");
        EXPECT_EQ(expected, scan.ProgramFolders);
        // Without this the folder of one row would still be there for the next, and Vend would
        // stand beside KajuVend.
        if (row.commonFolder)
            RemoveTree(commonFiles + L"\\" + row.commonFolder);
    }
    RemoveTree(programFiles + L"\\" + vendor);
    if (!systemExisted)
        RemoveTree(system);
}

// A vendor named exactly like one of Windows' own Common Files folders
// ("Speech", "ODBC", ...) is no owner of that folder: the program alone in
// the vendor folder still takes its own folder, never Windows'. Vendors whose
// name is also a common word ("System") are in the table as well.
TEST_F(VendorFolder, AVendorNamedLikeAWindowsCommonFilesFolderDoesNotAdoptIt)
{
    const wchar_t* const vendors[] = {L"Speech", L"SpeechEngines", L"Designer", L"ODBC", L"MSSoap", L"VSTO",
                                      L"Windows Live", L"Windows Sidebar", L"System", L"Services"};
    NameList commonFolders = {commonFiles};
    const std::wstring commonX86 = finder.KnownFolders[KF_COMMON_PROGRAM_FILES_X86];
    // Where both entries name the same folder, one is enough. Paths are compared without regard to
    // case, as Windows treats them.
    if (!commonX86.empty() && StrCmpIW(commonX86.c_str(), commonFiles.c_str()) != 0)
        commonFolders.push_back(commonX86);
    for (const wchar_t* vendor : vendors)
    {
        SCOPED_TRACE(Narrow(vendor));
        // Guards the table itself: for a name the function does not know, the row would no longer
        // test the exception for Windows' folders.
        ASSERT_TRUE(IsWindowsCommonFilesSubfolder(vendor)) << "not a Windows Common Files folder: the row shows nothing";
        const std::wstring app = programFiles + L"\\" + vendor + L"\\KajuApp";
        MakeFile(app + L"\\app.exe");
        // Lists only the folders created here. One that was already in the prefix is used as it is
        // and must survive the cleanup.
        NameList made;
        for (const std::wstring& common : commonFolders)
        {
            const std::wstring windows = common + L"\\" + vendor;
            if (!PathIsDirectoryW(windows.c_str()))
            {
                MakeFile(windows + L"\\windows-own.dll");
                made.push_back(windows);
            }
        }
        ZNTrackFinder scan;
        scan.ScanMode = SCAN_MODE_ADVANCED;
        std::wstring folder = app;
        scan.AddVendorFolderLeftovers(folder);
        // The program's own folder still joins, in contrast to the case with a second program,
        // where the list stays empty. The check of FoundPaths shows that Windows' folder is not
        // listed as a find either.
        EXPECT_EQ(NameList{app + L"\\"}, scan.ProgramFolders);
        EXPECT_EQ(NameList{}, scan.FoundPaths);
        for (const std::wstring& windows : made)
            RemoveTree(windows);
        RemoveTree(programFiles + L"\\" + vendor);
    }
}

// 64-bit Windows: a folder of the vendor in the other program files folder
// may hold its other programs, and keeps the vendor's folders out.
TEST_F(VendorFolder, AVendorFolderInTheOtherProgramFilesKeepsItOut)
{
    if (finder.NativeProgramFiles.empty())
        GTEST_SKIP() << "32-bit Windows has one program files folder";
    const std::wstring app = programFiles + L"\\KajuVend\\KajuApp";
    // The same vendor name below the native folder, while the program lies below the one this
    // process is told. Looking only next to KajuApp would miss it.
    const std::wstring other = finder.NativeProgramFiles + L"\\KajuVend";
    MakeFile(app + L"\\app.exe");
    MakeFolder(other);
    std::wstring folder = app;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.AddVendorFolderLeftovers(folder);
    // Removed before the checks because the fixture's Clean does not cover the native program
    // files folder.
    RemoveTree(other);
    EXPECT_TRUE(finder.ProgramFolders.empty());
    EXPECT_TRUE(finder.SearchNames.empty());
}

} // namespace
