// The rights engine over the query copy (queryschema.h).
//
// Grants live in `acl` (object, principal, right); there are no denies. A grant applies to the
// object and everything below it (ancestry), to the principal and, for a group, to its members
// through nested groups (cycles end the walk). Every user is implicitly in group 1 (Everyone).
// User 12 and every member of group 2 (directly or through nested groups) hold every right;
// principal 1 never does, even when listed in group 2. An owner-form right (0x20000000 + r) is
// granted like any right and counts only for the object's owner (QO_OWNERID). The owner of an
// object always sees it (right 3), as the queries do.
#pragma once
#include <vector>

#include "com/hresult.h"
#include "com/wintypes.h"
#include "repository/accessrights.h"

struct sqlite3;

namespace repository {

// A logged-on user as queries and right checks see it.
struct QueryUser {
    LONG userId = 0;
    bool allRights = false;       // 12, or a member of group 2 (nested)
    std::vector<LONG> principals;  // the user, every group it is in (nested), Everyone (1)
};

// Resolves the user's groups from the query copy. An ID without an object still resolves (to
// itself and Everyone).
HRESULT ResolveUser(sqlite3* db, LONG userId, QueryUser& user);

// Whether the user holds right (plain or owner form) on the stored object. An object that is
// not stored answers false (S_OK). A failure of the database answers its HRESULT.
HRESULT HasRight(sqlite3* db, const QueryUser& user, LONG objectId, LONG right, bool& granted);

// The same for an object not committed yet: the rights are those on its parent folder (parent
// 0: the top folder 23) and the user counts as the object's owner.
HRESULT HasRightOnNew(sqlite3* db, const QueryUser& user, LONG parentId, LONG right, bool& granted);

}  // namespace repository
