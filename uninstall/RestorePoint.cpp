/*
 * Asks System Restore for a restore point through a function looked up at run time in
 * SrClient.dll, opening a system change and closing it at once with a second call. On Windows 8
 * and later a FrequentRestorePoints object first sets two registry values to 0, and its destructor
 * puts the old state back when CreateRestorePoint returns, by whichever path. The object is built
 * before the first call and outlives the second, so both calls run with the values changed.
 */
#include "uninstall/RestorePoint.h"

#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ComScope.h"
#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/WindowsVersion.h"

namespace {

// SrRestorePtAPI.h's records, which mingw-w64 does not ship.
const DWORD kBeginSystemChange = 100;
const DWORD kEndSystemChange = 101;
const DWORD kApplicationUninstall = 1;
const size_t kDescriptionChars = 256;

#pragma pack(push, 1)
struct RestorePointInfoW
{
    DWORD dwEventType;
    DWORD dwRestorePtType;
    INT64 llSequenceNumber;
    WCHAR szDescription[kDescriptionChars];
};
// The packing is part of the layout the library expects. Packed, this record takes 4 + 8 = 12
// bytes with the sequence number at offset 4; default alignment would move that number to offset 8
// and make the record 16 bytes long.
struct StateMgrStatus
{
    DWORD nStatus;
    INT64 llSequenceNumber;
};
#pragma pack(pop)

using SetRestorePointW = BOOL(WINAPI*)(RestorePointInfoW*, StateMgrStatus*);

bool IsWindows8OrLater()
{
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    return (major == 6 && minor == 2) || IsWindows81OrGreater() || IsWindows10();
}

const wchar_t kSystemRestoreKey[] = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";

// Windows 8 and later make at most one restore point a day unless told
// otherwise; the uninstall needs its own. The two settings of System
// Restore are Windows' and the user's: they are written through the guard
// (the key is never taken over), and whatever happens to the restore point
// the object puts back what was there, or deletes only what it created.
class FrequentRestorePoints
{
public:
    // The old state of a value is read before it is overwritten, and the outcome of the write is
    // kept beside it, so that the destructor touches only values this object really changed.
    FrequentRestorePoints()
    {
        for (const wchar_t* name : {L"SystemRestorePointCreationFrequency", L"RPSessionInterval"})
        {
            Saved saved;
            saved.name = name;
            saved.existed = Read(name, saved.type, saved.data);
            const DWORD zero = 0;
            saved.written = GuardedSetValue(kSystemRestoreKey, name, REG_DWORD, &zero, sizeof(zero), 2, nullptr) ==
                            RegistryActResult::Done;
            m_saved.push_back(saved);
        }
    }
    ~FrequentRestorePoints()
    {
        for (const Saved& saved : m_saved)
        {
            if (!saved.written)
                continue;
            // Written back with the type and bytes that were read, since the old value need not
            // have been a DWORD.
            if (saved.existed)
                GuardedSetValue(kSystemRestoreKey, saved.name, saved.type, saved.data.data(),
                                static_cast<DWORD>(saved.data.size()), 2, nullptr);
            else
                GuardedDeleteValue(kSystemRestoreKey, saved.name, 2, RegistryScope(), nullptr);
        }
    }
    FrequentRestorePoints(const FrequentRestorePoints&) = delete;
    FrequentRestorePoints& operator=(const FrequentRestorePoints&) = delete;

private:
    struct Saved
    {
        std::wstring name;
        bool existed = false;
        bool written = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    static bool Read(const wchar_t* name, DWORD& type, std::vector<BYTE>& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", 0,
                          KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query has no buffer and asks just for the type and size; the second fills a
        // buffer of that size. The key is opened in the 64-bit view, so a 32-bit process is not
        // redirected to its own copy of the key.
        bool read = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        if (read)
        {
            data.assign(size, 0);
            read = RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size) ==
                   ERROR_SUCCESS;
            data.resize(size);
        }
        RegCloseKey(key);
        return read;
    }

    std::vector<Saved> m_saved;
};

} // namespace

int CreateRestorePoint(const std::wstring& programName)
{
    ComScope com;
    std::unique_ptr<FrequentRestorePoints> frequent;
    if (IsWindows8OrLater())
        frequent = std::make_unique<FrequentRestorePoints>();
    HMODULE library = LoadLibraryW(L"SrClient.dll");
    if (!library)
        return kRestorePointNoLibrary;
    auto setRestorePoint = reinterpret_cast<SetRestorePointW>(GetProcAddress(library, "SRSetRestorePointW"));
    if (!setRestorePoint)
    {
        FreeLibrary(library);
        return 0;
    }
    RestorePointInfoW info = {};
    info.dwEventType = kBeginSystemChange;
    info.dwRestorePtType = kApplicationUninstall;
    std::wstring description = L"Kaju Uninstaller's restore point - " + programName;
    // Cuts the text to 255 characters and a null. The fixed prefix takes 35 of them, which leaves
    // 220 for the program's name.
    lstrcpynW(info.szDescription, description.c_str(), static_cast<int>(kDescriptionChars));
    StateMgrStatus status = {};
    if (!setRestorePoint(&info, &status))
    {
        FreeLibrary(library);
        return static_cast<int>(status.nStatus);
    }
    info.dwEventType = kEndSystemChange;
    // The closing call has to carry the number the opening call returned, as that ties the two
    // together. Its own result is not looked at.
    info.llSequenceNumber = status.llSequenceNumber;
    setRestorePoint(&info, &status);
    FreeLibrary(library);
    return 0;
}
