// The result tree as a sorted list of lines, for comparing a scan's findings
// with an expected set:
//   "KEY <tree path> v<view>"            a found key (deleted whole)
//   "VAL <tree path> : <name> v<view>"   a found value
#pragma once

#include "scanner/ZNRegTree.h"

#include <cctype>
#include <set>
#include <string>

inline void ListTreeNode(const ZNRegNode* node, const std::wstring& parentPath, std::set<std::wstring>& out)
{
    for (; node; node = node->m_nextSibling)
    {
        std::wstring path = parentPath.empty() ? node->m_name : parentPath + L"\\" + node->m_name;
        std::wstring view = L" v" + std::to_wstring(node->m_view);
        if (node->m_state == ZNRegNode::kStateFound)
            out.insert(L"KEY " + path + view);
        for (const auto& value : node->m_values)
            out.insert(L"VAL " + path + L" : " + value->m_name + view);
        ListTreeNode(node->m_firstChild, path, out);
    }
}

inline std::set<std::wstring> ListTree(const ZNRegTree& tree)
{
    std::set<std::wstring> out;
    ListTreeNode(tree.GetRoot(), L"", out);
    return out;
}

inline std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Sorted lines in lower case: the tree compares path components ignoring
// case and keeps the spelling of whichever search created a node first.
inline std::string Lines(const std::set<std::wstring>& lines)
{
    std::set<std::string> lower;
    for (const auto& line : lines)
    {
        std::string text = Narrow(line);
        for (char& c : text)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        lower.insert(text);
    }
    std::string out;
    for (const auto& line : lower)
        out += line + "\n";
    return out;
}
