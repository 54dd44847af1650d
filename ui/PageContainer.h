// CPageContainer: a window that holds page windows without tabs; one page
// shows at a time and every page fills the container.
#pragma once
#include "ui/CustomWindow.h"
#include <vector>

namespace ui {

class CPageContainer : public CCustomWindow {
public:
    bool Create(HWND parent, int id);

    // Makes `page` a child of the container, appended after the others; the
    // first page shows, later ones stay hidden until selected. The index,
    // or -1 for no window or one already held.
    int InsertPage(HWND page);
    // Forgets the page (its owner destroys the window); the first page shows
    // when it was the selected one.
    bool RemovePage(HWND page);
    // Shows the page and hides the others; the keyboard focus stays where
    // it was.
    bool SelectPage(int index);

    int FindPage(HWND page) const;
    HWND GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetSelectedPage() const { return m_selected; }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void LayoutPages() const;
    std::vector<HWND> m_pages;
    int m_selected = -1;
};

} // namespace ui
