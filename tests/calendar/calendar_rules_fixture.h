// A Calendar bound to a fake InfoObject, with rules added through its days collection, for the
// tests of the run-day test, the group lists and the descriptions.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/memorypropbag.h"
#include "uvohelper/reportdornicerror.h"

namespace calrules {

// The nine fields of a rule, in the order of the days collection's Add. `storeAsIs` writes the
// fields one by one into a rule added as all zeros, so that a rule the collection would refuse
// (an invalid pattern) can stand in the calendar.
struct TestRule {
    LONG startDay = 0, startMonth = 0, startYear = 0;
    LONG endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, weekNumber = 0, groupID = 0;
    bool storeAsIs = false;
};

inline TestRule Dates(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG group = 1) {
    return TestRule{sd, sm, sy, ed, em, ey, 0, 0, group, false};
}
inline TestRule Pattern(LONG dayOfWeek, LONG weekNumber, LONG group = 1) {
    return TestRule{0, 0, 0, 0, 0, 0, dayOfWeek, weekNumber, group, false};
}
inline TestRule WithPattern(TestRule rule, LONG dayOfWeek, LONG weekNumber) {
    rule.dayOfWeek = dayOfWeek;
    rule.weekNumber = weekNumber;
    return rule;
}
inline TestRule Stored(TestRule rule) {
    rule.storeAsIs = true;
    return rule;
}

// The IDs of a GroupIDs collection, in its order.
inline std::vector<LONG> GroupIdsOf(ISGroupIDs* ids) {
    std::vector<LONG> out;
    LONG count = 0;
    EXPECT_EQ(ids->get_Count(&count), S_OK);
    for (LONG i = 1; i <= count; ++i) {
        LONG id = 0;
        EXPECT_EQ(ids->get_Item(CComVariant(i), &id), S_OK);
        out.push_back(id);
    }
    return out;
}

// Everything a Calendar answers about March 2008 and groups 1 to 4, as one text: the run days and
// the groups of each day, then each group's more-than-one-day answer and descriptions, and the
// number of rules its days collection holds.
inline std::string AnswersText(ISCalendar* cal) {
    std::string out;
    for (LONG day = 1; day <= 31; ++day) {
        VARIANT_BOOL run = VARIANT_FALSE;
        EXPECT_EQ(cal->RunDay(day, 3, 2008, &run), S_OK);
        out += run == VARIANT_TRUE ? "R" : "-";
        CComPtr<ISGroupIDs> ids;
        EXPECT_EQ(cal->get_GroupIDs(day, 3, 2008, &ids), S_OK);
        if (!ids) continue;
        for (LONG id : GroupIdsOf(ids)) out += std::to_string(id) + ",";
        out += " ";
    }
    for (LONG group = 1; group <= 4; ++group) {
        VARIANT_BOOL several = VARIANT_FALSE;
        EXPECT_EQ(cal->MoreThanOneDay(group, &several), S_OK);
        out.append("\n").append(std::to_string(group)).append(several == VARIANT_TRUE ? " several:" : " one:");
        CComPtr<ISGroupDescriptions> texts;
        EXPECT_EQ(cal->get_GroupDescriptions(group, &texts), S_OK);
        LONG count = 0;
        if (texts) texts->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComBSTR text;
            texts->get_Item(CComVariant(i), &text);
            out += " [" + MorLib400::Utf16ToUtf8(text.str()) + "]";
        }
    }
    CComPtr<ISBusinessCalendarDays> days;
    LONG rules = -1;
    EXPECT_EQ(cal->get_Days(&days), S_OK);
    if (days) {
        EXPECT_EQ(days->get_Count(&rules), S_OK);
    }
    return out + "\nrules: " + std::to_string(rules);
}

class CalendarRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        repository::ClearPropBagFailures();
        inner = FakeInfoObject::Create();
        inner->locale = CalendarLocale();
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        calendarImpl = made;
        calendar = made;
        ASSERT_EQ(calendarImpl->Initialize(inner, VARIANT_TRUE), S_OK);
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        RecordErrorReports(false);
        RecordErrorReports(true);
    }
    // The locale the inner object gives the Calendar.
    virtual LCID CalendarLocale() const { return 0x0409; }

    void TearDown() override {
        repository::ClearPropBagFailures();
        MorLib400::ResetTraceSettings();
        MorLib400::ResetAssertionSettings();
        RecordErrorReports(false);
    }

    void AddRule(const TestRule& r) {
        CComPtr<ISBusinessCalendarDay> day;
        if (!r.storeAsIs) {
            ASSERT_EQ(days->Add(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                                InfoStoreWeekDay(r.dayOfWeek), r.weekNumber, r.groupID, &day),
                      S_OK)
                << "rule " << r.startDay << "." << r.startMonth << "." << r.startYear << " - " << r.endDay << "."
                << r.endMonth << "." << r.endYear << " dow " << r.dayOfWeek << " week " << r.weekNumber;
            return;
        }
        ASSERT_EQ(days->Add(0, 0, 0, 0, 0, 0, InfoStoreEveryDay, 0, r.groupID, &day), S_OK);
        ASSERT_EQ(day->put_StartDay(r.startDay), S_OK);
        ASSERT_EQ(day->put_StartMonth(r.startMonth), S_OK);
        ASSERT_EQ(day->put_StartYear(r.startYear), S_OK);
        ASSERT_EQ(day->put_EndDay(r.endDay), S_OK);
        ASSERT_EQ(day->put_EndMonth(r.endMonth), S_OK);
        ASSERT_EQ(day->put_EndYear(r.endYear), S_OK);
        ASSERT_EQ(day->put_DayOfWeek(InfoStoreWeekDay(r.dayOfWeek)), S_OK);
        ASSERT_EQ(day->put_WeekNumber(r.weekNumber), S_OK);
    }
    void AddRules(const std::vector<TestRule>& rules) {
        for (const TestRule& r : rules) AddRule(r);
    }

    static std::vector<LONG> IdsOf(ISGroupIDs* ids) { return GroupIdsOf(ids); }

    CComPtr<FakeInfoObject> inner;
    CCalendar* calendarImpl = nullptr;
    CComPtr<ISCalendar> calendar;
    CComPtr<ISBusinessCalendarDays> days;
};

}  // namespace calrules
