/*
 * Hands scan results from one process to another through three files and starts the main program.
 * WriteSealedHandOver writes the files and records a SHA-256 digest of them in a registry key. The
 * receiving side loads them with ReadHandOverFiles and passes the same bytes to CheckHandOverSeal,
 * so what was checked is what gets used. Both sides must give the three paths in the same order,
 * since the digest follows it and the first path names the seal. Lists of found paths are packed
 * and unpacked here as well.
 */
#include "scanner/HandOverFiles.h"

#include "core/deletion/DeletionGuard.h"

#include "scanner/HelperUtils.h"

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <atomic>
#include <cwctype>
#include <new>
#include "core/LogFile.h"
#include "scanner/ZNArchive.h"

const wchar_t* const kHandOverSealKey = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\HandOver";

namespace {

constexpr DWORD kTempPathChars = 520;
// GetTempFileNameW uses no more than the first three characters of a prefix, so the names begin
// with "kjp".
const wchar_t kTempPrefix[] = L"kjp_";
// Entry of the path table that names the main program's executable.
constexpr int kMainProgramEntry = 7;

// Determined once per process and then reused. GetTempPathW returns the needed size when the
// buffer is too small, hence the upper test. On failure the folder stays empty for good and
// MakeTempFileNameIn gives no name.
const std::wstring& UserTempFolder()
{
    static const std::wstring folder = [] {
        wchar_t buffer[kTempPathChars] = {};
        DWORD n = GetTempPathW(kTempPathChars, buffer);
        return n > 0 && n < kTempPathChars ? std::wstring(buffer) : std::wstring();
    }();
    return folder;
}

// Atomic so that one thread can set the sink while another is starting the program.
std::atomic<StartedMainProgramSink> StartedSink{nullptr};

} // namespace

void SetStartedMainProgramSink(StartedMainProgramSink sink)
{
    StartedSink = sink;
}

// Returns the first match in the snapshot. Zero means not running, or that no snapshot could be
// taken.
DWORD FindMainProgramProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD found = 0;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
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

// Called by EnumWindows for each top-level window: TRUE moves on to the next, FALSE ends the
// search. processId is a pointer to the wanted id, not the id itself, so that variable must live
// until the enumeration ends.
BOOL CALLBACK ActivateMainWindowCallback(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != *reinterpret_cast<const DWORD*>(processId))
        return TRUE;
    wchar_t title[257] = {};
    // Windows without a title and the "Field Chooser" window also belong to the process but are
    // not the one to bring forward.
    if (GetWindowTextW(window, title, 257) == 0 || lstrcmpW(title, L"Field Chooser") == 0)
        return TRUE;
    // Bringing a minimized window to the foreground does not restore it, so that is done first.
    if (GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE)
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return FALSE;
}

std::wstring MakeTempFileNameIn(const std::wstring& folder)
{
    wchar_t name[MAX_PATH] = {};
    // With 0 as the number, Windows picks a free name and creates an empty file under it. The
    // caller therefore gets an existing file that someone has to delete.
    if (folder.empty() || !GetTempFileNameW(folder.c_str(), kTempPrefix, 0, name))
        return std::wstring();
    return name;
}

std::wstring MakeHelperTempFileName()
{
    return MakeTempFileNameIn(UserTempFolder());
}

// Gives the same bytes that SaveFoundPathsFile puts in a file; ParseFoundPaths reads them back.
std::vector<BYTE> FoundPathsBytes(const std::vector<std::wstring>& paths)
{
    ZNArchive ar;
    ar.WriteStringArray(paths);
    return ar.Bytes();
}

BOOL SaveFoundPathsFile(LPCWSTR path, const std::vector<std::wstring>& paths)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ZNArchive ar;
    ar.WriteStringArray(paths);
    BOOL written = ar.WriteTo(file);
    // A failed close also counts as a failed write.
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
    // The length test comes first and keeps the index accesses below in range. "C:\a" is the
    // shortest drive path that passes; "C:\" is refused.
    if (path.size() < 4 || path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?<>|\"") != std::wstring::npos)
        return false;
    if (iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\')
        return true;
    // Accepts "\\srv\x" and refuses the device form "\\.\x".
    return path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\' && path[2] != L'?' && path[2] != L'.';
}

} // namespace

namespace {

// Fills a local list and swaps it in at the very end, so the caller's list is unchanged on any
// failure. One bad path rejects the whole list.
BOOL ParseFoundPathsFrom(ZNArchive& ar, std::vector<std::wstring>& paths)
{
    try
    {
        std::vector<std::wstring> loaded;
        DWORD count = 0;
        if (!ar.ReadCount(count, kMinStoredPathBytes))
            return FALSE;
        for (DWORD i = 0; i < count; ++i)
        {
            std::wstring text;
            if (!ar.ReadString(text) || !IsFoundPathForm(text))
                return FALSE;
            loaded.push_back(std::move(text));
        }
        // Bytes left over after the last path mean the data is not what the count promised, and
        // the list is refused.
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

} // namespace

BOOL ParseFoundPaths(const std::vector<BYTE>& bytes, std::vector<std::wstring>& paths)
{
    try
    {
        // Building the archive can run out of memory too, and that happens outside the try block
        // of ParseFoundPathsFrom.
        ZNArchive ar(bytes.data(), bytes.size());
        return ParseFoundPathsFrom(ar, paths);
    }
    catch (const std::bad_alloc&)
    {
        return FALSE;
    }
}

BOOL LoadFoundPathsFile(LPCWSTR path, std::vector<std::wstring>& paths)
{
    try
    {
        ZNArchive ar;
        // A file that cannot be loaded leaves the caller's list as it was.
        return ar.LoadFile(path) && ParseFoundPathsFrom(ar, paths);
    }
    catch (const std::bad_alloc&)
    {
        return FALSE;
    }
}

// Owner Administrators, with full access for the system and the Administrators and no one else.
// The P blocks entries inherited from the folder.
const wchar_t kHandOverFileSecurity[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

namespace {

// The most bytes a hand-over file may hold: the program record, then the
// archives.
const DWORD kMaxHandOverBytes[3] = {64u * 1024u * 1024u, ZNArchive::kDefaultMaxFileBytes,
                                    ZNArchive::kDefaultMaxFileBytes};

// A file of its own under this name: no junction or symbolic link, no
// second name of another file.
bool IsPlainFileHandle(HANDLE file)
{
    // Asks the open handle, not the path, so the answer is about the very file that is read or
    // written. The callers open with FILE_FLAG_OPEN_REPARSE_POINT; without it the handle would
    // lead to a link's target and the link would go unnoticed.
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           info.nNumberOfLinks == 1;
}

// The handle must have been opened with WRITE_DAC and WRITE_OWNER.
bool ProtectHandOverFile(HANDLE file)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kHandOverFileSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    bool done = GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
                GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                SetSecurityInfo(file, SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                    PROTECTED_DACL_SECURITY_INFORMATION,
                                owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    // owner and dacl point into the descriptor, so it is freed after SetSecurityInfo has used
    // them.
    LocalFree(descriptor);
    return done;
}

bool ReadWholeFile(const std::wstring& path, DWORD maxBytes, std::vector<BYTE>& bytes)
{
    bytes.clear();
    // Sharing for reading alone keeps writers out while the file is measured and read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // The size is checked before memory is reserved; as maxBytes is a DWORD, the later cast of the
    // size loses nothing.
    bool read = IsPlainFileHandle(file) && GetFileSizeEx(file, &size) && size.QuadPart <= maxBytes;
    if (read)
    {
        try
        {
            bytes.resize(static_cast<size_t>(size.QuadPart));
        }
        catch (const std::bad_alloc&)
        {
            read = false;
        }
    }
    DWORD got = 0;
    // An empty file is a successful read without calling ReadFile. Fewer bytes than measured count
    // as a failure.
    read = read && (bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                                      got == bytes.size()));
    CloseHandle(file);
    if (!read)
        bytes.clear();
    return read;
}

} // namespace

BOOL WriteHandOverFile(const std::wstring& path, const std::vector<BYTE>& bytes)
{
    // OPEN_ALWAYS leaves an existing file's content alone, so a link or a file with a second name
    // is turned away before anything is cut. CREATE_ALWAYS would have emptied it first. No sharing
    // is granted while writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    if (!IsPlainFileHandle(file))
    {
        CloseHandle(file);
        return FALSE;
    }
    // The seal is what KajuUnin relies on; the access list keeps the file
    // from being changed in place where the file system has one.
    if (!ProtectHandOverFile(file))
        LogPrint(LOG_LEVEL_WARNING, L"HandOverFiles", __LINE__, L"No access list for %s (error %lu)", path.c_str(),
                 GetLastError());
    DWORD written = 0;
    // The file is cut to zero length before writing; otherwise the tail of a longer earlier file
    // would remain behind the new bytes.
    BOOL ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file) &&
              (bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                 written == bytes.size()));
    if (!CloseHandle(file))
        ok = FALSE;
    return ok;
}

// Goes on after a failure, so each of the three buffers is refreshed: a file that could not be
// read leaves its buffer empty, not holding old bytes.
BOOL ReadHandOverFiles(const std::wstring files[3], HandOverContent& content)
{
    BOOL all = TRUE;
    for (int i = 0; i < 3; ++i)
        if (!ReadWholeFile(files[i], kMaxHandOverBytes[i], content.file[i]))
            all = FALSE;
    return all;
}

namespace {

// The key's owner and a DACL that lets only the system and the
// Administrators change it.
const wchar_t kSealKeySecurity[] = L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)";

// Different spellings of one path must give one name, or the reader would not find the writer's
// seal. With C:\T as current folder, "A.TMP" becomes "c:\t\a.tmp". A path that does not fit the
// 520 characters is used as given, in lower case.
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
    // Nothing to add is a success; the data pointer of an empty vector may be null.
    return size == 0 || CryptHashData(hash, static_cast<const BYTE*>(data), static_cast<DWORD>(size), 0);
}

// SHA-256 over each file's lower-case full path, its size and its bytes.
bool DigestHandOver(const std::wstring files[3], const HandOverContent& content, std::vector<BYTE>& digest)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) != FALSE;
    for (int i = 0; ok && i < 3; ++i)
    {
        const std::wstring name = SealValueName(files[i]);
        const std::vector<BYTE>& bytes = content.file[i];
        const ULONGLONG size = bytes.size();
        // The name goes in with its terminator and the content after its size, so moving bytes
        // from one file to the next changes the digest even when the joined content is the same.
        ok = HashBytes(hash, name.c_str(), (name.size() + 1) * sizeof(wchar_t)) &&
             HashBytes(hash, &size, sizeof(size)) && HashBytes(hash, bytes.data(), bytes.size());
    }
    DWORD length = 32;
    digest.assign(length, 0);
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) && length == 32;
    if (hash)
        CryptDestroyHash(hash);
    // The provider is released after the hash object that was made from it.
    CryptReleaseContext(provider, 0);
    return ok;
}

// With create set, an existing key is opened too, and the security attributes then have no effect
// on it. The caller closes the key.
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
    // The owner SID lies inside the descriptor, so it is tested before the descriptor is freed.
    bool trusted = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                             IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return trusted;
}

} // namespace

// The digest is taken from the bytes in memory, not from the files read again. It is stored as a
// 32-byte binary value named after the first file, so sealing the same first path again replaces
// the earlier seal.
BOOL SealHandOver(const std::wstring files[3], const HandOverContent& written)
{
    std::vector<BYTE> digest;
    HKEY key = nullptr;
    if (!DigestHandOver(files, written, digest) || !OpenSealKey(KEY_SET_VALUE | KEY_QUERY_VALUE, true, key))
        return FALSE;
    const RegistryActResult result = GuardedSetValueOf(key, SealValueName(files[0]), REG_BINARY, digest.data(),
                                                       static_cast<DWORD>(digest.size()), nullptr);
    RegCloseKey(key);
    return result == RegistryActResult::Done;
}

HandOverSeal CheckHandOverSeal(const std::wstring files[3], const HandOverContent& read)
{
    HKEY key = nullptr;
    // The check also needs the right to delete the value and, through READ_CONTROL, the right to
    // read the key's owner.
    if (!OpenSealKey(KEY_QUERY_VALUE | KEY_SET_VALUE | READ_CONTROL, false, key))
        return HandOverSeal::Missing;
    const std::wstring name = SealValueName(files[0]);
    BYTE stored[32] = {};
    DWORD type = 0, size = sizeof(stored);
    // A longer value does not fit the buffer and makes the query fail; a shorter one fails the
    // size test.
    const bool found = IsOwnedByAdministrators(key) &&
                       RegQueryValueExW(key, name.c_str(), nullptr, &type, stored, &size) == ERROR_SUCCESS &&
                       type == REG_BINARY && size == sizeof(stored);
    // A seal is good for one replay.
    if (found)
        GuardedDeleteValueOf(key, name, RegistryScope(), nullptr);
    RegCloseKey(key);
    // An absent key, another owner, and a value of the wrong type or size are all reported as
    // Missing.
    if (!found)
        return HandOverSeal::Missing;
    // Removal of the stored value was requested before this comparison, so a mismatch uses up the
    // seal just as a match does.
    std::vector<BYTE> digest;
    // If the digest cannot be computed the answer is Mismatch, so an error does not pass as a
    // valid seal.
    if (!DigestHandOver(files, read, digest) || memcmp(digest.data(), stored, sizeof(stored)) != 0)
        return HandOverSeal::Mismatch;
    return HandOverSeal::Valid;
}

// The seal comes after all three files are written. A failure part way leaves the files already
// written in place, without a new seal for them.
BOOL WriteSealedHandOver(const std::wstring files[3], const HandOverContent& content)
{
    for (int i = 0; i < 3; ++i)
        if (!WriteHandOverFile(files[i], content.file[i]))
            return FALSE;
    return SealHandOver(files, content);
}

// The quotes keep paths with spaces together as one argument each. The order has to be the one
// used for sealing.
std::wstring LeftoversArguments(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    return L"/leftovers \"" + a + L"\" \"" + b + L"\" \"" + c + L"\"";
}

BOOL StartMainProgram(const std::wstring& arguments, HANDLE* process)
{
    if (arguments.empty())
    {
        // Without arguments a running instance is brought forward instead of starting a second
        // one. This also returns TRUE but leaves *process unset, so a caller that passes it should
        // initialize it.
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
    // CreateProcessW may write into the command line, so it gets a writable copy ending in a NUL.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return FALSE;
    CloseHandle(info.hThread);
    // Copied once, so the pointer tested below is the pointer called even if the sink is replaced
    // meanwhile.
    StartedMainProgramSink sink = StartedSink;
    // The process handle goes one of three ways: to the caller who asked for it, to the sink when
    // arguments were given, or closed here. Whoever receives it has to close it.
    if (process)
        *process = info.hProcess;
    else if (!arguments.empty() && sink)
        sink(info.hProcess);
    else
        CloseHandle(info.hProcess);
    return TRUE;
}
