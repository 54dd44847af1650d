// Path and key text as the guard compares it: whole components, without
// regard to case. Shared by the guard's files only.
#pragma once

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "core/deletion/DeletionGuard.h"

namespace deletion {

using Paths = std::vector<std::wstring>;

// Works one wchar_t at a time, so the text keeps its length and an index into the result fits the
// input too.
inline std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// An empty b matches nothing, not even an empty a, so a folder that could not be read and is blank
// in a list never matches a path.
inline bool Equals(const std::wstring& a, const std::wstring& b)
{
    return !b.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// The limit of 3 keeps the backslash of "C:\", because "C:" alone means the current folder of that
// drive. "C:\a\\" becomes "C:\a".
inline std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// TRUE when path is folder or lies below it (whole components).
inline bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring base = WithoutTrailingBackslash(folder);
    if (base.empty() || path.size() < base.size())
        return false;
    if (CompareStringOrdinal(path.c_str(), static_cast<int>(base.size()), base.c_str(), static_cast<int>(base.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    // With base "C:\Data", "C:\Data\x" has a backslash at index 7 and matches, while "C:\Database"
    // has a "b" there and does not. A base of "C:\" ends in its own backslash, which the last test
    // accepts.
    return path.size() == base.size() || path[base.size()] == L'\\' || base.back() == L'\\';
}

// "C:\a\b" gives "C:\a" and "C:\a" gives "C:\". A drive root is its own parent, so a loop that
// climbs must stop when the result no longer changes.
inline std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 2)
        return std::wstring();
    return slash == 2 ? path.substr(0, 3) : path.substr(0, slash);
}

inline bool IsDriveRoot(const std::wstring& path)
{
    return path.size() == 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

inline GuardAnswer Refuse(const std::wstring& reason)
{
    GuardAnswer answer;
    answer.allowed = false;
    answer.reason = reason;
    return answer;
}

inline bool AnyAtOrBelow(const std::wstring& path, const Paths& folders)
{
    for (const std::wstring& folder : folders)
        if (IsAtOrBelow(path, folder))
            return true;
    return false;
}

inline bool AnyEqual(const std::wstring& path, const Paths& folders)
{
    for (const std::wstring& folder : folders)
        if (Equals(path, folder))
            return true;
    return false;
}

} // namespace deletion
