// CThemedCaption: paints a window's caption in the theme (background, icon,
// centred title) with the theme's own minimize, maximize/restore and close
// buttons, and answers hit-testing and clicks on those buttons. The window
// passes its messages to OnMessage first. In high-contrast schemes (button
// face pure black or white) the system's caption stays.
#pragma once
#include <windows.h>

namespace ui {

class CThemedCaption {
public:
    void Attach(HWND window) { m_hwnd = window; }
    // True when the message was handled, with the result in `result`.
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result);

    // In window coordinates.
    RECT CaptionRect() const;
    void ButtonRects(RECT &close, RECT &maximize, RECT &minimize) const;
    // HTCLOSE, HTMAXBUTTON, HTMINBUTTON or HTNOWHERE for a screen point.
    int ButtonAt(POINT screen) const;
    static bool IsHighContrast();

private:
    void Paint() const;
    void PaintButtons(HDC dc, const RECT &caption) const;
    int StateOf(int button) const;
    void SetHot(int button);
    HWND m_hwnd = nullptr;
    bool m_active = true;
    int m_hot = HTNOWHERE;
    int m_pressed = HTNOWHERE;
    bool m_pressedInside = false;
    bool m_trackingLeave = false;
};

} // namespace ui
