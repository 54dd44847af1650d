/*
 * Measures and draws toolbar captions in the theme's normal font. DrawCaption places the text from
 * the same CaptionSize and CaptionArea that callers can use for layout, so reserved space and
 * drawing agree.
 */
#include "ui/CTbButton.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include <algorithm>

namespace ui {

namespace {

// Two lines of tall and deep letters: the height every caption area has.
const wchar_t kReferenceText[] = L"AapqWZz\nAapqWZz";

SIZE MeasureText(HDC dc, const wchar_t *text)
{
    HGDIOBJ old = SelectObject(dc, CKajuExtPaintManagerOffice2010_R2_Silver::Instance().NormalFont());
    RECT r = {0, 0, 0, 0};
    // DT_CALCRECT draws nothing and only grows the rectangle, one line height per line of text.
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    return {r.right - r.left, r.bottom - r.top};
}

} // namespace

SIZE CTbButton::CaptionSize(HDC dc, const std::wstring &caption)
{
    SIZE s = MeasureText(dc, caption.c_str());
    return {s.cx + 6, s.cy};
}

SIZE CTbButton::CaptionArea(HDC dc, const std::wstring &caption)
{
    SIZE own = CaptionSize(dc, caption), reference = MeasureText(dc, kReferenceText);
    // The height never falls below the two reference lines, so one-line captions reserve as much
    // as two-line ones.
    return {std::max(own.cx, reference.cy), std::max(own.cy, reference.cy)};
}

void CTbButton::DrawCaption(HDC dc, const RECT &button, const std::wstring &caption, bool pressed, bool enabled)
{
    if (caption.empty())
        return;
    SIZE own = CaptionSize(dc, caption), area = CaptionArea(dc, caption);
    RECT r = button;
    InflateRect(&r, -3, -3);
    r.top = r.bottom - area.cy;
    int width = r.right - r.left;
    // Centres short captions in the area: with 30 reserved and a text height of 15, the text moves
    // down by 7; a full two-line caption does not move.
    OffsetRect(&r, 0, (area.cy - own.cy) / 2);
    if (pressed)
        OffsetRect(&r, 1, 1);
    // DrawTextW clips to the rectangle, so it is widened to the right when the text needs more
    // room than the button gives.
    r.right = r.left + std::max<int>(width, own.cx);
    HGDIOBJ old = SelectObject(dc, CKajuExtPaintManagerOffice2010_R2_Silver::Instance().NormalFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // No DT_SINGLELINE: a line feed starts a new line.
    DrawTextW(dc, caption.c_str(), -1, &r, DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

} // namespace ui
