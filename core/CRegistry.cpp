/*
 * Wraps the Win32 registry calls around two handles: a root, and at most one key open below it.
 * The root comes from the constructor or Connect; Open, OpenTakingOwnership and Create then
 * replace the open key, and reading, writing, enumerating and security calls work on that key.
 * Win32 results go through Record, which keeps the code for GetErrorCode and turns it into a BOOL.
 * QueryInfo stores the key's counts and longest sizes, from which the binary and multi-string
 * reads size their buffers. Deletions, and taking over a key that denies access, go through the
 * deletion guard instead of straight to the system.
 */
#include "core/CRegistry.h"

#include "core/deletion/DeletionGuard.h"

#include "core/Ownership.h"
#include "core/TextUtils.h"

#include <new>

// Win32 result recorded when an operation meets an exception of its own (a
// failed string allocation): ERROR_EXCEPTION_IN_SERVICE.
static constexpr LONG ErrorException = 1064;

struct RootNameRow
{
    HKEY key;
    const wchar_t* name;
};

// Serves two purposes: it gives the display name of a root, and it tells IsPredefinedRoot which
// handles are system constants that Connect must not mark as owned.
static const RootNameRow RootNames[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, L"HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, L"HKEY_DYN_DATA"},
};

// Compares handle values, so a handle made by a remote connection, or a null one, answers
// "Unknown". The returned text is static and is never freed.
const wchar_t* CRegistry::RootNameOf(HKEY root)
{
    for (const RootNameRow& row : RootNames)
        if (row.key == root)
            return row.name;
    return L"Unknown";
}

static bool IsPredefinedRoot(HKEY key)
{
    for (const RootNameRow& row : RootNames)
        if (row.key == key)
            return true;
    return false;
}

CRegistry::CRegistry() = default;

CRegistry::CRegistry(HKEY root) : m_root(root), m_rootName(RootNameOf(root))
{
}

// Close refuses to clear anything while an error is recorded, so its result is not relied on here:
// the two calls after it release whatever it left. Both do nothing harmful when Close has already
// succeeded, because the handles are null by then.
CRegistry::~CRegistry()
{
    if (m_root)
        Close();
    CloseOpenKey();
    ClearMembers();
}

void CRegistry::CloseOpenKey()
{
    if (m_key)
    {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
}

// Sets the open key to null without closing it, so CloseOpenKey has to run first or the handle
// leaks. The root is closed only when this object owns it, and the ownership flag is dropped with
// it so that a second call cannot close it again.
void CRegistry::ClearMembers()
{
    if (m_ownsRoot && m_root)
        RegCloseKey(m_root);
    m_ownsRoot = false;
    m_key = nullptr;
    m_root = nullptr;
    m_lastError = 0;
    m_className.clear();
    m_computerName.clear();
    m_keyName.clear();
    m_rootName.clear();
    m_subkeyCount = m_valueCount = 0;
    m_longestSubkeyName = m_longestClassName = m_longestValueName = m_longestValueData = 0;
    m_securityDescriptorSize = 0;
    m_lastWriteTime = FILETIME{0, 0};
}

// Overwrites the earlier code even on success, so GetErrorCode speaks of the latest recorded step,
// not of the first failure.
BOOL CRegistry::Record(LONG result)
{
    m_lastError = result;
    return result == ERROR_SUCCESS;
}

// Touches the recorded error only when no key is open; otherwise the earlier code stands until the
// caller records its own result.
BOOL CRegistry::RequireOpenKey()
{
    if (m_key)
        return TRUE;
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
}

// The open key is closed in any case, but the root and the stored facts are given up only when the
// last recorded result was a success. After a failed operation this returns FALSE and keeps the
// root, so another key can still be opened below it. After TRUE with a root set, the object has no
// root, and Connect is needed before the next Open.
BOOL CRegistry::Close()
{
    CloseOpenKey();
    if (!m_root)
        return TRUE;
    if (m_lastError != ERROR_SUCCESS)
        return FALSE;
    ClearMembers();
    return TRUE;
}

BOOL CRegistry::Connect(HKEY root, LPCWSTR computerName)
{
    try
    {
        HKEY newRoot = nullptr;
        bool owns = false;
        // These two roots are taken as they are, without a connection call, and therefore only for
        // the local computer: a computer name with either of them is refused before anything in
        // the object changes.
        if (root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER)
        {
            if (computerName)
                return Record(ERROR_INVALID_HANDLE);
            newRoot = root;
        }
        else
        {
            LONG result = RegConnectRegistryW(computerName, root, &newRoot);
            if (!Record(result))
                return FALSE;
            // A local connection may hand back the predefined constant itself, which is not to be
            // closed. Any other handle was opened for this object and is closed by ClearMembers or
            // by the next Connect.
            owns = !IsPredefinedRoot(newRoot);
        }
        std::wstring computer;
        if (computerName)
        {
            computer = computerName;
        }
        else
        {
            wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
            DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
            // When the local name cannot be read the connection still succeeds, with an empty
            // computer name.
            if (::GetComputerNameW(name, &size))
                computer = name;
        }
        // The old handles are let go only after the new root is in hand, so a refused connection
        // leaves the previous root and key usable. The open key goes too, since it belongs to the
        // old root.
        CloseOpenKey();
        // The comparison with the new root keeps the handle that is about to be stored from being
        // closed.
        if (m_ownsRoot && m_root && m_root != newRoot)
            RegCloseKey(m_root);
        m_root = newRoot;
        m_ownsRoot = owns;
        m_computerName = computer;
        // The name is looked up from the root asked for, not from the handle received: a remote
        // handle is not in the table and would read "Unknown".
        m_rootName = RootNameOf(root);
        m_lastError = ERROR_SUCCESS;
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

// The key that was open is closed first, even when the arguments are then refused, so after FALSE
// no key is open. The disposition, which tells a new key from one that already existed, is written
// only on success. The counts and sizes are not refreshed here; QueryInfo does that.
BOOL CRegistry::Create(LPCWSTR subKey, LPCWSTR className, DWORD options, REGSAM access,
                       LPSECURITY_ATTRIBUTES security, LPDWORD disposition)
{
    try
    {
        CloseOpenKey();
        if (!subKey)
            return Record(ERROR_INVALID_PARAMETER);
        if (!m_root)
            return Record(ERROR_INVALID_HANDLE);
        HKEY key = nullptr;
        DWORD created = 0;
        LONG result = RegCreateKeyExW(m_root, subKey, 0, const_cast<LPWSTR>(className ? className : L""),
                                      options, access, security, &key, &created);
        if (!Record(result))
            return FALSE;
        m_key = key;
        m_keyName = subKey;
        if (disposition)
            *disposition = created;
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

// The guard's acts answer what happened; the wrapper records it as the
// Win32 result callers read with GetErrorCode.
static LONG ActError(RegistryActResult result)
{
    // Any guard result other than the two named here, a refusal included, reads as access denied,
    // so callers see an ordinary Win32 failure.
    switch (result)
    {
    case RegistryActResult::Done: return ERROR_SUCCESS;
    case RegistryActResult::NotFound: return ERROR_FILE_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
    }
}

// Deletes parent\name with everything below it through the deletion guard,
// which judges the key the name really names. A subkey that cannot be
// deleted ends the deletion with its error (taking up the same subkey again
// would never end).
static LONG DeleteKeyTree(HKEY parent, LPCWSTR name)
{
    return ActError(GuardedDeleteSubKey(parent, name, 0, RegistryScope(), nullptr));
}

// A name without a backslash is a subkey of the open key. A path is taken from the root instead:
// "A\B\C" opens "A\B" and deletes "C" below it. In that case the earlier key is closed, and the
// parent stays open as the current key afterwards, so later calls work on the parent.
BOOL CRegistry::DeleteKey(LPCWSTR keyPath)
{
    try
    {
        if (!keyPath)
            return Record(ERROR_INVALID_PARAMETER);
        std::wstring path(keyPath);
        size_t slash = path.rfind(L'\\');
        if (slash == std::wstring::npos)
        {
            if (!RequireOpenKey())
                return FALSE;
            return Record(DeleteKeyTree(m_key, keyPath));
        }
        std::wstring parent = path.substr(0, slash);
        std::wstring leaf = path.substr(slash + 1);
        std::wstring previousName = m_keyName;
        if (!Open(parent.c_str(), KEY_READ))
        {
            m_keyName = previousName;
            return FALSE;
        }
        return Record(DeleteKeyTree(m_key, leaf.c_str()));
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

BOOL CRegistry::DeleteValue(LPCWSTR valueName)
{
    if (!RequireOpenKey())
        return FALSE;
    // A null name means the key's default value, which the guard is given as an empty name.
    return Record(ActError(GuardedDeleteValueOf(m_key, valueName ? valueName : L"", RegistryScope(), nullptr)));
}

// Indexes start at 0, and the end of the list arrives as FALSE with ERROR_NO_MORE_ITEMS recorded,
// so a loop has to read GetErrorCode to tell the end from a real failure. Deleting a subkey shifts
// the indexes of those after it. On success the stored write time becomes that of the subkey,
// replacing the one QueryInfo read for the open key.
BOOL CRegistry::EnumerateKeys(DWORD index, std::wstring& name, std::wstring& className)
{
    if (!RequireOpenKey())
        return FALSE;
    wchar_t nameBuffer[MaxNameChars];
    wchar_t classBuffer[MaxNameChars];
    DWORD nameLength = MaxNameChars;
    DWORD classLength = MaxNameChars;
    FILETIME written = {0, 0};
    LONG result = RegEnumKeyExW(m_key, index, nameBuffer, &nameLength, nullptr, classBuffer, &classLength, &written);
    if (!Record(result))
        return FALSE;
    // The returned lengths leave out the terminator, so they are the exact text lengths.
    name.assign(nameBuffer, nameLength);
    className.assign(classBuffer, classLength);
    m_lastWriteTime = written;
    return TRUE;
}

// The size is the buffer's capacity in bytes on entry and goes straight to the system call, so it
// can change even when the call fails. It has to be set again before each index. Name and type
// change only on success.
BOOL CRegistry::EnumerateValues(DWORD index, std::wstring& name, DWORD& type, LPBYTE data, DWORD& size)
{
    try
    {
        if (!RequireOpenKey())
            return FALSE;
        wchar_t nameBuffer[MaxNameChars];
        DWORD nameLength = MaxNameChars;
        DWORD valueType = 0;
        LONG result = RegEnumValueW(m_key, index, nameBuffer, &nameLength, nullptr, &valueType, data, &size);
        if (!Record(result))
            return FALSE;
        name.assign(nameBuffer, nameLength);
        type = valueType;
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

BOOL CRegistry::Flush()
{
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegFlushKey(m_key));
}

BOOL CRegistry::GetBinaryValue(LPCWSTR valueName, std::vector<BYTE>& out)
{
    if (!RequireOpenKey())
        return FALSE;
    // Refreshes the longest data size, in bytes, over all values of the key, so the buffer is
    // large enough whichever value is named. A value that grows past it before the read fails with
    // ERROR_MORE_DATA instead of being cut.
    QueryInfo();
    std::vector<BYTE> buffer;
    try
    {
        buffer.resize(m_longestValueData);
    }
    catch (const std::bad_alloc&)
    {
        return Record(static_cast<LONG>(GetLastError()));
    }
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG result = RegQueryValueExW(m_key, valueName, nullptr, &type, buffer.empty() ? nullptr : buffer.data(), &size);
    if (!Record(result))
        return FALSE;
    // Cuts the buffer from the key's longest value to the bytes of this one: with a longest value
    // of 100 bytes and 12 bytes read, out holds 12. The caller's vector is touched only now, so a
    // failure leaves it as it was.
    buffer.resize(size);
    out.swap(buffer);
    return TRUE;
}

void CRegistry::GetClassName(std::wstring& out) const
{
    out = m_className;
}

void CRegistry::GetComputerName(std::wstring& out) const
{
    out = m_computerName;
}

BOOL CRegistry::GetDoubleWordValue(LPCWSTR valueName, DWORD& out)
{
    if (!RequireOpenKey())
        return FALSE;
    // Starts at zero so that data shorter than four bytes fills the low bytes and leaves the rest
    // zero: one byte 05 reads as 5. Longer data does not fit and fails. The stored type is not
    // compared with REG_DWORD.
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    LONG result = RegQueryValueExW(m_key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    if (!Record(result))
        return FALSE;
    out = value;
    return TRUE;
}

LONG CRegistry::GetErrorCode() const
{
    return m_lastError;
}

void CRegistry::GetKeyName(std::wstring& out) const
{
    out = m_keyName;
}

DWORD CRegistry::GetNumberOfSubkeys() const
{
    return m_subkeyCount;
}

DWORD CRegistry::GetNumberOfValues() const
{
    return m_valueCount;
}

void CRegistry::GetRootName(std::wstring& out) const
{
    out = m_rootName;
}

// Changes only the name GetRootName reports; the root handle stays the same.
void CRegistry::SetRootName(LPCWSTR rootName)
{
    m_rootName = rootName ? rootName : L"";
}

// The time is that of the open key after QueryInfo, or of the last subkey listed by EnumerateKeys,
// whichever ran later.
void CRegistry::GetLastWriteTime(FILETIME& out) const
{
#if KAJU_HELPER_BUILD
    SYSTEMTIME time = {};
    // In the helper build a time that cannot be converted, or that the plausibility check rejects,
    // is given out as zero.
    if (FileTimeToSystemTime(&m_lastWriteTime, &time) && IsPlausibleSystemTime(time))
        out = m_lastWriteTime;
    else
        out = FILETIME{0, 0};
#else
    out = m_lastWriteTime;
#endif
}

BOOL CRegistry::GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD& size)
{
    if (!descriptor)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegGetKeySecurity(m_key, info, descriptor, &size));
}

// Unlike the other readers, this one empties out on failure, so a caller never sees an earlier
// text. Data above the byte limit fails and is not shortened. The text ends at the first null
// character, even if the data goes on.
BOOL CRegistry::GetStringValue(LPCWSTR valueName, std::wstring& out)
{
    if (!RequireOpenKey())
    {
        out.clear();
        return FALSE;
    }
    // Twice the data limit, zeroed, so the text always ends inside the buffer.
    wchar_t buffer[StringValueMaxBytes] = {};
    DWORD size = StringValueMaxBytes;
    DWORD type = 0;
    LONG result = RegQueryValueExW(m_key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    if (!Record(result))
    {
        out.clear();
        return FALSE;
    }
    out = buffer;
    return TRUE;
}

// The strings of REG_MULTI_SZ data, up to the first empty string or the end
// of the data, whichever comes first.
static std::vector<std::wstring> SplitMultiString(const wchar_t* data, size_t chars)
{
    std::vector<std::wstring> strings;
    size_t start = 0;
    // For the six characters a, b, null, c, null, null: the first round takes "ab" and moves to 3,
    // the second takes "c" and moves to 5, and the third finds a null at once and stops. Data
    // without a final null ends at the character count, so the last string is still kept.
    while (start < chars)
    {
        size_t end = start;
        while (end < chars && data[end] != L'\0')
            ++end;
        if (end == start)
            break;
        strings.emplace_back(data + start, end - start);
        start = end + 1;
    }
    return strings;
}

BOOL CRegistry::GetStringArrayValue(LPCWSTR valueName, std::vector<std::wstring>& out)
{
    if (!RequireOpenKey())
        return FALSE;
    QueryInfo();
    std::vector<wchar_t> buffer;
    try
    {
        // The division rounds down, and the extra character makes up for it: 7 bytes give 3 + 1
        // characters, or 8 bytes, so the size passed below never exceeds the buffer.
        buffer.assign(m_longestValueData / sizeof(wchar_t) + 1, L'\0');
    }
    catch (const std::bad_alloc&)
    {
        return Record(static_cast<LONG>(GetLastError()));
    }
    DWORD type = 0;
    DWORD size = m_longestValueData;
    LONG result = RegQueryValueExW(m_key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    if (!Record(result))
        return FALSE;
    out = SplitMultiString(buffer.data(), size / sizeof(wchar_t));
    return TRUE;
}

// The type of the out argument picks the reader in these overloads, not the type stored in the
// registry.
BOOL CRegistry::GetValue(LPCWSTR valueName, std::vector<std::wstring>& out)
{
    return GetStringArrayValue(valueName, out);
}

BOOL CRegistry::GetValue(LPCWSTR valueName, std::wstring& out)
{
    return GetStringValue(valueName, out);
}

BOOL CRegistry::GetValue(LPCWSTR valueName, DWORD& out)
{
    return GetDoubleWordValue(valueName, out);
}

BOOL CRegistry::GetValue(LPCWSTR valueName, std::vector<BYTE>& out)
{
    return GetBinaryValue(valueName, out);
}

// The hive is attached below the root, so no key needs to be open.
BOOL CRegistry::Load(LPCWSTR subKey, LPCWSTR hiveFile)
{
    if (!subKey || !hiveFile)
        return Record(ERROR_INVALID_PARAMETER);
    if (!m_root)
        return Record(ERROR_INVALID_HANDLE);
    return Record(RegLoadKeyW(m_root, subKey, hiveFile));
}

// When not asynchronous, the call blocks the thread until a change comes. An asynchronous watch
// lives on the open key's handle: Open, Create, Connect or Close ends it by closing that handle,
// which also signals the event.
BOOL CRegistry::NotifyChange(HANDLE event, DWORD filter, BOOL watchSubtree, BOOL asynchronous)
{
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegNotifyChangeKeyValue(m_key, watchSubtree, filter, event, asynchronous));
}

BOOL CRegistry::OpenTakingOwnership(LPCWSTR subKey, REGSAM access)
{
    try
    {
        // An empty name would mean the root itself, which must not be taken over. This refusal
        // comes before anything else, so the open key and the recorded error both stay as they
        // were.
        if (!subKey || !*subKey)
            return FALSE;
        CloseOpenKey();
        if (!m_root)
            return Record(ERROR_INVALID_HANDLE);
        HKEY key = nullptr;
        LONG result = RegOpenKeyExW(m_root, subKey, 0, access, &key);
        if (result == ERROR_ACCESS_DENIED)
        {
            // The key is handed over in the view the mask names (for the
            // 32-bit program the plain registry type would name the 32-bit
            // view), and only when the deletion guard lets it go whole: the
            // product never takes over a key of Windows or of another
            // program.
            if (access & KEY_WOW64_64KEY)
                TakeOverKeyWhenAllowed(m_root, subKey, 2);
            else if (access & KEY_WOW64_32KEY)
                TakeOverKeyWhenAllowed(m_root, subKey, 1);
            // The second try decides the result, whatever the takeover did. With neither view flag
            // in the mask nothing is taken over, and the same denial normally comes back.
            result = RegOpenKeyExW(m_root, subKey, 0, access, &key);
        }
        if (!Record(result))
            return FALSE;
        m_key = key;
        QueryInfo();
        m_keyName = subKey;
        // QueryInfo may have recorded a failure, for instance when the access mask does not allow
        // querying. The key is open all the same, so the recorded result is set back to success.
        m_lastError = ERROR_SUCCESS;
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

// A null or empty name opens the root itself as the current key. The previous key is closed before
// the attempt, so after a failed open there is no key to work on.
BOOL CRegistry::Open(LPCWSTR subKey, REGSAM access)
{
    try
    {
        CloseOpenKey();
        if (!m_root)
            return Record(ERROR_INVALID_HANDLE);
        HKEY key = nullptr;
        if (!Record(RegOpenKeyExW(m_root, subKey, 0, access, &key)))
            return FALSE;
        m_key = key;
        QueryInfo();
        m_keyName = subKey ? subKey : L"";
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return Record(ErrorException);
    }
}

BOOL CRegistry::QueryInfo()
{
    if (!RequireOpenKey())
        return FALSE;
    wchar_t classBuffer[MaxNameChars] = {};
    DWORD classLength = MaxNameChars;
    DWORD subkeys = 0, longestSubkey = 0, longestClass = 0;
    DWORD values = 0, longestValueName = 0, longestValueData = 0, securitySize = 0;
    FILETIME written = {0, 0};
    LONG result = RegQueryInfoKeyW(m_key, classBuffer, &classLength, nullptr, &subkeys, &longestSubkey, &longestClass,
                                   &values, &longestValueName, &longestValueData, &securitySize, &written);
    if (!Record(result))
        return FALSE;
    // The members are filled only after success, so a failed query leaves the earlier figures.
    // Name lengths are in characters without the terminator, the data length in bytes.
    m_className.assign(classBuffer, classLength < MaxNameChars ? classLength : MaxNameChars - 1);
    m_subkeyCount = subkeys;
    m_longestSubkeyName = longestSubkey;
    m_longestClassName = longestClass;
    m_valueCount = values;
    m_longestValueName = longestValueName;
    m_longestValueData = longestValueData;
    m_securityDescriptorSize = securitySize;
    m_lastWriteTime = written;
    return TRUE;
}

// With null data the call reports only type and size, which lets a caller size its buffer first.
// With a buffer that is too small it fails, size holds the bytes needed, and type is left
// unchanged.
BOOL CRegistry::QueryValue(LPCWSTR valueName, DWORD& type, LPBYTE data, DWORD& size)
{
    if (!RequireOpenKey())
        return FALSE;
    DWORD valueType = 0;
    if (!Record(RegQueryValueExW(m_key, valueName, nullptr, &valueType, data, &size)))
        return FALSE;
    type = valueType;
    return TRUE;
}

BOOL CRegistry::Replace(LPCWSTR subKey, LPCWSTR newFile, LPCWSTR oldFile)
{
    if (!subKey || !newFile || !oldFile)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegReplaceKeyW(m_key, subKey, newFile, oldFile));
}

// Enables one privilege in the process token; the earlier state is not kept.
static BOOL EnableProcessPrivilege(HANDLE token, LPCWSTR privilege)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, privilege, &privileges.Privileges[0].Luid))
        return FALSE;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Success here does not prove that the token holds the privilege; the result of the second
    // restore shows whether it helped.
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

BOOL CRegistry::Restore(LPCWSTR hiveFile, DWORD flags)
{
    if (!hiveFile)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    // The restore is first tried with the privileges the process already has, and they are changed
    // only when that fails. If the token or the privilege cannot be had, the error of this first
    // try stays recorded.
    if (Record(RegRestoreKeyW(m_key, hiveFile, flags)))
        return TRUE;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    if (!EnableProcessPrivilege(token, SE_RESTORE_NAME))
    {
        CloseHandle(token);
        return FALSE;
    }
    // Replaces the error of the first try. The privilege stays enabled in the process afterwards.
    BOOL restored = Record(RegRestoreKeyW(m_key, hiveFile, flags));
    CloseHandle(token);
    return restored;
}

BOOL CRegistry::Save(LPCWSTR hiveFile, LPSECURITY_ATTRIBUTES security)
{
    if (!hiveFile)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegSaveKeyW(m_key, hiveFile, security));
}

BOOL CRegistry::SetBinaryValue(LPCWSTR valueName, const std::vector<BYTE>& data)
{
    std::vector<BYTE> copy;
    try
    {
        copy = data;
    }
    catch (const std::bad_alloc&)
    {
        return Record(static_cast<LONG>(GetLastError()));
    }
    if (!RequireOpenKey())
        return FALSE;
    // An empty vector may give a null data pointer, so a valid address goes with the size 0 and an
    // empty value is written.
    static const BYTE none = 0;
    return Record(RegSetValueExW(m_key, valueName, 0, REG_BINARY, copy.empty() ? &none : copy.data(),
                                 static_cast<DWORD>(copy.size())));
}

BOOL CRegistry::SetDoubleWordValue(LPCWSTR valueName, DWORD value)
{
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegSetValueExW(m_key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

BOOL CRegistry::SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor)
{
    if (!descriptor)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegSetKeySecurity(m_key, info, descriptor));
}

BOOL CRegistry::SetStringValue(LPCWSTR valueName, const std::wstring& text)
{
    if (!RequireOpenKey())
        return FALSE;
    // The size is in bytes and includes the terminator: "abc" is stored as 4 characters, 8 bytes.
    DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return Record(RegSetValueExW(m_key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes));
}

BOOL CRegistry::SetStringArrayValue(LPCWSTR valueName, const std::vector<std::wstring>& strings)
{
    std::vector<wchar_t> buffer;
    try
    {
        // Each string gets its own null, and one more closes the list: "ab" and "c" become 6
        // characters, 12 bytes, and an empty list becomes a single null. An empty string among the
        // others reads as the end of the list in SplitMultiString, so the strings after it are not
        // read back.
        for (const std::wstring& s : strings)
        {
            buffer.insert(buffer.end(), s.begin(), s.end());
            buffer.push_back(L'\0');
        }
        buffer.push_back(L'\0');
    }
    catch (const std::bad_alloc&)
    {
        return Record(static_cast<LONG>(GetLastError()));
    }
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegSetValueExW(m_key, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(buffer.data()),
                                 static_cast<DWORD>(buffer.size() * sizeof(wchar_t))));
}

BOOL CRegistry::SetValue(LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size)
{
    // The default value has to be named by an empty string here, because null is refused. Data
    // must not be null even for size 0.
    if (!valueName || !data)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegSetValueExW(m_key, valueName, 0, type, data, size));
}

BOOL CRegistry::SetValue(LPCWSTR valueName, const std::wstring& text)
{
    return SetStringValue(valueName, text);
}

BOOL CRegistry::SetValue(LPCWSTR valueName, const std::vector<std::wstring>& strings)
{
    return SetStringArrayValue(valueName, strings);
}

BOOL CRegistry::SetValue(LPCWSTR valueName, DWORD value)
{
    return SetDoubleWordValue(valueName, value);
}

BOOL CRegistry::SetValue(LPCWSTR valueName, const std::vector<BYTE>& data)
{
    return SetBinaryValue(valueName, data);
}

// The name is looked up below the open key, whereas Load attaches below the root. To detach what
// Load attached, the root itself has to be the open key, as Open with an empty name makes it.
BOOL CRegistry::Unload(LPCWSTR subKey)
{
    if (!subKey)
        return Record(ERROR_INVALID_PARAMETER);
    if (!RequireOpenKey())
        return FALSE;
    return Record(RegUnLoadKeyW(m_key, subKey));
}
