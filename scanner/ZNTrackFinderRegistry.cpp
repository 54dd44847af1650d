// The registry walks of the scan: match key names, value names and value data
// below a start key against a list of names and record each hit in the result
// tree or in a hit list.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <cwchar>
#include <memory>

#include "core/CRegistry.h"
#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

// Walks the registry below a start key and records what matches, either in the shared result tree
// or in a hit list that the caller owns. The search entry points bundle their arguments into one
// WalkContext and hand it to the recursive WalkRegistry; the AsUser variants first swap
// HKEY_CURRENT_USER for the hive of the session's user. A second recursion,
// SearchRegistryWordPath, judges a key by how many words its whole path covers. Both recursions
// work in the caller's path buffers: a component is appended before a subkey is handled and cut
// off afterwards, so the buffer names the key in hand. The result tree is changed under
// ResultLockGuard, taken for a single hit and not held while the registry is read.
constexpr DWORD kSubkeyNameChars = 260;
// The redirected start path of the session user's hive.
constexpr size_t kRedirectedPathChars = 512;

REGSAM ViewFlag(BOOL view64)
{
    // One of the two flags is given explicitly, so the view that is opened does not depend on
    // whether this process is 32-bit or 64-bit.
    return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// Appends "\" + name to the path when it fits; the length before, or npos.
size_t AppendComponent(wchar_t* path, LPCWSTR name)
{
    size_t length = wcslen(path);
    size_t nameLength = wcslen(name);
    // The two extra characters are the backslash and the terminator: a path of 10 and a name of 5
    // need 17. The limit is TreePathChars for every caller, so each buffer passed in must be at
    // least that large. On failure the path is left untouched.
    if (length + 1 + nameLength + 1 > TreePathChars)
        return static_cast<size_t>(-1);
    path[length] = L'\\';
    wmemcpy(path + length + 1, name, nameLength + 1);
    // The old length is the undo value: the caller writes a zero at this index to take the
    // component off again.
    return length;
}

std::wstring ExpandedText(const wchar_t* text)
{
    std::vector<wchar_t> buffer(512);
    DWORD needed = ExpandEnvironmentStringsW(text, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The returned count includes the terminator, so a count equal to the buffer size still fits;
    // only a larger one needs the second call.
    if (needed > buffer.size())
    {
        buffer.resize(needed);
        needed = ExpandEnvironmentStringsW(text, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    // When the expansion fails, or the result has outgrown the buffer once more between the two
    // calls, the text is matched unexpanded instead of being dropped.
    if (needed == 0 || needed > buffer.size())
        return text;
    return buffer.data();
}

} // namespace

// What stays the same through a whole walk, so that the recursion passes only what changes per
// level. It holds references to the caller's names, options and hit counter and must not outlive
// them.
struct ZNTrackFinder::WalkContext
{
    const NameList& names;
    NameMatcher matcher;
    const RegistrySearch& search;
    // The two entry points set either the tree or the list and leave the other null; a set tree
    // takes precedence when a hit is recorded.
    ZNRegTree* tree;
    FoundRegList* list;
    // Being a reference, the counter can be raised through the const context, and it adds up the
    // hits of all levels.
    int& hits;
    // The length of the start key's tree path.
    size_t startLength;
};

namespace {

// TRUE when the tree path's characters from startLength to endLength hold a
// level, WOW6432Node not counted.
bool HasLevelBelowStart(const wchar_t* treePath, size_t startLength, size_t endLength)
{
    const wchar_t* p = treePath + startLength;
    const wchar_t* last = treePath + endLength;
    while (p < last)
    {
        while (p < last && *p == L'\\')
            ++p;
        const wchar_t* end = p;
        while (end < last && *end != L'\\')
            ++end;
        // The 11 is the length of WOW6432Node. With a start key of SOFTWARE, the stretch
        // "\WOW6432Node" gives no level, while "\WOW6432Node\Vendor" gives one, so both registry
        // views are judged alike.
        if (end > p && !(end - p == 11 && _wcsnicmp(p, L"WOW6432Node", 11) == 0))
            return true;
        p = end;
    }
    return false;
}

} // namespace

// The list owns its entries as raw pointers created during the walk, so whoever passed the list in
// has to call this once done with the hits. Clearing it makes a second call harmless.
void FreeFoundRegList(FoundRegList& list)
{
    for (FoundRegData* data : list)
        delete data;
    list.clear();
}

void AppendMultiStringEntries(const wchar_t* data, DWORD byteCount, NameList& out)
{
    if (!data)
        return;
    // An odd last byte is dropped by the division, so no half character is read.
    const DWORD units = byteCount / sizeof(wchar_t);
    DWORD pos = 0;
    while (pos < units)
    {
        DWORD end = pos;
        while (end < units && data[end])
            ++end;
        // An empty string is skipped and does not end the list. The 8 units of ab, 0, 0, cd, 0, 0
        // give "ab" and "cd". A last string without a terminator is taken up to the end of the
        // data.
        if (end > pos)
            out.push_back(std::wstring(data + pos, end - pos));
        pos = end + 1;
    }
}

void RemoveLastPathComponent(wchar_t* path)
{
    if (!path)
        return;
    size_t length = wcslen(path);
    // A trailing backslash goes first, so that "A\B\" becomes "A" and not "A\B". A path with a
    // single component becomes empty.
    if (length && path[length - 1] == L'\\')
        path[--length] = 0;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        *slash = 0;
    else
        path[0] = 0;
}

BOOL IsHkeyUsersPath(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    std::wstring text = path;
    size_t start = 0;
    // Only the first two components are looked at, so both "HKEY_USERS\..." and
    // "REGISTRY\HKEY_USERS\..." qualify, while a key of that name deeper down does not. Callers
    // use the answer to allow for the extra SID component in such paths. The comparison is
    // case-sensitive.
    for (int component = 0; component < 2; ++component)
    {
        size_t end = text.find(L'\\', start);
        std::wstring part = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part == L"HKEY_USERS")
            return TRUE;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return FALSE;
}

void ZNTrackFinder::RecordValue(const WalkContext& walk, LPCWSTR keyName, const wchar_t* treePath,
                                LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size)
{
    ++walk.hits;
    if (walk.tree)
    {
        ResultLockGuard lock(*this);
        walk.tree->AddValue(treePath, valueName, static_cast<LONG>(type), data, size,
                            walk.search.view64 ? REG_VIEW_64 : REG_VIEW_32);
        return;
    }
    auto* hit = new FoundRegData;
    // This is the name the key was opened by: the whole start path for the start key, a single
    // component for the keys below it.
    hit->KeyName = keyName ? keyName : L"";
    hit->KeyPath = treePath;
    hit->ValueName = valueName;
    hit->Type = static_cast<LONG>(type);
    // The bytes are copied because the walk reuses its data buffer for the next value.
    hit->Data.assign(data, data + size);
    hit->DataSize = static_cast<LONG>(size);
    walk.list->push_back(hit);
}

BOOL ZNTrackFinder::WalkRegistry(const WalkContext& walk, HKEY root, LPCWSTR subKey, wchar_t* treePath, int depth,
                                 int remaining, BOOL noDataMatch)
{
    const RegistrySearch& search = walk.search;
    if ((!walk.tree && !walk.list) || walk.names.empty() || IsStopRequested())
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | ViewFlag(search.view64), &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD subkeyCount = 0, valueCount = 0, longestValueName = 0, longestValueData = 0;
    // The counts and sizes start at zero, so if this query fails both loops below are passed over.
    // The longest name is given in characters without its terminator, the longest data in bytes.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr, &valueCount, &longestValueName,
                     &longestValueData, nullptr, nullptr);
    // Every return after the key has opened goes through here, so the handle is closed on each way
    // out.
    auto finish = [key](BOOL result) {
        RegCloseKey(key);
        return result;
    };

    if ((search.matchValueNames || search.matchValueData) && valueCount > 0)
    {
        std::vector<wchar_t> name(longestValueName + 1);
        // Room for the two terminators that string data may lack.
        std::vector<BYTE> data(longestValueData + 4);
        for (DWORD index = 0; index < valueCount; ++index)
        {
            if (IsStopRequested())
                return finish(FALSE);
            // An exhausted hit limit is a normal end and gives TRUE; a stop request gives FALSE.
            if (remaining == 0)
                return finish(TRUE);
            DWORD nameChars = static_cast<DWORD>(name.size()), type = 0;
            // Both lengths are set anew on each pass because RegEnumValueW overwrites them with
            // the actual ones; otherwise a short value would make the next, longer one fail. The
            // size offered leaves out the 4 spare bytes, which stay free for terminators.
            DWORD size = longestValueData;
            if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size) !=
                ERROR_SUCCESS)
                continue;
            // Names of one or two characters, and the unnamed default value, are not matched by
            // name, but their data can still match below. A value that matches by name is recorded
            // once and its data is not examined.
            if (search.matchValueNames && nameChars > 2 && walk.matcher.Matches(name.data(), nameChars))
            {
                RecordValue(walk, subKey, treePath, name.data(), type, data.data(), size);
                --remaining;
                continue;
            }
            // noDataMatch covers the start key only, since the recursion below passes FALSE for
            // it.
            if (!search.matchValueData || size == 0 || noDataMatch ||
                (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
                continue;
            // String data is taken up to its last whole UTF-16 unit; a missing
            // terminator is added (two for a multi-string), and the value is
            // recorded with the data so completed. A single byte holds no text.
            const DWORD whole = size & ~1u;
            if (whole == 0)
                continue;
            const bool terminated = data[whole - 1] == 0 && data[whole - 2] == 0;
            // "abc" stored as 6 bytes without a terminator becomes 8 bytes, or 10 as a
            // multi-string; stored as 8 bytes with its terminator it stays at 8.
            const DWORD workedSize = terminated ? size : whole + (type == REG_MULTI_SZ ? 4 : 2);
            // The buffer may still hold the tail of an earlier, longer value, and this keeps it
            // from being read as part of the text. The 4 bytes fit because the buffer was made
            // that much larger than the longest data.
            memset(data.data() + whole, 0, 4);
            const auto* text = reinterpret_cast<const wchar_t*>(data.data());
            if (type == REG_SZ || type == REG_EXPAND_SZ)
            {
                // Two bytes are just the terminator of an empty string, which has nothing to
                // match.
                if (workedSize < 3)
                    continue;
                // Expansion lets data such as "%ProgramFiles%\Vendor" match by the folder it
                // stands for. The value is still recorded with its unexpanded data.
                BOOL match = type == REG_SZ ? walk.matcher.Matches(text)
                                            : walk.matcher.Matches(ExpandedText(text).c_str());
                if (match)
                {
                    RecordValue(walk, subKey, treePath, name.data(), type, data.data(), workedSize);
                    --remaining;
                }
                continue;
            }
            NameList strings;
            AppendMultiStringEntries(text, workedSize, strings);
            for (const std::wstring& entry : strings)
            {
                if (remaining == 0)
                    break;
                if (!walk.matcher.Matches(entry.c_str(), entry.size()))
                    continue;
                // Each matching string is a hit of its own, so a value with two matching strings
                // is recorded twice and uses up two of the remaining hits.
                RecordValue(walk, subKey, treePath, name.data(), type, data.data(), workedSize);
                --remaining;
            }
        }
    }

    // A depth of 0 means that this key's values were read but its subkeys are left alone.
    if (subkeyCount == 0 || depth == 0)
        return finish(TRUE);
    wchar_t subkeyName[kSubkeyNameChars + 1];
    for (DWORD index = 0; index < subkeyCount; ++index)
    {
        if (IsStopRequested())
            return finish(FALSE);
        if (remaining == 0)
            return finish(TRUE);
        // Reset on each pass, as RegEnumKeyExW replaces it with the length of the name just read.
        // Registry key names have at most 255 characters, so the buffer holds them all.
        DWORD nameChars = kSubkeyNameChars;
        if (RegEnumKeyExW(key, index, subkeyName, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        // The check comes before any matching, so a skipped subkey is left out with everything
        // below it, even if its own name would match.
        if (search.skippedSubkeys && IsNameInList(subkeyName, search.skippedSubkeys, TRUE))
            continue;
        // The name is appended before matching because a hit is recorded with its full path. A
        // subkey whose path would not fit is passed over with all that lies below it.
        size_t previousLength = AppendComponent(treePath, subkeyName);
        if (previousLength == static_cast<size_t>(-1))
            continue;
        // A matching key stands for its whole subtree: the walk does not go into it, so nothing
        // below it is reported separately.
        if (search.matchKeyNames && walk.matcher.Matches(subkeyName, nameChars))
        {
            ++walk.hits;
            --remaining;
            if (walk.tree)
            {
                ResultLockGuard lock(*this);
                walk.tree->AddKey(treePath, search.view64 ? REG_VIEW_64 : REG_VIEW_32);
            }
            else
            {
                auto* hit = new FoundRegData;
                // For a key hit, KeyName is the parent that was being read, while KeyPath already
                // includes the matched subkey.
                hit->KeyName = subKey ? subKey : L"";
                hit->KeyPath = treePath;
                walk.list->push_back(hit);
            }
        }
        else if (!search.skipGenericLevels || !IsGenericLevelName(subkeyName) ||
                 !HasLevelBelowStart(treePath, walk.startLength, previousLength))
        {
            // A generic name directly below the start key is still entered, but below a vendor's
            // key, for example, it is not when skipGenericLevels is set. A negative depth is
            // passed on unchanged and so sets no limit. The result is ignored so that a subkey
            // that does not open does not end the walk through its siblings.
            WalkRegistry(walk, key, subkeyName, treePath, depth < 0 ? depth : depth - 1, remaining, FALSE);
        }
        // Without this cut the next sibling would be appended below this subkey.
        treePath[previousLength] = 0;
    }
    return finish(TRUE);
}

BOOL ZNTrackFinder::SearchRegistry(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                   ZNRegTree* tree, int& hits, const RegistrySearch& search)
{
    if (!tree)
        return FALSE;
    // The start length is measured here, before the walk appends anything to treePath, and is what
    // HasLevelBelowStart later counts from.
    WalkContext walk{names, NameMatcher(names, search.exact), search, tree, nullptr, hits, wcslen(treePath)};
    return WalkRegistry(walk, root, subKey, treePath, search.depth, search.maxHits, FALSE);
}

BOOL ZNTrackFinder::SearchRegistryToList(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                         FoundRegList* list, int& hits, const RegistrySearch& search,
                                         BOOL noDataMatch)
{
    if (!list)
        return FALSE;
    WalkContext walk{names, NameMatcher(names, search.exact), search, nullptr, list, hits, wcslen(treePath)};
    return WalkRegistry(walk, root, subKey, treePath, search.depth, search.maxHits, noDataMatch);
}

BOOL ZNTrackFinder::RedirectToSessionUserHive(wchar_t* treePath, size_t treePathChars, CRegistry& userKey,
                                              LPCWSTR subKey)
{
    std::wstring sid;
    if (!scandeps::GetSessionUserSidCached(sid) || sid.empty())
    {
        scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Session user's hive not found, Last Error %d",
                           GetLastError());
        return FALSE;
    }
    // The walks only read: a hive that refuses writing is searched all the same.
    if (!userKey.Open(sid.c_str(), KEY_READ))
    {
        scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Session user's hive not opened, Last Error %d",
                           static_cast<DWORD>(userKey.GetErrorCode()));
        return FALSE;
    }
    if (treePath && subKey)
    {
        // The path is rewritten to begin with "REGISTRY\HKEY_USERS\<sid>\", so that recorded hits
        // name the hive they were really read from and can be opened again by that path.
        std::wstring redirected = L"REGISTRY\\HKEY_USERS\\" + sid + L"\\" + subKey;
        // A start path beyond the redirection buffer is not searched at all,
        // rather than searched cut short.
        if (redirected.size() >= kRedirectedPathChars || redirected.size() >= treePathChars)
        {
            scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Session user's key path too long: %d characters",
                               static_cast<DWORD>(redirected.size()));
            userKey.Close();
            // The result is TRUE although the key has been closed, so it does not by itself mean
            // that a hive is open. The caller has to test the key handle as well, as WalkAsUser
            // does.
            return TRUE;
        }
        wcscpy(treePath, redirected.c_str());
    }
    return TRUE;
}

template <typename Walk>
BOOL ZNTrackFinder::WalkAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, Walk walk)
{
    // Other hives, and our own HKEY_CURRENT_USER when this process runs as the session's user, are
    // walked as given, with treePath left as the caller filled it.
    if (root != HKEY_CURRENT_USER || IsSessionUser)
        return walk(root);
    // Our own HKEY_CURRENT_USER belongs to another account than the session's
    // user: without that user's hive there is nothing to search.
    CRegistry userKey(HKEY_USERS);
    if (!RedirectToSessionUserHive(treePath, TreePathChars, userKey, subKey) || !userKey.GetKeyHandle())
        return FALSE;
    // The walk has to start after the redirection, because it measures treePath on entry. The
    // subKey stays the same, as it is now opened relative to the user's hive.
    return walk(userKey.GetKeyHandle());
}

BOOL ZNTrackFinder::SearchRegistryAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                         ZNRegTree* tree, int& hits, const RegistrySearch& search)
{
    return WalkAsUser(root, subKey, treePath, [&](HKEY start) {
        return SearchRegistry(start, subKey, treePath, names, tree, hits, search);
    });
}

BOOL ZNTrackFinder::SearchRegistryToListAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                               FoundRegList* list, int& hits, const RegistrySearch& search,
                                               BOOL noDataMatch)
{
    return WalkAsUser(root, subKey, treePath, [&](HKEY start) {
        return SearchRegistryToList(start, subKey, treePath, names, list, hits, search, noDataMatch);
    });
}

void ZNTrackFinder::MarkFoundKey(const std::wstring& treePath, LONG view)
{
    ResultLockGuard lock(*this);
    ZNRegNode* node = ResultTree->AddPath(treePath.c_str());
    if (!node)
        return;
    // View and state are set under the same lock as the lookup, so another thread that takes the
    // lock does not find the key marked with a stale view.
    node->m_view = view;
    node->m_state = ZNRegNode::kStateFound;
}

namespace {

// How many components of the plain path take a word out of a copy of words.
int CountWordComponents(const wchar_t* plainPath, const NameList& words)
{
    // The copy lets each word count once only. With the words Vendor and Tool,
    // "\Vendor\Vendor\Tool" gives 2, not 3.
    NameList remaining = words;
    int removed = 0;
    const wchar_t* p = plainPath;
    while (*p)
    {
        const wchar_t* end = wcschr(p, L'\\');
        size_t length = end ? static_cast<size_t>(end - p) : wcslen(p);
        // The plain path may begin with a backslash, since appending to an empty buffer puts one
        // there; the empty component this makes is skipped.
        if (length)
        {
            std::wstring component(p, length);
            for (auto it = remaining.begin(); it != remaining.end(); ++it)
            {
                if (StrCmpIW(it->c_str(), component.c_str()) == 0)
                {
                    remaining.erase(it);
                    ++removed;
                    break;
                }
            }
        }
        if (!end)
            break;
        p = end + 1;
    }
    return removed;
}

} // namespace

BOOL ZNTrackFinder::SearchRegistryWordPath(HKEY root, LPCWSTR subKey, wchar_t* treePath, wchar_t* plainPath,
                                           const NameList& words, ZNRegTree* tree, int& hits, int requiredCount,
                                           const NameList* skippedSubkeys, BOOL view64, int depth, int maxHits)
{
    if (!tree || words.empty() || IsStopRequested())
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | ViewFlag(view64), &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD subkeyCount = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    wchar_t name[kSubkeyNameChars + 1];
    // A depth of 0 ends the loop before the first subkey, and a negative one sets no limit.
    for (DWORD index = 0; depth != 0 && index < subkeyCount && maxHits != 0; ++index)
    {
        if (IsStopRequested())
        {
            RegCloseKey(key);
            return FALSE;
        }
        DWORD nameChars = kSubkeyNameChars;
        if (RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        if (skippedSubkeys && IsNameInList(name, skippedSubkeys, TRUE))
            continue;
        size_t treeLength = AppendComponent(treePath, name);
        if (treeLength == static_cast<size_t>(-1))
            continue;
        size_t plainLength = AppendComponent(plainPath, name);
        if (plainLength == static_cast<size_t>(-1))
        {
            // Both paths must stay in step, so the component already added to the tree path is
            // taken back before the subkey is skipped.
            treePath[treeLength] = 0;
            continue;
        }
        // The words may stand at any level and in any order: with two required, both Vendor\Tool
        // and Tool\Vendor match once the second key is reached. A match is not searched further
        // down; anything short of the count is.
        if (CountWordComponents(plainPath, words) >= requiredCount)
        {
            ++hits;
            --maxHits;
            ResultLockGuard lock(*this);
            tree->AddKey(treePath, view64 ? REG_VIEW_64 : REG_VIEW_32);
        }
        else
        {
            SearchRegistryWordPath(key, name, treePath, plainPath, words, tree, hits, requiredCount, skippedSubkeys,
                                   view64, depth < 0 ? depth : depth - 1, maxHits);
        }
        treePath[treeLength] = 0;
        plainPath[plainLength] = 0;
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL ZNTrackFinder::ScanSoftwarePassportKey(wchar_t* treePath, BOOL view64)
{
    const wchar_t start[] = L"Software\\Digital River\\SoftwarePassport";
    const NameList names = {L"VSO-Software"};
    RegistrySearch search;
    search.view64 = view64;
    // With a depth of 1 only the direct subkeys of the start key are compared by name.
    search.depth = 1;
    search.maxHits = 1;
    search.matchKeyNames = TRUE;
    search.exact = 1;
    FoundRegList hits;
    int count = 0;
    // treePath must already name the start key below HKEY_CURRENT_USER, because it is rewritten
    // only when another user's hive is searched.
    SearchRegistryToListAsUser(HKEY_CURRENT_USER, start, treePath, names, &hits, count, search, FALSE);
    const LONG view = view64 ? REG_VIEW_64 : REG_VIEW_32;
    if (!hits.empty())
    {
        // The path is copied because the loop below shortens it level by level.
        std::wstring path = hits.front()->KeyPath;
        MarkFoundKey(path, view);
        // An otherwise empty parent goes with its only child.
        for (;;)
        {
            size_t slash = path.rfind(L'\\');
            if (slash == std::wstring::npos)
                break;
            path.erase(slash);
            // REGISTRY\<root>\<key path>: stop at the root.
            size_t first = path.find(L'\\');
            // In "REGISTRY\HKEY_CURRENT_USER\Software" the two backslashes are at 8 and 26. Once
            // the path is cut to "REGISTRY\HKEY_CURRENT_USER" the second is gone and the climb
            // ends.
            size_t second = first == std::wstring::npos ? first : path.find(L'\\', first + 1);
            if (second == std::wstring::npos)
                break;
            std::wstring rootName = path.substr(first + 1, second - first - 1);
            // A hit from a redirected search lies below HKEY_USERS, so the hive to open is read
            // from the path and not assumed.
            HKEY root = rootName == L"HKEY_USERS" ? HKEY_USERS : HKEY_CURRENT_USER;
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str() + second + 1, 0, KEY_READ | ViewFlag(Is64Bit), &key) !=
                ERROR_SUCCESS)
                break;
            DWORD subkeys = 0, values = 0;
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
            RegCloseKey(key);
            // The one entry allowed is the child just handled. Any other subkey or value, a set
            // default value included, ends the climb, and so does a failed query, which leaves
            // both counts at zero.
            if (subkeys + values != 1)
                break;
            ResultLockGuard lock(*this);
            ZNRegNode* node = ResultTree->FindNode(path.c_str());
            if (node)
            {
                node->m_state = ZNRegNode::kStateFound;
                node->m_view = view;
            }
        }
    }
    FreeFoundRegList(hits);
    // The result is TRUE whether or not the key was found.
    return TRUE;
}
