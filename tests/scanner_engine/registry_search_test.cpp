// The registry walks of the scan on real keys of the Wine registry: what they
// match, what they record in the result tree or hit list, how far they go.
#include "core/LogFile.h"
#include "core/SystemServices.h"
#include "scanner/HelperUtils.h"
#include "scanner/InstallerGuid.h"
#include "scanner/UninstallJob.h"
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"
#include "tests/common/WinTestSupport.h"
#include "tests/scanner_engine/tree_listing.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <memory>
#include <string>

namespace {

// Builds small key trees in the registry, runs a ZNTrackFinder over them and compares what it
// recorded with what was planted. The fixture gives each of its tests an empty base key, a path
// buffer and a fresh finder; the plain tests set up and remove keys of their own. A search takes
// both the key to open and a writable buffer with the same place spelled as a tree path, and the
// two must agree, because results are looked up by the buffer's spelling. Later tests replace the
// session user query and reset its caches, state that outlives a finder, so they put it back
// before they end.
const wchar_t kBase[] = L"Software\\KajuWalkTest";
// The same key as kBase in the spelling of the result tree. Lookups build on this prefix, so the
// two constants must change together.
const wchar_t kBaseTree[] = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\KajuWalkTest";

// RegCreateKeyExW also creates missing parents, so one call with "Other\\AcmeDeep" plants both
// levels. A null name creates the key alone, while an empty name writes its default value. The
// ASSERT macros return from this helper only, so the calling test goes on after a failure here.
void SetRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size,
            HKEY root = HKEY_CURRENT_USER, REGSAM view = 0)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr));
    if (name) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    RegCloseKey(k);
}

void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
{
    // The size is in bytes and counts the terminator: "x" is stored as (1 + 1) * 2 = 4 bytes.
    SetRaw(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring Sub(const wchar_t* path)
{
    return std::wstring(kBase) + L"\\" + path;
}

std::wstring Tree(const wchar_t* path)
{
    // An empty path gives the base itself without a trailing backslash, so Node(L"") finds the
    // start key.
    return std::wstring(kBaseTree) + (*path ? L"\\" : L"") + path;
}

class RegistrySearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A run that was cut short leaves its keys behind, and they would count as hits in the
        // next test. The empty key is then created again because a walk from a missing start key
        // returns FALSE.
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
        SetRaw(kBase, nullptr, 0, nullptr, 0);
        wcscpy(treePath.get(), kBaseTree);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase); }

    // Walks kBase with the names and flags, into the finder's tree.
    BOOL Walk(const NameList& names, RegistrySearch search)
    {
        // The walk works in this buffer, so it is filled again before each call. The tree and the
        // hit count belong to the fixture and are not cleared here: a second Walk in one test adds
        // to the tree of the first.
        wcscpy(treePath.get(), kBaseTree);
        return finder.SearchRegistry(HKEY_CURRENT_USER, kBase, treePath.get(), names, finder.ResultTree, hits,
                                     search);
    }
    ZNRegNode* Node(const wchar_t* path) { return finder.ResultTree->FindNode(Tree(path).c_str()); }
    // Value names are compared without regard to case, as the registry does. The pointer belongs
    // to the node in the result tree; null means that either the key or the value was not
    // recorded.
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

// A depth or maxHits of -1 sets no limit. Depth 0 looks at the start key alone and depth 1 at its
// direct subkeys too. The fields not set here, such as skippedSubkeys and view64, keep their
// defaults until a test changes them.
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
    // Three values and one subkey match, but a single hit is allowed. The hit is expected among
    // the values of the start key, so values have to be handled before subkeys. Which of the three
    // it is stays open, and only their number is checked.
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
    // At depth 1 AcmeApp and Other are reached, but Other\AcmeDeep lies at level 2. AcmeInner
    // would be out of reach here too, and the hit count of 1 covers AcmeApp alone.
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
    // Other does not match by itself. It is in the tree only as the parent of a hit, which its
    // state must tell apart from a key that was found.
    EXPECT_EQ(ZNRegNode::kStatePath, Node(L"Other")->m_state);
}

TEST_F(RegistrySearchTest, StringDataCompletedAndBounded)
{
    const wchar_t ab[] = {L'a', L'b'};
    // The size passed is 4 bytes, two letters and no terminator, which the registry stores as it
    // is. The recorded copy must have 6 bytes, the last two of them zero.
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
    // The OR of the two bytes is zero only if both are, so one check covers the whole added
    // terminator.
    EXPECT_EQ(0, v->m_data[4] | v->m_data[5]);
    v = Value(L"", L"OneLetter");
    ASSERT_NE(nullptr, v);
    // One letter of 2 bytes grows to 4 with its terminator.
    EXPECT_EQ(4u, v->m_data.size());
    EXPECT_EQ(nullptr, Value(L"", L"OnlyNul"));
    EXPECT_EQ(nullptr, Value(L"", L"OddByte"));  // a single byte holds no character
    EXPECT_EQ(2, hits);
}

TEST_F(RegistrySearchTest, MultiStringAndExpandableData)
{
    // The literal ends in an explicit null and the compiler adds another, so sizeof covers 11
    // characters, or 22 bytes, with the empty string that closes a REG_MULTI_SZ list.
    const wchar_t multi[] = L"a\0b\0c\0d\0e\0";
    SetRaw(kBase, L"Letters", REG_MULTI_SZ, multi, sizeof(multi));
    SetText(kBase, L"Command", L"%ProgramFiles%\\Vendor\\x.exe", REG_EXPAND_SZ);
    wchar_t programFiles[MAX_PATH];
    // The name to search for is the expanded folder, while the registry holds the variable. The
    // recorded data must still show the variable, since it has to be the value as stored and not
    // the text used for comparing.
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
    // The list is in capitals and the key is not, so skipping must ignore case. The search keeps
    // only a pointer to this list, which therefore has to live until the walk is over.
    NameList skipped = {L"CLASSES"};
    RegistrySearch search = Search(-1, -1, TRUE, TRUE, FALSE);
    search.skippedSubkeys = &skipped;
    EXPECT_TRUE(Walk({L"ab"}, search));
    EXPECT_EQ(nullptr, Value(L"", L"ab"));  // two characters are never a hit
    EXPECT_NE(nullptr, Value(L"", L"abc"));
    // The subkey abKey would match by name, and its parent would then be in the tree as a path
    // node. A missing Classes node shows that the walk did not go in.
    EXPECT_EQ(nullptr, Node(L"Classes"));
}

TEST_F(RegistrySearchTest, ExactMatchAndNothingToDo)
{
    SetRaw(Sub(L"AcmeTools"), nullptr, 0, nullptr, 0);
    SetRaw(Sub(L"acme"), nullptr, 0, nullptr, 0);
    // With exact set, "Acme" has to equal the whole key name, still without regard to case: "acme"
    // is a hit and "AcmeTools" is not.
    EXPECT_TRUE(Walk({L"Acme"}, Search(-1, -1, TRUE, FALSE, FALSE, 1)));
    EXPECT_NE(nullptr, Node(L"acme"));
    EXPECT_EQ(nullptr, Node(L"AcmeTools"));
    // No names, a missing start key and no result tree each make the search return FALSE.
    EXPECT_FALSE(Walk({}, Search(-1, -1, TRUE, FALSE, FALSE)));
    wcscpy(treePath.get(), kBaseTree);
    EXPECT_FALSE(finder.SearchRegistry(HKEY_CURRENT_USER, L"Software\\KajuMissing", treePath.get(), {L"Acme"},
                                       finder.ResultTree, hits, Search(-1, -1, TRUE, FALSE, FALSE)));
    EXPECT_FALSE(finder.SearchRegistry(HKEY_CURRENT_USER, kBase, treePath.get(), {L"Acme"}, nullptr, hits,
                                       Search(-1, -1, TRUE, FALSE, FALSE)));
}

// A walk on a thread of its own, so that the test can stop it on the way.
struct WalkOnThread
{
    // The test fills the first two members by position in its braces, so their order matters. The
    // finder is only borrowed and must outlive the thread.
    ZNTrackFinder* finder;
    std::wstring start;
    std::unique_ptr<wchar_t[]> treePath{new wchar_t[TreePathChars]};
    NameList names;
    RegistrySearch search;
    int hits = 0;
    // Neither TRUE nor FALSE, so a result that the thread did not write fails both comparisons.
    BOOL result = -1;

    // Has the signature CreateThread asks for. The struct lives on the test's stack, and its
    // results are read only after the thread has ended.
    static DWORD WINAPI Run(LPVOID param)
    {
        auto* walk = static_cast<WalkOnThread*>(param);
        walk->result = walk->finder->SearchRegistry(HKEY_CURRENT_USER, walk->start.c_str(), walk->treePath.get(),
                                                    walk->names, walk->finder->ResultTree, walk->hits, walk->search);
        return 0;
    }
};

// Takes the finder's result lock because the walk may be adding to the tree on the other thread at
// this moment. Unlike the fixture's Value, it compares names with their case.
bool Recorded(ZNTrackFinder& finder, const std::wstring& path, const wchar_t* value)
{
    ResultLockGuard lock(finder);
    ZNRegNode* node = finder.ResultTree->FindNode(path.c_str());
    if (!node)
        return false;
    for (const auto& v : node->m_values)
        if (v->m_name == value)
            return true;
    return false;
}

TEST_F(RegistrySearchTest, StopRequestEndsTheWalk)
{
    // Before a walk: nothing is opened or recorded.
    SetRaw(Sub(L"AcmeApp"), nullptr, 0, nullptr, 0);
    // The event is set before the walk starts, so although AcmeApp matches, the call has to return
    // FALSE with a count of 0.
    SetEvent(finder.CompletionEvent);
    finder.ForgetStopAnswer();
    EXPECT_FALSE(Walk({L"Acme"}, Search(-1, -1, TRUE, TRUE, TRUE)));
    EXPECT_EQ(0, hits);
    EXPECT_EQ(nullptr, Node(L"AcmeApp"));

    // During a walk: a key of many values, the program's name on the first
    // and on the last of them; the walk is stopped once it has the first.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, Sub(L"Bulk").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const DWORD one = 1;
    // Writes through the one open handle, as SetRaw would open and close the key for each of the
    // 20002 values.
    auto put = [&](const std::wstring& name) {
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    };
    put(L"AAA Acme");
    // The fillers give the walk enough work for the stop to arrive before the last value. By name
    // as well as by time of creation, "AAA" comes first and "ZZZ" last, so the test holds for
    // either order of enumeration.
    for (int i = 0; i < 20000; ++i)
        put(L"Filler" + std::to_wstring(i));
    put(L"ZZZ Acme");
    RegCloseKey(key);
    const std::wstring bulkTree = Tree(L"Bulk");

    // The first round runs to the end and proves that "ZZZ Acme" is reachable, with 2 hits. Only
    // then does its absence in the second round, with 1 hit, show that the stop took effect.
    for (bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "stopped" : "whole walk");
        ZNTrackFinder walker;
        WalkOnThread walk{&walker, Sub(L"Bulk")};
        wcscpy(walk.treePath.get(), bulkTree.c_str());
        walk.names = {L"Acme"};
        walk.search = Search(-1, -1, FALSE, TRUE, FALSE);
        HANDLE thread = CreateThread(nullptr, 0, &WalkOnThread::Run, &walk, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        if (stop)
        {
            // The wait of one millisecond paces the polling and also ends the loop if the thread
            // finishes without recording the value, which would otherwise keep it spinning
            // forever.
            while (!Recorded(walker, bulkTree, L"AAA Acme") && WaitForSingleObject(thread, 1) == WAIT_TIMEOUT)
                continue;
            SetEvent(walker.CompletionEvent);
        }
        // The thread uses walk and walker, both locals of this round, so it must have ended before
        // they go out of scope. The checks below can read them freely for the same reason.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
        CloseHandle(thread);
        EXPECT_TRUE(Recorded(walker, bulkTree, L"AAA Acme"));
        EXPECT_EQ(!stop, Recorded(walker, bulkTree, L"ZZZ Acme"));
        EXPECT_EQ(stop ? FALSE : TRUE, walk.result);
        EXPECT_EQ(stop ? 1 : 2, walk.hits);
    }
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
    // Expected are the key AcmeApp and the value Path of Inner. Top holds matching data as well,
    // but it sits at the start key, where the last argument turns data matching off.
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(Tree(L"AcmeApp"), list[0]->KeyPath);
    // A hit on the key itself is told from a hit on a value by its empty value name and type 0.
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
    // Only a 32-bit process on 64-bit Windows has its view of HKLM\SOFTWARE redirected, and the
    // test needs the two views to differ.
    if (!wow64)
        GTEST_SKIP() << "one registry view on 32-bit Windows";
    const wchar_t key[] = L"SOFTWARE\\KajuViewTest\\AcmeSixtyFour";
    // The flag puts the key in the 64-bit view, so the first search below, which uses the default
    // view, must not see it.
    SetRaw(key, nullptr, 0, nullptr, 0, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    ZNTrackFinder finder;
    std::unique_ptr<wchar_t[]> path(new wchar_t[TreePathChars]);
    int hits = 0;
    RegistrySearch search = Search(-1, -1, TRUE, FALSE, FALSE);
    wcscpy(path.get(), L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\KajuViewTest");
    EXPECT_FALSE(finder.SearchRegistry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KajuViewTest", path.get(), {L"Acme"},
                                       finder.ResultTree, hits, search));  // not in the 32-bit view
    search.view64 = TRUE;
    // The path buffer is not filled again, so the search before has to leave it at the start path.
    EXPECT_TRUE(finder.SearchRegistry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KajuViewTest", path.get(), {L"Acme"},
                                      finder.ResultTree, hits, search));
    ZNRegNode* node =
        finder.ResultTree->FindNode(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\KajuViewTest\\AcmeSixtyFour");
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(REG_VIEW_64, node->m_view);
}

TEST(RegistryPathHelpers, Table)
{
    // HKEY_USERS must be the first component, or the second after REGISTRY, and in capitals.
    // Anywhere deeper it does not count.
    EXPECT_TRUE(IsHkeyUsersPath(L"REGISTRY\\HKEY_USERS\\S-1-5-21-1\\Software"));
    EXPECT_TRUE(IsHkeyUsersPath(L"HKEY_USERS\\S-1-5-21-1"));
    EXPECT_FALSE(IsHkeyUsersPath(L"REGISTRY\\hkey_users\\S-1-5-21-1\\Software"));
    EXPECT_FALSE(IsHkeyUsersPath(L"REGISTRY\\X\\HKEY_USERS"));
    EXPECT_FALSE(IsHkeyUsersPath(L""));
    struct Case
    {
        const wchar_t* in;
        // A trailing backslash does not count as a component of its own: "A\B\" becomes "A", not
        // "A\B". A path without a backslash becomes empty.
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
    // The size in bytes is 6 for "one", 2 for its terminator, 2 for the empty string, 8 for "two"
    // with its terminator and 10 for "three" without one, 28 in total. The literal's own final
    // null is left out on purpose: the last entry must end at the given size, and the empty one
    // must not end the list.
    AppendMultiStringEntries(multi, static_cast<DWORD>(wcslen(L"one") * 2 + 2 + 2 + 8 + 10), entries);
    EXPECT_EQ((NameList{L"one", L"two", L"three"}), entries);
}

} // namespace

namespace {

TEST_F(RegistrySearchTest, WordPathFindsKeysMadeOfTheWords)
{
    // The first three hold both words as key names of their own, in either order and with another
    // key between. "Foo Bar" has them in one name, Other\Foo has only one of them, and the last
    // lies under a skipped key.
    for (const wchar_t* key : {L"Foo\\Bar", L"Bar\\Foo", L"Foo\\Mid\\Bar", L"Foo Bar", L"Other\\Foo", L"Skip\\Foo\\Bar"})
        SetRaw(Sub(key), nullptr, 0, nullptr, 0);
    // This search needs a second buffer, the path without the tree prefix. Both buffers are
    // checked at the end to be back at the start.
    std::unique_ptr<wchar_t[]> plain(new wchar_t[TreePathChars]);
    wcscpy(plain.get(), kBase);
    NameList skipped = {L"Skip"};
    EXPECT_TRUE(finder.SearchRegistryWordPath(HKEY_CURRENT_USER, kBase, treePath.get(), plain.get(), {L"foo", L"bar"},
                                              finder.ResultTree, hits, 2, &skipped, FALSE, 3, -1));
    std::set<std::wstring> expected = {L"KEY " + Tree(L"Foo\\Bar") + L" v1", L"KEY " + Tree(L"Bar\\Foo") + L" v1",
                                       L"KEY " + Tree(L"Foo\\Mid\\Bar") + L" v1"};
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
    EXPECT_STREQ(kBase, plain.get());
    EXPECT_STREQ(kBaseTree, treePath.get());
}

TEST_F(RegistrySearchTest, WordPathCountsWordsOfTheStartPath)
{
    SetRaw(Sub(L"Bar"), nullptr, 0, nullptr, 0);
    std::unique_ptr<wchar_t[]> plain(new wchar_t[TreePathChars]);
    wcscpy(plain.get(), L"Software\\KajuWalkTest");
    // KajuWalkTest is already in the start path and counts as the first of the two words, so Bar
    // directly below completes the pair.
    EXPECT_TRUE(finder.SearchRegistryWordPath(HKEY_CURRENT_USER, kBase, treePath.get(), plain.get(),
                                              {L"KajuWalkTest", L"Bar"}, finder.ResultTree, hits, 2, nullptr, FALSE, 1,
                                              1));
    EXPECT_EQ(1, hits);
}

TEST(PassportKey, TheLicenceKeyAndItsOnlyChildParents)
{
    const wchar_t base[] = L"Software\\Digital River";
    // The result depends on how many children a key has, so a child left from an earlier run would
    // change it.
    RegDeleteTreeW(HKEY_CURRENT_USER, base);
    SetRaw(L"Software\\Digital River\\SoftwarePassport\\VSO-Software\\Keys", nullptr, 0, nullptr, 0);
    ZNTrackFinder finder;
    std::unique_ptr<wchar_t[]> path(new wchar_t[TreePathChars]);
    wcscpy(path.get(), L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Digital River\\SoftwarePassport");
    EXPECT_TRUE(finder.ScanSoftwarePassportKey(path.get(), FALSE));
    const std::wstring dr = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Digital River";
    // The licence key is recorded together with the two keys above it, since each of them has no
    // other child. Its own subkey Keys gets no line.
    std::set<std::wstring> expected = {L"KEY " + dr + L" v1", L"KEY " + dr + L"\\SoftwarePassport v1",
                                       L"KEY " + dr + L"\\SoftwarePassport\\VSO-Software v1"};
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
    // A second child keeps the parent.
    SetRaw(L"Software\\Digital River\\OtherProduct", nullptr, 0, nullptr, 0);
    // A new finder, because the tree of the first one already holds the top key.
    ZNTrackFinder second;
    wcscpy(path.get(), L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Digital River\\SoftwarePassport");
    second.ScanSoftwarePassportKey(path.get(), FALSE);
    // The top key now has two children and drops out. The key between still has just one and stays
    // in the set.
    expected.erase(L"KEY " + dr + L" v1");
    EXPECT_EQ(Lines(expected), Lines(ListTree(*second.ResultTree)));
    RegDeleteTreeW(HKEY_CURRENT_USER, base);
}

} // namespace

namespace {

// Lets everyone read the key and change its access list, nothing more, and
// gives the old list back when it goes.
class ReadOnlyKey
{
public:
    ReadOnlyKey(HKEY root, const std::wstring& path)
    {
        // These two rights are enough to read and replace the access list. The handle stays open
        // for the object's life, so the destructor can restore the list through it.
        if (RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &m_key) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        // With a size of 0 this call fails and only reports the bytes needed, so its result is not
        // looked at.
        RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, nullptr, &size);
        m_saved.resize(size);
        // On an early return m_applied stays false: the destructor then only closes the key, and
        // Applied tells the test that nothing was changed.
        if (!size || RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_saved.data(), &size) != ERROR_SUCCESS)
            return;
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        // The list needs 8 bytes for its header and 20 for a single entry with a SID of one
        // sub-authority, 28 in total.
        BYTE aclBuffer[256];
        auto* acl = reinterpret_cast<PACL>(aclBuffer);
        InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION);
        // As the only entry, it refuses whatever it does not name, such as writing values or
        // creating subkeys.
        AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC, everyone);
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        // The descriptor only points to the list on the stack, so it has to be applied before the
        // constructor returns.
        SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
        m_applied = RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
        FreeSid(everyone);
    }
    ~ReadOnlyKey()
    {
        // The list goes back while the handle is still open. If it was never replaced, there is
        // nothing to restore.
        if (m_applied)
            RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_saved.data());
        if (m_key)
            RegCloseKey(m_key);
    }
    bool Applied() const { return m_applied; }

private:
    HKEY m_key = nullptr;
    std::vector<BYTE> m_saved;
    bool m_applied = false;
};

std::string ReadLogFile()
{
    // Write sharing lets the file open even while another handle has it open for writing. A log
    // that is missing or empty gives an empty string.
    HANDLE file = CreateFileW(GetLogFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!text.empty())
        ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    return text;
}

// The query itself succeeds and gives a name, so the failure comes only later, when no account and
// thus no hive can be found for it.
BOOL SessionUserWithoutAccount(std::wstring& out)
{
    out = L"kaju-no-such-account";
    return TRUE;
}

// Run under another account than the session's user, a search of
// HKEY_CURRENT_USER reads that user's hive, which only has to open for
// reading; when the hive cannot be had, nothing is searched in its place (our
// own HKEY_CURRENT_USER is another account's) and the log says why.
TEST_F(RegistrySearchTest, OtherAccountSearchesTheSessionUsersHiveOrNothing)
{
    SetRaw(Sub(L"AcmeApp"), nullptr, 0, nullptr, 0);
    const std::wstring sid = testsupport::OwnUserSid();
    ASSERT_FALSE(sid.empty());
    StartLogger();
    SetLogLevelInEffect(LOG_LEVEL_ERROR);
    struct Row
    {
        const char* what;
        // Null stands for the normal query, so in the first row the session user is the account
        // that runs the test, and its SID names the expected hive.
        SessionUserNameQuery sessionUser;
        bool readOnlyHive;
        BOOL result;
        std::set<std::wstring> expected;
    } rows[] = {
        {"hive that refuses writing", nullptr, true, TRUE,
         {L"KEY REGISTRY\\HKEY_USERS\\" + sid + L"\\Software\\KajuWalkTest\\AcmeApp v1"}},
        {"session user without an account", &SessionUserWithoutAccount, false, FALSE, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        SetSessionUserNameQuery(row.sessionUser);
        // Reset after the query is replaced, or the answer cached in an earlier row would still be
        // used.
        ResetSessionUserCaches();
        ZNTrackFinder other;
        other.IsSessionUser = FALSE;
        // Declared inside the loop so that the hive gets its access list back at the end of the
        // row, even if an ASSERT leaves the test early.
        std::unique_ptr<ReadOnlyKey> readOnly;
        if (row.readOnlyHive)
        {
            readOnly.reset(new ReadOnlyKey(HKEY_USERS, sid));
            ASSERT_TRUE(readOnly->Applied());
            HKEY all = nullptr;
            // Makes sure that full access really is refused, for otherwise a search that asks for
            // it would pass unnoticed.
            ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_ALL_ACCESS, &all));
        }
        int found = 0;
        // The search is given the HKEY_CURRENT_USER spelling, yet the hit is expected under
        // HKEY_USERS and the SID, so the search has to rewrite the root in the path.
        wcscpy(treePath.get(), kBaseTree);
        EXPECT_EQ(row.result, other.SearchRegistryAsUser(HKEY_CURRENT_USER, kBase, treePath.get(), {L"Acme"},
                                                         other.ResultTree, found,
                                                         Search(-1, -1, TRUE, FALSE, FALSE)));
        EXPECT_EQ(Lines(row.expected), Lines(ListTree(*other.ResultTree)));
        EXPECT_EQ(static_cast<int>(row.expected.size()), found);
    }
    SetSessionUserNameQuery(nullptr);
    ResetSessionUserCaches();
    StopLogger();
    EXPECT_NE(std::string::npos, ReadLogFile().find("Session user's hive not found"));
}

// Every stage that searches the user's keys, run under another account
// whose session user's hive cannot be had: our own HKEY_CURRENT_USER holds
// the program's keys, but it is another account's, so nothing of it is
// recorded or read as the user's. (KajuUnin's class, area and registration
// stages search its own HKEY_CURRENT_USER by design.)
TEST(WrongHive, NoStageTakesOurOwnHiveForTheSessionUsers)
{
    const bool helper = KAJU_HELPER_BUILD != 0;
    const std::wstring code = L"{CCCC0000-1111-2222-3333-444455556666}";
    wchar_t packed[33] = L"";
    ASSERT_TRUE(PackInstallerGuid(code.c_str(), packed));
    // Used only for its known folders, so that the planted command points below the real Program
    // Files folder.
    ZNTrackFinder probe;
    const std::wstring folder = probe.KnownFolders[KF_PROGRAM_FILES] + L"\\KajuHive App";
    const std::wstring command = L"\"" + folder + L"\\kaju.exe\" \"%1\"";
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
    const std::wstring products = std::wstring(L"Software\\Microsoft\\Installer\\Products\\") + packed;
    // The empty name writes the key's default value, where a class keeps its command.
    SetRaw(L"Software\\Classes\\KajuHive.Document\\shell\\open\\command", L"", REG_SZ, command.c_str(),
           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    SetRaw(L"SOFTWARE\\KajuHive\\App", nullptr, 0, nullptr, 0);
    SetRaw(products, nullptr, 0, nullptr, 0);
    SetText(uninstall, L"DisplayName", L"KajuHive App");
    SetText(uninstall, L"UninstallString", L"MsiExec.exe /X" + code);

    SetSessionUserNameQuery(&SessionUserWithoutAccount);
    ResetSessionUserCaches();
    ZNTrackFinder other;
    other.IsSessionUser = FALSE;
    other.ScanMode = SCAN_MODE_ADVANCED;
    other.DisplayName = L"KajuHive App";
    other.InstallerKeyName = code;
    other.AddProgramFolder(folder.c_str());
    // Without an accepted folder the scans could find nothing for that reason alone, and the
    // checks below would prove little.
    ASSERT_EQ(1u, other.ProgramFolders.size());
    UninstallJob job;
    EXPECT_FALSE(other.ReadProductUninstallEntry(code.c_str(), job));
    if (helper)
    {
        other.ScanClasses();
        other.ScanSoftwareAreas();
        other.ScanInstallerRegistration();
        // Findings under other roots are allowed; only lines from our own HKEY_CURRENT_USER are
        // wrong here.
        for (const std::wstring& line : ListTree(*other.ResultTree))
            EXPECT_EQ(std::wstring::npos, line.find(L"HKEY_CURRENT_USER")) << Narrow(line);
    }
    // Must come before the second finder runs, which is meant to work as the normal session user.
    SetSessionUserNameQuery(nullptr);
    ResetSessionUserCaches();

    // The same searches as the session user find each key.
    ZNTrackFinder own;
    own.ScanMode = SCAN_MODE_ADVANCED;
    own.DisplayName = L"KajuHive App";
    own.InstallerKeyName = code;
    own.AddProgramFolder(folder.c_str());
    EXPECT_TRUE(own.ReadProductUninstallEntry(code.c_str(), job));
    own.ScanClasses();
    own.ScanSoftwareAreas();
    own.ScanInstallerRegistration();
    const std::set<std::wstring> found = ListTree(*own.ResultTree);
    for (const std::wstring& key : {std::wstring(L"Software\\Classes\\KajuHive.Document"),
                                    std::wstring(L"SOFTWARE\\KajuHive\\App"), products})
    {
        bool listed = false;
        // The key is looked for anywhere in the line and without regard to case, so a recorded
        // subkey counts as well.
        for (const std::wstring& line : found)
            listed = listed || StrStrIW(line.c_str(), (L"HKEY_CURRENT_USER\\" + key).c_str()) != nullptr;
        EXPECT_TRUE(listed) << Narrow(key) << "\n" << Lines(found);
    }
    // Names KajuHive and not its App subkey, so that the parent created on the way is removed too.
    for (const wchar_t* key : {L"Software\\Classes\\KajuHive.Document", L"SOFTWARE\\KajuHive", products.c_str(),
                               uninstall.c_str()})
        RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

// One matching value does not make a shared key the program's: a class whose
// server is a Windows file, an extension key that holds other values and a
// content type that other programs use keep everything but that value. A
// class whose server is the program's own goes whole.
TEST(SharedClassKeys, OneMatchingValueIsThatValueOnly)
{
    ZNTrackFinder finder;
    const std::wstring folder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\KajuShare App";
    const std::wstring windows = finder.KnownFolders[KF_WINDOWS];
    const std::wstring classes = L"SOFTWARE\\Classes\\";
    const std::wstring systemClass = L"CLSID\\{5A5A0000-0000-4000-8000-00000000C1A5}";
    const std::wstring ownClass = L"CLSID\\{5A5A0000-0000-4000-8000-00000000C1A6}";
    // Writes below HKEY_LOCAL_MACHINE; an empty name sets the default value of the key.
    auto put = [&](const std::wstring& key, const wchar_t* name, const std::wstring& text) {
        SetRaw(classes + key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
               HKEY_LOCAL_MACHINE);
    };
    // The server lies in the Windows folder and only the extra value below points to the program,
    // so just that value may be recorded.
    put(systemClass + L"\\InprocServer32", L"", windows + L"\\system32\\kajusys.dll");
    put(systemClass, L"KajuShareData", folder + L"\\data.bin");
    put(ownClass + L"\\InprocServer32", L"", folder + L"\\own.dll");
    put(L".kajushared", L"", L"txtfile");
    put(L".kajushared", L"KajuShare", folder + L"\\note.exe");
    put(L"KajuShare.File\\shell\\open\\command", L"", L"\"" + folder + L"\\app.exe\" \"%1\"");
    // The default value leads to a class whose command runs the program, so this extension key is
    // expected whole. Its content type key is not, as nothing in it points to the program.
    put(L".kajuown", L"", L"KajuShare.File");
    put(L".kajuown", L"Content Type", L"text/kaju-shared");
    put(L"MIME\\Database\\Content Type\\text/kaju-shared", L"Extension", L".kajutext");

    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"KajuShare App";
    finder.AddProgramFolder(folder.c_str());
    finder.BuildSearchNames();
    finder.ScanClasses();
    const std::set<std::wstring> found = ListTree(*finder.ResultTree);
    // Compares only the length of the wanted text, since the listed lines go on after it. The
    // space that ends each row marks the end of a name: a line for the InprocServer32 subkey does
    // not pass for its class.
    auto listed = [&](const std::wstring& line) {
        for (const std::wstring& entry : found)
            if (StrCmpNIW(entry.c_str(), line.c_str(), static_cast<int>(line.size())) == 0)
                return true;
        return false;
    };
    const std::wstring hklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + classes;
    struct Row
    {
        std::wstring line;
        bool expected;
    } rows[] = {
        {L"KEY " + hklm + systemClass + L" ", false},
        {L"VAL " + hklm + systemClass + L" : KajuShareData ", true},
        {L"KEY " + hklm + ownClass + L" ", true},
        {L"KEY " + hklm + L".kajushared ", false},
        {L"VAL " + hklm + L".kajushared : KajuShare ", true},
        {L"KEY " + hklm + L".kajuown ", true},
        {L"KEY " + hklm + L"MIME\\Database\\Content Type\\text/kaju-shared ", false},
    };
    // EXPECT and not ASSERT, so that a failed row does not skip the removal of the keys below,
    // which are machine-wide.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, listed(row.line)) << Narrow(row.line) << "\n" << Lines(found);
    for (const std::wstring& key : {systemClass, ownClass, std::wstring(L".kajushared"), std::wstring(L"KajuShare.File"),
                                    std::wstring(L".kajuown"), std::wstring(L"MIME\\Database\\Content Type\\text/kaju-shared")})
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + key).c_str());
}

} // namespace
