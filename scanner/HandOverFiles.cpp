#include "scanner/HandOverFiles.h"

#include "core/DeletionGuard.h"

#include "scanner/HelperUtils.h"

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <atomic>
#include <cwctype>
#include <new>
#include "scanner/ZNArchive.h"

const wchar_t* const kHandOverSealKey = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\HandOver";

namespace {

constexpr DWORD kTempPathChars = 520;
const wchar_t kTempPrefix[] = L"kjp_";
// Entry of the path table that names the main program's executable.
constexpr int kMainProgramEntry = 7;

const std::wstring& UserTempFolder()
{
    static const std::wstring folder = [] {
        wchar_t buffer[kTempPathChars] = {};
        DWORD n = GetTempPathW(kTempPathChars, buffer);
        return n > 0 && n < kTempPathChars ? std::wstring(buffer) : std::wstring();
    }();
    return folder;
}

std::atomic<StartedMainProgramSink> StartedSink{nullptr};

} // namespace

void SetStartedMainProgramSink(StartedMainProgramSink sink)
{
    StartedSink = sink;
}

DWORD FindMainProgramProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD found = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    {
        std::wstring name = entry.szExeFile;
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towlower(c));
        if (name == L"kajuuninpro.exe" || name == L"kajuunin.exe")
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

BOOL CALLBACK ActivateMainWindowCallback(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != *reinterpret_cast<const DWORD*>(processId))
        return TRUE;
    wchar_t title[257] = {};
    if (GetWindowTextW(window, title, 257) == 0 || lstrcmpW(title, L"Field Chooser") == 0)
        return TRUE;
    if (GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE)
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return FALSE;
}

std::wstring MakeTempFileNameIn(const std::wstring& folder)
{
    wchar_t name[MAX_PATH] = {};
    if (folder.empty() || !GetTempFileNameW(folder.c_str(), kTempPrefix, 0, name))
        return std::wstring();
    return name;
}

std::wstring MakeHelperTempFileName()
{
    return MakeTempFileNameIn(UserTempFolder());
}

BOOL SaveFoundPathsFile(LPCWSTR path, const std::vector<std::wstring>& paths)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ZNArchive ar;
    ar.WriteStringArray(paths);
    BOOL written = ar.WriteTo(file);
    if (!CloseHandle(file))
        written = FALSE;
    return written;
}

namespace {

// The smallest path a writer stores: the Unicode mark, a length byte and
// four UTF-16 characters (C:\a).
constexpr DWORD kMinStoredPathBytes = 3 + 1 + 4 * 2;

// A path the scan can have found: X:\... or \\server\share\..., with no
// NUL and no wildcard.
bool IsFoundPathForm(const std::wstring& path)
{
    if (path.size() < 4 || path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?<>|\"") != std::wstring::npos)
        return false;
    if (iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\')
        return true;
    return path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\' && path[2] != L'?' && path[2] != L'.';
}

} // namespace

BOOL LoadFoundPathsFile(LPCWSTR path, std::vector<std::wstring>& paths)
{
    try
    {
        ZNArchive ar;
        std::vector<std::wstring> loaded;
        DWORD count = 0;
        if (!ar.LoadFile(path) || !ar.ReadCount(count, kMinStoredPathBytes))
            return FALSE;
        for (DWORD i = 0; i < count; ++i)
        {
            std::wstring text;
            if (!ar.ReadString(text) || !IsFoundPathForm(text))
                return FALSE;
            loaded.push_back(std::move(text));
        }
        if (ar.Failed() || ar.Remaining() != 0)
            return FALSE;
        paths.swap(loaded);
        return TRUE;
    }
    catch (const std::bad_alloc&)
    {
        return FALSE;
    }
}

namespace {

// The key's owner and a DACL that lets only the system and the
// Administrators change it.
const wchar_t kSealKeySecurity[] = L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)";

std::wstring SealValueName(const std::wstring& a)
{
    wchar_t full[MAX_PATH * 2] = L"";
    DWORD n = GetFullPathNameW(a.c_str(), ARRAYSIZE(full), full, nullptr);
    std::wstring name = n > 0 && n < ARRAYSIZE(full) ? full : a;
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(towlower(c));
    return name;
}

bool HashBytes(HCRYPTHASH hash, const void* data, size_t size)
{
    return size == 0 || CryptHashData(hash, static_cast<const BYTE*>(data), static_cast<DWORD>(size), 0);
}

// SHA-256 over each file's lower-case full path, its size and its bytes.
bool DigestHandOver(const std::wstring files[3], std::vector<BYTE>& digest)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) != FALSE;
    for (int i = 0; ok && i < 3; ++i)
    {
        const std::wstring name = SealValueName(files[i]);
        ZNArchive bytes;
        ok = HashBytes(hash, name.c_str(), (name.size() + 1) * sizeof(wchar_t)) && bytes.LoadFile(files[i].c_str());
        if (!ok)
            break;
        const ULONGLONG size = bytes.Bytes().size();
        ok = HashBytes(hash, &size, sizeof(size)) && HashBytes(hash, bytes.Bytes().data(), bytes.Bytes().size());
    }
    DWORD length = 32;
    digest.assign(length, 0);
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) && length == 32;
    if (hash)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return ok;
}

bool OpenSealKey(REGSAM access, bool create, HKEY& key)
{
    key = nullptr;
    if (!create)
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHandOverSealKey, 0, access, &key) == ERROR_SUCCESS;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSealKeySecurity, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kHandOverSealKey, 0, nullptr, 0, access, &attributes,
                                        &key, nullptr);
    LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

// The key belongs to the Administrators or the system: a key that anyone
// else owns could hold records that anyone wrote.
bool IsOwnedByAdministrators(HKEY key)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool trusted = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                             IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return trusted;
}

} // namespace

BOOL SealHandOverFiles(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    const std::wstring files[3] = {a, b, c};
    std::vector<BYTE> digest;
    HKEY key = nullptr;
    if (!DigestHandOver(files, digest) || !OpenSealKey(KEY_SET_VALUE | KEY_QUERY_VALUE, true, key))
        return FALSE;
    const RegistryActResult result = GuardedSetValueOf(key, SealValueName(a), REG_BINARY, digest.data(),
                                                       static_cast<DWORD>(digest.size()), nullptr);
    RegCloseKey(key);
    return result == RegistryActResult::Done;
}

HandOverSeal CheckHandOverSeal(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    HKEY key = nullptr;
    if (!OpenSealKey(KEY_QUERY_VALUE | KEY_SET_VALUE | READ_CONTROL, false, key))
        return HandOverSeal::Missing;
    const std::wstring name = SealValueName(a);
    BYTE stored[32] = {};
    DWORD type = 0, size = sizeof(stored);
    const bool found = IsOwnedByAdministrators(key) &&
                       RegQueryValueExW(key, name.c_str(), nullptr, &type, stored, &size) == ERROR_SUCCESS &&
                       type == REG_BINARY && size == sizeof(stored);
    // A seal is good for one replay.
    if (found)
        GuardedDeleteValueOf(key, name, RegistryScope(), nullptr);
    RegCloseKey(key);
    if (!found)
        return HandOverSeal::Missing;
    const std::wstring files[3] = {a, b, c};
    std::vector<BYTE> digest;
    if (!DigestHandOver(files, digest) || memcmp(digest.data(), stored, sizeof(stored)) != 0)
        return HandOverSeal::Mismatch;
    return HandOverSeal::Valid;
}

std::wstring LeftoversArguments(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    return L"/leftovers \"" + a + L"\" \"" + b + L"\" \"" + c + L"\"";
}

BOOL StartMainProgram(const std::wstring& arguments, HANDLE* process)
{
    if (arguments.empty())
    {
        DWORD running = FindMainProgramProcess();
        if (running)
        {
            EnumWindows(ActivateMainWindowCallback, reinterpret_cast<LPARAM>(&running));
            return TRUE;
        }
    }
    const std::wstring folder = GetModuleFolder();
    const std::wstring exe = folder + L"\\" + GetPathVariableTable(kMainProgramEntry);
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return FALSE;
    CloseHandle(info.hThread);
    StartedMainProgramSink sink = StartedSink;
    if (process)
        *process = info.hProcess;
    else if (!arguments.empty() && sink)
        sink(info.hProcess);
    else
        CloseHandle(info.hProcess);
    return TRUE;
}
