/*
 * Lets the user pick export columns and an output file, and remembers the column choice in the
 * settings. OnInit builds one list row per column and checks it from the stored values. The Export
 * button first gathers and saves the checks, then asks for a file, and only when both succeed does
 * the dialog end with IDOK. The caller then reads the chosen captions and the path from the
 * object.
 */
#include "cleaners/CDlgARExportProps.h"
#include "cleaners/TracesToolSupport.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include <commdlg.h>

namespace {

// The order is the link between settings, rows and captions: index i is list row i and text 450 +
// i, so ColDesc at index 2 belongs to row 2 with text 452. Reordering one side alone would store
// checks under the wrong column.
const wchar_t *const kChoiceValues[] = {L"ColName", L"ColLPath", L"ColDesc", L"ColPub", L"ColStatus", L"ColLoc"};
const wchar_t kSection[] = L"AutoRunManager\\Export\\";

// Here the rectangle holds edges, so width and height are differences: {33, 146, 104, 160} gives
// 71 by 14 dialog units.
HWND MakeControl(HWND parent, const wchar_t *cls, int id, DWORD style, RECT dialogUnits)
{
    MapDialogRect(parent, &dialogUnits);
    HWND control = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, dialogUnits.left, dialogUnits.top,
                                   dialogUnits.right - dialogUnits.left, dialogUnits.bottom - dialogUnits.top, parent,
                                   (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), TRUE);
    return control;
}

} // namespace

std::vector<bool> LoadExportColumnChoice()
{
    std::vector<bool> checked;
    for (const wchar_t *name : kChoiceValues) {
        DWORD value = 1;
        // A value that cannot be read counts as checked and is written back as 1; any stored value
        // other than 0 also counts as checked.
        if (!ReadSettingDword(kSection, name, value)) {
            value = 1;
            WriteSettingDword(kSection, name, 1);
        }
        checked.push_back(value != 0);
    }
    return checked;
}

void SaveExportColumnChoice(const std::vector<bool> &checked)
{
    // A vector shorter than six leaves the remaining settings untouched; extra elements are
    // ignored.
    for (size_t i = 0; i < 6 && i < checked.size(); ++i)
        WriteSettingDword(kSection, kChoiceValues[i], checked[i] ? 1 : 0);
}

std::wstring CDlgARExportProps::Text(int number) const
{
    return tracestool::Text(m_texts, number);
}

bool CDlgARExportProps::Run(HWND owner)
{
    return DoModalEmpty(owner, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_CENTER, 213,
                        167, L"Export") == IDOK;
}

bool CDlgARExportProps::OnInit()
{
    SetText(Text(15065));
    MakeControl(m_hwnd, L"STATIC", IDC_LABEL, 0, {7, 6, 207, 24});
    SetItemText(IDC_LABEL, Text(15066));
    RECT list = {5, 25, 207, 137};
    // The list is not made through MakeControl, so its dialog units are turned into pixels here.
    MapDialogRect(m_hwnd, &list);
    m_columns.Create(m_hwnd, IDC_COLUMNS, list, true, WS_BORDER | LVS_NOSORTHEADER | LVS_SINGLESEL);
    m_columns.AddColumn(Text(15054).c_str(), ui::ScaleByDpi(303));
    for (int i = 0; i < 6; ++i)
        m_columns.AddRow({Text(450 + i)});
    // Must follow the row loop, because SetColumnChecks stops at the current row count and would
    // do nothing on an empty list.
    SetColumnChecks(LoadExportColumnChoice());
    MakeControl(m_hwnd, L"BUTTON", IDC_EXPORT, BS_DEFPUSHBUTTON | WS_TABSTOP, {33, 146, 104, 160});
    SetItemText(IDC_EXPORT, Text(15065));
    MakeControl(m_hwnd, L"BUTTON", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, {110, 146, 181, 160});
    SetItemText(IDCANCEL, Text(10001));
    AddAnchor(IDC_COLUMNS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_EXPORT, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    AddAnchor(IDCANCEL, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    return true;
}

std::vector<bool> CDlgARExportProps::ColumnChecks() const
{
    std::vector<bool> checked;
    for (int i = 0; i < m_columns.GetItemCount(); ++i)
        checked.push_back(m_columns.GetCheckState(i));
    return checked;
}

void CDlgARExportProps::SetColumnChecks(const std::vector<bool> &checked)
{
    for (int i = 0; i < m_columns.GetItemCount() && i < (int)checked.size(); ++i)
        m_columns.SetCheckState(i, checked[i]);
}

bool CDlgARExportProps::TakeColumnChoice()
{
    std::vector<bool> checked = ColumnChecks();
    // Emptied first because Export can be pressed again after a cancelled save dialog; otherwise
    // captions would pile up. With rows 0 and 3 checked it ends up holding the captions of those
    // two rows, in row order.
    m_chosen.clear();
    for (size_t i = 0; i < checked.size(); ++i)
        if (checked[i])
            m_chosen.push_back(m_columns.GetItemText((int)i, 0));
    // Saved before the empty test, so a choice of no columns is remembered too, as is one whose
    // save dialog is then cancelled.
    SaveExportColumnChoice(checked);
    if (m_chosen.empty()) {
        MessageBoxWithSkip(m_hwnd, Text(15298).c_str(), L"Kaju Uninstaller", MB_ICONWARNING, 2);
        return false;
    }
    return true;
}

bool CDlgARExportProps::AskOutputPath()
{
    // The empty string means no suggested file name; the buffer must start terminated because the
    // save dialog reads it as input.
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW ofn = {sizeof(ofn)};
    ofn.hwndOwner = m_hwnd;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    // The filter is pairs of strings ended by an extra null, which the literal's own terminator
    // supplies. Format 1 means text and any other value HTML.
    ofn.lpstrFilter = m_format == 1 ? L"*.txt\0*.txt\0" : L"*.html\0*.html\0";
    ofn.lpstrDefExt = m_format == 1 ? L"txt" : L"html";
    if (!GetSaveFileNameW(&ofn))
        return false;
    m_outputPath = path;
    return true;
}

bool CDlgARExportProps::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_EXPORT && code == BN_CLICKED) {
        // The file is asked for only once a column is chosen. If either step fails the dialog
        // stays open with its checks intact.
        if (TakeColumnChoice() && AskOutputPath())
            EndDialog(IDOK);
        return true;
    }
    return ui::CResizableDialog::OnCommand(code, id, control);
}
