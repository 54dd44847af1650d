// The first file of a "/leftovers" hand-over: one program record as text.
// UTF-16LE code units without a byte-order mark; each of the 22 values is
// followed by one line feed and nothing else:
//   64-bit flag, system-update flag, Windows Installer flag, system-component
//   flag, install time low and high word, the helper's source number, icon
//   index, size (decimals), then display name, comments, install-date text,
//   key path, help link, icon file, install folder, key name, size text,
//   publisher, root key name, uninstall command, version.
// KajuUninHelper writes it; KajuUnin reads it back at a "/leftovers" start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "inventory/CInstalledAppData.h"

enum class LeftoverSummaryResult
{
    Ok,
    Empty,   // no text at all (also a file that cannot be read)
    Invalid, // fewer than 22 lines, or a number that is not a decimal
};

// The record's 22 lines. A carriage return or line feed inside a text
// becomes a blank, so a value can never add a line or move the ones after it.
std::wstring FormatLeftoverSummary(const CInstalledAppData& record);
// The text's UTF-16LE bytes.
std::vector<BYTE> LeftoverSummaryBytes(const std::wstring& text);
// Creates or truncates the file and writes the record in one piece. FALSE
// when the file cannot be created or not written whole.
BOOL WriteLeftoverSummaryFile(LPCWSTR path, const CInstalledAppData& record);

// The bytes taken as UTF-16LE (an odd last byte is dropped).
std::wstring LeftoverSummaryText(const std::vector<BYTE>& bytes);
// The values front to back, one line each; lines after the 22nd are ignored
// and the last line may lack its line feed.
LeftoverSummaryResult ParseLeftoverSummary(const std::wstring& text, CInstalledAppData& record);
// Reads the whole file (an absent or unreadable file reads as empty).
LeftoverSummaryResult ReadLeftoverSummaryFile(LPCWSTR path, CInstalledAppData& record);
