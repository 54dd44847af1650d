/*
 * Posts the fixed quit message, as a mailslot client, to a helper that listens under a per-user
 * name.
 */
#include "core/HelperMailslot.h"

#include "core/SystemServices.h"

const wchar_t HelperMailslotPrefix[] = L"\\\\.\\mailslot\\znkaju_helper_mailslot";
const wchar_t HelperQuitText[] = L"ZN_MESSAGE_QUIT";
// Fifteen letters and the null character make 16 wchar_t of 2 bytes, 32 in all.
static_assert(sizeof(HelperQuitText) == HelperQuitBytes, "the quit message is 32 bytes on the wire");

std::wstring SessionHelperMailslotName()
{
    std::wstring name = HelperMailslotPrefix;
    std::wstring user;
    if (GetSessionUserName(user))
        name += user;
    return name;
}

BOOL WriteHelperQuit(const std::wstring& mailslotName)
{
    HANDLE slot = CreateFileW(mailslotName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    // A short write counts as failure too.
    const BOOL ok = WriteFile(slot, HelperQuitText, HelperQuitBytes, &written, nullptr) && written == HelperQuitBytes;
    CloseHandle(slot);
    return ok;
}
