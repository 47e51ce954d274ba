// The plans SQLite makes for the console's queries over a folder of many objects: each seeks in
// an index, none reads the whole of `objects` (nor the whole of one of its indexes), whatever
// place in the folder a list page starts at.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "querylang_fixture.h"

namespace {

using querytest::CommittedObject;

constexpr LONG kFolder = 500;
constexpr LONG kCalendarFolder = 26;

class QueryPlans : public querytest::QueryStoreTest {
protected:
    void SetUp() override {
        QueryStoreTest::SetUp();
        std::vector<CommittedObject> objects;
        objects.emplace_back(kFolder, 0, u"KorvaneEnterprise.Folder", u"Many");
        for (LONG i = 0; i < 400; ++i)
            objects.emplace_back(1000 + i, kFolder, u"KorvaneEnterprise.Txt", u"Document " + std::u16string(1, u'a' + i % 26));
        for (LONG i = 0; i < 20; ++i)
            objects.emplace_back(2000 + i, kCalendarFolder, u"KorvaneEnterprise.Calendar", u"Calendar");
        PutAll(objects);
        ASSERT_TRUE(repository::querysql::Exec(db, "ANALYZE"));
    }

    // The plan's lines for the SQL, one a line.
    std::string Plan(const std::string& sql) {
        repository::querysql::Statement explain(db, "EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(explain) << sqlite3_errmsg(db) << "\n" << sql;
        std::string plan;
        while (explain && explain.Step() == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(explain.get(), 3)) + std::string("\n");
        return plan;
    }
};

TEST_F(QueryPlans, TheConsolesQueriesSeekInsteadOfScanningObjects) {
    const std::u16string folder = u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500";
    const struct {
        std::u16string query;
        const char* seek;  // what the search of objects must seek on
    } queries[] = {
        // the home page's calendars and top folders
        {u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Calendar' "
         u"ORDER BY QO_NAME",
         "(progid=?"},
        {u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION FROM VY_INFOOBJECTS WHERE (QO_PROGID = 'KorvaneEnterprise.Folder' OR "
         u"QO_PROGID = 'KorvaneEnterprise.FavoritesFolder') AND QO_PARENTID = 0 ORDER BY QO_NAME",
         "(parent_id=?"},
        // a list read in batches (the calendars a schedule may follow): each batch from the name
        // the one before ended at
        {u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_TEMPLATE_DAYS FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = "
         u"'KorvaneEnterprise.Calendar' AND QO_NAME > 'Calendar' ORDER BY QO_NAME",
         "(progid=? AND title>?)"},
        // a list page: the first, one further on, one backwards; a list by kind and name
        {folder + u" ORDER BY QO_NAME, QO_ID", "(parent_id=?"},
        {folder + u" AND (QO_NAME > 'Document q' OR (QO_NAME = 'Document q' AND (QO_ID >= '1200'))) "
                  u"ORDER BY QO_NAME, QO_ID",
         "(parent_id=? AND title>"},
        {folder + u" AND (QO_NAME < 'Document q' OR (QO_NAME = 'Document q' AND (QO_ID < '1200'))) "
                  u"ORDER BY QO_NAME DESC, QO_ID DESC",
         "(parent_id=? AND title<"},
        // the console's own list pages: beyond an object named by its ID, its name read by the store
        {folder + u" AND (QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1200) OR (QO_NAME = (SELECT "
                  u"QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1200) AND QO_ID > 1200)) ORDER BY QO_NAME, QO_ID",
         "(parent_id=? AND title>"},
        {folder + u" AND (QO_NAME < (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1200) OR (QO_NAME = (SELECT "
                  u"QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 1200) AND QO_ID < 1200)) ORDER BY QO_NAME DESC, QO_ID DESC",
         "(parent_id=? AND title<"},
        {u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE (QO_KIND > 'Txt' OR (QO_KIND = 'Txt' AND (QO_NAME > "
         u"'Document q' OR (QO_NAME = 'Document q' AND QO_ID > '1200')))) ORDER BY QO_KIND, QO_NAME, QO_ID",
         "((kind,title)>"},
    };
    const std::regex fullScan(R"(SCAN (o|objects)\b)");
    for (const auto& [query, seek] : queries) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(query));
        repository::QueryTranslation translation;
        ASSERT_EQ(repository::TranslateQuery(query, translation), S_OK);
        // the page's rows, and their count as the list's page count asks for it
        for (const std::string& sql : {translation.selectSql, translation.countSql}) {
            const std::string plan = Plan(sql);
            EXPECT_FALSE(std::regex_search(plan, fullScan)) << plan;
            EXPECT_NE(plan.find(seek), std::string::npos) << plan;
        }
    }
}

// A user's count of a page beyond a name reads the entries of the user's view keys from that name
// on, and what the user owns from the owner's index: never the rows beyond the name one by one to
// find the few the user owns.
TEST_F(QueryPlans, AUsersCountReadsItsViewKeysAndWhatItOwns) {
    repository::QueryTranslation translation;
    ASSERT_EQ(repository::TranslateQuery(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME > "
                                         u"'Document q' OR (QO_NAME = 'Document q' AND (QO_ID >= '1200')))",
                                         translation),
              S_OK);
    const std::string plan = Plan(translation.countSql);
    EXPECT_NE(plan.find("objects_parent_view (parent_id=? AND view_key=? AND title>?)"), std::string::npos) << plan;
    EXPECT_NE(plan.find("objects_owner (owner_id=?)"), std::string::npos) << plan;
}

// The repository's list of one kind (calhost list) seeks on the kind's index, and still finds the
// kind exactly as it is written. A store holds objects of many kinds (the seeded one some twenty):
// so does this one, or one kind in three would rather be read by a scan in ID order.
TEST_F(QueryPlans, TheListOfOneKindSeeksOnTheKindsIndex) {
    std::vector<CommittedObject> others;
    for (LONG i = 0; i < 300; ++i)
        others.emplace_back(3000 + i, kFolder,
                            u"KorvaneEnterprise.Kind" + MorLib400::Utf8ToUtf16(std::to_string(i % 30)), u"Other");
    PutAll(others);
    ASSERT_TRUE(repository::querysql::Exec(db, "ANALYZE"));
    const std::string plan = Plan(repository::kObjectsOfKindSql);
    EXPECT_FALSE(std::regex_search(plan, std::regex(R"(SCAN objects\b)"))) << plan;
    EXPECT_NE(plan.find("objects_progid_order (progid=?)"), std::string::npos) << plan;
    const struct {
        const char* kind;
        size_t found;
    } kinds[] = {{"KorvaneEnterprise.Calendar", 20}, {"korvaneenterprise.calendar", 0}, {"KorvaneEnterprise.Cal", 0},
                 {"KorvaneEnterprise.Txt", 400}};
    for (const auto& [kind, found] : kinds) {
        repository::querysql::Statement list(db, repository::kObjectsOfKindSql);
        ASSERT_TRUE(list && list.BindText(1, kind));
        size_t rows = 0;
        while (list.Step() == SQLITE_ROW) ++rows;
        EXPECT_EQ(rows, found) << kind;
    }
}

// The row value a keyset condition becomes answers what the condition does, at every place.
TEST_F(QueryPlans, AKeysetConditionBecomesARowValueComparison) {
    repository::QueryTranslation translation;
    ASSERT_EQ(repository::TranslateQuery(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME > "
                                         u"'x' OR (QO_NAME = 'x' AND (QO_ID >= '7')))",
                                         translation),
              S_OK);
    EXPECT_NE(translation.selectSql.find("(o.title, o.id) >= ("), std::string::npos)
        << translation.selectSql;
    // The same with the name of an object named by its ID: the store's value in the row value.
    ASSERT_EQ(repository::TranslateQuery(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME > (SELECT "
                                         u"QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 7) OR (QO_NAME = (SELECT QO_NAME "
                                         u"FROM VY_INFOOBJECTS WHERE QO_ID = 7) AND QO_ID > 7))",
                                         translation),
              S_OK);
    EXPECT_NE(translation.selectSql.find("(o.title, o.id) > ((SELECT s"), std::string::npos) << translation.selectSql;
    // Not a keyset: the tie on another value, or the directions differ.
    for (const char16_t* other : {u"(QO_NAME > 'x' OR (QO_NAME = 'y' AND QO_ID >= 7))",
                                  u"(QO_NAME > 'x' OR (QO_NAME = 'x' AND QO_ID <= 7))",
                                  u"(QO_NAME > 'x' OR (QO_DESCRIPTION = 'x' AND QO_ID >= 7))",
                                  u"(QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 7) OR (QO_NAME = "
                                  u"(SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 8) AND QO_ID > 7))",
                                  u"(QO_NAME > (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 7) OR (QO_NAME = "
                                  u"(SELECT QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = 7) AND QO_ID > 7))"}) {
        ASSERT_EQ(repository::TranslateQuery(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE " + std::u16string(other),
                                             translation),
                  S_OK);
        EXPECT_EQ(translation.selectSql.find(", o.id) "), std::string::npos) << translation.selectSql;
    }
}

}  // namespace
