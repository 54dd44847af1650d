// CResizableDialog: a dialog whose controls follow its size through anchors.
// An anchor ties a control's top-left and bottom-right corners to points of
// the client area given in percent (0,0 = top-left, 100,100 = bottom-right).
#pragma once
#include "ui/Dialog.h"
#include <vector>

namespace ui {

struct AnchorPoint {
    int xPercent;
    int yPercent;
};

const AnchorPoint ANCHOR_TOP_LEFT = {0, 0};
const AnchorPoint ANCHOR_TOP_RIGHT = {100, 0};
const AnchorPoint ANCHOR_BOTTOM_LEFT = {0, 100};
const AnchorPoint ANCHOR_BOTTOM_RIGHT = {100, 100};

class CResizableDialog : public CDialog {
public:
    // Records the control's current place against the current client size.
    bool AddAnchor(int controlId, AnchorPoint topLeft, AnchorPoint bottomRight);
    bool AddAnchor(HWND control, AnchorPoint topLeft, AnchorPoint bottomRight);
    void RemoveAllAnchors() { m_anchors.clear(); }
    // Places every anchored control for the given client size.
    void ArrangeLayout(int clientWidth, int clientHeight) const;

    // Where an anchored rectangle lands for a change of the client size.
    static RECT AnchoredRect(const RECT &start, AnchorPoint topLeft, AnchorPoint bottomRight, int dx, int dy);

protected:
    bool OnSize(UINT type, int cx, int cy) override;

private:
    struct Anchor {
        HWND control;
        RECT start;
        SIZE clientAtStart;
        AnchorPoint topLeft;
        AnchorPoint bottomRight;
    };
    std::vector<Anchor> m_anchors;
};

} // namespace ui
