/*
 * Measures texts in a control's own font and widens columns or controls that are too narrow for
 * them. TextWidth does the measuring; the other functions add the space that the control spends on
 * margins, check boxes and icons. The widening functions compare the result with the present width
 * first, so a wide column or control is left as it is.
 */
#include "ui/ColumnFit.h"
#include <commctrl.h>
#include <string>

namespace ui {

namespace {

int TextWidth(HWND window, const std::wstring &text)
{
    if (text.empty())
        return 0;
    // A window that answers WM_GETFONT with null is measured in the DC's default font, since
    // selecting null changes nothing.
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return r.right - r.left;
}

std::wstring WindowText(HWND window)
{
    // The extra character is room for the terminator; the resize then cuts the string to the
    // length really copied.
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

} // namespace

int HeaderTextWidth(HWND list, int column)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    wchar_t text[256] = L"";
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = 256;
    // A missing header, an unreadable column or an empty caption gives 0, which
    // WidenColumnsToHeaders never finds wider than the column.
    if (!header || !SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&c)) || !*text)
        return 0;
    // The header's margin on each side, and room for a sort mark.
    const int margin = 3 * GetSystemMetrics(SM_CXEDGE) + 6;
    // With an edge of 2 and a small icon of 16, the margin is 12, so a text of 50 needs 50 + 24 +
    // 8 = 82.
    return TextWidth(header, text) + 2 * margin + GetSystemMetrics(SM_CXSMICON) / 2;
}

void WidenColumnsToHeaders(HWND list)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int c = 0; c < columns; ++c) {
        const int needed = HeaderTextWidth(list, c);
        if (needed > static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0)))
            SendMessageW(list, LVM_SETCOLUMNWIDTH, c, needed);
    }
}

void WidenColumnToText(HWND list, int column, const std::wstring &text)
{
    // With an edge of 2 this adds 16 to the text. In column 0, a check box and an image list of
    // 16-pixel icons add 20 each, so a text of 100 needs 156.
    int needed = TextWidth(list, text) + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
    // The first column also holds the check box and the small icon.
    if (column == 0) {
        if (SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES)
            needed += GetSystemMetrics(SM_CXSMICON) + 4;
        int cx = 0, cy = 0;
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        if (images && ImageList_GetIconSize(images, &cx, &cy))
            needed += cx + 4;
    }
    if (needed > static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)))
        SendMessageW(list, LVM_SETCOLUMNWIDTH, column, needed);
}

int ControlTextWidth(HWND control)
{
    int width = TextWidth(control, WindowText(control));
    wchar_t cls[16] = L"";
    GetClassNameW(control, cls, 16);
    // The type bits mean a button type only in a Button window, so both tests below check the
    // class name as well.
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(cls, L"Button") == 0 && type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX)
        width += GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
    else if (_wcsicmp(cls, L"Button") == 0)
        width += 4 * GetSystemMetrics(SM_CXEDGE) + 8;
    return width;
}

void WidenControlToText(HWND control)
{
    RECT r;
    if (!GetWindowRect(control, &r))
        return;
    const int needed = ControlTextWidth(control);
    if (needed <= r.right - r.left)
        return;
    HWND parent = GetParent(control);
    // GetWindowRect answers in screen coordinates, but SetWindowPos places a child in its parent's
    // client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    wchar_t cls[16] = L"";
    GetClassNameW(control, cls, 16);
    const bool rightAligned = _wcsicmp(cls, L"Static") == 0 && (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_RIGHT;
    // A right-aligned label grows to the left: with its right edge at 200 and 120 needed, it
    // starts at 80.
    const int left = rightAligned ? r.right - needed : r.left;
    SetWindowPos(control, nullptr, left, r.top, needed, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace ui
