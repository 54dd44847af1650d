// SQLite::Database on real database files: codes, the last result, tables
// with names, rows and NULL cells, UTF-16 paths and texts.
#include "cleaners/SQLiteDatabase.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
// Hands back a path in the temp folder, not an open file. Any leftover of an earlier run is
// deleted first, because CREATE TABLE would fail on a database that already holds the table.
std::wstring TempDatabase(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends the folder with a backslash, so the name is appended directly.
    std::wstring path = std::wstring(folder) + name;
    DeleteFileW(path.c_str());
    return path;
}
} // namespace

TEST(SQLiteDatabase, CallsWithoutAConnectionFailWithOne)
{
    SQLite::Database db;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(0, db.LastResult());
    // With no connection the call returns 1, the value of SQLITE_ERROR, and LastResult keeps it.
    EXPECT_EQ(1, db.Exec(L"DELETE FROM x"));
    EXPECT_EQ(1, db.LastResult());
    SQLite::Table table = db.GetTable(L"SELECT 1");
    EXPECT_EQ(0, table.rowCount);
    EXPECT_EQ(0, table.columnCount);
    EXPECT_TRUE(table.columnNames.empty());
    EXPECT_EQ(-1, table.currentRow);
    EXPECT_EQ(0, db.Close());
}

TEST(SQLiteDatabase, QueriesDeletesAndErrors)
{
    // A non-ASCII path and text cross the UTF-16/UTF-8 border both ways.
    std::wstring path = TempDatabase(L"K\u00e4se \u65e5\u672c.sqlite");
    SQLite::Database db;
    ASSERT_EQ(SQLITE_OK, db.Open(path.c_str()));
    EXPECT_TRUE(db.IsOpen());
    ASSERT_EQ(SQLITE_OK, db.Exec(L"CREATE TABLE t (a TEXT, b TEXT); INSERT INTO t VALUES ('gr\u00fc\u00df', NULL), ('x', 'y');"));

    SQLite::Table rows = db.GetTable(L"SELECT a, b FROM t ORDER BY a DESC");
    EXPECT_EQ(2, rows.rowCount);
    EXPECT_EQ(2, rows.columnCount);
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), rows.columnNames);
    ASSERT_EQ(2u, rows.rows.size());
    // Descending order puts 'x' before 'g', so the row inserted second is read first.
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"y"}), rows.rows[0]);
    EXPECT_EQ((std::vector<std::wstring>{L"gr\u00fc\u00df", L""}), rows.rows[1]) << "NULL reads as an empty string";
    EXPECT_EQ(0, rows.currentRow);

    // A statement without result columns goes through GetTable too and gives an empty table, where
    // currentRow is -1 instead of 0.
    SQLite::Table deleted = db.GetTable(L"DELETE FROM t WHERE a = 'x'");
    EXPECT_EQ(0, deleted.rowCount);
    EXPECT_EQ(0, deleted.columnCount);
    EXPECT_EQ(-1, deleted.currentRow);
    EXPECT_EQ(SQLITE_OK, db.LastCallResult());
    EXPECT_EQ(0, db.LastResult());

    EXPECT_EQ(SQLITE_ERROR, db.Exec(L"DELETE FROM missing_table"));
    EXPECT_EQ(SQLITE_ERROR, db.LastResult());
    db.GetTable(L"SELECT 1");
    EXPECT_EQ(SQLITE_ERROR, db.LastResult()) << "a success does not clear the last result";

    // Opening again closes the first connection: the file can then be deleted.
    std::wstring second = TempDatabase(L"second.sqlite");
    ASSERT_EQ(SQLITE_OK, db.Open(second.c_str()));
    // Windows refuses this delete while SQLite still holds the file open, so success proves the
    // handle is gone.
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "the first database is no longer open";
    EXPECT_EQ(SQLITE_OK, db.Close());
    EXPECT_FALSE(db.IsOpen());
}

TEST(SQLiteDatabase, Utf8CopyOfANullPointerIsEmpty)
{
    SQLite::UTF8MBSTR empty(nullptr);
    EXPECT_STREQ("", (const char*)empty);
    EXPECT_EQ(0u, empty.Length());
    SQLite::UTF8MBSTR text(L"\u00e9t\u00e9");
    // Each accented letter takes two bytes in UTF-8, so the text is 2 + 1 + 2 = 5 bytes long,
    // while Length reports 3, the count before conversion.
    EXPECT_STREQ("\xc3\xa9t\xc3\xa9", (const char*)text);
    EXPECT_EQ(3u, text.Length());
}
