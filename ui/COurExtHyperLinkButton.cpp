/*
 * Shows a button as an underlined link and opens m_target when it is clicked. Attach makes the
 * button owner-drawn; drawing and clicks then both arrive as messages reflected by the parent,
 * which OnMessage passes to Draw and OpenTarget.
 */
#include "ui/COurExtHyperLinkButton.h"
#include <shellapi.h>

namespace ui {

bool COurExtHyperLinkButton::Attach(HWND button)
{
    if (!Subclass(button))
        return false;
    SetStyle((GetStyle() & ~BS_TYPEMASK) | BS_OWNERDRAW);
    Invalidate(true);
    return true;
}

bool COurExtHyperLinkButton::OpenTarget() const
{
    if (m_target.empty())
        return false;
    auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(GetDesktopWindow(), L"open", m_target.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success with a value above 32; lower values are error codes.
    return r > 32;
}

// The text underlined in the link colour, on the brush the parent gives
// buttons.
void COurExtHyperLinkButton::Draw(const DRAWITEMSTRUCT &item) const
{
    HWND parent = GetParent();
    // The brush remains the parent's and is not deleted here; without one the button face colour
    // is used.
    auto background = reinterpret_cast<HBRUSH>(
        ::SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(item.hDC), reinterpret_cast<LPARAM>(m_hwnd)));
    FillRect(item.hDC, &item.rcItem, background ? background : GetSysColorBrush(COLOR_BTNFACE));
    HFONT font = GetFont();
    LOGFONTW lf = {};
    // Copies the button's own font and adds just the underline; a button with no font set starts
    // from the stock GUI font.
    GetObjectW(font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    HFONT underlined = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(item.hDC, underlined);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, LinkColour());
    const std::wstring text = GetText();
    RECT r = item.rcItem;
    // BS_CENTER is the left and right bits together, so both must be set; right alignment alone is
    // drawn as left.
    const UINT align = (GetStyle() & BS_CENTER) == BS_CENTER ? DT_CENTER : DT_LEFT;
    DrawTextW(item.hDC, text.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
    SelectObject(item.hDC, old);
    DeleteObject(underlined);
}

bool COurExtHyperLinkButton::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_REFLECTED_DRAWITEM:
        Draw(*reinterpret_cast<const DRAWITEMSTRUCT *>(l));
        result = TRUE;
        return true;
    case WM_SETCURSOR:
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the cursor handling, which would otherwise set the button's own cursor again.
        result = TRUE;
        return true;
    case WM_REFLECTED_COMMAND:
        if (HIWORD(w) != BN_CLICKED)
            return false;
        // The click counts as handled whether or not the target opened.
        OpenTarget();
        result = 0;
        return true;
    }
    return false;
}

} // namespace ui
