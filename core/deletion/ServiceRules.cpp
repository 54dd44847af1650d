#include <windows.h>

#include "core/deletion/DeletionGuard.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/NameResolution.h"
#include "core/deletion/ProtectedFolders.h"

using namespace deletion;

namespace {

std::wstring ControlSetKeyName(DWORD number)
{
    wchar_t name[32];
    wsprintfW(name, L"ControlSet%03u", number);
    return name;
}

// TRUE for "CurrentControlSet" and the control set that it is.
bool IsLiveControlSet(const std::wstring& controlSet)
{
    const std::wstring lower = Lower(controlSet);
    if (lower == L"currentcontrolset")
        return true;
    DWORD current = 0, size = sizeof(current);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Select", L"Current", RRF_RT_REG_DWORD, nullptr, &current,
                     &size) != ERROR_SUCCESS)
        current = 1;
    return lower == Lower(ControlSetKeyName(current));
}

} // namespace

std::wstring ReadServiceImagePath(const std::wstring& service)
{
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return std::wstring();
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD size = sizeof(image) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Services\\" + service).c_str(), L"ImagePath",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, image, &size) != ERROR_SUCCESS)
        return std::wstring();
    return image;
}

GuardAnswer MayUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                 const std::wstring& image, const std::vector<std::wstring>& programFolders)
{
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return Refuse(L"not a service name");
    if (!IsLiveControlSet(controlSet))
        return Refuse(L"a copy in an old control set: only its key is deleted");
    std::wstring file = FileOfCommand(image);
    if (file.compare(0, 4, L"\\??\\") == 0)
        file.erase(0, 4);
    const std::wstring path = NormalizeGuardPath(file);
    if (path.empty() || IsWindowsFile(image))
        return Refuse(L"a service of Windows or of another program");
    for (const std::wstring& folder : programFolders)
    {
        const std::wstring normal = NormalizeGuardPath(folder);
        if (!normal.empty() && !IsDriveRoot(normal) && IsAtOrBelow(path, normal))
            return GuardAnswer();
    }
    return Refuse(L"a service of Windows or of another program");
}
