#include "repository/sqliterepository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "com/hresultname.h"
#include "repository/store/numberedlists.h"
#include "repository/query/queryschema.h"
#include "repository/repositoryerrors.h"
#include "repository/store/handedoutids.h"
#include "repository/store/objectids.h"
#include "repository/store/readingvfs.h"
#include "repository/store/readwhole.h"
#include "repository/store/sqlitestore.h"

namespace repository {

using namespace store;

// ---- SqliteRepository ---------------------------------------------------------------------------

SqliteRepository::SqliteRepository(std::string path, StoreAccess access)
    : m_path(std::move(path)),
      m_inMemory(m_path == ":memory:"),
      m_readOnly(access == StoreAccess::ReadOnly && !m_inMemory),
      m_connectionLock(m_inMemory) {}

HRESULT SqliteRepository::Open(const std::string& path, std::unique_ptr<SqliteRepository>& repository,
                               StoreAccess access) {
    repository.reset();
    std::unique_ptr<SqliteRepository> made(new SqliteRepository(path, access));
    if (!made->m_inMemory) made->m_handedOut = HandedOutIds::Of(path);
    struct stat st {};
    if (path == ":memory:" || stat(path.c_str(), &st) == 0) {
        sqlite3* db = nullptr;
        HRESULT hr = made->Connection(path == ":memory:", db);
        if (FAILED(hr)) return hr;
    }
    repository = std::move(made);
    return S_OK;
}

SqliteRepository::~SqliteRepository() {
    querysql::CloseConnection(m_memoryDb);
    for (const auto& [thread, db] : m_connections) querysql::CloseConnection(db);
}

HRESULT SqliteRepository::OpenConnection(bool create, bool first, sqlite3*& db) {
    db = nullptr;
    querysql::ConfigureSqlite();
    if (m_readOnly) return OpenReadingConnection(db);
    // Whoever may not write the folder or the file (another user; a folder or a file without write
    // bits, which root too only reads, though the system would let root write it) reads the store
    // that is there, as a store opened to read does: a connection that may write would make the
    // log's files beside it, or fold its log into the file when it closes. A save refuses it
    // (CheckWritable), and opens one that may write once the store is writable again. Nor is a store
    // made in a folder that cannot be written.
    if (ReadOnlyOnDisk()) {
        struct stat there {};
        return stat(m_path.c_str(), &there) == 0 ? OpenReadingConnection(db) : ReadOnlyOr(E_FAIL);
    }
    // SQLite makes the log beside a store in write-ahead-log mode when it first reads it, and when it
    // turns it to that mode: the log's gate is held for that, so that no reader of the file as it
    // lies meets a log made by calhost halfway through its read (store/readingvfs.h).
    LogGate gate;
    if (gate.Open(m_path, true)) gate.Pass(kBusyTimeoutMs);
    sqlite3* opened = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(m_path.c_str(), &opened, flags, nullptr) != SQLITE_OK) {
        HRESULT hr = SqlFailure(opened, "Cannot open the repository " + m_path);
        querysql::CloseConnection(opened);
        return ReadOnlyOr(hr);
    }
    sqlite3_busy_timeout(opened, kBusyTimeoutMs);
    // SQLite folds the log into the store as commits go on (its automatic checkpoint, at a commit
    // after the log holds 1,000 pages), and writes it again from its start once all of it is folded.
    // Where a reader held that back (another program reading meanwhile), the log grew; this brings
    // its file back to a size it needs anyway when it begins again.
    Exec(opened, kLogSizeLimitSql);
    // The query copy is brought to the current schema (and filled) before anything else; this also
    // registers the collation that the indexes use. Nothing more is read: a damaged page is refused
    // where a read meets it, and Check reads the whole file.
    HRESULT hr = EnsureQuerySchema(opened);
    if (FAILED(hr)) {
        ReportUnlessSet(hr, "Cannot bring the repository " + m_path + " to the current schema");
        querysql::CloseConnection(opened);
        // A write interrupted beside the store that this connection could not roll back (the file
        // or the folder may not be written) is named as such, not taken for a read-only folder.
        return hr == REPOSITORY_E_INTERRUPTED_WRITE ? hr : ReadOnlyOr(hr);
    }
    if (first && !Exec(opened, kSchema)) {
        hr = SqlFailure(opened, "Cannot use " + m_path + " as a repository");
        querysql::CloseConnection(opened);
        return ReadOnlyOr(hr);
    }
    // Readers beside a writer: a file that cannot keep a write-ahead log stays in its journal mode,
    // where readers still read side by side.
    if (first && !m_inMemory) Exec(opened, "PRAGMA journal_mode = WAL");
    db = opened;
    return S_OK;
}

HRESULT SqliteRepository::OpenReadingConnection(sqlite3*& db) {
    db = nullptr;
    // A store of an earlier version is not brought up to date here: that writes, and a store
    // opened to read is never written. It is refused (REPOSITORY_E_OLDER_STORE) until a store
    // opened to write has brought it up to date. Nor is a write that was interrupted beside it
    // rolled back: SQLite refuses the read (REPOSITORY_E_INTERRUPTED_WRITE).
    // A connection waits for a writer beside it from its first read on, as one that may write does:
    // a store a writer is busy with is not refused. It reads through the log where one lies beside
    // the store, else the file as it lies, one committed state a read (store/readingvfs.h), and makes
    // no file beside it.
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &opened, SQLITE_OPEN_READONLY, ReadingVfs()) != SQLITE_OK) {
        const HRESULT hr = SqlFailure(opened, "Cannot open the repository " + m_path);
        querysql::CloseConnection(opened);
        return hr;
    }
    sqlite3_busy_timeout(opened, kBusyTimeoutMs);
    const HRESULT hr = EnsureQuerySchema(opened);
    if (FAILED(hr)) {
        ReportUnlessSet(hr, "Cannot read the repository " + m_path);
        querysql::CloseConnection(opened);
        return hr;
    }
    db = opened;
    return S_OK;
}

bool SqliteRepository::WriteInterrupted(const std::string& path) { return querysql::WriteInterrupted(path); }

std::string SqliteRepository::Folder() const {
    return querysql::FolderOf(m_path);
}

namespace {

// The failure, with its words also as the description of its code on this thread: a page shows
// that description.
HRESULT Refuse(HRESULT hr, const std::string& message) {
    SetThreadHResultDescription(hr, message);
    return Report(hr, message);
}

HRESULT NoIdLeft() { return Report(E_FAIL, "The repository has no free object ID left"); }

}  // namespace

bool SqliteRepository::ReadOnlyOnDisk() const {
    // Whoever may not write the folder cannot keep the files beside the store either. Made
    // read-only by its mode (no write permission for anyone, as `chmod a-w` leaves it), it is so for
    // root too, whom the system would let write it.
    const auto readOnly = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 &&
               ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0);
    };
    return !m_inMemory && (readOnly(Folder()) || readOnly(m_path));
}

HRESULT SqliteRepository::ReadOnlyOr(HRESULT hr) const {
    if (!ReadOnlyOnDisk()) return hr;
    return Refuse(REPOSITORY_E_STORE_READ_ONLY,
                  "The data folder " + Folder() +
                      " or the repository in it is read-only. Nothing was saved; make it writable and save again.");
}

HRESULT SqliteRepository::CheckWritable(sqlite3*& db) {
    if (m_readOnly)
        return Refuse(REPOSITORY_E_STORE_READ_ONLY,
                      "The repository " + m_path + " is open for reading only. Nothing was saved.");
    if (m_inMemory) return S_OK;
    bool known = false;
    unsigned long long device = 0, inode = 0;
    {
        std::shared_lock<std::shared_mutex> lock(m_connectionsMutex);
        known = m_fileKnown;
        device = m_fileDevice;
        inode = m_fileInode;
    }
    // The file opened is gone from its place, or another one stands there. When it comes back
    // (the folder or the file moved back), saves go on; another file in its place is not written
    // through connections to the old one: that takes a new start.
    struct stat now {};
    if (known && (stat(m_path.c_str(), &now) != 0 || now.st_dev != device || now.st_ino != inode)) {
        struct stat folder {};
        const bool folderThere = stat(Folder().c_str(), &folder) == 0;
        const bool fileThere = folderThere && stat(m_path.c_str(), &now) == 0;
        return Refuse(REPOSITORY_E_STORE_GONE,
                      !folderThere ? "The data folder " + Folder() +
                                         " was deleted or moved away after calhost opened the repository in it, so "
                                         "nothing was saved. Move the folder back to save again, or restart calhost "
                                         "on a data folder that is there."
                      : !fileThere ? "The repository in the data folder " + Folder() +
                                         " was deleted or moved away after calhost opened it, so nothing was saved. "
                                         "Move the file back to save again, or restart calhost to use the folder as "
                                         "it is now."
                                   : "The repository in the data folder " + Folder() +
                                         " was replaced by another file after calhost opened it, so nothing was "
                                         "saved, and nothing can be until calhost is restarted: restart it to use "
                                         "the repository now in the folder.");
    }
    if (ReadOnlyOnDisk()) return ReadOnlyOr(E_FAIL);
    if (sqlite3_db_readonly(db, "main") != 1) return S_OK;
    // Opened while the file was read-only: this thread's connection is made again.
    {
        std::unique_lock<std::shared_mutex> lock(m_connectionsMutex);
        m_connections.erase(std::this_thread::get_id());
    }
    querysql::CloseConnection(db);
    db = nullptr;
    HRESULT hr = Connection(true, db);
    if (FAILED(hr)) return hr;
    if (!db || sqlite3_db_readonly(db, "main") == 1)
        return Refuse(REPOSITORY_E_STORE_READ_ONLY,
                      "The repository in " + Folder() + " cannot be written. Nothing was saved.");
    return S_OK;
}

HRESULT SqliteRepository::Connection(bool create, sqlite3*& db) {
    db = nullptr;
    if (m_inMemory) {
        std::unique_lock<std::shared_mutex> lock(m_connectionsMutex);
        if (!m_memoryDb) {
            HRESULT hr = OpenConnection(true, true, m_memoryDb);
            if (FAILED(hr)) return hr;
            m_exists = true;
        }
        db = m_memoryDb;
        return S_OK;
    }
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::shared_lock<std::shared_mutex> lock(m_connectionsMutex);
        auto found = m_connections.find(thread);
        if (found != m_connections.end()) {
            db = found->second;
            return S_OK;
        }
    }
    // A thread whose ID an ended thread had takes over its connection, which no one uses any more.
    std::unique_lock<std::shared_mutex> lock(m_connectionsMutex);
    if (auto found = m_connections.find(thread); found != m_connections.end()) {
        db = found->second;
        return S_OK;
    }
    if (!m_exists && !create) {
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0) return S_OK;  // no store yet
    }
    if (m_readOnly && !m_exists) {
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0) return S_OK;  // nothing to read
    }
    // Once the store exists, a connection opens the file that is there and never makes one: a
    // store deleted or moved away under a running process is not made again, empty, in its place.
    sqlite3* opened = nullptr;
    HRESULT hr = OpenConnection(create && !m_exists, !m_exists, opened);
    if (FAILED(hr)) return hr;
    if (!m_fileKnown) {
        struct stat st {};
        if (stat(m_path.c_str(), &st) == 0) {
            m_fileKnown = true;
            m_fileDevice = st.st_dev;
            m_fileInode = st.st_ino;
        }
    }
    m_exists = true;
    m_connections[thread] = opened;
    db = opened;
    return S_OK;
}

HRESULT SqliteRepository::Database(sqlite3*& db) { return Connection(true, db); }

namespace store {
namespace {
thread_local int t_commits = 0;
}  // namespace
int CommitsOnThisThread() { return t_commits; }
void CountCommit() { ++t_commits; }
}  // namespace store

ReadsOfOneWork::ReadsOfOneWork()
    : m_held(std::make_unique<HeldReads>()),
      m_refusedBefore(querysql::RefusedReads()),
      m_commitsBefore(CommitsOnThisThread()) {}
ReadsOfOneWork::~ReadsOfOneWork() = default;

bool ReadsOfOneWork::MayBeMadeAgain() const {
    return querysql::RefusedReads() > m_refusedBefore && CommitsOnThisThread() == m_commitsBefore;
}

WaitToWorkAgain::WaitToWorkAgain() : m_since(querysql::NowMs()) {}

bool WaitToWorkAgain::Next() { return querysql::WaitToReadAgain(m_since, m_tries); }

void SqliteRepository::LetGoOfLog() {
    sqlite3* db = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(m_connectionsMutex);
        auto found = m_connections.find(std::this_thread::get_id());
        if (found == m_connections.end() || !ReadsThroughLog(found->second)) return;
        db = found->second;
        m_connections.erase(found);
    }
    querysql::CloseConnection(db);
}

HRESULT SqliteRepository::Check(std::vector<std::string>& problems, bool* idMarkDamaged) {
    return ReadWhole([&] { return CheckOnce(problems, idMarkDamaged); });
}

HRESULT SqliteRepository::CheckOnce(std::vector<std::string>& problems, bool* idMarkDamaged) {
    problems.clear();
    if (idMarkDamaged) *idMarkDamaged = false;
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(false, db);
    if (FAILED(hr) || !db) return hr;
    Statement check(db, "PRAGMA integrity_check");
    if (!check) return SqlFailure(db, "Cannot check the repository " + m_path);
    int rc;
    while ((rc = check.Step()) == SQLITE_ROW) {
        const char* answer = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        const std::string report = answer ? answer : "no answer";
        if (report != "ok") problems.push_back(report);
    }
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot check the repository " + m_path);
    if (FAILED(hr = NumberedListProblems(db, problems))) return hr;
    // The ID mark, read with what it must lie above in one read.
    if (!Exec(db, "BEGIN")) return SqlFailure(db, "Cannot check the repository " + m_path);
    struct EndRead {
        sqlite3* db;
        ~EndRead() { Exec(db, "COMMIT"); }
    } endRead{db};
    Statement read(db, kIdMarkSql);
    if (!read) return SqlFailure(db, "Cannot read the repository's ID mark");
    rc = read.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the repository's ID mark");
    sqlite3_int64 highest = 0;
    std::string where;
    if (FAILED(hr = HighestIdNamed(db, highest, where))) return hr;
    std::string damage;
    if (rc == SQLITE_DONE) {
        damage = "the ID mark is missing: no new object can be stored";
    } else {
        const sqlite3_int64 mark = sqlite3_column_int64(read.get(), 0);
        if (mark < highest)
            damage = "the ID mark " + std::to_string(mark) + " lies below the ID " + std::to_string(highest) + " (" +
                     where + "): new objects would take IDs that stored objects have or references name";
    }
    if (!damage.empty()) {
        problems.push_back(damage);
        if (idMarkDamaged) *idMarkDamaged = true;
    }
    return S_OK;
}

HRESULT SqliteRepository::MendIdMark(sqlite3_int64& mark, bool& mended) {
    mark = 0;
    mended = false;
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    std::lock_guard<std::recursive_mutex> turn(m_commitMutex);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(true, db);
    if (SUCCEEDED(hr)) hr = CheckWritable(db);
    if (FAILED(hr)) return hr;
    if (!Exec(db, "BEGIN IMMEDIATE")) return SqlFailure(db, "Cannot mend the repository's ID mark");
    auto rollback = [db](HRESULT failure) {
        Exec(db, "ROLLBACK");
        return failure;
    };
    sqlite3_int64 highest = 0, stored = 0;
    bool present = false;
    std::string where;
    if (FAILED(hr = HighestIdNamed(db, highest, where))) return rollback(hr);
    {
        Statement read(db, kIdMarkSql);
        const int rc = read ? read.Step() : SQLITE_ERROR;
        if (rc == SQLITE_ROW) stored = sqlite3_column_int64(read.get(), 0), present = true;
        else if (rc != SQLITE_DONE) return rollback(SqlFailure(db, "Cannot read the repository's ID mark"));
    }
    mark = std::max({stored, highest, sqlite3_int64(kFirstObjectId - 1)});
    if (present && mark == stored) {  // sound: nothing to write
        m_markChecked = true;
        return rollback(S_OK);
    }
    Statement set(db, "INSERT OR REPLACE INTO id_mark (only, mark) VALUES (1, ?1)");
    if (!set || !set.BindInt(1, mark) || set.Step() != SQLITE_DONE)
        return rollback(SqlFailure(db, "Cannot mend the repository's ID mark"));
    if (!Exec(db, "COMMIT")) return rollback(SqlFailure(db, "Cannot mend the repository's ID mark"));
    CountCommit();
    m_markChecked = true;
    mended = true;
    return S_OK;
}

HRESULT SqliteRepository::ReadIdMark(sqlite3* db, sqlite3_int64& mark, bool* present) {
    mark = 0;
    if (present) *present = false;
    Statement read(db, kIdMarkSql, querysql::Prepared::Kept);
    const int rc = read ? read.Step() : SQLITE_ERROR;
    if (rc == SQLITE_DONE && present) return S_OK;
    if (rc == SQLITE_DONE)
        return Report(E_FAIL, "The repository's ID mark is missing, so no new object can be stored until it is mended");
    if (rc != SQLITE_ROW) return SqlFailure(db, "Cannot read the repository's ID mark");
    mark = sqlite3_column_int64(read.get(), 0);
    if (present) *present = true;
    return S_OK;
}

HRESULT SqliteRepository::MarkAboveNamedIds(sqlite3* db, sqlite3_int64& mark, bool& checked) {
    checked = false;
    if (m_markChecked.load()) return S_OK;
    sqlite3_int64 highest = 0;
    std::string where;
    HRESULT hr = HighestIdNamed(db, highest, where);
    if (FAILED(hr)) return hr;
    mark = std::max(mark, highest);
    checked = true;
    return S_OK;
}

HRESULT SqliteRepository::TakeNewId(LONG& id) {
    id = 0;
    // In turn with this store's commits, which hold the store's write the while; another process's
    // write is waited for by the connection.
    std::lock_guard<std::recursive_mutex> turn(m_commitMutex);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(true, db);
    if (SUCCEEDED(hr)) hr = CheckWritable(db);
    // A store opened to read, or made read-only: its pages (a kind's icon, a new object's form
    // whose save is refused) are drawn all the same.
    if (hr == REPOSITORY_E_STORE_READ_ONLY) {
        SetErrorInfo(0, nullptr);  // no failure is reported for it
        return TakeUnstorableId(id);
    }
    if (FAILED(hr)) return hr;
    const std::string what = "Cannot take an ID for the new object";
    // In write-ahead-log mode the ID's write is not waited onto the disk: the commit that stores the
    // object, and any commit that names the ID, syncs the log and this write with it, so an ID whose
    // write a crash of the machine lost was never stored nor named. (In the other journal modes
    // that would risk the file.)
    struct Sync {
        sqlite3* db;
        sqlite3_int64 was = -1;  // the connection's setting, put back at the end
        ~Sync() {
            if (was >= 0) Exec(db, ("PRAGMA synchronous = " + std::to_string(was)).c_str());
        }
    } sync{db};
    {
        Statement mode(db, "PRAGMA journal_mode");
        Statement level(db, "PRAGMA synchronous");
        if (mode && mode.Step() == SQLITE_ROW && mode.ColumnText(0) == u"wal" && level && level.Step() == SQLITE_ROW &&
            sqlite3_column_int64(level.get(), 0) > 1 && Exec(db, "PRAGMA synchronous = NORMAL"))
            sync.was = sqlite3_column_int64(level.get(), 0);
    }
    if (!Exec(db, "BEGIN IMMEDIATE")) return SqlFailure(db, what);
    auto rollback = [db](HRESULT failure) {
        Exec(db, "ROLLBACK");
        return failure;
    };
    sqlite3_int64 mark = 0;
    bool checked = false;
    if (FAILED(hr = ReadIdMark(db, mark)) || FAILED(hr = MarkAboveNamedIds(db, mark, checked))) return rollback(hr);
    // Above the IDs this process handed out for the file while it could not write it, too.
    const sqlite3_int64 floor = std::max<sqlite3_int64>(mark, kFirstObjectId - 1);
    const sqlite3_int64 taken = m_handedOut ? m_handedOut->Take(floor, true) : floor + 1;
    if (taken == 0 || taken > 0x7FFFFFFF) return rollback(NoIdLeft());
    Statement raise(db, kRaiseIdMarkSql, querysql::Prepared::Kept);
    if (!raise || !raise.BindInt(1, taken) || raise.Step() != SQLITE_DONE) return rollback(SqlFailure(db, what));
    if (!Exec(db, "COMMIT")) return rollback(SqlFailure(db, what));
    CountCommit();
    if (checked) m_markChecked = true;
    id = LONG(taken);
    return S_OK;
}

HRESULT SqliteRepository::TakeUnstorableId(LONG& id) {
    id = 0;
    std::lock_guard<std::recursive_mutex> turn(m_commitMutex);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(false, db);
    if (FAILED(hr)) return hr;
    sqlite3_int64 floor = kFirstObjectId - 1;
    if (db) {
        sqlite3_int64 mark = 0, named = 0;
        bool present = false;
        std::string where;
        if (FAILED(hr = ReadIdMark(db, mark, &present))) return hr;
        // The IDs named are read once: what this process hands out stays above them.
        if (!m_namedIdsRead && FAILED(hr = HighestIdNamed(db, named, where))) return hr;
        m_namedIdsRead = true;
        floor = std::max({floor, mark, named});
    }
    id = m_handedOut->Take(floor, false);
    return id ? S_OK : NoIdLeft();
}

HRESULT SqliteRepository::NewObject(const std::u16string& progId, const std::u16string& title,
                                    CComPtr<RepositoryInfoObject>& object) {
    object.Release();
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    LONG id = 0;
    HRESULT hr = TakeNewId(id);
    if (FAILED(hr)) return hr;
    return MakeNewObject(id, progId, title, object);
}

HRESULT SqliteRepository::NewObjectAt(LONG id, const std::u16string& progId, const std::u16string& title,
                                      CComPtr<RepositoryInfoObject>& object) {
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    object.Release();
    sqlite3* db = nullptr;
    HRESULT hr = Connection(false, db);
    if (FAILED(hr)) return hr;
    if (db) {
        Statement taken(db, "SELECT 1 FROM objects WHERE id = ?1");
        if (!taken || !taken.BindInt(1, id)) return SqlFailure(db, "Cannot read the repository's object IDs");
        if (taken.Probe() == SQLITE_ROW) return Report(E_INVALIDARG, "The ID " + std::to_string(id) + " is taken");
    }
    return MakeNewObject(id, progId, title, object);
}

HRESULT SqliteRepository::MakeNewObject(LONG id, const std::u16string& progId,
                                        const std::u16string& title, CComPtr<RepositoryInfoObject>& object) {
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    CComVariant wholeTitle;  // a NUL inside is kept, as put_Title keeps it
    wholeTitle.vt = VT_BSTR;
    wholeTitle.bstrVal = SysAllocStringLen(title.data(), UINT(title.size()));
    const struct {
        const OLECHAR* name;
        CComVariant value;
    } fields[] = {
        {kPropObjectId, CComVariant(id)},
        {kPropProgId, CComVariant(progId.c_str())},
        {kPropTitle, wholeTitle},
        {kPropDescription, CComVariant(u"")},
        {kPropParentId, CComVariant(LONG(0))},
        {kPropLocale, CComVariant(LONG(kDefaultObjectLocale))},
    };
    HRESULT hr = S_OK;
    for (const auto& field : fields)
        if (FAILED(hr = PutTop(bag, field.name, field.value)))
            return ReportUnlessSet(hr, "Cannot make the new object's properties");
    object = new RepositoryInfoObject(this, id, true, bag);
    return S_OK;
}

HRESULT SqliteRepository::OpenObject(LONG id, CComPtr<RepositoryInfoObject>& object) {
    return ReadWhole([&] { return OpenObjectOnce(id, object); });
}

HRESULT SqliteRepository::OpenObjectOnce(LONG id, CComPtr<RepositoryInfoObject>& object) {
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    object.Release();
    const std::string notFound = "There is no object with ID " + std::to_string(id);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(false, db);
    if (FAILED(hr)) return hr;
    if (!db) return Report(PROPBAG_E_NOT_FOUND, notFound);
    // One read transaction, so that a commit of another thread or process cannot come between the
    // reads.
    if (!Exec(db, "BEGIN")) return SqlFailure(db, "Cannot read the repository");
    struct EndRead {
        sqlite3* db;
        ~EndRead() { Exec(db, "COMMIT"); }
    } endRead{db};

    Statement find(db, "SELECT 1 FROM objects WHERE id = ?1", querysql::Prepared::Kept);
    if (!find || !find.BindInt(1, id)) return SqlFailure(db, "Cannot read the repository");
    int rc = find.Step();
    if (rc == SQLITE_DONE) return Report(PROPBAG_E_NOT_FOUND, notFound);
    if (rc != SQLITE_ROW) return SqlFailure(db, "Cannot read object " + std::to_string(id));

    Statement read(db,
                   "SELECT node, parent_node, name, flags, vt, value FROM properties "
                   "WHERE object_id = ?1 ORDER BY node",
                   querysql::Prepared::Kept);
    if (!read || !read.BindInt(1, id)) return SqlFailure(db, "Cannot read the repository");
    CComPtr<MemoryPropBag> root = MemoryPropBag::Create();
    // The bags in the order of their stored nodes, with their numbers in the digest. A commit
    // writes the rows depth first, so a row's bag is one of the bags still open above it: those
    // are looked at first, all the others only when that fails.
    struct Held {
        sqlite3_int64 node = 0;
        CComPtr<MemoryPropBag> bag;
        LONG number = 0;
    };
    std::vector<Held> bags{Held{0, root, 0}};
    std::vector<size_t> open{0};  // indexes into bags, the top bag first
    auto findBag = [&](sqlite3_int64 node) -> const Held* {
        while (open.size() > 1 && bags[open.back()].node != node) open.pop_back();
        if (bags[open.back()].node == node) return &bags[open.back()];
        const auto found = std::lower_bound(bags.begin(), bags.end(), node,
                                            [](const Held& held, sqlite3_int64 n) { return held.node < n; });
        if (found == bags.end() || found->node != node) return nullptr;
        open.push_back(size_t(found - bags.begin()));
        return &*found;
    };
    // What the object holds as read, taken from the stored rows as they come: the same digest as
    // the bag's own rows would give, without walking the bag again.
    DigestBuilder digest;
    std::u16string nameText;  // each row's name in turn, in one buffer
    const std::string damaged = "The stored properties of object " + std::to_string(id) + " are damaged";
    while ((rc = read.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = read.get();
        const sqlite3_int64 node = sqlite3_column_int64(s, 0);
        const Held* parent = findBag(sqlite3_column_int64(s, 1));
        if (!parent || sqlite3_column_type(s, 2) != SQLITE_BLOB) return Report(E_FAIL, damaged);
        const CComPtr<MemoryPropBag> parentBag = parent->bag;  // kept: adding a bag moves the others
        const LONG parentNumber = parent->number;
        read.ColumnUtf16(2, nameText);
        const sqlite3_int64 flagsNumber = sqlite3_column_int64(s, 3);
        if (sqlite3_column_type(s, 3) != SQLITE_INTEGER || !FitsInteger(VT_I4, flagsNumber))
            return Report(E_FAIL, damaged);
        const LONG flags = LONG(flagsNumber);
        const sqlite3_int64 vtNumber = sqlite3_column_int64(s, 4);
        const int type = sqlite3_column_type(s, 5);
        const VARTYPE vt = VARTYPE(vtNumber);
        if (vtNumber != vt) return Report(E_FAIL, damaged);
        CComVariant value;
        switch (StorageOf(vt)) {
        case Storage::Null:
            value.vt = vt;
            break;
        case Storage::Integer:
            if (type != SQLITE_INTEGER || !FitsInteger(vt, sqlite3_column_int64(s, 5)))
                return Report(E_FAIL, damaged);
            SetInteger(value, vt, sqlite3_column_int64(s, 5));
            break;
        case Storage::Real:
            if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return Report(E_FAIL, damaged);
            value.vt = vt;
            if (vt == VT_R4)
                value.fltVal = float(sqlite3_column_double(s, 5));
            else
                value.dblVal = sqlite3_column_double(s, 5);
            break;
        case Storage::Text:
            value.vt = VT_BSTR;
            if (type == SQLITE_BLOB) {
                value.bstrVal = read.ColumnBstr(5);
                if (!value.bstrVal) return E_OUTOFMEMORY;
            } else if (type != SQLITE_NULL) {
                return Report(E_FAIL, damaged);
            }
            break;
        case Storage::Bag:
            if (node <= bags.back().node) return Report(E_FAIL, damaged);
            break;
        case Storage::Unsupported:
            return Report(E_FAIL, damaged);
        }
        // Not in the digest: the marks a commit leaves out, and the ID, set below.
        const bool leftOut = parentNumber == DigestBuilder::kTop && (nameText == WP_QO_NEWOBJECT_W ||
                                                                     nameText == WP_QO_PATH_W || nameText == kPropObjectId);
        const DigestRow digestRow = DigestRowOf(0, parentNumber, nameText, flags, vt, value);
        if (vt == VT_DISPATCH) {
            CComPtr<MemoryPropBag> nested = MemoryPropBag::Create();
            value = CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p)));
            bags.push_back(Held{node, nested, digest.AddBag(parentNumber, digestRow, nameText, !leftOut)});
            open.push_back(bags.size() - 1);
        } else if (!leftOut) {
            digest.AddValue(parentNumber, digestRow);
        }
        hr = parentBag->AddTaken(nameText, value, flags);
        if (FAILED(hr)) return ReportUnlessSet(hr, "Cannot rebuild the properties of object " + std::to_string(id));
    }
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read object " + std::to_string(id));
    sqlite3_int64 version = 0;
    hr = StoredVersion(db, id, version);
    if (FAILED(hr)) return hr;
    // The ID is the object's identity, whatever its bag was told.
    hr = PutTop(root, kPropObjectId, CComVariant(id));
    if (FAILED(hr)) return ReportUnlessSet(hr, "Cannot rebuild the properties of object " + std::to_string(id));
    LONG idFlags = 0;
    {
        CComPtr<IPropBagProperty> idProperty;
        if (FAILED(hr = root->get_Item(CComVariant(kPropObjectId), &idProperty)) ||
            FAILED(hr = idProperty->get_Flags(&idFlags)))
            return ReportUnlessSet(hr, "Cannot rebuild the properties of object " + std::to_string(id));
    }
    digest.AddValue(DigestBuilder::kTop, DigestRowOf(0, 0, kPropObjectId, idFlags, VT_I4, CComVariant(id)));
    object = new RepositoryInfoObject(this, id, false, root);
    object->m_version = version;
    object->m_readDigest = digest.Finish();
    object->m_storedEmptyParts = digest.EmptyParts();
    return S_OK;
}

// Copies the bag's properties (nested bags deeply) into `to`, leaving out the names given.
static HRESULT CopyBag(IPropBag* from, IPropBag* to, const std::vector<std::u16string>& without) {
    std::vector<PropBagEntry> entries;
    HRESULT hr = ListPropBag(from, entries);
    if (FAILED(hr)) return hr;
    for (const PropBagEntry& e : entries) {
        if (std::find(without.begin(), without.end(), e.name) != without.end()) continue;
        CComBSTR name(e.name);
        if (e.nested) {
            CComPtr<MemoryPropBag> nested = MemoryPropBag::Create();
            if (FAILED(hr = CopyBag(e.nested, nested, {}))) return hr;
            hr = to->Add(name, CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p))), e.flags, nullptr);
        } else {
            hr = to->Add(name, e.value, e.flags, nullptr);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT SqliteRepository::NewCopy(RepositoryInfoObject* source, CComPtr<RepositoryInfoObject>& copy) {
    copy.Release();
    if (!source) return E_POINTER;
    CComPtr<RepositoryInfoObject> made;
    HRESULT hr = NewObject(source->ProgIdValue(), u"", made);
    if (FAILED(hr)) return hr;
    hr = CopyBag(source->Bag(), made->Bag(),
                 {kPropObjectId, WP_QO_CUID_W, WP_QO_OWNERID_W, WP_QO_PATH_W, WP_QO_UPDATE_TS_W});
    if (FAILED(hr)) return ReportUnlessSet(hr, "Cannot copy the properties of object " + std::to_string(source->Id()));
    made->m_copySource = source->Id();
    copy = made;
    return S_OK;
}

CComPtr<RepositoryInfoObject> SqliteRepository::DetachedObject(CComPtr<MemoryPropBag> bag) {
    return CComPtr<RepositoryInfoObject>(new RepositoryInfoObject(nullptr, 0, false, std::move(bag)));
}

HRESULT SqliteRepository::StoredVersion(sqlite3* db, LONG id, sqlite3_int64& version) {
    version = 0;  // never committed since versions were kept
    Statement read(db, "SELECT version FROM object_versions WHERE object_id = ?1", querysql::Prepared::Kept);
    if (!read || !read.BindInt(1, id)) return SqlFailure(db, "Cannot read the version of object " + std::to_string(id));
    const int rc = read.Step();
    if (rc == SQLITE_ROW) version = sqlite3_column_int64(read.get(), 0);
    else if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the version of object " + std::to_string(id));
    return S_OK;
}

HRESULT SqliteRepository::ListObjects(const std::u16string& progId, std::vector<StoredObject>& objects) {
    return ReadWhole([&] { return ListObjectsOnce(progId, objects); });
}

HRESULT SqliteRepository::ListObjectsOnce(const std::u16string& progId, std::vector<StoredObject>& objects) {
    objects.clear();
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(false, db);
    if (FAILED(hr) || !db) return hr;
    Statement list(db, progId.empty() ? "SELECT id, parent_id, progid, title FROM objects ORDER BY id"
                                      : kObjectsOfKindSql);
    if (!list || (!progId.empty() && !list.BindText(1, progId)))
        return SqlFailure(db, "Cannot list the repository's objects");
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
        StoredObject o;
        o.id = LONG(sqlite3_column_int64(list.get(), 0));
        o.parentId = LONG(sqlite3_column_int64(list.get(), 1));
        o.progId = list.ColumnText(2);
        o.title = list.ColumnText(3);
        objects.push_back(std::move(o));
    }
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot list the repository's objects");
    return S_OK;
}

}  // namespace repository
