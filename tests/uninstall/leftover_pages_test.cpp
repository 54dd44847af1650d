// The leftover pages' work without their dialogs: check propagation in the
// files list, the folder order of a permanent deletion, locked files
// scheduled at restart, registry deletion that keeps what the registry did
// not delete, exclusions, the services rule, the HTML exports byte by byte,
// and which hand-over files the "/leftovers" replay accepts.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/OptionsSettings.h"
#include "core/SettingsStore.h"
#include "scanner/HandOverFiles.h"
#include "uninstall/CZNNTUnTreeCtrl.h"
#include "uninstall/LeftoverFiles.h"
#include "uninstall/LeftoverRegistry.h"
#include "uninstall/LeftoversReplay.h"
#include "uninstall/LeftoverTexts.h"

namespace {

// ----------------------------------------------------------- files list

struct PropagationCase
{
    const char* what;
    std::vector<FileCheckRow> rows;
    size_t changed;
    bool newState;
    std::vector<bool> expected;
};

// Labels read "Folders:", not "Folders::"; the scan's count says what it counts.
TEST(LeftoverLabels, OneColonAndNamedCounts)
{
    EXPECT_EQ(L"Folders:", LabelWithColon(L"Folders:"));
    EXPECT_EQ(L"Keys:", LabelWithColon(L"Keys"));
    EXPECT_EQ(L":", LabelWithColon(L""));
    EXPECT_EQ(L"Registry Items: 3    Files and Folders: 0", FoundCountText(nullptr, 3, 0));
}

TEST(FileCheckPropagation, FollowsWholePathComponents)
{
    const std::vector<FileCheckRow> apps = {{L"C:\\Apps\\Tool", true, false},
                                            {L"C:\\Apps\\Tool\\a.dll", false, false},
                                            {L"C:\\Apps\\Tool\\sub", true, false},
                                            {L"C:\\Apps\\Tool\\sub\\b.dat", false, false},
                                            {L"C:\\Apps\\Tool2", true, false},
                                            {L"C:\\Apps\\Tool2\\c.txt", false, false}};
    auto allChecked = apps;
    for (auto& row : allChecked)
        row.checked = true;
    const std::vector<PropagationCase> cases = {
        {"checking a folder checks what lies below it, not Tool2", apps, 0, true,
         {true, true, true, true, false, false}},
        {"checking a folder of other case", {{L"c:\\apps\\TOOL", true, false}, {L"C:\\Apps\\Tool\\x", false, false}},
         0, true, {true, true}},
        {"unchecking a file unchecks the folders above it", allChecked, 3, false,
         {false, true, false, false, true, true}},
        {"unchecking below Tool2 leaves Tool checked", allChecked, 5, false, {true, true, true, true, false, false}},
        {"unchecking a folder unchecks its contents and its containers", allChecked, 2, false,
         {false, true, false, false, true, true}},
        {"checking a file changes nothing else", apps, 1, true, {false, true, false, false, false, false}},
    };
    for (const PropagationCase& c : cases)
    {
        std::vector<FileCheckRow> rows = c.rows;
        rows[c.changed].checked = c.newState;
        PropagateFileCheck(rows, c.changed);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(c.expected[i], rows[i].checked) << c.what << ": row " << i;
    }
}

TEST(FolderList, KeepsDeepestFirstLaterBeforeEqual)
{
    std::vector<FolderRecord> folders;
    for (const FolderRecord& record : {FolderRecord{L"C:\\App", 1}, FolderRecord{L"C:\\App\\sub", 2},
                                       FolderRecord{L"C:\\Other", 1}, FolderRecord{L"C:\\App\\sub\\deep", 3}})
        InsertPathByDepth(folders, record);
    std::vector<std::wstring> order;
    for (const FolderRecord& record : folders)
        order.push_back(record.path);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\App\\sub\\deep", L"C:\\App\\sub", L"C:\\Other", L"C:\\App"}), order);
}

std::wstring TestFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

void MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path.size();
    DWORD written = 0;
    WriteFile(file, "data", 4, &written, nullptr);
    CloseHandle(file);
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring PendingRenames()
{
    HKEY key = nullptr;
    std::wstring text;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return text;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
    {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size);
        for (wchar_t c : data)
            text += c ? c : L'|';
    }
    RegCloseKey(key);
    return text;
}

TEST(PermanentDeletion, DeletesFilesHandsBackFoldersAndSchedulesALockedFile)
{
    WriteSettingDword(L"Uninstaller", L"DelToBin", 0);
    const std::wstring root = TestFolder(L"kaju_perm");
    SHCreateDirectoryExW(nullptr, (root + L"\\sub").c_str(), nullptr);
    MakeFile(root + L"\\a.txt");
    MakeFile(root + L"\\sub\\b.txt");
    MakeFile(root + L"\\sub\\held.dat");
    HANDLE held = CreateFileW((root + L"\\sub\\held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const std::vector<std::wstring> paths = {root, root + L"\\a.txt", root + L"\\sub", root + L"\\sub\\b.txt",
                                             root + L"\\sub\\held.dat"};
    std::vector<std::wstring> shown;
    std::vector<FolderRecord> folders;
    int restart = 0;
    DeleteFilesKeepFolders(paths, nullptr, [&](const std::wstring& path) { shown.push_back(path); }, folders,
                           restart);
    EXPECT_EQ(paths, shown);
    EXPECT_FALSE(Exists(root + L"\\a.txt"));
    EXPECT_FALSE(Exists(root + L"\\sub\\b.txt"));
    EXPECT_TRUE(Exists(root + L"\\sub\\held.dat"));
    EXPECT_EQ(1, restart);
    EXPECT_NE(std::wstring::npos, PendingRenames().find(L"kaju_perm\\sub\\held.dat"));
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ(root + L"\\sub", folders[0].path);
    EXPECT_EQ(root, folders[1].path);
    RemoveHandedBackFolders(folders, restart);
    EXPECT_TRUE(folders.empty());
    EXPECT_NE(std::wstring::npos, PendingRenames().find(L"kaju_perm\\sub|"));
    CloseHandle(held);
}

TEST(PermanentDeletion, UpperCaseExeIsScheduledWithoutRetry)
{
    // The retry deletes a file that has become deletable; a file it leaves
    // alone was not retried (and goes to the restart schedule instead).
    struct Case
    {
        const wchar_t* name;
        DWORD stopRunExe;
        BOOL retried;
    } cases[] = {
        {L"tool.exe", 1, TRUE},
        {L"TOOL.EXE", 1, FALSE}, // the extension is compared with its case
        {L"tool.exe", 0, FALSE},
        {L"tool.dll", 1, FALSE},
    };
    const std::wstring root = TestFolder(L"kaju_retry");
    for (const Case& c : cases)
    {
        WriteSettingDword(L"Uninstaller", L"StopRunExe", c.stopRunExe);
        const std::wstring path = root + L"\\" + c.name;
        MakeFile(path);
        EXPECT_EQ(c.retried, RetryDeleteAfterStoppingExe(path, false)) << c.name << " " << c.stopRunExe;
        EXPECT_EQ(!c.retried, Exists(path)) << c.name << " " << c.stopRunExe;
        DeleteFileW(path.c_str());
    }
}

// -------------------------------------------------------------- registry

class RegistryTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        m_window = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP | TVS_HASBUTTONS, 0, 0, 300, 300, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_window);
        m_tree.Attach(m_window);
        ui::CCheckTree(m_window).SetupCheckBoxes();
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest");
    }
    void TearDown() override
    {
        m_tree.FreeAllRecords();
        m_tree.Detach();
        DestroyWindow(m_window);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest");
    }
    HTREEITEM Add(HTREEITEM parent, const std::wstring& text, RegTreeItemData data, bool bold = false)
    {
        HTREEITEM item = m_tree.InsertItemClipped(text, parent);
        m_tree.SetItemRecord(item, new RegTreeItemData(data));
        m_tree.SetBold(item, bold);
        return item;
    }
    HTREEITEM FindChild(HTREEITEM parent, const std::wstring& text)
    {
        ui::CCheckTree tree(m_window);
        for (HTREEITEM child = tree.GetChild(parent); child; child = tree.GetNextSibling(child))
            if (tree.GetItemText(child) == text)
                return child;
        return nullptr;
    }
    static bool KeyExists(const wchar_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    HWND m_window = nullptr;
    CZNNTUnTreeCtrl m_tree;
};

using Data = RegTreeItemData;

TEST_F(RegistryTree, DeleteRemovesOnlyWhatTheRegistryLost)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Found\\Sub", 0, nullptr,
                                             0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Kept", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    const wchar_t data[] = L"x";
    RegSetValueExW(key, L"Loose", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
    RegCloseKey(key);

    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(hkcu, L"Software", {0, Data::KEY, L"", 0});
    HTREEITEM test = Add(software, L"KajuLeftoverTest", {0, Data::KEY, L"", 0});
    Add(test, L"Found", {1, Data::KEY, L"", 1}, true);
    HTREEITEM kept = Add(test, L"Kept", {0, Data::KEY, L"", 1});
    Add(kept, L"Loose - x", {2, Data::VALUE, L"Loose", 1}, true);
    // A found key whose view is unknown is not deleted: it must stay listed.
    Add(test, L"NoView", {1, Data::KEY, L"", 0}, true);
    m_tree.SetCheckRecursive(root, true);

    m_tree.DeleteCheckedItems();

    EXPECT_FALSE(KeyExists(L"Software\\KajuLeftoverTest\\Found"));
    EXPECT_TRUE(KeyExists(L"Software\\KajuLeftoverTest\\Kept"));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Kept", 0,
                                           KEY_READ | KEY_WOW64_32KEY, &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Loose", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    ASSERT_NE(nullptr, m_tree.Record(root)) << "the root went although an item stayed";
    EXPECT_EQ(nullptr, FindChild(test, L"Found"));
    EXPECT_EQ(nullptr, FindChild(test, L"Kept"));
    EXPECT_NE(nullptr, FindChild(test, L"NoView"));
    int keys = 0, values = 0;
    m_tree.CountItems(keys, values);
    EXPECT_EQ(1, keys);
    EXPECT_EQ(0, values);
}

TEST_F(RegistryTree, ExclusionsMarkTheWayAndRemoveMatchesWithFlag8)
{
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    HTREEITEM user = Add(hkcu, L"S-1-5-21", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(user, L"SOFTWARE", {0, Data::KEY, L"", 0});
    HTREEITEM classes = Add(software, L"Classes", {0, Data::KEY, L"", 0});
    Add(classes, L"CLSID", {1, Data::KEY, L"", 1}, true);
    HTREEITEM other = Add(classes, L"Other", {1, Data::KEY, L"", 1}, true);
    Add(classes, L"Name - data", {2, Data::VALUE, L"Name", 1}, true);

    m_tree.ApplyRegExclude(L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\CLSID", true, nullptr);

    EXPECT_EQ(nullptr, FindChild(classes, L"CLSID"));
    for (HTREEITEM item : {root, hkcu, user, software, classes})
        EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(item)->state);
    EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(FindChild(classes, L"Name - data"))->state);
    EXPECT_EQ(ZNRegNode::kStateFound, m_tree.Record(other)->state);

    m_tree.ApplyRegExclude(L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\Other", false, nullptr);
    EXPECT_EQ(other, FindChild(classes, L"Other"));
    EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(other)->state);
}

std::string FileBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16Bytes(const std::wstring& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (wchar_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

const wchar_t kHeader[] =
    L"<html><META http-equiv=\"Content-Type\" content=\"text/html;  charset=utf-8\"><head><title>Untitled</title>"
    L"</head><body><table border=\"1\" cellpadding=\"5\" cellspacing=\"1\" width=\"100%\">\r\n";

TEST_F(RegistryTree, HtmlExportListsBoldItemsEscaped)
{
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hklm = Add(root, L"HKEY_LOCAL_MACHINE", {0, Data::KEY, L"", 0});
    HTREEITEM vendor = Add(hklm, L"Vendor<&>", {1, Data::KEY, L"", 1}, true);
    Add(vendor, L"Path - C:\\A&B", {2, Data::VALUE, L"Path", 1}, true);
    // Excluded after it was found: still bold, still exported.
    Add(vendor, L"Excluded", {4, Data::KEY, L"", 1}, true);
    Add(hklm, L"PathOnly", {0, Data::KEY, L"", 0});

    const std::wstring path = TestFolder(L"kaju_export") + L"\\registry.html";
    {
        HtmlExportFile file(path);
        ASSERT_TRUE(file.IsOpen());
        file.Write(HtmlExportHeader({L"Key", L"Value"}));
        m_tree.WriteHtmlRows(file);
        file.Write(kHtmlExportEnd);
    }
    const std::wstring expected = std::wstring(kHeader) +
                                  L"<tr><td>Key</td><td>Value</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;</td><td>&nbsp;</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;</td>"
                                  L"<td>Path - C:\\A&amp;B</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;\\Excluded</td>"
                                  L"<td>&nbsp;</td></tr>\r\n"
                                  L"</table></body></html>";
    EXPECT_EQ(Utf16Bytes(expected), FileBytes(path));
}

TEST(FilesExport, RowsWithEmptySizeAsNbsp)
{
    const std::wstring text = HtmlExportText({L"File\\Folder Path", L"Size", L"Date"},
                                             {{HtmlExportEscape(L"C:\\A&B"), L"&nbsp;", HtmlExportEscape(L"1/2/2026 10:00")},
                                              {HtmlExportEscape(L"C:\\A&B\\x<y>.txt"), HtmlExportEscape(L"4 bytes"), L"d"}});
    EXPECT_EQ(std::wstring(kHeader) +
                  L"<tr><td>File\\Folder Path</td><td>Size</td><td>Date</td></tr>\r\n"
                  L"<tr><td>C:\\A&amp;B</td><td>&nbsp;</td><td>1/2/2026 10:00</td></tr>\r\n"
                  L"<tr><td>C:\\A&amp;B\\x&lt;y&gt;.txt</td><td>4 bytes</td><td>d</td></tr>\r\n"
                  L"</table></body></html>",
              text);
}

TEST(ValueTexts, ByRegistryType)
{
    auto bytes = [](const void* data, size_t size) {
        const BYTE* p = static_cast<const BYTE*>(data);
        return std::vector<BYTE>(p, p + size);
    };
    const wchar_t sz[] = L"text";
    const DWORD dword = 4000000000u;
    const ULONGLONG qword = 12345678901234ull;
    const wchar_t multi[] = L"a\0bc\0";
    const BYTE binary[] = {0x0a, 0xff, 0x10};
    EXPECT_EQ(L"text", RegValueDataText(REG_SZ, bytes(sz, sizeof(sz))));
    EXPECT_EQ(L"4000000000", RegValueDataText(REG_DWORD, bytes(&dword, 4)));
    EXPECT_EQ(L"12345678901234", RegValueDataText(REG_QWORD, bytes(&qword, 8)));
    EXPECT_EQ(L"a bc ", RegValueDataText(REG_MULTI_SZ, bytes(multi, sizeof(multi))));
    EXPECT_EQ(L"a ff 10 ", RegValueDataText(REG_BINARY, bytes(binary, 3)));
    ZNRegVal empty(L"", REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
    EXPECT_EQ(L"Default Value", RegValueItemText(empty, nullptr));
    ZNRegVal named(L"Name", REG_SZ, reinterpret_cast<const BYTE*>(sz), sizeof(sz));
    EXPECT_EQ(L"Name - text", RegValueItemText(named, nullptr));
}

TEST(Services, OnlyAKeyThatIsNotFoundUnregistersItsService)
{
    HKEY key = nullptr;
    const wchar_t* present = L"SYSTEM\\ControlSet001\\services\\KajuLeftoverSvc";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, present, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    RegCloseKey(key);
    // A key that fails to open for another reason than "not found" (here a
    // name longer than the registry allows) is no proof that it went.
    const std::wstring unopenable(300, L'x');
    HKEY probe = nullptr;
    const LONG probeResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                           (L"SYSTEM\\ControlSet001\\services\\" + unopenable).c_str(), 0,
                                           KEY_READ, &probe);
    ASSERT_NE(ERROR_SUCCESS, probeResult);
    std::vector<ServiceRecord> services = {{L"KajuLeftoverSvc", L"ControlSet001"},
                                           {L"KajuGoneSvc", L"ControlSet001"},
                                           {unopenable, L"ControlSet001"}};
    DeleteCollectedServices(services);
    std::vector<std::wstring> kept;
    for (const ServiceRecord& record : services)
        kept.push_back(record.service);
    if (probeResult == ERROR_FILE_NOT_FOUND)
        EXPECT_EQ((std::vector<std::wstring>{L"KajuLeftoverSvc"}), kept);
    else
        EXPECT_EQ((std::vector<std::wstring>{L"KajuLeftoverSvc", unopenable}), kept) << "open error " << probeResult;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, present);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, present);
}

// ----------------------------------------------------------- hand-over

TEST(HandOverFiles, OnlyTheHelpersTemporaryFilesAreAccepted)
{
    const std::wstring made = MakeHelperTempFileName();
    ASSERT_FALSE(made.empty());
    wchar_t tempBuffer[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, tempBuffer);
    const std::wstring temp = tempBuffer;
    MakeFile(temp + L"notours.tmp");
    MakeFile(temp + L"kjpXYZ.tmp");
    const std::wstring sub = TestFolder(L"kaju_sub");
    MakeFile(sub + L"\\kjp12.tmp");
    CreateDirectoryW((temp + L"kjpAB.tmp").c_str(), nullptr);
    const std::wstring outside = L"C:\\kjp34.tmp";
    MakeFile(outside);
    struct Case
    {
        std::wstring path;
        bool accepted;
    } cases[] = {
        {made, true},
        {temp + L"notours.tmp", false},
        {temp + L"kjpXYZ.tmp", false},
        {sub + L"\\kjp12.tmp", false},
        {sub + L"\\..\\" + made.substr(made.find_last_of(L'\\') + 1), true},
        {temp + L"kjpAB.tmp", false},
        {outside, false},
        {temp + L"kjp9999.tmp", false}, // missing
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, IsHelperHandOverFile(c.path)) << std::string(c.path.begin(), c.path.end());

    const std::wstring link = temp + L"kjp77.tmp";
    DeleteFileW(link.c_str());
    if (!CreateSymbolicLinkW(link.c_str(), outside.c_str(), 0))
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << "): the reparse-point row is not run";
    EXPECT_FALSE(IsHelperHandOverFile(link));
    DeleteFileW(link.c_str());
}

} // namespace
