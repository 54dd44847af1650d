#include "cleaners/CDlgWinTools.h"
#include <algorithm>
#include "cleaners/TracesToolSupport.h"
#include "ui/Dpi.h"
#include "ui/SystemPictures.h"
#include <shellapi.h>

CDlgWinTools::CDlgWinTools()
{
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'R', ID_RUN}};
    SetToolKeys(keys, 1);
}

CDlgWinTools::~CDlgWinTools()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

std::wstring CDlgWinTools::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

bool CDlgWinTools::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 234, 153);
}

bool CDlgWinTools::OnInit()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    if (!m_list.Create(m_hwnd, IDC_TOOLS,
                       LVS_ICON | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_AUTOARRANGE | WS_VISIBLE | WS_TABSTOP,
                       client))
        return true;
    AddAnchor(IDC_TOOLS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    int side = ui::ScaleByDpi(32);
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 0, 1);
    m_list.SetImageList(m_images, LVSIL_NORMAL);
    FillList();
    return true;
}

void CDlgWinTools::FillList()
{
    m_entries.clear();
    WinToolsSystem system;
    if (!CurrentWinToolsSystem(system))
        return;
    m_entries = BuildWinToolEntries(system, [this](int number) { return Text(number); });
    int inserted = 0;
    // A tool whose program carries no icon, or only one an earlier tool
    // shows already (cmd.exe runs several), shows its own drawn picture.
    ui::CPictureChooser pictures(ui::ScaleByDpi(32), true);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const WinToolEntry &entry = m_entries[i];
        if (entry.path.empty())
            continue;
        const bool ownIcon = entry.iconSource.empty();
        HICON icon = pictures.Choose({ui::FilePicture(ownIcon ? entry.path : entry.iconSource,
                                                      ownIcon ? 0 : entry.iconIndex),
                                      ui::OwnPicture(IDI_FIRST_TOOL_PICTURE + static_cast<int>(i))});
        if (!icon)
            icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TOOL_FALLBACK), IMAGE_ICON,
                                     ui::ScaleByDpi(32), ui::ScaleByDpi(32), 0);
        if (!icon)
            icon = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
        ImageList_AddIcon(m_images, icon);
        DestroyIcon(icon);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = inserted;
        item.pszText = const_cast<wchar_t *>(m_entries[i].title.c_str());
        item.iImage = inserted;
        m_list.InsertItem(&item);
        ++inserted;
    }
    FitIconSpacing();
}

void CDlgWinTools::FitIconSpacing()
{
    // Each title shows whole on its icon's line, in the list's own font.
    HDC dc = GetDC(m_list.Handle());
    HGDIOBJ old = SelectObject(dc, (HFONT)m_list.SendMsg(WM_GETFONT));
    int widest = 0;
    for (const WinToolEntry &entry : m_entries) {
        RECT r = {0, 0, 0, 0};
        DrawTextW(dc, entry.title.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        widest = std::max(widest, (int)(r.right - r.left));
    }
    SelectObject(dc, old);
    ReleaseDC(m_list.Handle(), dc);
    const DWORD spacing = (DWORD)m_list.SendMsg(LVM_GETITEMSPACING, FALSE);
    const int cx = std::max((int)LOWORD(spacing), widest + ui::ScaleByDpi(16));
    m_list.SendMsg(LVM_SETICONSPACING, 0, MAKELPARAM(cx, HIWORD(spacing)));
    m_list.SendMsg(LVM_ARRANGE, LVA_DEFAULT);
}

std::vector<std::wstring> CDlgWinTools::ListedTitles() const
{
    std::vector<std::wstring> titles;
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        titles.push_back(m_list.GetItemText(i, 0));
    return titles;
}

const WinToolEntry *CDlgWinTools::EntryOfItem(int item) const
{
    if (item < 0 || item >= m_list.GetItemCount())
        return nullptr;
    return FindWinToolByTitle(m_entries, m_list.GetItemText(item, 0));
}

bool CDlgWinTools::RunItem(int item)
{
    const WinToolEntry *entry = EntryOfItem(item);
    return entry && LaunchWinTool(*entry, m_hwnd);
}

void CDlgWinTools::OnRun()
{
    RunItem(m_list.GetNextSelectedItem(-1));
}

bool CDlgWinTools::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id != IDC_TOOLS)
        return false;
    if (header->code == NM_DBLCLK) {
        RunItem(reinterpret_cast<NMITEMACTIVATE *>(header)->iItem);
        return true;
    }
    if (header->code == NM_CLICK || header->code == LVN_ITEMCHANGED) {
        const WinToolEntry *entry = EntryOfItem(m_list.GetNextSelectedItem(-1));
        if (entry)
            if (CToolHost *host = CToolHost::MainHost())
                host->SetDescription(Text(entry->descriptionText));
        result = 0;
        return true;
    }
    return false;
}

bool CDlgWinTools::RouteCommand(int commandId, int)
{
    if (commandId != ID_RUN && commandId != ID_RUN_SMALL)
        return false;
    OnRun();
    return true;
}

void CDlgWinTools::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost())
        host->RemoveToolbarButton(ID_RUN, ID_RUN_SMALL);
}

void CDlgWinTools::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->AddToolbarButton({tracestool::ToolButtonPosition(host), 2110, 2106, ID_RUN, ID_RUN_SMALL, 5470, 5439, 0});
}

void CDlgWinTools::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgWinTools::ReloadTexts()
{
    ImageList_RemoveAll(m_images);
    m_list.DeleteAllItems();
    FillList();
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    if (host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, ID_RUN, ID_RUN_SMALL, Text(2110));
        host->SetDescription(Text(2111));
    }
    host->SetToolTitle(this, Text(2100));
}

void CDlgWinTools::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(2111));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11006 : 11062);
}

void CDlgWinTools::OnViewClosed()
{
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}
