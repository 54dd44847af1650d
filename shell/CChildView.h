// CChildView: the main frame's client tab container; its pages are the tool
// windows, which it tells when their tab becomes active, is left or closed.
#pragma once
#include "ui/TabContainer.h"

class CMainFrame;
class CZNResizableDialog;

class CChildView : public ui::CTabContainer {
public:
    explicit CChildView(CMainFrame &frame) : m_frame(frame) {}
    CZNResizableDialog *GetView(int index) const;

protected:
    bool OnSelectionChange(int oldIndex, int newIndex, bool beforeChange) override;
    void OnPageRemoving(int index, HWND page) override;
    void OnTabContextMenu(int index, POINT screen) override;
    void OnTabCloseRequest(int index) override;

private:
    CMainFrame &m_frame;
};
