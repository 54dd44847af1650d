/*
 * Keeps the entries of an owner-drawn list box in m_items, while the box itself holds an empty
 * string for each, so a row and its entry are matched by index alone. AddItem stores the entry
 * before it adds the row. WM_PAINT goes to PaintAll, which lets the list box paint into an
 * off-screen bitmap; the box then asks for each visible row, and the reflected request ends in
 * DrawItem. Measuring and drawing share IconSize and TextHeight.
 */
#include "ui/CIconListBox.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include <algorithm>

namespace ui {

namespace {

using Theme = CKajuExtPaintManagerOffice2010_R2_Silver;

// Measures in the font currently selected into dc. Without DT_WORDBREAK, only line breaks inside
// the text add lines; long lines are not wrapped at width.
int TextHeight(HDC dc, const std::wstring &text, int width)
{
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT);
    return r.bottom - r.top;
}

} // namespace

// While the window still exists its rows go first, so that none is left to ask for an entry that
// has been freed.
CIconListBox::~CIconListBox()
{
    if (IsWindow())
        SendMsg(LB_RESETCONTENT);
    FreeItems();
}

void CIconListBox::FreeItems()
{
    for (ITEM_DATA *item : m_items) {
        if (item->icon)
            DestroyIcon(item->icon);
        delete item;
    }
    m_items.clear();
}

// GetIconInfo creates bitmaps that the caller must delete. A monochrome icon has no colour bitmap,
// and its mask holds two images stacked, so a 32 x 64 mask means a height of 32. No icon gives 0 x
// 0.
SIZE CIconListBox::IconSize(HICON icon)
{
    SIZE s = {0, 0};
    ICONINFO info = {};
    if (icon && GetIconInfo(icon, &info)) {
        BITMAP bm = {};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
        s.cx = bm.bmWidth;
        s.cy = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }
    return s;
}

int CIconListBox::AddItem(HICON icon, const std::wstring &text, void *data, int indent)
{
    HWND parent = GetParent();
    HDC dc = GetDC(parent);
    if (dc) {
        // The factor follows the parent's DC at each add, 120 dpi giving 1.25; if there is no DC
        // the previous factor stays.
        m_dpiFactor = GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
        ReleaseDC(parent, dc);
    }
    auto *item = new ITEM_DATA{text, icon ? CopyIcon(icon) : nullptr, indent, m_dpiFactor, data};
    // The entry must be in m_items before LB_ADDSTRING: a variable-height list box asks for the
    // row's height during that call, and MeasureItemHeight looks the entry up by index.
    m_items.push_back(item);
    int index = (int)SendMsg(LB_ADDSTRING, 0, (LPARAM)L"");
    // LB_ERR and LB_ERRSPACE are both negative. The entry is then taken out again, so rows and
    // entries keep the same indexes.
    if (index < 0) {
        m_items.pop_back();
        if (item->icon)
            DestroyIcon(item->icon);
        delete item;
    }
    return index;
}

const CIconListBox::ITEM_DATA *CIconListBox::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[index] : nullptr;
}

// Takes the widest icon of the whole list, so that the texts of all rows start in one column.
int CIconListBox::IconAreaWidth() const
{
    int widest = 0;
    for (const ITEM_DATA *item : m_items)
        widest = std::max<int>(widest, IconSize(item->icon).cx);
    return static_cast<int>(10 * m_dpiFactor) + widest;
}

// With a 32 pixel icon, a 15 pixel text and a factor of 1.25 the row is 32 + 10 = 42 high. An
// unknown index measures 0.
int CIconListBox::MeasureItemHeight(int index) const
{
    const ITEM_DATA *item = GetItem(index);
    if (!item)
        return 0;
    RECT client;
    GetClientRect(&client);
    HDC dc = GetDC(m_hwnd);
    HGDIOBJ old = SelectObject(dc, Theme::Instance().NormalFont());
    int text = TextHeight(dc, item->text, client.right);
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    int icon = IconSize(item->icon).cy;
    return static_cast<int>(std::max(icon, text) + 8 * item->dpiFactor);
}

void CIconListBox::DrawItem(const DRAWITEMSTRUCT &d) const
{
    // An empty list box can send itemID -1 to have its focus drawn; GetItem answers null for it.
    const ITEM_DATA *item = GetItem(static_cast<int>(d.itemID));
    if (!item)
        return;
    const Theme &theme = Theme::Instance();
    bool selected = (d.itemState & ODS_SELECTED) != 0;
    RECT r = d.rcItem;
    if (static_cast<int>(d.itemID) == GetCount() - 1) {
        // The last item also covers the free space below it.
        RECT client;
        GetClientRect(&client);
        RECT below = {r.left, r.bottom, r.right, client.bottom};
        HBRUSH window = CreateSolidBrush(theme.GetColor(Theme::ColorWindow));
        FillRect(d.hDC, &below, window);
        DeleteObject(window);
        theme.PaintPushButtonBackground(d.hDC, below, false);
    }
    theme.PaintPushButtonBackground(d.hDC, r, selected);
    int iconArea = IconAreaWidth();
    if (item->icon) {
        SIZE s = IconSize(item->icon);
        // Centres the icon in the shared column: at factor 1 with a widest icon of 32 the column
        // is 42, so a 16 pixel icon starts 13 pixels in.
        DrawIconEx(d.hDC, r.left + (iconArea - s.cx) / 2, r.top + (r.bottom - r.top - s.cy) / 2, item->icon, s.cx,
                   s.cy, 0, nullptr, DI_NORMAL);
    }
    HGDIOBJ old = SelectObject(d.hDC, selected ? theme.SelectedFont() : theme.NormalFont());
    int left = r.left + static_cast<int>(4 * m_dpiFactor) + iconArea;
    // Any indent other than zero has the same effect, an eighth of the width that is left: with
    // left 46 and right 206 the text moves by 20 to 66.
    if (item->indent)
        left += (r.right - left) / 8;
    int textHeight = TextHeight(d.hDC, item->text, r.right - left);
    int freeHeight = (r.bottom - r.top) - textHeight;
    // At factor 1 the text is centred: a 40 pixel row with a 16 pixel text puts it 12 down. Above
    // 1 it sits higher: 20 free pixels at 1.5 give 6 - 4 = 2.
    int down = m_dpiFactor > 1 ? static_cast<int>(freeHeight / (m_dpiFactor * 2)) - 4 : freeHeight / 2;
    RECT text = {left, r.top + down, r.right, r.bottom};
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, theme.GetColor(Theme::ColorListText));
    DrawTextW(d.hDC, item->text.c_str(), -1, &text, 0);
    SelectObject(d.hDC, old);
}

void CIconListBox::PaintAll(HDC screen)
{
    RECT client;
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Drawn off screen, then copied: the list never shows a half-drawn state.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // The list box paints only its rows, so the background has to be laid down first for an empty
    // list.
    Theme::Instance().PaintPushButtonBackground(dc, client, false);
    // The list box's own painting into that context draws each visible item
    // through WM_DRAWITEM with this context.
    DefaultProc(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

bool CIconListBox::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A DC passed in wParam is painted into as it is; BeginPaint and EndPaint are used only as
        // a pair for a normal paint.
        HDC dc = w ? reinterpret_cast<HDC>(w) : BeginPaint(m_hwnd, &ps);
        PaintAll(dc);
        if (!w)
            EndPaint(m_hwnd, &ps);
        result = 0;
        return true;
    }
    case WM_REFLECTED_MEASUREITEM: {
        auto *m = reinterpret_cast<MEASUREITEMSTRUCT *>(l);
        RECT client;
        GetClientRect(&client);
        m->itemWidth = client.right;
        m->itemHeight = MeasureItemHeight(static_cast<int>(m->itemID));
        result = TRUE;
        return true;
    }
    case WM_REFLECTED_DRAWITEM:
        DrawItem(*reinterpret_cast<DRAWITEMSTRUCT *>(l));
        result = TRUE;
        return true;
    case WM_ERASEBKGND:
        result = 1;   // WM_PAINT covers every pixel
        return true;
    case WM_REFLECTED_COMMAND:
        // These changes repaint the whole list at once, not just the row concerned. The message
        // stays unclaimed.
        if (HIWORD(w) == LBN_SELCANCEL || HIWORD(w) == LBN_SETFOCUS || HIWORD(w) == LBN_KILLFOCUS) {
            InvalidateRect(m_hwnd, nullptr, TRUE);
            UpdateWindow(m_hwnd);
        }
        return false;
    case WM_DESTROY:
        SendMsg(LB_RESETCONTENT);
        return false;
    }
    return false;
}

} // namespace ui
