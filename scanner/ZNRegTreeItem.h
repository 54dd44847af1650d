#pragma once
// The stored form of one node of the registry result tree: its place in the
// pre-order list of nodes (relation and depth), its fields and its values.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "scanner/ZNArchive.h"
#include "scanner/ZNRegVal.h"

class ZNRegTreeItem {
public:
    static const ZNArchiveClass Class; // "ZNRegTreeItem", schema 1
    static constexpr LONG kVersion = 1;
    // Relation of an item to the item before it.
    static constexpr LONG kRelationRoot = 0;
    static constexpr LONG kRelationFirstChild = 1;
    static constexpr LONG kRelationNextSibling = 2;
    // Bytes of the shortest stored item: a class tag, the version and an
    // empty value list.
    static constexpr DWORD kMinStoredBytes = 2 + 4 + 2;

    ZNRegTreeItem() = default;
    ~ZNRegTreeItem();
    ZNRegTreeItem(const ZNRegTreeItem&) = delete;
    ZNRegTreeItem& operator=(const ZNRegTreeItem&) = delete;

    // Stores or loads the item's body (the object header is the caller's).
    // A loaded item of another version keeps its fields at their defaults
    // but its value list is read. Loaded values belong to the item.
    BOOL Serialize(ZNArchive& ar);

    // Moves the values the item owns to the end of a node's value list.
    void HandValuesTo(std::vector<std::unique_ptr<ZNRegVal>>& target);

    LONG m_version = kVersion;
    LONG m_relation = kRelationRoot;
    LONG m_depth = 0;
    LONG m_view = 0;
    LONG m_state = 0;
    std::wstring m_name;
    // While a tree is stored these are its node's values (borrowed); after a
    // load they are the values read, owned by the item.
    std::vector<ZNRegVal*> m_values;
    bool m_ownsValues = false;

private:
    void ReleaseValues();
    BOOL LoadValues(ZNArchive& ar);
};
