// Disabling, enabling and removing autostart entries. A registry entry is
// disabled by moving its value into the mirror key under the settings root,
// a Startup item by moving its file into the mirror folder below the
// application-data folder, a service by switching its start mode from
// automatic (2) to disabled (4); enabling moves it back. Every move either
// happens whole or leaves the entry where it was.
#pragma once
#include "cleaners/AutorunSources.h"
#include <windows.h>
#include <functional>
#include <string>

class CRegistry;
class RefusedItems;

// Deletes the moved value from its source key; TRUE when it is gone. Tests
// pass their own to fail only this step.
using RunValueSourceDelete = std::function<bool(CRegistry &sourceKey, LPCWSTR valueName)>;

// Moves one value between keys with its type and data as they are (a
// REG_EXPAND_SZ stays REG_EXPAND_SZ). A value of that name in the target is
// replaced when `replaceExisting`, else the move is refused (FALSE with
// ERROR_ALREADY_EXISTS) unless it holds the same command. FALSE, with both
// keys as before, when the source value cannot be read, the target cannot be
// written or the source cannot be deleted (`deleteSource`, when given, does
// that last step). The deletion guard is asked last about the source value
// and a target value that would be replaced: a refusal leaves both keys alone
// (FALSE with ERROR_ACCESS_DENIED) and is recorded in `refused` when given,
// else logged.
BOOL MoveRunValue(HKEY sourceRoot, HKEY targetRoot, LPCWSTR sourceKey, LPCWSTR targetKey, LPCWSTR valueName,
                  bool replaceExisting = true, RefusedItems *refused = nullptr,
                  const RunValueSourceDelete &deleteSource = nullptr);
// Deletes one value once the deletion guard allows it; a refusal is recorded
// in `refused` when given, else logged.
BOOL DeleteRunValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, RefusedItems *refused = nullptr);
// Deletes a Startup item from the Startup folder or (disabled) its mirror,
// asking the deletion guard as DeleteRunValue does.
BOOL DeleteStartupFile(LPCWSTR fileName, BOOL currentUser, BOOL disabled, RefusedItems *refused = nullptr);
// Switches a service's "Start" from `from` to `to` (64-bit view); FALSE when
// the key cannot be written or "Start" is not `from`.
BOOL SwitchServiceStart(const std::wstring &serviceKey, DWORD from, DWORD to);

// Asked when the other side of a move already holds another command of the
// same name, with that command and the one being moved; TRUE replaces it.
using ReplaceCommandQuestion = std::function<bool(const std::wstring &existing, const std::wstring &moving)>;

// The moves of one entry, chosen by its location label; FALSE when nothing
// was moved (the entry stays as it was). What the deletion guard refused is
// recorded in `refused` when given. A command of the same name on the other
// side is replaced only when `ask` says so; without `ask` the move is refused.
bool DisableAutorunEntry(const AutorunEntry &entry, RefusedItems *refused = nullptr,
                         const ReplaceCommandQuestion &ask = nullptr);
bool EnableAutorunEntry(const AutorunEntry &entry, RefusedItems *refused = nullptr,
                        const ReplaceCommandQuestion &ask = nullptr);
// Deletes the entry from where its check says it is; a service is never
// deleted (FALSE). What the deletion guard refused is recorded in `refused`
// when given.
bool DeleteAutorunEntry(const AutorunEntry &entry, RefusedItems *refused = nullptr);
