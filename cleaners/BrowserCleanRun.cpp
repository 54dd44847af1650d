/*
 * Runs the chosen cleaning options browser by browser and keeps a list of what could not be
 * cleaned. Run opens one refusal scope for the whole pass and calls the browser sections in a
 * fixed order until one returns false. The Internet Explorer and Firefox sections turn option
 * numbers into step methods through a table, and the steps delete files, cache entries, registry
 * values or database rows. BeginOption must come before a step, because problems are filed under
 * the option it sets. Refusals gather in m_refused and become problems at the next BeginOption or
 * at the end of Run.
 */
#include "cleaners/BrowserCleanRun.h"
#include "cleaners/BrowserCleanPrimitives.h"
#include "cleaners/SQLiteDatabase.h"
#include <sqlite3.h>
#include <shlwapi.h>
#include <urlhist.h>

namespace {

const CLSID kUrlHistoryClass = {0x3C374A40, 0xBAE4, 0x11CF, {0xBF, 0x7D, 0x00, 0xAA, 0x00, 0x69, 0x46, 0xEE}};
const IID kUrlHistoryStg2 = {0xAFA0DC11, 0xC313, 0x11D0, {0x83, 0x1A, 0x00, 0xC0, 0x4F, 0xD5, 0xAE, 0x38}};

bool IsLockedCode(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// Codes that say the file is no usable database (damaged, not a database,
// unreadable): its rows stay, and the user must hear so.
bool IsDamagedCode(int code)
{
    // Extended SQLite codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266
    // (0x10A), and 0x0A is SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

// The rows a DELETE statement is to remove, counted: "DELETE FROM t WHERE c"
// becomes "SELECT count(*) FROM t WHERE c". Empty for another statement.
std::wstring RowsLeftQuery(const wchar_t* statement)
{
    const std::wstring text = statement;
    const wchar_t prefix[] = L"DELETE FROM ";
    const size_t length = ARRAYSIZE(prefix) - 1;
    // The prefix has 12 characters; a text no longer than that names no table and is turned down
    // too.
    if (text.size() <= length || _wcsnicmp(text.c_str(), prefix, length) != 0)
        return std::wstring();
    return L"SELECT count(*) FROM " + text.substr(length);
}

// A database's own triggers may ignore a DELETE (RAISE(IGNORE)), abort it
// (RAISE(ABORT)) or put the rows back: whatever its result code, the rows it
// was to remove are counted afterwards. -1 when they cannot be counted (no
// such table: nothing was there to clean).
int RowsLeftAfter(SQLite::Database& db, const wchar_t* statement)
{
    const std::wstring query = RowsLeftQuery(statement);
    if (query.empty())
        return -1;
    const SQLite::Table counted = db.GetTable(query.c_str());
    if (db.LastCallResult() != SQLITE_OK || counted.rows.empty() || counted.rows[0].empty())
        return -1;
    // The count arrives as text in the first cell. RunStatements reports values above 0, so 0 and
    // -1 are both silent there.
    return _wtoi(counted.rows[0][0].c_str());
}

} // namespace

BrowserCleanRun::BrowserCleanRun(const int* options, HANDLE stopEvent, const BrowserFolders& folders)
    : m_options(options), m_stopEvent(stopEvent), m_folders(folders)
{
}

bool BrowserCleanRun::StopRequested() const
{
    // A wait of 0 ms only polls, and without an event the run is never stopped. The event has to
    // be manual-reset: a successful wait clears an auto-reset one, and the next check would miss
    // the stop.
    return m_stopEvent && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0;
}

void BrowserCleanRun::BeginOption(int option)
{
    // Must run before m_currentOption changes, so that refusals met by the previous option are
    // filed under that one.
    ReportRefused();
    m_currentOption = option;
    if (onOption)
        onOption(option);
}

void BrowserCleanRun::Report(BrowserCleanProblem::Kind kind, const std::wstring& path, int code)
{
    // One problem per kind and path, letter case ignored; the first option and code stay. A
    // places.sqlite locked during both history and cookies is listed once, under history.
    for (const BrowserCleanProblem& problem : m_problems)
        if (problem.kind == kind && _wcsicmp(problem.path.c_str(), path.c_str()) == 0)
            return;
    m_problems.push_back({kind, path, code, m_currentOption});
}

void BrowserCleanRun::ReportRefused()
{
    // m_refusedReported marks how far earlier calls got: after 3 handled items, a list of 5 has
    // just the last 2 looked at. A path already listed as protected is not added again.
    const auto refused = m_refused.Items();
    for (; m_refusedReported < refused.size(); ++m_refusedReported) {
        const auto& item = refused[m_refusedReported];
        bool known = false;
        for (const BrowserCleanProblem& problem : m_problems)
            known |= problem.kind == BrowserCleanProblem::Protected &&
                     _wcsicmp(problem.path.c_str(), item.first.c_str()) == 0;
        if (!known)
            m_problems.push_back({BrowserCleanProblem::Protected, item.first, 0, m_currentOption, item.second});
    }
}

void BrowserCleanRun::DeleteNamedFile(const std::wstring& path)
{
    if (!PathPresent(path))
        return; // nothing to delete; the shell would fail silently anyway
    const size_t refusedBefore = m_refused.Count();
    ShellDelete(path, kDeleteNamed, owner);
    // A file the guard kept is reported as protected, not as in use.
    if (PathPresent(path) && m_refused.Count() == refusedBefore)
        Report(BrowserCleanProblem::FileInUse, path);
}

void BrowserCleanRun::DeleteNamedFileIfPresent(const std::wstring& path) { DeleteNamedFile(path); }

// The project's own walk: links inside cache and storage folders (junctions,
// symbolic links) are never followed into what they point at.
void BrowserCleanRun::DeleteFolderContentIfPresent(const std::wstring& folder)
{
    if (PathPresent(folder))
        DeleteFolderContent(folder);
}

void BrowserCleanRun::DeleteListedFiles(const std::vector<std::wstring>& list)
{
    for (const std::wstring& path : list)
        DeleteNamedFile(path);
}

void BrowserCleanRun::RunStatements(const std::wstring& database, const std::vector<const wchar_t*>& statements,
                                    bool throughGetTable)
{
    // Opening creates a missing file; a database that is not there has no rows.
    if (!PathPresent(database))
        return;
    SQLite::Database db;
    db.InterruptWhenSet(m_stopEvent);
    if (db.Open(database.c_str()) != 0) {
        Report(BrowserCleanProblem::DatabaseDamaged, database, db.LastCallResult());
        return;
    }
    for (const wchar_t* statement : statements) {
        if (StopRequested())
            break;
        if (throughGetTable)
            db.GetTable(statement); // the rows of a DELETE are none
        else
            db.Exec(statement);
        // Read before RowsLeftAfter, whose own query on the same connection replaces the last
        // result. Locked and damaged databases are reported by their code; for other codes,
        // success included, the rows still there decide. A statement cut short by a stop is not
        // reported.
        int code = db.LastCallResult();
        if (IsLockedCode(code))
            Report(BrowserCleanProblem::DatabaseInUse, database, code);
        else if (IsDamagedCode(code))
            Report(BrowserCleanProblem::DatabaseDamaged, database, code);
        else if (code != SQLITE_INTERRUPT && !StopRequested() && RowsLeftAfter(db, statement) > 0)
            Report(BrowserCleanProblem::RowsKept, database, code);
    }
    db.Close();
}

BOOL BrowserCleanRun::Run()
{
    // Has to live until Run returns: the primitives find m_refused through a thread-local pointer,
    // so the steps must also run on this thread.
    GuardedDeletionScope guarded(&m_refused);
    // In the Internet Explorer and Firefox sections false means a stop request, not a failed
    // deletion; the browsers that follow are then skipped.
    bool finished = CleanInternetExplorer() && CleanFirefox() && CleanChrome() && CleanOpera() && CleanEdge();
    // Picks up what the last option had refused, also after a stop.
    ReportRefused();
    return finished ? TRUE : FALSE;
}

// --- Internet Explorer -----------------------------------------------------------

bool BrowserCleanRun::CleanInternetExplorer()
{
    if (onSection)
        onSection(SectionIE);
    using Step = void (BrowserCleanRun::*)();
    // Indexed by the option number itself, so OptIeHistory has to be 0 and the order here has to
    // follow the option numbers.
    static const Step steps[] = {&BrowserCleanRun::IeHistory, &BrowserCleanRun::IeTypedUrls,
                                 &BrowserCleanRun::IeTemporaryFiles, &BrowserCleanRun::IeCookies,
                                 &BrowserCleanRun::IeIndexDat};
    for (int option = OptIeHistory; option <= OptIeIndexDat; ++option) {
        // The first option is entered without asking, so a stop set earlier takes hold from the
        // second one on.
        if (option != OptIeHistory && StopRequested())
            return false;
        if (Chosen(option)) {
            BeginOption(option);
            (this->*steps[option])();
        }
    }
    return true;
}

void BrowserCleanRun::IeHistory()
{
    CoInitialize(nullptr);
    IUrlHistoryStg2* history = nullptr;
    if (SUCCEEDED(CoCreateInstance(kUrlHistoryClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                   kUrlHistoryStg2, (void**)&history)) && history) {
        history->ClearHistory();
        // The object has to be released before CoUninitialize shuts COM down for this thread.
        history->Release();
    }
    CoUninitialize();
    if (m_folders.localAppData.empty())
        return;
    // Below both folders the files go, while the subfolders and any container.dat stay.
    for (const wchar_t* suffix : {L"\\Microsoft\\Internet Explorer\\Recovery", L"\\Packages\\windows_ie_ac_001\\AC\\INetCache"}) {
        std::wstring folder = m_folders.localAppData + suffix;
        if (IsFolder(folder))
            DeleteFilesRecursive(folder, TRUE);
    }
}

void BrowserCleanRun::IeTypedUrls()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\TypedURLs", 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    // Tries url1, url2 and so on until one is not deleted. With url1 to url3 present, the fourth
    // try finds no url4 and ends the loop.
    for (int n = 1;; ++n) {
        wchar_t name[32];
        wsprintfW(name, L"url%d", n);
        // The guard has the last word on each value; a refused one ends the list.
        if (GuardedDeleteValueOf(key, name, RegistryScope(), &m_refused) != RegistryActResult::Done)
            break;
    }
    RegCloseKey(key);
}

void BrowserCleanRun::IeTemporaryFiles()
{
    // The entries go through WinINet first, then what is left on disk. Cookie entries are kept
    // here; IeCookies takes them.
    DeleteUrlCacheEntries();
    // An empty path would make DeleteFolderTree list "\*.*", the root of the current drive.
    if (!m_folders.internetCache.empty())
        DeleteFolderTree(m_folders.internetCache, TRUE);
    if (!m_folders.localAppData.empty()) {
        std::wstring feeds = m_folders.localAppData + L"\\Microsoft\\Feeds Cache";
        if (IsFolder(feeds))
            DeleteFilesRecursive(feeds, TRUE);
    }
}

void BrowserCleanRun::IeCookies()
{
    DeleteCookieCacheEntries();
    // The folder must end with a backslash, since the patterns and "Low" are appended directly.
    // The flag set includes FOF_NORECURSION, so a subfolder that matches a pattern stays.
    auto deletePatterns = [&](const std::wstring& folder, std::initializer_list<const wchar_t*> patterns) {
        for (const wchar_t* pattern : patterns)
            ShellDelete(folder + pattern, kDeleteToRecycleBin, owner);
        if (IsFolder(folder + L"Low"))
            for (const wchar_t* pattern : patterns)
                ShellDelete(folder + L"Low\\" + pattern, kDeleteToRecycleBin, owner);
    };
    if (!m_folders.appData.empty()) {
        std::wstring cookies = m_folders.appData + L"\\Microsoft\\Windows\\Cookies\\";
        if (IsFolder(cookies))
            deletePatterns(cookies, {L"*.txt"});
    }
    if (m_folders.localAppData.empty())
        return;
    std::wstring inetCookies = m_folders.localAppData + L"\\Microsoft\\Windows\\INetCookies\\";
    if (IsFolder(inetCookies))
        deletePatterns(inetCookies, {L"*.txt", L"*.cookie"});
    // Cuts the last part and keeps the backslash: "C:\Users\Me\AppData\Local" gives
    // "C:\Users\Me\AppData\", where LocalLow lies beside Local. localAppData must not end with a
    // backslash, or nothing would be cut.
    std::wstring parent = m_folders.localAppData.substr(0, m_folders.localAppData.rfind(L'\\') + 1);
    for (const std::wstring& store : {m_folders.localAppData + L"\\Microsoft\\Internet Explorer\\DOMStore",
                                      parent + L"LocalLow\\Microsoft\\Internet Explorer\\DOMStore"})
        if (IsFolder(store))
            DeleteFilesRecursive(store, TRUE);
}

void BrowserCleanRun::IeIndexDat()
{
    wchar_t profile[400] = {};
    ExpandEnvironmentStringsW(L"%userprofile%", profile, 400);
    for (const wchar_t* suffix : {L"\\Cookies\\index.dat", L"\\Local Settings\\History\\History.IE5\\index.dat",
                                  L"\\Local Settings\\Temporary Internet Files\\Content.IE5\\index.dat"}) {
        std::wstring path = std::wstring(profile) + suffix;
        if (!PathPresent(path))
            continue;
        // This overload is needed for its error code, which the one returning BOOL does not give.
        const ActOutcome outcome = ::GuardedDeleteFile(path, DeletionPurpose::Found, &m_refused);
        // Just a file that is held open is put off to the restart; after a refusal or another
        // error it stays where it is.
        if (outcome.result == ActResult::Failed && outcome.error == ERROR_SHARING_VIOLATION)
            GuardedScheduleAtRestart(path, DeletionPurpose::Found, &m_refused);
    }
}

// --- Firefox -----------------------------------------------------------------------

bool BrowserCleanRun::CleanFirefox()
{
    if (onSection)
        onSection(SectionFirefox);
    // True, because having nothing to clean must not keep Run from the browsers that follow.
    if (m_folders.appData.empty())
        return true;
    std::vector<FirefoxProfile> profiles;
    std::vector<std::wstring> refused;
    ReadFirefoxProfiles(m_folders, profiles, refused);
    for (const std::wstring& path : refused)
        Report(BrowserCleanProblem::ProfileRefused, path);
    using Step = void (BrowserCleanRun::*)(const FirefoxProfile&);
    // The index is the distance from OptFfHistory, so the order has to match the option numbers.
    static const Step steps[] = {&BrowserCleanRun::FirefoxHistory,   &BrowserCleanRun::FirefoxTemporaryFiles,
                                 &BrowserCleanRun::FirefoxCookies,   &BrowserCleanRun::FirefoxDownloads,
                                 &BrowserCleanRun::FirefoxFormHistory, &BrowserCleanRun::FirefoxSessions};
    for (int option = OptFfHistory; option <= OptFfSessions; ++option) {
        if (option != OptFfSessions && StopRequested())
            return false;
        if (!Chosen(option))
            continue;
        BeginOption(option);
        // An option is finished for all profiles before the next begins, so onOption is called
        // once per option, not per profile.
        for (const FirefoxProfile& profile : profiles)
            (this->*steps[option - OptFfHistory])(profile);
    }
    return true;
}

void BrowserCleanRun::FirefoxHistory(const FirefoxProfile& p)
{
    DeleteNamedFileIfPresent(p.roaming + L"history.dat");
    // Pages with a bookmark or an annotation stay: the page with id 7 is kept if a moz_bookmarks
    // row has fk 7. The recount uses the same condition, so kept pages are not reported as left
    // over. Where moz_hosts does not exist, its statement fails, cannot be counted and is passed
    // over.
    RunStatements(p.roaming + L"places.sqlite",
                  {L"DELETE FROM moz_historyvisits", L"DELETE FROM moz_inputhistory", L"DELETE FROM moz_hosts",
                   L"DELETE FROM moz_places WHERE id IN (SELECT h.id FROM moz_places h WHERE NOT EXISTS (SELECT b.id "
                   L"FROM moz_bookmarks b WHERE b.fk = h.id) AND NOT EXISTS (SELECT a.id FROM moz_annos a WHERE "
                   L"a.place_id = h.id))"},
                  true);
    if (!p.local.empty())
        DeleteFolderFiles(p.local + L"thumbnails");
}

void BrowserCleanRun::FirefoxTemporaryFiles(const FirefoxProfile& p)
{
    if (p.local.empty())
        return;
    DeleteFolderContent(p.cache);
    for (const wchar_t* name : {L"cache2\\entries\\", L"cache2\\doomed\\", L"OfflineCache\\", L"safebrowsing\\",
                                L"startupCache\\", L"jumpListCache\\", L"thumbnails\\"})
        DeleteFolderContentIfPresent(p.local + name);
    // Two subfolders of cache2 were emptied above; this takes the files lying directly in it.
    DeleteFolderFiles(p.local + L"cache2");
}

void BrowserCleanRun::FirefoxCookies(const FirefoxProfile& p)
{
    for (const wchar_t* name : {L"cookies.txt", L"cookies.sqlite", L"SiteSecurityServiceState.txt", L"webappsstore.sqlite"})
        DeleteNamedFileIfPresent(p.roaming + name);
    RunStatements(p.roaming + L"places.sqlite", {L"DELETE FROM moz_hosts"}, true);
    std::wstring storage = p.roaming + L"storage\\default\\";
    if (!PathPresent(storage))
        return;
    // Entries are gathered first and deleted after FindClose, so the folder does not change while
    // it is read.
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((storage + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            // The container of the extensions' own data stays.
            bool extensionStore = name.compare(0, 16, L"moz-extension+++") == 0 &&
                                  name.find(L"^userContextId=4294967295") != std::wstring::npos;
            // Both parts have to match: a moz-extension+++ name without ^userContextId=4294967295
            // is still listed for deletion.
            if (!extensionStore)
                entries.push_back(storage + name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    for (const std::wstring& entry : entries)
        DeleteEntryNotFollowingLinks(entry);
}

void BrowserCleanRun::FirefoxDownloads(const FirefoxProfile& p)
{
    DeleteNamedFileIfPresent(p.roaming + L"downloads.rdf");
    DeleteNamedFile(p.roaming + L"downloads.sqlite");
    // The order counts: the first two statements find the download pages through moz_annos, so
    // those rows have to go last. Deleted earlier, they would leave visits and pages that nothing
    // marks as downloads any more.
    RunStatements(p.roaming + L"places.sqlite",
                  {L"DELETE FROM moz_historyvisits WHERE place_id in (SELECT place_id FROM moz_annos where "
                   L"anno_attribute_id in (SELECT id FROM moz_anno_attributes where name LIKE 'downloads/%'))",
                   L"DELETE FROM moz_places WHERE id in (SELECT place_id FROM moz_annos where anno_attribute_id in "
                   L"(SELECT id FROM moz_anno_attributes where name LIKE 'downloads/%'))",
                   L"DELETE FROM moz_annos WHERE anno_attribute_id in (SELECT id FROM moz_anno_attributes where name "
                   L"LIKE 'downloads/%')"},
                  true);
}

void BrowserCleanRun::FirefoxFormHistory(const FirefoxProfile& p)
{
    DeleteNamedFileIfPresent(p.roaming + L"formhistory.dat");
    // The database goes as a whole file, so one that is locked is reported as a file in use, not
    // as a database in use.
    DeleteNamedFile(p.roaming + L"formhistory.sqlite");
}

void BrowserCleanRun::FirefoxSessions(const FirefoxProfile& p)
{
    // This may be a folder, which ShellDelete then walks. If part of it stays without a refusal,
    // the folder's path is reported as in use.
    DeleteNamedFileIfPresent(p.roaming + L"sessionstore-backups");
    DeleteNamedFile(p.roaming + L"sessionstore.jsonlz4");
}
