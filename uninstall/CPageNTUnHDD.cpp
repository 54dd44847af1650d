/*
 * Lists the scanned paths that still exist in a checked grid and deletes the ones the user leaves
 * checked. OnInit builds the hidden grid, and OnPageEnter starts a worker that looks at each path
 * and sends it as a message, so rows are added on the page's own thread. The worker sets
 * LeftoverFilesListedEvent when it ends, and CompleteLoad then swaps the progress bar for the
 * grid. Grid items point to records owned by m_rows, which outlive their rows. Code that changes
 * checks or rows raises m_propagating, so that OnNotify reacts only to the user's clicks.
 */
#include "uninstall/CPageNTUnHDD.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/ColumnFit.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "uninstall/CDlgFFDeleting.h"
#include "uninstall/CUninstallingWiz.h"
#include "uninstall/LeftoverRegistry.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

// Manual reset: once set, it stays set for whoever looks at it, until OnInit clears it for a new
// page.
HANDLE LeftoverFilesListedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const wchar_t kCaption[] = L"Kaju Uninstaller";

// Gives a short text in the user's number format, such as "1.50 KB" for 1536 bytes.
std::wstring SizeText(ULONGLONG size)
{
    wchar_t text[64] = L"";
    StrFormatByteSizeW(static_cast<LONGLONG>(size), text, ARRAYSIZE(text));
    return text;
}

// Expects a time already converted to local time and does no conversion itself. A value that can't
// be converted gives an empty string; a zero value is valid and gives a day in 1601.
std::wstring DateText(const FILETIME& local)
{
    SYSTEMTIME time = {};
    if (!FileTimeToSystemTime(&local, &time))
        return std::wstring();
    wchar_t date[64] = L"", clock[64] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, ARRAYSIZE(date));
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, ARRAYSIZE(clock));
    return std::wstring(date) + L" " + clock;
}

} // namespace

CPageNTUnHDD::CPageNTUnHDD(HWND wizard)
    : CLeftoverPage(IDD, wizard,
                    {IDC_SELECT_ALL, IDC_DELETE, IDC_LOADING, IDC_LOADING_BAR, IDT_LOAD, LeftoverFilesListedEvent, 4259})
{
}

CPageNTUnHDD::~CPageNTUnHDD()
{
    // The worker uses this object and sends messages to its window, so it must end before the
    // members go. A wait that handled no messages could hang: the worker would sit in SendMessageW
    // while this thread sat in the wait.
    if (m_fillThread)
    {
        WaitThreadPumping(m_fillThread);
        CloseHandle(m_fillThread);
    }
    // Destroyed only after the wait, because AddRow puts icons into this list for as long as the
    // worker sends rows.
    if (m_icons)
        ImageList_Destroy(m_icons);
}

void CPageNTUnHDD::MakeControls()
{
    // The rectangle is in dialog units; MapDialogRect turns it into the pixels that the grid is
    // created with.
    RECT grid = {0, 0, 519, 190};
    MapDialogRect(m_hwnd, &grid);
    m_grid.Create(m_hwnd, IDC_GRID, {grid.left, grid.top, grid.right, grid.bottom}, true);
    m_grid.Show(SW_HIDE);
    MakeControl(L"BUTTON", Text(4217), WS_TABSTOP | BS_PUSHBUTTON, {0, 196, 70, 15}, IDC_SELECT_ALL);
    MakeControl(L"BUTTON", Text(4219), WS_TABSTOP | BS_PUSHBUTTON, {76, 196, 70, 15}, IDC_DELETE);
    MakeControl(L"STATIC", LabelWithColon(Text(15135)), SS_RIGHT, {220, 199, 40, 9}, IDC_FOLDERS_LABEL);
    MakeControl(L"STATIC", L"0", SS_LEFT, {262, 199, 30, 9}, IDC_FOLDERS);
    MakeControl(L"STATIC", LabelWithColon(Text(15136)), SS_RIGHT, {294, 199, 36, 9}, IDC_FILES_LABEL);
    MakeControl(L"STATIC", L"0", SS_LEFT, {332, 199, 30, 9}, IDC_FILES);
    MakeControl(L"STATIC", Text(17819), SS_RIGHT, {364, 199, 56, 9}, IDC_TOTAL_SIZE_LABEL);
    MakeControl(L"STATIC", L"", SS_LEFT, {422, 199, 96, 9}, IDC_TOTAL_SIZE);
    // The loading text and the bar are the controls given WS_VISIBLE here. The others are revealed
    // by CompleteLoad.
    MakeControl(L"STATIC", Text(15088), SS_CENTER | WS_VISIBLE, {0, 88, 519, 10}, IDC_LOADING);
    MakeControl(PROGRESS_CLASSW, L"", WS_VISIBLE, {40, 102, 439, 10}, IDC_LOADING_BAR);
}

bool CPageNTUnHDD::OnInit()
{
    // Read once for the life of the page: it decides in OnDelete which of the two dialogs does the
    // work.
    m_deleteToBin = ReadLeftoverDeleteToBin();
    // The event is global and may still be set from an earlier page, which would make this load
    // look finished before its worker had started.
    ResetEvent(LeftoverFilesListedEvent);
    m_deletionDone = false;
    MakeControls();
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    for (int id : {IDC_SELECT_ALL, IDC_DELETE})
        AddAnchor(id, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    for (int id : {IDC_FOLDERS_LABEL, IDC_FOLDERS, IDC_FILES_LABEL, IDC_FILES, IDC_TOTAL_SIZE_LABEL, IDC_TOTAL_SIZE})
        AddAnchor(id, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AnchorLoading();
    m_grid.AddColumn(Text(15087).c_str(), ui::ScaleByDpi(420));
    m_grid.AddColumn(Text(17823).c_str(), ui::ScaleByDpi(100));
    m_grid.AddColumn(Text(17827).c_str(), ui::ScaleByDpi(150));
    const int size = ui::ScaleByDpi(16);
    m_icons = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 16, 16);
    // The icon of the program's own folder serves for all folder rows, which saves a shell lookup
    // for each. If neither it nor the fallback resource loads, m_folderIcon stays -1. The image
    // list keeps a copy, so the icon handle is destroyed at once.
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(GetExeFolder().c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON) && info.hIcon)
    {
        m_folderIcon = ImageList_AddIcon(m_icons, info.hIcon);
        DestroyIcon(info.hIcon);
    }
    else if (HICON icon = static_cast<HICON>(
                 LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM_DEFAULT), IMAGE_ICON, size, size, 0)))
    {
        m_folderIcon = ImageList_AddIcon(m_icons, icon);
        DestroyIcon(icon);
    }
    m_grid.SetImageList(m_icons, LVSIL_SMALL);
    SetTimer(IDT_LOAD, 500);
    return true;
}

// Returns FALSE when there is nothing to list and counts the page as skipped. Otherwise it
// prepares the bar, blocks Next and starts the worker; CompleteLoad enables Next again.
BOOL CPageNTUnHDD::OnPageEnter()
{
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    m_hasContent = false;
    if (!wizard || !m_pFoundPaths || m_pFoundPaths->empty())
    {
        if (wizard)
            ++wizard->m_nSkippedPages;
        return FALSE;
    }
    ResetEvent(WizardIdleEvent);
    wizard->SetTitleText(Text(4247));
    wizard->Invalidate(true);
    HWND bar = GetItem(IDC_LOADING_BAR);
    // One step for each found path, gone ones included: 250 paths give a range of 0 to 250, and
    // the worker steps before it tests whether the path exists.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(m_pFoundPaths->size()));
    SendMessageW(bar, PBM_SETSTEP, 1, 0);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    m_hasContent = true;
    ::EnableWindow(wizard->NextButton(), FALSE);
    // Started suspended, so that m_fillThread is stored before the worker runs. If no thread can
    // be made, the event is set here in the worker's place, so that the load still comes to an
    // end.
    m_fillThread = CreateThread(nullptr, 0, &CPageNTUnHDD::FillListThread, this, CREATE_SUSPENDED, nullptr);
    if (m_fillThread)
        ResumeThread(m_fillThread);
    else
        SetEvent(LeftoverFilesListedEvent);
    return TRUE;
}

DWORD WINAPI CPageNTUnHDD::FillListThread(LPVOID param)
{
    auto* page = static_cast<CPageNTUnHDD*>(param);
    // A reference, read without a lock: the wizard's list must not change while the worker runs.
    const std::vector<std::wstring>& paths = *page->m_pFoundPaths;
    bool cancelled = false;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        // Cancel is looked at for items 0, 100, 200 and so on, so a cancel that comes at item 101
        // takes effect at item 200.
        if (i % 100 == 0 && IsEventSet(WizardCancelEvent))
        {
            cancelled = true;
            break;
        }
        SendMessageW(page->GetItem(IDC_LOADING_BAR), PBM_STEPIT, 0, 0);
        const std::wstring& path = paths[i];
        if (!PathFileExistsW(path.c_str()))
            continue;
        LeftoverFileRow row;
        row.path = path;
        row.folder = PathIsDirectoryW(path.c_str()) != FALSE;
        WIN32_FIND_DATAW data = {};
        // An exact path yields its own directory entry, so size and date are read without opening
        // the file, even if it is in use. If the lookup fails, as it does for a path with a
        // trailing backslash, the row is still listed with size 0 and a zero time.
        HANDLE find = FindFirstFileW(path.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE)
        {
            FindClose(find);
            FileTimeToLocalFileTime(&data.ftLastWriteTime, &row.lastWrite);
            // The size comes in two 32-bit halves: high 1 and low 0 make 4,294,967,296 bytes. The
            // cast comes before the shift, which would otherwise be done in 32 bits. Folders keep
            // size 0.
            if (!row.folder)
                row.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        // The row lives on this stack. SendMessageW returns only after AddRow has copied it; a
        // posted message would arrive with a dangling pointer.
        SendMessageW(page->m_hwnd, UM_ADD_LEFTOVER_FILE, 0, reinterpret_cast<LPARAM>(&row));
    }
    if (!cancelled)
        page->SelectAllIfDefault();
    // Set last: by now the sends have returned, so the rows are in the grid and the default
    // selection has been handled.
    SetEvent(LeftoverFilesListedEvent);
    return 0;
}

// Runs on the page's thread and keeps its own copy of the row. The grid item stores the record's
// address, which stays the same when m_rows grows because the vector holds pointers, not the
// records.
void CPageNTUnHDD::AddRow(const LeftoverFileRow& row)
{
    m_rows.push_back(std::make_unique<LeftoverFileRow>(row));
    LeftoverFileRow* record = m_rows.back().get();
    // Also the image of a file whose own icon can't be read.
    int image = m_folderIcon;
    if (row.folder)
        ++m_folderCount;
    else
    {
        ++m_fileCount;
        m_totalSize += row.size;
        SHFILEINFOW info = {};
        if (SHGetFileInfoW(row.path.c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON) && info.hIcon)
        {
            image = ImageList_AddIcon(m_icons, info.hIcon);
            DestroyIcon(info.hIcon);
        }
    }
    // Inserting an item makes the grid send LVN_ITEMCHANGED, which must not be taken for a click
    // on a checkbox.
    m_propagating = true;
    int index = m_grid.InsertItem(m_grid.GetItemCount(), row.path.c_str(), reinterpret_cast<LPARAM>(record), image);
    m_grid.SetItemText(index, 1, row.folder ? L"" : SizeText(row.size).c_str());
    m_grid.SetItemText(index, 2, DateText(row.lastWrite).c_str());
    m_propagating = false;
}

// Goes through the item's data rather than m_rows[index], because sorting and deleting rows make
// grid positions differ from positions in m_rows.
const LeftoverFileRow* CPageNTUnHDD::RowAt(int index) const
{
    return reinterpret_cast<const LeftoverFileRow*>(m_grid.GetItemData(index));
}

// The total size is summed up only while rows are added and is not reduced by a deletion, so
// OnDelete passes false to hide it instead of showing an outdated figure.
void CPageNTUnHDD::UpdateCounters(bool showSize)
{
    SetItemText(IDC_FOLDERS, std::to_wstring(m_folderCount));
    SetItemText(IDC_FILES, std::to_wstring(m_fileCount));
    if (showSize)
        SetItemText(IDC_TOTAL_SIZE, SizeText(m_totalSize));
    else
    {
        ::ShowWindow(GetItem(IDC_TOTAL_SIZE_LABEL), SW_HIDE);
        ::ShowWindow(GetItem(IDC_TOTAL_SIZE), SW_HIDE);
    }
}

void CPageNTUnHDD::CompleteLoad()
{
    if (LoadCancelled())
        return;
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    // With no rows there is nothing to delete: Next gets a different caption and the deletion
    // counts as done.
    if (m_grid.GetItemCount() == 0)
    {
        if (wizard)
            ::SetWindowTextW(wizard->NextButton(), Text(4254).c_str());
        m_deletionDone = true;
    }
    ::ShowWindow(GetItem(IDC_LOADING), SW_HIDE);
    ::ShowWindow(GetItem(IDC_LOADING_BAR), SW_HIDE);
    for (int id : {IDC_SELECT_ALL, IDC_DELETE, IDC_FOLDERS_LABEL, IDC_FOLDERS, IDC_FILES_LABEL, IDC_FILES,
                   IDC_TOTAL_SIZE_LABEL, IDC_TOTAL_SIZE})
        ::ShowWindow(GetItem(id), SW_SHOW);
    // Fits the column to its header and contents; for the last column this option takes up the
    // width that is left in the grid.
    m_grid.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
    m_grid.SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
    m_grid.SortByColumn(0, true);
    UpdateCounters(true);
    if (wizard)
        ::EnableWindow(wizard->NextButton(), TRUE);
    m_grid.Show(SW_SHOW);
    SetEvent(WizardIdleEvent);
}

// Copies the paths and checks into a plain list in grid order, lets PropagateFileCheck work out
// which other rows follow the clicked one, and writes back only the rows that differ. An item
// without a record gets an empty entry, so that list and grid positions keep matching.
void CPageNTUnHDD::OnCheckChanged(int index)
{
    std::vector<FileCheckRow> rows;
    const int count = m_grid.GetItemCount();
    for (int i = 0; i < count; ++i)
    {
        const LeftoverFileRow* row = RowAt(i);
        rows.push_back({row ? row->path : std::wstring(), row && row->folder, m_grid.GetCheckState(i)});
    }
    PropagateFileCheck(rows, static_cast<size_t>(index));
    // Each SetCheckState below sends a change notice, which without the flag would call this
    // method again from inside its own loop.
    m_propagating = true;
    for (int i = 0; i < count; ++i)
        if (m_grid.GetCheckState(i) != rows[static_cast<size_t>(i)].checked)
            m_grid.SetCheckState(i, rows[static_cast<size_t>(i)].checked);
    m_propagating = false;
    m_grid.Invalidate(false);
}

// Without the flag, checking 200 rows would start 200 passes of OnCheckChanged over 200 rows each.
void CPageNTUnHDD::SetAllChecks(bool checked)
{
    m_propagating = true;
    m_grid.SetAllChecks(checked);
    m_propagating = false;
}

bool CPageNTUnHDD::AnyChecked() const
{
    return !m_grid.GetCheckedRows().empty();
}

void CPageNTUnHDD::OnSelectAll()
{
    // The toggle holds what the next press does: 1 checks all rows and turns it to 0, 0 unchecks
    // them and turns it to 1.
    SetAllChecks(m_selectAllToggle == 1);
    SetSelectAllToggle(m_selectAllToggle == 1 ? 0 : 1);
    Invalidate(false);
}

// Collects the checked paths, lets a dialog delete them, marks what was refused, and then drops
// the rows whose paths are gone. The indexes in `checked` hold until that last step, because no
// row is removed or sorted before it.
void CPageNTUnHDD::OnDelete()
{
    if (!ConfirmDelete(AnyChecked()))
        return;
    m_fileCount = m_folderCount = 0;
    std::vector<std::wstring> paths;
    const std::vector<int> checked = m_grid.GetCheckedRows();
    for (int index : checked)
        if (const LeftoverFileRow* row = RowAt(index))
            paths.push_back(row->path);
    int restartNeeded = 0;
    INT_PTR result;
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    DeleteReport ownReport;
    DeleteReport& report = wizard ? wizard->m_deleteReport : ownReport;
    // The wizard's report may already hold refusals from earlier deletions. With 3 before and 5
    // after, only items 3 and 4 belong to this one and are marked below.
    const size_t refusedBefore = report.refused.Count();
    if (m_deleteToBin)
    {
        CDlgFFNoBUpDeleting dialog;
        dialog.m_pPaths = &paths;
        dialog.m_pLangTexts = m_pLangTexts;
        dialog.m_pRestartNeeded = &restartNeeded;
        dialog.m_pReport = &report;
        result = dialog.Run(m_hwnd);
    }
    else
    {
        CDlgFFDeletingHelper dialog;
        dialog.m_pPaths = &paths;
        dialog.m_pLangTexts = m_pLangTexts;
        dialog.m_pRestartNeeded = &restartNeeded;
        dialog.m_pReport = &report;
        dialog.m_pFolders = &m_folders;
        result = dialog.Run(m_hwnd);
        // The dialog fills m_folders, and those folders are dealt with once it has closed, unless
        // it was cancelled. This can still raise restartNeeded, so the message comes later.
        if (result != IDCANCEL)
            RemoveHandedBackFolders(m_folders, restartNeeded, &report);
        m_folders.clear();
    }
    MarkRefusedRows(report, refusedBefore);
    CountFileRowOutcomes(paths, report);
    if (wizard)
        wizard->LogDeleteSummary();
    if (result != IDCANCEL)
    {
        if (restartNeeded)
            MessageBoxWithSkip(m_hwnd, Text(15144).c_str(), kCaption, MB_ICONINFORMATION, MessageKindInfo);
        // From the last row to the first: removing row 2 would turn row 5 into row 4, while
        // removing row 5 leaves row 2 in place. This relies on GetCheckedRows giving rising
        // indexes. A path that still exists, such as one waiting for the restart, keeps its row.
        for (auto it = checked.rbegin(); it != checked.rend(); ++it)
        {
            const LeftoverFileRow* row = RowAt(*it);
            if (row && !PathFileExistsW(row->path.c_str()))
            {
                m_propagating = true;
                m_grid.DeleteItem(*it);
                m_propagating = false;
            }
        }
    }
    CountRows();
    UpdateCounters(false);
    if (wizard)
        wizard->m_bLeftoversDeleted = 1;
    // Comes last, since it moves the wizard on from this page.
    if (m_grid.GetItemCount() == 0 && wizard)
        wizard->OnNext();
}

// Matches paths without regard to case and goes on after a match, so a path listed twice is marked
// twice.
void CPageNTUnHDD::MarkRefusedRows(const DeleteReport& report, size_t from)
{
    const auto refused = report.refused.Items();
    m_propagating = true;
    for (size_t i = from; i < refused.size(); ++i)
        for (int index = 0; index < m_grid.GetItemCount(); ++index)
        {
            const LeftoverFileRow* row = RowAt(index);
            if (!row || lstrcmpiW(row->path.c_str(), refused[i].first.c_str()) != 0)
                continue;
            // The row stays, unchecked, and says why.
            m_grid.SetCheckState(index, false);
            // Only the cell's text changes. The record keeps the bare path, so a later delete or
            // open still works on the real name, while the HTML export shows the reason.
            const std::wstring text = row->path + L"  (" + kProtectedNotDeleted + L": " + refused[i].second + L")";
            m_grid.SetItemText(index, 0, text.c_str());
            // The reason is read whole, not cut by the column.
            ui::WidenColumnToText(m_grid.Handle(), 0, text);
        }
    m_propagating = false;
}

// Counts the grid's rows, not m_rows, which still holds the records of rows already removed.
void CPageNTUnHDD::CountRows()
{
    m_fileCount = m_folderCount = 0;
    for (int i = 0; i < m_grid.GetItemCount(); ++i)
        if (const LeftoverFileRow* row = RowAt(i))
            ++(row->folder ? m_folderCount : m_fileCount);
}

void CPageNTUnHDD::ShowContextMenu(POINT screen)
{
    ui::CPopupMenu menu;
    menu.AppendItem(IDM_FILES_OPEN, Text(2313).c_str());
    menu.AppendItem(IDM_FILES_PROPERTIES, Text(2316).c_str());
    menu.AppendItem(IDM_FILES_OPEN_FOLDER, Text(4016).c_str());
    menu.AppendSeparator();
    menu.AppendItem(IDM_FILES_EXPORT, Text(9500).c_str());
    // Zero means that the menu was closed without a choice.
    if (UINT command = menu.Track(m_hwnd, screen))
        OnFileCommand(static_cast<int>(command));
}

void CPageNTUnHDD::OnFileCommand(int id)
{
    if (id == IDM_FILES_EXPORT)
    {
        ExportHtml();
        return;
    }
    // Searching from -1 finds the first selected row, the one the commands below act on. Export
    // needs no row and has returned by now.
    const int selected = m_grid.GetNextSelectedItem(-1);
    const LeftoverFileRow* row = selected >= 0 ? RowAt(selected) : nullptr;
    if (!row || row->path.empty())
        return;
    if (id == IDM_FILES_OPEN)
        ShellExecuteW(m_hwnd, L"open", row->path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    else if (id == IDM_FILES_PROPERTIES)
    {
        SHELLEXECUTEINFOW info = {sizeof(info)};
        // "properties" is a verb of the shell's context menu, not of the file type, and is found
        // only with this flag.
        info.fMask = SEE_MASK_INVOKEIDLIST;
        info.hwnd = m_hwnd;
        info.lpVerb = L"properties";
        info.lpFile = row->path.c_str();
        info.nShow = SW_SHOWNORMAL;
        ShellExecuteExW(&info);
    }
    else if (id == IDM_FILES_OPEN_FOLDER)
    {
        std::vector<wchar_t> folder(4096, L'\0');
        lstrcpynW(folder.data(), row->path.c_str(), 4096);
        // Cuts the last part: C:\App\data\log.txt opens C:\App\data, and a folder row C:\App\data
        // opens its parent C:\App. A name with no folder part leaves an empty string, which the
        // test below skips.
        PathRemoveFileSpecW(folder.data());
        PathUnquoteSpacesW(folder.data());
        if (folder[0])
            ShellExecuteW(m_hwnd, L"open", folder.data(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

void CPageNTUnHDD::ExportHtml()
{
    std::wstring path;
    if (!AskHtmlExportPath(m_hwnd, path))
        return;
    HtmlExportFile file(path);
    if (!file.IsOpen())
        return;
    file.Write(HtmlExportHeader({Text(15087), Text(17823), Text(17827)}));
    // Writes the texts as the grid shows them, in its current order, checked or not. Folders have
    // no size text and get a non-breaking space to fill the cell.
    for (int i = 0; i < m_grid.GetItemCount(); ++i)
    {
        const std::wstring size = m_grid.GetItemText(i, 1);
        file.Write(HtmlExportRow({HtmlExportEscape(m_grid.GetItemText(i, 0)), size.empty() ? L"&nbsp;" : HtmlExportEscape(size),
                                  HtmlExportEscape(m_grid.GetItemText(i, 2))}));
    }
    file.Write(kHtmlExportEnd);
}

bool CPageNTUnHDD::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_GRID)
        return false;
    if (header->code == LVN_ITEMCHANGED)
    {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // The checkbox is the state image: 0x1000 unchecked, 0x2000 checked. A click goes from one
        // to the other and passes. A new item goes from 0 to 0x1000 and is left out by the last
        // test, as it only receives its box.
        if (!m_propagating && (change->uChanged & LVIF_STATE) &&
            ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) && (change->uOldState & LVIS_STATEIMAGEMASK))
            OnCheckChanged(change->iItem);
        result = 0;
        return true;
    }
    if (header->code == NM_RCLICK)
    {
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        if (click->iItem >= 0)
        {
            m_grid.SetFocus();
            // The menu commands find their target through the selection, so the clicked row has to
            // be selected first.
            m_grid.SetItemState(click->iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            POINT screen = click->ptAction;
            ::ClientToScreen(m_grid.Handle(), &screen);
            ShowContextMenu(screen);
        }
        result = 0;
        return true;
    }
    return false;
}

bool CPageNTUnHDD::OnMessage(UINT msg, WPARAM, LPARAM l, LRESULT& result)
{
    if (msg == UM_ADD_LEFTOVER_FILE)
    {
        AddRow(*reinterpret_cast<const LeftoverFileRow*>(l));
        result = 0;
        return true;
    }
    if (msg == WM_DESTROY)
        KillTimer(IDT_LOAD);
    return false;
}
