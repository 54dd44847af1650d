#pragma once
// One key of the registry result tree: a path component with its children,
// the registry view it was found in, its state and the values found under it.
#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/ZNRegVal.h"

struct ZNRegNode {
    // Node states.
    static constexpr LONG kStatePath = 0;     // on the path to a find, or holds values only
    static constexpr LONG kStateFound = 1;    // the key itself was found; deleted whole
    static constexpr LONG kStateExcluded = 4; // excluded by the user; takes no new values
    static constexpr LONG kStateFoundAfterValue = 5;
    // Registry views.
    static constexpr LONG kViewNotSet = 0;
    static constexpr LONG kView32 = 1;
    static constexpr LONG kView64 = 2;

    std::wstring m_name;
    ZNRegNode* m_firstChild = nullptr;
    ZNRegNode* m_nextSibling = nullptr;
    ZNRegNode* m_parent = nullptr;
    LONG m_view = kViewNotSet;
    LONG m_state = kStatePath;
    std::vector<std::unique_ptr<ZNRegVal>> m_values; // in order of addition
    // Set while a page lists a found key's live content: the key refused to
    // be read, so what it holds is not shown (never stored).
    bool m_unreadable = false;

    // Lookup aids that ZNRegTree keeps, so that a key with many children or
    // values is not searched from its first one each time: the last child,
    // the child count, and once there are more than a few, the children and
    // the first m_indexedValues values by name key (a name key compares as
    // StrCmpIW compares the names).
    ZNRegNode* m_lastChild = nullptr;
    size_t m_childCount = 0;
    bool m_childrenIndexed = false;
    std::unordered_map<std::string, ZNRegNode*> m_childIndex;
    std::unordered_map<std::string, size_t> m_valueIndex;
    size_t m_indexedValues = 0;
};
