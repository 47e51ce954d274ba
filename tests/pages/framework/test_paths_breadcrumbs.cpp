// Breadcrumbs on the recording request with echo templates: the folder path from an object's path
// bag, the category path name, and the walks up the system-object and application-object
// tables on a seeded store (root names of plug-in kinds, loops in the parent chain).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasicPage.h"
#include "fake_infoobject.h"
#include "pages/paths_fixture.h"

using MorLib400::SWCharString;
using namespace pathstest;

namespace {

// The crumb written in place of skipped middle levels, with its separator. It appears only where
// more than three levels are shown.
constexpr char16_t kEllipsis[] = u"...<span class='clsPathSeparator'> > </span>";

// A path bag of the given levels (level 1 first: the object's own folder) on a fake object.
void PutPath(FakeInfoObject* object, const std::vector<std::pair<LONG, std::u16string>>& levels) {
    // The bag holds the level count under WP_QO_NUM_FOLDERS_W, then a name and an ID per level
    // keyed by its 1-based number. For example {{60, "Reports"}, {43, "Finance"}} gives count 2,
    // QO_FOLDER_NAME1 "Reports", QO_FOLDER_ID1 60, QO_FOLDER_NAME2 "Finance" and QO_FOLDER_ID2 43.
    CComPtr<repository::MemoryPropBag> path = repository::MemoryPropBag::Create();
    CComBSTR count(WP_QO_NUM_FOLDERS_W);
    ASSERT_EQ(path->Add(count, CComVariant(LONG(levels.size())), 0, nullptr), S_OK);
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::u16string n = Decimal(LONG(i + 1));
        ASSERT_EQ(path->Add(CComBSTR((u"QO_FOLDER_NAME" + n).c_str()), CComVariant(levels[i].second.c_str()), 0,
                            nullptr),
                  S_OK);
        ASSERT_EQ(path->Add(CComBSTR((u"QO_FOLDER_ID" + n).c_str()), CComVariant(levels[i].first), 0, nullptr), S_OK);
    }
    // The path bag is stored as a nested bag under WP_QO_PATH_W. It goes through IPropBag to
    // IDispatch so the variant holds the bag's dispatch face.
    ASSERT_EQ(object->properties->Add(CComBSTR(WP_QO_PATH_W),
                                      CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(path.p))),
                                      PROPBAG_FLAG_NESTED_BAG, nullptr),
              S_OK);
}

class PathsFolder : public PageFixture {
protected:
    std::u16string Text() const { return request->WrittenText(); }
    // Builds the crumbs for a fake object whose own ID is 777 and whose title is "My <Report>  x".
    // It insists on S_OK, on success and on a request that recorded nothing.
    std::u16string Breadcrumb(const std::vector<std::pair<LONG, std::u16string>>& levels, LONG linkSelf = 0,
                              bool appObject = false) {
        CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
        PutPath(object, levels);
        // The leading "<" shows that the crumbs are appended after existing text rather than
        // replacing it. The substr(1) on return drops it again.
        SWCharString crumbs(u"<");
        bool success = false;
        EXPECT_EQ(CBasicPage::BuildFolderPath(object, linkSelf, 777, SWCharString(u"My <Report>  x"), Request(), Sink(),
                                              crumbs, success, appObject),
                  S_OK);
        EXPECT_TRUE(success);
        EXPECT_TRUE(request->NothingRecorded());
        return crumbs.str().substr(1);
    }
};

// Shown levels named L<n> with IDs 100 + n; `hidden` levels get a hidden folder ID.
std::vector<std::pair<LONG, std::u16string>> Levels(int count, std::vector<int> hidden = {}) {
    // The IDs the helper uses for hidden levels; (n + h) % 7 picks one per hidden level. For
    // example Levels(4, {4}) gives level 4 the ID at index 4, 97, and Levels(6, {6, 5}) gives both
    // levels the ID at index 6, 99.
    const LONG hiddenIds[] = {4, 43, 95, 96, 97, 98, 99};
    std::vector<std::pair<LONG, std::u16string>> levels;
    for (int n = 1; n <= count; ++n) {
        LONG id = 100 + n;
        for (size_t h = 0; h < hidden.size(); ++h)
            if (hidden[h] == n) id = hiddenIds[(n + h) % 7];
        levels.emplace_back(id, u"L" + Decimal(n));
    }
    return levels;
}

// The expected crumb for a shown level n: a link to folder 100 + n labelled L<n>.
std::u16string L(int n) { return Link(FolderLink(100 + n), u"L" + Decimal(n)); }

// Shown levels run from the top down to level 1. With four or more shown, only the two top ones
// and level 1 are written, with the ellipsis before level 1: five levels give L5 L4 ... L1. In the
// case {6, {6, 5}}, levels 4 to 1 are shown, so L4 L3 ... L1.
TEST_F(PathsFolder, TopLevelsEllipsisAndOwnFolder) {
    struct Case {
        int levels;
        std::vector<int> hidden;
        std::u16string expected;
    };
    const Case cases[] = {
        {5, {}, L(5) + L(4) + kEllipsis + L(1)},
        {4, {}, L(4) + L(3) + kEllipsis + L(1)},
        {3, {}, L(3) + L(2) + L(1)},
        {2, {}, L(2) + L(1)},
        {1, {}, L(1)},
        {0, {}, u""},
        // A hidden level is neither shown nor counted for the ellipsis.
        {4, {4}, L(3) + L(2) + L(1)},
        {5, {3}, L(5) + L(4) + kEllipsis + L(1)},
        {3, {2}, L(3) + L(1)},
        {2, {1}, L(2)},
        {6, {6, 5}, L(4) + L(3) + kEllipsis + L(1)},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh request because Breadcrumb requires that nothing was recorded.
        ResetRequest();
        EXPECT_EQ(Breadcrumb(Levels(c.levels, c.hidden)), c.expected) << c.levels << " levels";
    }
}

// Level labels are HTML-encoded and their spaces drawn as &nbsp;, so "a<b>  \"c\"" becomes
// "a&lt;b&gt;&nbsp; &quot;c&quot;". The own crumb's title keeps its two plain spaces. A linkSelf
// of 1 adds the own crumb, linked to folder 777. A true appObject adds "&appobj" to every link.
TEST_F(PathsFolder, LabelsAreEncodedAndTheOwnCrumbIsNotStippled) {
    // With the echo templates a link is written as [11075|URL|label], so the URL built for folder
    // 23 can be read off directly.
    EXPECT_EQ(Breadcrumb({{23, u"Top Folder"}}), u"[11075|infoobject.tzq?action=-10005&id=23|Top&nbsp;Folder]");
    ResetRequest();
    EXPECT_EQ(Breadcrumb({{7, u"a<b>  \"c\""}}),
              Link(FolderLink(7), u"a&lt;b&gt;&nbsp; &quot;c&quot;"));
    ResetRequest();
    EXPECT_EQ(Breadcrumb({{7, u"F"}}, 1), Link(FolderLink(7), u"F") + Link(FolderLink(777), u"My &lt;Report&gt;  x"));
    ResetRequest();
    EXPECT_EQ(Breadcrumb({{7, u"F"}}, 1, true),
              Link(FolderLink(7) + u"&appobj", u"F") + Link(FolderLink(777) + u"&appobj", u"My &lt;Report&gt;  x"));
}

// Without a path bag the call still returns S_OK, but it clears success and leaves the crumbs as
// they were. It writes the 11233 page and reports {42254} under the method's name.
TEST_F(PathsFolder, WithoutPathTheErrorPageAndNoSuccess) {
    CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
    SWCharString crumbs(u"kept");
    bool success = true;
    EXPECT_EQ(CBasicPage::BuildFolderPath(object, 1, 5, SWCharString(u"x"), Request(), Sink(), crumbs, success), S_OK);
    EXPECT_FALSE(success);
    EXPECT_EQ(crumbs, SWCharString(u"kept"));
    EXPECT_EQ(Text().rfind(u"[11233|", 0), 0u) << Utf8(Text());
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::BuildFolderPath");
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
}

// Levels are joined with "/" from the top down: Finance (level 2), then Reports (level 1). A true
// third argument appends the title, giving "Finance/Reports/Q3"; false stops at "Finance/Reports".
TEST_F(PathsFolder, CategoryPathName) {
    CComPtr<FakeInfoObject> category = FakeInfoObject::Create();
    category->title = u"Q3";
    PutPath(category, {{60, u"Reports"}, {43, u"Finance"}});  // no level is hidden here
    SWCharString name(u"old");
    EXPECT_EQ(BuildCategoryPathName(category, name, true, Sink()), S_OK);
    EXPECT_EQ(name, SWCharString(u"Finance/Reports/Q3"));
    EXPECT_EQ(BuildCategoryPathName(category, name, false, Sink()), S_OK);
    EXPECT_EQ(name, SWCharString(u"Finance/Reports"));

    // A category with no path bag returns PROPBAG_E_NOT_FOUND, keeps the name and leaves one
    // report.
    CComPtr<FakeInfoObject> bare = FakeInfoObject::Create();
    name = u"old";
    EXPECT_EQ(BuildCategoryPathName(bare, name, true, Sink()), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(name, SWCharString(u"old"));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CReportAdminPage::BuildCategoryPathName");
}

// ---- walks on the store ----

class PathsWalk : public PathsStoreFixture {
protected:
    void SetUp() override {
        PathsStoreFixture::SetUp();
        // The custom path "x/" prefixes the category page URLs below. Without it the walk fails,
        // as FailuresWriteOnePage shows.
        request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
    }
    bool SystemPath(ISInfoObject* object, LONG includeSelf, SWCharString& crumbs) {
        return CBasicPage::BuildSystemObjectPath(object, includeSelf, SWCharString(u"own?id=1"), SWCharString(u"Me <1>"),
                                                 store, Request(), Sink(), crumbs);
    }
    // The object links take the part of ownURL before "?" and add "?id=": both "u.tzq?a=1" and
    // "u.tzq" give "u.tzq?id=<n>".
    bool AppPath(ISInfoObject* object, LONG includeSelf, SWCharString& crumbs, const char16_t* ownURL = u"u.tzq?a=1") {
        return CBasicPage::BuildAppObjectPath(object, includeSelf, SWCharString(ownURL), SWCharString(u"Me <1>"), store,
                                              Request(), Sink(), crumbs);
    }
    // Marks the object with QO_APP_OBJECT and, when given, a CUID, so the application-object walk
    // finds it and can name its root.
    LONG AppObject(LONG id, const char16_t* title, LONG parent, const char16_t* cuid = nullptr,
                   const char16_t* kind = u"KorvaneEnterprise.Folder") {
        std::vector<std::pair<std::u16string, CComVariant>> values{{u"QO_APP_OBJECT", CComVariant(true)}};
        if (cuid) values.emplace_back(WP_QO_CUID_W, CComVariant(cuid));
        return Make(id, kind, title, parent, values);
    }
    const std::u16string own = Link(u"own?id=1", u"Me &lt;1&gt;");
};

// Finance dept sits directly under 45, which is written as the root crumb "Categories". Between
// that root and the own crumb, the chain Finance dept > Reports is written as links.
TEST_F(PathsWalk, CategoryThreeLevelsBelowTheCategoriesRoot) {
    const LONG top = Make(2001, u"KorvaneEnterprise.Category", u"Finance dept", 45);
    const LONG middle = Make(2002, u"KorvaneEnterprise.Category", u"Reports", top);
    const LONG lowest = Make(2003, u"KorvaneEnterprise.Category", u"Q3", middle);
    StoreOf(u"Administrator");
    CComPtr<ISInfoObject> category = Fetch(lowest);
    ASSERT_TRUE(category);
    SWCharString crumbs;
    ASSERT_TRUE(SystemPath(category, 1, crumbs)) << Utf8(Text());
    // The session cookie is the Java host's; the category page is under the custom path.
    const std::u16string page = u"x/AdminFrameset.jsp?parenturl=%2Fadm%2F&id=";
    EXPECT_EQ(crumbs.str(), Root(45, u"Categories") + Link(page + Decimal(top), u"Finance&nbsp;dept") +
                                Link(page + Decimal(middle), u"Reports") + own);
    // For this three-level chain the object query is sent exactly four times.
    EXPECT_EQ(recorder->Sent(u"FROM VY_SYSTEMOBJECTS, vy_infoobjects WHERE QO_ID="), 4u);
    EXPECT_TRUE(request->NothingRecorded());

    // From the parent on (include-self 0): the same folders, no own crumb.
    crumbs = SWCharString();
    // With include-self 0 only the ancestors are written, so the own crumb "Me <1>" is missing.
    ASSERT_TRUE(SystemPath(category, 0, crumbs));
    EXPECT_EQ(crumbs.str(), Root(45, u"Categories") + Link(page + Decimal(top), u"Finance&nbsp;dept") +
                                Link(page + Decimal(middle), u"Reports"));
}

TEST_F(PathsWalk, PluginRootIsNamedByItsKindOncePerLocale) {
    // The Calendar plug-in's own object below the plug-ins folder.
    Make(2010, kCalendarKind, u"Calendar plug-in", 27, {{WP_QO_SYSTEM_OBJECT_W, CComVariant(true)}});
    const LONG calendar = Make(2011, kCalendarKind, u"Holidays", 22);
    StoreOf(u"Administrator");
    CComPtr<ISInfoObject> object = Fetch(calendar, u"VY_SYSTEMOBJECTS");
    ASSERT_TRUE(object);
    SWCharString crumbs;
    ASSERT_TRUE(SystemPath(object, 0, crumbs)) << Utf8(Text());
    EXPECT_EQ(crumbs.str(), Root(22, u"{49843}"));
    // The plug-in lookup below folder 27 is asked once in this locale.
    EXPECT_EQ(recorder->Sent(u"FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 27"), 1u);

    // A second request in the same locale asks no root-name query; a kind's root itself counts as
    // shown and gets no own crumb.
    ResetRequest();
    request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
    StoreOf(u"Administrator");
    CComPtr<ISInfoObject> root = Fetch(22, u"VY_SYSTEMOBJECTS");
    ASSERT_TRUE(root);
    crumbs = SWCharString();
    ASSERT_TRUE(SystemPath(root, 1, crumbs));
    EXPECT_EQ(crumbs.str(), Root(22, u"{49843}"));
    EXPECT_EQ(recorder->Sent(u"QO_PARENTID = 27"), 0u);

    // Without the plug-in's name the root shows the folder's title.
    CComBSTR name;
    // 45, the categories root, has no plug-in object, so no name is returned.
    EXPECT_FALSE(GetPluginRootFolderName(store, 45, &name));
    EXPECT_FALSE(GetPluginRootFolderName(store, 23, &name)) << "the top folder is never a plug-in root";
}

// Mine hangs directly under 48, which is written as a named root crumb.
TEST_F(PathsWalk, PersonalFoldersRootAndParentLoops) {
    const LONG mine = Make(2020, u"KorvaneEnterprise.Category", u"Mine", 48);
    // Two categories that name each other as parent.
    const LONG a = Make(2021, u"KorvaneEnterprise.Category", u"A", 2022);
    const LONG b = Make(2022, u"KorvaneEnterprise.Category", u"B", a);
    StoreOf(u"Administrator");
    SWCharString crumbs;
    ASSERT_TRUE(SystemPath(Fetch(mine), 1, crumbs));
    EXPECT_EQ(crumbs.str(), Root(48, u"{61266}") + own);

    crumbs = SWCharString();
    ASSERT_TRUE(SystemPath(Fetch(a), 1, crumbs)) << "a loop ends the walk";
    const std::u16string page = u"x/AdminFrameset.jsp?parenturl=%2Fadm%2F&id=";
    // The walk from A writes B and then stops on meeting A again, with no root crumb.
    EXPECT_EQ(crumbs.str(), Link(page + Decimal(b), u"B") + own);
}

TEST_F(PathsWalk, FailuresWriteOnePage) {
    StoreOf(u"Administrator");
    SWCharString crumbs(u"kept");
    // A null object fails with the 11235 page.
    EXPECT_FALSE(CBasicPage::BuildSystemObjectPath(nullptr, 1, SWCharString(), SWCharString(), store, Request(), Sink(),
                                                   crumbs));
    EXPECT_EQ(Text().substr(0, 7), u"[11235|") << Utf8(Text());

    const LONG category = Make(2030, u"KorvaneEnterprise.Category", u"C", 45);
    CComPtr<ISInfoObject> object = Fetch(category);
    ResetRequest();
    // ResetRequest clears the server variables, so the custom path must be set again for this step
    // to reach the query.
    request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
    // Only queries on vy_infoobjects fail, so the walk fails on its first lookup. It writes one
    // 11233 page and one report, and leaves the crumbs untouched.
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_OUTOFMEMORY, u"vy_infoobjects");
    EXPECT_FALSE(SystemPath(object, 1, crumbs));
    EXPECT_EQ(Text().substr(0, 7), u"[11233|");
    EXPECT_EQ(request->WriteCount(), 1);
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::BuildSystemObjectPath");
    EXPECT_EQ(crumbs, SWCharString(u"kept"));

    // The category page needs the custom path of the console.
    ResetRequest();
    EXPECT_FALSE(SystemPath(object, 1, crumbs));
    EXPECT_EQ(request->WriteCount(), 1);
    EXPECT_EQ(Text().substr(0, 7), u"[11233|");
}

TEST_F(PathsWalk, ApplicationObjects) {
    // The CUID given to each root object decides the javascript link written as its root crumb.
    const LONG universes = AppObject(2040, u"Universes", 99, u"AWcPjwbDdBxPoXPBOUCsKkk");
    const LONG top = AppObject(2041, u"Sales area", universes);
    const LONG middle = AppObject(2042, u"Europe", top);
    const LONG lowest = AppObject(2043, u"North", middle);
    const LONG universe = AppObject(2044, u"Orders", lowest, nullptr, u"KorvaneEnterprise.Universe");
    const LONG connections = AppObject(2050, u"Connections", 99, u"AZVXOgKIBEdOkiXzUuybja4");
    const LONG connection = AppObject(2051, u"Warehouse", connections, nullptr, u"KorvaneEnterprise.Connection");
    const LONG loopA = AppObject(2060, u"A", 2061);
    AppObject(2061, u"B", loopA);
    StoreOf(u"Administrator");

    SWCharString crumbs;
    // Three levels lie between the root and the universe: Sales area, Europe and North. Only the
    // first and last are written, with the ellipsis between them, then the own crumb.
    ASSERT_TRUE(AppPath(Fetch(universe, u"VY_APPOBJECTS"), 1, crumbs)) << Utf8(Text());
    EXPECT_EQ(crumbs.str(), Link(u"javascript:window.top.goUniverses()", u"Universes") +
                                Link(u"u.tzq?id=" + Decimal(top), u"Sales&nbsp;area") + kEllipsis +
                                Link(u"u.tzq?id=" + Decimal(lowest), u"North") + Link(u"u.tzq?a=1", u"Me &lt;1&gt;"));

    // An own URL without "?" gets one before "id="; two levels show without the ellipsis.
    crumbs = SWCharString();
    ASSERT_TRUE(AppPath(Fetch(lowest, u"VY_APPOBJECTS"), 0, crumbs, u"u.tzq"));
    EXPECT_EQ(crumbs.str(), Link(u"javascript:window.top.goUniverses()", u"Universes") +
                                Link(u"u.tzq?id=" + Decimal(top), u"Sales&nbsp;area") +
                                Link(u"u.tzq?id=" + Decimal(middle), u"Europe"));

    crumbs = SWCharString();
    ASSERT_TRUE(AppPath(Fetch(connection, u"VY_APPOBJECTS"), 1, crumbs));
    EXPECT_EQ(crumbs.str(), Link(u"javascript:window.top.goConnections()", u"Connections") +
                                Link(u"u.tzq?a=1", u"Me &lt;1&gt;"));

    // The root itself: shown once, as the root.
    crumbs = SWCharString();
    ASSERT_TRUE(AppPath(Fetch(connections, u"VY_APPOBJECTS"), 1, crumbs));
    EXPECT_EQ(crumbs.str(), Link(u"javascript:window.top.goConnections()", u"Connections"));

    // A loop in the parent chain ends the walk.
    crumbs = SWCharString();
    // In this chain the loop yields only the own crumb, without a B crumb or a root.
    ASSERT_TRUE(AppPath(Fetch(loopA, u"VY_APPOBJECTS"), 1, crumbs));
    EXPECT_EQ(crumbs.str(), Link(u"u.tzq?a=1", u"Me &lt;1&gt;"));
    EXPECT_TRUE(request->NothingRecorded());
}

}  // namespace
