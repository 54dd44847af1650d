// The registry rules on a key brought to one form, shared by the guard's
// files only: what Windows keeps whole, the classes, the services.
#pragma once

#include <windows.h>

#include <string>

#include "core/deletion/DeletionGuard.h"
#include "core/deletion/RegistryGuard.h"
#include "core/deletion/RegistryNames.h"

namespace deletion {

// A key as the rules see it: its name and the view to read it in (the
// name has no Wow6432Node; the view puts it back).
struct JudgedKey
{
    KeyName name;
    LONG readView = 0;
};

// The key's name from the kernel's name of its handle (or from a spelling
// the registry could not resolve).
JudgedKey JudgedFromKernelName(const std::wstring& kernelName);
JudgedKey JudgedFromSpelling(const std::wstring& spelled, LONG view);

// Opens the first count parts of the key, and then below (relative path,
// may be empty), for reading; null when it does not open.
HKEY OpenJudgedForReading(const JudgedKey& key, size_t count, const std::wstring& below);
// The default (or the named) string value of the first count parts + below.
bool ReadJudgedText(const JudgedKey& key, size_t count, const std::wstring& below, const wchar_t* valueName,
                    std::wstring& out);

GuardAnswer JudgeKey(const JudgedKey& key, const RegistryScope& scope);
GuardAnswer JudgeValue(const JudgedKey& key, const std::wstring& valueName, const RegistryScope& scope);

// Classes: a key below SOFTWARE\Classes of any hive.
GuardAnswer JudgeClassesKey(const JudgedKey& key, const RegistryScope& scope);
GuardAnswer JudgeClassesValue(const JudgedKey& key, const std::wstring& valueName, const RegistryScope& scope);

// Services: a key below SYSTEM\<control set>\Services.
GuardAnswer JudgeServicesKey(const JudgedKey& key, const RegistryScope& scope);

// A file or folder a key names, in full local form ("X:\..." without a
// closing backslash), compared as written; empty when it is no such path.
std::wstring RegisteredFilePath(const std::wstring& text);

// TRUE when the file a command or server value names lies in one of the
// program's folders (never a drive root, never a file of Windows).
bool LiesInProgramFolders(const std::wstring& command, const std::vector<std::wstring>& programFolders);
// TRUE when the text mentions one of the program's folders anywhere.
bool MentionsProgramFolder(const std::wstring& text, const std::vector<std::wstring>& programFolders);

} // namespace deletion
