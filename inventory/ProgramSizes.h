// Sizes of installed programs: EstimatedSize, the shell's ARPCache, or the
// size of the program's folder.
#pragma once

#include <windows.h>

#include <string>

class CRegistry;

// The first source that gives a size, in this order: EstimatedSize (also when
// 0), unless FastLoadMode is 1 the ARPCache, the InstallLocation folder, the
// guessed folder, the program file's folder. programFile may be cut to its
// folder. FALSE when no source gave a size (size stays as it was).
BOOL GetProgramSize(CRegistry& programKey, const std::wstring& keyName, std::wstring& programFile,
                    const std::wstring& guessedFolder, ULONGLONG& size, REGSAM viewFlag);
// As above with FastLoadMode as the caller read it: the reader of a whole
// list reads its settings once, not once per program without EstimatedSize.
BOOL GetProgramSize(CRegistry& programKey, const std::wstring& keyName, std::wstring& programFile,
                    const std::wstring& guessedFolder, ULONGLONG& size, REGSAM viewFlag, DWORD fastLoadMode);

// The installed size stored in the program's ARPCache entry. TRUE when the
// entry opens and "SlowInfoCache" is read (the size may still be 0 or less).
BOOL ReadArpCacheSize(const std::wstring& keyName, LONGLONG& size, REGSAM viewFlag);
// The program file named in the ARPCache entry, when it names an existing
// file (path is set as FindExistingFilePathInText sets it).
BOOL ReadArpCacheExePath(const std::wstring& keyName, std::wstring& path, REGSAM viewFlag);
// The file name held in a SlowInfoCache value: the UTF-16 text from byte 28
// up to its terminator or the end of the data, whichever comes first.
std::wstring ArpCacheFileName(const BYTE* data, DWORD dataSize);

// Total size of every file below the folder; reparse points are never
// followed. 0 for an empty or missing folder.
ULONGLONG GetFolderSize(const std::wstring& folder);
// As GetFolderSize, but 0 as soon as a stop of the inventory is requested.
ULONGLONG GetFolderSizeStoppable(const std::wstring& folder);
