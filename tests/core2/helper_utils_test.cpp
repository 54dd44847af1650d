// KajuUninHelper's utilities: the path table and long-path helpers, and the
// session user's SID, token and shell folders, also when the helper runs
// under another account than the session's user.
#include "scanner/HelperUtils.h"
#include "tests/common/WinTestSupport.h"

#include "core/SystemServices.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cwctype>
#include <string>

namespace {

using testsupport::Expand;
using testsupport::Narrow;

// Used on the expected values, since the path table holds its texts in lower case whatever the
// case of the real folders.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// A folder chain below C:\deep whose path passes 300 characters.
std::wstring LongFolder()
{
    // The prefix lifts the MAX_PATH limit for CreateDirectoryW, which makes one level per call, so
    // each level has to exist before the next. From 11 characters, ten levels of 32 give 331, or
    // 327 without the prefix. Folders left by an earlier test do no harm, as the results are
    // ignored.
    std::wstring path = L"\\\\?\\C:\\deep";
    CreateDirectoryW(path.c_str(), nullptr);
    while (path.size() < 320)
    {
        path += L"\\level-of-a-long-path-0123456789";
        CreateDirectoryW(path.c_str(), nullptr);
    }
    // Dropping the four prefix characters hands out a plain long path, so the functions under test
    // have to cope with its length themselves.
    return path.substr(4);
}

// ASSERT_NE needs a function without a return value and leaves only this one on failure; the
// calling test runs on.
void WriteBytes(const std::wstring& path, DWORD count)
{
    // Expects an absolute path without the prefix, since a long path that already had it would get
    // it twice.
    std::wstring prefixed = path.size() >= 260 ? L"\\\\?\\" + path : path;
    // CREATE_ALWAYS empties a file left by an earlier test, so its size is exactly count.
    HANDLE file = CreateFileW(prefixed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
    std::string bytes(count, 'k');
    DWORD written = 0;
    WriteFile(file, bytes.data(), count, &written, nullptr);
    CloseHandle(file);
}

} // namespace

TEST(HelperPaths, PathTableIsExpandedAndLowerCase)
{
    EXPECT_EQ(Lower(Expand(L"%UserProfile%")), GetPathVariableTable(0));
    EXPECT_EQ(Lower(Expand(L"%ProgramFiles%")), GetPathVariableTable(1));
    EXPECT_EQ(Lower(Expand(L"%SystemRoot%")), GetPathVariableTable(3));
    EXPECT_EQ(Lower(Expand(L"%LocalAppdata%")), GetPathVariableTable(5));
    // This entry is built on entry 1, so it follows the Program Files folder of the machine.
    EXPECT_EQ(GetPathVariableTable(1) + L"\\zn kaju group\\kaju uninstaller pro\\", GetPathVariableTable(6));
    EXPECT_EQ(L"kajuunin.exe", GetPathVariableTable(7));
    // Comparing addresses shows that the function returns a reference to one kept string instead
    // of a new copy.
    EXPECT_EQ(&GetPathVariableTable(7), &GetPathVariableTable(7)) << "built once";
    // An index without a text, negative ones included, gives an empty string and no failure.
    EXPECT_EQ(L"", GetPathVariableTable(8));
    EXPECT_EQ(L"", GetPathVariableTable(-1));
    EXPECT_EQ(L"", GetPathVariableTable(1000));
    // Holds only when the test program is started from C:\tests. The folder comes back without a
    // closing backslash.
    EXPECT_EQ(0, lstrcmpiW(L"C:\\tests", GetModuleFolder().c_str())) << Narrow(GetModuleFolder());

    // The text is expanded in place and keeps its case, unlike the table entries.
    std::wstring path = L"%SystemRoot%\\x";
    ExpandPathVariables(path);
    EXPECT_EQ(Expand(L"%SystemRoot%\\x"), path);
}

TEST(HelperPaths, TopTwoLevels)
{
    // The two levels are the drive and the first folder. A closing backslash is dropped, and a
    // drive alone is one level too few, with or without its backslash.
    struct Row
    {
        const wchar_t* path;
        BOOL ok;
        const wchar_t* out;
    } rows[] = {
        {L"C:\\Apps\\Tool\\x.exe", TRUE, L"C:\\Apps"},
        {L"C:\\Apps", TRUE, L"C:\\Apps"},
        {L"C:\\Apps\\", TRUE, L"C:\\Apps"},
        {L"C:", FALSE, L""},
        {L"C:\\", FALSE, L""},
        {L"", FALSE, L""},
    };
    for (const Row& row : rows)
    {
        // The stale text proves that a failing call clears the output.
        std::wstring out = L"stale";
        EXPECT_EQ(row.ok, GetTopTwoPathLevels(row.path, out)) << Narrow(row.path);
        EXPECT_EQ(std::wstring(row.out), out) << Narrow(row.path);
    }
}

TEST(HelperPaths, DirectoriesAndSizesBeyond260Characters)
{
    const std::wstring deep = LongFolder();
    // Without this check a short path would let the long-path cases below pass without testing
    // anything.
    ASSERT_GE(deep.size(), 300u);
    CreateDirectoryW(L"C:\\shallow", nullptr);
    WriteBytes(L"C:\\shallow\\file.bin", 123);
    WriteBytes(deep + L"\\file.bin", 4567);

    EXPECT_TRUE(IsDirectoryLong(L"C:\\shallow"));
    EXPECT_FALSE(IsDirectoryLong(L"C:\\shallow\\file.bin"));
    EXPECT_TRUE(IsDirectoryLong(deep.c_str()));
    // A path that already carries the prefix must be accepted as well.
    EXPECT_TRUE(IsDirectoryLong((L"\\\\?\\" + deep).c_str()));
    EXPECT_FALSE(IsDirectoryLong((deep + L"\\file.bin").c_str()));
    EXPECT_FALSE(IsDirectoryLong((deep + L"\\missing").c_str()));

    // The two files differ in size, so a mix-up would show. A missing file gives 0, which callers
    // cannot tell from an empty file.
    EXPECT_EQ(123u, GetFileSizeLongPath(L"C:\\shallow\\file.bin"));
    EXPECT_EQ(4567u, GetFileSizeLongPath((deep + L"\\file.bin").c_str()));
    EXPECT_EQ(0u, GetFileSizeLongPath(L"C:\\shallow\\missing.bin"));
    EXPECT_EQ(0u, GetFileSizeLongPath((deep + L"\\missing.bin").c_str()));
}

TEST(HelperPaths, ExistingPathFromCommand)
{
    const std::wstring deep = LongFolder();
    CreateDirectoryW(L"C:\\shallow", nullptr);
    // The dot in the folder name makes it look like a file with an extension, so a search that
    // stops at the first existing path would end too early.
    CreateDirectoryW(L"C:\\shallow\\dir.tmp", nullptr);
    WriteBytes(L"C:\\shallow\\unins000.exe", 1);
    WriteBytes(L"C:\\shallow\\dir.tmp\\unins000.exe", 1);
    WriteBytes(deep + L"\\uninst.exe", 1);
    struct Row
    {
        std::wstring command;
        BOOL found;
        // The path starts at the drive letter, so a quote or "MsiExec" before it is dropped. FALSE
        // has two outcomes: with a colon and a dot but no existing file, out holds the text from
        // the drive letter on, arguments included; without a colon or a dot it stays as it was.
        std::wstring out;
    } rows[] = {
        {L"\"C:\\shallow\\unins000.exe\" /SILENT", TRUE, L"C:\\shallow\\unins000.exe"},
        // The folder "dir.tmp" is passed over.
        {L"MsiExec C:\\shallow\\dir.tmp\\unins000.exe /x", TRUE, L"C:\\shallow\\dir.tmp\\unins000.exe"},
        {deep + L"\\uninst.exe --remove", TRUE, deep + L"\\uninst.exe"},
        {L"C:\\shallow\\missing.exe /a.b", FALSE, L"C:\\shallow\\missing.exe /a.b"},
        {L"no colon.exe", FALSE, L"stale"},
        {L"C:\\no dot", FALSE, L"stale"},
    };
    for (Row& row : rows)
    {
        std::wstring out = L"stale";
        EXPECT_EQ(row.found, ExtractExistingPathFromCommand(row.command.c_str(), out)) << Narrow(row.command);
        EXPECT_EQ(row.out, out);
    }
}

namespace {

// The queries are installed as plain function addresses and can carry no state, so the count and
// the name they use live here.
int g_sessionQueries = 0;
std::wstring g_sessionUser;

// The count lets a test tell a kept answer from a new question. It returns TRUE even for a name
// without an account, so the failure then comes from the later account lookup.
BOOL CountedSessionQuery(std::wstring& out)
{
    ++g_sessionQueries;
    out = g_sessionUser;
    return TRUE;
}

// Makes the process appear to run under another account. The test process itself still runs as the
// real user.
BOOL HelperAccount(std::wstring& out)
{
    out = L"kajuhelper";
    return TRUE;
}

// GetUserNameW takes the buffer size in chars and writes the length back. The zeroed buffer gives
// an empty name should the call fail.
std::wstring RealUser()
{
    wchar_t user[256] = {};
    DWORD chars = 256;
    GetUserNameW(user, &chars);
    return user;
}

using testsupport::TokenUserSid;

// Each test starts from fresh session caches and a counted session query.
class SessionUser : public testing::Test
{
protected:
    // The caches are reset so that no answer from an earlier test is used in place of these
    // queries. With nullptr the process's real user name is compared, which matches g_sessionUser.
    void SetUp() override
    {
        g_sessionQueries = 0;
        g_sessionUser = RealUser();
        SetSessionUserNameQuery(&CountedSessionQuery);
        SetProcessUserNameQuery(nullptr);
        ResetSessionUserCaches();
    }
    // Resetting the caches too keeps answers gained through the test queries from reaching later
    // tests.
    void TearDown() override
    {
        SetSessionUserNameQuery(nullptr);
        SetProcessUserNameQuery(nullptr);
        ResetSessionUserCaches();
    }
};

} // namespace

TEST_F(SessionUser, RunningAsTheSessionUserNeedsNoToken)
{
    // Starts as FALSE, so the TRUE checked below must have been written by the call.
    BOOL same = FALSE;
    ASSERT_TRUE(IsProcessRunAsSessionUser(same));
    EXPECT_TRUE(same);
    EXPECT_TRUE(IsProcessUserSessionUser(same));
    EXPECT_EQ(1, g_sessionQueries) << "the answer is kept";

    wchar_t path[MAX_PATH] = {};
    wchar_t own[MAX_PATH] = {};
    ASSERT_TRUE(GetShellFolderPath(CSIDL_APPDATA, path));
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, own);
    EXPECT_STREQ(own, path);
    EXPECT_EQ(1, g_sessionQueries) << "no token was sought";
}

TEST_F(SessionUser, SidOfTheSessionUserIsKeptOnceItsHiveIsFound)
{
    std::wstring own;
    GetCurrentUserSid(own);
    std::wstring sid;
    ASSERT_TRUE(GetSessionUserSidCached(sid));
    EXPECT_EQ(own, sid);
    // Answered without asking for the user name again, as the count below shows.
    EXPECT_TRUE(GetLoadedSessionUserSid(sid));
    EXPECT_EQ(1, g_sessionQueries);

    // A session user without an account: no SID, nothing kept.
    ResetSessionUserCaches();
    // The reset before this matters: with the SID still kept, the new name would never be looked
    // up.
    g_sessionUser = L"nobody-logged-on";
    sid = L"stale";
    EXPECT_FALSE(GetSessionUserSidCached(sid));
    EXPECT_EQ(L"", sid);
    EXPECT_FALSE(GetSessionUserSid(sid));
}

TEST_F(SessionUser, UnderAnotherAccountTheSessionUsersTokenIsUsed)
{
    SetProcessUserNameQuery(&HelperAccount);
    BOOL same = TRUE;
    ASSERT_TRUE(IsProcessRunAsSessionUser(same));
    EXPECT_FALSE(same);

    UserTokenHolder holder;
    // The session user is still the real one, so a token can be found although the process claims
    // to be kajuhelper.
    ASSERT_TRUE(AcquireUserToken(holder));
    ASSERT_NE(nullptr, holder.token);
    std::wstring sessionSid;
    GetCurrentUserSid(sessionSid);
    EXPECT_EQ(sessionSid, TokenUserSid(holder.token));

    // The token is kept while it answers: no second lookup. Each holder
    // gets a handle of its own to it.
    int queries = g_sessionQueries;
    UserTokenHolder again;
    ASSERT_TRUE(AcquireUserToken(again));
    // Two handle values but one user: each holder can give up its own handle without ending the
    // other's.
    EXPECT_NE(holder.token, again.token);
    EXPECT_EQ(sessionSid, TokenUserSid(again.token));
    EXPECT_EQ(queries, g_sessionQueries);

    wchar_t path[MAX_PATH] = {};
    wchar_t own[MAX_PATH] = {};
    ASSERT_TRUE(GetShellFolderPath(CSIDL_APPDATA, path));
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, own);
    EXPECT_STREQ(own, path) << "the session user is this prefix's user";

    std::vector<std::wstring> media;
    // The list may be empty. What counts is that a folder that could not be found leaves no empty
    // entry.
    GetUserMediaFolders(media);
    for (const std::wstring& folder : media)
        EXPECT_FALSE(folder.empty());
}

TEST_F(SessionUser, AHeldTokenOutlivesTheCache)
{
    SetProcessUserNameQuery(&HelperAccount);
    std::wstring sessionSid;
    GetCurrentUserSid(sessionSid);
    UserTokenHolder first;
    ASSERT_TRUE(AcquireUserToken(first));

    // The cache closes its token; the holder's still answers.
    ResetSessionUserCaches();
    EXPECT_EQ(sessionSid, TokenUserSid(first.token));

    // The cache gets a new token; both holders' tokens still answer.
    UserTokenHolder second;
    // The reset above left nothing to reuse, so this takes a token found anew, while first still
    // holds the earlier one.
    ASSERT_TRUE(AcquireUserToken(second));
    ResetSessionUserCaches();
    EXPECT_EQ(sessionSid, TokenUserSid(first.token));
    EXPECT_EQ(sessionSid, TokenUserSid(second.token));
}

TEST_F(SessionUser, GivesUpTheTokenAfter51Failures)
{
    SetProcessUserNameQuery(&HelperAccount);
    g_sessionUser = L"nobody-logged-on";
    UserTokenHolder holder;
    // Each failed attempt counts towards the limit, and the loop uses up exactly that number.
    for (int i = 0; i < MaxTokenFailures; ++i)
        ASSERT_FALSE(AcquireUserToken(holder));
    // Taken after the last permitted attempt, so an unchanged count shows that the next call
    // returns before even asking who the session user is.
    int queries = g_sessionQueries;
    EXPECT_FALSE(AcquireUserToken(holder));
    EXPECT_EQ(nullptr, holder.token);
    EXPECT_EQ(queries, g_sessionQueries) << "no further token is sought";

    // The shell folders fall back to the process's own.
    wchar_t path[MAX_PATH] = {};
    wchar_t own[MAX_PATH] = {};
    EXPECT_TRUE(GetShellFolderPath(CSIDL_APPDATA, path));
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, own);
    EXPECT_STREQ(own, path);
}
