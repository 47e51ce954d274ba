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
                          std::to_string(row.onEmpty ? empty : business) +
                          " lies between the schedule's begin and its end: it would never run. Nothing was saved.")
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

}  // namespace
