// InstalledPathTree: the install folders of every program of the most recent
// enumeration of installed programs, one node per folder-name component. The
// leftover scan asks it whether a folder belongs to other installed programs,
// so that such a folder is never reported as a leftover.
//
// There is one tree per process. It is rebuilt (Clear, then Add for every
// listed program) under InstalledPathTreeLock at the end of each enumeration;
// Find takes the same lock, so a lookup sees either the old or the complete
// new tree. The lock is recursive: Clear and Add take it as well.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// One folder-name component. Children form an unsorted singly linked list in
// the order of first appearance.
struct InstalledPathNode
{
    InstalledPathNode* parent = nullptr;
    InstalledPathNode* firstChild = nullptr;
    InstalledPathNode* nextSibling = nullptr;
    // Spelled as the first program that added it spelled it.
    std::wstring name;
    // Programs whose folder is this folder or lies below it.
    int count = 1;
    // Index into the tree's program list of each program that passed through
    // this node, in the order of adding (one entry per passage).
    std::vector<int> programs;
};

class InstalledPathTree
{
public:
    // Deletes every node below the root and empties the program list.
    static void Clear();
    // Adds one program; a program with an empty folder adds nothing at all.
    static void Add(std::wstring installFolder, const std::wstring& displayName,
                    const std::wstring& uninstallCommand);
    // TRUE when the whole folder is a node of the tree: count receives the
    // number of programs in it or below it, and each given list is replaced by
    // the display names or uninstall commands of those programs. FALSE leaves
    // every output untouched.
    static BOOL Find(std::wstring folder, int& count, std::vector<std::wstring>* displayNames,
                     std::vector<std::wstring>* uninstallCommands);

private:
    friend class InstalledPathTreeLock;
    struct State;
    static State& Instance();
};

// Holds the tree's critical section for the lifetime of the object; a whole
// rebuild (Clear plus every Add) runs inside one such scope.
class InstalledPathTreeLock
{
public:
    InstalledPathTreeLock();
    ~InstalledPathTreeLock();
    InstalledPathTreeLock(const InstalledPathTreeLock&) = delete;
    InstalledPathTreeLock& operator=(const InstalledPathTreeLock&) = delete;
};
