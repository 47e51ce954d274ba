// The calendar's console pages on the recording request with echo templates: the HTML entry,
// the command dispatch, frames, tabs and the properties form. A filled template reads
// "[id|v1|...]" and a string "{id}".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CalendarAdminPage.h"
#include "ComCalendar.h"
#include "pages/basicpage_fixture.h"
#include "pages/paths_fixture.h"
#include "com/varbstrcmp.h"
#include "fake_infoobject.h"
#include "morlib/strace.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"
#include "uvohelper/reportdornicerror.h"

using namespace repository;
using MorLib400::SWCharString;

namespace {

constexpr char16_t kBase[] = u"/web/x/adm/cal?action=-10005";
constexpr char16_t kNewBase[] = u"/web/x/adm/cal?action=-7&obtype=KorvaneEnterprise.Calendar";

std::u16string U(const char16_t* a, const char16_t* b) { return std::u16string(a) + b; }

// A page over a fake calendar with id 1234 whose user holds no rights.
class CalendarPages : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        fake = FakeInfoObject::Create();
        fake->id = 1234;
        fake->title = u"a<b&c";
        fake->description = u"Plant";
    }
    std::unique_ptr<RefCountPtr<CCalendarAdminPage>> MakePage() {
        return std::make_unique<RefCountPtr<CCalendarAdminPage>>(new CCalendarAdminPage(fake));
    }
    HRESULT Dispatch(std::string_view query) {
        ResetRequest();
        request->SetQuery(query);
        auto page = MakePage();
        return (*page)->HandleRequest(Request(), Sink());
    }
    std::u16string Text() const { return request->WrittenText(); }

    CComPtr<FakeInfoObject> fake;
};

TEST(VarBstrCmpTest, ExactAndCaseSensitiveWithNullAsEmpty) {
    CComBSTR open(u"open"), Open(u"Open"), empty(u"");
    EXPECT_EQ(VarBstrCmp(open, CComBSTR(u"open"), LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_NE(VarBstrCmp(open, Open, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, open, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    EXPECT_EQ(VarBstrCmp(CComBSTR(u"opens"), open, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
}

TEST_F(CalendarPages, FrameSetOfACalendarAndItsHeaders) {
    EXPECT_EQ(Dispatch("id=1234&sysobj"), S_OK);
    EXPECT_EQ(Text(), U(u"[11917|", kBase) + u"&cmd=path&id=1234&sysobj|" + kBase +
                          u"&cmd=tabf&id=1234&sysobj&tab=prop_tab]");
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
    ASSERT_TRUE(request->DataExpiry().has_value());
    EXPECT_DOUBLE_EQ(*request->DataExpiry(), MorLib400::qocSDateTimeToDATE(kNow) - 1.0);
    // A tab in the URL is kept; one the calendar does not have is a wrong address (404), its
    // text encoded in the page that says so.
    EXPECT_EQ(Dispatch("tab=dates_tab"), S_OK);
    EXPECT_NE(Text().find(u"&cmd=tabf&id=1234&sysobj&tab=dates_tab]"), std::u16string::npos);
    EXPECT_EQ(Dispatch("tab=a%26b"), S_OK);
    EXPECT_EQ(Text().substr(0, 20), u"[11237|/adm/|{49962|") << testtext::Utf8(Text());
    EXPECT_NE(Text().find(u"|a&amp;b}]"), std::u16string::npos) << testtext::Utf8(Text());
    EXPECT_EQ(request->Status(), 404);
}

TEST_F(CalendarPages, EachCommandReachesItsHandlerAndOthersNothing) {
    struct Row {
        const char* query;
        std::u16string start;  // of the answer; empty: E_FAIL and the page that says there is no such page
    };
    const Row rows[] = {
        {"cmd=open", u"[11917|"},     {"cmd=path", u"[11916|"},      {"cmd=tabf&id=1234", u"[11918|"},
        {"cmd=prop_tab", u"[11919|"}, {"cmd=new_tab", u"[11919|"},   {"cmd=dates_tab", u"[11919|"},
        {"cmd=right_tab", u"[11990|"}, {"cmd=new", u"[11920|"},      {"cmd=prop", u"[11920|"},
        {"cmd=update_prop", u"[11647|"},
        {"cmd=Open", u""},            {"cmd=OPEN", u""},             {"cmd=", u""},
        {"cmd", u""},
        // A calendar does not run: its schedule's pages answer as every such kind's do.
        {"cmd=recurr&id=1234", u"[11233|{49995}|"},           {"cmd=set_recurr&id=1234", u"[11233|{49995}|"},
        {"cmd=dest&id=1234", u"[11233|{49995}|"},             {"cmd=set_dest&id=1234", u"[11233|{49995}|"},
        {"cmd=notification&id=1234", u"[11233|{49995}|"},     {"cmd=set_notification&id=1234", u"[11233|{49995}|"},
        {"cmd=get_proc&id=1234", u"[11233|{49995}|"},         {"cmd=set_proc&id=1234", u"[11233|{49995}|"},
        {"cmd=schedulefor&id=1234", u"[11233|{49995}|"},      {"cmd=set_schedulefor&id=1234", u"[11233|{49995}|"},
        {"cmd=schedfor_list&id=1234", u"[11233|{49995}|"},    {"cmd=inboxlist&id=1234", u"[11233|{49995}|"},
        {"cmd=pause&id=1234", u"[11233|{49995}|"},            {"cmd=resume&id=1234", u"[11233|{49995}|"},
        {"cmd=schedulenow&id=1234", u"[11233|{49995}|"},      {"cmd=Recurr&id=1234", u""},
    };
    for (const Row& row : rows) {
        const HRESULT hr = Dispatch(row.query);
        if (row.start.empty()) {
            EXPECT_EQ(hr, E_FAIL) << row.query;
            EXPECT_EQ(Text().substr(0, 18), u"[11237|/adm/|{4996") << row.query;
            EXPECT_EQ(request->Status(), 404) << row.query;
        } else {
            EXPECT_EQ(Text().substr(0, row.start.size()), row.start) << row.query;
        }
    }
}

TEST_F(CalendarPages, BreadcrumbShowsTheTitleOrTheNewCalendarsName) {
    for (const char* query : {"cmd=path", "cmd=path&bc=0", "cmd=path&bc=x1"}) {
        EXPECT_EQ(Dispatch(query), S_OK);
        EXPECT_EQ(Text(), u"[11916|/adm/|a&lt;b&amp;c]") << query;
    }
    EXPECT_EQ(Dispatch("cmd=path&bc=60064"), S_OK);
    EXPECT_EQ(Text(), u"[11916|/adm/|{60064}]");
}

TEST_F(CalendarPages, ReportsNameTheFileAndLineThatReport) {
    // The handlers' shared steps report at their caller's line, in the caller's own file.
    ResetRequest();
    request->SetQuery("cmd=path");
    request->Fail(console::RequestOp::ResponseWrite, E_OUTOFMEMORY);
    EXPECT_EQ((*MakePage())->HandleRequest(Request(), Sink()), E_OUTOFMEMORY);
    ASSERT_EQ(request->Reports().size(), 1u);
    ReportedLine at = LineOfReport(request->Reports()[0].location);
    EXPECT_EQ(at.file, "pages/calendar/CalendarAdminPageFrames.cpp");
    EXPECT_NE(at.text.find("__LINE__"), std::string::npos) << at.text;

    ResetRequest();
    request->SetQuery("cmd=update_dates&dates_caltype=mod_mn&dates_date=2008_4_1");
    request->RefuseInterface(IID_IClientData);
    EXPECT_EQ((*MakePage())->HandleRequest(Request(), Sink()), E_NOINTERFACE);
    ASSERT_EQ(request->Reports().size(), 1u);
    at = LineOfReport(request->Reports()[0].location);
    EXPECT_EQ(at.file, "pages/calendar/CalendarAdminPageSubmit.cpp");
    EXPECT_NE(at.text.find("__LINE__"), std::string::npos) << at.text;
}

TEST_F(CalendarPages, TabFrames) {
    EXPECT_EQ(Dispatch("cmd=tabf&id=1234"), S_OK);
    EXPECT_EQ(Text(), U(u"[11918|false|", kBase) + u"&cmd=prop_tab&id=1234&sysobj|" + kBase + u"&cmd=prop&id=1234&sysobj]");
    EXPECT_EQ(Dispatch("cmd=tabf&tab=dates_tab&id=1234"), S_OK);
    EXPECT_EQ(Text(), U(u"[11918|false|", kBase) + u"&cmd=dates_tab&id=1234&sysobj|" + kBase + u"&cmd=dates&id=1234&sysobj]");
    EXPECT_EQ(Dispatch("cmd=tabf&tab=right_tab&id=1234"), S_OK);
    EXPECT_EQ(Text().substr(0, 13), u"[11918|true|/");
    EXPECT_NE(Text().find(u"cmd=rights&id=1234]"), std::u16string::npos);

    // A tab the calendar does not have: the page that says so (404), not an internal error.
    EXPECT_EQ(Dispatch("cmd=tabf&tab=Prop_Tab&id=1234"), S_OK);
    EXPECT_EQ(Text().substr(0, 20), u"[11237|/adm/|{49962|") << testtext::Utf8(Text());
    EXPECT_NE(Text().find(u"|Prop_Tab}]"), std::u16string::npos) << testtext::Utf8(Text());
    EXPECT_EQ(request->Status(), 404);
    EXPECT_EQ(Dispatch("cmd=tabf"), S_OK);
    EXPECT_EQ(Text(), u"[11245|/adm/|id|/adm/]");
    EXPECT_EQ(Dispatch("cmd=tabf&id=12%20%26x"), S_OK);
    EXPECT_NE(Text().find(u"&cmd=prop&id=12%20%26x&sysobj]"), std::u16string::npos);
}

TEST_F(CalendarPages, TabStrips) {
    const std::u16string link = U(u"href=", kBase) + u"&cmd=tabf&id=1234&sysobj&tab=";
    EXPECT_EQ(Dispatch("cmd=dates_tab&id=1234"), S_OK);
    EXPECT_EQ(Text(), u"[11919|/adm/||" + link + u"prop_tab|s|||" + link + u"right_tab]");
    EXPECT_EQ(Dispatch("cmd=new_tab"), S_OK);
    EXPECT_EQ(Text(), u"[11919|/adm/|s||d||d|]");
    EXPECT_EQ(Dispatch("cmd=prop_tab&id=1234"), S_OK);
    EXPECT_EQ(Text(), u"[11919|/adm/|s|||" + link + u"dates_tab||" + link + u"right_tab]");
    // The rights strip of a user without rights: the rights tab disabled, no administrators' block.
    EXPECT_EQ(Dispatch("cmd=right_tab&id=99"), S_OK);
    EXPECT_EQ(Text(), U(u"[11990|/adm/|", kBase) + u"&cmd=tabf&tab=prop_tab&id=1234&sysobj|" + kBase +
                          u"&cmd=tabf&tab=dates_tab&id=1234&sysobj|d|]");
}

TEST_F(CalendarPages, PropertiesFormReadOnlyWithoutRights) {
    EXPECT_EQ(Dispatch("cmd=prop&id=1234"), S_OK);
    // The form's fingerprint (sixteen digits) aside.
    std::u16string page = Text();
    const size_t fingerprint = page.find(u"&fp=");
    ASSERT_NE(fingerprint, std::u16string::npos);
    page.erase(fingerprint, 20);
    EXPECT_EQ(page, U(u"[11920|/adm/|0|", kBase) +
                        u"&cmd=update_prop&id=1234&sysobj|a&lt;b&amp;c|Plant|d|false|READONLY|{60453}|{60454}]");
    // A new calendar's form carries a draw of its own (sixteen digits), another at each draw.
    EXPECT_EQ(Dispatch("cmd=new"), S_OK);
    page = Text();
    const size_t draw = page.find(u"&fp=");
    ASSERT_NE(draw, std::u16string::npos);
    const std::u16string first = page.substr(draw, 20);
    page.erase(draw, 20);
    EXPECT_EQ(page, U(u"[11920|/adm/|1|", kNewBase) +
                        u"&cmd=set_prop&tab=dates_tab|{60064}||d|false|READONLY|{49173}|{49174}]");
    EXPECT_EQ(Dispatch("cmd=new"), S_OK);
    EXPECT_EQ(Text().find(first), std::u16string::npos);
}

TEST_F(CalendarPages, UrlsWithoutScriptNameBeginWithCmd) {
    MorLib400::EnableAssertions("*", false);
    request->SetScriptName(std::nullopt);
    EXPECT_EQ(CCalendarAdminPage::BuildCommandURL(Request(), UrlData(), SWCharString(u"tabf"), SWCharString()),
              SWCharString(u"&cmd=tabf"));
    EXPECT_EQ(CCalendarAdminPage::BuildNewCommandURL(Request(), UrlData(), SWCharString(u"tabf"), SWCharString(u"a=1")),
              SWCharString(u"&cmd=tabf&a=1"));
    MorLib400::ResetAssertionSettings();
}

// ---- the HTML entry on a Calendar object ----------------------------------------------------

class CalendarEntry : public CalendarPages {
protected:
    void SetUp() override {
        CalendarPages::SetUp();
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        calendar = made;
        ASSERT_EQ(made->Initialize(fake, VARIANT_FALSE), S_OK);
        RecordErrorReports(true);
        TakeErrorReports();
    }
    void TearDown() override {
        RecordErrorReports(false);
        CalendarPages::TearDown();
    }
    HRESULT Act(LONG action, std::string_view query) {
        ResetRequest();
        request->SetQuery(query);
        return calendar->DoHTMLAction(Request(), action, nullptr);
    }
    CComPtr<ISCalendar> calendar;
};

TEST_F(CalendarEntry, NewCalendarFrameSetAndDispatch) {
    EXPECT_EQ(Act(-7, "obtype=KorvaneEnterprise.Calendar"), S_OK);
    EXPECT_EQ(Text(), U(u"[11917|", kNewBase) + u"&cmd=path&bc=60064|" + kNewBase + u"&cmd=tabf&bc=60064&tab=new_tab]");
    // A "cmd" present and empty goes to the dispatch, which finds no command: the page that says
    // so, and nothing reported.
    EXPECT_EQ(Act(-7, "obtype=KorvaneEnterprise.Calendar&cmd="), E_FAIL);
    EXPECT_EQ(Text().substr(0, 20), u"[11237|/adm/|{49961|") << testtext::Utf8(Text());
    EXPECT_TRUE(TakeErrorReports().empty());
    // The rights tab whatever the URL says.
    EXPECT_EQ(Act(-10007, "tab=dates_tab&cmd=prop"), S_OK);
    EXPECT_NE(Text().find(u"&tab=right_tab]"), std::u16string::npos);
}

TEST_F(CalendarEntry, FailuresAndTheirReports) {
    for (LONG action : {0, -10006, -8}) {
        EXPECT_EQ(Act(action, ""), E_FAIL);
        EXPECT_TRUE(request->NothingRecorded());
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].messageId, 42508u);
        EXPECT_EQ(reports[0].iid, IID_ISCalendar);
        EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
        EXPECT_TRUE(reports[0].args.empty());
    }
    struct Refusal { IID iid; LONG action; unsigned long message; };
    for (const Refusal& r : {Refusal{IID_IErrorSink, -10005, 49121}, Refusal{IID_IUrlData, -7, 49118}}) {
        ResetRequest();
        request->RefuseInterface(r.iid);
        MorLib400::EnableAssertions("*", false);
        EXPECT_EQ(calendar->DoHTMLAction(Request(), r.action, nullptr), E_FAIL);
        MorLib400::ResetAssertionSettings();
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].messageId, r.message);
        EXPECT_EQ(reports[0].iid, IID_ISInfoObject);
    }
    MorLib400::EnableTracing("*", 10);
    MorLib400::TakeTraceRecords();
    MorLib400::EnableAssertions("*", false);
    EXPECT_EQ(calendar->DoHTMLAction(nullptr, -10005, nullptr), E_POINTER);
    MorLib400::ResetAssertionSettings();
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42505u);
    for (const auto& line : MorLib400::TakeTraceRecords())
        EXPECT_EQ(line.text.find(u"Leaving"), std::u16string::npos) << std::string(line.text.begin(), line.text.end());
    MorLib400::ResetTraceSettings();
}

// ---- rights and commits on the repository ---------------------------------------------------

constexpr LONG kEditor = 30;

class CalendarPagesOnStore : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ClearRepositoryFailures();
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        CComPtr<RepositoryInfoObject> made;
        ASSERT_EQ(host->Repository().NewObjectAt(1234, u"KorvaneEnterprise.Calendar", u"Old", made), S_OK);
        CComPtr<IPropBag> bag;
        ASSERT_EQ(made->get_Properties(&bag), S_OK);
        ASSERT_EQ(bag->Add(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(22)), 0, nullptr), S_OK);
        ASSERT_EQ(bag->Add(CComBSTR(WP_QO_OWNERID_W), CComVariant(kEditor), 0, nullptr), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
    }
    void TearDown() override {
        ClearRepositoryFailures();
        PageFixture::TearDown();
    }
    // The calendar as `user` sees it.
    CComPtr<ISInfoObject> CalendarAs(const char16_t* user) {
        return pathstest::SystemObjectAs(*host, user, 1234, collection);
    }
    HRESULT Dispatch(ISInfoObject* object, std::string_view query, std::string_view form = {}) {
        ResetRequest();
        request->SetSession(session);
        request->SetQuery(query);
        request->SetForm(form);
        RefCountPtr<CCalendarAdminPage> page(new CCalendarAdminPage(object));
        return page->HandleRequest(Request(), Sink());
    }
    std::u16string StoredTitle() {
        CComPtr<RepositoryInfoObject> stored;
        EXPECT_EQ(host->Repository().OpenObject(1234, stored), S_OK);
        CComBSTR title;
        if (stored) stored->get_Title(&title);
        return title.m_str ? title.m_str : u"";
    }
    std::u16string Text() const { return request->WrittenText(); }

    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoObjects> collection;
    // One console session for every request of a test, as one user's browser has.
    std::shared_ptr<console::ConsoleSession> session = console::ConsoleSession::Create();
};

TEST_F(CalendarPagesOnStore, EditableForItsEditorAndAdministrator) {
    CComPtr<ISInfoObject> asAdmin = CalendarAs(u"Administrator");
    ASSERT_TRUE(asAdmin);
    EXPECT_EQ(Dispatch(asAdmin, "cmd=prop&id=1234"), S_OK);
    EXPECT_NE(Text().find(u"|Old|||true||{60453}|"), std::u16string::npos);
    // The form posts the fingerprint of the title and description it drew.
    const size_t form = Text().find(u"&cmd=update_prop&id=1234&sysobj&fp=");
    ASSERT_NE(form, std::u16string::npos);
    EXPECT_EQ(Text().substr(form + 51, 5), u"|Old|");
    EXPECT_EQ(Dispatch(asAdmin, "cmd=right_tab&id=1234"), S_OK);
    EXPECT_NE(Text().find(u"|[12025|/adm/|]]"), std::u16string::npos);
    EXPECT_NE(Text().find(u"&sysobj||[12025"), std::u16string::npos);  // the rights tab enabled
}

TEST_F(CalendarPagesOnStore, SubmissionCommitsOrRefuses) {
    // A reader may not change it: the stored title stays.
    CComPtr<ISInfoObject> asReader = CalendarAs(u"reader");
    ASSERT_TRUE(asReader);
    EXPECT_EQ(Dispatch(asReader, "cmd=update_prop&id=1234", "calendarName=New&calendarDesc=d"), S_OK);
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    EXPECT_EQ(StoredTitle(), u"Old");

    CComPtr<ISInfoObject> asAdmin = CalendarAs(u"Administrator");
    // A field missing: nothing changes.
    EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", "calendarDesc=d"), S_OK);
    EXPECT_EQ(Text(), u"[11244|/adm/|calendarName|/adm/]");
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{47309|calendarName}");
    EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", "calendarName=X"), S_OK);
    EXPECT_EQ(Text(), u"[11244|/adm/|calendarDesc|/adm/]");
    CComBSTR title;
    asAdmin->get_Title(&title);
    EXPECT_EQ(std::u16string(title.m_str), u"Old");

    // Refused commits: access denied, then any other failure.
    FailRepositoryOperation(RepositoryOp::Commit, REPOSITORY_E_ACCESS_DENIED);
    EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", "calendarName=A&calendarDesc=B"), S_OK);
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    FailRepositoryOperation(RepositoryOp::Commit, E_OUTOFMEMORY);
    EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", "calendarName=A&calendarDesc=B"), S_OK);
    EXPECT_EQ(Text().substr(0, 13), u"[11232|/adm/|");
    EXPECT_EQ(StoredTitle(), u"Old");

    // Saved: "303 See Other" to the calendar's page on the properties tab, so that a reload there
    // does not post the form again.
    EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", "calendarName=North%20%3CPlant%3E%20%26%20Co&calendarDesc="),
              S_OK);
    EXPECT_EQ(Text(), U(u"[10014|", kBase) + u"&amp;cmd=open&amp;id=1234&amp;sysobj&amp;tab=prop_tab]");
    EXPECT_EQ(StoredTitle(), u"North <Plant> & Co");
}

// A name or description holding a NUL, or text that is not well-formed, is refused as its
// field's error, never stored cut short or mended;
// a form drawn before the calendar was saved again changes nothing.
TEST_F(CalendarPagesOnStore, NamesAreTakenWholeAndStaleFormsRefused) {
    CComPtr<ISInfoObject> asAdmin = CalendarAs(u"Administrator");
    ASSERT_TRUE(asAdmin);
    struct Row {
        const char* form;
        const char16_t* field;
    };
    for (const Row& row : {Row{"calendarName=a%00b&calendarDesc=d", u"calendarName"},
                           Row{"calendarName=%00&calendarDesc=d", u"calendarName"},
                           Row{"calendarName=a&calendarDesc=d%00", u"calendarDesc"},
                           // Not well-formed UTF-8, and an encoded lone surrogate: refused the same way.
                           Row{"calendarName=%FF%FEbad&calendarDesc=d", u"calendarName"},
                           Row{"calendarName=a&calendarDesc=%ED%A0%80lone", u"calendarDesc"}}) {
        EXPECT_EQ(Dispatch(asAdmin, "cmd=update_prop&id=1234", row.form), S_OK);
        EXPECT_EQ(Text(), u"[11244|/adm/|" + std::u16string(row.field) + u"|/adm/]") << row.form;
        ASSERT_EQ(request->Reports().size(), 1u);
        EXPECT_EQ(request->Reports()[0].message, u"{47309|" + std::u16string(row.field) + u"}");
    }
    EXPECT_EQ(StoredTitle(), u"Old");

    // The fingerprint of the properties form drawn now ("&fp=" and its digits).
    auto drawn = [&] {
        EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=prop&id=1234"), S_OK);
        const size_t at = Text().find(u"&fp=");
        return at == std::u16string::npos ? std::string() : MorLib400::Utf16ToUtf8(Text().substr(at, 20));
    };
    const std::string beforeFirst = drawn();
    ASSERT_EQ(beforeFirst.size(), 20u);
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234" + beforeFirst,
                       "calendarName=First&calendarDesc="),
              S_OK);
    EXPECT_EQ(StoredTitle(), u"First") << MorLib400::Utf16ToUtf8(Text());
    const std::u16string reload =
        U(u"[11968|/adm/|{60468}|", kBase) + u"&amp;cmd=open&amp;id=1234&amp;sysobj&amp;tab=prop_tab|{60469}]";
    for (const std::string& stale : {beforeFirst, std::string("&fp=0000000000000000")}) {
        EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234" + stale,
                           "calendarName=Second&calendarDesc="),
                  S_OK);
        EXPECT_EQ(Text(), reload) << stale;
    }
    EXPECT_EQ(StoredTitle(), u"First");
    // Overtaken between the check and the commit: the store refuses, the page says the same.
    FailRepositoryOperation(RepositoryOp::Commit, REPOSITORY_E_CHANGED_MEANWHILE);
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234" + drawn(),
                       "calendarName=Second&calendarDesc="),
              S_OK);
    EXPECT_EQ(Text(), reload);
    EXPECT_EQ(StoredTitle(), u"First");
}

TEST_F(CalendarPagesOnStore, NewCalendarNeedsTheRightToCreate) {
    CComPtr<ISInfoObject> asReader = CalendarAs(u"reader");
    EXPECT_EQ(Dispatch(asReader, "cmd=tabf&tab=new_tab"), S_OK);
    EXPECT_EQ(Text(), u"[11648|/adm/]");
    EXPECT_EQ(Dispatch(asReader, "cmd=set_prop&tab=dates_tab", "calendarName=N&calendarDesc="), S_OK);
    EXPECT_EQ(Text(), u"[11648|/adm/]");
    EXPECT_EQ(StoredTitle(), u"Old");
    CComPtr<ISInfoObject> asEditor = CalendarAs(u"editor");
    EXPECT_EQ(Dispatch(asEditor, "cmd=tabf&tab=new_tab"), S_OK);
    EXPECT_EQ(Text(), U(u"[11918|false|", kNewBase) + u"&cmd=new_tab|" + kNewBase + u"&cmd=new]");

    // Saved: "303 See Other" to the calendar's own page on its run days, with the redirect page as
    // the body, so that a reload of where the browser lands saves nothing again.
    EXPECT_EQ(Dispatch(asEditor, "cmd=set_prop&tab=dates_tab", "calendarName=N%3Ca&calendarDesc="), S_OK);
    EXPECT_EQ(StoredTitle(), u"N<a");
    const std::u16string target = U(kBase, u"&cmd=open&id=1234&sysobj&tab=dates_tab");
    EXPECT_EQ(request->Status(), 303);
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Location: " + target}));
    EXPECT_EQ(Text(), U(u"[10014|", kBase) + u"&amp;cmd=open&amp;id=1234&amp;sysobj&amp;tab=dates_tab]");
}

// A new calendar's form is taken once. Saved again as it was (Back, then Save), it leads to the
// calendar its first save made; saved again with other fields, it says they were not applied and
// leads there too; neither commits anything. A save that failed takes nothing.
TEST_F(CalendarPagesOnStore, ANewCalendarsFormIsTakenOnce) {
    CComPtr<ISInfoObject> asEditor = CalendarAs(u"editor");
    ASSERT_TRUE(asEditor);
    const std::string save = "cmd=set_prop&tab=dates_tab&fp=0123456789abcdef";
    const std::u16string calendar = U(kBase, u"&amp;cmd=open&amp;id=1234&amp;sysobj&amp;tab=dates_tab");
    FailRepositoryOperation(RepositoryOp::Commit, E_OUTOFMEMORY);
    EXPECT_EQ(Dispatch(asEditor, save, "calendarName=First&calendarDesc=Plant"), S_OK);
    EXPECT_EQ(Text().substr(0, 13), u"[11232|/adm/|");
    ClearRepositoryFailures();
    EXPECT_EQ(Dispatch(asEditor, save, "calendarName=First&calendarDesc=Plant"), S_OK);
    EXPECT_EQ(request->Status(), 303);
    EXPECT_EQ(StoredTitle(), u"First");

    // Any commit now would fail: the answers below show that none is tried.
    FailRepositoryOperation(RepositoryOp::Commit, E_OUTOFMEMORY);
    EXPECT_EQ(Dispatch(asEditor, save, "calendarName=First&calendarDesc=Plant"), S_OK);
    EXPECT_EQ(request->Status(), 303);
    EXPECT_EQ(Text(), u"[10014|" + calendar + u"]");
    for (const char* changed : {"calendarName=Second&calendarDesc=Plant", "calendarName=First&calendarDesc="}) {
        EXPECT_EQ(Dispatch(asEditor, save, changed), S_OK);
        EXPECT_EQ(Text(), u"[11969|/adm/|{60474}|" + calendar + u"|{60475}]") << changed;
    }
    EXPECT_EQ(StoredTitle(), u"First");
    // A draw that is none changes nothing.
    EXPECT_EQ(Dispatch(asEditor, "cmd=set_prop&tab=dates_tab&fp=xyz", "calendarName=Third&calendarDesc="), S_OK);
    EXPECT_EQ(Text(), u"[11245|/adm/|fp|/adm/]");
    EXPECT_EQ(StoredTitle(), u"First");
}

// A title or description that another client stored with a NUL is drawn whole, the NUL as U+FFFD
// (as the browser reads it in a field), and a save that changes the other field keeps it as stored.
TEST_F(CalendarPagesOnStore, TextsHoldingANulAreDrawnWholeAndKept) {
    const std::u16string title(u"Old\0title", 9), description(u"before\0after NUL", 16);
    auto store = [&](const std::u16string& storedTitle, const std::u16string& storedDescription) {
        CComPtr<RepositoryInfoObject> stored;
        ASSERT_EQ(host->Repository().OpenObject(1234, stored), S_OK);
        ASSERT_EQ(stored->put_Title(CComBSTR(storedTitle)), S_OK);
        ASSERT_EQ(stored->put_Description(CComBSTR(storedDescription)), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(stored.p)), S_OK);
    };
    auto stored = [&] {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().OpenObject(1234, object), S_OK);
        CComBSTR storedTitle, storedDescription;
        if (object) {
            object->get_Title(&storedTitle);
            object->get_Description(&storedDescription);
        }
        return std::pair{std::u16string(storedTitle.m_str, storedTitle.Length()),
                         std::u16string(storedDescription.m_str, storedDescription.Length())};
    };
    store(title, description);
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=prop&id=1234"), S_OK);
    EXPECT_NE(Text().find(u"|Old\uFFFDtitle|before\uFFFDafter NUL|"), std::u16string::npos)
        << MorLib400::Utf16ToUtf8(Text());

    // Each field posted back as the browser drew it ("%EF%BF%BD" is U+FFFD), the other changed.
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234",
                       "calendarName=New&calendarDesc=before%EF%BF%BDafter%20NUL"),
              S_OK);
    EXPECT_EQ(request->Status(), 303) << MorLib400::Utf16ToUtf8(Text());
    EXPECT_EQ(stored(), std::pair(std::u16string(u"New"), description));
    store(title, description);
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234",
                       "calendarName=Old%EF%BF%BDtitle&calendarDesc=changed"),
              S_OK);
    EXPECT_EQ(request->Status(), 303) << MorLib400::Utf16ToUtf8(Text());
    EXPECT_EQ(stored(), std::pair(title, std::u16string(u"changed")));
}

// A name the user gives keeps the rule of `calhost new`: something to read, no control character,
// at most 255 characters. A refused one changes nothing and says why; a stored name the user left
// as it is stays whatever it holds.
TEST_F(CalendarPagesOnStore, NamesKeepTheRuleOfTheCommandLine) {
    struct Row {
        std::string name;           // posted, URL-encoded
        std::u16string refusal;     // the page's message; empty: taken
    };
    const Row rows[] = {
        {"%20%20%20", u"{60478}"},
        {"", u"{60478}"},
        {"%E3%80%80%C2%A0", u"{60478}"},
        {"%09", u"{60479}"},
        {"North%09Plant", u"{60479}"},
        {"North%0D%0APlant", u"{60479}"},
        {"North%E2%80%A8Plant", u"{60479}"},
        {"North%C2%85Plant", u"{60479}"},
        {std::string(256, 'x'), u"{60480|256|255}"},
        {std::string(100000, 'x'), u"{60480|100000|255}"},
        {std::string(255, 'x'), u""},
        {"%20North%20Plant", u""},
    };
    for (const char* save : {"cmd=update_prop&id=1234", "cmd=set_prop&tab=dates_tab"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(save) + " " + row.name.substr(0, 40));
            const std::u16string before = StoredTitle();
            EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), save, "calendarName=" + row.name + "&calendarDesc=d"), S_OK);
            if (row.refusal.empty()) {
                EXPECT_EQ(request->Status(), 303);
                EXPECT_NE(StoredTitle(), before);
            } else {
                EXPECT_EQ(Text(), u"[12118|/adm/|" + row.refusal + u"|/adm/]");
                EXPECT_EQ(StoredTitle(), before);
            }
        }
    }
    // Stored by another client with a line break and a tab, and drawn without them in the name
    // box: posted back so, with another description, it stays.
    CComPtr<RepositoryInfoObject> stored;
    ASSERT_EQ(host->Repository().OpenObject(1234, stored), S_OK);
    ASSERT_EQ(stored->put_Title(CComBSTR(u"two\nlines\tand a tab")), S_OK);
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(stored.p)), S_OK);
    EXPECT_EQ(Dispatch(CalendarAs(u"Administrator"), "cmd=update_prop&id=1234",
                       "calendarName=twolines%09and%20a%20tab&calendarDesc=other"),
              S_OK);
    EXPECT_EQ(request->Status(), 303) << MorLib400::Utf16ToUtf8(Text());
    EXPECT_EQ(StoredTitle(), u"two\nlines\tand a tab");
}

}  // namespace
