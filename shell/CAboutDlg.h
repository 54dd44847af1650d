// CAboutDlg: the About box: its page (CAboutDlgTop) over a hidden
// placeholder, and the OK button.
#pragma once
#include "shell/CAboutDlgTop.h"

class CAboutDlg : public ui::CResizableDialog {
public:
    enum { IdPlaceholder = 11128 };
    CIniData *m_pLangTexts = nullptr;
    INT_PTR DoModal(HWND owner);
    CAboutDlgTop &GetPage() { return m_page; }

protected:
    bool OnInit() override;

private:
    CAboutDlgTop m_page;
};
