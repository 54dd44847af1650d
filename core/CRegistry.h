// CRegistry: one root key plus at most one open key below it. Every registry
// access of both uninstaller programs goes through it. Each operation stores
// the Win32 result in the object's last error (GetErrorCode) and returns TRUE
// on success. Objects are short-lived: construct on the stack with a root,
// open or create one key, work on it, and let the destructor close it.
//
// The registry view is the process's own unless the access mask carries
// KEY_WOW64_64KEY or KEY_WOW64_32KEY.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CRegistry
{
public:
    // Buffer limits that callers see.
    static constexpr DWORD MaxNameChars = 2048;        // names: 2047 characters + terminator
    static constexpr DWORD StringValueMaxBytes = 2048; // GetStringValue: 1023 characters + terminator
    static constexpr DWORD DeleteKeyNameChars = 260;   // subkey names in the recursive deletion

    // No root: the object gets one through Connect.
    CRegistry();
    // A predefined root (or any open key handle); nothing is opened.
    explicit CRegistry(HKEY root);
    virtual ~CRegistry();

    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Closes the open key. When a root is set and the last operation failed,
    // returns FALSE and keeps the root; otherwise forgets the root, clears
    // every member and returns TRUE.
    virtual BOOL Close();
    // Makes a root of the named (nullptr: local) computer the object's root.
    // HKEY_CLASSES_ROOT and HKEY_CURRENT_USER are taken as they are and fail
    // with error 6 when a computer name is given.
    virtual BOOL Connect(HKEY root, LPCWSTR computerName = nullptr);
    virtual BOOL Create(LPCWSTR subKey, LPCWSTR className = nullptr,
                        DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_ALL_ACCESS,
                        LPSECURITY_ATTRIBUTES security = nullptr, LPDWORD disposition = nullptr);
    // A single name: that key below the open key, with all its subkeys. A
    // path "A\B\Leaf": opens "A\B" below the root with KEY_READ (it stays the
    // open key) and deletes Leaf below it.
    virtual BOOL DeleteKey(LPCWSTR keyPath);
    virtual BOOL DeleteValue(LPCWSTR valueName);
    // FALSE with error 259 (ERROR_NO_MORE_ITEMS) past the last subkey.
    virtual BOOL EnumerateKeys(DWORD index, std::wstring& name, std::wstring& className);
    // On failure name and type are not written; size holds what the system
    // reported (the size needed after ERROR_MORE_DATA).
    virtual BOOL EnumerateValues(DWORD index, std::wstring& name, DWORD& type, LPBYTE data, DWORD& size);
    virtual BOOL Flush();
    virtual BOOL GetBinaryValue(LPCWSTR valueName, std::vector<BYTE>& out);
    virtual void GetClassName(std::wstring& out) const;
    virtual void GetComputerName(std::wstring& out) const;
    // Out is unchanged when the read fails.
    virtual BOOL GetDoubleWordValue(LPCWSTR valueName, DWORD& out);
    virtual LONG GetErrorCode() const;
    virtual void GetKeyName(std::wstring& out) const;
    virtual DWORD GetNumberOfSubkeys() const;
    virtual DWORD GetNumberOfValues() const;
    virtual void GetRootName(std::wstring& out) const;
    virtual void SetRootName(LPCWSTR rootName);
    // From the last QueryInfo or EnumerateKeys. KajuUninHelper's build gives a
    // zero FILETIME unless the time is a plausible date (1970 to 3000).
    virtual void GetLastWriteTime(FILETIME& out) const;
    virtual BOOL GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD& size);
    // At most 1023 characters; out is emptied on failure.
    virtual BOOL GetStringValue(LPCWSTR valueName, std::wstring& out);
    virtual BOOL GetStringArrayValue(LPCWSTR valueName, std::vector<std::wstring>& out);
    virtual BOOL GetValue(LPCWSTR valueName, std::vector<std::wstring>& out);
    virtual BOOL GetValue(LPCWSTR valueName, std::wstring& out);
    virtual BOOL GetValue(LPCWSTR valueName, DWORD& out);
    virtual BOOL GetValue(LPCWSTR valueName, std::vector<BYTE>& out);
    // Loads a hive file as a sub key of the root.
    virtual BOOL Load(LPCWSTR subKey, LPCWSTR hiveFile);
    virtual BOOL NotifyChange(HANDLE event, DWORD filter, BOOL watchSubtree, BOOL asynchronous);
    // As Open; when refused with error 5 and the mask names a view, hands the
    // key to the Administrators and opens once more.
    virtual BOOL OpenTakingOwnership(LPCWSTR subKey, REGSAM access);
    // nullptr opens a new handle to the root itself. A failing QueryInfo after
    // the open becomes the last error but the result stays TRUE.
    virtual BOOL Open(LPCWSTR subKey, REGSAM access);
    virtual BOOL QueryInfo();
    virtual BOOL QueryValue(LPCWSTR valueName, DWORD& type, LPBYTE data, DWORD& size);
    virtual BOOL Replace(LPCWSTR subKey, LPCWSTR newFile, LPCWSTR oldFile);
    // Retries once with SeRestorePrivilege enabled.
    virtual BOOL Restore(LPCWSTR hiveFile, DWORD flags);
    virtual BOOL Save(LPCWSTR hiveFile, LPSECURITY_ATTRIBUTES security = nullptr);
    virtual BOOL SetBinaryValue(LPCWSTR valueName, const std::vector<BYTE>& data);
    virtual BOOL SetDoubleWordValue(LPCWSTR valueName, DWORD value);
    virtual BOOL SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);
    virtual BOOL SetStringValue(LPCWSTR valueName, const std::wstring& text);
    virtual BOOL SetStringArrayValue(LPCWSTR valueName, const std::vector<std::wstring>& strings);
    // Raw write; an empty name writes the key's default value.
    virtual BOOL SetValue(LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size);
    virtual BOOL SetValue(LPCWSTR valueName, const std::wstring& text);
    virtual BOOL SetValue(LPCWSTR valueName, const std::vector<std::wstring>& strings);
    virtual BOOL SetValue(LPCWSTR valueName, DWORD value);
    virtual BOOL SetValue(LPCWSTR valueName, const std::vector<BYTE>& data);
    // Unloads a hive loaded as a sub key of the open key.
    virtual BOOL Unload(LPCWSTR subKey);

    // Bytes of the longest value data from the last QueryInfo: the size of
    // the data buffer to pass to EnumerateValues.
    DWORD GetLongestValueDataLength() const { return m_longestValueData; }
    // The open key (null when none), e.g. for RegNotifyChangeKeyValue.
    HKEY GetKeyHandle() const { return m_key; }
    HKEY GetRootKey() const { return m_root; }

    // Printable name of a predefined root ("Unknown" for other handles).
    static const wchar_t* RootNameOf(HKEY root);

private:
    void CloseOpenKey();
    void ClearMembers();
    BOOL RequireOpenKey();
    BOOL Record(LONG result);

    HKEY m_key = nullptr;
    HKEY m_root = nullptr;
    LONG m_lastError = 0;
    std::wstring m_className;
    std::wstring m_computerName;
    std::wstring m_keyName;
    std::wstring m_rootName;
    DWORD m_subkeyCount = 0;
    DWORD m_valueCount = 0;
    DWORD m_longestSubkeyName = 0;
    DWORD m_longestClassName = 0;
    DWORD m_longestValueName = 0;
    DWORD m_longestValueData = 0;
    DWORD m_securityDescriptorSize = 0;
    FILETIME m_lastWriteTime = {0, 0};
    // A handle obtained by Connect, released when the object forgets it.
    bool m_ownsRoot = false;
};
