// The file pattern matcher: masks, pattern normalisation and walks of a real
// folder tree on C: of the test prefix, as tables of cases.
#include "cleaners/FileGlob.h"
#include "core/SettingsStore.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// The expected paths and the exclude patterns below spell this folder out again with forward
// slashes, as C:/junkwalk/..., so a new name has to be changed there too.
const wchar_t *const Tree = L"C:\\junkwalk";

// Keeps the reported paths in the order they arrive, so a test can compare the whole vector and
// thereby the walk's order. The path is stored before onFound runs, so a callback that stops the
// walk still leaves its own path as the last entry.
class RecordingGlob : public FileGlobBase {
public:
    explicit RecordingGlob(HANDLE stop = nullptr) : FileGlobBase(stop) {}
    std::vector<std::wstring> found;
    std::function<void(const std::wstring &)> onFound;

protected:
    void FileFound(const std::wstring &path) override
    {
        found.push_back(path);
        if (onFound)
            onFound(path);
    }
};

void MakeFile(const std::wstring &path, double hoursSinceAccess = 0)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it, and the remaining
    // files are still made.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the test file";
    DWORD written = 0;
    WriteFile(file, "junk", 4, &written, nullptr);
    if (hoursSinceAccess > 0) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        // FILETIME counts units of 100 ns, so one hour is 3600 * 10,000,000 = 36,000,000,000
        // units. Subtracting from the joined 64-bit value carries the borrow from the low half
        // into the high half.
        t.QuadPart -= (ULONGLONG)(hoursSinceAccess * 36000000000.0);
        FILETIME access = {t.LowPart, t.HighPart};
        // Set after the write, so the write cannot bring the access time forward again. Creation
        // and write time stay at now, so only the access time makes the file look old.
        SetFileTime(file, nullptr, &access, nullptr);
    }
    CloseHandle(file);
}

std::wstring At(const wchar_t *relative) { return std::wstring(Tree) + L"\\" + relative; }

// The value name is a key shared with the walk. Its spelling has to stay as it is, or the walk
// reads another value than the one written here.
void SetAccessFilter(DWORD value)
{
    ASSERT_TRUE(WriteSettingDword(L"Junk Files\\General\\", L"Ignore last 24 fours", value));
}

class FileGlobWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Parents stand before their children because CreateDirectoryW makes one level at a time.
        // The empty entry makes the root folder itself. A folder left by an earlier run only makes
        // the call fail, which is ignored.
        for (const wchar_t *folder : {L"", L"\\a", L"\\a\\Temporary Internet Files", L"\\a\\b", L"\\aged",
                                      L"\\recycled"})
            CreateDirectoryW((std::wstring(Tree) + folder).c_str(), nullptr);
        for (const wchar_t *file : {L"x.tmp", L"B.tmp", L"a.tmp", L"keep.txt", L"report.~enc", L"a\\y.tmp",
                                    L"a\\report.~enc", L"a\\Temporary Internet Files\\cache.tmp",
                                    L"a\\b\\deep.tmp", L"recycled\\r.tmp", L"a\\notes.log", L"a\\skip.log"})
            MakeFile(At(file));
        // These two lie an hour either side of the 24-hour limit, which leaves room for a slow
        // run. The files above carry a fresh access time, so walks that expect them need the
        // filter off.
        MakeFile(At(L"aged\\used23h.tmp"), 23);
        MakeFile(At(L"aged\\used25h.tmp"), 25);
    }
};

} // namespace

TEST(WildcardMatchTable, MasksAgainstNames)
{
    // A mask has to use up the whole text, and its dot is literal: "~*.*" fails on "~x". A star
    // also runs across slashes, while ? takes exactly one character. For "a*b" on "abab" the star
    // must take "ba", since stopping at the first b would leave "ab" over.
    struct Case {
        const wchar_t *mask, *text;
        bool match;
    } cases[] = {
        {L"*.??$", L"a.ab$", true},
        {L"~*.*", L"~x", false},
        {L"~*.*", L"~x.doc", true},
        {L"thumbs.db", L"Thumbs.DB", true},
        {L"*.tmp", L"setup.TMP", true},
        {L"*.tmp", L"setup.tmp.bak", false},
        {L"*.tmp", L"tmp", false},
        {L"*.??~", L"a.do~", true},
        {L"*.??~", L"a.d~", false},
        {L"*", L"", true},
        {L"", L"", true},
        {L"", L"a", false},
        {L"a*b*c", L"aXbYc", true},
        {L"a*b*c", L"aXbY", false},
        {L"a*b", L"abab", true},
        {L"*.~enc", L"report.~enc", true},
        {L"?:/recycle?/", L"C:/recycled/", true},
        {L"?:/recycle?/", L"C:/x/recycled/", false},
        {L"*/temporary internet files/", L"C:/u/Temporary Internet Files/", true},
        {L"?:/Windows/security/", L"C:/Windows/securityx/", false},
        {L"*./", L"C:/a/./", true},
        {L"\u00c9*", L"\u00e9.tmp", false}, // only ASCII letters fold
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.match, WildcardMatch(c.mask, c.text) != FALSE) << "mask " << testing::PrintToString(c.mask)
                                                                   << " text " << testing::PrintToString(c.text);
}

TEST(GlobPatternTable, Normalisation)
{
    // optionsAt is the position of the first @ in the pattern as given: in "C:\x\**\@=*.log" it is
    // 8, although the normalised text has grown to 10 characters. A component of three or more
    // dots becomes one ".." fewer than its dots, so "...." gives "../../..", but "a..." is an
    // ordinary name.
    struct Case {
        const wchar_t *pattern, *normalised;
        size_t optionsAt;
    } cases[] = {
        {L"C:\\**\\", L"C:/**/*/", std::wstring::npos},
        {L"C:\\**\\*.tmp", L"C:/**/*.tmp", std::wstring::npos},
        {L"C:\\**", L"C:/**/*", std::wstring::npos},
        {L"C:\\a**", L"C:/a*/**/*", std::wstring::npos},
        {L"C:\\x\\...", L"C:/x/../..", std::wstring::npos},
        {L"C:\\x\\....", L"C:/x/../../..", std::wstring::npos},
        {L"C:\\x\\a...", L"C:/x/a...", std::wstring::npos},
        {L"\\\\server\\share\\*.tmp", L"server/share/*.tmp", std::wstring::npos},
        {L"C:\\x\\**\\@=*.log", L"C:/x/**/*/", 8},
        {L"C:/x/*.tmp@-a.tmp", L"C:/x/*.tmp", 10},
    };
    for (const Case &c : cases) {
        // Starts at 0, which no case expects, so the function has to store npos itself when there
        // are no options.
        size_t at = 0;
        EXPECT_EQ(std::wstring(c.normalised), NormaliseGlobPattern(c.pattern, at)) << testing::PrintToString(c.pattern);
        EXPECT_EQ(c.optionsAt, at) << testing::PrintToString(c.pattern);
    }
}

TEST_F(FileGlobWalk, CasesOnARealTree)
{
    // The expected vectors are compared in order. B (0x42) sorts before a (0x61), and "Temporary
    // Internet Files" before "b" for the same reason. Excludes win over includes: "*.~enc" stands
    // in both lists of one case and its files are not reported. In the options case "@=" puts
    // *.log in place of *.tmp, so a\y.tmp drops out, and "@-" removes skip.log.
    struct Case {
        const char *name;
        std::wstring pattern;
        std::vector<std::wstring> includes, excludes;
        DWORD accessFilter;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"no include mask walks nothing", At(L"a\\b.txt"), {}, {}, 0, {}},
        {"no wildcard is reported unseen", L"C:\\nowhere\\b.txt", {L"*"}, {}, 0, {L"C:/nowhere/b.txt"}},
        {"** lists files before subfolders, code-unit order",
         At(L"**"),
         {L"*.tmp"},
         {},
         0,
         {L"C:/junkwalk/B.tmp", L"C:/junkwalk/a.tmp", L"C:/junkwalk/x.tmp", L"C:/junkwalk/a/y.tmp",
          L"C:/junkwalk/a/Temporary Internet Files/cache.tmp", L"C:/junkwalk/a/b/deep.tmp",
          L"C:/junkwalk/aged/used23h.tmp", L"C:/junkwalk/aged/used25h.tmp", L"C:/junkwalk/recycled/r.tmp"}},
        {"folder and file exclusions",
         At(L"**"),
         {L"*.tmp", L"*.~enc"},
         {L"*/temporary internet files/", L"*.~enc", L"?:/junkwalk/recycle?/", L"*/aged/"},
         0,
         {L"C:/junkwalk/B.tmp", L"C:/junkwalk/a.tmp", L"C:/junkwalk/x.tmp", L"C:/junkwalk/a/y.tmp",
          L"C:/junkwalk/a/b/deep.tmp"}},
        {"a file component without **", At(L"a\\*.tmp"), {L"*"}, {}, 0, {L"C:/junkwalk/a/y.tmp"}},
        {"a folder component", At(L"*\\y.*"), {L"*"}, {}, 0, {L"C:/junkwalk/a/y.tmp"}},
        {"** before a named file", At(L"**\\deep.tmp"), {L"*"}, {}, 0, {L"C:/junkwalk/a/b/deep.tmp"}},
        {"options replace the lists", At(L"a\\*@=*.log@-skip.log"), {L"*.tmp"}, {}, 0, {L"C:/junkwalk/a/notes.log"}},
        {"access filter on: used 23 h ago skipped, 25 h ago kept",
         At(L"aged\\**"),
         {L"*.tmp"},
         {},
         1,
         {L"C:/junkwalk/aged/used25h.tmp"}},
        {"access filter 2 is off",
         At(L"aged\\**"),
         {L"*.tmp"},
         {},
         2,
         {L"C:/junkwalk/aged/used23h.tmp", L"C:/junkwalk/aged/used25h.tmp"}},
    };
    for (const Case &c : cases) {
        // The setting is stored outside the glob object and outlives the case, so each case writes
        // its own value before walking.
        SetAccessFilter(c.accessFilter);
        RecordingGlob glob;
        for (const std::wstring &mask : c.includes)
            glob.AddInclude(mask);
        for (const std::wstring &pattern : c.excludes)
            glob.AddExclude(pattern);
        glob.Glob(c.pattern);
        EXPECT_EQ(c.expected, glob.found) << c.name;
    }
}

TEST_F(FileGlobWalk, MissingAccessSettingIsWrittenAsOn)
{
    // Earlier tests may have left a value, so it is removed first. The walk then has to act as if
    // it were 1, dropping used23h.tmp, and store that 1.
    DeleteSettingValues(L"Junk Files\\General\\", L"Ignore last 24 fours");
    RecordingGlob glob;
    glob.AddInclude(L"*.tmp");
    glob.Glob(At(L"aged\\**"));
    EXPECT_EQ(std::vector<std::wstring>{L"C:/junkwalk/aged/used25h.tmp"}, glob.found);
    DWORD stored = 0;
    EXPECT_TRUE(ReadSettingDword(L"Junk Files\\General\\", L"Ignore last 24 fours", stored));
    EXPECT_EQ(1u, stored);
}

TEST_F(FileGlobWalk, ListsIgnoreCaseDuplicates)
{
    RecordingGlob glob;
    glob.AddInclude(L"*.TMP");
    glob.AddInclude(L"*.tmp");
    glob.AddExclude(L"*/Temp/");
    glob.AddExclude(L"*/temp/");
    EXPECT_EQ(1u, glob.Includes().size());
    // The list already holds "*./" and "*../" before the test adds anything. Of two spellings that
    // differ only in case, the one added first stays.
    EXPECT_EQ((std::vector<std::wstring>{L"*./", L"*../", L"*/Temp/"}), glob.Excludes());
}

// An auto-reset stop event set during the walk ends every level of it, and
// is set again for the callers.
TEST_F(FileGlobWalk, StopEventEndsTheWholeWalk)
{
    // The tree's files were only just made, so with the filter on y.tmp would be skipped and the
    // stop never set.
    SetAccessFilter(0);
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    RecordingGlob glob(stop);
    glob.AddInclude(L"*.tmp");
    // y.tmp lies one level down, with folders still to come both beside it in "a" and after "a" in
    // the root. Ending only the inner level would let the files in "aged" through.
    glob.onFound = [&](const std::wstring &path) {
        if (path == L"C:/junkwalk/a/y.tmp")
            SetEvent(stop);
    };
    glob.Glob(At(L"**"));
    EXPECT_TRUE(glob.Stopped());
    EXPECT_EQ(L"C:/junkwalk/a/y.tmp", glob.found.back()) << "nothing reported after the stop";
    // This wait resets the auto-reset event once more, so it has to stay the last check that
    // depends on it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 0)) << "the event is set again";
    CloseHandle(stop);
}
