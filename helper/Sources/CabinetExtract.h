// Extraction of a cabinet file (and of the cabinets chained after it) into a
// folder through the system cabinet library's decompression interface. The
// library calls back without a context, so each object is bound to the
// thread that made it through a thread-local slot.
#pragma once

#include <windows.h>
#include <fdi.h>

#include <set>
#include <string>
#include <vector>

namespace Cabinet {

// Error codes of CExtract::ErrorCode().
enum ExtractError
{
    ErrorNone = 0,
    ErrorNotCabinet = 2,
    ErrorCannotWrite = 8,
    ErrorNameTooShort = 1002,
    ErrorEncrypted = 1008,
    ErrorWrongThread = 1011,
    ErrorThreadBound = 1012,
    // The next-cabinet names lead back to a cabinet of the set or go on too long.
    ErrorChainTooLong = 1013,
    // The header names no folder or no file, or places its size, reserve,
    // names or entry tables beyond the file's end.
    ErrorBadHeader = 1014,
    // A cabinet of a set, while sets are not allowed.
    ErrorChained = 1015,
    // A next-cabinet name that is no plain file name of the cabinet's folder.
    ErrorBadCabinetName = 1016,
    // The files unpacked grow past the allowed total.
    ErrorTooLarge = 1017,
    // An entry would be written through a reparse point (junction, link).
    ErrorThroughLink = 1018,
    // A folder, file entry or data block that lies outside the cabinet or
    // disagrees with the others.
    ErrorBadLayout = 1019,
};

// At most this many cabinets are extracted from one set.
constexpr size_t kMaxChainedCabinets = 64;

class CExtract
{
public:
    CExtract();
    virtual ~CExtract();
    CExtract(const CExtract&) = delete;
    CExtract& operator=(const CExtract&) = delete;

    virtual void AbortExtraction();
    virtual int FileRead(INT_PTR handle, void* buffer, UINT count);
    virtual int FileWrite(INT_PTR handle, void* buffer, UINT count);
    virtual int FileClose(INT_PTR handle);
    virtual long FileSeek(INT_PTR handle, long distance, int origin);
    virtual INT_PTR FileOpen(const std::wstring& path, int flags, int mode);

    void CreateFDIContext();
    // Extracts the cabinet (and the set it starts). On failure the file being
    // written is removed; files completed before it stay.
    BOOL ExtractFile(const std::wstring& cabinetPath, const std::wstring& targetFolder);
    // Caps the bytes one extraction writes (default: no cap).
    void SetMaxExtractedBytes(ULONGLONG bytes) { m_maxExtractedBytes = bytes; }
    // Whether a cabinet may belong to a set of several (default: yes).
    void SetChainsAllowed(bool allowed) { m_chainsAllowed = allowed; }
    // Whether an entry whose file, or a folder below the target folder on its
    // way, is a reparse point is refused (default: no).
    void SetLinksRefused(bool refused) { m_linksRefused = refused; }

    bool HasContext() const { return m_context != nullptr; }
    DWORD ErrorCode() const { return m_errorCode; }
    DWORD ErrorDetail() const { return m_errorDetail; }
    // For a cabinet refused before the library read it: why, for the log.
    const std::wstring& ErrorReason() const { return m_errorReason; }
    const ERF& LibraryError() const { return m_libraryError; }

private:
    struct OpenFile
    {
        INT_PTR handle;
        long position;
    };

    static FNALLOC(Alloc);
    static FNFREE(Free);
    static FNOPEN(OpenCallback);
    static FNREAD(ReadCallback);
    static FNWRITE(WriteCallback);
    static FNCLOSE(CloseCallback);
    static FNSEEK(SeekCallback);
    static FNFDINOTIFY(NotifyCallback);
    static CExtract* Current();

    INT_PTR OnCopyFile(PFDINOTIFICATION info);
    bool LeadsThroughLink(const std::wstring& name) const;
    INT_PTR OnCloseFileInfo(PFDINOTIFICATION info);
    INT_PTR OnNextCabinet(PFDINOTIFICATION info);
    int CheckSignature(OpenFile& file, const void* buffer, int read);
    OpenFile* FindOpenFile(INT_PTR handle);
    void ForgetOpenFile(INT_PTR handle);
    bool CopyCabinet(const std::wstring& name, const std::wstring& folder);
    bool CheckLayout(const std::wstring& path);
    void ReleaseCheckedCabinets();
    void CloseOutputFile();
    void SetError(DWORD code, DWORD detail, const std::wstring& reason = std::wstring());
    std::wstring EntryName(const char* name, USHORT attributes) const;

    HFDI m_context = nullptr;
    HMODULE m_library = nullptr;
    decltype(&FDICopy) m_copy = nullptr;
    decltype(&FDIDestroy) m_destroy = nullptr;
    ERF m_libraryError = {};
    DWORD m_errorCode = 0;
    DWORD m_errorDetail = 0;
    std::wstring m_errorReason;
    DWORD m_thread = 0;
    std::wstring m_targetFolder;
    std::wstring m_nextCabinet;
    std::set<std::wstring> m_extractedCabinets;
    // Each cabinet whose layout was checked, held open without write or
    // delete sharing until the extraction ends: what the library reads is
    // what was checked.
    std::vector<HANDLE> m_checkedCabinets;
    std::vector<OpenFile> m_openFiles;
    INT_PTR m_outputHandle = 0;
    std::wstring m_outputPath;
    // The file being written until its close notification: removed when the
    // extraction fails before that.
    std::wstring m_partialPath;
    ULONGLONG m_extractedBytes = 0;
    ULONGLONG m_maxExtractedBytes = ~0ULL;
    bool m_chainsAllowed = true;
    bool m_linksRefused = false;
    UINT m_codePage = 1252;
    bool m_abort = false;
};

// Creates a folder and its missing parents; 0 or the first Win32 error.
DWORD CreateFolderTree(const std::wstring& path);
// Gives an extracted file the cabinet's DOS date and time and attributes.
void SetExtractedFileTime(const std::wstring& path, USHORT date, USHORT time, USHORT attributes);
// True when an entry name stays below the folder it is joined to and names
// no device (NUL, COM1, aux.txt...).
bool IsSafeEntryName(const std::wstring& name);
// True for a name Windows gives to a device in every folder.
bool IsReservedDeviceName(const std::wstring& component);

} // namespace Cabinet
