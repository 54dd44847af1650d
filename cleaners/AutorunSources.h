// The places Windows starts programs from at logon or boot, the mirror places
// where the autostart manager keeps the entries it has disabled, and the
// list of entries read from all of them. No window is needed here: the
// autostart manager's grid shows what ListAutorunEntries returns.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

enum class AutorunSourceKind { Registry, Folder, Services };

// One real place or one mirror place. Every real place and its mirror share
// one location label: the label says where an entry belongs, the enabled
// flag whether it sits in the real place (true) or in the mirror (false).
struct AutorunSource {
    AutorunSourceKind kind;
    HKEY root;               // registry and services
    const wchar_t *keyPath;  // registry and services; null for folders
    int folderCsidl;         // folders: CSIDL_STARTUP, CSIDL_COMMON_STARTUP or CSIDL_APPDATA
    const wchar_t *subFolder;  // folders below CSIDL_APPDATA (the mirrors); null otherwise
    const wchar_t *label;    // null for services (the label is a language text)
    bool enabled;
};

// The sources in reading order (27 rows); the services row is the last one.
const std::vector<AutorunSource> &AutorunSourceTable();

extern const wchar_t *const AutorunCurrentUserStartupLabel;  // "Current User Startup"
extern const wchar_t *const AutorunAllUsersStartupLabel;     // "All Users Startup"
// Below the application-data folder.
extern const wchar_t *const AutorunCurrentUserMirrorFolder;  // "\ZN Kaju Group\Kaju Uninstaller\ADCU"
extern const wchar_t *const AutorunAllUsersMirrorFolder;     // "\ZN Kaju Group\Kaju Uninstaller\ADAU"
extern const wchar_t *const AutorunServicesKey;              // "SYSTEM\CurrentControlSet\Services"

// The registry pair of a location label: the real key and its mirror under
// HKCU. False for a label that is not a registry label.
struct AutorunRegistryPlace {
    HKEY realRoot;
    const wchar_t *realKey;
    const wchar_t *mirrorKey;
};
bool FindRegistryPlace(const std::wstring &label, AutorunRegistryPlace &place);
// "HKEY_CURRENT_USER\SOFTWARE\...\Run" for the real key of a registry label.
std::wstring RegistryPathOfLabel(const std::wstring &label);
bool IsStartupLabel(const std::wstring &label);

// A shell folder by CSIDL; empty when the shell has none.
std::wstring AutorunShellFolder(int csidl);
// The Startup folder of a Startup label, or its mirror folder.
std::wstring StartupFolderOfLabel(const std::wstring &label, bool mirror);

enum class AutorunStatus { Running, NotRunning, NotValid, Unknown };
// 456 "RUNNING", 457 "NOT RUNNING", 458 "NOT VALID", 476 "UNKNOWN".
int AutorunStatusTextId(AutorunStatus status);

// One row of the autostart list.
struct AutorunEntry {
    std::wstring name;         // value name, file name with extension, or service display name
    std::wstring launchPath;   // the command as stored (not expanded)
    std::wstring description;
    std::wstring publisher;
    AutorunStatus status = AutorunStatus::NotValid;
    std::wstring location;     // the location label
    bool enabled = false;      // the check: in the real place
    std::wstring serviceKey;   // services: the subkey name below the services key
    std::wstring iconPath;     // the executable whose shell icon the row shows; empty: the fallback icon
    bool isService = false;
    bool unreadable = false;   // a service key that denies reading: only its name is known
};

// Image paths (drive-letter form) of the processes running when it was taken.
class ProcessSnapshot {
public:
    void Take();
    // The path expanded, compared in short form, case-insensitively.
    bool IsRunning(const std::wstring &path) const;
    const std::vector<std::wstring> &Paths() const { return m_paths; }

private:
    std::vector<std::wstring> m_paths;
};

// How a command's executable is looked for on 64-bit Windows from this
// 32-bit program: Native64 as a 64-bit program sees the disk (redirection
// off), Redirected32 as a 32-bit one, Either as whichever finds it.
enum class AutorunView { Either, Native64, Redirected32 };
struct AutorunExecutable {
    std::wstring path;               // empty: no executable
    bool withoutRedirection = false; // only the 64-bit view has it
};
AutorunExecutable ResolveAutorunExecutable(const std::wstring &command, AutorunView view);
// Description and publisher of the executable, read in the view it was found in.
void ReadAutorunVersionTexts(const AutorunExecutable &exe, std::wstring &description, std::wstring &publisher);
// The description of a service row whose key denies reading.
extern const wchar_t *const AutorunUnreadableServiceText;   // English; the window shows its language text

// Reads every source in table order. servicesLabel is the language text of
// the services location.
std::vector<AutorunEntry> ListAutorunEntries(const ProcessSnapshot &processes, const std::wstring &servicesLabel);

// The single readers, in the order ListAutorunEntries calls them.
void AddRegistryEntries(std::vector<AutorunEntry> &out, const ProcessSnapshot &processes, HKEY root,
                        const wchar_t *keyPath, const std::wstring &label, bool enabled);
void AddStartupFolderEntries(std::vector<AutorunEntry> &out, const std::wstring &folder, const std::wstring &label,
                             bool enabled);
void AddStartupFileEntry(std::vector<AutorunEntry> &out, const std::wstring &path, const std::wstring &label,
                         bool enabled);
void AddServiceEntries(std::vector<AutorunEntry> &out, const ProcessSnapshot &processes,
                       const std::wstring &servicesLabel);
