// HandOverAppRecord: the program record of a "/leftovers" start, read from
// the helper program's first hand-over file (UTF-16LE text without byte-order
// mark, one field per line).
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct HandOverAppRecord {
    int is64Bit = 0;
    int isSystemUpdate = 0;
    int isWindowsInstaller = 0;
    int isSystemComponent = 0;
    FILETIME installTime = {0, 0};
    int helperValue = -1;
    int iconIndex = 0;
    long long size = 0;
    std::wstring displayName, comments, installDateText, keyPath, helpLink, iconFile, installFolder, keyName,
        sizeText, publisher, rootKeyName, uninstallCommand, version;
};

enum class HandOverReadResult { Ok, Empty, Invalid };

// The file's bytes taken as UTF-16LE (an odd last byte is dropped).
std::wstring HandOverBytesToText(const std::vector<unsigned char> &bytes);
// The fields front to back, one line each: 4 flags, install time low and
// high, the helper's value, icon index, size, then 13 texts. Empty text gives
// Empty; too few lines or a number that is not decimal gives Invalid.
HandOverReadResult ParseHandOverAppRecord(const std::wstring &text, HandOverAppRecord &record);
// Reads the whole file; an absent file reads as empty.
HandOverReadResult ReadHandOverAppRecord(const std::wstring &path, HandOverAppRecord &record);
