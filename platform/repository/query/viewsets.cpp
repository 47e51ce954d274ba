/*
 * Keeps each object's view set current. RefreshViewSets prepares one ViewSetWriter for a list of
 * IDs. For each ID the writer reads the distinct principals granted kViewRight on the object or on
 * any ancestor and joins them ascending into a text such as "4,12". It then finds the view_sets
 * row with those members, or adds it with its member rows, and writes the set and its key to the
 * object's row. RefreshViewSetsBelow and RefreshAllViewSets only choose the IDs, while ViewKeysSql
 * and ViewSetsSql build the reverse look-up, from a user's principals to the sets and keys they
 * may see.
 */
#include "repository/query/viewsets.h"

#include <memory>
#include <string>

#include "repository/query/querysql.h"

namespace repository {

using querysql::SqlFailure;
using querysql::Statement;

namespace {

// The right ID whose grants make a principal a viewer; both ReadOwnViewers and the writer's
// viewers query bind it as ?2.
constexpr LONG kViewRight = 3;

// Prepared once for a run of objects: reads each object's viewers, finds or makes their set,
// and writes it to the object's row.
class ViewSetWriter {
public:
    explicit ViewSetWriter(sqlite3* db)
        : m_db(db),
          m_viewers(db,
                    "SELECT DISTINCT g.principal_id FROM ancestry x JOIN acl g ON g.object_id = x.ancestor_id"
                    " WHERE x.object_id = ?1 AND g.right_id = ?2 ORDER BY 1"),
          m_assign(db, ("UPDATE objects SET view_set = ?2, view_key = ?2 * " + std::to_string(kViewKeyKinds) +
                        " + table_kind WHERE id = ?1 AND view_key IS NOT ?2 * " + std::to_string(kViewKeyKinds) +
                        " + table_kind").c_str()) {}

    HRESULT Refresh(LONG id) {
        // A statement that failed to prepare in the constructor makes every call fail here, before
        // anything is bound or read.
        if (!m_viewers || !m_assign) return SqlFailure(m_db, "Cannot prepare the view sets");
        const std::string what = "Cannot write the view set of object " + std::to_string(id);
        std::vector<LONG> viewers;
        std::string members;
        m_viewers.Reset();
        if (!m_viewers.BindInt(1, id) || !m_viewers.BindInt(2, kViewRight)) return SqlFailure(m_db, what);
        int rc;
        // DISTINCT with ORDER BY 1 makes members canonical: the same group of viewers always gives
        // the same text, whatever grants and ancestors it came from, so it finds the same set.
        while ((rc = m_viewers.Step()) == SQLITE_ROW) {
            viewers.push_back(LONG(m_viewers.Int(0)));
            if (!members.empty()) members += ',';
            members += std::to_string(viewers.back());
        }
        if (rc != SQLITE_DONE) return SqlFailure(m_db, what);
        // Set 0 stands for no viewers and is written without touching view_sets.
        sqlite3_int64 set = 0;
        if (!viewers.empty()) {
            HRESULT hr = SetOf(members, viewers, set);
            if (FAILED(hr)) return hr;
        }
        m_assign.Reset();
        // With set 5 and table_kind 2, view_key becomes 22. The IS NOT clause skips rows whose key
        // is already that (a NULL key still differs), so an unchanged object is not rewritten.
        if (!m_assign.BindInt(1, id) || !m_assign.BindInt(2, set) || m_assign.Step() != SQLITE_DONE)
            return SqlFailure(m_db, what);
        return S_OK;
    }

private:
    // The set of these members, made when there is none yet. The statements are prepared on
    // first use: most runs meet a set or two, and make none.
    HRESULT SetOf(const std::string& members, const std::vector<LONG>& viewers, sqlite3_int64& set) {
        // Lazily made and then reused for every later object of this writer.
        if (!m_find) m_find = std::make_unique<Statement>(m_db, "SELECT id FROM view_sets WHERE members = ?1");
        m_find->Reset();
        if (!*m_find || !m_find->BindText(1, members)) return SqlFailure(m_db, "Cannot read the view sets");
        int rc = m_find->Step();
        // Assigns the existing set's ID and returns S_OK in one expression.
        if (rc == SQLITE_ROW) return set = m_find->Int(0), S_OK;
        if (rc != SQLITE_DONE) return SqlFailure(m_db, "Cannot read the view sets");
        Statement make(m_db, "INSERT INTO view_sets (members) VALUES (?1)");
        if (!make || !make.BindText(1, members) || make.Step() != SQLITE_DONE)
            return SqlFailure(m_db, "Cannot add a view set");
        // The new set's ID is the rowid of the insert just stepped on this connection.
        set = sqlite3_last_insert_rowid(m_db);
        // Each viewer becomes a member row of the new set. OR IGNORE lets a pair already present
        // pass without an error.
        Statement member(m_db, "INSERT OR IGNORE INTO view_set_members (principal_id, set_id) VALUES (?1, ?2)");
        for (LONG principal : viewers) {
            member.Reset();
            if (!member || !member.BindInt(1, principal) || !member.BindInt(2, set) || member.Step() != SQLITE_DONE)
                return SqlFailure(m_db, "Cannot add a view set");
        }
        return S_OK;
    }

    sqlite3* m_db;
    Statement m_viewers, m_assign;
    std::unique_ptr<Statement> m_find;
};

// Bind says whether `bound` is bound to ?1; SQL without a parameter passes false. IDs are
// appended, so the vector is not cleared.
HRESULT ReadIds(sqlite3* db, const char* sql, LONG bound, bool bind, std::vector<LONG>& ids) {
    Statement read(db, sql);
    if (!read || (bind && !read.BindInt(1, bound))) return SqlFailure(db, "Cannot read the objects for their view sets");
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW) ids.push_back(LONG(read.Int(0)));
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the objects for their view sets");
    return S_OK;
}

}  // namespace

std::string ViewKeysSql(const char* tablesParam, const char* principalsParam) {
    // One row per pair of a member row of the principals' sets and a table kind. A principal in
    // set 7 asking for kinds [1,2] gives keys 29 and 30.
    return "SELECT m.set_id * " + std::to_string(kViewKeyKinds) + " + t.value FROM view_set_members m, json_each(" +
           tablesParam + ") t WHERE m.principal_id IN (SELECT value FROM json_each(" + principalsParam + "))";
}

std::string ViewSetsSql(const char* principalsParam) {
    return std::string("SELECT set_id FROM view_set_members WHERE principal_id IN (SELECT value FROM json_each(") +
           principalsParam + "))";
}

HRESULT ReadOwnViewers(sqlite3* db, LONG id, std::vector<LONG>& principals) {
    // Cleared first, so a failure part-way leaves only the rows read so far.
    principals.clear();
    Statement read(db, "SELECT principal_id FROM acl WHERE object_id = ?1 AND right_id = ?2 ORDER BY 1");
    if (!read || !read.BindInt(1, id) || !read.BindInt(2, kViewRight)) return SqlFailure(db, "Cannot read the grants");
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW) principals.push_back(LONG(read.Int(0)));
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the grants");
    return S_OK;
}

HRESULT RefreshViewSets(sqlite3* db, const std::vector<LONG>& ids) {
    // An empty list prepares no statement at all.
    if (ids.empty()) return S_OK;
    ViewSetWriter writer(db);
    // Stops at the first failure. Objects earlier in the list keep the sets already written here.
    for (LONG id : ids) {
        HRESULT hr = writer.Refresh(id);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RefreshViewSetsBelow(sqlite3* db, LONG id) {
    std::vector<LONG> ids;
    // Every object whose ancestry rows name id as an ancestor.
    HRESULT hr = ReadIds(db, "SELECT object_id FROM ancestry WHERE ancestor_id = ?1", id, true, ids);
    return FAILED(hr) ? hr : RefreshViewSets(db, ids);
}

HRESULT RefreshAllViewSets(sqlite3* db) {
    std::vector<LONG> ids;
    HRESULT hr = ReadIds(db, "SELECT id FROM objects ORDER BY id", 0, false, ids);
    return FAILED(hr) ? hr : RefreshViewSets(db, ids);
}

}  // namespace repository
