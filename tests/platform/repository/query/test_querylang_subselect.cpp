// A comparison with another object's value, named by the object's ID: a list pages from any object
// whatever its name holds (a NUL, a lone surrogate, 70,000 characters), the query's text holding
// numbers only; an object the user may not see, or of another table, gives no value.
#include <gtest/gtest.h>

#include <algorithm>

#include "querylang_fixture.h"
#include "test_support.h"

namespace {

using querytest::CommittedObject;

constexpr LONG kFolder = 500;
constexpr char16_t kReport[] = u"KorvaneEnterprise.Report";

std::u16string Decimal(LONG n) { return MorLib400::Utf8ToUtf16(std::to_string(n)); }

// Names around the hard ones: each sorts next to one of them.
const std::vector<std::pair<LONG, std::u16string>>& Names() {
    static const std::vector<std::pair<LONG, std::u16string>> names = {
        {601, std::u16string(u"Team\0rota", 9)},
        {602, u"Team"},
        {603, u"Team rota"},
        {604, std::u16string(u"Team\0zzz", 8)},
        {605, std::u16string(u"Team\0rota", 9)},  // the same name, a higher ID
        {606, u"Lone \xD800 half"},
        {607, u"Lone \xD7FF"},
        {608, u"Lone \xE000"},
        {609, std::u16string(70000, u'x')},
        {610, std::u16string(69999, u'x')},
        {611, std::u16string(70000, u'x') + u"y"},
        {612, std::u16string(1, u'\0') + u"lead"},
        {613, u""},
    };
    return names;
}

class ObjectValues : public querytest::QueryStoreTest {
protected:
    void SetUp() override {
        QueryStoreTest::SetUp();
        std::vector<CommittedObject> objects{{kFolder, 0, u"KorvaneEnterprise.Folder", u"Folder"}};
        for (const auto& [id, name] : Names())
            objects.push_back({id, kFolder, kReport, name, {{u"QO_RATING", CComVariant(LONG(id % 7))}}});
        objects.push_back({700, 22, u"KorvaneEnterprise.Calendar", u"Team"});  // another table
        PutAll(objects);
        all = Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 ORDER BY QO_NAME, QO_ID");
        ASSERT_EQ(all.size(), Names().size());
    }

    // The keyset condition beyond (before) object id, its name read by the store.
    static std::u16string Beyond(LONG id, bool forward) {
        const std::u16string name = u"(SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(id) + u")";
        const std::u16string op = forward ? u" > " : u" < ";
        return u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME" + op + name +
               u" OR (QO_NAME = " + name + u" AND QO_ID" + op + Decimal(id) + u")) ORDER BY QO_NAME" +
               (forward ? u", QO_ID" : u" DESC, QO_ID DESC");
    }

    std::vector<LONG> all;  // the folder in name order, then by ID
};

TEST_F(ObjectValues, EveryObjectBoundsThePagesAfterAndBeforeItWhateverItsName) {
    for (size_t at = 0; at < all.size(); ++at) {
        SCOPED_TRACE("object " + std::to_string(all[at]));
        LONG count = -1;
        EXPECT_EQ(Ids(Beyond(all[at], true), nullptr, repository::kDefaultQueryBatchLimit, &count),
                  std::vector<LONG>(all.begin() + long(at) + 1, all.end()));
        EXPECT_EQ(count, LONG(all.size() - at - 1));
        std::vector<LONG> before(all.begin(), all.begin() + long(at));
        std::reverse(before.begin(), before.end());
        EXPECT_EQ(Ids(Beyond(all[at], false), nullptr, repository::kDefaultQueryBatchLimit, &count), before);
        EXPECT_EQ(count, LONG(at));
    }
    // The names sort as stored: a NUL before every other character, a lone surrogate between the
    // characters around it.
    const auto before = [&](LONG a, LONG b) {
        return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
    };
    EXPECT_TRUE(before(602, 601) && before(601, 605) && before(605, 604) && before(604, 603));
    EXPECT_TRUE(before(607, 606) && before(606, 608));
    EXPECT_TRUE(before(610, 609) && before(609, 611));
    EXPECT_EQ(all.front(), 613);
    EXPECT_EQ(all[1], 612);
}

TEST_F(ObjectValues, EachComparisonTakesTheStoredValueOfItsProperty) {
    const struct {
        std::u16string condition;
        std::vector<LONG> ids;
    } cases[] = {
        {u"QO_NAME = (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 601)", {601, 605}},
        {u"QO_NAME <> (SELECT qo_name FROM vy_infoobjects WHERE qo_id = 601) AND QO_NAME >= 'Team'",
         {602, 603, 604, 609, 610, 611}},
        {u"QO_NAME = (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 609)", {609}},
        {u"QO_NAME = (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 606)", {606}},
        {u"QO_ID >= (SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 611)", {611, 612, 613}},
        // a property kept beside the columns, compared as stored: a number as a number
        {u"QO_RATING = (SELECT QO_RATING FROM VY_INFOOBJECTS WHERE QO_ID = 601)", {601, 608}},
        {u"QO_RATING > (SELECT QO_RATING FROM VY_INFOOBJECTS WHERE QO_ID = 611)", {601, 605, 606, 607, 608, 612, 613}},
        // no value: an object of another table, or none at all; false under every operator
        {u"QO_NAME = (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 700)", {}},
        {u"QO_NAME <> (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 700)", {}},
        {u"QO_NAME <> (SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = 99999)", {}},
        {u"QO_RATING <> (SELECT QO_RATING FROM VY_INFOOBJECTS WHERE QO_ID = 99999)", {}},
        // the calendar's name, in a table the sub-select names
        {u"QO_NAME = (SELECT QO_NAME FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS WHERE QO_ID = 700)", {602}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(c.condition));
        EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND " + c.condition), c.ids);
    }
}

TEST_F(ObjectValues, AnObjectTheUserMayNotSeeGivesNoValue) {
    // The reader sees the folder's objects through a grant on it, all but 601 (its owner's own,
    // granted to nobody): the reader learns nothing of 601's name from a comparison with it.
    PutAll({{1, 20, u"KorvaneEnterprise.UserGroup", u"Everyone"},
            {31, 19, u"KorvaneEnterprise.User", u"reader"},
            {kFolder, 0, u"KorvaneEnterprise.Folder", u"Folder", {}, {}, {}, {{1, 3}}}});
    PutAll({{601, 800, kReport, std::u16string(u"Team\0rota", 9)}, {800, 0, u"KorvaneEnterprise.Folder", u"Private"}});
    repository::QueryUser reader;
    ASSERT_EQ(repository::ResolveUser(db, 31, reader), S_OK);
    for (const char16_t* op : {u" < ", u" = ", u" > ", u" <> "}) {
        SCOPED_TRACE(MorLib400::Utf16ToUtf8(op));
        const std::u16string query =
            u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME" + std::u16string(op) +
            u"(SELECT QO_NAME FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS WHERE QO_ID = 601)";
        LONG count = -1;
        EXPECT_EQ(Ids(query, &reader, repository::kDefaultQueryBatchLimit, &count), std::vector<LONG>{});
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(Ids(query).empty());  // what the administrator's same query finds
    }
}

}  // namespace
