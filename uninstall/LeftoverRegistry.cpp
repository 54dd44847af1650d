/*
 * Reads, shows, deletes and exports leftover registry keys. A result tree is first brought to
 * known root names, then WalkResultTree passes its nodes to a sink and switches to the live
 * registry at each found key, where AppendLiveValues and WalkLiveSubkeys supply the content.
 * Deletion goes through Guarded calls that need an explicit 32-bit or 64-bit view. Services take
 * two steps around the deletion of their keys: CollectTreeServices while the keys exist,
 * DeleteCollectedServices once they are gone. The HTML helpers build a table from header, rows and
 * end, written by HtmlExportFile.
 */
#include "uninstall/LeftoverRegistry.h"

#include <commdlg.h>
#include <shlwapi.h>

#include <memory>

#include "core/CRegistry.h"
#include "core/RegistryPaths.h"
#include "uninstall/LeftoverTexts.h"

namespace {

// Polls without blocking; null means no cancelling. The walks ask repeatedly at every level, so
// the event should be manual-reset: an auto-reset one would be used up by the first poll that sees
// it.
bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

REGSAM ViewFlag(LONG view)
{
    if (view == ZNRegNode::kView64)
        return KEY_WOW64_64KEY;
    if (view == ZNRegNode::kView32)
        return KEY_WOW64_32KEY;
    // Without a flag, Windows opens the view that is the default for this process.
    return 0;
}

// True only when Windows says the key does not exist. Access denied or another error gives false,
// so a key that cannot be read is not taken for deleted.
bool KeyNotFound(HKEY hive, const std::wstring& subKey, LONG view)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(hive, subKey.c_str(), 0, KEY_READ | ViewFlag(view), &key);
    if (result == ERROR_SUCCESS)
        RegCloseKey(key);
    return result == ERROR_FILE_NOT_FOUND;
}

} // namespace

const wchar_t kKeyNotReadable[] = L"access denied: not read";

// The lookups here start at "\REGISTRY", so the root needs that name before they run. A spelling
// that differs just in case is left alone.
void NormalizeRegTreeRoot(ZNRegTree& tree)
{
    ZNRegNode* root = tree.GetRoot();
    if (root && lstrcmpiW(root->m_name.c_str(), L"REGISTRY") != 0)
        root->m_name = L"REGISTRY";
}

// The top is renamed last, because the two lookups before it pass through "\REGISTRY" and would
// find nothing under the new name.
void RenameNativeRegistryRoots(ZNRegTree& tree, bool renameTop, const CIniData* texts)
{
    if (ZNRegNode* machine = tree.FindNode(L"\\REGISTRY\\MACHINE"))
        machine->m_name = L"HKEY_LOCAL_MACHINE";
    if (ZNRegNode* users = tree.FindNode(L"\\REGISTRY\\USER"))
        users->m_name = L"HKEY_USERS";
    if (renameTop)
        if (ZNRegNode* root = tree.FindNode(L"\\REGISTRY"))
            root->m_name = LeftoverText(texts, 4249);
}

// Adds to the caller's counters without resetting them. Siblings are looped over and children
// recursed into, so recursion depth follows key depth, not the number of keys.
void CountTreeKeysAndValues(const ZNRegNode* node, int& keys, int& values)
{
    for (; node; node = node->m_nextSibling)
    {
        if (node->m_state == 1 || node->m_state == 3)
            ++keys;
        // State 0 counts the values but not the key: such a node with 3 values adds 0 keys and 3
        // values, while state 1 with 2 values adds 1 and 2. Nodes in other states add nothing
        // themselves, yet their children are still visited.
        if (node->m_state == 0 || node->m_state == 1 || node->m_state == 3)
            values += static_cast<int>(node->m_values.size());
        CountTreeKeysAndValues(node->m_firstChild, keys, values);
    }
}

BOOL IsOwnProcessService(const std::wstring& controlSet, const std::wstring& service)
{
    CRegistry key(HKEY_LOCAL_MACHINE);
    if (!key.Open((L"SYSTEM\\" + controlSet + L"\\services\\" + service).c_str(), KEY_READ))
        return FALSE;
    DWORD type = 0;
    if (!key.GetDoubleWordValue(L"Type", type))
        return FALSE;
    // Compares the whole number, not single bits, so a service sharing its process, or one with
    // further type bits, gives FALSE. So does a missing key or Type value.
    return type == SERVICE_WIN32_OWN_PROCESS || type == (SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
}

// Has to run before the keys are deleted, since the type and image path are read from the live
// registry and not from the tree.
void CollectTreeServices(const ZNRegTree& tree, std::vector<ServiceRecord>& out)
{
    std::wstring systemPath = L"\\REGISTRY\\MACHINE\\SYSTEM";
    ZNRegNode* system = tree.FindNode(systemPath.c_str());
    if (!system)
    {
        // The second spelling serves a tree that RenameNativeRegistryRoots has already changed.
        systemPath = L"\\REGISTRY\\HKEY_LOCAL_MACHINE\\SYSTEM";
        system = tree.FindNode(systemPath.c_str());
    }
    if (!system)
        return;
    for (ZNRegNode* set = system->m_firstChild; set; set = set->m_nextSibling)
    {
        // Matches names such as ControlSet001 and CurrentControlSet. A service listed under
        // several sets gives one record for each.
        if (set->m_name.find(L"ControlSet") == std::wstring::npos)
            continue;
        ZNRegNode* services = tree.FindNode((systemPath + L"\\" + set->m_name + L"\\services").c_str());
        if (!services)
            continue;
        for (ZNRegNode* service = services->m_firstChild; service; service = service->m_nextSibling)
        {
            if (lstrcmpiW(service->m_name.c_str(), L"SharedAccess") == 0 ||
                lstrcmpiW(service->m_name.c_str(), L"EventLog") == 0)
                continue;
            if (IsOwnProcessService(set->m_name, service->m_name))
                out.push_back({service->m_name, set->m_name, ReadServiceImagePath(service->m_name)});
        }
    }
}

void DeleteCollectedServices(std::vector<ServiceRecord>& services, const std::vector<std::wstring>& programFolders,
                             RefusedItems* refused)
{
    for (size_t i = 0; i < services.size();)
    {
        const std::wstring path = L"SYSTEM\\" + services[i].controlSet + L"\\services\\" + services[i].service;
        // A service is unregistered only after its key has gone. Records whose key still exists
        // stay in the list, so the caller can see which ones were not handled.
        if (KeyNotFound(HKEY_LOCAL_MACHINE, path, ZNRegNode::kViewNotSet))
        {
            // A reference into the vector, valid until the erase below; the guarded call must
            // therefore come first. After the erase, i already points at the next record and is
            // not raised.
            const ServiceRecord& record = services[i];
            GuardedUnregisterService(record.service, record.controlSet, record.image, programFolders, refused);
            services.erase(services.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
            ++i;
    }
}

REGSAM ReadAccessForView(LONG view)
{
    return KEY_READ | ViewFlag(view);
}

// Gives an empty text for types without a case and for numbers whose data is too short. The size
// tests keep the casts from reading past the end of data.
std::wstring RegValueDataText(LONG type, const std::vector<BYTE>& data)
{
    std::wstring text;
    const DWORD size = static_cast<DWORD>(data.size());
    switch (type)
    {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (size >= sizeof(wchar_t))
        {
            // Registry strings need not end in a null, so the length comes from the byte count and
            // the text is then cut at the first null: 10 bytes holding "abcd" and its null give 5
            // characters, cut to 4.
            text.assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
            text.resize(wcsnlen(text.c_str(), text.size()));
        }
        break;
    case REG_BINARY:
        BytesToHexText(data.data(), size, text);
        break;
    case REG_DWORD:
        if (size >= sizeof(DWORD))
            text = std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
        break;
    case REG_MULTI_SZ:
        MultiStringToText(data.data(), size, text);
        break;
    case REG_QWORD:
        if (size >= sizeof(ULONGLONG))
            text = std::to_wstring(*reinterpret_cast<const ULONGLONG*>(data.data()));
        break;
    default:
        break;
    }
    return text;
}

std::wstring RegValueItemText(const ZNRegVal& value, const CIniData* texts)
{
    // A value without a name is the key's default value and gets a text of its own.
    std::wstring text = value.m_name.empty() ? LeftoverText(texts, 17835) : value.m_name;
    // An empty string stored as just its terminator is 2 bytes long and shows the name alone,
    // without a dangling dash.
    if (value.m_data.size() > 2)
        text += L" - " + RegValueDataText(value.m_type, value.m_data);
    return text;
}

void AppendLiveValues(HKEY key, ZNRegNode& node)
{
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // Room for the longest value name Windows allows, 16383 characters, and its null.
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index)
    {
        // A fresh zeroed buffer for each value, a little larger than the longest data the query
        // reported. The size variables are set anew as well, because RegEnumValueW overwrites them
        // with the lengths it returned.
        std::vector<BYTE> data(longest + 4, 0);
        DWORD nameChars = static_cast<DWORD>(name.size()), type = 0, size = longest + 4;
        LONG result = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            continue;
        auto value = std::make_unique<ZNRegVal>(name.data(), static_cast<LONG>(type), data.data(), size);
        value->m_state = ZNRegVal::kStateFound;
        node.m_values.push_back(std::move(value));
    }
}

// Reports each subkey before its own subkeys. Relation tells the sink where a node belongs: 1 for
// the first below its parent, 2 for one following a sibling at the same depth.
void WalkLiveSubkeys(HKEY key, int relation, int depth, LONG view, HANDLE cancel, const RegNodeSink& sink)
{
    if (IsSet(cancel))
        return;
    // Key names have at most 255 characters, so 256 holds any of them with the null.
    std::vector<wchar_t> name(256);
    for (DWORD index = 0;; ++index)
    {
        DWORD chars = static_cast<DWORD>(name.size());
        LONG result = RegEnumKeyExW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS || IsSet(cancel))
            break;
        if (result != ERROR_SUCCESS)
            continue;
        CRegistry subkey(key);
        ZNRegNode node;
        node.m_name = name.data();
        node.m_state = ZNRegNode::kStateFound;
        node.m_view = view;
        if (!subkey.Open(name.data(), ReadAccessForView(view)))
        {
            // Reported but not entered, so the user sees that a key is there whose content is
            // unknown. It still counts as a sibling, hence the change of relation.
            node.m_unreadable = true;
            sink(node, relation, depth);
            relation = 2;
            continue;
        }
        AppendLiveValues(subkey.GetKeyHandle(), node);
        // The node is a local of this loop pass, so a sink must take what it needs during the call
        // and keep no pointer to it.
        sink(node, relation, depth);
        WalkLiveSubkeys(subkey.GetKeyHandle(), 1, depth + 1, view, cancel, sink);
        relation = 2;
    }
}

void WalkResultTree(ZNRegNode* node, int relation, int depth, const std::wstring& parentPath, HANDLE cancel,
                    const RegNodeSink& sink)
{
    for (; node && !IsSet(cancel); node = node->m_nextSibling, relation = 2)
    {
        std::wstring path;
        // The top node adds nothing to the path: below "REGISTRY", a machine node gives
        // "HKEY_LOCAL_MACHINE" and its child "HKEY_LOCAL_MACHINE\SOFTWARE". This is the form the
        // root lookup below receives.
        if (depth > 0)
            path = parentPath.empty() ? node->m_name : parentPath + L"\\" + node->m_name;
        // Nodes that merely lead to a found key are passed on as they stand, and the walk stays in
        // the tree.
        if (node->m_state != ZNRegNode::kStateFound)
        {
            sink(*node, relation, depth);
            WalkResultTree(node->m_firstChild, 1, depth + 1, path, cancel, sink);
            continue;
        }
        HKEY hive = RootKeyOfRegistryPath(path.c_str());
        if (!hive)
            continue;
        std::wstring subKey;
        SubKeyOfRegistryPath(path.c_str(), subKey);
        CRegistry key(hive);
        if (key.Open(subKey.c_str(), ReadAccessForView(node->m_view)))
        {
            // From a found key on, the live registry replaces the tree, so the node's stored
            // children are not visited. The values are appended to whatever the node already
            // holds.
            AppendLiveValues(key.GetKeyHandle(), *node);
            sink(*node, relation, depth);
            WalkLiveSubkeys(key.GetKeyHandle(), 1, depth + 1, node->m_view, cancel, sink);
        }
        else
        {
            // Only a denied key is marked. One that has disappeared since the search is reported
            // without the mark and without live content.
            node->m_unreadable = key.GetErrorCode() == ERROR_ACCESS_DENIED;
            sink(*node, relation, depth);
        }
    }
}

BOOL DeleteLeftoverKey(const std::wstring& path, LONG view, const RegistryScope& scope)
{
    // Folds refused and failed into FALSE; callers that must tell them apart use
    // DeleteLeftoverKeyGuarded.
    return DeleteLeftoverKeyGuarded(path, view, nullptr, scope) == KeyDeletion::Deleted;
}

KeyDeletion DeleteLeftoverKeyGuarded(const std::wstring& path, LONG view, RefusedItems* refused,
                                     const RegistryScope& scope)
{
    std::wstring rootName, subKey;
    HKEY hive = SplitRegistryPathRoot(path.c_str(), rootName);
    SubKeyOfRegistryPath(path.c_str(), subKey);
    // An empty subkey would mean a whole hive, and an unset view would leave open which of two
    // keys is meant. Both end as Failed before the guard is asked.
    if (!hive || subKey.empty() || (view != ZNRegNode::kView32 && view != ZNRegNode::kView64))
        return KeyDeletion::Failed;
    switch (GuardedDeleteKey(path, view, scope, refused, RegistryAccess::TakeOverWhenAllowed))
    {
    case RegistryActResult::Done:
    case RegistryActResult::NotFound: return KeyDeletion::Deleted;
    case RegistryActResult::Refused: return KeyDeletion::Refused;
    // After a failure the key is looked up once more, since what counts is that it is gone,
    // whoever removed it.
    default: return KeyNotFound(hive, subKey, view) ? KeyDeletion::Deleted : KeyDeletion::Failed;
    }
}

BOOL DeleteLeftoverValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                         RefusedItems* refused, const RegistryScope& scope)
{
    std::wstring rootName;
    HKEY hive = SplitRegistryPathRoot(keyPath.c_str(), rootName);
    if (!hive || (view != ZNRegNode::kView32 && view != ZNRegNode::kView64))
        return FALSE;
    const RegistryActResult result =
        GuardedDeleteValue(keyPath, valueName, view, scope, refused, RegistryAccess::TakeOverWhenAllowed);
    // A value that was already missing counts as success. Refused and failed both give FALSE; the
    // refused list, when passed, tells them apart.
    return result == RegistryActResult::Done || result == RegistryActResult::NotFound;
}

// Works character by character, so the ampersands it writes are not escaped again: "R&D" grows
// from 3 to 7 characters. Quotes stay as they are, which suits text between tags but not attribute
// values.
std::wstring HtmlExportEscape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
    {
        switch (c)
        {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

const wchar_t kHtmlExportEnd[] = L"</table></body></html>";

// Puts the cells in as given, so text has to be escaped beforehand, as HtmlExportHeader does with
// its titles.
std::wstring HtmlExportRow(const std::vector<std::wstring>& cells)
{
    std::wstring row = L"<tr>";
    for (const std::wstring& cell : cells)
        row += L"<td>" + cell + L"</td>";
    return row + L"</tr>\r\n";
}

std::wstring HtmlExportHeader(const std::vector<std::wstring>& titles)
{
    std::wstring text = L"<html><META http-equiv=\"Content-Type\" content=\"text/html;  charset=utf-8\"><head>"
                        L"<title>Untitled</title></head><body><table border=\"1\" cellpadding=\"5\" "
                        L"cellspacing=\"1\" width=\"100%\">\r\n";
    std::vector<std::wstring> cells;
    for (const std::wstring& title : titles)
        cells.push_back(HtmlExportEscape(title));
    return text + HtmlExportRow(cells);
}

// Builds the whole page in memory from the same pieces that can also be written one by one:
// header, rows, then kHtmlExportEnd, which closes what the header opened.
std::wstring HtmlExportText(const std::vector<std::wstring>& titles,
                            const std::vector<std::vector<std::wstring>>& rows)
{
    std::wstring text = HtmlExportHeader(titles);
    for (const auto& row : rows)
        text += HtmlExportRow(row);
    return text + kHtmlExportEnd;
}

HtmlExportFile::HtmlExportFile(const std::wstring& path)
{
    // Replaces an existing file, and lets no one else open it while this object holds it.
    m_file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The byte order mark must be the first thing in the file, as Write stores the characters as
    // UTF-16 without converting them.
    if (IsOpen())
        Write(L"\xFEFF");
}

HtmlExportFile::~HtmlExportFile()
{
    if (IsOpen())
        CloseHandle(m_file);
}

void HtmlExportFile::Write(const std::wstring& text)
{
    if (!IsOpen() || text.empty())
        return;
    DWORD written = 0;
    // The length is in bytes, not characters: "abc" is written as 6.
    WriteFile(m_file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
}

bool AskHtmlExportPath(HWND owner, std::wstring& path)
{
    wchar_t file[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    // The filter list must end in two nulls: one is written out here, the literal itself adds the
    // other.
    dialog.lpstrFilter = L"*.html\0*.html\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = ARRAYSIZE(file);
    dialog.lpstrDefExt = L"html";
    // OFN_NOCHANGEDIR keeps browsing in the dialog from changing the process's current directory,
    // on which relative paths depend.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Cancelling and a dialog error look the same to the caller, and path keeps its old content in
    // both cases.
    if (!GetSaveFileNameW(&dialog))
        return false;
    path = file;
    return true;
}
