// A report scheduled on the run days of a calendar, through a session of the store with the
// Calendar plug-in loaded as calhost serve loads it: the pending instance's next run is the first
// run day on or after the schedule's begin, at the begin's time of day, and a schedule that no run
// day falls in is refused by the commit and by Schedule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "com/hresultname.h"
#include "host/inprocess_serve.h"
#include "morlib/sdate.h"
#include "repository/repositoryerrors.h"
#include "repository/services/schedulinginterfaces.h"
#include "repository/services/schedulingprops.h"
#include "uvohelper/nativeservices.h"

namespace {

constexpr LONG kRootFolder = 23;

// The OLE date of a local day and time.
DATE Ole(int year, int month, int day, int hour = 0, int minute = 0) {
    return DATE(double(MorLib400::SDate(year, month, day).ToDayNumber()) + 25569.0 + (hour * 60 + minute) / 1440.0);
}

std::string Text(DATE date) {
    const double day = std::floor(date);
    const MorLib400::SDate d = MorLib400::SDate::FromDayNumber(int64_t(day - 25569.0));
    const int minutes = int(std::lround((date - day) * 1440));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", int(d.GetYear()), int(d.GetMonth()), int(d.GetDay()),
                  minutes / 60, minutes % 60);
    return text;
}

class CalendarSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(serve.Error(), "");
        // Monday to Friday from 2 January 2027: New Year's Day, a Friday, is a holiday.
        std::vector<inprocess::RuleValues> weekdays;
        for (LONG weekday = 2; weekday <= 6; ++weekday) weekdays.push_back({2, 1, 2027, 31, 12, 2027, weekday, 0, 1});
        business = serve.AddCalendar(u"ACME Business Days 2027", weekdays);
        empty = serve.AddCalendar(u"Empty calendar", {});
        ASSERT_EQ(serve.Error(), "");
        CComPtr<repository::RepositoryInfoObject> made;
        ASSERT_EQ(serve.Host().Repository().NewObject(u"KorvaneEnterprise.Frelm", u"Sales by region", made), S_OK);
        made->put_ParentID(kRootFolder);
        ASSERT_EQ(serve.Host().Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
        report = made->Id();
        CComPtr<ISEnterpriseSession> session;
        ASSERT_EQ(serve.Host().Logon(u"Administrator", session), S_OK);
        CComPtr<IUnknown> service;
        ASSERT_EQ(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service), S_OK);
        store = service;
        ASSERT_TRUE(store);
    }

    // What the query finds, read by the session.
    CComPtr<ISInfoObjects> Query(const std::string& where) {
        CComPtr<ISInfoObjects> found;
        const std::string text = "SELECT QO_ID, QO_NAME, QO_NEXTRUNTIME FROM VY_INFOOBJECTS WHERE " + where;
        EXPECT_EQ(store->Query(CComBSTR(std::u16string(text.begin(), text.end()).c_str()), &found), S_OK) << text;
        return found;
    }

    // The report read by the session, its schedule set to run on the calendar's run days in 2027.
    CComPtr<ISInfoObjects> ScheduledReport(LONG calendar, CComPtr<ISSchedulingInfo>& schedule) {
        CComPtr<ISInfoObjects> collection = Query("QO_ID = " + std::to_string(report));
        CComPtr<ISInfoObject> object;
        EXPECT_EQ(collection->get_Item(CComVariant(LONG(1)), &object), S_OK);
        EXPECT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        schedule->put_Type(XqScheduleType(9));
        schedule->put_CalendarTemplate(calendar);
        schedule->put_BeginDate(Ole(2027, 1, 1, 18));
        schedule->put_EndDate(Ole(2027, 12, 31, 23, 59));
        return collection;
    }
    // The calendar deleted by the store itself, as another client deletes it.
    void DeleteCalendar(LONG id) {
        CComPtr<repository::RepositoryInfoObject> calendar;
        ASSERT_EQ(serve.Host().Repository().OpenObject(id, calendar), S_OK);
        repository::CommitRequest request;
        request.deletions.push_back(calendar);
        ASSERT_EQ(serve.Host().Repository().Commit(request), S_OK);
    }
    // The calendar's rules taken away by the store itself: no day is a run day any more.
    void EmptyCalendar(LONG id) {
        CComPtr<repository::RepositoryInfoObject> calendar;
        ASSERT_EQ(serve.Host().Repository().OpenObject(id, calendar), S_OK);
        ASSERT_EQ(calendar->Bag()->Delete(CComVariant(u"QO_TEMPLATE_DAYS")), S_OK);
        ASSERT_EQ(serve.Host().Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
    }

    inprocess::InProcessServe serve{CAL_PLUGIN_PATH};
    LONG business = 0, empty = 0, report = 0;
    CComQIPtr<ISInfoStore> store;
};

TEST_F(CalendarSchedule, TheNextRunIsTheFirstRunDayFromTheBeginAndAScheduleThatNeverRunsIsRefused) {
    struct {
        const char* what;
        bool onEmpty;
        DATE begin, end;
        const char* nextRun;  // null: refused
    } rows[] = {
        {"from a holiday", false, Ole(2027, 1, 1, 18), Ole(2027, 12, 31, 23, 59), "2027-01-04 18:00"},
        {"from a run day", false, Ole(2027, 1, 4, 9, 30), Ole(2027, 12, 31, 23, 59), "2027-01-04 09:30"},
        {"without an end", false, Ole(2027, 1, 1, 18), 0, "2027-01-04 18:00"},
        {"ending before the first run day", false, Ole(2027, 1, 1, 18), Ole(2027, 1, 3, 23, 59), nullptr},
        {"ending on it before the begin's time", false, Ole(2027, 1, 1, 18), Ole(2027, 1, 4, 17, 59), nullptr},
        {"with the dates of an object that has none", false, 0, 23.0 / 24 + 59.0 / 1440, nullptr},
        {"on a calendar without run days", true, Ole(2027, 1, 1, 18), Ole(2027, 12, 31, 23, 59), nullptr},
    };
    for (const auto& row : rows) {
        CComPtr<ISInfoObjects> collection = Query("QO_ID = " + std::to_string(report));
        CComPtr<ISInfoObject> object;
        ASSERT_EQ(collection->get_Item(CComVariant(LONG(1)), &object), S_OK) << row.what;
        CComPtr<ISSchedulingInfo> schedule;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK) << row.what;
        schedule->put_Type(XqScheduleType(9));
        schedule->put_CalendarTemplate(row.onEmpty ? empty : business);
        schedule->put_BeginDate(row.begin);
        schedule->put_EndDate(row.end);
        const HRESULT committed = store->Commit(collection);
        const HRESULT scheduled = store->Schedule(collection);
        if (!row.nextRun) {
            EXPECT_EQ(committed, REPOSITORY_E_INVALID_SCHEDULE) << row.what;
            EXPECT_EQ(scheduled, REPOSITORY_E_INVALID_SCHEDULE) << row.what;
            // The words a page shows for the refusal.
            EXPECT_EQ(HResultDescription(REPOSITORY_E_INVALID_SCHEDULE),
                      "Object " + std::to_string(report) + ": No run day of calendar " +
                          (row.onEmpty ? std::to_string(empty) + " \"Empty calendar\""
                                       : std::to_string(business) + " \"ACME Business Days 2027\"") +
                          " lies between the schedule's begin and its end, so the schedule would never run; choose "
                          "other dates or another calendar. Nothing was saved.")
                << row.what;
            continue;
        }
        ASSERT_EQ(committed, S_OK) << row.what;
        ASSERT_EQ(scheduled, S_OK) << row.what;
        CComPtr<ISInfoObjects> instances =
            Query("QO_INSTANCE = 1 AND QO_PARENTID = " + std::to_string(report) + " ORDER BY QO_ID DESC");
        LONG count = 0;
        ASSERT_EQ(instances->get_Count(&count), S_OK);
        ASSERT_GE(count, 1) << row.what;
        CComPtr<ISInfoObject> instance;
        ASSERT_EQ(instances->get_Item(CComVariant(LONG(1)), &instance), S_OK);
        CComVariant next;
        ASSERT_EQ(instance->get_Property(CComBSTR(repository::kPropNextRunTime), &next), S_OK);
        ASSERT_EQ(next.vt, VT_DATE) << row.what;
        EXPECT_EQ(Text(next.date), row.nextRun) << row.what;
    }
}

// A schedule set to run on a calendar that is gone, deleted or never there: refused by the commit
// and by Schedule, naming the calendar; nothing is written.
TEST_F(CalendarSchedule, AScheduleOnACalendarThatIsGoneIsRefused) {
    const LONG deleted = serve.AddCalendar(u"Last year's days", {{2, 1, 2027, 31, 12, 2027, 2, 0, 1}});
    DeleteCalendar(deleted);
    for (const LONG calendar : {deleted, LONG(999999)}) {
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISInfoObjects> collection = ScheduledReport(calendar, schedule);
        EXPECT_EQ(store->Commit(collection), REPOSITORY_E_INVALID_SCHEDULE) << calendar;
        EXPECT_EQ(HResultDescription(REPOSITORY_E_INVALID_SCHEDULE),
                  "Object " + std::to_string(report) + ": The schedule runs on the run days of calendar " +
                      std::to_string(calendar) +
                      ", which does not exist (it was deleted, or no object has that ID); choose another calendar. "
                      "Nothing was saved.");
        EXPECT_EQ(store->Schedule(collection), REPOSITORY_E_INVALID_SCHEDULE) << calendar;
    }
    LONG count = -1;
    ASSERT_EQ(Query("QO_INSTANCE = 1 AND QO_PARENTID = " + std::to_string(report))->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    CComPtr<ISInfoObject> stored;
    ASSERT_EQ(Query("QO_ID = " + std::to_string(report))->get_Item(CComVariant(LONG(1)), &stored), S_OK);
    CComPtr<ISSchedulingInfo> storedSchedule;
    ASSERT_EQ(stored->get_SchedulingInfo(&storedSchedule), S_OK);
    XqScheduleType type = XqScheduleType(0);
    storedSchedule->get_Type(&type);
    EXPECT_NE(type, XqScheduleType(9));
}

// A stored schedule that can no longer run (its calendar lost its days, or is gone): a change of
// another field is committed, the stored schedule kept as it is; setting the schedule again, or
// scheduling it, is refused.
TEST_F(CalendarSchedule, AnotherFieldOfAnObjectWhoseStoredScheduleCanNoLongerRunIsCommitted) {
    struct {
        const char* what;
        bool deleteIt;
    } rows[] = {{"its calendar lost its days", false}, {"its calendar was deleted", true}};
    for (const auto& row : rows) {
        const LONG calendar = serve.AddCalendar(u"Shifts", {{2, 1, 2027, 31, 12, 2027, 2, 0, 1}});
        {
            CComPtr<ISSchedulingInfo> schedule;
            CComPtr<ISInfoObjects> collection = ScheduledReport(calendar, schedule);
            ASSERT_EQ(store->Commit(collection), S_OK) << row.what;
        }
        if (row.deleteIt)
            DeleteCalendar(calendar);
        else
            EmptyCalendar(calendar);
        for (LONG retries : {3, 4}) {
            CComPtr<ISInfoObjects> collection = Query("QO_ID = " + std::to_string(report));
            CComPtr<ISInfoObject> object;
            ASSERT_EQ(collection->get_Item(CComVariant(LONG(1)), &object), S_OK);
            CComPtr<ISSchedulingInfo> schedule;
            ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
            ASSERT_EQ(schedule->put_RetriesAllowed(retries), S_OK);
            ASSERT_EQ(object->put_Title(CComBSTR(retries == 3 ? u"Sales by region" : u"Sales by area")), S_OK);
            EXPECT_EQ(store->Commit(collection), S_OK) << row.what << ": " << retries;
            EXPECT_EQ(store->Schedule(collection), REPOSITORY_E_INVALID_SCHEDULE) << row.what;
            // The calendar chosen again (its begin moved) is judged again.
            ASSERT_EQ(schedule->put_BeginDate(Ole(2027, 2, 1, 18)), S_OK);
            EXPECT_EQ(store->Commit(collection), REPOSITORY_E_INVALID_SCHEDULE) << row.what;
        }
        CComPtr<ISInfoObject> stored;
        ASSERT_EQ(Query("QO_ID = " + std::to_string(report))->get_Item(CComVariant(LONG(1)), &stored), S_OK);
        CComPtr<ISSchedulingInfo> schedule;
        ASSERT_EQ(stored->get_SchedulingInfo(&schedule), S_OK);
        LONG retries = 0, template_ = 0;
        DATE begin = 0;
        schedule->get_RetriesAllowed(&retries);
        schedule->get_CalendarTemplate(&template_);
        schedule->get_BeginDate(&begin);
        EXPECT_EQ(retries, 4) << row.what;
        EXPECT_EQ(template_, calendar) << row.what;
        EXPECT_EQ(Text(begin), "2027-01-01 18:00") << row.what;
    }
}

}  // namespace
