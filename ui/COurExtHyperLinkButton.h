// COurExtHyperLinkButton: a button that opens its link target when clicked
// (no message on failure; the link keeps its colour).
#pragma once
#include "ui/SubclassedWindow.h"
#include <string>

namespace ui {

class COurExtHyperLinkButton : public CSubclassedWindow {
public:
    bool Attach(HWND button) { return Subclass(button); }
    void SetTarget(const std::wstring &target) { m_target = target; }
    const std::wstring &GetTarget() const { return m_target; }
    // ShellExecuteW "open" of the target; true when the shell accepted it.
    bool OpenTarget() const;

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    std::wstring m_target;
};

} // namespace ui
