// The pages of the options dialog and their tabs. Each page is a child
// dialog built in code; it reads its settings when it opens and writes them
// in OnApply. The values and their rules live in OptionsSettings.h.
#pragma once

#if !KAJU_HELPER_BUILD

#include "core/CDlgMainOptions.h"
#include "core/OptionsSettings.h"
#include "ui/COurExtHyperLinkButton.h"
#include "ui/ReportGrid.h"
#include "ui/ResizableDialog.h"
#include "ui/TabContainer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CIniData;

namespace optui {

// The language text of a number; the string table, then `fallback` answer
// when the language file has none.
std::wstring Text(const CIniData* texts, int number, LPCWSTR fallback);
// A child control placed in dialog units of its parent, with the parent's font.
HWND AddControl(HWND parent, LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, int x, int y, int cx, int cy,
                DWORD exStyle = 0);
void SetCheck(HWND parent, int id, bool on);
bool GetCheck(HWND parent, int id);

} // namespace optui

// Base of the pages and tabs: a child dialog of its owner, filling the rect.
class COptionPage : public ui::CResizableDialog
{
public:
    COptionPage(const OptionsContext& context) : m_context(context) {}
    ~COptionPage() override = default;
    // Creates the hidden child window, `cx` x `cy` dialog units.
    bool CreatePage(HWND parent, short cx, short cy);
    virtual void OnApply() {}
    virtual bool OnPageEnter() { return true; }
    virtual void OnPageCancel() {}

protected:
    std::wstring Text(int number, LPCWSTR fallback) const { return optui::Text(m_context.texts, number, fallback); }
    // Check boxes for a table of switches, one below the other from y.
    void AddSwitches(const std::vector<options::SwitchSetting>& table, int x, int y, int width, int step);
    void ShowSwitches(const std::vector<options::SwitchSetting>& table, const options::SwitchStates& states) const;
    options::SwitchStates SwitchesShown(const std::vector<options::SwitchSetting>& table) const;
    void OnFinalMessage() override {}

    const OptionsContext& m_context;
};

// ---------------------------------------------------------------- lists

// What one list of patterns, paths or keys is, and how its rows look.
struct OptionListSpec
{
    enum Kind { RegistryKeys, ExcludedFolders, JunkMasks, JunkExclusions, IncludedFolders };
    Kind kind;
    LPCWSTR section;
    int gridId, addId, removeId, defaultId; // defaultId 0: no Set Default
    int columnText;
    LPCWSTR columnFallback;
    int columnWidth;
};

// One list in a tab: its grid and buttons, its rows and their storage.
class COptionList
{
public:
    COptionList(const OptionListSpec& spec, const OptionsContext& context) : m_spec(spec), m_context(context) {}
    // Grid at x,y (dialog units) of cx,cy; the buttons in a column right of it.
    void Create(HWND page, int x, int y, int cx, int cy);
    void Load();
    void Save() const;
    // TRUE when the command was one of this list's buttons.
    bool OnCommand(int id);
    bool OnNotify(NMHDR* header);

    const OptionListSpec& Spec() const { return m_spec; }
    ui::CReportGrid& Grid() { return m_grid; }
    std::vector<PatternEntry> Rows() const;
    std::vector<std::wstring> RowTexts() const;
    int Selected() const;
    void HideDefaultButton() const;

private:
    void FillRows(const std::vector<PatternEntry>& rows);
    void AppendRow(const PatternEntry& row);
    void SetRowText(int index, const std::wstring& text);
    void OnAdd();
    void OnRemove();
    void OnSetDefault();
    void UpdateButtons() const;
    // A new text from the picker or the list's entry dialog; empty when none.
    std::wstring AskText(bool edit, const std::wstring& current);
    bool Checked(DWORD flags) const;
    DWORD FlagsOf(int index) const;
    int IconOf(const std::wstring& text, std::wstring* typeName);
    void FitColumns() const;

    OptionListSpec m_spec;
    const OptionsContext& m_context;
    HWND m_page = nullptr;
    ui::CReportGrid m_grid;
    PatternEntry m_logsFolder; // the folder list's only default
    HIMAGELIST m_images = nullptr;
    std::map<int, int> m_iconIndex; // system icon index -> index in m_images
};

// A tab of one or two lists (and, on the junk General tab, two switches).
class COptionListTab : public COptionPage
{
public:
    COptionListTab(const OptionsContext& context, std::vector<OptionListSpec> specs,
                   const std::vector<options::SwitchSetting>* switches = nullptr);
    void OnApply() override;
    COptionList& List(size_t i) { return *m_lists[i]; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    std::vector<std::unique_ptr<COptionList>> m_lists;
    const std::vector<options::SwitchSetting>* m_switches;
};

// A page that holds tabs.
class COptionTabsPage : public COptionPage
{
public:
    using COptionPage::COptionPage;
    void OnApply() override;
    ui::CTabContainer& Tabs() { return m_tabs; }
    COptionPage* Tab(size_t i) const { return m_pages[i].get(); }

protected:
    bool OnInit() override;
    // Adds the tab pages (after the container exists).
    virtual void CreateTabs() = 0;
    void AddTab(std::unique_ptr<COptionPage> page, const std::wstring& title);

private:
    ui::CTabContainer m_tabs;
    std::vector<std::unique_ptr<COptionPage>> m_pages;
};

// ---------------------------------------------------------------- pages

class COptionsGeneral : public COptionPage
{
public:
    using COptionPage::COptionPage;
    void OnApply() override;
    enum : int { IDC_LANGUAGE = 12006, IDC_TRANSLATOR_LABEL = 12007, IDC_GROUP = 12022, IDC_TRANSLATOR = 12023 };

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    void FillLanguageList();
    std::wstring m_currentLanguage;
    std::vector<options::LanguageFile> m_files;
};

class COptionsHelper : public COptionPage
{
public:
    using COptionPage::COptionPage;
    void OnApply() override;
    enum : int { IDC_GROUP = 21177, IDC_OFFERS = 21178, IDC_UPDATES = 21179, IDC_LEFTOVERS = 21180,
                 IDC_ENABLED = 21181 };

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    void EnableNotificationBoxes(bool state, bool setChecks) const;
};

class COptionsView_BaseTab : public COptionPage
{
public:
    using COptionPage::COptionPage;
    void OnApply() override;
    enum : int { IDC_GROUP = 12017, IDC_RESET_PANELS = 12038, IDC_RESET_GRIDS = 12039 };

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    void Report(bool ok) const;
    options::SwitchStates m_opened;
    ui::COurExtHyperLinkButton m_resetPanels, m_resetGrids;
};

class COptionsUninstaller_General : public COptionPage
{
public:
    using COptionPage::COptionPage;
    void OnApply() override;

protected:
    bool OnInit() override;

private:
    options::SwitchStates m_opened;
};

class COptionsUninstaller_BaseTab : public COptionTabsPage
{
public:
    using COptionTabsPage::COptionTabsPage;

protected:
    void CreateTabs() override;
};

class COptionsJunkFiles_BaseTab : public COptionTabsPage
{
public:
    using COptionTabsPage::COptionTabsPage;

protected:
    void CreateTabs() override;
};

// The list specifications of the five lists.
extern const OptionListSpec RegistryExclusionsList;
extern const OptionListSpec FolderExclusionsList;
extern const OptionListSpec JunkMasksList;
extern const OptionListSpec JunkExclusionsList;
extern const OptionListSpec JunkIncludeList;

#endif
