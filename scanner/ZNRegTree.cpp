#include "scanner/ZNRegTree.h"

#include <shlwapi.h>

#include <new>
#include <string>

const ZNArchiveClass ZNRegTree::Class = {"ZNRegTree", 1};

namespace {

const wchar_t kRootName[] = L"REGISTRY";


bool SameName(const std::wstring& a, const std::wstring& b)
{
    return StrCmpIW(a.c_str(), b.c_str()) == 0;
}

// The name's sort key for comparisons that ignore case in the thread's
// locale: two names have equal keys exactly when StrCmpIW (CompareStringW
// with NORM_IGNORECASE) finds them equal.
void MakeNameKey(const wchar_t* name, std::string& key)
{
    key.clear();
    const int chars = static_cast<int>(wcslen(name));
    if (chars == 0)
        return;
    const LCID locale = GetThreadLocale();
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // One call in the common case: a buffer that most keys fit.
    key.resize(static_cast<size_t>(chars) * 8 + 32);
    int bytes = LCMapStringW(locale, flags, name, chars, reinterpret_cast<LPWSTR>(&key[0]),
                             static_cast<int>(key.size()));
    if (bytes == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        bytes = LCMapStringW(locale, flags, name, chars, nullptr, 0);
        if (bytes > 0) {
            key.resize(static_cast<size_t>(bytes));
            bytes = LCMapStringW(locale, flags, name, chars, reinterpret_cast<LPWSTR>(&key[0]), bytes);
        }
    }
    if (bytes > 0) {
        key.resize(static_cast<size_t>(bytes));
        return;
    }
    // No sort key: the text itself, in upper case, marked apart from keys.
    std::wstring upper(name, static_cast<size_t>(chars));
    CharUpperBuffW(&upper[0], static_cast<DWORD>(chars));
    key.assign(1, '\xFF');
    key.append(reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t));
}

std::string NameKey(const wchar_t* name)
{
    std::string key;
    MakeNameKey(name, key);
    return key;
}

// Takes the child out of its parent's list; `before` is its previous sibling
// (null for the first child). The child keeps its subtree.
void UnlinkChild(ZNRegNode* parent, ZNRegNode* before, ZNRegNode* child)
{
    (before ? before->m_nextSibling : parent->m_firstChild) = child->m_nextSibling;
    if (parent->m_lastChild == child)
        parent->m_lastChild = before;
    --parent->m_childCount;
    if (parent->m_childrenIndexed) {
        auto indexed = parent->m_childIndex.find(NameKey(child->m_name.c_str()));
        if (indexed != parent->m_childIndex.end() && indexed->second == child)
            parent->m_childIndex.erase(indexed);
    }
    child->m_nextSibling = nullptr;
}

// Up to this many children or values are searched one by one; a name key
// costs more than a few comparisons.
constexpr size_t kIndexedFrom = 16;

ZNRegNode* FindChild(const ZNRegNode* parent, const std::wstring& name)
{
    if (!parent->m_childrenIndexed) {
        for (ZNRegNode* child = parent->m_firstChild; child; child = child->m_nextSibling) {
            if (SameName(child->m_name, name))
                return child;
        }
        return nullptr;
    }
    auto found = parent->m_childIndex.find(NameKey(name.c_str()));
    return found == parent->m_childIndex.end() ? nullptr : found->second;
}

ZNRegNode* AppendChild(ZNRegNode* parent, std::unique_ptr<ZNRegNode> node)
{
    node->m_parent = parent;
    ZNRegNode* added = node.release();
    if (parent->m_lastChild)
        parent->m_lastChild->m_nextSibling = added;
    else
        parent->m_firstChild = added;
    parent->m_lastChild = added;
    ++parent->m_childCount;
    if (parent->m_childrenIndexed) {
        parent->m_childIndex.emplace(NameKey(added->m_name.c_str()), added);
    } else if (parent->m_childCount > kIndexedFrom) {
        for (ZNRegNode* child = parent->m_firstChild; child; child = child->m_nextSibling)
            parent->m_childIndex.emplace(NameKey(child->m_name.c_str()), child);
        parent->m_childrenIndexed = true;
    }
    return added;
}

// The first value of the name; once the node has more than a few, values
// appended since the last look are indexed first.
ZNRegVal* FindNamedValue(ZNRegNode& node, LPCWSTR name)
{
    if (node.m_values.size() <= kIndexedFrom) {
        for (const auto& value : node.m_values) {
            if (StrCmpIW(value->m_name.c_str(), name) == 0)
                return value.get();
        }
        return nullptr;
    }
    if (node.m_indexedValues > node.m_values.size()) {
        node.m_valueIndex.clear();
        node.m_indexedValues = 0;
    }
    for (; node.m_indexedValues < node.m_values.size(); ++node.m_indexedValues) {
        const size_t index = node.m_indexedValues;
        node.m_valueIndex.emplace(NameKey(node.m_values[index]->m_name.c_str()), index);
    }
    auto found = node.m_valueIndex.find(NameKey(name));
    return found == node.m_valueIndex.end() ? nullptr : node.m_values[found->second].get();
}

std::unique_ptr<ZNRegNode> NodeFromItem(ZNRegTreeItem& item)
{
    auto node = std::make_unique<ZNRegNode>();
    node->m_name = item.m_name;
    node->m_view = item.m_view;
    node->m_state = item.m_state;
    item.HandValuesTo(node->m_values);
    return node;
}

// A stored node becomes the parent's last child. One whose name an earlier
// child already has (a file that was not written by this tree) is merged
// into that child instead: the child keeps its name, view and state, takes
// the values whose names it lacks, and the stored node's children go below it.
ZNRegNode* AddStoredChild(ZNRegNode* parent, ZNRegTreeItem& item)
{
    ZNRegNode* existing = FindChild(parent, item.m_name);
    if (!existing)
        return AppendChild(parent, NodeFromItem(item));
    std::vector<std::unique_ptr<ZNRegVal>> values;
    item.HandValuesTo(values);
    for (auto& value : values) {
        if (!FindNamedValue(*existing, value->m_name.c_str()))
            existing->m_values.push_back(std::move(value));
    }
    return existing;
}

std::unique_ptr<ZNRegTreeItem> ItemFromNode(ZNRegNode* node, LONG depth, LONG relation)
{
    auto item = std::make_unique<ZNRegTreeItem>();
    item->m_relation = relation;
    item->m_depth = depth;
    item->m_view = node->m_view;
    item->m_state = node->m_state;
    item->m_name = node->m_name;
    item->m_ownsValues = false;
    for (auto& value : node->m_values)
        item->m_values.push_back(value.get());
    return item;
}

} // namespace

std::vector<std::wstring> SplitTreePath(LPCWSTR path)
{
    std::vector<std::wstring> components;
    if (!path)
        return components;
    const wchar_t* start = path;
    for (const wchar_t* p = path;; ++p) {
        if (*p == L'\\' || *p == L'\0') {
            if (p > start)
                components.emplace_back(start, p);
            if (*p == L'\0')
                break;
            start = p + 1;
        }
    }
    return components;
}

ZNRegTree::ZNRegTree() : m_root(new ZNRegNode)
{
    m_root->m_name = kRootName;
}

ZNRegTree::~ZNRegTree() { FreeNodes(m_root); }

ZNRegNode* ZNRegTree::FindNode(LPCWSTR path) const
{
    const std::vector<std::wstring> components = SplitTreePath(path);
    if (components.empty() || !SameName(components[0], m_root->m_name))
        return nullptr;
    ZNRegNode* node = m_root;
    for (size_t i = 1; i < components.size() && node; ++i)
        node = FindChild(node, components[i]);
    return node;
}

ZNRegNode* ZNRegTree::AddPath(LPCWSTR path)
{
    const std::vector<std::wstring> components = SplitTreePath(path);
    // A path that does not begin with the root's name adds nothing.
    if (components.empty() || !SameName(components[0], m_root->m_name))
        return nullptr;
    ZNRegNode* node = m_root;
    for (size_t i = 1; i < components.size(); ++i) {
        ZNRegNode* child = FindChild(node, components[i]);
        if (!child) {
            auto created = std::make_unique<ZNRegNode>();
            created->m_name = components[i];
            child = AppendChild(node, std::move(created));
        }
        node = child;
    }
    return node;
}

ZNRegNode* ZNRegTree::AddKey(LPCWSTR path, LONG view)
{
    ZNRegNode* node = AddPath(path);
    if (!node)
        return nullptr;
    node->m_view = view;
    if (node->m_state == ZNRegNode::kStatePath && node->m_values.empty() && !node->m_firstChild)
        node->m_state = ZNRegNode::kStateFound;
    else if (node->m_state == 2) // a state that only trees read from files carry
        node->m_state = ZNRegNode::kStateFoundAfterValue;
    return node;
}

ZNRegNode* ZNRegTree::AddValue(LPCWSTR path, LPCWSTR valueName, LONG type, const BYTE* data,
                               DWORD size, LONG view)
{
    ZNRegNode* node = AddPath(path);
    if (!node)
        return nullptr;
    node->m_view = view;
    if (!valueName)
        valueName = L"";
    if (!data)
        size = 0;
    ZNRegVal* value = FindNamedValue(*node, valueName);
    if (value) {
        if (value->m_state == 2 || value->m_state == 3) {
            value->m_type = type;
            value->m_data.assign(data, data + size);
            value->m_state = ZNRegVal::kStateFound;
        } else if (value->m_state == 0 || value->m_state == 1) {
            value->m_state = 5;
        }
        return node;
    }
    if (node->m_state == ZNRegNode::kStateExcluded)
        return nullptr;
    auto added = std::make_unique<ZNRegVal>(valueName, type, data, size);
    added->m_state = ZNRegVal::kStateFound;
    node->m_values.push_back(std::move(added));
    return node;
}

void ZNRegTree::RemoveNode(ZNRegNode* node)
{
    if (!node || !node->m_parent)
        return;
    ZNRegNode* parent = node->m_parent;
    ZNRegNode* before = nullptr;
    if (parent->m_firstChild != node) {
        before = parent->m_firstChild;
        while (before && before->m_nextSibling != node)
            before = before->m_nextSibling;
        if (!before) {
            OutputDebugStringW(L"ERROR KU 0x00000005");
            return;
        }
    }
    UnlinkChild(parent, before, node);
    FreeNodes(node);
}

void ZNRegTree::RemoveChildrenIf(ZNRegNode* parent, const std::function<bool(const ZNRegNode&)>& matches)
{
    if (!parent)
        return;
    ZNRegNode* before = nullptr;
    for (ZNRegNode* child = parent->m_firstChild; child;) {
        ZNRegNode* next = child->m_nextSibling;
        if (matches(*child)) {
            UnlinkChild(parent, before, child);
            FreeNodes(child);
        } else {
            before = child;
        }
        child = next;
    }
}

// Iterative, so that a deep or wide tree cannot exhaust the stack.
void ZNRegTree::FreeNodes(ZNRegNode* node)
{
    std::vector<ZNRegNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        ZNRegNode* current = pending.back();
        pending.pop_back();
        if (current->m_nextSibling)
            pending.push_back(current->m_nextSibling);
        if (current->m_firstChild)
            pending.push_back(current->m_firstChild);
        delete current;
    }
}

// Pre-order walk along the child and sibling links that never climbs above
// the level of the starting node.
void ZNRegTree::Flatten(ZNRegNode* node, ItemList& list, LONG depth, LONG relation)
{
    ZNRegNode* current = node;
    LONG currentDepth = depth;
    LONG currentRelation = relation;
    while (current) {
        list.push_back(ItemFromNode(current, currentDepth, currentRelation));
        if (current->m_firstChild) {
            current = current->m_firstChild;
            ++currentDepth;
            currentRelation = ZNRegTreeItem::kRelationFirstChild;
            continue;
        }
        while (current && !current->m_nextSibling) {
            if (currentDepth == depth) {
                current = nullptr;
            } else {
                current = current->m_parent;
                --currentDepth;
            }
        }
        if (current) {
            current = current->m_nextSibling;
            currentRelation = ZNRegTreeItem::kRelationNextSibling;
        }
    }
}

// An item fits after the previous one when it is the root (first, depth 0),
// the first child of the previous node (one level deeper) or the next sibling
// of a node on the path to the previous node (depth 1 up to the previous
// depth).
BOOL ZNRegTree::ItemFollows(const ZNRegTreeItem& item, bool first, LONG previousDepth)
{
    if (first)
        return item.m_relation == ZNRegTreeItem::kRelationRoot && item.m_depth == 0;
    switch (item.m_relation) {
    case ZNRegTreeItem::kRelationFirstChild:
        return item.m_depth == previousDepth + 1 && item.m_depth <= kMaxStoredDepth;
    case ZNRegTreeItem::kRelationNextSibling:
        return item.m_depth >= 1 && item.m_depth <= previousDepth;
    default:
        return FALSE;
    }
}

BOOL ZNRegTree::ItemFieldsDefined(const ZNRegTreeItem& item, bool first)
{
    // Node states 0 to 5 and value states 0 to 5 arise in this system; views
    // are 0, 1 or 2.
    auto stateDefined = [](LONG state) { return state >= 0 && state <= 5; };
    if (first && item.m_version != ZNRegTreeItem::kVersion)
        return FALSE;
    if (item.m_version == ZNRegTreeItem::kVersion) {
        if (first && (item.m_name.size() != wcslen(kRootName) || lstrcmpiW(item.m_name.c_str(), kRootName) != 0))
            return FALSE;
        if (!first && (item.m_name.empty() || item.m_name.find_first_of(std::wstring(L"\\\0", 2)) != std::wstring::npos))
            return FALSE;
        if (item.m_view < ZNRegNode::kViewNotSet || item.m_view > ZNRegNode::kView64 || !stateDefined(item.m_state))
            return FALSE;
    }
    for (const ZNRegVal* value : item.m_values)
        if (!value || (value->m_version == ZNRegVal::kVersion &&
                       (!stateDefined(value->m_state) || value->m_name.find(L'\0') != std::wstring::npos)))
            return FALSE;
    return TRUE;
}

ZNRegNode* ZNRegTree::Rebuild(ItemList& list)
{
    // path[d] is the node at depth d on the way to the current node.
    std::vector<ZNRegNode*> path;
    ZNRegNode* root = nullptr;
    try {
        LONG previousDepth = 0;
        for (auto& item : list) {
            if (!item || !ItemFollows(*item, root == nullptr, previousDepth)) {
                FreeNodes(root);
                return nullptr;
            }
            if (!root) {
                root = NodeFromItem(*item).release();
                path.push_back(root);
            } else {
                // A first child is one level below the previous node; a next
                // sibling follows the last node at its depth.
                path.resize(static_cast<size_t>(item->m_depth));
                path.push_back(AddStoredChild(path.back(), *item));
            }
            previousDepth = item->m_depth;
        }
    } catch (const std::bad_alloc&) {
        FreeNodes(root);
        throw;
    }
    return root;
}

BOOL ZNRegTree::Serialize(ZNArchive& ar)
{
    try {
        return ar.IsStoring() ? Store(ar) : Load(ar);
    } catch (const std::bad_alloc&) {
        ar.Fail(ZNArchiveError::OutOfMemory);
        return FALSE;
    }
}

BOOL ZNRegTree::Store(ZNArchive& ar)
{
    ar.WriteInt(m_version);
    ItemList items;
    Flatten(m_root, items, 0, ZNRegTreeItem::kRelationRoot);
    ar.WriteCount(static_cast<DWORD>(items.size()));
    for (auto& item : items) {
        ar.WriteObjectHeader(ZNRegTreeItem::Class);
        item->Serialize(ar);
    }
    return !ar.Failed();
}

BOOL ZNRegTree::Load(ZNArchive& ar)
{
    const LONG version = ar.ReadInt();
    if (ar.Failed())
        return FALSE;
    if (version != kVersion) {
        ar.Fail(ZNArchiveError::UnsupportedVersion);
        return FALSE;
    }
    ItemList items;
    if (!LoadItems(ar, items))
        return FALSE;
    // The stored form is one tree and nothing else: bytes after it are no
    // part of what its writer stored, as with the found-paths file.
    if (ar.Remaining() != 0) {
        ar.Fail(ZNArchiveError::TrailingData);
        return FALSE;
    }
    ZNRegNode* root = Rebuild(items);
    if (!root) {
        ar.Fail(ZNArchiveError::BadStructure);
        return FALSE;
    }
    FreeNodes(m_root);
    m_root = root;
    return TRUE;
}

// Reads the item list, refusing it as soon as an item does not fit in the
// tree that the items before it describe.
BOOL ZNRegTree::LoadItems(ZNArchive& ar, ItemList& items)
{
    DWORD count = 0;
    if (!ar.ReadCount(count, ZNRegTreeItem::kMinStoredBytes))
        return FALSE;
    if (count == 0) { // a tree always has its root
        ar.Fail(ZNArchiveError::BadStructure);
        return FALSE;
    }
    LONG previousDepth = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!ar.ReadObjectHeader(ZNRegTreeItem::Class))
            return FALSE;
        auto item = std::make_unique<ZNRegTreeItem>();
        if (!item->Serialize(ar))
            return FALSE;
        if (!ItemFollows(*item, i == 0, previousDepth) || !ItemFieldsDefined(*item, i == 0)) {
            ar.Fail(ZNArchiveError::BadStructure);
            return FALSE;
        }
        previousDepth = item->m_depth;
        items.push_back(std::move(item));
    }
    return TRUE;
}

BOOL ZNRegTree::SaveToFile(LPCWSTR path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ZNArchive ar;
    BOOL stored = Serialize(ar) && ar.WriteTo(file);
    CloseHandle(file);
    return stored;
}

BOOL ZNRegTree::SaveToBytes(std::vector<BYTE>& bytes)
{
    ZNArchive ar;
    if (!Serialize(ar))
        return FALSE;
    bytes = ar.Bytes();
    return TRUE;
}

BOOL ZNRegTree::LoadFromBytes(const std::vector<BYTE>& bytes, ZNArchiveError* error)
{
    ZNArchive ar(bytes.data(), bytes.size());
    BOOL loaded = Serialize(ar);
    if (error)
        *error = ar.Error();
    return loaded;
}

BOOL ZNRegTree::LoadFromFile(LPCWSTR path, ZNArchiveError* error)
{
    ZNArchive ar;
    BOOL loaded = ar.LoadFile(path) && Serialize(ar);
    if (error)
        *error = ar.Error();
    return loaded;
}
