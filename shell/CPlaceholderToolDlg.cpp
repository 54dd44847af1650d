/*
 * Fills a tool's tab with one centred label, and uses the host to keep the frame in step with that
 * tab. CaptionText supplies the wording for the label, the description bar and the tab title, so a
 * language change only has to run ReloadTexts. The host is looked up at each call, and a null host
 * skips the frame updates.
 */
#include "shell/CPlaceholderToolDlg.h"
#include "shell/CToolHost.h"
#include "shell/ShellCoreLink.h"

namespace {
const int kLabelId = 1000;
}

bool CPlaceholderToolDlg::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 300, 200);
}

std::wstring CPlaceholderToolDlg::CaptionText() const
{
    return m_pLangTexts ? m_pLangTexts->GetLangText(m_info.captionTextId)
                        : CIniData::LoadStringTableText(m_info.captionTextId);
}

bool CPlaceholderToolDlg::OnInit()
{
    HWND label = CreateWindowExW(0, L"STATIC", CaptionText().c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 20, 580,
                                 24, m_hwnd, (HMENU)(INT_PTR)kLabelId, nullptr, nullptr);
    ::SendMessageW(label, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    AddAnchor(kLabelId, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    return true;
}

void CPlaceholderToolDlg::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->SetDescription(CaptionText());
    host->SetCurrentView(this);
    // Toolbar tools select the command of the icon size in use, and the programs tool clears the
    // selection with -1. For other tools the selected command stays as it was.
    if (IsToolsToolbarTool(ToolIndexOfCommand(m_info.largeCommand))) {
        bool small = ReadSettingWithDefault(L"View\\", L"Small Icons", 0) != 0;
        host->SetSelectedToolCommand(small ? m_info.smallCommand : m_info.largeCommand);
    } else if (m_info.largeCommand == ToolWindowTable[ToolPrograms].largeCommand) {
        host->SetSelectedToolCommand(-1);
    }
}

void CPlaceholderToolDlg::OnViewClosed()
{
    // A tab closed in the background must not remove the view of another tool.
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}

void CPlaceholderToolDlg::ReloadTexts()
{
    ::SetDlgItemTextW(m_hwnd, kLabelId, CaptionText().c_str());
    if (CToolHost *host = CToolHost::MainHost()) {
        // The description bar belongs to the current view, while the title belongs to this tab and
        // changes even in the background.
        if (host->GetCurrentView() == this)
            host->SetDescription(CaptionText());
        host->SetToolTitle(this, CaptionText());
    }
}
