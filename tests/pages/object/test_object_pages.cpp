// The generic object page on the recording request with echo templates ("[id|v1|...]", messages
// "{id|...}"): URL builders and dispatch, frame sets, quick-schedule frames and menu, tab strip,
// breadcrumb, the submit tail and run now, the last three on a store of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ObjectAdminPage.h"
#include "ObjectAdminPageEntry.h"
#include "adminhelper.h"
#include "pages/basicpage_fixture.h"
#include "platform/repository/session_store.h"
#include "fake_infoobject.h"
#include "morlib/comerror.h"
#include "morlib/swebencode.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

using namespace repository;
using MorLib400::SWCharString;

namespace {

// Every command URL the page builds on the fake request begins with this prefix: the base and page
// path that Fresh sets, then the page's own action query. Expectations are written as the prefix
// plus the tail the page appends.
constexpr char16_t kU[] = u"/web/x/adm/obj?action=-10005";

// Plain concatenation, not URL building. Callers pass the tail already encoded the way the page
// writes it, e.g. "&amp;cmd=tabf&amp;id=1234" inside HTML or "&cmd=tabf" from the raw builders.
std::u16string U(const std::u16string& rest) { return kU + rest; }
using testtext::Decimal;
using testtext::EndsWith;
using testtext::Utf8;

// Pages over a fake object 1234 (no repository behind it).
class ObjPageFake : public PageFixture {
protected:
    // The title holds an ampersand so that rows which echo it (the "prop" command) show whether it
    // was HTML-encoded. Fresh({}) runs last so that a request exists even for tests that call
    // static builders before any dispatch.
    void SetUp() override {
        PageFixture::SetUp();
        fake = FakeInfoObject::Create();
        fake->id = 1234;
        fake->title = u"Sales & more";
        Fresh({});
    }
    // ResetRequest comes first so that no query, form, status, header or written text from an
    // earlier call survives. Each check then reads only what the following call produced. The URL
    // is set again because the reset drops it.
    void Fresh(std::string_view query, std::string_view form = {}) {
        ResetRequest();
        request->SetUrl(u"/web/x", u"/adm/obj");
        request->SetQuery(query);
        request->SetForm(form);
    }
    // Each call builds a new page over the same fake and enters through HandleRequest. The command
    // word in the query therefore goes through the page's own routing, and the HRESULT it returns
    // is what the test sees.
    HRESULT Dispatch(std::string_view query) {
        Fresh(query);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(fake));
        return page->HandleRequest(Request(), Sink());
    }
    // Runs one member of a fresh page on a fresh request.
    bool Run(std::string_view query, const std::function<bool(CObjectAdminPage&)>& call) {
        // Unlike Dispatch, this calls one member directly and returns its bool. Handlers that take
        // extra arguments, such as an explicit id or tab rows, can then be driven without the
        // routing.
        Fresh(query);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(fake));
        return call(*page.get());
    }
    // Everything the page wrote since the last Fresh, because the reset clears it.
    std::u16string Text() const { return request->WrittenText(); }

    // The object is shared by every page a test creates. Changes a test makes to its id, instance
    // flag or parent between calls are seen by the next page built.
    CComPtr<FakeInfoObject> fake;
};

// With only an id, the frame set opens the breadcrumb and the tab frame with "prop" as the default
// tab.
TEST_F(ObjPageFake, UrlBuildersAndTheObjectFrameSet) {
    EXPECT_EQ(Dispatch("id=1234"), S_OK);
    EXPECT_EQ(Text(), u"[11017|" + U(u"&amp;cmd=path2&amp;id=1234|") + U(u"&amp;cmd=tabf&amp;id=1234&amp;tab=prop]"));
    // An id that arrives encoded ("12%26x") is written back still encoded in both frame URLs,
    // never decoded into a bare ampersand.
    EXPECT_EQ(Dispatch("id=12%26x&tab=dest"), S_OK);
    EXPECT_EQ(Text(), u"[11017|" + U(u"&amp;cmd=path2&amp;id=12%26x|") + U(u"&amp;cmd=tabf&amp;id=12%26x&amp;tab=dest]"));
    EXPECT_EQ(Dispatch("id=1&tab="), S_OK);
    EXPECT_NE(Text().find(u"&amp;tab=prop]"), std::u16string::npos) << "an empty tab is no tab";
    // A missing or empty id does not draw a frame set. It gives the answer that names the "id"
    // parameter.
    for (const char* query : {"", "id="}) {
        EXPECT_EQ(Dispatch(query), S_OK) << query;
        EXPECT_EQ(Text(), u"[11245|/adm/|id|/adm/]") << query;
    }
    // An id given by the caller wins over the URL's.
    EXPECT_TRUE(Run("id=99", [&](CObjectAdminPage& p) { return p.HandleOpenObject(Request(), Sink(), 1234); }));
    // The URL asked for 99, yet both frame URLs carry 1234, the id passed to HandleOpenObject.
    EXPECT_EQ(Text(), u"[11017|" + U(u"&amp;cmd=path2&amp;id=1234|") + U(u"&amp;cmd=tabf&amp;id=1234&amp;tab=prop]"));

    // The builders below are static but still read the request, so a fresh one is set up first.
    Fresh({});
    // Passing an empty string as the fourth argument still appends a trailing "&". Leaving the
    // argument out (next line) appends nothing after the command.
    EXPECT_EQ(CObjectAdminPage::BuildCommandURL(Request(), UrlData(), SWCharString(u"tabf"), SWCharString()).str(),
              U(u"&cmd=tabf&"));
    EXPECT_EQ(CObjectAdminPage::BuildCommandURL(Request(), UrlData(), SWCharString(u"tabf")).str(), U(u"&cmd=tabf"));
    // With an empty extra part, the URL is just the page and its action, with no separator added.
    EXPECT_EQ(BuildInfoObjectURL(-10005, SWCharString()).str(), u"infoobject.tzq?action=-10005");
    // Both the label and the value are HTML-encoded. The option's last field is empty unless the
    // third argument is true, in which case it reads SELECTED.
    EXPECT_EQ(CObjectAdminPage::BuildOptionHTML(SWCharString(u"a<b"), SWCharString(u"x&\"y"), false).str(),
              u"[11228|x&amp;&quot;y|a&lt;b|]");
    EXPECT_EQ(CObjectAdminPage::BuildOptionHTML(SWCharString(u"l"), SWCharString(u"v"), true).str(), u"[11228|v|l|SELECTED]");
}

// Two failure paths are covered: a writer that fails with E_OUTOFMEMORY while the breadcrumb
// writes, and a request that refuses the response-writer interface while the content page runs.
// Each must report once, at a line in the handler's own file.
TEST_F(ObjPageFake, ReportsNameTheFileAndLineThatReport) {
    // The shared steps of the handlers report at their caller's line, in the caller's own file.
    struct Row {
        const char* query;
        bool refuseWriter;  // else the write fails
        const char* file;
    };
    // Each row names the source file whose line the single report must point at, relative to the
    // sources the fixture resolves against.
    for (const Row& row : {Row{"cmd=path2&id=1234", false, "pages/object/ObjectAdminPageBreadcrumb.cpp"},
                           Row{"cmd=prop&id=1234", true, "pages/object/ObjectAdminPageContent.cpp"}}) {
        Fresh(row.query);
        if (row.refuseWriter) request->RefuseInterface(IID_IResponseWriter);
        else request->Fail(console::RequestOp::ResponseWrite, E_OUTOFMEMORY);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(fake));
        page->HandleRequest(Request(), Sink());
        // Exactly one report per failure. A second report, for example from a shared helper, would
        // fail here before the location is checked.
        ASSERT_EQ(request->Reports().size(), 1u) << row.query;
        // The location is resolved to the file and the text of the reported line. That line must
        // spell __LINE__, which shows the location was taken where the report was written and was
        // not passed along from elsewhere.
        const ReportedLine at = LineOfReport(request->Reports()[0].location);
        EXPECT_EQ(at.file, row.file) << row.query;
        EXPECT_NE(at.text.find("__LINE__"), std::string::npos) << row.query << ": " << at.text;
    }
}

// Each known command word is dispatched to its handler, recognised by the start of its answer.
// Words the page does not know fail with E_FAIL, a 404 status and the no-such-page answer.
TEST_F(ObjPageFake, EachWordReachesItsHandler) {
    struct Row {
        const char* query;
        const char16_t* start;  // of the answer; null: E_FAIL and the page that says there is no such page
    };
    // The "Tabf" row shows that command words are matched case-sensitively. "rpttp" is a word the
    // breadcrumb links to, but this page does not answer it. An empty "cmd=" is treated like an
    // unknown word, not like a missing one.
    const Row rows[] = {
        {"cmd=tabf&id=1", u"[11029|false|"},
        {"cmd=quickschedframe&id=1", u"[11067|"},
        {"cmd=quickschedtabframe&id=1", u"[11029|true|"},
        {"cmd=quickschedmenu&id=1", u"[12011|/adm/|"},
        {"cmd=newpath", u"[11044|/adm/]"},
        {"cmd=newbottom", u"[12125|/adm/|javascript:window.top.goReports()]"},
        {"cmd=instpropframe&iid=1&id=2", u"[11237|/adm/|{49963|"},  // no store says 1 is its instance
        {"cmd=sendtoframe&id=1&checkedItems=3*4", u"[11017|"},
        {"cmd=prop_tab&id=1", u"[11866|/adm/|"},
        {"cmd=perscat_tab&id=1", u"[11866|/adm/|"},
        {"cmd=prop&id=1", u"[13200|/adm/|Sales &amp; more|"},
        {"cmd=category&id=1", u"[13201|/adm/|"},
        {"cmd=Tabf&id=1", nullptr},
        {"cmd=rpttp&id=1", nullptr},
        {"cmd=", nullptr},
    };
    // Dispatch rebuilds the page and request for every row, so one row's status or text never
    // leaks into the next.
    for (const Row& row : rows) {
        const HRESULT hr = Dispatch(row.query);
        if (!row.start) {
            EXPECT_EQ(hr, E_FAIL) << row.query;
            // The 18-character prefix stops inside the message id. Any message whose id starts
            // with those digits passes, so both no-such-page messages used by the page are
            // accepted.
            EXPECT_EQ(Text().substr(0, 18), u"[11237|/adm/|{4996") << row.query << " " << Utf8(Text());
            EXPECT_EQ(request->Status(), 404) << row.query;
        } else {
            EXPECT_EQ(hr, S_OK) << row.query;
            EXPECT_EQ(Text().substr(0, std::u16string(row.start).size()), row.start) << row.query << " " << Utf8(Text());
        }
    }
}

// The tab frame set draws the strip frame and the content frame for the named tab. Its first flag
// is false for "recurr" and true for "perscat".
TEST_F(ObjPageFake, TabFrameSetsAndTheirSmallerRelatives) {
    EXPECT_EQ(Dispatch("cmd=tabf&id=99&tab=recurr"), S_OK);
    EXPECT_EQ(Text(), u"[11029|false|" + U(u"&amp;cmd=recurr_tab&amp;id=99|") + U(u"&amp;cmd=recurr&amp;id=99]"));
    EXPECT_EQ(Dispatch("cmd=tabf&id=99&tab=perscat"), S_OK);
    EXPECT_EQ(Text().substr(0, 12), u"[11029|true|");
    // The rights frame is built from the object's own id (1234), not from the 99 in the URL.
    EXPECT_EQ(Dispatch("cmd=tabf&id=99&tab=rights"), S_OK);
    EXPECT_NE(Text().find(u"cmd=rights&amp;id=1234]"), std::u16string::npos) << "the object's own id: " << Utf8(Text());
    // A tab the object pages do not have: the page that says so (404), its text encoded.
    EXPECT_EQ(Dispatch("cmd=tabf&id=99&tab=a%26b"), S_OK);
    EXPECT_EQ(Text().substr(0, 20), u"[11237|/adm/|{49962|") << Utf8(Text());
    EXPECT_NE(Text().find(u"|a&amp;b}]"), std::u16string::npos) << Utf8(Text());
    EXPECT_EQ(request->Status(), 404);
    // The strip of every tab whose frame set the pages link answers; the tabs that open console
    // pages of their own select none of its tabs.
    for (const std::string tab : {"prop", "recurr", "dest", "notification", "get_proc", "schedulefor", "inst", "corpcat",
                                  "perscat", "category", "rights", "instance_limits"}) {
        const std::string strip = "cmd=" + tab + "_tab&id=99";
        EXPECT_EQ(Dispatch("cmd=tabf&id=99&tab=" + tab), S_OK) << tab;
        EXPECT_NE(Text().find(U(u"&amp;cmd=" + MorLib400::Utf8ToUtf16(tab) + u"_tab&amp;id=99|")), std::u16string::npos)
            << Utf8(Text());
        EXPECT_EQ(Dispatch(strip), S_OK) << tab;
        EXPECT_EQ(Text().substr(0, 14), u"[11866|/adm/|[") << tab << ": " << Utf8(Text());
        // These three tabs open pages of their own, so their strips draw no item with the "s"
        // marker. Every other tab's strip draws exactly the marked item the test looks for.
        const bool ownPage = tab == "rights" || tab == "instance_limits" || tab == "category";
        EXPECT_EQ(Text().find(u"|s|]") != std::u16string::npos, !ownPage) << tab << ": " << Utf8(Text());
    }

    // Without an iid, the instance frame set answers with the missing-parameter page naming "iid".
    // No frame is drawn.
    EXPECT_EQ(Dispatch("cmd=instpropframe&id=7"), S_OK);
    EXPECT_EQ(Text(), u"[11245|/adm/|iid|/adm/]");

    // Send-to frames carry the checked items URL-encoded ("*" becomes %2A) and a return URL to the
    // instances tab, itself encoded as one parameter.
    EXPECT_EQ(Dispatch("cmd=sendtoframe&id=7&checkedItems=3*4"), S_OK);
    const std::u16string sendToStart = u"[11017|" + U(u"&amp;cmd=path2&amp;id=7&amp;bcreturn=inst&amp;bc=61807|");
    EXPECT_EQ(Text().substr(0, sendToStart.size()), sendToStart);
    EXPECT_NE(Text().find(u"checkedItems=3%2A4&amp;id=7&amp;sreturn=infoobject.tzq%3Faction%3D-10005%26id%3D7%26tab%3Dinst&amp;inst=true]"),
              std::u16string::npos)
        << Utf8(Text());

    // The redirect forms: no headers, no URL id needed.
    EXPECT_TRUE(Run("", [&](CObjectAdminPage& p) {
        // With an explicit id and an action, the page redirects instead of drawing frames. Here
        // the action is the instances one, so the target uses -10006.
        return p.HandleOpenObject(Request(), Sink(), SWCharString(u"7"), HTMLActionInstances);
    }));
    EXPECT_EQ(Text(), u"[10014|infoobject.tzq?action=-10006&amp;id=7]");
    // A redirect of this form is written as page text only. No header lines are added.
    EXPECT_TRUE(request->HeaderLines().empty());
    EXPECT_TRUE(Run("tab=dest", [&](CObjectAdminPage& p) {
        // A null action keeps the plain object action (-10005) and carries the URL's tab ("dest")
        // over into the redirect.
        return p.HandleOpenObject(Request(), Sink(), SWCharString(u"7"), static_cast<const char16_t*>(nullptr));
    }));
    EXPECT_EQ(Text(), u"[10014|infoobject.tzq?action=-10005&amp;id=7&amp;cmd=tabf&amp;tab=dest]");
}

TEST_F(ObjPageFake, QuickScheduleFramesAndMenu) {
    // The fake is made an instance with id 7. The rows below flip the instance flag to show that
    // the breadcrumb label depends on it.
    fake->instance = VARIANT_TRUE;
    fake->id = 7;
    // "reschedmod" appears as a bare key in the query and is written as "reschedmod=true". The
    // frame set also adds qsched=true and a breadcrumb return to "prop".
    EXPECT_EQ(Dispatch("cmd=quickschedframe&id=7&reschedmod"), S_OK);
    EXPECT_EQ(Text(), u"[11067|" + U(u"&amp;cmd=path2&amp;id=7&amp;qsched=true&amp;reschedmod=true&amp;bcreturn=prop&amp;bc=61806|") +
                          U(u"&amp;cmd=quickschedtabframe&amp;id=7&amp;qsched=true&amp;reschedmod=true]"));
    // Without an item, the tab frame selects "get_proc" both in the menu URL and as the content
    // command. objpkgid is carried into both.
    EXPECT_EQ(Dispatch("cmd=quickschedtabframe&id=7&objpkgid=9&reschedmod"), S_OK);
    EXPECT_EQ(Text(), u"[11029|true|" + U(u"&amp;cmd=quickschedmenu&amp;id=7&amp;qsched=true&amp;objpkgid=9&amp;reschedmod=true&amp;item=get_proc|") +
                          U(u"&amp;cmd=get_proc&amp;id=7&amp;qsched=true&amp;objpkgid=9&amp;reschedmod=true]"));

    struct Label {
        const char* query;
        VARIANT_BOOL instance;
        const char16_t* bc;
    };
    // The breadcrumb label is chosen as follows: with an objpkgid the label is 61232, even for an
    // instance; without one it is 61211 for a non-instance and 61805 for an instance. The first
    // row also shows that a non-numeric id ("x7") is still accepted by this frame.
    for (const Label& row : {Label{"cmd=quickschedframe&id=x7&objpkgid=9", VARIANT_TRUE, u"&amp;bc=61232|"},
                             Label{"cmd=quickschedframe&id=7", VARIANT_FALSE, u"&amp;bc=61211|"},
                             Label{"cmd=quickschedframe&id=7", VARIANT_TRUE, u"&amp;bc=61805|"}}) {
        fake->instance = row.instance;
        EXPECT_EQ(Dispatch(row.query), S_OK);
        EXPECT_NE(Text().find(row.bc), std::u16string::npos) << row.query << " " << Utf8(Text());
    }
    // A named item replaces the default: both the menu's selected item and the content command
    // become "objects".
    EXPECT_EQ(Dispatch("cmd=quickschedtabframe&id=7&item=objects"), S_OK);
    EXPECT_EQ(Text(), u"[11029|true|" + U(u"&amp;cmd=quickschedmenu&amp;id=7&amp;qsched=true&amp;item=objects|") +
                          U(u"&amp;cmd=objects&amp;id=7&amp;qsched=true]"));

    // "GET_PROC" in capitals still selects the get_proc option, so item names are compared without
    // regard to case, unlike command words.
    EXPECT_EQ(Dispatch("cmd=quickschedmenu&id=7&objpkgid=9&reschedmod&item=GET_PROC"), S_OK);
    // The menu's URLs list their parameters in the page's own order (id, qsched, reschedmod,
    // objpkgid), not in the order of the query.
    const std::u16string p = u"&id=7&qsched=true&reschedmod=true&objpkgid=9";
    EXPECT_EQ(Text(), u"[12011|/adm/|[11228|" + U(u"&amp;cmd=recurr") + MorLib400::SWebEncode::HTMLEncode(p).str() +
                          u"|{61212}|][11228|" + U(u"&amp;cmd=get_proc") + MorLib400::SWebEncode::HTMLEncode(p).str() +
                          u"|{61213}|SELECTED]]");
    // Unlike the outer frame, the tab frame and the menu refuse a non-numeric id with the general
    // error answer.
    for (const char* query : {"cmd=quickschedtabframe&id=x7", "cmd=quickschedmenu&id=x7"}) {
        EXPECT_EQ(Dispatch(query), S_OK);
        EXPECT_EQ(Text(), u"[11235|/adm/|/adm/]") << query;
    }
}

// Each row places one element with the given status in either the first or the second tab row. The
// expected item shows which template, marker and link that status draws in that row.
TEST_F(ObjPageFake, TabStripDrawsEachStateByRow) {
    // The id keeps its encoding ("5%26") inside the link, and the element's tab "t" becomes the
    // tab parameter.
    const std::u16string link = u"href=\"" + U(u"&cmd=tabf&id=5%26&tab=t") + u"\"";
    struct Row {
        LONG status;
        bool second;
        std::u16string item;
    };
    // In the first row, status 1 and status 3 draw a link ("" and "s" markers), status 0 draws
    // "s", status 2 draws "d", and status 7 draws no marker and no link. In the second row, only
    // status 1 draws a link, so status 3 loses its link there.
    const Row rows[] = {
        {0, false, u"[12121|/adm/|L|s|]"},       {1, false, u"[11865|/adm/|L||" + link + u"]"},
        {2, false, u"[12121|/adm/|L|d|]"},       {3, false, u"[11865|/adm/|L|s|" + link + u"]"},
        {7, false, u"[12121|/adm/|L]"},          {0, true, u"[12122|/adm/|L|s|]"},
        {1, true, u"[11979|/adm/|L||" + link + u"]"}, {2, true, u"[12122|/adm/|L|d|]"},
        {3, true, u"[12122|/adm/|L|s|]"},        {7, true, u"[12122|/adm/|L]"},
    };
    for (const Row& row : rows) {
        CObjectAdminPage::TabRow filled, empty;
        filled.further = SWCharString(u"F");
        filled.elements.Add({SWCharString(u"L"), CObjectAdminPage::TabStatus(row.status), SWCharString(u"t")});
        // The strip flag is passed as true only for status 2 rows and is echoed as "true" in the
        // strip's fifth field.
        const bool strip = row.status == 2;
        EXPECT_TRUE(Run("id=5%26", [&](CObjectAdminPage& page) {
            return page.HandleGetTabsCore(Request(), Sink(), row.second ? empty : filled, row.second ? filled : empty, strip);
        }));
        const std::u16string flag = strip ? u"true" : u"false";
        // The first row's further text is written, the second row's never.
        const std::u16string expected = row.second ? u"[11866|/adm/|||" + flag + u"|" + row.item + u"|false]"
                                                   : u"[11866|/adm/|" + row.item + u"|F|" + flag + u"||false]";
        // The expected text places the item in the first or second list slot. The "further" text
        // "F" appears only when the filled row is the first one.
        EXPECT_EQ(Text(), expected)
            << row.status << (row.second ? " second" : " first");
    }
    // Two empty rows, and the URL without its id.
    EXPECT_TRUE(Run("id=1", [&](CObjectAdminPage& page) {
        // Two empty rows still draw the strip, with empty lists and the flag.
        return page.HandleGetTabsCore(Request(), Sink(), CObjectAdminPage::TabRow(), CObjectAdminPage::TabRow(), true);
    }));
    EXPECT_EQ(Text(), u"[11866|/adm/|||true||false]");
    // HandleGetTabs reads the id from the URL. Without one it answers with the missing-"id" page,
    // as the frame set does.
    EXPECT_TRUE(Run("", [&](CObjectAdminPage& page) {
        return page.HandleGetTabs(Request(), Sink(), CObjectAdminPage::TabRow(), false);
    }));
    EXPECT_EQ(Text(), u"[11245|/adm/|id|/adm/]");
}

// For an instance, the instances page opens on its parent (1234). For a non-instance, it opens on
// the object's own id (88).
TEST_F(ObjPageFake, GoToInstancePageOpensTheInstancesOfTheRightObject) {
    fake->instance = VARIANT_TRUE;
    fake->id = 88;
    fake->parentId = 1234;
    EXPECT_TRUE(Run("", [&](CObjectAdminPage& p) { return p.GoToInstancePageHelper(Request(), Sink()); }));
    EXPECT_EQ(Text(), u"[10014|infoobject.tzq?action=-10006&amp;id=1234]");
    fake->instance = VARIANT_FALSE;
    EXPECT_TRUE(Run("", [&](CObjectAdminPage& p) { return p.GoToInstancePageHelper(Request(), Sink()); }));
    EXPECT_EQ(Text(), u"[10014|infoobject.tzq?action=-10006&amp;id=88]");
}

TEST_F(ObjPageFake, EntryAnswersItsThreeActionsAndRefusesOthers) {
    Fresh("id=1234");
    // Action -10006 draws the object frame set with "inst" as the tab.
    EXPECT_EQ(HandleObjectAdminPageAction(fake, Request(), -10006), S_OK);
    EXPECT_EQ(Text(), u"[11017|" + U(u"&amp;cmd=path2&amp;id=1234|") + U(u"&amp;cmd=tabf&amp;id=1234&amp;tab=inst]"));
    Fresh("id=1234&cmd=tabf");
    // Action -10005 goes through command dispatch, so "cmd=tabf" draws the tab frame set.
    EXPECT_EQ(HandleObjectAdminPageAction(fake, Request(), -10005), S_OK);
    EXPECT_EQ(Text().substr(0, 7), u"[11029|");
    Fresh("obtype=KorvaneEnterprise.Frelm&cmd=newpath");
    // Action -7 answers "newpath" from the query. The obtype parameter does not change that
    // answer.
    EXPECT_EQ(HandleObjectAdminPageAction(fake, Request(), -7), S_OK);
    EXPECT_EQ(Text(), u"[11044|/adm/]");
    Fresh("id=1234");
    // Any other action fails with E_FAIL and writes nothing at all, not even the no-such-page
    // answer.
    EXPECT_EQ(HandleObjectAdminPageAction(fake, Request(), -10007), E_FAIL);
    EXPECT_TRUE(Text().empty());

    // The same entry point is also reachable through a class factory. It behaves like the direct
    // call for -10005, drawing the object frame set.
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(GetObjectAdminPageEntryClassObject(CLSID_ObjectAdminPageEntry, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory)),
              S_OK);
    CComPtr<IObjectAdminPageEntry> entry;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectAdminPageEntry, reinterpret_cast<void**>(&entry)), S_OK);
    Fresh("id=1234");
    EXPECT_EQ(entry->HandleObjectPage(fake, Request(), -10005), S_OK);
    EXPECT_EQ(Text().substr(0, 7), u"[11017|");
    void* none = nullptr;
    // A class id other than the entry's own gets CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(GetObjectAdminPageEntryClassObject(IID_IClassFactory, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

// ---- on a store of its own ------------------------------------------------------------------

// Q1 (4200) in the demo folder "Sales", the report 4210 in it waiting for two events, its
// instance 4211, an object package 4220 with its member 4221, publications 4240-4242 and a report
// 4250 outside every folder. The editor may schedule in "Sales", the reader only look.
class ObjPageStore : public ObjPageFake {
protected:
    // Builds the store described above. Every object gets a fixed id and goes through a single
    // Commit at the end, so the seed either lands whole or the ASSERT stops the test.
    void SetUp() override {
        ObjPageFake::SetUp();
        // Failures injected by an earlier test would otherwise make this seed's commit fail.
        ClearRepositoryFailures();
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        SqliteRepository& store = host->Repository();
        // The folder "Sales" comes from the base seed, so its id is looked up rather than assumed.
        const std::vector<LONG> found = Ids(u"Administrator", u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME='Sales'");
        ASSERT_EQ(found.size(), 1u);
        sales = found[0];
        std::vector<IUnknown*> all;
        // The objects created are held in kept so they stay referenced until TearDown. They are
        // also gathered in all for the one commit below.
        auto make = [&](LONG id, const char16_t* progId, const char16_t* title, LONG parent) {
            CComPtr<RepositoryInfoObject> object;
            EXPECT_EQ(store.NewObjectAt(id, progId, title, object), S_OK);
            object->put_ParentID(parent);
            kept.push_back(object);
            all.push_back(static_cast<ISInfoObject*>(object.p));
            return object.p;
        };
        make(4200, u"KorvaneEnterprise.Folder", u"Q1", sales);
        RepositoryInfoObject* report = make(4210, u"KorvaneEnterprise.Frelm", u"Sales by region", 4200);
        make(4230, u"KorvaneEnterprise.Event", u"Month closed", 21);
        make(4231, u"KorvaneEnterprise.Event", u"Data loaded", 21);
        RepositoryInfoObject* instance = make(4211, u"KorvaneEnterprise.Frelm", u"Sales by region", 4210);
        // An instance flag together with schedule status 9 is exactly what PendingInstances
        // selects, so 4211 starts as the report's only pending instance.
        WriteBagValue(instance->Bag(), kPropInstance, CComVariant(true));
        WriteBagValue(instance->Bag(), kPropScheduleStatus, CComVariant(LONG(9)));
        make(4220, u"KorvaneEnterprise.ObjectPackage", u"Month end", 4200);
        make(4221, u"KorvaneEnterprise.Frelm", u"Balance", 4220);
        RepositoryInfoObject* noRequired = make(4240, u"KorvaneEnterprise.Publication", u"Pack A", 4200);
        RepositoryInfoObject* noDocument = make(4241, u"KorvaneEnterprise.Publication", u"Pack B", 4200);
        RepositoryInfoObject* goneDocument = make(4242, u"KorvaneEnterprise.Publication", u"Pack C", 4200);
        make(4250, u"KorvaneEnterprise.Frelm", u"Loose", 0);
        // GetNestedBag is called with its create argument true, so an empty id list still leaves
        // an empty nested bag behind.
        auto list = [](RepositoryInfoObject* object, const OLECHAR* name, std::initializer_list<LONG> ids) {
            CComPtr<IPropBag> bag;
            ASSERT_EQ(GetNestedBag(object->Bag(), name, true, bag), S_OK);
            for (LONG id : ids) numbered::AppendValue(bag, CComVariant(id));
        };
        // The three publications differ only in these lists. 4240 has a document but empty
        // required items. 4241 has no documents. 4242 names a document id (4299) that no object
        // here has. The tail refuses each one differently when run.
        list(noRequired, kPropDocuments, {4210});
        list(noRequired, kPropRequiredItems, {});
        list(noDocument, kPropDocuments, {});
        list(noDocument, kPropRequiredItems, {30});
        list(goneDocument, kPropDocuments, {4299});
        list(goneDocument, kPropRequiredItems, {30});
        CComPtr<ISSchedulingInfo> schedule;
        // Only the report waits for events. The run-now test checks that the copy it schedules
        // drops these two events while the report keeps them.
        ASSERT_EQ(GetObjectSchedulingInfo(report->Bag(), 4210, &schedule), S_OK);
        CComPtr<ISIDCollection> waits;
        ASSERT_EQ(schedule->get_Dependencies(&waits), S_OK);
        waits->Add(4230);
        waits->Add(4231);
        ASSERT_EQ(store.Commit(all), S_OK);
    }
    // The open collection is released before the kept objects, and both are released before the
    // base fixture tears down the request.
    void TearDown() override {
        ClearRepositoryFailures();
        collection.Release();
        kept.clear();
        ObjPageFake::TearDown();
    }

    CComPtr<ISInfoStore> StoreOf(const char16_t* user) { return repotest::StoreOf(*host, user); }
    // Returns an empty list when the user's store or the query fails. Collection items are
    // numbered from 1.
    std::vector<LONG> Ids(const char16_t* user, const std::u16string& query) {
        std::vector<LONG> ids;
        CComPtr<ISInfoStore> store = StoreOf(user);
        CComPtr<ISInfoObjects> found;
        if (!store || FAILED(store->Query(CComBSTR(query.c_str()), &found)) || !found) return ids;
        LONG count = 0;
        found->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> o;
            LONG id = 0;
            if (SUCCEEDED(found->get_Item(CComVariant(i), &o)) && o && SUCCEEDED(o->get_ID(&id))) ids.push_back(id);
        }
        return ids;
    }
    // The object as the user opens it: item 1 of a collection of its own.
    CComPtr<ISInfoObject> Open(LONG id, const char16_t* user = u"Administrator") {
        CComPtr<ISInfoStore> store = StoreOf(user);
        // The collection lives in a fixture member and not in a local, so it outlasts this call.
        // Each Open releases the previous one first.
        collection.Release();
        CComPtr<ISInfoObject> object;
        if (store &&
            SUCCEEDED(store->Query(CComBSTR((u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID=" + Decimal(id)).c_str()),
                                   &collection)) &&
            collection)
            collection->get_Item(CComVariant(LONG(1)), &object);
        // Null when the user cannot see the object or the query fails. Callers ASSERT on it.
        return object;
    }
    // Like Run, but the page is built over a given store object, and a form body may be posted.
    bool RunOn(ISInfoObject* object, std::string_view query, const std::function<bool(CObjectAdminPage&)>& call,
               std::string_view form = {}) {
        Fresh(query, form);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        return call(*page.get());
    }
    // The same selection the seed set up for 4211: children of the object flagged as instances
    // with schedule status 9.
    std::vector<LONG> PendingInstances(LONG object) {
        return Ids(u"Administrator", u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = " + Decimal(object) +
                                         u" AND QO_INSTANCE = 1 AND QO_SCHEDULE_STATUS = 9");
    }
    // Reads straight from the repository, not through any user's view, so it shows only what was
    // committed. "(gone)" marks an object that no longer opens.
    std::u16string StoredTitle(LONG id) {
        CComPtr<RepositoryInfoObject> stored;
        if (FAILED(host->Repository().OpenObject(id, stored)) || !stored) return u"(gone)";
        CComBSTR title;
        stored->get_Title(&title);
        return title.m_str ? title.m_str : u"";
    }

    std::unique_ptr<RepositoryHost> host;
    std::vector<CComPtr<RepositoryInfoObject>> kept;
    CComPtr<ISInfoObjects> collection;
    LONG sales = 0;
};

// Each row opens an object as the administrator and checks the start of the breadcrumb, pieces it
// must hold and pieces it must not hold. Query parameters and the EMBED cookie decide the template
// and the first label.
TEST_F(ObjPageStore, BreadcrumbInEverySituation) {
    const std::u16string folderPart = u"Sales";  // a level BuildFolderPath writes
    // Folder links in the breadcrumb go to the folder's "rpttp" command. Titles have spaces
    // written as &nbsp;.
    const std::u16string q1 = u"[11075|infoobject.tzq?action=-10005&id=4200&cmd=rpttp|Q1]";
    const std::u16string report = u"[11075|infoobject.tzq?action=-10005&id=4210|Sales&nbsp;by&nbsp;region]";
    struct Row {
        LONG object;
        const char* query;
        const char* cookie;
        std::u16string start;                // of the page
        std::vector<std::u16string> holds;    // texts the page holds
        std::vector<std::u16string> lacks;    // texts it must not hold
    };
    // The rows show how the first label is formed. A bare id gives the title, and the object
    // itself is not linked. A numeric bc wraps the title. "inst_limit_bc" gives a fixed message.
    // Any other bc is decoded and HTML-encoded. EMBED=1 switches the template, but EMBED=true does
    // not. With objpkgid and qsched, folder links go to the quick schedule frame.
    const Row rows[] = {
        {4210, "id=4210", "", u"[11006|Sales by region|", {folderPart, q1 + u"|/adm/|false||]"}, {report}},
        {4210, "id=4210&bc=61232&bcreturn=inst", "", u"[11006|{61232|Sales by region}|",
         {q1, u"[11075|infoobject.tzq?action=-10005&id=4210&tab=inst|Sales&nbsp;by&nbsp;region]"}, {}},
        {4210, "id=4210&bc=inst_limit_bc", "", u"[11006|{49878}|", {report}, {}},
        {4210, "id=4210&bc=a%3Cb", "", u"[11006|a&lt;b|", {report}, {}},
        {4210, "id=4210", "EMBED=1", u"[12033|Sales by region||/adm/|false||]", {}, {}},
        {4210, "id=4210&bc=x", "EMBED=true", u"[11006|x|", {q1, report}, {}},
        {4210, "id=4210&objpkgid=9&bc=61211", "", u"[11006|{61211}|", {q1, report}, {}},
        {4210, "id=4210&objpkgid=9&qsched&bc=61211", "", u"[11006|{61211}|",
         {u"[11075|" + U(u"&cmd=quickschedframe&id=4200&qsched=true&item=objects|Q1]")}, {report, u"rpttp"}},
        {4211, "id=4211&bc=61805", "", u"[11006|{61805}|", {q1, report}, {}},
        {4221, "id=4221", "", u"[11006|Balance|", {u"|[Month&nbsp;end]]"}, {}},
        {4250, "id=4250&bc=x", "", u"[11793|/adm/|x|", {u"|[11075|infoobject.tzq?action=-10005&id=4250|Loose]|false||]"}, {}},
        {4250, "id=4250", "EMBED=1", u"[12033|Loose||/adm/|false||]", {}, {}},
    };
    for (const Row& row : rows) {
        CComPtr<ISInfoObject> object = Open(row.object);
        ASSERT_TRUE(object) << row.object;
        EXPECT_TRUE(RunOn(object, row.query, [&](CObjectAdminPage& page) {
            // The cookie is set inside the call because RunOn's Fresh resets the request first.
            request->SetCookieHeader(row.cookie);
            return page.HandleGetBreadCrumb2(Request(), Sink());
        })) << row.query;
        const std::u16string text = Text();
        EXPECT_EQ(text.substr(0, row.start.size()), row.start) << row.query << " " << row.cookie << "\n" << Utf8(text);
        for (const std::u16string& piece : row.holds)
            EXPECT_NE(text.find(piece), std::u16string::npos) << row.query << " lacks " << Utf8(piece) << "\n" << Utf8(text);
        for (const std::u16string& piece : row.lacks)
            EXPECT_EQ(text.find(piece), std::u16string::npos) << row.query << " holds " << Utf8(piece) << "\n" << Utf8(text);
    }
}

// An instance's frame set is drawn for an instance of the page's object that the user may see;
// any other ID (another object's instance, the object itself, a calendar, one that names nothing)
// is a wrong address, answered 404 before any frame is drawn.
TEST_F(ObjPageStore, TheInstanceFrameSetNamesAnInstanceOfItsObject) {
    CComPtr<ISInfoObject> report = Open(4210);
    ASSERT_TRUE(report);
    // The call returns true even when the answer is 404, so the rows check the text and status,
    // not the return value.
    const auto frameSet = [&](const std::string& iid) {
        return RunOn(report, "cmd=instpropframe&id=4210&iid=" + iid,
                     [&](CObjectAdminPage& p) { return p.HandleGetInstancePropertyFrameSet(Request(), Sink()); });
    };
    EXPECT_TRUE(frameSet("4211"));
    EXPECT_EQ(Text(), u"[11017|" + U(u"&amp;cmd=path2&amp;iid=4211&amp;id=4210&amp;bc=inst_limit_bc&amp;bcreturn=inst|") +
                          U(u"&amp;cmd=instprop&amp;iid=4211&amp;id=4210]"));
    // A frame set that is drawn leaves the status unset; only the refusals set it.
    EXPECT_FALSE(request->Status().has_value());
    // Among the refused ids are the report itself, a member of the package, an id no object has,
    // zero, a non-number and a valid id followed by an encoded space.
    for (const char* other : {"4210", "4221", "22", "999999", "0", "x", "4211%20"}) {
        EXPECT_TRUE(frameSet(other)) << other;
        EXPECT_EQ(Text().substr(0, 20), u"[11237|/adm/|{49963|") << other << ": " << Utf8(Text());
        EXPECT_EQ(request->Status(), 404) << other;
    }
}

TEST_F(ObjPageStore, TabStripOfTheObjectDisablesScheduleTabsWithoutSchedule) {
    // Opened as the reader, who may look but not schedule.
    CComPtr<ISInfoObject> report = Open(4210, u"reader");
    ASSERT_TRUE(report);
    EXPECT_TRUE(RunOn(report, "id=4210", [&](CObjectAdminPage& p) {
        return p.HandleGetObjectTabs(Request(), Sink(), SWCharString(u"dest"));
    }));
    // The current tab is drawn selected and without a link. The tab with id 62601 links to the
    // "recurr" tab of 4210.
    EXPECT_NE(Text().find(u"[12121|/adm/|{62602}|s|]"), std::u16string::npos) << Utf8(Text());
    EXPECT_NE(Text().find(u"[11865|/adm/|{62601}||href=\"" + U(u"&cmd=tabf&id=4210&tab=recurr\"]")), std::u16string::npos);
    // The strip's last flag is false for the reader, who may not edit.
    EXPECT_TRUE(EndsWith(Text(), u"|Sales by region|false||false]")) << "the reader may not edit: " << Utf8(Text());

    CComPtr<ISInfoObject> folder = Open(4200);
    EXPECT_TRUE(RunOn(folder, "id=4200", [&](CObjectAdminPage& p) {
        return p.HandleGetObjectTabs(Request(), Sink(), SWCharString(u"prop"));
    }));
    // On a folder, the same tab is drawn with the "d" marker and no link, which matches status 2
    // in the row test. The flag at the end is true for the administrator.
    EXPECT_NE(Text().find(u"[12121|/adm/|{62601}|d|]"), std::u16string::npos) << Utf8(Text());
    EXPECT_NE(Text().find(u"[11865|/adm/|{62607}||"), std::u16string::npos);
    EXPECT_TRUE(EndsWith(Text(), u"|Q1|false||true]")) << "the administrator may edit: " << Utf8(Text());
}

// The submit tail of a handler that renamed the object in memory.
class ObjPageTail : public ObjPageStore {
protected:
    // The object is renamed in memory only. The page then runs SubmitTail with its own submit
    // collection, and the callback stands in for redrawing the page: it counts each call and
    // writes "(page again)" so rows can tell a redraw apart from a redirect or an error.
    bool Tail(LONG id, std::string_view query, std::string_view form, const char16_t* user = u"Administrator",
              const std::u16string& newTitle = u"Renamed") {
        CComPtr<ISInfoObject> object = Open(id, user);
        EXPECT_TRUE(object);
        if (!object) return false;
        // The rename happens before the tail runs, so StoredTitle shows the new title only if the
        // tail committed it.
        object->put_Title(CComBSTR(newTitle.c_str()));
        redisplayed = 0;
        return RunOn(
            object, query,
            [&](CObjectAdminPage& page) {
                CComPtr<ISInfoObjects> objects;
                CComPtr<ISInfoStore> store;
                // The collection and store come from the page itself, so the tail commits through
                // the same query that opened the object.
                page.GetSubmitCollection(objects, store);
                CObjectAdminPage::SubmitContext context;
                context.request = Request();
                context.errorSink = Sink();
                context.writer = Writer();
                context.urlData = UrlData();
                context.clientData = Face<IClientData>();
                context.collection = objects;
                context.infoStore = store;
                // Left empty unless a test sets it; an empty optional carries no decision into the
                // context.
                context.mayReplaceInstance = decided;
                return page.SubmitTail(context, [&] {
                    ++redisplayed;
                    return SUCCEEDED(Writer()->Write(CComBSTR(u"(page again)")));
                });
            },
            form);
    }
    // Reset to zero by every Tail call.
    int redisplayed = 0;
    // What the submission's right check decided about replacing the instance, if it decided.
    std::optional<bool> decided;
};

TEST_F(ObjPageTail, EachWayOutOfTheSubmitTail) {
    struct Row {
        LONG object;
        const char16_t* user;
        const char* query;
        const char* form;
        std::u16string page;
        bool stored;          // the renamed object was committed
        size_t newInstances;  // pending instances of the report made
        bool failCommit = false;
    };
    // A next page inside this console. The row that posts it URL-encoded expects it back
    // HTML-encoded in the redirect.
    const std::u16string next = u"infoobject.tzq?action=-10005&id=4210&cmd=get_proc&qsched=true";
    // The refusal answer for a user without the right, and the general error answer used for next
    // pages that are refused.
    const std::u16string denied = u"[11647|/adm/]", general = u"[11235|/adm/|/adm/]";
    const Row rows[] = {
        // Run now wins over a next page; a schedule never saves the object.
        {4210, u"Administrator", "qschedrun", "qschedulenextpage=x.tzq", u"[10014|infoobject.tzq?action=-10006&amp;id=4210]",
         false, 1},
        // A next page wins over rescheduling: nothing scheduled, deleted or saved.
        {4211, u"Administrator", "reschedmod",
         "qschedulenextpage=infoobject.tzq%3Faction%3D-10005%26id%3D4210%26cmd%3Dget_proc%26qsched%3Dtrue",
         u"[10014|" + MorLib400::SWebEncode::HTMLEncode(SWCharString(next)).str() + u"]", false, 0},
        {4210, u"Administrator", "", "qschedulenextpage=", u"(page again)", true, 0},
        // "reschedmod" on a plain report: saved, not deleted.
        {4210, u"Administrator", "reschedmod", "", u"(page again)", true, 0},
        {4210, u"reader", "", "", denied, false, 0},
        {4210, u"Administrator", "", "", u"[11232|/adm/|" + MorLib400::GetCOMError(E_OUTOFMEMORY).str() + u"|/adm/]",
         false, 0, true},
        {4240, u"Administrator", "qschedrun", "", u"[11233|{62306}|/adm/|/adm/]", false, 0},
        {4241, u"Administrator", "qschedrun", "", u"[11233|{62305}|/adm/|/adm/]", false, 0},
        {4242, u"Administrator", "qschedrun", "", u"[11233|{62305}  {48086}|/adm/|/adm/]", false, 0},
        {4210, u"reader", "qschedrun", "", denied, false, 0},
        {4210, u"Administrator", "", "qschedulenextpage=javascript%3Aalert(1)", general, false, 0},
        {4210, u"Administrator", "", "qschedulenextpage=https%3A%2F%2Fexample.org%2F", general, false, 0},
        {4210, u"Administrator", "", "qschedulenextpage=%2F%2Fexample.org", general, false, 0},
        // A package's member saved in the wizard goes back to the package's members; without the
        // package the page is shown again.
        {4221, u"Administrator", "qsched&objpkgid=4220&qschedreturn", "",
         u"[10014|" + U(u"&amp;cmd=quickschedframe&amp;id=4220&amp;qsched=true&amp;item=objects&amp;qschedupdatecomps=true]"), true, 0},
        {4221, u"Administrator", "qsched&qschedreturn", "", u"(page again)", true, 0},
        {4221, u"reader", "qsched&objpkgid=4220&qschedreturn", "", denied, false, 0},
    };
    // Each row uses a title of its own ("Renamed 1", "Renamed 2" and so on), so a commit made by
    // one row cannot make a later row's check pass by accident.
    int n = 0;
    for (const Row& row : rows) {
        const std::string what = std::string(row.query) + " " + row.form + " on " + std::to_string(row.object);
        const std::u16string before = StoredTitle(row.object), renamed = u"Renamed " + Decimal(++n);
        // Counted before the row runs, because earlier rows (run now) may already have added
        // instances.
        const size_t instances = PendingInstances(4210).size();
        // The commit fault is injected just before the tail runs and cleared right after it. The
        // checks after that read the store normally.
        if (row.failCommit) FailRepositoryOperation(RepositoryOp::Commit, E_OUTOFMEMORY);
        EXPECT_TRUE(Tail(row.object, row.query, row.form, row.user, renamed)) << what;
        ClearRepositoryFailures();
        EXPECT_EQ(Text(), row.page) << what;
        EXPECT_EQ(StoredTitle(row.object), row.stored ? renamed : before) << what;
        EXPECT_EQ(PendingInstances(4210).size(), instances + row.newInstances) << what;
        // Exactly one redraw when the page text is "(page again)", and none for redirects,
        // refusals and errors.
        EXPECT_EQ(redisplayed, row.page == u"(page again)" ? 1 : 0) << what;
    }
}

// Where a link of an answer shown at kAnswerURL leads, as the browser follows it: the attribute's
// character references decoded, the blanks URL parsing drops dropped, then resolved.
constexpr char kAnswerOrigin[] = "http://127.0.0.1:8080";
// The address the answer is taken to be shown at. Relative links are resolved against it, and its
// directory is /web/x/adm/.
constexpr char kAnswerURL[] = "http://127.0.0.1:8080/web/x/adm/obj";

// Decodes the attribute text in one pass, left to right, then drops blanks the way URL parsing
// does. Decoded text is never decoded again, so "&amp;" followed by a reference yields "&" plus
// that reference's text left as it was.
std::string ReadAttribute(const std::string& text) {
    // A numeric reference may be hex or decimal, and its semicolon is optional. The named table
    // matches case-sensitively, so "&COLON;" stays as written.
    static const std::regex numeric("^&#(?:[xX]([0-9a-fA-F]+)|([0-9]+));?");
    static const std::pair<std::string, std::string> names[] = {
        {"colon;", ":"}, {"sol;", "/"},  {"bsol;", "\\"}, {"Tab;", "\t"}, {"NewLine;", "\n"}, {"period;", "."},
        {"amp;", "&"},   {"lt;", "<"},   {"gt;", ">"},    {"quot;", "\""}, {"apos;", "'"},     {"amp", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        std::smatch m;
        const std::string rest = text.substr(i);
        if (std::regex_search(rest, m, numeric)) {
            unsigned long code = 0;
            // std::stoul is called with base 16 on a single digit, which gives the same value for
            // 0 to 9 in both bases. The running value is capped at 0x110000, so a long run of
            // digits cannot overflow. For example, "&#58" reads '5' then '8': 5, then 5*10+8 = 58.
            for (char digit : m[1].matched ? m[1].str() : m[2].str())
                code = std::min(code * (m[1].matched ? 16 : 10) + std::stoul(std::string(1, digit), nullptr, 16),
                                0x110000ul);
            // The payloads reference ASCII only; anything else stands for itself here.
            out += code && code < 0x80 ? std::string(1, char(code)) : m.str(0);
            i += m.length(0);
            continue;
        }
        bool named = false;
        for (const auto& [name, character] : names) {
            const size_t after = i + 1 + name.size();
            if (text[i] != '&' || rest.compare(1, name.size(), name) != 0) continue;
            // The one entry without a semicolon ("amp") is taken only when the next character is
            // not a letter, a digit or "=". This keeps "&ampx" and "&amp=" as written.
            if (name.back() != ';' && after < text.size() && (std::isalnum(text[after]) || text[after] == '=')) continue;
            out += character;
            i = after;
            named = true;
            break;
        }
        if (!named) out += text[i++];
    }
    // Any byte up to 0x20 counts as blank for trimming both ends. Tab, newline and carriage return
    // are removed everywhere. For example, "&#32;&sol;x" decodes to " /x" and is trimmed to "/x".
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    out.erase(out.begin(), std::find_if_not(out.begin(), out.end(), blank));
    while (!out.empty() && blank(out.back())) out.pop_back();
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }),
              out.end());
    return out;
}

std::string Follow(const std::string& attribute) {
    const std::string url = ReadAttribute(attribute);
    auto slash = [&](size_t at) { return at < url.size() && (url[at] == '/' || url[at] == '\\'); };
    std::smatch m;
    size_t at = 0;
    std::string scheme = "http";
    bool authority = slash(0) && slash(1);
    if (std::regex_search(url, m, std::regex("^([A-Za-z][A-Za-z0-9+.-]*):"))) {
        scheme = m[1].str();
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return char(std::tolower(c)); });
        at = m.length(0);
        if (scheme != "http" && scheme != "https") return scheme + ":" + url.substr(at);
        // The answer's own scheme without "//" is a path of the answer's site; another one is a host.
        authority = scheme != "http" || (slash(at) && slash(at + 1));
    }
    if (authority) {
        while (slash(at)) ++at;
        const size_t end = url.find_first_of("/\\?#", at);
        std::string host = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Everything up to the last "@" counts as user information and is dropped from the host.
        if (host.find('@') != std::string::npos) host = host.substr(host.rfind('@') + 1);
        return scheme + "://" + host + "/";
    }
    const std::string rest = url.substr(at);
    // An empty link, or one that starts with a query or a fragment, stays on the answer's own
    // page.
    if (rest.empty() || rest[0] == '?' || rest[0] == '#') return kAnswerURL + rest;
    if (slash(at)) return kAnswerOrigin + rest;
    // Any other relative path resolves in the answer's directory. For example, "page.csp?id=5"
    // becomes the origin plus "/web/x/adm/page.csp?id=5".
    return std::string(kAnswerOrigin) + "/web/x/adm/" + rest;
}

// Every URL of the page's href, src and action attributes and of its refresh, followed.
std::vector<std::string> LinksOf(const std::u16string& page) {
    const std::string text = MorLib400::Utf16ToUtf8(page);
    // Captures the URL of quoted href, src and action attributes, and of a refresh written as
    // content="N; url=...". Only one of the two groups matches for each hit.
    static const std::regex link("(?:href|src|action)=\"([^\"]*)\"|content=\"[0-9]+; *url=([^\"]*)\"");
    std::vector<std::string> links;
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
        links.push_back(Follow((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
    return links;
}

TEST_F(ObjPageTail, NextPagesLeadOnlyIntoThisConsoleAsTheBrowserFollowsThem) {
    // With echo off, the page is the HTML a browser receives rather than the template ids. The
    // error page's title can then be checked.
    MorLib400::SResManager::SetEchoForTesting(false);  // the pages the browser gets
    const std::string site = std::string(kAnswerOrigin) + "/";
    struct Row {
        std::u16string next;
        std::string leadsTo;  // empty: refused with the general error page
    };
    // The first seventeen rows must be refused. The last six must be followed into the site. In
    // "javascript&COLON;alert(1)", ReadAttribute leaves the upper-case reference as it is, so
    // Follow finds no scheme and resolves it as a relative path.
    const Row rows[] = {
        {u"&#x6a;avascript:alert(1)", ""},
        {u"&#106avascript:alert(1)", ""},
        {u"javascript&colon;alert(1)", ""},
        {u"javascript&#58alert(1)", ""},
        {u"&#47;&#47;evil.example/x", ""},
        {u"https&#58;//evil.example/", ""},
        {u"jav&#x09;ascript:alert(1)", ""},
        {u"java\nscript:alert(1)", ""},
        {u"&#32;&sol;&bsol;evil.example", ""},
        {u"\\/\\/evil.example", ""},
        {u"/\\evil.example", ""},
        {u" //evil.example", ""},
        {u"HTTPS:evil.example", ""},
        {u"JAVASCRIPT:alert(1)", ""},
        {u"vbscript:msgbox(1)", ""},
        {u"data:text/html,<script>alert(1)</script>", ""},
        {u"&amp;#x6a;avascript:alert(1)", ""},
        {u"page.csp?id=5&tab=x", site + "web/x/adm/page.csp?id=5&tab=x"},
        {u"page.csp?id=5&amp;tab=x", site + "web/x/adm/page.csp?id=5&tab=x"},
        {u"/web/x/adm/obj?a=b:c", site + "web/x/adm/obj?a=b:c"},
        {u"x.tzq?q=\"<b>'", site + "web/x/adm/x.tzq?q=%22%3Cb%3E%27"},
        {u"%2F%2Fevil.example", site + "web/x/adm/%2F%2Fevil.example"},
        {u"javascript&COLON;alert(1)", site + "web/x/adm/javascript&COLON;alert(1)"},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string what = MorLib400::Utf16ToUtf8(row.next);
        const std::u16string before = StoredTitle(4210);
        // The next page is URL-encoded into the form, so its own "&", "#", newline and backslash
        // characters reach the page as one value.
        const std::string form =
            "qschedulenextpage=" + MorLib400::SWebEncode::URLEncodeSimple(SWCharString(row.next)).ToUtf8();
        EXPECT_TRUE(Tail(4210, "", form, u"Administrator", u"Renamed " + Decimal(++n))) << what;
        // Whether it is refused or followed, a next page never commits the rename.
        EXPECT_EQ(StoredTitle(4210), before) << what;
        const std::u16string page = Text();
        const std::vector<std::string> links = LinksOf(page);
        ASSERT_FALSE(links.empty()) << what;
        for (const std::string& link : links) {
            // The error page's own way back is its only script link.
            if (row.leadsTo.empty() && link == "javascript:history.back()") continue;
            EXPECT_EQ(link.compare(0, site.size(), site), 0) << what << " leads to " << link;
        }
        if (row.leadsTo.empty()) {
            EXPECT_NE(page.find(u"<title>An error occurred</title>"), std::u16string::npos) << what;
        } else {
            // The link and the refresh without script.
            EXPECT_EQ(links, std::vector<std::string>(2, row.leadsTo)) << what;
        }
    }
}

TEST_F(ObjPageTail, ReschedulingReplacesTheInstanceAndGoesToItsObject) {
    // The editor may schedule the report but not delete its instance: refused before anything
    // is made.
    EXPECT_TRUE(Tail(4211, "reschedmod", "", u"editor"));
    EXPECT_EQ(Text(), u"[11648|/adm/]");
    EXPECT_EQ(PendingInstances(4210), std::vector<LONG>{4211});
    // The administrator's reschedule removes 4211 and redirects to the instances of its parent,
    // the report.
    EXPECT_TRUE(Tail(4211, "reschedmod", ""));
    EXPECT_EQ(Text(), u"[10014|infoobject.tzq?action=-10006&amp;id=4210]");
    EXPECT_EQ(StoredTitle(4211), u"(gone)");
    const std::vector<LONG> replacement = PendingInstances(4210);
    ASSERT_EQ(replacement.size(), 1u) << "the new one, made by the schedule";
    // A refused schedule leaves the instance in place.
    EXPECT_TRUE(Tail(replacement[0], "reschedmod", "", u"reader"));
    EXPECT_EQ(Text(), u"[11648|/adm/]");
    EXPECT_EQ(PendingInstances(4210), replacement);
}

// The decision carried in the context overrides the rights the user holds: with false, the
// reschedule is refused and 4211 survives.
TEST_F(ObjPageTail, ReplacingTakesTheDecisionTheSubmissionCarries) {
    // The administrator holds both rights, but the submission's check said no: refused, and
    // nothing is made or removed.
    decided = false;
    EXPECT_TRUE(Tail(4211, "reschedmod", ""));
    EXPECT_EQ(Text(), u"[11648|/adm/]");
    EXPECT_EQ(PendingInstances(4210), std::vector<LONG>{4211});
    EXPECT_NE(StoredTitle(4211), u"(gone)");
}

// The context has no collection, store or client data. The tail answers with the general error and
// schedules nothing, even though run now was asked for.
TEST_F(ObjPageTail, WithoutItsCollectionNothingChanges) {
    CComPtr<ISInfoObject> object = Open(4210);
    EXPECT_TRUE(RunOn(object, "qschedrun", [&](CObjectAdminPage& page) {
        CObjectAdminPage::SubmitContext context;
        context.request = Request();
        context.errorSink = Sink();
        context.writer = Writer();
        context.urlData = UrlData();
        return page.SubmitTail(context, [] { return true; });
    }));
    EXPECT_EQ(Text(), u"[11235|/adm/|/adm/]");
    EXPECT_EQ(PendingInstances(4210), std::vector<LONG>{4211});
}

TEST_F(ObjPageStore, RunNowSchedulesACopyForTenYearsWithoutEvents) {
    // The clock is fixed on a leap day. Ten years on, 2018 has no February 29, so the expected end
    // is February 28, 2018 at midnight.
    MorLib400::SDateTime::SetCurrentDateTimeForTesting(MorLib400::SDateTime(2008, 2, 29, 15, 45, 0, 0));
    // The editor may schedule in "Sales", so run now succeeds without administrator rights.
    CComPtr<ISInfoObject> report = Open(4210, u"editor");
    ASSERT_TRUE(report);
    const std::vector<LONG> before = PendingInstances(4210);
    EXPECT_TRUE(RunOn(report, "cmd=schedulenow&id=4210", [&](CObjectAdminPage& p) {
        return p.HandleRequest(Request(), Sink()) == S_OK;
    }));
    EXPECT_EQ(Text(), u"[10014|" + U(u"&amp;cmd=inst&amp;id=4210]"));
    // The new instance is found by comparing against the list taken before the run, since 4211 is
    // already pending.
    std::vector<LONG> made;
    for (LONG id : PendingInstances(4210))
        if (std::find(before.begin(), before.end(), id) == before.end()) made.push_back(id);
    ASSERT_EQ(made.size(), 1u);
    CComPtr<RepositoryInfoObject> instance, stored;
    ASSERT_EQ(host->Repository().OpenObject(made[0], instance), S_OK);
    ASSERT_EQ(host->Repository().OpenObject(4210, stored), S_OK);
    auto scheduleOf = [](RepositoryInfoObject* o, LONG id) {
        CComPtr<ISSchedulingInfo> s;
        EXPECT_EQ(GetObjectSchedulingInfo(o->Bag(), id, &s), S_OK);
        return s;
    };
    CComPtr<ISSchedulingInfo> s = scheduleOf(instance, made[0]);
    DATE end = 0;
    EXPECT_EQ(s->get_EndDate(&end), S_OK);
    // The copy ends ten years after the fixed clock, at midnight, as computed above.
    EXPECT_DOUBLE_EQ(end, MorLib400::qocSDateTimeToDATE(MorLib400::SDateTime(2018, 2, 28, 0, 0, 0, 0)));
    CComPtr<ISIDCollection> waits;
    LONG count = -1;
    ASSERT_EQ(s->get_Dependencies(&waits), S_OK);
    EXPECT_EQ(waits->get_Count(&count), S_OK);
    // The copy waits for no events, even though the report it was made from waits for two.
    EXPECT_EQ(count, 0);
    CComPtr<ISIDCollection> reportWaits;
    ASSERT_EQ(scheduleOf(stored, 4210)->get_Dependencies(&reportWaits), S_OK);
    EXPECT_EQ(reportWaits->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2) << "the report itself keeps waiting for its events";

    CComPtr<ISInfoObject> asReader = Open(4210, u"reader");
    // The reader is refused, and the pending count stays at the one the editor added.
    EXPECT_TRUE(RunOn(asReader, "id=4210", [&](CObjectAdminPage& p) { return p.HandleScheduleNow(Request(), Sink()); }));
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    EXPECT_EQ(PendingInstances(4210).size(), before.size() + 1);
}

TEST_F(ObjPageStore, APackageMembersServerPageSavesAndReturnsToThePackage) {
    CComPtr<ISInfoObject> member = Open(4221);
    EXPECT_TRUE(RunOn(member, "cmd=get_proc&id=4221&qsched=true&objpkgid=4220", [&](CObjectAdminPage& p) {
        return p.HandleRequest(Request(), Sink()) == S_OK;
    }));
    const std::u16string page = testtext::WithoutFingerprints(Text());
    // The server page of a package member posts to "set_proc" and keeps the package id in its form
    // URL.
    EXPECT_TRUE(page.starts_with(u"[11864|" + U(u"&cmd=set_proc&id=4221&objpkgid=4220|"))) << Utf8(page);
    EXPECT_NE(page.find(u"[12017|/adm/|"), std::u16string::npos) << Utf8(page);
    // The member's page draws the server part but not the scheduling part.
    EXPECT_EQ(page.find(u"[11768|"), std::u16string::npos) << "a member is not scheduled on its own";
}

TEST_F(ObjPageStore, ObjectsOfAFolderLeadToTheirQuickSchedule) {
    CComPtr<ISInfoObject> package = Open(4220);
    EXPECT_TRUE(RunOn(package, "cmd=objects&id=4220&qsched=true", [&](CObjectAdminPage& p) {
        return p.HandleRequest(Request(), Sink()) == S_OK;
    }));
    // Each member is listed with a link to its own quick schedule frame, which carries the package
    // id so that saving returns to the package.
    EXPECT_EQ(Text(), u"[13202|/adm/|[Month end]|[13203|" + U(u"&cmd=quickschedframe&id=4221&qsched=true&objpkgid=4220") +
                          u"|Balance|Frelm]]");
}

}  // namespace
