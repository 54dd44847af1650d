/*
 * Packs two strings into one list view cell text and paints rows that show them as a bold title
 * above a plain description. Attach comes first: it stores the list and sets the row height
 * through a blank image list. From then on the list's custom-draw notifications reach
 * OnCustomDraw, which lets DrawRow paint a whole row from the state, image index and text it asks
 * the list for. The title font is made on the first row drawn and then shared by all rows.
 */
#include "ui/TwoLineCheckRows.h"
#include <vector>

namespace ui {

std::wstring TwoLineCellText(const std::wstring &first, const std::wstring &second)
{
    return L"\r\n" + first + L"\r\n" + second;
}

// For "\r\nA\r\nB" the leading break is dropped, the next is found at 1, and the results are "A"
// and "B". Further breaks stay in the second line. The input is copied before the outputs are
// written, so either output may be the same string as `text`.
void SplitTwoLineCellText(const std::wstring &text, std::wstring &first, std::wstring &second)
{
    std::wstring rest = text.compare(0, 2, L"\r\n") == 0 ? text.substr(2) : text;
    size_t brk = rest.find(L"\r\n");
    first = rest.substr(0, brk);
    second = brk == std::wstring::npos ? L"" : rest.substr(brk + 2);
}

CTwoLineCheckRows::~CTwoLineCheckRows()
{
    if (m_rowHeight)
        ImageList_Destroy(m_rowHeight);
    if (m_bold)
        DeleteObject(m_bold);
}

// The icon list is only borrowed, while the height list belongs to this object and is replaced on
// each call.
bool CTwoLineCheckRows::Attach(HWND list, HIMAGELIST icons, int rowHeight)
{
    m_list = list;
    m_icons = icons;
    // A list view makes its rows as high as its small images: a blank list of
    // one-pixel-wide images gives the height and leaves the drawing to us.
    if (m_rowHeight)
        ImageList_Destroy(m_rowHeight);
    // The list starts without any image; its image size alone matters here.
    m_rowHeight = ImageList_Create(1, rowHeight, ILC_COLOR32, 0, 1);
    if (!m_rowHeight)
        return false;
    ListView_SetImageList(list, m_rowHeight, LVSIL_SMALL);
    return true;
}

// Asks for a notification per item, paints the item itself and then skips the default drawing,
// which would otherwise paint over the row.
LRESULT CTwoLineCheckRows::OnCustomDraw(const NMLVCUSTOMDRAW &draw) const
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        DrawRow(draw.nmcd.hdc, (int)draw.nmcd.dwItemSpec);
        return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
}

void CTwoLineCheckRows::DrawRow(HDC dc, int item) const
{
    // LVM_GETITEMRECT reads the wanted part from the rectangle's `left` on entry, hence these
    // initial values. It fails for an item that does not exist, and then nothing is drawn.
    RECT row = {LVIR_BOUNDS}, icon = {LVIR_ICON};
    if (!SendMessageW(m_list, LVM_GETITEMRECT, item, (LPARAM)&row) ||
        !SendMessageW(m_list, LVM_GETITEMRECT, item, (LPARAM)&icon))
        return;
    const UINT state = ListView_GetItemState(m_list, item, LVIS_SELECTED | LVIS_STATEIMAGEMASK);
    const bool selected = (state & LVIS_SELECTED) != 0;
    // With the default drawing skipped, the background and the selection colour have to be painted
    // here too.
    FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int middle = (row.top + row.bottom) / 2;

    // The check box where the list hit-tests it: just left of the item's icon.
    int x = icon.left;
    if (HIMAGELIST boxes = ListView_GetImageList(m_list, LVSIL_STATE)) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(boxes, &cx, &cy);
        // Bits 12 to 15 hold the state image counted from 1, with 0 for none. A state of 0x2000
        // gives 2 - 1 = 1, the second image; no state image gives -1 and draws no box.
        int box = (int)((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
        if (box >= 0)
            ImageList_Draw(boxes, box, dc, icon.left - cx, middle - cy / 2, ILD_NORMAL);
    }
    x = icon.right + 2;

    LVITEMW info = {};
    info.mask = LVIF_IMAGE;
    info.iItem = item;
    ListView_GetItem(m_list, &info);
    int cx = 0, cy = 0;
    // The text moves right only when an icon is drawn: a 32-pixel icon shifts it by 38, and a row
    // without one starts its text at the icon's place.
    if (m_icons && ImageList_GetIconSize(m_icons, &cx, &cy) && info.iImage >= 0) {
        ImageList_Draw(m_icons, info.iImage, dc, x, middle - cy / 2, ILD_TRANSPARENT);
        x += cx + 6;
    }

    std::vector<wchar_t> buffer(1024, L'\0');
    ListView_GetItemText(m_list, item, 0, buffer.data(), (int)buffer.size());
    std::wstring first, second;
    SplitTwoLineCellText(buffer.data(), first, second);

    HFONT font = (HFONT)SendMessageW(m_list, WM_GETFONT, 0, 0);
    // Made once from the list's font and kept, so a font given to the list later does not change
    // the titles.
    if (!m_bold) {
        LOGFONTW lf = {};
        GetObjectW(font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        lf.lfWeight = FW_BOLD;
        m_bold = CreateFontIndirectW(&lf);
    }
    // Only this first result is kept: it is the DC's original font, which the last line puts back
    // so that m_bold is not left selected.
    HGDIOBJ old = SelectObject(dc, m_bold);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    const int line = tm.tmHeight + tm.tmExternalLeading;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // The title sits on the row's middle and the description starts one pixel below. In a row from
    // 0 to 40 with 16-pixel lines they take 4 to 20 and 21 to 37.
    RECT text = {x, middle - line, row.right - 4, middle};
    const UINT flags = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_BOTTOM;
    DrawTextW(dc, first.c_str(), -1, &text, flags);
    SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
    text = {x, middle + 1, row.right - 4, middle + 1 + line};
    DrawTextW(dc, second.c_str(), -1, &text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_TOP);
    SelectObject(dc, old);
}

} // namespace ui
