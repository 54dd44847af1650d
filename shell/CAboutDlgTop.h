// CAboutDlgTop: the About box's page: program icon, name and version, the
// legal notice, the licence and the link to the maker's web site.
#pragma once
#include "ui/COurExtHyperLinkButton.h"
#include "ui/ResizableDialog.h"
#include <string>

class CIniData;

class CAboutDlgTop : public ui::CResizableDialog {
public:
    enum { IdIcon = 11098, IdName = 11099, IdLegal = 11100, IdLink = 11101, IdRights = 11102,
           IdLicenseCaption = 11145, IdLicense = 11146 };
    ~CAboutDlgTop() override;
    CIniData *m_pLangTexts = nullptr;
    bool CreatePage(HWND parent);
    const std::wstring &GetLinkTarget() const { return m_link.GetTarget(); }

protected:
    bool OnInit() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    std::wstring Text(int id) const;
    ui::COurExtHyperLinkButton m_link;
    HICON m_icon = nullptr;
};
