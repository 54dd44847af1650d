// Class registrations: file types, application entries, COM classes, type
// libraries, shell and browser extensions. They rarely carry the program's
// name but the paths of its files, so the stage looks for the program's
// folders, records the registration each hit belongs to, and follows the
// identifiers it found (class names, CLSIDs, AppIDs, ProgIDs, type libraries)
// to the keys that refer to them.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <memory>

#include "core/CRegistry.h"
#include "core/TextUtils.h"
#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

// Branches the general searches of Classes stay out of. CLSID, Interface, Applications, TypeLib,
// AppID and Record have searches of their own in this stage, with rules that fit their layout.
const NameList kClassSkipList = {L"CLSID",  L"Interface",   L"Applications", L"TypeLib", L"AppID", L"Installer",
                                 L"Mime",   L"SystemFileAssociations", L"Record", L"Media Type", L"Local Settings",
                                 L"ActivatableClasses",
#if KAJU_HELPER_BUILD
                                 L"PackagedCom"
#endif
};
// Subkeys of a class that name the file implementing it. A program path found here shows ownership
// of the class, which IsServerHit relies on.
const NameList kServerKeys = {L"InprocServer32", L"InprocServer", L"LocalServer", L"InprocHandler32", L"LocalServer32"};
const wchar_t kHklmPrefix[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
// Identifiers read from the registrations are cut to this many characters.
constexpr size_t kIdentifierChars = 100;

// Bits to be combined with OR. ToList and ToTree turn K into matching key names, N into value
// names and D into value data.
enum Match : unsigned
{
    K = 1,
    N = 2,
    D = 4,
};

// Gives one part more than there are backslashes, so even an empty path yields one empty part and
// the result is never an empty list. REGISTRY is part 0 and the root's name part 1.
NameList SplitPath(const std::wstring& path)
{
    NameList parts;
    size_t start = 0;
    for (;;)
    {
        size_t end = path.find(L'\\', start);
        parts.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

// Rebuilds the path from its first count parts, which is how a hit deep in a registration is cut
// back to the key that owns it. A count beyond the end takes the whole path.
std::wstring JoinParts(const NameList& parts, size_t count)
{
    std::wstring out;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        out += (i ? L"\\" : L"") + parts[i];
    return out;
}

// Registry key names ignore case, so path components are compared that way too.
bool Same(const std::wstring& a, const wchar_t* b)
{
    return StrCmpIW(a.c_str(), b) == 0;
}

// Empty text is dropped because the lists later serve as search names.
void AddUnique(NameList& list, const std::wstring& text)
{
    if (!text.empty() && !StringArrayContainsNoCase(list, text.c_str()))
        list.push_back(text);
}

// Every entry with one trailing backslash.
NameList WithTrailingBackslashes(NameList entries)
{
    for (std::wstring& entry : entries)
        if (entry.empty() || entry.back() != L'\\')
            entry += L'\\';
    return entries;
}

// Reads a string value, a null name meaning the key's default value. Returns FALSE and leaves out
// unchanged when the key or value is missing or not a string; an empty string also returns FALSE.
BOOL ReadIdentifier(HKEY root, const std::wstring& path, LPCWSTR name, REGSAM access, std::wstring& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return FALSE;
    wchar_t buffer[kIdentifierChars + 1] = L"";
    DWORD size = kIdentifierChars * sizeof(wchar_t), type = 0;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (result == ERROR_MORE_DATA)
    {
        // Longer than an identifier may be: cut to its length.
        std::vector<BYTE> data(size + sizeof(wchar_t), 0);
        // The first call put the needed byte count into size, so this second read has room for all
        // of it. The two spare zero bytes end a string stored without a terminator.
        result = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            wcsncpy(buffer, reinterpret_cast<const wchar_t*>(data.data()), kIdentifierChars);
            // Sets the size to the cut length, so the line that ends the string writes at index
            // 100, the last place in the buffer.
            size = kIdentifierChars * sizeof(wchar_t);
        }
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return FALSE;
    // A value of 78 bytes is 39 characters with its terminator, so index 39 is set. The cap keeps
    // the index inside the buffer.
    buffer[size / sizeof(wchar_t) < kIdentifierChars ? size / sizeof(wchar_t) : kIdentifierChars] = 0;
    out = buffer;
    return !out.empty();
}

// One run of the stage: its roots, view and lists.
class ClassesScan
{
public:
    explicit ClassesScan(ZNTrackFinder& finder) : f(finder), userKey(HKEY_USERS)
    {
        // The flag for opening keys and the view stored with the results both follow Is64Bit, so a
        // key is recorded in the view it was read in.
        access = KEY_READ | (f.Is64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
        view = f.Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
        treePath.reset(new wchar_t[TreePathChars]);
#if KAJU_HELPER_BUILD
        // Our own HKEY_CURRENT_USER belongs to another account: without the
        // session user's hive, no user key is searched.
        if (!f.IsSessionUser)
        {
            // Stays false if the redirect fails, which makes the searches of the user root return
            // at once instead of reading the wrong account.
            userUsable = false;
            if (f.RedirectToSessionUserHive(treePath.get(), TreePathChars, userKey, L""))
            {
                userRoot = userKey.GetKeyHandle();
                userUsable = userRoot != nullptr;
                // The redirect leaves the hive's tree path in the buffer. It is copied here
                // because each later search overwrites the buffer.
                userPrefix = treePath.get();
            }
        }
#endif
    }

    BOOL Run();

private:
    struct Root
    {
        HKEY key;
        std::wstring prefix;
    };
    Root User() const { return {userRoot, userPrefix}; }
    static Root Machine() { return {HKEY_LOCAL_MACHINE, kHklmPrefix}; }
    // Only the user root can be unusable; the machine root always passes.
    bool Usable(const Root& root) const { return root.key != userRoot || userUsable; }

    // A list search below the root; appends to hits; the start's tree path
    // is returned.
    std::wstring ToList(const Root& root, const std::wstring& subKey, const NameList& names, unsigned match, int exact,
                        const NameList* skip, FoundRegList& hits, int depth = 30, BOOL view64Override = -1)
    {
        // The start path is returned even when nothing is searched, so References can collect its
        // list of start keys without checking each call.
        const std::wstring start = root.prefix + subKey;
        if (!Usable(root) || names.empty())
            return start;
        RegistrySearch search;
        search.skippedSubkeys = skip;
        // The default of -1 means the view of the program; ComClasses passes TRUE to search the
        // 64-bit view as well.
        search.view64 = view64Override == -1 ? f.Is64Bit : view64Override;
        search.depth = depth;
        search.maxHits = -1;
        search.matchKeyNames = (match & K) != 0;
        search.matchValueNames = (match & N) != 0;
        search.matchValueData = (match & D) != 0;
        search.exact = exact;
        wcsncpy(treePath.get(), start.c_str(), TreePathChars - 1);
        treePath[TreePathChars - 1] = 0;
        int count = 0;
        f.SearchRegistryToList(root.key, subKey.c_str(), treePath.get(), names, &hits, count, search, FALSE);
        return start;
    }
    void ToTree(const Root& root, const std::wstring& subKey, const NameList& names, unsigned match, int exact,
                int depth = 30)
    {
        // Unlike ToList, the search writes into the result tree itself, so no later step can widen
        // a match to the key that owns it.
        if (!Usable(root) || names.empty())
            return;
        RegistrySearch search;
        search.view64 = f.Is64Bit;
        search.depth = depth;
        search.maxHits = -1;
        search.matchKeyNames = (match & K) != 0;
        search.matchValueNames = (match & N) != 0;
        search.matchValueData = (match & D) != 0;
        search.exact = exact;
        wcsncpy(treePath.get(), (root.prefix + subKey).c_str(), TreePathChars - 1);
        treePath[TreePathChars - 1] = 0;
        int count = 0;
        f.SearchRegistry(root.key, subKey.c_str(), treePath.get(), names, f.ResultTree, count, search);
    }

    void RecordKey(const std::wstring& path) { f.MarkFoundKey(path, view); }
    void RecordValue(const FoundRegData& hit)
    {
        ResultLockGuard lock(f);
        f.ResultTree->AddValue(hit.KeyPath.c_str(), hit.ValueName.c_str(), hit.Type, hit.Data.data(),
                               static_cast<DWORD>(hit.DataSize), view);
    }
    // The key or one above it is already recorded whole.
    bool IsCovered(const std::wstring& path)
    {
        ResultLockGuard lock(f);
        ZNRegNode* node = f.ResultTree->GetRoot();
        NameList parts = SplitPath(path);
        // Starts at 1 because part 0, REGISTRY, is the root node itself. The walk goes down one
        // component at a time and ends with true at the first node marked found, or with false
        // where the tree has no such child.
        for (size_t i = 1; node && i < parts.size(); ++i)
        {
            ZNRegNode* child = node->m_firstChild;
            while (child && StrCmpIW(child->m_name.c_str(), parts[i].c_str()) != 0)
                child = child->m_nextSibling;
            node = child;
            if (node && node->m_state == ZNRegNode::kStateFound)
                return true;
        }
        return false;
    }
    // The root and the key below it that a REGISTRY path names.
    bool Locate(const NameList& parts, size_t count, HKEY& root, std::wstring& subKey) const
    {
        // At least one component below the root is required, so a root itself is never handed out
        // as a key.
        if (parts.size() < 3 || count < 3)
            return false;
        size_t first = 2;
        if (parts[1] == L"HKEY_LOCAL_MACHINE")
            root = HKEY_LOCAL_MACHINE;
        else if (parts[1] == L"HKEY_CURRENT_USER" && userRoot == HKEY_CURRENT_USER)
            root = HKEY_CURRENT_USER;
        else if (parts[1] == L"HKEY_USERS" && userRoot != HKEY_CURRENT_USER && userUsable)
        {
            root = userRoot;
            // In REGISTRY\HKEY_USERS\<user>\SOFTWARE the third component is already part of the
            // opened hive handle, so the key below it starts at part 3 and not at part 2.
            first = 3;
        }
        else
            return false;
        subKey.clear();
        for (size_t i = first; i < count && i < parts.size(); ++i)
            subKey += (i > first ? L"\\" : L"") + parts[i];
        return true;
    }
    Root RootOf(const NameList& parts) const
    {
        if (parts.size() > 1 && parts[1] == L"HKEY_LOCAL_MACHINE")
            return Machine();
        return User();
    }
    // The hit lies in the server key of the class (parts[at] is "CLSID").
    static bool IsServerHit(const NameList& parts, size_t at)
    {
        // With CLSID at index at, the identifier is at + 1 and the server key at + 2. A hit on the
        // class key itself is too short and does not count.
        return parts.size() > at + 2 && StringArrayContainsNoCase(kServerKeys, parts[at + 2].c_str());
    }
    // Paths under HKEY_USERS have one more component, the user's, before SOFTWARE. The fixed
    // indexes of the callers are shifted by this.
    static size_t Offset(const FoundRegData& hit) { return IsHkeyUsersPath(hit.KeyPath.c_str()) ? 1 : 0; }

    bool Cancelled()
    {
        f.ForgetStopAnswer();
        return f.IsStopRequested() != FALSE;
    }

    void MachineApplications();
    void Classify(FoundRegList& hits, FoundRegList& kept);
    BOOL RecordsAndExtensions();
    void ExtensionsOf(const Root& root, bool machine);
    void RecordKeptHits(FoundRegList& kept);
    void ComClasses(const std::wstring& clsidKey, const std::wstring& followBase, bool repeat64);
    void FollowClass(const Root& root, const std::wstring& followBase, const std::wstring& clsid);
    BOOL References();

    ZNTrackFinder& f;
    CRegistry userKey;
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring userPrefix = L"REGISTRY\\HKEY_CURRENT_USER\\";
    bool userUsable = true;
    REGSAM access = KEY_READ;
    LONG view = REG_VIEW_32;
    std::unique_ptr<wchar_t[]> treePath;
    NameList spellings;
    NameList classNames;  // C
    NameList clsids;      // H
    NameList appIds;      // I
    NameList progIds;     // J
    NameList typeLibs;    // K
    NameList independentProgIds;  // L
};

// Handles the machine's Applications branch apart from Classify, since the general search skips
// it. Hits that are not a command of some verb are dropped.
void ClassesScan::MachineApplications()
{
    FoundRegList hits;
    ToList(Machine(), L"SOFTWARE\\Classes\\Applications", spellings, D, 0, nullptr, hits);
    for (FoundRegData* hit : hits)
    {
        NameList parts = SplitPath(hit->KeyPath);
        // REGISTRY\HKLM\SOFTWARE\Classes\Applications\<file>\Shell\<verb>\Command
        if (parts.size() != 9 || !Same(parts[6], L"Shell") || !Same(parts[8], L"Command"))
            continue;
        // A program that serves the Open verb owns the entry, so its first six parts are recorded
        // whole. For another verb only the matching value goes.
        if (Same(parts[7], L"Open"))
            RecordKey(JoinParts(parts, 6));
        else
            RecordValue(*hit);
    }
    FreeFoundRegList(hits);
}

// Sorts the hits by their place in a class. Those that show ownership are recorded at once and
// their class names collected for the extension search; the undecided ones move to kept for
// RecordKeptHits. The list hits is freed here and must not be used afterwards.
void ClassesScan::Classify(FoundRegList& hits, FoundRegList& kept)
{
    for (FoundRegData*& hit : hits)
    {
        NameList parts = SplitPath(hit->KeyPath);
        // In REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Foo\Shell\Open\Command, Foo is part 4;
        // under HKEY_USERS it is part 5.
        const size_t classIndex = 4 + Offset(*hit);
        if (parts.size() <= classIndex)
        {
            kept.push_back(hit);
            // Clearing the slot leaves kept as the only holder of the hit, so freeing the rest of
            // hits does not release it.
            hit = nullptr;
            continue;
        }
        const bool application = Same(parts[classIndex], L"Applications");
        // The index of the first key below the owner. For Foo at part 4 it is 5; for
        // Applications\foo.exe the entry is part 5 and its subkeys start at 6.
        const size_t x = classIndex + (application ? 2 : 1);
        // The class, or for an application entry the entry itself.
        const size_t ownerEnd = application ? classIndex + 2 : classIndex + 1;
        if (parts.size() <= x || (application && parts.size() < ownerEnd))
        {
            kept.push_back(hit);
            hit = nullptr;
            continue;
        }
        const std::wstring owner = parts[ownerEnd - 1];
        if (Same(parts[x], L"Shell"))
        {
            // With Shell at part 5, the verb is part 6 and Command part 7. Open takes the whole
            // class, another verb such as Print takes its first seven parts, the verb's key, and
            // anything else under Shell only its value.
            if (parts.size() > x + 2 && Same(parts[x + 2], L"Command"))
            {
                if (Same(parts[x + 1], L"Open"))
                {
                    RecordKey(JoinParts(parts, ownerEnd));
                    AddUnique(classNames, owner);
                }
                else
                    RecordKey(JoinParts(parts, x + 2));
            }
            else
                RecordValue(*hit);
            continue;
        }
        if (Same(parts[x], L"defaultIcon"))
        {
            // A class whose icon comes from the program's folders counts as the program's, just
            // like one it opens.
            AddUnique(classNames, owner);
            RecordKey(JoinParts(parts, ownerEnd));
            continue;
        }
        kept.push_back(hit);
        hit = nullptr;
    }
    FreeFoundRegList(hits);
}

// Finds extensions that point to the collected class names, by their default value or, under the
// machine root only, by their list of further programs. It needs classNames filled by Classify.
void ClassesScan::ExtensionsOf(const Root& root, bool machine)
{
    if (!Usable(root))
        return;
    HKEY classes = nullptr;
    if (RegOpenKeyExW(root.key, L"SOFTWARE\\Classes", 0, access, &classes) != ERROR_SUCCESS)
        return;
    wchar_t name[261];
    for (DWORD index = 0;; ++index)
    {
        if (Cancelled())
            break;
        // Set again in each round, because the call replaces it with the length of the name it
        // returned.
        DWORD nameChars = 261;
        LONG result = RegEnumKeyExW(classes, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // Extension keys start with a dot; the other subkeys are classes and are handled
        // elsewhere.
        if (result != ERROR_SUCCESS || name[0] != L'.')
            continue;
        const std::wstring extension = std::wstring(L"SOFTWARE\\Classes\\") + name;
        std::wstring progId;
        ReadIdentifier(root.key, extension, nullptr, access, progId);
        // The default value names the class that handles the extension. If that class is one of
        // the program's, the extension key is recorded and its OpenWithProgIds list needs no look.
        if (!progId.empty() && StringArrayContainsNoCase(classNames, progId.c_str()))
        {
            RecordKey(root.prefix + extension);
            std::wstring contentType;
            if (f.ScanMode == SCAN_MODE_ADVANCED &&
                ReadIdentifier(root.key, extension, L"Content Type", access, contentType))
            {
                // Content types are shared by every program that handles
                // them: only the type's pointer back to this extension goes.
                const std::wstring mime = L"SOFTWARE\\Classes\\MIME\\Database\\Content Type\\" + contentType;
                std::wstring typeExtension;
                if (ReadIdentifier(root.key, mime, L"Extension", access, typeExtension) &&
                    StrCmpIW(typeExtension.c_str(), name) == 0)
                {
                    // The size counts bytes and includes the terminator, so .foo gives (4 + 1) * 2
                    // = 10.
                    const DWORD bytes = static_cast<DWORD>((typeExtension.size() + 1) * sizeof(wchar_t));
                    ResultLockGuard lock(f);
                    f.ResultTree->AddValue((root.prefix + mime).c_str(), L"Extension", REG_SZ,
                                           reinterpret_cast<const BYTE*>(typeExtension.c_str()), bytes, view);
                }
            }
            continue;
        }
        if (!machine)
            continue;
        HKEY openWith = nullptr, extensionKey = nullptr;
        if (RegOpenKeyExW(root.key, (extension + L"\\OpenWithProgIds").c_str(), 0, access, &openWith) != ERROR_SUCCESS)
            continue;
        DWORD values = 0, longestName = 0, extensionSubkeys = 0, extensionValues = 0;
        RegQueryInfoKeyW(openWith, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                         nullptr, nullptr, nullptr);
        if (RegOpenKeyExW(root.key, extension.c_str(), 0, access, &extensionKey) == ERROR_SUCCESS)
        {
            RegQueryInfoKeyW(extensionKey, nullptr, nullptr, nullptr, &extensionSubkeys, nullptr, nullptr,
                             &extensionValues, nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(extensionKey);
        }
        // The reported longest name leaves out the terminator, so the buffer must be larger than
        // that.
        std::vector<wchar_t> valueName(longestName + 2);
        for (DWORD v = 0; v < values; ++v)
        {
            // The size of the buffer is given anew for each value, because the call overwrites it.
            // Only the name is matched, as this key lists classes by value name.
            DWORD chars = static_cast<DWORD>(valueName.size()), type = 0, size = 0;
            if (RegEnumValueW(openWith, v, valueName.data(), &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                continue;
            if (!StringArrayContainsNoCase(classNames, valueName.data()))
                continue;
            // The extension goes whole only when the program's entry is all it
            // holds: one that names its own class or content type (.txt and
            // txtfile) is Windows' or another program's.
            if (values == 1 && extensionSubkeys == 1 && extensionValues == 0)
            {
                RecordKey(root.prefix + extension);
                continue;
            }
            std::vector<BYTE> data(size + 4, 0);
            DWORD dataSize = size;
            RegQueryValueExW(openWith, valueName.data(), nullptr, &type, data.data(), &dataSize);
            ResultLockGuard lock(f);
            f.ResultTree->AddValue((root.prefix + extension + L"\\OpenWithProgIds").c_str(), valueName.data(),
                                   static_cast<LONG>(type), data.data(), dataSize, view);
        }
        RegCloseKey(openWith);
    }
    RegCloseKey(classes);
}

// Returns FALSE only when a stop was requested. The records are searched first, since they do not
// depend on the class names.
BOOL ClassesScan::RecordsAndExtensions()
{
    NameList recordNames = spellings;
    AppendSlashVariants(recordNames);
    FoundRegList records;
    ToList(Machine(), L"SOFTWARE\\Classes\\Record", recordNames, D, 0, nullptr, records, -1);
    for (FoundRegData* hit : records)
    {
        NameList parts = SplitPath(hit->KeyPath);
        // Part 5 is the record's own key below Record, so six parts take that key whole, however
        // deep the hit lies.
        if (parts.size() > 5)
            RecordKey(JoinParts(parts, 6));
    }
    FreeFoundRegList(records);
    // Extensions are matched against class names alone, so without any there is nothing to look
    // for.
    if (classNames.empty())
        return TRUE;
    ExtensionsOf(User(), false);
    if (Cancelled())
        return FALSE;
    ExtensionsOf(Machine(), true);
    return !Cancelled();
}

// Decides the hits Classify left open, and frees the list. It runs after the classes and
// extensions are recorded, so that IsCovered can see them.
void ClassesScan::RecordKeptHits(FoundRegList& kept)
{
    for (FoundRegData* hit : kept)
    {
        NameList parts = SplitPath(hit->KeyPath);
        const size_t classIndex = 4 + Offset(*hit);
        HKEY root = nullptr;
        std::wstring classKey;
        // The class key is opened where the hit was found: that is the key
        // which would be deleted whole.
        if (parts.size() > classIndex && Locate(parts, classIndex + 1, root, classKey))
        {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, classKey.c_str(), 0, access, &key) == ERROR_SUCCESS)
            {
                DWORD subkeys = 0, values = 0;
                RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                 nullptr, nullptr);
                RegCloseKey(key);
                // An extension key goes whole only when the matching value
                // is all it holds; otherwise it serves other programs too.
                if (parts[classIndex][0] == L'.' && subkeys == 0 && values <= 1)
                {
                    RecordKey(JoinParts(parts, classIndex + 1));
                    continue;
                }
            }
        }
        // A value below a key that goes whole needs no entry of its own.
        if (!IsCovered(hit->KeyPath))
            RecordValue(*hit);
    }
    FreeFoundRegList(kept);
}

void ClassesScan::FollowClass(const Root& root, const std::wstring& followBase, const std::wstring& clsid)
{
    const std::wstring classKey = followBase + L"CLSID\\" + clsid;
    // An identifier may point to a key that does not exist, so the key is opened once before it is
    // recorded.
    auto recordIfPresent = [&](const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root.key, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
            return;
        RegCloseKey(key);
        RecordKey(root.prefix + path);
    };
    std::wstring id;
    if (ReadIdentifier(root.key, classKey, L"AppID", access, id))
    {
        // Kept even if the AppID key is absent, because References searches the AppID branch for
        // other keys that name it.
        AddUnique(appIds, id);
        recordIfPresent(followBase + L"AppID\\" + id);
    }
    if (ReadIdentifier(root.key, classKey + L"\\ProgID", nullptr, access, id))
    {
        AddUnique(progIds, id);
        recordIfPresent(followBase + id);
    }
    if (ReadIdentifier(root.key, classKey + L"\\VersionIndependentProgID", nullptr, access, id))
    {
        AddUnique(independentProgIds, id);
        recordIfPresent(followBase + id);
    }
    if (ReadIdentifier(root.key, classKey + L"\\TypeLib", nullptr, access, id))
    {
        AddUnique(typeLibs, id);
        recordIfPresent(followBase + L"TypeLib\\" + id);
    }
}

// Finds classes by the program's folders under both roots. A hit in a server key takes the class
// whole and follows its identifiers, while another hit is recorded as a value. The identifiers
// gathered in clsids are what References searches for.
void ClassesScan::ComClasses(const std::wstring& clsidKey, const std::wstring& followBase, bool repeat64)
{
    FoundRegList hits;
    ToList(User(), clsidKey, spellings, N | D, 0, nullptr, hits);
    ToList(Machine(), clsidKey, spellings, N | D, 0, nullptr, hits);
    BOOL wow64 = FALSE;
    // Applies only to a 32-bit process on 64-bit Windows with a 32-bit program, whose normal
    // search sees just the 32-bit view.
    if (repeat64 && !f.Is64Bit && IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
    {
        FoundRegList native;
        ToList(User(), clsidKey, spellings, N | D, 0, nullptr, native, 30, TRUE);
        ToList(Machine(), clsidKey, spellings, N | D, 0, nullptr, native, 30, TRUE);
        for (FoundRegData* hit : native)
        {
            NameList parts = SplitPath(hit->KeyPath);
            for (size_t i = 0; i + 1 < parts.size(); ++i)
            {
                if (!Same(parts[i], L"CLSID"))
                    continue;
                ResultLockGuard lock(f);
                if (IsServerHit(parts, i))
                {
                    AddUnique(clsids, parts[i + 1]);
                    // Recorded directly and not through RecordKey, which would attach the 32-bit
                    // view. FollowClass is not run on these classes, as its reads use the 32-bit
                    // view too, but their identifiers still reach References.
                    f.ResultTree->AddKey(JoinParts(parts, i + 2).c_str(), REG_VIEW_64);
                }
                else
                {
                    f.ResultTree->AddValue(hit->KeyPath.c_str(), hit->ValueName.c_str(), hit->Type, hit->Data.data(),
                                           static_cast<DWORD>(hit->DataSize), REG_VIEW_64);
                }
                break;
            }
        }
        FreeFoundRegList(native);
    }
    for (FoundRegData* hit : hits)
    {
        NameList parts = SplitPath(hit->KeyPath);
        // Zero stands for not found, which is unambiguous because the search starts at part 2. The
        // limit i + 1 leaves out hits on the CLSID key itself, which name no class.
        size_t at = 0;
        for (size_t i = 2; i + 1 < parts.size() && !at; ++i)
            if (Same(parts[i], L"CLSID"))
                at = i;
        if (!at)
            continue;
        const std::wstring clsid = parts[at + 1];
        const std::wstring clsidPath = JoinParts(parts, at + 2);
        // Only a server in the program's folders makes the class the
        // program's; any other matching value of a class (a system class
        // that merely mentions the program) is that value alone.
        if (!IsServerHit(parts, at))
        {
            RecordValue(*hit);
            continue;
        }
        if (!StringArrayContainsNoCase(clsids, clsid.c_str()))
        {
            clsids.push_back(clsid);
            ResultLockGuard lock(f);
            f.ResultTree->AddKey(clsidPath.c_str(), view);
        }
        RecordKey(clsidPath);
        // Runs for a known identifier as well, since the same class can be registered under both
        // the user and the machine root.
        FollowClass(RootOf(parts), followBase, clsid);
    }
    FreeFoundRegList(hits);
}

// Searches the shared branches for the identifiers ComClasses collected, so it must come last.
// Returns FALSE when stopped between searches; what was recorded by then stays.
BOOL ClassesScan::References()
{
    FoundRegList typeLibHits;
    const NameList withBackslashes = WithTrailingBackslashes(spellings);
    for (const Root& root : {User(), Machine()})
        ToList(root, L"SOFTWARE\\Classes\\TypeLib", withBackslashes, D, 0, nullptr, typeLibHits);
    for (FoundRegData* hit : typeLibHits)
    {
        NameList parts = SplitPath(hit->KeyPath);
        for (size_t i = 2; i + 1 < parts.size(); ++i)
        {
            if (!Same(parts[i], L"TypeLib"))
                continue;
            if (!StringArrayContainsNoCase(typeLibs, parts[i + 1].c_str()))
            {
                typeLibs.push_back(parts[i + 1]);
                // A hit lies below the library's version and platform keys. Cutting after the part
                // that follows TypeLib records the library's own key.
                RecordKey(JoinParts(parts, i + 2));
            }
            break;
        }
    }
    FreeFoundRegList(typeLibHits);

    struct Reference
    {
        bool user;
        const wchar_t* key;
        int exact;
        const NameList* skip;
    };
    // Under Classes only exact matches of an identifier count; the other branches use the looser
    // match.
    const Reference references[] = {
        {true, L"SOFTWARE\\Classes", 1, &kClassSkipList},
        {false, L"SOFTWARE\\Classes", 1, &kClassSkipList},
        {true, L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext", 0, &kClassSkipList},
        {false, L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext", 0, &kClassSkipList},
        {false, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects", 0, &kClassSkipList},
        {false, L"SOFTWARE\\Microsoft\\Internet Explorer\\Extensions", 0, nullptr},
        {true, L"SOFTWARE\\Microsoft\\Internet Explorer\\Extensions", 0, nullptr},
        {false, L"SOFTWARE\\Microsoft\\Internet Explorer\\Explorer Bars", 0, nullptr},
        {true, L"SOFTWARE\\Microsoft\\Internet Explorer\\Explorer Bars", 0, nullptr},
        {false, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace", 0, nullptr},
    };
    // A value of a searched key itself does not make that key the program's.
    auto recordHolders = [&](FoundRegList& hits, const NameList& starts) {
        for (FoundRegData* hit : hits)
            if (!StringArrayContainsNoCase(starts, hit->KeyPath.c_str()))
                RecordKey(hit->KeyPath);
        FreeFoundRegList(hits);
    };
    {
        FoundRegList hits;
        NameList starts;
        // All hits go into one list, so starts must hold every searched key before recordHolders
        // compares them. A key listed there is shared by many programs and is never recorded
        // itself.
        for (const Reference& r : references)
            starts.push_back(ToList(r.user ? User() : Machine(), r.key, clsids, K | N | D, r.exact, r.skip, hits));
        recordHolders(hits, starts);
    }
    if (Cancelled())
        return FALSE;
    ToTree(Machine(), L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions", clsids, N, 0);
    // These keys list the extensions of many programs side by side. ToTree is used so that the key
    // holding a match is not recorded whole, as recordHolders would do.
    for (const Root& root : {Machine(), User()})
        ToTree(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions", clsids, K | N | D, 1);
    for (const Root& root : {Machine(), User()})
        ToTree(root, L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", clsids, K | N | D, 1);
    {
        FoundRegList hits;
        NameList starts;
        // An executable can have a key of its own under AppID, with a value naming the identifier.
        // This finds such keys by that value.
        for (const Root& root : {User(), Machine()})
            starts.push_back(ToList(root, L"SOFTWARE\\Classes\\AppID", appIds, D, 1, nullptr, hits));
        recordHolders(hits, starts);
    }
    if (Cancelled())
        return FALSE;
    typeLibs = clsids;
    for (const wchar_t* interfaces : {L"SOFTWARE\\Classes\\Interface", L"SOFTWARE\\Classes\\WOW6432Node\\Interface"})
    {
        FoundRegList hits;
        for (const Root& root : {User(), Machine()})
            ToList(root, interfaces, typeLibs, D, 1, nullptr, hits);
        for (FoundRegData* hit : hits)
        {
            NameList parts = SplitPath(hit->KeyPath);
            for (size_t i = 2; i + 1 < parts.size(); ++i)
            {
                if (Same(parts[i], L"Interface"))
                {
                    // The match often sits in a subkey such as ProxyStubClsid32, so the path is
                    // cut back to the interface's own key. Interface is looked up by name because
                    // WOW6432Node shifts its index by one.
                    RecordKey(JoinParts(parts, i + 2));
                    break;
                }
            }
        }
        FreeFoundRegList(hits);
        if (Cancelled())
            return FALSE;
    }
    return TRUE;
}

// The order matters: Classify supplies the class names for the extensions, both must be recorded
// before the kept hits are judged, and the COM classes supply the identifiers for References.
// Returns FALSE as soon as a stop is seen.
BOOL ClassesScan::Run()
{
    spellings = f.CopyProgramFolderSpellings();
    if (!spellings.empty())
    {
        FoundRegList hits;
        ToList(Machine(), L"SOFTWARE\\Classes", spellings, N | D, 0, &kClassSkipList, hits);
        // The program's names must match exactly here, as a short name could turn up inside
        // unrelated values. Folder paths are distinct enough for the looser match above.
        ToList(Machine(), L"SOFTWARE\\Classes", f.SearchNames, N | D, 1, &kClassSkipList, hits);
        MachineApplications();
        ToList(User(), L"SOFTWARE\\Classes", spellings, N | D, 0, &kClassSkipList, hits);
        // The user's application entries join the common list and are sorted by Classify, whereas
        // the machine's were handled by MachineApplications.
        ToList(User(), L"SOFTWARE\\Classes\\Applications", spellings, N | D, 0, nullptr, hits);
        ToList(User(), L"SOFTWARE\\Classes", f.SearchNames, N | D, 1, &kClassSkipList, hits);
        // Before Classify, which frees the hits.
        f.ScanFileAssociations(hits, view, access);
        FoundRegList kept;
        Classify(hits, kept);
        if (Cancelled() || !RecordsAndExtensions())
        {
            // RecordKeptHits would free this list, but it is not reached on this way out.
            FreeFoundRegList(kept);
            return FALSE;
        }
        RecordKeptHits(kept);
        // The three calls cover the places where classes are registered, including both positions
        // of WOW6432Node. Only this first one repeats its search in the 64-bit view.
        ComClasses(L"SOFTWARE\\Classes\\CLSID", L"Software\\Classes\\", true);
        if (Cancelled())
            return FALSE;
        ComClasses(L"SOFTWARE\\WOW6432Node\\Classes\\CLSID", L"Software\\WOW6432Node\\Classes\\", false);
        if (Cancelled())
            return FALSE;
        ComClasses(L"SOFTWARE\\Classes\\WOW6432Node\\CLSID", L"Software\\Classes\\WOW6432Node\\", false);
        if (Cancelled() || !References())
            return FALSE;
    }
    // Windows caches display names here in values named after the program files, so only value
    // names are matched. This runs even when there are no folder spellings, and ToTree returns at
    // once if the folder list is empty.
    ToTree(User(), L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache",
           f.CopyProgramFolders(), N, 0, 1);
    return TRUE;
}

} // namespace

void ZNTrackFinder::ScanClasses()
{
    // The result is not needed: a stopped run leaves what it has already recorded in the result
    // tree.
    ClassesScan(*this).Run();
}
