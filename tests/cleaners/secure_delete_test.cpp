// Secure delete on real files under Wine: the content is overwritten with
// each pattern before the file goes, the name goes through its 26 renames,
// folders are removed bottom-up, and compressed files are overwritten
// through a stand-in volume (no test opens a real volume for writing).
#include "cleaners/CTrackUDCancelDlg.h"
#include "cleaners/SecureDelete.h"
#include "tests/common/WinTestSupport.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <winioctl.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring TestFolder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void WriteBytes(const std::wstring &path, const std::vector<BYTE> &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

std::vector<BYTE> ReadAll(const std::wstring &path) { return testsupport::FileBytes(path); }

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<BYTE> Filled(size_t size, BYTE value) { return std::vector<BYTE>(size, value); }

// A link prepared by with_links_test.sh, where it was made; empty when none.
std::wstring PreparedLink(const wchar_t *name)
{
    std::wstring path = std::wstring(L"C:\\kaju-links\\") + name;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? path
                                                                                               : std::wstring();
}

const wchar_t kLinkTarget[] = L"C:\\kaju-link-target";

// Stand-in volumes: a file per drive letter, and a fixed extent list.
class FakeVolumeAccess : public ShredVolumeAccess {
public:
    explicit FakeVolumeAccess(std::wstring folder) : m_folder(std::move(folder)) {}
    HANDLE OpenVolume(wchar_t letter) override
    {
        opened.push_back(letter);
        std::wstring image = ImagePath(letter);
        return CreateFileW(image.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    DWORD ClusterSize(wchar_t) override { return 512; }
    LONG QueryRetrievalPointers(HANDLE, LONGLONG startVcn, void *out, DWORD outSize) override
    {
        auto *buffer = static_cast<RETRIEVAL_POINTERS_BUFFER *>(out);
        EXPECT_GE(outSize, sizeof(RETRIEVAL_POINTERS_BUFFER) + 3 * sizeof(buffer->Extents[0]));
        buffer->StartingVcn.QuadPart = startVcn;
        buffer->ExtentCount = 0;
        // Clusters 0-1 at LCN 4, cluster 2 not on disk, cluster 3 at LCN 10.
        const LONGLONG extents[][2] = {{2, 4}, {3, -1}, {4, 10}};
        for (const auto &e : extents) {
            buffer->Extents[buffer->ExtentCount].NextVcn.QuadPart = e[0];
            buffer->Extents[buffer->ExtentCount].Lcn.QuadPart = e[1];
            ++buffer->ExtentCount;
        }
        return 0;
    }
    std::wstring ImagePath(wchar_t letter) const { return m_folder + L"\\volume_" + std::wstring(1, letter) + L".img"; }
    std::vector<wchar_t> opened;

private:
    std::wstring m_folder;
};

} // namespace

TEST(SecureDelete, RenameGivesEachLetterInTurnAndKeepsDots)
{
    std::wstring folder = TestFolder(L"shred_rename");
    std::wstring path = folder + L"\\report.doc";
    WriteBytes(path, {1});
    std::vector<std::wstring> names;
    std::wstring last;
    RenameBeforeDelete(path, last, [&](const std::wstring &name) { names.push_back(name); });
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[0], folder + L"\\AAAAAA.AAA");
    EXPECT_EQ(names[25], folder + L"\\ZZZZZZ.ZZZ");
    EXPECT_EQ(last, folder + L"\\ZZZZZZ.ZZZ");
    EXPECT_TRUE(Exists(last));
    EXPECT_FALSE(Exists(path));
    DeleteFileW(last.c_str());
}

struct InPlaceCase {
    DWORD size;
    ULONGLONG counted;                 // bytes-written counter afterwards
    std::vector<ULONGLONG> patternRuns; // the WritePatterns calls, by length
};

// Sizes at the edges: the writes made, the counter, the 26 names, the file gone.
TEST(SecureDelete, FilesOfEdgeSizesAreOverwrittenRenamedAndDeleted)
{
    const InPlaceCase cases[] = {
        {0, 0, {}},
        {1, 0, {1}},
        {200000, 199999, {1, 65536, 65536, 65536, 3391}},
    };
    std::wstring folder = TestFolder(L"shred_inplace");
    for (const InPlaceCase &c : cases) {
        SCOPED_TRACE(c.size);
        std::wstring path = folder + L"\\secret.txt";
        WriteBytes(path, Filled(c.size, 0x33));
        SecureShredder shredder(nullptr);
        int patternsSeen = 0;
        shredder.Patterns().afterPattern = [&](int) {
            // Still under its own name and size while the patterns go in.
            EXPECT_EQ(ReadAll(path).size(), c.size);
            ++patternsSeen;
        };
        std::vector<std::wstring> names;
        shredder.onRenamed = [&](const std::wstring &name) { names.push_back(name); };
        shredder.Run({path});
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(names.size(), 26u);
        if (!names.empty()) {
            EXPECT_EQ(names.back(), folder + L"\\ZZZZZZ.ZZZ");
        }
        EXPECT_FALSE(Exists(folder + L"\\ZZZZZZ.ZZZ"));
        EXPECT_EQ(shredder.BytesWritten(), c.counted);
        EXPECT_EQ(shredder.TotalBytes(), c.size);
        EXPECT_EQ((size_t)patternsSeen, 3 * c.patternRuns.size());
    }
}

// The file's bytes read back after every pattern: the last byte gets zeros,
// ones, random first, then each chunk in turn, all before the rename.
TEST(SecureDelete, PatternsReachTheDiskInOrder)
{
    std::wstring folder = TestFolder(L"shred_order");
    std::wstring path = folder + L"\\two.bin";
    WriteBytes(path, Filled(70000, 0x77));
    SecureShredder shredder(nullptr);
    std::vector<std::vector<BYTE>> snapshots;
    shredder.Patterns().afterPattern = [&](int) { snapshots.push_back(ReadAll(path)); };
    shredder.Run({path});
    ASSERT_EQ(snapshots.size(), 9u); // last byte, 65,536 bytes, 4,463 bytes
    const BYTE *random = shredder.Patterns().buffers[2];
    // After the last-byte pass: the end holds zeros, ones, random in turn; the rest is untouched.
    EXPECT_EQ(snapshots[0][69999], 0x00);
    EXPECT_EQ(snapshots[1][69999], 0xFF);
    EXPECT_EQ(snapshots[2][69999], random[0]);
    EXPECT_EQ(snapshots[2][0], 0x77);
    // The first chunk: zeros, ones, random over bytes 0..65535.
    for (int p = 0; p < 3; ++p) {
        const std::vector<BYTE> &s = snapshots[3 + p];
        for (size_t i = 0; i < 65536; ++i)
            ASSERT_EQ(s[i], p == 0 ? 0x00 : p == 1 ? 0xFF : random[i]) << "pattern " << p << " offset " << i;
        EXPECT_EQ(s[65536], 0x77);
    }
    // The rest: bytes 65536..69998.
    for (int p = 0; p < 3; ++p) {
        const std::vector<BYTE> &s = snapshots[6 + p];
        for (size_t i = 65536; i < 69999; ++i)
            ASSERT_EQ(s[i], p == 0 ? 0x00 : p == 1 ? 0xFF : random[i - 65536]) << "pattern " << p << " offset " << i;
    }
    EXPECT_FALSE(Exists(path));
}

TEST(SecureDelete, FolderIsShreddedAndRemovedBottomUp)
{
    std::wstring base = TestFolder(L"shred_tree");
    std::wstring top = base + L"\\top";
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW((top + L"\\sub").c_str(), nullptr);
    WriteBytes(top + L"\\a.txt", Filled(1000, 0x11));
    WriteBytes(top + L"\\b.txt", Filled(2000, 0x22));
    WriteBytes(top + L"\\sub\\c.txt", Filled(3000, 0x33));
    SecureShredder shredder(nullptr);
    std::vector<std::wstring> names;
    shredder.onRenamed = [&](const std::wstring &name) { names.push_back(name); };
    shredder.Run({top});
    EXPECT_FALSE(Exists(top));
    EXPECT_EQ(shredder.TotalBytes(), 6000u);
    EXPECT_EQ(shredder.BytesWritten(), 999u + 1999u + 2999u);
    // 3 files and 2 folders, 26 names each; the subfolder's last name comes
    // before the top folder's first one (bottom-up), and the top folder is last.
    ASSERT_EQ(names.size(), 5u * 26u);
    EXPECT_EQ(names.back(), base + L"\\ZZZ");
    auto position = [&](const std::wstring &name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return (int)i;
        return -1;
    };
    int subLast = position(top + L"\\ZZZ");
    int topFirst = position(base + L"\\AAA");
    ASSERT_GE(subLast, 0);
    ASSERT_GE(topFirst, 0);
    EXPECT_LT(subLast, topFirst);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"\\*").c_str(), &data);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do
            ++entries;
        while (FindNextFileW(find, &data));
        FindClose(find);
    }
    EXPECT_EQ(entries, 2); // only . and ..
}

TEST(SecureDelete, FileHeldOpenStaysWithNameAndContent)
{
    std::wstring folder = TestFolder(L"shred_locked");
    std::wstring path = folder + L"\\locked.txt";
    WriteBytes(path, Filled(5000, 0x44));
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    SecureShredder shredder(nullptr);
    shredder.Run({path});
    CloseHandle(holder);
    EXPECT_EQ(ReadAll(path), Filled(5000, 0x44));
    DeleteFileW(path.c_str());
}

TEST(SecureDelete, StopLeavesTheFileAndLaterItemsUntouched)
{
    std::wstring folder = TestFolder(L"shred_stop");
    std::wstring first = folder + L"\\first.bin", second = folder + L"\\second.bin";
    WriteBytes(first, Filled(300000, 0x55));
    WriteBytes(second, Filled(1000, 0x66));
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SecureShredder shredder(stop);
    int calls = 0;
    // The user cancels during the second chunk of the first file.
    shredder.Patterns().afterPattern = [&](int pattern) {
        if (pattern == 2 && ++calls == 2)
            SetEvent(stop);
    };
    shredder.Run({first, second});
    EXPECT_TRUE(Exists(first));
    EXPECT_EQ(ReadAll(second), Filled(1000, 0x66));
    std::vector<BYTE> left = ReadAll(first);
    ASSERT_EQ(left.size(), 300000u);
    // The first chunk holds the last pattern (random bytes, so compared in
    // full: any single byte of it may equal the old content); the rest was
    // not reached.
    const BYTE *random = shredder.Patterns().buffers[2];
    ASSERT_NE(random, nullptr);
    EXPECT_TRUE(std::equal(left.begin(), left.begin() + SecureShredder::InPlaceChunk, random));
    EXPECT_EQ(left[SecureShredder::InPlaceChunk], 0x55);
    EXPECT_EQ(left[200000], 0x55);
    CloseHandle(stop);
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
}

// A compressed file is overwritten through its own drive's volume: the
// extents' clusters in the volume get the patterns, the unstored extent is
// passed over, and the file is renamed and deleted.
TEST(SecureDelete, CompressedFileIsOverwrittenThroughItsOwnVolume)
{
    std::wstring folder = TestFolder(L"shred_volume");
    FakeVolumeAccess volumes(folder);
    for (wchar_t letter : {L'C', L'D'})
        WriteBytes(volumes.ImagePath(letter), Filled(16 * 512, 0xEE));
    std::wstring path = folder + L"\\packed.dat";
    WriteBytes(path, Filled(2048, 0x99));

    SecureShredder shredder(nullptr, &volumes);
    std::vector<std::vector<BYTE>> snapshots;
    shredder.Patterns().afterPattern = [&](int) { snapshots.push_back(ReadAll(volumes.ImagePath(L'C'))); };
    WIN32_FIND_DATAW data = {};
    data.dwFileAttributes = FILE_ATTRIBUTE_COMPRESSED;
    data.nFileSizeLow = 2048;
    // An earlier item on drive D opened D's volume first.
    shredder.OverwriteByVolume(L"D:\\nothing-here.dat");
    shredder.ProcessFile(data, path);

    EXPECT_EQ(volumes.opened, (std::vector<wchar_t>{L'D', L'C'}));
    EXPECT_FALSE(Exists(path));
    ASSERT_EQ(snapshots.size(), 6u); // two stored extents, three patterns each
    std::vector<BYTE> image = ReadAll(volumes.ImagePath(L'C'));
    const BYTE *random = shredder.Patterns().buffers[2];
    for (size_t i = 0; i < image.size(); ++i) {
        size_t cluster = i / 512;
        BYTE expected = 0xEE;
        if (cluster == 4 || cluster == 5)
            expected = random[i - 4 * 512];
        else if (cluster == 10)
            expected = random[i - 10 * 512];
        ASSERT_EQ(image[i], expected) << "offset " << i;
    }
    // The in-place content is never counted for volume overwrites.
    EXPECT_EQ(shredder.BytesWritten(), 0u);
}

// A file with a second hard link is refused: overwriting it would destroy
// the other name's content, which the user never listed.
TEST(SecureDelete, FileWithAnotherHardLinkIsLeftWithBothNamesIntact)
{
    std::wstring folder = TestFolder(L"shred_hardlink");
    std::wstring listed = folder + L"\\listed.txt", other = folder + L"\\other-name.txt";
    WriteBytes(listed, Filled(5000, 0x5A));
    if (!CreateHardLinkW(other.c_str(), listed.c_str(), nullptr))
        GTEST_SKIP() << "this file system makes no hard links (error " << GetLastError() << ")";
    std::wstring alone = folder + L"\\alone.txt";
    WriteBytes(alone, Filled(100, 0x01));
    SecureShredder shredder(nullptr);
    shredder.Run({listed, alone});
    EXPECT_EQ(ReadAll(other), Filled(5000, 0x5A));
    EXPECT_EQ(ReadAll(listed), Filled(5000, 0x5A));
    EXPECT_FALSE(Exists(alone));
    ASSERT_EQ(shredder.LeftAlone().size(), 1u);
    EXPECT_EQ(shredder.LeftAlone()[0].path, listed);
    EXPECT_EQ(shredder.LeftAlone()[0].reasonText, kShredHardLinksText);
    EXPECT_NE(LeftAloneReport(shredder.LeftAlone()).find(L"hard link"), std::wstring::npos);
}

// A listed link goes as a link: a folder link is not walked, and a file
// link's target keeps its content and its attributes (they were reset before
// the link was recognised). This Wine reports folder links as reparse points
// but file links as plain files, so the file case runs where links are both.
TEST(SecureDelete, ListedLinkIsRemovedAsALinkAndItsTargetIsUntouched)
{
    std::wstring folderLink = PreparedLink(L"folder-link");
    if (folderLink.empty())
        GTEST_SKIP() << "no prepared links in this prefix (with_links_test.sh makes them)";
    std::wstring target = std::wstring(kLinkTarget) + L"\\file.txt";
    std::vector<BYTE> content = ReadAll(target);
    ASSERT_FALSE(content.empty());
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    DWORD before = GetFileAttributesW(target.c_str());
    std::vector<std::wstring> items = {folderLink};
    std::wstring fileLink = PreparedLink(L"file-link");
    if (!fileLink.empty())
        items.push_back(fileLink);
    SecureShredder shredder(nullptr);
    shredder.Run(items);
    // A link goes, or (where the system cannot remove it) stays reported.
    for (const std::wstring &link : items) {
        bool reported = false;
        for (const ShredLeftAlone &left : shredder.LeftAlone())
            reported = reported || left.path == link;
        EXPECT_TRUE(!Exists(link) || reported) << testing::PrintToString(link);
    }
    EXPECT_EQ(GetFileAttributesW(target.c_str()), before);
    EXPECT_EQ(ReadAll(target), content);
    EXPECT_TRUE(Exists(std::wstring(kLinkTarget) + L"\\inner\\photo.jpg"));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A volume that refuses raw writes (every mounted volume from Vista on) or
// extents that cannot be listed leave a compressed file in place, reported.
TEST(SecureDelete, CompressedFileWhoseClustersCannotBeReachedStaysAndIsReported)
{
    class RefusingVolume : public FakeVolumeAccess {
    public:
        using FakeVolumeAccess::FakeVolumeAccess;
        HANDLE OpenVolume(wchar_t) override { return INVALID_HANDLE_VALUE; }
    };
    class UnlistedExtents : public FakeVolumeAccess {
    public:
        using FakeVolumeAccess::FakeVolumeAccess;
        LONG QueryRetrievalPointers(HANDLE, LONGLONG, void *, DWORD) override { return (LONG)0xC0000010; }
    };
    std::wstring folder = TestFolder(L"shred_refused");
    RefusingVolume refusing(folder);
    UnlistedExtents unlisted(folder);
    WriteBytes(unlisted.ImagePath(L'C'), Filled(16 * 512, 0xEE));
    for (ShredVolumeAccess *volume : std::vector<ShredVolumeAccess *>{&refusing, &unlisted}) {
        std::wstring path = folder + L"\\packed.dat";
        WriteBytes(path, Filled(2048, 0x99));
        SecureShredder shredder(nullptr, volume);
        WIN32_FIND_DATAW data = {};
        data.dwFileAttributes = FILE_ATTRIBUTE_COMPRESSED;
        data.nFileSizeLow = 2048;
        shredder.ProcessFile(data, path);
        EXPECT_EQ(ReadAll(path), Filled(2048, 0x99));
        ASSERT_EQ(shredder.LeftAlone().size(), 1u);
        EXPECT_EQ(shredder.LeftAlone()[0].path, path);
        EXPECT_NE(LeftAloneReport(shredder.LeftAlone()).find(path), std::wstring::npos);
    }
}

// Named streams are overwritten before the file goes.
TEST(SecureDelete, AlternateDataStreamsAreOverwrittenBeforeTheFileGoes)
{
    std::wstring folder = TestFolder(L"shred_streams");
    std::wstring path = folder + L"\\carrier.txt";
    WriteBytes(path, Filled(100, 0x10));
    std::wstring stream = path + L":hidden";
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this file system keeps no named streams (error " << GetLastError() << ")";
    DWORD written = 0;
    std::vector<BYTE> secret(4000, 0x77);
    WriteFile(file, secret.data(), (DWORD)secret.size(), &written, nullptr);
    CloseHandle(file);
    // Some file systems take the colon as part of a separate file's name.
    WIN32_FIND_STREAM_DATA found;
    HANDLE streams = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &found, 0);
    bool listed = false;
    if (streams != INVALID_HANDLE_VALUE) {
        do
            listed = listed || std::wstring(found.cStreamName) == L":hidden:$DATA";
        while (FindNextStreamW(streams, &found));
        FindClose(streams);
    }
    if (!listed)
        GTEST_SKIP() << "this file system keeps no named streams: opening \"carrier.txt:hidden\" worked, yet "
                        "FindFirstStreamW lists no such stream (Wine 8 makes none)";
    SecureShredder shredder(nullptr);
    std::vector<std::vector<BYTE>> streamSnapshots;
    shredder.Patterns().afterPattern = [&](int) { streamSnapshots.push_back(ReadAll(stream)); };
    shredder.Run({path});
    EXPECT_FALSE(Exists(path));
    ASSERT_FALSE(streamSnapshots.empty());
    EXPECT_EQ(streamSnapshots.back().size(), 4000u);
    EXPECT_EQ(std::count(streamSnapshots.back().begin(), streamSnapshots.back().end(), 0x77) < 100, true);
}

// The deletion guard has the last word: a protected item (here a file of the
// Windows folder) is neither overwritten nor deleted and is reported; the
// other items go.
TEST(SecureDelete, ProtectedItemsAreLeftAloneAndTheOthersGo)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring protectedFile = std::wstring(windows) + L"\\kaju-protected.ini";
    WriteBytes(protectedFile, Filled(300, 0x61));
    std::wstring folder = TestFolder(L"shred_guard");
    std::wstring ordinary = folder + L"\\ordinary.txt";
    WriteBytes(ordinary, Filled(300, 0x62));
    SecureShredder shredder(nullptr);
    shredder.Run({protectedFile, ordinary});
    EXPECT_EQ(ReadAll(protectedFile), Filled(300, 0x61));
    EXPECT_FALSE(Exists(ordinary));
    ASSERT_EQ(shredder.LeftAlone().size(), 1u);
    EXPECT_EQ(shredder.LeftAlone()[0].path, protectedFile);
    EXPECT_NE(shredder.LeftAlone()[0].detail.find(L"protected: not deleted"), std::wstring::npos);
    DeleteFileW(protectedFile.c_str());
}

// Shredding a folder the guard refuses (the user's Documents, ProgramData
// with another vendor's folder in it) keeps the folder and everything it
// holds: no file inside is overwritten, renamed or deleted, and the folder is
// reported as left alone.
TEST(SecureDelete, ARefusedFolderKeepsEverythingItHolds)
{
    const std::wstring documents = testsupport::ShellFolder(CSIDL_PERSONAL);
    const std::wstring programData = testsupport::ShellFolder(CSIDL_COMMON_APPDATA);
    ASSERT_FALSE(documents.empty());
    ASSERT_FALSE(programData.empty());
    struct Row {
        std::wstring folder;
        std::vector<std::wstring> files;  // below the folder, made for the test
    };
    const Row rows[] = {
        {documents, {L"\\kaju-letter.txt", L"\\Kaju Taxes\\2026.xls"}},
        {programData, {L"\\Kaju Other Vendor\\licence.dat", L"\\kaju-shared.ini"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testsupport::Narrow(row.folder));
        for (size_t i = 0; i < row.files.size(); ++i) {
            const std::wstring path = row.folder + row.files[i];
            CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
            WriteBytes(path, Filled(700 + i, static_cast<BYTE>(0x41 + i)));
        }
        SecureShredder shredder(nullptr);
        shredder.Run({row.folder});
        ASSERT_TRUE(Exists(row.folder)) << "the folder itself was deleted";
        for (size_t i = 0; i < row.files.size(); ++i) {
            const std::wstring path = row.folder + row.files[i];
            EXPECT_TRUE(ReadAll(path) == Filled(700 + i, static_cast<BYTE>(0x41 + i)))
                << "shredded inside a refused folder: " << testsupport::Narrow(path);
        }
        bool reported = false;
        for (const ShredLeftAlone &item : shredder.LeftAlone())
            reported = reported || item.path == row.folder;
        EXPECT_TRUE(reported) << "the refused folder is not reported as left alone";
        for (const std::wstring &file : row.files) {
            const std::wstring path = row.folder + file;
            DeleteFileW(path.c_str());
            const std::wstring parent = path.substr(0, path.rfind(L'\\'));
            if (parent != row.folder)
                RemoveDirectoryW(parent.c_str());
        }
    }
}

// The "Deleting" dialog shreds the items on its own thread and ends with 5
// once the worker is done.
TEST(DeletingDialog, ShredsTheItemsOnItsWorkerAndEndsWithFive)
{
    std::wstring folder = TestFolder(L"kaju-deleting-dialog");
    CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
    WriteBytes(folder + L"\\a.txt", Filled(5000, 'a'));
    WriteBytes(folder + L"\\sub\\b.txt", Filled(70000, 'b'));
    CTrackUDCancelDlg dialog;
    dialog.m_items = {folder + L"\\a.txt", folder + L"\\sub"};
    EXPECT_EQ(dialog.DoModal(nullptr), 5);
    EXPECT_FALSE(Exists(folder + L"\\a.txt"));
    EXPECT_FALSE(Exists(folder + L"\\sub"));
    EXPECT_EQ(WaitForSingleObject(ShredDoneEvent, 0), WAIT_OBJECT_0);
    RemoveDirectoryW(folder.c_str());
}
