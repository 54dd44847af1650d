/*
 * Shows the registry keys and values found by the scan as a tree with checkboxes, deletes the
 * checked ones, and can reload one key from the live registry. Two workers feed the tree, one from
 * the scan result and one from the registry; both send nodes to the page's thread, where
 * OnInsertRegNode places each by its relation and depth to the one before. That works only if
 * nodes arrive one by one in tree order. Both loads share LeftoverTreeFilledEvent, the load timer
 * and CompleteLoad, so the event is cleared before either starts.
 */
#include "uninstall/CPageNTUnReg.h"

#include <commctrl.h>
#include <shellapi.h>

#include "core/CRegistry.h"
#include "core/OptionsSettings.h"
#include "core/RegistryPaths.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "scanner/ZNRegTree.h"
#include "ui/Dpi.h"
#include "uninstall/CUninstallingWiz.h"
#include "uninstall/LeftoverTexts.h"
#include "uninstall/WizardEvents.h"

// Manual reset, so it stays set after a worker ends, until OnInit or ReloadKey clears it for the
// next load.
HANDLE LeftoverTreeFilledEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

// Passed to SetImage as positions, so the values must match the order of the images that
// LoadItemIcons loads.
enum : int
{
    IMAGE_ROOT = 0,
    IMAGE_KEY = 1,
    IMAGE_VALUE = 2,
    IMAGE_FOUND_KEY = 3,
};

// The item's children, the last first: popped from the back of a stack they
// come in tree order.
std::vector<HTREEITEM> ChildrenLastFirst(const CZNNTUnTreeCtrl& tree, HTREEITEM item)
{
    std::vector<HTREEITEM> children;
    // Each sibling is put in front of those before it: A, B, C become C, B, A, and popping from
    // the back gives A first.
    for (HTREEITEM child = reinterpret_cast<HTREEITEM>(
             tree.SendMsg(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
         child; child = reinterpret_cast<HTREEITEM>(
                    tree.SendMsg(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
        children.insert(children.begin(), child);
    return children;
}

} // namespace

CPageNTUnReg::CPageNTUnReg(HWND wizard)
    : CLeftoverPage(IDD, wizard,
                    {IDC_SELECT_ALL, IDC_DELETE, IDC_LOADING, IDC_LOADING_BAR, IDT_LOAD, LeftoverTreeFilledEvent, 4258})
{
}

CPageNTUnReg::~CPageNTUnReg()
{
    // Both workers hold a pointer to this page and send to its window, so they must have ended,
    // with their messages handled, before the members are destroyed.
    for (HANDLE thread : {m_fillThread, m_refreshThread})
        if (thread)
        {
            WaitThreadPumping(thread);
            CloseHandle(thread);
        }
}

void CPageNTUnReg::MakeControls()
{
    MakeControl(WC_TREEVIEWW, L"",
                WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                {0, 0, 519, 190}, IDC_TREE);
    MakeControl(L"BUTTON", Text(4217), WS_TABSTOP | BS_PUSHBUTTON, {0, 196, 70, 15}, IDC_SELECT_ALL);
    MakeControl(L"BUTTON", Text(4219), WS_TABSTOP | BS_PUSHBUTTON, {76, 196, 70, 15}, IDC_DELETE);
    MakeControl(L"STATIC", Text(15309), SS_LEFT, {154, 199, 24, 9}, IDC_PATH_LABEL);
    MakeControl(L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL, {178, 197, 200, 12}, IDC_PATH, WS_EX_CLIENTEDGE);
    MakeControl(L"STATIC", Text(15139), SS_RIGHT, {382, 199, 30, 9}, IDC_KEYS_LABEL);
    MakeControl(L"STATIC", L"0", SS_LEFT, {414, 199, 30, 9}, IDC_KEYS);
    MakeControl(L"STATIC", Text(15140), SS_RIGHT, {446, 199, 30, 9}, IDC_VALUES_LABEL);
    MakeControl(L"STATIC", L"0", SS_LEFT, {478, 199, 40, 9}, IDC_VALUES);
    MakeControl(L"STATIC", Text(17812), SS_CENTER | WS_VISIBLE, {0, 88, 519, 10}, IDC_LOADING);
    // A marquee, because the walk reports no progress that a filled bar could show.
    MakeControl(PROGRESS_CLASSW, L"", PBS_MARQUEE | WS_VISIBLE, {40, 102, 439, 10}, IDC_LOADING_BAR);
}

bool CPageNTUnReg::OnInit()
{
    MakeControls();
    AddAnchor(IDC_TREE, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    for (int id : {IDC_SELECT_ALL, IDC_DELETE, IDC_PATH_LABEL})
        AddAnchor(id, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_LEFT);
    AddAnchor(IDC_PATH, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    for (int id : {IDC_KEYS_LABEL, IDC_KEYS, IDC_VALUES_LABEL, IDC_VALUES})
        AddAnchor(id, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AnchorLoading();
    ResetEvent(LeftoverTreeFilledEvent);
    m_deletionDone = false;
    m_tree.Subclass(GetItem(IDC_TREE));
    // Checkboxes are switched on after the control exists and before the first item goes in; given
    // at creation, the style may not show checks properly.
    m_tree.SetStyle(m_tree.GetStyle() | TVS_CHECKBOXES);
    m_tree.m_pLangTexts = m_pLangTexts;
    m_tree.m_pathEdit = GetItem(IDC_PATH);
    // Keeps the button in step with the root's box: once the root is checked, the next press of
    // Select all has to uncheck.
    m_tree.m_onRootChecked = [this](bool checked) { SetSelectAllToggle(checked ? 0 : 1); };
    LoadIcons();
    SetTimer(IDT_LOAD, 500);
    return true;
}

void CPageNTUnReg::LoadIcons()
{
    m_tree.LoadItemIcons(GetModuleHandleW(nullptr));
}

// Returns null if the thread can't be made, and then sets the event itself, because no worker will
// come to do it and the load would not end.
HANDLE CPageNTUnReg::StartWorker(LPTHREAD_START_ROUTINE entry)
{
    HANDLE thread = CreateThread(nullptr, 0, entry, this, CREATE_SUSPENDED, nullptr);
    if (thread)
        ResumeThread(thread);
    else
        SetEvent(LeftoverTreeFilledEvent);
    return thread;
}

// A root without children counts as empty: the page is skipped and Next gets its other caption.
// Otherwise the tree is prepared here in full, because the worker then walks the same nodes
// without a lock.
BOOL CPageNTUnReg::OnPageEnter()
{
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    m_hasContent = false;
    ZNRegNode* root = m_pTree ? m_pTree->GetRoot() : nullptr;
    if (!wizard || !root || !root->m_firstChild)
    {
        if (wizard)
        {
            ::SetWindowTextW(wizard->NextButton(), Text(4254).c_str());
            ++wizard->m_nSkippedPages;
        }
        return FALSE;
    }
    ResetEvent(WizardIdleEvent);
    NormalizeRegTreeRoot(*m_pTree);
    // Gathered now and kept until OnDelete, which removes these services after the checked items.
    CollectTreeServices(*m_pTree, m_services);
    wizard->SetTitleText(Text(4244));
    wizard->Invalidate(true);
    RenameNativeRegistryRoots(*m_pTree, true, m_pLangTexts);
    SendMessageW(GetItem(IDC_LOADING_BAR), PBM_SETMARQUEE, TRUE, 50);
    int keys = 0, values = 0;
    CountTreeKeysAndValues(root, keys, values);
    // With nothing counted here, or no found paths for the file page to list, Next gets the same
    // caption as when this page is skipped.
    if ((keys == 0 && values == 0) || !m_pFoundPaths || m_pFoundPaths->empty())
        ::SetWindowTextW(wizard->NextButton(), Text(4254).c_str());
    m_hasContent = true;
    ::EnableWindow(wizard->NextButton(), FALSE);
    if (m_fillThread)
        CloseHandle(m_fillThread);
    m_fillThread = StartWorker(&CPageNTUnReg::FillTreeThread);
    return TRUE;
}

// Packs both numbers into one parameter: relation 1 at depth 3 travels as 0x00030001, so each has
// to fit into 16 bits. The call waits until the node is inserted, which keeps the order and lets
// the walker pass a node that lives only during the call.
void CPageNTUnReg::SendNode(ZNRegNode& node, int relation, int depth)
{
    SendMessageW(m_hwnd, UM_INSERT_REG_NODE, MAKEWPARAM(relation, depth), reinterpret_cast<LPARAM>(&node));
}

DWORD WINAPI CPageNTUnReg::FillTreeThread(LPVOID param)
{
    auto* page = static_cast<CPageNTUnReg*>(param);
    WalkResultTree(page->m_pTree->GetRoot(), 0, 0, std::wstring(), WizardCancelEvent,
                   [page](ZNRegNode& node, int relation, int depth) { page->SendNode(node, relation, depth); });
    HTREEITEM root = reinterpret_cast<HTREEITEM>(page->m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // Sorted once, when the walk is over, instead of at each insertion. The event comes last, so
    // that CompleteLoad finds the tree sorted and the default selection handled.
    SortTreeChildrenRecursive(page->m_tree.Handle(), root);
    page->SelectAllIfDefault();
    SetEvent(LeftoverTreeFilledEvent);
    return 0;
}

// Relation 0 is the root, 1 a first child of the item before, and other values a further child of
// the current parent. m_lastItem, m_lastParent and m_lastDepth carry the position from one message
// to the next.
void CPageNTUnReg::OnInsertRegNode(ZNRegNode& node, int relation, int depth)
{
    // The walk has come back up, so climb to the new node's parent. From depth 3 to a node at
    // depth 1 the loop runs for levels 3, 2 and 1, three steps up, and ends at the item of depth
    // 0.
    if (depth < m_lastDepth && m_lastItem)
    {
        HTREEITEM ancestor = m_lastItem;
        for (int level = m_lastDepth; level > depth - 1 && ancestor; --level)
            ancestor = reinterpret_cast<HTREEITEM>(
                m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(ancestor)));
        m_lastItem = m_lastParent = ancestor;
    }
    HTREEITEM item;
    if (relation == 0)
    {
        item = m_tree.InsertItemClipped(node.m_name, nullptr);
        // Each item gets a record of its own on the heap. The records are released through the
        // tree, at the latest by FreeAllRecords when the page is destroyed.
        m_tree.SetItemRecord(item, new RegTreeItemData{node.m_state, RegTreeItemData::ROOT, L"", node.m_view});
        m_tree.SetImage(item, IMAGE_ROOT);
        m_lastItem = item;
        m_lastParent = nullptr;
        m_lastDepth = depth;
        return;
    }
    if (relation == 1)
        m_lastParent = m_lastItem;
    // The remark is only for display. The record keeps the bare name in its last field; for a
    // readable key that field stays empty.
    item = m_tree.InsertItemClipped(node.m_unreadable ? node.m_name + L"  (" + kKeyNotReadable + L")" : node.m_name,
                                    m_lastParent);
    m_tree.SetItemRecord(item, new RegTreeItemData{node.m_state, RegTreeItemData::KEY, L"", node.m_view,
                                                   node.m_unreadable ? node.m_name : std::wstring()});
    // Only a key in the found state is bold and counted. Other keys get the plain image and are
    // left out of the total.
    const bool found = node.m_state == ZNRegNode::kStateFound;
    m_tree.SetImage(item, found ? IMAGE_FOUND_KEY : IMAGE_KEY);
    m_tree.SetBold(item, found);
    if (found)
        ++m_keyCount;
    for (const auto& value : node.m_values)
    {
        HTREEITEM valueItem = m_tree.InsertItemClipped(RegValueItemText(*value, m_pLangTexts), item);
        // A value without a name is the key's default value and needs its own kind, since its
        // empty name alone would not tell what the item is.
        const int kind = value->m_name.empty() ? RegTreeItemData::DEFAULT_VALUE : RegTreeItemData::VALUE;
        m_tree.SetItemRecord(valueItem, new RegTreeItemData{value->m_state, kind, value->m_name, node.m_view});
        m_tree.SetImage(valueItem, IMAGE_VALUE);
        m_tree.SetBold(valueItem, true);
        ++m_valueCount;
    }
    // The key, not its last value, is remembered: the next node's relation refers to keys, and a
    // child must not end up under a value.
    m_lastItem = item;
    m_lastDepth = depth;
}

void CPageNTUnReg::ShowLoading(bool loading)
{
    for (int id : {IDC_SELECT_ALL, IDC_DELETE, IDC_KEYS_LABEL, IDC_KEYS, IDC_VALUES_LABEL, IDC_VALUES, IDC_PATH_LABEL,
                   IDC_PATH})
        ::ShowWindow(GetItem(id), loading ? SW_HIDE : SW_SHOW);
    ::ShowWindow(GetItem(IDC_LOADING), loading ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetItem(IDC_LOADING_BAR), loading ? SW_SHOW : SW_HIDE);
    SendMessageW(GetItem(IDC_LOADING_BAR), PBM_SETMARQUEE, loading ? TRUE : FALSE, 50);
    // Loading hides the tree, but the end of loading does not show it here. CompleteLoad does that
    // after the excludes and the expansion, so the user doesn't see it change.
    if (loading)
        m_tree.Show(SW_HIDE);
}

// Ends the first fill and also each ReloadKey, so the excludes are applied again to freshly read
// keys. The idle event is set last, when the page can be used.
void CPageNTUnReg::CompleteLoad()
{
    if (LoadCancelled())
        return;
    ShowLoading(false);
    ApplyRegExcludes();
    m_tree.ExpandAll();
    SetItemText(IDC_KEYS, std::to_wstring(m_keyCount));
    SetItemText(IDC_VALUES, std::to_wstring(m_valueCount));
    if (CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd))
        ::EnableWindow(wizard->NextButton(), TRUE);
    m_tree.Show(SW_SHOW);
    m_tree.Invalidate(true);
    SetEvent(WizardIdleEvent);
}

void CPageNTUnReg::OnSelectAll()
{
    HTREEITEM root = reinterpret_cast<HTREEITEM>(m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // Starting at the root covers the whole tree. The toggle holds what this press does: 1 checks,
    // 0 unchecks.
    m_tree.SetCheckRecursive(root, m_selectAllToggle == 1);
    SetSelectAllToggle(m_selectAllToggle == 1 ? 0 : 1);
    m_tree.Invalidate(false);
}

// Deletes the checked items, then the collected services, and counts again what is left. With no
// found key or value remaining it moves on, even if plain keys still stand in the tree.
void CPageNTUnReg::OnDelete()
{
    HTREEITEM root = reinterpret_cast<HTREEITEM>(m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (!ConfirmDelete(m_tree.AnyChecked(root)))
        return;
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    DeleteReport ownReport;
    DeleteReport& report = wizard ? wizard->m_deleteReport : ownReport;
    m_tree.m_pReport = &report;
    const std::vector<std::wstring> folders = ScannedProgramFolders();
    // Set anew before each deletion, from the folders known at that time; the services below are
    // checked against the same list.
    m_tree.m_scope = RegistryScope{folders};
    m_tree.DeleteCheckedItems();
    DeleteCollectedServices(m_services, folders, &report.refused);
    // The report may be the local one, so the tree must not keep its address after this method
    // returns.
    m_tree.m_pReport = nullptr;
    if (wizard)
        wizard->LogDeleteSummary();
    UpdateCounters();
    // Looked up again, because the deletion may have removed the root item and made the old handle
    // invalid.
    root = reinterpret_cast<HTREEITEM>(m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (wizard)
        wizard->m_bLeftoversDeleted = 1;
    if (!root || (m_keyCount < 1 && m_valueCount < 1))
    {
        if (wizard)
            wizard->OnNext();
        return;
    }
    // Nothing is checked any more, so the next press of Select all has to check.
    if (!m_tree.AnyChecked(root))
        SetSelectAllToggle(1);
}

// Joins the engine's program folders and the found paths as they are, without removing duplicates.
// Without a wizard the list is empty.
std::vector<std::wstring> CPageNTUnReg::ScannedProgramFolders() const
{
    std::vector<std::wstring> folders;
    if (CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd))
    {
        folders = wizard->Engine().CopyProgramFolders();
        const std::vector<std::wstring>& found = wizard->Engine().FoundPaths;
        folders.insert(folders.end(), found.begin(), found.end());
    }
    return folders;
}

void CPageNTUnReg::UpdateCounters()
{
    // Counted afresh from the tree rather than subtracted, since deleting one key takes the keys
    // and values below it too.
    m_tree.CountItems(m_keyCount, m_valueCount);
    SetItemText(IDC_KEYS, std::to_wstring(m_keyCount));
    SetItemText(IDC_VALUES, std::to_wstring(m_valueCount));
}

void CPageNTUnReg::ApplyRegExcludes()
{
    // An entry takes part only if its "on" bit is set; a second bit decides whether the keys below
    // the match are covered as well.
    for (const PatternEntry& entry : options::LoadListOrSeed(options::RegExcludeSection, options::DefaultRegistryExclusions()))
        if (entry.flags & options::RegExcludeOn)
            m_tree.ApplyRegExclude(entry.pattern, (entry.flags & options::RegExcludeSubkeys) != 0, m_pLangTexts);
    m_tree.Invalidate(true);
}

void CPageNTUnReg::ExportHtml()
{
    std::wstring path;
    if (!AskHtmlExportPath(m_hwnd, path))
        return;
    HtmlExportFile file(path);
    if (!file.IsOpen())
        return;
    file.Write(HtmlExportHeader({Text(4211), Text(4212)}));
    m_tree.WriteHtmlRows(file);
    file.Write(kHtmlExportEnd);
}

void CPageNTUnReg::OnTreeMenuCommand(int id)
{
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_CARET, 0));
    // Stays empty when no path is selected; opening in RegEdit and storing an exclusion both test
    // for that.
    std::wstring keyPath;
    if (!m_tree.m_selectedPath.empty())
    {
        std::wstring hive, subKey;
        SplitRegistryPathRoot(m_tree.m_selectedPath.c_str(), hive);
        SubKeyOfRegistryPath(m_tree.m_selectedPath.c_str(), subKey);
        keyPath = hive + L"\\" + subKey;
    }
    // These three commands work on the whole tree and come before the test for a selected item,
    // which the commands after it need.
    switch (id)
    {
    case ID_REGTREE_EXPAND_ALL:
        m_tree.ExpandAll();
        return;
    case ID_REGTREE_COLLAPSE_ALL:
        m_tree.CollapseAll();
        return;
    case ID_REGTREE_EXPORT:
        ExportHtml();
        return;
    }
    if (!selected)
        return;
    switch (id)
    {
    case ID_REGTREE_EXPAND_KEY:
    case ID_REGTREE_COLLAPSE_KEY:
        if (id == ID_REGTREE_EXPAND_KEY)
            m_tree.ExpandRecursive(selected);
        else
            m_tree.CollapseRecursive(selected);
        // Expanding or collapsing moves the items about, so the key is scrolled back to the top of
        // the view.
        m_tree.SendMsg(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(selected));
        break;
    case ID_REGTREE_OPEN_REGEDIT:
        if (!keyPath.empty())
            OpenKeyInRegEditOrTell(m_hwnd, m_pLangTexts, keyPath.c_str(), RegEditAnyView);
        break;
    case ID_REGTREE_EXCLUDE:
        m_tree.MarkExcluded(selected);
        m_tree.Invalidate(true);
        // Marking changes only this tree. The stored entry is what ApplyRegExcludes finds in later
        // loads; it has just the "on" bit, so the keys below are not included.
        if (!keyPath.empty())
            WriteSettingDword(options::RegExcludeSection, keyPath.c_str(), options::RegExcludeOn);
        break;
    case ID_REGTREE_DELETE_KEY:
    {
        HTREEITEM parent = reinterpret_cast<HTREEITEM>(
            m_tree.SendMsg(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(selected)));
        m_tree.m_scope = RegistryScope{ScannedProgramFolders()};
        // The item leaves the tree only if the deletion reports success, so a key that could not
        // be removed stays visible.
        if (m_tree.DeleteItemFromRegistry(selected, m_tree.ItemPath(parent), false))
            m_tree.DeleteItemAndRecords(selected);
        UpdateCounters();
        break;
    }
    case ID_REGTREE_MARK_CREATED:
        // ReloadKey sends nodes with depths counted from this item. A depth of 4 left over from
        // the last load would make the first child, at depth 1, climb four levels and land outside
        // the key.
        m_lastDepth = 0;
        if (RegTreeItemData* record = m_tree.Record(selected))
            record->state = ZNRegNode::kStateFound;
        m_tree.SetBold(selected, true);
        ReloadKey(selected);
        m_tree.Invalidate(true);
        break;
    }
}

// Empties one item and fills it again from the registry. Events are cleared before the timer
// starts, or its first tick could find the event of the previous load still set.
void CPageNTUnReg::ReloadKey(HTREEITEM item)
{
    ResetEvent(LeftoverTreeFilledEvent);
    ResetEvent(WizardIdleEvent);
    ShowLoading(true);
    m_lastItem = item;
    RegTreeItemData* record = m_tree.Record(item);
    LONG view = record ? record->view : 0;
    if (view == 0)
    {
        // A view of 0 says nothing about which registry view to read, so the first item below with
        // a view decides, in tree order. This has to come before the children are deleted, as
        // their records are the source.
        std::vector<HTREEITEM> stack = ChildrenLastFirst(m_tree, item);
        while (!stack.empty() && view == 0)
        {
            HTREEITEM at = stack.back();
            stack.pop_back();
            if (const RegTreeItemData* below = m_tree.Record(at))
                view = below->view;
            const std::vector<HTREEITEM> children = ChildrenLastFirst(m_tree, at);
            stack.insert(stack.end(), children.begin(), children.end());
        }
    }
    // Stored on the item itself, so that the next reload doesn't depend on what is below it.
    if (record)
        record->view = view;
    m_refreshView = view;
    m_refreshItem = item;
    m_refreshPath = m_tree.ItemPath(item);
    m_tree.DeleteChildrenAndRecords(item);
    SetTimer(IDT_LOAD, 500);
    if (m_refreshThread)
    {
        // Only one refresh runs at a time. The earlier worker may be waiting for this thread to
        // take a node, so messages are handled during the wait.
        WaitThreadPumping(m_refreshThread);
        CloseHandle(m_refreshThread);
    }
    m_refreshThread = StartWorker(&CPageNTUnReg::RefreshKeyThread);
}

DWORD WINAPI CPageNTUnReg::RefreshKeyThread(LPVOID param)
{
    auto* page = static_cast<CPageNTUnReg*>(param);
    HKEY hive = RootKeyOfRegistryPath(page->m_refreshPath.c_str());
    if (hive && !IsEventSet(WizardCancelEvent))
    {
        std::wstring subKey;
        SubKeyOfRegistryPath(page->m_refreshPath.c_str(), subKey);
        CRegistry key(hive);
        // The walk starts with relation 1 and depth 1, which makes the first subkey a child of the
        // reloaded item. If the root is unknown or the key can't be opened, no node is sent, but
        // the event is still set and the load ends with an empty key.
        if (key.Open(subKey.c_str(), ReadAccessForView(page->m_refreshView)))
            WalkLiveSubkeys(key.GetKeyHandle(), 1, 1, page->m_refreshView, WizardCancelEvent,
                            [page](ZNRegNode& node, int relation, int depth) { page->SendNode(node, relation, depth); });
    }
    SetEvent(LeftoverTreeFilledEvent);
    return 0;
}

bool CPageNTUnReg::OnCommand(int code, int id, HWND control)
{
    // A range test, so the ids of the tree menu must stay consecutive between these two.
    if (id >= ID_REGTREE_EXPAND_ALL && id <= ID_REGTREE_EXPORT)
    {
        OnTreeMenuCommand(id);
        return true;
    }
    return CLeftoverPage::OnCommand(code, id, control);
}

bool CPageNTUnReg::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_TREE || header->code != NM_CUSTOMDRAW)
        return false;
    result = m_tree.OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(header));
    // A dialog returns the answer to a notification through this slot; without it the tree would
    // not receive the drawing result.
    SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
    return true;
}

bool CPageNTUnReg::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    switch (msg)
    {
    case UM_INSERT_REG_NODE:
        OnInsertRegNode(*reinterpret_cast<ZNRegNode*>(l), LOWORD(w), HIWORD(w));
        result = 0;
        return true;
    case WM_DESTROY:
        KillTimer(IDT_LOAD);
        // The page gets WM_DESTROY before its child windows are destroyed, so the tree can still
        // be walked to free its records.
        m_tree.FreeAllRecords();
        return false;
    }
    return false;
}
