/*
 * Shows registry keys and values as a tree with check boxes and deletes what is checked. Each
 * item's lParam points to a heap record with its kind, state and name; since the destructor frees
 * just the image list, FreeAllRecords has to run while the window still exists. Paths are rebuilt
 * from the items, with the root left out. Deletion starts in DeleteCheckedItems, asks the guarded
 * registry functions about keys and values, and drops the rows that went; refused rows can stay
 * with a changed label, which is why key names are read through KeyNameOf.
 */
#include "uninstall/CZNNTUnTreeCtrl.h"

#include <shlwapi.h>

#include <algorithm>
#include <windowsx.h>

#include "core/TextUtils.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "uninstall/LeftoverTexts.h"
#include "uninstall/UninstallIds.h"

namespace {

// The limit is in characters. A registry key name has at most 255, so a bare key name, from which
// paths are rebuilt, is never cut; longer value texts are.
constexpr size_t kMaxItemChars = 260;

std::vector<std::wstring> SplitComponents(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsKeyKind(const RegTreeItemData* record)
{
    return record && (record->kind == RegTreeItemData::ROOT || record->kind == RegTreeItemData::KEY);
}

} // namespace

CZNNTUnTreeCtrl::~CZNNTUnTreeCtrl()
{
    if (m_icons)
        ImageList_Destroy(m_icons);
}

// The images must go in in this order, since SetImage addresses them by index, 0 to 3. An icon
// that can't be loaded is replaced by the system's application icon, which keeps the later indices
// right but makes the result false.
bool CZNNTUnTreeCtrl::LoadItemIcons(HINSTANCE module)
{
    const int shown = ui::ScaleByDpi(16), loaded = ui::ScaleByDpi(32);
    HIMAGELIST icons = ImageList_Create(shown, shown, ILC_COLOR32 | ILC_MASK, 4, 0);
    bool complete = icons != nullptr;
    for (int id : {IDI_REGTREE_ROOT, IDI_REGTREE_KEY, IDI_REGTREE_VALUE, IDI_REGTREE_FOUND_KEY})
    {
        HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, loaded, loaded, 0));
        if (!icon)
        {
            complete = false;
            icon = LoadIconW(nullptr, IDI_APPLICATION);
        }
        // The list draws the large picture down to its own size.
        if (icons)
            ImageList_AddIcon(icons, icon);
        DestroyIcon(icon);
    }
    SendMsg(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons));
    // Room for the scaled expand buttons.
    SendMsg(TVM_SETINDENT, ui::ScaleByDpi(19));
    if (m_icons)
        ImageList_Destroy(m_icons);
    m_icons = icons;
    return complete;
}

bool CZNNTUnTreeCtrl::IsDrawnRed(HTREEITEM item) const
{
    const RegTreeItemData* record = Record(item);
    if (!record)
        return false;
    if (record->state == ZNRegNode::kStateExcluded)
        return true;
    // A value is red whenever its key is excluded, whatever its own state.
    const RegTreeItemData* key = IsKeyKind(record) ? nullptr : Record(Next(item, TVGN_PARENT));
    return key && key->state == ZNRegNode::kStateExcluded;
}

// Probes leftwards from the text, pixel by pixel. If the text starts at 40 and the control reports
// its button from 3 to 18, right becomes 19 at the first hit, left ends at 3, and the miss at 2
// stops the loop. The result is false when the item has no button, is not visible, or has its
// button scrolled out on the left.
bool CZNNTUnTreeCtrl::ExpandButtonCell(HTREEITEM item, RECT& cell) const
{
    if (!(GetStyle() & TVS_HASBUTTONS) || !Next(item, TVGN_CHILD))
        return false;
    RECT text = {};
    if (!TreeView_GetItemRect(m_hwnd, item, &text, TRUE))
        return false;
    // The control's own hit test says where its button cell lies on the row.
    TVHITTESTINFO hit = {};
    hit.pt.y = (text.top + text.bottom) / 2;
    int left = -1, right = -1;
    for (int x = text.left - 1; x >= 0; --x)
    {
        hit.pt.x = x;
        SendMsg(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        const bool onButton = (hit.flags & TVHT_ONITEMBUTTON) && hit.hItem == item;
        if (onButton && right < 0)
            right = x + 1;
        if (onButton)
            left = x;
        else if (right >= 0)
            break;
    }
    if (right < 0)
        return false;
    cell = {left, text.top, right, text.bottom};
    return true;
}

// The minus and plus are filled rectangles around the cell's centre. For the cell 3, 0, 19, 16 and
// scaled sizes 1, 4, 2, 2 the centre is 10, 7 and the box 6, 3, 15, 12. The minus then runs from 8
// to 13 in row 7 and the upright stroke from 5 to 10 in column 10, so both are 5 long and cross in
// the middle.
void CZNNTUnTreeCtrl::DrawExpandButton(HDC dc, const RECT& cell, bool expanded, double factor)
{
    const int unit = (std::max)(1, ui::ScaleByDpi(1, factor));
    const int grow = ui::ScaleByDpi(4, factor), inset = ui::ScaleByDpi(2, factor), ring = ui::ScaleByDpi(2, factor);
    const int left = (cell.left + cell.right - unit) / 2, top = (cell.top + cell.bottom - unit) / 2;
    const RECT box = {left - grow, top - grow, left + unit + grow, top + unit + grow};
    HBRUSH fill = CreateSolidBrush(kButtonColour);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Ellipse leaves out the right and bottom edges: one more pixel each way.
    Ellipse(dc, box.left - ring, box.top - ring, box.right + ring + 1, box.bottom + ring + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    HBRUSH stroke = CreateSolidBrush(kButtonStrokeColour);
    const RECT minus = {box.left + inset, top, box.right - inset, top + unit};
    FillRect(dc, &minus, stroke);
    if (!expanded)
    {
        const RECT plus = {left, box.top + inset, left + unit, box.bottom - inset};
        FillRect(dc, &plus, stroke);
    }
    DeleteObject(stroke);
}

// The answers chain the stages: the control sends item stages only when asked at CDDS_PREPAINT,
// and an item's post-paint stage only when asked at its pre-paint. The button is drawn in that
// last stage, so it covers the control's own.
LRESULT CZNNTUnTreeCtrl::OnCustomDraw(NMTVCUSTOMDRAW* draw) const
{
    switch (draw->nmcd.dwDrawStage)
    {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        if (IsDrawnRed(reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec)))
            draw->clrText = RGB(255, 0, 0);
        return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT:
    {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
        RECT cell;
        if (ExpandButtonCell(item, cell))
            DrawExpandButton(draw->nmcd.hdc, cell, (SendMsg(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                                                            TVIS_EXPANDED) & TVIS_EXPANDED) != 0,
                             ui::DpiFactor);
        return CDRF_DODEFAULT;
    }
    }
    return CDRF_DODEFAULT;
}

HTREEITEM CZNNTUnTreeCtrl::Next(HTREEITEM item, UINT code) const
{
    return reinterpret_cast<HTREEITEM>(SendMsg(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

// A null parent inserts at the top level. State image 1 is the unchecked box. The text is copied
// into a local string because the structure wants a writable pointer.
HTREEITEM CZNNTUnTreeCtrl::InsertItemClipped(const std::wstring& text, HTREEITEM parent) const
{
    std::wstring clipped = text.size() > kMaxItemChars ? text.substr(0, kMaxItemChars) : text;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_STATE;
    insert.item.pszText = &clipped[0];
    insert.item.state = INDEXTOSTATEIMAGEMASK(1);
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    return reinterpret_cast<HTREEITEM>(SendMsg(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void CZNNTUnTreeCtrl::SetItemRecord(HTREEITEM item, RegTreeItemData* record) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    tv.lParam = reinterpret_cast<LPARAM>(record);
    SendMsg(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

RegTreeItemData* CZNNTUnTreeCtrl::Record(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (!SendMsg(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
        return nullptr;
    return reinterpret_cast<RegTreeItemData*>(tv.lParam);
}

// Bold is more than looks: the HTML export writes only bold items.
void CZNNTUnTreeCtrl::SetBold(HTREEITEM item, bool bold) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.state = bold ? TVIS_BOLD : 0;
    tv.stateMask = TVIS_BOLD;
    SendMsg(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

bool CZNNTUnTreeCtrl::IsBold(HTREEITEM item) const
{
    return (SendMsg(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_BOLD) & TVIS_BOLD) != 0;
}

void CZNNTUnTreeCtrl::SetImage(HTREEITEM item, int image) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    tv.iImage = image;
    tv.iSelectedImage = image;
    SendMsg(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

bool CZNNTUnTreeCtrl::GetCheck(HTREEITEM item) const
{
    return ui::CCheckTree(m_hwnd).GetCheck(item);
}

void CZNNTUnTreeCtrl::SetCheck(HTREEITEM item, bool checked) const
{
    ui::CCheckTree(m_hwnd).SetCheck(item, checked);
}

// Unchecking also clears every ancestor, because a checked item stands for its whole subtree when
// deleting: a parent left checked would take the unchecked child with it. Checking leaves the
// ancestors alone, so a parent is not checked just because all its children are.
void CZNNTUnTreeCtrl::SetCheckRecursive(HTREEITEM item, bool checked) const
{
    if (!item)
        return;
    SetCheck(item, checked);
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        ui::CCheckTree(m_hwnd).SetCheckWithChildren(child, checked);
    if (!checked)
        for (HTREEITEM parent = Next(item, TVGN_PARENT); parent; parent = Next(parent, TVGN_PARENT))
            SetCheck(parent, false);
}

bool CZNNTUnTreeCtrl::AnyChecked(HTREEITEM item) const
{
    if (!item)
        return false;
    if (GetCheck(item))
        return true;
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        if (AnyChecked(child))
            return true;
    return false;
}

void CZNNTUnTreeCtrl::ExpandRecursive(HTREEITEM item) const
{
    if (!item)
        return;
    SendMsg(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        ExpandRecursive(child);
}

void CZNNTUnTreeCtrl::CollapseRecursive(HTREEITEM item) const
{
    if (!item)
        return;
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        CollapseRecursive(child);
    SendMsg(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
}

// Expanding an item makes its children the next visible ones, so this single loop reaches every
// level without recursion. The last call scrolls back to the root.
void CZNNTUnTreeCtrl::ExpandAll() const
{
    for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item; item = Next(item, TVGN_NEXTVISIBLE))
        SendMsg(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    SendMsg(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(Next(nullptr, TVGN_ROOT)));
}

// Walks backwards, so children are collapsed before their parent and each item is still visible
// when its turn comes. Branches hidden inside a closed key are not reached and keep their state.
void CZNNTUnTreeCtrl::CollapseAll() const
{
    HTREEITEM last = Next(nullptr, TVGN_LASTVISIBLE);
    for (HTREEITEM item = last; item; item = Next(item, TVGN_PREVIOUSVISIBLE))
        SendMsg(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
    SendMsg(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(Next(nullptr, TVGN_ROOT)));
}

// The loop stops at the item without a parent, so the root's label is not part of the path. Values
// are skipped and give the path of their key: a value in Software below HKEY_CURRENT_USER yields
// the parts HKEY_CURRENT_USER and Software.
std::wstring CZNNTUnTreeCtrl::ItemPath(HTREEITEM item) const
{
    std::vector<std::wstring> parts;
    ui::CCheckTree tree(m_hwnd);
    for (HTREEITEM at = item; at && Next(at, TVGN_PARENT); at = Next(at, TVGN_PARENT))
        if (IsKeyKind(Record(at)))
            parts.insert(parts.begin(), KeyNameOf(at));
    std::wstring path;
    JoinPathList(parts, path);
    return path;
}

// The stored name wins because MarkRefused adds a note to the label; without it, later paths would
// contain that note.
std::wstring CZNNTUnTreeCtrl::KeyNameOf(HTREEITEM item) const
{
    const RegTreeItemData* record = Record(item);
    if (record && !record->keyName.empty())
        return record->keyName;
    return ui::CCheckTree(m_hwnd).GetItemText(item);
}

void CZNNTUnTreeCtrl::MarkRefused(HTREEITEM item, const std::wstring& reason) const
{
    RegTreeItemData* record = Record(item);
    if (!record)
        return;
    ui::CCheckTree tree(m_hwnd);
    // The name must be saved before the label changes. Building a key's label from it also keeps a
    // second refusal from adding a second note.
    if (record->kind == RegTreeItemData::KEY && record->keyName.empty())
        record->keyName = tree.GetItemText(item);
    SetCheck(item, false);
    const std::wstring label = (record->kind == RegTreeItemData::KEY ? record->keyName : tree.GetItemText(item)) +
                               L"  (" + kProtectedNotDeleted + L": " + reason + L")";
    tree.SetItemText(item, label.c_str());
}

void CZNNTUnTreeCtrl::DeleteChildrenAndRecords(HTREEITEM item) const
{
    for (HTREEITEM child = Next(item, TVGN_CHILD); child;)
    {
        HTREEITEM next = Next(child, TVGN_NEXT);
        DeleteItemAndRecords(child);
        child = next;
    }
}

void CZNNTUnTreeCtrl::DeleteItemAndRecords(HTREEITEM item) const
{
    if (!item)
        return;
    DeleteChildrenAndRecords(item);
    delete Record(item);
    // Deleting an item can send notifications that look up its record, so the pointer is cleared
    // before the item goes.
    SetItemRecord(item, nullptr);
    if (m_clickedItem == item)
        const_cast<CZNNTUnTreeCtrl*>(this)->m_clickedItem = nullptr;
    SendMsg(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
}

// Visits an item before its children, but siblings from last to first: A with children B and C
// comes as A, C, B. Handles wait on the stack meanwhile, so visit may free or change records but
// must not delete items.
void CZNNTUnTreeCtrl::ForEachItem(const std::function<void(HTREEITEM)>& visit) const
{
    std::vector<HTREEITEM> stack;
    for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item; item = Next(item, TVGN_NEXT))
        stack.push_back(item);
    while (!stack.empty())
    {
        HTREEITEM item = stack.back();
        stack.pop_back();
        for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            stack.push_back(child);
        visit(item);
    }
}

void CZNNTUnTreeCtrl::FreeAllRecords() const
{
    ForEachItem([this](HTREEITEM item) {
        delete Record(item);
        SetItemRecord(item, nullptr);
    });
}

// A key counts only in the found state, a value in any state: a path key Software above a found
// key App with two values gives 1 key and 2 values.
void CZNNTUnTreeCtrl::CountItems(int& keys, int& values) const
{
    keys = values = 0;
    ForEachItem([this, &keys, &values](HTREEITEM item) {
        const RegTreeItemData* record = Record(item);
        if (!record)
            return;
        if (record->kind == RegTreeItemData::KEY && record->state == ZNRegNode::kStateFound)
            ++keys;
        if (record->kind == RegTreeItemData::VALUE || record->kind == RegTreeItemData::DEFAULT_VALUE)
            ++values;
    });
}

// The ancestors are marked too, because a found key is deleted whole: one above the excluded key
// would take it along. The key's own values are marked so that DeleteItemFromRegistry skips them;
// its subkeys keep their state.
void CZNNTUnTreeCtrl::MarkExcluded(HTREEITEM item) const
{
    for (HTREEITEM at = item; at; at = Next(at, TVGN_PARENT))
        if (RegTreeItemData* record = Record(at))
            record->state = ZNRegNode::kStateExcluded;
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        if (RegTreeItemData* record = Record(child))
            if (!IsKeyKind(record))
                record->state = ZNRegNode::kStateExcluded;
}

// Text 4249 goes in front to match the root item, where the search begins with one component for
// each level. HKEY_CURRENT_USER\Software\App* thus makes four components, and the star can't reach
// past its own level.
void CZNNTUnTreeCtrl::ApplyRegExclude(const std::wstring& pattern, bool remove, const CIniData* texts) const
{
    std::vector<std::wstring> components = SplitComponents(pattern);
    components.insert(components.begin(), LeftoverText(texts, 4249));
    MatchRegExcludeLevel(Next(nullptr, TVGN_ROOT), components, 0, remove);
}

void CZNNTUnTreeCtrl::MatchRegExcludeLevel(HTREEITEM item, const std::vector<std::wstring>& components, size_t level,
                                           bool remove) const
{
    ui::CCheckTree tree(m_hwnd);
    for (; item;)
    {
        HTREEITEM next = Next(item, TVGN_NEXT);
        RegTreeItemData* record = Record(item);
        if (IsKeyKind(record) && PathMatchSpecW(KeyNameOf(item).c_str(), components[level].c_str()))
        {
            // Each key matched on the way is marked, not just the last one, which keeps the
            // ancestors from being deleted whole with the match inside.
            record->state = ZNRegNode::kStateExcluded;
            for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
                if (RegTreeItemData* value = Record(child))
                    if (!IsKeyKind(value))
                        value->state = ZNRegNode::kStateExcluded;
            if (level + 1 < components.size())
                MatchRegExcludeLevel(Next(item, TVGN_CHILD), components, level + 1, remove);
            else if (remove)
                DeleteItemAndRecords(item);
        }
        item = next;
    }
}

void CZNNTUnTreeCtrl::DeleteCheckedItems() const
{
    DeleteCheckedBelow(Next(nullptr, TVGN_ROOT), std::wstring());
}

// A checked item is handed over with its whole subtree, and its row goes only when
// DeleteItemFromRegistry agrees. An unchecked key just adds its name to the path and passes the
// search on, so HKEY_CURRENT_USER\Software plus App becomes HKEY_CURRENT_USER\Software\App; the
// root adds nothing.
bool CZNNTUnTreeCtrl::DeleteCheckedBelow(HTREEITEM item, const std::wstring& parentPath) const
{
    // TRUE when the item left the tree.
    if (!item)
        return false;
    const RegTreeItemData* record = Record(item);
    if (GetCheck(item))
    {
        if (DeleteItemFromRegistry(item, parentPath, false))
        {
            DeleteItemAndRecords(item);
            return true;
        }
        return false;
    }
    std::wstring path = parentPath;
    if (record && record->kind == RegTreeItemData::KEY)
        path = parentPath.empty() ? KeyNameOf(item) : parentPath + L"\\" + KeyNameOf(item);
    for (HTREEITEM child = Next(item, TVGN_CHILD); child;)
    {
        HTREEITEM next = Next(child, TVGN_NEXT);
        DeleteCheckedBelow(child, path);
        child = next;
    }
    return false;
}

void CZNNTUnTreeCtrl::CountRow(int DeleteOutcomes::*outcome) const
{
    if (!m_pReport)
        return;
    ++(m_pReport->registryRows.*outcome);
    if (outcome == &DeleteOutcomes::removed)
        ++m_pReport->removed;
}

// Returns true when the row may go; removing it is the caller's part. A found key is first tried
// whole. If it is refused or can't be deleted, or is not in the found state, the walk goes on to
// its children, each tried on its own under the longer path. insideKept says that a key above was
// refused, which makes the rule for values stricter and is passed on down the recursion.
bool CZNNTUnTreeCtrl::DeleteItemFromRegistry(HTREEITEM item, const std::wstring& parentPath, bool insideKept) const
{
    const RegTreeItemData* record = Record(item);
    if (!record)
        return false;
    RefusedItems own;
    // Without a report a local list stands in, because the counts below need one to tell a refusal
    // from a failure.
    RefusedItems* refused = m_pReport ? &m_pReport->refused : &own;
    if (record->kind == RegTreeItemData::VALUE || record->kind == RegTreeItemData::DEFAULT_VALUE)
    {
        const RegTreeItemData* key = Record(Next(item, TVGN_PARENT));
        if (record->state != ZNRegVal::kStateFound || (key && key->state == ZNRegNode::kStateExcluded))
            return false;
        // Inside a key the guard keeps, the values were listed only because
        // the key was found whole: only one that is the program's own goes.
        if (insideKept)
        {
            const GuardAnswer own = MayDeleteValueOfKeptKey(parentPath, record->valueName, record->view, m_scope);
            if (!own)
                return false;
        }
        // The refusal list tells the two failures apart: if it grows from 3 to 4, the guard
        // refused and the last entry holds the reason; if it stays at 3, the deletion itself
        // failed.
        const size_t refusedBefore = refused->Count();
        if (DeleteLeftoverValue(parentPath, record->valueName, record->view, refused, m_scope))
        {
            CountRow(&DeleteOutcomes::removed);
            return true;
        }
        if (refused->Count() > refusedBefore)
        {
            CountRow(&DeleteOutcomes::protectedItems);
            MarkRefused(item, refused->Items().back().second);
        }
        else
            CountRow(&DeleteOutcomes::notDeleted);
        return false;
    }
    std::wstring path;
    bool kept = insideKept;
    if (record->kind == RegTreeItemData::KEY)
    {
        const std::wstring name = KeyNameOf(item);
        path = parentPath.empty() ? name : parentPath + L"\\" + name;
        if (record->state == ZNRegNode::kStateFound)
        {
            const size_t refusedBefore = refused->Count();
            const KeyDeletion deletion = DeleteLeftoverKeyGuarded(path, record->view, refused, m_scope);
            if (deletion == KeyDeletion::Deleted)
            {
                CountRow(&DeleteOutcomes::removed);
                return true;
            }
            if (deletion == KeyDeletion::Refused)
            {
                // A protected key keeps all it holds but the program's own
                // parts: each of its subkeys is asked on its own, and of its
                // values only those that name the program.
                // The key is one protected row; what of it goes is counted
                // as its own rows.
                SetCheckRecursive(item, false);
                // Only the outermost refused key is counted and labelled; refused keys below it
                // belong to the same protected row.
                if (!insideKept)
                {
                    CountRow(&DeleteOutcomes::protectedItems);
                    MarkRefused(item, refused->Count() > refusedBefore ? refused->Items().back().second
                                                                        : std::wstring());
                }
                kept = true;
            }
            else
                CountRow(&DeleteOutcomes::notDeleted);
        }
    }
    // One item that stays keeps its path keys listed all the way up: App remaining below Software
    // makes the result false for Software too.
    bool allGone = true;
    for (HTREEITEM child = Next(item, TVGN_CHILD); child;)
    {
        HTREEITEM next = Next(child, TVGN_NEXT);
        if (DeleteItemFromRegistry(child, path, kept))
            DeleteItemAndRecords(child);
        else
        {
            allGone = false;
            if (kept)
                SetCheck(child, false);
        }
        child = next;
    }
    // A key that was only the way to what is gone has nothing left to show;
    // a found key that stayed, or one the user excluded, stays listed.
    return allGone && (record->kind == RegTreeItemData::ROOT || record->state == ZNRegNode::kStatePath);
}

void CZNNTUnTreeCtrl::WriteHtmlRows(HtmlExportFile& file) const
{
    for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item; item = Next(item, TVGN_NEXT))
        WriteHtmlRowsOf(item, std::wstring(), file);
}

// Writes two columns, path and value text; a key's own row has a blank second cell. Values are
// leaves and take the path of their key. Names are escaped because an ampersand or angle bracket
// in them would break the table. Keys that aren't bold give no row but still add to the path.
void CZNNTUnTreeCtrl::WriteHtmlRowsOf(HTREEITEM item, const std::wstring& parentPath, HtmlExportFile& file) const
{
    const RegTreeItemData* record = Record(item);
    const std::wstring text = ui::CCheckTree(m_hwnd).GetItemText(item);
    if (!IsKeyKind(record))
    {
        if (IsBold(item))
            file.Write(HtmlExportRow({HtmlExportEscape(parentPath), HtmlExportEscape(text)}));
        return;
    }
    std::wstring path;
    if (record->kind == RegTreeItemData::KEY)
        path = parentPath.empty() ? KeyNameOf(item) : parentPath + L"\\" + KeyNameOf(item);
    if (IsBold(item))
        file.Write(HtmlExportRow({HtmlExportEscape(path), L"&nbsp;"}));
    for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
        WriteHtmlRowsOf(child, path, file);
}

void CZNNTUnTreeCtrl::ShowPathOf(HTREEITEM item)
{
    m_clickedItem = item;
    m_selectedPath = ItemPath(item);
    if (m_pathEdit)
        SetWindowTextW(m_pathEdit, m_selectedPath.c_str());
}

// Two items matter: the key commands depend on the selected item, opening the registry editor also
// on the clicked one. Deleting needs a found key, ID_REGTREE_MARK_CREATED a key that is neither
// found nor excluded. isKey is tested before the state, since record may be null.
void CZNNTUnTreeCtrl::ShowContextMenu(POINT screen)
{
    HTREEITEM selected = Next(nullptr, TVGN_CARET);
    const RegTreeItemData* record = Record(selected);
    const bool isKey = record && record->kind == RegTreeItemData::KEY;
    const std::wstring clickedText = m_clickedItem ? KeyNameOf(m_clickedItem) : L"";
    const bool clickedIsRoot = !m_clickedItem || !Next(m_clickedItem, TVGN_PARENT);
    ui::CPopupMenu menu;
    auto add = [&](int id, int text, bool enabled) {
        menu.AppendItem(id, LeftoverText(m_pLangTexts, text).c_str(), MF_STRING | (enabled ? 0 : MF_GRAYED));
    };
    add(ID_REGTREE_EXPAND_ALL, 15091, true);
    add(ID_REGTREE_COLLAPSE_ALL, 15092, true);
    add(ID_REGTREE_EXPORT, 15226, true);
    menu.AppendSeparator();
    add(ID_REGTREE_EXPAND_KEY, 15098, true);
    add(ID_REGTREE_COLLAPSE_KEY, 15099, true);
    add(ID_REGTREE_DELETE_KEY, 15100, isKey && record->state == ZNRegNode::kStateFound);
    add(ID_REGTREE_MARK_CREATED, 15101,
        isKey && record->state != ZNRegNode::kStateFound && record->state != ZNRegNode::kStateExcluded);
    add(ID_REGTREE_EXCLUDE, 15102, isKey && record->state != ZNRegNode::kStateExcluded);
    menu.AppendSeparator();
    add(ID_REGTREE_OPEN_REGEDIT, 5008,
        !clickedIsRoot && lstrcmpiW(clickedText.c_str(), L"HKEY_LOCAL_MACHINE") != 0 &&
            lstrcmpiW(clickedText.c_str(), L"HKEY_USERS") != 0 && isKey);
    // Both coordinates are -1 when the menu was called from the keyboard; it then opens at the
    // control's top left corner.
    if (screen.x == -1 && screen.y == -1)
    {
        RECT r;
        ::GetWindowRect(m_hwnd, &r);
        screen = {r.left, r.top};
    }
    UINT command = menu.Track(m_hwnd, screen);
    if (command)
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Returning true keeps the message from the control; false lets it act as usual. Clicks on the
// expand button or beside an item thus go through untouched, while check box clicks are handled
// here so that the whole subtree follows.
bool CZNNTUnTreeCtrl::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    {
        if (::GetFocus() != m_hwnd)
            ::SetFocus(m_hwnd);
        TVHITTESTINFO hit = {};
        hit.pt = {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMsg(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (!item || !(hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)))
            return false;
        if (msg == WM_RBUTTONDOWN)
        {
            // The control doesn't move the selection on a right press by itself, and the menu
            // depends on the selected item.
            SendMsg(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            ShowPathOf(item);
            POINT screen = hit.pt;
            ::ClientToScreen(m_hwnd, &screen);
            ::SendMessageW(m_hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hwnd), MAKELPARAM(screen.x, screen.y));
            result = 0;
            return true;
        }
        if (hit.flags & TVHT_ONITEMSTATEICON)
        {
            const bool checked = !GetCheck(item);
            SetCheckRecursive(item, checked);
            ShowPathOf(item);
            if (!Next(item, TVGN_PARENT) && m_onRootChecked)
                m_onRootChecked(checked);
            Invalidate(false);
            result = 0;
            return true;
        }
        ShowPathOf(item);
        return false;
    }
    case WM_KEYDOWN:
        if (w == VK_SPACE)
        {
            if (HTREEITEM item = Next(nullptr, TVGN_CARET))
            {
                SetCheckRecursive(item, !GetCheck(item));
                Invalidate(false);
            }
            result = 0;
            return true;
        }
        return false;
    // The key press has already toggled the box; as a character the space would go on to the
    // control's search by typed letters.
    case WM_CHAR:
        if (w == L' ')
        {
            result = 0;
            return true;
        }
        return false;
    case WM_CONTEXTMENU:
        ShowContextMenu({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        result = 0;
        return true;
    }
    return false;
}
