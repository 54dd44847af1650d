/*
 * Keeps the page windows in a list, all at the container's full size, with one selected.
 * InsertPage and RemovePage keep m_selected pointing at the same page as the list changes, and
 * SelectPage does the showing and hiding. m_selected is -1 exactly while there are no pages.
 */
#include "ui/PageContainer.h"

namespace ui {

bool CPageContainer::Create(HWND parent, int id)
{
    return CCustomWindow::Create(L"KajuUiPageContainer", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                 WS_EX_CONTROLPARENT, 0, 0, 0, 0, parent, (HMENU)(INT_PTR)id,
                                 GetSysColorBrush(COLOR_BTNFACE));
}

int CPageContainer::FindPage(HWND page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

HWND CPageContainer::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int CPageContainer::InsertPage(HWND page)
{
    if (!page || !::IsWindow(page) || FindPage(page) >= 0)
        return -1;
    if (::GetParent(page) != m_hwnd)
        ::SetParent(page, m_hwnd);
    m_pages.push_back(page);
    const int index = GetPageCount() - 1;
    LayoutPages();
    if (m_selected < 0)
        SelectPage(index);
    else
        ::ShowWindow(page, SW_HIDE);
    return index;
}

bool CPageContainer::RemovePage(HWND page)
{
    const int index = FindPage(page);
    if (index < 0)
        return false;
    m_pages.erase(m_pages.begin() + index);
    if (index == m_selected) {
        // Cleared first: if that was the last page, SelectPage(0) finds nothing and -1 stays.
        m_selected = -1;
        SelectPage(0);
    } else if (index < m_selected) {
        // Later pages move down one: with the third of three pages selected (2), removing the
        // first makes it 1.
        --m_selected;
    }
    return true;
}

bool CPageContainer::SelectPage(int index)
{
    HWND page = GetPage(index);
    if (!page)
        return false;
    // The visibility test lets a selected page that has been hidden meanwhile be shown again.
    if (index == m_selected && ::IsWindowVisible(page))
        return true;
    // Hiding the page that holds the focus would move it: it is put back.
    HWND focus = ::GetFocus();
    m_selected = index;
    for (HWND other : m_pages)
        if (other != page)
            ::ShowWindow(other, SW_HIDE);
    // Sized before it is shown, so it does not appear at an old size; SW_SHOWNA then shows it
    // without activating it.
    LayoutPages();
    ::ShowWindow(page, SW_SHOWNA);
    if (focus && ::IsWindow(focus) && ::GetFocus() != focus)
        ::SetFocus(focus);
    return true;
}

void CPageContainer::LayoutPages() const
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    for (HWND page : m_pages)
        ::MoveWindow(page, 0, 0, client.right, client.bottom, TRUE);
}

bool CPageContainer::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT &result)
{
    if (msg != WM_SIZE)
        return false;
    LayoutPages();
    result = 0;
    return true;
}

} // namespace ui
