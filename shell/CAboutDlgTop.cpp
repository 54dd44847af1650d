/*
 * Builds the page of the About box: an icon, labels and a web link, laid out in dialog units and
 * painted on the window colour. CreatePage makes the child dialog, and OnInit creates the controls
 * from a table, fills in their texts, and then attaches the link object to its button. Label texts
 * come from the language store when one is set before creation, else from the string table. The
 * link's shown address and its target are worked out separately, and either can come from the
 * settings.
 */
#include "shell/CAboutDlgTop.h"
#include "shell/ShellCoreLink.h"
#include "ui/Dpi.h"

namespace {
const int TextVersion = 18999, TextLicense = 16110, TextLicenseType = 16111, TextRights = 16054;
const wchar_t kHomePage[] = L"https://www.kajuuninstaller.com/";
const wchar_t kLegalNotice[] =
    L"Free software of ZN Kaju Group, without warranty.";
} // namespace

CAboutDlgTop::~CAboutDlgTop()
{
    if (m_icon)
        DestroyIcon(m_icon);
}

std::wstring CAboutDlgTop::Text(int id) const
{
    return m_pLangTexts ? m_pLangTexts->GetLangText(id) : CIniData::LoadStringTableText(id);
}

// WS_EX_CONTROLPARENT with DS_CONTROL lets the Tab key of the outer dialog reach the link inside
// this child dialog.
bool CAboutDlgTop::CreatePage(HWND parent)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 275, 80);
}

bool CAboutDlgTop::OnInit()
{
    struct Item {
        int id;
        const wchar_t *cls;
        DWORD style;
        RECT dlu;
    };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Each row gives the control's id, class, style and its left, top, right and bottom edge in
    // dialog units. The link is the one control with WS_TABSTOP.
    const Item items[] = {
        {IdIcon, L"BUTTON", child | BS_ICON | BS_FLAT, {7, 9, 52, 51}},
        {IdName, L"STATIC", child | SS_NOPREFIX, {67, 6, 264, 14}},
        {IdLink, L"BUTTON", child | WS_TABSTOP | BS_OWNERDRAW, {67, 17, 269, 31}},
        {IdLicenseCaption, L"STATIC", child, {67, 36, 114, 44}},
        {IdLicense, L"STATIC", child | SS_NOPREFIX, {120, 36, 268, 44}},
        {IdLegal, L"STATIC", child | SS_NOPREFIX, {67, 50, 274, 61}},
        {IdRights, L"STATIC", child | SS_NOPREFIX, {67, 64, 265, 74}},
    };
    HWND owner = ::GetParent(m_hwnd);
    // The page takes the font of the dialog around it, since controls made with CreateWindowExW
    // start with the system font.
    HFONT font = reinterpret_cast<HFONT>(owner ? ::SendMessageW(owner, WM_GETFONT, 0, 0) : 0);
    for (const Item &item : items) {
        RECT r = item.dlu;
        MapDialogRect(m_hwnd, &r);
        HWND control = CreateWindowExW(0, item.cls, L"", item.style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, m_hwnd, (HMENU)(INT_PTR)item.id, nullptr, nullptr);
        ::SendMessageW(control, WM_SETFONT, (WPARAM)font, FALSE);
    }
    AddAnchor(IdLink, {0, 50}, {100, 50});
    SetItemText(IdRights, Text(TextRights));
    SetItemText(IdName, L"Kaju Uninstaller " + Text(TextVersion));
    SetItemText(IdLicenseCaption, Text(TextLicense));
    SetItemText(IdLicense, Text(TextLicenseType));
    SetItemText(IdLegal, kLegalNotice);

    std::wstring anchor;
    // An empty setting counts as a missing one, so the link has an address to show in either case.
    if (!ReadGeneralString(L"Anchor", anchor) || anchor.empty())
        anchor = kHomePage;
    // This comes before the target falls back on the same string, so the shown address and the
    // fallback target agree.
    LocalizeWebUrl(anchor);
    std::wstring target;
    // This setting changes where the link leads, while the shown text stays the anchor.
    if (!ReadGeneralString(L"AffHome", target) || target.empty())
        target = anchor;
    SetItemText(IdLink, anchor);
    m_link.Attach(GetItem(IdLink));
    m_link.SetTarget(target);

    // The icon is loaded at the size it is drawn in: 64 pixels at 96 DPI, 96 pixels at 144 DPI.
    int size = ui::ScaleByDpi(64);
    m_icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(118), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (!m_icon)
        m_icon = static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_SHARED));
    ::SendMessageW(GetItem(IdIcon), BM_SETIMAGE, IMAGE_ICON, (LPARAM)m_icon);
    return true;
}

bool CAboutDlgTop::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    // Every part of the page on the window colour.
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLORDLG) {
        // For these messages wParam is the device context and the result is the background brush.
        // The text background needs the same colour, or the labels' letters would stand on boxes
        // of another shade. The system owns the brush, so it is not deleted.
        HDC dc = reinterpret_cast<HDC>(w);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }
    return false;
}
