// Small SQLite helpers shared by the query copy, the rights engine and the query language.
// Internal to the repository.
#pragma once
#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "com/hresult.h"
#include "com/wintypes.h"

namespace repository::querysql {

// A value bound to a statement parameter.
using SqlValue = std::variant<std::monostate, sqlite3_int64, double, std::string>;

// Statements a connection keeps prepared: taking one gives the connection's prepared copy of the
// SQL (prepared now when it has none free), giving it back resets it, clears its values and keeps
// it for the next use. A connection's kept statements go before the connection closes
// (CloseConnection).
sqlite3_stmt* TakeStatement(sqlite3* db, const std::string& sql);
void GiveBackStatement(sqlite3* db, const std::string& sql, sqlite3_stmt* statement);
// Finalizes the statements kept for the connection, then closes it.
void CloseConnection(sqlite3* db);
// SQLite's settings for the process, before its first connection: no memory statistics (they
// take a global mutex on every allocation). Later calls do nothing.
void ConfigureSqlite();

// Whether a statement is prepared for this use alone or taken from the connection's kept ones.
enum class Prepared { Once, Kept };

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    Statement(sqlite3* db, const std::string& sql, Prepared prepared = Prepared::Once);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    int Step() { return sqlite3_step(m_stmt); }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    bool Bind(int index, const SqlValue& value);
    bool BindInt(int index, sqlite3_int64 value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    bool BindText(int index, const std::string& utf8) {
        return sqlite3_bind_text(m_stmt, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    sqlite3_int64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3* m_keptBy = nullptr;  // the connection that keeps it (Prepared::Kept)
    std::string m_keptSql;
};

// Runs fixed SQL without values.
bool Exec(sqlite3* db, const char* sql);

// Sets the thread's error information (source "Repository") to message and returns hr.
HRESULT Report(HRESULT hr, const std::string& message);
// E_FAIL with the message and SQLite's own words; REPOSITORY_E_INTERRUPTED_WRITE when what failed
// is a write interrupted beside the store that the connection may not roll back.
HRESULT SqlFailure(sqlite3* db, const std::string& what);
// Whether SQLite finds, beside the store at path, a write that was interrupted before it was
// committed and is still to be rolled back from its journal (a hot journal), which a connection
// opened to read only is refused. Waits for no lock: false while another connection writes.
bool WriteInterrupted(const std::string& path);
// REPOSITORY_E_INTERRUPTED_WRITE for the store's file, with words that say how it is mended (also
// as the code's description on the calling thread, which a page shows).
HRESULT InterruptedWrite(const std::string& path);

// A JSON array of integers, for json_each parameters.
std::string JsonIntegers(const std::vector<LONG>& values);
// text as a JSON string literal (quotes included).
void AppendJsonString(std::string& json, const std::string& utf8);

}  // namespace repository::querysql
