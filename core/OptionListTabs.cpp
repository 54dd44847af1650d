// The list grids of the options pages, their tabs, and the small entry
// dialogs that give a new or edited row text.
#if !KAJU_HELPER_BUILD

#include "core/OptionPages.h"

#include "core/CIniData.h"
#include "core/FilesAndFolders.h"
#include "ui/ColumnFit.h"

#include <shlobj.h>
#include <shlwapi.h>

using namespace optui;

// The numbers after the section are control ids. A tab tells its lists' buttons apart by these ids
// alone, so two lists on one tab must not share any: this one uses 5201 to 5204, the folder list
// beside it 5220 to 5223. The title number is looked up first, and the literal after it is the
// fallback.
const OptionListSpec RegistryExclusionsList = {OptionListSpec::RegistryKeys, options::RegExcludeSection, 5201, 5202,
                                               5203, 5204, 15127, L"Registry Key to Exclude", 350};
const OptionListSpec FolderExclusionsList = {OptionListSpec::ExcludedFolders, options::FolderExcludeSection, 5220,
                                             5221, 5222, 5223, 15171, L"Folder path", 280};
const OptionListSpec JunkMasksList = {OptionListSpec::JunkMasks, options::JunkMasksSection, 5909, 5906, 5907, 5908,
                                      2203, L"Pattern", 100};
const OptionListSpec JunkExclusionsList = {OptionListSpec::JunkExclusions, options::JunkExcludeSection, 5917, 5920,
                                           5918, 5919, 2203, L"Pattern", 400};
// The zero stands for no Set Default button: Create then makes none, and OnCommand does not
// compare ids with it.
const OptionListSpec JunkIncludeList = {OptionListSpec::IncludedFolders, options::JunkIncludeSection, 5964, 5965,
                                        5966, 0, 17004, L"Folders to include as junk", 300};

namespace {

const wchar_t kCaption[] = L"Kaju Uninstaller";

// ---------------------------------------------------------------- entry dialog

struct EntryDialogSpec
{
    // Number and fallback text of the caption for a new row. When a row is edited, Run shows the
    // common "Edit" caption instead.
    int addCaption;
    LPCWSTR addCaptionText;
    int label;
    LPCWSTR labelText;
    // Adds the colon after the lookup, for a label text that carries none. "Registry Key path" is
    // shown as "Registry Key path:", while "Path:" already has its own.
    bool labelColon;
    int hint; // 0: none
    LPCWSTR hintText;
    // BrowsePath puts the picked folder into the edit box as it is; BrowsePattern first turns it
    // into an exclude pattern. NoBrowse leaves the button out.
    enum { NoBrowse, BrowsePath, BrowsePattern } browse;
    // OK is refused, and the dialog stays open, while the entered path can't be reached.
    bool mustExist;
};

const EntryDialogSpec RegistryEntry = {15108, L"Add Registry Key", 15109, L"Registry Key path", true, 0, nullptr,
                                       EntryDialogSpec::NoBrowse, false};
// Used just for editing, as a new folder row comes straight from the folder picker. That is why
// its add caption is "Edit" too.
const EntryDialogSpec FolderEntry = {10019, L"Edit", 15309, L"Path:", false, 0, nullptr, EntryDialogSpec::BrowsePath,
                                     true};
const EntryDialogSpec ExcludePatternEntry = {2223, L"Add Exclude Pattern", 2225, L"Exclude pattern:", false, 2224,
                                             L"You can use symbols (?,*) as wild cards",
                                             EntryDialogSpec::BrowsePattern, false};
const EntryDialogSpec MaskEntry = {2222, L"Add Pattrn", 2220, L"Pattern to scan for:", false, 2221,
                                   L"You can use symbols (?,*) as wild cards", EntryDialogSpec::NoBrowse, false};

// Returns an empty string both when the user cancels and when the chosen item has no file system
// path, so callers need one test for "nothing picked".
std::wstring PickFolder(HWND owner)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item)
        return L"";
    wchar_t path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(item, path) != FALSE;
    // The shell allocates the item list and leaves it to the caller to free, whether or not the
    // path could be read from it.
    CoTaskMemFree(item);
    return ok ? path : L"";
}

// A one-line text prompt whose labels, hint, Browse button and path check come from an
// EntryDialogSpec. OnInit builds the controls, OnCommand keeps OK in step with the text, OnOK
// stores the answer in m_result, and Run returns it once the window is gone.
class CEntryDialog : public ui::CResizableDialog
{
public:
    enum : int { IDC_EDIT = 100, IDC_LABEL, IDC_HINT, IDC_BROWSE };

    CEntryDialog(const EntryDialogSpec& spec, const CIniData* texts, bool edit, const std::wstring& text)
        : m_spec(spec), m_texts(texts), m_edit(edit), m_text(text)
    {
    }
    // The text entered, trimmed; empty after Cancel.
    std::wstring Run(HWND owner)
    {
        std::wstring caption = m_edit ? Text(m_texts, 10019, L"Edit")
                                      : Text(m_texts, m_spec.addCaption, m_spec.addCaptionText);
        // The dialog has no template: it opens empty at 260 by 72 dialog units and OnInit places
        // the controls by that size. An end other than IDOK counts as Cancel.
        if (DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER, 260,
                         72, caption.c_str()) != IDOK)
            return L"";
        return m_result;
    }

protected:
    bool OnInit() override
    {
        std::wstring label = Text(m_texts, m_spec.label, m_spec.labelText) + (m_spec.labelColon ? L":" : L"");
        AddControl(m_hwnd, L"STATIC", label.c_str(), SS_LEFT, IDC_LABEL, 7, 7, 246, 10);
        AddControl(m_hwnd, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, IDC_EDIT, 7, 18, 246, 13);
        if (m_spec.hint)
            AddControl(m_hwnd, L"STATIC", Text(m_texts, m_spec.hint, m_spec.hintText).c_str(), SS_LEFT, IDC_HINT, 7,
                       35, 246, 10);
        if (m_spec.browse != EntryDialogSpec::NoBrowse)
            AddControl(m_hwnd, L"BUTTON", Text(m_texts, 10003, L"Browse").c_str(), BS_PUSHBUTTON | WS_TABSTOP,
                       IDC_BROWSE, 7, 51, 60, 14);
        AddControl(m_hwnd, L"BUTTON", Text(m_texts, 10000, L"OK").c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 137,
                   51, 55, 14);
        AddControl(m_hwnd, L"BUTTON", Text(m_texts, 10001, L"Cancel").c_str(), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
                   198, 51, 55, 14);
        // When the frame is dragged wider the edit box stretches, while OK and Cancel keep their
        // distance from the lower right corner.
        AddAnchor(IDC_EDIT, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
        AddAnchor(IDOK, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
        AddAnchor(IDCANCEL, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
        HWND edit = GetItem(IDC_EDIT);
        if (m_edit) {
            SetWindowTextW(edit, m_text.c_str());
            // Selects the whole old text, so typing replaces it and an arrow key keeps it.
            SendMessageW(edit, EM_SETSEL, 0, -1);
        }
        // Sets the first state of OK: off for a new row, on for an edited row with text. Later
        // changes arrive as EN_CHANGE in OnCommand.
        EnableWindow(GetItem(IDOK), GetWindowTextLengthW(edit) > 0);
        ::SetFocus(edit);
        return false; // the focus is set
    }

    bool OnCommand(int code, int id, HWND control) override
    {
        if (id == IDC_EDIT && code == EN_CHANGE) {
            // Counts the raw characters, spaces included; trimming waits until OnOK.
            EnableWindow(GetItem(IDOK), GetWindowTextLengthW(GetItem(IDC_EDIT)) > 0);
            return true;
        }
        if (id == IDC_BROWSE && code == BN_CLICKED) {
            // A cancelled picker gives an empty string, and the text typed so far is then left
            // alone.
            std::wstring folder = PickFolder(m_hwnd);
            if (!folder.empty())
                SetItemText(IDC_EDIT, m_spec.browse == EntryDialogSpec::BrowsePattern
                                          ? options::FolderToExcludePattern(folder)
                                          : folder);
            return true;
        }
        return CResizableDialog::OnCommand(code, id, control);
    }

    void OnOK() override
    {
        // Copied out here because the edit box no longer exists when Run returns. Text made of
        // spaces alone becomes empty, which the caller can't tell from Cancel.
        m_result = options::TrimSpaces(GetItemText(IDC_EDIT));
        if (m_spec.mustExist && !PathAccessible(m_result.c_str())) {
            MessageBoxW(m_hwnd, Text(m_texts, 15335, L"Path doesn't exist!").c_str(), kCaption,
                        MB_OK | MB_ICONERROR);
            // Returning without EndDialog keeps the dialog and its text, so the user can correct
            // the path.
            return;
        }
        EndDialog(IDOK);
    }

private:
    // Held by reference, so the spec must outlive the dialog. The specs passed in are constants at
    // namespace scope, which do.
    const EntryDialogSpec& m_spec;
    const CIniData* m_texts;
    // True when an existing row is changed: it picks the "Edit" caption and fills the box with
    // m_text.
    bool m_edit;
    std::wstring m_text;
    std::wstring m_result;
};

// The shell's small icon for a name with those attributes, and its type name.
HICON ShellSmallIcon(LPCWSTR name, DWORD attributes, int& systemIndex, std::wstring* typeName)
{
    SHFILEINFOW info = {};
    // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and attributes alone and does not
    // look for a file. A mask such as "*.tmp" therefore gets the icon and type name registered for
    // .tmp.
    UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_SMALLICON |
                 (typeName ? SHGFI_TYPENAME : 0);
    if (!SHGetFileInfoW(name, attributes, &info, sizeof(info), flags))
        return nullptr;
    if (typeName)
        *typeName = info.szTypeName;
    // The index in the system image list identifies the picture, and IconOf uses it as its cache
    // key. The returned icon is a separate handle that the caller must destroy.
    systemIndex = info.iIcon;
    return info.hIcon;
}

} // namespace

// ---------------------------------------------------------------- one list

void COptionList::Create(HWND page, int x, int y, int cx, int cy)
{
    m_page = page;
    // The position comes in dialog units, which MapDialogRect turns into pixels for the page's
    // font. The buttons below take the raw units, since AddControl converts them itself.
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(page, &r);
    m_grid.Create(page, m_spec.gridId, r, true, WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_SINGLESEL |
                                                    LVS_SHOWSELALWAYS);
    m_grid.SetFont((HFONT)SendMessageW(page, WM_GETFONT, 0, 0), false);
    // Owned and destroyed by the grid.
    m_images = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                ILC_COLOR32 | ILC_MASK, 4, 4);
    m_grid.SetImageList(m_images, LVSIL_SMALL);
    m_grid.AddColumn(Text(m_context.texts, m_spec.columnText, m_spec.columnFallback).c_str(), m_spec.columnWidth);
    if (m_spec.kind == OptionListSpec::RegistryKeys)
        m_grid.AddColumn(Text(m_context.texts, 15128, L"Include Subkeys").c_str(), 30);
    if (m_spec.kind == OptionListSpec::JunkMasks)
        m_grid.AddColumn(Text(m_context.texts, 2204, L"Description").c_str(), 250);
    ui::WidenColumnsToHeaders(m_grid.Handle());

    const int bx = x + cx + 6;
    AddControl(page, L"BUTTON", Text(m_context.texts, 2205, L"Add").c_str(), BS_PUSHBUTTON | WS_TABSTOP,
               m_spec.addId, bx, y, 60, 14);
    AddControl(page, L"BUTTON", Text(m_context.texts, 2206, L"Remove").c_str(), BS_PUSHBUTTON | WS_TABSTOP,
               m_spec.removeId, bx, y + 18, 60, 14);
    if (m_spec.defaultId)
        AddControl(page, L"BUTTON", Text(m_context.texts, 2207, L"Set Default").c_str(), BS_PUSHBUTTON | WS_TABSTOP,
                   m_spec.defaultId, bx, y + 36, 60, 14);
    EnableWindow(GetDlgItem(page, m_spec.removeId), FALSE);
    if (m_spec.kind == OptionListSpec::ExcludedFolders) {
        // Read here because both Load and OnSetDefault use it, so Create must run before either.
        // An empty pattern means there is no default folder to restore, and the button is hidden.
        m_logsFolder = options::ProEditionLogsFolderEntry();
        if (m_logsFolder.pattern.empty())
            HideDefaultButton();
    }
}

void COptionList::HideDefaultButton() const
{
    ShowWindow(GetDlgItem(m_page, m_spec.defaultId), SW_HIDE);
}

// Turns stored flags into the row's check mark. Registry rows test one bit, folder rows need
// exactly 1, and junk rows take any nonzero value. Flags of 2 thus show a folder row unchecked but
// a junk mask checked.
bool COptionList::Checked(DWORD flags) const
{
    switch (m_spec.kind) {
    case OptionListSpec::RegistryKeys:
        return (flags & options::RegExcludeOn) != 0;
    case OptionListSpec::ExcludedFolders:
    case OptionListSpec::IncludedFolders:
        return flags == 1;
    default:
        return flags != 0;
    }
}

// Returns an index in m_images, or -1 when the shell gives no icon. The type name is filled for
// junk masks alone; for other kinds the caller's string stays as it was.
int COptionList::IconOf(const std::wstring& text, std::wstring* typeName)
{
    int systemIndex = -1;
    HICON icon = nullptr;
    switch (m_spec.kind) {
    case OptionListSpec::JunkMasks:
        icon = ShellSmallIcon(text.c_str(), FILE_ATTRIBUTE_NORMAL, systemIndex, typeName);
        break;
    case OptionListSpec::RegistryKeys:
        // One fixed name for every registry row, so they all share the .reg file picture and a
        // single image in the list.
        icon = ShellSmallIcon(L"key.reg", FILE_ATTRIBUTE_NORMAL, systemIndex, nullptr);
        break;
    default:
        icon = ShellSmallIcon(L" ", FILE_ATTRIBUTE_DIRECTORY, systemIndex, nullptr);
        break;
    }
    if (!icon)
        return -1;
    // The grid keeps its own copy of each system icon: the shell's image
    // list need not come from the same common-controls version as the grid.
    auto known = m_iconIndex.find(systemIndex);
    // Rows with the same system icon share one image. If the first row brings system index 42 it
    // is added as image 0, and a later row with 42 gets 0 again without another copy.
    int index = known != m_iconIndex.end() ? known->second : ImageList_AddIcon(m_images, icon);
    m_iconIndex[systemIndex] = index;
    // The image list has its own copy by now, and on a cache hit the icon was not needed, so the
    // handle is released in both cases.
    DestroyIcon(icon);
    return index;
}

// Adds the row at the end, which keeps the stored order. A row without an icon shows image 0.
void COptionList::AppendRow(const PatternEntry& row)
{
    std::wstring typeName;
    int icon = IconOf(row.pattern, &typeName);
    int index = m_grid.InsertItem(m_grid.GetItemCount(), row.pattern.c_str(), 0, icon < 0 ? 0 : icon);
    m_grid.SetCheckState(index, Checked(row.flags));
    // The item data is the sole place where the "Include Subkeys" state lives: the custom drawing
    // reads it, a click flips it and FlagsOf puts it back into the flags.
    if (m_spec.kind == OptionListSpec::RegistryKeys)
        m_grid.SetItemData(index, (row.flags & options::RegExcludeSubkeys) ? 1 : 0);
    if (m_spec.kind == OptionListSpec::JunkMasks)
        m_grid.SetItemText(index, 1, typeName.c_str());
}

// Changes the text, the icon and, for masks, the type name of a row. Its check mark and item data
// stay, so an edited registry key keeps its subkeys setting.
void COptionList::SetRowText(int index, const std::wstring& text)
{
    std::wstring typeName;
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.iImage = IconOf(text, &typeName);
    m_grid.SetItem(&item);
    if (m_spec.kind == OptionListSpec::JunkMasks)
        m_grid.SetItemText(index, 1, typeName.c_str());
    m_grid.Invalidate();
}

void COptionList::FillRows(const std::vector<PatternEntry>& rows)
{
    m_grid.DeleteAllItems();
    for (const PatternEntry& row : rows)
        AppendRow(row);
    FitColumns();
    // The old rows took their selection with them, so the buttons must return to "Add" and a
    // disabled Remove.
    UpdateButtons();
}

// Fits the first column to its texts for registry and folder lists. The two junk pattern lists
// keep the widths from Create, and an empty list has nothing to measure.
void COptionList::FitColumns() const
{
    if (m_spec.kind == OptionListSpec::JunkMasks || m_spec.kind == OptionListSpec::JunkExclusions ||
        m_grid.GetItemCount() == 0)
        return;
    // Paths are shown whole: a list wider than its window scrolls sideways.
    // A single column reaches at least the list's right edge.
    m_grid.SetColumnWidth(0, LVSCW_AUTOSIZE);
    // Autosizing looks at the row texts alone, so short rows could cut off the header; this widens
    // the column again where needed.
    ui::WidenColumnsToHeaders(m_grid.Handle());
    RECT client;
    m_grid.GetClientRect(&client);
    if (m_grid.GetColumnCount() == 1 && m_grid.GetColumnWidth(0) < client.right)
        m_grid.SetColumnWidth(0, client.right);
}

// Needs the grid made by Create. Rows go through FillRows, which replaces what the grid held.
void COptionList::Load()
{
    switch (m_spec.kind) {
    case OptionListSpec::RegistryKeys:
        FillRows(options::LoadListOrSeed(m_spec.section, options::DefaultRegistryExclusions()));
        break;
    case OptionListSpec::ExcludedFolders:
        FillRows(options::LoadFolderExclusions(m_logsFolder));
        break;
    case OptionListSpec::JunkMasks:
        FillRows(options::LoadListOrSeed(m_spec.section, options::DefaultJunkMasks()));
        break;
    case OptionListSpec::JunkExclusions:
        FillRows(options::LoadListOrSeed(m_spec.section, options::DefaultJunkExclusions()));
        break;
    case OptionListSpec::IncludedFolders:
        // Folders to include have no built-in entries, so the seed is empty.
        FillRows(options::LoadListOrSeed(m_spec.section, {}));
        break;
    }
}

// The reverse of Checked, built afresh from what the grid shows. Registry rows give the on and
// subkeys bits; other rows give 1 or 0, so a junk mask loaded with flags 2 is saved as 1.
DWORD COptionList::FlagsOf(int index) const
{
    const bool on = m_grid.GetCheckState(index);
    if (m_spec.kind == OptionListSpec::RegistryKeys)
        return (on ? options::RegExcludeOn : 0) | (m_grid.GetItemData(index) ? options::RegExcludeSubkeys : 0);
    return on ? 1 : 0;
}

// The grid is the working copy of the list: rows are read back in display order, with no separate
// model to keep in step.
std::vector<PatternEntry> COptionList::Rows() const
{
    std::vector<PatternEntry> rows;
    for (int i = 0; i < m_grid.GetItemCount(); ++i)
        rows.push_back({m_grid.GetItemText(i, 0), FlagsOf(i)});
    return rows;
}

std::vector<std::wstring> COptionList::RowTexts() const
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < m_grid.GetItemCount(); ++i)
        texts.push_back(m_grid.GetItemText(i, 0));
    return texts;
}

void COptionList::Save() const
{
    options::SaveList(m_spec.section, Rows());
}

// Starting from -1 searches from the first row. The grid is single-selection, so the result is the
// one chosen row, or -1 for none.
int COptionList::Selected() const
{
    return (int)m_grid.SendMsg(LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

// The Add button doubles as Edit while a row is selected. OnAdd makes the same test through
// Selected(), so the caption tells what a click will do.
void COptionList::UpdateButtons() const
{
    const bool selected = Selected() >= 0;
    EnableWindow(GetDlgItem(m_page, m_spec.removeId), selected);
    SetDlgItemTextW(m_page, m_spec.addId,
                    selected ? Text(m_context.texts, 10019, L"Edit").c_str()
                             : Text(m_context.texts, 2205, L"Add").c_str());
}

std::wstring COptionList::AskText(bool edit, const std::wstring& current)
{
    switch (m_spec.kind) {
    case OptionListSpec::RegistryKeys:
        return CEntryDialog(RegistryEntry, m_context.texts, edit, current).Run(m_page);
    case OptionListSpec::JunkMasks:
        return CEntryDialog(MaskEntry, m_context.texts, edit, current).Run(m_page);
    case OptionListSpec::JunkExclusions:
        return CEntryDialog(ExcludePatternEntry, m_context.texts, edit, current).Run(m_page);
    default:
        // A new folder comes directly from the picker, while an edited one opens the dialog, where
        // the path can be typed and is checked for existence.
        return edit ? CEntryDialog(FolderEntry, m_context.texts, true, current).Run(m_page) : PickFolder(m_page);
    }
}

// Edits the selected row, or appends a new one when none is selected. Cancel arrives as an empty
// text, so AcceptRowText is the one gate before the grid changes.
void COptionList::OnAdd()
{
    const int selected = Selected();
    std::wstring text = AskText(selected >= 0, selected >= 0 ? m_grid.GetItemText(selected, 0) : L"");
    if (!options::AcceptRowText(RowTexts(), text))
        return;
    if (selected >= 0) {
        SetRowText(selected, text);
        return;
    }
    // New rows start checked. A new registry key gets the on bit without the subkeys bit, so
    // "Include Subkeys" begins unticked.
    PatternEntry row{text, m_spec.kind == OptionListSpec::RegistryKeys ? options::RegExcludeOn : 1};
    AppendRow(row);
    FitColumns();
}

void COptionList::OnRemove()
{
    const int selected = Selected();
    if (selected >= 0)
        m_grid.DeleteItem(selected);
    // Nothing is selected once the row is gone, so Remove stays off until the user picks another
    // row.
    EnableWindow(GetDlgItem(m_page, m_spec.removeId), FALSE);
}

// Registry and folder defaults change just the grid and are stored by the next Save. The junk
// masks and junk exclusions are also written to the settings at once.
void COptionList::OnSetDefault()
{
    switch (m_spec.kind) {
    case OptionListSpec::RegistryKeys:
        FillRows(options::DefaultRegistryExclusions());
        break;
    case OptionListSpec::ExcludedFolders:
        FillRows(m_logsFolder.pattern.empty() ? std::vector<PatternEntry>{} : std::vector<PatternEntry>{m_logsFolder});
        break;
    case OptionListSpec::JunkMasks:
        options::SaveList(m_spec.section, options::DefaultJunkMasks());
        FillRows(options::DefaultJunkMasks());
        break;
    case OptionListSpec::JunkExclusions:
        options::SaveList(m_spec.section, options::DefaultJunkExclusions());
        FillRows(options::DefaultJunkExclusions());
        break;
    case OptionListSpec::IncludedFolders:
        break;
    }
}

// Returns false for an id that is not this list's, so that the tab can offer the command to its
// next list and then to the page.
bool COptionList::OnCommand(int id)
{
    if (id == m_spec.addId)
        OnAdd();
    else if (id == m_spec.removeId)
        OnRemove();
    else if (m_spec.defaultId && id == m_spec.defaultId)
        OnSetDefault();
    else
        return false;
    return true;
}

bool COptionList::OnNotify(NMHDR* header, LRESULT& result)
{
    // Several grids may report to the same tab; the window handle picks out this list's own
    // messages.
    if (header->hwndFrom != m_grid.Handle())
        return false;
    if (header->code == NM_CUSTOMDRAW && m_spec.kind == OptionListSpec::RegistryKeys) {
        // Column 1, "Include Subkeys", is a check box of each row.
        result = m_grid.DrawCheckColumn(*reinterpret_cast<NMLVCUSTOMDRAW*>(header), 1,
                                        [this](int row) { return m_grid.GetItemData(row) != 0; });
        return true;
    }
    if (header->code == LVN_ITEMCHANGED) {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // Ticking a check box or moving the focus also sends this notification. The XOR keeps
        // changes of the selected bit alone: going from unselected to selected sets it, while a
        // tick leaves it equal on both sides and is ignored.
        if ((change->uChanged & LVIF_STATE) &&
            ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
            UpdateButtons();
        return true;
    }
    if (header->code == NM_RCLICK) {
        // A right click clears the selection instead of choosing a row.
        LVITEMW clear = {};
        clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Row -1 addresses all rows. The mask names the selected and focused bits and the state is
        // zero, so both are cleared and check marks are untouched.
        m_grid.SendMsg(LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&clear);
        UpdateButtons();
        return true;
    }
    if (header->code == NM_CLICK && m_spec.kind == OptionListSpec::RegistryKeys) {
        // Column 1 is the "Include Subkeys" check.
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        LVHITTESTINFO hit = {};
        hit.pt = click->ptAction;
        m_grid.SendMsg(LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
        if (hit.iItem >= 0 && hit.iSubItem == 1) {
            // The grid draws nothing new when item data changes, so the cell is invalidated below
            // and repainted through the custom drawing. The new value reaches the settings with
            // the next Save.
            m_grid.SetItemData(hit.iItem, m_grid.GetItemData(hit.iItem) == 0 ? 1 : 0);
            // The message reads its input from the rectangle: left says which bounds are wanted
            // and top is the column number. It then overwrites all four fields with the cell's
            // position.
            RECT cell = {LVIR_BOUNDS, 1, 0, 0};
            if (m_grid.SendMsg(LVM_GETSUBITEMRECT, hit.iItem, (LPARAM)&cell))
                InvalidateRect(m_grid.Handle(), &cell, FALSE);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- list tab

COptionListTab::COptionListTab(const OptionsContext& context, std::vector<OptionListSpec> specs,
                               const std::vector<options::SwitchSetting>* switches)
    : COptionPage(context), m_switches(switches)
{
    // The lists keep the order of the specs, which is their order from top to bottom. The switch
    // table is held as a pointer, so it must outlive the tab; null means no switches.
    for (const OptionListSpec& spec : specs)
        m_lists.push_back(std::make_unique<COptionList>(spec, context));
}

bool COptionListTab::OnInit()
{
    // Two lists share the tab in halves; a list with switches leaves room
    // for them below.
    const int count = static_cast<int>(m_lists.size());
    const int top = 4, height = 228, gap = 6;
    const int switchesHeight = m_switches ? 34 : 0;
    // The space is shared in dialog units and needs at least one list. Two lists get (228 - 6) / 2
    // = 111 each, at y 4 and 121. One list with switches gets 228 - 34 = 194, and the switches
    // start at 204.
    const int each = (height - switchesHeight - gap * (count - 1)) / count;
    for (int i = 0; i < count; ++i) {
        m_lists[i]->Create(m_hwnd, 4, top + i * (each + gap), 256, each);
        AddAnchor(m_lists[i]->Spec().gridId, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    }
    if (m_switches) {
        AddSwitches(*m_switches, 4, top + each + 6, 300, 14);
        ShowSwitches(*m_switches, options::LoadSwitches(*m_switches));
    }
    // Loading comes after Create, which makes the grids and finds the default logs folder that the
    // folder list passes on.
    for (auto& list : m_lists)
        list->Load();
    return true;
}

bool COptionListTab::OnCommand(int code, int id, HWND control)
{
    // Each list is asked in turn until one knows the button. Clicks on the switches match no list
    // and go on to the page.
    if (code == BN_CLICKED)
        for (auto& list : m_lists)
            if (list->OnCommand(id))
                return true;
    return COptionPage::OnCommand(code, id, control);
}

bool COptionListTab::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    for (auto& list : m_lists)
        if (list->OnNotify(header, result))
            return true;
    return false;
}

// Writes every list and switch from its present state, whether or not it was changed.
void COptionListTab::OnApply()
{
    for (auto& list : m_lists)
        list->Save();
    if (m_switches)
        options::SaveSwitches(*m_switches, SwitchesShown(*m_switches));
}

#endif
