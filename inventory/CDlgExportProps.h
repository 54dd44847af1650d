// CDlgExportProps: the column chooser of the program list export. Its check
// states live in Uninstaller\Export\; Export asks for the file name.
#pragma once

#include "ui/Dialog.h"

#include <string>
#include <vector>

class CIniData;

class CDlgExportProps : public ui::CDialog
{
public:
    // kind: 1 text, 2 HTML.
    CDlgExportProps(const CIniData* texts, int kind) : m_texts(texts), m_kind(kind) {}
    // True when the user chose columns and a file.
    bool Run(HWND owner);
    const std::wstring& Path() const { return m_path; }
    const std::vector<std::wstring>& ChosenColumns() const { return m_chosen; }

    // The eight setting names, in column order.
    static const wchar_t* const ColumnSettings[8];
    // The current-language names of the checked columns (default: all).
    static std::vector<std::wstring> StoredChoice(const CIniData* texts);

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    bool AskFileName();
    const CIniData* m_texts;
    int m_kind;
    std::wstring m_path;
    std::vector<std::wstring> m_chosen;
};
