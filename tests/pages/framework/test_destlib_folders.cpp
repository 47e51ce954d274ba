// The destination folder browser on a seeded repository: the top and folder 23 with 1500
// sub-folders, a folder holding an object package and names with LIKE's wildcards, and two
// users' favourites folders under the favourites root 18. Queries are checked by their text and
// by the folders they list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "destlib_fixture.h"
#include "morlib/comerror.h"
#include "platform/repository/recording_store.h"
#include "repository/accessrights.h"
#include "test_text.h"

using namespace repository;
using MorLib400::SWCharString;
using repotest::RecordingStore;
using testtext::Decimal;
using testtext::Utf8;

namespace {

// Drives the destination browser of CBasicPage, reached through BrowserPage, on a repository that
// is built in the first test's SetUp and handed on to every later test. Show logs on as a user and
// wraps that user's store in a RecordingStore so the query texts can be read back. It passes one
// Browse's folder, flags, exclusions, filter and paging bounds, and returns the result, the nine
// template values and the sub-folder row queries. SplitTop and Rows take the rendered text apart,
// while Row and Entry build the fragments the tests expect. The IDs found in the first SetUp are
// static because the repository, and so its IDs, outlive each test.
constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";
constexpr char16_t kFavorites[] = u"KorvaneEnterprise.FavoritesFolder";
constexpr char16_t kPackage[] = u"KorvaneEnterprise.ObjectPackage";
// Passed as the fourth value of the two favourites folders stored in SetUp; the reader then sees
// "Finance Favourites" and the planner sees the other favourites folder.
constexpr LONG kReader = 31, kPlanner = 32;
// Every expected link starts with this text, followed by a folder ID and any query parts such as
// "&filter=&next_start=".
const SWCharString kLinkBase(u"/web/x/adm/cal?cmd=dest&id=");

// Exists only so CBasicPage can be instantiated; the tests call DisplayHTMLDestination directly
// and never HandleRequest.
class BrowserPage final : public CBasicPage {
public:
    HRESULT HandleRequest(IRequest*, IErrorSink*) override { return E_NOTIMPL; }
};

// The inputs of one browse. The defaults give the top of the tree ("0"), no flags, no exclusions,
// no filter and no paging.
struct Browse {
    SWCharString folder = SWCharString(u"0");
    LONG flags = 0;
    std::vector<LONG> excluded;
    SWCharString filter;
    // previous and next choose which bound applies. The bounds carry a folder ID as text, and a
    // bound that is no ID, such as "Zzz" or "O'M", gives the first page.
    bool previous = false, next = false;
    SWCharString previousEnd, nextStart;
};

struct Shown {
    HRESULT hr = E_UNEXPECTED;
    std::vector<std::u16string> values;  // the page template's nine values
    bool addRight = false;
    // Only the queries that list sub-folders; this is empty when no rows are asked for, as for an
    // object package shown with flag 8.
    std::vector<std::u16string> rowQueries;
};

// Zero-padded to four digits so that name order matches number order: 9 gives "Folder 0009", which
// sorts before "Folder 0010". The paging checks on front and back names rely on this.
std::u16string FolderName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Folder %04d", n);
    return MorLib400::Utf8ToUtf16(name);
}

class DestLibFolders : public destlibtest::DestLibRepository {
protected:
    // The repository is made once for the suite (1500 folders take a while); no test changes it.
    void SetUp() override {
        // From the second test on, shared holds the host that the previous TearDown kept. Only the
        // PageFixture setup runs. Failures injected by an earlier test are cleared and call counts
        // are reset before the host is moved back, so an earlier test's failures do not reach this
        // one.
        if (shared) {
            PageFixture::SetUp();
            ClearRepositoryFailures();
            ResetRepositoryCallCounts();
            host = std::move(shared);
            return;
        }
        // First test only: the full repository setup, then the extra grants and objects.
        DestLibRepository::SetUp();
        // The calendar editors (editor) see folder 23 and what lies under it. A grant on 23 also
        // reaches the favourites root, so the users whose favourites are shown are not among them.
        Grant(23, 33, kRightView);
        std::vector<NewObject> folders;
        // 1500 is more than one 1000-row page, so folder 23 gives a full first page of 1000 rows
        // and a second page of 500.
        for (int n = 1; n <= 1500; ++n) folders.push_back({kFolder, FolderName(n), 23});
        Store(folders);
        std::vector<StoredObject> stored;
        // Finance is not created here. It is found by title among all stored folders, and its ID
        // becomes the parent of the objects below.
        ASSERT_EQ(host->Repository().ListObjects(kFolder, stored), S_OK);
        for (const StoredObject& object : stored)
            if (object.title == u"Finance") finance = object.id;
        ASSERT_NE(finance, 0);
        // Store returns the new IDs in the order given, which the indices below rely on. "abc" is
        // there because an unescaped filter "a%_" would match it too: a, then anything, then b as
        // the single character.
        const std::vector<LONG> ids = Store({{kFolder, u"a%_b", finance},
                                             {kFolder, u"abc", finance},
                                             {kPackage, u"Quarter Pack", finance},
                                             {kFavorites, u"Finance Favourites", 18, kReader},
                                             {kFavorites, u"O'Neil's", 18, kPlanner}});
        wildcardFolder = ids[0];
        plainFolder = ids[1];
        package = ids[2];
        readerFavorites = ids[3];
        plannerFavorites = ids[4];
    }
    void TearDown() override {
        // The host is moved out before the base TearDown, so the base teardown runs without it and
        // the repository survives for the next test.
        shared = std::move(host);
        DestLibRepository::TearDown();
    }
    // Drops the repository once, after the last test of the suite.
    static void TearDownTestSuite() { shared.reset(); }

    Shown Show(const char16_t* user, const Browse& b) {
        // A fresh logon for each call, so each user sees the repository through their own rights.
        CComPtr<ISInfoStore> real = StoreOf(Logon(user));
        RecordingStore store(real);
        MorLib400::QOSet<LONG> excluded;
        for (LONG id : b.excluded) excluded.Insert(id);
        // Nine placeholders joined by bars, so the page's values come back bar-separated. A value
        // that is itself an echoed template stays in brackets, and SplitTop keeps it whole.
        MorLib400::SResString page(SWCharString(u"%1|%2|%3|%4|%5|%6|%7|%8|%9"), u'%');
        Shown shown;
        BrowserPage browser;
        // "/adm/" appears in the links and error pages, and "END" comes back as the last value.
        // The add right is written to shown.addRight.
        shown.hr = browser.DisplayHTMLDestination(Request(), Sink(), CComBSTR(b.folder.str()), &store, kLinkBase,
                                                  SWCharString(u"/adm/"), SWCharString(u"END"), b.flags, excluded,
                                                  b.filter, b.previous, b.next, b.previousEnd, b.nextStart, page,
                                                  &shown.addRight);
        shown.values = SplitTop(page.ToString().str());
        // The row queries (those of the sub-folders).
        shown.rowQueries = store.StartingWith(u"SELECT TOP 1000 QO_ID, QO_NAME, QO_PROGID");
        return shown;
    }

    // The nine values, splitting at bars outside echoed templates "[...]".
    static std::vector<std::u16string> SplitTop(const std::u16string& text) {
        // Starts with one empty value, so an empty text gives one empty value. Each bar at depth
        // zero opens the next value.
        std::vector<std::u16string> values(1);
        int depth = 0;
        for (char16_t c : text) {
            // Brackets are counted but kept in the value: "1|[a|b]|2" splits into "1", "[a|b]" and
            // "2".
            if (c == u'[') ++depth;
            if (c == u']') --depth;
            if (c == u'|' && depth == 0) {
                values.emplace_back();
                continue;
            }
            values.back() += c;
        }
        return values;
    }
    static std::u16string Row(long number, LONG id, const std::u16string& name, int package, int add) {
        // The expected row: its display position, the folder ID, the name as shown, then the
        // package and add-right flags as 0 or 1.
        return u"[11048|" + Decimal(number) + u"|" + Decimal(id) + u"|" + name + u"|" + Decimal(package) + u"|" +
               Decimal(add) + u"]";
    }
    static std::u16string Entry(long level, LONG id, const std::u16string& name, int package = 0) {
        // The expected path entry: its level from the top (0), the ID and name, and a package
        // flag; its last field is always 0.
        return u"[10020|" + Decimal(level) + u"|" + Decimal(id) + u"|" + name + u"|" + Decimal(package) + u"|0]";
    }
    // The rows of a rows value, each split into its five values (the name may hold brackets).
    static std::vector<std::vector<std::u16string>> Rows(const std::u16string& rows) {
        std::vector<std::vector<std::u16string>> out;
        const std::u16string head = u"[11048|";
        for (size_t at = rows.find(head); at != std::u16string::npos;) {
            // A row's body runs from after its head up to one character before the next head, or
            // before the end of the text, dropping the closing bracket.
            const size_t next = rows.find(head, at + 1);
            std::u16string body = rows.substr(at + head.size(), (next == std::u16string::npos ? rows.size() : next) -
                                                                    at - head.size() - 1);
            // The number and the ID are the first two bar fields and the two flags are the last
            // two. The name is everything in between, so a name holding bars or brackets stays
            // whole: "[11048|0|5|a|b|0|1]" gives "0", "5", "a|b", "0" and "1".
            const size_t first = body.find(u'|'), second = body.find(u'|', first + 1);
            const size_t last = body.rfind(u'|'), beforeLast = body.rfind(u'|', last - 1);
            out.push_back({body.substr(0, first), body.substr(first + 1, second - first - 1),
                           body.substr(second + 1, beforeLast - second - 1),
                           body.substr(beforeLast + 1, last - beforeLast - 1), body.substr(last + 1)});
            at = next;
        }
        return out;
    }
    static std::vector<std::u16string> RowNames(const std::u16string& rows) {
        std::vector<std::u16string> names;
        for (const auto& row : Rows(rows)) names.push_back(row[2]);
        return names;
    }
    static std::vector<std::u16string> RowNumbers(const std::u16string& rows) {
        std::vector<std::u16string> numbers;
        for (const auto& row : Rows(rows)) numbers.push_back(row[0]);
        return numbers;
    }

    // The host moved between tests. The IDs below are set only in the first SetUp and read by
    // every test.
    inline static std::unique_ptr<RepositoryHost> shared;
    inline static LONG finance = 0, wildcardFolder = 0, plainFolder = 0, package = 0, readerFavorites = 0,
                       plannerFavorites = 0;
};

TEST_F(DestLibFolders, TopOfTheTreeForAFolderIdThatNamesNone) {
    // A folder value that is no number, the favourites root 18, and 0 all give the top of the
    // tree.
    for (const char16_t* folder : {u"abc", u"18", u"0"}) {
        ResetRequest();
        Browse b;
        b.folder = SWCharString(folder);
        b.filter = SWCharString(u"Fin");
        const Shown shown = Show(u"reader", b);
        ASSERT_EQ(shown.hr, S_OK) << Utf8(folder);
        ASSERT_EQ(shown.values.size(), 9u);
        // Value 0 is 0 here and 1 inside folder 23. Value 1 counts the path entries in value 2.
        EXPECT_EQ(shown.values[0], u"0");
        EXPECT_EQ(shown.values[1], u"1");
        EXPECT_EQ(shown.values[2], Entry(0, 0, u"{47400}"));
        // The top has no parent, so the parent link is empty.
        EXPECT_EQ(shown.values[3], u"");
        // The owner sees the favourites folder but holds no add right on it here.
        EXPECT_EQ(shown.values[4], Row(0, readerFavorites, u"Finance Favourites", 0, 0) + Row(1, finance, u"Finance", 0, 0))
            << Utf8(folder);
        // Value 5 counts the rows in value 4: two here, after the filter "Fin" leaves Finance and
        // the reader's favourites.
        EXPECT_EQ(shown.values[5], u"2");
        EXPECT_EQ(shown.values[6], u"Fin");
        EXPECT_EQ(shown.values[7], u"");  // one page only
        EXPECT_EQ(shown.values[8], u"END");
        EXPECT_FALSE(shown.addRight);  // the reader may not add at the top
        ASSERT_EQ(shown.rowQueries.size(), 1u);
        // Whichever folder was asked for, the one row query lists the top's children.
        EXPECT_NE(shown.rowQueries[0].find(u"AND QO_PARENTID = 0 AND"), std::u16string::npos);
    }
}

TEST_F(DestLibFolders, FavouritesRowOnlyWhenItsNameHoldsTheFilter) {
    Browse b;
    b.filter = SWCharString(u"xyz");
    Shown shown = Show(u"reader", b);
    ASSERT_EQ(shown.hr, S_OK);
    EXPECT_EQ(shown.values[4], u"");
    // With the filter matching nothing, the favourites row is dropped too and the row count is 0.
    EXPECT_EQ(shown.values[5], u"0");

    // A name with an apostrophe reaches the row script-encoded.
    ResetRequest();
    shown = Show(u"planner", Browse{});
    ASSERT_EQ(shown.hr, S_OK);
    // Each apostrophe is preceded by a backslash. The favourites row is still numbered first and
    // carries the favourites folder's ID.
    EXPECT_EQ(RowNames(shown.values[4]).at(0), u"O\\'Neil\\'s");
    EXPECT_EQ(RowNumbers(shown.values[4]).at(0), u"0");
    EXPECT_EQ(Rows(shown.values[4]).at(0)[1], Decimal(plannerFavorites));
}

TEST_F(DestLibFolders, PagesOfAThousandSubFolders) {
    Browse b;
    b.folder = SWCharString(u"23");
    Shown first = Show(u"editor", b);
    ASSERT_EQ(first.hr, S_OK);
    // Inside folder 23, the path holds the top and folder 23, and the parent link points to the
    // top (0).
    EXPECT_EQ(first.values[0], u"1");
    EXPECT_EQ(first.values[1], u"2");
    EXPECT_EQ(first.values[2], Entry(0, 0, u"{47400}") + Entry(1, 23, u"Root Folder"));
    EXPECT_EQ(first.values[3], u"[11046|" + kLinkBase.str() + u"0|/adm/]");
    std::vector<std::u16string> names = RowNames(first.values[4]);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), FolderName(1));
    EXPECT_EQ(names.back(), FolderName(1000));
    EXPECT_EQ(RowNumbers(first.values[4]).back(), u"999");
    EXPECT_EQ(first.values[5], u"1000");
    // First page only: a next link after the last folder shown, named by its ID.
    const std::u16string folder1000 = Rows(first.values[4]).back()[1];
    // The next link names the last folder shown, by ID, and the filter part stays even when empty.
    EXPECT_EQ(first.values[7], u"[11784|/adm/|" + kLinkBase.str() + u"23&filter=&next_start=" + folder1000 + u"]");

    ResetRequest();
    b.next = true;
    b.nextStart = SWCharString(folder1000);
    Shown second = Show(u"editor", b);
    ASSERT_EQ(second.hr, S_OK);
    names = RowNames(second.values[4]);
    ASSERT_EQ(names.size(), 500u);
    EXPECT_EQ(names.front(), FolderName(1001));
    EXPECT_EQ(names.back(), FolderName(1500));
    // Numbering restarts at 0 on every page.
    EXPECT_EQ(RowNumbers(second.values[4]).front(), u"0");
    const std::u16string folder1001 = Rows(second.values[4]).front()[1];
    // The second page has a previous link naming its first folder; with no more folders after it,
    // it has no next link.
    EXPECT_EQ(second.values[7], u"[11785|/adm/|" + kLinkBase.str() + u"23&filter=&previous_end=" + folder1001 + u"]");
    const std::u16string after1000 = u"(SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = " + folder1000 + u")";
    // The bound compares names through a subquery for the bound folder's name, then breaks ties
    // between equal names by ID, so folders with the same name are neither skipped nor repeated.
    EXPECT_EQ(second.rowQueries.at(0).substr(second.rowQueries.at(0).find(u") AND")),
              u") AND QO_PARENTID = 23 AND (QO_NAME > " + after1000 + u" OR (QO_NAME = " + after1000 +
                  u" AND QO_ID > " + folder1000 + u")) ORDER BY QO_NAME, QO_ID");

    // Back from there: asked in descending order, shown ascending, numbered in display order.
    ResetRequest();
    b.next = false;
    b.previous = true;
    b.previousEnd = SWCharString(folder1001);
    Shown back = Show(u"editor", b);
    ASSERT_EQ(back.hr, S_OK);
    // Going back reverses both comparison and order: IDs below the bound, read in descending
    // order; the rows are shown ascending again.
    EXPECT_NE(back.rowQueries.at(0).find(u" AND QO_ID < " + folder1001 + u")) ORDER BY QO_NAME DESC, QO_ID DESC"),
              std::u16string::npos);
    names = RowNames(back.values[4]);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), FolderName(1));
    EXPECT_EQ(names.back(), FolderName(1000));
    const std::vector<std::u16string> numbers = RowNumbers(back.values[4]);
    EXPECT_EQ(numbers.front(), u"0");
    EXPECT_EQ(numbers.back(), u"999");
    // The page reached by going back gets the same next link as the first page.
    EXPECT_EQ(back.values[7], u"[11784|/adm/|" + kLinkBase.str() + u"23&filter=&next_start=" + folder1000 + u"]");
}

TEST_F(DestLibFolders, BackToTheFirstPageOfTheTopKeepsTheFavouritesFirst) {
    Browse b;
    b.previous = true;
    // A previous bound that is no ID gives the first page of the top.
    b.previousEnd = SWCharString(u"Zzz");  // names no folder: the first page
    const Shown shown = Show(u"reader", b);
    ASSERT_EQ(shown.hr, S_OK);
    const std::vector<std::u16string> names = RowNames(shown.values[4]);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], u"Finance Favourites");
    std::vector<std::u16string> numbers = RowNumbers(shown.values[4]);
    for (size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], Decimal(long(k)));
    // Favourites come first and are not sorted with the rest; the folders after them are in name
    // order.
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
}

TEST_F(DestLibFolders, ObjectPackages) {
    // Without flag 8 the package's folder is shown, packages are not listed.
    Browse b;
    // Asking for the package as the folder, without flag 8.
    b.folder = SWCharString(Decimal(package));
    Shown shown = Show(u"reader", b);
    ASSERT_EQ(shown.hr, S_OK);
    // The path ends at Finance and the rows are Finance's two sub-folders; the package is left
    // out.
    EXPECT_EQ(shown.values[2], Entry(0, 0, u"{47400}") + Entry(1, finance, u"Finance"));
    EXPECT_EQ(shown.values[4], Row(0, wildcardFolder, u"a%_b", 0, 0) + Row(1, plainFolder, u"abc", 0, 0));

    // With flag 8 the package itself, in brackets, with no rows and no links.
    ResetRequest();
    b.flags = 8;
    shown = Show(u"reader", b);
    ASSERT_EQ(shown.hr, S_OK);
    // With flag 8 the package becomes the last path entry, with package flag 1. The parent link
    // then points to Finance.
    EXPECT_EQ(shown.values[2], Entry(0, 0, u"{47400}") + Entry(1, finance, u"Finance") +
                                   Entry(2, package, u"[Quarter Pack]", 1));
    EXPECT_EQ(shown.values[3], u"[11046|" + kLinkBase.str() + Decimal(finance) + u"|/adm/]");
    EXPECT_EQ(shown.values[4], u"");
    EXPECT_EQ(shown.values[5], u"0");
    EXPECT_EQ(shown.values[7], u"");
    EXPECT_TRUE(shown.rowQueries.empty());

    // Listed with flag 8 in their folder, in brackets.
    ResetRequest();
    // Flag 8 is still set, and now Finance is the folder asked for.
    b.folder = SWCharString(Decimal(finance));
    shown = Show(u"reader", b);
    EXPECT_EQ(RowNames(shown.values[4]), (std::vector<std::u16string>{u"a%_b", u"abc", u"[Quarter Pack]"}));
}

TEST_F(DestLibFolders, FilterWildcardsMatchLiterally) {
    // A canCopy value with nothing in it is passed on in the parent link as "&canCopy", with no
    // "=".
    request->AddQueryValue(u"canCopy", u"");
    Browse b;
    b.folder = SWCharString(Decimal(finance));
    b.filter = SWCharString(u"a%_");
    const Shown shown = Show(u"reader", b);
    ASSERT_EQ(shown.hr, S_OK);
    EXPECT_EQ(RowNames(shown.values[4]), std::vector<std::u16string>{u"a%_b"});
    EXPECT_EQ(shown.values[6], u"a%_");
    EXPECT_EQ(shown.values[3], u"[11046|" + kLinkBase.str() + u"0&canCopy|/adm/]");
    // Both % and _ are escaped with a backslash inside the LIKE pattern, so only "a%_b" matches
    // and "abc" does not.
    EXPECT_NE(shown.rowQueries.at(0).find(u" AND QO_NAME LIKE '%a\\%\\_%' ORDER BY QO_NAME"), std::u16string::npos);
}

TEST_F(DestLibFolders, OneRowQueryWhole) {
    // canMove is set in the request, but nothing of it shows in the query checked below.
    request->AddQueryValue(u"canMove", u"1");
    Browse b;
    b.folder = SWCharString(u"23");
    b.flags = 1;
    b.excluded = {9, 7};
    b.filter = SWCharString(u"fin");
    b.next = true;
    b.nextStart = SWCharString(Decimal(finance));
    Shown shown = Show(u"editor", b);
    ASSERT_EQ(shown.hr, S_OK);
    ASSERT_EQ(shown.rowQueries.size(), 1u);
    const std::u16string name = u"(SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(finance) + u")";
    // The whole query: folders and favourites under 23, after Finance by name then ID, holding
    // "fin", and leaving out 7 and 9 in ascending order though they were given as 9 and 7. The two
    // spaces before ORDER BY are part of the expected text.
    EXPECT_EQ(shown.rowQueries[0],
              u"SELECT TOP 1000 QO_ID, QO_NAME, QO_PROGID from VY_INFOOBJECTS where (QO_PROGID='KorvaneEnterprise.Folder' "
              u"OR QO_PROGID='KorvaneEnterprise.FavoritesFolder') AND QO_PARENTID = 23 AND (QO_NAME > " + name +
                  u" OR (QO_NAME = " + name + u" AND QO_ID > " + Decimal(finance) +
                  u")) AND QO_NAME LIKE '%fin%' AND QO_ID NOT IN (7,9)  ORDER BY QO_NAME, QO_ID");
    // No folder under 23 that comes after Finance holds "fin", so there are no rows.
    EXPECT_EQ(shown.values[4], u"");

    // A bound that is no ID (a name, as an older page sent it) bounds nothing: the first page;
    // flag 8 adds the packages.
    ResetRequest();
    b.flags = 8;
    b.nextStart = SWCharString(u"O'M");
    b.filter = SWCharString();
    shown = Show(u"editor", b);
    // With flags 8, no NOT IN clause appears even though 9 and 7 are still excluded. An empty
    // filter adds no LIKE, and with no bound the order is by name alone.
    EXPECT_EQ(shown.rowQueries.at(0),
              u"SELECT TOP 1000 QO_ID, QO_NAME, QO_PROGID from VY_INFOOBJECTS where (QO_PROGID='KorvaneEnterprise.Folder' "
              u"OR QO_PROGID='KorvaneEnterprise.FavoritesFolder' OR QO_PROGID='KorvaneEnterprise.ObjectPackage') AND "
              u"QO_PARENTID = 23 ORDER BY QO_NAME");
}

TEST_F(DestLibFolders, ARightsCheckThatFailsGivesNoAddRight) {
    Browse b;
    b.filter = SWCharString(u"Finance");
    Shown shown = Show(u"Administrator", b);
    ASSERT_EQ(shown.hr, S_OK);
    // The Administrator holds the add right on Finance (last row field 1) and at the top.
    EXPECT_EQ(shown.values[4], Row(0, finance, u"Finance", 0, 1));
    EXPECT_TRUE(shown.addRight);

    ResetRequest();
    // Every rights check on Finance and on 23 is refused.
    FailRepositoryOperation(RepositoryOp::SecurityManagerCheckRight, E_ACCESSDENIED, u"#" + Decimal(finance), -1);
    FailRepositoryOperation(RepositoryOp::SecurityManagerCheckRight, E_ACCESSDENIED, u"#23", -1);
    shown = Show(u"Administrator", b);
    ASSERT_EQ(shown.hr, S_OK);
    // A refused check counts as no right, not as an error: the page still succeeds, with the row's
    // add flag and the add right both cleared.
    EXPECT_EQ(shown.values[4], Row(0, finance, u"Finance", 0, 0));
    EXPECT_FALSE(shown.addRight);
}

// Each case fails one repository query, matched by part of its text. The lookup of the favourites
// root, of the folder itself, and of the rows each end the page with E_FAIL. The request then
// holds only the error page with the COM error text, and one report under DisplayHTMLDestination.
TEST_F(DestLibFolders, RepositoryFailuresEndWithOneErrorPage) {
    struct Case {
        const char* name;
        const char16_t* folder;
        const char16_t* failingQuery;
    };
    const Case cases[] = {
        {"favourites root", u"18", u"Select QO_ID from VY_INFOOBJECTS where QO_ID = 18"},
        {"folder", u"23", u"QO_PARENTID from VY_INFOOBJECTS where QO_ID = 23"},
        {"rows", u"23", u"SELECT TOP 1000"},
    };
    for (const Case& c : cases) {
        ResetRequest();
        // Cleared for each case, so only that case's query fails.
        ClearRepositoryFailures();
        FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY, c.failingQuery);
        Browse b;
        b.folder = SWCharString(c.folder);
        const Shown shown = Show(u"editor", b);
        EXPECT_EQ(shown.hr, E_FAIL) << c.name;
        EXPECT_EQ(request->WrittenText(), u"[11233|" + MorLib400::GetCOMError(E_OUTOFMEMORY).str() + u"|/adm/|/adm/]")
            << c.name;
        ASSERT_EQ(request->Reports().size(), 1u) << c.name;
        EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::DisplayHTMLDestination") << c.name;
    }
}

}  // namespace
