// The rights engine: grants down the folder tree and through nested groups, administrators,
// owner forms, and what a user's queries match and count.
#include <gtest/gtest.h>

#include <algorithm>

#include "querylang_fixture.h"

namespace {

using querytest::CommittedObject;
using repository::HasRight;
using repository::HasRightOnNew;
using repository::kOwnerRight;
using repository::QueryUser;
using repository::ResolveUser;

constexpr char16_t kUser[] = u"KorvaneEnterprise.User";
constexpr char16_t kGroup[] = u"KorvaneEnterprise.UserGroup";
constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";
constexpr char16_t kReport[] = u"KorvaneEnterprise.Report";

// Fixture over a small store of groups and users with their memberships, folders 22, 23 and 200
// with reports under 200, and two calendars in folder 22, which is marked as a system object; each
// test resolves a user and asks about rights or runs queries as that user.
class Rights : public querytest::QueryStoreTest {
protected:
    void SetUp() override {
        QueryStoreTest::SetUp();
        // In each entry the sixth field lists the groups the object belongs to and the eighth the
        // grants as principal and right pairs, so Ring A and Ring B belong to each other and 206
        // is granted only to Ring B.
        PutAll({
            {1, 20, kGroup, u"Everyone", {}, {2}},  // listed in the administrators: still no administrator
            {2, 20, kGroup, u"Administrators"},
            {33, 20, kGroup, u"Calendar Editors", {}, {34}},
            {34, 20, kGroup, u"Report Schedulers"},
            {35, 20, kGroup, u"Helpdesk", {}, {2}},
            {50, 20, kGroup, u"Ring A", {}, {51}},
            {51, 20, kGroup, u"Ring B", {}, {50}},
            {12, 19, kUser, u"Administrator"},
            {30, 19, kUser, u"editor", {}, {33}},
            {31, 19, kUser, u"reader"},
            {36, 19, kUser, u"helpdesk", {}, {35}},
            {37, 19, kUser, u"ring member", {}, {50}},
            {22, 0, u"KorvaneEnterprise.Folder", u"Calendars", {{u"QO_SYSTEM_OBJECT", CComVariant(true)}}, {}, {},
             {{1, 3}, {1, kOwnerRight + 6}, {33, 1}, {33, 6}}},
            {23, 0, kFolder, u"Root Folder"},
            {200, 0, kFolder, u"Projects", {}, {}, {}, {{34, 21}}},
            {201, 200, kReport, u"one", {}, {}, {}, {{1, 3}}},
            {202, 200, kReport, u"two"},
            {203, 200, kReport, u"three", {}, {}, {}, {{34, 3}}},  // reaches the editor through 33 in 34
            {204, 200, kReport, u"four", {}, {}, {}, {{31, 3}}},
            {205, 200, kReport, u"five", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
            {206, 205, kReport, u"below five", {}, {}, {}, {{51, 3}}},
            {110, 22, u"KorvaneEnterprise.Calendar", u"Business days", {{u"QO_OWNERID", CComVariant(LONG(12))}}},
            {111, 22, u"KorvaneEnterprise.Calendar", u"Team rota", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        });
    }

    // EXPECT rather than ASSERT: a failed resolve is recorded, but the default QueryUser is still
    // returned, so the calling test goes on.
    QueryUser User(LONG id) {
        QueryUser user;
        EXPECT_EQ(ResolveUser(db, id, user), S_OK);
        return user;
    }
    // granted starts false, so a failing HasRight both records a failure and reads as a denial.
    bool Has(LONG userId, LONG objectId, LONG right) {
        bool granted = false;
        EXPECT_EQ(HasRight(db, User(userId), objectId, right, granted), S_OK);
        return granted;
    }
};

// Principals come back sorted, and each user asked here, even the unknown 999, gets 1 and 2; 30
// reaches 34 through 33, but holding 2 only through Everyone does not make it an administrator.
TEST_F(Rights, PrincipalsFollowNestedGroupsAndEndInACycle) {
    EXPECT_EQ(User(30).principals, (std::vector<LONG>{1, 2, 30, 33, 34}));  // 2 through Everyone only
    EXPECT_FALSE(User(30).allRights);
    // 37 is in Ring A, Ring A is in Ring B and Ring B is in Ring A; the cycle is walked once, and
    // each group is listed a single time.
    EXPECT_EQ(User(37).principals, (std::vector<LONG>{1, 2, 37, 50, 51}));
    EXPECT_TRUE(User(36).allRights) << "helpdesk is an administrator through Helpdesk in Administrators";
    EXPECT_TRUE(User(12).allRights);
    EXPECT_FALSE(User(1).allRights);
    EXPECT_FALSE(User(31).allRights);
    EXPECT_EQ(User(999).principals, (std::vector<LONG>{1, 2, 999})) << "an unknown user is only itself";
}

// kOwnerRight + 6 is the owner form of right 6, which Everyone holds on folder 22; it applies to
// calendar 111 only for its owner 30.
TEST_F(Rights, GrantsReachDownTheTreeOwnerFormsOnlyTheOwner) {
    const struct {
        LONG user, object, right;
        bool granted;
    } cases[] = {
        {30, 203, 3, true},    // through Calendar Editors in Report Schedulers
        {31, 203, 3, false},
        {31, 204, 3, true},    // a grant to the user itself
        {30, 202, 3, false},
        {30, 205, 3, true},    // the owner sees its object
        {31, 205, 3, false},
        {37, 206, 3, true},    // through the group ring
        {30, 201, 21, true},   // granted on the folder above
        {31, 201, 21, false},
        {30, 111, kOwnerRight + 6, true},   // Everyone's owner form, for the owner
        {31, 111, kOwnerRight + 6, false},  // not the owner
        {30, 110, kOwnerRight + 6, false},
        {30, 110, 6, true},    // Calendar Editors may edit every calendar
        {31, 110, 6, false},
        {31, 111, 6, false},
        {36, 202, 7, true},    // administrator through nesting
        {12, 202, 62, true},
        {1, 202, 3, false},    // Everyone holds only what is granted
        {12, 999, 3, false},   // an object that is not stored
    };
    // The trace names the user, object and right, so a failing row of the table can be found.
    for (const auto& c : cases) {
        SCOPED_TRACE("user " + std::to_string(c.user) + " object " + std::to_string(c.object) + " right " +
                     std::to_string(c.right));
        EXPECT_EQ(Has(c.user, c.object, c.right), c.granted);
    }
}

// HasRightOnNew reads the parent folder's grants as if the user owned the new object: 31 lacks
// right 1 on 22 but gets the owner form through Everyone's kOwnerRight + 6 there.
TEST_F(Rights, ANewObjectHasTheRightsOfItsFolderWithTheUserAsOwner) {
    bool granted = false;
    ASSERT_EQ(HasRightOnNew(db, User(30), 22, 1, granted), S_OK);
    EXPECT_TRUE(granted);
    ASSERT_EQ(HasRightOnNew(db, User(31), 22, 1, granted), S_OK);
    EXPECT_FALSE(granted);
    ASSERT_EQ(HasRightOnNew(db, User(31), 22, kOwnerRight + 6, granted), S_OK);
    EXPECT_TRUE(granted);
    ASSERT_EQ(HasRightOnNew(db, User(31), 0, 1, granted), S_OK);
    EXPECT_FALSE(granted) << "parent 0 asks the top folder, which grants nothing here";
    ASSERT_EQ(HasRightOnNew(db, User(31), 777, 3, granted), S_OK);
    EXPECT_FALSE(granted) << "a folder that is not stored";
}

// Counts ignore TOP: the editor gets the first two of its three visible children of 200, and the
// right 21 given to 34 on folder 200 does not make 202 visible.
TEST_F(Rights, QueriesMatchAndCountOnlyWhatTheUserSees) {
    const QueryUser editor = User(30), reader = User(31), helpdesk = User(36);
    LONG count = 0;
    EXPECT_EQ(Ids(u"SELECT TOP 2 QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 200", &editor, 1000, &count),
              (std::vector<LONG>{201, 203}));
    EXPECT_EQ(count, 3) << "one, three and five";
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 200", &reader, 1000, &count),
              (std::vector<LONG>{201, 204}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 200", &helpdesk, 1000, &count).size(), 6u);
    // The reader sees both calendars through the right 3 given to Everyone on folder 22.
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 22", &reader), (std::vector<LONG>{110, 111}));
    // A COUNT query counts only what the reader may see below 200: 201 and 204, since 206 is
    // granted only to Ring B.
    repository::QueryResult counted;
    ASSERT_EQ(repository::RunQuery(db, u"SELECT COUNT(QO_ID) FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 200", &reader,
                                   1000, counted),
              S_OK);
    ASSERT_EQ(counted.ResultCount(db, count), S_OK);
    EXPECT_EQ(count, 2);
}

// The count beside an answer cut at any batch limit is what the whole answer holds: objects seen
// through a grant, owned, or both (once), and an owned object of another table not at all; before
// and beyond a name, with a tie on it.
TEST_F(Rights, TheCountOfACutAnswerIsWhatTheWholeAnswerHolds) {
    // 303 is both owned by 30 and granted to 34, 303 and 304 share the name c, and 307 is a
    // calendar owned by 30, outside VY_INFOOBJECTS.
    PutAll({
        {300, 0, kFolder, u"Shared"},
        {301, 300, kReport, u"a", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        {302, 300, kReport, u"b", {}, {}, {}, {{34, 3}}},
        {303, 300, kReport, u"c", {{u"QO_OWNERID", CComVariant(LONG(30))}}, {}, {}, {{34, 3}}},
        {304, 300, kReport, u"c", {}, {}, {}, {{1, 3}}},
        {305, 300, kReport, u"d"},
        {306, 300, kReport, u"e", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        {307, 300, u"KorvaneEnterprise.Calendar", u"e", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        {308, 300, kReport, u"f", {{u"QO_OWNERID", CComVariant(LONG(31))}}},
    });
    const std::u16string folder = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 300";
    // Keyset start at name c and ID 304 inclusive, so 303, with the same name and a lower ID,
    // falls before it.
    const std::u16string beyond =
        u" AND (QO_NAME > 'c' OR (QO_NAME = 'c' AND (QO_ID >= '304'))) ORDER BY QO_NAME, QO_ID";
    // Two tables and no ORDER BY; here the calendar 307 counts for its owner.
    const std::u16string both =
        u"SELECT QO_ID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS WHERE QO_PARENTID = 300 AND QO_NAME > 'b'";
    const struct {
        LONG user;
        std::u16string query;
        std::vector<LONG> ids;
    } cases[] = {
        {30, folder + u" ORDER BY QO_NAME, QO_ID", {301, 302, 303, 304, 306}},
        {31, folder + u" ORDER BY QO_NAME, QO_ID", {304, 308}},
        {12, folder + u" ORDER BY QO_NAME, QO_ID", {301, 302, 303, 304, 305, 306, 308}},
        {30, folder + beyond, {304, 306}},
        {31, folder + beyond, {304, 308}},
        {12, folder + beyond, {304, 305, 306, 308}},
        {30, both, {303, 304, 306, 307}},
        {31, both, {304, 308}},
        {12, both, {303, 304, 305, 306, 307, 308}},
    };
    for (const auto& c : cases) {
        const QueryUser user = User(c.user);
        // Batches of 1, 2 and 3 cut most answers: for user 30 on the folder, batch 2 gives 301 and
        // 302 while the count stays 5.
        for (int batch : {1, 2, 3, 1000}) {
            SCOPED_TRACE("user " + std::to_string(c.user) + ", batch " + std::to_string(batch) + ": " +
                         MorLib400::Utf16ToUtf8(c.query));
            // Starts at -1 so that a count never written fails the check.
            LONG count = -1;
            const std::vector<LONG> ids = Ids(c.query, &user, batch, &count);
            EXPECT_EQ(ids, std::vector<LONG>(c.ids.begin(), c.ids.begin() + std::min<size_t>(c.ids.size(), batch)));
            EXPECT_EQ(count, LONG(c.ids.size()));
        }
    }
}

}  // namespace
