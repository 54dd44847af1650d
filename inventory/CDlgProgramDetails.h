// CDlgProgramDetails: the page of the main frame's description bar that
// shows the selected program's date, size, version, company and links.
#pragma once

#include "inventory/CInstalledAppData.h"
#include "ui/Dialog.h"

#include <string>

class CUninstallerDefDlg;

// The details of the selected program.
class CDlgProgramDetails : public ui::CDialog
{
public:
    explicit CDlgProgramDetails(CUninstallerDefDlg& owner) : m_owner(owner) {}
    ~CDlgProgramDetails() override;
    bool CreatePage(HWND parent);
    // None: the page shows nothing.
    void ShowProgram(const CInstalledAppData* record);
    void ApplyLanguageTexts();
    // The shown value of a control id, empty when hidden.
    std::wstring ShownValue(int id) const;

    enum : int
    {
        DET_ICON = 10203, DET_COMPANY_LABEL = 10204, DET_COMPANY = 10205, DET_DATE_LABEL = 10206,
        DET_DATE = 10207, DET_SIZE_LABEL = 10208, DET_SIZE = 10209, DET_VERSION_LABEL = 10210,
        DET_VERSION = 10211, DET_HELP_LABEL = 10212, DET_HELP = 10213, DET_UPDATE_LABEL = 10214,
        DET_UPDATE = 10215,
    };

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    void ShowPair(int label, int value, const std::wstring& text, bool link);
    CUninstallerDefDlg& m_owner;
    HICON m_icon = nullptr;
    std::wstring m_helpLink, m_updateLink;
};

