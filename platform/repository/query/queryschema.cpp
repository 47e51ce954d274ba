#include "repository/query/queryschema.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "morlib/swcharstring.h"
#include "repository/query/queryfacts.h"
#include "repository/query/querysql.h"
#include "repository/query/rights.h"
#include "repository/query/viewsets.h"
#include "repository/repositoryerrors.h"
#include "repository/store/objectids.h"

namespace repository {

using querysql::Exec;
using querysql::SqlFailure;
using querysql::SqlValue;
using querysql::Statement;

namespace {

constexpr LONG kTopFolderId = 23;
constexpr LCID kDefaultLocale = 0x0409;

// Texts order with ASCII letters folded, and equal folded texts by code point (UTF-8 bytes
// order as code points do), so that equality stays exact and <, > and ORDER BY agree.
int CompareQoText(void*, int lengthA, const void* a, int lengthB, const void* b) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    const int common = std::min(lengthA, lengthB);
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    for (int i = 0; i < common; ++i)
        if (fold(x[i]) != fold(y[i])) return fold(x[i]) < fold(y[i]) ? -1 : 1;
    if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
    const int binary = common ? std::memcmp(x, y, size_t(common)) : 0;
    return binary < 0 ? -1 : binary > 0 ? 1 : 0;
}

constexpr const char* kBaseTables =
    "CREATE TABLE IF NOT EXISTS objects ("
    " id INTEGER PRIMARY KEY, progid TEXT NOT NULL, parent_id INTEGER NOT NULL,"
    " title TEXT NOT NULL, description TEXT NOT NULL, locale INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS properties ("
    " object_id INTEGER NOT NULL, node INTEGER NOT NULL, parent_node INTEGER NOT NULL,"
    " name BLOB NOT NULL, flags INTEGER NOT NULL, vt INTEGER NOT NULL, value,"
    " PRIMARY KEY (object_id, node));"
    "CREATE TABLE IF NOT EXISTS object_versions (object_id INTEGER PRIMARY KEY, version INTEGER NOT NULL);";

// Columns the query copy adds to objects, as ALTER TABLE takes them.
constexpr struct {
    const char* name;
    const char* definition;
} kObjectColumns[] = {
    {"table_kind", "table_kind INTEGER NOT NULL DEFAULT 0"},
    {"kind", "kind TEXT NOT NULL DEFAULT ''"},
    {"owner_id", "owner_id INTEGER"},
    {"instance", "instance INTEGER NOT NULL DEFAULT 0"},
    {"cuid", "cuid TEXT"},
    {"update_ts", "update_ts REAL"},
    {"view_set", "view_set INTEGER NOT NULL DEFAULT 0"},
    {"view_key", "view_key INTEGER NOT NULL DEFAULT 0"},
};

constexpr const char* kCopyTables =
    "CREATE TABLE IF NOT EXISTS props (object_id INTEGER NOT NULL, name TEXT NOT NULL, v,"
    " PRIMARY KEY (object_id, name)) WITHOUT ROWID;"
    // The key's columns first, as the table stores them: SQLite 3.40's check misreads a NOT NULL
    // column declared between the key's columns of a WITHOUT ROWID table.
    "CREATE TABLE IF NOT EXISTS ancestry (object_id INTEGER NOT NULL, depth INTEGER NOT NULL,"
    " ancestor_id INTEGER NOT NULL, PRIMARY KEY (object_id, depth)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS acl (object_id INTEGER NOT NULL, principal_id INTEGER NOT NULL,"
    " right_id INTEGER NOT NULL, PRIMARY KEY (object_id, principal_id, right_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS relations (relation TEXT NOT NULL, parent_id INTEGER NOT NULL,"
    " child_id INTEGER NOT NULL, PRIMARY KEY (relation, child_id, parent_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS view_sets (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS view_set_members (principal_id INTEGER NOT NULL, set_id INTEGER NOT NULL,"
    " PRIMARY KEY (principal_id, set_id)) WITHOUT ROWID;"
    // The lists' indexes carry what every query tests besides its condition (view key, owner),
    // so that a page reads the index alone; a folder's count reads the entries of the user's view
    // keys and of what the user owns alone. Texts are in the collation the queries compare them
    // in, so that a condition on them seeks.
    "DROP INDEX IF EXISTS objects_parent_title;"
    "DROP INDEX IF EXISTS objects_progid_title;"
    "DROP INDEX IF EXISTS objects_kind_title;"
    "DROP INDEX IF EXISTS objects_progid_list;"
    "DROP INDEX IF EXISTS objects_kind_list;"
    "CREATE INDEX IF NOT EXISTS objects_parent_list ON objects (parent_id, title COLLATE QOTEXT, id, view_key, owner_id);"
    "CREATE INDEX IF NOT EXISTS objects_progid_order ON objects"
    " (progid COLLATE QOTEXT, title COLLATE QOTEXT, id, view_key, owner_id);"
    "CREATE INDEX IF NOT EXISTS objects_kind_order ON objects"
    " (kind COLLATE QOTEXT, title COLLATE QOTEXT, id, view_key, owner_id);"
    "CREATE INDEX IF NOT EXISTS objects_parent_view ON objects (parent_id, view_key, title COLLATE QOTEXT, id);"
    "CREATE INDEX IF NOT EXISTS objects_parent_owner ON objects"
    " (parent_id, owner_id, view_key, title COLLATE QOTEXT, id);"
    "CREATE INDEX IF NOT EXISTS objects_owner ON objects (owner_id);"
    "CREATE INDEX IF NOT EXISTS props_name_v ON props (name, v COLLATE QOTEXT);"
    "CREATE INDEX IF NOT EXISTS ancestry_ancestor ON ancestry (ancestor_id, object_id);"
    "CREATE INDEX IF NOT EXISTS relations_parent ON relations (relation, parent_id);";

std::string TextOf(const SqlValue* value) {
    if (!value) return {};
    if (const auto* t = std::get_if<std::string>(value)) return *t;
    if (const auto* i = std::get_if<sqlite3_int64>(value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(value)) return std::to_string(*d);
    return {};
}

// A number property as a whole number; a text only when it is one.
bool IntegerOf(const SqlValue* value, sqlite3_int64& out) {
    if (!value) return false;
    if (const auto* i = std::get_if<sqlite3_int64>(value)) return out = *i, true;
    if (const auto* d = std::get_if<double>(value)) return out = sqlite3_int64(*d), true;
    if (const auto* t = std::get_if<std::string>(value)) {
        if (t->empty()) return false;
        char* end = nullptr;
        const long long n = std::strtoll(t->c_str(), &end, 10);
        if (*end) return false;
        return out = n, true;
    }
    return false;
}

bool Flag(const SqlValue* value) {
    sqlite3_int64 n = 0;
    return IntegerOf(value, n) && n != 0;
}

bool SameKind(const std::u16string& kind, const char* name) {
    return UpperName(kind) == UpperName(MorLib400::Utf8ToUtf16(name));
}

std::u16string KindOfProgId(const std::u16string& progId) {
    const size_t dot = progId.rfind(u'.');
    return dot == std::u16string::npos ? progId : progId.substr(dot + 1);
}

// The object's parent chain from the objects rows: parent first, then up. It ends at parent 0
// (an info object then gets the top folder last), at a parent not stored (yet), or where it
// would come back to itself.
HRESULT ComputeChain(sqlite3* db, LONG id, std::vector<LONG>& chain) {
    chain.clear();
    Statement row(db, "SELECT parent_id, table_kind FROM objects WHERE id = ?1");
    if (!row) return SqlFailure(db, "Cannot read the folder tree");
    std::set<LONG> seen{id};
    LONG current = id;
    int ownKind = -1;
    for (;;) {
        row.Reset();
        row.BindInt(1, current);
        const int rc = row.Step();
        if (rc == SQLITE_DONE) return S_OK;  // ends at an object not stored
        if (rc != SQLITE_ROW) return SqlFailure(db, "Cannot read the folder tree");
        if (ownKind < 0) ownKind = int(row.Int(1));
        const LONG parent = LONG(row.Int(0));
        if (parent == 0) {
            if (ownKind == 0 && !seen.count(kTopFolderId)) chain.push_back(kTopFolderId);
            return S_OK;
        }
        if (!seen.insert(parent).second) return S_OK;
        chain.push_back(parent);
        current = parent;
    }
}

// Rewrites the ancestry of id and, where it changed, of its descendants; `rewritten` gets the
// objects whose ancestry changed.
HRESULT RebuildAncestry(sqlite3* db, LONG id, std::vector<LONG>& rewritten) {
    Statement stored(db, "SELECT ancestor_id FROM ancestry WHERE object_id = ?1 ORDER BY depth");
    Statement clear(db, "DELETE FROM ancestry WHERE object_id = ?1");
    Statement insert(db, "INSERT INTO ancestry (object_id, ancestor_id, depth) VALUES (?1, ?2, ?3)");
    Statement children(db, "SELECT id FROM objects WHERE parent_id = ?1");
    if (!stored || !clear || !insert || !children) return SqlFailure(db, "Cannot prepare the folder tree update");
    std::vector<LONG> pending{id};
    std::set<LONG> done;
    while (!pending.empty()) {
        const LONG current = pending.back();
        pending.pop_back();
        if (!done.insert(current).second) continue;
        std::vector<LONG> chain;
        HRESULT hr = ComputeChain(db, current, chain);
        if (FAILED(hr)) return hr;
        chain.insert(chain.begin(), current);
        std::vector<LONG> before;
        stored.Reset();
        stored.BindInt(1, current);
        int rc;
        while ((rc = stored.Step()) == SQLITE_ROW) before.push_back(LONG(stored.Int(0)));
        if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the folder tree");
        if (before == chain) continue;  // its descendants' chains did not change either
        rewritten.push_back(current);
        clear.Reset();
        clear.BindInt(1, current);
        if (clear.Step() != SQLITE_DONE) return SqlFailure(db, "Cannot update the folder tree");
        for (size_t depth = 0; depth < chain.size(); ++depth) {
            insert.Reset();
            insert.BindInt(1, current);
            insert.BindInt(2, chain[depth]);
            insert.BindInt(3, sqlite3_int64(depth));
            if (insert.Step() != SQLITE_DONE) return SqlFailure(db, "Cannot update the folder tree");
        }
        children.Reset();
        children.BindInt(1, current);
        while ((rc = children.Step()) == SQLITE_ROW) pending.push_back(LONG(children.Int(0)));
        if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the folder tree");
    }
    return S_OK;
}

// Writes everything of the copy except the ancestry.
HRESULT WriteRows(sqlite3* db, LONG id, const ObjectFacts& facts) {
    const std::string what = "Cannot write the query copy of object " + std::to_string(id);
    const std::u16string progId = MorLib400::Utf8ToUtf16(TextOf(facts.Find("QO_PROGID")));
    std::string kind = TextOf(facts.Find("QO_KIND"));
    if (kind.empty()) kind = MorLib400::Utf16ToUtf8(KindOfProgId(progId));
    sqlite3_int64 parent = 0, locale = kDefaultLocale, owner = 0, instance = 0;
    IntegerOf(facts.Find("QO_PARENTID"), parent);
    IntegerOf(facts.Find("QO_LOCALE"), locale);
    const bool hasOwner = IntegerOf(facts.Find("QO_OWNERID"), owner);
    instance = Flag(facts.Find("QO_INSTANCE")) ? 1 : 0;
    const SqlValue* cuid = facts.Find("QO_CUID");
    const SqlValue* updated = facts.Find("QO_UPDATE_TS");
    const int tableKind = TableKindOf(progId, Flag(facts.Find(UpperName(kQuerySystemObjectProperty).c_str())),
                                      Flag(facts.Find(UpperName(kQueryAppObjectProperty).c_str())));

    static_assert(kViewKeyKinds == 4, "the view key below");
    Statement upsert(db,
                     "INSERT INTO objects (id, progid, parent_id, title, description, locale, table_kind, view_key,"
                     " kind, owner_id, instance, cuid, update_ts)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9, ?10, ?11, ?12)"
                     " ON CONFLICT (id) DO UPDATE SET progid = excluded.progid, parent_id = excluded.parent_id,"
                     " title = excluded.title, description = excluded.description, locale = excluded.locale,"
                     " table_kind = excluded.table_kind, view_key = view_set * 4 + excluded.table_kind,"
                     " kind = excluded.kind, owner_id = excluded.owner_id,"
                     " instance = excluded.instance, cuid = excluded.cuid, update_ts = excluded.update_ts");
    if (!upsert) return SqlFailure(db, what);
    bool bound = upsert.BindInt(1, id) && upsert.BindText(2, MorLib400::Utf16ToUtf8(progId)) &&
                 upsert.BindInt(3, parent) && upsert.BindText(4, TextOf(facts.Find("QO_NAME"))) &&
                 upsert.BindText(5, TextOf(facts.Find("QO_DESCRIPTION"))) && upsert.BindInt(6, locale) &&
                 upsert.BindInt(7, tableKind) && upsert.BindText(8, kind) &&
                 upsert.Bind(9, hasOwner ? SqlValue(owner) : SqlValue()) && upsert.BindInt(10, instance) &&
                 upsert.Bind(11, cuid ? SqlValue(TextOf(cuid)) : SqlValue()) &&
                 upsert.Bind(12, updated && !std::holds_alternative<std::string>(*updated) ? *updated : SqlValue());
    if (!bound || upsert.Step() != SQLITE_DONE) return SqlFailure(db, what);

    const char* clears[] = {
        "DELETE FROM props WHERE object_id = ?1",
        "DELETE FROM acl WHERE object_id = ?1",
        "DELETE FROM relations WHERE relation = 'Category-Document' AND parent_id = ?1",
        "DELETE FROM relations WHERE relation = 'Group-Member' AND child_id = ?1",
    };
    for (const char* sql : clears) {
        Statement clear(db, sql);
        if (!clear || !clear.BindInt(1, id) || clear.Step() != SQLITE_DONE) return SqlFailure(db, what);
    }
    // Core properties are columns of objects; props holds the rest.
    static const char* const kColumns[] = {"QO_ID",  "QO_PARENTID", "QO_PROGID",   "QO_NAME", "QO_DESCRIPTION",
                                           "QO_KIND", "QO_OWNERID", "QO_INSTANCE", "QO_CUID", "QO_UPDATE_TS"};
    Statement prop(db, "INSERT OR REPLACE INTO props (object_id, name, v) VALUES (?1, ?2, ?3)");
    Statement grant(db, "INSERT OR IGNORE INTO acl (object_id, principal_id, right_id) VALUES (?1, ?2, ?3)");
    Statement relation(db, "INSERT OR IGNORE INTO relations (relation, parent_id, child_id) VALUES (?1, ?2, ?3)");
    if (!prop || !grant || !relation) return SqlFailure(db, what);
    for (const auto& [name, value] : facts.scalars) {
        if (std::any_of(std::begin(kColumns), std::end(kColumns), [&](const char* c) { return name == c; })) continue;
        prop.Reset();
        if (!prop.BindInt(1, id) || !prop.BindText(2, name) || !prop.Bind(3, value) || prop.Step() != SQLITE_DONE)
            return SqlFailure(db, what);
    }
    for (const auto& [principal, right] : facts.grants) {
        grant.Reset();
        if (!grant.BindInt(1, id) || !grant.BindInt(2, principal) || !grant.BindInt(3, right) ||
            grant.Step() != SQLITE_DONE)
            return SqlFailure(db, what);
    }
    auto relate = [&](const char* name, LONG parentId, LONG childId) {
        relation.Reset();
        return relation.BindText(1, name) && relation.BindInt(2, parentId) && relation.BindInt(3, childId) &&
               relation.Step() == SQLITE_DONE;
    };
    for (LONG document : facts.documents)
        if (!relate(kRelationCategoryDocument, id, document)) return SqlFailure(db, what);
    for (LONG group : facts.userGroups)
        if (!relate(kRelationGroupMember, group, id)) return SqlFailure(db, what);
    return S_OK;
}

bool HasColumn(sqlite3* db, const char* table, const char* column) {
    Statement info(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?1");
    return info && info.BindText(1, column) && info.Step() == SQLITE_ROW;
}

// The copy of every stored object from its node tree (a store of the schema before the copy).
HRESULT FillCopy(sqlite3* db) {
    std::vector<LONG> ids;
    {
        Statement all(db, "SELECT id FROM objects ORDER BY id");
        int rc;
        while (all && (rc = all.Step()) == SQLITE_ROW) ids.push_back(LONG(all.Int(0)));
        if (!all || rc != SQLITE_DONE) return SqlFailure(db, "Cannot list the stored objects");
    }
    for (LONG id : ids) {
        ObjectFacts facts;
        HRESULT hr = FactsFromNodeTree(db, id, facts);
        if (FAILED(hr)) return hr;
        if (facts.scalars.empty()) continue;  // no node tree: the row stays as it was
        if (FAILED(hr = WriteRows(db, id, facts))) return hr;
    }
    for (LONG id : ids) {
        std::vector<LONG> rewritten;
        HRESULT hr = RebuildAncestry(db, id, rewritten);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The ID mark (and the table of the IDs of deleted objects) of a store that had none: above every
// ID the store holds and every ID its properties name as the pages and the store read them
// (objectids.h: a schedule's calendar stored as the text "139" names 139; a rule's group number
// names nothing). So an ID that a stored reference still names is never handed out again, though
// its object was deleted before the store kept a mark.
HRESULT CreateIdMark(sqlite3* db) {
    if (!Exec(db, "CREATE TABLE IF NOT EXISTS id_mark (only INTEGER PRIMARY KEY CHECK (only = 1), mark INTEGER NOT NULL);"
                  "CREATE TABLE IF NOT EXISTS retired_ids (id INTEGER PRIMARY KEY);"))
        return SqlFailure(db, "Cannot create the ID mark");
    sqlite3_int64 held = 0;
    std::string where;
    HRESULT hr = store::HighestIdNamed(db, held, where);
    if (FAILED(hr)) return hr;
    Statement set(db, "INSERT OR REPLACE INTO id_mark (only, mark) VALUES (1, ?1)");
    if (!set || !set.BindInt(1, std::max<sqlite3_int64>(held, kFirstObjectId - 1)) || set.Step() != SQLITE_DONE)
        return SqlFailure(db, "Cannot set the ID mark");
    return S_OK;
}

// Inside the upgrade's transaction: the columns, tables and indexes of the current version, the
// copy of every stored object from its node tree when the store had none, and the view sets.
HRESULT Upgrade(sqlite3* db, sqlite3_int64 from) {
    if (!Exec(db, kBaseTables)) return SqlFailure(db, "Cannot create the repository's tables");
    for (const auto& column : kObjectColumns)
        if (!HasColumn(db, "objects", column.name) &&
            !Exec(db, (std::string("ALTER TABLE objects ADD COLUMN ") + column.definition).c_str()))
            return SqlFailure(db, "Cannot add the column " + std::string(column.name));
    // An ancestry of the old column order is moved into the new one.
    bool oldAncestry = false;
    {
        Statement order(db, "SELECT cid FROM pragma_table_info('ancestry') WHERE name = 'depth'");
        oldAncestry = order && order.Step() == SQLITE_ROW && order.Int(0) != 1;
    }
    if (oldAncestry && !Exec(db, "ALTER TABLE ancestry RENAME TO ancestry_old; DROP INDEX IF EXISTS ancestry_ancestor;"))
        return SqlFailure(db, "Cannot upgrade the ancestry");
    if (!Exec(db, kCopyTables)) return SqlFailure(db, "Cannot create the query tables");
    if (oldAncestry && !Exec(db,
                             "INSERT INTO ancestry (object_id, depth, ancestor_id)"
                             " SELECT object_id, depth, ancestor_id FROM ancestry_old; DROP TABLE ancestry_old;"))
        return SqlFailure(db, "Cannot upgrade the ancestry");
    HRESULT hr = from < 1 ? FillCopy(db) : S_OK;
    if (SUCCEEDED(hr)) hr = RefreshAllViewSets(db);
    if (SUCCEEDED(hr) && from < 4) hr = CreateIdMark(db);
    if (FAILED(hr)) return hr;
    const std::string version = "PRAGMA user_version = " + std::to_string(kQuerySchemaVersion);
    if (!Exec(db, version.c_str())) return SqlFailure(db, "Cannot mark the schema version");
    return S_OK;
}

}  // namespace

int TableKindOf(const std::u16string& progId, bool systemObject, bool appObject) {
    static const char* const kSystemKinds[] = {"User",   "UserGroup", "Calendar",      "Event",  "Server",
                                               "ServerGroup", "Smtp", "Ftp", "DiskUnmanaged", "Managed"};
    static const char* const kAppKinds[] = {"Pruvel", "Universe", "Connection"};
    const std::u16string kind = KindOfProgId(progId);
    auto among = [&](const auto& kinds) {
        return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return SameKind(kind, k); });
    };
    if (systemObject || among(kSystemKinds)) return 1;
    if (appObject || among(kAppKinds)) return 2;
    return 0;
}

HRESULT EnsureQuerySchema(sqlite3* db) {
    if (!db) return querysql::Report(E_INVALIDARG, "No repository database");
    if (sqlite3_create_collation_v2(db, "QOTEXT", SQLITE_UTF8, nullptr, CompareQoText, nullptr) != SQLITE_OK)
        return SqlFailure(db, "Cannot register the text collation");
    auto version = [db](sqlite3_int64& v) {
        Statement read(db, "PRAGMA user_version");
        if (!read || read.Step() != SQLITE_ROW) return false;
        v = read.Int(0);
        return true;
    };
    sqlite3_int64 current = 0;
    if (!version(current)) return SqlFailure(db, "Cannot read the schema version");
    if (current == kQuerySchemaVersion) return S_OK;
    if (current > kQuerySchemaVersion)
        return querysql::Report(E_FAIL, "The repository was made by a newer version (schema " +
                                            std::to_string(current) + ")");
    if (sqlite3_db_readonly(db, "main") == 1)
        return querysql::Report(REPOSITORY_E_OLDER_STORE,
                                "The repository was made by an older version (schema " + std::to_string(current) +
                                    ") and is read once it is brought up to date, which opening it to read only "
                                    "never does");
    if (!Exec(db, "BEGIN IMMEDIATE")) return SqlFailure(db, "Cannot start the schema upgrade");
    // Another process may have upgraded the store meanwhile.
    if (!version(current)) {
        HRESULT hr = SqlFailure(db, "Cannot read the schema version");
        Exec(db, "ROLLBACK");
        return hr;
    }
    HRESULT hr = current == kQuerySchemaVersion ? S_OK : Upgrade(db, current);
    if (FAILED(hr)) {
        Exec(db, "ROLLBACK");
        return hr;
    }
    if (!Exec(db, "COMMIT")) {
        hr = SqlFailure(db, "Cannot commit the schema upgrade");
        Exec(db, "ROLLBACK");
        return hr;
    }
    return S_OK;
}

HRESULT OpenQueryDatabase(const std::string& path, sqlite3** db) {
    if (!db) return E_POINTER;
    *db = nullptr;
    querysql::ConfigureSqlite();
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        HRESULT hr = SqlFailure(opened, "Cannot open the repository " + path);
        sqlite3_close(opened);
        return hr;
    }
    sqlite3_busy_timeout(opened, 5000);
    HRESULT hr = EnsureQuerySchema(opened);
    if (FAILED(hr)) {
        sqlite3_close(opened);
        return hr;
    }
    *db = opened;
    return S_OK;
}

void CloseQueryDatabase(sqlite3* db) { querysql::CloseConnection(db); }

HRESULT WriteQueryCopy(sqlite3* db, LONG id, IPropBag* bag) {
    if (!db || !bag) return querysql::Report(E_INVALIDARG, "No database or no bag for the query copy");
    ObjectFacts facts;
    HRESULT hr = FactsFromBag(bag, facts);
    if (FAILED(hr)) return hr;
    std::vector<LONG> viewersBefore, viewersAfter, rewritten;
    if (FAILED(hr = ReadOwnViewers(db, id, viewersBefore))) return hr;
    for (const auto& [principal, right] : facts.grants)
        if (right == kRightView) viewersAfter.push_back(principal);
    std::sort(viewersAfter.begin(), viewersAfter.end());
    viewersAfter.erase(std::unique(viewersAfter.begin(), viewersAfter.end()), viewersAfter.end());
    if (FAILED(hr = WriteRows(db, id, facts))) return hr;
    if (FAILED(hr = RebuildAncestry(db, id, rewritten))) return hr;
    // New view grants on the object reach everything below it; a new ancestry brings the grants
    // of other ancestors.
    // (Neither changed: its set stays, and WriteRows kept its view key with its table kind.)
    if (viewersAfter != viewersBefore) return RefreshViewSetsBelow(db, id);
    return RefreshViewSets(db, rewritten);
}

HRESULT DeleteQueryCopy(sqlite3* db, LONG id) {
    const char* deletes[] = {
        "DELETE FROM objects WHERE id = ?1",
        "DELETE FROM props WHERE object_id = ?1",
        "DELETE FROM ancestry WHERE object_id = ?1",
        "DELETE FROM acl WHERE object_id = ?1",
        "DELETE FROM relations WHERE relation = 'Category-Document' AND parent_id = ?1",
        "DELETE FROM relations WHERE relation = 'Group-Member' AND child_id = ?1",
    };
    for (const char* sql : deletes) {
        Statement remove(db, sql);
        if (!remove || !remove.BindInt(1, id) || remove.Step() != SQLITE_DONE)
            return SqlFailure(db, "Cannot remove object " + std::to_string(id) + " from the query copy");
    }
    // Whatever still names it as an ancestor no longer has its grants.
    return RefreshViewSetsBelow(db, id);
}

}  // namespace repository
