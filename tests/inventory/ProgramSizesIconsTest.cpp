// Sizes, icons and folder guesses of installed programs on real keys, files,
// folders and shortcuts.
#include "InventoryTestSupport.h"
#include "tests/common/WinTestSupport.h"

#include "core/CRegistry.h"
#include "inventory/ProgramFolderGuess.h"
#include "inventory/ProgramIcons.h"
#include "inventory/ProgramSizes.h"
#include "inventory/InventorySignals.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

using namespace inventory_test;

namespace {

// Runs the size, icon and folder lookups against registry keys, files and shortcuts that each test
// creates for itself. The fixture prepares COM and the load setting, notes the keys and extra
// folders made through it, and deletes them again after the test. The keys lie under
// HKEY_LOCAL_MACHINE and the files mostly under Program Files, so the tests need the rights to
// write there. File contents do not matter, only names and sizes, which is why the expected
// results are sums of the byte counts written.
const wchar_t ArpCache[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\";

using testsupport::ShellFolder;

// Creates the missing parent folders first, since CreateFileW does not, and replaces a file that
// is already there. The path must contain a backslash, because the part before the last one is
// taken as the folder.
void WriteTestFile(const std::wstring& path, size_t bytes)
{
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string data(bytes, 'x');
    DWORD written = 0;
    ::WriteFile(file, data.data(), static_cast<DWORD>(bytes), &written, nullptr);
    CloseHandle(file);
}

void RemoveTree(const std::wstring& folder)
{
    // SHFileOperationW takes a list of paths that ends with an empty one, so the text needs two
    // nulls at its end: the one added here and the one c_str supplies.
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Without this flag a prompt or an error box could stop the test run. The result is not looked
    // at, so a folder that was never made does no harm in TearDown.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

// Needs COM to be initialised on the calling thread, which SetUp does. Returns false if any step
// fails.
bool MakeShortcut(const std::wstring& link, const std::wstring& target)
{
    IShellLinkW* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell))))
        return false;
    shell->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    // Save runs only if the interface was obtained; otherwise the pointer is still null, which the
    // check before Release allows for.
    bool saved = SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
                 SUCCEEDED(file->Save(link.c_str(), TRUE));
    if (file)
        file->Release();
    shell->Release();
    return saved;
}

// A SlowInfoCache value: size at byte 8, the file name from byte 28.
std::vector<BYTE> SlowInfoCache(LONGLONG size, const std::wstring& name, bool terminated)
{
    // The first 28 bytes are zero except for the size in bytes 8 to 15. The name then follows with
    // 2 bytes per character, so "ABC" without a terminator gives 34 bytes in all.
    std::vector<BYTE> data(28, 0);
    memcpy(data.data() + 8, &size, sizeof(size));
    const BYTE* text = reinterpret_cast<const BYTE*>(name.c_str());
    data.insert(data.end(), text, text + name.size() * sizeof(wchar_t));
    if (terminated)
        data.insert(data.end(), {0, 0});
    return data;
}

class SizesAndIcons : public testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        root = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\KajuT Sizes";
        // The setting outlasts a test, and one test below turns it on, so it is put back to 0
        // before each.
        SetUninstallerSetting(L"FastLoadMode", 0);
    }
    void TearDown() override
    {
        // Keys are deleted in the 32-bit view, the one the lookups in these tests are told to
        // read.
        for (const std::wstring& key : keys)
            DeleteKeyTree(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY);
        for (const std::wstring& folder : folders)
            RemoveTree(folder);
        RemoveTree(root);
        CoUninitialize();
    }
    // An Uninstall key opened as the enumeration opens it.
    void OpenProgramKey(CRegistry& reg, const std::wstring& name)
    {
        // A failed assertion in a helper leaves only the helper, so the test itself would go on
        // with a key that is not open.
        ASSERT_TRUE(reg.Open(UninstallKeyOf(name).c_str(), KEY_READ | KEY_WOW64_32KEY));
    }
    // Notes the path before creating the key, so TearDown removes it even if the test fails right
    // afterwards. Keys made without this method would stay behind.
    TestKey NewKey(const std::wstring& path)
    {
        keys.push_back(path);
        return TestKey(HKEY_LOCAL_MACHINE, path);
    }
    std::wstring root;
    std::vector<std::wstring> keys;
    // Folders outside root, such as those directly in Program Files or the Start menu; TearDown
    // removes root without an entry here.
    std::vector<std::wstring> folders;
};

TEST_F(SizesAndIcons, IconLocationsKeepTheWholeIndex)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* path;
        int index;
    };
    const Case cases[] = {
        {L"C:\\a.exe,12", L"C:\\a.exe", 12},
        {L"C:\\a.exe,-3", L"C:\\a.exe", -3},
        {L"C:\\a.exe, 4", L"C:\\a.exe", 4},
        {L"C:\\a.exe,", L"C:\\a.exe", 0},
        {L"C:\\a.exe,x", L"C:\\a.exe", 0},
        {L"C:\\a.exe", L"C:\\a.exe", 99}, // no comma: index untouched
    };
    for (const Case& c : cases) {
        std::wstring path;
        // Starts at 99, a value no text yields, so it shows whether the index was written. A comma
        // followed by nothing or by a letter gives 0, while a text without a comma leaves the 99
        // alone. "12" must arrive whole and not as a single digit.
        int index = 99;
        ParseIconLocation(c.text, path, index);
        EXPECT_EQ(c.path, path) << c.text;
        EXPECT_EQ(c.index, index) << c.text;
    }
}

TEST_F(SizesAndIcons, ProductIconComesFromTheAdvertisedProduct)
{
    const std::wstring packed = L"0123456789ABCDEF0123456789ABCDEF";
    NewKey(L"SOFTWARE\\Classes\\Installer\\Products\\" + packed).Str(L"ProductIcon", L"C:\\icons\\p.ico,15");
    std::wstring path;
    int index = 0;
    ASSERT_TRUE(FindMsiProductIcon(packed, path, index, KEY_WOW64_32KEY));
    EXPECT_EQ(L"C:\\icons\\p.ico", path);
    EXPECT_EQ(15, index);
    // An unknown product gives false and must not disturb the path found before.
    EXPECT_FALSE(FindMsiProductIcon(L"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", path, index, KEY_WOW64_32KEY));
    EXPECT_EQ(L"C:\\icons\\p.ico", path);
}

TEST_F(SizesAndIcons, SizeSourcesInOrder)
{
    // The folder totals 1000 + 234 = 1234 bytes including its subfolder. The other folders get
    // different totals, so the size in a result tells which source it came from.
    const std::wstring folder = root + L"\\Folder";
    WriteTestFile(folder + L"\\a.bin", 1000);
    WriteTestFile(folder + L"\\sub\\b.bin", 234);
    const std::wstring guessed = root + L"\\Guessed";
    WriteTestFile(guessed + L"\\g.bin", 77);
    const std::wstring programDir = root + L"\\ProgramDir";
    WriteTestFile(programDir + L"\\p.exe", 55);

    struct Case
    {
        const char* what;
        LONGLONG arpSize; // 0: no ARPCache entry
        std::wstring installLocation; // empty: none
        std::wstring guessed;
        std::wstring programFile;
        BOOL found;
        ULONGLONG size;
    };
    // The first row has both an ARPCache size and an InstallLocation, and 5555 instead of 1234
    // shows that the cache comes first. A cached -1 is no size, so the folder is measured. An
    // InstallLocation that names a file stands for the folder around it, hence again 1234 and not
    // 1000.
    const Case cases[] = {
        {"ARPCache", 5555, folder, L"", L"", TRUE, 5555},
        {"ARPCache -1 is passed over", -1, folder, L"", L"", TRUE, 1234},
        {"InstallLocation naming a file", 0, folder + L"\\a.bin", L"", L"", TRUE, 1234},
        {"guessed folder", 0, L"", guessed, L"", TRUE, 77},
        {"program file's folder", 0, L"", L"", programDir + L"\\p.exe", TRUE, 55},
        {"nothing", 0, L"", L"", L"", FALSE, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name per case keeps the keys of one case from being found by the next.
        const std::wstring name = L"KajuT Size " + std::to_wstring(++n);
        TestKey key = NewKey(UninstallKeyOf(name));
        if (!c.installLocation.empty())
            key.Str(L"InstallLocation", c.installLocation);
        if (c.arpSize)
            NewKey(ArpCache + name).Binary(L"SlowInfoCache", SlowInfoCache(c.arpSize, L"", true));
        CRegistry reg(HKEY_LOCAL_MACHINE);
        OpenProgramKey(reg, name);
        std::wstring programFile = c.programFile;
        ULONGLONG size = 0;
        EXPECT_EQ(c.found, GetProgramSize(reg, name, programFile, c.guessed, size, KEY_WOW64_32KEY));
        EXPECT_EQ(c.size, size);
    }
}

TEST_F(SizesAndIcons, EstimatedSizeZeroEndsTheSearchAndFastLoadStopsAtIt)
{
    const std::wstring folder = root + L"\\Fast";
    WriteTestFile(folder + L"\\a.bin", 100);
    NewKey(UninstallKeyOf(L"KajuT Zero")).Dword(L"EstimatedSize", 0).Str(L"InstallLocation", folder);
    NewKey(ArpCache + std::wstring(L"KajuT Zero")).Binary(L"SlowInfoCache", SlowInfoCache(999, L"", true));
    CRegistry reg(HKEY_LOCAL_MACHINE);
    OpenProgramKey(reg, L"KajuT Zero");
    std::wstring file;
    ULONGLONG size = 0;
    // An EstimatedSize of 0 counts as an answer: the call succeeds with 0, although the cache
    // offers 999 and the folder holds 100 bytes.
    EXPECT_TRUE(GetProgramSize(reg, L"KajuT Zero", file, L"", size, KEY_WOW64_32KEY));
    EXPECT_EQ(0u, size);

    NewKey(UninstallKeyOf(L"KajuT Fast")).Str(L"InstallLocation", folder);
    SetUninstallerSetting(L"FastLoadMode", 1);
    CRegistry fast(HKEY_LOCAL_MACHINE);
    OpenProgramKey(fast, L"KajuT Fast");
    // There is no EstimatedSize here, and fast loading must not go on to measure folders, even
    // though the install location and the guessed folder both name one with a file in it.
    EXPECT_FALSE(GetProgramSize(fast, L"KajuT Fast", file, folder, size, KEY_WOW64_32KEY));
}

TEST_F(SizesAndIcons, ArpCacheNameIsBoundedByTheValue)
{
    const std::wstring exe = root + L"\\Arp\\arp.exe";
    WriteTestFile(exe, 10);
    // Terminated, unterminated and filling the whole read buffer.
    NewKey(ArpCache + std::wstring(L"KajuT Arp")).Binary(L"SlowInfoCache", SlowInfoCache(1, exe, true));
    NewKey(ArpCache + std::wstring(L"KajuT Arp Open")).Binary(L"SlowInfoCache", SlowInfoCache(1, exe, false));
    std::wstring path;
    EXPECT_TRUE(ReadArpCacheExePath(L"KajuT Arp", path, KEY_WOW64_32KEY));
    EXPECT_EQ(exe, path);
    path.clear();
    EXPECT_TRUE(ReadArpCacheExePath(L"KajuT Arp Open", path, KEY_WOW64_32KEY));
    EXPECT_EQ(exe, path);

    // A name that runs to the last byte of the data ends there.
    std::vector<BYTE> full = SlowInfoCache(1, std::wstring(1010, L'A'), false);
    // 28 header bytes and 1010 characters of 2 bytes make exactly 2048, so the name fills the data
    // and no terminator follows it.
    ASSERT_EQ(2048u, full.size());
    EXPECT_EQ(std::wstring(1010, L'A'), ArpCacheFileName(full.data(), 2048));
    // Of "ABC" only 4 bytes lie within the given length, which leaves "AB". A length of 27 ends
    // before the name begins and gives an empty text.
    EXPECT_EQ(L"AB", ArpCacheFileName(SlowInfoCache(1, L"ABC", false).data(), 28 + 4));
    EXPECT_EQ(L"", ArpCacheFileName(full.data(), 27));
    EXPECT_EQ(L"", ArpCacheFileName(full.data(), 29)); // half a character
    // A name of no existing file gives nothing.
    NewKey(ArpCache + std::wstring(L"KajuT Arp Gone"))
        .Binary(L"SlowInfoCache", SlowInfoCache(1, root + L"\\Arp\\gone.exe", true));
    // Preset so that the check below can tell an untouched path from a cleared one.
    path = L"kept";
    EXPECT_FALSE(ReadArpCacheExePath(L"KajuT Arp Gone", path, KEY_WOW64_32KEY));
    EXPECT_EQ(L"kept", path);
    LONGLONG size = 0;
    EXPECT_TRUE(ReadArpCacheSize(L"KajuT Arp", size, KEY_WOW64_32KEY));
    EXPECT_EQ(1, size);
    EXPECT_FALSE(ReadArpCacheSize(L"KajuT No Arp", size, KEY_WOW64_32KEY));
}

TEST_F(SizesAndIcons, FolderSizesCountFilesBelow)
{
    WriteTestFile(root + L"\\Tree\\a.bin", 10);
    WriteTestFile(root + L"\\Tree\\x\\y\\b.bin", 20);
    WriteTestFile(root + L"\\Elsewhere\\big.bin", 5000);
    // 10 + 20 = 30: files at any depth count, and the neighbouring folder with 5000 bytes does
    // not. A missing folder and an empty path give 0.
    EXPECT_EQ(30u, GetFolderSize(root + L"\\Tree"));
    EXPECT_EQ(0u, GetFolderSize(root + L"\\Missing"));
    EXPECT_EQ(0u, GetFolderSize(L""));
}

TEST_F(SizesAndIcons, FolderSizesNeverFollowLinks)
{
    // walk holds 10 bytes of its own and a link to a folder of 5000 bytes.
    std::wstring base;
    std::string why;
    // Skips with the reason when the tree with its link cannot be set up on this machine.
    if (!testsupport::LinkedFolderTree(root + L"\\Linked", base, why))
        GTEST_SKIP() << why;
    // Asked for directly, the link is resolved to its target. This also proves that the link
    // works, so the 10 below means it was left out of the walk and not that it was broken;
    // following it would give 5010.
    EXPECT_EQ(5000u, GetFolderSize(base + L"\\walk\\link")) << "the link leads to the target";
    EXPECT_EQ(10u, GetFolderSize(base + L"\\walk"));
    EXPECT_EQ(10u, GetFolderSizeStoppable(base + L"\\walk"));
}

TEST_F(SizesAndIcons, AStoppableFolderSizeGivesZeroOnceStopped)
{
    WriteTestFile(root + L"\\Stop\\a.bin", 10);
    EXPECT_EQ(10u, GetFolderSizeStoppable(root + L"\\Stop"));
    SetEvent(ProgramsViewStopEvent);
    EXPECT_EQ(0u, GetFolderSizeStoppable(root + L"\\Stop"));
    // The plain version does not look at the stop event and still measures the folder.
    EXPECT_EQ(10u, GetFolderSize(root + L"\\Stop"));
    // The event is shared by the whole process; left set, it would make later stoppable sizes come
    // out as 0.
    ResetEvent(ProgramsViewStopEvent);
}

TEST_F(SizesAndIcons, TrimTrailingNonLetters)
{
    struct Case
    {
        const wchar_t* name;
        BOOL trimmed;
        const wchar_t* out;
    };
    // Characters are cut from the end until a letter is reached, but the first character always
    // stays: "12" becomes "1" and "7" has nothing to cut. "Tool (x64)" loses the bracket and both
    // digits and stops at the x. When nothing is cut, the result is FALSE and the output stays
    // empty.
    const Case cases[] = {
        {L"App 2", TRUE, L"App"},      {L"App", FALSE, L""},     {L"7", FALSE, L""},
        {L"12", TRUE, L"1"},           {L"", FALSE, L""},        {L"Tool 2.5", TRUE, L"Tool"},
        {L"Tool (x64)", TRUE, L"Tool (x"},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_EQ(c.trimmed, TrimTrailingNonLetters(c.name, out)) << c.name;
        EXPECT_EQ(c.out, out) << c.name;
    }
}

TEST_F(SizesAndIcons, FolderGuessFromProgramFiles)
{
    // "Tool 2.5" also matches a folder "KajuT Tool", but not exactly.
    const std::wstring folder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\KajuT Tool";
    folders.push_back(folder);
    // The icon should be the largest program file at any depth: large.exe with 500 bytes beats
    // small.exe, and huge.dat does not count despite its 5000 bytes.
    WriteTestFile(folder + L"\\small.exe", 10);
    WriteTestFile(folder + L"\\bin\\large.exe", 500);
    WriteTestFile(folder + L"\\huge.dat", 5000);
    std::wstring icon, found;
    BOOL exact = FALSE;
    FindProgramFolderByName(L"KajuT Tool 2.5", icon, found, exact);
    EXPECT_EQ(folder, found);
    EXPECT_EQ(folder + L"\\bin\\large.exe", icon);
    // The folder was found only after "2.5" had been trimmed off, so the match is not exact. The
    // full name "KajuT Tool" below matches as it stands.
    EXPECT_FALSE(exact);
    icon.clear();
    found.clear();
    FindProgramFolderByName(L"KajuT Tool", icon, found, exact);
    EXPECT_EQ(folder, found);
    EXPECT_TRUE(exact);
    // Preset texts show that a search without a match writes to neither output.
    icon = L"untouched";
    found = L"untouched";
    FindProgramFolderByName(L"KajuT Nothing Here", icon, found, exact);
    EXPECT_EQ(L"untouched", icon);
    EXPECT_EQ(L"untouched", found);
}

TEST_F(SizesAndIcons, FolderGuessFromStartMenuShortcuts)
{
    const std::wstring target = root + L"\\Shortcut Target\\run.exe";
    WriteTestFile(target, 42);
    const std::wstring script = root + L"\\Shortcut Target\\run.bat";
    WriteTestFile(script, 4);
    const std::wstring menu = ShellFolder(CSIDL_PROGRAMS) + L"\\KajuT Menu Group";
    folders.push_back(menu);
    // The folder must exist before the shortcuts are saved into it.
    SHCreateDirectoryExW(nullptr, menu.c_str(), nullptr);
    ASSERT_TRUE(MakeShortcut(menu + L"\\KajuT Linked.lnk", target));
    ASSERT_TRUE(MakeShortcut(menu + L"\\KajuT Batch.lnk", script));

    std::wstring icon, found;
    BOOL exact = FALSE;
    FindProgramFolderByName(L"KajuT Linked", icon, found, exact);
    EXPECT_EQ(target, icon);
    EXPECT_EQ(root + L"\\Shortcut Target", found);
    EXPECT_TRUE(exact);

    // A shortcut to a batch file is not taken.
    icon.clear();
    found.clear();
    FindProgramFolderByName(L"KajuT Batch", icon, found, exact);
    EXPECT_EQ(L"", found);

    // A Start-menu folder named like the program: the largest shortcut target.
    icon.clear();
    found.clear();
    // The earlier search set this to TRUE, so it is reset to show that the next one sets it
    // itself.
    exact = FALSE;
    // No shortcut has this name, but the folder does. Of its two targets the 42-byte program is
    // the one expected, not the batch file.
    FindProgramFolderByName(L"KajuT Menu Group", icon, found, exact);
    EXPECT_EQ(target, icon);
    EXPECT_EQ(root + L"\\Shortcut Target", found);
    EXPECT_TRUE(exact);
}

} // namespace
