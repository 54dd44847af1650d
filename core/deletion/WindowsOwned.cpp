/*
 * Asks Windows about a file in two ways, through its file protection call and through the owner in
 * the security descriptor, and refuses when either claims it. AskWindows combines the two;
 * MayHoldWindowsFiles compares folder paths first and reads the owner only when none fits. An
 * owner that cannot be read counts as no claim, so an empty GuardAnswer means only that no
 * objection was found.
 */
#include "core/deletion/WindowsOwned.h"

#include <aclapi.h>
#include <sddl.h>

#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"

namespace deletion {

namespace {

// NT SERVICE\TrustedInstaller.
const wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

PSID TrustedInstallerSid()
{
    // If the conversion fails, the null is kept as well, and from then on no owner compares as
    // TrustedInstaller.
    static PSID sid = [] {
        PSID made = nullptr;
        ConvertStringSidToSidW(kTrustedInstallerSid, &made);
        return made; // kept for the process's life
    }();
    return sid;
}

typedef BOOL(WINAPI* SfcIsFileProtectedFn)(HANDLE, LPCWSTR);

SfcIsFileProtectedFn SfcEntry()
{
    // Looked up once at run time; a missing library or entry gives null, and AskWindows then goes
    // by the owner alone. The library is not released, so the pointer stays valid.
    static SfcIsFileProtectedFn entry = [] {
        HMODULE sfc = LoadLibraryW(L"sfc.dll");
        return sfc ? reinterpret_cast<SfcIsFileProtectedFn>(
                         reinterpret_cast<void*>(GetProcAddress(sfc, "SfcIsFileProtected")))
                   : nullptr;
    }();
    return entry;
}

bool OwnerIsTrustedInstaller(PSID owner)
{
    PSID installer = TrustedInstallerSid();
    return owner && installer && IsValidSid(owner) && EqualSid(owner, installer);
}

// The owner read by name (which follows a link: only for what is no link).
bool NamedOwnerIsTrustedInstaller(const std::wstring& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // owner points into descriptor, so the comparison has to come before LocalFree.
    const bool installer = OwnerIsTrustedInstaller(owner);
    LocalFree(descriptor);
    return installer;
}

} // namespace

bool IsOwnedByTrustedInstaller(HANDLE handle, SE_OBJECT_TYPE type)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, type, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    // Here too the owner is part of the descriptor and must be compared before it is freed.
    const bool installer = OwnerIsTrustedInstaller(owner);
    LocalFree(descriptor);
    return installer;
}

bool MayHoldWindowsFiles(const std::wstring& folder)
{
    // The shared pointer is held in a local so that the lists behind f outlive the tests below.
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    if (AnyAtOrBelow(folder, f.programFiles) || AnyAtOrBelow(folder, f.commonFiles) ||
        AnyAtOrBelow(folder, f.windows))
        return true;
    if (AnyAtOrBelow(folder, f.programData))
        return true;
    return NamedOwnerIsTrustedInstaller(folder);
}

GuardAnswer AskWindows(const std::wstring& path, HANDLE handle)
{
    SfcIsFileProtectedFn protectedBySfc = SfcEntry();
    if (protectedBySfc && protectedBySfc(nullptr, path.c_str()))
        return Refuse(L"kept by Windows Resource Protection");
    bool installer = false;
    // An open handle ties the answer to the object itself; with a null or invalid one the owner is
    // looked up by path.
    if (handle && handle != INVALID_HANDLE_VALUE)
        installer = IsOwnedByTrustedInstaller(handle);
    else
        installer = NamedOwnerIsTrustedInstaller(path);
    if (installer)
        return Refuse(L"owned by TrustedInstaller");
    return GuardAnswer();
}

} // namespace deletion
