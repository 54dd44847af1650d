// What the leftover registry page does that needs no window: the result
// tree's roots and counts, the live content of found keys, the services
// behind found service keys, value texts, deletion in the item's registry
// view, and the HTML export file shared with the files page.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/deletion/DeletionGuard.h"
#include "scanner/ZNRegTree.h"

class CIniData;

// The record attached to every item of the leftover registry tree.
struct RegTreeItemData
{
    enum Kind : int
    {
        ROOT = 0,
        KEY = 1,
        VALUE = 2,
        DEFAULT_VALUE = 3,
    };
    LONG state = 0;
    int kind = KEY;
    std::wstring valueName;
    LONG view = ZNRegNode::kViewNotSet;
    // A key's own name once its label also says why it was not deleted;
    // empty while the label is the name.
    std::wstring keyName;
};

// Shown beside a found key whose content could not be read (listing takes
// no key over).
extern const wchar_t kKeyNotReadable[];

void NormalizeRegTreeRoot(ZNRegTree& tree);
// HKEY_LOCAL_MACHINE and HKEY_USERS for the native names; the root gets
// text 4249 when renameTop is set.
void RenameNativeRegistryRoots(ZNRegTree& tree, bool renameTop, const CIniData* texts);
// Over the node, its subtree and its following siblings: nodes of state 1
// or 3 are keys; values of nodes of state 0, 1 or 3 are counted.
void CountTreeKeysAndValues(const ZNRegNode* node, int& keys, int& values);

struct ServiceRecord
{
    std::wstring service;
    std::wstring controlSet;
    // The live service's ImagePath, read when the record was collected (the
    // key may be gone by the time the service is unregistered).
    std::wstring image;
};
// The own-process services whose keys the tree holds under a control set.
void CollectTreeServices(const ZNRegTree& tree, std::vector<ServiceRecord>& out);
BOOL IsOwnProcessService(const std::wstring& controlSet, const std::wstring& service);
// Unregisters each collected service whose key is no longer found and drops
// its record; a key that still exists, or that cannot be opened for another
// reason (access denied, ...), keeps its record for a later Delete. The
// guard decides first: only the live control set's entry of a service whose
// image lies in one of programFolders is unregistered; a refused record is
// dropped and recorded in refused (when given).
void DeleteCollectedServices(std::vector<ServiceRecord>& services, const std::vector<std::wstring>& programFolders,
                             RefusedItems* refused = nullptr);

// KEY_READ in the view (2: 64-bit, 1: 32-bit, else the process's own).
REGSAM ReadAccessForView(LONG view);
// The data as the tree shows it after a value's name.
std::wstring RegValueDataText(LONG type, const std::vector<BYTE>& data);
// Name (or text 17835 for the default value), then " - " and the data text
// when the data is longer than 2 bytes.
std::wstring RegValueItemText(const ZNRegVal& value, const CIniData* texts);
// Appends every value of the open key as a value of state 2.
void AppendLiveValues(HKEY key, ZNRegNode& node);

// Walks a result tree as the page fills its control: every node goes to
// the sink with its relation (0 root, 1 first child, 2 next sibling) and
// depth; found keys (state 1) are read from the live registry with all
// their subkeys (state 1) and values (state 2). Stops at the cancel event.
// Listing takes nobody's key over: a key that refuses to be read is shown
// without its content and marked (ZNRegNode::m_unreadable).
using RegNodeSink = std::function<void(ZNRegNode& node, int relation, int depth)>;
void WalkResultTree(ZNRegNode* node, int relation, int depth, const std::wstring& parentPath, HANDLE cancel,
                    const RegNodeSink& sink);
// The present subkeys of an open key, each with its values, below depth.
void WalkLiveSubkeys(HKEY key, int relation, int depth, LONG view, HANDLE cancel, const RegNodeSink& sink);

enum class KeyDeletion
{
    Deleted,
    Failed,
    // The guard refused it: the key and everything in it stay.
    Refused,
};
// Deletes a found key with all its subkeys in its view (1 or 2; view 0 is
// left alone), when the guard allows it for the scanned program (scope); a
// refusal is recorded in refused (when given). Deleted when the key is gone
// afterwards: deleted now, or not found. A key that refuses access is taken
// over only once the guard allowed it.
KeyDeletion DeleteLeftoverKeyGuarded(const std::wstring& path, LONG view, RefusedItems* refused,
                                     const RegistryScope& scope = RegistryScope());
// TRUE when DeleteLeftoverKeyGuarded gives Deleted.
BOOL DeleteLeftoverKey(const std::wstring& path, LONG view, const RegistryScope& scope = RegistryScope());
// Deletes one value in the view of its key when the guard allows it. TRUE
// when the value is gone afterwards.
BOOL DeleteLeftoverValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                         RefusedItems* refused = nullptr, const RegistryScope& scope = RegistryScope());

// HTML export: the characters &, < and > as character references.
std::wstring HtmlExportEscape(const std::wstring& text);
// The text of an export file (without its byte-order mark): header, the
// title row, one row per entry of cells that are HTML already, the end.
std::wstring HtmlExportText(const std::vector<std::wstring>& titles,
                            const std::vector<std::vector<std::wstring>>& rows);
std::wstring HtmlExportHeader(const std::vector<std::wstring>& titles);
std::wstring HtmlExportRow(const std::vector<std::wstring>& cells);
extern const wchar_t kHtmlExportEnd[];
// Writes UTF-16LE with the byte-order mark; opened exclusively, created or
// truncated. Nothing happens when the file cannot be created.
class HtmlExportFile
{
public:
    explicit HtmlExportFile(const std::wstring& path);
    ~HtmlExportFile();
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    void Write(const std::wstring& text);

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};
// The save dialog of the exports ("*.html"); false on Cancel.
bool AskHtmlExportPath(HWND owner, std::wstring& path);
