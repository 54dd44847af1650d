/*
 * Passes the events of the tab strip on to the tool windows behind the tabs. A selection change
 * comes in two calls, one before and one after, so the old tool gives up its toolbar buttons
 * before the new one adds its own. Closing a tab is left to the frame, which keeps the list of
 * open tools.
 */
#include "shell/CChildView.h"
#include "shell/CMainFrame.h"
#include "shell/CZNResizableDialog.h"
#include "ui/PopupMenu.h"

CZNResizableDialog *CChildView::GetView(int index) const
{
    return CZNResizableDialog::FromHandle(GetPage(index));
}

bool CChildView::OnSelectionChange(int oldIndex, int newIndex, bool beforeChange)
{
    if (oldIndex == newIndex)
        return true;
    if (beforeChange) {
        // A negative index on either side means there is no pair of tabs to switch between, so no
        // buttons are removed here.
        if (oldIndex >= 0 && newIndex >= 0)
            if (CZNResizableDialog *old = GetView(oldIndex))
                old->RemoveToolbarButtons();
        return true;
    }
    if (CZNResizableDialog *view = GetView(newIndex)) {
        view->OnViewActivated();
        view->AddToolbarButtons();
        view->ShowStatusPanes();
    }
    return true;
}

void CChildView::OnPageRemoving(int index, HWND)
{
    // The toolbar buttons go first, before the tool is told that it is closed.
    if (CZNResizableDialog *view = GetView(index)) {
        view->RemoveToolbarButtons();
        view->OnViewClosed();
    }
}

void CChildView::OnTabContextMenu(int index, POINT screen)
{
    HWND page = GetPage(index);
    if (!page)
        return;
    ui::CPopupMenu menu;
    // The page fills the menu while it handles this message. A zero result or an empty menu means
    // there is nothing to show.
    bool handled = ::SendMessageW(page, ui::PreparePopupMenuMessage(), (WPARAM)menu.Handle(), 0) != 0;
    if (!handled || menu.GetItemCount() <= 0)
        return;
    ::SetFocus(page);
    // Track returns the chosen command, or zero when the menu was dismissed. The page gets it as
    // it would get a menu command, with zero in the high word.
    if (UINT command = menu.Track(page, screen))
        ::SendMessageW(page, WM_COMMAND, command, 0);
    // The command may have closed windows, so the tab strip is checked before it is redrawn.
    if (::IsWindow(GetTabStrip()))
        ::InvalidateRect(GetTabStrip(), nullptr, TRUE);
}

void CChildView::OnTabCloseRequest(int index)
{
    m_frame.CloseToolTab(index);
}
