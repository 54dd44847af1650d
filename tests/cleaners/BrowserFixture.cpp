/*
 * Lays out imitation browser profiles on disk, with real SQLite databases and plain filler files,
 * and reads them back for comparison. Build clears the folders listed in Roots, then either has
 * LayOut create everything or writes back the file contents kept from the first run. LayOut goes
 * through a profile builder for each browser family, and these use RunSql for databases and Files
 * for the rest. Snapshot walks the same roots and returns path and content of each file, which
 * serves both Build's stored copy and before-and-after checks. CountRows and TableNames look
 * inside a database without changing it.
 */
#include "BrowserFixture.h"
#include <sqlite3.h>
#include <shlobj.h>
#include <cstdio>

namespace browserfixture {

namespace {

// Only looks the folder up and gives an empty string when that fails; missing folders are made
// later by MakeFolders.
std::wstring Known(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// SQLite takes file names in UTF-8, and the ini text and filler contents use it too.
std::string Utf8(const std::wstring& text)
{
    // With a length of -1 the count includes the terminator: "abc" gives n = 4, and the resize
    // below cuts the string back to 3.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

// Creates the folders above a file. Everything after the last backslash counts as the file name:
// for C:\a\b\c.txt it makes C:\a\b, while a path without a backslash needs nothing.
void MakeFolders(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
}

// Works from the inside out, because RemoveDirectoryW removes only empty folders. A folder that
// does not exist passes through without effect.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Without this the recursion would enter the folder itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring full = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                // A read-only file cannot be deleted, so its attributes are reset first.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        // The search handle has to be closed before the folder is removed, as an open handle would
        // keep it in place.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Build deletes each of these folders with all it holds, and Snapshot reads the same list. A new
// location in LayOut must lie under one of them, or it will be neither cleared, nor compared, nor
// restored by later builds. The roots do not overlap, so no file is visited twice.
std::vector<std::wstring> Roots()
{
    return {AppData() + L"\\Mozilla",        LocalAppData() + L"\\Mozilla",         LocalAppData() + L"\\Google",
            AppData() + L"\\Opera Software", LocalAppData() + L"\\Opera Software",  LocalAppData() + L"\\Microsoft\\Edge",
            AbsoluteFirefoxProfile(),        OutsideFolder()};
}

// Collects files by full path with their whole content. Folders get no entry of their own, so an
// empty folder leaves no trace in the result.
void Walk(const std::wstring& folder, std::map<std::wstring, std::string>& out)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring full = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Walk(full, out);
        else
            out[full] = ReadFile(full);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// --- Schemas as the browsers create them (the tables the cleaner touches and
// their neighbours that must keep their rows).

const char kPlaces[] = R"(
CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, frecency INTEGER NOT NULL, UNIQUE (prefix, host));
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, origin_id INTEGER REFERENCES moz_origins(id));
CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, use_count INTEGER, PRIMARY KEY (place_id, input));
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, syncChangeCounter INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE, place_id INTEGER, post_data TEXT);
CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL);
CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, anno_attribute_id INTEGER, content LONGVARCHAR, flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0);
CREATE TABLE moz_meta (key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID;
INSERT INTO moz_origins VALUES (1, 'https://', 'bank.example', 100), (2, 'https://', 'news.example', 50), (3, 'https://', 'files.example', 10);
INSERT INTO moz_places (id, url, title, rev_host, visit_count, guid, origin_id) VALUES
  (1, 'https://bank.example/', 'Bank', 'elpmaxe.knab.', 3, 'AAAAAAAAAAAA', 1),
  (2, 'https://news.example/today', 'News', 'elpmaxe.swen.', 2, 'BBBBBBBBBBBB', 2),
  (3, 'https://files.example/setup.exe', 'setup.exe', 'elpmaxe.selif.', 1, 'CCCCCCCCCCCC', 3);
INSERT INTO moz_historyvisits (id, from_visit, place_id, visit_date, visit_type) VALUES
  (1, 0, 1, 1700000000000000, 1), (2, 0, 2, 1700000001000000, 1), (3, 0, 2, 1700000002000000, 1), (4, 0, 3, 1700000003000000, 7);
INSERT INTO moz_inputhistory VALUES (2, 'news', 1);
INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES (1, 2, NULL, 0, 0, '', 'root________'), (2, 1, 1, 1, 0, 'Bank', 'DDDDDDDDDDDD');
INSERT INTO moz_keywords (keyword, place_id) VALUES ('bk', 1);
INSERT INTO moz_anno_attributes VALUES (1, 'downloads/destinationFileURI');
INSERT INTO moz_annos (id, place_id, anno_attribute_id, content) VALUES (1, 3, 1, 'file:///C:/Users/u/Downloads/setup.exe');
INSERT INTO moz_meta VALUES ('origin_frecency_count', 3);
)";

// The one cookie belongs to .bank.example, the site that also appears in the history and bookmarks
// of kPlaces. The remaining columns take their defaults or stay NULL.
const char kFirefoxCookies[] = R"(
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
INSERT INTO moz_cookies (name, value, host, path, expiry) VALUES ('sid', 'secret', '.bank.example', '/', 1900000000);
)";

// One remembered search; guid and the two dates stay NULL.
const char kFormHistory[] = R"(
CREATE TABLE moz_formhistory (id INTEGER PRIMARY KEY, fieldname TEXT NOT NULL, value TEXT NOT NULL, timesUsed INTEGER, firstUsed INTEGER, lastUsed INTEGER, guid TEXT);
INSERT INTO moz_formhistory (fieldname, value, timesUsed) VALUES ('q', 'private search', 2);
)";

const char kChromiumHistory[] = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL);
CREATE TABLE downloads (id INTEGER PRIMARY KEY,guid VARCHAR NOT NULL,current_path LONGVARCHAR NOT NULL,target_path LONGVARCHAR NOT NULL,start_time INTEGER NOT NULL,received_bytes INTEGER NOT NULL,total_bytes INTEGER NOT NULL,state INTEGER NOT NULL,danger_type INTEGER NOT NULL,interrupt_reason INTEGER NOT NULL,hash BLOB NOT NULL,end_time INTEGER NOT NULL,opened INTEGER NOT NULL,last_access_time INTEGER NOT NULL,transient INTEGER NOT NULL,referrer VARCHAR NOT NULL,site_url VARCHAR NOT NULL,tab_url VARCHAR NOT NULL,tab_referrer_url VARCHAR NOT NULL,http_method VARCHAR NOT NULL,by_ext_id VARCHAR NOT NULL,by_ext_name VARCHAR NOT NULL,etag VARCHAR NOT NULL,last_modified VARCHAR NOT NULL,mime_type VARCHAR(255) NOT NULL,original_mime_type VARCHAR(255) NOT NULL);
CREATE TABLE downloads_url_chains (id INTEGER NOT NULL,chain_index INTEGER NOT NULL,url LONGVARCHAR NOT NULL, PRIMARY KEY (id, chain_index));
CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL);
INSERT INTO meta VALUES ('version', '56');
INSERT INTO urls (url, title, visit_count, last_visit_time) VALUES ('https://bank.example/', 'Bank', 3, 13300000000000000), ('https://files.example/setup.exe', 'setup', 1, 13300000001000000);
INSERT INTO visits (url, visit_time) VALUES (1, 13300000000000000), (2, 13300000001000000);
INSERT INTO downloads VALUES (1, 'A1B2', 'C:\Users\u\Downloads\setup.exe', 'C:\Users\u\Downloads\setup.exe', 13300000001000000, 100, 100, 1, 0, 0, x'00', 13300000002000000, 0, 0, 0, '', 'https://files.example/', '', '', 'GET', '', '', '', '', 'application/octet-stream', 'application/octet-stream');
INSERT INTO downloads_url_chains VALUES (1, 0, 'https://files.example/setup.exe');
INSERT INTO keyword_search_terms VALUES (2, 1, 'Bank', 'bank');
)";

// The value column is empty and the content sits in encrypted_value. The INSERT names no columns,
// so its values must follow the table's column order exactly.
const char kChromiumCookies[] = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,last_update_utc INTEGER NOT NULL);
INSERT INTO cookies VALUES (13300000000000000, '.bank.example', '', 'sid', '', x'76313000', '/', 13400000000000000, 1, 1, 13300000000000000, 1, 1, 1, 0, 2, 443, 13300000000000000);
)";

// The address profile is spread over four tables joined by the guid 'p1', and the masked and
// unmasked card rows share the id 'm1'. A check for leftovers therefore has to look at each table
// and not just at autofill_profiles. The keywords row is a search engine rather than personal
// data.
const char kChromiumWebData[] = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE keywords (id INTEGER PRIMARY KEY,short_name VARCHAR NOT NULL,keyword VARCHAR NOT NULL,favicon_url VARCHAR NOT NULL,url VARCHAR NOT NULL);
CREATE TABLE autofill (name VARCHAR, value VARCHAR, value_lower VARCHAR, date_created INTEGER DEFAULT 0, date_last_used INTEGER DEFAULT 0, count INTEGER DEFAULT 1, PRIMARY KEY (name, value));
CREATE TABLE credit_cards ( guid VARCHAR PRIMARY KEY, name_on_card VARCHAR, expiration_month INTEGER, expiration_year INTEGER, card_number_encrypted BLOB, date_modified INTEGER NOT NULL DEFAULT 0, origin VARCHAR DEFAULT '', use_count INTEGER NOT NULL DEFAULT 0, use_date INTEGER NOT NULL DEFAULT 0, billing_address_id VARCHAR, nickname VARCHAR);
CREATE TABLE autofill_profiles ( guid VARCHAR PRIMARY KEY, company_name VARCHAR, street_address VARCHAR, dependent_locality VARCHAR, city VARCHAR, state VARCHAR, zipcode VARCHAR, sorting_code VARCHAR, country_code VARCHAR, date_modified INTEGER NOT NULL DEFAULT 0, origin VARCHAR DEFAULT '', language_code VARCHAR, use_count INTEGER NOT NULL DEFAULT 0, use_date INTEGER NOT NULL DEFAULT 0);
CREATE TABLE autofill_profile_names ( guid VARCHAR, first_name VARCHAR, middle_name VARCHAR, last_name VARCHAR, full_name VARCHAR);
CREATE TABLE autofill_profile_emails ( guid VARCHAR, email VARCHAR);
CREATE TABLE autofill_profile_phones ( guid VARCHAR, number VARCHAR);
CREATE TABLE masked_credit_cards (id VARCHAR, status VARCHAR, name_on_card VARCHAR, network VARCHAR, last_four VARCHAR, exp_month INTEGER DEFAULT 0, exp_year INTEGER DEFAULT 0);
CREATE TABLE unmasked_credit_cards (id VARCHAR, card_number_encrypted VARCHAR);
INSERT INTO meta VALUES ('version', '98');
INSERT INTO keywords VALUES (2, 'Bing', 'bing.com', '', 'https://www.bing.com/search?q={searchTerms}');
INSERT INTO autofill (name, value, value_lower) VALUES ('email', 'me@example.org', 'me@example.org');
INSERT INTO credit_cards (guid, name_on_card, expiration_month, expiration_year) VALUES ('c1', 'M E', 12, 2030);
INSERT INTO autofill_profiles (guid, city) VALUES ('p1', 'Springfield');
INSERT INTO autofill_profile_names VALUES ('p1', 'M', '', 'E', 'M E');
INSERT INTO autofill_profile_emails VALUES ('p1', 'me@example.org');
INSERT INTO autofill_profile_phones VALUES ('p1', '555-0100');
INSERT INTO masked_credit_cards VALUES ('m1', 'OK', 'M E', 'visa', '1111', 1, 2031);
INSERT INTO unmasked_credit_cards VALUES ('m1', 'x');
)";

// Saved logins live in a database of their own, apart from the form data in Web Data.
const char kLoginData[] = R"(
CREATE TABLE logins (origin_url VARCHAR NOT NULL, action_url VARCHAR, username_value VARCHAR, password_value BLOB, signon_realm VARCHAR NOT NULL);
INSERT INTO logins VALUES ('https://bank.example/', '', 'me', x'7631', 'https://bank.example/');
)";

// The folder is joined to the name as it is, so it must end with a backslash. Names may contain
// subfolders, which WriteFile creates. Each file's content comes from its name: "prefs.js" holds
// "data of prefs.js", so the same name has the same content in different profiles.
void Files(const std::wstring& folder, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        WriteFile(folder + name, "data of " + Utf8(name));
}

// Both arguments must end with a backslash. They may be the same folder, as for the profile at an
// absolute path; the two name lists share no path, so nothing is overwritten.
void FirefoxProfile(const std::wstring& roaming, const std::wstring& local)
{
    RunSql(roaming + L"places.sqlite", kPlaces);
    RunSql(roaming + L"cookies.sqlite", kFirefoxCookies);
    RunSql(roaming + L"formhistory.sqlite", kFormHistory);
    // The table is created without rows.
    RunSql(roaming + L"webappsstore.sqlite", "CREATE TABLE webappsstore2 (originAttributes TEXT, originKey TEXT, scope TEXT, key TEXT, value TEXT);");
    // The storage folders are named after their origin, with "+++" in place of "://". They cover a
    // website, two extensions (one with a container suffix) and the browser's own permanent
    // storage, so a check can tell which kinds were removed.
    Files(roaming, {L"prefs.js", L"times.json", L"logins.json", L"key4.db", L"sessionstore.jsonlz4",
                    L"sessionstore-backups\\recovery.jsonlz4", L"storage\\default\\https+++bank.example\\ls\\data.sqlite",
                    L"storage\\default\\moz-extension+++1b2c^userContextId=4294967295\\idb\\store.sqlite",
                    L"storage\\default\\moz-extension+++9f8e\\idb\\store.sqlite", L"storage\\permanent\\chrome\\idb\\x.sqlite"});
    Files(local, {L"cache2\\index", L"cache2\\entries\\0A1B2C", L"cache2\\doomed\\1", L"thumbnails\\bank.png",
                  L"startupCache\\startupCache.8.little", L"safebrowsing\\google4\\goog-phish-proto.vlpset"});
}

// p is the profile folder with its closing backslash. The four databases are real, while the files
// listed after them are filler text, even those whose names suggest a database or log.
void ChromiumProfile(const std::wstring& p)
{
    RunSql(p + L"History", kChromiumHistory);
    RunSql(p + L"Cookies", kChromiumCookies);
    RunSql(p + L"Web Data", kChromiumWebData);
    RunSql(p + L"Login Data", kLoginData);
    // The file Cookies deep under Storage\ext shares its name with the profile's cookie database
    // but is plain text, so CountRows is of use only on the one at the top.
    Files(p, {L"Bookmarks", L"Preferences", L"Visited Links", L"Top Sites", L"Current Session", L"Last Session",
              L"Current Tabs", L"Network Action Predictor", L"DownloadMetadata", L"Favicons-journal",
              L"Cache\\Cache_Data\\data_0", L"Code Cache\\js\\index", L"GPUCache\\data_1",
              L"Local Storage\\leveldb\\000003.log", L"IndexedDB\\https_bank.example_0.indexeddb.leveldb\\000001.log",
              L"Session Storage\\000001.log", L"Extension State\\000001.log", L"Sessions\\Session_13300000000000000",
              L"Storage\\ext\\abc\\def\\Cookies", L"Service Worker\\Database\\000001.log"});
}

} // namespace

std::wstring AppData() { return Known(CSIDL_APPDATA); }
std::wstring LocalAppData() { return Known(CSIDL_LOCAL_APPDATA); }
// Lies outside the application data folders, so it can be found only through the full path in
// profiles.ini.
std::wstring AbsoluteFirefoxProfile() { return L"C:\\FirefoxProfiles\\work"; }
// No profile file refers to this folder; LayOut fills it with names that also occur in profiles.
std::wstring OutsideFolder() { return L"C:\\Precious"; }

// Creates missing folders first, because CreateFileW does not, and replaces an existing file. The
// length comes from the string's size, so NUL bytes survive; Build relies on this when it writes
// databases back. The leading :: below reaches the system function of the same name.
void WriteFile(const std::wstring& path, const std::string& bytes)
{
    MakeFolders(path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

// Returns an empty string for a missing file and for an empty one; pass exists to tell them apart.
// The sharing flags let it read files that another handle has open for writing or deletion.
std::string ReadFile(const std::wstring& path, bool* exists)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // Set before the early return, so the caller gets an answer on both paths.
    if (exists)
        *exists = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file the call succeeds with got = 0, which ends the loop. A file of 100000
    // bytes arrives as 65536, then 34464, then 0.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Creates the database file when needed and runs all statements of the script. Execution stops at
// the first error and earlier statements stay in effect; the message goes to stderr and the result
// is false. The fixture scripts begin with plain CREATE TABLE, which fails on tables that already
// exist, so they need a fresh file.
bool RunSql(const std::wstring& database, const char* sql)
{
    MakeFolders(database);
    sqlite3* db = nullptr;
    sqlite3_open(Utf8(database).c_str(), &db);
    // Fixture databases need no durability: without a journal on disk and
    // a flush per statement, building them takes a fraction of the time.
    sqlite3_exec(db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    char* error = nullptr;
    int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK)
        fprintf(stderr, "sql on %ls: %s\n", database.c_str(), error ? error : "?");
    // The message is allocated by SQLite and must be released by its own function, which accepts
    // null.
    sqlite3_free(error);
    sqlite3_close(db);
    return code == SQLITE_OK;
}

// Returns -1 when the database cannot be opened or the table cannot be read, so a removed table
// differs from an emptied one, which gives 0.
int CountRows(const std::wstring& database, const char* table)
{
    sqlite3* db = nullptr;
    // Read-only mode keeps a missing database from being created by the check itself.
    if (sqlite3_open_v2(Utf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite normally hands out a connection even when opening fails, and it has to be closed
        // as well.
        sqlite3_close(db);
        return -1;
    }
    // A table name cannot be bound as a parameter, so it is placed in the text; the double quotes
    // make it an identifier even if it is a keyword or has spaces.
    std::string sql = std::string("SELECT COUNT(*) FROM \"") + table + "\"";
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    // Must come before the close, because sqlite3_close refuses a connection with unfinished
    // statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// An unreadable database gives an empty list. SQLite's own sqlite_sequence is listed too wherever
// a table uses AUTOINCREMENT, as in kChromiumHistory and kPlaces.
std::vector<std::string> TableNames(const std::wstring& database)
{
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Utf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The text pointer is valid only until the next step, so each name is copied into the
        // vector at once.
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                names.push_back((const char*)sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return names;
}

// Two results can be compared directly: a deleted file lacks its key, a changed one has other
// content. Roots that do not exist add nothing.
std::map<std::wstring, std::string> Snapshot()
{
    std::map<std::wstring, std::string> files;
    for (const std::wstring& root : Roots())
        Walk(root, files);
    return files;
}

namespace {

void LayOut()
{
    std::wstring a = AppData(), l = LocalAppData();
    // Covers both ways of naming a profile. With IsRelative=1 the path is taken from the folder of
    // profiles.ini, so Profiles/abcd1234.default-release must match the folder built below; with
    // IsRelative=0 it is a full path.
    std::string profilesIni = "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n\r\n"
                              "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd1234.default-release\r\nDefault=1\r\n\r\n"
                              "[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=" + Utf8(AbsoluteFirefoxProfile()) + "\r\n";
    WriteFile(a + L"\\Mozilla\\Firefox\\profiles.ini", profilesIni);
    WriteFile(a + L"\\Mozilla\\Firefox\\installs.ini", "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd1234.default-release\r\n");
    // The same relative path is used under roaming and local application data: the first holds the
    // databases and settings, the second the caches.
    FirefoxProfile(a + L"\\Mozilla\\Firefox\\Profiles\\abcd1234.default-release\\",
                   l + L"\\Mozilla\\Firefox\\Profiles\\abcd1234.default-release\\");
    // A profile at an absolute path has no separate local half, so databases and caches share one
    // folder.
    FirefoxProfile(AbsoluteFirefoxProfile() + L"\\", AbsoluteFirefoxProfile() + L"\\");

    // Three profiles side by side under one User Data folder, with shared files such as Local
    // State and ShaderCache next to them rather than inside.
    std::wstring chrome = l + L"\\Google\\Chrome\\User Data\\";
    Files(chrome, {L"Local State", L"ShaderCache\\GPUCache\\data_0", L"ShaderCache\\index"});
    ChromiumProfile(chrome + L"Default\\");
    ChromiumProfile(chrome + L"Profile 1\\");
    ChromiumProfile(chrome + L"System Profile\\");

    // Here the browser's folder is itself the profile, with no Default folder below it, and
    // further cache files lie in the local counterpart.
    std::wstring opera = a + L"\\Opera Software\\Opera Stable\\";
    ChromiumProfile(opera);
    Files(l + L"\\Opera Software\\Opera Stable\\", {L"Cache\\Cache_Data\\f_000001", L"Media Cache\\index"});

    std::wstring edge = l + L"\\Microsoft\\Edge\\User Data\\";
    Files(edge, {L"Local State", L"ShaderCache\\GPUCache\\data_0"});
    ChromiumProfile(edge + L"Default\\");
    // Added after the databases are built, because SQLite takes a file of this name for the
    // rollback journal of Cookies.
    Files(edge + L"Default\\", {L"Cookies-journal"});

    // These names match profile files, but the contents are filler text: places.sqlite here is no
    // database. The folder is in Roots, so a snapshot shows whether anything in it was touched.
    Files(OutsideFolder() + L"\\", {L"places.sqlite", L"cookies.sqlite", L"formhistory.sqlite",
                                    L"sessionstore.jsonlz4", L"storage\\default\\keep\\me.txt", L"cache2\\index",
                                    L"thumbnails\\keep.png", L"History", L"Cookies", L"Web Data"});
}

} // namespace

// Brings the disk to the same starting state on each call, whatever happened in between. The kept
// copy lasts as long as the process.
void Build()
{
    // The first layout is kept; later ones write its files back, which takes
    // a fraction of the time the databases take to make.
    static std::map<std::wstring, std::string> laidOut;
    // Clearing comes first on both paths: it removes files added since the last build, which
    // writing back would leave in place, and it gives RunSql empty ground.
    for (const std::wstring& root : Roots())
        RemoveTree(root);
    if (!laidOut.empty()) {
        for (const auto& file : laidOut)
            WriteFile(file.first, file.second);
        return;
    }
    LayOut();
    // Taken after LayOut has returned, when every database connection is closed and the files are
    // complete.
    laidOut = Snapshot();
}

} // namespace browserfixture
