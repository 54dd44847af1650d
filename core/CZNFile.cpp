/*
 * Opens, reads, writes and positions one file through a Win32 handle, translating the class
 * library's open flags into the CreateFile arguments. Four small functions each decode one group
 * of flag bits, and Open joins their results. The handle value INVALID_HANDLE_VALUE marks a closed
 * object, and the reading, writing and positioning methods test for it before they call the
 * system.
 */
#include "core/CZNFile.h"

#include "core/FilesAndFolders.h"

namespace {

// modeRead is 0 and so has no bit to test; it falls to the default.
DWORD AccessOf(UINT flags)
{
    switch (flags & 3)
    {
    case CZNFile::modeWrite:
        return GENERIC_WRITE;
    case CZNFile::modeReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return GENERIC_READ;
    }
}

// The sharing bits form one number and not separate flags: shareDenyRead (0x30) contains the bits
// of 0x10 and 0x20, so the masked value is compared as a whole.
DWORD ShareOf(UINT flags)
{
    switch (flags & 0x70)
    {
    case CZNFile::shareDenyWrite:
        return FILE_SHARE_READ;
    case CZNFile::shareDenyRead:
        return FILE_SHARE_WRITE;
    case CZNFile::shareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: // compatibility and exclusive
        return 0;
    }
}

// modeNoTruncate counts only together with modeCreate: it keeps the contents of an existing file,
// which CREATE_ALWAYS would empty.
DWORD DispositionOf(UINT flags)
{
    if (flags & CZNFile::modeCreate)
        return (flags & CZNFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    return OPEN_EXISTING;
}

DWORD AttributesOf(UINT flags)
{
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & CZNFile::osNoBuffer)
        attributes |= FILE_FLAG_NO_BUFFERING;
    if (flags & CZNFile::osWriteThrough)
        attributes |= FILE_FLAG_WRITE_THROUGH;
    if (flags & CZNFile::osRandomAccess)
        attributes |= FILE_FLAG_RANDOM_ACCESS;
    if (flags & CZNFile::osSequentialScan)
        attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
    return attributes;
}

} // namespace

CZNFile::~CZNFile()
{
    if (m_bCloseOnDelete)
        Close();
}

BOOL CZNFile::Open(LPCWSTR path, UINT openFlags, CFileException* error)
{
    if (error)
    {
        error->m_cause = CFileException::none;
        error->m_lOsError = 0;
        error->m_strFileName.clear();
    }
    if (!path)
    {
        if (error)
            error->m_cause = CFileException::badPath;
        return FALSE;
    }
    // The object holds one handle, so an earlier file is closed first. If the new open fails, the
    // object stays closed; a null path has returned before this and leaves the earlier file open.
    Close();

    SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, (openFlags & modeNoInherit) ? FALSE : TRUE};
    std::wstring name(path);
    bool longPath = name.size() >= LongPathThreshold;
    // CreateFileLong puts the long-path prefix in front of long paths.
    HANDLE file = longPath ? CreateFileLong(path, AccessOf(openFlags), ShareOf(openFlags), &security,
                                            DispositionOf(openFlags), AttributesOf(openFlags), nullptr)
                           : CreateFileW(path, AccessOf(openFlags), ShareOf(openFlags), &security,
                                         DispositionOf(openFlags), AttributesOf(openFlags), nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        if (error)
        {
            // Read before another system call can change the thread's last error.
            error->m_lOsError = static_cast<LONG>(GetLastError());
            error->m_cause = error->m_lOsError == ERROR_FILE_NOT_FOUND ? CFileException::fileNotFound
                                                                         : CFileException::genericException;
            error->m_strFileName = name;
        }
        return FALSE;
    }
    m_hFile = file;
    m_bCloseOnDelete = TRUE;
    m_fileName = longPath ? ToLongPath(path) : name;
    return TRUE;
}

void CZNFile::SetFilePath(LPCWSTR path)
{
    if (path)
        m_fileName = path;
}

// A return of 0 means a failure, a closed object or the end of the file.
UINT CZNFile::Read(void* buffer, UINT count)
{
    DWORD read = 0;
    if (m_hFile == INVALID_HANDLE_VALUE || !ReadFile(m_hFile, buffer, count, &read, nullptr))
        return 0;
    return read;
}

BOOL CZNFile::Write(const void* buffer, UINT count)
{
    DWORD written = 0;
    return m_hFile != INVALID_HANDLE_VALUE && WriteFile(m_hFile, buffer, count, &written, nullptr) && written == count;
}

// 0 is both the failure result and the start of the file.
ULONGLONG CZNFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position = {};
    DWORD method = from == end ? FILE_END : from == current ? FILE_CURRENT : FILE_BEGIN;
    if (m_hFile == INVALID_HANDLE_VALUE || !SetFilePointerEx(m_hFile, distance, &position, method))
        return 0;
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CZNFile::GetLength() const
{
    LARGE_INTEGER size = {};
    if (m_hFile == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_hFile, &size))
        return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CZNFile::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_bCloseOnDelete = FALSE;
}
