// The recurrence tab on a store of its own, with the recording request and echo templates
// ("[id|v1|...]", messages "{id|...}"): the submission in both directions of the form's
// vocabulary, its refusals and mends, the page over its edge cases, and the calendar year view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar_factory.h"
#include "ISCalendar.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageRecurrence.h"
#include "ObjectAdminPageYearView.h"
#include "pages/basicpage_fixture.h"
#include "platform/repository/session_store.h"
#include "calendarids.h"
#include "module.h"
#include "morlib/sdatetime.h"
#include "morlib/swebencode.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

using namespace repository;
using MorLib400::SDate;
using MorLib400::SDateTime;
using MorLib400::SWCharString;

namespace {

// Drives CObjectAdminPage's recurrence tab against an in-memory SQLite repository.
// SubmitRecurrence turns a posted form into the report's stored schedule, and DisplayRecurrence
// writes that schedule back as form values. The RecurrPage fixture seeds the base data, a report,
// three events and two calendars, and pins today to 29 Feb 2008. Run opens the report for a user,
// resets the request with URL, query, form and language, and calls one of the two methods. Tests
// then read the answer through Text or PageValue and the schedule through Stored, and looping
// tests call SetUp and TearDown per row.
constexpr char16_t kU[] = u"/web/x/adm/obj?action=-10005";
constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
// Fixed IDs, created with NewObjectAt, so forms can name the report and events directly. Run
// always opens kReport; the page reads the query's "id" on its own, and that id shows up in its
// links.
constexpr LONG kReport = 4010, kEventA = 4030, kEventB = 4031, kEventC = 4032;

using testtext::Decimal;
using testtext::Utf8;
using testtext::WithoutFingerprints;

// The report 4010, the events 4030-4032 (4030 and 4031 schedule events) and two calendars,
// "Holidays" (every 15th) and "Month ends" (the last seven days of every month).
class RecurrPage : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // Today is a leap day; the run-now rows below expect an end of 2018-02-28, ten years on
        // from it.
        SDate::SetTodayForTesting(SDate(2008, 2, 29));
        // Failures injected by an earlier test would otherwise hit this seeding.
        ClearRepositoryFailures();
        // A new in-memory database each time, so a second SetUp starts from a fresh store.
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        SqliteRepository& store = host->Repository();
        // all holds the raw pointers for the single Commit; kept holds the owning references that
        // keep those pointers alive until then.
        std::vector<IUnknown*> all;
        std::vector<CComPtr<RepositoryInfoObject>> kept;
        auto make = [&](LONG id, const char16_t* progId, const char16_t* title, LONG parent) {
            CComPtr<RepositoryInfoObject> object;
            EXPECT_EQ(store.NewObjectAt(id, progId, title, object), S_OK);
            object->put_ParentID(parent);
            kept.push_back(object);
            all.push_back(static_cast<ISInfoObject*>(object.p));
            return object.p;
        };
        CComPtr<ISInfoObjects> sales;
        // The Sales folder from the seeded base becomes the report's parent.
        ASSERT_EQ(StoreOf(u"Administrator")->Query(CComBSTR(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME='Sales'"),
                                                   &sales), S_OK);
        CComPtr<ISInfoObject> salesFolder;
        ASSERT_EQ(sales->get_Item(CComVariant(LONG(1)), &salesFolder), S_OK);
        LONG salesId = 0;
        salesFolder->get_ID(&salesId);
        make(kReport, u"KorvaneEnterprise.Report", u"Sales <by> region", salesId);
        // Event type 2 marks 4030 and 4031, the schedule events; 4032 has type 1 and is offered as
        // a wait but never as a trigger.
        for (auto [id, name, type] : {std::tuple{kEventA, u"Month closed", 2}, std::tuple{kEventB, u"Data loaded", 2},
                                      std::tuple{kEventC, u"File arrived", 1}}) {
            RepositoryInfoObject* event = make(id, u"KorvaneEnterprise.Event", name, 21);
            WriteBagValue(event->Bag(), kPropEventType, CComVariant(LONG(type)));
            // The job scheduler's dependency kinds: 4030 none given (0), 4031 kind 1.
            if (id == kEventB) {
                CComPtr<IPropBag> features;
                ASSERT_EQ(GetNestedBag(event->Bag(), kPropEventFeatures, true, features), S_OK);
                WriteBagValue(features, kPropDependencyType, CComVariant(LONG(1)));
            }
        }
        // One commit stores the report and all three events.
        ASSERT_EQ(store.Commit(all), S_OK);
        // Calendar rules are eight numbers in StoredCalendar's order: Holidays is day 15 of every
        // month, and Month ends uses week 6 with every other part 0.
        holidays = StoredCalendar(u"Holidays", {15, 0, 0, 15, 0, 0, 0, 0});
        monthEnds = StoredCalendar(u"Month ends", {0, 0, 0, 0, 0, 0, 0, 6});
    }
    void TearDown() override {
        // Failures and the collection are cleared before the page fixture goes, and today is
        // unpinned for the next test.
        ClearRepositoryFailures();
        collection.Release();
        SDate::SetTodayForTesting(std::nullopt);
        PageFixture::TearDown();
    }

    // Creates a calendar object, opens it as a plugin through the fixture's factory, adds one day
    // rule and commits the plugin, then returns the new object's ID. rule[6] is converted with
    // InfoStoreWeekDay, while rule[7] is passed as is.
    LONG StoredCalendar(const std::u16string& title, std::vector<LONG> rule) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().NewObject(kCalendarKind, title, object), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        EXPECT_EQ(factory.CreatePluginObject(kCalendarKind, object, true, plugin), S_OK);
        CComQIPtr<ISCalendar> calendar(plugin);
        CComPtr<ISBusinessCalendarDays> days;
        EXPECT_EQ(calendar->get_Days(&days), S_OK);
        CComPtr<ISBusinessCalendarDay> day;
        EXPECT_EQ(days->Add(rule[0], rule[1], rule[2], rule[3], rule[4], rule[5], InfoStoreWeekDay(rule[6]), rule[7], 0, &day), S_OK);
        EXPECT_EQ(host->Repository().Commit(plugin.p), S_OK);
        return object->Id();
    }
    CComPtr<ISInfoStore> StoreOf(const char16_t* user) { return repotest::StoreOf(*host, user); }
    // The object as the user opens it: item 1 of a collection of its own.
    CComPtr<ISInfoObject> Open(LONG id, const char16_t* user = u"Administrator",
                               const char16_t* view = u"VY_INFOOBJECTS") {
        CComPtr<ISInfoStore> store = StoreOf(user);
        // Releasing the previous collection here and holding the new one in a member keeps the
        // returned object's collection alive until the next Open or TearDown.
        collection.Release();
        CComPtr<ISInfoObject> object;
        // Any failure on the way returns a null object.
        if (store && SUCCEEDED(store->Query(CComBSTR((u"SELECT QO_ID FROM " + std::u16string(view) +
                                                      u" WHERE QO_ID=" + Decimal(id)).c_str()),
                                            &collection)) && collection)
            collection->get_Item(CComVariant(LONG(1)), &object);
        return object;
    }
    // The user decides which rights the page sees; EXPECT_TRUE only records a missing object and
    // lets the call go on.
    bool Run(std::string_view query, std::string_view form, bool submit, const char16_t* user = u"Administrator") {
        CComPtr<ISInfoObject> object = Open(kReport, user);
        EXPECT_TRUE(object);
        // Without the reset, Text would also hold the previous call's answer.
        ResetRequest();
        request->SetUrl(u"/web/x", u"/adm/obj");
        request->SetQuery(query);
        request->SetForm(form);
        request->SetAcceptLanguage(acceptLanguage);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        // A new page per call, so no page state carries between calls.
        return submit ? page->SubmitRecurrence(Request(), Sink()) : page->DisplayRecurrence(Request(), Sink());
    }
    // Submissions default to the query "id=12", which the success answer echoes in kTail.
    bool Submit(std::string_view form, std::string_view query = "id=12") { return Run(query, form, true); }
    bool Display(std::string_view query, const char16_t* user = u"Administrator") { return Run(query, {}, false, user); }
    std::u16string Text() const { return request->WrittenText(); }

    // Value %n of the written page template.
    std::u16string PageValue(int n) const {
        const std::u16string& t = Text();
        // The page's values are separated by "|" at nesting depth 1.
        std::vector<std::u16string> values;
        // Brackets and braces both count toward depth. The outermost '[' is dropped, so value 0 is
        // the template id, and the final ']' falls to depth 0 and is dropped too. For
        // "[11233|{42203|X}|/adm/]" the values are "11233", "{42203|X}" and "/adm/".
        int depth = 0;
        std::u16string current;
        for (char16_t c : t) {
            if (c == u'[' || c == u'{') ++depth;
            if ((c == u']' || c == u'}')) --depth;
            if (depth == 1 && c == u'|') {
                values.push_back(current);
                current.clear();
                continue;
            }
            if (depth >= 1 && !(depth == 1 && c == u'[')) current += c;
        }
        values.push_back(current);
        // A missing value reads "(none)", which no expectation matches.
        return n < int(values.size()) ? values[size_t(n)] : u"(none)";
    }

    // The stored schedule in one line.
    std::u16string Stored() {
        CComPtr<ISInfoObject> object = Open(kReport);
        CComPtr<ISSchedulingInfo> s;
        // A missing object or schedule gives one marker line instead of reading further.
        if (!object || FAILED(object->get_SchedulingInfo(&s)) || !s) return u"(no schedule)";
        // Each output starts at a known value, since the getters' results below are not checked.
        XqScheduleType type = xqScheduleTypeOnce;
        VARIANT_BOOL now = VARIANT_FALSE;
        SHORT days = 0, hours = 0, minutes = 0, nth = 0;
        LONG months = 0, tpl = 0, retries = 0, every = 0;
        DATE begin = 0, end = 0;
        s->get_Type(&type), s->get_RightNow(&now), s->get_IntervalDays(&days), s->get_IntervalHours(&hours);
        s->get_IntervalMinutes(&minutes), s->get_IntervalNthDay(&nth), s->get_IntervalMonths(&months);
        s->get_CalendarTemplate(&tpl), s->get_RetriesAllowed(&retries), s->get_RetryInterval(&every);
        s->get_BeginDate(&begin), s->get_EndDate(&end);
        // A zero DATE formats as 1899-12-30 00:00, which is kNoDates.
        auto when = [](DATE d) { return MorLib400::qocDATEToSDateTime(d).Format(u"yyyy-MM-dd HH:mm").str(); };
        std::u16string out = u"type " + Decimal(type) + u" now " + Decimal(now ? 1 : 0) + u" d" + Decimal(days) +
                             u" h" + Decimal(hours) + u" m" + Decimal(minutes) + u" nth" + Decimal(nth) + u" mon" +
                             Decimal(months) + u" tpl" + Decimal(tpl) + u" retry " + Decimal(retries) + u"/" +
                             Decimal(every) + u" | " + when(begin) + u" - " + when(end) + u" |";
        CComPtr<ISScheduleCalendarDays> entries;
        LONG count = 0;
        if (SUCCEEDED(s->get_CalendarDays(&entries)) && entries) entries->get_Count(&count);
        // Entries are read 1-based and shown as (week,day-of-week).
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISScheduleCalendarDay> e;
            LONG week = 0, dow = 0;
            if (SUCCEEDED(entries->get_Item(CComVariant(i), &e)) && e) e->get_WeekNumber(&week), e->get_DayOfWeek(&dow);
            out += u" (" + Decimal(week) + u"," + Decimal(dow) + u")";
        }
        // Dependencies print after "wait" and dependants after "trigger", each in the store's
        // order.
        for (bool wait : {true, false}) {
            out += wait ? u" | wait" : u" | trigger";
            CComPtr<ISIDCollection> ids;
            LONG n = 0;
            if (SUCCEEDED(wait ? s->get_Dependencies(&ids) : s->get_Dependants(&ids)) && ids) ids->get_Count(&n);
            for (LONG i = 1; i <= n; ++i) {
                LONG id = 0;
                ids->get_Item(CComVariant(i), &id);
                out += u" " + Decimal(id);
            }
        }
        return out;
    }

    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoObjects> collection;
    LONG holidays = 0, monthEnds = 0;
    // Tests change this before Display to choose the page's language.
    std::u16string acceptLanguage = u"en-US";
};

// ---- the submission: form to schedule -----------------------------------------------------------

const char kDates[] = "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=3&StartDay=1"
                      "&EndHour=18&EndMinute=5&EndYear=2008&EndMonth=12&EndDay=31";
// Both dates at DATE zero, as on a schedule that has none.
const std::u16string kNoDates = u"1899-12-30 00:00 - 1899-12-30 00:00";
// The dates that kDates posts, as Stored prints them.
const std::u16string kFormDates = u"2008-03-01 08:30 - 2008-12-31 18:05";
// The answer every successful submission writes in these tests: template 10014 with the link back
// to the recurrence tab for id 12, its ampersands escaped.
const std::u16string kTail = u"[10014|infoobject.tzq?action=-10005&amp;id=12&amp;cmd=tabf&amp;tab=recurr]";

TEST_F(RecurrPage, EachFormTypeAndIntervalStoresItsSchedule) {
    struct Row {
        std::string form;
        std::u16string page;    // the answer
        std::u16string stored;  // the schedule afterwards
    };
    // The seeded report's schedule, which a refused row leaves in place.
    const std::u16string untouched = u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 0/0 | " + kNoDates + u" | | wait | trigger";
    const std::string base = "retryCount=2&retryInterval=30";
    // kDates starts with '&', so it can follow base directly.
    const std::string dates = kDates;
    // "d" 2 stores type 2 with one day, "d" 3 takes X as hours and N as minutes, "d" 6 takes X as
    // days, and "d" 7 is refused with template 11235. Weekly boxes count when non-empty, so day1
    // and day6 give day-of-week 3 and 1. Monthly 3 and 4 both store type 8, with day2 as the week
    // and day3 as a weekday code, so code 6 becomes day-of-week 1. Run now ignores the posted
    // dates, and a calendar without an end hour ends at 23:59.
    const std::vector<Row> rows = {
        {"type=n&" + base, kTail, u"type 0 now 1 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | 1899-12-30 00:00 - 2018-02-28 00:00 | | wait | trigger"},
        {"type=O&interval=2&" + base + dates, kTail,
         u"type 0 now 1 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | 1899-12-30 00:00 - 2018-02-28 00:00 | | wait | trigger"},
        {"type=o&interval=3&" + base + dates, kTail, u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=d&interval=2&" + base + dates, kTail, u"type 2 now 0 d1 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=d&interval=3&X=5&N=0&" + base + dates, kTail,
         u"type 1 now 0 d0 h5 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=d&interval=6&X=7&" + base + dates, kTail,
         u"type 2 now 0 d7 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=d&interval=7&" + base + dates, u"[11235|/adm/|/adm/]", untouched},
        {"type=w&interval=9&day0=&day1=on&day6=x&" + base + dates, kTail,
         u"type 8 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | (0,3) (0,1) | wait | trigger"},
        {"type=m&interval=1&day=20&" + base + dates, kTail,
         u"type 5 now 0 d0 h0 m0 nth20 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=m&interval=3&day2=5&day3=0&" + base + dates, kTail,
         u"type 8 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | (5,2) | wait | trigger"},
        {"type=m&interval=4&day2=6&day3=6&" + base + dates, kTail,
         u"type 8 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | (6,1) | wait | trigger"},
        {"type=m&interval=6&month_n=3&" + base + dates, kTail,
         u"type 4 now 0 d0 h0 m0 nth0 mon3 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=m&interval=7&" + base + dates, kTail, u"type 6 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=m&interval=10&" + base + dates, kTail, u"type 7 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=m&interval=11&" + base + dates, kTail, u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=c&interval=1&calendar_selected=" + std::to_string(holidays) + "&" + base +
             "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=3&StartDay=1&EndYear=2008&EndMonth=12&EndDay=31",
         kTail, u"type 9 now 0 d0 h0 m0 nth0 mon0 tpl" + Decimal(holidays) +
                    u" retry 2/30 | 2008-03-01 08:30 - 2008-12-31 23:59 | | wait | trigger"},
        // Any event to wait for, a schedule's event to trigger; an empty piece ends a list.
        {"type=o&interval=3&" + base + dates + "&waitfor_selected=4032*4030*4032&trigger_selected=4031**x", kTail,
         u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait 4032 4030 | trigger 4031"},
        // A kind of recurrence the form does not offer is once, at the posted begin.
        {"type=zz&interval=1&" + base + dates, kTail,
         u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        // Pieces 4030, x and 4032: x is skipped; an empty piece between them ends the list; a
        // number too wide for an ID is skipped, never wrapped to another ID.
        {"type=o&interval=3&" + base + dates + "&waitfor_selected=4030*x*4032", kTail,
         u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait 4030 4032 | trigger"},
        {"type=o&interval=3&" + base + dates + "&waitfor_selected=4030**4032", kTail,
         u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait 4030 | trigger"},
        {"type=o&interval=3&" + base + dates + "&waitfor_selected=4294971326*-4030*4032&trigger_selected=x", kTail,
         u"type 0 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait 4032 | trigger"},
        // Whole numbers of the field's width, written as posted; a weekday code outside 0-6 is
        // any day.
        {"type=m&interval=4&day2=6&day3=9&" + base + dates, kTail,
         u"type 8 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | (6,0) | wait | trigger"},
        {"type=m&interval=3&day2=1&day3=-1&" + base + dates, kTail,
         u"type 8 now 0 d0 h0 m0 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | (1,0) | wait | trigger"},
        {"type=d&interval=3&X=0&N=30&" + base + dates, kTail,
         u"type 1 now 0 d0 h0 m30 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=d&interval=4&X=23&N=59&" + base + dates, kTail,
         u"type 1 now 0 d0 h23 m59 nth0 mon0 tpl0 retry 2/30 | " + kFormDates + u" | | wait | trigger"},
        {"type=m&interval=2&day=31&retryCount=0&retryInterval=0" + dates, kTail,
         u"type 5 now 0 d0 h0 m0 nth31 mon0 tpl0 retry 0/0 | " + kFormDates + u" | | wait | trigger"},
    };
    // A repeated 4032 in the wait list is stored once, in first-seen order, and a monthly interval
    // of 11 stores type 0.
    for (const Row& row : rows) {
        // SetUp reseeds the store so that no row sees an earlier row's schedule; TearDown clears
        // failures and unpins today.
        SetUp();
        EXPECT_TRUE(Submit(row.form)) << row.form;
        EXPECT_EQ(Text(), row.page) << row.form << "\n" << Utf8(Text());
        EXPECT_EQ(Stored(), row.stored) << row.form;
        TearDown();
    }
}

TEST_F(RecurrPage, FirstMissingFieldIsNamedAndNothingIsSaved) {
    struct Row {
        std::string form;
        const char16_t* field;
    };
    const std::string dates = kDates;
    // The submission names the first missing field in a fixed order: type, then the interval when
    // the type needs one, the two retry fields, the type's own fields, then StartHour and EndHour.
    // "n" needs no interval, and monthly 3 wants day2 even with day3 posted. Monthly 5 asks for
    // month_n before any date, and a calendar asks for EndYear rather than EndHour.
    const Row rows[] = {
        {"", u"type"},
        {"type=d", u"interval"},
        {"type=n", u"retryCount"},
        {"type=n&retryCount=1", u"retryInterval"},
        {"type=d&interval=3&retryCount=1&retryInterval=1" + dates, u"X"},
        {"type=d&interval=4&retryCount=1&retryInterval=1&X=1" + dates, u"N"},
        {"type=m&interval=2&retryCount=1&retryInterval=1" + dates, u"day"},
        {"type=m&interval=3&retryCount=1&retryInterval=1&day3=1" + dates, u"day2"},
        {"type=m&interval=5&retryCount=1&retryInterval=1", u"month_n"},
        {"type=o&interval=3&retryCount=1&retryInterval=1&StartMinute=1", u"StartHour"},
        {"type=o&interval=3&retryCount=1&retryInterval=1&StartHour=1&StartMinute=1&StartYear=2008&StartMonth=1&StartDay=1",
         u"EndHour"},
        {"type=c&interval=3&calendar_selected=" + std::to_string(holidays) +
             "&retryCount=1&retryInterval=1&StartHour=1&StartMinute=1&StartYear=2008&StartMonth=1&StartDay=1",
         u"EndYear"},
    };
    // Every row must leave the schedule as it was before the loop.
    const std::u16string before = Stored();
    for (const Row& row : rows) {
        EXPECT_TRUE(Submit(row.form)) << row.form;
        EXPECT_EQ(Text(), u"[11244|/adm/|" + std::u16string(row.field) + u"|/adm/]") << row.form << " " << Utf8(Text());
        EXPECT_EQ(Stored(), before) << row.form;
    }
    // Without the URL's "id" nothing is read.
    EXPECT_TRUE(Submit("type=n&retryCount=1&retryInterval=1", "x=1"));
    EXPECT_EQ(Text(), u"[11245|/adm/|id|/adm/]");
}

TEST_F(RecurrPage, ValuesOutsideTheirFieldOrNoRealDateAreRefused) {
    struct Row {
        std::string form;
        const char16_t* field;
    };
    const std::string base = "retryCount=1&retryInterval=1";
    const std::string start = "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=3&StartDay=1";
    const std::string end = "&EndHour=18&EndMinute=5&EndYear=2008&EndMonth=12&EndDay=31";
    const std::string once = "type=o&interval=3&" + base + start + end;
    const std::string calendar = std::to_string(holidays);
    // Hours, minutes, days and the day of the month are signed 16 bits, so 32768 and -32769 are
    // refused while -1 passes on to the store. day2, day3 and month_n are refused outside 32 bits.
    // A calendar ID must name a calendar at full width, so 2^32 and 2^32 plus Holidays' ID are
    // refused rather than cut down. Waits must be events and triggers must be type-2 events, so
    // the report, 12, 99999, -5, a calendar and 4032 fail. Dates must exist, so 31 Feb and 29 Feb
    // 2009 fail.
    const Row rows[] = {
        {"type=d&interval=5&X=70000&" + base + start + end, u"X"},
        // Too wide for the field: hours, minutes, days and the day of the month are 16 bits.
        {"type=d&interval=3&X=65537&N=1&" + base + start + end, u"X"},
        {"type=d&interval=5&X=32768&" + base + start + end, u"X"},
        {"type=d&interval=3&X=1&N=32768&" + base + start + end, u"N"},
        {"type=d&interval=3&X=1&N=-32769&" + base + start + end, u"N"},
        {"type=m&interval=1&day=99999&" + base + start + end, u"day"},
        {"type=m&interval=3&day2=4294967297&day3=1&" + base + start + end, u"day2"},
        {"type=m&interval=3&day2=1&day3=-2147483649&" + base + start + end, u"day3"},
        {"type=m&interval=5&month_n=4294967297&" + base + start + end, u"month_n"},
        {"type=n&retryCount=99999999999&retryInterval=1", u"retryCount"},
        // Text that is no number, in a field the user types.
        {"type=d&interval=3&X=1&N=x&" + base + start + end, u"N"},
        {"type=d&interval=5&X=7d&" + base + start + end, u"X"},
        {"type=n&retryCount=1&retryInterval=", u"retryInterval"},
        {"type=o&interval=3&" + base + "&StartHour=x&StartMinute=30&StartYear=2008&StartMonth=3&StartDay=1" + end,
         u"StartHour"},
        // The calendar: a calendar the user sees, by an ID of full width.
        {"type=c&interval=1&calendar_selected=4294967296&" + base + start + end, u"calendar_selected"},
        {"type=c&interval=1&calendar_selected=" + std::to_string(4294967296LL + holidays) + "&" + base + start + end,
         u"calendar_selected"},
        {"type=c&interval=1&calendar_selected=x&" + base + start + end, u"calendar_selected"},
        {"type=c&interval=1&calendar_selected=4030&" + base + start + end, u"calendar_selected"},
        {"type=c&interval=1&calendar_selected=99999&" + base + start + end, u"calendar_selected"},
        // The events: each an event, to trigger one that a schedule raises.
        {once + "&waitfor_selected=4030*4010*12*99999*-5", u"waitfor_selected"},
        {once + "&waitfor_selected=4030*" + calendar, u"waitfor_selected"},
        {once + "&waitfor_selected=4030&trigger_selected=4032", u"trigger_selected"},
        {once + "&trigger_selected=4031*12", u"trigger_selected"},
        {"type=o&interval=3&" + base + "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=2&StartDay=31" + end,
         u"StartDay"},
        {"type=o&interval=3&" + base + "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=257&StartDay=1" + end,
         u"StartMonth"},
        {"type=o&interval=3&" + base + "&StartHour=8&StartMinute=30&StartYear=65537&StartMonth=1&StartDay=1" + end,
         u"StartYear"},
        {"type=o&interval=3&" + base + "&StartHour=25&StartMinute=30&StartYear=2008&StartMonth=1&StartDay=1" + end,
         u"StartHour"},
        {"type=o&interval=3&" + base + start + "&EndHour=1&EndMinute=60&EndYear=2008&EndMonth=1&EndDay=1", u"EndMinute"},
        {"type=o&interval=3&" + base + start + "&EndHour=1&EndMinute=1&EndYear=2009&EndMonth=2&EndDay=29", u"EndDay"},
    };
    const std::u16string before = Stored();
    for (const Row& row : rows) {
        EXPECT_TRUE(Submit(row.form)) << row.form;
        // The answer is template 11233, wrapping the field's name in message 42203, and nothing is
        // stored.
        EXPECT_EQ(Text(), u"[11233|{42203|" + std::u16string(row.field) + u"}|/adm/|/adm/]") << row.form << " "
                                                                                          << Utf8(Text());
        EXPECT_EQ(Stored(), before) << row.form;
    }
}

// What the form writes as posted and the store cannot hold: the store refuses the commit, the page
// shows the commit's failure with the store's reason and the stored schedule stays.
TEST_F(RecurrPage, TheStoreRefusesAScheduleItCannotHold) {
    const std::string base = "retryCount=1&retryInterval=1";
    const std::string start = "&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=3&StartDay=1";
    const std::string end = "&EndHour=18&EndMinute=5&EndYear=2008&EndMonth=12&EndDay=31";
    // Each row passes the page's own checks as whole numbers of the field's width and is left for
    // the store to refuse. The rows cover an hour of 25, a minute of 60, zero or negative
    // intervals and days, week 7 or -1, negative retries and an end before the begin.
    const std::string rows[] = {
        "type=d&interval=3&X=25&N=0&" + base + start + end,   // an hour of 25
        "type=d&interval=3&X=1&N=60&" + base + start + end,   // a minute of 60
        "type=d&interval=4&X=0&N=0&" + base + start + end,    // an interval of 0
        "type=d&interval=3&X=-1&N=1&" + base + start + end,
        "type=d&interval=5&X=0&" + base + start + end,
        "type=d&interval=6&X=-7&" + base + start + end,
        "type=m&interval=1&day=0&" + base + start + end,
        "type=m&interval=2&day=32&" + base + start + end,
        "type=m&interval=5&month_n=0&" + base + start + end,
        "type=m&interval=3&day2=7&day3=1&" + base + start + end,
        "type=m&interval=3&day2=-1&day3=1&" + base + start + end,
        "type=n&retryCount=-1&retryInterval=1",
        "type=o&interval=3&retryCount=1&retryInterval=-5" + start + end,
        // An end before the begin.
        "type=o&interval=3&" + base + start + "&EndHour=8&EndMinute=29&EndYear=2008&EndMonth=3&EndDay=1",
    };
    const std::u16string before = Stored();
    for (const std::string& form : rows) {
        // Each row starts on a fresh store.
        SetUp();
        EXPECT_TRUE(Submit(form)) << form;
        // Template 11232 carries the store's failure text.
        EXPECT_TRUE(Text().starts_with(u"[11232|")) << form << "\n" << Utf8(Text());
        // The store's reason, naming the object.
        EXPECT_NE(Text().find(u"|Object "), std::u16string::npos) << form << "\n" << Utf8(Text());
        EXPECT_NE(Text().find(u". Nothing was saved.|"), std::u16string::npos) << form << "\n" << Utf8(Text());
        EXPECT_EQ(Stored(), before) << form;
    }
}

TEST_F(RecurrPage, EventListsAreCappedAndRefusedBeforeTheyAreBuilt) {
    const std::string form = "type=o&interval=4&retryCount=0&retryInterval=0" + std::string(kDates);
    std::string many;
    // 20000 IDs, from 5000 to 24999, twenty times the thousand-ID cap shown below.
    for (int i = 0; i < 20000; ++i) many += (i ? "*" : "") + std::to_string(5000 + i);
    const std::u16string before = Stored();
    // The reader may not change the report: refused before the list is read. The administrator:
    // more IDs than the cap are the field's error, found without reading them all. (Their time
    // beside a short list: BM_ReadersHugeEventList, BM_ReadPostedIdsBeyondTheCap.)
    struct Row {
        const char16_t* user;
        std::u16string page;
    } rows[] = {
        {u"reader", u"[11647|/adm/]"},
        {u"Administrator", u"[11233|{42203|waitfor_selected}|/adm/|/adm/]"},
    };
    for (const Row& row : rows) {
        // The reader gets 11647, and the administrator gets the waitfor_selected field error.
        EXPECT_TRUE(Run("id=12", form + "&waitfor_selected=" + many, true, row.user));
        EXPECT_EQ(Text(), row.page) << Utf8(row.user);
        EXPECT_EQ(Stored(), before) << Utf8(row.user);
    }

    // What the reader may do decides before anything is read: running the schedule needs the right
    // to schedule, going on in the wizard stores nothing and needs none.
    const std::string small = form + "&waitfor_selected=4030";
    // Running the schedule in the wizard still needs the scheduling right, so the reader is
    // refused.
    EXPECT_TRUE(Run("id=12&qsched=true&qschedrun=true", small, true, u"reader"));
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    // Going on to the next page stores nothing; the posted next page is decoded from %3F and %3D
    // into the redirect.
    EXPECT_TRUE(Run("id=12&qsched=true", small + "&qschedulenextpage=next.tzq%3Fp%3D2", true, u"reader"));
    EXPECT_EQ(Text(), u"[10014|next.tzq?p=2]");
    EXPECT_EQ(Stored(), before);

    // A thousand events are one list; one more is refused.
    std::vector<CComPtr<RepositoryInfoObject>> events;
    std::vector<IUnknown*> all;
    std::string thousand;
    // 1001 events, from 20000 to 21000; thousand holds the first 1000 of them.
    for (LONG id = 20000; id < 21001; ++id) {
        CComPtr<RepositoryInfoObject> event;
        ASSERT_EQ(host->Repository().NewObjectAt(id, u"KorvaneEnterprise.Event", u"Event", event), S_OK);
        event->put_ParentID(21);
        events.push_back(event);
        all.push_back(static_cast<ISInfoObject*>(event.p));
        if (id < 21000) thousand += (thousand.empty() ? "" : "*") + std::to_string(id);
    }
    ASSERT_EQ(host->Repository().Commit(all), S_OK);
    // 1001 IDs exceed the cap, and nothing is stored.
    EXPECT_TRUE(Submit(form + "&waitfor_selected=" + thousand + "*21000"));
    EXPECT_EQ(Text(), u"[11233|{42203|waitfor_selected}|/adm/|/adm/]");
    EXPECT_EQ(Stored(), before);
    // Exactly 1000 are taken and stored in order.
    EXPECT_TRUE(Submit(form + "&waitfor_selected=" + thousand));
    EXPECT_EQ(Text(), kTail);
    const std::u16string stored = Stored();
    EXPECT_NE(stored.find(u"| wait 20000 20001 "), std::u16string::npos);
    EXPECT_NE(stored.find(u" 20998 20999 | trigger"), std::u16string::npos);
}

TEST_F(RecurrPage, WeekdaysAreWrittenAnewAndEventsReplaced) {
    const std::string dates = kDates;
    EXPECT_TRUE(Submit("type=w&interval=1&day0=on&retryCount=0&retryInterval=0&waitfor_selected=4030*4031" + dates));
    EXPECT_NE(Stored().find(u"| (0,2) | wait 4030 4031 | trigger"), std::u16string::npos) << Utf8(Stored());
    // A second weekly submission without waits replaces both the entries and the event list, so
    // (0,2), 4030 and 4031 are gone.
    EXPECT_TRUE(Submit("type=w&interval=1&day1=on&retryCount=0&retryInterval=0" + dates));
    EXPECT_NE(Stored().find(u"| (0,3) | wait | trigger"), std::u16string::npos) << Utf8(Stored());
    // A monthly submission replaces the weekly entry with week 2, day-of-week 1.
    EXPECT_TRUE(Submit("type=m&interval=3&day2=2&day3=6&retryCount=0&retryInterval=0" + dates));
    EXPECT_NE(Stored().find(u"| (2,1) | wait"), std::u16string::npos) << Utf8(Stored());
}

TEST_F(RecurrPage, UpdateSamePageShowsTheFormAgain) {
    const std::string form = "type=o&interval=3&retryCount=0&retryInterval=0" + std::string(kDates);
    // Only "TRUE" shows the form again (template 11028); "yes", empty and absent all answer with
    // kTail.
    EXPECT_TRUE(Submit(form + "&updatesamepage=TRUE"));
    EXPECT_EQ(Text().substr(0, 7), u"[11028|") << Utf8(Text().substr(0, 200));
    for (const char* other : {"&updatesamepage=yes", "&updatesamepage=", ""}) {
        EXPECT_TRUE(Submit(form + other));
        EXPECT_EQ(Text(), kTail) << other;
    }
}

// ---- the page: schedule to form -----------------------------------------------------------------

TEST_F(RecurrPage, QuickScheduleAndRescheduleLinks) {
    // qsched=1 and reschedmod=1 appear as "true" in the links; the submit link in value 11 keeps
    // reschedmod but drops qsched.
    EXPECT_TRUE(Display("id=12&qsched=1&reschedmod=1"));
    const std::u16string recurr = kU + std::u16string(u"&cmd=recurr&id=12&reschedmod=true&qsched=true");
    const std::u16string submit = kU + std::u16string(u"&cmd=set_recurr&id=12&reschedmod=true");
    // Values 3 and 11 are JavaScript-encoded and value 9 is not; fingerprints are stripped before
    // comparing.
    EXPECT_EQ(WithoutFingerprints(PageValue(9)), recurr);
    EXPECT_EQ(WithoutFingerprints(PageValue(3)), MorLib400::SWebEncode::JavaScriptEncode(recurr).str());
    EXPECT_EQ(WithoutFingerprints(PageValue(11)), MorLib400::SWebEncode::JavaScriptEncode(submit).str());
    EXPECT_EQ(PageValue(26), u"true");
    EXPECT_EQ(PageValue(30), u"true");
    EXPECT_EQ(PageValue(24), u"");
    EXPECT_EQ(PageValue(28), u"{61231}");
    // Value 29 holds the link back after rescheduling, with its flag true.
    EXPECT_NE(PageValue(29).find(u"[12013|/adm/|infoobject.tzq?action=-10005&id=12&reschedmod=true|true]"),
              std::u16string::npos)
        << Utf8(PageValue(29));

    // A plain id gives no flags, 30 false and no back link.
    EXPECT_TRUE(Display("id=12"));
    EXPECT_EQ(WithoutFingerprints(PageValue(9)), kU + std::u16string(u"&cmd=recurr&id=12"));
    EXPECT_EQ(PageValue(30), u"false");
    EXPECT_EQ(PageValue(29), u"");
    // The report's title is HTML-escaped in value 10.
    EXPECT_EQ(PageValue(10), u"Sales &lt;by&gt; region");

    // A member of an object package in the wizard: saved, then back to the package; the package
    // travels with the page's links.
    EXPECT_TRUE(Display("id=12&qsched=1&objpkgid=7%268"));
    EXPECT_EQ(WithoutFingerprints(PageValue(11)),
              MorLib400::SWebEncode::JavaScriptEncode(kU + std::u16string(u"&cmd=set_recurr&id=12&objpkgid=7%268"))
                  .str());
    EXPECT_EQ(PageValue(21), u"[12017|/adm/|" +
                                 MorLib400::SWebEncode::JavaScriptEncode(
                                     kU + std::u16string(u"&cmd=quickschedframe&id=7%268&qsched=true&item=objects"
                                                         u"&qschedupdatecomps=true")).str() +
                                 u"]");
    EXPECT_EQ(PageValue(22), u"list");
    // The back link still points to the object, not to the package.
    EXPECT_NE(PageValue(29).find(u"|infoobject.tzq?action=-10005&id=12|true]"), std::u16string::npos)
        << "back to the object itself: " << Utf8(PageValue(29));
    EXPECT_TRUE(Display("id=12&qsched=1"));
    EXPECT_EQ(PageValue(21), u"") << "a single object in the wizard is scheduled, not saved";
}

TEST_F(RecurrPage, ReaderSeesEveryControlDisabled) {
    EXPECT_TRUE(Display("id=12", u"reader"));
    // For a reader every control carries DISABLED or READONLY, the two flags are false and value
    // 20 uses another template; the administrator gets none of these.
    EXPECT_EQ(PageValue(23), u"DISABLED");
    EXPECT_EQ(PageValue(25), u"READONLY");
    EXPECT_EQ(PageValue(26), u"false");
    EXPECT_EQ(PageValue(27), u"false");
    EXPECT_EQ(PageValue(20), u"[13028|/adm/]");
    EXPECT_TRUE(Display("id=12"));
    EXPECT_EQ(PageValue(23), u"");
    EXPECT_EQ(PageValue(20), u"[11768|/adm/|]");
}

TEST_F(RecurrPage, UrlValuesWinOnlyWhenSound) {
    struct Row {
        const char* query;
        const char16_t* type;
        const char16_t* interval;
        const char16_t* retries;
    };
    // The stored schedule: every third day.
    ASSERT_TRUE(Submit("type=d&interval=5&X=3&retryCount=4&retryInterval=9" + std::string(kDates)));
    // URL values replace the stored ones only when type, interval, retryCount and retryInterval
    // are all sound. Markup in type or interval, a missing retryInterval or a retryCount that is
    // no number leaves the stored d, 5 and 4.
    const Row rows[] = {
        {"id=12", u"d", u"5", u"4"},
        {"id=12&type=m&interval=6&retryCount=1&retryInterval=2", u"m", u"6", u"1"},
        {"id=12&type=%22%3E%3Cb%3E&interval=1&retryCount=1&retryInterval=2", u"d", u"5", u"4"},
        {"id=12&type=m&interval=1%3Cb&retryCount=1&retryInterval=2", u"d", u"5", u"4"},
        {"id=12&type=m&interval=6&retryCount=1", u"d", u"5", u"4"},
        {"id=12&type=m&interval=6&retryCount=x&retryInterval=2", u"d", u"5", u"4"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(Display(row.query)) << row.query;
        EXPECT_EQ(PageValue(7), row.type) << row.query;
        EXPECT_EQ(PageValue(8), row.interval) << row.query;
        EXPECT_EQ(PageValue(16), row.retries) << row.query;
        // No row's markup reaches the page.
        EXPECT_EQ(Text().find(u"<b>"), std::u16string::npos) << row.query;
    }
    // The page's language comes from the locale table, not from the request's text.
    acceptLanguage = u"\"><b>x-1";
    EXPECT_TRUE(Display("id=12"));
    // A malformed Accept-Language falls back to "en".
    EXPECT_EQ(PageValue(2), u"en");
    EXPECT_EQ(Text().find(u"<b>"), std::u16string::npos);
    acceptLanguage = u"fr-CA,fr;q=0.8";
    EXPECT_TRUE(Display("id=12"));
    // fr-CA gives "fr" and changes the templates in values 12 and 13.
    EXPECT_EQ(PageValue(2), u"fr");
    EXPECT_EQ(PageValue(13), u"[11683|3|]");
    EXPECT_EQ(PageValue(12), u"[11673|]");
}

TEST_F(RecurrPage, StoredSchedulesShowInTheFormsWords) {
    const std::string dates = kDates;
    // Weekly on form codes 0 and 6, with one event to wait for.
    ASSERT_TRUE(Submit("type=w&interval=2&day0=on&day6=on&retryCount=0&retryInterval=0&waitfor_selected=4030" + dates));
    EXPECT_TRUE(Display("id=12"));
    EXPECT_EQ(PageValue(7), u"w");
    EXPECT_EQ(PageValue(8), u"2") << "an event makes the even code";
    // Boxes 0 and 6 are CHECKED, matching the posted days.
    EXPECT_EQ(PageValue(13), u"[11681|CHECKED||||||CHECKED|]");
    // Events: 4030 waited for, 4031 not; the non-schedule event 4032 never offered for triggers.
    EXPECT_EQ(PageValue(15), u"[11674|[11228|4031|Data loaded ({49851})|][11228|4032|File arrived|]"
                             u"|[11228|4030|Month closed ({49850})|]"
                             u"|[11228|4031|Data loaded ({49851})|][11228|4030|Month closed ({49850})|]||||/adm/]");
    ASSERT_TRUE(Submit("type=m&interval=3&day2=2&day3=6&retryCount=0&retryInterval=0" + dates));
    EXPECT_TRUE(Display("id=12"));
    EXPECT_EQ(PageValue(7), u"m");
    EXPECT_EQ(PageValue(8), u"3");
    // Stored (2,1) shows as week 2 and weekday code 6 in values 5 and 6.
    EXPECT_EQ(PageValue(5), u"2");
    EXPECT_EQ(PageValue(6), u"6");
    // Without events the event section is empty.
    EXPECT_EQ(PageValue(15), u"");
    ASSERT_TRUE(Submit("type=n&retryCount=0&retryInterval=0"));
    EXPECT_TRUE(Display("id=12"));
    EXPECT_EQ(PageValue(7), u"n");
    // Run now shows an empty interval.
    EXPECT_EQ(PageValue(8), u"");
    EXPECT_EQ(PageValue(14), u"") << "run now shows no dates";
}

TEST_F(RecurrPage, DatesAndTimePickerFollowTheLanguage) {
    ASSERT_TRUE(Submit("type=o&interval=3&retryCount=0&retryInterval=0" + std::string(kDates)));
    struct Row {
        const char16_t* language;
        const char16_t* dates;
        const char16_t* picker;
        const char16_t* tail;  // %32 to %35
    };
    // Dates follow the language: month/day/year for en-US, day.month.year for de-DE and
    // year-month-day for ko-KR, each without leading zeros and with a picker template of its own.
    const Row rows[] = {
        {u"en-US", u"3/1/2008", u"11679", u"/|false|true|mm/dd/yyyy"},
        {u"de-DE", u"1.3.2008", u"11682", u".|true|true|dd.mm.yyyy"},
        {u"ko-KR", u"2008-3-1", u"11680", u"-|false|false|yyyy-mm-dd"},
    };
    for (const Row& row : rows) {
        acceptLanguage = row.language;
        EXPECT_TRUE(Display("id=12"));
        const std::u16string section = PageValue(14);
        // The section opens with the start time 8:30 and the first three characters of the date.
        EXPECT_EQ(section.substr(0, 21), u"[11986|/adm/|8|30|" + std::u16string(row.dates).substr(0, 3)) << Utf8(section);
        // The full start date is followed by the end time 18:05.
        EXPECT_NE(section.find(std::u16string(u"|") + row.dates + u"|18|5|"), std::u16string::npos) << Utf8(section);
        EXPECT_NE(section.find(u"[" + std::u16string(row.picker) + u"|Start|]"), std::u16string::npos) << Utf8(section);
        // Values 32 to 35 are the separator, two flags and the picker's pattern.
        EXPECT_EQ(PageValue(32) + u"|" + PageValue(33) + u"|" + PageValue(34) + u"|" + PageValue(35), row.tail);
        EXPECT_EQ(PageValue(2), std::u16string(row.language).substr(0, 2));
    }
}

// ---- calendars and the year view ----------------------------------------------------------------

TEST_F(RecurrPage, CalendarListWithTheChosenCalendarsYearView) {
    const std::string dates = kDates;
    ASSERT_TRUE(Submit("type=c&interval=1&calendar_selected=" + std::to_string(holidays) +
                       "&retryCount=0&retryInterval=0&StartHour=8&StartMinute=30&StartYear=2008&StartMonth=3&"
                       "StartDay=1&EndYear=2008&EndMonth=12&EndDay=31"));
    // DisplayDate picks the year view's first month, and value 19 echoes it.
    EXPECT_TRUE(Display("id=12&DisplayDate=2005_3"));
    EXPECT_EQ(PageValue(7), u"c");
    EXPECT_EQ(PageValue(12), u"[11921|]");
    EXPECT_EQ(PageValue(14), u"") << "the dates are inside the calendar section";
    // Value 18 holds the stored calendar's ID.
    EXPECT_EQ(PageValue(18), Decimal(holidays));
    EXPECT_EQ(PageValue(19), u"2005_3");
    const std::u16string section = PageValue(13);
    // Holidays is listed as chosen (11770) and Month ends as offered (11769).
    const std::u16string options = u"[11922|[11770|" + Decimal(holidays) + u"|Holidays][11769|" + Decimal(monthEnds) +
                                   u"|Month ends]|list||[11981|";
    EXPECT_EQ(section.substr(0, options.size()), options) << Utf8(section.substr(0, 200));
    EXPECT_NE(section.find(u"[11951|15|#7fff00|list]"), std::u16string::npos) << "the 15th is a run day";
    // The label spans March 2005 to February 2006, with keys a year back and a year on.
    EXPECT_NE(section.find(u"|2005 - 2006|2004_3|2006_3]"), std::u16string::npos);
    EXPECT_NE(section.find(u"[11987|/adm/|8|30|3/1/2008|23|59|"), std::u16string::npos) << "the end is 23:59";

    // Another calendar from the URL; a calendar number that is no number keeps the stored one.
    EXPECT_TRUE(Display("id=12&calendar_selected=" + std::to_string(monthEnds)));
    EXPECT_NE(PageValue(13).find(u"[11770|" + Decimal(monthEnds) + u"|Month ends]"), std::u16string::npos);
    EXPECT_NE(PageValue(13).find(u"|2008 - 2009|2007_2|2009_2]"), std::u16string::npos) << "from today's month";
    EXPECT_TRUE(Display("id=12&calendar_selected=1x"));
    EXPECT_NE(PageValue(13).find(u"[11770|" + Decimal(holidays) + u"|Holidays]"), std::u16string::npos);
    // A calendar that no longer exists: nothing chosen, no view, the date inputs hidden.
    EXPECT_TRUE(Display("id=12&calendar_selected=999"));
    EXPECT_EQ(PageValue(13).find(u"[11770|"), std::u16string::npos);
    // The date inputs get class clsHidden, and the view is hidden.
    EXPECT_NE(PageValue(13).find(u"|clsHidden|||"), std::u16string::npos) << Utf8(PageValue(13));
    EXPECT_NE(PageValue(13).find(u"|hidden]"), std::u16string::npos);
}

class RecurrYearView : public RecurrPage {
protected:
    static void ExpectStart(const std::u16string& text, const std::u16string& prefix) {
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    }
    // Logs on as Administrator, opens Holidays through VY_SYSTEMOBJECTS and builds the
    // twelve-month view from first; the "untouched" start proves that the text was written.
    std::u16string View(const SDate& first) {
        CComPtr<ISEnterpriseSession> session;
        EXPECT_EQ(host->Logon(u"Administrator", session), S_OK);
        CComPtr<ISInfoObject> object = Open(holidays, u"Administrator", u"VY_SYSTEMOBJECTS");
        CComQIPtr<ISCalendar> calendar(object);
        EXPECT_TRUE(calendar);
        SWCharString html(u"untouched");
        EXPECT_TRUE(BuildYearViewHTML(session, calendar, first, html));
        return html.str();
    }
    // Values of the page template: the twelve months, the label and the two keys.
    std::vector<std::u16string> Values(const std::u16string& page) {
        std::vector<std::u16string> out;
        int depth = 0;
        std::u16string current;
        // Starting at 7 skips "[" with a five-digit template id and "|", and stopping before the
        // last character skips the closing "]"; the rest is split at depth 0.
        for (size_t i = 7; i + 1 < page.size(); ++i) {
            const char16_t c = page[i];
            if (c == u'[' || c == u'{') ++depth;
            if (c == u']' || c == u'}') --depth;
            if (depth == 0 && c == u'|') {
                out.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        out.push_back(current);
        return out;
    }
};

TEST_F(RecurrYearView, TwelveMonthsLabelAndKeys) {
    std::vector<std::u16string> v = Values(View(SDate(2005, 1, 1)));
    // Twelve months, the label and two keys.
    ASSERT_EQ(v.size(), 15u);
    // A view starting in January covers one calendar year, so the label is one year and the keys
    // are a year either side.
    EXPECT_EQ(v[12], u"2005");
    EXPECT_EQ(v[13], u"2004_1");
    EXPECT_EQ(v[14], u"2006_1");
    ExpectStart(v[0], u"[11982|January&nbsp;&nbsp;{61209|2005}|[11962|");
    // January 2005 starts on a Saturday: a filler of six, then the 1st.
    EXPECT_NE(v[0].find(u"|[11962|[11963|6][11951|1|#ffffff|list]][11962|"), std::u16string::npos) << Utf8(v[0]);

    // The 17th is ignored: the view starts in February, runs to January 2006 and keys on month 2.
    v = Values(View(SDate(2005, 2, 17)));
    ASSERT_EQ(v.size(), 15u);
    EXPECT_EQ(v[12], u"2005 - 2006");
    EXPECT_EQ(v[13], u"2004_2");
    EXPECT_EQ(v[14], u"2006_2");
    ExpectStart(v[11], u"[11982|January&nbsp;&nbsp;{61209|2006}|[11962|");

    v = Values(View(SDate(2005, 12, 1)));
    ExpectStart(v[0], u"[11982|December&nbsp;&nbsp;{61209|2005}|[11962|");
    ExpectStart(v[1], u"[11982|January&nbsp;&nbsp;{61209|2006}|[11962|");
    // In December 2005 the 15th is a run day of Holidays and the 14th is not.
    EXPECT_NE(v[0].find(u"[11951|15|#7fff00|list]"), std::u16string::npos);
    EXPECT_NE(v[0].find(u"[11951|14|#ffffff|list]"), std::u16string::npos);
}

TEST_F(RecurrYearView, WithoutSessionOrCalendarNothingAndLocaleFallsBack) {
    SWCharString html(u"untouched");
    // Without a session or calendar the call fails and leaves the text alone.
    EXPECT_FALSE(BuildYearViewHTML(nullptr, nullptr, SDate(2005, 1, 1), html));
    EXPECT_EQ(html.str(), u"untouched");
    // With the session's locale failing, the view is still built with English names; failures are
    // cleared right after so that later steps are unaffected.
    FailRepositoryOperation(RepositoryOp::SessionGetLocale, E_FAIL);
    std::vector<std::u16string> v = Values(View(SDate(2005, 1, 1)));
    ClearRepositoryFailures();
    ASSERT_EQ(v.size(), 15u);
    ExpectStart(v[0], u"[11982|January&nbsp;&nbsp;{61209|2005}|[11962|");
}

}  // namespace

