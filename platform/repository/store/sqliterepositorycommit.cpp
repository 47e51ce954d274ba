// The commit of the repository's store: objects prepared by their plug-ins, then written (and
// deleted) in one transaction, after a check that nobody committed them since they were read.
#include <chrono>
#include <random>
#include <set>

#include "repository/query/queryschema.h"
#include "repository/store/handedoutids.h"
#include "repository/store/objectids.h"
#include "repository/store/readwhole.h"
#include "repository/store/sqlitestore.h"

namespace repository {

using namespace store;

namespace {

// A cluster-unique ID: 23 characters of letters and digits.
std::u16string NewCuid() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::u16string cuid = u"A";
    for (int i = 0; i < 22; ++i) cuid += char16_t(kAlphabet[random() % (sizeof kAlphabet - 1)]);
    return cuid;
}

// Now as an OLE date (days since 30 December 1899, UTC).
DATE Now() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return seconds / 86400.0 + 25569.0;
}

HRESULT IdGivenMeanwhile(LONG id) {
    return Report(REPOSITORY_E_CHANGED_MEANWHILE, "The ID " + std::to_string(id) +
                                                      " of the new object was given to another object meanwhile; "
                                                      "nothing was committed");
}

// An object made while the store could not be written, or one that names it, is never stored:
// what names the ID of such an object would name another one once a store of another process
// stored an object under that ID.
HRESULT MadeUnstorable(LONG id) {
    return Report(REPOSITORY_E_UNSTORABLE_OBJECT,
                  "The new object " + std::to_string(id) +
                      " was made while the repository could not be written, so it is never stored; make it again. "
                      "Nothing was committed");
}
HRESULT NamesUnstorable(LONG id, LONG named) {
    return Report(REPOSITORY_E_UNSTORABLE_OBJECT,
                  "Object " + std::to_string(id) + " names the ID " + std::to_string(named) +
                      " of an object made while the repository could not be written, which is never stored. "
                      "Nothing was committed");
}

// What a user's commit stamps on an object before it is written.
HRESULT Stamp(RepositoryInfoObject& object, LONG userId) {
    IPropBag* bag = object.Bag();
    CComVariant now;
    now.vt = VT_DATE;
    now.date = Now();
    HRESULT hr = PutTop(bag, WP_QO_UPDATE_TS_W, now);
    if (SUCCEEDED(hr) && object.IsNew()) {
        hr = PutTop(bag, WP_QO_OWNERID_W, CComVariant(userId));
        if (SUCCEEDED(hr) && TopText(bag, WP_QO_CUID_W).empty())
            hr = PutTop(bag, WP_QO_CUID_W, CComVariant(NewCuid().c_str()));
    }
    return FAILED(hr) ? ReportUnlessSet(hr, "Cannot stamp object " + std::to_string(object.Id())) : S_OK;
}

HRESULT BindValue(Statement& insertRow, const Row& row) {
    bool bound;
    switch (StorageOf(row.vt)) {
    case Storage::Integer: bound = insertRow.BindInt(7, IntegerOf(row.value)); break;
    case Storage::Real:
        bound = sqlite3_bind_double(insertRow.get(), 7, row.vt == VT_R4 ? double(row.value.fltVal) : row.value.dblVal) ==
                SQLITE_OK;
        break;
    case Storage::Text:
        bound = row.value.bstrVal ? insertRow.BindUtf16(7, row.value.bstrVal, SysStringLen(row.value.bstrVal))
                                  : insertRow.BindNull(7);
        break;
    default: bound = insertRow.BindNull(7); break;
    }
    return bound ? S_OK : E_FAIL;
}

}  // namespace

HRESULT SqliteRepository::Commit(const CommitRequest& request) {
    std::lock_guard<ConnectionLock> connection(m_connectionLock);
    // The rows to write of an object whose bag is ready, and the fields its objects row repeats.
    const auto makeRows = [](Pending& p) {
        IPropBag* bag = p.object->Bag();
        std::vector<IUnknown*> path{Identity(bag).p};
        p.rows.clear();
        HRESULT hr = Flatten(bag, 0, true, p.rows, path);
        if (FAILED(hr)) return hr;
        // A part that reading made empty is not written; one stored empty stays.
        if (!p.object->IsNew()) LeaveOutMadeParts(p.rows, p.object->m_storedEmptyParts);
        p.progId = TopText(bag, kPropProgId);
        p.title = TopText(bag, kPropTitle);
        p.description = TopText(bag, kPropDescription);
        p.parentId = TopNumber(bag, kPropParentId, 0);
        p.locale = TopNumber(bag, kPropLocale, LONG(kDefaultObjectLocale));
        p.named = IdsNamedInRows(p.rows);
        return S_OK;
    };
    std::vector<Pending> pending;
    for (IUnknown* given : request.objects) {
        Pending p;
        if (given) given->QueryInterface(IID_ISDesktopPlugin, reinterpret_cast<void**>(&p.plugin));
        RepositoryInfoObject* object = nullptr;
        if (p.plugin) {
            CComPtr<ISInfoObject> inner;
            if (SUCCEEDED(p.plugin->GetInfoObject(&inner))) object = RepositoryInfoObject::From(inner);
        } else {
            object = RepositoryInfoObject::From(given);
        }
        if (!object || object->m_owner != this)
            return Report(E_INVALIDARG, "Only objects of this repository can be committed to it");
        p.object = object;
        const bool twice = std::any_of(pending.begin(), pending.end(),
                                       [&](const Pending& q) { return q.object.p == object; });
        // A member that is also deleted is not written again after its deletion.
        const bool doomed = std::any_of(request.deletions.begin(), request.deletions.end(),
                                        [&](const CComPtr<RepositoryInfoObject>& d) { return d && d->Id() == object->Id(); });
        if (!twice && !doomed) pending.push_back(std::move(p));
    }
    for (const CComPtr<RepositoryInfoObject>& doomed : request.deletions)
        if (!doomed || doomed->m_owner != this || doomed->IsNew())
            return Report(E_INVALIDARG, "Only stored objects of this repository can be deleted from it");

    // The plug-ins prepare their objects and the rows to write are made before the commit takes
    // its turn: only the write itself waits for the other commits, and holds them up.
    for (Pending& p : pending) {
        if (!p.plugin) continue;
        HRESULT hr = p.plugin->PrepareForCommit(0);
        if (FAILED(hr))
            return ReportUnlessSet(hr, "The plug-in of object " + std::to_string(p.object->Id()) +
                                           " could not prepare it for the commit");
    }
    for (Pending& p : pending) {
        // A listed object whose properties cannot be read is never written over the stored one.
        if (HRESULT hr = p.object->EnsureRead(); FAILED(hr))
            return ReportUnlessSet(hr, "Object " + std::to_string(p.object->Id()) + " could not be read");
        if (request.userId > 0) {
            HRESULT hr = Stamp(*p.object, request.userId);
            if (FAILED(hr)) return hr;
        }
        if (HRESULT hr = makeRows(p); FAILED(hr)) return hr;
    }

    {
        std::function<void()> hold;
        {
            std::lock_guard<std::mutex> lock(m_holdMutex);
            hold = m_holdCommits;
        }
        if (hold) hold();
    }
    std::lock_guard<std::recursive_mutex> turn(m_commitMutex);
    sqlite3* db = nullptr;
    HRESULT hr = Connection(true, db);
    if (SUCCEEDED(hr)) hr = CheckWritable(db);
    if (FAILED(hr)) return hr;
    if (!Exec(db, "BEGIN IMMEDIATE")) return SqlFailure(db, "Cannot start the commit");
    auto rollback = [db](HRESULT failure) {
        Exec(db, "ROLLBACK");
        return failure;
    };
    bool markChecked = false;  // this write made sure the mark lies above every ID the store names

    Statement insertNew(db,
                        "INSERT INTO objects (id, progid, parent_id, title, description, locale) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    Statement upsert(db,
                     "INSERT INTO objects (id, progid, parent_id, title, description, locale) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (id) DO UPDATE SET progid = excluded.progid, "
                     "parent_id = excluded.parent_id, title = excluded.title, "
                     "description = excluded.description, locale = excluded.locale");
    Statement clear(db, "DELETE FROM properties WHERE object_id = ?1");
    Statement insertRow(db,
                        "INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    Statement exists(db, "SELECT 1 FROM objects WHERE id = ?1");
    Statement setVersion(db, "INSERT OR REPLACE INTO object_versions (object_id, version) VALUES (?1, ?2)");
    Statement children(db, "SELECT id, instance FROM objects WHERE parent_id = ?1");
    Statement dropVersion(db, "DELETE FROM object_versions WHERE object_id = ?1");
    if (!insertNew || !upsert || !clear || !insertRow || !exists || !setVersion || !children || !dropVersion)
        return rollback(SqlFailure(db, "Cannot prepare the commit"));

    // Nothing is written when another commit changed or deleted an object since it was read: one
    // it writes or deletes, or one its checks read.
    struct Read {
        LONG id;
        long long version;
    };
    std::vector<Read> read;
    for (Pending& p : pending)
        if (!p.object->IsNew()) read.push_back({p.object->Id(), p.object->m_version});
    for (const CComPtr<RepositoryInfoObject>& doomed : request.deletions) read.push_back({doomed->Id(), doomed->m_version});
    for (const auto& [id, version] : request.readAlso) read.push_back({id, version});
    for (const Read& object : read) {
        const LONG id = object.id;
        exists.Reset();
        if (!exists.BindInt(1, id)) return rollback(SqlFailure(db, "Cannot prepare the commit"));
        const int rc = exists.Probe();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return rollback(SqlFailure(db, "Cannot read object " + std::to_string(id)));
        sqlite3_int64 stored = 0;
        hr = StoredVersion(db, id, stored);
        if (FAILED(hr)) return rollback(hr);
        if (rc == SQLITE_DONE || stored != object.version)
            return rollback(Report(REPOSITORY_E_CHANGED_MEANWHILE,
                                   "Object " + std::to_string(id) + " was " + (rc == SQLITE_DONE ? "deleted" : "changed") +
                                       " by another commit since it was read; nothing was committed"));
    }

    // Each new object is stored under the ID it was given when it was made, never another one: what
    // the caller pointed at it by that ID names it. NewObject took the ID from the store's mark, so
    // no other object has it; a fixed ID (NewObjectAt) that another store stored, or deleted,
    // meanwhile refuses the commit. The mark rises above the IDs the commit stores and every ID its
    // objects name (and, at this store's first write, every ID the store names), so that none of
    // them is handed out to a new object. An object made while the store could not be written is
    // refused, and so is one that names its ID while no object was stored under it.
    {
        Statement retired(db, "SELECT 1 FROM retired_ids WHERE id = ?1", querysql::Prepared::Kept);
        if (!retired) return rollback(SqlFailure(db, "Cannot prepare the commit"));
        // Whether an object is stored under the ID, or was and was deleted.
        const auto used = [&](LONG id, bool& found) {
            found = false;
            for (Statement* lookup : {&exists, &retired}) {
                lookup->Reset();
                if (!lookup->BindInt(1, id)) return SqlFailure(db, "Cannot prepare the commit");
                const int rc = lookup->Probe();
                if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the repository's object IDs");
                if ((found = rc == SQLITE_ROW)) break;
            }
            return S_OK;
        };
        const auto unstorableAmong = [&](const std::vector<LONG>& ids) {
            return m_handedOut ? m_handedOut->UnstorableAmong(ids) : std::vector<LONG>();
        };
        std::set<LONG> taken;  // by this commit's new objects
        sqlite3_int64 highest = 0;
        for (Pending& p : pending) {
            if (!p.named.empty()) highest = std::max<sqlite3_int64>(highest, p.named.back());
            if (!p.object->IsNew()) continue;
            const LONG id = p.object->Id();
            if (!unstorableAmong({id}).empty()) return rollback(MadeUnstorable(id));
            bool given = !taken.insert(id).second;
            if (!given && FAILED(hr = used(id, given))) return rollback(hr);
            if (given) return rollback(IdGivenMeanwhile(id));
            highest = std::max<sqlite3_int64>(highest, id);
        }
        for (Pending& p : pending)
            for (LONG named : unstorableAmong(p.named)) {
                bool stored = false;  // by a store of another process, which knew nothing of the ID
                if (FAILED(hr = used(named, stored))) return rollback(hr);
                if (!stored) return rollback(NamesUnstorable(p.object->Id(), named));
            }
        // A store whose mark is missing takes no new object; other commits leave it to check to name.
        sqlite3_int64 mark = 0;
        bool present = false;
        if (FAILED(hr = ReadIdMark(db, mark, taken.empty() ? &present : nullptr))) return rollback(hr);
        bool checked = false;
        if (present || !taken.empty()) {
            sqlite3_int64 raised = std::max(mark, highest);
            if (FAILED(hr = MarkAboveNamedIds(db, raised, checked))) return rollback(hr);
            if (raised > mark) {
                Statement raise(db, kRaiseIdMarkSql, querysql::Prepared::Kept);
                if (!raise || !raise.BindInt(1, raised) || raise.Step() != SQLITE_DONE)
                    return rollback(SqlFailure(db, "Cannot raise the repository's ID mark"));
            }
        }
        markChecked = checked;
    }
    Statement retire(db, "INSERT OR IGNORE INTO retired_ids (id) VALUES (?1)");
    if (!retire) return rollback(SqlFailure(db, "Cannot prepare the commit"));

    // A deleted object takes its instances with it; a folder that holds anything else stays.
    for (const CComPtr<RepositoryInfoObject>& doomed : request.deletions) {
        const LONG id = doomed->Id();
        const std::string what = "Cannot delete object " + std::to_string(id);
        std::vector<LONG> gone{id};
        children.Reset();
        if (!children.BindInt(1, id)) return rollback(SqlFailure(db, what));
        int rc;
        while ((rc = children.Step()) == SQLITE_ROW) {
            const LONG child = LONG(sqlite3_column_int64(children.get(), 0));
            const bool instance = sqlite3_column_int64(children.get(), 1) != 0;
            const bool alsoDeleted = std::any_of(request.deletions.begin(), request.deletions.end(),
                                                 [&](const CComPtr<RepositoryInfoObject>& d) { return d->Id() == child; });
            if (instance)
                gone.push_back(child);
            else if (!alsoDeleted)
                return rollback(Report(REPOSITORY_E_FOLDER_NOT_EMPTY, "Object " + std::to_string(id) +
                                                                          " still holds object " + std::to_string(child) +
                                                                          " and cannot be deleted"));
        }
        if (rc != SQLITE_DONE) return rollback(SqlFailure(db, what));
        // The IDs of deleted objects are kept, so that none is given to an object again.
        for (LONG victim : gone) {
            clear.Reset();
            dropVersion.Reset();
            retire.Reset();
            if (!clear.BindInt(1, victim) || clear.Step() != SQLITE_DONE || !dropVersion.BindInt(1, victim) ||
                dropVersion.Step() != SQLITE_DONE || !retire.BindInt(1, victim) || retire.Step() != SQLITE_DONE)
                return rollback(SqlFailure(db, what));
            if (FAILED(hr = DeleteQueryCopy(db, victim))) return rollback(ReportUnlessSet(hr, what));
        }
    }

    for (Pending& p : pending) {
        const LONG id = p.object->Id();
        const std::string what = "Cannot write object " + std::to_string(id);
        setVersion.Reset();
        if (!setVersion.BindInt(1, id) || !setVersion.BindInt(2, p.object->m_version + 1) ||
            setVersion.Step() != SQLITE_DONE)
            return rollback(SqlFailure(db, what));
        Statement& head = p.object->IsNew() ? insertNew : upsert;
        head.Reset();
        if (!head.BindInt(1, id) || !head.BindText(2, p.progId) || !head.BindInt(3, p.parentId) ||
            !head.BindText(4, p.title) || !head.BindText(5, p.description) || !head.BindInt(6, p.locale))
            return rollback(SqlFailure(db, what));
        int rc = head.Step();
        if (rc == SQLITE_CONSTRAINT)
            return rollback(IdGivenMeanwhile(id));
        if (rc != SQLITE_DONE) return rollback(SqlFailure(db, what));
        clear.Reset();
        if (!clear.BindInt(1, id) || clear.Step() != SQLITE_DONE) return rollback(SqlFailure(db, what));
        for (const Row& row : p.rows) {
            insertRow.Reset();
            const bool bound = insertRow.BindInt(1, id) && insertRow.BindInt(2, row.node) &&
                               insertRow.BindInt(3, row.parent) &&
                               insertRow.BindUtf16(4, row.name.data(), row.name.size()) &&
                               insertRow.BindInt(5, row.flags) && insertRow.BindInt(6, row.vt) &&
                               SUCCEEDED(BindValue(insertRow, row));
            if (!bound || insertRow.Step() != SQLITE_DONE) return rollback(SqlFailure(db, what));
        }
        // The query copy follows the node tree in the same transaction.
        if (FAILED(hr = WriteQueryCopy(db, id, p.object->Bag()))) return rollback(ReportUnlessSet(hr, what));
    }

    if (FAILED(m_failCommits)) return rollback(Report(m_failCommits, "The commit was refused for testing"));
    if (!Exec(db, "COMMIT")) return rollback(SqlFailure(db, "Cannot commit"));
    CountCommit();
    if (markChecked) m_markChecked = true;

    for (Pending& p : pending) {
        p.object->m_isNew = false;
        ++p.object->m_version;
        p.object->m_readDigest = Digest(p.rows);
        p.object->m_storedEmptyParts = EmptyParts(p.rows);
        CComVariant mark(WP_QO_NEWOBJECT_W);
        p.object->Bag()->Delete(mark);  // absent on an object that was stored before
    }
    return S_OK;
}

}  // namespace repository
