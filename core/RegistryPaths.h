// Registry keys given as text: registry paths split into root and sub key,
// keys and values that refuse access deleted after handing them to the
// Administrators, the SharedDlls reference counts, Windows Installer's packed
// product codes, raw value data shown as text, keys of a name found in a
// tree, and a key opened in the Registry Editor.
//
// A registry path is a root name ("HKEY_LOCAL_MACHINE", ...), a backslash and
// the sub key; it may start with one backslash.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

class CIniData;

// --- Paths --------------------------------------------------------------------

// Sets out for one of "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_CONFIG", "HKEY_USERS" (exact case);
// any other text leaves out unchanged.
void RootKeyFromName(HKEY& out, LPCWSTR rootName);
// The first component (a leading backslash skipped) goes to rootName; the
// result is HKEY_LOCAL_MACHINE, HKEY_USERS or HKEY_CURRENT_USER for those
// names (any case), else 0.
HKEY SplitRegistryPathRoot(LPCWSTR path, std::wstring& rootName);
HKEY RootKeyOfRegistryPath(LPCWSTR path);
// The path without a leading backslash, its first component and the
// backslash after it.
void SubKeyOfRegistryPath(LPCWSTR path, std::wstring& out);
// TRUE when the text starts with "{" (a key named by a GUID).
BOOL StartsWithBrace(LPCWSTR text);

// --- Ownership and forced deletion --------------------------------------------

// Enables or disables one named privilege of the token; the diagnostics go
// to the standard output. TRUE when the token really holds it.
BOOL AdjustNamedPrivilege(HANDLE token, LPCWSTR privilegeName, BOOL enable);
// KajuUnin enables or disables "SeTakeOwnershipPrivilege"; KajuUninHelper
// names the privilege (also "SeRestorePrivilege", "SeBackupPrivilege"). TRUE
// when the change was made and the privilege really is the token's.
#if KAJU_HELPER_BUILD
BOOL SetTokenPrivilege(HANDLE token, LPCWSTR privilegeName, BOOL enable);
#else
BOOL SetTokenPrivilege(HANDLE token, BOOL enable);
#endif

// The key with all its subkeys, through the deletion guard: judged by the
// key its name really names, and on access denied taken over for the
// Administrators only once the guard allowed it. FALSE for an empty sub key,
// a missing key and a refused one.
BOOL DeleteRegistryKeyForced(HKEY root, LPCWSTR subKey);
// One value of an open key, through the guard; on access denied the key the
// handle names goes to the Administrators only when the guard would let the
// key go whole (a value in a key of Windows or of another program is
// deleted with the access the key grants, or not at all).
BOOL DeleteRegistryValueForced(HKEY root, LPCWSTR keyPath, HKEY openKey, LPCWSTR valueName);

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDlls.
extern const wchar_t* const SharedDllsKeyPath;
// Opens the SharedDlls key with the access it grants: it is Windows' list
// of every program's shared files and is never taken over.
BOOL OpenSharedDllsKey(HKEY& out, REGSAM access);
// Writes a 4-byte reference count through the guard, with the access the
// key grants. FALSE for null data.
BOOL SetSharedDllCountForced(HKEY openKey, LPCWSTR valueName, DWORD type, const DWORD* data);

// --- Product codes and value display ------------------------------------------

// "{12345678-ABCD-EF01-2345-6789ABCDEF01}" -> "87654321DCBA10FE32547698BADCFE10"
// into a buffer of at least 33 characters. FALSE and an empty buffer when the
// text is no GUID.
BOOL GuidToPackedGuid(LPCWSTR guid, wchar_t* packed);
// The reverse, into a buffer of at least 39 characters. The characters are
// not checked; FALSE only for a text shorter than 32 characters.
BOOL PackedGuidToGuid(LPCWSTR packed, wchar_t* guid);
// Appends each byte as lower-case hexadecimal without leading zero and a
// blank ("a ff ").
void BytesToHexText(const BYTE* data, DWORD length, std::wstring& out);
// Appends each string of REG_MULTI_SZ data followed by a blank; never reads
// past sizeBytes.
void MultiStringToText(const BYTE* data, DWORD sizeBytes, std::wstring& out);

// --- Search and the Registry Editor -------------------------------------------

// One key found by FindRegistryKeysNamed.
class RegKeyLocation
{
public:
    HKEY root = nullptr;
    std::wstring rootName;
    std::wstring keyPath; // ends with a backslash

    void SetRootName(const std::wstring& name) { rootName = name; }
    void SetKeyPath(const std::wstring& path) { keyPath = path; }
};

// Appends a record for every key named exactly `name` below startPath (which
// ends with a backslash); a found key is not searched further.
void FindRegistryKeysNamed(LPCWSTR name, const std::wstring& startPath, std::vector<RegKeyLocation>& results,
                           HKEY root, REGSAM access);

// Closes a running Registry Editor, makes it open at the key next time (its
// "LastKey" value) and starts it. FALSE when the editor could not be handed
// the key or not be started.
BOOL OpenKeyInRegEdit(LPCWSTR registryPath);
// The same, testing the key in the named view and starting the editor that
// shows that view.
BOOL OpenKeyInRegEditWow64(LPCWSTR registryPath, BOOL view64);

// What a command "Open Registry Key..." does: the hand-off (in the named view
// on 64-bit Windows when view is 0 or 1, the plain form for -1), and when it
// fails a box tells the user (text 5009, the English one built in).
// KajuUnin's build only.
enum : int { RegEditAnyView = -1 };
void OpenKeyInRegEditOrTell(HWND owner, const CIniData* texts, LPCWSTR registryPath, int view);
// The box's text for a path.
std::wstring RegEditFailedText(const CIniData* texts, LPCWSTR registryPath);

// How the Registry Editor is started (the shell's "open" verb by default); a
// test replaces it to see which editor would start. TRUE when it started.
using RegEditLauncher = bool (*)(const std::wstring& executable);
void SetRegEditLauncher(RegEditLauncher launcher);

// How the editor's top-node name is loaded from the shell's resources
// (SHLoadIndirectString by default); a test replaces it where the system
// lacks those texts, as Wine's shell does.
using IndirectStringLoader = HRESULT (*)(LPCWSTR source, LPWSTR out, UINT chars);
void SetIndirectStringLoader(IndirectStringLoader loader);
