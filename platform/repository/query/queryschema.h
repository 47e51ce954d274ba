// The query copy: tables beside the node tree (`properties`) that the query language and the
// rights engine search. The node tree stays the only source an object is read from; the copy is
// rewritten by every commit, in the commit's transaction, from the object's bag.
//
// Schema version 4 (PRAGMA user_version = 4):
//   objects   the existing row per object (id, progid, parent_id, title, description, locale)
//             plus table_kind (0 info, 1 system, 2 app), kind, owner_id, instance (0/1),
//             cuid, update_ts (a date as REAL; NULL when the object has none), view_set
//             (who may see it: viewsets.h)
//   props     (object_id, name, v): the object's top-level scalar properties other than the
//             ones kept as columns of objects; integers and booleans (1/0) as INTEGER,
//             reals and dates as REAL, texts as TEXT
//   ancestry  (object_id, depth, ancestor_id): depth 0 is the object itself, 1 its parent, ...
//             An info object whose parent chain ends at parent 0 also gets 23 (the top of the
//             folder tree) as its top-most ancestor, so grants on 23 reach every folder.
//   acl       (object_id, principal_id, right_id): the grants held in the object's QO_ACL bag
//   relations (relation, parent_id, child_id): 'Category-Document' (category, document) for
//             each ID in a category's QO_DOCUMENTS, 'Group-Member' (group, principal) for each
//             ID in a principal's QO_USERGROUPS
//   view_sets, view_set_members   the groups of principals granted view (viewsets.h)
//   id_mark   (only, mark), one row: the highest object ID the store ever handed out, stored or
//             named; a new object takes the next one, raising it, when it is made, so that an ID
//             is never handed out twice
//   retired_ids (id): the IDs of the objects deleted since the store kept its mark
// Version 3 had no ID mark: the upgrade sets it above every ID the store holds and every ID its
// properties name as the pages and the store read them (store/objectids.h: an object's parent and
// owner, a schedule's calendar and server group, grants' principals, the lists of IDs, in whatever
// type they were stored; not a rule's group number nor a count). Version 2 had ancestry's
// columns in another order and the ProgID and kind indexes in the default collation; version 1
// had no view sets; version 0 (or none) had only objects and the node tree.
//
// How the nested bags it reads are laid out: queriedproperties.h.
//
// Every function here expects the caller's transaction (or runs its own where it says so) and
// sets the thread's COM error information on failure.
#pragma once
#include <string>

#include "com/hresult.h"
#include "com/wintypes.h"
#include "repository/queriedproperties.h"

struct sqlite3;
struct IPropBag;

namespace repository {

inline constexpr int kQuerySchemaVersion = 4;

// The first ID a new object gets (the system objects lie below it).
inline constexpr LONG kFirstObjectId = 100;

// The ID mark's table and how it is read and raised (inside the caller's transaction).
inline constexpr char kIdMarkSql[] = "SELECT mark FROM id_mark WHERE only = 1";
inline constexpr char kRaiseIdMarkSql[] = "UPDATE id_mark SET mark = MAX(mark, ?1) WHERE only = 1";

// The stored objects of one kind (?1, a ProgID) by ID, as the repository lists them: the kind
// compared in the collation of its index (objects_progid_order), so that the search seeks.
// QOTEXT ties by code point, so this is the exact ProgID, letter case and all.
inline constexpr char kObjectsOfKindSql[] =
    "SELECT id, parent_id, progid, title FROM objects WHERE progid = ?1 COLLATE QOTEXT ORDER BY id";

// The relation names kept in `relations`.
inline constexpr char kRelationCategoryDocument[] = "Category-Document";
inline constexpr char kRelationGroupMember[] = "Group-Member";

// The view (table_kind) an object belongs to: 1 (VY_SYSTEMOBJECTS) when systemObject is set or
// the ProgID's last part is a system kind (User, UserGroup, Calendar, Event, Server,
// ServerGroup, the destination plug-ins Smtp, Ftp, DiskUnmanaged, Managed); else 2
// (VY_APPOBJECTS) when appObject is set or the kind is Pruvel, Universe or Connection; else 0
// (VY_INFOOBJECTS: folders, documents, instances, categories, favourites folders). Kinds are
// compared ignoring letter case. Objects of other system kinds (plug-in objects, system
// folders) carry QO_SYSTEM_OBJECT.
int TableKindOf(const std::u16string& progId, bool systemObject, bool appObject);

// Call once on every new connection, before anything else: registers the QOTEXT collation
// (ASCII letters case folded, ties broken by code point) and brings the store to the current
// schema version in one transaction of its own: creates the tables on an empty database (the
// node tree `properties` and `objects` too), or upgrades a store of an earlier schema by adding
// the columns, tables and indexes, filling the copy from every object's node tree (from version
// 0) and giving every object its view set. Does nothing more on a store already at the current
// version. Must not be called inside a transaction.
HRESULT EnsureQuerySchema(sqlite3* db);

// Opens (creating it when missing; ":memory:" for an in-memory store) a database and brings it
// to the current schema with EnsureQuerySchema. Close it with CloseQueryDatabase.
HRESULT OpenQueryDatabase(const std::string& path, sqlite3** db);
void CloseQueryDatabase(sqlite3* db);

// Rewrites object id's query copy from its bag (the same bag the commit writes to the node
// tree): the whole objects row (inserted or replaced), props, acl, relations it holds, and its
// ancestry, rebuilt for it and all its descendants when its parent chain changed (or it is new);
// then the view sets of the objects whose ancestry changed, or of everything below it when the
// view grants on it changed.
// Call inside the commit's transaction once per written object; objects of one commit may come
// in any order.
HRESULT WriteQueryCopy(sqlite3* db, LONG id, IPropBag* bag);

// Removes object id from the query copy: its objects row, props, ancestry, acl and the
// relations it holds (its documents, its group memberships), and gives what still lies below it
// its view set again; the node tree rows are the caller's. Inside the transaction.
HRESULT DeleteQueryCopy(sqlite3* db, LONG id);

}  // namespace repository
