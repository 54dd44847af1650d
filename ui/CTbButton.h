// CTbButton: one toolbar button with its caption under the icon. A line feed
// in the caption starts a second line ("Windows\nApps"); every button with a
// caption reserves two lines. The toolbar draws face and icon, the caption is
// drawn here (CToolBar::UseOwnCaptions and OnCustomDraw).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>

namespace ui {

class CTbButton {
public:
    CTbButton(int command, int image, const std::wstring &caption, BYTE style = BTNS_BUTTON)
        : m_command(command), m_image(image), m_caption(caption), m_style(style)
    {
    }
    static CTbButton Separator() { return CTbButton(0, I_IMAGENONE, L"", BTNS_SEP); }

    int Command() const { return m_command; }
    const std::wstring &Caption() const { return m_caption; }
    // The TBBUTTON to insert; valid while this object lives.
    TBBUTTON ToTbButton() const
    {
        TBBUTTON b = {};
        b.iBitmap = m_image;
        b.idCommand = m_command;
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = m_style;
        b.iString = m_caption.empty() ? -1 : reinterpret_cast<INT_PTR>(m_caption.c_str());
        return b;
    }

    // Size of the caption itself: text width + 6, text height (theme's normal font).
    static SIZE CaptionSize(HDC dc, const std::wstring &caption);
    // The area every caption gets: at least two lines of the reference text.
    static SIZE CaptionArea(HDC dc, const std::wstring &caption);
    // Draws the caption centred in the lower part of the button rectangle.
    static void DrawCaption(HDC dc, const RECT &button, const std::wstring &caption, bool pressed, bool enabled);

private:
    int m_command;
    int m_image;
    std::wstring m_caption;
    BYTE m_style;
};

} // namespace ui
