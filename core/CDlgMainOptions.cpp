/*
 * Builds the options dialog at run time and moves between its pages. OnInit adds the controls,
 * then creates the pages, labels them from a fixed table and fills the list, in that order,
 * because each step works on what the one before left in m_categories. The table and the pages are
 * matched by position alone. Picking a row only shows and hides pages; OK and Cancel reach each of
 * them, opened or not, before the dialog ends. The page objects live until the destructor.
 */
#if !KAJU_HELPER_BUILD

#include "core/CDlgMainOptions.h"

#include "core/OptionPages.h"
#include "ui/Dpi.h"

#include <shellapi.h>

using namespace optui;

namespace {

struct CategoryRow
{
    int textNumber;
    LPCWSTR text;
    int iconId;
    int shellIcon; // shell32.dll icon when the program has no icon of that number
};

// Row i describes page i, so this order must match the order of creation in CreatePages. The
// helper stays last because its page is optional: without it the first four rows still line up.
const CategoryRow kCategories[] = {
    {1100, L"General", 11088, 21},
    {104, L"Uninstaller", 118, 2},
    {16012, L"Junk Files\nCleaner", 10303, 32},
    {102, L"View", 11089, 15},
    // The helper's own picture, so that no two categories look alike.
    {20105, L"Helper", 11090, 21},
};

HICON LoadCategoryIcon(const CategoryRow& row, int size)
{
    // Loaded without LR_SHARED, so the caller owns the icon and destroys it.
    HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(row.iconId), IMAGE_ICON, size, size, 0);
    if (icon)
        return icon;
    // The fallback asks for a large icon and ignores the requested size; it stays null if the
    // extraction fails.
    HICON large = nullptr;
    ExtractIconExW(L"shell32.dll", row.shellIcon, &large, nullptr, 1);
    return large;
}

} // namespace

CDlgMainOptions::CDlgMainOptions(const OptionsContext& context) : m_context(context) {}

CDlgMainOptions::~CDlgMainOptions()
{
    // The page windows went with the dialog; their objects go with it too.
    for (OptionsCategory& category : m_categories)
        delete category.page;
}

INT_PTR CDlgMainOptions::Run(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER, 462,
                        284, Text(m_context.texts, 103, L"Options").c_str());
}

bool CDlgMainOptions::OnInit()
{
    AddControl(m_hwnd, L"LISTBOX", L"",
               LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
               IDC_CATEGORIES, 0, 0, 119, 257);
    AddControl(m_hwnd, L"BUTTON", L"", BS_GROUPBOX, IDC_PAGE_FRAME, 120, 0, 342, 257);
    // The group box stays hidden and serves as a measure: FillCategoryList reads its rectangle to
    // place the pages.
    ShowWindow(GetItem(IDC_PAGE_FRAME), SW_HIDE);
    AddControl(m_hwnd, L"STATIC", L"", SS_ETCHEDHORZ, IDC_LINE, 0, 258, 462, 2);
    AddControl(m_hwnd, L"BUTTON", Text(m_context.texts, 10000, L"OK").c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
               305, 264, 71, 14);
    AddControl(m_hwnd, L"BUTTON", Text(m_context.texts, 10001, L"Cancel").c_str(), BS_PUSHBUTTON | WS_TABSTOP,
               IDCANCEL, 383, 264, 71, 14);
    AddAnchor(IDC_CATEGORIES, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    AddAnchor(IDC_PAGE_FRAME, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_LINE, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDOK, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDCANCEL, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    m_list.Attach(GetItem(IDC_CATEGORIES));

    CreatePages();
    BuildCategories();
    FillCategoryList();
    return true;
}

void CDlgMainOptions::CreatePages()
{
    // Pages own themselves through the dialog's table; created hidden.
    m_categories.clear();
    auto create = [this](COptionPage* page) {
        page->CreatePage(m_hwnd, 342, 257);
        return page;
    };
    m_categories.push_back({0, 0, L"", create(new COptionsGeneral(m_context))});
    m_categories.push_back({0, 0, L"", create(new COptionsUninstaller_BaseTab(m_context))});
    m_categories.push_back({0, 0, L"", create(new COptionsJunkFiles_BaseTab(m_context))});
    m_categories.push_back({0, 0, L"", create(new COptionsView_BaseTab(m_context))});
    if (m_context.helperPage)
        m_categories.push_back({0, 0, L"", create(new COptionsHelper(m_context))});
}

void CDlgMainOptions::BuildCategories()
{
    // Runs over the pages made, not over the table, so with four pages the fifth row is not read.
    for (size_t i = 0; i < m_categories.size(); ++i) {
        m_categories[i].iconId = kCategories[i].iconId;
        m_categories[i].textNumber = kCategories[i].textNumber;
        m_categories[i].text = Text(m_context.texts, kCategories[i].textNumber, kCategories[i].text);
    }
}

void CDlgMainOptions::FillCategoryList()
{
    RECT frame;
    ::GetWindowRect(GetItem(IDC_PAGE_FRAME), &frame);
    // GetWindowRect gives screen coordinates, but child windows are placed in the dialog's client
    // coordinates.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&frame), 2);
    // A DPI factor of 1.5 gives 48 pixels.
    const int iconSize = static_cast<int>(32 * ui::DpiFactor);
    for (size_t i = 0; i < m_categories.size(); ++i) {
        COptionPage* page = m_categories[i].page;
        page->Move(frame, true);
        AddAnchor(page->Handle(), ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
        HICON icon = LoadCategoryIcon(kCategories[i], iconSize);
        m_list.AddItem(icon, m_categories[i].text, page, 0);
        if (icon)
            DestroyIcon(icon);
    }
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the first page has to be shown here by hand.
    if (!m_categories.empty())
        m_categories[0].page->Show(SW_SHOW);
    SendDlgItemMessageW(m_hwnd, IDC_CATEGORIES, LB_SETCURSEL, 0, 0);
}

void CDlgMainOptions::OnCategoryChanged()
{
    const int selected = (int)SendDlgItemMessageW(m_hwnd, IDC_CATEGORIES, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL returns -1 when nothing is selected; the check keeps that from becoming an
    // index.
    if (selected < 0 || selected >= (int)m_categories.size())
        return;
    // The other pages are hidden first because all of them occupy the same rectangle.
    for (size_t i = 0; i < m_categories.size(); ++i)
        if ((int)i != selected)
            m_categories[i].page->Show(SW_HIDE);
    m_categories[selected].page->Show(SW_SHOW);
    m_categories[selected].page->OnPageEnter();
}

bool CDlgMainOptions::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_CATEGORIES && code == LBN_SELCHANGE) {
        OnCategoryChanged();
        return true;
    }
    return CResizableDialog::OnCommand(code, id, control);
}

void CDlgMainOptions::OnOK()
{
    for (OptionsCategory& category : m_categories)
        category.page->OnApply();
    EndDialog(IDOK);
}

void CDlgMainOptions::OnCancel()
{
    // Disabled first, so that the button cannot be clicked again while the pages handle the
    // cancel.
    EnableWindow(GetItem(IDCANCEL), FALSE);
    for (OptionsCategory& category : m_categories)
        category.page->OnPageCancel();
    EndDialog(IDCANCEL);
}

INT_PTR ShowOptionsDialog(HWND owner, const OptionsContext& context)
{
    // The dialog lives on the stack, which works because Run returns only after it has closed; its
    // pages are deleted on return.
    CDlgMainOptions dialog(context);
    return dialog.Run(owner);
}

#endif
