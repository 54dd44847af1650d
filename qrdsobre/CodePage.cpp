/*
 * Converts in two passes, the first measuring the output and the second filling a string of
 * exactly that size.
 */
#include "qrdsobre/CodePage.h"

#include <windows.h>

namespace qrd {

namespace {
constexpr UINT kCodePage = 1252;
}

std::wstring WideFrom1252(const std::string& text)
{
    // The Windows call rejects a zero length, so empty text returns early.
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The explicit source length leaves the terminator out of n, so the string holds text only.
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string To1252(const std::wstring& text)
{
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

} // namespace qrd
