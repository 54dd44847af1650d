// CDlgUninSameLocWarn: before an uninstall, the programs that share the
// program's install location, each with its icon, and the question whether
// to go on (their leftovers will be found too).
#pragma once

#include "inventory/CInstalledAppData.h"
#include "ui/Dialog.h"

#include <commctrl.h>

#include <string>
#include <vector>

class CIniData;

class CDlgUninSameLocWarn : public ui::CDialog
{
public:
    enum { IDC_RELATED_GRID = 5364, IDC_QUESTION = 5365, IDC_WARNING_ICON = 5366 };

    CDlgUninSameLocWarn(const CIniData* texts, const std::wstring& programName,
                        std::vector<const CInstalledAppData*> related)
        : m_texts(texts), m_programName(programName), m_related(std::move(related))
    {
    }
    ~CDlgUninSameLocWarn() override;
    // True when the user chose Yes.
    bool Run(HWND owner);
    // The dialog's caption, by which a test finds the open dialog.
    static std::wstring Caption(const CIniData* texts);

protected:
    bool OnInit() override;

private:
    HWND Make(const wchar_t* cls, DWORD style, int id, int x, int y, int cx, int cy, const std::wstring& text);
    void FillGrid(HWND grid);
    std::wstring Text(int number) const;

    const CIniData* m_texts;
    std::wstring m_programName;
    std::vector<const CInstalledAppData*> m_related;
    HIMAGELIST m_images = nullptr;
    HICON m_warning = nullptr;
};
