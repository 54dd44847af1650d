// Files, folders, long paths and shortcuts on the real file system of the
// test prefix.
#include "core/CZNFile.h"
#include "core/FilesAndFolders.h"
#include "core/UncHost.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <winioctl.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

namespace {

// Builds small trees below one root folder and runs the file helpers on them: creating, listing,
// searching, opening, measuring, resolving shortcuts and deleting. The Files fixture clears that
// root before and after each test, so no test depends on another's files. The small functions at
// the top use plain Win32 calls with the long-path prefix, which lets the tests write and inspect
// paths beyond 260 characters independently of the code being checked. The network path fixtures
// replace name lookup and clock with fakes, so that queries can be counted and the cache's age set
// exactly.
const std::wstring Root = L"C:\\kaju_files_test";

// The prefix lifts the 260-character limit, and it also switches off the usual clean-up of the
// path. What is passed in must be absolute, use backslashes, hold no . or .. parts and not carry
// the prefix already.
std::wstring Long(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

DWORD Attributes(const std::wstring& path)
{
    return GetFileAttributesW(Long(path).c_str());
}

bool IsFolder(const std::wstring& path)
{
    DWORD a = Attributes(path);
    // The first comparison is needed: INVALID_FILE_ATTRIBUTES has all bits set, so the directory
    // bit alone would make a missing path look like a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteFileText(const std::wstring& path, const std::string& text)
{
    // CREATE_ALWAYS empties an existing file, so a second call with the same path replaces the
    // text instead of adding to it.
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path.size();
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void MakeFolder(const std::wstring& path)
{
    // Creates a single level, so the parent must exist. The message gives the path's length, which
    // is what usually matters when a long path fails.
    ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << path.size();
}

// Removes a tree of any depth (symbolic links are removed, not followed).
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = entry.cFileName;
            // Every folder lists itself and its parent under these names; following them would
            // recurse without end or leave the tree.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            // A linked folder carries both attributes. It must not be entered, or files outside
            // the test root would be deleted; RemoveDirectoryW in the next branch takes away the
            // link alone.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(Long(path).c_str());
            else
            {
                // DeleteFileW refuses a read-only file, and some tests here make one.
                SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(Long(path).c_str());
            }
        } while (FindNextFileW(find, &entry));
        // The search has to be closed before the folder is removed, since an open search handle
        // keeps the folder in use.
        FindClose(find);
    }
    // Stands outside the if, so a missing folder simply makes the call fail. SetUp relies on that
    // the first time the root is cleared.
    RemoveDirectoryW(Long(folder).c_str());
}

// A folder path of about the given length below the test root, made of
// 50-character levels.
std::wstring DeepPath(size_t length)
{
    std::wstring path = Root;
    int level = 0;
    // Each turn adds 51 characters: a backslash, 46 letters and a four-digit number that keeps the
    // level names apart. The root has 18, so for a length of 300 the path grows through 69, 120,
    // 171 and 222 to 273 and stops, because 324 would be too long.
    while (path.size() + 51 <= length)
        path += L"\\" + std::wstring(46, L'd') + std::to_wstring(1000 + level++);
    // Fills up to the exact length. From 273 to 300 that is a backslash and 300 - 273 - 1 = 26
    // letters. A gap of one character would leave just a trailing backslash, so lengths should be
    // chosen to avoid it.
    if (path.size() < length)
        path += L"\\" + std::wstring(length - path.size() - 1, L'e');
    return path;
}

// A folder's entries come in whatever order the file system gives them, so expected and found
// lists are both sorted before they are compared.
std::vector<std::wstring> Sorted(std::vector<std::wstring> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

class Files : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears first as well as last, in case an earlier run ended before its TearDown.
        RemoveTree(Root);
        MakeFolder(Root);
    }
    void TearDown() override { RemoveTree(Root); }
};

// Covers one level, several levels and an existing folder, which counts as success. The deep path
// is passed without the long-path prefix, so the function has to deal with its length itself.
TEST_F(Files, CreateDirectoryRecursive)
{
    MakeFolder(Root + L"\\exists");
    WriteFileText(Root + L"\\afile", "x");
    struct Case
    {
        std::wstring folder;
        BOOL result;
    } cases[] = {
        {Root + L"\\one", TRUE},                     // parent exists: one level
        {Root + L"\\exists", TRUE},                  // exists already
        {Root + L"\\a\\b\\c\\d", TRUE},              // several levels
        {Root + L"\\trailing\\", TRUE},
        {Root + L"\\afile\\below", FALSE},           // a middle level is a file
        {DeepPath(300), TRUE},
        {L"", FALSE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, CreateDirectoryRecursive(c.folder.c_str())) << c.folder;
        // Looks at the disk only for rows that should succeed; for a row with FALSE the first half
        // already makes the condition true.
        EXPECT_TRUE(!c.result || IsFolder(c.folder)) << c.folder;
    }
    // A failed call must not leave something at the blocked place.
    EXPECT_FALSE(IsFolder(Root + L"\\afile\\below"));
    // A drive root has no parent to create and exists already, so it has to end in success and not
    // in an endless climb.
    EXPECT_TRUE(CreateDirectoryRecursive(L"C:\\"));
}

TEST_F(Files, ExistenceTestsOnShortAndLongPaths)
{
    const std::wstring shortFolder = Root + L"\\short";
    // 300 characters is past the 260 that ordinary calls accept, so these rows fail unless the
    // functions handle long paths.
    const std::wstring deepFolder = DeepPath(300);
    ASSERT_TRUE(CreateDirectoryRecursive(shortFolder.c_str()));
    ASSERT_TRUE(CreateDirectoryRecursive(deepFolder.c_str()));
    WriteFileText(shortFolder + L"\\file.txt", "short");
    WriteFileText(deepFolder + L"\\file.txt", "deep");

    // The three answers belong together: exists is TRUE exactly where folder or file is, and
    // folder and file are never both TRUE.
    struct Case
    {
        std::wstring path;
        BOOL folder, file, exists;
    } cases[] = {
        {shortFolder, TRUE, FALSE, TRUE},
        {shortFolder + L"\\file.txt", FALSE, TRUE, TRUE},
        {shortFolder + L"\\missing", FALSE, FALSE, FALSE},
        {deepFolder, TRUE, FALSE, TRUE},
        {deepFolder + L"\\file.txt", FALSE, TRUE, TRUE},
        {deepFolder + L"\\missing", FALSE, FALSE, FALSE},
        {Long(deepFolder), TRUE, FALSE, TRUE}, // the prefix is not doubled
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.folder, FolderExistsLong(c.path.c_str())) << c.path;
        EXPECT_EQ(c.file, FileExistsLong(c.path.c_str())) << c.path;
        EXPECT_EQ(c.exists, PathExistsLong(c.path.c_str())) << c.path;
    }
    EXPECT_TRUE(PathAccessible((shortFolder + L"\\file.txt").c_str()));
    EXPECT_FALSE(PathAccessible((shortFolder + L"\\missing").c_str()));
    // An empty and a null path both mean that nothing is there; neither may crash the call.
    EXPECT_FALSE(FolderExistsLong(L""));
    EXPECT_FALSE(FileExistsLong(nullptr));
}

TEST_F(Files, ListingShortAndLongFolders)
{
    // The same checks run on a short and on a long folder, so a difference between the two shows
    // up as a failure for one length, which the messages print.
    for (const std::wstring& folder : {Root + L"\\short", DeepPath(300)})
    {
        ASSERT_TRUE(CreateDirectoryRecursive((folder + L"\\sub1").c_str()));
        ASSERT_TRUE(CreateDirectoryRecursive((folder + L"\\sub2").c_str()));
        WriteFileText(folder + L"\\a.txt", "a");
        WriteFileText(folder + L"\\b.dat", "b");

        // The entry put in beforehand has to survive, because ListSubfolders adds to the list and
        // does not clear it.
        std::vector<std::wstring> subfolders = {L"kept"};
        ListSubfolders(folder.c_str(), subfolders);
        EXPECT_EQ(Sorted({L"kept", folder + L"\\sub1", folder + L"\\sub2"}), Sorted(subfolders)) << folder.size();

        std::vector<std::wstring> files;
        ListFiles(folder.c_str(), files);
        EXPECT_EQ(Sorted({folder + L"\\a.txt", folder + L"\\b.dat"}), Sorted(files)) << folder.size();

        // Starts at 10 to show that the count is added to what is there: two subfolders make it
        // 12.
        int counter = 10;
        std::vector<std::wstring> counted;
        ListSubfoldersCounted(folder.c_str(), counter, counted);
        EXPECT_EQ(12, counter);
        counter = 0;
        std::wstring last;
        CountSubfolders(folder.c_str(), counter, last);
        EXPECT_EQ(2, counter);
        // Either subfolder is accepted, since the order of the listing is not fixed.
        EXPECT_TRUE(last == folder + L"\\sub1" || last == folder + L"\\sub2") << last;

        int entries = -1;
        EXPECT_TRUE(CountFolderEntries(folder.c_str(), entries));
        // Two subfolders and two files; the . and .. entries are not counted.
        EXPECT_EQ(4, entries);
    }
    // A failed count must leave the caller's number alone, so the 7 has to be there afterwards.
    int entries = 7;
    EXPECT_FALSE(CountFolderEntries((Root + L"\\missing").c_str(), entries));
    EXPECT_EQ(7, entries);
    std::vector<std::wstring> none;
    ListFiles(L"", none);
    ListSubfolders(L"", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(Files, ZnFileOpensLongPaths)
{
    const std::wstring deepFolder = DeepPath(295);
    ASSERT_TRUE(CreateDirectoryRecursive(deepFolder.c_str()));
    const std::wstring longFile = deepFolder + L"\\data.bin";
    ASSERT_GE(longFile.size(), 300u);
    const std::wstring shortFolder = Root + L"\\s";
    ASSERT_TRUE(CreateDirectoryRecursive(shortFolder.c_str()));
    // The longest path that still fits into 260 characters with its terminator. The folder has 20
    // characters, so the name gets 259 - 20 - 1 = 238 letters.
    const std::wstring file259 = shortFolder + L"\\" + std::wstring(259 - shortFolder.size() - 1, L'f');
    ASSERT_EQ(259u, file259.size());

    // The two rows stand on either side of the limit: the 259-character path is reported as it was
    // given, the 304-character one with the long-path prefix in front.
    struct Case
    {
        std::wstring path;
        std::wstring reportedName;
    } cases[] = {{longFile, Long(longFile)}, {file259, file259}};
    for (const Case& c : cases)
    {
        {
            // Lives in a block of its own, so that the file is closed before it is opened again
            // below with writers denied.
            CZNFile file;
            CFileException error;
            ASSERT_TRUE(file.Open(c.path.c_str(), CZNFile::modeCreate | CZNFile::modeWrite, &error))
                << c.path.size() << " " << error.m_lOsError;
            EXPECT_EQ(c.reportedName, file.GetFilePath());
            EXPECT_TRUE(file.Write("hello", 5));
        }
        CZNFile file;
        ASSERT_TRUE(file.Open(c.path.c_str(), CZNFile::modeRead | CZNFile::shareDenyWrite));
        EXPECT_EQ(5u, file.GetLength());
        // Zeroed and larger than the text, so that the 5 bytes read end in a zero and can be
        // compared as a string. Asking for 8 must return 5, the number really there.
        char buffer[8] = {};
        EXPECT_EQ(5u, file.Read(buffer, sizeof(buffer)));
        EXPECT_STREQ("hello", buffer);
        // Deny write: a second writer is refused, a reader is let in.
        CZNFile writer;
        EXPECT_FALSE(writer.Open(c.path.c_str(), CZNFile::modeWrite));
        CZNFile reader;
        EXPECT_TRUE(reader.Open(c.path.c_str(), CZNFile::modeRead | CZNFile::shareDenyNone));
    }

    CZNFile file;
    CFileException error;
    // The null path has to be reported as badPath through the error object and must not reach the
    // system call.
    EXPECT_FALSE(file.Open(nullptr, CZNFile::modeRead, &error));
    EXPECT_EQ(CFileException::badPath, error.m_cause);
    EXPECT_FALSE(file.Open((Root + L"\\missing.bin").c_str(), CZNFile::modeRead, &error));
    EXPECT_NE(CFileException::none, error.m_cause);
    // The error names the file as the caller wrote it.
    EXPECT_EQ(Root + L"\\missing.bin", error.m_strFileName);

    // Create without truncate keeps the content; plain create empties it.
    {
        CZNFile keep;
        // Opens the file the loop above left with its 5 bytes. modeNoTruncate is what keeps them,
        // and the write at the end makes it 6.
        ASSERT_TRUE(keep.Open(longFile.c_str(), CZNFile::modeCreate | CZNFile::modeNoTruncate | CZNFile::modeReadWrite));
        EXPECT_EQ(5u, keep.GetLength());
        keep.SeekToEnd();
        keep.Write("!", 1);
    }
    {
        CZNFile truncate;
        // Comes after the block above on purpose: the file must hold something for the length of 0
        // to prove that it was emptied.
        ASSERT_TRUE(truncate.Open(longFile.c_str(), CZNFile::modeCreate | CZNFile::modeWrite));
        EXPECT_EQ(0u, truncate.GetLength());
    }
}

TEST_F(Files, CreateFileLongAndSizes)
{
    const std::wstring deepFile = DeepPath(280) + L"\\size.bin";
    ASSERT_TRUE(CreateDirectoryRecursive(DeepPath(280).c_str()));
    HANDLE file = CreateFileLong(deepFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    EXPECT_TRUE(FileExistsLong(deepFile.c_str()));

    const std::wstring small = Root + L"\\size.txt";
    WriteFileText(small, std::string(12345, 's'));
    ULONGLONG size = 0;
    LONGLONG modified = 0;
    ASSERT_TRUE(GetFileSizeAndTime(small.c_str(), size, modified));
    EXPECT_EQ(12345u, size);
    // Both values are seconds since 1970, so they can be subtracted. The two minutes of leeway
    // absorb a slow run or a coarse file time.
    LONGLONG now = static_cast<LONGLONG>(time(nullptr));
    EXPECT_LE(std::llabs(now - modified), 120);
    EXPECT_TRUE(GetFileSize64(small.c_str(), size));
    EXPECT_EQ(12345u, GetFileSizeByStat(small.c_str()));
    // A missing file gives 0 here, the same as an empty one, so this function cannot be used to
    // tell whether a file exists.
    EXPECT_EQ(0u, GetFileSizeByStat((Root + L"\\missing").c_str()));
    size = 9;
    EXPECT_FALSE(GetFileSize64((Root + L"\\missing").c_str(), size));
}

TEST_F(Files, FindFoldersByName)
{
    // The names differ in case and in what follows the word, and they lie at depths 1, 2 and 3, so
    // that each combination of exact and depth below selects a different set.
    for (const wchar_t* folder : {L"\\Setup", L"\\Vendor\\SetupFiles", L"\\Vendor\\deep\\setup", L"\\Other"})
        ASSERT_TRUE(CreateDirectoryRecursive((Root + folder).c_str()));
    WriteFileText(Root + L"\\Vendor\\Setup.exe", "x");
    WriteFileText(Root + L"\\Vendor\\setup.ini", "x");
    WriteFileText(Root + L"\\Vendor\\Setup2.exe", "x");
    WriteFileText(Root + L"\\Vendor\\readme.txt", "x");

    // A depth of 1 looks at the root's own entries, 2 also at Vendor's, and -1 has no limit. Case
    // is ignored. For files an exact match leaves the extension out: setup finds Setup.exe and
    // setup.ini but not Setup2.exe, which takes the inexact search.
    struct Case
    {
        BOOL foldersMode, exact;
        int depth;
        BOOL stop;
        std::vector<std::wstring> expected;
    } cases[] = {
        {TRUE, TRUE, 1, FALSE, {Root + L"\\Setup"}},
        {TRUE, FALSE, 1, FALSE, {Root + L"\\Setup"}},
        {TRUE, TRUE, -1, FALSE, {Root + L"\\Setup", Root + L"\\Vendor\\deep\\setup"}},
        {TRUE, FALSE, -1, FALSE, {Root + L"\\Setup", Root + L"\\Vendor\\SetupFiles", Root + L"\\Vendor\\deep\\setup"}},
        {TRUE, FALSE, 2, FALSE, {Root + L"\\Setup", Root + L"\\Vendor\\SetupFiles"}},
        {FALSE, TRUE, -1, FALSE, {Root + L"\\Vendor\\Setup.exe", Root + L"\\Vendor\\setup.ini"}},
        {FALSE, FALSE, -1, FALSE, {Root + L"\\Vendor\\Setup.exe", Root + L"\\Vendor\\setup.ini", Root + L"\\Vendor\\Setup2.exe"}},
        {FALSE, FALSE, 1, FALSE, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::wstring> found;
        // TRUE means that the search ran, not that something was found; the last row expects TRUE
        // with an empty list.
        EXPECT_TRUE(FindFoldersByName(Root.c_str(), {L"setup"}, c.foldersMode, &found, c.exact, c.depth, c.stop));
        EXPECT_EQ(Sorted(c.expected), Sorted(found)) << c.foldersMode << c.exact << c.depth;
    }

    // The stop flag ends the walk of the folder where the match was found
    // (its match is not entered); the walks of the folders above go on.
    const std::wstring stop = Root + L"\\stop";
    for (const wchar_t* folder : {L"\\a\\setup\\setup inner", L"\\a\\setup2", L"\\b\\setup", L"\\c"})
        ASSERT_TRUE(CreateDirectoryRecursive((stop + folder).c_str()));
    std::vector<std::wstring> found;
    EXPECT_TRUE(FindFoldersByName(stop.c_str(), {L"setup"}, TRUE, &found, FALSE, -1, TRUE));
    // Has to hold before the two entries are read by index: one match from folder a and one from
    // folder b.
    ASSERT_EQ(2u, found.size());
    found = Sorted(found);
    // Which of the two comes first depends on the order of the listing, and the stop flag ends the
    // walk of that folder at the first.
    EXPECT_TRUE(found[0] == stop + L"\\a\\setup" || found[0] == stop + L"\\a\\setup2") << found[0];
    EXPECT_EQ(stop + L"\\b\\setup", found[1]);
    found.clear();
    EXPECT_TRUE(FindFoldersByName(stop.c_str(), {L"setup"}, TRUE, &found, FALSE, -1, FALSE));
    // Without the flag a matching folder is entered as well, which is how setup inner below
    // a\setup is found.
    EXPECT_EQ(Sorted({stop + L"\\a\\setup", stop + L"\\a\\setup\\setup inner", stop + L"\\a\\setup2",
                      stop + L"\\b\\setup"}),
              Sorted(found));

    // An empty folder, an empty list of names, no list for the results and a missing folder are
    // each reported as FALSE.
    std::vector<std::wstring> unused;
    EXPECT_FALSE(FindFoldersByName(L"", {L"x"}, TRUE, &unused, TRUE, 1, FALSE));
    EXPECT_FALSE(FindFoldersByName(Root.c_str(), {}, TRUE, &unused, TRUE, 1, FALSE));
    EXPECT_FALSE(FindFoldersByName(Root.c_str(), {L"x"}, TRUE, nullptr, TRUE, 1, FALSE));
    EXPECT_FALSE(FindFoldersByName((Root + L"\\missing").c_str(), {L"x"}, TRUE, &unused, TRUE, 1, FALSE));
}

TEST_F(Files, LinkedFoldersAreNeitherListedNorEntered)
{
    std::wstring base;
    std::string why;
    if (!testsupport::LinkedFolderTree(Root + L"\\linked", base, why))
        GTEST_SKIP() << why;
    const std::wstring walk = base + L"\\walk";

    std::vector<std::wstring> subfolders;
    ListSubfolders(walk.c_str(), subfolders);
    // The walk folder holds real and link; only the ordinary folder may be listed.
    EXPECT_EQ(std::vector<std::wstring>{walk + L"\\real"}, subfolders);
    std::vector<std::wstring> found;
    // The link's target does contain a folder named setup, so an empty result shows that the
    // search did not go through the link.
    EXPECT_TRUE(FindFoldersByName(walk.c_str(), {L"setup"}, TRUE, &found, TRUE, -1, FALSE));
    EXPECT_TRUE(found.empty());
    std::vector<std::wstring> files;
    ListFiles(walk.c_str(), files);
    EXPECT_TRUE(files.empty()) << "a linked folder is no file";
    int entries = 0;
    EXPECT_TRUE(CountFolderEntries(walk.c_str(), entries));
    // Here the link does count: real and link make 2. A folder that holds nothing but a link is
    // therefore not empty.
    EXPECT_EQ(2, entries);
    // The link itself leads to the target, so the test would notice a walk
    // that entered it.
    EXPECT_TRUE(IsFolder(walk + L"\\link\\setup"));
}

// Writes a shell link (.lnk) with the shell's own link object.
void CreateShellLink(const std::wstring& linkPath, const std::wstring& target)
{
    IShellLinkW* link = nullptr;
    // Works only on a thread where COM has been initialised, so callers do that first.
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Save(linkPath.c_str(), TRUE)));
    // Both interfaces are released separately, since QueryInterface added a reference of its own.
    file->Release();
    link->Release();
}

TEST_F(Files, ShortcutTargets)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring target = Root + L"\\Program\\app.exe";
    ASSERT_TRUE(CreateDirectoryRecursive((Root + L"\\Program").c_str()));
    WriteFileText(target, "MZ");
    CreateShellLink(Root + L"\\App.lnk", target);
    WriteFileText(Root + L"\\Site.url", "[InternetShortcut]\r\nURL=https://www.kajuuninstaller.com/help\r\n");
    // The extension alone must not be enough: the content is no shell link, and the row expects
    // FALSE and an empty result.
    WriteFileText(Root + L"\\NotAShortcut.lnk", "plain text");
    std::string longUrl = "https://www.kajuuninstaller.com/" + std::string(5000, 'u');
    WriteFileText(Root + L"\\Long.url", "[InternetShortcut]\r\nURL=" + longUrl + "\r\n");

    struct Case
    {
        std::wstring shortcut;
        BOOL found;
        std::wstring expected;
    } cases[] = {
        {Root + L"\\App.lnk", TRUE, target},
        {Root + L"\\Site.url", TRUE, L"https://www.kajuuninstaller.com/help"},
        {Root + L"\\NotAShortcut.lnk", FALSE, L""},
        {Root + L"\\Missing.lnk", FALSE, L""},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand, so that the rows without a target show that the old text is cleared
        // and not left standing.
        std::wstring result = L"previous";
        EXPECT_EQ(c.found, ResolveShortcutTarget(c.shortcut.c_str(), result, 1000)) << c.shortcut;
        // Compares without regard to case, since the shell may give back a path in another case
        // than it was stored in.
        EXPECT_EQ(0, lstrcmpiW(c.expected.c_str(), result.c_str())) << c.shortcut << L" -> " << result;
    }

    // A target longer than the buffer is cut, nothing beyond it is written.
    std::vector<wchar_t> buffer(PathBufferChars + 16, L'#');
    ResolveShortcutTarget((Root + L"\\Long.url").c_str(), buffer.data(), 200);
    // A length below the limit means that the terminator was written inside the buffer too.
    EXPECT_LT(wcslen(buffer.data()), PathBufferChars);
    // The 16 marker characters behind the permitted size must be untouched; a single overwritten
    // one stops the test with its index.
    for (size_t i = PathBufferChars; i < buffer.size(); ++i)
        ASSERT_EQ(L'#', buffer[i]) << i;
    CoUninitialize();
}

TEST_F(Files, ShortcutTargetsWithoutComOnTheCallingThread)
{
    const std::wstring target = Root + L"\\tool.exe";
    WriteFileText(target, "MZ");
    std::wstring result;
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CreateShellLink(Root + L"\\Tool.lnk", target);
        // COM is needed to write the link and is shut down again before the target is asked for,
        // so the call below runs on a thread without it.
        CoUninitialize();
        ResolveShortcutTarget((Root + L"\\Tool.lnk").c_str(), result, 200);
    });
    // The worker uses target and result by reference, so both must outlive it, and result may be
    // read only after the join.
    worker.join();
    EXPECT_EQ(0, lstrcmpiW(target.c_str(), result.c_str())) << result;
}

TEST_F(Files, DevicePathsToDrivePaths)
{
    wchar_t device[1024] = {};
    // Asks for the device name behind C:, which differs between systems, so the test path cannot
    // be a constant.
    ASSERT_NE(0u, QueryDosDeviceW(L"C:", device, 1024));
    std::wstring drivePath;
    EXPECT_TRUE(DevicePathToDrivePath((std::wstring(device) + L"\\Windows\\notepad.exe").c_str(), drivePath));
    EXPECT_EQ(L"C:\\Windows\\notepad.exe", drivePath);

    drivePath = L"previous";
    EXPECT_FALSE(DevicePathToDrivePath(L"\\Device\\NoSuchVolume\\file.txt", drivePath));
    // On failure the result is emptied, so a caller cannot go on with a stale path.
    EXPECT_EQ(L"", drivePath);

    // A longer device name that merely starts with the drive's device name.
    drivePath = L"previous";
    // If C: were \Device\HarddiskVolume1, this would be \Device\HarddiskVolume199\file.txt, which
    // is another volume. The match has to end at a backslash.
    EXPECT_FALSE(DevicePathToDrivePath((std::wstring(device) + L"99\\file.txt").c_str(), drivePath));
    EXPECT_EQ(L"", drivePath);
}

TEST_F(Files, DriveLetters)
{
    std::vector<std::wstring> letters = {L"kept"};
    ListDriveLetters(letters);
    ASSERT_FALSE(letters.empty());
    EXPECT_EQ(L"kept", letters[0]);
    EXPECT_NE(letters.end(), std::find(letters.begin(), letters.end(), L"C"));
    // Starts at 1 to pass over the entry put in beforehand. The list holds bare letters, so the
    // root path is put together here before its type is asked.
    for (size_t i = 1; i < letters.size(); ++i)
    {
        std::wstring root = letters[i] + L":\\";
        UINT type = GetDriveTypeW(root.c_str());
        EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_REMOTE) << root << L" " << type;
    }
}

// Runs with a CD-ROM drive where cdrom_drive_test.sh has given the prefix
// one (KAJU_CDROM_DRIVE names its letter).
TEST_F(Files, CdRomDrivesAreLeftOut)
{
    wchar_t expected[8] = {};
    // The buffer stays empty when the variable is not set, and that decides below between a
    // failure and a skip.
    GetEnvironmentVariableW(L"KAJU_CDROM_DRIVE", expected, 8);
    std::vector<wchar_t> cdroms;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
        if (GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()) == DRIVE_CDROM)
            cdroms.push_back(letter);
    if (expected[0])
    {
        // With the variable set the drive is promised, so its absence is a failure of the setup
        // and must not pass as a skip.
        ASSERT_EQ(DRIVE_CDROM, GetDriveTypeW((std::wstring(1, expected[0]) + L":\\").c_str()))
            << "the prefix's drive " << static_cast<char>(expected[0]) << " is no CD-ROM drive";
    }
    else if (cdroms.empty())
    {
        GTEST_SKIP() << "no CD-ROM drive in this prefix (cdrom_drive_test.sh gives it one)";
    }
    std::vector<std::wstring> letters;
    ListDriveLetters(letters);
    // Guards against a list that is empty altogether, which would satisfy the checks for the
    // CD-ROM letters.
    EXPECT_NE(letters.end(), std::find(letters.begin(), letters.end(), L"C"));
    for (wchar_t letter : cdroms)
        EXPECT_EQ(letters.end(), std::find(letters.begin(), letters.end(), std::wstring(1, letter)))
            << static_cast<char>(letter) << ": is a CD-ROM drive";
}

TEST_F(Files, ExistingFilePathInText)
{
    // The folder name has a dot in it, so a search for the extension that stops at the first dot
    // would cut the path short.
    ASSERT_TRUE(CreateDirectoryRecursive((Root + L"\\dir.v2").c_str()));
    WriteFileText(Root + L"\\dir.v2\\uninst.exe", "MZ");
    // The path has to be found inside quotes, behind another program's name and in front of a
    // comma or arguments. It counts only if the file exists, and text without a drive letter and
    // colon, or with nothing after the colon, gives FALSE.
    struct Case
    {
        std::wstring text;
        BOOL found;
        std::wstring path;
    } cases[] = {
        {L"\"" + Root + L"\\dir.v2\\uninst.exe\" /S", TRUE, Root + L"\\dir.v2\\uninst.exe"},
        {Root + L"\\dir.v2\\uninst.exe", TRUE, Root + L"\\dir.v2\\uninst.exe"},
        {L"rundll32.exe " + Root + L"\\dir.v2\\uninst.exe,Run", TRUE, Root + L"\\dir.v2\\uninst.exe"},
        {Root + L"\\dir.v2\\missing.exe", FALSE, L""},
        {L"no colon.exe", FALSE, L""},
        {L"x:", FALSE, L""},
    };
    for (const Case& c : cases)
    {
        std::wstring out;
        EXPECT_EQ(c.found, FindExistingFilePathInText(c.text.c_str(), out)) << c.text;
        // Where nothing is found, out is compared with itself, so the test leaves open what it
        // holds then.
        EXPECT_EQ(c.found ? c.path : out, out) << c.text;
    }
}

TEST_F(Files, ShellFileOperations)
{
    const std::wstring victim = Root + L"\\victim.txt";
    WriteFileText(victim, "x");
    // Zero is success here, as with the shell's own file operation call.
    EXPECT_EQ(0, DeleteFileSilently(victim.c_str()));
    EXPECT_FALSE(FileExistsLong(victim.c_str()));

    // A missing operation gives an error number instead of a crash.
    EXPECT_EQ(1, FileOperationTakingOwnership(nullptr));
    const std::wstring source = Root + L"\\source.txt";
    WriteFileText(source, "copy me");
    // The shell reads a list of names that ends with two zeros. This one is added to the text, and
    // the string's own terminator is the second; without it the shell would read on past the name.
    std::wstring from = source + L'\0';
    std::wstring to = Root + L"\\copied.txt" + L'\0';
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    // Without these flags a question or an error box could appear and an unattended run would
    // hang.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    EXPECT_EQ(0, FileOperationTakingOwnership(&operation));
    EXPECT_TRUE(FileExistsLong((Root + L"\\copied.txt").c_str()));

    EXPECT_TRUE(TakeFileOwnershipAndGrant(source.c_str()));
    EXPECT_FALSE(TakeFileOwnershipAndGrant(L""));
}

// Whether the file's access list is the one the ownership change sets
// (Everyone: read; Administrators: all).
bool HasAdministratorsAccessList(const std::wstring& path)
{
    // A copy, because the function takes a pointer to non-const text.
    std::wstring name = path;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return false;
    bool adminsAll = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i)
    {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        // Entries of other types may be laid out differently, so only plain allow entries are read
        // through this structure.
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        LPWSTR sid = nullptr;
        // SidStart is the first part of the SID, which lies inside the entry itself, so its
        // address can serve as the SID.
        if (ConvertSidToStringSidW(&ace->SidStart, &sid))
        {
            // S-1-5-32-544 is the well-known SID of the Administrators group; it is the same on
            // every system, while the group's name is translated.
            if (wcscmp(sid, L"S-1-5-32-544") == 0 && (ace->Mask & (GENERIC_ALL | FILE_ALL_ACCESS)))
                adminsAll = true;
            LocalFree(sid);
        }
    }
    LocalFree(descriptor);
    return adminsAll && dacl->AceCount == 2;
}

TEST_F(Files, RefusedShellOperationTakesOwnershipOutsideTheWindowsFolderOnly)
{
    // A read-only file makes the shell's delete fail with access denied.
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The same read-only file in two places. In the test root the refusal leads to a change of
    // ownership and a second try; in the Windows folder it has to stand.
    struct Case
    {
        std::wstring file;
        bool handedOver;
    } cases[] = {{Root + L"\\readonly.txt", true}, {std::wstring(windows) + L"\\kaju_readonly.txt", false}};
    for (const Case& c : cases)
    {
        WriteFileText(c.file, "x");
        SetFileAttributesW(c.file.c_str(), FILE_ATTRIBUTE_READONLY);
        std::wstring from = c.file + L'\0';
        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        // A copy for the trial run, because the shell writes results back into the structure and
        // the real call should start from a fresh one.
        SHFILEOPSTRUCTW plain = operation;
        // Shows first that the plain shell call really fails with this error. Otherwise the
        // wrapper would succeed at once and its second try would never be tested.
        ASSERT_EQ(ERROR_ACCESS_DENIED, SHFileOperationW(&plain)) << "the shell refuses the read-only file";

        int result = FileOperationTakingOwnership(&operation);
        if (c.handedOver)
        {
            // Handed to the Administrators, then deleted by the second try.
            EXPECT_EQ(0, result) << c.file;
            EXPECT_FALSE(FileExistsLong(c.file.c_str())) << c.file;
        }
        else
        {
            EXPECT_EQ(ERROR_ACCESS_DENIED, result) << c.file;
            EXPECT_TRUE(FileExistsLong(c.file.c_str())) << c.file;
            // The error code alone would not tell whether the rights were changed before the
            // operation gave up, so the access list is read as well.
            EXPECT_FALSE(HasAdministratorsAccessList(c.file)) << "nothing in the Windows folder is taken over";
        }
        // Needed for the file that was refused and is still there; for the deleted one both calls
        // fail without effect.
        SetFileAttributesW(c.file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(c.file.c_str());
    }
}

TEST_F(Files, ExeAndAppDataFolders)
{
    // Requires the test program to be started from this folder. The result has no trailing
    // backslash, which is why other tests add one.
    EXPECT_EQ(L"C:\\tests", GetExeFolder());
    std::wstring folder;
    ASSERT_TRUE(GetLocalAppDataFolder(folder));
    EXPECT_TRUE(FolderExistsLong(folder.c_str())) << folder;
}

// Name queries answered here instead of by DNS: hosts named "answering..."
// answer; every query is counted.
int NameQueries = 0;
std::vector<std::wstring> QueriedNames;
// Counts and records each query before answering. Whether a host answers depends on the first 9
// characters of its name, in any case, so ANSWERING-A answers as well.
BOOL FakeNameQuery(LPCWSTR name, DWORD& address)
{
    ++NameQueries;
    QueriedNames.push_back(name);
    address = 0x0100007F;
    return _wcsnicmp(name, L"answering", 9) == 0;
}

// The answer cache's clock, moved by the tests.
ULONGLONG FakeTicks = 0;
// Stands still until a test moves FakeTicks, so the age of a cached answer is exact and no test
// has to wait. 3000 ticks are the three seconds checked below.
ULONGLONG FakeClock()
{
    return FakeTicks;
}

// Installs the fakes and resets the counters for each test. The two hooks are global, so TearDown
// must take them out, or tests that follow would go on using the fakes.
class UncPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NameQueries = 0;
        QueriedNames.clear();
        FakeTicks = 1000000;
        SetHostNameQuery(FakeNameQuery);
        SetHostCacheClock(FakeClock);
    }
    void TearDown() override
    {
        SetHostCacheClock(nullptr);
        SetHostNameQuery(nullptr);
    }
};

TEST_F(UncPaths, HostTest)
{
    // A network path needs a host and a share: \\hostonly lacks the share and \\\share the host.
    // \\?\C:\Windows starts the same way but is a local path with the long-path prefix.
    struct Case
    {
        const wchar_t* path;
        BOOL unc;
        BOOL answers;
    } cases[] = {
        {L"\\\\silent-host\\share\\dir", TRUE, FALSE},
        {L"\\\\answering-host\\share", TRUE, TRUE},
        {L"\\\\h\\share", TRUE, FALSE},
        {L"\\\\?\\C:\\Windows", FALSE, FALSE},
        {L"\\\\hostonly", FALSE, FALSE},
        {L"\\\\\\share", FALSE, FALSE},
        {L"\\\\\\share\\dir", FALSE, FALSE},
        {L"C:\\Windows", FALSE, FALSE},
        {L"\\\\", FALSE, FALSE},
    };
    for (const Case& c : cases)
    {
        // Starts with a value that is neither TRUE nor FALSE, so the check shows that the call
        // sets it even when the path is no network path.
        BOOL answers = 7;
        EXPECT_EQ(c.unc, TestUncHost(c.path, answers)) << c.path;
        EXPECT_EQ(c.answers, answers) << c.path;
    }
    // The first row has a name without a dot, and the first query for it carries .local at the
    // end.
    EXPECT_EQ(L"silent-host.local", QueriedNames[0]);
}

TEST_F(UncPaths, AnswersAreKeptForThreeSeconds)
{
    EXPECT_TRUE(IsHostResolvable(L"answering-a"));
    EXPECT_TRUE(IsHostResolvable(L"answering-a"));
    EXPECT_EQ(1, NameQueries);
    EXPECT_TRUE(IsHostResolvable(L"ANSWERING-A")) << "another case is another entry";
    // The cache tells names apart by case, so the second spelling costs a query of its own
    // although it means the same host.
    EXPECT_EQ(2, NameQueries);
    EXPECT_FALSE(IsHostResolvable(L"silent"));
    EXPECT_FALSE(IsHostResolvable(L"silent"));
    // Two calls, two more queries: only a positive answer is kept.
    EXPECT_EQ(4, NameQueries) << "a host that does not answer is asked again";
    // Three seconds after the answer it still counts; a moment later the
    // host is asked again, and the new answer starts a new three seconds.
    FakeTicks += 3000;
    EXPECT_TRUE(IsHostResolvable(L"answering-a"));
    EXPECT_EQ(4, NameQueries);
    FakeTicks += 1;
    EXPECT_TRUE(IsHostResolvable(L"answering-a"));
    // At 3001 ticks the answer is too old. Its use at 3000 did not extend its life, since the age
    // counts from the answer and not from the last use.
    EXPECT_EQ(5, NameQueries);
    FakeTicks += 3000;
    EXPECT_TRUE(IsHostResolvable(L"answering-a"));
    EXPECT_EQ(5, NameQueries);
}

TEST_F(UncPaths, NetworkPathsInTheTwoBuilds)
{
    const wchar_t* silent = L"\\\\silent-host\\share\\dir";
    // The three calls below must fail in both builds; the number of name queries shows by which
    // route they got there.
    EXPECT_FALSE(FolderExistsLong(silent));
    EXPECT_FALSE(FileExistsLong(silent));
    EXPECT_FALSE(CreateDirectoryRecursive(silent));
#if KAJU_HELPER_BUILD
    // KajuUninHelper asks whether the host answers before touching the path.
    EXPECT_EQ(3, NameQueries);
#else
    EXPECT_EQ(0, NameQueries);
#endif
    // Local paths never ask.
    NameQueries = 0;
    // The counter was set back just before, so a query caused by a local path would show up as 1.
    EXPECT_TRUE(FolderExistsLong(L"C:\\windows"));
    EXPECT_EQ(0, NameQueries);
}

// Runs where unc_share_test.sh has shared C:\kaju_share as \\kajuhost\share
// (Wine reaches \\host\share through the prefix's dosdevices\unc folder).
class UncShare : public UncPaths
{
protected:
    void SetUp() override
    {
        // With no buffer and a size of 0 the call returns the length needed, so 0 means that the
        // variable is not set. The skip leaves before the fakes are installed; TearDown then just
        // resets hooks that are already at their default.
        if (!GetEnvironmentVariableW(L"KAJU_UNC_SHARE", nullptr, 0))
            GTEST_SKIP() << "no network share set up (see unc_share_test.sh)";
        UncPaths::SetUp();
    }
};

TEST_F(UncShare, PathsOfAnAnsweringHostAreUsedWithoutThePrefix)
{
    // FakeNameQuery lets hosts named "answering..." answer; the share's host
    // is reached under both names.
    ASSERT_TRUE(FolderExistsLong(L"C:\\kaju_share\\inner"));
    const wchar_t* folder = L"\\\\kajuhost\\share\\inner";
    const wchar_t* file = L"\\\\kajuhost\\share\\inner\\file.txt";
    const wchar_t* created = L"\\\\kajuhost\\share\\new\\deeper";
#if KAJU_HELPER_BUILD
    // kajuhost does not answer the name query: nothing is touched.
    EXPECT_FALSE(FolderExistsLong(folder));
    EXPECT_FALSE(FileExistsLong(file));
    EXPECT_FALSE(CreateDirectoryRecursive(created));
    // Checked through the local folder behind the share, which shows the real effect without
    // another name query.
    EXPECT_FALSE(FolderExistsLong(L"C:\\kaju_share\\new"));
    // One query for each of the three calls, since the silence of a host is not remembered.
    EXPECT_EQ(3, NameQueries);
#else
    EXPECT_TRUE(FolderExistsLong(folder));
    // Existing is not enough: a folder on the share must not pass for a file.
    EXPECT_FALSE(FileExistsLong(folder));
    EXPECT_TRUE(FileExistsLong(file));
    EXPECT_TRUE(CreateDirectoryRecursive(created));
    EXPECT_TRUE(FolderExistsLong(L"C:\\kaju_share\\new\\deeper"));
    EXPECT_EQ(0, NameQueries);
#endif
    // A host that answers: the helper uses the path as it is too.
    const wchar_t* answeringFolder = L"\\\\answeringhost\\share\\inner";
    // Other folder names than in the block above, so that the success here cannot come from
    // folders that are already there.
    const wchar_t* answeringCreated = L"\\\\answeringhost\\share\\second\\level";
    EXPECT_TRUE(FolderExistsLong(answeringFolder));
    EXPECT_TRUE(FileExistsLong(L"\\\\answeringhost\\share\\inner\\file.txt"));
    EXPECT_TRUE(CreateDirectoryRecursive(answeringCreated));
    EXPECT_TRUE(FolderExistsLong(L"C:\\kaju_share\\second\\level"));
}

} // namespace
