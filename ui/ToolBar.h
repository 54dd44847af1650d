// CToolBar: the toolbar common control; one method per message. Labels show
// under the icons (the control's default layout); with UseOwnCaptions they
// are CTbButton captions of up to two lines.
#pragma once
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/CTbButton.h"
#include "ui/Dpi.h"
#include "ui/Window.h"
#include <commctrl.h>
#include <algorithm>
#include <string>

namespace ui {

// Most methods here turn one call into one TB_ message and return the control's answer, so the
// control keeps the button state and this class keeps just a font. A parameter called `index` is a
// position in the bar, while `command` is a button's idCommand; CommandToIndex converts the second
// into the first. For captions of its own, UseOwnCaptions switches the control's label drawing off
// and OnCustomDraw then paints the text, which it reads back from the control with GetButtonText.
class CToolBar : public CWindow {
public:
    using CWindow::CWindow;
    // A control does not take ownership of a font it is given, so the measuring font is deleted
    // here.
    ~CToolBar() override
    {
        if (m_measureFont)
            DeleteObject(m_measureFont);
    }

    bool Create(HWND parent, int id, DWORD style)
    {
        m_hwnd = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                                   (HMENU)(INT_PTR)id, ::GetModuleHandleW(nullptr), nullptr);
        // The control learns from this size which layout of TBBUTTON its caller uses, so it has to
        // be sent before the first button is added.
        if (m_hwnd)
            SendMsg(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
        return m_hwnd != nullptr;
    }
    HIMAGELIST SetImageList(HIMAGELIST list) const { return (HIMAGELIST)SendMsg(TB_SETIMAGELIST, 0, (LPARAM)list); }
    DWORD SetExtendedStyle(DWORD style) const { return (DWORD)SendMsg(TB_SETEXTENDEDSTYLE, 0, style); }
    bool SetMaxTextRows(int rows) const { return SendMsg(TB_SETMAXTEXTROWS, rows) != 0; }
    bool SetButtonSize(int cx, int cy) const { return SendMsg(TB_SETBUTTONSIZE, 0, MAKELPARAM(cx, cy)) != 0; }

    bool InsertButton(int index, const TBBUTTON &b) const { return SendMsg(TB_INSERTBUTTONW, index, (LPARAM)&b) != 0; }
    bool AddButton(const TBBUTTON &b) const { return SendMsg(TB_ADDBUTTONSW, 1, (LPARAM)&b) != 0; }
    bool DeleteButton(int index) const { return SendMsg(TB_DELETEBUTTON, index) != 0; }
    int GetButtonCount() const { return (int)SendMsg(TB_BUTTONCOUNT); }
    bool GetButton(int index, TBBUTTON *b) const { return SendMsg(TB_GETBUTTON, index, (LPARAM)b) != 0; }
    // The control answers -1 when no button has this command.
    int CommandToIndex(int command) const { return (int)SendMsg(TB_COMMANDTOINDEX, command); }
    bool CheckButton(int command, bool check) const { return SendMsg(TB_CHECKBUTTON, command, check) != 0; }
    bool IsButtonChecked(int command) const { return SendMsg(TB_ISBUTTONCHECKED, command) != 0; }
    bool EnableButton(int command, bool enable) const { return SendMsg(TB_ENABLEBUTTON, command, enable) != 0; }
    bool IsButtonEnabled(int command) const { return SendMsg(TB_ISBUTTONENABLED, command) != 0; }
    bool SetButtonText(int command, const wchar_t *text) const
    {
        TBBUTTONINFOW bi = {};
        bi.cbSize = sizeof(bi);
        bi.dwMask = TBIF_TEXT;
        // The structure serves both reading and writing and so has a non-const pointer; setting a
        // text only reads through it.
        bi.pszText = const_cast<wchar_t *>(text);
        return SendMsg(TB_SETBUTTONINFOW, command, (LPARAM)&bi) != 0;
    }
    std::wstring GetButtonText(int command) const
    {
        // The buffer starts out empty, so a command without a button gives an empty string. It has
        // room for 255 characters and the terminator.
        wchar_t buffer[256] = L"";
        TBBUTTONINFOW bi = {};
        bi.cbSize = sizeof(bi);
        bi.dwMask = TBIF_TEXT;
        bi.pszText = buffer;
        bi.cchText = 256;
        SendMsg(TB_GETBUTTONINFOW, command, (LPARAM)&bi);
        return buffer;
    }
    bool GetItemRect(int index, RECT *r) const { return SendMsg(TB_GETITEMRECT, index, (LPARAM)r) != 0; }
    // Each button as wide as its own picture or caption (whichever is wider,
    // plus its drop-down arrow) rather than all as wide as the widest caption,
    // so that a full bar still fits a window of the default width.
    void FitButtonsToCaptions() const
    {
        // Without an image list both sizes stay 0, and the width then comes from the padding and
        // the caption alone.
        int imageWidth = 0, imageHeight = 0;
        ImageList_GetIconSize((HIMAGELIST)SendMsg(TB_GETIMAGELIST), &imageWidth, &imageHeight);
        const bool arrows = (SendMsg(TB_GETEXTENDEDSTYLE) & TBSTYLE_EX_DRAWDDARROWS) != 0;
        HDC dc = GetDC(m_hwnd);
        for (int i = 0; i < GetButtonCount(); ++i) {
            TBBUTTON b = {};
            // Separators keep the width they were given. They are also passed over because the
            // width is set by command id, which a separator need not have to itself.
            if (!GetButton(i, &b) || (b.fsStyle & BTNS_SEP))
                continue;
            // Example, with ScaleByDpi leaving its values unchanged: a 32-pixel image asks for 48
            // and a 60-pixel caption for 70, so the button gets 70, or 84 with a drop-down arrow.
            int width = imageWidth + ScaleByDpi(16);
            const std::wstring caption = GetButtonText(b.idCommand);
            if (!caption.empty())
                width = (std::max)(width, static_cast<int>(CTbButton::CaptionSize(dc, caption).cx) + ScaleByDpi(10));
            // The arrow stands beside the picture and caption, so its room is added after the
            // wider of the two has been chosen.
            if (arrows && (b.fsStyle & (BTNS_DROPDOWN | BTNS_WHOLEDROPDOWN)))
                width += ScaleByDpi(14);
            TBBUTTONINFOW bi = {};
            bi.cbSize = sizeof(bi);
            // Only the width is marked as valid, which leaves the button's text, image and state
            // alone.
            bi.dwMask = TBIF_SIZE;
            bi.cx = static_cast<WORD>(width);
            SendMsg(TB_SETBUTTONINFOW, b.idCommand, (LPARAM)&bi);
        }
        ReleaseDC(m_hwnd, dc);
    }
    void AutoSize() const { SendMsg(TB_AUTOSIZE); }

    // The control measures its labels with a font as tall as a two-line
    // caption area and draws none itself (DT_CALCRECT only measures); the
    // parent passes NM_CUSTOMDRAW to OnCustomDraw, which draws the captions.
    void UseOwnCaptions()
    {
        HDC dc = GetDC(m_hwnd);
        SIZE area = CTbButton::CaptionArea(dc, L"");
        TEXTMETRICW tm = {};
        // The average character width is taken from the normal font, and the old font goes back
        // into the DC before it is released.
        HGDIOBJ old = SelectObject(dc, CKajuExtPaintManagerOffice2010_R2_Silver::Instance().NormalFont());
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(m_hwnd, dc);
        LOGFONTW lf = CKajuExtPaintManagerOffice2010_R2_Silver::Instance().NormalLogFont();
        // A positive lfHeight is the height of the whole character cell, so one line in this font
        // is as tall as the caption area: an area of 30 pixels gives a 30-pixel line. The width is
        // set explicitly because with 0 the font mapper would pick one to match the tall cell, and
        // the labels would measure too wide.
        lf.lfHeight = area.cy;
        lf.lfWidth = tm.tmAveCharWidth;
        if (m_measureFont)
            DeleteObject(m_measureFont);
        m_measureFont = CreateFontIndirectW(&lf);
        SetFont(m_measureFont, false);
        // The first argument names the flags to change and the second gives their values, so the
        // control's other text flags stay as they are.
        SendMsg(TB_SETDRAWTEXTFLAGS, DT_CALCRECT, DT_CALCRECT);
    }
    // Each stage asks for the next: the answer to CDDS_PREPAINT brings the item notifications, and
    // the answer to CDDS_ITEMPREPAINT brings the post-paint one. Without either answer no caption
    // would appear. The parent must hand the returned value back as the result of its WM_NOTIFY.
    LRESULT OnCustomDraw(const NMTBCUSTOMDRAW &cd) const
    {
        switch (cd.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYPOSTPAINT;
        case CDDS_ITEMPOSTPAINT:
            // The caption is drawn after the control has painted the button, so it lies on top of
            // the background. For a toolbar dwItemSpec is the command id, which is what
            // GetButtonText expects.
            CTbButton::DrawCaption(cd.nmcd.hdc, cd.nmcd.rc, GetButtonText(static_cast<int>(cd.nmcd.dwItemSpec)),
                                   (cd.nmcd.uItemState & CDIS_SELECTED) != 0,
                                   (cd.nmcd.uItemState & CDIS_DISABLED) == 0);
            return CDRF_DODEFAULT;
        }
        return CDRF_DODEFAULT;
    }

private:
    // Owned; null until UseOwnCaptions is called, which replaces it on a repeated call.
    HFONT m_measureFont = nullptr;
};

} // namespace ui
