// Every kind of schedule the store can hold, drawn by the recurrence page and posted back as the
// page drew it: the page shows each as the kind it is (one that no choice of the form writes back
// as stored is shown as kept, never as "Now" or as another kind), and the unchanged save leaves
// every table of the store as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "morlib/sdatetime.h"
#include "object_page_store.h"
#include "pages/echo_values.h"
#include "repository/services/scheduling.h"

using testtext::Utf8;

namespace {

class KeptSchedules : public ObjectPageStoreFixture {
protected:
    void SetUp() override {
        ObjectPageStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        report = Report();
        calendar = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Business days 2008'");
        ASSERT_GT(report, 0);
        ASSERT_GT(calendar, 0);
    }

    // The report's schedule changed by `change` and committed as the administrator, with the
    // begin and end every row posts back and no events; false when the store refused it.
    bool StoreSchedule(const std::function<void(ISSchedulingInfo*)>& change) {
        CComPtr<ISInfoStore> store = AdminStore();
        CComPtr<ISInfoObjects> found;
        CComPtr<ISInfoObject> object;
        CComPtr<ISSchedulingInfo> schedule;
        const std::u16string query = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + testtext::Decimal(report);
        if (store->Query(CComBSTR(query.c_str()), &found) != S_OK || found->get_Item(CComVariant(LONG(1)), &object) != S_OK ||
            object->get_SchedulingInfo(&schedule) != S_OK)
            return false;
        schedule->put_RightNow(VARIANT_FALSE);
        schedule->put_BeginDate(MorLib400::qocSDateTimeToDATE(MorLib400::SDateTime(2030, 1, 5, 10, 30, 0, 0)));
        schedule->put_EndDate(MorLib400::qocSDateTimeToDATE(MorLib400::SDateTime(2031, 2, 6, 22, 15, 0, 0)));
        CComPtr<ISScheduleCalendarDays> days;
        if (schedule->get_CalendarDays(&days) != S_OK) return false;
        LONG count = 0;
        days->get_Count(&count);
        for (; count > 0; --count) days->Delete(CComVariant(LONG(1)));
        // No events, so that the form's empty event lists are the stored ones.
        for (HRESULT (ISSchedulingInfo::*list)(ISIDCollection**) :
             {&ISSchedulingInfo::get_Dependencies, &ISSchedulingInfo::get_Dependants}) {
            CComPtr<ISIDCollection> ids;
            if ((schedule.p->*list)(&ids) != S_OK) return false;
            ids->get_Count(&count);
            for (; count > 0; --count) ids->Delete(CComVariant(LONG(1)));
        }
        change(schedule);
        // A calendar that is gone is stored only by a client that takes no checks (the store itself):
        // the schedule as it stays once its calendar was deleted.
        LONG calendarTemplate = 0;
        XqScheduleType type = XqScheduleType(0);
        schedule->get_Type(&type);
        schedule->get_CalendarTemplate(&calendarTemplate);
        if (type == XqScheduleType(9) && calendarTemplate == kGoneCalendar) {
            CComPtr<ISInfoObject> inner;
            CComQIPtr<ISDesktopPlugin> plugin(object);
            if (plugin) plugin->GetInfoObject(&inner);
            return host->Repository().Commit(inner ? inner.p : object.p) == S_OK;
        }
        return store->Commit(found) == S_OK;
    }
    static constexpr LONG kGoneCalendar = 999999;
    static void Entry(ISSchedulingInfo* schedule, LONG dayOfWeek, LONG week, LONG startDay = 0) {
        CComPtr<ISScheduleCalendarDays> days;
        ASSERT_EQ(schedule->get_CalendarDays(&days), S_OK);
        ASSERT_EQ(days->Add(startDay, startDay ? 1 : 0, startDay ? 2030 : 0, 0, 0, 0, dayOfWeek, week, nullptr), S_OK);
    }

    LONG report = 0, calendar = 0;
};

TEST_F(KeptSchedules, EachStoredKindIsDrawnAsItIsAndAnUnchangedSaveKeepsIt) {
    using Change = std::function<void(ISSchedulingInfo*)>;
    const std::string dates = "&StartYear=2030&StartMonth=1&StartDay=5&StartHour=10&StartMinute=30"
                              "&EndYear=2031&EndMonth=2&EndDay=6&EndHour=22&EndMinute=15";
    const std::string cal = std::to_string(calendar);
    struct Row {
        const char* what;
        Change change;
        const char16_t *type, *interval;
        std::string posted;  // what the drawn form posts besides type, interval and retries
    };
    auto typed = [](LONG type, Change more = {}) {
        return Change([type, more](ISSchedulingInfo* s) {
            s->put_Type(XqScheduleType(type));
            if (more) more(s);
        });
    };
    const Row rows[] = {
        {"once", typed(0), u"o", u"3", dates},
        {"run now", typed(0, [](ISSchedulingInfo* s) { s->put_RightNow(VARIANT_TRUE); }), u"n", u"", ""},
        {"every 2 hours 30 minutes",
         typed(1, [](ISSchedulingInfo* s) { s->put_IntervalHours(2), s->put_IntervalMinutes(30); }), u"d", u"3",
         "&X=2&N=30" + dates},
        {"every day", typed(2, [](ISSchedulingInfo* s) { s->put_IntervalDays(1); }), u"d", u"1", dates},
        {"every 3 days", typed(2, [](ISSchedulingInfo* s) { s->put_IntervalDays(3); }), u"d", u"5", "&X=3" + dates},
        {"type 3 on Monday and Wednesday",
         typed(3, [](ISSchedulingInfo* s) { Entry(s, 4, 0), Entry(s, 2, 0); }), u"w", u"1",
         "&day0=on&day2=on" + dates},
        {"every 2 months", typed(4, [](ISSchedulingInfo* s) { s->put_IntervalMonths(2); }), u"m", u"5",
         "&month_n=2" + dates},
        {"on the 20th", typed(5, [](ISSchedulingInfo* s) { s->put_IntervalNthDay(20); }), u"m", u"1",
         "&day=20" + dates},
        {"first Monday", typed(6), u"m", u"7", dates},
        {"last day", typed(7), u"m", u"9", dates},
        {"run days Wednesday and Monday", typed(8, [](ISSchedulingInfo* s) { Entry(s, 4, 0), Entry(s, 2, 0); }),
         u"w", u"1", "&day0=on&day2=on" + dates},
        {"Tuesday of week 2", typed(8, [](ISSchedulingInfo* s) { Entry(s, 3, 2); }), u"m", u"3",
         "&day2=2&day3=1" + dates},
        {"by a calendar, ending at 22:15",
         typed(9, [&](ISSchedulingInfo* s) { s->put_CalendarTemplate(calendar); }), u"c", u"1",
         "&calendar_selected=" + cal + dates},
        {"by a calendar no longer there",
         typed(9, [&](ISSchedulingInfo* s) { s->put_CalendarTemplate(kGoneCalendar); }), u"c", u"1",
         "&calendar_selected=999999" + dates},
        {"a type the form has none for", typed(12), u"k", u"1", dates},
        {"run days none", typed(8), u"k", u"1", dates},
        {"run days weekly and of a week", typed(8, [](ISSchedulingInfo* s) { Entry(s, 2, 0), Entry(s, 3, 2); }),
         u"k", u"1", dates},
        {"run days of two weeks", typed(8, [](ISSchedulingInfo* s) { Entry(s, 2, 1), Entry(s, 3, 2); }), u"k",
         u"1", dates},
        {"a run day on any weekday", typed(8, [](ISSchedulingInfo* s) { Entry(s, 2, 0), Entry(s, 0, 0); }), u"k",
         u"1", dates},
        {"a dated run day", typed(8, [](ISSchedulingInfo* s) { Entry(s, 2, 0, 5); }), u"k", u"1", dates},
    };
    const std::string id = std::to_string(report);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(StoreSchedule(row.change));
        const std::vector<std::u16string> page = EchoValues(Run(u"Administrator", report, "cmd=recurr&id=" + id, ""));
        ASSERT_GT(page.size(), 17u);
        EXPECT_EQ(page[7], row.type);
        EXPECT_EQ(page[8], row.interval);
        // The calendar drawn chosen is the stored one, listed or not.
        if (row.posted.starts_with("&calendar_selected=")) {
            const std::string chosen = row.posted.substr(19, row.posted.find('&', 1) - 19);
            EXPECT_TRUE(testtext::Has(page[13], u"[11770|" + MorLib400::Utf8ToUtf16(chosen) + u"|")) << Utf8(page[13]);
        }
        const std::string form = "type=" + Utf8(page[7]) + "&interval=" + Utf8(page[8]) + "&retryCount=" +
                                 Utf8(page[16]) + "&retryInterval=" + Utf8(page[17]) +
                                 "&waitfor_selected=&trigger_selected=" + row.posted;
        const std::vector<std::string> before = Dump();
        const std::u16string saved = Run(u"Administrator", report, "cmd=set_recurr&id=" + id, form);
        EXPECT_FALSE(saved.starts_with(u"[11233|") || saved.starts_with(u"[11244|")) << Utf8(saved.substr(0, 200));
        EXPECT_TRUE(Dump() == before) << "the unchanged save changed the store";
    }
}

// "As stored" is taken only for a schedule shown so; from there another kind can be chosen.
TEST_F(KeptSchedules, KeptOnlyWhatIsShownAsKept) {
    const std::string id = std::to_string(report);
    const std::string dates = "&StartYear=2030&StartMonth=1&StartDay=5&StartHour=10&StartMinute=30"
                              "&EndYear=2031&EndMonth=2&EndDay=6&EndHour=22&EndMinute=15";
    ASSERT_TRUE(StoreSchedule([](ISSchedulingInfo* s) { s->put_Type(XqScheduleType(6)); }));
    std::vector<std::string> before = Dump();
    const std::u16string refused =
        Run(u"Administrator", report, "cmd=set_recurr&id=" + id, "type=k&interval=1&retryCount=0&retryInterval=0" + dates);
    EXPECT_TRUE(refused.starts_with(u"[11233|{42203|type}")) << Utf8(refused.substr(0, 200));
    EXPECT_TRUE(Dump() == before);
    // The URL's "k" shows a first-Monday schedule as what it is.
    EXPECT_EQ(EchoValues(Run(u"Administrator", report,
                             "cmd=recurr&id=" + id + "&type=k&interval=1&retryCount=0&retryInterval=0", ""))[7],
              u"m");

    ASSERT_TRUE(StoreSchedule([](ISSchedulingInfo* s) { s->put_Type(XqScheduleType(12)); }));
    before = Dump();
    Run(u"Administrator", report, "cmd=set_recurr&id=" + id, "type=m&interval=9&retryCount=0&retryInterval=0" + dates);
    EXPECT_FALSE(Dump() == before);
    EXPECT_EQ(EchoValues(Run(u"Administrator", report, "cmd=recurr&id=" + id, ""))[8], u"9");
}

}  // namespace
