// Refinement of what the stages found: Explorer's file-type choices for the
// program's ProgIDs, an empty vendor key that goes with its only program key,
// a folder that holds nothing but leftovers, and the vendor folder above an
// install folder. None of them widens a find to a folder or key that another
// installed program still uses: a vendor key with a second subkey, a folder
// with other entries or one that belongs to an installed program stays.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <memory>

#include "core/deletion/DeletionGuard.h"
#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

const wchar_t kFileExts[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
const wchar_t kAssociationToasts[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ApplicationAssociationToasts";

// Components [from, to) joined by backslashes.
std::wstring JoinComponents(const NameList& parts, size_t from, size_t to)
{
    std::wstring out;
    for (size_t i = from; i < to && i < parts.size(); ++i)
    {
        if (!out.empty())
            out += L'\\';
        out += parts[i];
    }
    return out;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return StrCmpIW(a.c_str(), b) == 0;
}

// The hive a tree path names by its second component.
HKEY HiveOfTreePath(const NameList& parts)
{
    if (parts.size() < 2)
        return nullptr;
    if (parts[1] == L"HKEY_LOCAL_MACHINE")
        return HKEY_LOCAL_MACHINE;
    if (parts[1] == L"HKEY_USERS")
        return HKEY_USERS;
    if (parts[1] == L"HKEY_CURRENT_USER")
        return HKEY_CURRENT_USER;
    return nullptr;
}

// Subkeys of the key, or -1 when it does not open.
int CountSubkeys(HKEY root, const std::wstring& subKey, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return -1;
    DWORD subkeys = 0;
    LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? static_cast<int>(subkeys) : -1;
}

// Entries of the folder other than "." and ".." as full paths; FALSE when it
// cannot be listed.
BOOL ListFolderEntries(const std::wstring& folder, NameList& out)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    do
    {
        const wchar_t* name = entry.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))
            continue;
        out.push_back(folder + L"\\" + name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return TRUE;
}

bool IsPlainDirectory(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// --- File associations -------------------------------------------------------

void ZNTrackFinder::ScanFileAssociations(FoundRegList& classHits, LONG view, REGSAM access)
{
    NameList progIds;
    for (const FoundRegData* hit : classHits)
    {
        const NameList parts = SplitTreePath(hit->KeyPath.c_str());
        const size_t k = IsHkeyUsersPath(hit->KeyPath.c_str()) ? 1 : 0;
        // Components counted from 1: 5+k is the class, 6+k to 8+k below it.
        auto part = [&](size_t n) { return n + k <= parts.size() ? parts[n + k - 1] : std::wstring(); };
        const bool command = EqualsNoCase(part(6), L"Shell") && EqualsNoCase(part(7), L"Open") &&
                             EqualsNoCase(part(8), L"Command");
        const bool icon = EqualsNoCase(part(6), L"defaultIcon");
        const std::wstring progId = part(5);
        if ((command || icon) && !progId.empty() && progId[0] != L'.')
            progIds.push_back(progId);
    }

    FoundRegList hits;
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    int count = 0;
    RegistrySearch search;
    search.view64 = Is64Bit;
    search.matchValueNames = TRUE;
    search.matchValueData = TRUE;
    auto searchUserKey = [&](const wchar_t* subKey, const NameList& names, int exact) {
        std::wstring start = std::wstring(L"REGISTRY\\HKEY_CURRENT_USER\\") + subKey;
        wcsncpy(treePath.get(), start.c_str(), TreePathChars - 1);
        treePath[TreePathChars - 1] = 0;
        search.exact = exact;
        SearchRegistryToListAsUser(HKEY_CURRENT_USER, subKey, treePath.get(), names, &hits, count, search, FALSE);
    };
    if (!progIds.empty())
    {
        searchUserKey(kFileExts, progIds, 0);
        searchUserKey(kAssociationToasts, progIds, 0);
    }
    if (!SearchNames.empty())
        searchUserKey(kFileExts, SearchNames, 1);

    for (const FoundRegData* hit : hits)
    {
        const NameList parts = SplitTreePath(hit->KeyPath.c_str());
        const size_t k = IsHkeyUsersPath(hit->KeyPath.c_str()) ? 1 : 0;
        const HKEY hive = HiveOfTreePath(parts);
        if (!hive || parts.size() < 9 + k)
            continue;
        // The extension's key below FileExts (or the toast key), relative to
        // the hive that the hit path names.
        const std::wstring relative = JoinComponents(parts, 2, 9 + k);
        const int subkeys = CountSubkeys(hive, relative, access);
        if (subkeys < 0)
            continue;
        if (EqualsNoCase(hit->KeyName, L"OpenWithProgids") && subkeys == 1)
        {
            MarkFoundKey(L"REGISTRY\\" + parts[1] + L"\\" + relative, view);
            continue;
        }
        ResultLockGuard lock(*this);
        ResultTree->AddValue(hit->KeyPath.c_str(), hit->ValueName.c_str(), hit->Type, hit->Data.data(),
                             static_cast<DWORD>(hit->DataSize), view);
    }
    FreeFoundRegList(hits);
}

// --- Vendor keys -------------------------------------------------------------

BOOL ZNTrackFinder::PromoteSingleChildKeys(LPCWSTR treePath, const NameList* excluded)
{
    if (!treePath || !*treePath)
        return FALSE;
    const NameList parts = SplitTreePath(treePath);
    const HKEY hive = HiveOfTreePath(parts);
    if (!hive)
        return TRUE;
    const std::wstring nodePath = JoinComponents(parts, 0, parts.size());
    const std::wstring relativeBase = JoinComponents(parts, 2, parts.size());
    // The candidates are read under the lock; the registry is asked without it.
    NameList candidates;
    {
        ResultLockGuard lock(*this);
        ZNRegNode* node = ResultTree->FindNode(nodePath.c_str());
        if (!node)
            return TRUE;
        for (ZNRegNode* child = node->m_firstChild; child; child = child->m_nextSibling)
        {
            if ((excluded && !IsNotInListNoCase(*excluded, child->m_name.c_str())) ||
                child->m_state == ZNRegNode::kStateFound)
                continue;
            if (child->m_firstChild && child->m_firstChild->m_state == ZNRegNode::kStateFound)
                candidates.push_back(child->m_name);
        }
    }
    const REGSAM access = KEY_READ | (Is64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    const LONG view = Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    for (const std::wstring& name : candidates)
    {
        const std::wstring relative = relativeBase.empty() ? name : relativeBase + L"\\" + name;
        if (CountSubkeys(hive, relative, access) != 1)
            continue;
        ResultLockGuard lock(*this);
        ZNRegNode* child = ResultTree->FindNode((nodePath + L"\\" + name).c_str());
        if (child)
        {
            child->m_state = ZNRegNode::kStateFound;
            child->m_view = view;
        }
    }
    return TRUE;
}

// --- Folders that hold nothing but leftovers ----------------------------------

BOOL ZNTrackFinder::AreAllEntriesFound(LPCWSTR folder)
{
    if (!folder || !*folder || !PathIsDirectoryW(folder))
        return FALSE;
    std::wstring base = folder;
    if (base.back() == L'\\')
        base.pop_back();
    NameList entries;
    if (!ListFolderEntries(base, entries))
        return FALSE;
    for (const std::wstring& entry : entries)
        if (!IsFoundPath(entry.c_str()))
            return FALSE;
    return TRUE;
}

BOOL ZNTrackFinder::AddParentIfOnlyLeftovers(LPCWSTR path)
{
    if (!path || !*path || !scandeps::PathExistsLong(path))
        return FALSE;
    std::wstring child = path;
    if (child.back() == L'\\')
        child.pop_back();
    std::wstring parent;
    if (!scandeps::GetParentFolderFromDrive(child.c_str(), parent) || parent.empty() ||
        !IsFolderAllowed(parent.c_str()))
        return FALSE;
    // The folder of an installed program is never a leftover, however empty.
    if (IsFolderOfOtherProgram(parent.c_str()))
        return FALSE;
    int count = 0;
    if (!scandeps::CountFolderEntries(parent.c_str(), count))
        return FALSE;
    if (count != 1 && !AreAllEntriesFound(parent.c_str()))
        return FALSE;
    return AddFoundPath(parent.c_str(), TRUE);
}

// --- The vendor folder ----------------------------------------------------------

void ZNTrackFinder::AddVendorFolderLeftovers(std::wstring& folder)
{
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    if (folder.empty())
        return;
    // 2: does the vendor folder hold this program only?
    std::wstring vendorFolder;
    if (!scandeps::GetParentFolderFromDrive(folder.c_str(), vendorFolder) || vendorFolder.empty())
        return;
    int entries = 0;
    if (!scandeps::CountFolderEntries(vendorFolder.c_str(), entries) || entries != 1)
        return;
    int subfolderCount = 0;
    NameList subfolders;
    scandeps::ListSubfoldersCounted(vendorFolder.c_str(), subfolderCount, subfolders);
    if (subfolders.size() > 1 || (subfolders.size() == 1 && StrCmpIW(subfolders[0].c_str(), folder.c_str()) != 0))
        return;

    // 3: C:\Program Files\Vendor\Program, and no folder of that vendor in
    // the other program files folder.
    if (scandeps::CountBackslashes(folder.c_str()) != 3)
        return;
    std::wstring vendor;
    if (!scandeps::GetPathComponent(folder.c_str(), 3, vendor))
        return;
    // A 32-bit process on 64-bit Windows is told the (x86) folder for both;
    // the other one is then the native folder. On 32-bit Windows both name
    // the one program files folder, and there is no other to look into.
    const std::wstring& programFilesX86 = KnownFolders[KF_PROGRAM_FILES_X86];
    const std::wstring& programFiles = NativeProgramFiles.empty() ? KnownFolders[KF_PROGRAM_FILES] : NativeProgramFiles;
    auto contains = [&folder](const std::wstring& part) {
        return !part.empty() && folder.find(part) != std::wstring::npos;
    };
    const bool oneProgramFilesFolder =
        programFilesX86.empty() || StrCmpIW(programFilesX86.c_str(), programFiles.c_str()) == 0;
    if (contains(programFilesX86) && !oneProgramFilesFolder)
    {
        if (FolderHasSubfolderNamed(programFiles, vendor))
            return;
    }
    else if (contains(programFiles))
    {
        if (!oneProgramFilesFolder && FolderHasSubfolderNamed(programFilesX86, vendor))
            return;
    }
    else
    {
        return;
    }
    if (IsFolderOfOtherProgram(vendorFolder.c_str()))
        return;

    // 4: the vendor's name and its folders under the common program files.
    TrimBlanks(vendor);
    if (scandeps::StringArrayContainsNoCase(VendorWords(), vendor.c_str()))
    {
        if (!IsNameInList(vendor.c_str(), SearchNames, TRUE))
            SearchNames.push_back(vendor);
    }
    else
    {
        AddSearchName(vendor.c_str(), FALSE);
    }
    NameList common;
    FindVendorCommonFilesFolder(KnownFolders[KF_COMMON_PROGRAM_FILES], vendor, common);
    common.insert(common.end(), subfolders.begin(), subfolders.end());
    for (const std::wstring& path : common)
        AddProgramFolder(path.c_str());
    NameList commonX86;
    FindVendorCommonFilesFolder(KnownFolders[KF_COMMON_PROGRAM_FILES_X86], vendor, commonX86);
    NameList ownCommonX86;
    for (const std::wstring& path : commonX86)
        if (!IsFolderOfOtherProgram(path.c_str()))
            ownCommonX86.push_back(path);
    AppendFoundPaths(ownCommonX86);
    for (const std::wstring& path : ownCommonX86)
        AddProgramFolder(path.c_str());
}

void ZNTrackFinder::FindVendorCommonFilesFolder(const std::wstring& commonFiles, const std::wstring& vendor,
                                                NameList& out)
{
    if (commonFiles.empty() || vendor.empty())
        return;
    std::wstring base = commonFiles;
    if (base.back() == L'\\')
        base.pop_back();
    NameList names = {vendor};
    {
        ResultLockGuard lock(*this);
        names.insert(names.end(), SearchNames.begin(), SearchNames.end());
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        const wchar_t* name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0)
            continue;
        if (IsWindowsCommonFilesSubfolder(name) || IsCommonWord(name))
            continue;
        bool matched = false;
        for (const std::wstring& text : names)
            matched = matched || ContainsAsWholeWords(text.c_str(), name);
        if (matched)
        {
            out.push_back(base + L"\\" + name);
            break;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// --- Small path and list helpers ----------------------------------------------

BOOL FolderHasSubfolderNamed(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || name.empty())
        return TRUE;
    std::wstring base = folder;
    if (base.back() == L'\\')
        base.pop_back();
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL found = FALSE;
    do
    {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
            continue;
        found = StrCmpIW(entry.cFileName, name.c_str()) == 0;
    } while (!found && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

BOOL BuildNestedNameFolder(LPCWSTR base, LPCWSTR name, std::wstring& out)
{
    out.clear();
    if (!base || !*base || !name || !*name || !IsPlainDirectory(base))
        return FALSE;
    NameList words;
    std::wstring text = name;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(L' ', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Common words never match alone: "Microsoft Windows" spells Windows'
    // own folder below the application data, no program's.
    if (words.size() < 2 || !HasUncommonWord(words))
        return FALSE;
    std::wstring path = base;
    if (path.back() != L'\\')
        path += L'\\';
    bool levelBeforeLast = false;
    for (size_t i = 0; i < words.size(); ++i)
    {
        path += words[i];
        // A junction or link is no level of the program's own: following it
        // would lead out of the base folder.
        if (IsPlainDirectory(path))
        {
            path += L'\\';
            if (i + 1 < words.size())
                levelBeforeLast = true;
        }
        else
        {
            path += L' ';
        }
    }
    if (!levelBeforeLast || path.back() != L'\\' || !IsPlainDirectory(path))
        return FALSE;
    out = path;
    return TRUE;
}

void AddTrailingBackslashes(NameList& entries)
{
    for (std::wstring& entry : entries)
    {
        if (entry.empty() || entry.back() != L'\\')
            entry += L'\\';
    }
}

BOOL IsNotInListNoCase(const NameList& entries, LPCWSTR text)
{
    if (!text)
        return TRUE;
    for (const std::wstring& entry : entries)
        if (StrCmpIW(entry.c_str(), text) == 0)
            return FALSE;
    return TRUE;
}
