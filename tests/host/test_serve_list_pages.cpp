// The console's own lists, a page at a time: every object of a long list is reached from the
// home and folder pages, walking forwards from the first page and backwards from the last, names
// shared across a page's edge and names with a quote included; the breadcrumb of a folder names
// every folder above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <tuple>

#include "host/inprocess_serve.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryfaults.h"

namespace {

constexpr char16_t kReport[] = u"KorvaneEnterprise.Frelm";
constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";

std::u16string Numbered(const char16_t* prefix, int n) {
    std::string digits = std::to_string(n);
    return prefix + MorLib400::Utf8ToUtf16(std::string(6 - digits.size(), '0') + digits);
}

// What a page lists: the IDs its object links name, and the links of its paging bar.
struct ListedPage {
    std::vector<LONG> ids;
    std::string first, previous, next, last;
    std::string position;  // "Documents 101–200 of 1,500"
};

std::string Unescaped(std::string text) {
    for (size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1))
        text.replace(at, 5, "&");
    return text;
}

// The part of a page that holds a list: the home page's calendars are those above its folders, a
// category's documents those above the categories in it.
std::string ListPart(const std::string& body, const std::string& list) {
    const auto between = [&](const std::string& from, const std::string& to) {
        const size_t start = from.empty() ? 0 : body.find(from);
        if (start == std::string::npos) return std::string();
        return body.substr(start, to.empty() ? std::string::npos : body.find(to, start) - start);
    };
    if (list == "Calendars") return between("", "<h2>Folders</h2>");
    if (list == "Folders") return between("<h2>Folders</h2>", "");
    if (list == "Documents") return between("<h2>Documents in this category</h2>", "<h2>Categories in this category</h2>");
    if (list == "Categories") return between("<h2>Categories in this category</h2>", "");
    return body;
}

ListedPage Read(const std::string& whole, const std::string& list) {
    ListedPage page;
    const std::string body = ListPart(whole, list);
    const std::regex row("<tr><td><a target=\"_top\" href=\"(?:infoobject\\.tzq\\?action=-10005&amp;id=|category\\.tzq\\?id=)(\\d+)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        page.ids.push_back(std::stol((*it)[1]));
    std::smatch bar;
    const std::regex nav("<nav class=\"paging actions\" aria-label=\"" + list + ": pages\"><span>([^<]*)</span>(.*?)</nav>");
    if (!std::regex_search(body, bar, nav)) return page;
    page.position = bar[1];
    const std::string links = bar[2];
    const std::regex link("href=\"([^\"]*)\">([A-Za-z]+) page</a>");
    for (auto it = std::sregex_iterator(links.begin(), links.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string which = (*it)[2], href = Unescaped((*it)[1]);
        (which == "First" ? page.first : which == "Previous" ? page.previous : which == "Next" ? page.next : page.last) = href;
    }
    return page;
}

class ServeListPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(serve.Error(), "");
    }
    void TearDown() override { repository::SetQueryBatchLimitForTesting(0); }

    // New objects of a kind under a parent (of that owner, when not 0), committed together: their
    // IDs.
    std::vector<LONG> Make(const std::u16string& progId, LONG parent, const std::vector<std::u16string>& titles,
                           LONG owner = 0) {
        std::vector<CComPtr<repository::RepositoryInfoObject>> made(titles.size());
        std::vector<IUnknown*> objects;
        std::vector<LONG> ids;
        for (size_t i = 0; i < titles.size(); ++i) {
            EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().NewObject(progId, titles[i], made[i])));
            EXPECT_TRUE(SUCCEEDED(made[i]->put_ParentID(parent)));
            if (owner) {
                EXPECT_TRUE(SUCCEEDED(made[i]->put_Property(CComBSTR(u"QO_OWNERID"), CComVariant(owner))));
            }
            objects.push_back(static_cast<IUnknown*>(made[i].p));
            ids.push_back(made[i]->Id());
        }
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().Commit(objects)));
        return ids;
    }

    // Every page of a list, from `start` on along the links of one direction: the IDs in the
    // order the pages showed them.
    std::vector<LONG> Walk(const std::string& start, const std::string& list, bool forwards,
                           std::vector<std::string>* positions = nullptr) {
        std::vector<LONG> seen;
        std::string address = start;
        for (int pages = 0; !address.empty() && pages < 100; ++pages) {
            auto res = client->Get(address);
            if (!res || res->status != 200) {
                ADD_FAILURE() << address << " answered " << (res ? res->status : 0);
                break;
            }
            const ListedPage page = Read(res->body, list);
            if (positions) positions->push_back(page.position);
            if (forwards) {
                seen.insert(seen.end(), page.ids.begin(), page.ids.end());
            } else {
                seen.insert(seen.begin(), page.ids.begin(), page.ids.end());
            }
            const std::string& next = forwards ? page.next : page.previous;
            address = next.empty() ? std::string() : Resolve(address, next);
        }
        return seen;
    }
    // A link of a page at `address`, relative to the console directory.
    std::string Resolve(const std::string&, const std::string& href) const {
        return session + "/adm/" + (href.rfind("./", 0) == 0 ? href.substr(2) : href);
    }
    void Start(const std::string& user = "Administrator") {
        ASSERT_TRUE(serve.Start({}, user)) << serve.Error();
        client = serve.Client();
        session = serve.LogOn();
        ASSERT_FALSE(session.empty());
    }

    inprocess::InProcessServe serve{CAL_PLUGIN_PATH};
    std::unique_ptr<PatientClient> client;
    std::string session;
};

TEST_F(ServeListPagesTest, EveryCalendarAndEveryDocumentOfAFolderIsReachedPageByPage) {
    // 1,100 calendars, 150 of them of one name across pages; a folder
    // of 1,500 documents, 250 of them named with a quote.
    std::vector<std::u16string> calendarTitles, documentTitles;
    for (int i = 1; i <= 1100; ++i) calendarTitles.push_back(i <= 150 ? u"Same name" : Numbered(u"Calendar ", i));
    for (int i = 1; i <= 1500; ++i)
        documentTitles.push_back(i % 6 == 0 ? std::u16string(u"O'Brien's report") : Numbered(u"Document ", i));
    std::vector<LONG> calendars = Make(u"KorvaneEnterprise.Calendar", inprocess::kCalendarFolder, calendarTitles);
    const LONG folder = Make(kFolder, 0, {u"Archive"}).front();
    std::vector<LONG> documents = Make(kReport, folder, documentTitles);
    std::vector<repository::StoredObject> stored;
    ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Calendar", stored)));
    std::set<LONG> everyCalendar;
    for (const auto& o : stored) everyCalendar.insert(o.id);
    ASSERT_EQ(everyCalendar.size(), 1100u);
    Start();

    // Forwards from Home, backwards from the last page: each object once, in one order.
    std::vector<std::string> positions;
    const std::vector<LONG> forwards = Walk(session + "/adm/", "Calendars", true, &positions);
    EXPECT_EQ(std::set<LONG>(forwards.begin(), forwards.end()), everyCalendar);
    EXPECT_EQ(forwards.size(), everyCalendar.size());
    ASSERT_EQ(positions.size(), 11u);
    EXPECT_EQ(positions.front(), "Calendars 1\xE2\x80\x93" "100 of 1,100");
    EXPECT_EQ(positions.back(), "Calendars 1,001\xE2\x80\x93" "1,100 of 1,100");
    const std::vector<LONG> backwards = Walk(session + "/adm/?calendars=last", "Calendars", false);
    EXPECT_EQ(backwards, forwards);

    const std::string folderPage = session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(folder);
    const std::vector<LONG> listed = Walk(folderPage, "Objects", true);
    EXPECT_EQ(std::set<LONG>(listed.begin(), listed.end()), std::set<LONG>(documents.begin(), documents.end()));
    EXPECT_EQ(listed.size(), documents.size());
    EXPECT_EQ(Walk(folderPage + "&cmd=rpttp&page=last", "Objects", false), listed);

    // However few objects one answer of the store holds, a page still leads to the rest.
    repository::SetQueryBatchLimitForTesting(40);
    const std::vector<LONG> narrow = Walk(folderPage, "Objects", true);
    EXPECT_EQ(narrow, listed);
}

TEST_F(ServeListPagesTest, APageBeginningAtAnObjectNoLongerListedStartsAgainAndSaysSo) {
    const LONG folder = Make(kFolder, 0, {u"Short"}).front();
    const std::vector<LONG> documents = Make(kReport, folder, {u"A", u"B", u"C"});
    Start();
    const std::string base = session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(folder);
    struct Case {
        std::string page;
        bool restarted;
        size_t from;  // the first document listed
    };
    const Case cases[] = {
        {"", false, 0},
        {"&page=a" + std::to_string(documents[0]), false, 1},  // after A: B and C
        {"&page=b" + std::to_string(documents[2]), false, 0},  // before C: A and B
        {"&page=a999999", true, 0},                            // no such object
        {"&page=a" + std::to_string(folder), true, 0},         // an object of another list
        {"&page=x12", false, 0},                               // no cursor: the first page
        {"&page=a99999999999", false, 0},
    };
    for (const Case& c : cases) {
        auto res = client->Get(base + c.page);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << c.page;
        EXPECT_EQ(res->body.find("no longer in this list") != std::string::npos, c.restarted) << c.page;
        const std::vector<LONG> expected(documents.begin() + long(c.from),
                                         documents.begin() + (c.page.rfind("&page=b", 0) == 0 ? 2 : 3));
        EXPECT_EQ(Read(res->body, "Objects").ids, expected) << c.page;
    }
}

TEST_F(ServeListPagesTest, AFolderThreeDeepNamesEveryFolderAboveItEachALink) {
    const LONG top = Make(kFolder, 0, {u"Sales & <Marketing>"}).front();
    const LONG middle = Make(kFolder, top, {u"Reports 2009"}).front();
    const LONG bottom = Make(kFolder, middle, {u"Q2"}).front();
    Start();
    auto res = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(bottom));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::smatch crumbs;
    ASSERT_TRUE(std::regex_search(res->body, crumbs, std::regex("<nav class=\"breadcrumb folder-path\"[^>]*>(.*?)</nav>")))
        << res->body;
    const std::string path = crumbs[1];
    const auto link = [](LONG id, const std::string& name) {
        return "href=\"infoobject.tzq?action=-10005&amp;id=" + std::to_string(id) + "\">" + name + "</a>";
    };
    const size_t home = path.find("href=\"" + session + "/adm/\">Home</a>");
    const size_t first = path.find(link(top, "Sales &amp; &lt;Marketing&gt;"));
    const size_t second = path.find(link(middle, "Reports 2009"));
    const size_t third = path.find(link(bottom, "Q2"));
    EXPECT_NE(home, std::string::npos) << path;
    EXPECT_NE(first, std::string::npos) << path;
    EXPECT_NE(second, std::string::npos) << path;
    EXPECT_NE(third, std::string::npos) << path;
    EXPECT_TRUE(home < first && first < second && second < third) << path;
}

// A name the query's text could not hold at a page's edge: each list pages past it both ways.
struct BoundaryName {
    const char* label;
    std::u16string name;
    std::u16string after1, after2;  // names that sort right after it (the first one drawn as it is)
};

void PrintTo(const BoundaryName& b, std::ostream* out) { *out << b.label; }

class ListBoundaryTest : public ServeListPagesTest, public ::testing::WithParamInterface<BoundaryName> {
protected:
    static constexpr LONG kPlanner = 32;
    // The names of a list: the hard one twice (ending the first page of three, beginning the
    // second), the names right after it, one before and one after all.
    std::vector<std::u16string> Names() const {
        const BoundaryName& b = GetParam();
        return {u"Aaa", u"Bbb", b.name, b.name, b.after1, b.after2, u"Zzz"};
    }
    LONG IdNamed(const std::u16string& name) {
        std::vector<repository::StoredObject> stored;
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Folder", stored)));
        for (const auto& o : stored)
            if (o.title == name) return o.id;
        return 0;
    }

    // Walks the list both ways as the planner (three objects a page): each object once, in one
    // order, the same both ways; and the pages after the hard name's first object and before its
    // second (the links "Next page" and "Previous page" of the pages they end and begin) answer.
    void Check(const std::string& first, const std::string& last, const std::string& list,
               const std::function<std::string(const std::string&)>& at, const std::vector<LONG>& made,
               const std::set<LONG>& others) {
        SCOPED_TRACE(list);
        const std::vector<LONG> forwards = Walk(first, list, true);
        const std::vector<LONG> backwards = Walk(last, list, false);
        EXPECT_EQ(backwards, forwards);
        std::set<LONG> expected(others);
        expected.insert(made.begin(), made.end());
        EXPECT_EQ(std::set<LONG>(forwards.begin(), forwards.end()), expected);
        EXPECT_EQ(forwards.size(), expected.size());
        const auto position = [&](LONG id) { return size_t(std::find(forwards.begin(), forwards.end(), id) - forwards.begin()); };
        ASSERT_LT(position(made[2]), position(made[3]));
        for (const auto& [cursor, from, to] :
             {std::tuple{"a" + std::to_string(made[2]), position(made[2]) + 1, std::min(forwards.size(), position(made[2]) + 4)},
              std::tuple{"b" + std::to_string(made[3]), position(made[3]) < 3 ? 0 : position(made[3]) - 3, position(made[3])}}) {
            auto res = client->Get(at(cursor));
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200) << cursor << "\n" << res->body.substr(0, 2000);
            EXPECT_EQ(Read(res->body, list).ids, std::vector<LONG>(forwards.begin() + long(from), forwards.begin() + long(to)))
                << cursor;
        }
    }
};

TEST_P(ListBoundaryTest, HomeFolderAndCategoryListsPagePastTheName) {
    constexpr LONG kCategories = 45;
    const std::vector<std::u16string> names = Names();
    const std::vector<LONG> calendars = Make(u"KorvaneEnterprise.Calendar", inprocess::kCalendarFolder, names);
    const std::vector<LONG> folders = Make(kFolder, 0, names, kPlanner);
    const LONG sales = IdNamed(u"Sales");
    ASSERT_NE(sales, 0);
    const LONG box = Make(kFolder, sales, {u"Box"}).front();
    const std::vector<LONG> documents = Make(kReport, box, names);
    const LONG category = Make(u"KorvaneEnterprise.Category", kCategories, {u"Holder"}).front();
    const std::vector<LONG> categories = Make(u"KorvaneEnterprise.Category", category, names);
    Start("planner");
    // The top folders the planner sees besides: the demo folders and the category roots.
    std::set<LONG> seededFolders;
    for (const char16_t* name : {u"Sales", u"Finance", u"Categories", u"Personal Categories"}) seededFolders.insert(IdNamed(name));

    const std::string home = session + "/adm/";
    Check(home, home + "?calendars=last", "Calendars", [&](const std::string& c) { return home + "?calendars=" + c; },
          calendars, {});
    Check(home, home + "?folders=last", "Folders", [&](const std::string& c) { return home + "?folders=" + c; }, folders,
          seededFolders);
    const std::string boxPage = home + "infoobject.tzq?action=-10005&id=" + std::to_string(box);
    Check(boxPage, boxPage + "&cmd=rpttp&page=last", "Objects",
          [&](const std::string& c) { return boxPage + "&cmd=rpttp&page=" + c; }, documents, {});
    const std::string categoryPage = home + "category.tzq?id=" + std::to_string(category);
    Check(categoryPage, categoryPage + "&page=last", "Categories",
          [&](const std::string& c) { return categoryPage + "&page=" + c; }, categories, {});
}

INSTANTIATE_TEST_SUITE_P(
    Names, ListBoundaryTest,
    ::testing::Values(BoundaryName{"Nul", std::u16string(u"Team\0rota", 9), std::u16string(u"Team\0zzz", 8), u"Team rota"},
                      BoundaryName{"LoneSurrogate", u"Lone \xD800 half", u"Lone \xDC00 half", u"Lone \xFFFD half"},
                      BoundaryName{"SeventyThousand", std::u16string(70000, u'x'), std::u16string(70000, u'x') + u"a",
                                   u"y"}),
    [](const ::testing::TestParamInfo<BoundaryName>& info) { return std::string(info.param.label); });

// A category's documents are counted and placed among those the user may see, as the other lists
// are: one the planner may not see, and one deleted since, are neither rows nor positions.
TEST_F(ServeListPagesTest, ACategoryCountsOnlyTheDocumentsTheUserMaySee) {
    std::vector<repository::StoredObject> stored;
    ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().ListObjects(kFolder, stored)));
    LONG sales = 0;
    for (const auto& o : stored)
        if (o.title == u"Sales") sales = o.id;
    const LONG hidden = Make(kFolder, 0, {u"Private"}, 30).front();  // the editor's, granted to nobody
    const std::vector<LONG> seen = Make(kReport, sales, {u"Doc 1", u"Doc 2", u"Doc 4", u"Doc 5", u"Doc 6"});
    const LONG secret = Make(kReport, hidden, {u"Doc 3"}, 30).front();
    CComPtr<repository::RepositoryInfoObject> category;
    ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().NewObject(u"KorvaneEnterprise.Category", u"Mixed", category)));
    ASSERT_TRUE(SUCCEEDED(category->put_ParentID(45)));
    CComPtr<IPropBag> documents;
    ASSERT_EQ(repository::GetNestedBag(category->Bag(), u"QO_DOCUMENTS", true, documents), S_OK);
    for (LONG id : {seen[0], seen[1], secret, seen[2], LONG(999999), seen[3], seen[4]})
        ASSERT_EQ(repository::numbered::AppendValue(documents, CComVariant(id)), S_OK);
    ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().Commit(static_cast<IUnknown*>(category.p))));
    Start("planner");

    const std::string page = session + "/adm/category.tzq?id=" + std::to_string(category->Id());
    auto first = client->Get(page);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const ListedPage one = Read(first->body, "Documents");
    EXPECT_EQ(one.ids, (std::vector<LONG>{seen[0], seen[1], seen[2]}));
    EXPECT_EQ(one.position, "Documents 1\xE2\x80\x93" "3 of 5");
    ASSERT_FALSE(one.next.empty());
    auto second = client->Get(Resolve(page, one.next));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->status, 200);
    const ListedPage two = Read(second->body, "Documents");
    EXPECT_EQ(two.ids, (std::vector<LONG>{seen[3], seen[4]}));
    EXPECT_EQ(two.position, "Documents 4\xE2\x80\x93" "5 of 5");
    EXPECT_TRUE(two.next.empty());
    EXPECT_EQ(first->body.find("Doc 3"), std::string::npos);
    EXPECT_EQ(second->body.find("Doc 3"), std::string::npos);
}

}  // namespace
