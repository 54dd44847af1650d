// CDlgMainOptions: the modal options dialog. A list of categories on the
// left picks one page on the right; OK applies every page in list order,
// Cancel writes nothing. The pages and their lists are in OptionPages.h and
// OptionListTabs.h; what they store is in OptionsSettings.h.
#pragma once

#if !KAJU_HELPER_BUILD

#include "core/OptionsSettings.h"
#include "ui/CIconListBox.h"
#include "ui/ResizableDialog.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

class CIniData;

// What the opener hands the dialog.
struct OptionsContext
{
    HWND mainWindow = nullptr;        // gets the pages' messages; null: none sent
    CIniData* texts = nullptr;        // the application's language texts
    bool settingsSwitch = false;      // run from "/settings": no relabelling
    std::function<void()> reloadTexts; // relabels the main window after a language change
    options::HelperControl* helper = nullptr; // null: the system's scheduler and processes
    bool helperPage = true;           // Windows 7 and later
    bool paidEdition = false;         // the paid edition is installed: no helper of ours
};

class COptionPage;

class CDlgMainOptions : public ui::CResizableDialog
{
public:
    explicit CDlgMainOptions(const OptionsContext& context);
    ~CDlgMainOptions() override;

    // Runs modally; IDOK or IDCANCEL.
    INT_PTR Run(HWND owner);

    struct OptionsCategory
    {
        int iconId;
        int textNumber;
        std::wstring text;
        COptionPage* page;
    };
    const std::vector<OptionsCategory>& Categories() const { return m_categories; }

    // Dialog controls.
    enum : int { IDC_LINE = 12002, IDC_CATEGORIES = 12003, IDC_PAGE_FRAME = 12004 };

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void CreatePages();
    void BuildCategories();
    void FillCategoryList();
    void OnCategoryChanged();

    OptionsContext m_context;
    ui::CIconListBox m_list;
    std::vector<OptionsCategory> m_categories;
};

// Opens the dialog with the context; IDOK or IDCANCEL.
INT_PTR ShowOptionsDialog(HWND owner, const OptionsContext& context);

#endif
