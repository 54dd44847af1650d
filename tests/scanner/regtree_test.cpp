// Registry result tree: operations, stored bytes, round trips and files.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>

#include "tests/scanner/regtree_fixtures.h"

namespace {

// Four components, the root included, so a tree holding just this key has four nodes.
const wchar_t kVendor[] = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Vendor";

// Follows the sibling links, so comparing the result checks the order of the children as well as
// their names. The node must not be null.
std::vector<std::wstring> ChildNames(const ZNRegNode* node)
{
    std::vector<std::wstring> names;
    for (const ZNRegNode* c = node->m_firstChild; c; c = c->m_nextSibling)
        names.push_back(c->m_name);
    return names;
}

// Gives the offset of the first match, or npos. A failed StoreTree returns no bytes, so searching
// it for a pattern ends in npos and fails the expectation.
size_t Find(const Bytes& hay, const Bytes& needle)
{
    auto at = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return at == hay.end() ? std::string::npos : static_cast<size_t>(at - hay.begin());
}

} // namespace

TEST(RegTreeOperations, AddKeyCreatesPathNodesAndMarksTheLeafFound)
{
    ZNRegTree tree;
    ZNRegNode* vendor = tree.AddKey(kVendor, 2);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->m_name, L"Vendor");
    EXPECT_EQ(vendor->m_state, 1);
    EXPECT_EQ(vendor->m_view, 2);
    ZNRegNode* hkcu = tree.FindNode(L"REGISTRY\\HKEY_CURRENT_USER");
    ZNRegNode* software = tree.FindNode(L"REGISTRY\\HKEY_CURRENT_USER\\Software");
    ASSERT_TRUE(hkcu && software);
    // Nodes created on the way to the key keep state 0 and view 0; the leaf alone takes state 1
    // and the view passed to AddKey.
    EXPECT_EQ(hkcu->m_state, 0);
    EXPECT_EQ(hkcu->m_view, 0);
    EXPECT_EQ(software->m_state, 0);
    EXPECT_EQ(software->m_view, 0);
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), 4);

    // Another spelling reaches the same nodes, which keep their first spelling.
    EXPECT_EQ(tree.AddKey(L"REGISTRY\\hkey_current_user\\SOFTWARE\\vendor", 2), vendor);
    EXPECT_EQ(vendor->m_name, L"Vendor");
    EXPECT_EQ(vendor->m_state, 1);
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), 4);
}

TEST(RegTreeOperations, PathsIgnoreEmptyComponentsAndNeedTheRoot)
{
    ZNRegTree tree;
    // Leading, doubled and trailing separators are skipped, so this path has just the three
    // components REGISTRY, HKEY_USERS and S-1.
    ZNRegNode* key = tree.AddPath(L"\\REGISTRY\\\\HKEY_USERS\\S-1\\");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(tree.FindNode(L"registry\\hkey_users\\s-1"), key);
    EXPECT_EQ(tree.FindNode(L"REGISTRY"), tree.GetRoot());

    struct { const wchar_t* path; } noNode[] = {
        {nullptr}, {L""}, {L"\\\\"}, {L"HKEY_USERS\\S-1"}, {L"REGISTRY\\HKEY_USERS\\S-2"},
        {L"REGISTRY\\HKEY_USERS\\S-1\\Missing"},
    };
    for (const auto& c : noNode)
        EXPECT_EQ(tree.FindNode(c.path), nullptr) << (c.path ? "path" : "null");
    // Paths without components or outside the root add nothing.
    EXPECT_EQ(tree.AddPath(L"\\\\"), nullptr);
    EXPECT_EQ(tree.AddKey(L"", 1), nullptr);
    EXPECT_EQ(tree.AddValue(nullptr, L"v", REG_SZ, nullptr, 0, 1), nullptr);
    EXPECT_EQ(tree.AddKey(L"MACHINE\\SOFTWARE", 1), nullptr);
    // The root, HKEY_USERS and S-1 are still the only nodes, so none of the refused calls left
    // part of a path behind.
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), 3);
}

TEST(RegTreeOperations, AddKeyStateTransitions)
{
    // State 0 becomes 1 only on a node with neither values nor children; otherwise it stays a path
    // node. State 2 becomes 5, and the remaining states are kept.
    struct Case {
        LONG before;
        bool withValue;
        bool withChild;
        LONG after;
    } cases[] = {
        {0, false, false, 1}, {0, true, false, 0}, {0, false, true, 0}, {1, false, false, 1},
        {2, false, false, 5}, {3, false, false, 3}, {4, false, false, 4}, {5, false, false, 5},
    };
    for (const Case& c : cases) {
        ZNRegTree tree;
        ZNRegNode* node = tree.AddPath(kVendor);
        if (c.withValue)
            tree.AddValue(kVendor, L"v", REG_SZ, nullptr, 0, 1);
        if (c.withChild)
            tree.AddPath((std::wstring(kVendor) + L"\\Child").c_str());
        // Set last, after the value and the child are in place, so that the setup cannot disturb
        // the starting state of the call being tested.
        node->m_state = c.before;
        EXPECT_EQ(tree.AddKey(kVendor, 1), node);
        EXPECT_EQ(node->m_state, c.after) << "from " << c.before;
        // The view is taken over even in the cases where the state does not change.
        EXPECT_EQ(node->m_view, 1);
    }
}

TEST(RegTreeOperations, AddValueStateTransitions)
{
    const BYTE oldData[] = {1, 2};
    const BYTE newData[] = {9, 9, 9};
    // A known value in state 2 or 3 takes the new type and data and ends in 2. States 0 and 1 move
    // to 5 and keep the old data, while 4 and 5 change nothing.
    struct Case {
        LONG before;
        LONG after;
        bool replaced;
    } cases[] = {{0, 5, false}, {1, 5, false}, {2, 2, true}, {3, 2, true}, {4, 4, false}, {5, 5, false}};
    for (const Case& c : cases) {
        ZNRegTree tree;
        ZNRegNode* node = tree.AddValue(kVendor, L"Path", REG_BINARY, oldData, 2, 1);
        ASSERT_NE(node, nullptr);
        // A new value starts in state 2, so the starting state of the case has to be forced.
        node->m_values[0]->m_state = c.before;
        EXPECT_EQ(tree.AddValue(kVendor, L"PATH", REG_SZ, newData, 3, 2), node);
        ASSERT_EQ(node->m_values.size(), 1u);
        const ZNRegVal& v = *node->m_values[0];
        EXPECT_EQ(v.m_state, c.after) << "from " << c.before;
        // The value is matched without regard to case but keeps its first spelling, even when its
        // data is replaced.
        EXPECT_EQ(v.m_name, L"Path");
        EXPECT_EQ(v.m_type, c.replaced ? REG_SZ : REG_BINARY);
        // Old and new data differ in length, so the size alone tells which of them the value
        // holds.
        EXPECT_EQ(v.m_data.size(), c.replaced ? 3u : 2u);
        EXPECT_EQ(node->m_view, 2);
    }
}

TEST(RegTreeOperations, NewValueHasStateTwoAndCopiedData)
{
    ZNRegTree tree;
    BYTE data[] = {5, 6, 7};
    ZNRegNode* node = tree.AddValue(kVendor, L"Data", REG_BINARY, data, 3, 2);
    // Changing the caller's buffer after the call shows that the value holds its own copy: 5 must
    // still be its first byte.
    data[0] = 0;
    ASSERT_NE(node, nullptr);
    const ZNRegVal& v = *node->m_values[0];
    EXPECT_EQ(v.m_version, 1);
    EXPECT_EQ(v.m_state, 2);
    EXPECT_EQ(v.m_type, REG_BINARY);
    EXPECT_EQ(v.m_data, (Bytes{5, 6, 7}));
    EXPECT_EQ(v.m_extra, 0);
    EXPECT_TRUE(v.m_previousData.empty());
    // A value on a key keeps the key a path node when the key is added later.
    EXPECT_EQ(tree.AddKey(kVendor, 2), node);
    EXPECT_EQ(node->m_state, 0);
}

TEST(RegTreeOperations, ExcludedKeyRefusesNewValuesButUpdatesKnownOnes)
{
    ZNRegTree tree;
    const BYTE one[] = {1};
    ZNRegNode* node = tree.AddValue(kVendor, L"Known", REG_BINARY, one, 1, 1);
    node->m_state = ZNRegNode::kStateExcluded;
    // The refusal is reported as null, and the value list must not grow.
    EXPECT_EQ(tree.AddValue(kVendor, L"New", REG_SZ, nullptr, 0, 1), nullptr);
    EXPECT_EQ(node->m_values.size(), 1u);
    // The known value is still in state 2, so the update goes through and changes its type,
    // although the key itself is excluded.
    EXPECT_EQ(tree.AddValue(kVendor, L"known", REG_DWORD, one, 1, 1), node);
    EXPECT_EQ(node->m_values[0]->m_type, REG_DWORD);
}

TEST(RegTreeOperations, RemoveNodeRelinksSiblingsAndIgnoresRootAndStrangers)
{
    ZNRegTree tree;
    for (const wchar_t* name : {L"A", L"B", L"C"})
        tree.AddKey((std::wstring(L"REGISTRY\\HKEY_USERS\\") + name + L"\\Sub").c_str(), 1);
    ZNRegNode* users = tree.FindNode(L"REGISTRY\\HKEY_USERS");

    // B sits in the middle, so A must be linked to C. Removing A next covers the other case, where
    // the parent's first-child link has to move.
    tree.RemoveNode(tree.FindNode(L"REGISTRY\\HKEY_USERS\\B"));
    EXPECT_EQ(ChildNames(users), (std::vector<std::wstring>{L"A", L"C"}));
    tree.RemoveNode(tree.FindNode(L"REGISTRY\\HKEY_USERS\\A"));
    EXPECT_EQ(ChildNames(users), (std::vector<std::wstring>{L"C"}));
    EXPECT_NE(tree.FindNode(L"REGISTRY\\HKEY_USERS\\C\\Sub"), nullptr);

    // None of these three calls may change the tree. The stranger lives on the stack, so
    // RemoveNode must not free it merely because its parent pointer looks valid.
    tree.RemoveNode(tree.GetRoot());
    tree.RemoveNode(nullptr);
    ZNRegNode stranger;
    stranger.m_parent = users; // claims a parent that does not list it
    tree.RemoveNode(&stranger);
    // What remains is the root, HKEY_USERS, C and C's Sub.
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), 4);
}

TEST(RegTreeOperations, DeepAndWideTreesAreFreedWithoutRecursion)
{
    ZNRegTree tree;
    std::wstring path = L"REGISTRY";
    // Each step adds one level, so the tree is a single chain of 20,000 nodes below the root. Code
    // that recursed once per level would need as many stack frames.
    for (int i = 0; i < 20000; ++i)
        path += L"\\k";
    ASSERT_NE(tree.AddKey(path.c_str(), 1), nullptr);
    ZNRegTree::ItemList items;
    ZNRegTree::Flatten(tree.GetRoot(), items, 0, 0);
    EXPECT_EQ(items.size(), 20001u);
    // The destructor frees the 20,001 nodes.
}

TEST(RegTreeStoredForm, RootOnlyTreeIsSixtySevenKnownBytes)
{
    ZNRegTree tree;
    ByteBuilder expected;
    // The leading 1 is the tree version, the word is the number of items, and the 1 after the
    // class record is the item version. The sizes are 4 + 2 + 19 + 4 + 20 + 16 + 2 = 67, where 19
    // is the class record with its 13-letter name and 20 is the string with its marker and length
    // byte.
    expected.Dword(1).Word(1).NewClass("ZNRegTreeItem").Dword(1).Str(L"REGISTRY");
    expected.Dword(0).Dword(0).Dword(0).Dword(0).Word(0);
    ASSERT_EQ(expected.bytes.size(), 67u);
    EXPECT_EQ(StoreTree(tree), expected.bytes);

    std::wstring file = TestFolder() + L"\\root.bin";
    ASSERT_TRUE(tree.SaveToFile(file.c_str()));
    // The file holds the same bytes as the in-memory store, with no header of its own.
    EXPECT_EQ(ReadHostFile(file), expected.bytes);
}

TEST(RegTreeStoredForm, ItemsArePreOrderWithRelationAndDepth)
{
    ZNRegTree tree;
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\First", 1);
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\Second", 2);
    ZNRegTree::ItemList items;
    ZNRegTree::Flatten(tree.GetRoot(), items, 0, 0);
    // Relation is 0 for the root, 1 for a first child and 2 for a later sibling, and depth counts
    // levels below the root. First and Second therefore share depth 2 but differ in relation.
    struct { const wchar_t* name; LONG relation, depth; } expected[] = {
        {L"REGISTRY", 0, 0}, {L"HKEY_LOCAL_MACHINE", 1, 1}, {L"First", 1, 2}, {L"Second", 2, 2}};
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->m_name, expected[i].name);
        EXPECT_EQ(items[i]->m_relation, expected[i].relation);
        EXPECT_EQ(items[i]->m_depth, expected[i].depth);
    }
    // The second item of a class carries the class tag 0x8001.
    ByteBuilder second;
    second.Word(0x8001).Dword(1).Str(L"HKEY_LOCAL_MACHINE");
    EXPECT_NE(Find(StoreTree(tree), second.bytes), std::string::npos);

    ZNRegTree loaded;
    ASSERT_EQ(LoadTree(loaded, StoreTree(tree)), ZNArchiveError::None);
    EXPECT_TRUE(SameTrees(tree.GetRoot(), loaded.GetRoot()));
}

TEST(RegTreeStoredForm, LengthFormsOfDataAndNames)
{
    ZNRegTree tree;
    BYTE data[300] = {};
    tree.AddValue(kVendor, L"V", REG_BINARY, data, 300, 1);
    std::wstring longName(300, L'n');
    tree.AddKey((std::wstring(L"REGISTRY\\") + longName).c_str(), 1);
    const Bytes stored = StoreTree(tree);

    // 300 is 0x012C, stored low byte first as a word. Including the data and the empty previous
    // data in the pattern ties the count to this value's record.
    Bytes dataCount{0x2C, 0x01};
    dataCount.insert(dataCount.end(), 300, 0);
    dataCount.push_back(0); // empty previous data
    dataCount.push_back(0);
    EXPECT_NE(Find(stored, dataCount), std::string::npos);
    // The Unicode marker FF FE FF, then FF to announce a word length, then 300 and the first two
    // characters at two bytes each.
    Bytes nameLength{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01, 'n', 0, 'n', 0};
    EXPECT_NE(Find(stored, nameLength), std::string::npos);
}

TEST(RegTreeStoredForm, RichTreeRoundTripsToIdenticalBytes)
{
    ZNRegTree tree;
    FillRichTree(tree);
    const std::wstring first = TestFolder() + L"\\rich1.bin";
    const std::wstring second = TestFolder() + L"\\rich2.bin";
    ASSERT_TRUE(tree.SaveToFile(first.c_str()));

    ZNRegTree loaded;
    // Starts with an error the load should not produce, so that None afterwards proves
    // LoadFromFile set it.
    ZNArchiveError error = ZNArchiveError::BadClass;
    ASSERT_TRUE(loaded.LoadFromFile(first.c_str(), &error));
    EXPECT_EQ(error, ZNArchiveError::None);
    std::string difference;
    EXPECT_TRUE(SameTrees(tree.GetRoot(), loaded.GetRoot(), &difference)) << difference;
    ASSERT_TRUE(loaded.SaveToFile(second.c_str()));
    const Bytes bytes = ReadHostFile(first);
    // ReadHostFile returns nothing when a file cannot be opened. Without this check two unreadable
    // files would pass the comparison below as equal.
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(ReadHostFile(second), bytes);

    // Every node and value state and every view made the trip.
    std::vector<LONG> nodeStates, valueStates, views;
    // The order of the walk does not matter here, because the states and views are only counted.
    std::vector<const ZNRegNode*> pending{loaded.GetRoot()};
    while (!pending.empty()) {
        const ZNRegNode* n = pending.back();
        pending.pop_back();
        nodeStates.push_back(n->m_state);
        views.push_back(n->m_view);
        for (const auto& v : n->m_values)
            valueStates.push_back(v->m_state);
        for (const ZNRegNode* c = n->m_firstChild; c; c = c->m_nextSibling)
            pending.push_back(c);
    }
    // States 2 and 3 are not looked for on nodes: FillRichTree sets one node to 2, but its AddKey
    // call moves that node on to 5.
    for (LONG s : {0, 1, 4, 5})
        EXPECT_NE(std::count(nodeStates.begin(), nodeStates.end(), s), 0) << "node state " << s;
    for (LONG s = 0; s <= 5; ++s)
        EXPECT_NE(std::count(valueStates.begin(), valueStates.end(), s), 0) << "value state " << s;
    for (LONG v : {0, 1, 2})
        EXPECT_NE(std::count(views.begin(), views.end(), v), 0) << "view " << v;
}

TEST(RegTreeStoredForm, LargeTreeUsesLongTagsCountsAndLengths)
{
    // 40,000 keys come before the first value, so the value class gets a
    // number above 0x7FFF (item class 1, items 2..40003, value class 40004)
    // and later values are tagged in the long form; the first value's name
    // and data need the long length and count forms. The file is made by
    // hand, read, and stored again to the same bytes.
    const int keys = 40000;
    ByteBuilder b;
    // The item count is the 40,000 keys plus the root and HKEY_LOCAL_MACHINE, which still fits in
    // a word.
    b.Dword(1).Word(keys + 2).NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 0);
    b.ClassTag(1).ItemBody(L"HKEY_LOCAL_MACHINE", 1, 1);
    for (int i = 0; i < keys; ++i) {
        const bool last = i == keys - 1;
        // K0 is the first child (relation 1) and the others are later siblings (relation 2). Views
        // alternate between 1 and 2. Only the last key announces values, so the two value records
        // must directly follow the loop.
        b.ClassTag(1).ItemBody(L"K" + std::to_wstring(i), i ? 2 : 1, 2, 1 + i % 2, 1, last ? 2 : 0);
    }
    b.NewClass("ZNRegVal").Dword(1).Str(std::wstring(70000, L'x')).Dword(REG_BINARY).Dword(0).Dword(2);
    // A count of 70,000 does not fit a word, so 0xFFFF comes first and the real count follows as a
    // dword.
    b.Word(0xFFFF).Dword(70000);
    b.bytes.insert(b.bytes.end(), 70000, 0xAB);
    // The empty previous data, which closes the first value record.
    b.Word(0);
    // The short tag has no room for class number 40004, so 0x7FFF announces a dword holding the
    // number with its top bit set. The short tag for class 1, by comparison, is just 0x8001.
    b.Word(0x7FFF).Dword(0x80000000u | 40004).Dword(1).Str(L"second").Dword(REG_SZ).Dword(0).Dword(2);
    b.Word(0).Word(0);

    ZNRegTree loaded;
    ASSERT_EQ(LoadTree(loaded, b.bytes), ZNArchiveError::None);
    const ZNRegNode* last = loaded.FindNode(L"REGISTRY\\HKEY_LOCAL_MACHINE\\K39999");
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->m_values.size(), 2u);
    EXPECT_EQ(last->m_values[0]->m_name.size(), 70000u);
    EXPECT_EQ(last->m_values[0]->m_data.size(), 70000u);
    EXPECT_EQ(last->m_values[1]->m_name, L"second");
    EXPECT_EQ(CountCheckedNodes(loaded.GetRoot()), keys + 2);
    // Equal bytes show that the writer picks the same tag, count and length forms as the hand-made
    // file.
    EXPECT_EQ(StoreTree(loaded), b.bytes);
}

TEST(RegTreeStoredForm, OtherTreeVersionLoadsNothing)
{
    ZNRegTree tree;
    tree.AddKey(kVendor, 1);
    const Bytes before = StoreTree(tree);
    Bytes version2 = before;
    // Byte 0 is the low byte of the tree version, so the stored 1 becomes 2 while the rest of the
    // archive stays valid.
    version2[0] = 2;
    EXPECT_EQ(LoadTree(tree, version2), ZNArchiveError::UnsupportedVersion);
    // A refused version must leave the nodes the tree already held exactly as they were.
    EXPECT_EQ(StoreTree(tree), before);

    ZNRegTree fresh;
    EXPECT_EQ(LoadTree(fresh, version2), ZNArchiveError::UnsupportedVersion);
    EXPECT_TRUE(IsRootOnly(fresh));
}

TEST(RegTreeStoredForm, LoadReplacesTheNodesTheTreeHeld)
{
    ZNRegTree source;
    source.AddKey(L"REGISTRY\\HKEY_USERS\\New", 2);
    ZNRegTree target;
    target.AddKey(L"REGISTRY\\HKEY_USERS\\Old", 1);
    ASSERT_EQ(LoadTree(target, StoreTree(source)), ZNArchiveError::None);
    // HKEY_USERS occurs in both trees, so Old would still be there if loading merged into the
    // existing nodes instead of replacing them.
    EXPECT_EQ(target.FindNode(L"REGISTRY\\HKEY_USERS\\Old"), nullptr);
    EXPECT_NE(target.FindNode(L"REGISTRY\\HKEY_USERS\\New"), nullptr);
}

TEST(RegTreeFiles, SaveAndLoadFailuresAreReported)
{
    ZNRegTree tree;
    const std::wstring missingFolder = TestFolder() + L"\\no such folder\\tree.bin";
    EXPECT_FALSE(tree.SaveToFile(missingFolder.c_str()));

    ZNArchiveError error = ZNArchiveError::None;
    EXPECT_FALSE(tree.LoadFromFile(missingFolder.c_str(), &error));
    EXPECT_EQ(error, ZNArchiveError::CannotOpen);
    // Neither the failed save nor the failed load may alter the tree, which has held just its root
    // from the start.
    EXPECT_TRUE(IsRootOnly(tree));

    // A file above the reader's limit is refused before it is read.
    const std::wstring huge = TestFolder() + L"\\huge.bin";
    HANDLE file = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // One byte above the limit; the LL suffix makes the sum 64-bit. Moving the file pointer and
    // setting the end there gives the file its size without writing any content.
    size.QuadPart = ZNArchive::kDefaultMaxFileBytes + 1LL;
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    // The file was opened without sharing, so this handle must be closed before LoadFromFile can
    // open the file and get as far as checking its size.
    CloseHandle(file);
    EXPECT_FALSE(tree.LoadFromFile(huge.c_str(), &error));
    EXPECT_EQ(error, ZNArchiveError::TooLarge);
    EXPECT_TRUE(IsRootOnly(tree));
    // Runs even if the expectations above fail, since EXPECT does not leave the test, so the
    // oversized file is not left behind.
    DeleteFileW(huge.c_str());

    // Saving over an existing file truncates it.
    const std::wstring existing = TestFolder() + L"\\existing.bin";
    ASSERT_TRUE(WriteHostFile(existing, Bytes(5000, 0x55)));
    ASSERT_TRUE(tree.SaveToFile(existing.c_str()));
    // 67 bytes is the size of a root-only tree. Anything larger would mean that part of the 5000
    // old bytes survived.
    EXPECT_EQ(ReadHostFile(existing).size(), 67u);
}

namespace {

// The code units as hex, for messages.
std::string Units(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text) {
        // A 16-bit unit takes four digits, a space and the terminator, six characters in all;
        // U+00E9 prints as "00e9 ".
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(*text));
        out += unit;
    }
    return out;
}

// The characters as they lie in memory, without marker, length or terminator, so the result can be
// searched for and overwritten inside stored bytes.
Bytes Utf16(const std::wstring& text)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    return Bytes(bytes, bytes + text.size() * sizeof(wchar_t));
}

} // namespace

// A file not written by this tree may name two siblings alike; they are read
// as one node, in the place of the first, with the children and values of
// both.
TEST(RegTreeStoredForm, SiblingsOfOneNameAreMergedOnLoad)
{
    const BYTE one[] = {1}, two[] = {2}, three[] = {3}, four[] = {4};
    const std::wstring hklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
    ZNRegTree source;
    source.AddKey((hklm + L"One").c_str(), 1);
    source.AddValue((hklm + L"Vendor").c_str(), L"Path", REG_BINARY, one, 1, 2);
    source.AddKey((hklm + L"Vendor\\Shared").c_str(), 2);
    source.AddKey((hklm + L"Two").c_str(), 1);
    // AddKey would resolve a second spelling of Vendor to the existing node, so the twin is stored
    // under another name of the same length and renamed in the bytes afterwards.
    source.AddValue((hklm + L"Vendoz").c_str(), L"PATH", REG_BINARY, two, 1, 1);
    source.AddValue((hklm + L"Vendoz").c_str(), L"Extra", REG_BINARY, three, 1, 1);
    source.AddValue((hklm + L"Vendoz\\Shared").c_str(), L"Inner", REG_BINARY, four, 1, 1);
    source.AddKey((hklm + L"Vendoz\\Own").c_str(), 1);
    source.AddKey((hklm + L"Three").c_str(), 1);
    Bytes bytes = StoreTree(source);
    const Bytes placeholder = Utf16(L"Vendoz");
    const size_t at = Find(bytes, placeholder);
    ASSERT_NE(at, std::string::npos);
    const Bytes alike = Utf16(L"VENDOR");
    // Both names have six characters, so the length byte in front stays correct. The upper-case
    // spelling also checks that merging ignores case.
    std::copy(alike.begin(), alike.end(), bytes.begin() + at);
    // Proves that the name occurred only once, so no other record still carries it.
    ASSERT_EQ(Find(bytes, placeholder), std::string::npos);

    ZNRegTree loaded;
    ASSERT_EQ(LoadTree(loaded, bytes), ZNArchiveError::None);
    // The root, HKEY_LOCAL_MACHINE, One, Vendor, Two, Three, Shared and Own. Without merging there
    // would be ten, with a second Vendor and a second Shared.
    EXPECT_EQ(CountCheckedNodes(loaded.GetRoot()), 8);
    const ZNRegNode* machine = loaded.FindNode(L"REGISTRY\\HKEY_LOCAL_MACHINE");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(ChildNames(machine), (std::vector<std::wstring>{L"One", L"Vendor", L"Two", L"Three"}));
    ZNRegNode* vendor = loaded.FindNode((hklm + L"vendor").c_str());
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->m_view, 2); // the first node's fields
    EXPECT_EQ(ChildNames(vendor), (std::vector<std::wstring>{L"Shared", L"Own"}));
    ASSERT_EQ(vendor->m_values.size(), 2u); // one Path, the first one's
    EXPECT_EQ(vendor->m_values[0]->m_name, L"Path");
    EXPECT_EQ(vendor->m_values[0]->m_data, (Bytes{1}));
    EXPECT_EQ(vendor->m_values[1]->m_name, L"Extra");
    const ZNRegNode* shared = loaded.FindNode((hklm + L"Vendor\\Shared").c_str());
    ASSERT_NE(shared, nullptr);
    // Shared was a found key under the first parent and a mere path node under the second. The
    // merge goes down into it too, keeping the first state and taking over Inner.
    EXPECT_EQ(shared->m_state, ZNRegNode::kStateFound);
    ASSERT_EQ(shared->m_values.size(), 1u);
    EXPECT_EQ(shared->m_values[0]->m_name, L"Inner");

    // The merged node takes new children and values at their ends.
    EXPECT_NE(loaded.AddKey((hklm + L"VENDOR\\Later").c_str(), 1), nullptr);
    // Later must land behind Own, which came from the second node, so the merge has to leave the
    // parent's last-child link on Own.
    EXPECT_EQ(ChildNames(vendor), (std::vector<std::wstring>{L"Shared", L"Own", L"Later"}));
    EXPECT_EQ(loaded.AddValue((hklm + L"vendor").c_str(), L"EXTRA", REG_BINARY, four, 1, 2), vendor);
    EXPECT_EQ(vendor->m_values.size(), 2u);
    // EXTRA matches the merged value Extra, which is in state 2 and therefore takes the new data
    // instead of being added again.
    EXPECT_EQ(vendor->m_values[1]->m_data, (Bytes{4}));

    const Bytes merged = StoreTree(loaded);
    ZNRegTree again;
    ASSERT_EQ(LoadTree(again, merged), ZNArchiveError::None);
    // The merged tree has no duplicates left, so a further load and store changes nothing.
    EXPECT_EQ(StoreTree(again), merged);
}

// The first, the last and every child ending in 0 go in one pass; the rest
// keep their order, lookups and the place where the next child goes.
TEST(RegTreeOperations, RemoveChildrenIfTakesEveryMatchInOnePass)
{
    const int count = 3000;
    const std::wstring parent = L"REGISTRY\\HKEY_USERS\\S-1\\";
    ZNRegTree tree;
    std::vector<std::wstring> kept, gone;
    for (int i = 0; i < count; ++i) {
        std::wstring name = L"Key" + std::to_wstring(i);
        ASSERT_NE(tree.AddKey((parent + name).c_str(), 1), nullptr);
        (i == 0 || i == count - 1 || name.back() == L'0' ? gone : kept).push_back(name);
    }
    // The list now has 3000 children. Of these 301 are marked to go: the 300 whose names end in 0,
    // Key0 among them, and Key2999. The other 2699 stay.
    ZNRegNode* users = tree.FindNode(L"REGISTRY\\HKEY_USERS\\S-1");
    ASSERT_NE(users, nullptr);
    tree.RemoveChildrenIf(users, [&](const ZNRegNode& child) {
        return std::find(gone.begin(), gone.end(), child.m_name) != gone.end();
    });
    EXPECT_EQ(ChildNames(users), kept);
    // The stored count must follow the removals, because it is kept separately from the links that
    // ChildNames walks.
    EXPECT_EQ(users->m_childCount, kept.size());
    for (const std::wstring& name : gone)
        EXPECT_EQ(tree.FindNode((parent + name).c_str()), nullptr) << testing::PrintToString(name);
    EXPECT_NE(tree.FindNode((parent + L"KEY1").c_str()), nullptr);
    // The last child, Key2999, was removed, so the new key must be linked behind Key2998. A
    // last-child link left on the removed node would lose it.
    tree.AddKey((parent + L"New").c_str(), 1);
    kept.push_back(L"New");
    EXPECT_EQ(ChildNames(users), kept);
    tree.RemoveChildrenIf(users, [](const ZNRegNode&) { return true; });
    EXPECT_TRUE(ChildNames(users).empty());
    // Once every child is gone the last-child link must be null as well, or the next AddKey would
    // append to a freed node.
    EXPECT_EQ(users->m_lastChild, nullptr);
}

// Thousands of siblings and values: each is found under any spelling that
// StrCmpIW takes as its name, in the order of addition, also after removals.
TEST(RegTreeOperations, ManySiblingsAndValuesAreFoundInOrder)
{
    const int count = 3000;
    const std::wstring parent = L"REGISTRY\\HKEY_USERS\\S-1\\";
    ZNRegTree tree;
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(L"Key" + std::to_wstring(i));
        ASSERT_NE(tree.AddKey((parent + names.back()).c_str(), 1), nullptr);
    }
    ZNRegNode* users = tree.FindNode(L"REGISTRY\\HKEY_USERS\\S-1");
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(ChildNames(users), names);
    for (int i = 0; i < count; ++i) {
        ZNRegNode* node = tree.FindNode((parent + L"KEY" + std::to_wstring(i)).c_str());
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->m_name, names[i]);
        // Adding a known key under another spelling returns the existing node, so the count below
        // stays at 3000 plus the root, HKEY_USERS and S-1.
        EXPECT_EQ(tree.AddKey((parent + L"key" + std::to_wstring(i)).c_str(), 1), node);
    }
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), count + 3);

    // Every third child goes, the last one too; names come back at the end.
    std::vector<std::wstring> kept;
    for (int i = 0; i < count; ++i) {
        // Takes 1000 multiples of 3 and also Key2999, which is not one of them, so 1999 children
        // remain and the end of the list is removed too.
        if (i % 3 == 0 || i == count - 1)
            tree.RemoveNode(tree.FindNode((parent + names[i]).c_str()));
        else
            kept.push_back(names[i]);
    }
    EXPECT_EQ(ChildNames(users), kept);
    EXPECT_EQ(tree.FindNode((parent + names[0]).c_str()), nullptr);
    // Key0 was removed, so this must create a new node with the new spelling at the end. A lookup
    // that still knew the removed node would return that one instead.
    tree.AddKey((parent + L"KEY0").c_str(), 1);
    tree.AddKey((parent + L"New").c_str(), 1);
    kept.push_back(L"KEY0");
    kept.push_back(L"New");
    EXPECT_EQ(ChildNames(users), kept);
    EXPECT_EQ(CountCheckedNodes(tree.GetRoot()), static_cast<long>(kept.size()) + 3);

    const BYTE first[] = {1}, second[] = {2};
    ZNRegNode* holder = nullptr;
    for (int i = 0; i < count; ++i)
        holder = tree.AddValue(kVendor, (L"Value" + std::to_wstring(i)).c_str(), REG_BINARY, first, 1, 1);
    ASSERT_NE(holder, nullptr);
    // Updates run backwards and in upper case, so a value that was moved or renamed by its update
    // would show up in the checks below.
    for (int i = count - 1; i >= 0; --i)
        tree.AddValue(kVendor, (L"VALUE" + std::to_wstring(i)).c_str(), REG_BINARY, second, 1, 1);
    ASSERT_EQ(holder->m_values.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(holder->m_values[i]->m_name, L"Value" + std::to_wstring(i));
        // Each value was in state 2 after the first pass, so the second pass replaced its data: 1
        // became 2.
        EXPECT_EQ(holder->m_values[i]->m_data, (Bytes{2})) << i;
    }
}

// The tree finds a node under another spelling exactly when StrCmpIW takes
// the two spellings as one name, among a few siblings and among many.
TEST(RegTreeOperations, LookupsAgreeWithStrCmpIW)
{
    // Some literals are split after an escape because a hex digit follows. Written in one piece,
    // the c of "cole" would be read as part of the number in \x00e9.
    struct Case {
        const wchar_t* stored;
        const wchar_t* asked;
    } cases[] = {
        {L"Vendor", L"VENDOR"},       {L"Vendor", L"Vendor2"},           {L"\x00e9" L"cole", L"\x00c9" L"COLE"},
        {L"e", L"\x00e9"},            {L"stra\x00df" L"e", L"STRASSE"},  {L"co-op", L"coop"},
        {L"ab\x00ad", L"ab"},         {L"\xff21", L"a"},                 {L"\x212a", L"k"},
        {L"\x0130", L"i"},            {L"\x03a3", L"\x03c2"},            {L"Key 1", L"Key  1"},
    };
    // Each pair is tried with no other names and again beside 40 others, so the answer may not
    // depend on how many siblings and values the lookup has to deal with.
    for (int siblings : {0, 40})
    for (const Case& c : cases) {
        ZNRegTree tree;
        const std::wstring root = L"REGISTRY\\";
        for (int i = 0; i < siblings; ++i) {
            tree.AddKey((root + L"Other" + std::to_wstring(i)).c_str(), 1);
            // The trailing separator in root is ignored as an empty component, so these values are
            // added to the root node itself.
            tree.AddValue(root.c_str(), (L"Other" + std::to_wstring(i)).c_str(), REG_SZ, nullptr, 0, 1);
        }
        ZNRegNode* stored = tree.AddKey((root + c.stored).c_str(), 1);
        ASSERT_NE(stored, nullptr);
        // The expected answer is asked of StrCmpIW at run time, so the table lists only pairs and
        // does not fix which of them are equal.
        const bool same = StrCmpIW(c.stored, c.asked) == 0;
        // When the names differ, FindNode returns null or at least not the stored node, and the
        // comparison is false just like same.
        EXPECT_EQ(tree.FindNode((root + c.asked).c_str()) == stored, same) << Units(c.asked);
        tree.AddValue(root.c_str(), c.stored, REG_SZ, nullptr, 0, 1);
        tree.AddValue(root.c_str(), c.asked, REG_SZ, nullptr, 0, 1);
        // Values follow the same rule as nodes. With 40 others, Vendor and VENDOR leave 41 values
        // because the second call updates the first value, while Vendor and Vendor2 leave 42.
        EXPECT_EQ(tree.GetRoot()->m_values.size(), siblings + (same ? 1u : 2u)) << Units(c.asked);
    }
}
