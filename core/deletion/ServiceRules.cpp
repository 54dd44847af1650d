/*
 * Decides whether a service, an event log source or a registered file belongs to the program being
 * removed, by reducing registered text to a plain path and testing it against the program's
 * folders. RegisteredFilePath does the reducing and LiesInProgramFolders the testing;
 * JudgeServicesKey and MayUnregisterService both rest on that test, so a service's key and the
 * service itself are judged alike. ReadServiceImagePath fetches an image path in the form
 * MayUnregisterService takes. A path that cannot be resolved counts as not the program's and leads
 * to a refusal.
 */
#include <windows.h>

#include <cwctype>

#include "core/deletion/DeletionGuard.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"
#include "core/deletion/RegistryRules.h"
#include "core/deletion/WindowsKeys.h"

using namespace deletion;

namespace {

std::wstring ControlSetKeyName(DWORD number)
{
    wchar_t name[32];
    // At least three digits, padded with zeros: 1 gives ControlSet001. The largest DWORD has ten
    // digits, so the text stays within the 32 characters.
    wsprintfW(name, L"ControlSet%03u", number);
    return name;
}

// TRUE for "CurrentControlSet" and the control set that it is.
bool IsLiveControlSet(const std::wstring& controlSet)
{
    const std::wstring lower = Lower(controlSet);
    if (lower == L"currentcontrolset")
        return true;
    DWORD current = 0, size = sizeof(current);
    // The Current value is the number of the running control set: with 2 there, "ControlSet002" is
    // live and "ControlSet001" is not. When it cannot be read, set 1 is taken as the live one.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Select", L"Current", RRF_RT_REG_DWORD, nullptr, &current,
                     &size) != ERROR_SUCCESS)
        current = 1;
    return lower == Lower(ControlSetKeyName(current));
}

// The message files an event log source names (a list separated by ";").
std::vector<std::wstring> MessageFilesOf(const JudgedKey& source)
{
    std::vector<std::wstring> files;
    for (const wchar_t* name : {L"EventMessageFile", L"CategoryMessageFile", L"ParameterMessageFile"})
    {
        std::wstring list;
        if (!ReadJudgedText(source, 6, L"", name, list))
            continue;
        for (const std::wstring& file : SplitText(list, L';'))
            files.push_back(file);
    }
    return files;
}

} // namespace

namespace deletion {

std::wstring RegisteredFilePath(const std::wstring& text)
{
    // A file a key names is compared as written: the uninstaller has often
    // removed it already, so nothing here asks the file system whether it
    // is there; only "." and ".." and the short names of what still exists
    // are folded.
    std::wstring path = text;
    if (path.compare(0, 4, L"\\??\\") == 0 || path.compare(0, 4, L"\\\\?\\") == 0)
        path.erase(0, 4);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    // Only an absolute path on a drive passes, tested after the slashes are unified. A relative
    // "system32\drivers\x.sys", a "%SystemRoot%" form or a "\\server" share gives an empty string,
    // which the callers here take as no match.
    if (path.size() < 3 || !iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\' ||
        path.find_first_of(L"*?\"<>|") != std::wstring::npos)
        return std::wstring();
    wchar_t full[MAX_PATH * 2] = L"";
    const DWORD n = GetFullPathNameW(path.c_str(), ARRAYSIZE(full), full, nullptr);
    // On success the call returns the length without the terminator; a result of the buffer size
    // or more is the size it would need, and then the buffer holds no usable path.
    if (n == 0 || n >= ARRAYSIZE(full))
        return std::wstring();
    path = full;
    if (path.find(L'~') != std::wstring::npos)
    {
        wchar_t longer[MAX_PATH * 2] = L"";
        const DWORD m = GetLongPathNameW(path.c_str(), longer, ARRAYSIZE(longer));
        if (m > 0 && m < ARRAYSIZE(longer))
            path = longer;
    }
    return WithoutTrailingBackslash(path);
}

bool LiesInProgramFolders(const std::wstring& command, const std::vector<std::wstring>& programFolders)
{
    if (programFolders.empty() || command.empty())
        return false;
    const std::wstring path = RegisteredFilePath(FileOfCommand(command));
    if (path.empty() || IsWindowsFile(command))
        return false;
    for (const std::wstring& folder : programFolders)
    {
        const std::wstring normal = RegisteredFilePath(folder);
        // A folder that is a drive root would take in everything on that drive, so it does not
        // count as a program folder.
        if (!normal.empty() && !IsDriveRoot(normal) && IsAtOrBelow(path, normal))
            return true;
    }
    return false;
}

bool MentionsProgramFolder(const std::wstring& text, const std::vector<std::wstring>& programFolders)
{
    const std::wstring lower = Lower(text);
    for (const std::wstring& folder : programFolders)
    {
        const std::wstring normal = Lower(RegisteredFilePath(folder));
        if (normal.empty() || IsDriveRoot(normal))
            continue;
        // Whole components: "C:\Program Files\Contoso" is not in
        // "C:\Program Files\ContosoBar".
        for (size_t at = lower.find(normal); at != std::wstring::npos; at = lower.find(normal, at + 1))
        {
            const size_t end = at + normal.size();
            const wchar_t next = end < lower.size() ? lower[end] : L'\0';
            // The match counts only where the folder's name ends: in "contoso\a.exe" a backslash
            // follows and it passes; in "contosobar" a "b" follows and the search moves on. The
            // end of the text reads as a null character and passes.
            if (!iswalnum(next) && next != L'.' && next != L'_' && next != L'-' && next != L'(')
                return true;
        }
    }
    return false;
}

GuardAnswer JudgeServicesKey(const JudgedKey& key, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = key.name.parts;
    // Part 3 is the service name, so three parts are the Services key itself. A key with fewer
    // parts must not arrive here, because p[3] is read next.
    if (p.size() == 3)
        return Refuse(L"a key of Windows");
    const std::wstring& service = p[3];
    if (service == L"eventlog")
    {
        // EventLog\<log>\<source>: a source whose message files are all the
        // program's.
        if (p.size() < 6 || IsWindowsRegisteredKey(key.name, 6))
            return Refuse(L"a key of Windows");
        const std::vector<std::wstring> files = MessageFilesOf(key);
        // Starts as false when there is no message file, so a source that names none is refused; a
        // single file outside the folders is enough to refuse as well.
        bool allInside = !files.empty();
        for (const std::wstring& file : files)
            allInside = allInside && LiesInProgramFolders(file, scope.programFolders);
        return allInside ? GuardAnswer() : Refuse(L"an event log source of Windows or of another program");
    }
    if (IsWindowsRegisteredKey(key.name, 4))
        return Refuse(L"a service of Windows");
    // The service's key (and all below it) goes only with the service:
    // when its image lies in the program's folders, the same answer that
    // lets the service be unregistered.
    std::wstring image;
    if (!ReadJudgedText(key, 4, L"", L"ImagePath", image) || !LiesInProgramFolders(image, scope.programFolders))
        return Refuse(L"a service of Windows or of another program");
    return GuardAnswer();
}

} // namespace deletion

std::wstring ReadServiceImagePath(const std::wstring& service)
{
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return std::wstring();
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD size = sizeof(image) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Services\\" + service).c_str(), L"ImagePath",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, image, &size) != ERROR_SUCCESS)
        return std::wstring();
    return image;
}

GuardAnswer MayUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                 const std::wstring& image, const std::vector<std::wstring>& programFolders)
{
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return Refuse(L"not a service name");
    if (!IsLiveControlSet(controlSet))
        return Refuse(L"a copy in an old control set: only its key is deleted");
    if (!LiesInProgramFolders(image, programFolders))
        return Refuse(L"a service of Windows or of another program");
    return GuardAnswer();
}
