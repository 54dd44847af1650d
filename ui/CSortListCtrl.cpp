/*
 * Sorts rows by texts the items own, not by what the control displays: each row's lParam points to
 * a record made by SetItemTextArray, and SortByColumn has LVM_SORTITEMS pass those records to
 * CompareItems. A row must therefore be inserted before its texts are set, and have them before
 * sorting. Tooltips take a second path: mouse moves track the cell under the cursor, and the tip
 * window asks for its text through WM_NOTIFY. DeleteAllItems frees the records while the rows
 * still exist, at the latest on WM_DESTROY.
 */
#include "ui/CSortListCtrl.h"
#include "ui/ListView.h"
#include <cwchar>
#include <cwctype>
#include <cstdlib>

namespace ui {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// An empty text passes too, and then sorts as 0 among whole numbers.
bool IsDigitsOnly(const wchar_t *t)
{
    for (; *t; ++t)
        if (!IsDigit(*t))
            return false;
    return true;
}

// dd.mm.yyyy
bool IsDottedDate(const wchar_t *t)
{
    // The length is tested first, so the fixed positions read afterwards lie inside the text. Only
    // the shape is checked, not whether the day or month exists.
    if (wcslen(t) != 10 || t[2] != L'.' || t[5] != L'.')
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!IsDigit(t[i]))
            return false;
    return true;
}

// The caller must have made sure that the range holds digits. From "24.12.2019", position 6 and
// count 4 build up 2, 20, 201, 2019.
int NumberAt(const wchar_t *t, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (t[i] - L'0');
    return n;
}

template <typename Fn> Fn ProcAddress(HMODULE module, const char *name)
{
    // A missing export stays null, so the caller has to test the result before calling it.
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

template <typename T> int Order(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The number before the first blank; false when the text has no blank.
bool LeadingNumber(const wchar_t *t, double &out)
{
    // "12.5 MB" has its blank at position 4, so "12.5" is copied and read as 12.5.
    const wchar_t *blank = wcschr(t, L' ');
    if (!blank)
        return false;
    wchar_t buffer[64] = L"";
    size_t n = static_cast<size_t>(blank - t);
    // Longer text is cut to 63 characters, which leaves room for the terminator.
    if (n >= 64)
        n = 63;
    wmemcpy(buffer, t, n);
    buffer[n] = 0;
    out = wcstod(buffer, nullptr);
    return true;
}

} // namespace

bool CSortListCtrl::IsMegabyteSizeText(const wchar_t *text)
{
    size_t n = wcslen(text);
    // The length test comes first and keeps text + n - 3 inside the text; for "12.5 MB" that is
    // position 4. The case of the unit is ignored.
    return n >= 5 && IsDigit(text[0]) && _wcsicmp(text + n - 3, L" MB") == 0;
}

int CSortListCtrl::CompareTexts(const wchar_t *t1, const wchar_t *t2, bool ascending)
{
    // A missing text comes first when ascending and last when descending. This is settled before
    // the swap below, since the later tests read both texts.
    if (!t1 && !t2)
        return 0;
    if (!t1)
        return ascending ? -1 : 1;
    if (!t2)
        return ascending ? 1 : -1;
    // Swapping the operands reverses the order, so every comparison below is written for ascending
    // only.
    if (!ascending)
        std::swap(t1, t2);
    // Values are compared only if both texts are of the same kind. 9.5 MB comes before 12.5 MB
    // here, while as plain text it would come after it.
    if (IsMegabyteSizeText(t1) && IsMegabyteSizeText(t2)) {
        double a = 0, b = 0;
        if (!LeadingNumber(t1, a) || !LeadingNumber(t2, b))
            return 0;
        return Order(a, b);
    }
    if (IsDigitsOnly(t1) && IsDigitsOnly(t2))
        return Order(_wtoi64(t1), _wtoi64(t2));
    // Year, month, then day: 31.01.2020 against 01.02.2020 ties on the year, and month 1 < 2 gives
    // -1.
    if (IsDottedDate(t1) && IsDottedDate(t2)) {
        if (int r = Order(NumberAt(t1, 6, 4), NumberAt(t2, 6, 4)))
            return r;
        if (int r = Order(NumberAt(t1, 3, 2), NumberAt(t2, 3, 2)))
            return r;
        return Order(NumberAt(t1, 0, 2), NumberAt(t2, 0, 2));
    }
    // Other pairs, mixed kinds included, compare by the user's locale rules, not by character
    // codes.
    return lstrcmpW(t1, t2);
}

CSortListCtrl::~CSortListCtrl()
{
    // If the window has already gone, WM_DESTROY has freed the records.
    if (IsWindow())
        DeleteAllItems();
}

bool CSortListCtrl::Attach(HWND list)
{
    if (!Subclass(list))
        return false;
    m_header.Attach((HWND)SendMsg(LVM_GETHEADER));
    if (m_toolTipsAndTheme) {
        // Each flag is its own mask, so other extended styles stay as they were.
        for (DWORD flag : {LVS_EX_DOUBLEBUFFER, LVS_EX_FULLROWSELECT, LVS_EX_HEADERDRAGDROP, LVS_EX_GRIDLINES})
            SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, flag, flag);
        ApplyExplorerTheme();
        SetupToolTip();
    }
    return true;
}

void CSortListCtrl::ApplyExplorerTheme() const
{
    HMODULE theme = LoadLibraryW(L"UxTheme.dll");
    if (!theme)
        return;
    using IsThemeActiveFn = BOOL(WINAPI *)();
    using OpenThemeDataFn = HANDLE(WINAPI *)(HWND, LPCWSTR);
    using CloseThemeDataFn = HRESULT(WINAPI *)(HANDLE);
    using SetWindowThemeFn = HRESULT(WINAPI *)(HWND, LPCWSTR, LPCWSTR);
    auto isActive = ProcAddress<IsThemeActiveFn>(theme, "IsThemeActive");
    auto open = ProcAddress<OpenThemeDataFn>(theme, "OpenThemeData");
    auto close = ProcAddress<CloseThemeDataFn>(theme, "CloseThemeData");
    auto setTheme = ProcAddress<SetWindowThemeFn>(theme, "SetWindowTheme");
    // The functions are looked up at run time, and the list keeps its plain look if one is missing
    // or theming is off. The theme data is opened only to see that it exists for list views, then
    // closed at once.
    if (isActive && open && close && setTheme && isActive()) {
        if (HANDLE data = open(m_hwnd, L"ListView")) {
            close(data);
            setTheme(m_hwnd, L"Explorer", nullptr);
        }
    }
    FreeLibrary(theme);
}

void CSortListCtrl::SetupToolTip()
{
    // The list's own tips are switched off so they do not show beside the cell tips.
    if (HWND own = (HWND)SendMsg(LVM_GETTOOLTIPS))
        ::SendMessageW(own, TTM_ACTIVATE, FALSE, 0);
    m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                0, 0, 0, 0, m_hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_toolTip)
        return;
    TTTOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    // TTF_SUBCLASS makes the tip window watch the list's mouse messages by itself, so none need
    // relaying.
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = m_hwnd;
    // Window and id together name the tool; WM_SIZE must use the same pair to find it again.
    ti.uId = 1;
    // The text is fetched on demand by TTN_GETDISPINFOW, sent to the list and answered in
    // OnMessage.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    GetClientRect(&ti.rect);
    ::SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, (LPARAM)&ti);
}

CSortListCtrl::ItemRecord *CSortListCtrl::RecordOf(int index) const
{
    return reinterpret_cast<ItemRecord *>(CListView(m_hwnd).GetItemData(index));
}

bool CSortListCtrl::SetItemTextArray(int index, std::vector<std::wstring> texts)
{
    auto *rec = new ItemRecord;
    rec->texts = std::move(texts);
    if (!CListView(m_hwnd).SetItemData(index, reinterpret_cast<LPARAM>(rec))) {
        // The row did not take the record, so nothing else would free it.
        delete rec;
        return false;
    }
    return true;
}

// The pointer is good only until the row's record is freed; null means that no texts were set.
const std::vector<std::wstring> *CSortListCtrl::GetItemTextArray(int index) const
{
    ItemRecord *rec = RecordOf(index);
    return rec ? &rec->texts : nullptr;
}

void CSortListCtrl::FreeItemData(int index)
{
    ItemRecord *rec = RecordOf(index);
    if (!rec)
        return;
    delete rec;
    // Clearing the pointer makes a second call for the same row do nothing.
    CListView(m_hwnd).SetItemData(index, 0);
}

void CSortListCtrl::DeleteAllItems()
{
    // A virtual list's items own nothing here.
    int n = (GetStyle() & LVS_OWNERDATA) ? 0 : (int)SendMsg(LVM_GETITEMCOUNT);
    for (int i = 0; i < n; ++i)
        FreeItemData(i);
    SendMsg(LVM_DELETEALLITEMS);
}

// LVM_SORTITEMS passes the lParam values of two rows, not their indexes, and the control pointer
// from SortByColumn. Rows without a record compare as equal, and a column beyond a row's texts
// counts as a missing text.
int CALLBACK CSortListCtrl::CompareItems(LPARAM record1, LPARAM record2, LPARAM control)
{
    auto *self = reinterpret_cast<CSortListCtrl *>(control);
    auto *r1 = reinterpret_cast<ItemRecord *>(record1);
    auto *r2 = reinterpret_cast<ItemRecord *>(record2);
    if (!r1 || !r2)
        return 0;
    size_t column = static_cast<size_t>(self->m_sortColumn);
    const wchar_t *t1 = column < r1->texts.size() ? r1->texts[column].c_str() : nullptr;
    const wchar_t *t2 = column < r2->texts.size() ? r2->texts[column].c_str() : nullptr;
    return CompareTexts(t1, t2, self->m_ascending);
}

void CSortListCtrl::SortByColumn(int column, bool ascending, bool markHeader)
{
    // Columns outside 0 to 8 fall back to the first.
    if (column < 0 || column > 8)
        column = 0;
    // Column and direction are stored before sorting because CompareItems reads them from the
    // object.
    m_sortColumn = column;
    m_ascending = ascending;
    m_header.SetSortMark(markHeader ? column : -1, ascending);
    SendMsg(LVM_SORTITEMS, (WPARAM)this, (LPARAM)CompareItems);
}

bool CSortListCtrl::OnColumnClick(int column)
{
    if (!m_sortEnabled)
        return true;
    // A repeated click on the sorted column turns the direction; another column starts ascending.
    // The initial -1 matches no column, so the first click sorts ascending.
    bool ascending = column == m_sortColumn ? !m_ascending : true;
    SortByColumn(column, ascending, true);
    return true;
}

bool CSortListCtrl::CellUnderCursor(int &item, int &subItem) const
{
    // The position of the last message is in screen coordinates, and signed because monitors left
    // of or above the primary one have negative values.
    DWORD pos = GetMessagePos();
    LVHITTESTINFO hit = {};
    hit.pt = {(short)LOWORD(pos), (short)HIWORD(pos)};
    ::ScreenToClient(m_hwnd, &hit.pt);
    SendMsg(LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
    // Blank space below or beside the rows is no cell; the outputs then keep the caller's values.
    if (!(hit.flags & LVHT_ONITEM) || hit.iItem < 0 || hit.iSubItem < 0)
        return false;
    item = hit.iItem;
    subItem = hit.iSubItem;
    return true;
}

bool CSortListCtrl::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_REFLECTED_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(l);
        // The list sends its column clicks to the parent, so they come here as a reflected
        // message.
        if (header->code == LVN_COLUMNCLICK) {
            OnColumnClick(reinterpret_cast<NMLISTVIEW *>(l)->iSubItem);
            result = 0;
            return true;
        }
        return false;
    }
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(l);
        // Header notifications arrive here as well, so the sender is checked.
        if (m_toolTip && header->hwndFrom == m_toolTip && header->code == TTN_GETDISPINFOW) {
            // Setting a maximum width makes the tip honour line feeds; 32767 is wide enough to
            // leave other breaks out. The tip stays up to 30000 ms.
            auto *info = reinterpret_cast<NMTTDISPINFOW *>(l);
            ::SendMessageW(m_toolTip, TTM_SETMAXTIPWIDTH, 0, 32767);
            ::SendMessageW(m_toolTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
            int item = -1, subItem = -1;
            // The text is kept in a member because the tip window reads the pointer after this
            // handler has returned.
            m_toolTipText.clear();
            if (CellUnderCursor(item, subItem))
                GetToolTipText(item, subItem, m_toolTipText);
            // With no text the tip does not appear.
            info->lpszText = m_toolTipText.empty() ? nullptr : &m_toolTipText[0];
            info->szText[0] = 0;
            return true;
        }
        return false;
    }
    case WM_MOUSEMOVE: {
        // A new cell under the cursor asks for a new tip.
        int item = -1, subItem = -1;
        // Row 3, column 2 gives 3002; the numbers stay distinct below 1000 columns. -1 stands for
        // no cell.
        int id = CellUnderCursor(item, subItem) ? item * 1000 + subItem : -1;
        if (id != m_lastToolId && m_toolTip)
            ::SendMessageW(m_toolTip, TTM_POP, 0, 0);
        m_lastToolId = id;
        return false;
    }
    case WM_SIZE:
        if (m_toolTip) {
            TTTOOLINFOW ti = {};
            ti.cbSize = sizeof(ti);
            ti.hwnd = m_hwnd;
            ti.uId = 1;
            // The list adapts first, which may show or hide scroll bars, and only then is the
            // client area measured for the tool.
            result = DefaultProc(msg, w, l);
            GetClientRect(&ti.rect);
            ::SendMessageW(m_toolTip, TTM_NEWTOOLRECTW, 0, (LPARAM)&ti);
            return true;
        }
        return false;
    case WM_VSCROLL:
        if (LOWORD(w) == SB_PAGEUP || LOWORD(w) == SB_PAGEDOWN) {
            // The list has to scroll before it is invalidated, so that the repaint shows the new
            // page.
            result = DefaultProc(msg, w, l);
            Invalidate(true);
            return true;
        }
        return false;
    case WM_DESTROY:
        DeleteAllItems();
        if (m_toolTip)
            ::DestroyWindow(m_toolTip);
        // Messages that still arrive during destruction then skip the tip window.
        m_toolTip = nullptr;
        return false;
    }
    return false;
}

} // namespace ui
