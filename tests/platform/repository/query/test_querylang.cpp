// The query language over the query copy: every query shape the pages send, with the objects
// it must answer in order; the typing, collation, LIKE and IN rules; syntax errors.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "querylang_fixture.h"
#include "test_support.h"

namespace {

using querytest::CommittedObject;
using repository::QueryResult;
using testsupport::ErrorText;

// The ProgID of the plain folders.
constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";

// Objects of every view: system folders and principals, folders, categories, documents, an
// instance, calendars, servers, destination and application objects.
std::vector<CommittedObject> TableObjects() {
    // VT_BOOL values; the auditing case below shows true is found as 1.
    const CComVariant yes(true), no(false);
    // The list is not in ID order, yet answers without ORDER BY still come ascending by ID.
    // QO_SYSTEM_OBJECT and QO_APP_OBJECT keep 22, 27, 29 and 99 out of VY_INFOOBJECTS: of the nine
    // objects with parent 0, only 18, 23, 45, 47 and 100 are found there.
    return {
        {2, 20, u"KorvaneEnterprise.UserGroup", u"Administrators"},
        {12, 19, u"KorvaneEnterprise.User", u"Administrator", {}, {2}},
        {30, 19, u"KorvaneEnterprise.User", u"editor", {}, {33}},
        {33, 20, u"KorvaneEnterprise.UserGroup", u"Calendar Editors"},
        {18, 0, kFolder, u"Favorites"},
        {22, 0, kFolder, u"Calendars", {{u"QO_SYSTEM_OBJECT", yes}}},
        {23, 0, kFolder, u"Root Folder"},
        {27, 0, kFolder, u"Plug-ins", {{u"QO_SYSTEM_OBJECT", yes}}},
        {29, 0, kFolder, u"Destinations", {{u"QO_SYSTEM_OBJECT", yes}}},
        {45, 0, kFolder, u"Categories"},
        {47, 0, kFolder, u"Personal Categories"},
        {99, 0, kFolder, u"Universes", {{u"QO_APP_OBJECT", yes}}},
        {60, 27, u"KorvaneEnterprise.CalendarPlugin", u"Calendar plug-in",
         {{u"QO_SYSTEM_OBJECT", yes}, {u"QO_PLUGIN_ROOTFOLDER_CUIDS", CComVariant(u"AbC")}}},
        {61, 29, u"KorvaneEnterprise.Smtp", u"Email"},
        {62, 99, u"KorvaneEnterprise.Pruvel", u"Sales universe", {{u"QO_SEARCH_THRESHOLD", CComVariant(LONG(50))}}},
        {70, 45, u"KorvaneEnterprise.Category", u"Alpha", {}, {}, {105}},
        {71, 70, u"KorvaneEnterprise.Category", u"beta", {}, {}, {105, 106}},
        {72, 45, u"KorvaneEnterprise.Category", u"Gamma", {}, {}, {106}},
        {73, 47, u"KorvaneEnterprise.PersonalCategory", u"Mine", {}, {}, {105}},
        {100, 0, kFolder, u"Sales"},
        {101, 100, kFolder, u"Reports 2008"},
        {102, 18, u"KorvaneEnterprise.FavoritesFolder", u"finance", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        {105, 101, u"KorvaneEnterprise.Report", u"a_b report", {{u"QO_RATING", CComVariant(LONG(5))}}},
        {106, 101, u"KorvaneEnterprise.Report", u"axb report"},
        {107, 101, u"KorvaneEnterprise.Excel", u"Q3 numbers", {{u"QO_RATING", CComVariant(LONG(42))}}},
        {108, 105, u"KorvaneEnterprise.Report", u"a_b report", {{u"QO_INSTANCE", yes}}},
        {110, 22, u"KorvaneEnterprise.Calendar", u"Business days 2008"},
        {111, 22, u"KorvaneEnterprise.Calendar", u"team rota", {{u"QO_OWNERID", CComVariant(LONG(30))}}},
        {112, 22, u"KorvaneEnterprise.Calendar", u"Empty calendar"},
        {113, 21, u"KorvaneEnterprise.Event", u"Month end"},
        {114, 16, u"KorvaneEnterprise.Server", u"Audit server",
         {{u"QO_OBTYPE", CComVariant(LONG(16))}, {u"QO_IS_AUDITING", yes}, {u"QO_SERVER_KIND", CComVariant(u"molv")}}},
        {115, 17, u"KorvaneEnterprise.ServerGroup", u"Night group"},
        {116, 16, u"KorvaneEnterprise.Server", u"Other server",
         {{u"QO_OBTYPE", CComVariant(LONG(16))}, {u"QO_IS_AUDITING", no}, {u"QO_SERVER_KIND", CComVariant(u"molv")}}},
    };
}

// One query and its answer, the IDs in the order they must come. A resultCount other than -1 is
// the count ResultCount must give, which TOP does not cut: TOP 2 over five IDs answers {110, 111}
// with a count of 5.
struct ShapeCase {
    const char16_t* query;
    std::vector<LONG> ids;
    LONG resultCount = -1;  // checked when not -1
};

// Writes the table for each test. The base SetUp must run first, because PutAll writes to the db
// it opens.
class QueryShapes : public querytest::QueryStoreTest {
protected:
    void SetUp() override {
        QueryStoreTest::SetUp();
        PutAll(TableObjects());
    }
};

TEST_F(QueryShapes, EveryShapeThePagesSendAnswersItsObjectsInOrder) {
    // The quoted '42' compares as the number 42, so 100 lies above it and the answer is {45, 47,
    // 100}. QO_RATING != 5 leaves out 106, which has no rating. A query selecting columns an
    // object lacks, as QO_TEMPLATE_DAYS for the calendars, still answers that object.
    const ShapeCase cases[] = {
        // user groups of a principal
        {u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=30", {30}},
        // keyset paging on name and ID, forward and backward; equality is exact, so the
        // lower-case seek value lies after "Business days 2008"
        {u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Calendar' AND "
         u"(QO_NAME > 'business days 2008' OR (QO_NAME = 'business days 2008' AND (QO_ID >= '110'))) "
         u"ORDER BY QO_NAME, QO_ID",
         {112, 111}},
        {u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Calendar' AND "
         u"(QO_NAME < 'team rota' OR (QO_NAME = 'team rota' AND (QO_ID < '111'))) ORDER BY QO_NAME DESC, QO_ID DESC",
         {112, 110}},
        {u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.UserGroup' AND "
         u"QO_NAME > '' ORDER BY QO_NAME",
         {2, 33}},
        // quoted IDs compare as numbers: '100' lies above '42'
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 0 AND QO_ID >= '42'", {45, 47, 100}},
        // search conditions
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME='a_b report'", {105, 108}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_RATING != 5", {107}},  // 106 has no rating
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME LIKE '%a\\_b%'", {105, 108}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_NAME NOT LIKE '%a\\_b%'", {106, 107}},
        {u"SELECT QO_SEARCH_THRESHOLD FROM VY_APPOBJECTS WHERE QO_PARENTID=99 AND "
         u"QO_PROGID='KorvaneEnterprise.Pruvel'",
         {62}},
        // folders
        {u"Select QO_ID from VY_INFOOBJECTS where QO_ID = 18", {18}},
        {u"Select QO_NAME, QO_PATH, QO_PROGID, QO_PARENTID from VY_INFOOBJECTS where QO_ID = 101", {101}},
        {u"SELECT TOP 1000 QO_ID, QO_NAME, QO_PROGID from VY_INFOOBJECTS where (QO_PROGID='KorvaneEnterprise.Folder' "
         u"OR QO_PROGID='KorvaneEnterprise.FavoritesFolder') AND QO_PARENTID = 18 AND QO_NAME > 'a' AND "
         u"QO_NAME LIKE '%FIN%' AND QO_ID NOT IN (1,2)  ORDER BY QO_NAME ASC",
         {102}},
        {u"SELECT TOP 1000 QO_ID from VY_INFOOBJECTS where (QO_PROGID='KorvaneEnterprise.Folder' OR "
         u"QO_PROGID='KorvaneEnterprise.FavoritesFolder') AND QO_PARENTID = 18 AND QO_ID NOT IN (102,3) "
         u"ORDER BY QO_NAME",
         {}},
        {u"SELECT TOP 1000 QO_ID from VY_INFOOBJECTS where (QO_PROGID='KorvaneEnterprise.Folder' OR "
         u"QO_PROGID='KorvaneEnterprise.FavoritesFolder') AND QO_PARENTID = 0 ORDER BY QO_NAME DESC",
         {100, 23, 47, 18, 45}},
        {u"Select QO_PROGID from VY_INFOOBJECTS where QO_ID IN (107,105,101) AND QO_ID > 101 ORDER BY QO_ID",
         {105, 107}},
        // breadcrumbs over system, two views and application objects
        {u"SELECT QO_ID, QO_PROGID, QO_PLUGIN_ROOTFOLDER_CUIDS FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 27", {60}},
        {u"SELECT QO_NAME, QO_PARENTID FROM VY_SYSTEMOBJECTS WHERE QO_ID=110", {110}},
        {u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM VY_SYSTEMOBJECTS, vy_infoobjects WHERE QO_ID=101", {101}},
        {u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM VY_SYSTEMOBJECTS, vy_infoobjects WHERE QO_ID IN (110, 101, 62)",
         {101, 110}},
        {u"SELECT QO_NAME, QO_PARENTID FROM VY_APPOBJECTS WHERE QO_ID=99", {99}},
        {u"SELECT QO_ID, QO_NAME, QO_CUID, QO_PARENTID FROM VY_APPOBJECTS WHERE QO_ID=101", {}},
        // auditing servers: a boolean is 1
        {u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_OBTYPE = 16 AND QO_IS_AUDITING = 1 AND QO_SERVER_KIND = 'molv'",
         {114}},
        {u"SELECT QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = 114", {114}},
        // users and groups: "UserGroup" sorts after "User"
        {u"SELECT TOP 1000 QO_ID, QO_NAME, QO_KIND FROM VY_SYSTEMOBJECTS WHERE (QO_KIND = 'User' OR "
         u"QO_KIND = 'UserGroup') ORDER BY QO_KIND DESC, QO_NAME ASC",
         {2, 33, 12, 30}},
        {u"SELECT TOP 1000 QO_ID FROM VY_SYSTEMOBJECTS WHERE (QO_KIND = 'User' OR QO_KIND = 'UserGroup') AND "
         u"(QO_KIND < 'UserGroup' OR (QO_KIND = 'UserGroup' AND QO_NAME > 'Administrators')) "
         u"ORDER BY QO_KIND DESC, QO_NAME",
         {33, 12, 30}},
        {u"SELECT TOP 1000 QO_ID FROM VY_SYSTEMOBJECTS WHERE (QO_KIND = 'User') AND QO_ID NOT IN (12) AND "
         u"QO_NAME LIKE '%dit%' ORDER BY QO_NAME",
         {30}},
        {u"SELECT QO_ID, QO_KIND FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (30,2,12) AND QO_NAME > 'Administrator' "
         u"ORDER BY QO_NAME",
         {2, 30}},
        {u"SELECT TOP 1 QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 20", {2}},
        // name search for a copy: instances are left out
        {u"select QO_NAME, QO_ID from VY_INFOOBJECTS where QO_INSTANCE = 0 AND QO_PARENTID =105 AND "
         u"( QO_NAME LIKE '%a\\_b%' OR QO_NAME LIKE '%zz%')",
         {}},
        {u"select QO_NAME, QO_ID from VY_INFOOBJECTS where QO_INSTANCE = 0 AND QO_PARENTID =101 AND "
         u"( QO_NAME LIKE '%REPORT%' OR QO_NAME LIKE '%q3%') AND QO_ID > 105 ORDER BY QO_ID",
         {106, 107}},
        // favourites of a user
        {u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_PROGID FROM VY_INFOOBJECTS WHERE (QO_PARENTID=18 AND "
         u"QO_OWNERID=30) OR QO_ID = 18",
         {18, 102}},
        {u"SELECT QO_PATH, QO_PROGID FROM VY_INFOOBJECTS WHERE QO_ID=105", {105}},
        {u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_TEMPLATE_DAYS FROM VY_SYSTEMOBJECTS WHERE "
         u"QO_PROGID = 'KorvaneEnterprise.Calendar' AND QO_NAME > '' ORDER BY QO_NAME",
         {110, 112, 111}},
        {u"SELECT QO_ID, QO_NAME, QO_TYPE, QO_FEATURES FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Event' "
         u"AND QO_NAME > '' ORDER BY QO_NAME",
         {113}},
        {u"select QO_ID, QO_PROCESSINFO from VY_INFOOBJECTS where QO_ID = 107", {107}},
        {u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.ServerGroup' AND "
         u"QO_NAME > '' ORDER BY QO_NAME",
         {115}},
        {u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS WHERE "
         u"QO_PARENTID = 29 AND QO_NAME = 'Email'",
         {61}},
        // schedule lists: TOP cuts the answer, not the result count
        {u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = 115", {115}},
        {u"SELECT TOP 2 QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (115,113,114,111,110)", {110, 111}, 5},
        {u"SELECT TOP 2 QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN ()", {}, 0},
        {u"SELECT QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (30,12)", {12, 30}},
        {u"SELECT QO_ID, QO_NAME, QO_RECURRING, QO_SCHEDULE_STATUS, QO_FILES, QO_SCHEDULEINFO, QO_STATUSINFO, "
         u"QO_STARTTIME, QO_ENDTIME, QO_MACHINE_USED, QO_NEXTRUNTIME, QO_OWNER, QO_PROCESSINFO FROM VY_INFOOBJECTS "
         u"WHERE QO_ID = 108",
         {108}},
        {u"SELECT TOP 5 QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (108,105)", {105, 108}},
        // categories holding a document, below a category root
        {u"SELECT TOP 10 QO_ID, QO_PARENTID, QO_NAME, QO_DESCRIPTION, QO_PATH  FROM VY_INFOOBJECTS WHERE PARENTS( "
         u"\"QO_NAME='Category-Document'\", \"QO_ID=105\" ) AND QO_ANCESTOR=45 ORDER BY QO_NAME, QO_ID",
         {70, 71}, 2},
        {u"SELECT TOP 10 QO_ID FROM VY_INFOOBJECTS WHERE PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID=105\" ) "
         u"AND QO_ANCESTOR=45  AND (QO_NAME > 'Alpha' OR (QO_NAME = 'Alpha' AND (QO_ID >= '71'))) "
         u"ORDER BY QO_NAME, QO_ID",
         {71}},
        {u"SELECT TOP 10 QO_ID FROM VY_INFOOBJECTS WHERE PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID=105\" ) "
         u"AND QO_ANCESTOR=45 ORDER BY QO_NAME DESC, QO_ID DESC",
         {71, 70}},
        {u"SELECT TOP 150 QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", "
         u"\"QO_ID=105\") AND QO_ANCESTOR=47",
         {73}},
        {u"SELECT TOP 10 QO_ID, QO_NAME, QO_KIND, QO_PATH FROM VY_INFOOBJECTS WHERE QO_ID IN ( 72,70,71) "
         u"ORDER BY QO_NAME",
         {70, 71, 72}},
        {u"SELECT QO_ID, QO_NAME, QO_KIND FROM VY_INFOOBJECTS WHERE (QO_PARENTID = 45) AND (QO_NAME LIKE '%a%')  AND "
         u"(QO_NAME > 'Alpha')  ORDER BY QO_NAME DESC",
         {72}},
        {u"select QO_DOCUMENTS, QO_KIND from VY_INFOOBJECTS where QO_ID IN (71,70) AND QO_ID > 70", {71}},
    };
    // count starts at -1 and is always fetched through Ids, but it is compared only when the case
    // names one.
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(c.query));
        LONG count = -1;
        // The IDs are compared as whole vectors, so their order counts as much as their presence.
        EXPECT_EQ(Ids(c.query, nullptr, repository::kDefaultQueryBatchLimit, &count), c.ids);
        if (c.resultCount >= 0) {
            EXPECT_EQ(count, c.resultCount);
        }
    }
}

// A COUNT query answers no IDs: it marks the result as a count of QO_ID and gives the number
// through ResultCount. In the first case 105 is held by 70, 71 and 73, and only 70 and 71 lie
// below 45, giving 2. In the second, 106 is held by 71 and 72, both below 45. In the third, 18 and
// 102 match, giving 2 although TOP is 1.
TEST_F(QueryShapes, CountAnswersTheMatchesOfItsTailAndIgnoresTopAndOrder) {
    const std::pair<const char16_t*, LONG> cases[] = {
        {u"SELECT COUNT(QO_ID)  FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=105\") "
         u"AND QO_ANCESTOR=45 ",
         2},
        {u"SELECT COUNT(QO_ID) FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=106\") "
         u"AND QO_ANCESTOR IN (45, 47)",
         2},
        {u"SELECT TOP 1 COUNT(QO_ID) FROM VY_INFOOBJECTS WHERE (QO_PARENTID=18 AND QO_OWNERID=30) OR QO_ID = 18 "
         u"ORDER BY QO_NAME",
         2},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(query));
        QueryResult result;
        // An ASSERT failure here ends the whole test, not just this case.
        ASSERT_EQ(repository::RunQuery(db, query, nullptr, 1000, result), S_OK);
        EXPECT_TRUE(result.isCount);
        EXPECT_EQ(result.countedProperty, u"QO_ID");
        EXPECT_TRUE(result.ids.empty());
        LONG count = -1;
        ASSERT_EQ(result.ResultCount(db, count), S_OK);
        EXPECT_EQ(count, expected);
    }
}

// 'many' is no number, so it meets no rating, and even != answers nothing. IN ('5', 'x', 42) finds
// 105 and 107. QO_SERVER_KIND > 7 compares 'molv' with '7' as text, and 'm' sorts after '7'. 106
// has no rating, so it drops out under NOT IN and NOT LIKE alike. A missing value sorts lowest:
// 106 comes first ascending and last descending.
TEST_F(QueryShapes, TypingMissingValuesAndEmptyLists) {
    const ShapeCase cases[] = {
        // a quoted number meets a number property, a quoted word none
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_RATING = '42'", {107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_RATING = '42.0'", {107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_RATING != 'many'", {}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_RATING IN ('5', 'x', 42)", {105, 107}},
        // a text property compares with a number literal as its decimal text
        {u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_SERVER_KIND > 7", {114, 116}},
        {u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 16", {}},
        // missing: false under every operator, also the negated ones
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_RATING NOT IN (1)", {105, 107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_RATING NOT IN ()", {105, 107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_RATING NOT LIKE 'x%'", {105, 107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_NOTHING <> 'a'", {}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_ID NOT IN ()", {105, 106, 107}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID IN ()", {}},
        // missing values sort first
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 ORDER BY QO_RATING DESC", {107, 105, 106}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 ORDER BY QO_RATING", {106, 105, 107}},
        // keywords, names and tables ignore letter case; blanks around operators are optional
        {u"select top 1 qo_id from vy_infoobjects where qo_parentid=101 and qo_name<>'x' order by qo_name desc", {107}},
        // LIKE: case folded for ASCII only; _ is one character; \ escapes
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME LIKE 'A_B REPORT'", {105, 106, 108}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME LIKE '%\\%%'", {}},
        // an ancestor must be a proper one
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 101", {105, 106, 107, 108}},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 105", {108}},
        // info objects under a root folder have the top folder 23 above them
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 23 AND QO_PARENTID = 45", {70, 72}},
        {u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ANCESTOR = 23", {}},
    };
    // LIKE 'A_B REPORT' also takes 'axb report', the _ standing for the x. QO_ANCESTOR = 105 gives
    // 108 alone, not 105 itself. Only the IDs and their order are checked here, with the default
    // batch limit.
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(c.query));
        EXPECT_EQ(Ids(c.query), c.ids);
    }
}

// Parent 0 holds five info objects: 18, 23, 45, 47 and 100. A batch of 3 answers the first three
// by ID while the count stays 5.
TEST_F(QueryShapes, TheBatchLimitCutsTheAnswerButNotTheResultCount) {
    LONG count = 0;
    EXPECT_EQ(Ids(u"SELECT TOP 10 QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 0", nullptr, 3, &count),
              (std::vector<LONG>{18, 23, 45}));
    EXPECT_EQ(count, 5);
    // TOP 0 answers nothing, yet the count, written again into the same variable, is still 5.
    EXPECT_EQ(Ids(u"SELECT TOP 0 QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 0", nullptr, 3, &count),
              std::vector<LONG>{});
    EXPECT_EQ(count, 5);
}

// Columns count from 1 at the query's first character. In "SELECT QO_ID VY_INFOOBJECTS", SELECT
// and its blank take 1 to 7 and QO_ID and its blank take 8 to 13, so the table name, where FROM
// belongs, starts at 14. The condition after WHERE starts at 40, so the 65th opening parenthesis
// is at 104, one level past the 64 accepted below. Column 65537 is the first character past 64
// KiB.
TEST_F(QueryShapes, MalformedQueriesFailWithTheirColumn) {
    // QO_ANCESTOR is refused at its column, 40, under > and with a quoted '4', though = with a
    // number and IN are accepted elsewhere in this file. A sub-select must name the compared
    // property and a single object by a whole-number QO_ID.
    const struct {
        std::u16string query;
        HRESULT hr;
        std::string message;  // the beginning of the error information
    } cases[] = {
        {u"SELECT QO_ID VY_INFOOBJECTS", REPOSITORY_E_QUERY_SYNTAX, "column 14: FROM was expected"},
        {u"SELECT QO_ID FROM VY_NOTHING", REPOSITORY_E_UNKNOWN_TABLE, "column 19: there is no table VY_NOTHING"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'open", REPOSITORY_E_QUERY_SYNTAX, "column 50:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME LIKE 'a\\'", REPOSITORY_E_QUERY_SYNTAX,
         "column 53: the LIKE pattern ends with an escape character"},
        {u"SELECT TOP 2147483648 QO_ID FROM VY_INFOOBJECTS", REPOSITORY_E_QUERY_SYNTAX, "column 12:"},
        {u"SELECT TOP -1 QO_ID FROM VY_INFOOBJECTS", REPOSITORY_E_QUERY_SYNTAX, "column 12:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR > 4", REPOSITORY_E_QUERY_SYNTAX, "column 40:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = '4'", REPOSITORY_E_QUERY_SYNTAX, "column 40:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 1 ORDER QO_ID", REPOSITORY_E_QUERY_SYNTAX, "column 56: BY was expected"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 1; DROP TABLE objects", REPOSITORY_E_QUERY_SYNTAX,
         "column 49: unexpected character"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 99999999999999999999", REPOSITORY_E_QUERY_SYNTAX,
         "column 48:"},
        // inside PARENTS the column is that of the whole text
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=\")",
         REPOSITORY_E_QUERY_SYNTAX, "column 86:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_KIND='x'\", \"QO_ID=1\")", REPOSITORY_E_QUERY_SYNTAX,
         "column 49:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE " + std::u16string(65, u'(') + u"QO_ID = 1" +
             std::u16string(65, u')'),
         REPOSITORY_E_QUERY_SYNTAX, "column 104: conditions are nested too deeply"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = '" + std::u16string(65536, u'x') + u"'",
         REPOSITORY_E_QUERY_SYNTAX, "column 65537: the query is longer than 64 KiB"},
        // another object's value: of the property compared, the object named by its ID alone
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME > (SELECT QO_KIND FROM VY_INFOOBJECTS WHERE QO_ID = 1)",
         REPOSITORY_E_QUERY_SYNTAX, "column 58: the sub-select must name the property it is compared with, QO_NAME"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_NAME = 'a')",
         REPOSITORY_E_QUERY_SYNTAX, "column 92: the sub-select names its object as QO_ID = n"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = '1')",
         REPOSITORY_E_QUERY_SYNTAX, "column 100: the sub-select names its object by a whole number"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1",
         REPOSITORY_E_QUERY_SYNTAX, "column 101: ')' was expected"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME > (SELECT QO_NAME FROM VY_NOTHING WHERE QO_ID = 1)",
         REPOSITORY_E_UNKNOWN_TABLE, "column 71: there is no table VY_NOTHING"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME IN ((SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1))",
         REPOSITORY_E_QUERY_SYNTAX, "column 52:"},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = (SELECT QO_ANCESTOR FROM VY_INFOOBJECTS WHERE QO_ID = 1)",
         REPOSITORY_E_QUERY_SYNTAX, "column 54:"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 200 characters because one query is over 64 KiB long.
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(c.query.substr(0, 200)));
        testsupport::ResetObservations();
        QueryResult result;
        EXPECT_EQ(repository::RunQuery(db, c.query, nullptr, 1000, result), c.hr);
        const std::string text = ErrorText();
        // Only the beginning of the message is compared, so the message may go on after what the
        // case names. A case giving just the column checks only where the error was found.
        EXPECT_EQ(text.substr(0, c.message.size()), c.message) << text;
    }
}

// Both queries stay just within the limits the malformed cases cross: 64 levels against 65, and a
// text under 64 KiB.
TEST_F(QueryShapes, LimitsThatHoldAreServed) {
    // 64 levels of parentheses, and a 64 KiB text of thousands of terms joined by OR (deeper than
    // SQLite parses a chain of ORs written one after another)
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE " + std::u16string(64, u'(') + u"QO_ID = 18" +
                  std::u16string(64, u')')),
              std::vector<LONG>{18});
    // Each pass adds 13 characters, and the loop stops once the text reaches 65516, so the text
    // ends at 65528 at most, under 65536. No object has ID 4, so 18 alone answers.
    std::u16string many = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 18";
    while (many.size() < 65536 - 20) many += u" OR QO_ID = 4";
    EXPECT_EQ(Ids(many), std::vector<LONG>{18});
}

}  // namespace
