#pragma once
// Reader and writer of the archive byte layout that the uninstaller programs
// use for the files they hand to each other (the registry result tree, the
// list of found paths). The layout is that of the MFC CArchive: little-endian
// integers, counts and string lengths with escape forms, UTF-16 strings
// behind a Unicode mark, and object records headed by a class record or a
// class tag.
//
// The archive never throws. A read that runs past the data, a count or length
// that cannot fit in what is left, or an unexpected class record marks the
// archive failed; the first failure is kept, later reads return zero or empty
// and the caller checks Failed() / Error() once it is done.
#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

enum class ZNArchiveError {
    None,
    CannotOpen,         // the file could not be opened or created
    TooLarge,           // the file is larger than the reader accepts
    ReadFailed,         // reading the file failed
    WriteFailed,        // writing the file failed (a full disk)
    Truncated,          // the data ends inside a record
    BadCount,           // a count or length larger than the data that is left
    BadString,          // a string length form that no writer produces
    BadClass,           // an unknown, unexpected or malformed class record
    BadObject,          // a null object or a reference to an earlier object
    UnsupportedVersion, // a format version this program does not know
    BadStructure,       // records that do not form what the format describes
    TrailingData,       // bytes after the complete content
    OutOfMemory,
};

// Text of an error for log lines.
const wchar_t* ZNArchiveErrorText(ZNArchiveError error);

// The class record of a serialisable class: its name (8-bit, at most 63
// characters) and its schema number.
struct ZNArchiveClass {
    const char* name;
    WORD schema;
};

class ZNArchive {
public:
    enum class Mode { Store, Load };

    // Bytes of the hand-over files are read whole; this is the default limit.
    static constexpr DWORD kDefaultMaxFileBytes = 32u * 1024u * 1024u;

    // A storing archive that collects its bytes in memory.
    ZNArchive();
    // A loading archive over a copy of the given bytes.
    ZNArchive(const void* data, size_t size);

    ZNArchive(const ZNArchive&) = delete;
    ZNArchive& operator=(const ZNArchive&) = delete;

    // A loading archive over the whole content of a file. Fails (CannotOpen,
    // TooLarge, ReadFailed) without reading more than maxBytes.
    BOOL LoadFile(LPCWSTR path, DWORD maxBytes = kDefaultMaxFileBytes);
    // Writes the stored bytes to an open file; FALSE (WriteFailed) when the
    // system does not take them all.
    BOOL WriteTo(HANDLE file);

    BOOL IsStoring() const { return m_mode == Mode::Store; }
    BOOL IsLoading() const { return m_mode == Mode::Load; }
    BOOL Failed() const { return m_error != ZNArchiveError::None; }
    ZNArchiveError Error() const { return m_error; }
    // Marks the archive failed; the first error is the one kept.
    void Fail(ZNArchiveError error);

    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_bytes.size() - m_pos; }

    // Storing.
    void WriteByte(BYTE value);
    void WriteWord(WORD value);
    void WriteDword(DWORD value);
    void WriteInt(LONG value);
    void WriteRaw(const void* data, size_t size);
    // Count: below 0xFFFF one word, else the word 0xFFFF and a 32-bit count.
    void WriteCount(DWORD count);
    // String: Unicode mark FF FE FF, the length (byte; FF + word; FF FFFF +
    // 32-bit) in UTF-16 code units, then the code units.
    void WriteString(const std::wstring& text);
    // Byte block: its count, then the bytes.
    void WriteByteArray(const std::vector<BYTE>& data);
    // String list: its count, then each string.
    void WriteStringArray(const std::vector<std::wstring>& list);
    // Header of an object record: the class record the first time the class
    // is written, its class tag afterwards. Numbers classes and objects.
    void WriteObjectHeader(const ZNArchiveClass& cls);

    // Loading.
    BYTE ReadByte();
    WORD ReadWord();
    DWORD ReadDword();
    LONG ReadInt();
    BOOL ReadRaw(void* data, size_t size);
    // Reads a count and refuses (BadCount) one whose elements, at least
    // minBytesEach bytes each, cannot fit in the data that is left.
    BOOL ReadCount(DWORD& count, DWORD minBytesEach);
    // Reads a string in its Unicode form or its 8-bit form (converted from the
    // ANSI code page).
    BOOL ReadString(std::wstring& text);
    BOOL ReadByteArray(std::vector<BYTE>& data);
    BOOL ReadStringArray(std::vector<std::wstring>& list);
    // Reads an object header and accepts it only when it names the expected
    // class (any schema). schema receives the stored schema number.
    BOOL ReadObjectHeader(const ZNArchiveClass& expected, WORD* schema = nullptr);

private:
    // Class and object numbers start at 1 and share one counter.
    static constexpr DWORD kMaxObjectNumber = 0x3FFFFFFE;
    static constexpr WORD kNewClassTag = 0xFFFF;
    static constexpr WORD kClassTagBit = 0x8000;
    static constexpr WORD kBigTag = 0x7FFF;
    static constexpr DWORD kBigClassTagBit = 0x80000000;
    static constexpr size_t kMaxClassNameLength = 63;

    BOOL Need(size_t size);
    BOOL TakeNextNumber(DWORD& number);
    BOOL ReadStringLength(DWORD& length, BOOL& unicode);
    BOOL ReadClassRecord(const ZNArchiveClass& expected, WORD* schema);

    Mode m_mode;
    ZNArchiveError m_error = ZNArchiveError::None;
    std::vector<BYTE> m_bytes;
    size_t m_pos = 0;
    DWORD m_nextNumber = 1;
    struct LoadedClass {
        std::string name;
        WORD schema;
    };
    // Storing: class name -> number. Loading: number -> class.
    std::map<std::string, DWORD> m_storedClasses;
    std::map<DWORD, LoadedClass> m_loadedClasses;
};
