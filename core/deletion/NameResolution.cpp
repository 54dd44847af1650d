#include "core/deletion/NameResolution.h"

#include <windows.h>

#include <cwctype>
#include <memory>

#include "core/deletion/GuardText.h"

namespace deletion {

namespace {

std::wstring LongForm(const std::wstring& path)
{
    DWORD chars = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (chars == 0)
        return path;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars + 1]);
    DWORD n = GetLongPathNameW(path.c_str(), buffer.get(), chars + 1);
    return n == 0 || n > chars ? path : std::wstring(buffer.get(), n);
}

} // namespace

std::wstring NormalizeGuardPath(const std::wstring& text)
{
    std::wstring path = text;
    if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':')
        path.erase(0, 4);
    if (path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?\"<>|") != std::wstring::npos)
        return std::wstring();
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.size() < 3 || !iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\')
        return std::wstring();
    DWORD chars = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (chars == 0)
        return std::wstring();
    std::unique_ptr<wchar_t[]> full(new wchar_t[chars + 1]);
    DWORD n = GetFullPathNameW(path.c_str(), chars + 1, full.get(), nullptr);
    if (n == 0 || n > chars)
        return std::wstring();
    path = WithoutTrailingBackslash(full.get());
    if (path.find(L'~') != std::wstring::npos)
        path = WithoutTrailingBackslash(LongForm(path));
    return path;
}

} // namespace deletion
