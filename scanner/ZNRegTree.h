#pragma once
// The registry keys and values that a leftover scan found, as a tree of key
// nodes named by path component under one root named "REGISTRY". Tree paths
// are texts such as REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\Vendor; empty
// components are ignored and components are compared ignoring case.
//
// The tree has no lock of its own: the scan engine's result lock guards it
// while several workers add to it.
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "scanner/ZNArchive.h"
#include "scanner/ZNRegNode.h"
#include "scanner/ZNRegTreeItem.h"
#include "scanner/ZNRegVal.h"

// The non-empty backslash-separated components of a tree path.
std::vector<std::wstring> SplitTreePath(LPCWSTR path);

class ZNRegTree {
public:
    static const ZNArchiveClass Class; // "ZNRegTree", schema 1
    static constexpr LONG kVersion = 1;
    // Deepest node a stored tree may hold: the registry nests keys at most
    // 512 levels, below the root and the hive nodes.
    static constexpr LONG kMaxStoredDepth = 1024;

    using ItemList = std::vector<std::unique_ptr<ZNRegTreeItem>>;

    ZNRegTree();
    ~ZNRegTree();
    ZNRegTree(const ZNRegTree&) = delete;
    ZNRegTree& operator=(const ZNRegTree&) = delete;

    ZNRegNode* GetRoot() const { return m_root; }

    // The node of the path's last component; null when a component is missing
    // or the path has none.
    ZNRegNode* FindNode(LPCWSTR path) const;
    // Finds or creates the nodes of every component and returns the last;
    // null when the path has no component or does not begin with the root.
    ZNRegNode* AddPath(LPCWSTR path);
    // AddPath, then the view; a new leaf becomes a found key (state 1).
    ZNRegNode* AddKey(LPCWSTR path, LONG view);
    // AddPath, then the view; adds the value (state 2) or updates the one of
    // the same name. Null when a new value is refused by an excluded key.
    ZNRegNode* AddValue(LPCWSTR path, LPCWSTR valueName, LONG type, const BYTE* data, DWORD size,
                        LONG view);
    // Unlinks the node from its parent and frees it with its subtree. The root
    // is not removed.
    void RemoveNode(ZNRegNode* node);
    // Removes, in one pass over the children, each child that matches.
    void RemoveChildrenIf(ZNRegNode* parent, const std::function<bool(const ZNRegNode&)>& matches);

    // Frees the node, its subtree and every following sibling with theirs.
    static void FreeNodes(ZNRegNode* node);
    // Appends the stored-form items of the node, its subtree and its following
    // siblings in pre-order. The items borrow the nodes' values.
    static void Flatten(ZNRegNode* node, ItemList& list, LONG depth, LONG relation);
    // Builds a node tree from items in stored order and returns its root; the
    // items' values move to the nodes. A node named like an earlier sibling is
    // merged into it. Null when the items do not describe one tree (no root
    // first, a second root, a depth that does not follow).
    static ZNRegNode* Rebuild(ItemList& list);

    // Stores the tree, or loads one in its place. A load that fails (damaged
    // data, another version) leaves the tree as it was; the archive tells why.
    BOOL Serialize(ZNArchive& ar);
    // Creates or truncates the file and stores the tree in it. FALSE when the
    // file cannot be created (nothing written) or not written whole.
    BOOL SaveToFile(LPCWSTR path);
    // Loads the tree from a file. FALSE, with the tree as it was and the
    // reason in *error, when the file cannot be read or holds no valid tree.
    BOOL LoadFromFile(LPCWSTR path, ZNArchiveError* error = nullptr);
    // The same stored form in memory: the bytes SaveToFile writes, and a
    // load from bytes already read.
    BOOL SaveToBytes(std::vector<BYTE>& bytes);
    BOOL LoadFromBytes(const std::vector<BYTE>& bytes, ZNArchiveError* error = nullptr);

private:
    BOOL Store(ZNArchive& ar);
    BOOL Load(ZNArchive& ar);
    static BOOL LoadItems(ZNArchive& ar, ItemList& items);
    static BOOL ItemFollows(const ZNRegTreeItem& item, bool first, LONG previousDepth);
    // The item's fields hold what a writer stores: the root named REGISTRY,
    // other names one whole key name, views and states of the defined values.
    static BOOL ItemFieldsDefined(const ZNRegTreeItem& item, bool first);

    LONG m_version = kVersion;
    ZNRegNode* m_root = nullptr;
};
