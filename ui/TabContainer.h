// CTabContainer: a window that holds page windows behind a tab strip; one
// page shows at a time. Derived classes learn of selection changes, page
// removal and context menus through the virtual handlers.
#pragma once
#include "ui/CustomWindow.h"
#include "ui/SubclassedWindow.h"
#include <commctrl.h>
#include <string>
#include <vector>

namespace ui {

// Registered message sent to a page to fill a popup menu for its tab:
// wParam = HMENU; a page that filled it answers nonzero.
UINT PreparePopupMenuMessage();

class CTabContainer : public CCustomWindow {
public:
    bool Create(HWND parent, int id, DWORD style = WS_VISIBLE);

    // Makes `page` a child of the container, adds its tab and activates it.
    int AddPage(HWND page, const std::wstring &title, int image = -1, bool activate = true);
    // Tells the derived class, then removes the page's tab; the page window
    // itself stays alive (its owner destroys it). Activates a neighbour.
    bool RemovePage(int index);
    bool SelectPage(int index);

    int GetActivePage() const { return (int)::SendMessageW(m_tabs, TCM_GETCURSEL, 0, 0); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    HWND GetPage(int index) const;
    int FindPage(HWND page) const;
    bool SetPageTitle(int index, const std::wstring &title) const;
    std::wstring GetPageTitle(int index) const;
    HWND GetTabStrip() const { return m_tabs; }
    HIMAGELIST SetImageList(HIMAGELIST list) const
        { return (HIMAGELIST)::SendMessageW(m_tabs, TCM_SETIMAGELIST, 0, (LPARAM)list); }
    // The rectangle pages fill, in the container's client coordinates.
    RECT GetPageRect() const;
    // Index of the tab at a screen point, -1 when none.
    int TabFromScreenPoint(POINT screen) const;

protected:
    // Selection change: called before the change (`beforeChange`, return
    // false to refuse) and after it. Old or new may be -1.
    virtual bool OnSelectionChange(int oldIndex, int newIndex, bool beforeChange) { return true; }
    // Called before a page leaves the container.
    virtual void OnPageRemoving(int index, HWND page) {}
    // Right-click on a tab (already selected); the base shows nothing.
    virtual void OnTabContextMenu(int index, POINT screen) {}
    // Middle click on a tab: the user asks to close it; the base removes it.
    virtual void OnTabCloseRequest(int index) { RemovePage(index); }
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    // The tab strip passes middle clicks on to the container.
    class CTabStrip : public CSubclassedWindow {
    public:
        CTabContainer *owner = nullptr;

    protected:
        bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    };
    void LayoutPages() const;
    CTabStrip m_strip;
    void ShowOnlyActive() const;
    HWND m_tabs = nullptr;
    std::vector<HWND> m_pages;
    int m_pendingOld = -1;
};

} // namespace ui
