// Who may see an object, kept beside it so that a query tests it from the object's row alone.
// Internal to the repository.
//
// An object's viewers are the principals granted right 3 (view) on the object or on one of its
// ancestors (`ancestry` joined with `acl`). Objects with the same viewers share a view set:
//   view_sets         (id, members): members the viewers' IDs ascending, as "1,60"; id > 0
//   view_set_members  (principal_id, set_id): one row per viewer of each set
//   objects.view_set  the object's set; 0 when nobody is granted view on it
//   objects.view_key  view_set * 4 + table_kind: the set and the view (VY_...) in one number
// A user then sees an object when it is an administrator, owns it, or one of its principals is a
// member of the object's set: one look-up per object, wherever its grants come from. A query
// finds the view keys of the user's sets in the tables it asks for once, so that a count of a
// folder reads only the index entries of those keys (objects_parent_view).
//
// The copy keeps view_set current in the commit's transaction: whenever an object's ancestry or
// the view grants on an object change, the objects below are given their sets again. Sets that
// no object uses any more stay (they are few: one per distinct group of viewers).
#pragma once
#include <string>
#include <vector>

#include "com/hresult.h"
#include "com/wintypes.h"

struct sqlite3;

namespace repository {

// view_key = view_set * kViewKeyKinds + table_kind.
inline constexpr int kViewKeyKinds = 4;

// The SQL (for the query language) of the view keys that the principals may see in the tables
// given: both are bound by the statement as JSON arrays of IDs, at the parameters named.
std::string ViewKeysSql(const char* tablesParam, const char* principalsParam);
// The same for the view sets, in any table.
std::string ViewSetsSql(const char* principalsParam);

// The principals granted view on the object itself (not above it), ascending.
HRESULT ReadOwnViewers(sqlite3* db, LONG id, std::vector<LONG>& principals);

// Gives each object its view set from its ancestry and the grants now stored.
HRESULT RefreshViewSets(sqlite3* db, const std::vector<LONG>& ids);
// The same for the object and everything below it (its ancestry rows say what is below).
HRESULT RefreshViewSetsBelow(sqlite3* db, LONG id);
// The same for every object (an upgraded store).
HRESULT RefreshAllViewSets(sqlite3* db);

}  // namespace repository
