/*
 * Puts the administrators-and-system access list on registry keys and files, built from the two
 * descriptor texts below. A new key gets it through AdminsOnlyKeyAttributes at creation and
 * RestrictCreatedKey afterwards. An existing key or file is opened first and then goes through
 * ApplyUnlessOwnList, which reads the current list before SetAccessList replaces it. The outcome
 * is returned as a Protection value, and nothing is logged here.
 */
#include "qrdsobre/SecretProtection.h"

#include <aclapi.h>
#include <sddl.h>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/Settings.h"

namespace qrd {

namespace {

// Full access for SYSTEM and the Administrators group, nothing inherited; for
// a key, also given on to subkeys.
constexpr const wchar_t kKeyDescriptor[] = L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";
constexpr const wchar_t kFileDescriptor[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// The caller owns the result and releases it with LocalFree; null means the text could not be
// converted.
PSECURITY_DESCRIPTOR MakeDescriptor(const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

// Replaces the object's access list with the descriptor's, protected from
// inheritance.
bool SetAccessList(HANDLE object, SE_OBJECT_TYPE type, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR wanted = MakeDescriptor(sddl);
    if (!wanted)
        return false;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    // A descriptor without a list must not get through: SetSecurityInfo takes a null list as full
    // access for everyone. The list points into the descriptor, which is therefore freed only
    // afterwards.
    const bool set = GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted) && present &&
                     SetSecurityInfo(object, type, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(wanted);
    return set;
}

// Gives the object the descriptor's access list unless its own list is already
// protected from inheritance (set on purpose by whoever installed it).
Protection ApplyUnlessOwnList(HANDLE object, SE_OBJECT_TYPE type, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR current = nullptr;
    if (GetSecurityInfo(object, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &current) !=
        ERROR_SUCCESS)
        return Protection::Failed;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // If the control bits cannot be read, the list counts as inherited and is replaced.
    const bool ownList = GetSecurityDescriptorControl(current, &control, &revision) && (control & SE_DACL_PROTECTED);
    LocalFree(current);
    if (ownList)
        return Protection::Kept;
    return SetAccessList(object, type, sddl) ? Protection::Protected : Protection::Failed;
}

} // namespace

AdminsOnlyKeyAttributes::AdminsOnlyKeyAttributes() : descriptor_(MakeDescriptor(kKeyDescriptor))
{
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

AdminsOnlyKeyAttributes::~AdminsOnlyKeyAttributes()
{
    if (descriptor_)
        LocalFree(descriptor_);
}

// Sets the list without asking for an existing one: a key that did take the creation attributes is
// already protected, and the other path would merely report it as Kept.
bool RestrictCreatedKey(HKEY key)
{
    return SetAccessList(key, SE_REGISTRY_KEY, kKeyDescriptor);
}

Protection ProtectSettingsKey()
{
    HKEY key = nullptr;
    // READ_CONTROL is needed to read the present list and WRITE_DAC to replace it; no right to the
    // values is requested.
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFrom1252(kSettingsKey).c_str(), 0,
                                      READ_CONTROL | WRITE_DAC | KEY_WOW64_32KEY, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return Protection::Absent;
    if (opened != ERROR_SUCCESS)
        return Protection::Failed;
    const Protection result = ApplyUnlessOwnList(key, SE_REGISTRY_KEY, kKeyDescriptor);
    RegCloseKey(key);
    return result;
}

Protection ProtectKeyFile(const std::string& path)
{
    // Opened without following a link; a folder does not open this way. The
    // checks and the change act on this one handle.
    const HANDLE file = CreateFileW(WideFrom1252(path).c_str(), READ_CONTROL | WRITE_DAC,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can overwrite the error code.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Protection::Absent
                                                                              : Protection::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Stands when the file's details cannot be read, so an unchecked file is left unchanged.
    Protection result = Protection::Failed;
    if (GetFileInformationByHandle(file, &info)) {
        // A file with a second hard link has a count of 2 and is refused.
        const bool plain = !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                           info.nNumberOfLinks == 1;
        result = plain ? ApplyUnlessOwnList(file, SE_FILE_OBJECT, kFileDescriptor) : Protection::Refused;
    }
    CloseHandle(file);
    return result;
}

} // namespace qrd
