// Windows Installer traces of a product: they carry its product code, not its
// name. The Installer-data step learns the code and the product's own folders
// before the stage workers start; the registration stage records the
// product's UserData, advertised product and feature keys, upgrade codes,
// shared folders and assemblies, and its cached package.
#include "scanner/ZNTrackFinder.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/TextUtils.h"
#include "scanner/HelperUtils.h"
#include "scanner/InstallerGuid.h"
#include "scanner/ScanDeps.h"
#include "scanner/UninstallJob.h"
#include "scanner/ZNRegTree.h"

namespace {

// Follows one product through the Windows Installer's own records, using the packed form of its
// product code as the key or value name to look up. ScanInstallerData settles InstallerKeyName and
// SearchNames and ends in ScanInstallerFiles, which sorts component folders into the product's own
// and those shared with others. ScanInstallerRegistration must come after them, because it reads
// the key name, program folders, search names and component codes they leave behind. A key that
// other products also use is reduced to this product's value where the code can tell them apart.
// Results go to the found paths and the result tree, which the stages share under the result lock.
const wchar_t kUserData[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
// The SID of the local system account, under which UserData holds the per-machine installations;
// per-user ones lie under the user's own SID.
const wchar_t kMachineSid[] = L"S-1-5-18";
// These prefixes exist only in recorded tree paths. Registry calls take the same path without the
// prefix, relative to the root handle.
const wchar_t kHklmPrefix[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
const wchar_t kHkcuPrefix[] = L"REGISTRY\\HKEY_CURRENT_USER\\";

// Reads a string value of at most maxChars characters (terminator included).
BOOL ReadText(HKEY key, LPCWSTR name, size_t maxChars, std::wstring& out)
{
    // One zeroed character more than the query may fill. With maxChars 1024 the query writes at
    // most 2048 bytes, so the terminator set below lands at index 1024 of 1025 at the latest.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[maxChars + 1]());
    DWORD size = static_cast<DWORD>(maxChars * sizeof(wchar_t)), type = 0;
    // A value longer than maxChars fails here with ERROR_MORE_DATA, so the caller gets FALSE and
    // an unchanged out instead of a cut-off path.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size) != ERROR_SUCCESS)
        return FALSE;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return FALSE;
    // The registry may hold a string without its terminator, so one is set right after the bytes
    // that were read.
    buffer[size / sizeof(wchar_t)] = 0;
    out = buffer.get();
    return TRUE;
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return towlower(c); });
    return text;
}

// A key that exists but may not be read with this access counts as absent, so nothing is recorded
// for it.
BOOL KeyOpens(HKEY root, const std::wstring& path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

// Returns 0 both for a key without values and for one that does not open. Callers compare with 1,
// so neither case passes for a key with a single user.
DWORD ValueCount(HKEY root, const std::wstring& path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return 0;
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

// The key path of a component's first product (lower case, "?" read as ":").
std::wstring FirstKeyPathLowered(HKEY component)
{
    // The first call asks for the data size alone and the second reads the data. A component
    // without values fails the first call and gives an empty string.
    wchar_t name[261];
    DWORD nameChars = 261, type = 0, size = 0;
    if (RegEnumValueW(component, 0, name, &nameChars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return std::wstring();
    // The two extra zeroed characters end the text even when it is stored unterminated or with an
    // odd size: 7 bytes give 3 + 2 characters.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
    // The first call replaced this with the length of the name, so the full buffer size has to be
    // set again.
    nameChars = 261;
    if (RegEnumValueW(component, 0, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    std::wstring keyPath = data.data();
    // A stored "C?\App\a.dll" comes out as "c:\app\a.dll", the form that HoldsAnyOf compares with.
    std::replace(keyPath.begin(), keyPath.end(), L'?', L':');
    return Lower(keyPath);
}

// TRUE when a product other than the packed one, of the machine or of the
// user, lists the patch: the patch's registration is still needed.
bool IsPatchOfOtherProduct(const std::wstring& patch, const std::wstring& packed, const NameList& sids,
                           REGSAM access)
{
    for (const std::wstring& sid : sids)
    {
        if (sid.empty())
            continue;
        const std::wstring products = std::wstring(kUserData) + sid + L"\\Products";
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, products.c_str(), 0, access, &key) != ERROR_SUCCESS)
            continue;
        bool used = false;
        wchar_t name[261];
        for (DWORD index = 0; !used; ++index)
        {
            DWORD nameChars = 261;
            LONG result = RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_NO_MORE_ITEMS)
                break;
            // The product being scanned is passed over without regard to case; otherwise its own
            // patch entry would count as another product's use.
            if (result != ERROR_SUCCESS || _wcsicmp(name, packed.c_str()) == 0)
                continue;
            // The open is relative to the Products key: a subkey "<product>\Patches\<patch>" is
            // the proof of use. The first one found ends both loops.
            used = KeyOpens(key, std::wstring(name) + L"\\Patches\\" + patch, access) != FALSE;
        }
        RegCloseKey(key);
        if (used)
            return true;
    }
    return false;
}

// TRUE when one of the key paths lies in the folder or below it.
bool HoldsAnyOf(const std::wstring& folder, const NameList& loweredKeyPaths)
{
    // The closing backslash keeps the match to whole folder names: "c:\app\" is the start of
    // "c:\app\x.dll" but not of "c:\apple\x.dll". The key paths must already be in lower case,
    // since the comparison is exact.
    std::wstring prefix = Lower(folder);
    if (prefix.empty() || prefix.back() != L'\\')
        prefix += L'\\';
    for (const std::wstring& keyPath : loweredKeyPaths)
        if (keyPath.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// The user's root of one registration search: HKEY_CURRENT_USER, or the
// session user's hive when another account runs the scan.
struct UserRoot
{
    // The key and the prefix must name the same hive: a path is opened below the key and recorded
    // behind the prefix. When usable is false, the user's rows are left out.
    HKEY key = HKEY_CURRENT_USER;
    std::wstring prefix = kHkcuPrefix;
    bool usable = true;
};

} // namespace

// Writes 33 characters, terminator included, so out must hold that many. On failure it is an empty
// string, unless out itself is null.
BOOL PackInstallerGuid(LPCWSTR guid, wchar_t* out)
{
    if (!out)
        return FALSE;
    out[0] = 0;
    // The shape first: CLSIDFromString also takes a ProgID, whose text is not
    // 38 characters long.
    if (!guid || wcslen(guid) != 38 || guid[0] != L'{' || guid[37] != L'}')
        return FALSE;
    CLSID clsid;
    // Refuses text of the right length and braces that is no GUID inside. The parsed value is not
    // used further; the digits are taken from the text, in the case they have there.
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(guid), &clsid)))
        return FALSE;
    // Positions in the braced text: the first three groups are read backwards and the rest in
    // swapped pairs. {12345678-ABCD-EF01-2345-6789ABCDEF01} becomes
    // 87654321DCBA10FE32547698BADCFE10.
    static const int order[32] = {8,  7,  6,  5,  4,  3,  2,  1,  13, 12, 11, 10, 18, 17, 16, 15,
                                  21, 20, 23, 22, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35};
    for (int i = 0; i < 32; ++i)
        out[i] = guid[order[i]];
    out[32] = 0;
    return TRUE;
}

// The reverse of PackInstallerGuid. The output takes 39 characters: 32 digits, 4 hyphens, 2 braces
// and the terminator. Just the length of the input is tested, not whether it consists of
// hexadecimal digits.
BOOL UnpackInstallerGuid(LPCWSTR packed, wchar_t* out)
{
    if (!out)
        return FALSE;
    out[0] = 0;
    if (!packed || wcslen(packed) != 32)
        return FALSE;
    static const int order[32] = {7,  6,  5,  4,  3,  2,  1,  0,  11, 10, 9,  8,  15, 14, 13, 12,
                                  17, 16, 19, 18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30};
    int o = 0;
    out[o++] = L'{';
    for (int i = 0; i < 32; ++i)
    {
        // A hyphen goes in before digits 8, 12, 16 and 20, counted from 0, which gives groups of
        // 8, 4, 4, 4 and 12.
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out[o++] = L'-';
        out[o++] = packed[order[i]];
    }
    out[o++] = L'}';
    out[o] = 0;
    return TRUE;
}

void GetProcessUserSidString(std::wstring& out)
{
    out.clear();
    scandeps::GetProcessUserSid(out);
}

// The value name is the file's full path and the view follows Is64Bit. A count of 1 is a single
// user and gives FALSE, 2 gives TRUE; a missing value or one of another type gives FALSE.
BOOL ZNTrackFinder::IsSharedDllCounted(LPCWSTR path) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", 0,
                      KEY_READ | (Is64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD count = 0, size = sizeof(count), type = 0;
    LONG result = RegQueryValueExW(key, path, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD && count > 1;
}

BOOL ZNTrackFinder::ScanInstallerFiles()
{
    const std::wstring& windows = KnownFolders[KF_WINDOWS];
    if (!InstallerKeyName.empty())
    {
        // Without the Windows folder the paths below would begin with "\Installer" and point at
        // the root of the current drive.
        if (!windows.empty())
        {
            const std::wstring cached = windows + L"\\Installer\\" + InstallerKeyName;
            // These entries lie inside the Windows folder, which the protected-folder rules keep
            // out, so they are added with the check off. The exact name built from the key is what
            // ties them to the product.
            if (FolderExistsLong(cached.c_str()))
                AddFoundPath(cached.c_str(), FALSE);
            const std::wstring sourceHash = windows + L"\\Installer\\SourceHash" + InstallerKeyName;
            if (FileExistsLong(sourceHash.c_str()))
                AddFoundPath(sourceHash.c_str(), FALSE);
        }
        if (!KnownFolders[KF_COMMON_APPDATA].empty())
        {
            const std::wstring packageCache = KnownFolders[KF_COMMON_APPDATA] + L"\\Package Cache";
            NameList found;
            FindNamedEntries(packageCache.c_str(), NameList{InstallerKeyName}, TRUE, &found, FALSE, FALSE, 1, TRUE);
            // Unlike the two paths above, these folders pass the protected-folder gate and the
            // test for other programs inside AddProgramFolder.
            for (const std::wstring& folder : found)
                AddProgramFolder(folder.c_str());
        }
    }
    wchar_t packed[33];
    // A key name that is not a product code ends the work here with FALSE, but what was found by
    // plain name above stays recorded.
    if (!PackInstallerGuid(InstallerKeyName.c_str(), packed))
        return FALSE;
    {
        ResultLockGuard lock(*this);
        IsWindowsInstaller = TRUE;
    }
    std::wstring userSid = SessionUserSid();
    // Both lists outlive the loop over the SIDs, so a folder found shared among the machine's
    // components stays shared for the user's.
    NameList ownFolders, sharedFolders;
    // Where the components of other products lie: a folder that holds one of
    // them is not this product's alone.
    NameList otherKeyPaths;
    for (const std::wstring& sid : {std::wstring(kMachineSid), userSid})
    {
        if (sid.empty())
            continue;
        const std::wstring components = std::wstring(kUserData) + sid + L"\\Components";
        // UserData lives in the native view (see IsRegisteredProduct).
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, components.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            continue;
        wchar_t name[261];
        for (DWORD index = 0;; ++index)
        {
            DWORD nameChars = 261;
            LONG enumResult = RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
            if (enumResult == ERROR_NO_MORE_ITEMS)
                break;
            if (enumResult != ERROR_SUCCESS)
                continue;
            HKEY component = nullptr;
            if (RegOpenKeyExW(key, name, 0, KEY_READ | KEY_WOW64_64KEY, &component) != ERROR_SUCCESS)
                continue;
            DWORD valueCount = 0;
            RegQueryInfoKeyW(component, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr,
                             nullptr, nullptr, nullptr);
            std::wstring keyPath;
            // A component key has one value per product that uses it, named by the packed code and
            // holding the key path. Reading that value therefore also tells whether the component
            // is this product's.
            bool ours = ReadText(component, packed, ScanPathChars, keyPath) != FALSE;
            if (!ours)
            {
                std::wstring other = FirstKeyPathLowered(component);
                if (!other.empty())
                    otherKeyPaths.push_back(other);
            }
            RegCloseKey(component);
            if (!ours)
                continue;
            std::replace(keyPath.begin(), keyPath.end(), L'?', L':');
            // This comes after "?" is replaced, because SharedDlls names its values by plain path.
            // A file counted more than once drops out before its component code is kept, so the
            // registration stage leaves that component alone too.
            if (IsSharedDllCounted(keyPath.c_str()))
                continue;
#if !KAJU_HELPER_BUILD
            // Kept before the folder tests, so a component whose files are already gone still has
            // its registration recorded.
            InstallerComponentCodes.push_back(name);
#endif
            std::wstring folder = keyPath;
            // A key path may be a folder or a file. For a file the last part is cut off,
            // "C:\App\bin\a.exe" to "C:\App\bin"; if that is no existing folder either, the
            // component gives none.
            if (!IsDirectoryLong(folder.c_str()))
            {
                std::vector<wchar_t> buffer(folder.begin(), folder.end());
                buffer.push_back(0);
                PathRemoveFileSpecW(buffer.data());
                folder = buffer.data();
                if (folder.empty() || !IsDirectoryLong(folder.c_str()))
                    continue;
            }
            // Once shared, a folder cannot come back through a later component that this product
            // alone uses.
            if (StringArrayContainsNoCase(sharedFolders, folder.c_str()))
                continue;
            // This product's value was read above, so a count of 1 means that no other product
            // uses the component.
            if (valueCount == 1)
            {
                if (!StringArrayContainsNoCase(ownFolders, folder.c_str()))
                    ownFolders.push_back(folder);
                continue;
            }
            // Another product still uses this component: its folder is not ours.
            ownFolders.erase(std::remove_if(ownFolders.begin(), ownFolders.end(),
                                            [&](const std::wstring& f) { return _wcsicmp(f.c_str(), folder.c_str()) == 0; }),
                             ownFolders.end());
            sharedFolders.push_back(folder);
        }
        RegCloseKey(key);
    }
    // This has to wait until all components are read, since otherKeyPaths is complete only then.
    // C:\Vendor is dropped if another product's key path is c:\vendor\other\b.dll, even though no
    // component is shared.
    for (const std::wstring& folder : ownFolders)
        if (!HoldsAnyOf(folder, otherKeyPaths))
            AddProgramFolder(folder.c_str());
    return TRUE;
}

BOOL ZNTrackFinder::ScanInstallerData()
{
    if (InstallerKeyName.empty())
    {
        const NameList spellings = CopyProgramFolderSpellings();
        if (!spellings.empty() || !DisplayName.empty())
        {
            TrimBlanks(DisplayName);
            // The component search runs only when the UserData search fails, and neither runs for
            // a name too weak to identify a product.
            if (IsSignificantName(DisplayName.c_str(), 0) &&
                !FindProductCodeInUserData(spellings, DisplayName.c_str()))
                FindProductCodeInComponents(spellings);
        }
        // The searches may have set the key name. If it is still empty, ScanInstallerFiles skips
        // the lookups by name and returns FALSE, as empty text does not pack.
        if (InstallerKeyName.empty())
            return ScanInstallerFiles();
    }
    UninstallJob entry;
    if (ReadProductUninstallEntry(InstallerKeyName.c_str(), entry))
    {
        // A display name that is already set is kept; the entry's name then serves as one more
        // search name.
        if (DisplayName.empty())
            DisplayName = entry.DisplayName;
        std::wstring name = entry.DisplayName;
        TrimBlanks(name);
        // SearchNames grows here without the result lock, so no other thread may be reading it
        // during this step.
        if (IsSignificantName(name.c_str(), 0) && !IsNameInList(name.c_str(), SearchNames, TRUE))
            SearchNames.push_back(name);
        if (!entry.InstallLocation.empty())
            AddProgramFolder(entry.InstallLocation.c_str());
    }
    return ScanInstallerFiles();
}

void ZNTrackFinder::ScanInstallerRegistration()
{
    wchar_t packedText[33];
    if (!PackInstallerGuid(InstallerKeyName.c_str(), packedText))
        return;
    const std::wstring packed = packedText;
    std::wstring userSid = SessionUserSid();

    UserRoot user;
    // Declared outside the loop over the views because user.key may be taken from it and is used
    // until the end of the function.
    CRegistry userKey(HKEY_USERS);
#if KAJU_HELPER_BUILD
    if (!IsSessionUser)
    {
        // Our own HKEY_CURRENT_USER belongs to another account: without the
        // session user's hive, no user key is recorded.
        user.usable = false;
        std::unique_ptr<wchar_t[]> prefix(new wchar_t[TreePathChars]());
        if (RedirectToSessionUserHive(prefix.get(), TreePathChars, userKey, L""))
        {
            user.key = userKey.GetKeyHandle();
            user.usable = user.key != nullptr;
            user.prefix = prefix.get();
        }
    }
#endif
    // A copy, so the lock is not held during the registry walks; folders added after this point
    // are not considered. Each entry ends with a backslash, which the text matches below rely on.
    const NameList programFolders = CopyProgramFolders();
    const std::wstring windowsInstaller = Lower(KnownFolders[KF_WINDOWS] + L"\\Installer\\");
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);

    // Each row is looked up in both registry views, and a hit is recorded with the view it was
    // found in.
    for (BOOL view64 : {TRUE, FALSE})
    {
        const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
        const LONG view = view64 ? REG_VIEW_64 : REG_VIEW_32;
        // Opens by the relative path and records the full tree path, and does so only for keys
        // that exist in this view.
        auto recordKey = [&](HKEY root, const std::wstring& prefix, const std::wstring& path) {
            if (KeyOpens(root, path, access))
                MarkFoundKey(prefix + path, view);
        };

        // Rows 1 and 2: the UserData product keys.
        for (const std::wstring& sid : {std::wstring(kMachineSid), userSid})
        {
            if (sid.empty())
                continue;
            const std::wstring product = std::wstring(kUserData) + sid + L"\\Products\\" + packed;
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, product.c_str(), 0, access, &key) != ERROR_SUCCESS)
                continue;
            RegCloseKey(key);
            MarkFoundKey(kHklmPrefix + product, view);
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (product + L"\\InstallProperties").c_str(), 0, access, &key) ==
                ERROR_SUCCESS)
            {
                std::wstring package;
                // The package is added with the protected-folder check off, so this test stands in
                // for it: the file must exist and its path must contain the Windows folder's
                // "\Installer\". An empty Windows folder would reduce that to "\installer\" alone,
                // hence the separate test.
                if (ReadText(key, L"LocalPackage", 1024, package) && FileExistsLong(package.c_str()) &&
                    !KnownFolders[KF_WINDOWS].empty() && Lower(package).find(windowsInstaller) != std::wstring::npos)
                    AddFoundPath(package.c_str(), FALSE);
                RegCloseKey(key);
            }
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (product + L"\\Patches").c_str(), 0, access, &key) ==
                ERROR_SUCCESS)
            {
                // The query may fill 4096 bytes, or 2048 of these 2050 characters. The last two
                // stay zero and close the list even if it is stored without its double terminator.
                // A longer list fails the query and gives no patches.
                std::vector<wchar_t> buffer(4096 / sizeof(wchar_t) + 2, 0);
                DWORD size = 4096, type = 0;
                NameList patches;
                if (RegQueryValueExW(key, L"AllPatches", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                     &size) == ERROR_SUCCESS)
                    AppendMultiStringEntries(buffer.data(), 4096, patches);
                RegCloseKey(key);
                for (const std::wstring& patch : patches)
                {
                    // This key lies below the product's own key, so it is recorded whoever else
                    // has the patch; the key under Classes is common to all products and needs the
                    // test.
                    recordKey(HKEY_LOCAL_MACHINE, kHklmPrefix, product + L"\\Patches\\" + patch);
                    // A patch that another product also carries stays registered.
                    if (!IsPatchOfOtherProduct(patch, packed, {std::wstring(kMachineSid), userSid}, access))
                        recordKey(HKEY_LOCAL_MACHINE, kHklmPrefix, L"SOFTWARE\\Classes\\Installer\\Patches\\" + patch);
                }
            }
        }

        // Rows 3 to 6: advertised product and features.
        recordKey(HKEY_LOCAL_MACHINE, kHklmPrefix, L"SOFTWARE\\Classes\\Installer\\Products\\" + packed);
        if (user.usable)
            recordKey(user.key, user.prefix, L"Software\\Microsoft\\Installer\\Products\\" + packed);
        recordKey(HKEY_LOCAL_MACHINE, kHklmPrefix, L"SOFTWARE\\Classes\\Installer\\Features\\" + packed);
        if (user.usable)
            recordKey(user.key, user.prefix, L"Software\\Microsoft\\Installer\\Features\\" + packed);

#if !KAJU_HELPER_BUILD
        // The product's components: whole when no other product uses them,
        // else only this product's registration in them.
        for (const std::wstring& code : InstallerComponentCodes)
        {
            for (const std::wstring& sid : {std::wstring(kMachineSid), userSid})
            {
                const std::wstring path = std::wstring(kUserData) + sid + L"\\Components\\" + code;
                HKEY key = nullptr;
                // The empty SID is tested first, so the path built without one is never opened.
                if (sid.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
                    continue;
                DWORD values = 0;
                RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                 nullptr, nullptr, nullptr);
                // With a single value the whole key is recorded. Otherwise just the value named by
                // the packed code is, and a key without that value adds nothing.
                if (values == 1)
                    MarkFoundKey(kHklmPrefix + path, view);
                else
                {
                    std::vector<BYTE> data(4096 + sizeof(wchar_t), 0);
                    DWORD size = 4096, type = 0;
                    if (RegQueryValueExW(key, packed.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
                    {
                        ResultLockGuard lock(*this);
                        ResultTree->AddValue((kHklmPrefix + path).c_str(), packed.c_str(), static_cast<LONG>(type),
                                             data.data(), size, view);
                    }
                }
                RegCloseKey(key);
            }
        }
#endif

        // Rows 7 and 8: upgrade codes. An upgrade code that groups this
        // product with others stays for them: only this product's value goes.
        const NameList names = {packed};
        RegistrySearch search;
        search.view64 = view64;
        search.depth = -1;
        search.maxHits = -1;
        search.matchValueNames = TRUE;
        search.exact = 1;
        auto upgradeCodes = [&](HKEY root, const std::wstring& prefix, const std::wstring& path) {
            FoundRegList hits;
            int count = 0;
            wcsncpy(treePath.get(), (prefix + path).c_str(), TreePathChars - 1);
            // wcsncpy leaves the text unterminated when it fills the whole count.
            treePath[TreePathChars - 1] = 0;
            SearchRegistryToList(root, path.c_str(), treePath.get(), names, &hits, count, search, FALSE);
            for (FoundRegData* hit : hits)
            {
                // Also keeps substr within range. Behind the prefix,
                // "REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\X" leaves "SOFTWARE\X", which can be
                // opened below the root.
                if (hit->KeyPath.size() <= prefix.size())
                    continue;
                const std::wstring relative = hit->KeyPath.substr(prefix.size());
                // A count of 1 is this product's value alone, so the key goes whole. A count of 0,
                // from a key that no longer opens, falls through to recording the value alone.
                if (ValueCount(root, relative, access) == 1)
                {
                    MarkFoundKey(hit->KeyPath, view);
                    continue;
                }
                ResultLockGuard lock(*this);
                ResultTree->AddValue(hit->KeyPath.c_str(), hit->ValueName.c_str(), hit->Type, hit->Data.data(),
                                     static_cast<DWORD>(hit->DataSize), view);
            }
            FreeFoundRegList(hits);
        };
        upgradeCodes(HKEY_LOCAL_MACHINE, kHklmPrefix, L"SOFTWARE\\Classes\\Installer\\UpgradeCodes");
        upgradeCodes(HKEY_LOCAL_MACHINE, kHklmPrefix,
                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes");
        if (user.usable)
            upgradeCodes(user.key, user.prefix, L"SOFTWARE\\Microsoft\\Installer\\UpgradeCodes");

        ForgetStopAnswer();
        // A stop leaves what was recorded so far in place and also skips the view that has not
        // been walked yet.
        if (IsStopRequested())
            return;

        // Row 9: shared folders; each value name is a folder.
        const wchar_t folders[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, folders, 0, access, &key) == ERROR_SUCCESS)
        {
            DWORD valueCount = 0, longestName = 0, longestData = 0;
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                             &longestData, nullptr, nullptr);
            // The reported longest name does not count the terminator, so the buffer needs room
            // beyond it.
            std::vector<wchar_t> name(longestName + 2);
            std::vector<BYTE> data(longestData + 4);
            const std::wstring folderTree = kHklmPrefix + std::wstring(folders);
            for (DWORD index = 0; index < valueCount; ++index)
            {
                // Both sizes are set anew for each value, because the call overwrites them with
                // the lengths it read.
                DWORD nameChars = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
                if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size) !=
                    ERROR_SUCCESS)
                    continue;
                const wchar_t* text = name.data();
                bool record = false;
                // The folder's closing backslash makes this a match of whole names: "C:\App\" is
                // found in "C:\App\bin\" but not in "C:\Apple\".
                for (const std::wstring& folder : programFolders)
                    record = record || StrStrIW(text, folder.c_str()) != nullptr;
                for (size_t n = 0; !record && n < SearchNames.size(); ++n)
                {
                    const std::wstring& searchName = SearchNames[n];
                    if (searchName.empty())
                        continue;
                    const wchar_t* at = wcsstr(text, searchName.c_str());
                    // A match at the very start has no character before it, and at[-1] below would
                    // read outside the buffer.
                    if (!at || at == text)
                        continue;
                    const wchar_t after = at[searchName.size()];
                    // The name must be a whole folder name within the path: "Foo" matches
                    // "C:\Data\Foo\" but not "C:\Data\Foo Tools\". Unlike the folder match above,
                    // this one heeds case and looks at the first occurrence only.
                    record = at[-1] == L'\\' && after == L'\\';
                }
                if (!record)
                    continue;
                ResultLockGuard lock(*this);
                // The Folders key serves all products, so single values are recorded and never the
                // key itself.
                ResultTree->AddValue(folderTree.c_str(), text, static_cast<LONG>(type), data.data(), size, view);
            }
            RegCloseKey(key);
        }

        // Row 10: assemblies, named by their path with "|" for "\".
        const wchar_t assemblies[] = L"SOFTWARE\\Classes\\Installer\\Assemblies";
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, assemblies, 0, access, &key) == ERROR_SUCCESS)
        {
            std::vector<wchar_t> name(ScanPathChars);
            for (DWORD index = 0;; ++index)
            {
                DWORD nameChars = static_cast<DWORD>(name.size());
                LONG result = RegEnumKeyExW(key, index, name.data(), &nameChars, nullptr, nullptr, nullptr, nullptr);
                if (result == ERROR_NO_MORE_ITEMS)
                    break;
                if (result != ERROR_SUCCESS)
                    continue;
                // The changed copy serves the comparison alone: "C:|App|lib.dll" is tested as
                // "C:\App\lib.dll", while the key is recorded under its real name with the bars.
                std::wstring path(name.data(), nameChars);
                std::replace(path.begin(), path.end(), L'|', L'\\');
                bool record = false;
                for (const std::wstring& folder : programFolders)
                    record = record || StrStrIW(path.c_str(), folder.c_str()) != nullptr;
                if (record)
                    MarkFoundKey(kHklmPrefix + std::wstring(assemblies) + L"\\" + name.data(), view);
            }
            RegCloseKey(key);
        }
    }
}
