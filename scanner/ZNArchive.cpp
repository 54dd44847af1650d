/*
 * Turns values into a little-endian byte buffer and back, with the whole archive held in memory.
 * Storing appends to m_bytes, and WriteTo then sends the result to a file; loading fills m_bytes
 * first and moves m_pos forward as values are taken. Nothing in the data labels plain values, so
 * reads must follow the exact order of the writes. Classes and objects draw numbers from one
 * counter that both sides advance in step, which is how a short class tag finds its class again.
 * The first error sticks, and reads after it yield zero or empty values.
 */
#include "scanner/ZNArchive.h"

#include <cstring>

// Returns string literals, so the caller frees nothing. A value outside the enumeration falls
// through to the last line.
const wchar_t* ZNArchiveErrorText(ZNArchiveError error)
{
    switch (error) {
    case ZNArchiveError::None: return L"no error";
    case ZNArchiveError::CannotOpen: return L"the file cannot be opened";
    case ZNArchiveError::TooLarge: return L"the file is too large";
    case ZNArchiveError::ReadFailed: return L"the file cannot be read";
    case ZNArchiveError::WriteFailed: return L"the file cannot be written";
    case ZNArchiveError::Truncated: return L"the data ends too early";
    case ZNArchiveError::BadCount: return L"a count exceeds the data";
    case ZNArchiveError::BadString: return L"a string length is malformed";
    case ZNArchiveError::BadClass: return L"an unexpected class record";
    case ZNArchiveError::BadObject: return L"an unexpected object reference";
    case ZNArchiveError::UnsupportedVersion: return L"an unsupported format version";
    case ZNArchiveError::BadStructure: return L"the records do not fit together";
    case ZNArchiveError::TrailingData: return L"bytes follow the complete content";
    case ZNArchiveError::OutOfMemory: return L"out of memory";
    }
    return L"unknown error";
}

ZNArchive::ZNArchive() : m_mode(Mode::Store) {}

ZNArchive::ZNArchive(const void* data, size_t size)
    : m_mode(Mode::Load),
      m_bytes(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size)
{
}

// A failed read returns zero, which often causes further errors; keeping the first one preserves
// the real cause. Passing None does not clear an error.
void ZNArchive::Fail(ZNArchiveError error)
{
    if (m_error == ZNArchiveError::None)
        m_error = error;
}

// Every piece of state is reset first, so one object can load several files in turn, and a storing
// archive becomes a loading one. An empty file loads successfully with nothing to read.
BOOL ZNArchive::LoadFile(LPCWSTR path, DWORD maxBytes)
{
    m_mode = Mode::Load;
    m_error = ZNArchiveError::None;
    m_bytes.clear();
    m_pos = 0;
    m_nextNumber = 1;
    m_storedClasses.clear();
    m_loadedClasses.clear();

    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(ZNArchiveError::CannotOpen);
        return FALSE;
    }
    LARGE_INTEGER size = {};
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. It
    // also keeps the size within a DWORD, which the cast for ReadFile below relies on.
    if (!GetFileSizeEx(file, &size))
        Fail(ZNArchiveError::ReadFailed);
    else if (size.QuadPart > maxBytes)
        Fail(ZNArchiveError::TooLarge);
    else {
        m_bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (done < m_bytes.size()) {
            DWORD got = 0;
            DWORD want = static_cast<DWORD>(m_bytes.size() - done);
            // ReadFile may deliver less than asked, hence the loop. Zero bytes means the file
            // ended before the size taken above, and the comparison after the loop reports that as
            // ReadFailed.
            if (!ReadFile(file, m_bytes.data() + done, want, &got, nullptr) || got == 0)
                break;
            done += got;
        }
        if (done != m_bytes.size())
            Fail(ZNArchiveError::ReadFailed);
    }
    CloseHandle(file);
    // A partly read file must not be parsed, so its bytes are dropped and Remaining() becomes 0.
    if (Failed())
        m_bytes.clear();
    return !Failed();
}

// Writes from the handle's current position in blocks of at most 64 KB: 150000 bytes go out as
// 65536, 65536 and 18928. The result covers this writing alone; errors from storing show in
// Failed().
BOOL ZNArchive::WriteTo(HANDLE file)
{
    size_t done = 0;
    while (done < m_bytes.size()) {
        const DWORD chunk = 64 * 1024;
        DWORD want = static_cast<DWORD>(m_bytes.size() - done < chunk ? m_bytes.size() - done : chunk);
        DWORD put = 0;
        if (!WriteFile(file, m_bytes.data() + done, want, &put, nullptr) || put != want) {
            Fail(ZNArchiveError::WriteFailed);
            return FALSE;
        }
        done += put;
    }
    return TRUE;
}

// ---- storing ---------------------------------------------------------------

void ZNArchive::WriteRaw(const void* data, size_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void ZNArchive::WriteByte(BYTE value) { m_bytes.push_back(value); }

// Low byte first whatever the machine: 0x1234 is stored as 34 12. WriteDword builds on this with
// the low word first.
void ZNArchive::WriteWord(WORD value)
{
    WriteByte(static_cast<BYTE>(value));
    WriteByte(static_cast<BYTE>(value >> 8));
}

void ZNArchive::WriteDword(DWORD value)
{
    WriteWord(static_cast<WORD>(value));
    WriteWord(static_cast<WORD>(value >> 16));
}

void ZNArchive::WriteInt(LONG value) { WriteDword(static_cast<DWORD>(value)); }

void ZNArchive::WriteCount(DWORD count)
{
    // 0xFFFF itself needs the long form because that word is the escape: 65534 is stored as FE FF,
    // 65535 as FF FF FF FF 00 00.
    if (count < 0xFFFF) {
        WriteWord(static_cast<WORD>(count));
    } else {
        WriteWord(0xFFFF);
        WriteDword(count);
    }
}

void ZNArchive::WriteString(const std::wstring& text)
{
    const DWORD length = static_cast<DWORD>(text.size());
    WriteByte(0xFF);
    WriteWord(0xFFFE);
    // "abc" is stored as FF FE FF 03 and six bytes of text; 300 units start FF FE FF FF 2C 01. The
    // word form stops below 0xFFFE because a reader takes that word for the Unicode mark.
    if (length < 0xFF) {
        WriteByte(static_cast<BYTE>(length));
    } else if (length < 0xFFFE) {
        WriteByte(0xFF);
        WriteWord(static_cast<WORD>(length));
    } else {
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDword(length);
    }
    for (wchar_t unit : text)
        WriteWord(static_cast<WORD>(unit));
}

void ZNArchive::WriteByteArray(const std::vector<BYTE>& data)
{
    WriteCount(static_cast<DWORD>(data.size()));
    WriteRaw(data.data(), data.size());
}

void ZNArchive::WriteStringArray(const std::vector<std::wstring>& list)
{
    WriteCount(static_cast<DWORD>(list.size()));
    for (const std::wstring& text : list)
        WriteString(text);
}

// Writer and reader must call this at the same points. One call more or less on either side shifts
// all later numbers, and class tags then point to the wrong entry.
BOOL ZNArchive::TakeNextNumber(DWORD& number)
{
    if (m_nextNumber > kMaxObjectNumber) {
        Fail(ZNArchiveError::BadStructure);
        return FALSE;
    }
    number = m_nextNumber++;
    return TRUE;
}

// With classes A and B, the first A object writes a class record and takes 1 for the class and 2
// for the object. A second A writes tag 0x8001 and takes 3; a first B takes 4 and 5, so later B
// objects carry 0x8004. Object numbers are not written, but they still use up the counter. Classes
// are found by name, so just the schema of the first header reaches the data.
void ZNArchive::WriteObjectHeader(const ZNArchiveClass& cls)
{
    DWORD number = 0;
    auto known = m_storedClasses.find(cls.name);
    if (known == m_storedClasses.end()) {
        const size_t nameLength = std::strlen(cls.name);
        // Checked before any byte is written, so a refused class leaves neither a partial record
        // nor a used number.
        if (nameLength > kMaxClassNameLength) {
            Fail(ZNArchiveError::BadClass);
            return;
        }
        WriteWord(kNewClassTag);
        WriteWord(cls.schema);
        WriteWord(static_cast<WORD>(nameLength));
        WriteRaw(cls.name, nameLength);
        if (TakeNextNumber(number))
            m_storedClasses[cls.name] = number;
    } else if (known->second < kBigTag) {
        // The short form ends below 0x7FFF: that number with the class bit would read 0xFFFF, the
        // new-class tag. From there on the word 0x7FFF is followed by a 32-bit tag, such as
        // 0x80007FFF.
        WriteWord(static_cast<WORD>(kClassTagBit | known->second));
    } else {
        WriteWord(kBigTag);
        WriteDword(kBigClassTagBit | known->second);
    }
    TakeNextNumber(number); // the object's own number
}

// ---- loading ---------------------------------------------------------------

BOOL ZNArchive::Need(size_t size)
{
    if (Failed())
        return FALSE;
    // Comparing with what is left, not adding size to m_pos, cannot overflow. A refused read
    // leaves the position where it was.
    if (Remaining() < size) {
        Fail(ZNArchiveError::Truncated);
        return FALSE;
    }
    return TRUE;
}

BOOL ZNArchive::ReadRaw(void* data, size_t size)
{
    if (!Need(size))
        return FALSE;
    // With no bytes to copy, either pointer may be null, which memcpy does not allow.
    if (size)
        std::memcpy(data, m_bytes.data() + m_pos, size);
    m_pos += size;
    return TRUE;
}

BYTE ZNArchive::ReadByte()
{
    BYTE value = 0;
    return ReadRaw(&value, 1) ? value : 0;
}

WORD ZNArchive::ReadWord()
{
    if (!Need(2))
        return 0;
    WORD value = static_cast<WORD>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return value;
}

DWORD ZNArchive::ReadDword()
{
    // Asking for all four bytes first keeps a remainder of two or three bytes from being half
    // consumed.
    if (!Need(4))
        return 0;
    DWORD low = ReadWord();
    DWORD high = ReadWord();
    return low | (high << 16);
}

LONG ZNArchive::ReadInt() { return static_cast<LONG>(ReadDword()); }

BOOL ZNArchive::ReadCount(DWORD& count, DWORD minBytesEach)
{
    count = 0;
    WORD word = ReadWord();
    DWORD value = word == 0xFFFF ? ReadDword() : word;
    if (Failed())
        return FALSE;
    // The product is formed in 64 bits so that it cannot wrap. A count of 1000 at 4 bytes each
    // with 100 bytes left fails here, before the caller allocates anything. A minBytesEach of 0
    // turns the check off.
    if (static_cast<unsigned long long>(value) * minBytesEach > Remaining()) {
        Fail(ZNArchiveError::BadCount);
        return FALSE;
    }
    count = value;
    return TRUE;
}

// Length forms: a byte below 0xFF; else a word below 0xFFFE; else a 32-bit
// length below 0xFFFFFFFF. The word 0xFFFE in place of the first word length
// is the Unicode mark, after which the length starts over.
BOOL ZNArchive::ReadStringLength(DWORD& length, BOOL& unicode)
{
    unicode = FALSE;
    BYTE shortLength = ReadByte();
    if (Failed())
        return FALSE;
    if (shortLength < 0xFF) {
        length = shortLength;
        return TRUE;
    }
    // For FF FE FF 03 the first byte is the escape, this word is the mark, and the next byte gives
    // length 3. A failed ReadWord returns 0, which would pass for a valid length, so Failed() is
    // tested before wordLength is accepted.
    WORD wordLength = ReadWord();
    if (wordLength == 0xFFFE) {
        unicode = TRUE;
        shortLength = ReadByte();
        if (Failed())
            return FALSE;
        if (shortLength < 0xFF) {
            length = shortLength;
            return TRUE;
        }
        wordLength = ReadWord();
    }
    if (Failed())
        return FALSE;
    if (wordLength < 0xFFFE) {
        length = wordLength;
        return TRUE;
    }
    length = ReadDword();
    if (Failed())
        return FALSE;
    if (length == 0xFFFFFFFF) { // a 64-bit length: no string of this size fits
        Fail(ZNArchiveError::BadString);
        return FALSE;
    }
    return TRUE;
}

BOOL ZNArchive::ReadString(std::wstring& text)
{
    text.clear();
    DWORD length = 0;
    BOOL unicode = FALSE;
    if (!ReadStringLength(length, unicode))
        return FALSE;
    // In 32 bits, 0x80000000 UTF-16 units would double to 0 and pass the check below.
    const unsigned long long bytes = static_cast<unsigned long long>(length) * (unicode ? 2 : 1);
    if (bytes > Remaining()) {
        Fail(ZNArchiveError::BadCount);
        return FALSE;
    }
    const BYTE* source = m_bytes.data() + m_pos;
    if (unicode) {
        text.resize(length);
        for (DWORD i = 0; i < length; ++i)
            text[i] = static_cast<wchar_t>(source[2 * i] | (source[2 * i + 1] << 8));
    } else if (length) {
        const char* narrow = reinterpret_cast<const char*>(source);
        // The first call only measures, and the second fills the resized text. The length is
        // passed explicitly, so no terminator is expected in the data or counted in the result.
        int wide = MultiByteToWideChar(CP_ACP, 0, narrow, static_cast<int>(length), nullptr, 0);
        if (wide <= 0) {
            Fail(ZNArchiveError::BadString);
            return FALSE;
        }
        text.resize(static_cast<size_t>(wide));
        MultiByteToWideChar(CP_ACP, 0, narrow, static_cast<int>(length), &text[0], wide);
    }
    // The units were read straight from the buffer, so the position moves here, once the
    // conversion has succeeded.
    m_pos += static_cast<size_t>(bytes);
    return TRUE;
}

BOOL ZNArchive::ReadByteArray(std::vector<BYTE>& data)
{
    data.clear();
    DWORD count = 0;
    if (!ReadCount(count, 1))
        return FALSE;
    // ReadCount has already proved that count bytes are left, so neither the allocation nor the
    // read can exceed the data.
    data.resize(count);
    return ReadRaw(data.data(), count);
}

BOOL ZNArchive::ReadStringArray(std::vector<std::wstring>& list)
{
    list.clear();
    DWORD count = 0;
    if (!ReadCount(count, 1)) // the shortest string is its one length byte
        return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        std::wstring text;
        if (!ReadString(text)) {
            // Earlier strings are dropped as well, so the caller never gets a partial list.
            list.clear();
            return FALSE;
        }
        list.push_back(std::move(text));
    }
    return TRUE;
}

// Expects the new-class tag to be consumed already. The class takes its number here and the object
// takes its own later in ReadObjectHeader, the same order as in WriteObjectHeader.
BOOL ZNArchive::ReadClassRecord(const ZNArchiveClass& expected, WORD* schema)
{
    WORD storedSchema = ReadWord();
    WORD nameLength = ReadWord();
    if (Failed())
        return FALSE;
    // Must precede the read, since the name buffer holds 63 characters and a terminator.
    if (nameLength > kMaxClassNameLength) {
        Fail(ZNArchiveError::BadClass);
        return FALSE;
    }
    char name[kMaxClassNameLength + 1] = {};
    if (!ReadRaw(name, nameLength))
        return FALSE;
    // Built with the stored length, so a name with an embedded zero byte does not equal its
    // shorter form.
    std::string className(name, nameLength);
    if (className != expected.name) {
        Fail(ZNArchiveError::BadClass);
        return FALSE;
    }
    for (const auto& loaded : m_loadedClasses) {
        if (loaded.second.name == className) { // a class is recorded only once
            Fail(ZNArchiveError::BadClass);
            return FALSE;
        }
    }
    DWORD number = 0;
    if (!TakeNextNumber(number))
        return FALSE;
    m_loadedClasses[number] = LoadedClass{className, storedSchema};
    if (schema)
        *schema = storedSchema;
    return TRUE;
}

BOOL ZNArchive::ReadObjectHeader(const ZNArchiveClass& expected, WORD* schema)
{
    WORD tag = ReadWord();
    if (Failed())
        return FALSE;
    if (tag == kNewClassTag) {
        if (!ReadClassRecord(expected, schema))
            return FALSE;
    } else {
        // Brings the short and long forms to one layout: the word 0x8001 becomes 0x80000001, class
        // bit on top and number 1 below.
        DWORD objectTag = tag == kBigTag
            ? ReadDword()
            : (static_cast<DWORD>(tag & kClassTagBit) << 16) | (tag & ~kClassTagBit);
        if (Failed())
            return FALSE;
        // Without the class bit the tag is a null object or a reference to an
        // object read before; this format writes every object once, in place.
        if (!(objectTag & kBigClassTagBit)) {
            Fail(ZNArchiveError::BadObject);
            return FALSE;
        }
        // The counter is shared, so a number may belong to an object; it is then not in this map
        // and is refused as BadClass.
        auto loaded = m_loadedClasses.find(objectTag & ~kBigClassTagBit);
        if (loaded == m_loadedClasses.end() || loaded->second.name != expected.name) {
            Fail(ZNArchiveError::BadClass);
            return FALSE;
        }
        if (schema)
            *schema = loaded->second.schema;
    }
    DWORD number = 0;
    return TakeNextNumber(number);
}
