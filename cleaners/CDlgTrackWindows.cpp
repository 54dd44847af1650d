#include "cleaners/CDlgTrackWindows.h"
#include "cleaners/CleanerTexts.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WindowsTraces.h"
#include "core/SystemServices.h"
#include "core/WindowsVersion.h"
#include "ui/Dpi.h"
#include "ui/SystemPictures.h"
#include <shlobj.h>

namespace {

const int kColumnWidth = 200;

std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

// What a Windows user knows each trace by: the system's stock picture, the
// shell's own or the program's icon; the program's drawn picture where the
// system has none.
std::vector<ui::PictureSource> RowPictures(int row)
{
    using namespace ui;
    const std::wstring windows = KnownFolder(CSIDL_WINDOWS), system = KnownFolder(CSIDL_SYSTEM);
    const PictureSource drawn = OwnPicture(WindowsRows[row].iconId);
    switch (row) {
    case 0: return {ShellPicture(21), drawn};   // recent documents
    case 1: return {ShellPicture(25), drawn};   // Run
    case 2: return {StockPicture(SIID_FIND), ShellPicture(23), drawn};
    case 3: return {StockPicture(SIID_USERS), drawn};
    case 4: return {FilePicture(system + L"\\mspaint.exe"), drawn};
    case 5: return {FilePicture(KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Windows NT\\Accessories\\wordpad.exe"), drawn};
    case 6: return {FilePicture(windows + L"\\regedit.exe"), drawn};
    case 7: return {StockPicture(SIID_FOLDEROPEN), ShellPicture(5), drawn};
    case 8: return {StockPicture(SIID_FOLDER), ShellPicture(4), drawn};
    case 9: return {ShellPicture(20), drawn};   // the Start menu's programs
    case 11: return {StockPicture(SIID_RECYCLER), ShellPicture(32), ShellPicture(33), drawn};
    case 13: return {StockPicture(SIID_DRIVERAM), ShellPicture(13), drawn};   // memory
    case 14: return {StockPicture(SIID_DRIVEFIXED), ShellPicture(9), drawn};
    case 15: return {StockPicture(SIID_IMAGEFILES), drawn};
    default: return {drawn};   // the clipboard and temporary files have no system picture
    }
}

CTracesCheckListTool::Ids WindowsToolIds()
{
    return {CDlgTrackWindows::IDC_LIST, CDlgTrackWindows::ID_CLEAR, CDlgTrackWindows::ID_CLEAR_SMALL,
            CDlgTrackWindows::ID_CHECK_ALL, CDlgTrackWindows::ID_UNCHECK_ALL,
            700, 701, 705, 720, 11066, 11009, WindowsChecksSection};
}

} // namespace

CDlgTrackWindows::CDlgTrackWindows() : CTracesCheckListTool(WindowsToolIds()) {}

std::vector<const wchar_t *> CDlgTrackWindows::CheckValueNames() const
{
    std::vector<const wchar_t *> names;
    for (const WindowsRowInfo &row : WindowsRows)
        names.push_back(row.checkValue);
    return names;
}

bool CDlgTrackWindows::OnInit()
{
    if (!CreateCheckList(LVS_NOCOLUMNHEADER))
        return true;
    // Each box in the middle of its row, clear of the row's picture.
    m_list.PlaceCheckBoxes(ui::ScaleByDpi(32), ui::ScaleByDpi(6));
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    m_thumbnailRow = WindowsHasThumbnailRow(major);
    m_list.InsertColumn(ui::ScaleByDpi(kColumnWidth));
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_ENABLEGROUPVIEW, TRUE, 0);
    FillRows();
    LoadChecks();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    m_cutoff = WindowsTracesCutoff();
    return true;
}

int CDlgTrackWindows::RowCount() const
{
    return m_thumbnailRow ? WinRowCount : WinRowCount - 1;
}

void CDlgTrackWindows::FillRows()
{
    int group = 0;
    ui::CPictureChooser pictures(ui::ScaleByDpi(32), true);
    for (int r = 0; r < RowCount(); ++r) {
        const WindowsRowInfo &row = WindowsRows[r];
        if (row.group != group) {
            // Wine's list view has no groups; the rows then stand in one list.
            group = row.group;
            std::wstring header = Text(group == 1 ? 722 : 723);
            LVGROUP g = {};
            g.cbSize = LVGROUP_V5_SIZE;
            g.mask = LVGF_HEADER | LVGF_ALIGN | LVGF_GROUPID;
            g.pszHeader = &header[0];
            g.uAlign = LVGA_HEADER_LEFT;
            g.iGroupId = group;
            SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_INSERTGROUP, r, (LPARAM)&g);
        }
        HICON icon = pictures.Choose(RowPictures(r));
        int image = icon ? ImageList_AddIcon(m_images, icon) : -1;
        if (icon)
            DestroyIcon(icon);
        std::wstring text = Text(row.text);
        int item = m_list.InsertItem(r, text.c_str(), image);
        LVITEMW groupId = {};
        groupId.mask = LVIF_GROUPID;
        groupId.iItem = item;
        groupId.iGroupId = group;
        m_list.SetItem(&groupId);
    }
}

void CDlgTrackWindows::RebuildList()
{
    ImageList_RemoveAll(m_images);
    m_list.DeleteAllItems();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_REMOVEALLGROUPS, 0, 0);
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_ENABLEGROUPVIEW, TRUE, 0);
    FillRows();
    LoadChecks();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
}

void CDlgTrackWindows::ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused)
{
    WindowsTracesRun run;
    run.owner = m_hwnd;
    run.refused = &refused;
    run.cutoff = m_cutoff;
    run.beforeRunHistory = [this] {
        MessageBoxWithSkip(m_hwnd, Text(721).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
    };
    std::wstring skipped;
    run.onTempSkipped = [&skipped](const std::wstring &folder) { skipped += L"\n" + folder; };
    ClearWindowsRows(checked, run);
    if (!skipped.empty()) {
        std::wstring message = CleanerText(m_pLangTexts, kNotTemporaryFoldersText) + skipped;
        MessageBoxWithSkip(m_hwnd, message.c_str(), L"Kaju Uninstaller", MB_ICONWARNING, kAlwaysShownBox);
    }
}

void CDlgTrackWindows::ReloadRowTexts()
{
    // The group headers and row texts are set when the rows are made.
    SaveChecks();
    RebuildList();
}
