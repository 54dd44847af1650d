// SQLite::Database: one connection of the SQLite library behind UTF-16
// strings, for the DELETE statements the browsers cleaner runs on the
// browsers' own databases. Every call returns the library's code and keeps
// the last nonzero one; nothing throws.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct sqlite3;

namespace SQLite {

// A UTF-8 copy of a UTF-16 string (a null pointer gives an empty one).
class UTF8MBSTR {
public:
    explicit UTF8MBSTR(LPCWSTR text);
    virtual ~UTF8MBSTR();
    UTF8MBSTR(const UTF8MBSTR&) = delete;
    UTF8MBSTR& operator=(const UTF8MBSTR&) = delete;

    operator const char*() const { return m_buffer; }
    // UTF-16 characters of the source, without the terminator.
    size_t Length() const { return m_length; }

private:
    char* m_buffer = nullptr;
    size_t m_length = 0;
};

// The result of a query: column names and rows of UTF-16 cells (NULL cells
// are empty strings). currentRow is 0 when there is a row, else -1.
class Table {
public:
    Table() = default;
    virtual ~Table() = default;

    int rowCount = 0;
    int columnCount = 0;
    std::vector<std::wstring> columnNames;
    std::vector<std::vector<std::wstring>> rows;
    int currentRow = -1;
};

class Database {
public:
    Database() = default;
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes any open connection first; the handle stays even when opening
    // failed, so that Close releases it.
    int Open(LPCWSTR path);
    int Close();
    bool IsOpen() const { return m_connection != nullptr; }
    int Exec(LPCWSTR statement);
    Table GetTable(LPCWSTR statement);

    // From now on a statement that runs while `stopEvent` is set is
    // interrupted (SQLITE_INTERRUPT) within a few thousand steps, so a slow
    // statement (a costly trigger) never holds off a Stop. Null: never.
    void InterruptWhenSet(HANDLE stopEvent);

    // The last nonzero code (1 for a call made with no connection), 0 before any.
    int LastResult() const { return m_lastResult; }
    // The code of the latest call alone, 0 included (GetTable returns a table).
    int LastCallResult() const { return m_lastCall; }

private:
    void KeepResult(int code)
    {
        m_lastCall = code;
        if (code != 0)
            m_lastResult = code;
    }

    static int ProgressCheck(void* self);

    sqlite3* m_connection = nullptr;
    HANDLE m_stopEvent = nullptr;
    int m_lastResult = 0;
    int m_lastCall = 0;
};

} // namespace SQLite
