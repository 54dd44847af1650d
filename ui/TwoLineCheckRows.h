// CTwoLineCheckRows: a report list's rows drawn as two-line check cells: the
// row's check box, its icon and two lines of text (a bold title, then a plain
// description), each row as high as the caller asks. The list keeps the
// check boxes, selection and hit testing; this class only draws the rows.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>

namespace ui {

// The text a two-line cell holds: "\r\n", the first line, "\r\n", the second.
std::wstring TwoLineCellText(const std::wstring &first, const std::wstring &second);
// Its two lines; a text without a line break is all first line.
void SplitTwoLineCellText(const std::wstring &text, std::wstring &first, std::wstring &second);

class CTwoLineCheckRows {
public:
    CTwoLineCheckRows() = default;
    CTwoLineCheckRows(const CTwoLineCheckRows &) = delete;
    CTwoLineCheckRows &operator=(const CTwoLineCheckRows &) = delete;
    ~CTwoLineCheckRows();

    // `icons` holds the rows' icons by their item image index (not owned);
    // every row becomes `rowHeight` pixels high. The list needs
    // LVS_SHAREIMAGELISTS: the image lists stay with their owners.
    bool Attach(HWND list, HIMAGELIST icons, int rowHeight);
    // NM_CUSTOMDRAW of the list; the notification's result.
    LRESULT OnCustomDraw(const NMLVCUSTOMDRAW &draw) const;

private:
    void DrawRow(HDC dc, int item) const;
    HWND m_list = nullptr;
    HIMAGELIST m_icons = nullptr;
    HIMAGELIST m_rowHeight = nullptr;
    mutable HFONT m_bold = nullptr;
};

} // namespace ui
