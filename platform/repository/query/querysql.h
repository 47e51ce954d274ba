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

// How long a connection waits for a writer beside it, and a read for a store that cannot be read as
// one committed state at that moment (below), before it is refused.
inline constexpr int kBusyTimeoutMs = 5000;

// Steps the statement. A read that fails because the store could not be read as one committed state
// at that moment (a log's index being rebuilt or missing where the reader may not make it, a writer
// that began beside a read of the file as it lies: store/readingvfs.h) is made again, while it
// stands alone (no transaction of the caller's is open) and gave no row yet, for up to
// kBusyTimeoutMs.
int StepRead(sqlite3_stmt* statement, bool gaveRow);
// Prepares the SQL (null when it cannot). A prepare reads the store's schema when the connection has
// not read it yet: one that fails so is made again as StepRead makes a read again, while no
// transaction of the caller's is open.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql, unsigned flags = 0);
// How many reads on this thread failed so (StepRead, Prepare) and were handed to their callers: a
// caller that makes such a read again whole sets the count back to what it was before the try
// (SetRefusedReads), so that what is left counts the reads that were refused in the end.
int RefusedReads();
void SetRefusedReads(int count);
// Whether the last failure reported on this thread (SqlFailure) was such a read, which the caller
// may make again whole (taken: the next call answers false).
bool TakeUnsettledRead();
// Waits before such a read is made again: the first try at once, then a little longer the more
// tries were made (`tries` counts them). False once kBusyTimeoutMs have passed since `since`
// and a few tries were made.
bool WaitToReadAgain(long long since, int& tries);
// Now, in milliseconds of a steady clock.
long long NowMs();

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
    int Step() {
        const int rc = StepRead(m_stmt, m_gaveRow);
        m_gaveRow = m_gaveRow || rc == SQLITE_ROW;
        return rc;
    }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_gaveRow = false;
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
    bool m_gaveRow = false;  // since it was last reset
    sqlite3* m_keptBy = nullptr;  // the connection that keeps it (Prepared::Kept)
    std::string m_keptSql;
};

// Runs fixed SQL without values.
bool Exec(sqlite3* db, const char* sql);

// The folder a file lies in, as messages name it ("." for a bare name).
std::string FolderOf(const std::string& path);

// Sets the thread's error information (source "Repository") to message and returns hr.
HRESULT Report(HRESULT hr, const std::string& message);
// E_FAIL with the message and SQLite's own words; REPOSITORY_E_INTERRUPTED_WRITE when what failed
// is a write interrupted beside the store that the connection may not roll back;
// REPOSITORY_E_NOT_READABLE_NOW when it is a read that could not be made as one committed state
// (StepRead), with words that say why and what makes the store readable.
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
