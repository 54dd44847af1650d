/*
 * Checks the process-wide tree that maps folders to the installed programs at or below them. Each
 * test starts from the same five programs, which Rebuild puts in by clearing the tree and adding
 * them one by one under the tree's lock. The tests then ask Find for folders and compare the
 * count, the names and the uninstall commands. Since the tree is static, what a test adds stays
 * until the next rebuild. The last tests try a very deep path and lookups from one thread while
 * another rebuilds.
 */
#include "inventory/pathtree/InstalledPathTree.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Names = std::vector<std::wstring>;

// Holds bare pointers, so the strings must live until Rebuild has returned.
struct Program
{
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* command;
};

void Rebuild(const std::vector<Program>& programs)
{
    // Held from Clear to the last Add. Locking each call separately would let another thread see
    // an empty or partly filled tree.
    InstalledPathTreeLock hold;
    InstalledPathTree::Clear();
    for (const Program& p : programs)
        InstalledPathTree::Add(p.folder, p.name, p.command);
}

class InstalledPathTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The first two name one folder in different spellings and must share a node. The quoted
        // folder and the empty one test how Add cleans its input.
        Rebuild({
            {L"C:\\Program Files\\App", L"App One", L"un1.exe"},
            {L"c:\\PROGRAM FILES\\app\\", L"App Two", L"un2.exe"},
            {L"C:\\Program Files\\Other", L"Other", L"un3.exe"},
            {L"\"D:\\Quoted Folder\\Tool\"", L"Quoted", L"un4.exe"},
            {L"", L"No Folder", L"un5.exe"},
        });
    }
};

TEST_F(InstalledPathTreeTest, CountsEveryProgramAtOrBelowAFolder)
{
    struct Case
    {
        const wchar_t* folder;
        BOOL found;
        int count;
        Names names;
    };
    // Counts add up over subfolders: Program Files has 2 from App and 1 from Other, so 3.
    // "C:\Program" is not found because whole folder names are matched, not the start of the text.
    const Case cases[] = {
        {L"C:\\Program Files\\App", TRUE, 2, {L"App One", L"App Two"}},
        {L"C:\\Program Files", TRUE, 3, {L"App One", L"App Two", L"Other"}},
        {L"C:", TRUE, 3, {L"App One", L"App Two", L"Other"}},
        {L"C:\\Program Files\\App\\bin", FALSE, 0, {}},
        {L"C:\\Program", FALSE, 0, {}},
        // Trailing backslash, other case, doubled separators: one node.
        {L"c:\\program files\\APP\\", TRUE, 2, {L"App One", L"App Two"}},
        {L"C:\\\\Program Files\\\\Other", TRUE, 1, {L"Other"}},
        // Stored in quotes, found unquoted and quoted.
        {L"D:\\Quoted Folder\\Tool", TRUE, 1, {L"Quoted"}},
        {L"\"D:\\Quoted Folder\"", TRUE, 1, {L"Quoted"}},
        {L"", FALSE, 0, {}},
        {L"\\\\", FALSE, 0, {}},
    };
    for (const Case& c : cases) {
        // The odd starting values show what Find writes: a hit must replace them, and a miss must
        // leave the count and names untouched.
        int count = -7;
        Names names{L"stale"};
        Names commands{L"stale"};
        EXPECT_EQ(c.found, InstalledPathTree::Find(c.folder, count, &names, &commands)) << c.folder;
        if (c.found) {
            EXPECT_EQ(c.count, count) << c.folder;
            EXPECT_EQ(c.names, names) << c.folder;
            EXPECT_EQ(c.names.size(), commands.size()) << c.folder;
        } else {
            EXPECT_EQ(-7, count) << c.folder;
            EXPECT_EQ(Names{L"stale"}, names) << c.folder;
        }
    }
}

TEST_F(InstalledPathTreeTest, GivesTheUninstallCommandsInNodeOrder)
{
    int count = 0;
    Names commands;
    ASSERT_TRUE(InstalledPathTree::Find(L"C:\\Program Files\\App", count, nullptr, &commands));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Names{L"un1.exe", L"un2.exe"}), commands);
}

TEST_F(InstalledPathTreeTest, AProgramWithoutFolderTakesNoIndex)
{
    // Had "No Folder" taken a slot, the next program's index would point at it.
    InstalledPathTree::Add(L"E:\\Later", L"Later", L"un6.exe");
    int count = 0;
    Names names;
    ASSERT_TRUE(InstalledPathTree::Find(L"E:\\Later", count, &names, nullptr));
    EXPECT_EQ(Names{L"Later"}, names);
}

TEST_F(InstalledPathTreeTest, ARebuildForgetsProgramsNoLongerListed)
{
    Rebuild({{L"C:\\Program Files\\Other", L"Other", L"un3.exe"}});
    int count = 0;
    EXPECT_FALSE(InstalledPathTree::Find(L"C:\\Program Files\\App", count, nullptr, nullptr));
    ASSERT_TRUE(InstalledPathTree::Find(L"C:\\Program Files", count, nullptr, nullptr));
    // Down from 3: the count of a parent folder must forget the dropped programs too.
    EXPECT_EQ(1, count);
    Rebuild({});
    EXPECT_FALSE(InstalledPathTree::Find(L"C:", count, nullptr, nullptr));
}

TEST_F(InstalledPathTreeTest, AVeryDeepFolderIsAddedAndCleared)
{
    // Builds a path 20000 levels deep. Code that called itself once per level, in adding, finding
    // or clearing, could run out of stack here.
    std::wstring deep = L"C:";
    for (int i = 0; i < 20000; ++i)
        deep += L"\\d";
    InstalledPathTree::Add(deep, L"Deep", L"");
    int count = 0;
    EXPECT_TRUE(InstalledPathTree::Find(deep, count, nullptr, nullptr));
    InstalledPathTree::Clear();
    EXPECT_FALSE(InstalledPathTree::Find(L"C:", count, nullptr, nullptr));
}

// A lookup during rebuilds sees either the old or the whole new tree.
TEST_F(InstalledPathTreeTest, ALookupNeverSeesAHalfBuiltTree)
{
    std::vector<Program> many;
    std::vector<std::wstring> folders;
    for (int i = 0; i < 200; ++i)
        folders.push_back(L"C:\\Apps\\P" + std::to_wstring(i));
    // Pointers are taken only after folders is complete. Growing the vector moves its strings, and
    // short ones keep their text inside the object, so earlier pointers would dangle.
    for (const std::wstring& f : folders)
        many.push_back({f.c_str(), L"P", L""});
    // Fills the tree before the thread starts, so even the first lookup must find all 200.
    Rebuild(many);
    std::thread rebuilder([&] {
        for (int i = 0; i < 50; ++i)
            Rebuild(many);
    });
    int badCounts = 0;
    for (int i = 0; i < 2000; ++i) {
        int count = 0;
        // A cleared tree would answer FALSE and a partly filled one a count below 200; both are
        // counted as bad.
        if (!InstalledPathTree::Find(L"C:\\Apps", count, nullptr, nullptr) || count != 200)
            ++badCounts;
    }
    // The thread uses many and folders by reference, so it must end before they go out of scope.
    rebuilder.join();
    EXPECT_EQ(0, badCounts);
}

} // namespace
