/*
 * Lays out a two-row page of label and value pairs and fills it from one installed program's
 * record. OnInit creates the pairs hidden, and ShowProgram then reveals those that have a value.
 * Web addresses are kept in m_helpLink and m_updateLink beside the controls, because the link
 * controls hold markup; clicks and ShownValue read these members. The page owns the icon it
 * displays and replaces it with each program shown.
 */
#include "inventory/CDlgProgramDetails.h"

#include "core/TextUtils.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/ProgramCommands.h"
#include "inventory/ProgramListExport.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramsViewControls.h"

#include "ui/Dpi.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {
const int DefaultProgramIcon = 5029;
}

// --- Details page -------------------------------------------------------------------

CDlgProgramDetails::~CDlgProgramDetails()
{
    // The window goes first because its icon control still refers to m_icon.
    if (IsWindow())
        Destroy();
    if (m_icon)
        DestroyIcon(m_icon);
}

bool CDlgProgramDetails::CreatePage(HWND parent)
{
    return CreateEmpty(parent, WS_CHILD | WS_VISIBLE | DS_CONTROL, WS_EX_CONTROLPARENT, 512, 29);
}

bool CDlgProgramDetails::OnInit()
{
    struct Place
    {
        int id, x, y, cx, cy;
        bool label;
    };
    // Dialog units: one row at y = 5, the other at y = 17. Labels are right-aligned and end 3 to 5
    // units before their value; the date label ends at 32 + 71 = 103 and its value starts at 107.
    const Place places[] = {
        {DET_COMPANY_LABEL, 157, 17, 68, 8, true}, {DET_COMPANY, 230, 17, 66, 8, false},
        {DET_DATE_LABEL, 32, 5, 71, 8, true},      {DET_DATE, 107, 5, 57, 8, false},
        {DET_SIZE_LABEL, 52, 17, 52, 8, true},     {DET_SIZE, 107, 17, 41, 8, false},
        {DET_VERSION_LABEL, 169, 5, 56, 8, true},  {DET_VERSION, 230, 5, 50, 8, false},
        {DET_HELP_LABEL, 299, 17, 71, 8, true},    {DET_HELP, 375, 17, 134, 8, false},
        {DET_UPDATE_LABEL, 287, 5, 83, 8, true},   {DET_UPDATE, 375, 5, 132, 8, false},
    };
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    for (const Place& place : places) {
        RECT r = {place.x, place.y, place.x + place.cx, place.y + place.cy};
        MapDialogRect(m_hwnd, &r);
        const bool link = place.id == DET_HELP || place.id == DET_UPDATE;
        // Created without WS_VISIBLE, so no label stands alone before ShowPair has a value for it.
        HWND control = CreateWindowExW(0, link ? WC_LINK : L"STATIC", L"",
                                       WS_CHILD | (place.label ? SS_RIGHT : (link ? 0 : SS_LEFT | SS_ENDELLIPSIS)),
                                       r.left, r.top, r.right - r.left, r.bottom - r.top, m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    RECT icon = {3, 1, 29, 27};
    MapDialogRect(m_hwnd, &icon);
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, icon.left, icon.top,
                    icon.right - icon.left, icon.bottom - icon.top, m_hwnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(DET_ICON)), nullptr, nullptr);
    ApplyLanguageTexts();
    return true;
}

// Renews only the labels, so it can be called again after a language change; the values stay as
// ShowProgram last set them.
void CDlgProgramDetails::ApplyLanguageTexts()
{
    const std::pair<int, int> labels[] = {{DET_COMPANY_LABEL, 154}, {DET_DATE_LABEL, 153}, {DET_SIZE_LABEL, 151},
                                          {DET_VERSION_LABEL, 152}, {DET_HELP_LABEL, 155},  {DET_UPDATE_LABEL, 15181}};
    for (const auto& label : labels)
        SetDlgItemTextW(m_hwnd, label.first, (m_owner.Text(label.second) + L":").c_str());
    Invalidate();
}

void CDlgProgramDetails::ShowPair(int label, int value, const std::wstring& text, bool link)
{
    // Label and value are shown or hidden together, so an empty text leaves no trace of the pair.
    const int show = text.empty() ? SW_HIDE : SW_SHOW;
    std::wstring shown = text;
    // The link control parses its text as markup, so the address is escaped before it is wrapped
    // in the anchor.
    if (link)
        shown = L"<a>" + EscapeHtml(text) + L"</a>";
    SetDlgItemTextW(m_hwnd, value, shown.c_str());
    ShowWindow(GetDlgItem(m_hwnd, label), show);
    ShowWindow(GetDlgItem(m_hwnd, value), show);
}

void CDlgProgramDetails::ShowProgram(const CInstalledAppData* record)
{
    const int ids[] = {DET_COMPANY_LABEL, DET_COMPANY, DET_DATE_LABEL, DET_DATE, DET_SIZE_LABEL, DET_SIZE,
                       DET_VERSION_LABEL, DET_VERSION, DET_HELP_LABEL, DET_HELP, DET_UPDATE_LABEL, DET_UPDATE};
    // Without a record the icon is only detached from its control. m_icon keeps the handle until
    // the next program replaces it or the page is destroyed.
    if (!record) {
        for (int id : ids)
            ShowWindow(GetDlgItem(m_hwnd, id), SW_HIDE);
        SendDlgItemMessageW(m_hwnd, DET_ICON, STM_SETICON, 0, 0);
        m_helpLink.clear();
        m_updateLink.clear();
        return;
    }
    ShowPair(DET_COMPANY_LABEL, DET_COMPANY, record->m_strPublisher, false);
    // A record without a date shows the first of January 2000.
    const std::wstring& date = record->m_strInstallDate;
    ShowPair(DET_DATE_LABEL, DET_DATE, ShownInstallDate(date.empty() ? L"01.01.2000" : date), false);
    // A program of unknown size shows no "Size:" label without a value.
    ShowPair(DET_SIZE_LABEL, DET_SIZE, record->m_strSize, false);
    ShowPair(DET_VERSION_LABEL, DET_VERSION, record->m_strVersion, false);
    // Only web addresses become links.
    if (!ToOpenableWebLink(record->m_strHelpLink, m_helpLink))
        m_helpLink.clear();
    ShowPair(DET_HELP_LABEL, DET_HELP, m_helpLink, true);
    // Cleared first because the program may have no URLUpdateInfo value; the link of the program
    // shown before would otherwise remain.
    m_updateLink.clear();
    std::wstring update;
    if (ReadProgramKeyString(*record, L"URLUpdateInfo", update) && !ToOpenableWebLink(update, m_updateLink))
        m_updateLink.clear();
    ShowPair(DET_UPDATE_LABEL, DET_UPDATE, m_updateLink, true);
    // The program's icon, else the default program icon, 32 pixels at 96 DPI.
    const int side = ui::ScaleByDpi(32);
    HICON icon = nullptr;
    // The call returns the number of icons extracted, or 0xFFFFFFFF when the file is not found, so
    // anything but 1 leads to the default icon.
    if (!record->m_strIconPath.empty() &&
        PrivateExtractIconsW(record->m_strIconPath.c_str(), record->m_nIconIndex, side, side, &icon, nullptr, 1, 0) != 1)
        icon = nullptr;
    if (!icon)
        icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DefaultProgramIcon),
                                             IMAGE_ICON, side, side, 0));
    // The stock icon is shared and must not be destroyed. Copying it keeps the rule that m_icon is
    // a handle this page owns, whichever source it came from.
    if (!icon)
        icon = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    // The control gets the new icon before the old one is destroyed, so it does not refer to a
    // dead handle in between.
    SendDlgItemMessageW(m_hwnd, DET_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    if (m_icon)
        DestroyIcon(m_icon);
    m_icon = icon;
}

// The two links stretch with the page.
bool CDlgProgramDetails::OnSize(UINT, int cx, int)
{
    RECT margin = {0, 0, 3, 0};
    MapDialogRect(m_hwnd, &margin);
    for (int id : {DET_HELP, DET_UPDATE}) {
        HWND link = GetDlgItem(m_hwnd, id);
        RECT r;
        ::GetWindowRect(link, &r);
        // Two points convert the whole rectangle from screen to page coordinates, which MoveWindow
        // expects for a child.
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        // The left edge stays and the right edge follows the page: with cx = 900, a margin of 5
        // and a left edge of 650, the link becomes 245 pixels wide. On a page too narrow for a
        // positive width the link keeps its size.
        const int width = cx - margin.right - r.left;
        if (width > 0)
            ::MoveWindow(link, r.left, r.top, width, r.bottom - r.top, TRUE);
    }
    return true;
}

// Window background everywhere, labels in the window text colour.
bool CDlgProgramDetails::OnMessage(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORDLG) {
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // The static controls paint behind their text with this colour, so it must match the brush
        // returned below. That brush belongs to the system and is not deleted.
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }
    return false;
}

std::wstring CDlgProgramDetails::ShownValue(int id) const
{
    HWND control = GetDlgItem(m_hwnd, id);
    // Tests the control's own style bit, not IsWindowVisible, which would also report hidden when
    // only a parent window is hidden.
    if (!control || !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE))
        return L"";
    if (id == DET_HELP)
        return m_helpLink;
    if (id == DET_UPDATE)
        return m_updateLink;
    return ControlText(control);
}

bool CDlgProgramDetails::OnNotify(int id, NMHDR* header, LRESULT&)
{
    // Takes the mouse click and the Enter key on the two links; other notifications are reported
    // as not handled.
    if ((header->code != NM_CLICK && header->code != NM_RETURN) || (id != DET_HELP && id != DET_UPDATE))
        return false;
    std::wstring address;
    // The stored address passes the web check once more before it is opened. A link that fails it
    // still counts as handled, and nothing opens.
    if (ToOpenableWebLink(id == DET_HELP ? m_helpLink : m_updateLink, address))
        m_owner.OpenInShell(address);
    return true;
}

