// COurExtHyperLinkButton: a button drawn as a link (its text underlined in
// the link colour on its parent's background, a hand over it) that opens its
// link target when clicked, unless its dialog handles the click itself (no
// message on failure; the link keeps its colour).
#pragma once
#include "ui/SubclassedWindow.h"
#include <string>

namespace ui {

class COurExtHyperLinkButton : public CSubclassedWindow {
public:
    // Makes the button owner-drawn; BS_CENTER centres the text, else it
    // starts at the left.
    bool Attach(HWND button);
    void SetTarget(const std::wstring &target) { m_target = target; }
    const std::wstring &GetTarget() const { return m_target; }
    // ShellExecuteW "open" of the target; true when the shell accepted it.
    bool OpenTarget() const;
    // The colour the text is drawn in.
    static COLORREF LinkColour() { return RGB(0, 0, 200); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void Draw(const DRAWITEMSTRUCT &item) const;
    std::wstring m_target;
};

} // namespace ui
