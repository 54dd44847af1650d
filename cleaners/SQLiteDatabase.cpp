/*
 * Runs SQL text on one SQLite connection, converting UTF-16 to UTF-8 on the way in and the cells
 * of a result back on the way out. Open, Exec and GetTable record their code through KeepResult,
 * and the latter two record an error instead of calling the library when no connection is open. A
 * progress handler polls the stop event while a statement runs and interrupts it once the event is
 * set.
 */
#include "cleaners/SQLiteDatabase.h"
#include <sqlite3.h>

namespace SQLite {

namespace {

std::wstring WideFromUtf8(const char* text)
{
    if (!text)
        return std::wstring();
    // With a length of -1 the count includes the terminator: "abc" gives 4, an empty string 1 and
    // a failed conversion 0. The extra character is cut off again below.
    int chars = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (chars <= 1)
        return std::wstring();
    std::wstring out(chars, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], chars);
    out.resize(chars - 1);
    return out;
}

const int kNoConnection = SQLITE_ERROR;
// Virtual-machine steps between two looks at the stop event.
const int kProgressSteps = 1000;

} // namespace

UTF8MBSTR::UTF8MBSTR(LPCWSTR text)
{
    if (!text) {
        m_buffer = new char[1]{0};
        return;
    }
    m_length = wcslen(text);
    // The + 1 converts the terminator too, so the buffer ends in a zero without a separate step.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, (int)m_length + 1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        m_buffer = new char[1]{0};
        return;
    }
    m_buffer = new char[bytes];
    WideCharToMultiByte(CP_UTF8, 0, text, (int)m_length + 1, m_buffer, bytes, nullptr, nullptr);
}

UTF8MBSTR::~UTF8MBSTR() { delete[] m_buffer; }

Database::~Database() { Close(); }

int Database::Open(LPCWSTR path)
{
    Close();
    UTF8MBSTR utf8(path);
    int code = sqlite3_open(utf8, &m_connection);
    KeepResult(code);
    // The handler belongs to the connection, not to this object, so an event given before Open has
    // to be installed again on each new connection.
    if (m_connection && m_stopEvent)
        sqlite3_progress_handler(m_connection, kProgressSteps, &Database::ProgressCheck, this);
    return code;
}

void Database::InterruptWhenSet(HANDLE stopEvent)
{
    m_stopEvent = stopEvent;
    if (m_connection)
        sqlite3_progress_handler(m_connection, stopEvent ? kProgressSteps : 0,
                                 stopEvent ? &Database::ProgressCheck : nullptr, this);
}

int Database::ProgressCheck(void* self)
{
    HANDLE stop = static_cast<Database*>(self)->m_stopEvent;
    // The zero timeout only looks at the event and never waits. A nonzero return makes SQLite
    // abandon the statement.
    return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int Database::Close()
{
    if (!m_connection)
        return 0;
    int code = sqlite3_close(m_connection);
    m_connection = nullptr;
    return code;
}

int Database::Exec(LPCWSTR statement)
{
    if (!m_connection) {
        KeepResult(kNoConnection);
        return kNoConnection;
    }
    UTF8MBSTR utf8(statement);
    char* error = nullptr;
    int code = sqlite3_exec(m_connection, utf8, nullptr, nullptr, &error);
    KeepResult(code);
    sqlite3_free(error);
    return code;
}

Table Database::GetTable(LPCWSTR statement)
{
    Table table;
    if (!m_connection) {
        KeepResult(kNoConnection);
        return table;
    }
    UTF8MBSTR utf8(statement);
    char** cells = nullptr;
    char* error = nullptr;
    int rows = 0, columns = 0;
    int code = sqlite3_get_table(m_connection, utf8, &cells, &rows, &columns, &error);
    KeepResult(code);
    sqlite3_free(error);
    if (cells) {
        table.rowCount = rows;
        table.columnCount = columns;
        for (int c = 0; c < columns; ++c)
            table.columnNames.push_back(WideFromUtf8(cells[c]));
        for (int r = 0; r < rows; ++r) {
            std::vector<std::wstring> row;
            // The library returns one flat array whose first `columns` entries are the names,
            // hence r + 1. With 2 columns, row 1 starts at cell (1 + 1) * 2 = 4.
            for (int c = 0; c < columns; ++c)
                row.push_back(WideFromUtf8(cells[(r + 1) * columns + c]));
            table.rows.push_back(std::move(row));
        }
        sqlite3_free_table(cells);
    }
    table.currentRow = table.rowCount > 0 ? 0 : -1;
    return table;
}

} // namespace SQLite
