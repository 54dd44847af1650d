/*
 * Asks the user to confirm an uninstall and shows what is about to be removed. CDlgQUninstallConf
 * creates the CDlgQUninInfo page and hands it the program or app before CreatePage, because the
 * page's OnInit picks its question, icon and rows from them. The page fills a one-column list,
 * draws the name and help link specially and moves the program's icon behind the bin on a timer.
 * On OK the dialog reads the page's restore point box into m_nRestorePointChoice before it closes.
 */
#include "uninstall/CDlgQUninstallConf.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "core/SettingsStore.h"
#include "inventory/CInstalledAppData.h"
#include "inventory/CWinAppsList.h"
#include "inventory/WinAppTiles.h"
#include "ui/Dpi.h"
#include "uninstall/UninstallIds.h"

namespace {

const UINT kAnimationMs = 500;

// A megabyte is 1024 * 1024 bytes here: 1572864 bytes give "1.50 MB".
std::wstring SizeText(ULONGLONG bytes)
{
    wchar_t text[64];
    swprintf(text, 64, L"%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::wstring SizeText(const CInstalledAppData& program)
{
    // A ready-made size text wins over the number; the number is formatted only when there is
    // none.
    return program.m_strSize.empty() ? SizeText(program.m_nSize) : program.m_strSize;
}

// A HelpLink is opened only as a web or mail address: the registry value is
// any installer's text, and the shell would run a program path as readily.
bool IsOpenableLink(const std::wstring& link)
{
    // Only the start is compared, ignoring case. An empty link, a file path or a bare host name
    // without a scheme matches nothing and is refused.
    for (const wchar_t* scheme : {L"http://", L"https://", L"mailto:"})
        if (_wcsnicmp(link.c_str(), scheme, wcslen(scheme)) == 0)
            return true;
    return false;
}

// An opaque icon of the bitmap (the tile has no transparent parts).
HICON IconFromTile(HBITMAP tile, int size)
{
    // Rows of a one-bit bitmap are padded to 16 bits: a size of 40 needs 3 words, so 6 bytes a row
    // and 240 in all. Zero bits in the mask mean opaque.
    std::vector<BYTE> zeros(((size + 15) / 16) * 2 * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = tile;
    HICON icon = CreateIconIndirect(&info);
    // The icon gets its own copies of both bitmaps, so the mask can go now; the tile still belongs
    // to the caller.
    DeleteObject(mask);
    return icon;
}

std::wstring DateText(const CInstalledAppData& program)
{
    const FILETIME& time = program.m_ftInstallTime;
    // A zero time means none was recorded, and the program's own date text is used. The same text
    // serves when a conversion fails, so the result may be empty.
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
        return program.m_strInstallDate;
    FILETIME local;
    SYSTEMTIME date;
    wchar_t text[64];
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &date) ||
        !GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 64))
        return program.m_strInstallDate;
    return text;
}

} // namespace

CDlgQUninInfo::CDlgQUninInfo(HWND parent) : CPageBase(IDD_UNINSTALL_INFO, parent) {}

CDlgQUninInfo::~CDlgQUninInfo()
{
    // The page owns these fonts and icons. Any of them can be null if it could not be created or
    // OnInit never ran.
    for (HFONT font : {m_titleFont, m_boldFont, m_linkFont})
        if (font)
            DeleteObject(font);
    for (HICON icon : {m_programIcon, m_binIcon})
        if (icon)
            DestroyIcon(icon);
}

bool CDlgQUninInfo::IsRestorePointChecked() const
{
    return SendMessageW(GetItem(IDC_INFO_RESTORE), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool CDlgQUninInfo::OnInit()
{
    AddAnchor(IDC_INFO_QUESTION, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    AddAnchor(IDC_INFO_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_INFO_RESTORE, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    m_titleFont = CreateFontW(ui::ScaleByDpi(25), 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");

    HWND grid = GetItem(IDC_INFO_GRID);
    RECT gridRect;
    ::GetClientRect(grid, &gridRect);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    // The single column fills the list's width, so each detail gets a whole row. It has to exist
    // before FillDetailRows inserts text.
    column.cx = gridRect.right - gridRect.left;
    SendMessageW(grid, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LOGFONTW bold = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0)), sizeof(bold), &bold);
    // Copied before the weight is changed, so the link font is underlined but not bold.
    LOGFONTW link = bold;
    bold.lfWeight = FW_BOLD;
    m_boldFont = CreateFontIndirectW(&bold);
    link.lfUnderline = TRUE;
    m_linkFont = CreateFontIndirectW(&link);

    CWindow(GetItem(IDC_INFO_QUESTION)).SetFont(m_titleFont);
    // Continuing an uninstall takes precedence over what is being removed. Otherwise text 17109 is
    // used only for an app without a program; a program, or neither, gets 114.
    const int question = m_bContinueUninstall ? 15357 : (m_pProgram || !m_pWinApp) ? 114 : 17109;
    SetItemText(IDC_INFO_QUESTION, Text(question));

    SetItemText(IDC_INFO_RESTORE, Text(1206));
    DWORD restore = 1;
    if (!ReadSettingDword(L"Uninstaller", L"Create System Restore Pont", restore))
        WriteSettingDword(L"Uninstaller", L"Create System Restore Pont", 1);
    SendMessageW(GetItem(IDC_INFO_RESTORE), BM_SETCHECK, restore ? BST_CHECKED : BST_UNCHECKED, 0);
    m_restoreCheck.Attach(GetItem(IDC_INFO_RESTORE));

    const int binSize = ui::ScaleByDpi(64);
    m_binIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_RECYCLE_BIN),
                                              IMAGE_ICON, binSize, binSize, LR_DEFAULTCOLOR));
    SetButtonIcon(IDC_INFO_BIN, m_binIcon, binSize);
    const int programSize = ui::ScaleByDpi(32);
    // A program wins when both are set, as in FillDetailRows, so icon and rows describe the same
    // item.
    m_programIcon = m_pWinApp && !m_pProgram ? AppIcon(programSize) : ProgramIcon(programSize);
    SetButtonIcon(IDC_INFO_PROGRAM_ICON, m_programIcon, programSize);
    // The program's icon drops behind the bin.
    SetWindowPos(GetItem(IDC_INFO_PROGRAM_ICON), GetItem(IDC_INFO_BIN), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    FillDetailRows();
    SetTimer(IDT_INFO_ANIMATION, kAnimationMs);
    return true;
}

HICON CDlgQUninInfo::ProgramIcon(int size) const
{
    if (m_pProgram && !m_pProgram->m_strIconPath.empty())
    {
        HICON icon = ExtractIconW(GetModuleHandleW(nullptr), m_pProgram->m_strIconPath.c_str(),
                                  static_cast<UINT>(m_pProgram->m_nIconIndex));
        // ExtractIconW returns 1 for a file that is no program, library or icon file, and null
        // when it finds no icon. Both lead to the default icon below.
        if (icon && icon != reinterpret_cast<HICON>(1))
            return icon;
    }
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM_DEFAULT),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The app's logo, or the default app icon, over its tile colour.
HICON CDlgQUninInfo::AppIcon(int size) const
{
    // Needs m_pWinApp; OnInit calls this only when it is set.
    WinAppTileSource tile = {m_pWinApp->m_strLogoPath, m_pWinApp->m_strBackgroundColor, m_pWinApp->m_strRootFolder};
    HBITMAP bitmap = BuildWinAppTileBitmap(tile, size);
    if (!bitmap)
        return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_DEFAULT),
                                             IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    HICON icon = IconFromTile(bitmap, size);
    DeleteObject(bitmap);
    return icon;
}

void CDlgQUninInfo::SetButtonIcon(int control, HICON icon, int size)
{
    HWND button = GetItem(control);
    RECT r;
    ::GetWindowRect(button, &r);
    // The rectangle is treated as two points and moved from screen to page coordinates, which
    // MoveWindow expects for a child. The top left corner stays where the template put it; only
    // the size follows the icon.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    const int pad = ui::ScaleByDpi(8);
    ::MoveWindow(button, r.left, r.top, size + pad, size + pad, TRUE);
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

int CDlgQUninInfo::AddRow(const std::wstring& text)
{
    HWND grid = GetItem(IDC_INFO_GRID);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // The current count is the index after the last row, so the text is appended. The return value
    // is the new row's index, or -1 on failure.
    item.iItem = static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(text.c_str());
    return static_cast<int>(SendMessageW(grid, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void CDlgQUninInfo::FillDetailRows()
{
    if (m_pProgram)
        FillProgramRows(*m_pProgram);
    else if (m_pWinApp)
        FillAppRows(*m_pWinApp);
}

void CDlgQUninInfo::FillProgramRows(const CInstalledAppData& p)
{
    // The name must be added first: OnNotify draws row 0 in bold whenever there is a name. Empty
    // details get no row, so the later positions vary.
    if (!p.m_strDisplayName.empty())
        AddRow(p.m_strDisplayName + L" - " + Text(p.m_b64Bit ? 15124 : 15123));
    if (p.m_nSize > 0)
        AddRow(SizeText(p));
    if (!p.m_strVersion.empty())
        AddRow(p.m_strVersion);
    std::wstring date = DateText(p);
    if (!date.empty())
        AddRow(date);
    if (!p.m_strPublisher.empty())
        AddRow(p.m_strPublisher);
    // The row is remembered because its position depends on what came before: after a name, size
    // and version but no date or publisher, it is row 3.
    if (!p.m_strHelpLink.empty())
        m_helpLinkRow = AddRow(p.m_strHelpLink);
    for (const std::wstring* text : {&p.m_strUninstallString, &p.m_strComments})
        if (!text->empty())
            AddRow(*text);
}

// An app has no 32/64-bit view: its name stands alone.
void CDlgQUninInfo::FillAppRows(const CWinAppData& app)
{
    if (!app.m_strDisplayName.empty())
        AddRow(app.m_strDisplayName);
    if (app.m_nSize > 0)
        AddRow(SizeText(app.m_nSize));
    for (const std::wstring* text : {&app.m_strVersion, &app.m_strInstallDate, &app.m_strPublisher, &app.m_strDescription})
        if (!text->empty())
            AddRow(*text);
}

void CDlgQUninInfo::OpenHelpLink() const
{
    // OnNotify calls this only for a click on the link row, which FillProgramRows adds from the
    // same m_pProgram, so the pointer is set.
    const std::wstring& link = m_pProgram->m_strHelpLink;
    if (IsOpenableLink(link))
        ShellExecuteW(m_hwnd, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool CDlgQUninInfo::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_INFO_GRID)
        return false;
    if (header->code == NM_CLICK)
    {
        if (m_helpLinkRow >= 0 && reinterpret_cast<NMITEMACTIVATE*>(header)->iItem == m_helpLinkRow)
            OpenHelpLink();
        // Not marked as handled, so the click still gets its normal treatment.
        return false;
    }
    if (header->code != NM_CUSTOMDRAW)
        return false;
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    // Matches the test used when filling the rows. Without a name, row 0 holds some other detail
    // and must not be bold.
    const bool hasName = m_pProgram ? !m_pProgram->m_strDisplayName.empty()
                                    : m_pWinApp && !m_pWinApp->m_strDisplayName.empty();
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    // The list sends per-row notifications only if the first stage asks for them; without this
    // answer neither special row would be drawn.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
        result = CDRF_NOTIFYITEMDRAW;
    else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && row == 0 && hasName && m_boldFont)
    {
        // The name row is bold.
        SelectObject(draw->nmcd.hdc, m_boldFont);
        // Tells the list that the font in the DC has changed, so it measures and draws the row
        // with it.
        result = CDRF_NEWFONT;
    }
    else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && row == m_helpLinkRow && m_linkFont)
    {
        // The HelpLink row looks like a link and opens on a click.
        SelectObject(draw->nmcd.hdc, m_linkFont);
        draw->clrText = GetSysColor(COLOR_HOTLIGHT);
        result = CDRF_NEWFONT;
    }
    else
        result = CDRF_DODEFAULT;
    return true;
}

bool CDlgQUninInfo::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    // Gives labels, buttons and the page itself the window colour, so they blend with the list.
    // The brush belongs to the system and must not be deleted.
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORBTN)
    {
        SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
        return true;
    }
    return false;
}

bool CDlgQUninInfo::OnTimer(UINT_PTR id)
{
    if (id != IDT_INFO_ANIMATION)
        return false;
    HWND icon = GetItem(IDC_INFO_PROGRAM_ICON);
    RECT r;
    ::GetWindowRect(icon, &r);
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    // Steps 0 and 1 lower the icon by 30 each and step 2 lifts it by 60, before scaling. At one
    // step per 500 ms, a round takes 1.5 seconds.
    const int dy = m_animationStep < 2 ? ui::ScaleByDpi(30) : -ui::ScaleByDpi(60);
    // Placing it after the bin in the z-order keeps the icon behind the bin as it moves; the zero
    // size is ignored because of SWP_NOSIZE.
    SetWindowPos(icon, GetItem(IDC_INFO_BIN), r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    m_animationStep = (m_animationStep + 1) % 3;
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return true;
}

INT_PTR CDlgQUninstallConf::Run(HWND owner)
{
    return DoModal(GetModuleHandleW(nullptr), IDD_UNINSTALL_CONFIRM, owner);
}

bool CDlgQUninstallConf::OnInit()
{
    AddAnchor(IDCANCEL, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDOK, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_CONF_LINE, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_CONF_PAGE_AREA, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    SetStyle(GetStyle() & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
    // The frame is cached, so the style change above shows only after this call with
    // SWP_FRAMECHANGED, which moves and resizes nothing.
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    SetItemText(IDCANCEL, LangText(m_pLangTexts, 10001));
    SetItemText(IDOK, LangText(m_pLangTexts, 15214));
    m_continue.Attach(GetItem(IDOK));
    m_cancel.Attach(GetItem(IDCANCEL));

    m_page = new CDlgQUninInfo(m_hwnd);
    // All four must be set before CreatePage; values assigned later would miss the page's OnInit.
    m_page->m_pLangTexts = m_pLangTexts;
    m_page->m_pProgram = m_pProgram;
    m_page->m_pWinApp = m_pWinApp;
    m_page->m_bContinueUninstall = m_bContinueUninstall;
    if (!m_page->CreatePage())
    {
        delete m_page;
        // Cleared because OnOK tests the pointer. Ending with IDCANCEL makes a failed page look to
        // the caller like a refusal, so nothing is confirmed unseen.
        m_page = nullptr;
        EndDialog(IDCANCEL);
        return true;
    }
    // An area control in the template marks the page's place. Its screen rectangle is converted to
    // dialog coordinates, since the page is a child of the dialog.
    RECT area;
    ::GetWindowRect(GetItem(IDC_CONF_PAGE_AREA), &area);
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&area), 2);
    m_page->Move(area);
    AddAnchor(m_page->Handle(), ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    m_page->Show(SW_SHOW);
    return true;
}

void CDlgQUninstallConf::OnOK()
{
    // Read before EndDialog, while the box still exists. Without a page the choice is 0.
    m_nRestorePointChoice = m_page && m_page->IsRestorePointChecked() ? 1 : 0;
    EndDialog(IDOK);
}
