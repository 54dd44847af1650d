#include "ui/COurExtHyperLinkButton.h"
#include <shellapi.h>

namespace ui {

bool COurExtHyperLinkButton::OpenTarget() const
{
    if (m_target.empty())
        return false;
    auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(GetDesktopWindow(), L"open", m_target.c_str(), nullptr, nullptr, SW_SHOW));
    return r > 32;
}

bool COurExtHyperLinkButton::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == WM_REFLECTED_COMMAND && HIWORD(w) == BN_CLICKED) {
        OpenTarget();
        result = 0;
        return true;
    }
    return false;
}

} // namespace ui
