// CPlaceholderToolDlg: the tab of a tool whose own window is not part of
// this build: it shows the tool's caption and takes part in the tool-window
// calls like any tool (description, current view, selected command).
#pragma once
#include "shell/CZNResizableDialog.h"
#include "shell/ToolWindowTable.h"
#include <string>

class CPlaceholderToolDlg : public CZNResizableDialog {
public:
    explicit CPlaceholderToolDlg(const ToolWindowInfo &info) : m_info(info) {}

    bool CreateTool(HWND parent, int templateId) override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void ReloadTexts() override;
    std::wstring CaptionText() const;

protected:
    bool OnInit() override;

private:
    const ToolWindowInfo &m_info;
};
