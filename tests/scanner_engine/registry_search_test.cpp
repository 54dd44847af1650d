// The registry walks of the scan on real keys of the Wine registry: what they
// match, what they record in the result tree or hit list, how far they go.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

const wchar_t kBase[] = L"Software\\KajuWalkTest";
const wchar_t kBaseTree[] = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\KajuWalkTest";

void SetRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size,
            HKEY root = HKEY_CURRENT_USER, REGSAM view = 0)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr));
    if (name)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(k);
}

void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
{
    SetRaw(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring Sub(const wchar_t* path)
{
    return std::wstring(kBase) + L"\\" + path;
}

std::wstring Tree(const wchar_t* path)
{
    return std::wstring(kBaseTree) + (*path ? L"\\" : L"") + path;
}

class RegistrySearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
        SetRaw(kBase, nullptr, 0, nullptr, 0);
        wcscpy(treePath.get(), kBaseTree);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase); }

    // Walks kBase with the names and flags, into the finder's tree.
    BOOL Walk(const NameList& names, RegistrySearch search)
    {
        wcscpy(treePath.get(), kBaseTree);
        return finder.SearchRegistry(HKEY_CURRENT_USER, kBase, treePath.get(), names, finder.ResultTree, hits,
                                     search);
    }
    ZNRegNode* Node(const wchar_t* path) { return finder.ResultTree->FindNode(Tree(path).c_str()); }
    const ZNRegVal* Value(const wchar_t* path, const wchar_t* name)
    {
        ZNRegNode* node = Node(path);
        if (!node)
            return nullptr;
        for (const auto& v : node->m_values)
            if (_wcsicmp(v->m_name.c_str(), name) == 0)
                return v.get();
        return nullptr;
    }

    ZNTrackFinder finder;
    std::unique_ptr<wchar_t[]> treePath{new wchar_t[TreePathChars]};
    int hits = 0;
};

RegistrySearch Search(int depth, int maxHits, BOOL keys, BOOL names, BOOL data, int exact = 0)
{
    RegistrySearch s;
    s.depth = depth;
    s.maxHits = maxHits;
    s.matchKeyNames = keys;
    s.matchValueNames = names;
    s.matchValueData = data;
    s.exact = exact;
    return s;
}

TEST_F(RegistrySearchTest, MaximumHitsEndsTheWalkAtThatKey)
{
    SetText(kBase, L"AcmeOne", L"x");
    SetText(kBase, L"AcmeTwo", L"x");
    SetText(kBase, L"AcmeThree", L"x");
    SetRaw(Sub(L"AcmeKey"), nullptr, 0, nullptr, 0);
    EXPECT_TRUE(Walk({L"Acme"}, Search(-1, 1, TRUE, TRUE, FALSE)));
    EXPECT_EQ(1, hits);
    ASSERT_NE(nullptr, Node(L""));
    EXPECT_EQ(1u, Node(L"")->m_values.size());
    EXPECT_EQ(nullptr, Node(L"AcmeKey"));
    EXPECT_STREQ(kBaseTree, treePath.get());  // the buffer is back at the start
}

TEST_F(RegistrySearchTest, DepthAndWholeKeyHits)
{
    SetRaw(Sub(L"AcmeApp\\AcmeInner"), nullptr, 0, nullptr, 0);
    SetText(Sub(L"AcmeApp"), L"Setting", L"1");
    SetRaw(Sub(L"Other\\AcmeDeep"), nullptr, 0, nullptr, 0);
    EXPECT_TRUE(Walk({L"Acme"}, Search(1, -1, TRUE, FALSE, FALSE)));
    EXPECT_EQ(1, hits);
    ASSERT_NE(nullptr, Node(L"AcmeApp"));
    EXPECT_EQ(ZNRegNode::kStateFound, Node(L"AcmeApp")->m_state);
    EXPECT_EQ(REG_VIEW_32, Node(L"AcmeApp")->m_view);
    EXPECT_EQ(nullptr, Node(L"AcmeApp\\AcmeInner"));  // a hit key is not entered
    EXPECT_EQ(nullptr, Node(L"Other\\AcmeDeep"));     // below the depth
    hits = 0;
    EXPECT_TRUE(Walk({L"Acme"}, Search(-1, -1, TRUE, FALSE, FALSE)));
    EXPECT_NE(nullptr, Node(L"Other\\AcmeDeep"));
    EXPECT_EQ(ZNRegNode::kStatePath, Node(L"Other")->m_state);
}

TEST_F(RegistrySearchTest, StringDataCompletedAndBounded)
{
    const wchar_t ab[] = {L'a', L'b'};
    SetRaw(kBase, L"NoTerminator", REG_SZ, ab, sizeof(ab));
    const wchar_t z[] = {L'z'};
    SetRaw(kBase, L"OneLetter", REG_SZ, z, sizeof(z));
    const wchar_t nul[] = {0};
    SetRaw(kBase, L"OnlyNul", REG_SZ, nul, sizeof(nul));
    const BYTE odd[] = {'q'};
    SetRaw(kBase, L"OddByte", REG_SZ, odd, sizeof(odd));
    EXPECT_TRUE(Walk({L"ab", L"z", L"q"}, Search(0, -1, FALSE, FALSE, TRUE)));
    const ZNRegVal* v = Value(L"", L"NoTerminator");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(6u, v->m_data.size());
    EXPECT_EQ(0, v->m_data[4] | v->m_data[5]);
    v = Value(L"", L"OneLetter");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(4u, v->m_data.size());
    EXPECT_EQ(nullptr, Value(L"", L"OnlyNul"));
    EXPECT_EQ(nullptr, Value(L"", L"OddByte"));  // a single byte holds no character
    EXPECT_EQ(2, hits);
}

TEST_F(RegistrySearchTest, MultiStringAndExpandableData)
{
    const wchar_t multi[] = L"a\0b\0c\0d\0e\0";
    SetRaw(kBase, L"Letters", REG_MULTI_SZ, multi, sizeof(multi));
    SetText(kBase, L"Command", L"%ProgramFiles%\\Vendor\\x.exe", REG_EXPAND_SZ);
    wchar_t programFiles[MAX_PATH];
    ExpandEnvironmentStringsW(L"%ProgramFiles%\\Vendor\\", programFiles, MAX_PATH);
    EXPECT_TRUE(Walk({L"e", programFiles}, Search(0, -1, FALSE, FALSE, TRUE)));
    EXPECT_NE(nullptr, Value(L"", L"Letters"));  // the last of five strings matched
    const ZNRegVal* v = Value(L"", L"Command");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(REG_EXPAND_SZ, v->m_type);
    EXPECT_STREQ(L"%ProgramFiles%\\Vendor\\x.exe", reinterpret_cast<const wchar_t*>(v->m_data.data()));
}

TEST_F(RegistrySearchTest, ShortValueNamesAndSkippedSubkeys)
{
    SetText(kBase, L"ab", L"x");
    SetText(kBase, L"abc", L"x");
    SetRaw(Sub(L"Classes\\abKey"), nullptr, 0, nullptr, 0);
    NameList skipped = {L"CLASSES"};
    RegistrySearch search = Search(-1, -1, TRUE, TRUE, FALSE);
    search.skippedSubkeys = &skipped;
    EXPECT_TRUE(Walk({L"ab"}, search));
    EXPECT_EQ(nullptr, Value(L"", L"ab"));  // two characters are never a hit
    EXPECT_NE(nullptr, Value(L"", L"abc"));
    EXPECT_EQ(nullptr, Node(L"Classes"));
}

TEST_F(RegistrySearchTest, ExactMatchAndNothingToDo)
{
    SetRaw(Sub(L"AcmeTools"), nullptr, 0, nullptr, 0);
    SetRaw(Sub(L"acme"), nullptr, 0, nullptr, 0);
    EXPECT_TRUE(Walk({L"Acme"}, Search(-1, -1, TRUE, FALSE, FALSE, 1)));
    EXPECT_NE(nullptr, Node(L"acme"));
    EXPECT_EQ(nullptr, Node(L"AcmeTools"));
    EXPECT_FALSE(Walk({}, Search(-1, -1, TRUE, FALSE, FALSE)));
    wcscpy(treePath.get(), kBaseTree);
    EXPECT_FALSE(finder.SearchRegistry(HKEY_CURRENT_USER, L"Software\\KajuMissing", treePath.get(), {L"Acme"},
                                       finder.ResultTree, hits, Search(-1, -1, TRUE, FALSE, FALSE)));
    EXPECT_FALSE(finder.SearchRegistry(HKEY_CURRENT_USER, kBase, treePath.get(), {L"Acme"}, nullptr, hits,
                                       Search(-1, -1, TRUE, FALSE, FALSE)));
}

TEST_F(RegistrySearchTest, StopRequestEndsTheWalk)
{
    SetRaw(Sub(L"AcmeApp"), nullptr, 0, nullptr, 0);
    SetEvent(finder.CompletionEvent);
    EXPECT_FALSE(Walk({L"Acme"}, Search(-1, -1, TRUE, TRUE, TRUE)));
    EXPECT_EQ(0, hits);
    EXPECT_EQ(nullptr, Node(L"AcmeApp"));
}

TEST_F(RegistrySearchTest, HitListRecordsKeysAndValues)
{
    SetRaw(Sub(L"AcmeApp"), nullptr, 0, nullptr, 0);
    SetText(Sub(L"Inner"), L"Path", L"C:\\Acme\\x.exe");
    SetText(kBase, L"Top", L"C:\\Acme\\y.exe");
    FoundRegList list;
    RegistrySearch search = Search(-1, -1, TRUE, FALSE, TRUE);
    wcscpy(treePath.get(), kBaseTree);
    // No data match at the start key; deeper keys match data again.
    EXPECT_TRUE(finder.SearchRegistryToList(HKEY_CURRENT_USER, kBase, treePath.get(), {L"Acme"}, &list, hits, search,
                                            TRUE));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(Tree(L"AcmeApp"), list[0]->KeyPath);
    EXPECT_EQ(L"", list[0]->ValueName);
    EXPECT_EQ(0, list[0]->Type);
    EXPECT_EQ(Tree(L"Inner"), list[1]->KeyPath);
    EXPECT_EQ(L"Inner", list[1]->KeyName);
    EXPECT_EQ(L"Path", list[1]->ValueName);
    EXPECT_EQ(REG_SZ, list[1]->Type);
    EXPECT_EQ(static_cast<LONG>(list[1]->Data.size()), list[1]->DataSize);
    EXPECT_EQ(nullptr, finder.ResultTree->FindNode(Tree(L"AcmeApp").c_str()));  // the tree is untouched
    FreeFoundRegList(list);
}

TEST(RegistryViews, SixtyFourBitViewRecordsViewTwo)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (!wow64)
        GTEST_SKIP() << "one registry view on 32-bit Windows";
    const wchar_t key[] = L"SOFTWARE\\KajuViewTest\\AcmeSixtyFour";
    SetRaw(key, nullptr, 0, nullptr, 0, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    ZNTrackFinder finder;
    std::unique_ptr<wchar_t[]> path(new wchar_t[TreePathChars]);
    int hits = 0;
    RegistrySearch search = Search(-1, -1, TRUE, FALSE, FALSE);
    wcscpy(path.get(), L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\KajuViewTest");
    EXPECT_FALSE(finder.SearchRegistry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KajuViewTest", path.get(), {L"Acme"},
                                       finder.ResultTree, hits, search));  // not in the 32-bit view
    search.view64 = TRUE;
    EXPECT_TRUE(finder.SearchRegistry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KajuViewTest", path.get(), {L"Acme"},
                                      finder.ResultTree, hits, search));
    ZNRegNode* node =
        finder.ResultTree->FindNode(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\KajuViewTest\\AcmeSixtyFour");
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(REG_VIEW_64, node->m_view);
}

TEST(RegistryPathHelpers, Table)
{
    EXPECT_TRUE(IsHkeyUsersPath(L"REGISTRY\\HKEY_USERS\\S-1-5-21-1\\Software"));
    EXPECT_TRUE(IsHkeyUsersPath(L"HKEY_USERS\\S-1-5-21-1"));
    EXPECT_FALSE(IsHkeyUsersPath(L"REGISTRY\\hkey_users\\S-1-5-21-1\\Software"));
    EXPECT_FALSE(IsHkeyUsersPath(L"REGISTRY\\X\\HKEY_USERS"));
    EXPECT_FALSE(IsHkeyUsersPath(L""));
    struct Case
    {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"A\\B\\", L"A"}, {L"A", L""}, {L"A\\B\\C", L"A\\B"}, {L"", L""}};
    for (const auto& c : cases)
    {
        wchar_t buffer[32];
        wcscpy(buffer, c.in);
        RemoveLastPathComponent(buffer);
        EXPECT_STREQ(c.out, buffer);
    }
    const wchar_t multi[] = L"one\0\0two\0three";  // an empty string inside, no final terminator
    NameList entries;
    AppendMultiStringEntries(multi, static_cast<DWORD>(wcslen(L"one") * 2 + 2 + 2 + 8 + 10), entries);
    EXPECT_EQ((NameList{L"one", L"two", L"three"}), entries);
}

} // namespace
