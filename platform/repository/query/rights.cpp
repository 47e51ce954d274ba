/*
 * Answers right checks against the query copy. ResolveUser builds a QueryUser once by walking
 * group memberships, and HasRight and HasRightOnNew then take that user, read the object's owner
 * or its folder, and hand to Check. Check settles what it can without the store (all rights,
 * owner-only forms, an owner's view) and otherwise asks Granted for a grant on the object or an
 * ancestor to any of the user's principals. Every statement is taken from the connection's kept
 * ones, so repeated checks do not prepare the SQL again.
 */
#include "repository/query/rights.h"

#include <algorithm>

#include "repository/query/queryschema.h"
#include "repository/query/querysql.h"

namespace repository {

using querysql::SqlFailure;
using querysql::Statement;

namespace {

constexpr LONG kTopFolderId = 23;

// The principal and every group it is in through nested groups; a membership that leads back
// to a group already reached ends there. Group 1 is only followed when `throughEveryone`.
HRESULT GroupClosure(sqlite3* db, const std::vector<LONG>& start, bool throughEveryone, std::vector<LONG>& out) {
    out.clear();
    // UNION, not UNION ALL, drops ids already reached, so a cycle ends: start [5], 5 in 7, 7 in 5
    // gives 5 and 7 once each. With ?3 false the walk does not go on from id 1.
    Statement walk(db,
                   "WITH RECURSIVE reached(id) AS ("
                   " SELECT value FROM json_each(?1)"
                   " UNION SELECT r.parent_id FROM relations r JOIN reached ON r.child_id = reached.id"
                   " WHERE r.relation = ?2 AND (?3 OR reached.id <> 1))"
                   " SELECT id FROM reached ORDER BY id",
                   querysql::Prepared::Kept);
    if (!walk || !walk.BindText(1, querysql::JsonIntegers(start)) || !walk.BindText(2, kRelationGroupMember) ||
        !walk.BindInt(3, throughEveryone ? 1 : 0))
        return SqlFailure(db, "Cannot read the user groups");
    // Step makes a failed read again only before the first row; a failure after rows were given is
    // reported.
    int rc;
    while ((rc = walk.Step()) == SQLITE_ROW) out.push_back(LONG(walk.Int(0)));
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the user groups");
    return S_OK;
}

// Whether a grant of right to one of the principals lies on the object or above it.
HRESULT Granted(sqlite3* db, const QueryUser& user, LONG objectId, LONG right, bool& granted) {
    Statement find(db,
                   "SELECT 1 FROM ancestry a JOIN acl g ON g.object_id = a.ancestor_id"
                   " WHERE a.object_id = ?1 AND g.right_id = ?2"
                   " AND g.principal_id IN (SELECT value FROM json_each(?3)) LIMIT 1",
                   querysql::Prepared::Kept);
    if (!find || !find.BindInt(1, objectId) || !find.BindInt(2, right) ||
        !find.BindText(3, querysql::JsonIntegers(user.principals)))
        return SqlFailure(db, "Cannot read the rights");
    // With LIMIT 1 one step decides: a row is a grant, done is none.
    const int rc = find.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the rights");
    granted = rc == SQLITE_ROW;
    return S_OK;
}

// The right check once the object's ownership is known.
HRESULT Check(sqlite3* db, const QueryUser& user, LONG objectId, bool owner, LONG right, bool& granted) {
    granted = false;
    if (user.allRights) return granted = true, S_OK;
    // The owner bit together with some right, not the bit alone; for a non-owner such a right is
    // refused without reading the grants.
    const bool ownerForm = (right & kOwnerRight) != 0 && right != kOwnerRight;
    if (ownerForm && !owner) return S_OK;
    // An owner's view needs no grant, which matches what the queries show.
    if (right == kRightView && owner) return granted = true, S_OK;
    return Granted(db, user, objectId, right, granted);
}

}  // namespace

HRESULT ResolveUser(sqlite3* db, LONG userId, QueryUser& user) {
    user = QueryUser{};
    user.userId = userId;
    std::vector<LONG> own;
    // Group 1 is not followed here, so groups that Everyone is in give no user all rights.
    HRESULT hr = GroupClosure(db, {userId}, false, own);
    if (FAILED(hr)) return hr;
    user.allRights = userId == kPrincipalAdministrator ||
                     (userId != kPrincipalEveryone &&
                      std::any_of(own.begin(), own.end(), [](LONG p) {
                          return p == kPrincipalAdministrators || p == kPrincipalAdministrator;
                      }));
    // Every user is in Everyone, and so in the groups Everyone is in.
    return GroupClosure(db, {userId, kPrincipalEveryone}, true, user.principals);
}

HRESULT HasRight(sqlite3* db, const QueryUser& user, LONG objectId, LONG right, bool& granted) {
    granted = false;
    Statement owner(db, "SELECT owner_id FROM objects WHERE id = ?1", querysql::Prepared::Kept);
    if (!owner || !owner.BindInt(1, objectId)) return SqlFailure(db, "Cannot read the rights");
    const int rc = owner.Step();
    if (rc == SQLITE_DONE) return S_OK;  // not stored: nothing is granted on it
    if (rc != SQLITE_ROW) return SqlFailure(db, "Cannot read the rights");
    // A null owner matches no user, so such an object has no owner.
    const bool isOwner = !owner.IsNull(0) && owner.Int(0) == user.userId;
    return Check(db, user, objectId, isOwner, right, granted);
}

HRESULT HasRightOnNew(sqlite3* db, const QueryUser& user, LONG parentId, LONG right, bool& granted) {
    granted = false;
    const LONG folder = parentId == 0 ? kTopFolderId : parentId;
    Statement exists(db, "SELECT 1 FROM objects WHERE id = ?1", querysql::Prepared::Kept);
    if (!exists || !exists.BindInt(1, folder)) return SqlFailure(db, "Cannot read the rights");
    const int rc = exists.Step();
    // A folder that is not stored grants nothing, with S_OK.
    if (rc == SQLITE_DONE) return S_OK;
    if (rc != SQLITE_ROW) return SqlFailure(db, "Cannot read the rights");
    // The user counts as the owner of the object still to be made.
    return Check(db, user, folder, true, right, granted);
}

}  // namespace repository
