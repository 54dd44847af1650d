// The quit mailslot of the helper program: KajuUninHelper creates and owns
// it, KajuUnin (its shell and its options dialog) only writes into it. Both
// programs name it and word its message here, once.
#pragma once

#include <windows.h>

#include <string>

// "\\.\mailslot\znkaju_helper_mailslot" (35 characters).
extern const wchar_t HelperMailslotPrefix[];
// The message that asks the helper to quit, sent with its null character.
extern const wchar_t HelperQuitText[];
constexpr DWORD HelperQuitBytes = 16 * sizeof(wchar_t);
// The helper creates the mailslot with this message limit.
constexpr DWORD HelperMailslotMessageLimit = 64;

// The prefix followed by the user name of the current Terminal Services
// session; the bare prefix when that name cannot be read.
std::wstring SessionHelperMailslotName();

// Writes the quit message into the named mailslot. FALSE when no helper has
// it open or the write failed; nothing is logged.
BOOL WriteHelperQuit(const std::wstring& mailslotName);
