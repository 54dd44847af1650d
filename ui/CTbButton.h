// CTbButton: one toolbar button with its caption under the icon. Captions of
// two words given on two lines ("Windows\nApps") keep their line break as a
// blank; the toolbar shows up to two text rows.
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
        for (wchar_t &c : m_caption)
            if (c == L'\n' || c == L'\r')
                c = L' ';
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

private:
    int m_command;
    int m_image;
    std::wstring m_caption;
    BYTE m_style;
};

} // namespace ui
