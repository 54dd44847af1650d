// CStatusBar: the status-bar common control with panes named by id. Panes
// stand in order with fixed widths; the last one reaches the right edge. A
// link pane is drawn by the bar's owner: its parent hands WM_DRAWITEM of the
// bar to DrawPane.
#pragma once
#include "ui/Window.h"
#include <commctrl.h>
#include <string>
#include <vector>

namespace ui {

class CStatusBar : public CWindow {
public:
    using CWindow::CWindow;

    bool Create(HWND parent, int id, DWORD style = WS_VISIBLE | SBARS_SIZEGRIP);
    void SetMinHeight(int height) const { SendMsg(SB_SETMINHEIGHT, height); SendMsg(WM_SIZE); }
    int GetHeight() const;
    // Sent by the parent on WM_SIZE.
    void Reposition() const { SendMsg(WM_SIZE); }

    // Adds a pane at `index` (-1 = last); false when the id is taken.
    bool AddPane(int paneId, int width, int index = -1);
    bool RemovePane(int paneId);
    bool SetPaneWidth(int paneId, int width);
    int PaneIndex(int paneId) const;
    // The id of the pane at a part index (NM_CLICK's dwItemSpec); 0 none.
    int PaneIdAt(int index) const { return index >= 0 && index < GetPaneCount() ? m_panes[index].id : 0; }
    int GetPaneCount() const { return static_cast<int>(m_panes.size()); }
    int GetPartCount() const { return (int)SendMsg(SB_GETPARTS, 0, 0); }
    bool SetPaneText(int paneId, const std::wstring &text);
    std::wstring GetPaneText(int paneId) const;
    // Draws the pane as a link: its icon (when given; the caller keeps it),
    // then its text underlined in the link colour.
    bool SetPaneLink(int paneId, HICON icon = nullptr);
    bool IsLinkPane(int paneId) const;
    // WM_DRAWITEM of the bar; false when it is not a link pane's.
    bool DrawPane(const DRAWITEMSTRUCT &item) const;
    // The link pane under a point of the bar's client area; 0 none.
    int LinkPaneAt(POINT client) const;
    // The height a pane's contents have, in pixels.
    int GetPaneInnerHeight() const;

private:
    struct Pane {
        int id;
        int width;
        std::wstring text;
        bool link = false;
        HICON icon = nullptr;
    };
    void SendPaneText(size_t index) const;
    void ApplyParts() const;
    std::vector<Pane> m_panes;
};

} // namespace ui
