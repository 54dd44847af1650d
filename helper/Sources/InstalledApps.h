// KajuUninHelper's own picture of the installed programs: records read from
// the Uninstall keys and the Windows Installer product data (with the
// uninstaller's path and arguments split off for the recognition of
// uninstallers), kept in one cache of four sources with four indexes.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CRegistry.h"
#include "inventory/CInstalledAppData.h"

struct HelperAppRecord : CInstalledAppData
{
    // Executable of the uninstall command: unquoted, lower-cased.
    std::wstring UninstallerPath;
    // The rest of the command, leading blanks removed.
    std::wstring UninstallerArguments;
    std::wstring BaseNameLower;
    std::wstring DisplayNameLower;
    bool Seen = false;
    // The install folder or the icon is missing and has not been guessed yet
    // (CompleteProgramLocation does it when the record is needed).
    bool LocationGuessPending = false;
    // The icon is found on disk only when the record is needed, from what
    // the entry said: its DisplayIcon value (when it has one) and, for a
    // Windows Installer product, its packed code.
    bool IconPending = false;
    bool HasDisplayIcon = false;
    std::wstring DisplayIconText;
    std::wstring PackedCode;
};
using HelperAppPtr = std::shared_ptr<HelperAppRecord>;

enum InstalledAppsSource
{
    MachineUninstall = 0,
    UserUninstall = 1,
    SystemInstallerProducts = 2,
    UserInstallerProducts = 3,
    // The same four keys in the 64-bit registry view of 64-bit Windows. A key
    // that both views share is read once, through its 32-bit twin above.
    MachineUninstall64 = 4,
    UserUninstall64 = 5,
    SystemInstallerProducts64 = 6,
    UserInstallerProducts64 = 7,
    SourceCount = 8,
};
constexpr int kSourcesPerView = 4;

class InstalledAppsCache;

// The records of one source by lower-cased key path.
struct SourceRecords
{
    InstalledAppsCache* cache = nullptr;
    std::map<std::wstring, HelperAppPtr> byPath;
};

using AppIndex = std::map<std::wstring, std::vector<HelperAppPtr>>;

// Every use (refresh included) runs under InstalledAppsCacheMutex.
class InstalledAppsCache
{
public:
    static InstalledAppsCache& Get(bool refresh);
    BOOL RefreshSource(int source);
    void Invalidate(int source);
    static BOOL OpenSourceKey(int source, CRegistry& reg);
    static void GetSourceKeyPath(int source, std::wstring& path);
    // KEY_WOW64_32KEY or KEY_WOW64_64KEY: the registry view a source is read in.
    static REGSAM SourceView(int source);
    BOOL AddRecord(SourceRecords& records, const HelperAppPtr& record);
    BOOL RemoveRecord(SourceRecords& records, const std::wstring& keyPath);
    static void IndexAdd(AppIndex& index, const std::wstring& key, const HelperAppPtr& record);
    static void IndexRemove(AppIndex& index, const std::wstring& key, const HelperAppPtr& record);
    // Back to the state before the first refresh (tests).
    void Reset();

    SourceRecords Sources[SourceCount];
    long long SourceStamp[SourceCount];
    DWORD SourceSubkeyCount[SourceCount];
    AppIndex ByKeyPath;
    AppIndex ByKeyName;
    AppIndex ByDisplayName;
    AppIndex ByBaseName;

private:
    InstalledAppsCache();
};

std::mutex& InstalledAppsCacheMutex();

// --- Reader ----------------------------------------------------------------

BOOL ScanUninstallKeys(HKEY root, SourceRecords& records, REGSAM view);
BOOL ScanInstallerProducts(const std::wstring& productsKeyPath, SourceRecords& records, REGSAM view);
BOOL ReadInstalledApp(HKEY root, const std::wstring& keyPath, const std::wstring& packedCode,
                      const std::wstring& keyName, BOOL isMsi, SourceRecords& records, REGSAM view);
BOOL ReadProductIconValue(HKEY root, const std::wstring& keyPath, std::wstring& iconFile, int& iconIndex,
                          REGSAM access);
// Guesses the install folder and icon a record lacks from its name on disk,
// once per record: the guess costs folder listings, so it waits until a
// record is recognised. Called under InstalledAppsCacheMutex.
void CompleteProgramLocation(HelperAppRecord& record);
void GuessProgramLocation(const std::wstring& displayName, std::wstring& exe, const std::wstring& uninstallCommand,
                          std::wstring& folder, BOOL& usable, BOOL is64, BOOL isMsi, const std::wstring& iconFile);
void FindNamedProgramEntry(const std::vector<std::wstring>& variants, const std::wstring& folder, bool descend,
                           bool shortcuts, std::wstring& found, BOOL& exact);
void FindLargestExecutable(const std::wstring& folder, std::wstring& path, ULONGLONG& size);
void FindLargestShortcutExe(const std::wstring& folder, std::wstring& path, ULONGLONG& size);
BOOL FolderOfIconFile(const std::wstring& iconFile, std::wstring& folder);
BOOL StripBitnessWords(const std::wstring& name, std::wstring& out);
BOOL StripTrailingVersion(const std::wstring& name, std::wstring& out);
BOOL IsAntamediaHotspotName(const std::wstring& name);
// Uninstall command -> UninstallerPath and UninstallerArguments.
void SplitUninstallCommand(const std::wstring& command, std::wstring& path, std::wstring& arguments);
// Packed Windows Installer code <-> braced product code; empty when the text
// is not of that form.
std::wstring PackedCodeFromProductCode(const std::wstring& braced);
std::wstring ProductCodeFromPackedCode(const std::wstring& packed);
std::wstring LowerCase(std::wstring text);
