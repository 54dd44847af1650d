// The registry walks of the scan: match key names, value names and value data
// below a start key against a list of names and record each hit in the result
// tree or in a hit list.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <cwchar>
#include <memory>

#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

constexpr DWORD kSubkeyNameChars = 260;
// The redirected start path of the session user's hive.
constexpr size_t kRedirectedPathChars = 512;

REGSAM ViewFlag(BOOL view64)
{
    return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// Appends "\" + name to the path when it fits; the length before, or npos.
size_t AppendComponent(wchar_t* path, LPCWSTR name)
{
    size_t length = wcslen(path);
    size_t nameLength = wcslen(name);
    if (length + 1 + nameLength + 1 > TreePathChars)
        return static_cast<size_t>(-1);
    path[length] = L'\\';
    wmemcpy(path + length + 1, name, nameLength + 1);
    return length;
}

// String data completed with a terminator on its last whole UTF-16 unit. Data
// of a single byte holds no character and gives an empty result.
std::vector<BYTE> TerminatedString(const BYTE* data, DWORD size, DWORD terminatorBytes)
{
    DWORD whole = size & ~1u;
    if (whole == 0)
        return {};
    std::vector<BYTE> text(data, data + whole);
    if (text[whole - 1] != 0 || text[whole - 2] != 0)
        text.insert(text.end(), terminatorBytes, 0);
    return text;
}

std::wstring ExpandedText(const wchar_t* text)
{
    std::vector<wchar_t> buffer(512);
    DWORD needed = ExpandEnvironmentStringsW(text, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed > buffer.size())
    {
        buffer.resize(needed);
        needed = ExpandEnvironmentStringsW(text, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (needed == 0 || needed > buffer.size())
        return text;
    return buffer.data();
}

} // namespace

struct ZNTrackFinder::WalkContext
{
    const NameList& names;
    const RegistrySearch& search;
    ZNRegTree* tree;
    FoundRegList* list;
    int& hits;
};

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
    const DWORD units = byteCount / sizeof(wchar_t);
    DWORD pos = 0;
    while (pos < units)
    {
        DWORD end = pos;
        while (end < units && data[end])
            ++end;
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
    hit->KeyName = keyName ? keyName : L"";
    hit->KeyPath = treePath;
    hit->ValueName = valueName;
    hit->Type = static_cast<LONG>(type);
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
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr, &valueCount, &longestValueName,
                     &longestValueData, nullptr, nullptr);
    auto finish = [key](BOOL result) {
        RegCloseKey(key);
        return result;
    };

    if ((search.matchValueNames || search.matchValueData) && valueCount > 0)
    {
        std::vector<wchar_t> name(longestValueName + 1);
        std::vector<BYTE> data(longestValueData + 2);
        for (DWORD index = 0; index < valueCount; ++index)
        {
            if (IsStopRequested())
                return finish(FALSE);
            if (remaining == 0)
                return finish(TRUE);
            DWORD nameChars = static_cast<DWORD>(name.size()), type = 0;
            DWORD size = static_cast<DWORD>(data.size());
            if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size) !=
                ERROR_SUCCESS)
                continue;
            if (search.matchValueNames && nameChars > 2 && MatchesSearchName(walk.names, name.data(), search.exact))
            {
                RecordValue(walk, subKey, treePath, name.data(), type, data.data(), size);
                --remaining;
                continue;
            }
            if (!search.matchValueData || size == 0 || noDataMatch)
                continue;
            if (type == REG_SZ || type == REG_EXPAND_SZ)
            {
                std::vector<BYTE> text = TerminatedString(data.data(), size, 2);
                if (text.size() < 3)
                    continue;
                const auto* chars = reinterpret_cast<const wchar_t*>(text.data());
                std::wstring tested = type == REG_SZ ? std::wstring(chars) : ExpandedText(chars);
                if (MatchesSearchName(walk.names, tested.c_str(), search.exact))
                {
                    RecordValue(walk, subKey, treePath, name.data(), type, text.data(),
                                static_cast<DWORD>(text.size()));
                    --remaining;
                }
            }
            else if (type == REG_MULTI_SZ)
            {
                std::vector<BYTE> text = TerminatedString(data.data(), size, 4);
                NameList strings;
                AppendMultiStringEntries(reinterpret_cast<const wchar_t*>(text.data()),
                                         static_cast<DWORD>(text.size()), strings);
                for (const std::wstring& entry : strings)
                {
                    if (remaining == 0)
                        break;
                    if (!MatchesSearchName(walk.names, entry.c_str(), search.exact))
                        continue;
                    RecordValue(walk, subKey, treePath, name.data(), type, text.data(),
                                static_cast<DWORD>(text.size()));
                    --remaining;
                }
            }
        }
    }

    if (subkeyCount == 0 || depth == 0)
        return finish(TRUE);
    wchar_t subkeyName[kSubkeyNameChars + 1];
    for (DWORD index = 0; index < subkeyCount; ++index)
    {
        if (IsStopRequested())
            return finish(FALSE);
        if (remaining == 0)
            return finish(TRUE);
        DWORD nameChars = kSubkeyNameChars;
        if (RegEnumKeyExW(key, index, subkeyName, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        if (search.skippedSubkeys && IsNameInList(subkeyName, search.skippedSubkeys, TRUE))
            continue;
        size_t previousLength = AppendComponent(treePath, subkeyName);
        if (previousLength == static_cast<size_t>(-1))
            continue;
        if (search.matchKeyNames && MatchesSearchName(walk.names, subkeyName, search.exact))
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
                hit->KeyName = subKey ? subKey : L"";
                hit->KeyPath = treePath;
                walk.list->push_back(hit);
            }
        }
        else
        {
            WalkRegistry(walk, key, subkeyName, treePath, depth < 0 ? depth : depth - 1, remaining, FALSE);
        }
        treePath[previousLength] = 0;
    }
    return finish(TRUE);
}

BOOL ZNTrackFinder::SearchRegistry(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                   ZNRegTree* tree, int& hits, const RegistrySearch& search)
{
    if (!tree)
        return FALSE;
    WalkContext walk{names, search, tree, nullptr, hits};
    return WalkRegistry(walk, root, subKey, treePath, search.depth, search.maxHits, FALSE);
}

BOOL ZNTrackFinder::SearchRegistryToList(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                                         FoundRegList* list, int& hits, const RegistrySearch& search,
                                         BOOL noDataMatch)
{
    if (!list)
        return FALSE;
    WalkContext walk{names, search, nullptr, list, hits};
    return WalkRegistry(walk, root, subKey, treePath, search.depth, search.maxHits, noDataMatch);
}

BOOL ZNTrackFinder::RedirectToSessionUserHive(wchar_t* treePath, size_t treePathChars, HKEY* userKey,
                                              LPCWSTR subKey)
{
    std::wstring sid;
    if (!scandeps::GetSessionUserSidCached(sid) || sid.empty())
        return FALSE;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
    {
        scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Last Error %d", static_cast<DWORD>(rc));
        return FALSE;
    }
    if (treePath && subKey)
    {
        std::wstring redirected = L"REGISTRY\\HKEY_USERS\\" + sid + L"\\" + subKey;
        // A start path beyond the redirection buffer is not searched at all,
        // rather than searched cut short.
        if (redirected.size() >= kRedirectedPathChars || redirected.size() >= treePathChars)
        {
            RegCloseKey(key);
            *userKey = nullptr;
            return TRUE;
        }
        wcscpy(treePath, redirected.c_str());
    }
    *userKey = key;
    return TRUE;
}

template <typename Walk>
BOOL ZNTrackFinder::WalkAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, Walk walk)
{
    if (root != HKEY_CURRENT_USER || IsSessionUser)
        return walk(root);
    HKEY userKey = nullptr;
    if (!RedirectToSessionUserHive(treePath, TreePathChars, &userKey, subKey))
        return walk(root);
    if (!userKey)
        return FALSE;
    BOOL result = walk(userKey);
    RegCloseKey(userKey);
    return result;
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
    node->m_view = view;
    node->m_state = ZNRegNode::kStateFound;
}
