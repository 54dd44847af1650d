// The browsers cleaning run on real profiles of Firefox, Chrome, Opera and
// Edge in the test prefix: per option, what goes and what stays (files byte
// for byte, databases table by table).
#include "BrowserFixture.h"
#include "cleaners/BrowserCleanRun.h"
#include "tests/common/WinTestSupport.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <functional>
#include <sqlite3.h>
#include <set>
#include <thread>

using namespace browserfixture;

namespace {

// Turns a table entry into a full path by swapping its leading token for a folder. With
// "{CH}Default\\History" the five characters "{CH}" go and the Chrome "User Data" folder takes
// their place. The closing brace is part of the token, so "{OP}" cannot match an entry that starts
// with "{OPL}". Text without a known token comes back unchanged.
std::wstring Expand(const std::wstring& text)
{
    // Worked out on the first call and kept, so the fixture's base folders must stay the same for
    // the whole test program. Each folder ends in a backslash because the rest of the entry is
    // appended directly.
    static const std::pair<const wchar_t*, std::wstring> tokens[] = {
        {L"{FFR}", AppData() + L"\\Mozilla\\Firefox\\Profiles\\abcd1234.default-release\\"},
        {L"{FFL}", LocalAppData() + L"\\Mozilla\\Firefox\\Profiles\\abcd1234.default-release\\"},
        {L"{FFA}", AbsoluteFirefoxProfile() + L"\\"},
        {L"{CH}", LocalAppData() + L"\\Google\\Chrome\\User Data\\"},
        {L"{OP}", AppData() + L"\\Opera Software\\Opera Stable\\"},
        {L"{OPL}", LocalAppData() + L"\\Opera Software\\Opera Stable\\"},
        {L"{ED}", LocalAppData() + L"\\Microsoft\\Edge\\User Data\\"},
    };
    for (const auto& token : tokens)
        if (text.compare(0, wcslen(token.first), token.first) == 0)
            return token.second + text.substr(wcslen(token.first));
    return text;
}

// Windows file names ignore case, so the comparison does too. This is a plain text prefix with no
// regard for path boundaries: "Default\\Cookies" also covers "Default\\Cookies-journal".
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Compares the 15 visible characters that open an SQLite 3 file. Shorter or empty content compares
// unequal and counts as no database.
bool IsDatabase(const std::string& bytes) { return bytes.compare(0, 15, "SQLite format 3") == 0; }

// One expected row count, applied to one table of one database after the run.
struct RowCount {
    const wchar_t* database; // with a token
    const char* table;
    // The number of rows left after the run, not the number deleted.
    int rows;
};

// The expected outcome of a run with exactly one option switched on. Whatever is not listed here
// must come through the run unchanged.
struct OptionCase {
    int option;
    // An entry ending in a backslash stands for everything below that folder; one without it also
    // takes in files whose names merely begin that way. Each entry must match at least one file of
    // the fixture, or the test fails.
    std::vector<const wchar_t*> gone; // path prefixes (with tokens) of files that must go
    std::vector<RowCount> rows;       // tables whose row count changes; all others keep theirs
};

// Builds the table on the first call and returns the same one afterwards. The entries hold bare
// pointers: those for the Firefox files point into the static store, the others at string
// literals, so both live as long as the program.
const std::vector<OptionCase>& Cases()
{
    // Owns the Firefox paths put together at run time; the cases only point at their characters.
    static std::vector<std::wstring> store;
    static std::vector<OptionCase> cases;
    // Without this return a second call would append every case again.
    if (!cases.empty())
        return cases;
    // Adds each name once per Firefox profile. The relative profile is split between a roaming and
    // a local folder, while the absolute one keeps both kinds in a single folder, so every name
    // yields two entries: {FFR} or {FFL}, and {FFA}.
    auto ff = [](std::initializer_list<const wchar_t*> roaming, std::initializer_list<const wchar_t*> local) {
        for (const wchar_t* n : roaming) {
            store.push_back(std::wstring(L"{FFR}") + n);
            store.push_back(std::wstring(L"{FFA}") + n);
        }
        for (const wchar_t* n : local) {
            store.push_back(std::wstring(L"{FFL}") + n);
            store.push_back(std::wstring(L"{FFA}") + n);
        }
    };
    // The store must never reallocate once pointers have been taken: a short string keeps its
    // characters inside the string object, so moving it would leave its pointer dangling. The
    // calls below add 24 strings, far under the reserve; keep it that way when adding cases.
    store.reserve(1000);
    // Collects pointers to all strings stored since position `from`. The position therefore has to
    // be noted before the matching ff call, as each case below does.
    auto take = [](size_t from) {
        std::vector<const wchar_t*> out;
        for (size_t i = from; i < store.size(); ++i)
            out.push_back(store[i].c_str());
        return out;
    };
    size_t at;
    at = store.size(); ff({}, {L"thumbnails\\"});
    // The places database itself stays: visits and typed input are emptied, and two rows of
    // moz_places remain in each profile. The same three counts are expected in the relative and in
    // the absolute profile.
    cases.push_back({OptFfHistory, take(at), {{L"{FFR}places.sqlite", "moz_historyvisits", 0}, {L"{FFR}places.sqlite", "moz_inputhistory", 0},
                                              {L"{FFR}places.sqlite", "moz_places", 2}, {L"{FFA}places.sqlite", "moz_historyvisits", 0},
                                              {L"{FFA}places.sqlite", "moz_inputhistory", 0}, {L"{FFA}places.sqlite", "moz_places", 2}}});
    at = store.size(); ff({}, {L"cache2\\", L"thumbnails\\", L"startupCache\\", L"safebrowsing\\"});
    cases.push_back({OptFfTemporaryFiles, take(at), {}});
    // Site storage is named per origin, so anything else below storage\\default that the fixture
    // holds must survive this option.
    at = store.size(); ff({L"cookies.sqlite", L"webappsstore.sqlite", L"storage\\default\\https+++bank.example\\",
                           L"storage\\default\\moz-extension+++9f8e\\"}, {});
    cases.push_back({OptFfCookies, take(at), {}});
    // Nothing is added, so the list of files to go is empty: downloads are removed as rows inside
    // places.sqlite only.
    at = store.size(); ff({}, {});
    // The fixture starts with four visits per profile, so three left means that only one visit
    // goes with the downloads, while moz_annos ends up empty.
    cases.push_back({OptFfDownloads, take(at), {{L"{FFR}places.sqlite", "moz_historyvisits", 3}, {L"{FFR}places.sqlite", "moz_places", 2},
                                                {L"{FFR}places.sqlite", "moz_annos", 0}, {L"{FFA}places.sqlite", "moz_historyvisits", 3},
                                                {L"{FFA}places.sqlite", "moz_places", 2}, {L"{FFA}places.sqlite", "moz_annos", 0}}});
    at = store.size(); ff({L"formhistory.sqlite"}, {});
    cases.push_back({OptFfFormHistory, take(at), {}});
    at = store.size(); ff({L"sessionstore.jsonlz4", L"sessionstore-backups\\"}, {});
    cases.push_back({OptFfSessions, take(at), {}});

    // The History file goes as a whole here, whereas the downloads option keeps the file and
    // empties one table in it. System Profile has fewer entries because each entry must match a
    // file that the fixture really has.
    cases.push_back({OptChrHistory, {L"{CH}Default\\History", L"{CH}Default\\Visited Links", L"{CH}Default\\Top Sites",
                                     L"{CH}Default\\Current Tabs", L"{CH}Default\\Network Action Predictor",
                                     L"{CH}Profile 1\\History", L"{CH}Profile 1\\Visited Links", L"{CH}Profile 1\\Top Sites",
                                     L"{CH}Profile 1\\Current Tabs", L"{CH}Profile 1\\Network Action Predictor",
                                     L"{CH}System Profile\\Visited Links", L"{CH}System Profile\\Top Sites",
                                     L"{CH}System Profile\\Network Action Predictor"}, {}});
    // Local Storage is listed here and again under cookies for Chrome. The two do not disturb each
    // other, since the fixture is rebuilt before each case.
    cases.push_back({OptChrTemporaryFiles, {L"{CH}ShaderCache\\", L"{CH}Default\\Cache\\", L"{CH}Default\\GPUCache\\",
                                            L"{CH}Default\\Local Storage\\", L"{CH}Default\\Service Worker\\",
                                            L"{CH}Default\\Favicons-journal", L"{CH}Profile 1\\Cache\\", L"{CH}Profile 1\\GPUCache\\",
                                            L"{CH}Profile 1\\Local Storage\\", L"{CH}Profile 1\\Service Worker\\",
                                            L"{CH}Profile 1\\Favicons-journal", L"{CH}System Profile\\Cache\\",
                                            L"{CH}System Profile\\Favicons-journal"}, {}});
    cases.push_back({OptChrCookies, {L"{CH}Default\\Cookies", L"{CH}Default\\IndexedDB\\", L"{CH}Default\\Local Storage\\",
                                     L"{CH}Profile 1\\Cookies", L"{CH}Profile 1\\IndexedDB\\", L"{CH}Profile 1\\Local Storage\\"}, {}});
    // The one Chrome case that combines both kinds of change: DownloadMetadata is deleted as a
    // file, while History stays and loses the rows of its downloads table.
    cases.push_back({OptChrDownloads, {L"{CH}Default\\DownloadMetadata", L"{CH}Profile 1\\DownloadMetadata"},
                     {{L"{CH}Default\\History", "downloads", 0}, {L"{CH}Profile 1\\History", "downloads", 0}}});
    // Chrome's form data goes with the whole Web Data file; for Edge the same file stays and only
    // certain tables are emptied.
    cases.push_back({OptChrFormHistory, {L"{CH}Default\\Web Data", L"{CH}Profile 1\\Web Data"}, {}});
    cases.push_back({OptChrSessions, {L"{CH}Default\\Current Session", L"{CH}Default\\Last Session", L"{CH}Default\\Session Storage\\",
                                      L"{CH}Default\\Extension State\\", L"{CH}Profile 1\\Current Session", L"{CH}Profile 1\\Last Session",
                                      L"{CH}Profile 1\\Session Storage\\", L"{CH}Profile 1\\Extension State\\",
                                      L"{CH}System Profile\\Extension State\\"}, {}});

    cases.push_back({OptOperaHistory, {L"{OP}History", L"{OP}Visited Links", L"{OP}Network Action Predictor", L"{OP}Current Tabs"}, {}});
    cases.push_back({OptOperaDownloads, {}, {{L"{OP}History", "downloads", 0}}});
    // Opera's caches lie under the local folder, the rest under the roaming one. Of Service Worker
    // only the Database subfolder is named, so other files beside it would have to stay.
    cases.push_back({OptOperaTemporaryFiles, {L"{OPL}Cache\\", L"{OPL}Media Cache\\", L"{OP}GPUCache\\", L"{OP}Service Worker\\Database\\",
                                              L"{OP}Favicons-journal"}, {}});
    cases.push_back({OptOperaCookies, {L"{OP}Cookies", L"{OP}IndexedDB\\", L"{OP}Local Storage\\"}, {}});
    cases.push_back({OptOperaSessions, {L"{OP}Current Session", L"{OP}Last Session", L"{OP}Extension State\\"}, {}});

    // The Sessions folder belongs to Edge's history option; the sessions option further down does
    // not name it.
    cases.push_back({OptEdgeHistory, {L"{ED}Default\\History", L"{ED}Default\\Visited Links", L"{ED}Default\\Top Sites",
                                      L"{ED}Default\\Current Tabs", L"{ED}Default\\Network Action Predictor", L"{ED}Default\\Sessions\\"}, {}});
    // Cookies, their journal and site storage are not temporary files.
    cases.push_back({OptEdgeTemporaryFiles, {L"{ED}ShaderCache\\", L"{ED}Default\\Cache\\", L"{ED}Default\\GPUCache\\",
                                             L"{ED}Default\\Code Cache\\", L"{ED}Default\\Service Worker\\",
                                             L"{ED}Default\\Favicons-journal"}, {}});
    // The Cookies entry already covers the journal by prefix. Naming the journal as well makes the
    // test insist that the fixture has one, since an entry without a match fails.
    cases.push_back({OptEdgeCookies, {L"{ED}Default\\Cookies", L"{ED}Default\\Cookies-journal", L"{ED}Default\\IndexedDB\\"}, {}});
    cases.push_back({OptEdgeDownloads, {}, {{L"{ED}Default\\History", "downloads", 0}}});
    // Web Data must survive with these eight tables empty. Any other table in it is held to the
    // row count it had before the run.
    cases.push_back({OptEdgeFormHistory, {}, {{L"{ED}Default\\Web Data", "autofill", 0}, {L"{ED}Default\\Web Data", "credit_cards", 0},
                                              {L"{ED}Default\\Web Data", "autofill_profiles", 0},
                                              {L"{ED}Default\\Web Data", "autofill_profile_names", 0},
                                              {L"{ED}Default\\Web Data", "autofill_profile_emails", 0},
                                              {L"{ED}Default\\Web Data", "autofill_profile_phones", 0},
                                              {L"{ED}Default\\Web Data", "masked_credit_cards", 0},
                                              {L"{ED}Default\\Web Data", "unmasked_credit_cards", 0}}});
    cases.push_back({OptEdgeSessions, {L"{ED}Default\\Current Session", L"{ED}Default\\Last Session", L"{ED}Default\\Session Storage\\",
                                       L"{ED}Default\\Extension State\\"}, {}});
    return cases;
}

// Maps each database path to its tables and their row counts. Whether a file is a database is
// judged from the snapshot, but the rows are counted in the file on disk, so call this before
// anything changes the files.
std::map<std::wstring, std::map<std::string, int>> CountAllTables(const std::map<std::wstring, std::string>& files)
{
    std::map<std::wstring, std::map<std::string, int>> counts;
    for (const auto& file : files)
        if (IsDatabase(file.second))
            for (const std::string& table : TableNames(file.first))
                counts[file.first][table] = CountRows(file.first, table.c_str());
    return counts;
}

// Runs the cleaner once with just the chosen options and returns what Run answered. That is FALSE
// for a run ended by Stop; locked or damaged databases still give TRUE and show up only in the
// problems. The caller keeps ownership of the stop event.
BOOL RunOptions(const std::vector<int>& chosen, std::vector<BrowserCleanProblem>* problems = nullptr,
                std::function<void(int)> onOption = nullptr, HANDLE stop = nullptr,
                const BrowserFolders& folders = BrowserFolders::OfCurrentUser())
{
    // All options start switched off. Each chosen number is used as an index, so it must lie from
    // 0 to BrowserOptionCount - 1.
    int options[BrowserOptionCount] = {};
    for (int option : chosen)
        options[option] = 1;
    BrowserCleanRun run(options, stop, folders);
    // Has to be set before Run, which calls it as each option begins. Left out by the caller, it
    // is an empty function.
    run.onOption = onOption;
    BOOL finished = run.Run();
    // Replaces whatever the caller's list held, and is done before the run object goes out of
    // scope.
    if (problems)
        *problems = run.Problems();
    return finished;
}

// Gives every test a freshly built set of profiles. Tests that loop over cases and need a clean
// start for each one call Build again themselves.
class BrowserCleanRunTest : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
};

} // namespace

// For each case, sorts the files found before the run into three groups: those that must be gone,
// databases that stay but may change, and files that must keep their exact bytes. The surviving
// databases are then compared table by table.
TEST_F(BrowserCleanRunTest, EachOptionDeletesWhatItNamesAndNothingElse)
{
    for (const OptionCase& c : Cases()) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        // Rebuilt for every option, so that the deletions of one case cannot hide or cause those
        // of the next.
        Build();
        std::map<std::wstring, std::string> before = Snapshot();
        auto tablesBefore = CountAllTables(before);
        std::set<std::wstring> changedDatabases;
        // These files are exempt from the byte comparison, because deleting rows rewrites them;
        // their contents are checked through the row counts instead.
        for (const RowCount& r : c.rows)
            changedDatabases.insert(Expand(r.database));
        std::vector<BrowserCleanProblem> problems;
        EXPECT_TRUE(RunOptions({c.option}, &problems));
        EXPECT_TRUE(problems.empty()) << (problems.empty() ? std::wstring() : problems[0].path).c_str();

        std::set<std::wstring> expectedGone;
        // Turns the prefixes into the exact files they cover. A prefix that covers nothing fails
        // the case, since otherwise a misspelt entry would go unnoticed.
        for (const wchar_t* prefix : c.gone) {
            std::wstring full = Expand(prefix);
            bool matched = false;
            for (const auto& file : before)
                if (StartsWithNoCase(file.first, full)) {
                    expectedGone.insert(file.first);
                    matched = true;
                }
            EXPECT_TRUE(matched) << "the fixture has nothing at " << std::string(full.begin(), full.end());
        }
        // The order of the branches matters: a file expected to be gone is tested for that first,
        // even if it is a database.
        for (const auto& file : before) {
            bool exists = false;
            std::string now = ReadFile(file.first, &exists);
            std::string name(file.first.begin(), file.first.end());
            if (expectedGone.count(file.first)) {
                EXPECT_FALSE(exists) << "should be deleted: " << name;
            } else if (changedDatabases.count(file.first)) {
                EXPECT_TRUE(exists) << "database should stay: " << name;
            } else {
                EXPECT_TRUE(exists) << "should stay: " << name;
                EXPECT_TRUE(now == file.second) << "should keep its bytes: " << name;
            }
        }
        for (const auto& db : tablesBefore) {
            // A deleted database has no rows to compare.
            if (expectedGone.count(db.first))
                continue;
            for (const auto& table : db.second) {
                // The count from before the run is the expectation unless the case names this
                // table. With the Chrome downloads option, "downloads" in History is expected to
                // be 0 while every other table there keeps its old count.
                int expected = table.second;
                for (const RowCount& r : c.rows)
                    if (Expand(r.database) == db.first && table.first == r.table)
                        expected = r.rows;
                EXPECT_EQ(expected, CountRows(db.first, table.first.c_str()))
                    << std::string(db.first.begin(), db.first.end()) << " table " << table.first;
            }
        }
    }
}

// Gives Firefox six profile paths that resolve outside its own folders, switches on all six
// Firefox options, and checks that no file changes and that each path is refused.
TEST_F(BrowserCleanRunTest, ProfilePathsLeadingOutOfTheBrowsersFoldersDeleteNothing)
{
    std::wstring ini = AppData() + L"\\Mozilla\\Firefox\\profiles.ini";
    // The entries cover different spellings: parent steps with forward slashes, parent steps
    // behind a valid "Profiles", a drive path marked relative, an absolute path with forward
    // slashes, and an absolute path that climbs back out: C:\\FirefoxProfiles\\work\\..\\.. is
    // C:\\, which gives C:\\Precious. The last one reaches the sibling Firefox2, which a plain
    // text comparison with "...\\Mozilla\\Firefox" would accept.
    WriteFile(ini, "[Profile0]\r\nIsRelative=1\r\nPath=../../../../../../../Precious\r\n"
                   "[Profile1]\r\nIsRelative=1\r\nPath=Profiles\\..\\..\\..\\..\\..\\..\\..\\..\\Precious\r\n"
                   "[Profile2]\r\nIsRelative=1\r\nPath=C:\\Precious\r\n"
                   "[Profile3]\r\nIsRelative=0\r\nPath=C:/Precious/\r\n"
                   "[Profile4]\r\nIsRelative=0\r\nPath=C:\\FirefoxProfiles\\work\\..\\..\\Precious\r\n"
                   "[Profile5]\r\nIsRelative=1\r\nPath=../Firefox2\r\n");
    WriteFile(AppData() + L"\\Mozilla\\Firefox2\\cookies.sqlite", "not Firefox's");
    // Taken after both writes, so the new profiles.ini and the sibling's file belong to the state
    // that must not change.
    std::map<std::wstring, std::string> before = Snapshot();
    std::vector<BrowserCleanProblem> problems;
    ASSERT_TRUE(RunOptions({OptFfHistory, OptFfTemporaryFiles, OptFfCookies, OptFfDownloads, OptFfFormHistory, OptFfSessions},
                           &problems));
    for (const auto& file : before) {
        bool exists = false;
        std::string now = ReadFile(file.first, &exists);
        EXPECT_TRUE(exists && now == file.second) << std::string(file.first.begin(), file.first.end());
    }
    EXPECT_EQ("not Firefox's", ReadFile(AppData() + L"\\Mozilla\\Firefox2\\cookies.sqlite"));
    int refused = 0;
    // Each comparison adds 1 or 0. Six options over six profiles could give 36 reports, so the
    // exact count of 6 also shows that a profile is not reported again for every option.
    for (const BrowserCleanProblem& problem : problems)
        refused += problem.kind == BrowserCleanProblem::ProfileRefused;
    EXPECT_EQ(6, refused) << "every hostile profile is reported";
}

TEST_F(BrowserCleanRunTest, AnAbsoluteProfileIsCleanedWhereItIs)
{
    // IsRelative=0: the path is the profile folder itself, cache included.
    ASSERT_TRUE(RunOptions({OptFfCookies, OptFfTemporaryFiles}));
    EXPECT_FALSE(PathFileExistsW((AbsoluteFirefoxProfile() + L"\\cookies.sqlite").c_str()));
    EXPECT_FALSE(PathFileExistsW((AbsoluteFirefoxProfile() + L"\\cache2\\entries\\0A1B2C").c_str()));
    // Neither chosen option concerns history, so the places database stays although its neighbours
    // go.
    EXPECT_TRUE(PathFileExistsW((AbsoluteFirefoxProfile() + L"\\places.sqlite").c_str()));
}

// Sets the stop event from inside the option callback, at a known point of the run, and then looks
// at which options began and what is still there.
TEST_F(BrowserCleanRunTest, AStopRequestEndsTheRunAtTheNextStopPoint)
{
    // A manual-reset event: it stays set once signalled, so every later check in the run sees it
    // until ResetEvent.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<int> begun;
    auto onOption = [&](int option) {
        begun.push_back(option);
        // The callback fires as the option begins, before any of its rows are deleted, which is
        // why all four visits are still there afterwards.
        if (option == OptFfHistory)
            SetEvent(stop);
    };
    EXPECT_FALSE(RunOptions({OptFfHistory, OptFfTemporaryFiles, OptChrCookies}, nullptr, onOption, stop));
    EXPECT_EQ(std::vector<int>{OptFfHistory}, begun);
    // Stop also ends the begun step's statements (they run while it is set);
    // the next step never started.
    EXPECT_EQ(4, CountRows(Expand(L"{FFR}places.sqlite"), "moz_historyvisits"));
    // The absolute profile belongs to the same option and is untouched as well.
    EXPECT_EQ(4, CountRows(Expand(L"{FFA}places.sqlite"), "moz_historyvisits"));
    EXPECT_TRUE(PathFileExistsW(Expand(L"{FFL}cache2\\entries\\0A1B2C").c_str()));
    EXPECT_TRUE(PathFileExistsW(Expand(L"{CH}Default\\Cookies").c_str()));

    // The Edge section has no stop point between its options.
    ResetEvent(stop);
    begun.clear();
    // Sets the event at the very first Edge option, so the second one begins with Stop already
    // requested.
    auto stopAtEdge = [&](int option) {
        begun.push_back(option);
        SetEvent(stop);
    };
    // TRUE although the event is set: with Edge options alone the run goes through to its end.
    EXPECT_TRUE(RunOptions({OptEdgeHistory, OptEdgeSessions}, nullptr, stopAtEdge, stop));
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ((std::vector<int>{OptEdgeHistory, OptEdgeSessions}), begun);
    EXPECT_FALSE(PathFileExistsW(Expand(L"{ED}Default\\Current Session").c_str()));
    CloseHandle(stop);
}

// --- A database locked by another process ------------------------------------------

namespace {

// The database path follows the equals sign directly, and the switch has to be the last thing on
// the command line.
const wchar_t kHoldSwitch[] = L"--hold-exclusive-lock=";

// When started with the switch, this program holds an exclusive lock on the
// database until its parent lets it go.
struct LockHolder {
    // Runs while the program's static objects are built, before main, so a process started as the
    // holder never gets to run any tests. An ordinary test run has no such switch and returns at
    // once.
    LockHolder()
    {
        const wchar_t* line = GetCommandLineW();
        const wchar_t* at = wcsstr(line, kHoldSwitch);
        if (!at)
            return;
        // Takes everything up to the end of the command line. The parent puts the whole argument
        // in quotes, so the closing quote is still attached and has to be cut off.
        std::wstring path = at + wcslen(kHoldSwitch);
        if (!path.empty() && path.back() == L'"')
            path.pop_back();
        char utf8[1024];
        // sqlite3_open expects its file name in UTF-8. The length of -1 makes the conversion
        // include the terminating null.
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
        sqlite3* db = nullptr;
        sqlite3_open(utf8, &db);
        // BEGIN EXCLUSIVE takes the lock. The DELETE matches no row, but it fails if the file
        // cannot be read as a database with a meta table, so success means the holder really has
        // the right file open.
        int code = sqlite3_exec(db, "BEGIN EXCLUSIVE; DELETE FROM meta WHERE 0;", nullptr, nullptr, nullptr);
        // Without the lock it ends at once: the parent waits for the lock or
        // for this process's end.
        if (code != SQLITE_OK) {
            sqlite3_close(db);
            ExitProcess(1);
        }
        // Both events were created by the parent before it started this process, so they can be
        // opened by name. Ready is signalled only once the lock is held.
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KajuTestLockReady");
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"KajuTestLockRelease");
        SetEvent(ready);
        WaitForSingleObject(release, INFINITE);
        // Nothing was changed, and the rollback gives the lock back before the process ends.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Ends the process here, so that main and the tests do not run a second time in the child.
        ExitProcess(0);
    }
} lockHolder;

} // namespace

// Starts a second copy of this program that keeps Chrome's default History locked during the run.
// The run must finish, report that database and still clean the other profile.
TEST_F(BrowserCleanRunTest, ADatabaseLockedByAnotherProcessIsReported)
{
    std::wstring history = Expand(L"{CH}Default\\History");
    // Created before the child starts, because the child only opens events that already exist.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"KajuTestLockReady");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"KajuTestLockRelease");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" \"" + kHoldSwitch + history + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line it is given, so it gets the string's own buffer
    // and not a constant.
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Waits for whichever comes first. Index 0 means the lock is held; index 1 means the child
    // ended without it, which fails the assertion instead of waiting forever.
    HANDLE waits[] = {ready, process.hProcess};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, waits, FALSE, INFINITE)) << "the holder could not lock the database";

    std::vector<BrowserCleanProblem> problems;
    EXPECT_TRUE(RunOptions({OptChrDownloads}, &problems));
    // The holder has to let go and end before the rows are counted below, since its exclusive lock
    // would block that reading too.
    SetEvent(release);
    WaitForSingleObject(process.hProcess, INFINITE);

    bool reported = false;
    // Looks for an entry about this very file whose code is one of SQLite's two codes for a
    // database in use.
    for (const BrowserCleanProblem& problem : problems)
        if (problem.kind == BrowserCleanProblem::DatabaseInUse && _wcsicmp(problem.path.c_str(), history.c_str()) == 0)
            reported = problem.code == SQLITE_BUSY || problem.code == SQLITE_LOCKED;
    EXPECT_TRUE(reported) << "the locked History is reported";
    // The locked database keeps its one download.
    EXPECT_EQ(1, CountRows(history, "downloads"));
    EXPECT_EQ(0, CountRows(Expand(L"{CH}Profile 1\\History"), "downloads")) << "the other profile is still cleaned";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(ready);
    CloseHandle(release);
}

// --- Links, damaged databases and Stop during a statement ------------------------

namespace {


// A real folder holding a link "kaju-link" to C:\\kaju-link-target, prepared
// by with_links_test.sh, moved to `to`; false in a prefix that has none.
bool TakePreparedLinkHolder(const wchar_t *name, const std::wstring &to)
{
    std::wstring from = std::wstring(L"C:\\kaju-links\\") + name;
    DWORD attributes = GetFileAttributesW((from + L"\\kaju-link").c_str());
    // The invalid value has to be ruled out first: it has all bits set, so the test for a reparse
    // point alone would take a missing link for a real one.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Moves the real folder with the link inside it; the link's target is not touched. A holder is
    // used up by this, so each run of the test needs freshly prepared ones.
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

const wchar_t kLinkTarget[] = L"C:\\kaju-link-target";

} // namespace

// A link inside a cache or storage folder is neither followed nor deleted:
// what it points at stays whole.
TEST_F(BrowserCleanRunTest, LinksInsideCacheAndStorageFoldersAreNotFollowed)
{
    const std::wstring target = kLinkTarget;
    // One holder in each of three deleting paths: Chrome's cache, Firefox's site storage and
    // Edge's cache.
    const std::wstring holders[] = {Expand(L"{CH}Default\\Cache\\holder"),
                                    Expand(L"{FFR}storage\\default\\holder"),
                                    Expand(L"{ED}Default\\Cache\\holder")};
    const wchar_t* prepared[] = {L"holder-1", L"holder-2", L"holder-3"};
    // The first holder that is not there, or cannot be moved, skips the whole test, because
    // without links nothing would be proved.
    for (int i = 0; i < 3; ++i)
        if (!TakePreparedLinkHolder(prepared[i], holders[i]))
            GTEST_SKIP() << "no prepared links in this prefix (with_links_test.sh makes them)";
    ASSERT_TRUE(RunOptions({OptChrTemporaryFiles, OptFfCookies, OptEdgeTemporaryFiles}));
    EXPECT_EQ("keep\n", ReadFile(target + L"\\file.txt"));
    EXPECT_EQ("keep too\n", ReadFile(target + L"\\inner\\photo.jpg"));
    // The rest of the cache still goes.
    EXPECT_FALSE(PathFileExistsW(Expand(L"{CH}Default\\Cache\\Cache_Data\\data_0").c_str()));
}

// A damaged file or one that is no database keeps its rows; the run says so
// for the option that met it instead of finishing as if it had cleaned.
// Internet Explorer's cache moved onto a folder of the shell (here the
// profile's Local\Programs): its content goes, the folder itself stays (the
// deletion guard refuses it) and is named under its option.
TEST_F(BrowserCleanRunTest, ACacheThatIsAShellFolderIsEmptiedButKept)
{
    // Starts from the current user's real folders and redirects only the Internet Explorer cache,
    // so the rest of the run sees the usual locations.
    BrowserFolders folders = BrowserFolders::OfCurrentUser();
    folders.internetCache = LocalAppData() + L"\\Programs";
    SHCreateDirectoryExW(nullptr, (folders.internetCache + L"\\AB12CD34").c_str(), nullptr);
    WriteFile(folders.internetCache + L"\\AB12CD34\\page[1].htm", "<html/>");
    std::vector<BrowserCleanProblem> problems;
    EXPECT_TRUE(RunOptions({OptIeTemporaryFiles}, &problems, nullptr, nullptr, folders));
    EXPECT_FALSE(PathFileExistsW((folders.internetCache + L"\\AB12CD34").c_str()));
    EXPECT_TRUE(PathFileExistsW(folders.internetCache.c_str()));
    // An assertion that ends the test, because the lines after it read the first entry. Exactly
    // one problem also means that the emptied subfolder caused none.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, BrowserCleanProblem::Protected);
    EXPECT_EQ(problems[0].option, OptIeTemporaryFiles);
    EXPECT_EQ(_wcsicmp(problems[0].path.c_str(), folders.internetCache.c_str()), 0);
    EXPECT_FALSE(problems[0].reason.empty());
}

// Overwrites Chrome's default History in two ways and expects a damage report with an error code
// under the option that ran, while the second profile is cleaned as usual.
TEST_F(BrowserCleanRunTest, DamagedDatabasesAreReportedPerOption)
{
    const std::wstring history = Expand(L"{CH}Default\\History");
    const std::string good = ReadFile(history);
    // Makes sure there is content behind the 100 bytes kept below; with a smaller file the
    // subtraction would wrap around to a huge length.
    ASSERT_GT(good.size(), 4096u);
    // The first content has no SQLite header at all. The second keeps the first 100 bytes, the
    // length of SQLite's file header, and overwrites everything after it, so the file still looks
    // like a database from its start but its pages cannot be read.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a database", std::string(8192, 'x')},
        {"damaged pages", good.substr(0, 100) + std::string(good.size() - 100, '\xA5')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores both profiles, so the second round again has downloads to clean in Profile 1.
        Build();
        WriteFile(history, c.bytes);
        std::vector<BrowserCleanProblem> problems;
        EXPECT_TRUE(RunOptions({OptChrDownloads}, &problems));
        bool reported = false;
        for (const BrowserCleanProblem& problem : problems)
            if (problem.kind == BrowserCleanProblem::DatabaseDamaged &&
                _wcsicmp(problem.path.c_str(), history.c_str()) == 0)
                reported = problem.option == OptChrDownloads && problem.code != 0;
        EXPECT_TRUE(reported);
        EXPECT_EQ(0, CountRows(Expand(L"{CH}Profile 1\\History"), "downloads")) << "the sound database is cleaned";
    }
}

// A database's own trigger may keep the rows the cleaner deletes: ignore the
// DELETE, abort it, or put the rows back. Whatever the DELETE answered, the
// rows that stay are reported; the other profile is cleaned all the same.
TEST_F(BrowserCleanRunTest, RowsATriggerKeepsAreReported)
{
    // The three triggers make the DELETE answer differently: with IGNORE it succeeds without
    // removing anything, with ABORT it returns an error, and in the last case it succeeds although
    // the rows are back. Only counting the rows afterwards reveals all three.
    const struct {
        const char* what;
        const char* trigger;
    } triggers[] = {
        {"the DELETE ignored", "CREATE TRIGGER keep BEFORE DELETE ON downloads BEGIN SELECT RAISE(IGNORE); END;"},
        {"the DELETE aborted", "CREATE TRIGGER keep BEFORE DELETE ON downloads BEGIN SELECT RAISE(ABORT, 'kept'); END;"},
        {"the rows put back", "CREATE TABLE saved AS SELECT * FROM downloads;"
                              "CREATE TRIGGER keep AFTER DELETE ON downloads "
                              "BEGIN INSERT INTO downloads SELECT * FROM saved WHERE id = OLD.id; END;"},
    };
    const std::wstring history = Expand(L"{CH}Default\\History");
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.what);
        // The profiles are not rebuilt between rounds, so the trigger and table of the round
        // before must go before new ones with the same names are created.
        ASSERT_TRUE(RunSql(history, "DROP TRIGGER IF EXISTS keep; DROP TABLE IF EXISTS saved;"));
        // Still above zero in the later rounds, because each trigger has kept the rows through the
        // round before.
        const int before = CountRows(history, "downloads");
        ASSERT_GT(before, 0) << "the fixture's History has downloads";
        ASSERT_TRUE(RunSql(history, t.trigger));
        std::vector<BrowserCleanProblem> problems;
        EXPECT_TRUE(RunOptions({OptChrDownloads}, &problems));
        // Checks the setup itself: if the trigger had kept nothing, there would be nothing to
        // report.
        EXPECT_GT(CountRows(history, "downloads"), 0) << "the trigger kept nothing";
        int reported = 0;
        for (const BrowserCleanProblem& problem : problems) {
            if (problem.kind == BrowserCleanProblem::RowsKept && _wcsicmp(problem.path.c_str(), history.c_str()) == 0) {
                ++reported;
                EXPECT_EQ(OptChrDownloads, problem.option);
            }
        }
        // Exactly one entry per database, even when the DELETE itself also failed.
        EXPECT_EQ(1, reported) << "the rows that stayed are not reported";
        EXPECT_EQ(0, CountRows(Expand(L"{CH}Profile 1\\History"), "downloads")) << "the other profile is cleaned";
        ASSERT_TRUE(RunSql(history, "DROP TRIGGER IF EXISTS keep;"));
    }
}

// Stop interrupts a statement that is running (a costly trigger), not only
// the steps between statements: the DELETE is rolled back and the run ends.
TEST_F(BrowserCleanRunTest, StopInterruptsARunningStatement)
{
    const std::wstring folder = Expand(L"{CH}Default\\");
    const std::wstring history = folder + L"History";
    // For each deleted row the trigger counts through two billion generated numbers, which keeps
    // the DELETE busy long enough for Stop to arrive in the middle of it.
    ASSERT_TRUE(RunSql(history, "CREATE TABLE spent(n INTEGER);"
                                "CREATE TRIGGER slow AFTER DELETE ON downloads BEGIN "
                                "INSERT INTO spent SELECT count(*) FROM (WITH RECURSIVE c(x) AS "
                                "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT x FROM c); END;"));
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set up before the run begins, so that the creation of the journal cannot slip by unseen.
    // Only names in this folder are watched, not those in its subfolders.
    HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(change, INVALID_HANDLE_VALUE);
    // The rollback journal appears once the DELETE has begun writing, that is
    // while the trigger runs: then the user presses Stop.
    std::thread presser([&] {
        // Any file name change in the folder wakes the wait, so the journal is looked for again
        // each time. The notification must be renewed after every wake-up, or the handle would
        // stay signalled and the loop would spin.
        while (!PathFileExistsW((history + L"-journal").c_str())) {
            WaitForSingleObject(change, INFINITE);
            FindNextChangeNotification(change);
        }
        SetEvent(stop);
    });
    EXPECT_FALSE(RunOptions({OptChrDownloads, OptChrSessions}, nullptr, nullptr, stop));
    // The thread uses both handles, so it must have ended before they are closed.
    presser.join();
    FindCloseChangeNotification(change);
    CloseHandle(stop);
    // The one download is back, and the missing journal below shows that the rollback was
    // completed and not merely left pending.
    EXPECT_EQ(1, CountRows(history, "downloads"));
    EXPECT_FALSE(PathFileExistsW((history + L"-journal").c_str()));
    EXPECT_TRUE(PathFileExistsW(Expand(L"{CH}Default\\Current Session").c_str())) << "the next option never started";
}

namespace {

const wchar_t kEdgeTypedUrls[] =
    L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppContainer\\Storage\\"
    L"microsoft.microsoftedge_8wekyb3d8bbwe\\MicrosoftEdge\\TypedURLs";

// Returns the number of values in the key, or -1 if it cannot be opened, so a missing key is not
// mistaken for an empty one.
int EdgeTypedUrlCount()
{
    HKEY key = nullptr;
    // Asks for the 64-bit view, the same one in which the test creates the key, so that a 32-bit
    // build looks in the same place.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kEdgeTypedUrls, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return -1;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return static_cast<int>(count);
}

} // namespace

// Legacy Edge's typed addresses live in its app container's key, which the
// user can write: a link planted there leads the elevated cleaner nowhere.
// Its values are judged in the key that really holds them (the user's
// environment here: its Path and TEMP stay); a key that refuses access is
// not taken over; Edge's own addresses go.
TEST(LegacyEdgeTypedUrls, JudgedInTheKeyThatHoldsThemAndNeverTakenOver)
{
    // The link's target has to be written as a native registry path, which names the user's hive
    // by its SID.
    const std::wstring sid = testsupport::OwnUserSid();
    ASSERT_FALSE(sid.empty());
    HKEY env = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &env, nullptr));
    // The size is in bytes and includes the terminator: "C:\\keep" has 7 characters, plus the null
    // makes 8, times 2 bytes is 16.
    for (const wchar_t* name : {L"Path", L"TEMP"})
        RegSetValueExW(env, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"C:\\keep"), 16);
    RegCloseKey(env);
    HKEY link = nullptr;
    // Creates the key as a symbolic link instead of an ordinary key. This works only while no key
    // of that name exists yet.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kEdgeTypedUrls, 0, nullptr, REG_OPTION_CREATE_LINK,
                                             KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY, nullptr, &link,
                                             nullptr));
    const std::wstring target = L"\\REGISTRY\\USER\\" + sid + L"\\Environment";
    // The link value is stored without a terminating null, so the size covers just the characters
    // of the path.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                                            reinterpret_cast<const BYTE*>(target.data()),
                                            static_cast<DWORD>(target.size() * sizeof(wchar_t))));
    RegCloseKey(link);
    CleanLegacyEdgeTypedUrls();
    for (const wchar_t* name : {L"Path", L"TEMP"})
    {
        // With no buffer given, the call only confirms that the value exists and is a string.
        DWORD size = 0;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegGetValueW(HKEY_CURRENT_USER, L"Environment", name, RRF_RT_REG_SZ, nullptr, nullptr, &size))
            << testing::PrintToString(std::wstring(name)) << " went through the planted link";
    }
    // The open-link option yields a handle to the link itself. Without it the handle would lead to
    // the Environment key, and the deletion below would hit that.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kEdgeTypedUrls, REG_OPTION_OPEN_LINK,
                                           DELETE | KEY_WOW64_64KEY, &link));
    using NtDeleteKey = LONG(NTAPI*)(HANDLE);
    auto deleteKey = reinterpret_cast<NtDeleteKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    ASSERT_NE(nullptr, deleteKey);
    // Deletes the key behind the handle, that is the link; zero is the success status of the
    // native call.
    EXPECT_EQ(0, deleteKey(link));
    RegCloseKey(link);

    HKEY key = nullptr;
    // With the link gone, an ordinary key takes its place. Rights are checked when a key is
    // opened, so this handle keeps full access and can still change the permissions after they
    // have been tightened.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kEdgeTypedUrls, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    for (const wchar_t* name : {L"url1", L"url2", L"url3"})
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"http://a/"), 20);
    PSECURITY_DESCRIPTOR readOnly = nullptr, open = nullptr;
    // Both lists are protected from inheritance and hold a single entry for everyone: read access
    // here, full access in the second one.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                     nullptr));
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1, &open,
                                                                     nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly));
    // Recorded after the key has been made read-only, so the comparison below shows whether the
    // cleaner altered the permissions to get in.
    const std::vector<BYTE> before = testsupport::KeySecurity(key);
    CleanLegacyEdgeTypedUrls();
    // All three addresses stay, because the key grants no right to delete values.
    EXPECT_EQ(3, EdgeTypedUrlCount());
    EXPECT_EQ(before, testsupport::KeySecurity(key)) << "Edge's key was taken over";
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open));
    CleanLegacyEdgeTypedUrls();
    // Zero and not -1: the values are gone, but the key itself is still there and can be opened.
    EXPECT_EQ(0, EdgeTypedUrlCount());
    // Both descriptors were allocated by the conversion calls, and the caller has to free them
    // with LocalFree.
    LocalFree(readOnly);
    LocalFree(open);
    RegCloseKey(key);
}
