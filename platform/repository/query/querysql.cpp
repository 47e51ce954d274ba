#include "repository/query/querysql.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/errorinfo.h"
#include "com/hresultname.h"
#include "morlib/swcharstring.h"
#include "repository/repositoryerrors.h"
#include "repository/store/readingvfs.h"

namespace repository::querysql {

namespace {

// The kept statements of every open connection, by their SQL; each connection's own list under
// its own lock, so that threads with connections of their own do not wait on one another.
struct KeptStatements {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> free;
    size_t count = 0;
};
// More than this many kept statements on a connection and the free ones are let go: a
// connection that runs ever new SQL does not keep it all.
constexpr size_t kMostKeptStatements = 256;

std::shared_mutex g_connectionsMutex;
std::unordered_map<sqlite3*, std::shared_ptr<KeptStatements>> g_connections;

std::shared_ptr<KeptStatements> KeptFor(sqlite3* db, bool make) {
    {
        std::shared_lock<std::shared_mutex> lock(g_connectionsMutex);
        auto found = g_connections.find(db);
        if (found != g_connections.end() || !make) return found != g_connections.end() ? found->second : nullptr;
    }
    std::unique_lock<std::shared_mutex> lock(g_connectionsMutex);
    auto& kept = g_connections[db];
    if (!kept) kept = std::make_shared<KeptStatements>();
    return kept;
}

thread_local bool t_unsettledRead = false;  // the last failure reported was such a read
thread_local bool t_overtakenRead = false;  // StepRead's last failure was a read a log overtook

thread_local int t_refusedReads = 0;  // RefusedReads

// Whether a program other than this one has the store's log open, and so is at work on it: each
// SQLite connection that uses the log's index holds a shared lock on its byte 128 while it has it
// open, which another process's lock test sees (this process's own locks it does not).
bool AnotherProgramAtWork(const std::string& path) {
    const int fd = open((path + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;
    probe.l_len = 1;
    const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Why a read failed, when it failed because the store could not be read as one committed state at
// that moment; an empty reason otherwise. `overtaken` tells the failure of a read of the file as it
// lies that a writer's log overtook (taken from the reading file system). `mend` tells whether the
// store needs a program that may write it to open it before it can be read (no other program is at
// work on it that will).
struct Unsettlement {
    std::string reason;
    bool mend = false;
};

Unsettlement Unsettled(sqlite3* db, int failure, bool overtaken) {
    if (!db) return {};
    if (failure == SQLITE_IOERR_READ && overtaken)
        return {"another program began to write it while it was read as its file lies"};
    const char* name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    const auto atWorkOr = [&](const char* needsMend) -> Unsettlement {
        if (file.empty() || AnotherProgramAtWork(file))
            return {"another program is at work on it, and the index of its log changed while it was read"};
        return {needsMend, true};
    };
    switch (failure) {
    case SQLITE_READONLY_RECOVERY:
    case SQLITE_BUSY_RECOVERY:
    case SQLITE_READONLY_CANTINIT:
    case SQLITE_READONLY_CANTLOCK:
    case SQLITE_BUSY_SNAPSHOT:
    case SQLITE_PROTOCOL:
        return atWorkOr("the index of its log must be rebuilt, which this process may not do, and no other program "
                        "has the store open to do it");
    default:
        break;
    }
    const int kind = failure & 0xFF;
    if (sqlite3_db_readonly(db, "main") == 1 && !file.empty() &&
        (kind == SQLITE_CANTOPEN || failure == SQLITE_IOERR_SHMOPEN || failure == SQLITE_IOERR_SHMSIZE ||
         failure == SQLITE_IOERR_SHMMAP) &&
        access((file + "-wal").c_str(), F_OK) == 0)
        return atWorkOr("a log lies beside it without its index, which this process may not make");
    return {};
}

// Whether a read may be made again after it failed so (rc), and waits a little before it is: it stands
// alone (no transaction of the caller's is open), handed out nothing (`alone`), and the wait has not
// run out. Counts it as refused when it may not.
bool ReadAgain(sqlite3* db, int rc, bool alone, long long since, int& tries) {
    const bool overtaken = store::TakeOvertaken();
    t_overtakenRead = overtaken;  // for the SqlFailure that reports a failure
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE || !db ||
        Unsettled(db, sqlite3_extended_errcode(db), overtaken).reason.empty())
        return false;
    if (alone && sqlite3_get_autocommit(db) && WaitToReadAgain(since, tries)) {
        t_overtakenRead = false;
        return true;
    }
    ++t_refusedReads;
    return false;
}

}  // namespace

sqlite3_stmt* Prepare(sqlite3* db, const char* sql, unsigned flags) {
    const long long since = NowMs();
    int tries = 0;
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql, -1, flags, &statement, nullptr);
        if (rc == SQLITE_OK) return statement;
        sqlite3_finalize(statement);
        if (!ReadAgain(db, rc, true, since, tries)) return nullptr;
    }
}

int RefusedReads() { return t_refusedReads; }
void SetRefusedReads(int count) { t_refusedReads = count; }

void ConfigureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    });
}

sqlite3_stmt* TakeStatement(sqlite3* db, const std::string& sql) {
    if (!db) return nullptr;
    const std::shared_ptr<KeptStatements> kept = KeptFor(db, true);
    {
        std::lock_guard<std::mutex> lock(kept->mutex);
        auto found = kept->free.find(sql);
        if (found != kept->free.end() && !found->second.empty()) {
            sqlite3_stmt* statement = found->second.back();
            found->second.pop_back();
            return statement;
        }
    }
    sqlite3_stmt* statement = Prepare(db, sql.c_str(), SQLITE_PREPARE_PERSISTENT);
    if (statement) {
        std::lock_guard<std::mutex> lock(kept->mutex);
        ++kept->count;
    }
    return statement;
}

void GiveBackStatement(sqlite3* db, const std::string& sql, sqlite3_stmt* statement) {
    if (!statement) return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const std::shared_ptr<KeptStatements> kept = KeptFor(db, false);
    if (!kept) {
        sqlite3_finalize(statement);
        return;
    }
    std::vector<sqlite3_stmt*> released;
    {
        std::lock_guard<std::mutex> lock(kept->mutex);
        kept->free[sql].push_back(statement);
        if (kept->count > kMostKeptStatements) {
            for (auto& [text, statements] : kept->free) {
                kept->count -= statements.size();
                released.insert(released.end(), statements.begin(), statements.end());
            }
            kept->free.clear();
        }
    }
    for (sqlite3_stmt* s : released) sqlite3_finalize(s);
}

void CloseConnection(sqlite3* db) {
    if (!db) return;
    std::shared_ptr<KeptStatements> kept;
    {
        std::unique_lock<std::shared_mutex> lock(g_connectionsMutex);
        auto found = g_connections.find(db);
        if (found != g_connections.end()) {
            kept = found->second;
            g_connections.erase(found);
        }
    }
    if (kept) {
        std::lock_guard<std::mutex> lock(kept->mutex);
        for (auto& [text, statements] : kept->free)
            for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        kept->free.clear();
    }
    sqlite3_close(db);
}

Statement::Statement(sqlite3* db, const char* sql) : m_stmt(Prepare(db, sql, 0)) {}

Statement::Statement(sqlite3* db, const std::string& sql, Prepared prepared) {
    if (prepared == Prepared::Once) {
        m_stmt = Prepare(db, sql.c_str(), 0);
        return;
    }
    m_stmt = TakeStatement(db, sql);
    if (m_stmt) {
        m_keptBy = db;
        m_keptSql = sql;
    }
}

Statement::~Statement() {
    if (m_keptBy)
        GiveBackStatement(m_keptBy, m_keptSql, m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

bool Statement::Bind(int index, const SqlValue& value) {
    if (const auto* i = std::get_if<sqlite3_int64>(&value)) return BindInt(index, *i);
    if (const auto* d = std::get_if<double>(&value)) return sqlite3_bind_double(m_stmt, index, *d) == SQLITE_OK;
    if (const auto* t = std::get_if<std::string>(&value)) return BindText(index, *t);
    return sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

HRESULT Report(HRESULT hr, const std::string& message) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string source = u"Repository";
        std::u16string text = MorLib400::Utf8ToUtf16(message);
        create->SetSource(source.data());
        create->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

HRESULT InterruptedWrite(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string message =
        "A write to the repository " + path + " was interrupted before it was committed, and what it changed is " +
        "still to be rolled back from " + path + "-journal: nothing was read. A store opened to read only never " +
        "rolls it back; a program that may write the folder " + folder + " and the repository does when it opens " +
        "it, such as calhost --data " + folder + " check --mend.";
    SetThreadHResultDescription(REPOSITORY_E_INTERRUPTED_WRITE, message);
    return Report(REPOSITORY_E_INTERRUPTED_WRITE, message);
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool WaitToReadAgain(long long since, int& tries) {
    // A few tries however long each took (a long read on a loaded machine takes seconds); then as
    // long as a busy store is waited for.
    constexpr int kLeastTries = 5;
    if (tries >= kLeastTries && NowMs() - since >= kBusyTimeoutMs) return false;
    // The first try again at once (a read overtaken by a writer's log goes through that log next);
    // then a little longer each time, as for a busy store.
    if (tries > 0) usleep(useconds_t(std::min(50, 1 << std::min(tries, 6))) * 1000);
    ++tries;
    return true;
}

int StepRead(sqlite3_stmt* statement, bool gaveRow) {
    t_overtakenRead = false;
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE || !statement) return rc;
    sqlite3* db = sqlite3_db_handle(statement);
    const long long since = NowMs();
    int tries = 0;
    // Made again only whole: a read of its own, that handed out nothing yet.
    while (ReadAgain(db, rc, !gaveRow && sqlite3_stmt_readonly(statement), since, tries)) {
        sqlite3_reset(statement);
        rc = sqlite3_step(statement);
    }
    return rc;
}

bool TakeUnsettledRead() { return std::exchange(t_unsettledRead, false); }

bool WriteInterrupted(const std::string& path) {
    ConfigureSqlite();
    sqlite3* db = nullptr;
    bool interrupted = false;
    // Through the reading file system, which makes no log beside the store.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, store::ReadingVfs()) == SQLITE_OK) {
        sqlite3_stmt* read = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &read, nullptr) == SQLITE_OK)
            sqlite3_step(read);
        interrupted = sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK;
        sqlite3_finalize(read);
    }
    sqlite3_close(db);
    return interrupted;
}

HRESULT SqlFailure(sqlite3* db, const std::string& what) {
    const int failure = db ? sqlite3_extended_errcode(db) : SQLITE_OK;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    // Whether a read of the file as it lies failed because a log appeared beside it (StepRead's, or
    // the reading file system's word), taken before anything else reads the store.
    const bool overtaken = std::exchange(t_overtakenRead, false) || store::TakeOvertaken();
    t_unsettledRead = false;
    // SQLite found a write interrupted beside the store (a hot journal) that this connection may
    // not roll back: it was opened to read only, or it began to and could not open the journal to
    // write or delete it (the folder or the journal may not be written).
    const int kind = failure & 0xFF;
    if (failure == SQLITE_READONLY_ROLLBACK ||
        (file && *file && (kind == SQLITE_IOERR || kind == SQLITE_CANTOPEN || kind == SQLITE_READONLY) &&
         WriteInterrupted(file)))
        return InterruptedWrite(file ? file : "");
    // A read that found the store unsettled (StepRead): the caller may make it again whole.
    const Unsettlement unsettled = Unsettled(db, failure, overtaken);
    if (!unsettled.reason.empty() && file && *file) {
        t_unsettledRead = true;
        const std::string path = file, folder = FolderOf(path);
        const std::string message =
            what + ": the repository " + path + " could not be read as one committed state: " + unsettled.reason +
            ". Nothing was read. " +
            (!unsettled.mend ? std::string(failure == SQLITE_IOERR_READ
                                               ? "Read again: the next read goes through that program's log."
                                               : "Read again in a moment.")
                             : "A program that may write the folder " + folder + " and the repository makes the " +
                                   "log's index whole when it opens the store, such as calhost --data " + folder +
                                   " check --mend run by a user who may write them.");
        SetThreadHResultDescription(REPOSITORY_E_NOT_READABLE_NOW, message);
        return Report(REPOSITORY_E_NOT_READABLE_NOW, message);
    }
    return Report(E_FAIL, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

std::string JsonIntegers(const std::vector<LONG>& values) {
    std::string json = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) json += ',';
        json += std::to_string(values[i]);
    }
    return json + "]";
}

void AppendJsonString(std::string& json, const std::string& utf8) {
    json += '"';
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    json += '"';
}

}  // namespace repository::querysql
