// CZNFile: a file object that also opens paths of 260 characters and more
// (through their "\\?\" form). The open flags are those of the class
// library's file class; the handle is closed when the object goes.
#pragma once

#include <windows.h>

#include <string>

// Why an open failed.
struct CFileException
{
    enum Cause
    {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
    };
    int m_cause = none;
    LONG m_lOsError = 0;
    std::wstring m_strFileName;
};

class CZNFile
{
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x00000,
        modeWrite = 0x00001,
        modeReadWrite = 0x00002,
        shareCompat = 0x00000,
        shareExclusive = 0x00010,
        shareDenyWrite = 0x00020,
        shareDenyRead = 0x00030,
        shareDenyNone = 0x00040,
        modeNoInherit = 0x00080,
        modeCreate = 0x01000,
        modeNoTruncate = 0x02000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CZNFile() = default;
    virtual ~CZNFile();

    CZNFile(const CZNFile&) = delete;
    CZNFile& operator=(const CZNFile&) = delete;

    // TRUE when the file opened. A null path fails with badPath; other
    // failures give genericException with the system error and the name.
    virtual BOOL Open(LPCWSTR path, UINT openFlags, CFileException* error = nullptr);
    // Stores the path as the file name (a null path is ignored).
    virtual void SetFilePath(LPCWSTR path);
    const std::wstring& GetFilePath() const { return m_fileName; }

    UINT Read(void* buffer, UINT count);
    BOOL Write(const void* buffer, UINT count);
    ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetLength() const;
    void Close();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    BOOL m_bCloseOnDelete = FALSE;

private:
    std::wstring m_fileName;
};
