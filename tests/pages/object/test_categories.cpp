// The categories of an object on the recording request with echo templates and the seeded demo
// store (corporate "Finance" with "Quarterly" below it, which holds "Sales by region"; personal
// "My reports"): the category list page, putting an object into categories, and the new-object
// category browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ObjectAdminPage.h"
#include "adminhelperText.h"
#include "pages/basicpage_fixture.h"
#include "pages/store_fixture.h"
#include "repository/propbag/bagview.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "pages/echo_values.h"
#include "BasicPageSettings.h"
#include "win32/registry.h"

using namespace repository;
using MorLib400::SWCharString;
using testtext::Decimal;
using testtext::Has;
using testtext::Utf8;

namespace {

std::u16string Head(const std::u16string& text) { return text.substr(0, text.find(u'|')); }

class InstCategories : public DemoStoreFixture {
protected:
    void SetUp() override {
        DemoStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        report = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales by region' AND QO_INSTANCE = 0");
        finance = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Finance' AND QO_KIND = 'Category'");
        quarterly = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Quarterly'");
        mine = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'My reports'");
        ASSERT_GT(report, 0);
        ASSERT_GT(finance, 0);
        ASSERT_GT(quarterly, 0);
        ASSERT_GT(mine, 0);
    }
    CComPtr<ISInfoObject> Object(LONG id) { return ObjectAs(u"Administrator", id, u"QO_ID, QO_NAME"); }
    std::u16string Run(LONG objectId, const std::string& query, std::string_view form = {},
                       std::string_view cookies = {}) {
        ResetRequest();
        request->SetQuery(query);
        request->SetForm(form);
        request->SetCookieHeader(cookies);
        request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(objectId)));
        page->HandleRequest(Request(), Sink());
        return request->WrittenText();
    }
    std::string Id(LONG id) { return "id=" + std::to_string(id); }

    LONG report = 0, finance = 0, quarterly = 0, mine = 0;
};

TEST_F(InstCategories, ListQueryAndRows) {
    // The page query of object 815 at 100 a page with nothing posted, shown by its failure.
    const std::u16string query =
        u"SELECT TOP 100 QO_ID, QO_PARENTID, QO_NAME, QO_DESCRIPTION, QO_PATH  FROM VY_INFOOBJECTS WHERE PARENTS( "
        u"\"QO_NAME='Category-Document'\", \"QO_ID=815\" ) AND QO_ANCESTOR=45  ORDER BY QO_NAME, QO_ID";
    FailRepositoryOperation(RepositoryOp::Query, E_FAIL, query);
    EXPECT_EQ(Head(Run(report, "id=815&cmd=corpcat")), u"[11233");

    const std::u16string corporate = Run(report, Id(report) + "&cmd=corpcat");
    EXPECT_EQ(Head(corporate), u"[12068") << Utf8(corporate);
    EXPECT_TRUE(Has(corporate, u"|1|")) << "one category";
    EXPECT_TRUE(Has(corporate, u"|" + Decimal(quarterly) + u"|Quarterly||")) << Utf8(corporate);
    EXPECT_TRUE(Has(corporate, u"Finance]")) << "its path";
    EXPECT_TRUE(Has(corporate, u"&cmd=corpcat&id=" + Decimal(report)));
    EXPECT_TRUE(Has(corporate, u"[12008|")) << "ascending";
    EXPECT_TRUE(Has(Run(report, Id(report) + "&cmd=corpcat", {}, "sortingOrder=desc"), u"[12009|"));
    EXPECT_TRUE(Has(Run(report, Id(report) + "&cmd=corpcat", {}, "EMBED=1"), u"[12106|"));
    EXPECT_FALSE(Has(Run(report, Id(report) + "&cmd=corpcat", {}, "EMBED=true"), u"[12106|"));

    const std::u16string personal = Run(report, Id(report) + "&cmd=perscat");
    EXPECT_EQ(Head(personal), u"[12068");
    EXPECT_TRUE(Has(personal, u"|0|")) << "no personal category holds it";
}

TEST_F(InstCategories, ListLayoutsAndBadRequests) {
    struct Case {
        std::string query, form;
        const char16_t* head;
    } cases[] = {
        {Id(report) + "&cmd=corpcat", "", u"[12068"},
        {Id(report) + "&cmd=corpcat", "pageName=Quarterly&pageId=" + std::to_string(quarterly), u"[12069"},
        {Id(report) + "&cmd=corpcat", "indexName=A&indexId=1&prevOrNext=next&totalObjs=12x", u"[12069"},
        {Id(report) + "&cmd=corpcat", "pageName=O'Brien&pageId=1'--", u"[12069"},
        {"id=12a&cmd=corpcat", "", u"[11245"},
        {"cmd=corpcat", "", u"[11245"},
    };
    for (const Case& c : cases) EXPECT_EQ(Head(Run(report, c.query, c.form)), c.head) << c.query << " " << c.form;
    Run(report, "id=12a&cmd=corpcat");
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{47416|id}");

    // Without the repository session: 42261 to the sink, 42254 on the page.
    FailRepositoryOperation(RepositoryOp::GetEnterpriseSession, E_FAIL, u"", -1);
    EXPECT_TRUE(Run(report, Id(report) + "&cmd=corpcat").starts_with(u"[11233|{42254}|")) << "the page's message";
    ASSERT_FALSE(request->Reports().empty());
    EXPECT_EQ(request->Reports().back().message, u"{42261}");
    ClearRepositoryFailures();

    // A page from the posted start row holds that row first; the count goes back posted.
    const std::u16string paged =
        Run(report, Id(report) + "&cmd=corpcat", "pageName=Quarterly&pageId=" + std::to_string(quarterly));
    EXPECT_TRUE(Has(paged, u"|Quarterly|" + Decimal(quarterly) + u"|")) << Utf8(paged);

    // The kind text: only "personal" lists the personal tree.
    for (const char16_t* kind : {u"Personal", u"corporate"}) {
        ResetRequest();
        request->SetQuery(Id(report));
        request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(report)));
        EXPECT_TRUE(page->GetCategories(Request(), Sink(), SWCharString(kind)));
        EXPECT_TRUE(Has(request->WrittenText(), u"|Quarterly|")) << Utf8(kind);
    }
}

TEST_F(InstCategories, AddObjectToCategories) {
    RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(report)));
    // No ID: pieces that are no numbers, or numbers too wide for an ID, are skipped; an empty
    // piece ends the list.
    for (const char16_t* none : {u"", u"***", u"x*y", u"abc*4294967296*-3", u"*12*15"}) {
        ResetRepositoryCallCounts();
        EXPECT_EQ(page->AddObjectToCategories(SWCharString(none)), S_FALSE) << Utf8(none);
        EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 0u);
    }
    // An object of another kind, or more than a thousand IDs, change nothing.
    std::u16string many = Decimal(finance);
    for (int i = 0; i < 1000; ++i) many += u"*" + Decimal(mine);
    for (const std::u16string& refused : {Decimal(finance) + u"*" + Decimal(report), many}) {
        ResetRepositoryCallCounts();
        EXPECT_EQ(page->AddObjectToCategories(SWCharString(refused)), E_INVALIDARG) << Utf8(refused.substr(0, 30));
        EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);
    }
    // IDs that name nothing the store gives are simply not in the answer: with none left,
    // nothing is committed.
    ResetRepositoryCallCounts();
    EXPECT_EQ(page->AddObjectToCategories(SWCharString(u"99999*99998")), S_OK);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);
    // "F*abc*M": the query lists F and M only; its failure is the answer, nothing committed.
    FailRepositoryOperation(RepositoryOp::Query, E_FAIL,
                            u"select QO_DOCUMENTS, QO_KIND from VY_INFOOBJECTS where QO_ID IN (" + Decimal(finance) +
                                u"," + Decimal(mine) + u")");
    ResetRepositoryCallCounts();
    EXPECT_EQ(page->AddObjectToCategories(SWCharString(Decimal(finance) + u"*abc*" + Decimal(mine))), E_FAIL);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);

    // A category whose document list cannot be had: that failure, nothing committed.
    FailRepositoryOperation(ObjectPageOp::GetPart, E_ACCESSDENIED, u"QO_DOCUMENTS");
    ResetRepositoryCallCounts();
    EXPECT_EQ(page->AddObjectToCategories(SWCharString(Decimal(finance) + u"*" + Decimal(mine))), E_ACCESSDENIED);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);

    // Both kinds, one answer per category, and an ID of nothing passed over: three queries to find
    // the categories (the last answers nothing), one for the ID left, two to fetch, one commit.
    SetQueryBatchLimitForTesting(1);
    ResetRepositoryCallCounts();
    const std::u16string both = Decimal(finance) + u"*99999*" + Decimal(mine);
    EXPECT_EQ(page->AddObjectToCategories(SWCharString(both)), S_OK);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 6u);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 1u);
    SetQueryBatchLimitForTesting(0);
    EXPECT_TRUE(Has(Run(report, Id(report) + "&cmd=corpcat"), u"|Finance|"));
    EXPECT_TRUE(Has(Run(report, Id(report) + "&cmd=perscat"), u"|My reports|"));
}

// The page that puts an object into categories and takes it out, and its submit.
class InstCategoryEditor : public InstCategories {
protected:
    std::u16string RunAs(const char16_t* user, const std::string& query, std::string_view form = {}) {
        CComPtr<ISInfoObject> object = ObjectAs(user, report, u"QO_ID, QO_NAME");
        ResetRequest();
        request->SetQuery(query);
        request->SetForm(form);
        request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        page->HandleRequest(Request(), Sink());
        return request->WrittenText();
    }
    // The IDs of the categories of a kind that hold the report, as its tab lists them.
    std::u16string Held(const char* tab) { return Run(report, Id(report) + "&cmd=" + tab); }
};

TEST_F(InstCategoryEditor, ThePageListsWhatHoldsTheObjectAndOpensTheBrowser) {
    std::vector<std::u16string> page = EchoValues(RunAs(u"Administrator", Id(report) + "&cmd=acfrm&accorp=true"));
    ASSERT_EQ(page.size(), 11u) << Utf8(RunAs(u"Administrator", Id(report) + "&cmd=acfrm&accorp=true"));
    EXPECT_EQ(page[0], u"13230");
    EXPECT_EQ(page[10], u"true");  // the administrator may change what holds it
    EXPECT_EQ(page[2], u"{49983}");
    EXPECT_EQ(page[3], u"Sales by region");
    // One row, Quarterly with its path, which the administrator may take it out of.
    const std::vector<std::u16string> row = EchoValues(page[4]);
    ASSERT_EQ(row.size(), 5u) << Utf8(page[4]);
    EXPECT_EQ(row[0], u"13231");
    EXPECT_EQ(row[1], Decimal(quarterly));
    EXPECT_EQ(row[2], u"Quarterly");
    EXPECT_TRUE(Has(row[3], u"Finance")) << Utf8(row[3]);
    EXPECT_EQ(row[4], u"");
    const std::u16string id = Decimal(report);
    EXPECT_EQ(page[5], u"/web/x/adm/cal?action=-10005&amp;cmd=set_cats&amp;id=" + id + u"&amp;accorp=true");
    EXPECT_EQ(page[6], u"/web/x/adm/cal?action=-10005&amp;cmd=newcategories&amp;id=" + id +
                           u"&amp;obtype=KorvaneEnterprise.Frelm");
    EXPECT_EQ(page[7], u"45");
    EXPECT_EQ(page[8], u"infoobject.tzq?action=-10005&amp;id=" + id + u"&amp;tab=corpcat");
    EXPECT_EQ(page[9], u"") << "all of them listed";

    // The personal ones: none holds it; the browser starts at the personal tree.
    page = EchoValues(RunAs(u"Administrator", Id(report) + "&cmd=acfrm&accorp=false"));
    ASSERT_EQ(page.size(), 11u);
    EXPECT_EQ(page[2], u"{49984}");
    EXPECT_EQ(page[4], u"");
    EXPECT_EQ(page[7], u"47");
    EXPECT_TRUE(page[8].ends_with(u"&amp;tab=perscat"));

    // A reader sees where it is, and may not take it out.
    page = EchoValues(RunAs(u"reader", Id(report) + "&cmd=acfrm&accorp=true"));
    ASSERT_EQ(page.size(), 11u);
    EXPECT_EQ(EchoValues(page[4]).back(), u" disabled");
    EXPECT_EQ(page[10], u"false");  // and the page says that it may only look

    for (const char* kind : {"", "&accorp=yes", "&accorp=TRUE"})
        EXPECT_TRUE(RunAs(u"Administrator", Id(report) + "&cmd=acfrm" + kind).starts_with(u"[11245|/adm/|accorp|")) << kind;
}

// The tab offers the way to the page that changes what holds the object only to whom that page
// lets change it; the others read that they may only look.
TEST_F(InstCategoryEditor, TheTabOffersTheChangeOnlyToWhoMayMakeIt) {
    const struct {
        const char16_t* user;
        const char* tab;
        const char16_t* mayChange;
    } rows[] = {{u"Administrator", "corpcat", u"true"}, {u"reader", "corpcat", u"false"}, {u"reader", "perscat", u"true"}};
    for (const auto& row : rows) {
        const std::u16string page = RunAs(row.user, Id(report) + "&cmd=" + row.tab);
        EXPECT_TRUE(page.starts_with(u"[12068|")) << row.tab << Utf8(page);
        EXPECT_TRUE(page.ends_with(u"|" + std::u16string(row.mayChange) + u"]")) << Utf8(row.user) << row.tab;
    }
}

TEST_F(InstCategoryEditor, TheSubmitChangesEveryCategoryInOneCommitOrNothing) {
    const std::string f = std::to_string(finance), q = std::to_string(quarterly), m = std::to_string(mine);
    const std::u16string corporateBefore = Held("corpcat"), personalBefore = Held("perscat");
    std::string many = "addcats=" + f;
    for (int i = 0; i < 1000; ++i) many += "*" + q;
    struct Refused {
        const char* what;
        const char16_t* user;
        std::string query, form;
        const char16_t* head;
    } refused[] = {
        {"no kind", u"Administrator", "cmd=set_cats&id=" + Id(report).substr(3), "addcats=" + f, u"[11245|/adm/|accorp|"},
        {"a piece that is no ID", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + f + "*x",
         u"[11233|{42203|addcats}"},
        {"more than a batch", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), many, u"[11233|{42203|addcats}"},
        {"a personal one as corporate", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + f + "*" + m,
         u"[11233|{42203|addcats}"},
        {"a corporate one as personal", u"Administrator", "cmd=set_cats&accorp=false&" + Id(report), "outcats=" + q,
         u"[11233|{42203|outcats}"},
        {"no category", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + Id(report).substr(3),
         u"[11233|{42203|addcats}"},
        {"one that is not there", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "outcats=99999",
         u"[11233|{42203|outcats}"},
        {"in and out at once", u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + f + "&outcats=" + q + "*" + f,
         u"[11233|{42203|outcats}"},
        {"by a reader", u"reader", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + f + "&outcats=" + q, u"[11647|"},
    };
    for (const Refused& r : refused) {
        ResetRepositoryCallCounts();
        const std::u16string page = RunAs(r.user, r.query, r.form);
        EXPECT_TRUE(page.starts_with(r.head)) << r.what << ": " << Utf8(page.substr(0, 80));
        EXPECT_FALSE(request->Status().has_value()) << r.what;
        EXPECT_EQ(Held("corpcat"), corporateBefore) << r.what;
    }
    // A commit that fails changes no category of the two.
    FailRepositoryOperation(RepositoryOp::Commit, E_FAIL);
    EXPECT_TRUE(RunAs(u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "addcats=" + f + "&outcats=" + q)
                    .starts_with(u"[11232|"));
    ClearRepositoryFailures();
    EXPECT_EQ(Held("corpcat"), corporateBefore);

    // Into Finance and out of Quarterly: one commit, then "303 See Other" to the object's tab.
    ResetRepositoryCallCounts();
    const std::u16string saved = RunAs(u"Administrator", "cmd=set_cats&accorp=true&" + Id(report),
                                       "addcats=" + f + "&outcats=" + q);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 1u);
    EXPECT_EQ(request->Status(), 303);
    const std::u16string target = u"/web/x/adm/cal?action=-10005&id=" + Decimal(report) + u"&tab=corpcat";
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Location: " + target})) << Utf8(saved);
    const std::u16string corporate = Held("corpcat");
    EXPECT_TRUE(Has(corporate, u"|Finance|")) << Utf8(corporate);
    EXPECT_FALSE(Has(corporate, u"|Quarterly|")) << Utf8(corporate);
    EXPECT_EQ(Held("perscat"), personalBefore);

    // Out again and nothing posted: nothing to change, no commit, back all the same.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "outcats=" + f + "&addcats=" + q)
                  .substr(0, 7),
              u"[10014|");
    EXPECT_EQ(Held("corpcat"), corporateBefore);
    ResetRepositoryCallCounts();
    RunAs(u"Administrator", "cmd=set_cats&accorp=true&" + Id(report), "");
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);
    EXPECT_EQ(request->Status(), 303);
}

// Who may not change the object is refused before the posted IDs are read: however many they
// are, no query looks them up.
TEST_F(InstCategoryEditor, AReaderIsRefusedBeforeAnIdIsLookedUp) {
    const std::string q = std::to_string(quarterly);
    for (size_t count : {size_t(1), size_t(1000), size_t(100000)}) {
        std::string ids = std::to_string(finance);
        for (size_t i = 1; i < count; ++i) ids += "*" + q;
        const std::u16string before = Held("corpcat");
        CComPtr<ISInfoObject> object = ObjectAs(u"reader", report, u"QO_ID, QO_NAME");
        ResetRequest();
        request->SetQuery("cmd=set_cats&accorp=true&" + Id(report));
        request->SetForm("addcats=" + ids + "&outcats=" + q);
        ResetRepositoryCallCounts();
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        page->HandleRequest(Request(), Sink());
        EXPECT_TRUE(request->WrittenText().starts_with(u"[11647|")) << count << ": " << Utf8(request->WrittenText().substr(0, 80));
        EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 0u) << count;
        EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u) << count;
        EXPECT_EQ(Held("corpcat"), before) << count;
    }
    // Nor may the reader tick the report out of a category on the page.
    const std::vector<std::u16string> page = EchoValues(RunAs(u"reader", Id(report) + "&cmd=acfrm&accorp=true"));
    ASSERT_EQ(page.size(), 11u);
    EXPECT_EQ(EchoValues(page[4]).back(), u" disabled");
    EXPECT_EQ(page[10], u"false");  // and the page says that it may only look
}

// A category never comes to hold itself, directly or through others: putting one into a
// category it holds, or into one that lies below it, is the field's error and changes nothing.
TEST_F(InstCategoryEditor, CategoriesNeverHoldEachOtherInACircle) {
    // A, B and C side by side at the top; D in C.
    const std::vector<LONG> made = Store({{u"KorvaneEnterprise.Category", u"A", 45},
                                          {u"KorvaneEnterprise.Category", u"B", 45},
                                          {u"KorvaneEnterprise.Category", u"C", 45}});
    ASSERT_EQ(made.size(), 3u);
    const LONG a = made[0], b = made[1], c = made[2];
    const LONG d = Store({{u"KorvaneEnterprise.Category", u"D", c}}).at(0);
    auto put = [&](LONG what, std::initializer_list<LONG> into) {
        std::string ids;
        for (LONG id : into) ids += (ids.empty() ? "" : "*") + std::to_string(id);
        return Run(what, "cmd=set_cats&accorp=true&id=" + std::to_string(what), "addcats=" + ids);
    };
    auto heldBy = [&](LONG what) { return Run(what, "id=" + std::to_string(what) + "&cmd=corpcat"); };
    // B into A, then C into B: A holds B holds C.
    put(b, {a});
    ASSERT_EQ(request->Status(), 303) << Utf8(request->WrittenText().substr(0, 120));
    put(c, {b});
    ASSERT_EQ(request->Status(), 303) << Utf8(request->WrittenText().substr(0, 120));
    ASSERT_TRUE(Has(heldBy(c), u"|B|"));

    struct Row {
        const char* what;
        LONG object;
        std::initializer_list<LONG> into;
    } rows[] = {
        {"A into B, which A holds", a, {b}},
        {"B into C, which B holds", b, {c}},
        {"A into C, which A holds through B", a, {c}},
        {"A into D, which lies in C", a, {d}},
        {"C into D, which lies in C", c, {d}},
        {"Finance into Quarterly, which lies in it", finance, {quarterly}},
        {"A among others, one of them below it", a, {quarterly, d}},
    };
    for (const Row& row : rows) {
        const std::vector<std::u16string> before = {heldBy(a), heldBy(b), heldBy(c), heldBy(d), heldBy(finance),
                                                    heldBy(quarterly)};
        const std::u16string page = put(row.object, row.into);
        EXPECT_TRUE(page.starts_with(u"[11233|{42203|addcats}")) << row.what << ": " << Utf8(page.substr(0, 120));
        const std::vector<std::u16string> after = {heldBy(a), heldBy(b), heldBy(c), heldBy(d), heldBy(finance),
                                                   heldBy(quarterly)};
        EXPECT_EQ(after, before) << row.what;
    }
    // What closes no circle is taken: D into A, and C into Quarterly (neither holds nor contains
    // what it goes into).
    put(d, {a});
    EXPECT_EQ(request->Status(), 303) << Utf8(request->WrittenText().substr(0, 120));
    put(c, {quarterly});
    EXPECT_EQ(request->Status(), 303) << Utf8(request->WrittenText().substr(0, 120));
    EXPECT_TRUE(Has(heldBy(c), u"|Quarterly|"));
}

class InstCategoryBrowser : public InstCategories {
protected:
    // The browser on the report for a new object of a kind; its result and page.
    std::u16string Browse(const std::string& form, int* answer = nullptr, const std::string& url = "") {
        ResetRequest();
        request->SetQuery("obtype=KorvaneEnterprise.Report" + url);
        request->SetForm(form);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(report)));
        const int result = page->GetNewObjectCategoryProperties(Request(), Sink());
        if (answer) *answer = result;
        return request->WrittenText();
    }
    LONG NewCategory(LONG id, const std::u16string& title, LONG parent) {
        CComPtr<RepositoryInfoObject> category;
        EXPECT_EQ(host->Repository().NewObjectAt(id, u"KorvaneEnterprise.Category", title, category), S_OK);
        EXPECT_EQ(WriteBagValue(category->Bag(), WP_QO_PARENTID_W, CComVariant(parent)), S_OK);
        EXPECT_EQ(WriteBagValue(category->Bag(), u"QO_OBTYPE", CComVariant(LONG(45))), S_OK);  // a corporate one
        EXPECT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(category.p)), S_OK);
        return id;
    }
};

TEST_F(InstCategoryBrowser, TopOfTheTreeAndPicks) {
    int answer = 0;
    std::vector<std::u16string> page = EchoValues(Browse("", &answer));
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(page.size(), 16u) << Utf8(Browse(""));
    EXPECT_EQ(page[0], u"12126");
    EXPECT_EQ(page[6], u"[12128|-1|/adm/]");
    EXPECT_EQ(page[7], u"0");
    EXPECT_EQ(page[8], u"") << "no breadcrumb at the top";
    EXPECT_EQ(page[9], u"") << "the root is fetched but not listed";
    EXPECT_EQ(page[10], u"0");
    EXPECT_EQ(page[11], u"45");
    EXPECT_EQ(page[12], u"Category");
    EXPECT_TRUE(Has(page[3], u"|Finance|Category|false||1]")) << Utf8(page[3]);
    EXPECT_EQ(page[4], u"infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Report&id=0&cmd=newc");
    EXPECT_EQ(EchoValues(Browse("curcat=4x"))[11], u"45") << "a current category that is no number";

    // "12*abc*15": 12 and 15 asked for, with the current category; the injected failure is the
    // page's (the same form without it draws the browser, so the injection was spent).
    FailRepositoryOperation(RepositoryOp::Query, E_FAIL,
                            u"SELECT TOP 3 QO_ID, QO_NAME, QO_KIND, QO_PATH FROM VY_INFOOBJECTS WHERE QO_ID IN ( "
                            u"12,15,45) ORDER BY QO_NAME");
    EXPECT_EQ(Head(Browse("oldselcats=12*abc*15")), u"[11233");
    EXPECT_EQ(Head(Browse("oldselcats=12*abc*15")), u"[12126");
    // Empty pieces and numbers too wide for an ID are skipped as well: F and M are picked.
    page = EchoValues(Browse("oldselcats=*" + std::to_string(finance) + "**4294967296*" + std::to_string(mine)));
    EXPECT_EQ(page[10], u"2");

    const std::string both = "oldselcats=" + std::to_string(finance) + "*" + std::to_string(mine);
    page = EchoValues(Browse(both, nullptr, "&catid=" + std::to_string(finance)));
    EXPECT_EQ(page[10], u"2") << "a catid already picked counts once";
    EXPECT_TRUE(Has(page[9], u"|" + Decimal(finance) + u"|Finance|Category|true|"));
    EXPECT_TRUE(Has(page[9], u"|" + Decimal(mine) + u"|My reports|PersonalCategory|true|"));

    // The demo's "Quarterly" below "Finance": a corporate category, its parent Finance.
    page = EchoValues(Browse("curcat=" + std::to_string(quarterly)));
    EXPECT_EQ(page[12], u"Category");
    EXPECT_EQ(page[6], u"[12128|" + Decimal(finance) + u"|/adm/]");
    EXPECT_EQ(EchoValues(Browse("curcat=" + std::to_string(mine)))[12], u"PersonalCategory");

    EXPECT_TRUE(Browse("curcat=987654").starts_with(u"[11234|987654|")) << "a current category the store does not give";
    ResetRequest();
    RefCountPtr<CObjectAdminPage> page2(new CObjectAdminPage(Object(report)));
    EXPECT_EQ(page2->GetNewObjectCategoryProperties(Request(), Sink()), 1);
    EXPECT_TRUE(request->WrittenText().starts_with(u"[11245|/adm/|obtype|")) << "no obtype";
    EXPECT_EQ(page2->GetNewObjectCategoryProperties(nullptr, Sink()), E_POINTER);
}

TEST_F(InstCategoryBrowser, TwoLevelsDownSearchAndScriptSafeNames) {
    const LONG odd = NewCategory(4340, u"a'b</script>", 45);
    const LONG deep = NewCategory(4341, u"Deep", odd);
    const LONG deeper = NewCategory(4342, u"Deeper", deep);
    // Two levels down: the top folder, then the category's own folder, then itself.
    std::vector<std::u16string> page = EchoValues(Browse("curcat=" + std::to_string(deep)));
    ASSERT_EQ(page.size(), 16u);
    const std::u16string oddScript = JavaScriptEncodeForScript(SWCharString(u"a'b</script>")).str();
    EXPECT_EQ(page[8], u"[12129|2|45|Categories][12129|1|4340|" + oddScript + u"][12129|0|4341|Deep]");
    EXPECT_EQ(page[6], u"[12128|4340|/adm/]");
    EXPECT_EQ(page[7], u"3");
    EXPECT_EQ(page[12], u"Category");

    // A picked category's folder path reaches the script encoded like its title.
    page = EchoValues(Browse("oldselcats=" + std::to_string(deeper)));
    EXPECT_FALSE(Has(page[9], u"</script>")) << Utf8(page[9]);
    EXPECT_TRUE(Has(page[9], oddScript)) << Utf8(page[9]);

    // The search's wildcards match literally.
    FailRepositoryOperation(RepositoryOp::Query, E_FAIL, u"AND (QO_NAME LIKE '%50\\%\\_%') ");
    EXPECT_EQ(Head(Browse("searchtext=50%25_")), u"[11233");
    EXPECT_EQ(EchoValues(Browse("searchtext=Fin"))[15], u"Fin");
    // The box shows the text as typed (attribute-encoded), so searching again finds the same.
    std::vector<std::u16string> typed = EchoValues(Browse("searchtext=a%27b%3C"));
    ASSERT_EQ(typed.size(), 16u);
    EXPECT_EQ(typed[15], u"a&#39;b&lt;");
    EXPECT_TRUE(Has(typed[3], u"|4340|")) << Utf8(typed[3]);
    typed = EchoValues(Browse("searchtext=50%25_%5C"));
    ASSERT_EQ(typed.size(), 16u);
    EXPECT_EQ(typed[15], u"50%_\\");
}

// Names no query text can carry (a NUL, over 64 KiB) or that one must escape (a quote, a lone
// surrogate), as another client may store them; each list below pages past every one of them.
struct HardName {
    const char* what;
    std::u16string name;
};
const std::vector<HardName>& HardNames() {
    static const std::vector<HardName> names = {
        {"a NUL", std::u16string(u"Team\0rota", 9)},
        {"a NUL first", std::u16string(1, u'\0') + u"lead"},
        {"a quote", u"O'Brien's"},
        {"a lone surrogate", u"Lone \xD800 half"},
        {"70,000 characters", std::u16string(70000, u'x')},
    };
    return names;
}

// The IDs of the rows an echo text holds: each template `rowTemplate`, its ID its `idAt`th value,
// in the order of its `orderAt`th value (a number), or as written when that is 0.
std::vector<LONG> RowIds(const std::u16string& rows, const std::u16string& rowTemplate, size_t idAt,
                         size_t orderAt = 0) {
    std::vector<std::pair<long, LONG>> found;
    const std::u16string head = u"[" + rowTemplate + u"|";
    for (size_t at = rows.find(head); at != std::u16string::npos; at = rows.find(head, at + 1)) {
        size_t end = at;
        for (int depth = 0; end < rows.size(); ++end) {
            if (rows[end] == u'[' || rows[end] == u'{') ++depth;
            if ((rows[end] == u']' || rows[end] == u'}') && --depth == 0) break;
        }
        const std::vector<std::u16string> values = EchoValues(rows.substr(at, end + 1 - at));
        if (values.size() <= std::max(idAt, orderAt)) continue;
        const LONG id = std::stol(Utf8(values[idAt]));
        found.push_back({orderAt ? std::stol(Utf8(values[orderAt])) : long(found.size()), id});
    }
    std::sort(found.begin(), found.end());
    std::vector<LONG> ids;
    for (const auto& [order, id] : found) ids.push_back(id);
    return ids;
}

// The new-object browser's sub-categories, two a page (the store's answer), with every hard name
// among them: Next from each page reaches every category in name order, Previous from the last
// page reaches them all back (the store refuses a query holding a NUL or longer than 64 KiB), and
// a boundary gone meanwhile, or a value that names none, shows the first page.
TEST_F(InstCategoryBrowser, NextAndPreviousPagePastAnyName) {
    const LONG parent = NewCategory(4400, u"Hard names", 45);
    LONG next = 4401;
    for (const char16_t* filler : {u"A", u"Lone", u"O", u"Team", u"zz"}) NewCategory(next++, filler, parent);
    for (const HardName& hard : HardNames()) {
        NewCategory(next++, hard.name, parent);
        NewCategory(next++, hard.name, parent);  // the same name twice: the ID orders them
    }
    std::vector<LONG> all;
    {
        CComPtr<ISInfoObjects> ordered;
        ASSERT_EQ(AdminStore()->Query(CComBSTR(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 4400 "
                                               u"ORDER BY QO_NAME, QO_ID"),
                                      &ordered),
                  S_OK);
        LONG count = 0;
        ordered->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> item;
            LONG id = 0;
            ordered->get_Item(CComVariant(i), &item);
            item->get_ID(&id);
            all.push_back(id);
        }
    }
    ASSERT_EQ(all.size(), 15u);

    SetQueryBatchLimitForTesting(2);
    struct Shown {
        std::vector<LONG> ids;
        bool previous, next;
    };
    const auto show = [&](const std::string& form) {
        const std::vector<std::u16string> page = EchoValues(Browse("curcat=4400&" + form));
        EXPECT_EQ(page.size(), 16u) << form;
        if (page.size() != 16u) return Shown{};
        return Shown{RowIds(page[3], u"12041", 2, 1), Has(page[5], u"getPrevPage"), Has(page[5], u"getNextPage")};
    };
    const auto text = [](LONG id) { return std::to_string(id); };

    std::vector<LONG> forward;
    Shown page = show("");
    EXPECT_FALSE(page.previous);
    for (int guard = 0; guard < 20; ++guard) {
        forward.insert(forward.end(), page.ids.begin(), page.ids.end());
        if (!page.next || page.ids.empty()) break;
        page = show("pagenav=1&startat=" + text(page.ids.back()));
        EXPECT_TRUE(page.previous);
    }
    EXPECT_EQ(forward, all) << "Next";

    std::vector<LONG> backward;
    for (int guard = 0; guard < 20; ++guard) {
        backward.insert(backward.begin(), page.ids.begin(), page.ids.end());
        if (!page.previous || page.ids.empty()) break;
        page = show("pagenav=2&startat=" + text(page.ids.front()));
        EXPECT_TRUE(page.next);
    }
    EXPECT_EQ(backward, all) << "Previous";

    // Each object a boundary, both ways: the page beyond it and the one before it.
    for (size_t at = 0; at < all.size(); ++at) {
        SCOPED_TRACE("from the " + std::to_string(at) + "th");
        EXPECT_EQ(show("pagenav=1&startat=" + text(all[at])).ids,
                  std::vector<LONG>(all.begin() + long(at) + 1, all.begin() + long(std::min(at + 3, all.size()))));
        EXPECT_EQ(show("pagenav=2&startat=" + text(all[at])).ids,
                  std::vector<LONG>(all.begin() + long(at >= 2 ? at - 2 : 0), all.begin() + long(at)));
    }

    // A boundary gone meanwhile, or a value that names no object: the first page.
    CComPtr<RepositoryInfoObject> gone;
    ASSERT_EQ(host->Repository().OpenObject(all[5], gone), S_OK);
    CommitRequest removal;
    removal.deletions.push_back(gone);
    ASSERT_EQ(host->Repository().Commit(removal), S_OK);
    const std::vector<LONG> first(all.begin(), all.begin() + 2);
    for (const std::string& form : {"pagenav=1&startat=" + text(all[5]), "pagenav=2&startat=" + text(all[5]),
                                    std::string("pagenav=1&startat=Team"), std::string("pagenav=2&startat=-3")}) {
        page = show(form);
        EXPECT_EQ(page.ids, first) << form;
        EXPECT_FALSE(page.previous) << form;
        EXPECT_TRUE(page.next) << form;
    }
    SetQueryBatchLimitForTesting(0);
}

// The categories tab of the report, two a page: the report in a category of every hard name
// (each twice). From each category as the posted start row, and as the index bound with "next"
// and with "prev", the page holds the categories that follow it or come before it in name order,
// in both sort orders; a bound gone meanwhile shows the first page.
class InstCategoriesPaged : public InstCategories {
protected:
    static constexpr char16_t kSettingsKey[] =
        u"SOFTWARE\\Korvane\\Enterprise\\Admin Plugins\\KorvaneEnterprise.SkeldAdmin";
    void SetUp() override {
        InstCategories::SetUp();
        if (HasFatalFailure()) return;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string two = u"2";
        RegSetValueExW(key, u"ObjectsPerPage", 0, REG_SZ, reinterpret_cast<const BYTE*>(two.c_str()),
                       DWORD((two.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        ResetAdminSettingsForTesting();
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
        ResetAdminSettingsForTesting();
        InstCategories::TearDown();
    }
};

TEST_F(InstCategoriesPaged, StartRowAndIndexBoundPastAnyName) {
    std::u16string ids;
    LONG next = 4500;
    for (const HardName& hard : HardNames())
        for (int twice = 0; twice < 2; ++twice) {
            CComPtr<RepositoryInfoObject> category;
            ASSERT_EQ(host->Repository().NewObjectAt(next, u"KorvaneEnterprise.Category", hard.name, category), S_OK);
            ASSERT_EQ(WriteBagValue(category->Bag(), WP_QO_PARENTID_W, CComVariant(LONG(45))), S_OK);
            ASSERT_EQ(WriteBagValue(category->Bag(), u"QO_OBTYPE", CComVariant(LONG(45))), S_OK);
            ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(category.p)), S_OK);
            if (!ids.empty()) ids += u"*";
            ids += Decimal(next++);
        }
    {
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(report)));
        ASSERT_EQ(page->AddObjectToCategories(SWCharString(ids)), S_OK);
    }
    const std::u16string where = u" FROM VY_INFOOBJECTS WHERE PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID=" +
                                 Decimal(report) + u"\" ) AND QO_ANCESTOR=45 ";
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        const std::string cookie = descending ? "sortingOrder=DESC" : "";
        std::vector<LONG> all;
        {
            CComPtr<ISInfoObjects> ordered;
            ASSERT_EQ(AdminStore()->Query(CComBSTR((u"SELECT QO_ID" + where + u"ORDER BY QO_NAME" +
                                                    (descending ? u" DESC, QO_ID DESC" : u", QO_ID"))
                                                       .c_str()),
                                          &ordered),
                      S_OK);
            LONG count = 0;
            ordered->get_Count(&count);
            for (LONG i = 1; i <= count; ++i) {
                CComPtr<ISInfoObject> item;
                LONG id = 0;
                ordered->get_Item(CComVariant(i), &item);
                item->get_ID(&id);
                all.push_back(id);
            }
        }
        ASSERT_EQ(all.size(), 11u) << "Quarterly and the hard names";
        const auto rows = [&](const std::string& form) {
            const std::u16string text = Run(report, Id(report) + "&cmd=corpcat", form, cookie);
            const std::vector<std::u16string> page = EchoValues(text);
            EXPECT_EQ(page.empty() ? u"" : page[0], u"12069") << form << ": " << Utf8(text.substr(0, 200));
            return page.size() > 7 ? RowIds(page[7], u"12067", 2) : std::vector<LONG>{};
        };
        const auto slice = [&](long from, long to) {
            from = std::clamp(from, 0L, long(all.size()));
            to = std::clamp(to, 0L, long(all.size()));
            return std::vector<LONG>(all.begin() + from, all.begin() + to);
        };
        for (size_t at = 0; at < all.size(); ++at) {
            SCOPED_TRACE("at the " + std::to_string(at) + "th");
            const std::string id = std::to_string(all[at]);
            const long i = long(at);
            EXPECT_EQ(rows("pageName=x&pageId=" + id), slice(i, i + 2)) << "from it";
            EXPECT_EQ(rows("indexName=x&indexId=" + id + "&prevOrNext=next"), slice(i + 1, i + 3)) << "beyond it";
            EXPECT_EQ(rows("indexName=x&indexId=" + id + "&prevOrNext=prev"), slice(i - 2, i)) << "before it";
        }
        // A start row or a bound that is gone, or no number: the first page.
        for (const std::string& form : {std::string("pageName=x&pageId=987654"),
                                        std::string("indexName=x&indexId=987654&prevOrNext=prev"),
                                        std::string("pageName=x&pageId=1'--")})
            EXPECT_EQ(rows(form), slice(0, 2)) << form;
    }
}

}  // namespace
