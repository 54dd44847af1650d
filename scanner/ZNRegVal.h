#pragma once
// One registry value found under a key of the registry result tree, with its
// stored form in the hand-over archive.
#include <windows.h>

#include <string>
#include <vector>

#include "scanner/ZNArchive.h"

class ZNRegVal {
public:
    static const ZNArchiveClass Class; // "ZNRegVal", schema 1
    static constexpr LONG kVersion = 1;
    // Value state set by the scan when it records a value: may be deleted.
    static constexpr LONG kStateFound = 2;
    // Bytes of the shortest stored value: a class tag, the version and two
    // empty byte blocks.
    static constexpr DWORD kMinStoredBytes = 2 + 4 + 2 + 2;

    ZNRegVal() = default;
    // Version 1, state 0, the name and type, a copy of the data bytes.
    ZNRegVal(LPCWSTR name, LONG type, const BYTE* data, DWORD size);

    // Stores or loads the value's body (the object header is the caller's).
    // A loaded value of another version keeps its fields at their defaults
    // but its two byte blocks are read.
    BOOL Serialize(ZNArchive& ar);

    LONG m_version = kVersion;
    LONG m_state = 0;
    std::wstring m_name; // empty for a key's default value
    LONG m_type = 0;     // REG_SZ, REG_DWORD, ...
    std::vector<BYTE> m_data;
    LONG m_extra = 0;                 // always 0 in this system
    std::vector<BYTE> m_previousData; // always empty in this system
};
