// calhost seed and calhost query end to end: the seeded data folder answers the repository's
// language as the administrator and as the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_runner.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"

namespace {

// One data folder for the whole suite, seeded once before its first test and removed after its
// last, so every test here only reads it. Seeding twice checks that the second run succeeds and
// reports the folder as seeded already.
struct SeededFolder : ::testing::Test {
    static void SetUpTestSuite() {
        dir = new TempDataDir();
        HostResult seeded = RunHost(dir->path, "seed");
        ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
        // A second run changes nothing.
        HostResult again = RunHost(dir->path, "seed");
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.out.find("seeded already"), std::string::npos) << again.out;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // An empty user leaves out --user, which runs the query as the administrator.
    static HostResult Query(const std::string& user, const std::string& text) {
        return RunHost(dir->path, "query " + (user.empty() ? "" : "--user " + user + " ") + "\"" + text + "\"");
    }
    static TempDataDir* dir;
};
TempDataDir* SeededFolder::dir = nullptr;

}  // namespace

TEST_F(SeededFolder, CalendarsByNameForTheAdministratorAndTheReader) {
    // The administrator and the reader must see the same three calendars.
    for (const std::string user : {"", "reader"}) {
        SCOPED_TRACE(user);
        HostResult r = Query(user,
                             "SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = "
                             "'KorvaneEnterprise.Calendar' ORDER BY QO_NAME");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Each row is the ID and the name, tab-separated. ORDER BY QO_NAME puts "Empty calendar"
        // (106) before "Team rota" (105), and the count goes to stderr.
        EXPECT_EQ(r.out, "104\tBusiness days 2008\n106\tEmpty calendar\n105\tTeam rota\n");
        EXPECT_EQ(r.err, "3 of 3 objects\n");
    }
    // The rules of the business days were made through the plug-in: month ends, every second
    // Tuesday, and the holiday taken out.
    HostResult march = RunHost(dir->path, "month 104 2008 3");
    EXPECT_EQ(march.exitCode, 0) << march.err;
    // A star marks a run day. 31 March is a month end; 11 March 2008 is the second Tuesday, taken
    // out as the holiday.
    EXPECT_NE(march.out.find("31*"), std::string::npos) << march.out;
    EXPECT_EQ(march.out.find("11*"), std::string::npos) << march.out;
    HostResult april = RunHost(dir->path, "month 104 2008 4");
    // 8 April 2008 is a second Tuesday. The leading space keeps 18 and 28 from matching.
    EXPECT_NE(april.out.find(" 8*"), std::string::npos) << april.out;
}

TEST_F(SeededFolder, TheEditorsFavouritesAreHiddenFromTheReader) {
    const std::string favourites = "SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 18";
    HostResult admin = Query("", favourites);
    EXPECT_EQ(admin.exitCode, 0) << admin.err;
    // The ID is cut off at the first tab, so only the single name "editor" is compared.
    EXPECT_EQ(admin.out.substr(admin.out.find('\t')), "\teditor\n");
    HostResult reader = Query("reader", favourites);
    EXPECT_EQ(reader.exitCode, 0) << reader.err;
    EXPECT_EQ(reader.out, "");
    // The hidden row is left out of the total as well: 0 of 0, not 0 of 1.
    EXPECT_EQ(reader.err, "0 of 0 objects\n");
}

TEST_F(SeededFolder, QuotedNumbersCompareAsNumbersAndSyntaxErrorsFail) {
    // The quoted '9' compares as a number, so 104 > 9 holds. Compared as text, "104" would sort
    // before "9". Without ORDER BY the rows come in ID order.
    HostResult r = Query("", "SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID > '9' AND QO_PROGID = "
                             "'KorvaneEnterprise.Calendar'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "104\tBusiness days 2008\n105\tTeam rota\n106\tEmpty calendar\n");
    HostResult wrong = Query("", "SELECT QO_ID FROM");
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.err.find("0x80041E10"), std::string::npos) << wrong.err;
    // "SELECT QO_ID FROM" is 17 characters long, so column 18 is just past its end, where the
    // table name is missing.
    EXPECT_NE(wrong.err.find("column 18"), std::string::npos) << wrong.err;
    HostResult nobody = Query("nobody", "SELECT QO_ID FROM VY_INFOOBJECTS");
    EXPECT_NE(nobody.exitCode, 0);
}

// Titles another client stored, printed by list and query alike: whole, on one line and as
// well-formed UTF-8, a surrogate half without its pair (which UTF-8 cannot hold) as \uHHHH.
TEST(StoredTitles, ListAndQueryPrintThemWholeOnOneLineInUtf8) {
    const struct {
        std::u16string title;
        std::string printed;
    } cases[] = {
        {std::u16string(u"Team\0rota", 9), "Team\\x00rota"},
        {std::u16string(u"\0lead", 5), "\\x00lead"},
        {u"Lone \xD800 half", "Lone \\uD800 half"},
        {u"Low \xDC00", "Low \\uDC00"},
        {u"Pair \xD83D\xDE00 and half \xD83D\xD83D\xDE00", "Pair \xF0\x9F\x98\x80 and half \\uD83D\xF0\x9F\x98\x80"},
        {u"Tab\tback\\slash\r\n\x7F", "Tab\\tback\\\\slash\\r\\n\\x7F"},
        {u"Line\u2028break \u00E9", "Line\\u2028break \xC3\xA9"},
        {std::u16string(70000, u'x'), std::string(70000, 'x')},
    };
    TempDataDir data;
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    std::vector<LONG> ids;
    {
        // The store is opened directly, as another client would open it. The scope closes it
        // before calhost reads the folder.
        std::unique_ptr<repository::RepositoryHost> other;
        ASSERT_EQ(repository::RepositoryHost::Open(data.path + "/repository.db", other), S_OK);
        for (const auto& c : cases) {
            CComPtr<repository::RepositoryInfoObject> calendar;
            ASSERT_EQ(other->Repository().NewObject(u"KorvaneEnterprise.Calendar", c.title, calendar), S_OK);
            ASSERT_EQ(calendar->put_ParentID(22), S_OK);
            ASSERT_EQ(other->Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
            ids.push_back(calendar->Id());
        }
    }
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) expected += std::to_string(ids[i]) + "\t" + cases[i].printed + "\n";
    // This filter assumes new objects get IDs above every seeded one. The count check in the
    // query's stderr confirms that exactly these rows match.
    const std::string newest = "QO_ID >= " + std::to_string(ids.front());

    const HostResult query = RunHost(data.path, "query \"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE " + newest +
                                                    " ORDER BY QO_ID\"");
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, expected);
    EXPECT_EQ(query.err, std::to_string(std::size(cases)) + " of " + std::to_string(std::size(cases)) + " objects\n");
    const HostResult list = RunHost(data.path, "list");
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The seeded calendars come first, in ID order.
    ASSERT_GE(list.out.size(), expected.size());
    // list prints every object, so only its tail is compared with the new titles.
    EXPECT_EQ(list.out.substr(list.out.size() - expected.size()), expected);
}
