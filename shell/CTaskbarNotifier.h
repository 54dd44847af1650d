// CTaskbarNotifier: a small skinned pop-up that slides out of the screen
// edge where the taskbar is, shows a short text for a few seconds and slides
// back. A click posts WM_USER + 123 to the owner.
#pragma once
#include "ui/CustomWindow.h"
#include <string>

class CTaskbarNotifier : public ui::CCustomWindow {
public:
    enum State { Hidden = 0, Appearing = 1, Waiting = 2, Disappearing = 3 };
    enum Direction { Down = 1, Right = 2, Left = 3, Up = 4 };
    static const int SkinResource = 11105;
    static const UINT ClickMessage = WM_USER + 123;

    ~CTaskbarNotifier() override;
    bool Create(HWND parent);
    bool SetSkin();
    void SetTextFont();
    void SetTextColor();
    void SetTextRect(const RECT &rect);
    void Show(const std::wstring &text);

    // Read by tests.
    State GetState() const { return m_state; }
    Direction GetDirection() const { return m_direction; }
    int GetAppearInterval() const { return m_appearInterval; }
    int GetSkinWidth() const { return m_skinWidth; }
    int GetSkinHeight() const { return m_skinHeight; }
    POINT GetStartPosition() const { return {m_startX, m_startY}; }
    const std::wstring &GetCurrentText() const { return m_text; }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void FindSlide(const RECT &work);
    void OnTimer(UINT_PTR id);
    void Place();
    void Redraw();
    void Paint();

    HWND m_parent = nullptr;
    HFONT m_normalFont = nullptr, m_hoverFont = nullptr;
    HBITMAP m_skin = nullptr;
    int m_skinWidth = 0, m_skinHeight = 0;
    RECT m_textRect = {};
    COLORREF m_normalColor = RGB(0, 0, 0), m_hoverColor = RGB(0, 0, 200);
    HCURSOR m_hand = nullptr;
    bool m_hover = false;
    std::wstring m_text;
    int m_appearTime = 0, m_waitTime = 0, m_disappearTime = 0;
    int m_appearInterval = 0, m_disappearInterval = 0;
    int m_startX = 0, m_startY = 0, m_x = 0, m_y = 0;
    Direction m_direction = Up;
    const int m_step = 2;
    State m_state = Hidden;
    HWND m_previousForeground = nullptr;
};
