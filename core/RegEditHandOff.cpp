/*
 * Points the Registry Editor at a given key and starts it. Both open functions first go through
 * PrepareHandOff, which finds the localised name of the editor's top node, closes a running editor
 * and splits the path into root and sub key. They then test whether the key opens, store the full
 * path as the editor's LastKey value and pass an executable path to the launcher. The launcher and
 * the loader of resource texts are replaceable file-wide pointers, so a replacement stays in force
 * for later calls until it is set again.
 */
#include "core/RegistryPaths.h"

#if !KAJU_HELPER_BUILD
#include "core/BuiltInTexts.h"
#endif
#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/SystemServices.h"
#include "core/WindowsVersion.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// Per-user key, opened below HKEY_CURRENT_USER, where the editor keeps the LastKey value that it
// reads at its start.
const wchar_t* const RegEditSettingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";

bool StartWithShell(const std::wstring& executable)
{
    // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, 32 and
    // below are error codes.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", executable.c_str(), nullptr, nullptr,
                                                   SW_SHOWNORMAL)) > 32;
}

#if !KAJU_HELPER_BUILD
const BuiltInText HandOffTexts[] = {
    {5009, L"The Registry Editor could not be opened at this key:"},
};
#endif

// Never null: SetRegEditLauncher puts the default back when it is given null, so callers use the
// pointer unchecked. The same holds for g_loader and its setter.
RegEditLauncher g_launcher = &StartWithShell;

HRESULT LoadWithShell(LPCWSTR source, LPWSTR out, UINT chars)
{
    return SHLoadIndirectString(source, out, chars, nullptr);
}

IndirectStringLoader g_loader = &LoadWithShell;

// An indirect resource text ("@file,-id") in 260 characters.
bool LoadIndirectText(LPCWSTR source, std::wstring& out)
{
    wchar_t text[260] = {};
    if (FAILED(g_loader(source, text, 260)))
        return false;
    out = text;
    return true;
}

// CurrentVersion also reads "6.3" on Windows 10, so this answer only means something after the
// caller has dealt with major version 10.
bool IsWindows81ByRegistry()
{
    CRegistry key(HKEY_LOCAL_MACHINE);
    std::wstring version;
    return key.Open(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ) &&
           key.GetStringValue(L"CurrentVersion", version) && version == L"6.3";
}

// The name of the editor's top node ("Computer" in English) as this system
// shows it; FALSE when its resource text cannot be loaded.
bool ComputerNodeName(std::wstring& name)
{
    const wchar_t* const modernResource = L"@%SystemRoot%\\system32\\shell32.dll,-33010";
    const wchar_t* const classicResource = L"@%SystemRoot%\\system32\\shell32.dll,-9216";
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    if (major == 10)
    {
        wchar_t language[16] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, language, 16);
        // For Ukrainian and Bulgarian users the name is the fixed English word and no resource is
        // loaded. The test must come before the load, which would return the localised text.
        if (lstrcmpW(language, L"uk") == 0 || lstrcmpW(language, L"bg") == 0)
        {
            name = L"Computer";
            return true;
        }
        return LoadIndirectText(modernResource, name);
    }
    // Windows 8.1 may be reported as 6.2 to a program, hence a minor version from 2 upwards and
    // the registry as the deciding word.
    if (major >= 6 && minor >= 2 && IsWindows81ByRegistry())
        return LoadIndirectText(modernResource, name);

    CRegistry clsid(HKEY_LOCAL_MACHINE);
    if (!clsid.Open(L"SOFTWARE\\Classes\\CLSID\\{20D04FE0-3AEA-1069-A2D8-08002B30309D}", KEY_READ))
        return LoadIndirectText(classicResource, name);
    std::wstring localized;
    if (!clsid.GetStringValue(L"LocalizedString", localized))
    {
        // Without a LocalizedString value this still succeeds, with an empty name; the editor path
        // then starts with the backslash that PrepareHandOff adds.
        name.clear();
        return true;
    }
    // The registered text is used only when it mentions resource 9216; an empty or different one
    // gives way to the fixed classic resource.
    if (localized.empty() || localized.find(L"9216") == std::wstring::npos)
        return LoadIndirectText(classicResource, name);
    return LoadIndirectText(localized.c_str(), name);
}

void CloseRunningEditor()
{
    HWND editor = FindWindowW(L"RegEdit_RegEdit", nullptr);
    // The editor saves its own LastKey when it exits, so it has to be closed before WriteLastKey
    // runs or it could overwrite the new value. The wait ends after 5000 ms, or earlier if the
    // window hangs, and the hand-off goes on either way.
    if (editor)
        SendMessageTimeoutW(editor, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
}

bool WriteLastKey(const std::wstring& editorPath)
{
    // The editor's own setting: written over through the guard.
    CRegistry key(HKEY_CURRENT_USER);
    return key.Create(RegEditSettingsKey) &&
           GuardedSetValueOf(key.GetKeyHandle(), L"LastKey", REG_SZ, editorPath.c_str(),
                             static_cast<DWORD>((editorPath.size() + 1) * sizeof(wchar_t)), nullptr) ==
               RegistryActResult::Done;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Steps shared by both forms: the editor path of the key, or FALSE when the
// key cannot be shown (unknown root or no top-node name).
bool PrepareHandOff(LPCWSTR registryPath, HKEY& root, std::wstring& subKey, std::wstring& editorPath)
{
    if (!registryPath)
        return false;
    std::wstring nodeName;
    if (!ComputerNodeName(nodeName))
        return false;
    CloseRunningEditor();
    // With the node name "Computer", the path "HKEY_CURRENT_USER\Software" becomes
    // "Computer\HKEY_CURRENT_USER\Software".
    editorPath = nodeName + L"\\" + registryPath;
    std::wstring rootName;
    // Only the three roots known to SplitRegistryPathRoot pass; a path below HKEY_CLASSES_ROOT,
    // for example, ends here with FALSE.
    root = SplitRegistryPathRoot(registryPath, rootName);
    if (!root)
        return false;
    SubKeyOfRegistryPath(registryPath, subKey);
    return true;
}

} // namespace

void SetRegEditLauncher(RegEditLauncher launcher)
{
    g_launcher = launcher ? launcher : &StartWithShell;
}

void SetIndirectStringLoader(IndirectStringLoader loader)
{
    g_loader = loader ? loader : &LoadWithShell;
}

BOOL OpenKeyInRegEdit(LPCWSTR registryPath)
{
    HKEY root = nullptr;
    std::wstring subKey, editorPath;
    if (!PrepareHandOff(registryPath, root, subKey, editorPath))
        return FALSE;
    CRegistry key(root);
    // A key that does not open is no failure: the result only chooses which regedit.exe is
    // started, after LastKey has been written.
    bool opens = key.Open(subKey.c_str(), KEY_READ) != FALSE;
    if (!WriteLastKey(editorPath))
        return FALSE;
    return g_launcher(opens ? ShellFolder(CSIDL_WINDOWS) + L"\\regedit.exe"
                            : ShellFolder(CSIDL_SYSTEMX86) + L"\\regedit.exe");
}

BOOL OpenKeyInRegEditWow64(LPCWSTR registryPath, BOOL view64)
{
    HKEY root = nullptr;
    std::wstring subKey, editorPath;
    if (!PrepareHandOff(registryPath, root, subKey, editorPath))
        return FALSE;
    CRegistry key(root);
    // The flag makes the test look into the requested registry view, whatever the bitness of this
    // process.
    bool opens = key.Open(subKey.c_str(), KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY)) != FALSE;
    if (!WriteLastKey(editorPath))
        return FALSE;
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    if (!opens)
        return g_launcher(ShellFolder(CSIDL_SYSTEMX86) + L"\\regedit.exe");
    if (view64)
        return g_launcher(windows + L"\\regedit.exe");
    // The 32-bit editor lies in SysWOW64 and shows the 32-bit view; the one directly in the
    // Windows folder serves the 64-bit view.
    return g_launcher(windows + L"\\SysWOW64" + L"\\regedit.exe");
}

#if !KAJU_HELPER_BUILD

std::wstring RegEditFailedText(const CIniData* texts, LPCWSTR registryPath)
{
    return LangTextOrBuiltIn(texts, 5009, HandOffTexts) + L"\n" + (registryPath ? registryPath : L"");
}

void OpenKeyInRegEditOrTell(HWND owner, const CIniData* texts, LPCWSTR registryPath, int view)
{
    // On 32-bit Windows there is just one view, so the requested one is dropped there. Otherwise 0
    // asks for the 32-bit view and 1 for the 64-bit view.
    const BOOL opened = view != RegEditAnyView && IsWow64() ? OpenKeyInRegEditWow64(registryPath, view != 0)
                                                           : OpenKeyInRegEdit(registryPath);
    if (!opened)
        MessageBoxWithSkip(owner, RegEditFailedText(texts, registryPath).c_str(), L"Kaju Uninstaller",
                           MB_ICONWARNING, MessageKindAlwaysShown);
}

#endif
