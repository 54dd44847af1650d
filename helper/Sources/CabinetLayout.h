// The layout of a cabinet file, read before the system's cabinet library
// sees it. The helper unpacks what the network sent with the rights of an
// administrator, and the library trusts the sizes and offsets it reads:
// header, folder entries, file entries and every data block must lie within
// the file and agree with one another, and what the cabinet unpacks to must
// stay within a bound.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace Cabinet {

// Reads size bytes at offset into buffer; false when not all of them came.
using LayoutReader = std::function<bool(ULONGLONG offset, void* buffer, DWORD size)>;

struct LayoutCheck
{
    // 0 when the layout holds; else ErrorBadHeader (the header or the tables
    // it places), ErrorBadLayout (folders, files, data blocks) or ErrorTooLarge.
    DWORD code = 0;
    // Why, for the log: which entry and what it claims.
    std::wstring reason;
    // What the files of this cabinet unpack to, in bytes.
    ULONGLONG unpackedBytes = 0;
};

// The file must begin with the cabinet signature "MSCF" (the caller tells a
// file that is no cabinet apart). maxUnpackedBytes bounds both what the data
// blocks decompress to and what the file entries write.
LayoutCheck CheckCabinetLayout(const LayoutReader& read, ULONGLONG fileSize, ULONGLONG maxUnpackedBytes);

} // namespace Cabinet
