#include "core/Ownership.h"
#include "core/RegistryPaths.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const size_t ObjectNameChars = 4096;

// Resources of one ownership change, released on every path.
struct OwnershipResources
{
    PSID everyone = nullptr;
    PSID administrators = nullptr;
    PACL acl = nullptr;
    HANDLE token = nullptr;
    ~OwnershipResources()
    {
        if (everyone)
            FreeSid(everyone);
        if (administrators)
            FreeSid(administrators);
        if (acl)
            LocalFree(acl);
        if (token)
            CloseHandle(token);
    }
};

} // namespace

// Sets the owner or the access list of one object; a Win32 result.
using ApplySecurity = std::function<DWORD(SECURITY_INFORMATION info, PSID owner, PACL dacl)>;
// Reads the object's access list (freed with LocalFree through the
// descriptor); a Win32 result.
using ReadSecurity = std::function<DWORD(PACL* dacl, PSECURITY_DESCRIPTOR* descriptor)>;

// A new list (LocalFree) with the explicit allow entries of the object's
// list, null when it cannot be read or has none. An object that survives the
// change keeps the access its users had; its explicit deny entries, which are
// what refused the access, are dropped.
static PACL ExplicitAllowEntries(const ReadSecurity& read)
{
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (read(&current, &descriptor) != ERROR_SUCCESS || !current)
    {
        if (descriptor)
            LocalFree(descriptor);
        return nullptr;
    }
    PACL kept = static_cast<PACL>(LocalAlloc(LPTR, current->AclSize));
    bool any = false;
    if (kept && InitializeAcl(kept, current->AclSize, ACL_REVISION))
    {
        for (DWORD i = 0; i < current->AceCount; ++i)
        {
            ACE_HEADER* ace = nullptr;
            if (!GetAce(current, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE ||
                (ace->AceFlags & INHERITED_ACE))
                continue;
            any = AddAce(kept, ACL_REVISION, MAXDWORD, ace, ace->AceSize) || any;
        }
    }
    LocalFree(descriptor);
    if (!any && kept)
    {
        LocalFree(kept);
        kept = nullptr;
    }
    return kept;
}

// The new list: the explicit allow entries kept, then Everyone and the
// Administrators set as given.
static bool BuildGrantList(EXPLICIT_ACCESSW (&access)[2], const ReadSecurity& read, PACL& acl)
{
    if (acl)
        LocalFree(acl);
    acl = nullptr;
    PACL base = ExplicitAllowEntries(read);
    bool built = SetEntriesInAclW(2, access, base, &acl) == ERROR_SUCCESS;
    if (base)
        LocalFree(base);
    return built;
}

// Everyone: read; Administrators: all. When setting the list is refused, the
// Administrators become the owner (with SeTakeOwnershipPrivilege enabled for
// that step only) and the list is set again.
static BOOL GrantToAdministrators(const ApplySecurity& apply, const ReadSecurity& read)
{
    OwnershipResources r;
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &r.everyone))
    {
        printf("AllocateAndInitializeSid (Everyone) error %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &r.administrators))
    {
        printf("AllocateAndInitializeSid (Admin) error %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }

    EXPLICIT_ACCESSW access[2] = {};
    access[0].grfAccessPermissions = GENERIC_READ;
    access[0].grfAccessMode = SET_ACCESS;
    access[0].grfInheritance = NO_INHERITANCE;
    access[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access[0].Trustee.ptstrName = static_cast<LPWSTR>(r.everyone);
    access[1].grfAccessPermissions = GENERIC_ALL;
    access[1].grfAccessMode = SET_ACCESS;
    access[1].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access[1].Trustee.ptstrName = static_cast<LPWSTR>(r.administrators);
    if (!BuildGrantList(access, read, r.acl))
    {
        printf("Failed SetEntriesInAcl\n");
        return FALSE;
    }

    DWORD result = apply(DACL_SECURITY_INFORMATION, nullptr, r.acl);
    if (result == ERROR_SUCCESS)
    {
        printf("Successfully changed DACL\n");
        return TRUE;
    }
    if (result != ERROR_ACCESS_DENIED)
    {
        printf("First SetNamedSecurityInfo call failed: %u\n", static_cast<unsigned>(result));
        return FALSE;
    }

    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &r.token))
    {
        printf("OpenProcessToken failed: %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    if (!AdjustNamedPrivilege(r.token, SE_TAKE_OWNERSHIP_NAME, TRUE))
    {
        printf("You must be logged on as Administrator.\n");
        return FALSE;
    }
    result = apply(OWNER_SECURITY_INFORMATION, r.administrators, nullptr);
    if (result != ERROR_SUCCESS)
    {
        printf("Could not set owner. Error: %u\n", static_cast<unsigned>(result));
        AdjustNamedPrivilege(r.token, SE_TAKE_OWNERSHIP_NAME, FALSE);
        return FALSE;
    }
    if (!AdjustNamedPrivilege(r.token, SE_TAKE_OWNERSHIP_NAME, FALSE))
    {
        printf("Failed SetPrivilege call unexpectedly.\n");
        return FALSE;
    }
    // As the owner the list can now be read: build it again from it.
    if (!BuildGrantList(access, read, r.acl))
    {
        printf("Failed SetEntriesInAcl\n");
        return FALSE;
    }
    result = apply(DACL_SECURITY_INFORMATION, nullptr, r.acl);
    if (result != ERROR_SUCCESS)
    {
        printf("Second SetNamedSecurityInfo call failed: %u\n", static_cast<unsigned>(result));
        return FALSE;
    }
    printf("Successfully changed DACL\n");
    return TRUE;
}

BOOL TakeObjectOwnershipAndGrant(LPCWSTR objectName, SE_OBJECT_TYPE objectType)
{
    if (!objectName || !*objectName)
        return FALSE;
    std::vector<wchar_t> name(ObjectNameChars, L'\0');
    lstrcpynW(name.data(), objectName, static_cast<int>(ObjectNameChars));
    return GrantToAdministrators(
        [&](SECURITY_INFORMATION info, PSID owner, PACL dacl) {
            return SetNamedSecurityInfoW(name.data(), objectType, info, owner, nullptr, dacl, nullptr);
        },
        [&](PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
            return GetNamedSecurityInfoW(name.data(), objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                         nullptr, descriptor);
        });
}

static REGSAM ViewOf(SE_OBJECT_TYPE objectType)
{
    if (objectType == SE_REGISTRY_WOW64_32KEY)
        return KEY_WOW64_32KEY;
    if (objectType == SeRegistryWow64_64Key)
        return KEY_WOW64_64KEY;
    return 0;
}

// The list and the owner are read and changed through a handle opened for
// each step with the access it needs.
using OpenForSecurity = std::function<LONG(REGSAM access, HKEY& key)>;

static BOOL GrantThroughKeyHandles(const OpenForSecurity& open)
{
    return GrantToAdministrators(
        [&](SECURITY_INFORMATION info, PSID owner, PACL dacl) -> DWORD {
            REGSAM access = (info & OWNER_SECURITY_INFORMATION) ? WRITE_OWNER : WRITE_DAC;
            HKEY key = nullptr;
            LONG opened = open(access, key);
            if (opened != ERROR_SUCCESS)
                return static_cast<DWORD>(opened);
            DWORD result = SetSecurityInfo(key, SE_REGISTRY_KEY, info, owner, nullptr, dacl, nullptr);
            RegCloseKey(key);
            return result;
        },
        [&](PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
            HKEY key = nullptr;
            LONG opened = open(READ_CONTROL, key);
            if (opened != ERROR_SUCCESS)
                return static_cast<DWORD>(opened);
            DWORD result = GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                           nullptr, descriptor);
            RegCloseKey(key);
            return result;
        });
}

BOOL TakeOwnershipAndGrant(HKEY root, LPCWSTR subKey, SE_OBJECT_TYPE objectType)
{
    if (!subKey || wcslen(subKey) >= ObjectNameChars)
        return FALSE;
    // The key is opened in its view and changed through its handle, so the
    // view named by the type is the one changed.
    REGSAM view = ViewOf(objectType);
    return GrantThroughKeyHandles(
        [&](REGSAM access, HKEY& key) { return RegOpenKeyExW(root, subKey, 0, access | view, &key); });
}

BOOL TakeOpenKeyOwnershipAndGrant(HKEY key)
{
    if (!key)
        return FALSE;
    // Each step reopens the very key the handle names (an empty name, no
    // link followed), so nothing swapped in under its name is changed.
    return GrantThroughKeyHandles(
        [&](REGSAM access, HKEY& again) { return RegOpenKeyExW(key, L"", REG_OPTION_OPEN_LINK, access, &again); });
}
