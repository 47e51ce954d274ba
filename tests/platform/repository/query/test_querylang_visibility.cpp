// What a user's queries match and count, on random folder trees, grants and nested groups that
// change commit by commit: always what the rule over ancestry and grants gives (the oracle below,
// evaluated row by row), and again after a store whose view sets are missing is upgraded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "querylang_fixture.h"

namespace {

using querytest::CommittedObject;
using repository::QueryUser;

constexpr LONG kFirstUser = 1000, kUsers = 5, kFirstGroup = 900, kGroups = 6, kFirstObject = 2000;
constexpr LONG kTop = 23;

const char16_t* const kKinds[] = {u"KorvaneEnterprise.Folder", u"KorvaneEnterprise.Report",
                                  u"KorvaneEnterprise.Calendar", u"KorvaneEnterprise.Universe"};

// The rule: the owner sees its object, and so does every principal granted right 3 on the object
// or on one of its ancestors.
std::vector<LONG> OracleVisible(sqlite3* db, const QueryUser& user, int tableKindMask, LONG parent) {
    repository::querysql::Statement read(
        db,
        "SELECT o.id FROM objects o WHERE ((?4 >> o.table_kind) & 1) AND (?5 < 0 OR o.parent_id = ?5) AND"
        " (?3 OR o.owner_id = ?1 OR EXISTS (SELECT 1 FROM ancestry x JOIN acl g ON g.object_id = x.ancestor_id"
        " WHERE x.object_id = o.id AND g.right_id = 3 AND g.principal_id IN (SELECT value FROM json_each(?2))))"
        " ORDER BY o.id");
    std::vector<LONG> ids;
    EXPECT_TRUE(read && read.BindInt(1, user.userId) &&
                read.BindText(2, repository::querysql::JsonIntegers(user.principals)) &&
                read.BindInt(3, user.allRights ? 1 : 0) && read.BindInt(4, tableKindMask) && read.BindInt(5, parent));
    while (read.Step() == SQLITE_ROW) ids.push_back(LONG(read.Int(0)));
    return ids;
}

class RandomVisibility : public querytest::QueryStoreTest {
protected:
    std::mt19937 random{0};
    std::vector<CommittedObject> objects;  // as last written, by index id - kFirstObject
    std::set<LONG> deleted;

    LONG Pick(LONG low, LONG high) { return std::uniform_int_distribution<LONG>(low, high)(random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    LONG AnyPrincipal() {
        const LONG which = Pick(0, kUsers + kGroups);
        if (which == 0) return 1;  // Everyone
        return which <= kUsers ? kFirstUser + which - 1 : kFirstGroup + which - kUsers - 1;
    }

    CommittedObject::Grants RandomGrants() {
        CommittedObject::Grants grants;
        for (LONG n = Pick(0, 2); n > 0; --n)
            grants.push_back({AnyPrincipal(), Chance(70) ? 3 : Chance(50) ? 6 : repository::kOwnerRight + 3});
        return grants;
    }

    // A parent among the objects before it, the top, none, or one not stored (yet).
    LONG RandomParent(LONG id) {
        const int roll = int(Pick(1, 100));
        if (roll <= 15) return 0;
        if (roll <= 20) return kTop;
        if (roll <= 23) return kFirstObject + 500;  // never stored
        if (id == kFirstObject) return 0;
        return Pick(kFirstObject, id - 1);
    }

    CommittedObject RandomObject(LONG id) {
        CommittedObject::Props props;
        if (Chance(30)) props.push_back({u"QO_OWNERID", CComVariant(kFirstUser + Pick(0, kUsers - 1))});
        return CommittedObject(id, RandomParent(id), kKinds[Pick(0, 3)], u"object " + MorLib400::Utf8ToUtf16(std::to_string(id)),
                          props, {}, {}, RandomGrants());
    }

    // Groups nested at random (cycles included) and users in some of them.
    void WritePrincipals() {
        std::vector<CommittedObject> principals;
        for (LONG g = 0; g < kGroups; ++g) {
            CommittedObject::Ids in;
            if (Chance(50)) in.push_back(kFirstGroup + Pick(0, kGroups - 1));
            principals.push_back({kFirstGroup + g, 20, u"KorvaneEnterprise.UserGroup", u"group", {}, in});
        }
        for (LONG u = 0; u < kUsers; ++u) {
            CommittedObject::Ids in;
            for (LONG n = Pick(0, 2); n > 0; --n) in.push_back(kFirstGroup + Pick(0, kGroups - 1));
            principals.push_back({kFirstUser + u, 19, u"KorvaneEnterprise.User", u"user", {}, in});
        }
        principals.push_back({kTop, 0, kKinds[0], u"Root Folder", {}, {}, {}, RandomGrants()});
        PutAll(principals);
    }

    void CheckEveryUser(const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<QueryUser> users;
        for (LONG u = 0; u < kUsers; ++u) {
            QueryUser user;
            ASSERT_EQ(repository::ResolveUser(db, kFirstUser + u, user), S_OK);
            users.push_back(user);
        }
        users.push_back(QueryUser{kFirstUser, true, {1, kFirstUser}});  // an administrator
        const struct {
            const char16_t* tables;
            int mask;
        } views[] = {{u"VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS", 7}, {u"VY_INFOOBJECTS", 1},
                     {u"VY_SYSTEMOBJECTS, VY_APPOBJECTS", 6}};
        const LONG folders[] = {-1, kFirstObject, kFirstObject + Pick(1, LONG(objects.size()) - 1), kTop};
        for (const QueryUser& user : users)
            for (const auto& view : views)
                for (LONG folder : folders) {
                    std::u16string text = u"SELECT QO_ID FROM " + std::u16string(view.tables);
                    if (folder >= 0) text += u" WHERE QO_PARENTID = " + MorLib400::Utf8ToUtf16(std::to_string(folder));
                    text += u" ORDER BY QO_ID";
                    SCOPED_TRACE("user " + std::to_string(user.userId) + (user.allRights ? " (all rights): " : ": ") +
                                 MorLib400::Utf16ToUtf8(text));
                    LONG count = -1;
                    const std::vector<LONG> expected = OracleVisible(db, user, view.mask, folder);
                    EXPECT_EQ(Ids(text, &user, 10000, &count), expected);
                    EXPECT_EQ(count, LONG(expected.size()));
                }
    }

    void Build(unsigned seed, LONG count) {
        random.seed(seed);
        WritePrincipals();
        objects.clear();
        deleted.clear();
        for (LONG id = kFirstObject; id < kFirstObject + count; ++id) objects.push_back(RandomObject(id));
        // Written in a random order, as one commit may hand them over: children before parents.
        std::vector<CommittedObject> shuffled = objects;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        PutAll(shuffled);
    }

    // One commit of a few changes: moves, new grants, new owners, deletions.
    void Change() {
        ASSERT_TRUE(repository::querysql::Exec(db, "BEGIN"));
        for (int n = int(Pick(1, 4)); n > 0; --n) {
            CommittedObject& o = objects[size_t(Pick(0, LONG(objects.size()) - 1))];
            if (deleted.count(o.id)) continue;
            const int roll = int(Pick(1, 100));
            if (roll <= 35) {
                o.parent = RandomParent(o.id);
            } else if (roll <= 75) {
                o.grants = RandomGrants();
            } else if (roll <= 90) {
                o.props = {{u"QO_OWNERID", CComVariant(kFirstUser + Pick(0, kUsers - 1))}};
            } else {
                ASSERT_EQ(repository::DeleteQueryCopy(db, o.id), S_OK);
                deleted.insert(o.id);
                continue;
            }
            Put(o);
        }
        if (Chance(20)) {  // the grants on the top of the folder tree
            Put({kTop, 0, kKinds[0], u"Root Folder", {}, {}, {}, RandomGrants()});
        }
        ASSERT_TRUE(repository::querysql::Exec(db, "COMMIT"));
    }
};

TEST_F(RandomVisibility, QueriesSeeAndCountWhatTheRuleOverAncestryAndGrantsGives) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Build(seed, 40);
        CheckEveryUser("as written");
        for (int step = 1; step <= 8; ++step) {
            Change();
            CheckEveryUser("after change " + std::to_string(step));
            if (HasFailure()) return;
        }
        // Another tree in the same store: the first one's objects go.
        for (const CommittedObject& o : objects) {
            if (!deleted.count(o.id)) {
                ASSERT_EQ(repository::DeleteQueryCopy(db, o.id), S_OK);
            }
        }
    }
}

TEST_F(RandomVisibility, AStoreWithoutViewSetsGetsThemWhenItIsOpened) {
    char pattern[] = "/tmp/visibilityXXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string dir = pattern, path = dir + "/repository.db";
    repository::CloseQueryDatabase(db);
    ASSERT_EQ(repository::OpenQueryDatabase(path, &db), S_OK);
    Build(77, 40);
    // The copy as the schema before view sets left it.
    ASSERT_TRUE(repository::querysql::Exec(
        db, "UPDATE objects SET view_set = 0, view_key = table_kind; DELETE FROM view_sets;"
            "DELETE FROM view_set_members; PRAGMA user_version = 1;"));
    repository::CloseQueryDatabase(db);
    ASSERT_EQ(repository::OpenQueryDatabase(path, &db), S_OK);
    CheckEveryUser("upgraded");
    repository::CloseQueryDatabase(db);
    db = nullptr;
    std::remove(path.c_str());
    rmdir(dir.c_str());
    ASSERT_EQ(repository::OpenQueryDatabase(":memory:", &db), S_OK);  // for TearDown
}

}  // namespace
