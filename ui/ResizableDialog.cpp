/*
 * Moves and stretches a dialog's controls as its client area changes size. AddAnchor stores a
 * control's rectangle together with the client size of that moment, and OnSize hands each new size
 * to ArrangeLayout, which lets AnchoredRect work out the places. They derive from the stored
 * start, not from the current position, so rounding does not build up over many resizes.
 */
#include "ui/ResizableDialog.h"

namespace ui {

bool CResizableDialog::AddAnchor(int controlId, AnchorPoint topLeft, AnchorPoint bottomRight)
{
    return AddAnchor(GetItem(controlId), topLeft, bottomRight);
}

bool CResizableDialog::AddAnchor(HWND control, AnchorPoint topLeft, AnchorPoint bottomRight)
{
    if (!control)
        return false;
    Anchor a = {};
    a.control = control;
    ::GetWindowRect(control, &a.start);
    ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT *>(&a.start), 2);
    RECT client;
    GetClientRect(&client);
    a.clientAtStart = {client.right, client.bottom};
    a.topLeft = topLeft;
    a.bottomRight = bottomRight;
    for (Anchor &old : m_anchors)
        if (old.control == control) {
            // Anchoring a control again replaces its entry, so its present place becomes the new
            // start.
            old = a;
            return true;
        }
    m_anchors.push_back(a);
    return true;
}

RECT CResizableDialog::AnchoredRect(const RECT &start, AnchorPoint topLeft, AnchorPoint bottomRight, int dx, int dy)
{
    RECT r;
    // With dx = 50, a left edge at 10 lands at 60 for 100 percent and at 35 for 50 percent.
    r.left = start.left + dx * topLeft.xPercent / 100;
    r.top = start.top + dy * topLeft.yPercent / 100;
    r.right = start.right + dx * bottomRight.xPercent / 100;
    r.bottom = start.bottom + dy * bottomRight.yPercent / 100;
    return r;
}

void CResizableDialog::ArrangeLayout(int clientWidth, int clientHeight) const
{
    if (m_anchors.empty())
        return;
    HDWP dwp = BeginDeferWindowPos(static_cast<int>(m_anchors.size()));
    for (const Anchor &a : m_anchors) {
        RECT r = AnchoredRect(a.start, a.topLeft, a.bottomRight, clientWidth - a.clientAtStart.cx,
                              clientHeight - a.clientAtStart.cy);
        if (dwp)
            dwp = DeferWindowPos(dwp, a.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (dwp)
        EndDeferWindowPos(dwp);
}

bool CResizableDialog::OnSize(UINT type, int cx, int cy)
{
    // A minimized window reports a client size of 0 x 0, which would squeeze the controls
    // together.
    if (type != SIZE_MINIMIZED)
        ArrangeLayout(cx, cy);
    return false;
}

} // namespace ui
