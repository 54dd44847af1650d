#include "helper/Sources/CabinetLayout.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include <zlib.h>

#include "helper/Sources/CabinetExtract.h"

namespace Cabinet {

namespace {

// CFHEADER: signature, reserved, cbCabinet, reserved, coffFiles, reserved,
// versionMinor, versionMajor, cFolders, cFiles, flags, setID, iCabinet.
constexpr DWORD kHeaderBytes = 36;
constexpr USHORT kPreviousCabinet = 0x1;
constexpr USHORT kNextCabinet = 0x2;
constexpr USHORT kReservePresent = 0x4;
// The reserve of the header itself is at most this long.
constexpr DWORD kMaxHeaderReserve = 60000;
// Cabinet and disk names, and the names of file entries, with their NUL.
constexpr DWORD kMaxNameBytes = 256;
// CFFOLDER: coffCabStart, cCFData, typeCompress (then its reserve).
constexpr DWORD kFolderBytes = 8;
// CFFILE: cbFile, uoffFolderStart, iFolder, date, time, attribs, then the name.
constexpr DWORD kFileBytes = 16;
// CFDATA: csum, cbData, cbUncomp (then its reserve and the data).
constexpr DWORD kDataHeaderBytes = 8;
// A block unpacks to at most 32 KB; compressed, it may be 6 KB larger.
constexpr DWORD kMaxBlockUnpacked = 32768;
constexpr DWORD kMaxBlockData = 32768 + 6144;
// Folder indexes of file entries that belong to the cabinets around this one.
constexpr USHORT kContinuedFromPrevious = 0xFFFD;
constexpr USHORT kContinuedToNext = 0xFFFE;
constexpr USHORT kContinuedBoth = 0xFFFF;
constexpr USHORT kCompressionMask = 0x000F;
constexpr USHORT kStored = 0, kMsZip = 1, kQuantum = 2, kLzx = 3;

USHORT Word(const BYTE* at)
{
    return static_cast<USHORT>(at[0] | (at[1] << 8));
}

DWORD Dword(const BYTE* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<DWORD>(at[3]) << 24);
}

// Unpacks the MSZIP blocks of one folder in turn: each a deflate stream
// after the signature "CK", with the block before as its history.
class MsZipInflater
{
public:
    MsZipInflater()
    {
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~MsZipInflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    MsZipInflater(const MsZipInflater&) = delete;
    MsZipInflater& operator=(const MsZipInflater&) = delete;

    bool Block(const LayoutReader& read, ULONGLONG at, DWORD size, DWORD unpacked, bool firstOfFolder)
    {
        if (!m_ready || size < 2 || !read(at, m_input, size) || inflateReset(&m_stream) != Z_OK)
            return false;
        if (!firstOfFolder && m_historySize &&
            inflateSetDictionary(&m_stream, m_history, m_historySize) != Z_OK)
            return false;
        m_stream.next_in = m_input + 2;
        m_stream.avail_in = size - 2;
        m_stream.next_out = m_output;
        m_stream.avail_out = unpacked;
        const int result = inflate(&m_stream, Z_FINISH);
        if (result != Z_STREAM_END || m_stream.avail_out != 0)
            return false;
        memcpy(m_history, m_output, unpacked);
        m_historySize = unpacked;
        return true;
    }

private:
    z_stream m_stream = {};
    bool m_ready = false;
    BYTE m_input[kMaxBlockData];
    BYTE m_output[kMaxBlockUnpacked];
    BYTE m_history[kMaxBlockUnpacked];
    uInt m_historySize = 0;
};

struct Folder
{
    DWORD firstBlock;
    USHORT blocks;
    USHORT compression;
    ULONGLONG unpacked = 0;
};

// One walk over a cabinet; the first fault found is the answer.
class LayoutWalk
{
public:
    LayoutWalk(const LayoutReader& read, ULONGLONG fileSize, ULONGLONG maxUnpacked)
        : m_read(read), m_fileSize(fileSize), m_maxUnpacked(maxUnpacked)
    {
    }

    LayoutCheck Run()
    {
        if (ReadHeader() && ReadFolders() && ReadFiles() && ReadBlocks())
            CheckFilesAgainstFolders();
        return m_result;
    }

private:
    // The reason's format is a literal of ours (the compiler holds callers
    // to that): nothing read from the cabinet ever becomes a format.
    template <size_t N, typename... Args>
    bool Refuse(DWORD code, const wchar_t (&format)[N], Args... args)
    {
        wchar_t text[256];
        swprintf(text, 256, format, args...);
        m_result.code = code;
        m_result.reason = text;
        return false;
    }

    // Bytes that must lie within the cabinet's own size.
    bool ReadWithin(ULONGLONG offset, void* buffer, DWORD size)
    {
        return offset + size <= m_cabinetSize && m_read(offset, buffer, size);
    }

    // A NUL-terminated name at offset, within the cabinet; its length with the NUL.
    bool NameLength(ULONGLONG offset, DWORD& length)
    {
        BYTE name[kMaxNameBytes] = {};
        const ULONGLONG left = m_cabinetSize > offset ? m_cabinetSize - offset : 0;
        const DWORD size = static_cast<DWORD>(left < kMaxNameBytes ? left : kMaxNameBytes);
        if (size == 0 || !m_read(offset, name, size))
            return false;
        for (DWORD i = 0; i < size; ++i)
            if (name[i] == 0)
            {
                length = i + 1;
                return true;
            }
        return false;
    }

    bool ReadHeader()
    {
        BYTE header[kHeaderBytes] = {};
        if (m_fileSize < kHeaderBytes || !m_read(0, header, kHeaderBytes))
            return Refuse(ErrorBadHeader, L"the file of %llu bytes is shorter than a cabinet header", m_fileSize);
        m_cabinetSize = Dword(header + 8);
        m_filesOffset = Dword(header + 16);
        m_folderCount = Word(header + 26);
        m_fileCount = Word(header + 28);
        m_flags = Word(header + 30);
        if (m_cabinetSize < kHeaderBytes || m_cabinetSize > m_fileSize)
            return Refuse(ErrorBadHeader, L"the header's size of %u bytes does not fit the file of %llu bytes",
                          static_cast<unsigned>(m_cabinetSize), m_fileSize);
        if (m_folderCount == 0 || m_fileCount == 0)
            return Refuse(ErrorBadHeader, L"the header names %u folders and %u files", m_folderCount, m_fileCount);
        ULONGLONG end = kHeaderBytes;
        if (m_flags & kReservePresent)
        {
            BYTE reserve[4] = {};
            if (!ReadWithin(end, reserve, 4))
                return Refuse(ErrorBadHeader, L"the header's reserve sizes lie beyond the cabinet");
            const DWORD headerReserve = Word(reserve);
            m_folderReserve = reserve[2];
            m_blockReserve = reserve[3];
            end += 4 + static_cast<ULONGLONG>(headerReserve);
            if (headerReserve > kMaxHeaderReserve || end > m_cabinetSize)
                return Refuse(ErrorBadHeader, L"the header's reserve of %u bytes lies beyond the cabinet",
                              headerReserve);
        }
        const int names = ((m_flags & kPreviousCabinet) ? 2 : 0) + ((m_flags & kNextCabinet) ? 2 : 0);
        for (int i = 0; i < names; ++i)
        {
            DWORD length = 0;
            if (!NameLength(end, length))
                return Refuse(ErrorBadHeader, L"a cabinet or disk name of the header is not terminated");
            end += length;
        }
        const ULONGLONG folderTableEnd = end + static_cast<ULONGLONG>(m_folderCount) * (kFolderBytes + m_folderReserve);
        if (folderTableEnd > m_cabinetSize)
            return Refuse(ErrorBadHeader, L"the %u folder entries reach beyond the cabinet's %u bytes",
                          m_folderCount, static_cast<unsigned>(m_cabinetSize));
        m_foldersOffset = end;
        // The file entries follow the folder entries: a library that reads on
        // from the folders and one that seeks to coffFiles must see the same.
        if (m_filesOffset != folderTableEnd)
            return Refuse(ErrorBadHeader, L"the file entries begin at %u, not after the folder entries at %llu",
                          static_cast<unsigned>(m_filesOffset), folderTableEnd);
        return true;
    }

    bool ReadFolders()
    {
        const DWORD stride = kFolderBytes + m_folderReserve;
        std::vector<BYTE> table(static_cast<size_t>(m_folderCount) * stride);
        if (!ReadWithin(m_foldersOffset, table.data(), static_cast<DWORD>(table.size())))
            return Refuse(ErrorBadHeader, L"the folder entries cannot be read");
        for (USHORT i = 0; i < m_folderCount; ++i)
        {
            const BYTE* entry = table.data() + static_cast<size_t>(i) * stride;
            Folder folder{Dword(entry), Word(entry + 4), Word(entry + 6)};
            if (!KnownCompression(folder.compression))
                return Refuse(ErrorBadLayout, L"folder %u has the unknown compression type 0x%04x", i,
                              folder.compression);
            m_folders.push_back(folder);
        }
        return true;
    }

    static bool KnownCompression(USHORT type)
    {
        const USHORT window = (type >> 8) & 0x1F;
        switch (type & kCompressionMask)
        {
        case kStored:
        case kMsZip:
            return true;
        case kQuantum:
            return window >= 10 && window <= 21;
        case kLzx:
            return window >= 15 && window <= 21;
        default:
            return false;
        }
    }

    bool ReadFiles()
    {
        ULONGLONG at = m_filesOffset;
        for (USHORT i = 0; i < m_fileCount; ++i)
        {
            BYTE entry[kFileBytes] = {};
            DWORD nameLength = 0;
            if (!ReadWithin(at, entry, kFileBytes) || !NameLength(at + kFileBytes, nameLength) || nameLength < 2)
                return Refuse(ErrorBadLayout, L"file entry %u of %u is cut off or has no name", i, m_fileCount);
            m_files.push_back({Dword(entry), Dword(entry + 4), Word(entry + 8)});
            at += kFileBytes + nameLength;
        }
        m_filesEnd = at;
        return true;
    }

    bool ReadBlocks()
    {
        for (size_t i = 0; i < m_folders.size(); ++i)
        {
            Folder& folder = m_folders[i];
            const bool lastOfSet = i + 1 == m_folders.size() && (m_flags & kNextCabinet);
            ULONGLONG at = folder.firstBlock;
            if (at < m_filesEnd)
                return Refuse(ErrorBadLayout, L"the data blocks of folder %u begin at %llu, inside the entries",
                              static_cast<unsigned>(i), at);
            for (USHORT block = 0; block < folder.blocks; ++block)
            {
                BYTE header[kDataHeaderBytes] = {};
                if (!ReadWithin(at, header, kDataHeaderBytes))
                    return Refuse(ErrorBadLayout, L"data block %u of folder %u begins at %llu, beyond the cabinet",
                                  block, static_cast<unsigned>(i), at);
                const DWORD data = Word(header + 4);
                const DWORD unpacked = Word(header + 6);
                // The last block of a folder that goes on in the next cabinet
                // may unpack to nothing here: the rest of it is there.
                const bool split = lastOfSet && block + 1 == folder.blocks && unpacked == 0;
                const bool stored = (folder.compression & kCompressionMask) == kStored;
                if (data == 0 || data > kMaxBlockData || (unpacked == 0 && !split) || unpacked > kMaxBlockUnpacked ||
                    (stored && !split && data != unpacked))
                    return Refuse(ErrorBadLayout,
                                  L"data block %u of folder %u at %llu claims %u bytes unpacking to %u",
                                  block, static_cast<unsigned>(i), at, data, unpacked);
                // Each MSZIP block starts with its signature; blocks shifted
                // against their headers make the library's decoder fault.
                const bool continued = i == 0 && block == 0 && (m_flags & kPreviousCabinet);
                BYTE signature[2] = {};
                if ((folder.compression & kCompressionMask) == kMsZip && !continued &&
                    (!ReadWithin(at + kDataHeaderBytes + m_blockReserve, signature, 2) || signature[0] != 'C' ||
                     signature[1] != 'K'))
                    return Refuse(ErrorBadLayout, L"data block %u of folder %u at %llu does not begin with the MSZIP "
                                  L"signature", block, static_cast<unsigned>(i), at);
                const ULONGLONG dataAt = at + kDataHeaderBytes + m_blockReserve;
                at = dataAt + data;
                if (at > m_cabinetSize)
                    return Refuse(ErrorBadLayout, L"data block %u of folder %u ends at %llu, beyond the cabinet",
                                  block, static_cast<unsigned>(i), at);
                folder.unpacked += unpacked;
                m_blockBytes += unpacked;
                if (m_blockBytes > m_maxUnpacked)
                    return Refuse(ErrorTooLarge, L"the data blocks unpack to more than %llu bytes", m_maxUnpacked);
                // The library's MSZIP decoder faults on some damaged data:
                // every block must unpack here first, to exactly its size.
                const bool spans = (i == 0 && (m_flags & kPreviousCabinet)) ||
                                   (i + 1 == m_folders.size() && (m_flags & kNextCabinet));
                if ((folder.compression & kCompressionMask) == kMsZip && !spans &&
                    !m_inflater.Block(m_read, dataAt, data, unpacked, block == 0))
                    return Refuse(ErrorBadLayout, L"data block %u of folder %u at %llu does not unpack to its %u bytes",
                                  block, static_cast<unsigned>(i), dataAt - kDataHeaderBytes - m_blockReserve,
                                  unpacked);
            }
        }
        return true;
    }

    bool CheckFilesAgainstFolders()
    {
        ULONGLONG written = 0;
        for (size_t i = 0; i < m_files.size(); ++i)
        {
            const FileEntry& file = m_files[i];
            const bool fromPrevious = file.folder == kContinuedFromPrevious || file.folder == kContinuedBoth;
            const bool toNext = file.folder == kContinuedToNext || file.folder == kContinuedBoth;
            if ((fromPrevious && !(m_flags & kPreviousCabinet)) || (toNext && !(m_flags & kNextCabinet)) ||
                (!fromPrevious && !toNext && file.folder >= m_folders.size()))
                return Refuse(ErrorBadLayout, L"file entry %u names folder %u of %u", static_cast<unsigned>(i),
                              file.folder, static_cast<unsigned>(m_folders.size()));
            // A file begun in an earlier cabinet is not unpacked from this one.
            if (fromPrevious)
                continue;
            const Folder& folder = toNext ? m_folders.back() : m_folders[file.folder];
            const ULONGLONG end = static_cast<ULONGLONG>(file.offset) + (toNext ? 0 : file.size);
            if (end > folder.unpacked)
                return Refuse(ErrorBadLayout, L"file entry %u reaches beyond its folder (%llu of %llu bytes)",
                              static_cast<unsigned>(i), end, folder.unpacked);
            written += file.size;
            if (written > m_maxUnpacked)
                return Refuse(ErrorTooLarge, L"the files unpack to more than %llu bytes", m_maxUnpacked);
        }
        m_result.unpackedBytes = written;
        return true;
    }

    struct FileEntry
    {
        DWORD size;
        DWORD offset;
        USHORT folder;
    };

    const LayoutReader& m_read;
    const ULONGLONG m_fileSize;
    const ULONGLONG m_maxUnpacked;
    LayoutCheck m_result;
    ULONGLONG m_cabinetSize = 0;
    DWORD m_filesOffset = 0;
    USHORT m_folderCount = 0;
    USHORT m_fileCount = 0;
    USHORT m_flags = 0;
    DWORD m_folderReserve = 0;
    DWORD m_blockReserve = 0;
    ULONGLONG m_foldersOffset = 0;
    ULONGLONG m_filesEnd = 0;
    ULONGLONG m_blockBytes = 0;
    std::vector<Folder> m_folders;
    std::vector<FileEntry> m_files;
    MsZipInflater m_inflater;
};

} // namespace

LayoutCheck CheckCabinetLayout(const LayoutReader& read, ULONGLONG fileSize, ULONGLONG maxUnpackedBytes)
{
    // Some 100 KB of buffers: on the heap, not the extracting thread's stack.
    std::unique_ptr<LayoutWalk> walk(new LayoutWalk(read, fileSize, maxUnpackedBytes));
    return walk->Run();
}

} // namespace Cabinet
