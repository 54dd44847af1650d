/*
 * Builds the export column chooser without a dialog template and turns its check boxes into a list
 * of column names and a target path. A column is known by its index from 0 to 7, which links its
 * setting name, its text id and its check box id. The stored settings fill the boxes when the
 * dialog opens, and Export writes them back before it asks for a file. The dialog ends with IDOK
 * only once a column is checked and a file name is given.
 */
#include "inventory/CDlgExportProps.h"

#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "inventory/ProgramsViewTexts.h"

#include <commdlg.h>

namespace {

const wchar_t ExportSection[] = L"Uninstaller\\Export\\";
// Same order as ColumnSettings: index 3 pairs text 15122 with ColType and check box 5103. A change
// to one array must be made in the other.
const int ColumnTextIds[8] = {150, 151, 152, 15122, 153, 154, 155, 156};
const int IdExport = 5057;
const int IdFirstCheck = 5100;

bool StoredCheck(int column)
{
    DWORD value = 1;
    // A setting that cannot be read counts as checked and is written back as 1, so merely reading
    // the choice can create the values.
    if (!ReadSettingDword(ExportSection, CDlgExportProps::ColumnSettings[column], value)) {
        value = 1;
        WriteSettingDword(ExportSection, CDlgExportProps::ColumnSettings[column], 1);
    }
    return value != 0;
}

} // namespace

const wchar_t* const CDlgExportProps::ColumnSettings[8] = {L"ColAppName", L"ColSize",    L"ColVer",  L"ColType",
                                                           L"ColDate",    L"ColCompany", L"ColSite", L"ColComment"};

std::vector<std::wstring> CDlgExportProps::StoredChoice(const CIniData* texts)
{
    std::vector<std::wstring> chosen;
    for (int c = 0; c < 8; ++c)
        if (StoredCheck(c))
            chosen.push_back(ProgramsViewText(texts, ColumnTextIds[c]));
    return chosen;
}

// The path and columns are meant to be read only after true: a cancelled file dialog already
// leaves m_chosen filled.
bool CDlgExportProps::Run(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 250, 196,
                        ProgramsViewText(m_texts, 15065).c_str()) == IDOK;
}

bool CDlgExportProps::OnInit()
{
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    auto make = [&](const wchar_t* cls, DWORD style, int id, int x, int y, int cx, int cy, const std::wstring& text) {
        RECT r = {x, y, x + cx, y + cy};
        // Positions are given in dialog units and become pixels here, so the layout follows the
        // dialog font.
        MapDialogRect(m_hwnd, &r);
        HWND control = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    make(L"STATIC", 0, 5067, 5, 7, 200, 10, ProgramsViewText(m_texts, 15066));
    make(L"BUTTON", BS_GROUPBOX, 5058, 5, 21, 239, 148, ProgramsViewText(m_texts, 15054));
    for (int c = 0; c < 8; ++c) {
        // Rows are 16 units apart: the last box, c = 7, starts at 34 + 112 = 146 and ends at 158,
        // inside the group frame that ends at 169.
        HWND box = make(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, IdFirstCheck + c, 14, 34 + 16 * c, 220, 12,
                        ProgramsViewText(m_texts, ColumnTextIds[c]));
        SendMessageW(box, BM_SETCHECK, StoredCheck(c) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    make(L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, IdExport, 50, 177, 71, 14, ProgramsViewText(m_texts, 15065));
    make(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 127, 177, 71, 14, ProgramsViewText(m_texts, 10001));
    return true;
}

bool CDlgExportProps::OnCommand(int code, int id, HWND control)
{
    if (id != IdExport)
        return CDialog::OnCommand(code, id, control);
    // The dialog stays open after the warning or a cancelled file dialog, so a second Export would
    // otherwise append the columns again.
    m_chosen.clear();
    for (int c = 0; c < 8; ++c) {
        const bool checked = SendDlgItemMessageW(m_hwnd, IdFirstCheck + c, BM_GETCHECK, 0, 0) == BST_CHECKED;
        // Stored before the checks below, so the choice is kept even when no column is checked or
        // no file is picked.
        WriteSettingDword(ExportSection, ColumnSettings[c], checked ? 1 : 0);
        if (checked)
            m_chosen.push_back(ProgramsViewText(m_texts, ColumnTextIds[c]));
    }
    if (m_chosen.empty()) {
        MessageBoxWithSkip(m_hwnd, ProgramsViewText(m_texts, 15298).c_str(), L"Kaju Uninstaller", MB_ICONWARNING, -1);
        return true;
    }
    if (AskFileName())
        EndDialog(IDOK);
    return true;
}

bool CDlgExportProps::AskFileName()
{
    std::wstring name = ProgramsViewText(m_texts, 15075) + L" " + ProgramsViewText(m_texts, 107);
    wchar_t file[MAX_PATH * 4] = L"";
    // The buffer's initial content is the name the file dialog proposes. It is cut to 259
    // characters plus the terminator, while the buffer leaves room for a longer path chosen by the
    // user.
    lstrcpynW(file, name.c_str(), MAX_PATH);
    const bool html = m_kind == 2;
    // The filter is a list of description and pattern pairs closed by two nulls; the literal's own
    // terminator supplies the second.
    const wchar_t filter[] = L"*.txt\0*.txt\0";
    const wchar_t filterHtml[] = L"*.html\0*.html\0";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hwnd;
    ofn.lpstrFilter = html ? filterHtml : filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH * 4;
    ofn.lpstrDefExt = html ? L"html" : L"txt";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    // Cancel and a dialog error both come back as zero; m_path then keeps its earlier value.
    if (!GetSaveFileNameW(&ofn))
        return false;
    m_path = file;
    return true;
}
