/*
 * Builds a modal question dialog in code, at the moment it opens. Run blocks until the dialog
 * closes; in between, OnInit creates the controls through Make, and FillGrid puts one row in the
 * list for each related record. Positions are given in dialog units and turned into pixels in
 * Make, while icon sizes come from the DPI scale. The records are borrowed pointers, so they must
 * stay alive until the grid is filled.
 */
#include "inventory/CDlgUninSameLocWarn.h"
#include "core/TextUtils.h"

#include "inventory/ProgramsViewTexts.h"
#include "ui/Dpi.h"

#include <shellapi.h>

#include <vector>

namespace {

const int WarningIconResource = 5321;
const int DefaultProgramIconResource = 5029;

// The program's own icon at the side given, else the default program icon.
HICON RelatedProgramIcon(const CInstalledAppData& record, int side)
{
    // The caller must destroy the returned icon. An icon loaded without LR_SHARED can be
    // destroyed, but LoadIconW returns a shared one, so the last resort hands out a copy.
    HICON icon = nullptr;
    if (!record.m_strIconPath.empty() &&
        PrivateExtractIconsW(record.m_strIconPath.c_str(), record.m_nIconIndex, side, side, &icon, nullptr, 1, 0) == 1 &&
        icon)
        return icon;
    icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DefaultProgramIconResource),
                                         IMAGE_ICON, side, side, 0));
    return icon ? icon : CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
}

} // namespace

CDlgUninSameLocWarn::~CDlgUninSameLocWarn()
{
    if (m_images)
        ImageList_Destroy(m_images);
    if (m_warning)
        DestroyIcon(m_warning);
}

std::wstring CDlgUninSameLocWarn::Caption(const CIniData* texts)
{
    return ProgramsViewText(texts, 15338);
}

std::wstring CDlgUninSameLocWarn::Text(int number) const
{
    return ProgramsViewText(m_texts, number);
}

bool CDlgUninSameLocWarn::Run(HWND owner)
{
    // Closing the dialog by any way other than IDOK counts as a no.
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 318, 211,
                        Caption(m_texts).c_str()) == IDOK;
}

HWND CDlgUninSameLocWarn::Make(const wchar_t* cls, DWORD style, int id, int x, int y, int cx, int cy,
                               const std::wstring& text)
{
    // MapDialogRect converts corners, not sizes, so the far corner goes in and the pixel width is
    // taken from the difference afterwards.
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(m_hwnd, &r);
    HWND control = CreateWindowExW(cls == WC_LISTVIEWW ? WS_EX_CLIENTEDGE : 0, cls, text.c_str(),
                                   WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    // A control made by CreateWindowExW starts with the system font, so it is given the dialog's
    // own.
    SendMessageW(control, WM_SETFONT, SendMsg(WM_GETFONT), FALSE);
    return control;
}

bool CDlgUninSameLocWarn::OnInit()
{
    const int warningSide = ui::ScaleByDpi(48);
    // Loaded without LR_SHARED, so the dialog owns this icon and the destructor frees it.
    m_warning = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(WarningIconResource),
                                              IMAGE_ICON, warningSide, warningSide, 0));
    if (!m_warning)
        m_warning = static_cast<HICON>(
            LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, warningSide, warningSide, 0));
    HWND icon = Make(L"STATIC", SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL, IDC_WARNING_ICON, 5, 6, 36, 36, L"");
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(m_warning), 0);

    const std::wstring question = FillTextPlaces(Text(15337), {m_programName});
    Make(L"STATIC", SS_LEFT | SS_NOPREFIX, IDC_QUESTION, 46, 5, 264, 60, question.c_str());

    FillGrid(Make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_TABSTOP, IDC_RELATED_GRID, 4, 68,
                  308, 114, L""));
    // IDOK is the default button, so Enter agrees and Esc, which sends IDCANCEL, declines.
    Make(L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 83, 190, 71, 14, Text(10009));
    Make(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 162, 190, 71, 14, Text(10010));
    return true;
}

// One read-only column of the related programs' names with their icons.
void CDlgUninSameLocWarn::FillGrid(HWND grid)
{
    SendMessageW(grid, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const int side = ui::ScaleByDpi(32);
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, static_cast<int>(m_related.size()), 1);
    SendMessageW(grid, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_images));
    std::wstring heading = Text(15120);
    RECT client = {};
    ::GetClientRect(grid, &client);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = &heading[0];
    // Leaves room for a vertical scroll bar, so that a long list does not also need a horizontal
    // one.
    column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
    SendMessageW(grid, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    int row = 0;
    for (const CInstalledAppData* record : m_related) {
        HICON icon = RelatedProgramIcon(*record, side);
        const int image = ImageList_AddIcon(m_images, icon);
        // ImageList_AddIcon copies the picture, so the icon can go at once.
        DestroyIcon(icon);
        // A copy, because pszText is a pointer to writable text and the record is const.
        std::wstring name = record->m_strDisplayName;
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row++;
        item.pszText = &name[0];
        item.iImage = image;
        SendMessageW(grid, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}
