/*
 * Shows one of several child windows at a time below a strip of tabs. m_pages and the tab control
 * are kept in step, so an index means the same page in both. A change of selection first asks
 * OnSelectionChange with true, where false refuses it, then shows the new page and reports with
 * false. This holds for SelectPage and for clicks, which arrive as notifications in OnMessage. The
 * strip is subclassed to turn a middle click on a tab into OnTabCloseRequest.
 */
#include "ui/TabContainer.h"
#include "ui/Dpi.h"

namespace ui {

UINT PreparePopupMenuMessage()
{
    // Registering the same string gives the same message number throughout the session, so
    // separate modules can agree on it.
    static const UINT message = RegisterWindowMessageW(L"KajuUi.PreparePopupMenu");
    return message;
}

bool CTabContainer::Create(HWND parent, int id, DWORD style)
{
    if (!CCustomWindow::Create(L"KajuUiTabContainer", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | style, 0,
                               0, 0, 0, 0, parent, (HMENU)(INT_PTR)id, GetSysColorBrush(COLOR_BTNFACE)))
        return false;
    // The strip's id follows the container's, so that each strip can be
    // told from the others by its id.
    m_tabs = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_TABS |
                             TCS_FOCUSNEVER, 0, 0, 0, 0, m_hwnd, (HMENU)(INT_PTR)(id + 1), GetModuleHandleW(nullptr),
                             nullptr);
    if (!m_tabs) {
        Destroy();
        return false;
    }
    ::SendMessageW(m_tabs, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    // The tab height follows the screen's DPI like every other size.
    ::SendMessageW(m_tabs, TCM_SETPADDING, 0, MAKELPARAM(ScaleByDpi(6), ScaleByDpi(3)));
    // The owner must be set before subclassing, since the strip's OnMessage uses it without a null
    // check.
    m_strip.owner = this;
    m_strip.Subclass(m_tabs);
    return true;
}

bool CTabContainer::CTabStrip::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg != WM_MBUTTONUP)
        return false;
    // The casts keep the sign, as coordinates can be negative: a word of 0xFFFB becomes -5, not
    // 65531.
    POINT screen = {(short)LOWORD(l), (short)HIWORD(l)};
    ::ClientToScreen(m_hwnd, &screen);
    int index = owner->TabFromScreenPoint(screen);
    if (index >= 0)
        owner->OnTabCloseRequest(index);
    result = 0;
    return true;
}

HWND CTabContainer::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int CTabContainer::FindPage(HWND page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

int CTabContainer::AddPage(HWND page, const std::wstring &title, int image, bool activate)
{
    // FindPage identifies pages by window handle, so a window may be a page only once.
    if (!page || FindPage(page) >= 0)
        return -1;
    ::SetParent(page, m_hwnd);
    ::ShowWindow(page, SW_HIDE);
    TCITEMW item = {};
    item.mask = TCIF_TEXT | (image >= 0 ? TCIF_IMAGE : 0);
    item.pszText = const_cast<wchar_t *>(title.c_str());
    item.iImage = image;
    int index = GetPageCount();
    if ((int)::SendMessageW(m_tabs, TCM_INSERTITEMW, index, (LPARAM)&item) < 0)
        return -1;
    m_pages.push_back(page);
    // The control selects its first tab by itself. Without clearing that, SelectPage would find
    // the index already active and skip both OnSelectionChange calls.
    if (GetPageCount() == 1)
        ::SendMessageW(m_tabs, TCM_SETCURSEL, (WPARAM)-1, 0);   // the first tab is announced like any other
    LayoutPages();
    if (activate || GetPageCount() == 1)
        SelectPage(index);
    return index;
}

bool CTabContainer::RemovePage(int index)
{
    HWND page = GetPage(index);
    if (!page)
        return false;
    OnPageRemoving(index, page);
    // Read after OnPageRemoving, because the handler may also have changed the selection.
    int active = GetActivePage();
    index = FindPage(page);   // the handler may have changed the pages
    // The handler has already taken the page out, which counts as a successful removal.
    if (index < 0)
        return true;
    ::ShowWindow(page, SW_HIDE);
    ::SendMessageW(m_tabs, TCM_DELETEITEM, index, 0);
    m_pages.erase(m_pages.begin() + index);
    if (m_pages.empty())
        return true;
    if (active == index) {
        // The following page moves into the freed index and comes next; if there is none, the new
        // last page does. Of three pages, removing active page 1 selects the former page 2, now at
        // 1, and removing active page 2 selects page 1. If OnSelectionChange refuses, no tab is
        // selected and no page is shown.
        int next = index < GetPageCount() ? index : GetPageCount() - 1;
        ::SendMessageW(m_tabs, TCM_SETCURSEL, (WPARAM)-1, 0);
        // No page is active between the removal and the new selection.
        if (OnSelectionChange(-1, next, true)) {
            ::SendMessageW(m_tabs, TCM_SETCURSEL, next, 0);
            ShowOnlyActive();
            OnSelectionChange(-1, next, false);
        }
    } else {
        ShowOnlyActive();
    }
    return true;
}

bool CTabContainer::SelectPage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    int old = GetActivePage();
    // Selecting the active page is no change, so no handler is called and only the visibility is
    // put right.
    if (old == index) {
        ShowOnlyActive();
        return true;
    }
    if (!OnSelectionChange(old, index, true))
        return false;
    ::SendMessageW(m_tabs, TCM_SETCURSEL, index, 0);
    ShowOnlyActive();
    OnSelectionChange(old, index, false);
    return true;
}

bool CTabContainer::SetPageTitle(int index, const std::wstring &title) const
{
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t *>(title.c_str());
    bool ok = ::SendMessageW(m_tabs, TCM_SETITEMW, index, (LPARAM)&item) != 0;
    LayoutPages();
    return ok;
}

std::wstring CTabContainer::GetPageTitle(int index) const
{
    wchar_t buffer[256] = L"";
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    // The size includes the terminating null, so a title longer than 255 characters comes back
    // shortened.
    item.cchTextMax = 256;
    ::SendMessageW(m_tabs, TCM_GETITEMW, index, (LPARAM)&item);
    return buffer;
}

RECT CTabContainer::GetPageRect() const
{
    RECT r = {};
    // TCM_ADJUSTRECT with FALSE reduces a whole tab control area to the part left for pages. The
    // container's client area can serve as input because the strip starts at its top left corner.
    GetClientRect(&r);
    ::SendMessageW(m_tabs, TCM_ADJUSTRECT, FALSE, (LPARAM)&r);
    return r;
}

int CTabContainer::TabFromScreenPoint(POINT screen) const
{
    TCHITTESTINFO hit = {};
    hit.pt = screen;
    ::ScreenToClient(m_tabs, &hit.pt);
    // The result is -1 when no tab lies under the point, which callers test for.
    return (int)::SendMessageW(m_tabs, TCM_HITTEST, 0, (LPARAM)&hit);
}

void CTabContainer::LayoutPages() const
{
    RECT client = {};
    GetClientRect(&client);
    // The strip reaches only down to the pages: a themed strip draws its
    // pane over its whole size, which the pages would cover anyway (seconds
    // for a maximised frame under Wine's theme).
    RECT r = GetPageRect();
    ::MoveWindow(m_tabs, 0, 0, client.right, r.top, TRUE);
    for (HWND page : m_pages)
        ::SetWindowPos(page, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

void CTabContainer::ShowOnlyActive() const
{
    // With no selection this is -1: the loop then hides each page, and GetPage returns null, so
    // none is shown.
    int active = GetActivePage();
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (static_cast<int>(i) != active)
            ::ShowWindow(m_pages[i], SW_HIDE);
    if (HWND page = GetPage(active))
        ::ShowWindow(page, SW_SHOW);
}

bool CTabContainer::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_SIZE:
        LayoutPages();
        return true;
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(l);
        if (header->hwndFrom != m_tabs)
            return false;
        if (header->code == TCN_SELCHANGING) {
            // The new index is not known yet: the tab under the cursor.
            DWORD pos = GetMessagePos();
            int target = TabFromScreenPoint({(short)LOWORD(pos), (short)HIWORD(pos)});
            // Kept for TCN_SELCHANGE, which arrives when the control has already moved to the new
            // tab and can no longer tell the old one.
            m_pendingOld = GetActivePage();
            // TRUE makes the control keep its present tab. Without a tab under the cursor the
            // handler is not asked and the change goes ahead.
            result = (target >= 0 && !OnSelectionChange(m_pendingOld, target, true)) ? TRUE : FALSE;
            return true;
        }
        if (header->code == TCN_SELCHANGE) {
            ShowOnlyActive();
            OnSelectionChange(m_pendingOld, GetActivePage(), false);
            return true;
        }
        return false;
    }
    case WM_CONTEXTMENU: {
        POINT screen = {(short)LOWORD(l), (short)HIWORD(l)};
        int index = TabFromScreenPoint(screen);
        if (index < 0)
            return false;
        // The tab becomes active before its menu opens. If the change is refused the menu still
        // opens, so a handler should go by the index it receives, not by the active page.
        SelectPage(index);
        OnTabContextMenu(index, screen);
        return true;
    }
    case WM_SETFOCUS:
        // The container does not keep the focus itself but passes it to the active page, if there
        // is one.
        if (HWND page = GetPage(GetActivePage())) {
            ::SetFocus(page);
            return true;
        }
        return false;
    }
    return false;
}

} // namespace ui
