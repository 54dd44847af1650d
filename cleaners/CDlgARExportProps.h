// CDlgARExportProps: the "Export" dialog of the autostart manager: the user
// checks the columns to export (kept in the settings) and picks the output
// file in a save dialog.
#pragma once
#include "ui/ReportGrid.h"
#include "ui/ResizableDialog.h"
#include <string>
#include <vector>

class CIniData;

// The six column choices of AutoRunManager\Export\ (1 when missing, then written).
std::vector<bool> LoadExportColumnChoice();
void SaveExportColumnChoice(const std::vector<bool> &checked);

class CDlgARExportProps : public ui::CResizableDialog {
public:
    enum : int { IDC_LABEL = 5432, IDC_COLUMNS = 5438, IDC_EXPORT = 5431 };

    // format: 1 text, 2 HTML.
    CDlgARExportProps(const CIniData *texts, int format) : m_texts(texts), m_format(format) {}
    // True when the user chose columns and a file.
    bool Run(HWND owner);
    const std::wstring &OutputPath() const { return m_outputPath; }
    const std::vector<std::wstring> &ChosenCaptions() const { return m_chosen; }
    // The checks of the column list, in row order.
    std::vector<bool> ColumnChecks() const;
    void SetColumnChecks(const std::vector<bool> &checked);
    // Export button: saves the choice; false (after the warning) when no
    // column is checked.
    bool TakeColumnChoice();

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    std::wstring Text(int number) const;
    bool AskOutputPath();

    const CIniData *m_texts;
    int m_format;
    std::wstring m_outputPath;
    std::vector<std::wstring> m_chosen;
    ui::CReportGrid m_columns;
};
