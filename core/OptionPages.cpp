/*
 * Builds the pages of the options dialog in code: OnInit places controls on an empty child dialog
 * and fills them from the settings, and OnApply reads them back and stores them. Check boxes are
 * driven by switch tables, where a state belongs to the table row with the same index. Pages with
 * tabs own their child pages and pass Apply on to them. Some pages keep the states they opened
 * with, so that Apply can tell what changed. The two reset buttons of the view page act at once,
 * without Apply.
 */
#if !KAJU_HELPER_BUILD

#include "core/OptionPages.h"

#include "core/CIniData.h"
#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "shell/WorkerSignals.h"
#include "ui/Dpi.h"

#include <tuple>

#include <windowsx.h>

namespace optui {

// Looks in the loaded language file first, then in the program's string table, and last takes the
// fallback. `texts` may be null, which skips the first step. A text found in the language file is
// used even if it is empty.
std::wstring Text(const CIniData* texts, int number, LPCWSTR fallback)
{
    std::wstring text;
    if (texts && texts->FindText(number, text))
        return text;
    text = CIniData::LoadStringTableText(number);
    return text.empty() ? std::wstring(fallback) : text;
}

// Takes dialog units, so the parent must be a dialog. Controls are created in call order, which is
// also their Tab key order.
HWND AddControl(HWND parent, LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, int x, int y, int cx, int cy,
                DWORD exStyle)
{
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(parent, &r);
    // MapDialogRect converted both corners, so the pixel size is their difference. For a child
    // window the menu argument carries the control id.
    HWND control = CreateWindowExW(exStyle, windowClass, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, parent, (HMENU)(INT_PTR)id,
                                   GetModuleHandleW(nullptr), nullptr);
    // A window made this way starts with the system font, so it is given the page's own.
    SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return control;
}

void SetCheck(HWND parent, int id, bool on)
{
    CheckDlgButton(parent, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool GetCheck(HWND parent, int id)
{
    return IsDlgButtonChecked(parent, id) == BST_CHECKED;
}

} // namespace optui

using namespace optui;

bool COptionPage::CreatePage(HWND parent, short cx, short cy)
{
    // DS_CONTROL and WS_EX_CONTROLPARENT make the page part of the dialog around it, so the Tab
    // key moves into its controls and out again.
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, cx, cy);
}

// Places one check box per table row, `step` dialog units apart. The table is needed just during
// the call, so a temporary one will do.
void COptionPage::AddSwitches(const std::vector<options::SwitchSetting>& table, int x, int y, int width, int step)
{
    for (const options::SwitchSetting& s : table) {
        AddControl(m_hwnd, L"BUTTON", Text(s.textNumber, s.text).c_str(), BS_AUTOCHECKBOX | WS_TABSTOP,
                   s.controlId, x, y, width, 10);
        y += step;
    }
}

void COptionPage::ShowSwitches(const std::vector<options::SwitchSetting>& table,
                               const options::SwitchStates& states) const
{
    // Stops at the shorter of the two, so a check box without a state stays as it was created.
    for (size_t i = 0; i < table.size() && i < states.size(); ++i)
        SetCheck(m_hwnd, table[i].controlId, states[i]);
}

// Gives one state per table row in table order, the order ShowSwitches expects.
options::SwitchStates COptionPage::SwitchesShown(const std::vector<options::SwitchSetting>& table) const
{
    options::SwitchStates states;
    for (const options::SwitchSetting& s : table)
        states.push_back(GetCheck(m_hwnd, s.controlId));
    return states;
}

// ---------------------------------------------------------------- tabs page

bool COptionTabsPage::OnInit()
{
    RECT client;
    GetClientRect(&client);
    m_tabs.Create(m_hwnd, 0, WS_VISIBLE);
    m_tabs.Move(client);
    AddAnchor(m_tabs.Handle(), ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    // Comes after the tab control is created and sized, because AddTab makes each page a child of
    // it.
    CreateTabs();
    m_tabs.SelectPage(0);
    return true;
}

// The page's window must exist before AddPage, which takes its handle. The page object then moves
// into m_pages, which keeps it alive for its window and for OnApply.
void COptionTabsPage::AddTab(std::unique_ptr<COptionPage> page, const std::wstring& title)
{
    // Tabs are a little smaller than the page that holds them.
    page->CreatePage(m_tabs.Handle(), 330, 235);
    m_tabs.AddPage(page->Handle(), title, -1, false);
    m_pages.push_back(std::move(page));
}

void COptionTabsPage::OnApply()
{
    // The windows of all tabs are made up front, so a tab the user never opened can be read and
    // saved too.
    for (auto& page : m_pages)
        page->OnApply();
}

// ---------------------------------------------------------------- General

bool COptionsGeneral::OnInit()
{
    AddControl(m_hwnd, L"BUTTON", Text(1101, L"Current Language:").c_str(), BS_GROUPBOX, IDC_GROUP, 7, 7, 328, 52);
    // The height of 120 includes the dropped-down list. The style has no sorting, since a position
    // in the list is also used as an index into m_files.
    AddControl(m_hwnd, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, IDC_LANGUAGE, 15, 20, 200, 120);
    AddControl(m_hwnd, L"STATIC", Text(16058, L"Translator:").c_str(), SS_LEFT, IDC_TRANSLATOR_LABEL, 15, 41, 50, 10);
    AddControl(m_hwnd, L"STATIC", L"", SS_LEFT, IDC_TRANSLATOR, 66, 41, 260, 10);
    AddSwitches(options::GeneralSwitches, 7, 70, 320, 16);
    FillLanguageList();
    ShowSwitches(options::GeneralSwitches, options::LoadSwitches(options::GeneralSwitches));
    return true;
}

void COptionsGeneral::FillLanguageList()
{
    ReadGeneralString(L"Language file", m_currentLanguage);
    m_files = options::FindLanguageFiles(GetExeFolder());
    HWND combo = GetItem(IDC_LANGUAGE);
    for (const options::LanguageFile& file : m_files)
        ComboBox_AddString(combo, file.language.c_str());
    // Without a match nothing is selected and the translator stays blank; OnApply then leaves the
    // language alone.
    int current = options::FindLanguageIndex(m_files, m_currentLanguage);
    if (current >= 0) {
        ComboBox_SetCurSel(combo, current);
        SetItemText(IDC_TRANSLATOR, m_files[current].translator);
    }
}

bool COptionsGeneral::OnCommand(int code, int id, HWND control)
{
    // Choosing a language just updates the translator's name. The choice takes effect in OnApply.
    if (id == IDC_LANGUAGE && code == CBN_SELCHANGE) {
        int index = ComboBox_GetCurSel(GetItem(IDC_LANGUAGE));
        if (index >= 0 && index < (int)m_files.size())
            SetItemText(IDC_TRANSLATOR, m_files[index].translator);
        return true;
    }
    return COptionPage::OnCommand(code, id, control);
}

void COptionsGeneral::OnApply()
{
    options::SaveSwitches(options::GeneralSwitches, SwitchesShown(options::GeneralSwitches));
    int index = ComboBox_GetCurSel(GetItem(IDC_LANGUAGE));
    // The switches are already saved here. Without a selection or without loaded texts there is no
    // language to apply.
    if (index < 0 || index >= (int)m_files.size() || !m_context.texts)
        return;
    // The texts are reloaded when the choice was applied, settingsSwitch is off and a callback is
    // set.
    if (options::ApplyLanguageChoice(GetExeFolder(), m_files[index].fileName, m_currentLanguage,
                                     *m_context.texts) &&
        !m_context.settingsSwitch && m_context.reloadTexts)
        m_context.reloadTexts();
}

// ---------------------------------------------------------------- Helper

bool COptionsHelper::OnInit()
{
    AddControl(m_hwnd, L"BUTTON", Text(20104, L"Enable Kaju Uninstaller Helper").c_str(),
               BS_AUTOCHECKBOX | WS_TABSTOP, IDC_ENABLED, 7, 7, 320, 10);
    AddControl(m_hwnd, L"BUTTON", Text(20100, L"Show special offers of Kaju Uninstaller Pro").c_str(),
               BS_AUTOCHECKBOX | WS_TABSTOP, IDC_OFFERS, 17, 40, 300, 10);
    AddControl(m_hwnd, L"BUTTON", Text(20101, L"Show update notifications").c_str(), BS_AUTOCHECKBOX | WS_TABSTOP,
               IDC_UPDATES, 17, 56, 300, 10);
    AddControl(m_hwnd, L"BUTTON", Text(20102, L"Show found leftovers notifications").c_str(),
               BS_AUTOCHECKBOX | WS_TABSTOP, IDC_LEFTOVERS, 17, 72, 300, 10);
    // Last in the sibling order, so the boxes inside it draw over it.
    AddControl(m_hwnd, L"BUTTON", Text(20106, L"Notifications").c_str(), BS_GROUPBOX, IDC_GROUP, 7, 25, 328, 64);

    options::HelperPageState state = options::LoadHelperPage();
    SetCheck(m_hwnd, IDC_OFFERS, state.shown.offers);
    SetCheck(m_hwnd, IDC_UPDATES, state.shown.updates);
    SetCheck(m_hwnd, IDC_LEFTOVERS, state.shown.leftovers);
    SetCheck(m_hwnd, IDC_ENABLED, state.enabled);
    const bool paid = m_context.paidEdition;
    // False as the second argument keeps the stored check marks: with the helper off the boxes are
    // greyed but still show the user's choices.
    EnableNotificationBoxes(!paid && state.enabled, false);
    // In the paid edition the helper box is shown off and locked whatever was stored, and the
    // notification boxes were greyed just above.
    if (paid) {
        SetCheck(m_hwnd, IDC_ENABLED, false);
        EnableWindow(GetItem(IDC_ENABLED), FALSE);
    }
    return true;
}

// Enables or greys the three notification boxes together. With `setChecks` they also take `state`
// as their check mark, which a user's click wants but the first display does not.
void COptionsHelper::EnableNotificationBoxes(bool state, bool setChecks) const
{
    for (int id : {IDC_OFFERS, IDC_UPDATES, IDC_LEFTOVERS}) {
        if (setChecks)
            SetCheck(m_hwnd, id, state);
        EnableWindow(GetItem(id), state);
    }
}

bool COptionsHelper::OnCommand(int code, int id, HWND control)
{
    if (code != BN_CLICKED)
        return COptionPage::OnCommand(code, id, control);
    if (id == IDC_ENABLED) {
        // An automatic check box has already flipped when its click arrives, so this reads the new
        // state. Switching the helper on ticks all three notifications, switching it off clears
        // them.
        EnableNotificationBoxes(GetCheck(m_hwnd, IDC_ENABLED), true);
        return true;
    }
    if (id == IDC_OFFERS || id == IDC_UPDATES || id == IDC_LEFTOVERS) {
        // A helper with nothing to show is switched off. If just updates was ticked and is
        // cleared, the enabled box is cleared too and all three are greyed, until the user ticks
        // the enabled box again.
        if (!GetCheck(m_hwnd, IDC_OFFERS) && !GetCheck(m_hwnd, IDC_UPDATES) && !GetCheck(m_hwnd, IDC_LEFTOVERS)) {
            SetCheck(m_hwnd, IDC_ENABLED, false);
            EnableNotificationBoxes(false, true);
        }
        return true;
    }
    return COptionPage::OnCommand(code, id, control);
}

void COptionsHelper::OnApply()
{
    options::HelperPageState state;
    state.shown.offers = GetCheck(m_hwnd, IDC_OFFERS);
    state.shown.updates = GetCheck(m_hwnd, IDC_UPDATES);
    state.shown.leftovers = GetCheck(m_hwnd, IDC_LEFTOVERS);
    state.enabled = GetCheck(m_hwnd, IDC_ENABLED);
    // Uses the helper control given in the context, or the system one when none is given.
    options::ApplyHelperPage(state, m_context.helper ? *m_context.helper : options::SystemHelperControl());
}

// ---------------------------------------------------------------- View

bool COptionsView_BaseTab::OnInit()
{
    AddControl(m_hwnd, L"BUTTON", Text(16039, L"Toolbars").c_str(), BS_GROUPBOX, IDC_GROUP, 7, 7, 328, 48);
    // The first two switches stand inside the group box and the third below it. They can still be
    // loaded and shown as one table, because check boxes are found by control id and not by
    // position.
    AddSwitches({options::ViewSwitches[0], options::ViewSwitches[1]}, 15, 20, 300, 16);
    AddSwitches({options::ViewSwitches[2]}, 7, 64, 320, 16);
    RECT client;
    GetClientRect(&client);
    int y = 90;
    for (auto [id, number, text, link] :
         {std::tuple<int, int, LPCWSTR, ui::COurExtHyperLinkButton*>{IDC_RESET_PANELS, 16104,
                                                                     L"Reset main window panels settings",
                                                                     &m_resetPanels},
          {IDC_RESET_GRIDS, 16105, L"Reset Details view control settings", &m_resetGrids}}) {
        HWND button = AddControl(m_hwnd, L"BUTTON", Text(number, text).c_str(), BS_PUSHBUTTON | WS_TABSTOP, id, 7,
                                 y, 200, 14);
        link->Attach(button);
        RECT r;
        ::GetWindowRect(button, &r);
        // Treats the rectangle as two points and moves them from screen to page coordinates, which
        // MoveWindow expects for a child.
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        // As wide as the page less 20 pixels, as high as made.
        ::MoveWindow(button, r.left, r.top, client.right - 20, r.bottom - r.top, FALSE);
        y += 20;
    }
    // Kept as the starting point that OnApply compares with the boxes.
    m_opened = options::LoadSwitches(options::ViewSwitches);
    ShowSwitches(options::ViewSwitches, m_opened);
    return true;
}

void COptionsView_BaseTab::Report(bool ok) const
{
    if (ok)
        MessageBoxW(m_hwnd, Text(16106, L"Reset successful!\n Restart Kaju Uninstaller to apply changes").c_str(),
                    L"Kaju Uninstaller", MB_OK | MB_ICONINFORMATION);
    else
        MessageBoxW(m_hwnd, Text(10008, L"Error").c_str(), L"Kaju Uninstaller", MB_OK | MB_ICONERROR);
}

bool COptionsView_BaseTab::OnCommand(int code, int id, HWND control)
{
    if (code == BN_CLICKED && id == IDC_RESET_PANELS) {
        Report(options::ResetPanelsLayout());
        return true;
    }
    if (code == BN_CLICKED && id == IDC_RESET_GRIDS) {
        Report(options::ResetGridsLayout());
        return true;
    }
    return COptionPage::OnCommand(code, id, control);
}

void COptionsView_BaseTab::OnApply()
{
    // Saving comes first and does not depend on a main window; only the messages below need one.
    options::ViewChanges changes = options::SaveViewSwitches(m_opened, SwitchesShown(options::ViewSwitches));
    if (!m_context.mainWindow)
        return;
    // SendMessage returns after the message is handled, so the views are refreshed before the
    // toolbars are rebuilt.
    if (changes.refreshViews)
        SendMessageW(m_context.mainWindow, UM_REFRESH_VIEWS, 0, 0);
    if (changes.rebuildToolbars)
        SendMessageW(m_context.mainWindow, UM_REBUILD_TOOLBARS, 0, 0);
}

// ---------------------------------------------------------------- Uninstaller

bool COptionsUninstaller_General::OnInit()
{
    int y = 7;
    for (const options::SwitchSetting& s : options::UninstallerSwitches) {
        AddControl(m_hwnd, L"BUTTON", Text(s.textNumber, s.text).c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, s.controlId,
                   7, y, 316, 10);
        y += 14;
        // This switch has a note under it, so the next one moves down. With the box at 7, y is 21,
        // the note goes to 18 and the next box to 31 instead of 21.
        if (s.controlId == 5073) {
            AddControl(m_hwnd, L"STATIC", Text(15167, L"(Not supported in Windows Vista or Windows 7)").c_str(),
                       SS_LEFT, 5077, 19, y - 3, 300, 10);
            y += 10;
        }
    }
    m_opened = options::LoadSwitches(options::UninstallerSwitches);
    ShowSwitches(options::UninstallerSwitches, m_opened);
    return true;
}

void COptionsUninstaller_General::OnApply()
{
    // The save stands first in the condition, so it runs even without a main window. The message
    // is posted, so Apply does not wait for it to be handled.
    if (options::SaveUninstallerSwitches(m_opened, SwitchesShown(options::UninstallerSwitches)) &&
        m_context.mainWindow)
        PostMessageW(m_context.mainWindow, UM_SETTINGS_CHANGED, 0, 0);
}

void COptionsUninstaller_BaseTab::CreateTabs()
{
    AddTab(std::make_unique<COptionsUninstaller_General>(m_context), Text(15000, L"General"));
    // Two lists in one tab, with the registry keys above the folders.
    AddTab(std::make_unique<COptionListTab>(
               m_context, std::vector<OptionListSpec>{RegistryExclusionsList, FolderExclusionsList}),
           Text(17000, L"Exclude"));
}

void COptionsJunkFiles_BaseTab::CreateTabs()
{
    // The tab keeps the address of the switch table until Apply, so it is given the lasting table
    // and not a temporary one.
    AddTab(std::make_unique<COptionListTab>(m_context, std::vector<OptionListSpec>{JunkMasksList},
                                            &options::JunkSwitches),
           Text(15000, L"General"));
    AddTab(std::make_unique<COptionListTab>(m_context, std::vector<OptionListSpec>{JunkExclusionsList}),
           Text(17000, L"Exclude"));
    AddTab(std::make_unique<COptionListTab>(m_context, std::vector<OptionListSpec>{JunkIncludeList}),
           Text(17003, L"Include"));
}

#endif
