/*
 * Extracts a cabinet, and the cabinets chained to it, into a target folder through the FDI
 * functions of cabinet.dll. CreateFDIContext has to succeed before ExtractFile, on the thread that
 * made the object, since the library's callbacks find their object through a thread slot.
 * ExtractFile checks each cabinet's layout, then lets the library copy it; the library calls back
 * to open, read, write and close files and to announce entries and further cabinets. Refusals
 * inside callbacks are recorded with SetError, and ExtractFile turns them into its result and
 * removes the file that was left incomplete.
 */
#include "helper/Sources/CabinetExtract.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cwctype>

#include "core/deletion/DeletionGuard.h"
#include "core/LogFile.h"
#include "helper/Sources/CabinetLayout.h"

namespace Cabinet {

namespace {

// The slot through which the library's callbacks find the object of their thread.
const DWORD kThreadSlot = TlsAlloc();

constexpr int kFdiCreateOrdinal = 20;
constexpr int kFdiCopyOrdinal = 22;
constexpr int kFdiDestroyOrdinal = 23;
constexpr USHORT kTimeIsUniversal = 0x100;
// Masks an entry's attribute word before it is set on the file. Flags with a meaning only inside a
// cabinet, such as kTimeIsUniversal and the UTF-8 name mark, fall outside it.
constexpr USHORT kKeptAttributes = 0x27;

// The -1 makes the length include the terminator: "ab" gives 3, and the result is cut back to 2.
// Null, empty and unconvertible text all come back as an empty string.
std::wstring Widen(const char* text, UINT codePage)
{
    if (!text || !*text)
        return std::wstring();
    const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return std::wstring();
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &out[0], length);
    out.resize(static_cast<size_t>(length - 1));
    return out;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(static_cast<size_t>(length - 1));
    return out;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace

bool IsReservedDeviceName(const std::wstring& component)
{
    // The device is named by the part before the first dot, trailing blanks
    // ignored: "aux.txt" and "NUL .log" open devices too.
    std::wstring base = Lower(component.substr(0, component.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"})
        if (base == device)
            return true;
    if (base.size() == 4 && (base.compare(0, 3, L"com") == 0 || base.compare(0, 3, L"lpt") == 0))
    {
        const wchar_t digit = base[3];
        // The superscript digits one, two and three count as well, as Windows accepts them in port
        // names. "com1" is reserved; "com0" and "com10" are not.
        return (digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// Accepts only names that are relative to the target folder: no leading backslash, no colon (a
// drive or a stream) and no ".." as a whole component, though "a..b" passes. Only backslashes
// separate components here, so callers convert or refuse forward slashes first.
bool IsSafeEntryName(const std::wstring& name)
{
    if (name.empty() || name[0] == L'\\' || name.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    // The last component ends at the end of the name and moves start one past it, which ends the
    // loop. For "a\b", of size 3, start goes 0, 2, 4.
    while (start <= name.size())
    {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos)
            end = name.size();
        const std::wstring component = name.substr(start, end - start);
        if (component == L".." || IsReservedDeviceName(component))
            return false;
        start = end + 1;
    }
    return true;
}

// Makes the missing parents first by calling itself on the path up to the last backslash. Returns
// 0 when the folder exists or was made, otherwise the system's error code.
DWORD CreateFolderTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    std::wstring folder = path;
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    const size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos)
        return ERROR_INVALID_DRIVE;
    // A backslash at index 2 or before follows a drive, which cannot be created. "C:\a" is made
    // directly, while "C:\a\b" has its backslash at 4 and asks for "C:\a" first.
    if (slash > 2)
    {
        const DWORD parentError = CreateFolderTree(folder.substr(0, slash));
        if (parentError != 0)
            return parentError;
    }
    // Another process may make the folder between the test above and this call, so finding it
    // there is no failure.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return GetLastError();
    return 0;
}

// Stamps creation and write time on a closed file, then its attributes. The attributes come last
// because a read-only file could no longer be opened for writing. If the file does not open, both
// are left as they are and no error is recorded.
void SetExtractedFileTime(const std::wstring& path, USHORT date, USHORT time, USHORT attributes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILETIME local = {};
    FILETIME stamp = {};
    if (DosDateTimeToFileTime(date, time, &local))
    {
        // Cabinet times are in DOS format and local unless the entry is flagged; file times are
        // kept in UTC, so only unflagged ones are converted.
        if (attributes & kTimeIsUniversal)
            stamp = local;
        else
            LocalFileTimeToFileTime(&local, &stamp);
        SetFileTime(file, &stamp, nullptr, &stamp);
    }
    CloseHandle(file);
    SetFileAttributesW(path.c_str(), attributes & kKeptAttributes);
}

CExtract::CExtract() : m_thread(GetCurrentThreadId())
{
    m_openFiles.reserve(4);
}

CExtract::~CExtract()
{
    if (GetCurrentThreadId() != m_thread)
    {
        SetError(ErrorWrongThread, 0);
        return;
    }
    // The context goes before the library is freed, since m_destroy points into that library.
    if (m_context && m_destroy && m_destroy(m_context))
        m_context = nullptr;
    if (!m_context && TlsGetValue(kThreadSlot) == this)
        TlsSetValue(kThreadSlot, nullptr);
    if (m_library)
        FreeLibrary(m_library);
}

// A nonzero code or detail makes ExtractFile fail; zero for both clears the state. A later call
// replaces what an earlier one recorded.
void CExtract::SetError(DWORD code, DWORD detail, const std::wstring& reason)
{
    m_errorCode = code;
    m_errorDetail = detail;
    m_errorReason = reason;
}

// Only sets a flag. The library learns of it at its next notification, which answers -1, so a file
// being written is not interrupted between two writes. ExtractFile clears the flag when it starts,
// so a request made before that has no effect.
void CExtract::AbortExtraction()
{
    m_abort = true;
}

// The handles passed through the library are C runtime descriptors, not Windows handles, so
// reading, writing, seeking and closing all have to go through the runtime.
int CExtract::FileRead(INT_PTR handle, void* buffer, UINT count)
{
    return _read(static_cast<int>(handle), buffer, count);
}

int CExtract::FileWrite(INT_PTR handle, void* buffer, UINT count)
{
    return _write(static_cast<int>(handle), buffer, count);
}

int CExtract::FileClose(INT_PTR handle)
{
    return _close(static_cast<int>(handle));
}

long CExtract::FileSeek(INT_PTR handle, long distance, int origin)
{
    return _lseek(static_cast<int>(handle), distance, origin);
}

INT_PTR CExtract::FileOpen(const std::wstring& path, int flags, int mode)
{
    // A read-only file left by an earlier extraction must be replaceable.
    if (flags & _O_CREAT)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // CheckLayout still holds the cabinet open for reading when the library opens it, so a mode
    // that denied reading to others would fail here.
    return _wsopen(path.c_str(), flags, _SH_DENYNO, mode);
}

// Binds the object to its thread, loads the library and creates the context. A repeated call with
// a context in place only clears the errors; after a failed load it tries again. Failure shows as
// a context that stays null, for which ExtractFile returns FALSE.
void CExtract::CreateFDIContext()
{
    if (GetCurrentThreadId() != m_thread)
    {
        SetError(ErrorWrongThread, 0);
        return;
    }
    if (kThreadSlot == TLS_OUT_OF_INDEXES)
    {
        SetError(0, ERROR_OUTOFMEMORY);
        return;
    }
    // One slot holds one object. Binding a second one on this thread would send the first one's
    // callbacks to the wrong object.
    void* bound = TlsGetValue(kThreadSlot);
    if (bound && bound != this)
    {
        SetError(ErrorThreadBound, 0);
        return;
    }
    if (!TlsSetValue(kThreadSlot, this))
    {
        SetError(0, ERROR_OUTOFMEMORY);
        return;
    }
    m_libraryError = {};
    SetError(0, 0);
    if (m_context)
        return;
    if (!m_library)
        m_library = LoadLibraryW(L"cabinet.dll");
    if (!m_library)
        return;
    auto entry = [this](int ordinal) {
        // The functions are looked up by ordinal, which MAKEINTRESOURCEA passes in place of the
        // name pointer.
        return reinterpret_cast<void*>(GetProcAddress(m_library, MAKEINTRESOURCEA(ordinal)));
    };
    auto create = reinterpret_cast<decltype(&FDICreate)>(entry(kFdiCreateOrdinal));
    m_copy = reinterpret_cast<decltype(&FDICopy)>(entry(kFdiCopyOrdinal));
    m_destroy = reinterpret_cast<decltype(&FDIDestroy)>(entry(kFdiDestroyOrdinal));
    if (!create || !m_copy || !m_destroy)
        return;
    m_context = create(Alloc, Free, OpenCallback, ReadCallback, WriteCallback, CloseCallback, SeekCallback, cpu80386,
                       &m_libraryError);
}

// Copies the first cabinet, then follows the names of next cabinets that the notifications leave
// in m_nextCabinet until none is left. All per-run state is reset first, so one object can extract
// several times.
BOOL CExtract::ExtractFile(const std::wstring& cabinetPath, const std::wstring& targetFolder)
{
    if (GetCurrentThreadId() != m_thread)
    {
        SetError(ErrorWrongThread, 0);
        return FALSE;
    }
    if (!m_context)
        return FALSE;
    m_abort = false;
    m_outputHandle = 0;
    m_outputPath.clear();
    SetError(0, 0);
    m_libraryError = {};
    m_openFiles.clear();

    m_targetFolder = targetFolder;
    if (m_targetFolder.size() > 1 && m_targetFolder.back() != L'\\')
        m_targetFolder += L'\\';
    const size_t slash = cabinetPath.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : cabinetPath.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? cabinetPath : cabinetPath.substr(slash + 1);
    // The target folder is measured with its backslash added. A cabinet path needs a folder part:
    // "a.cab" leaves it empty and is refused, while ".\a.cab" gives ".\" and passes.
    if (m_targetFolder.size() < 3 || folder.size() < 2 || name.size() < 2)
    {
        SetError(ErrorNameTooShort, 0);
        return FALSE;
    }

    m_extractedCabinets.clear();
    // Names are kept in lower case, so a chain that returns to "A.CAB" as "a.cab" is recognised.
    m_extractedCabinets.insert(Lower(name));
    m_nextCabinet.clear();
    m_partialPath.clear();
    m_extractedBytes = 0;
    bool copied = CopyCabinet(name, folder);
    while (copied && !m_nextCabinet.empty())
    {
        const std::wstring next = m_nextCabinet;
        // Cleared before the copy, because the cabinet notice fills this field only when it is
        // empty.
        m_nextCabinet.clear();
        // Only a cabinet beside the first one, and never a device.
        if (next.find_first_of(L"\\/") != std::wstring::npos || !IsSafeEntryName(next))
        {
            SetError(ErrorBadCabinetName, 0);
            break;
        }
        // A set that names one of its own cabinets again would never end.
        if (m_extractedCabinets.size() >= kMaxChainedCabinets || !m_extractedCabinets.insert(Lower(next)).second)
        {
            SetError(ErrorChainTooLong, 0);
            break;
        }
        copied = CopyCabinet(next, folder);
    }

    // A failed copy can leave the output file open, and it has to be closed before it can be
    // deleted below.
    CloseOutputFile();
    ReleaseCheckedCabinets();
    // The copy result alone is not enough: the loop also stops on a refused next name with copied
    // still true, and then only the error code tells.
    const bool succeeded = copied && !m_libraryError.fError && m_errorDetail == 0 && m_errorCode == 0;
    // A file cut off by the failure is no file of the cabinet.
    if (!succeeded && !m_partialPath.empty())
        DeleteOwnFile(m_partialPath);
    m_partialPath.clear();
    return succeeded;
}

// Checks one cabinet before the library parses it. True also covers files that do not open or lack
// the signature, as the library's own open and reads report those; false means an error was
// recorded here.
bool CExtract::CheckLayout(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        if (GetLastError() != ERROR_SHARING_VIOLATION)
            return true;  // the library reports what does not open
        SetError(ErrorBadHeader, ERROR_SHARING_VIOLATION, L"the cabinet is open for writing elsewhere");
        return false;
    }
    // The handle stays open until the extraction ends. It shares reading only, so the file cannot
    // be opened for writing between this check and the library's reads.
    m_checkedCabinets.push_back(file);
    BYTE signature[4] = {};
    DWORD read = 0;
    LARGE_INTEGER size = {};
    // Not a cabinet at all: the signature check of the reads tells which.
    if (!ReadFile(file, signature, 4, &read, nullptr) || read < 4 || memcmp(signature, "MSCF", 4) != 0 ||
        !GetFileSizeEx(file, &size))
        return true;
    const LayoutReader reader = [file](ULONGLONG offset, void* buffer, DWORD count) {
        LARGE_INTEGER at = {};
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, count, &got, nullptr) &&
               got == count;
    };
    // The limit covers the whole chain. With a limit of 100 and 30 bytes extracted, 70 remain; a
    // count already past the limit gives 0, as the unsigned subtraction would otherwise wrap to a
    // huge number.
    const ULONGLONG room = m_maxExtractedBytes > m_extractedBytes ? m_maxExtractedBytes - m_extractedBytes : 0;
    const LayoutCheck layout = CheckCabinetLayout(reader, static_cast<ULONGLONG>(size.QuadPart), room);
    if (layout.code != 0)
    {
        SetError(layout.code, 0, layout.reason);
        return false;
    }
    BYTE header[32] = {};
    reader(0, header, sizeof(header));
    constexpr USHORT kPreviousCabinet = 1;
    constexpr USHORT kNextCabinet = 2;
    // Bytes 30 and 31 hold the header flags, low byte first: 03 00 gives 3, a cabinet with both a
    // previous and a next one.
    if (!m_chainsAllowed && ((header[30] | (header[31] << 8)) & (kPreviousCabinet | kNextCabinet)))
    {
        SetError(ErrorChained, 0);
        return false;
    }
    return true;
}

void CExtract::ReleaseCheckedCabinets()
{
    for (HANDLE file : m_checkedCabinets)
        CloseHandle(file);
    m_checkedCabinets.clear();
}

bool CExtract::CopyCabinet(const std::wstring& name, const std::wstring& folder)
{
    if (!CheckLayout(folder + name))
        return false;
    // The library takes narrow names and hands them back to OpenCallback, which decodes them as
    // UTF-8, so both ends must use the same encoding. It joins folder and name itself, hence the
    // trailing backslash kept on the folder.
    std::string name8 = Utf8(name);
    std::string folder8 = Utf8(folder);
    return m_copy(m_context, &name8[0], &folder8[0], 0, NotifyCallback, nullptr, nullptr) != FALSE;
}

// Closes what a stopped copy left open; after a normal close the handle is already 0.
// m_partialPath is kept, since ExtractFile still needs it to delete the file.
void CExtract::CloseOutputFile()
{
    if (m_outputHandle > 0)
    {
        FileClose(m_outputHandle);
        ForgetOpenFile(m_outputHandle);
    }
    m_outputHandle = 0;
    m_outputPath.clear();
}

CExtract* CExtract::Current()
{
    return static_cast<CExtract*>(TlsGetValue(kThreadSlot));
}

// The pointer is good only until m_openFiles next gains or loses an entry.
CExtract::OpenFile* CExtract::FindOpenFile(INT_PTR handle)
{
    for (OpenFile& file : m_openFiles)
        if (file.handle == handle)
            return &file;
    return nullptr;
}

void CExtract::ForgetOpenFile(INT_PTR handle)
{
    for (size_t i = 0; i < m_openFiles.size(); ++i)
        if (m_openFiles[i].handle == handle)
        {
            // The last entry fills the gap, as the order of the list has no meaning.
            m_openFiles[i] = m_openFiles.back();
            m_openFiles.pop_back();
            return;
        }
}

// OnCopyFile and OnCloseFileInfo both build their path from this, so the times go to the file that
// was written. Forward slashes become backslashes so that the name check sees every component.
std::wstring CExtract::EntryName(const char* name, USHORT attributes) const
{
    std::wstring wide = Widen(name, (attributes & _A_NAME_IS_UTF) ? CP_UTF8 : m_codePage);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

FNALLOC(CExtract::Alloc)
{
    // Returns null when memory is short, because an exception must not pass through the library's
    // C code.
    return new (std::nothrow) char[cb];
}

FNFREE(CExtract::Free)
{
    delete[] static_cast<char*>(pv);
}

FNOPEN(CExtract::OpenCallback)
{
    CExtract* self = Current();
    if (!self)
        return -1;
    const INT_PTR handle = self->FileOpen(Widen(pszFile, CP_UTF8), oflag, _S_IREAD);
    // A new file starts at position 0, which makes its first read subject to the signature check.
    if (handle != 0 && handle != -1)
        self->m_openFiles.push_back({handle, 0});
    return handle;
}

// Looks only at reads of four or more bytes from the start of a file, and passes the byte count
// through unchanged when the signature fits. The -1 makes the library's read fail, while the
// recorded code tells an encrypted file from one that is no cabinet.
int CExtract::CheckSignature(OpenFile& file, const void* buffer, int read)
{
    if (file.position != 0 || read < 4)
        return read;
    if (memcmp(buffer, "MSCF", 4) == 0)
        return read;
    SetError(memcmp(buffer, "CRYP", 4) == 0 ? ErrorEncrypted : ErrorNotCabinet, 0);
    return -1;
}

FNREAD(CExtract::ReadCallback)
{
    CExtract* self = Current();
    if (!self)
        return static_cast<UINT>(-1);
    const int read = self->FileRead(hf, pv, cb);
    OpenFile* file = self->FindOpenFile(hf);
    if (!file || read < 0)
        return static_cast<UINT>(read);
    // Checked before the position moves on, since the check recognises the first read by position
    // 0.
    const int checked = self->CheckSignature(*file, pv, read);
    file->position += read;
    return static_cast<UINT>(checked);
}

FNWRITE(CExtract::WriteCallback)
{
    CExtract* self = Current();
    if (!self)
        return static_cast<UINT>(-1);
    if (hf == self->m_outputHandle)
    {
        // Counted before writing, so the block that would cross the limit is never written. Writes
        // to other handles do not count.
        self->m_extractedBytes += cb;
        if (self->m_extractedBytes > self->m_maxExtractedBytes)
        {
            self->SetError(ErrorTooLarge, 0);
            return static_cast<UINT>(-1);
        }
    }
    return static_cast<UINT>(self->FileWrite(hf, pv, cb));
}

FNCLOSE(CExtract::CloseCallback)
{
    CExtract* self = Current();
    if (!self || hf < 1)
        return 0;
    const int result = self->FileClose(hf);
    // The runtime reuses descriptor numbers. A stale one would count another file's writes as
    // output and let CloseOutputFile close that file.
    if (hf == self->m_outputHandle)
    {
        self->m_outputHandle = 0;
        self->m_outputPath.clear();
    }
    self->ForgetOpenFile(hf);
    return result;
}

FNSEEK(CExtract::SeekCallback)
{
    CExtract* self = Current();
    if (!self)
        return -1;
    const long position = self->FileSeek(hf, dist, seektype);
    // Keeps the recorded position in step, so a read after a seek back to the start is checked for
    // the signature again.
    if (OpenFile* file = self->FindOpenFile(hf))
        file->position = position;
    return position;
}

// Answers the library's progress notices. -1 stops the copy, and 0 lets notices that need no
// action pass.
FNFDINOTIFY(CExtract::NotifyCallback)
{
    CExtract* self = Current();
    if (!self || self->m_abort)
        return -1;
    switch (fdint)
    {
    case fdintCABINET_INFO:
        // The first name found is kept until ExtractFile takes it. A cabinet opened for a spanning
        // file announces its own successor, which must not displace the one whose turn is next.
        if (self->m_nextCabinet.empty())
            self->m_nextCabinet = Widen(pfdin->psz1, CP_UTF8);
        return 0;
    case fdintCOPY_FILE:
        return self->OnCopyFile(pfdin);
    case fdintCLOSE_FILE_INFO:
        return self->OnCloseFileInfo(pfdin);
    case fdintNEXT_CABINET:
        return self->OnNextCabinet(pfdin);
    default:
        return 0;
    }
}

// Opens the output file for an entry and returns its handle, to which the library then writes. The
// name and link checks come before anything is created on disk.
INT_PTR CExtract::OnCopyFile(PFDINOTIFICATION info)
{
    const std::wstring name = EntryName(info->psz1, info->attribs);
    // A downloaded cabinet must not place files outside the target folder.
    if (!IsSafeEntryName(name))
    {
        SetError(ErrorCannotWrite, ERROR_INVALID_NAME);
        return -1;
    }
    // Has to precede CreateFolderTree, which would otherwise make folders behind the link.
    if (m_linksRefused && LeadsThroughLink(name))
    {
        SetError(ErrorThroughLink, ERROR_CANT_ACCESS_FILE);
        return -1;
    }
    const size_t slash = name.rfind(L'\\');
    const std::wstring subFolder = slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
    const std::wstring folder = m_targetFolder + subFolder;
    const std::wstring path = m_targetFolder + name;
    const DWORD folderError = CreateFolderTree(folder);
    if (folderError != 0)
    {
        SetError(ErrorCannotWrite, folderError);
        return -1;
    }
    // An entry written over a file that is there already replaces it: the
    // deletion guard has the last word on that file, which goes first (the
    // guard logs a refusal); the entry is then made new, so that nothing put
    // in its place meanwhile (a link) is written through.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteOwnFile(path))
    {
        SetError(ErrorCannotWrite, ERROR_ACCESS_DENIED);
        return -1;
    }
    const INT_PTR handle = FileOpen(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_SEQUENTIAL,
                                    _S_IREAD | _S_IWRITE);
    // To the library 0 means skip this entry and -1 means stop. An error is recorded for both, so
    // a skipped entry still fails the extraction.
    if (handle <= 0)
    {
        SetError(ErrorCannotWrite, 0);
        return handle;
    }
    m_outputHandle = handle;
    m_outputPath = path;
    m_partialPath = path;
    return handle;
}

// The target folder, each folder of the entry's name below it and the entry's
// file itself, as far as they exist.
bool CExtract::LeadsThroughLink(const std::wstring& name) const
{
    std::wstring path = m_targetFolder;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    size_t start = 0;
    for (;;)
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // Where a part does not exist, nothing below it can, so there is no link left to find.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
        // For "a\b.txt" under "C:\out", the target, "C:\out\a" and the file are tested with start
        // at 0, 2 and 8; 8 is past the size of 7, so the walk ends.
        if (start > name.size())
            return false;
        const size_t slash = name.find(L'\\', start);
        const size_t end = slash == std::wstring::npos ? name.size() : slash;
        path += L'\\' + name.substr(start, end - start);
        start = end + 1;
    }
}

INT_PTR CExtract::OnCloseFileInfo(PFDINOTIFICATION info)
{
    const std::wstring path = m_targetFolder + EntryName(info->psz1, info->attribs);
    // Closed first, because SetExtractedFileTime opens the file again and does not share writing.
    CloseCallback(info->hf);
    // A file whose writes were refused is cut off, even when the library
    // goes on to close it as usual.
    if (m_errorCode == 0 && m_errorDetail == 0)
        m_partialPath.clear();
    SetExtractedFileTime(path, info->date, info->time, info->attribs);
    return TRUE;
}

INT_PTR CExtract::OnNextCabinet(PFDINOTIFICATION info)
{
    m_nextCabinet = Widen(info->psz1, CP_UTF8);
    // The library opens the next cabinet of a spanning file itself.
    if (!m_chainsAllowed || m_nextCabinet.find_first_of(L"\\/") != std::wstring::npos ||
        !IsSafeEntryName(m_nextCabinet))
    {
        SetError(m_chainsAllowed ? ErrorBadCabinetName : ErrorChained, 0);
        return -1;
    }
    // The library asks again with an error set when the cabinet it was given did not serve. Giving
    // the same answer would only repeat the request, so the copy stops.
    if (info->fdie != FDIERROR_NONE)
    {
        SetError(static_cast<DWORD>(info->fdie), 0);
        return -1;
    }
    std::wstring folder = Widen(info->psz3, CP_UTF8);
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    // The check runs here because this cabinet is opened in the middle of a copy, without passing
    // through CopyCabinet.
    return CheckLayout(folder + m_nextCabinet) ? 0 : -1;
}

} // namespace Cabinet
