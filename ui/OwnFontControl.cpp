#include "ui/OwnFontControl.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace ui {

COwnFontControl::COwnFontControl()
    : m_font(CKajuExtPaintManagerOffice2010_R2_Silver::Instance().CreateLargerFont(DpiFactor))
{
}

COwnFontControl::~COwnFontControl()
{
    DeleteObject(m_font);
}

void COwnFontControl::Attach(HWND control)
{
    CWindow::Attach(control);
    SetFont(m_font);
}

} // namespace ui
