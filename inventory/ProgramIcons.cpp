/*
 * Reads where a product's icon lies from the registry and splits the text into a file path and an
 * icon index. FindMsiProductIcon tries two keys through ReadProductIcon, which leaves the
 * splitting to ParseIconLocation.
 */
#include "inventory/ProgramIcons.h"

#include "core/CRegistry.h"

#include <cwchar>

void ParseIconLocation(const std::wstring& text, std::wstring& path, int& index)
{
    const size_t comma = text.find(L',');
    if (comma == std::wstring::npos) {
        path = text;
        return;
    }
    path = text.substr(0, comma);
    // wcstol skips leading blanks and stops at the first character that is not a digit, so ", -3
    // x" gives -3.
    const long value = wcstol(text.c_str() + comma + 1, nullptr, 10);
    index = static_cast<int>(value);
}

BOOL ReadProductIcon(HKEY root, const std::wstring& keyPath, std::wstring& path, int& index, REGSAM viewFlag)
{
    CRegistry reg(root);
    if (!reg.Open(keyPath.c_str(), KEY_READ | viewFlag))
        return FALSE;
    std::wstring text;
    if (!reg.GetStringValue(L"ProductIcon", text))
        return FALSE;
    if (!text.empty() && text.find(L',') != std::wstring::npos)
        ParseIconLocation(text, path, index);
    else
        path = text;
    return TRUE;
}

BOOL FindMsiProductIcon(const std::wstring& packedCode, std::wstring& path, int& index, REGSAM viewFlag)
{
    if (ReadProductIcon(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packedCode, path, index, viewFlag))
        return TRUE;
    // Reached when the first key or its value cannot be read.
    return ReadProductIcon(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Installer\\Products\\" + packedCode, path,
                           index, viewFlag);
}
