// The product code of a Windows Installer product whose Uninstall entry is
// not named after it, recovered from the Installer's UserData: a product whose
// InstallProperties carry the program's name or folder, or a component whose
// key path lies in the program's folder. Large component lists are walked on
// three threads.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <algorithm>
#include <memory>

#include "core/CRegistry.h"
#include "core/TextUtils.h"
#include "scanner/InstallerGuid.h"
#include "scanner/ScanDeps.h"
#include "scanner/UninstallJob.h"
#include "scanner/ZNRegTree.h"

namespace {

// Ends in a backslash because callers append a SID straight to it, and then Products or
// Components.
const wchar_t kUserData[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kWowUninstall[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Each view is named outright, so a lookup reads the same registry view whether this process is
// 32-bit or 64-bit. Loops that try both take the 64-bit view first.
constexpr REGSAM kView64 = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kView32 = KEY_READ | KEY_WOW64_32KEY;
// Value reads: 1023 characters and the terminator.
constexpr size_t kValueChars = 1024;

// Reads a string value into out, which keeps its old content when the read fails, the type is not
// a string, or the data exceeds the 2048 bytes offered. Variables in a REG_EXPAND_SZ value stay
// unexpanded.
BOOL ReadText(HKEY key, LPCWSTR name, std::wstring& out)
{
    wchar_t buffer[kValueChars + 1] = L"";
    DWORD size = kValueChars * sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return FALSE;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return FALSE;
    // The registry may hold a string without its terminator, so one is set behind the data: "abc"
    // stored as 6 bytes gets its zero at index 3. A full read of 2048 bytes puts it at index 1024,
    // the extra last element of the buffer.
    buffer[size / sizeof(wchar_t)] = 0;
    out = buffer;
    return TRUE;
}

// Ignores case and accepts an entry anywhere in the text, so the entry "C:\Apps\Tessera" matches
// the location "c:\apps\tessera\bin". Empty entries are skipped.
BOOL ContainsAny(const std::wstring& text, const NameList& entries)
{
    for (const std::wstring& entry : entries)
        if (!entry.empty() && StrStrIW(text.c_str(), entry.c_str()))
            return TRUE;
    return FALSE;
}

DWORD WINAPI ComponentSliceThread(LPVOID param);

} // namespace

// One range of a Components key's subkeys, from first up to but not including end. The finder and
// spellings are borrowed and must outlive the walk. Only a slice run on its own thread uses done,
// which is signalled when the walk is over.
struct ZNTrackFinder::ComponentSliceJob
{
    ZNTrackFinder* finder = nullptr;
    HANDLE done = nullptr;
    int first = 0;
    int end = 0;
    std::wstring keyPath;
    REGSAM access = kView64;
    const NameList* spellings = nullptr;
};

namespace {

DWORD WINAPI ComponentSliceThread(LPVOID param)
{
    auto* job = static_cast<ZNTrackFinder::ComponentSliceJob*>(param);
    HANDLE done = job->done;
    job->finder->ScanComponentSlice(*job);
    // The job lives on the stack of FindProductCodeInComponents, which may refill it or return
    // once both events are set. Nothing may touch the job after this call.
    SetEvent(done);
    return 0;
}

} // namespace

// Walks the Products keys and leaves the first fitting product code in InstallerKeyName. The order
// is the machine's and then the user's products in the 64-bit view, then the same in the 32-bit
// view. A stop request is looked for once before each view, not within a walk.
BOOL ZNTrackFinder::FindProductCodeInUserData(const NameList& folderSpellings, LPCWSTR displayName)
{
    const std::wstring userSid = SessionUserSid();
    for (REGSAM access : {kView64, kView32})
    {
        ForgetStopAnswer();
        if (IsStopRequested())
            return FALSE;
        {
            ResultLockGuard lock(*this);
            // The loops below take a filled InstallerKeyName as a hit, so a code left by an
            // earlier search would end this one before it began.
            InstallerKeyName.clear();
        }
        // Machine products first; a protected install location is not taken
        // there. Then the user's products.
        for (int pass = 0; pass < 2 && InstallerKeyName.empty(); ++pass)
        {
            const bool machine = pass == 0;
            if (!machine && userSid.empty())
                break;
            const std::wstring products = std::wstring(kUserData) + (machine ? L"S-1-5-18" : userSid) + L"\\Products";
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, products.c_str(), 0, access, &key) != ERROR_SUCCESS)
                continue;
            // Stays 0 when the query fails, and the loop then runs over nothing.
            DWORD count = 0;
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
            for (DWORD index = 0; index < count; ++index)
            {
                wchar_t name[261];
                DWORD nameChars = 261;
                if (RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    continue;
                HKEY properties = nullptr;
                if (RegOpenKeyExW(key, (std::wstring(name) + L"\\InstallProperties").c_str(), 0, access,
                                  &properties) != ERROR_SUCCESS)
                    continue;
                bool match = false;
                std::wstring text;
                // Among machine products the names are compared only when the program itself also
                // has a display name. For the user's products the displayName argument is enough.
                const bool compareName = machine ? !DisplayName.empty() && displayName : displayName != nullptr;
                // The name must be equal apart from case. When it differs or is not compared, the
                // install location can still make the match, so a renamed product is found by its
                // folder.
                if (compareName && ReadText(properties, L"DisplayName", text) && StrCmpIW(text.c_str(), displayName) == 0)
                    match = true;
                else if (ReadText(properties, L"InstallLocation", text) &&
                         (!machine || IsFolderAllowed(text.c_str())) && ContainsAny(text, folderSpellings))
                    match = true;
                RegCloseKey(properties);
                wchar_t code[39];
                // The subkey's name is the packed product code. A match whose code cannot be
                // unpacked, or which still has an Uninstall entry, is passed over and the walk
                // goes on to the next product. The 39 characters hold a GUID in braces, 38, and
                // its terminator.
                if (match && UnpackInstallerGuid(name, code) && !IsProductStillListed(code))
                {
                    ResultLockGuard lock(*this);
                    InstallerKeyName = code;
                    // Leaves only the product loop, so the key is still closed below. The filled
                    // InstallerKeyName then ends the passes and the function returns TRUE.
                    break;
                }
            }
            RegCloseKey(key);
        }
        if (!InstallerKeyName.empty())
            return TRUE;
    }
    return FALSE;
}

BOOL ZNTrackFinder::IsProductStillListed(LPCWSTR productCode)
{
    // A product with an Uninstall entry is still installed: it may share the
    // program's folder or name, but its data is not a leftover.
    HKEY userRoot = HKEY_CURRENT_USER;
    CRegistry userKey(HKEY_USERS);
    if (!IsSessionUser)
    {
        // When the session user's hive cannot be reached the root stays null and only the
        // machine's entries are asked, rather than those of the account this process runs as.
        userRoot = nullptr;
        if (RedirectToSessionUserHive(nullptr, 0, userKey, nullptr) && userKey.GetKeyHandle())
            userRoot = userKey.GetKeyHandle();
    }
    const std::wstring entry = std::wstring(kUninstall) + L"\\" + productCode;
    for (HKEY root : {HKEY_LOCAL_MACHINE, userRoot})
    {
        if (!root)
            continue;
        for (REGSAM access : {kView64, kView32})
        {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, entry.c_str(), 0, access, &key) == ERROR_SUCCESS)
            {
                RegCloseKey(key);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Tells whether the Installer's UserData lists the packed code for the machine or the session
// user. Once CompletionEvent is signalled the answer is FALSE for every code, so component walks
// still running find no further match.
BOOL ZNTrackFinder::IsRegisteredProduct(LPCWSTR packedCode)
{
    if (WaitForSingleObject(CompletionEvent, 0) == WAIT_OBJECT_0)
        return FALSE;
    // The code becomes the last part of a key path. An empty one, such as the name of a key's
    // default value, would name the Products key itself, and one with a backslash would name a key
    // further down.
    if (!packedCode || !*packedCode || wcschr(packedCode, L'\\'))
        return FALSE;
    const std::wstring userSid = SessionUserSid();
    for (const std::wstring& sid : {std::wstring(L"S-1-5-18"), userSid})
    {
        if (sid.empty())
            continue;
        // Key names compare without regard to case: opening the product's key
        // answers what a walk over the Products subkeys would. The Installer
        // keeps UserData in the native view, which a 32-bit process on 64-bit
        // Windows must name.
        const std::wstring product = std::wstring(kUserData) + sid + L"\\Products\\" + packedCode;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, product.c_str(), 0, kView64, &key) == ERROR_SUCCESS)
        {
            RegCloseKey(key);
            return TRUE;
        }
    }
    return FALSE;
}

// Runs on several threads at once for different ranges of the same key, so each call opens its own
// handle and buffers. A hit ends this slice only; the others run on to their own end.
BOOL ZNTrackFinder::ScanComponentSlice(ComponentSliceJob& job)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, job.keyPath.c_str(), 0, job.access, &key) != ERROR_SUCCESS)
        return FALSE;
    BOOL found = FALSE;
    std::vector<wchar_t> valueName;
    std::vector<BYTE> data;
    for (int index = job.first; index < job.end && !found; ++index)
    {
        wchar_t name[261];
        DWORD nameChars = 261;
        if (RegEnumKeyExW(key, static_cast<DWORD>(index), name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            continue;
        HKEY component = nullptr;
        if (RegOpenKeyExW(key, name, 0, job.access, &component) != ERROR_SUCCESS)
            continue;
        // The zeros matter when the query fails: values then stays 0 and the component is skipped.
        DWORD subkeys = 0, values = 0, longestName = 0, longestData = 0;
        RegQueryInfoKeyW(component, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &longestName,
                         &longestData, nullptr, nullptr);
        // A component that another product also uses does not tell whose
        // folder this is.
        if (subkeys == 0 && values == 1)
        {
            valueName.assign(longestName + 2, 0);
            // The four spare zero bytes end the string even when the stored data has no
            // terminator: 6 bytes of text lie in a buffer of 10. The size passed to the read
            // leaves them out, so they are not overwritten.
            data.assign(longestData + 4, 0);
            DWORD nameLength = static_cast<DWORD>(valueName.size()), size = longestData, type = 0;
            if (RegEnumValueW(component, 0, valueName.data(), &nameLength, nullptr, &type, data.data(), &size) ==
                    ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ))
            {
                std::wstring keyPath(reinterpret_cast<const wchar_t*>(data.data()));
                // A key path may carry a question mark in place of the drive's colon.
                // "C?\Apps\Tessera\a.dll" becomes "C:\Apps\Tessera\a.dll" and can then be compared
                // with the folder spellings.
                std::replace(keyPath.begin(), keyPath.end(), L'?', L':');
                wchar_t code[39];
                // The value's name is the packed code of the product using the component, and its
                // data is the key path. The text comparison comes first, so the registry lookups
                // run only for components that match the folder.
                if (MatchesSearchName(job.spellings, keyPath.c_str(), FALSE) &&
                    IsRegisteredProduct(valueName.data()) && UnpackInstallerGuid(valueName.data(), code) &&
                    !IsProductStillListed(code))
                {
                    // Slices on other threads may store a code at the same moment, so the write is
                    // made under the result lock.
                    ResultLockGuard lock(*this);
                    InstallerKeyName = code;
                    found = TRUE;
                }
            }
        }
        RegCloseKey(component);
    }
    RegCloseKey(key);
    return found;
}

// Searches the component lists of the user and the machine, first in the 64-bit and then in the
// 32-bit view. This thread always walks a part itself; long lists are shared with two more
// threads.
BOOL ZNTrackFinder::FindProductCodeInComponents(const NameList& folderSpellings)
{
    if (folderSpellings.empty())
        return FALSE;
    ComponentSliceJob slices[2];
    for (int i = 0; i < 2; ++i)
    {
        slices[i].finder = this;
        slices[i].done = InstallerStageEvents[i];
        slices[i].spellings = &folderSpellings;
        // Both events start out signalled so that the first wait passes. They have to be
        // manual-reset events: a pass that starts no thread leaves them as they are, and the next
        // wait must pass again.
        SetEvent(InstallerStageEvents[i]);
    }
    auto waitForSlices = [this] { WaitForMultipleObjects(2, InstallerStageEvents, TRUE, INFINITE); };
    const std::wstring userSid = SessionUserSid();
    const std::wstring machine = std::wstring(kUserData) + L"S-1-5-18\\Components";
    const std::wstring user = userSid.empty() ? std::wstring() : std::wstring(kUserData) + userSid + L"\\Components";
    const std::pair<const std::wstring*, REGSAM> passes[] = {
        {&user, kView64}, {&machine, kView64}, {&user, kView32}, {&machine, kView32}};
    for (const auto& pass : passes)
    {
        // The slices are reused for each pass, so the threads of the previous pass must be done
        // before their paths and bounds are overwritten.
        waitForSlices();
        const std::wstring& path = *pass.first;
        if (path.empty())
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, pass.second, &key) != ERROR_SUCCESS)
            continue;
        DWORD count = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        ComponentSliceJob own;
        own.finder = this;
        own.keyPath = path;
        own.access = pass.second;
        own.spellings = &folderSpellings;
        // By default this thread takes the whole list; the bound is lowered below when the list is
        // split.
        own.end = static_cast<int>(count);
        if (count > ComponentsPerWalker)
        {
            // For a count of 1000 that is split, a is 330 and b is 660: this thread walks 0 to 329
            // and the others 330 to 659 and 660 to 999. The last bound is the count itself, so
            // rounding loses no component.
            const int a = static_cast<int>(static_cast<float>(count) * 0.33f);
            const int b = static_cast<int>(static_cast<float>(count) * 0.66f);
            own.end = a;
            const int bounds[2][2] = {{a, b}, {b, static_cast<int>(count)}};
            for (int i = 0; i < 2; ++i)
            {
                ComponentSliceJob& slice = slices[i];
                slice.first = bounds[i][0];
                slice.end = bounds[i][1];
                slice.keyPath = path;
                slice.access = pass.second;
                if (InstallerStageThreads[i])
                {
                    // The event is set shortly before the thread ends, so the thread itself is
                    // waited for before its handle is closed and the slot reused.
                    WaitForSingleObject(InstallerStageThreads[i], INFINITE);
                    CloseHandle(InstallerStageThreads[i]);
                    InstallerStageThreads[i] = nullptr;
                }
                // Must come before the thread starts; a reset after that could wipe out the signal
                // of a slice that finished quickly.
                ResetEvent(InstallerStageEvents[i]);
                InstallerStageThreads[i] =
                    CreateThread(nullptr, 0, ComponentSliceThread, &slice, CREATE_SUSPENDED, nullptr);
                if (!InstallerStageThreads[i])
                {
                    // No thread to spare: this thread walks the slice itself.
                    scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Last Error %d", GetLastError());
                    ScanComponentSlice(slice);
                    // No thread will signal this slice, and without this the next wait would never
                    // end.
                    SetEvent(InstallerStageEvents[i]);
                    continue;
                }
                ResumeThread(InstallerStageThreads[i]);
            }
        }
        if (ScanComponentSlice(own))
        {
            // The slices and the spellings they point to belong to this call and its caller, so
            // even after a hit the function may not return while a thread still uses them.
            waitForSlices();
            return TRUE;
        }
    }
    waitForSlices();
    return FALSE;
}

// Returns TRUE with the job filled from the product's own Uninstall entry when that has an
// uninstall command and a display name that is not blank. Otherwise the job is left untouched,
// keys that mention the code are recorded as found, and the result is FALSE.
BOOL ZNTrackFinder::ReadProductUninstallEntry(LPCWSTR productCode, UninstallJob& job)
{
    if (!productCode || !*productCode)
        return FALSE;
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring userPrefix = L"REGISTRY\\HKEY_CURRENT_USER\\";
    CRegistry userKey(HKEY_USERS);
    if (!IsSessionUser)
    {
        // Our own HKEY_CURRENT_USER belongs to another account: without the
        // session user's hive, only the machine's entries are read.
        userRoot = nullptr;
        std::unique_ptr<wchar_t[]> prefix(new wchar_t[TreePathChars]());
        if (RedirectToSessionUserHive(prefix.get(), TreePathChars, userKey, L"") && userKey.GetKeyHandle())
        {
            userRoot = userKey.GetKeyHandle();
            userPrefix = prefix.get();
        }
    }
    const BOOL x64 = scandeps::IsWow64();
    const std::wstring entry = std::wstring(kUninstall) + L"\\" + productCode;
    struct Attempt
    {
        HKEY root;
        REGSAM access;
    };
    // The first usable entry wins, the machine's before the user's in each view. A null user root
    // is skipped in the loop.
    std::vector<Attempt> attempts = {{HKEY_LOCAL_MACHINE, kView64}, {userRoot, kView64}};
    if (x64)
    {
        attempts.push_back({HKEY_LOCAL_MACHINE, kView32});
        attempts.push_back({userRoot, kView32});
    }
    for (const Attempt& attempt : attempts)
    {
        HKEY key = nullptr;
        if (!attempt.root || RegOpenKeyExW(attempt.root, entry.c_str(), 0, attempt.access, &key) != ERROR_SUCCESS)
            continue;
        std::wstring command, name, location;
        bool found = (ReadText(key, L"UninstallString", command) || ReadText(key, L"UninstallTWestAnsiStrng", command)) &&
                     ReadText(key, L"DisplayName", name) && HasNonBlankText(name.c_str());
        if (found)
        {
            job.KeyPath = entry;
            job.DisplayName = name;
            job.UninstallCommand = command;
            job.WindowsInstaller = 1;
            job.View64 = Is64Bit;
            // Cleared first, so a missing or disallowed location leaves the field empty instead of
            // keeping the job's earlier folder.
            job.InstallLocation.clear();
            if (ReadText(key, L"InstallLocation", location) && IsFolderAllowed(location.c_str()))
                job.InstallLocation = location;
        }
        RegCloseKey(key);
        if (found)
            return TRUE;
    }

    // No entry of its own: what is named by the code below the Uninstall keys
    // is a leftover. The Uninstall keys themselves are never taken whole.
    const NameList names = {productCode};
    const NameList skipped = {L"Uninstall"};
    RegistrySearch search;
    search.skippedSubkeys = &skipped;
    search.view64 = Is64Bit;
    search.depth = 2;
    search.maxHits = -1;
    search.matchKeyNames = TRUE;
    search.matchValueData = TRUE;
    search.exact = 0;
    struct Start
    {
        HKEY root;
        const wchar_t* subKey;
        std::wstring tree;
    };
    const std::wstring machinePrefix = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
    std::vector<Start> starts = {{userRoot, kUninstall, userPrefix + kUninstall},
                                 {HKEY_LOCAL_MACHINE, kUninstall, machinePrefix + kUninstall}};
    if (x64)
    {
        starts.push_back({userRoot, kWowUninstall, userPrefix + kWowUninstall});
        starts.push_back({HKEY_LOCAL_MACHINE, kWowUninstall, machinePrefix + kWowUninstall});
    }
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    const LONG view = Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    for (const Start& start : starts)
    {
        // The buffer is refilled for each start because the search works in it. wcsncpy adds no
        // terminator when the text fills the given length, so the last element is set by hand.
        wcsncpy(treePath.get(), start.tree.c_str(), TreePathChars - 1);
        treePath[TreePathChars - 1] = 0;
        FoundRegList hits;
        int count = 0;
        SearchRegistryToList(start.root, start.subKey, treePath.get(), names, &hits, count, search, FALSE);
        // Hits are gathered and recorded separately for each start, together with the tree path
        // they were found below.
        RecordHitsAsFoundKeys(hits, NameList{start.tree}, view);
    }
    // FALSE means only that no usable entry was read; leftovers may have been recorded all the
    // same.
    return FALSE;
}
