#include "inventory/pathtree/InstalledPathTree.h"

#include <shlwapi.h>

#include <cwchar>

struct InstalledPathTree::State
{
    State()
    {
        InitializeCriticalSection(&lock);
        root.name.clear();
    }
    ~State()
    {
        DeleteChildren();
        DeleteCriticalSection(&lock);
    }

    // Bottom-up with an explicit stack: a deep folder cannot exhaust the
    // thread's stack.
    void DeleteChildren()
    {
        std::vector<InstalledPathNode*> pending;
        for (InstalledPathNode* n = root.firstChild; n; n = n->nextSibling)
            pending.push_back(n);
        std::vector<InstalledPathNode*> order;
        while (!pending.empty()) {
            InstalledPathNode* node = pending.back();
            pending.pop_back();
            order.push_back(node);
            for (InstalledPathNode* c = node->firstChild; c; c = c->nextSibling)
                pending.push_back(c);
        }
        // Every child was pushed after its parent: deleting in reverse frees
        // children first.
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            delete *it;
        root.firstChild = nullptr;
        programs.clear();
    }

    CRITICAL_SECTION lock;
    InstalledPathNode root;
    std::vector<std::pair<std::wstring, std::wstring>> programs;
};

namespace {

// The components of a folder: quotes removed from a path shorter than
// MAX_PATH, split at backslashes, empty components skipped.
std::vector<std::wstring> SplitFolder(std::wstring folder)
{
    std::vector<std::wstring> parts;
    if (folder.empty())
        return parts;
    if (folder.size() < MAX_PATH) {
        PathUnquoteSpacesW(&folder[0]);
        folder.resize(wcslen(folder.c_str()));
    }
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find(L'\\', start);
        if (end == std::wstring::npos)
            end = folder.size();
        if (end > start)
            parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

wchar_t AsciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

// False when two names of equal length surely differ: before the first
// terminator, some position holds two ASCII characters that differ even with
// case ignored. Other characters are left to _wcsicmp, which decides every
// pair that passes. A folder such as Program Files has a child per program,
// and this spares the library call for nearly all of them.
bool MayEqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = a[i], y = b[i];
        if (x == L'\0' && y == L'\0')
            break;
        if (x != y && x < 128 && y < 128 && AsciiLower(x) != AsciiLower(y))
            return false;
    }
    return true;
}

InstalledPathNode* FindChild(const InstalledPathNode& parent, const std::wstring& name)
{
    for (InstalledPathNode* c = parent.firstChild; c; c = c->nextSibling)
        if (c->name.size() == name.size() && MayEqualIgnoringCase(c->name, name) &&
            _wcsicmp(c->name.c_str(), name.c_str()) == 0)
            return c;
    return nullptr;
}

InstalledPathNode* AppendChild(InstalledPathNode& parent, const std::wstring& name, int program)
{
    auto* node = new InstalledPathNode;
    node->parent = &parent;
    node->name = name;
    node->programs.push_back(program);
    InstalledPathNode** link = &parent.firstChild;
    while (*link)
        link = &(*link)->nextSibling;
    *link = node;
    return node;
}

} // namespace

InstalledPathTree::State& InstalledPathTree::Instance()
{
    // Built on first use and freed at exit, so a lookup from any start-up
    // code finds an initialised lock.
    static State state;
    return state;
}

InstalledPathTreeLock::InstalledPathTreeLock()
{
    EnterCriticalSection(&InstalledPathTree::Instance().lock);
}

InstalledPathTreeLock::~InstalledPathTreeLock()
{
    LeaveCriticalSection(&InstalledPathTree::Instance().lock);
}

void InstalledPathTree::Clear()
{
    InstalledPathTreeLock hold;
    Instance().DeleteChildren();
}

void InstalledPathTree::Add(std::wstring installFolder, const std::wstring& displayName,
                            const std::wstring& uninstallCommand)
{
    const std::vector<std::wstring> parts = SplitFolder(std::move(installFolder));
    if (parts.empty())
        return;
    InstalledPathTreeLock hold;
    State& s = Instance();
    s.programs.emplace_back(displayName, uninstallCommand);
    const int index = static_cast<int>(s.programs.size()) - 1;
    InstalledPathNode* node = &s.root;
    for (const std::wstring& part : parts) {
        InstalledPathNode* child = FindChild(*node, part);
        if (child) {
            ++child->count;
            child->programs.push_back(index);
        } else {
            child = AppendChild(*node, part, index);
        }
        node = child;
    }
}

BOOL InstalledPathTree::Find(std::wstring folder, int& count, std::vector<std::wstring>* displayNames,
                             std::vector<std::wstring>* uninstallCommands)
{
    const std::vector<std::wstring> parts = SplitFolder(std::move(folder));
    if (parts.empty())
        return FALSE;
    InstalledPathTreeLock hold;
    State& s = Instance();
    const InstalledPathNode* node = &s.root;
    for (const std::wstring& part : parts) {
        node = FindChild(*node, part);
        if (!node)
            return FALSE;
    }
    count = node->count;
    if (displayNames) {
        displayNames->clear();
        for (int i : node->programs)
            displayNames->push_back(s.programs[i].first);
    }
    if (uninstallCommands) {
        uninstallCommands->clear();
        for (int i : node->programs)
            uninstallCommands->push_back(s.programs[i].second);
    }
    return TRUE;
}
