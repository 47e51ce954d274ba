// Removal of run days in a date range and of whole groups: the exact rule lists each rule shape
// leaves, the argument checks, the failures part-way through, the trace lines, and a property
// test that compares run days day by day before and after a removal, with an evaluation of the
// rules written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "morlib/sassert.h"
#include "morlib/sdate.h"
#include "morlib/strace.h"
#include "repository/propbag/memorypropbag.h"
#include "sdkerrors.h"
#include "uvohelper/reportdornicerror.h"

using MorLib400::SDate;
using repository::FailPropBagOperation;
using repository::PropBagOp;

namespace {

// Every injected fault below returns this code, so a test that sees it come back knows the
// Calendar passed the fault's own result through unchanged.
constexpr HRESULT E_DISTINCT = (HRESULT)0x8004ABCD;  // a failure no code path makes up by itself

// ---------------------------------------------------------------------------------------------
// Rules as plain values

struct Rule {
    // Start and end day, month and year, weekday, week of the month, and group. A zero date field
    // is unset, and which fields are set selects the rule's shape (see RunsOn).
    LONG sd = 0, sm = 0, sy = 0, ed = 0, em = 0, ey = 0, dw = 0, wn = 0, g = 1;
    // Compares all nine fields, so expected lists must match in order and in every field.
    bool operator==(const Rule&) const = default;
};

// Lets gtest print a Rule in failure messages.
void PrintTo(const Rule& r, std::ostream* os) {
    *os << "(" << r.sd << "," << r.sm << "," << r.sy << " - " << r.ed << "," << r.em << "," << r.ey << " dow "
        << r.dw << " wk " << r.wn << " g " << r.g << ")";
}

std::string Text(const Rule& r) {
    std::ostringstream os;
    PrintTo(r, &os);
    return os.str();
}

// Takes the group before weekday and week, unlike the struct's field order: R(1, 3, 2026, 31, 3,
// 2026, 7) is group 7 with no weekday.
Rule R(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG g = 1, LONG dw = 0, LONG wn = 0) {
    return Rule{sd, sm, sy, ed, em, ey, dw, wn, g};
}

// Gregorian rule: 2000 and 2028 are leap years, 2100 is not.
bool IsLeap(LONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// ---------------------------------------------------------------------------------------------
// A days collection in front of the Calendar's own: it records deletions and clones, and can make
// an Add, a Delete or one getter of one rule fail.

struct DaysFaults {
    // A non-VT_I4 index is recorded as -1.
    std::vector<LONG> deletes;  // positions asked for, in order, failed ones included
    int clones = 0;
    int adds = 0;
    // Compared with the counter after it is incremented, so 4 lets three Adds through and fails
    // the fourth.
    int failAddNumber = 0;        // the n-th Add (1-based) fails; 0: none
    LONG failDeleteAt = 0;        // Delete of this position fails; 0: none
    // Matched only against a VT_I4 index passed to get_Item.
    LONG failGetterAt = 0;        // rule position whose getter fails; 0: none
    std::string failGetter;       // "EndYear", "GroupID", ...
};

// Minimal self-counting COM object. IUnknown, IDispatch and Itf all return the same pointer, and
// the dispatch methods answer E_NOTIMPL, so only vtable calls work. The count starts at 0, so the
// creator must AddRef.
template <class Itf>
class ForwardingBase : public Itf {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        // Deletes itself at zero; the protected destructor leaves Release as the only way an
        // instance ends.
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == UUIDOF(Itf)) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    virtual ~ForwardingBase() = default;

private:
    std::atomic<ULONG> m_refs{0};
};

// Wraps a real day. The getter named by m_failing answers E_DISTINCT; every other getter and every
// setter forwards to the wrapped day.
class FaultyDay final : public ForwardingBase<ISBusinessCalendarDay> {
public:
    FaultyDay(ISBusinessCalendarDay* inner, std::string failing) : m_inner(inner), m_failing(std::move(failing)) {}

// Builds a getter/setter pair per property. #Name stringises the property, so m_failing is
// compared with text such as "EndYear".
#define FAULTY_GETTER(Name, Type)                                       \
    STDMETHODIMP get_##Name(Type* p) override {                         \
        if (m_failing == #Name) return E_DISTINCT;                      \
        return m_inner->get_##Name(p);                                  \
    }                                                                   \
    STDMETHODIMP put_##Name(Type v) override { return m_inner->put_##Name(v); }
    FAULTY_GETTER(StartYear, LONG)
    FAULTY_GETTER(StartMonth, LONG)
    FAULTY_GETTER(StartDay, LONG)
    FAULTY_GETTER(EndYear, LONG)
    FAULTY_GETTER(EndMonth, LONG)
    FAULTY_GETTER(EndDay, LONG)
    FAULTY_GETTER(WeekNumber, LONG)
    FAULTY_GETTER(DayOfWeek, InfoStoreWeekDay)
    FAULTY_GETTER(GroupID, LONG)
#undef FAULTY_GETTER

private:
    CComPtr<ISBusinessCalendarDay> m_inner;
    std::string m_failing;
};

// Stands in front of the Calendar's days collection. It counts clones, records each Delete, fails
// a chosen Add or Delete, and wraps the item at failGetterAt in a FaultyDay. The shared DaysFaults
// gathers records from the front and from every clone.
class RecordingDays final : public ForwardingBase<ISBusinessCalendarDays> {
public:
    RecordingDays(ISBusinessCalendarDays* inner, std::shared_ptr<DaysFaults> faults)
        : m_inner(inner), m_faults(std::move(faults)) {}

    STDMETHODIMP Next(LONG n, ISBusinessCalendarDay** out, LONG* got) override { return m_inner->Next(n, out, got); }
    STDMETHODIMP Reset() override { return m_inner->Reset(); }
    STDMETHODIMP Skip(LONG n) override { return m_inner->Skip(n); }
    // Counted before the inner Clone runs, so a failing clone still counts. The clone is wrapped
    // too and shares the same faults, so a walk over the clone records and fails exactly as set.
    STDMETHODIMP Clone(ISBusinessCalendarDays** out) override {
        ++m_faults->clones;
        CComPtr<ISBusinessCalendarDays> clone;
        HRESULT hr = m_inner->Clone(&clone);
        if (FAILED(hr)) return hr;
        *out = new RecordingDays(clone, m_faults);
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG* count) override { return m_inner->get_Count(count); }
    // A wrapped item replaces the original out reference: the FaultyDay keeps its own reference to
    // the real day, so the original one is released.
    STDMETHODIMP get_Item(VARIANT index, ISBusinessCalendarDay** out) override {
        HRESULT hr = m_inner->get_Item(index, out);
        if (SUCCEEDED(hr) && index.vt == VT_I4 && index.lVal == m_faults->failGetterAt) {
            ISBusinessCalendarDay* faulty = new FaultyDay(*out, m_faults->failGetter);
            faulty->AddRef();
            (*out)->Release();
            *out = faulty;
        }
        return hr;
    }
    STDMETHODIMP _NewEnum(IUnknown** out) override { return m_inner->_NewEnum(out); }
    STDMETHODIMP Add(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, InfoStoreWeekDay dw, LONG wn, LONG g,
                     ISBusinessCalendarDay** out) override {
        // Counts every call, failed ones included, so failAddNumber n always means the n-th Add.
        if (++m_faults->adds == m_faults->failAddNumber) return E_DISTINCT;
        return m_inner->Add(sd, sm, sy, ed, em, ey, dw, wn, g, out);
    }
    // Records the position before deciding to fail, so a failed Delete also appears in deletes.
    STDMETHODIMP Delete(VARIANT index) override {
        m_faults->deletes.push_back(index.vt == VT_I4 ? index.lVal : -1);
        if (index.vt == VT_I4 && index.lVal == m_faults->failDeleteAt) return E_DISTINCT;
        return m_inner->Delete(index);
    }
    STDMETHODIMP get_NextGroupID(LONG* id) override { return m_inner->get_NextGroupID(id); }

private:
    CComPtr<ISBusinessCalendarDays> m_inner;
    std::shared_ptr<DaysFaults> m_faults;
};

// A Calendar whose calls reach its days collection through a RecordingDays.
class TestCalendar : public CCalendar {
public:
    // front stays null until MakeCalendar sets it after Initialize and get_Days. The Calendar's
    // own collection is used until then.
    CComPtr<ISBusinessCalendarDays> DaysShownFor(ISBusinessCalendarDays* own) override {
        return front ? front : CComPtr<ISBusinessCalendarDays>(own);
    }
    CComPtr<ISBusinessCalendarDays> front;
};

// ---------------------------------------------------------------------------------------------
// Fixture

class RemoveTest : public ::testing::Test {
protected:
    // Fixes today at 15 June 2026, which sets the year window for rules without years (2016 to
    // 2076 in the rows below). Error-report recording is switched off and on again after the
    // calendar is made.
    void SetUp() override {
        repository::ClearPropBagFailures();
        SDate::SetTodayForTesting(SDate(2026, 6, 15));
        MakeCalendar();
        RecordErrorReports(false);
        RecordErrorReports(true);
    }
    // Returns the clock and every failure, trace and assertion setting to defaults, and drains
    // pending assertion reports, so no setting reaches another test.
    void TearDown() override {
        SDate::SetTodayForTesting(std::nullopt);
        repository::ClearPropBagFailures();
        MorLib400::ResetTraceSettings();
        MorLib400::ResetAssertionSettings();
        MorLib400::TakeAssertionReports();
        RecordErrorReports(false);
    }

    // Called again inside tests that loop over rows. It drops the old calendar, builds a new one
    // over a fresh InfoObject, and puts a RecordingDays with fresh faults in front. Setup and
    // Rules() use days directly, so they are neither recorded nor failed.
    void MakeCalendar() {
        calendar.Release();
        days.Release();
        inner = FakeInfoObject::Create();
        CComObject<TestCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<TestCalendar>::CreateInstance(&made), S_OK);
        impl = made;
        calendar = static_cast<ISCalendar*>(made);
        ASSERT_EQ(impl->Initialize(inner, VARIANT_TRUE), S_OK);
        ASSERT_EQ(impl->CCalendar::get_Days(&days), S_OK);
        faults = std::make_shared<DaysFaults>();
        impl->front = new RecordingDays(days, faults);
    }

    // Adds a rule through the collection; a rule the collection refuses is written field by field
    // into a rule added as all zeros.
    void Add(const Rule& r) {
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->Add(r.sd, r.sm, r.sy, r.ed, r.em, r.ey, InfoStoreWeekDay(r.dw), r.wn, r.g, &day), S_OK)
            << Text(r);
    }
    void AddStored(const Rule& r) {
        CComPtr<ISBusinessCalendarDay> day;
        // Group 0 is added as 1 and the real group is written last by put_GroupID; this is how
        // group-0 rules are stored.
        ASSERT_EQ(days->Add(0, 0, 0, 0, 0, 0, InfoStoreEveryDay, 0, r.g == 0 ? 1 : r.g, &day), S_OK);
        ASSERT_EQ(day->put_StartDay(r.sd), S_OK);
        ASSERT_EQ(day->put_StartMonth(r.sm), S_OK);
        ASSERT_EQ(day->put_StartYear(r.sy), S_OK);
        ASSERT_EQ(day->put_EndDay(r.ed), S_OK);
        ASSERT_EQ(day->put_EndMonth(r.em), S_OK);
        ASSERT_EQ(day->put_EndYear(r.ey), S_OK);
        ASSERT_EQ(day->put_DayOfWeek(InfoStoreWeekDay(r.dw)), S_OK);
        ASSERT_EQ(day->put_WeekNumber(r.wn), S_OK);
        ASSERT_EQ(day->put_GroupID(r.g), S_OK);
    }
    void AddAll(const std::vector<Rule>& rules) {
        for (const Rule& r : rules) Add(r);
    }

    // The stored rules in collection order, read through the Calendar's own collection.
    std::vector<Rule> Rules() {
        std::vector<Rule> out;
        LONG count = 0;
        EXPECT_EQ(days->get_Count(&count), S_OK);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISBusinessCalendarDay> day;
            EXPECT_EQ(days->get_Item(CComVariant(i), &day), S_OK);
            if (!day) break;
            Rule r;
            InfoStoreWeekDay dw = InfoStoreEveryDay;
            day->get_StartDay(&r.sd);
            day->get_StartMonth(&r.sm);
            day->get_StartYear(&r.sy);
            day->get_EndDay(&r.ed);
            day->get_EndMonth(&r.em);
            day->get_EndYear(&r.ey);
            day->get_DayOfWeek(&dw);
            r.dw = LONG(dw);
            day->get_WeekNumber(&r.wn);
            day->get_GroupID(&r.g);
            out.push_back(r);
        }
        return out;
    }

    // Goes through ISCalendar, so the Calendar's argument checks, traces and error reports all
    // run.
    HRESULT Remove(LONG d1, LONG m1, LONG y1, LONG d2, LONG m2, LONG y2) {
        return calendar->Remove(d1, m1, y1, d2, m2, y2);
    }

    CComPtr<FakeInfoObject> inner;
    CComObject<TestCalendar>* impl = nullptr;
    CComPtr<ISCalendar> calendar;
    CComPtr<ISBusinessCalendarDays> days;  // the Calendar's own, not the recording front
    std::shared_ptr<DaysFaults> faults;
};

// ---------------------------------------------------------------------------------------------
// Every shape: exact rule lists

struct ShapeRow {
    // today sets the window, before is added in order, range is d1 m1 y1 d2 m2 y2, and expected is
    // built only when the row runs.
    const char* name;
    SDate today;
    std::vector<Rule> before;
    LONG range[6];
    std::function<std::vector<Rule>()> expected;
};

// Lets gtest print a row by its name.
std::ostream& operator<<(std::ostream& os, const ShapeRow& row) { return os << row.name; }

std::vector<Rule> Concat(std::initializer_list<std::vector<Rule>> parts) {
    std::vector<Rule> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One rule per year first..last: the dates sm-sd..em-ed of that year.
std::vector<Rule> EachYear(LONG first, LONG last, LONG sd, LONG sm, LONG ed, LONG em, LONG g) {
    std::vector<Rule> out;
    for (LONG y = first; y <= last; ++y) out.push_back(R(sd, sm, y, ed, em, y, g));
    return out;
}

// One rule per month first..last of a year: days sd..ed (ed lowered to the month's length).
std::vector<Rule> EachMonth(LONG year, LONG first, LONG last, LONG sd, LONG ed, LONG g) {
    static const LONG lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<Rule> out;
    for (LONG m = first; m <= last; ++m) {
        const LONG n = (m == 2 && IsLeap(year)) ? 29 : lengths[m - 1];
        if (sd <= n) out.push_back(R(sd, m, year, std::min(ed, n), m, year, g));
    }
    return out;
}

// The rule from 29 February to 3 March in one year: in a common year it starts on 1 March.
std::vector<Rule> LeapDayRule(LONG first, LONG last, LONG g) {
    std::vector<Rule> out;
    for (LONG y = first; y <= last; ++y) out.push_back(IsLeap(y) ? R(29, 2, y, 3, 3, y, g) : R(1, 3, y, 3, 3, y, g));
    return out;
}

// Same date as SetUp's clock, giving the window 2016 to 2076.
const SDate k2026(2026, 6, 15);

std::vector<ShapeRow> ShapeRows() {
    // A split remainder is added at the end of the collection in walk order. A rule the range does
    // not meet keeps its position.
    return {
        // Dated rules: one run of dates, split around the range or re-added whole.
        {"DatedSplitAroundTheRange", k2026, {R(1, 3, 2026, 31, 3, 2026, 7)}, {10, 3, 2026, 20, 3, 2026},
         [] { return std::vector<Rule>{R(1, 3, 2026, 9, 3, 2026, 7), R(21, 3, 2026, 31, 3, 2026, 7)}; }},
        {"DatedInsideTheRangeGoes", k2026, {R(12, 3, 2026, 15, 3, 2026, 7)}, {10, 3, 2026, 20, 3, 2026},
         [] { return std::vector<Rule>{}; }},
        {"DatedInAnOverlappingYearMovesToTheEnd",
         k2026,
         {R(1, 1, 2026, 5, 1, 2026, 1), R(0, 0, 2030, 0, 0, 2031, 2), R(1, 8, 2026, 5, 8, 2026, 3)},
         {1, 3, 2026, 5, 3, 2026},
         [] {
             // Neither 2026 rule meets the range, but both lie in a year the range touches. They
             // are deleted and re-added whole at the end, so the 2030 rule now comes first.
             return std::vector<Rule>{R(0, 0, 2030, 0, 0, 2031, 2), R(1, 1, 2026, 5, 1, 2026, 1),
                                      R(1, 8, 2026, 5, 8, 2026, 3)};
         }},
        {"OnlyTheSecondOfThreeMet",
         k2026,
         {R(1, 1, 2020, 31, 1, 2020, 1), R(1, 3, 2026, 31, 3, 2026, 2), R(0, 0, 2030, 0, 0, 2030, 3)},
         {10, 3, 2026, 20, 3, 2026},
         [] {
             // The 2020 and 2030 rules keep their positions; only the second rule is replaced, by
             // two pieces at the end.
             return std::vector<Rule>{R(1, 1, 2020, 31, 1, 2020, 1), R(0, 0, 2030, 0, 0, 2030, 3),
                                      R(1, 3, 2026, 9, 3, 2026, 2), R(21, 3, 2026, 31, 3, 2026, 2)};
         }},
        {"YearsAfterTheRangeLeftAlone", k2026, {R(5, 0, 2030, 10, 0, 2031, 4, 3, 2)}, {1, 1, 2029, 31, 12, 2029},
         [] { return std::vector<Rule>{R(5, 0, 2030, 10, 0, 2031, 4, 3, 2)}; }},

        // Days of every month.
        {"MonthlyDaysBoundedByTheWindow", SDate(2008, 6, 15), {R(5, 0, 0, 10, 0, 0, 4)}, {1, 1, 2008, 3, 3, 2008},
         [] {
             // Today 2008 gives the window 1998 to 2058. January and February 2008 go, April to
             // December become one rule each, and the 5th to 10th of March lies after the range
             // and stays whole.
             return Concat({{R(5, 0, 1998, 10, 0, 2007, 4), R(5, 0, 2009, 10, 0, 2058, 4)},
                            EachMonth(2008, 4, 12, 5, 10, 4),
                            {R(5, 3, 2008, 10, 3, 2008, 4)}});
         }},
        {"MonthlyDaysThirtyToThirtyOne", k2026, {R(30, 0, 0, 31, 0, 0, 4)}, {30, 5, 2026, 31, 5, 2026},
         [] {
             // The range covers all of 30 to 31 May, so May gets no rule. February gets no rule
             // either, since it has no 30th.
             return Concat({{R(30, 0, 2016, 31, 0, 2025, 4), R(30, 0, 2027, 31, 0, 2076, 4)},
                            EachMonth(2026, 1, 4, 30, 31, 4),
                            EachMonth(2026, 6, 12, 30, 31, 4)});
         }},
        {"MonthlyDaysNotMet", k2026, {R(29, 0, 0, 31, 0, 0, 4)}, {10, 2, 2009, 12, 2, 2009},
         [] { return std::vector<Rule>{R(29, 0, 0, 31, 0, 0, 4)}; }},
        {"MonthlyDaysRangeAcrossTheYearEnd", k2026, {R(1, 0, 0, 5, 0, 0, 4)}, {24, 12, 2026, 2, 1, 2027},
         [] {
             // Both years the range touches are split. The 2026 December days 1 to 5 lie before
             // the 24th and stay; 2027 keeps only 3 to 5 January. The years outside become 2016 to
             // 2025 and 2028 to 2076.
             return Concat({{R(1, 0, 2016, 5, 0, 2025, 4), R(1, 0, 2028, 5, 0, 2076, 4)},
                            EachMonth(2026, 1, 11, 1, 5, 4),
                            EachMonth(2027, 2, 12, 1, 5, 4),
                            {R(1, 12, 2026, 5, 12, 2026, 4), R(3, 1, 2027, 5, 1, 2027, 4)}});
         }},
        {"MonthlyDaysRangeAfterTheWindow", k2026, {R(5, 0, 0, 10, 0, 0, 4)}, {7, 1, 2100, 8, 1, 2100},
         [] {
             // A range in 2100 stretches the window's end to 2100: one rule covers 2016 to 2099,
             // and nothing runs past 2100.
             return Concat({{R(5, 0, 2016, 10, 0, 2099, 4)},
                            EachMonth(2100, 2, 12, 5, 10, 4),
                            {R(5, 1, 2100, 6, 1, 2100, 4), R(9, 1, 2100, 10, 1, 2100, 4)}});
         }},
        {"MonthlyDaysRangeBeforeTheWindow", k2026, {R(5, 0, 0, 10, 0, 0, 4)}, {7, 3, 1990, 8, 3, 1990},
         [] {
             // A range in 1990 stretches the window's start: one rule covers 1991 to 2076, and
             // 1990 is split.
             return Concat({{R(5, 0, 1991, 10, 0, 2076, 4)},
                            EachMonth(1990, 1, 2, 5, 10, 4),
                            EachMonth(1990, 4, 12, 5, 10, 4),
                            {R(5, 3, 1990, 6, 3, 1990, 4), R(9, 3, 1990, 10, 3, 1990, 4)}});
         }},
        {"MonthlyDaysWithYears", k2026, {R(5, 0, 2020, 10, 0, 2030, 4, 2, 1)}, {8, 6, 2026, 8, 6, 2026},
         [] {
             // A rule with years keeps its own years (2020 to 2030), not the window. Every
             // remainder keeps the weekday and week.
             std::vector<Rule> out = {R(5, 0, 2020, 10, 0, 2025, 4, 2, 1), R(5, 0, 2027, 10, 0, 2030, 4, 2, 1)};
             // The 2026 pieces are built without weekday and week, then given both.
             for (Rule r : Concat({EachMonth(2026, 1, 5, 5, 10, 4), EachMonth(2026, 7, 12, 5, 10, 4),
                                   {R(5, 6, 2026, 7, 6, 2026, 4), R(9, 6, 2026, 10, 6, 2026, 4)}})) {
                 r.dw = 2;
                 r.wn = 1;
                 out.push_back(r);
             }
             return out;
         }},

        // Months of every year.
        {"MonthsBoundedByTheWindow", k2026, {R(0, 3, 0, 0, 5, 0, 5)}, {10, 4, 2026, 20, 4, 2026},
         [] {
             // The months rule splits in 2026 into two dated pieces around the range.
             return std::vector<Rule>{R(0, 3, 2016, 0, 5, 2025, 5), R(0, 3, 2027, 0, 5, 2076, 5),
                                      R(1, 3, 2026, 9, 4, 2026, 5), R(21, 4, 2026, 31, 5, 2026, 5)};
         }},
        {"MonthsRangeAcrossTheYearEnd", k2026, {R(0, 1, 0, 0, 2, 0, 5)}, {15, 12, 2026, 10, 1, 2027},
         [] {
             // The range ends 10 January 2027, so that year keeps 11 January to 28 February. 2026
             // is touched only in December, outside the rule's months, so its piece is whole.
             return std::vector<Rule>{R(0, 1, 2016, 0, 2, 2025, 5), R(0, 1, 2028, 0, 2, 2076, 5),
                                      R(1, 1, 2026, 28, 2, 2026, 5), R(11, 1, 2027, 28, 2, 2027, 5)};
         }},

        // The same dates in every year.
        {"YearlyDatesBoundedByTheWindow", k2026, {R(5, 3, 0, 10, 4, 0, 6)}, {20, 3, 2026, 25, 3, 2026},
         [] {
             // In 2026 the yearly dates become two dated pieces around 20 to 25 March.
             return Concat({EachYear(2016, 2025, 5, 3, 10, 4, 6), EachYear(2027, 2076, 5, 3, 10, 4, 6),
                            {R(5, 3, 2026, 19, 3, 2026, 6), R(26, 3, 2026, 10, 4, 2026, 6)}});
         }},
        {"YearlyDatesRangeCoversTheRuleStart", k2026, {R(5, 3, 0, 10, 4, 0, 6)}, {20, 2, 2026, 1, 4, 2026},
         [] {
             // The range starts before the rule's dates, so only 2 to 10 April 2026 is left.
             return Concat({EachYear(2016, 2025, 5, 3, 10, 4, 6), EachYear(2027, 2076, 5, 3, 10, 4, 6),
                            {R(2, 4, 2026, 10, 4, 2026, 6)}});
         }},
        {"YearlyDatesFromTheTwentyNinthOfFebruary", k2026, {R(29, 2, 0, 3, 3, 0, 6)}, {2, 3, 2026, 2, 3, 2026},
         [] {
             // 2026 is a common year, so that year's rule starts on 1 March. Removing 2 March
             // leaves 1 March and 3 March.
             return Concat({LeapDayRule(2016, 2025, 6), LeapDayRule(2027, 2076, 6),
                            {R(1, 3, 2026, 1, 3, 2026, 6), R(3, 3, 2026, 3, 3, 2026, 6)}});
         }},
        {"YearlyDatesRangeAcrossTheYearEnd", k2026, {R(1, 1, 0, 5, 1, 0, 6)}, {24, 12, 2026, 2, 1, 2027},
         [] {
             // 2026 keeps 1 to 5 January, since the range starts on the 24th. 2027 loses 1 to 2
             // January and keeps the 3rd to the 5th.
             return Concat({EachYear(2016, 2025, 1, 1, 5, 1, 6), EachYear(2028, 2076, 1, 1, 5, 1, 6),
                            {R(1, 1, 2026, 5, 1, 2026, 6), R(3, 1, 2027, 5, 1, 2027, 6)}});
         }},
        {"YearlyDatesNotMet", k2026, {R(5, 3, 0, 10, 4, 0, 6)}, {11, 4, 2026, 4, 3, 2027},
         [] { return std::vector<Rule>{R(5, 3, 0, 10, 4, 0, 6)}; }},

        // Whole years.
        {"WholeYearsWithAWeekday", k2026, {R(0, 0, 0, 0, 0, 0, 8, 2, 0)}, {4, 7, 2026, 4, 7, 2026},
         [] { return std::vector<Rule>{R(1, 1, 2016, 3, 7, 2026, 8, 2), R(5, 7, 2026, 31, 12, 2076, 8, 2)}; }},
        {"WholeYearsWithYears", k2026, {R(0, 0, 2010, 0, 0, 2012, 8)}, {31, 12, 2012, 5, 1, 2013},
         [] { return std::vector<Rule>{R(1, 1, 2010, 30, 12, 2012, 8)}; }},
        {"EveryDayRemovedOverTheWindow", k2026, {R(0, 0, 0, 0, 0, 0, 8)}, {1, 1, 2016, 31, 12, 2076},
         [] { return std::vector<Rule>{}; }},
        {"EveryDayRemovedOverMoreThanTheWindow", k2026, {R(0, 0, 0, 0, 0, 0, 8)}, {1, 1, 2000, 31, 12, 2100},
         [] { return std::vector<Rule>{}; }},
        {"EveryDayRangeBeforeTheWindow", k2026, {R(0, 0, 0, 0, 0, 0, 8)}, {4, 7, 1990, 4, 7, 1990},
         [] { return std::vector<Rule>{R(1, 1, 1990, 3, 7, 1990, 8), R(5, 7, 1990, 31, 12, 2076, 8)}; }},
    };
}

class RemoveShapeTest : public RemoveTest, public ::testing::WithParamInterface<ShapeRow> {};

// The row's today replaces SetUp's. The removal must succeed, leave exactly the expected list, and
// raise no error report.
TEST_P(RemoveShapeTest, LeavesExactlyTheseRules) {
    const ShapeRow& row = GetParam();
    SDate::SetTodayForTesting(row.today);
    AddAll(row.before);
    const LONG* r = row.range;
    ASSERT_EQ(Remove(r[0], r[1], r[2], r[3], r[4], r[5]), S_OK);
    EXPECT_EQ(Rules(), row.expected());
    EXPECT_TRUE(TakeErrorReports().empty());
}

// Uses the row's name as the test's name.
INSTANTIATE_TEST_SUITE_P(Shapes, RemoveShapeTest, ::testing::ValuesIn(ShapeRows()),
                         [](const ::testing::TestParamInfo<ShapeRow>& info) { return info.param.name; });

// A rule that is no rule goes with any removal, however far from its dates.
TEST_F(RemoveTest, InvalidRuleIsDeletedByAnyRemoval) {
    Add(R(1, 1, 2020, 2, 1, 2020, 1));
    AddStored(R(0, 0, 2007, 0, 0, 0, 2));  // a start year without an end year
    Add(R(0, 0, 2040, 0, 0, 2041, 3));
    // A 2030 range, far from the broken rule's 2007, still deletes it; the two valid rules stay in
    // place.
    ASSERT_EQ(Remove(1, 6, 2030, 2, 6, 2030), S_OK);
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 1, 2020, 2, 1, 2020, 1), R(0, 0, 2040, 0, 0, 2041, 3)}));
}

// ---------------------------------------------------------------------------------------------
// Argument checks

struct ArgumentRow {
    const char* name;
    LONG args[6];
    // The argument name the single error report must carry.
    const char16_t* argument;
};

std::ostream& operator<<(std::ostream& os, const ArgumentRow& row) { return os << row.name; }

class RemoveArgumentTest : public RemoveTest, public ::testing::WithParamInterface<ArgumentRow> {};

// Three rules of different shapes are present. A refused call must leave them as they were, clone
// nothing, delete nothing, and raise one report with message 42203 naming the offending argument.
TEST_P(RemoveArgumentTest, IsRefusedAndTouchesNothing) {
    const ArgumentRow& row = GetParam();
    AddAll({R(1, 3, 2008, 31, 3, 2008, 1), R(0, 0, 0, 0, 0, 0, 2), R(5, 3, 0, 10, 4, 0, 3)});
    const std::vector<Rule> before = Rules();
    const LONG* a = row.args;
    EXPECT_EQ(Remove(a[0], a[1], a[2], a[3], a[4], a[5]), SDK_E_INVALID_VALUE);
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].hr, SDK_E_INVALID_VALUE);
    EXPECT_EQ(reports[0].messageId, 42203u);
    EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
    EXPECT_EQ(reports[0].iid, IID_ISCalendar);
    EXPECT_EQ(reports[0].args, (std::vector<std::u16string>{row.argument}));
    EXPECT_EQ(Rules(), before);
    EXPECT_EQ(faults->clones, 0);
    EXPECT_TRUE(faults->deletes.empty());
}

// The start is checked before the end, and "Date" is named when both dates are valid but the start
// lies after the end.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RemoveArgumentTest,
    ::testing::ValuesIn(std::vector<ArgumentRow>{
        {"StartAfterEnd", {1, 1, 2008, 31, 12, 2007}, u"Date"},
        {"StartNotADate", {31, 2, 2008, 1, 3, 2008}, u"StartDate"},
        {"StartMonthZero", {1, 0, 2008, 1, 3, 2008}, u"StartDate"},
        {"StartDayZero", {0, 1, 2008, 1, 3, 2008}, u"StartDate"},
        {"EndNotADate", {1, 1, 2008, 31, 4, 2008}, u"EndDate"},
        {"EndMonthThirteen", {1, 1, 2008, 1, 13, 2008}, u"EndDate"},
        {"BothBadNamesTheStart", {32, 1, 2008, 32, 1, 2008}, u"StartDate"},
        // Taken whole: month 257 and day 259 are no month and no day (not January and the 3rd),
        // and year 67544 is itself (not 2008), so it lies after the end.
        {"MonthNotWrapped", {1, 257, 2008, 1, 3, 2008}, u"StartDate"},
        {"DayNotWrapped", {1, 1, 2008, 259, 1, 2008}, u"EndDate"},
        {"YearNotWrapped", {1, 1, 67544, 1, 3, 2008}, u"Date"},
    }),
    [](const ::testing::TestParamInfo<ArgumentRow>& info) { return info.param.name; });

// Fixes: a range far from today split a rule without years into one rule per year between (a
// year 20,000 made 17,985 rules; the top year ran out of memory). A removal that would grow the
// rules by more than 1,000 is refused before anything is written.
TEST_F(RemoveTest, RemovalThatWouldAddMoreThanAThousandRulesIsRefused) {
    // Today is 2026: a yearly rule is read from 2016; a range in year Y leaves Y - 2016 whole
    // years and two pieces of year Y, replacing one rule: Y - 2015 rules more.
    const struct {
        LONG year;
        HRESULT expected;
    } rows[] = {{3015, S_OK}, {3016, SDK_E_INVALID_VALUE}, {20000, SDK_E_INVALID_VALUE},
                {0x10000000, SDK_E_INVALID_VALUE}};
    // Each row starts from a fresh calendar. 3015 gives 3015 − 2015 = 1000 more rules and is
    // allowed; 3016 gives 1001 and is refused, as is each larger year.
    for (const auto& row : rows) {
        MakeCalendar();
        RecordErrorReports(false);
        RecordErrorReports(true);
        AddAll({R(1, 3, 0, 31, 3, 0, 1), R(1, 1, 2008, 31, 1, 2008, 2)});
        const std::vector<Rule> before = Rules();
        faults->adds = 0;
        EXPECT_EQ(Remove(10, 3, row.year, 20, 3, row.year), row.expected) << row.year;
        if (row.expected == S_OK) {
            // Grows by year − 2015; for 3015 that is 1000.
            EXPECT_EQ(Rules().size(), before.size() + size_t(row.year - 2015)) << row.year;
            continue;
        }
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u) << row.year;
        EXPECT_EQ(reports[0].args, (std::vector<std::u16string>{u"Date"}));
        EXPECT_EQ(Rules(), before) << row.year;
        // A refused removal must not reach Add or Delete on the front collection.
        EXPECT_EQ(faults->adds, 0) << row.year;
        EXPECT_TRUE(faults->deletes.empty()) << row.year;
    }
}

// ---------------------------------------------------------------------------------------------
// The walk and its failures

TEST_F(RemoveTest, EmptyCalendarMakesNoClone) {
    // With no rules, the walk ends without cloning the collection.
    EXPECT_EQ(Remove(1, 1, 2026, 31, 12, 2026), S_OK);
    EXPECT_EQ(faults->clones, 0);
    EXPECT_TRUE(Rules().empty());
}

// Rules 1, 3 and 4 meet the range and rule 2 does not. Rule 4 lies wholly inside and leaves no
// remainder. Remainders are added in walk order, then the replaced rules are deleted from position
// 4 down, so deleting never shifts a position still to be deleted.
TEST_F(RemoveTest, ReplacedRulesAreDeletedTogetherAtTheEndHighestFirst) {
    AddAll({R(1, 3, 2026, 31, 3, 2026, 1), R(0, 0, 2030, 0, 0, 2030, 2), R(5, 3, 2026, 25, 3, 2026, 3),
            R(15, 3, 2026, 15, 3, 2026, 4)});
    ASSERT_EQ(Remove(10, 3, 2026, 20, 3, 2026), S_OK);
    EXPECT_EQ(faults->clones, 1);
    EXPECT_EQ(faults->deletes, (std::vector<LONG>{4, 3, 1}));
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(0, 0, 2030, 0, 0, 2030, 2), R(1, 3, 2026, 9, 3, 2026, 1),
                                          R(21, 3, 2026, 31, 3, 2026, 1), R(5, 3, 2026, 9, 3, 2026, 3),
                                          R(21, 3, 2026, 25, 3, 2026, 3)}));
}

TEST_F(RemoveTest, ItemFailureStopsBeforeAnythingIsDeleted) {
    AddAll({R(1, 3, 2026, 31, 3, 2026, 1), R(1, 3, 2026, 31, 3, 2026, 2)});
    // A read of a stored item fails with E_DISTINCT, below the RecordingDays.
    FailPropBagOperation(PropBagOp::CollGetItem, E_DISTINCT, u"2");
    EXPECT_EQ(Remove(10, 3, 2026, 20, 3, 2026), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    // Every rule is read before the first remainder is written: nothing is added either.
    EXPECT_EQ(faults->adds, 0);
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 3, 2026, 31, 3, 2026, 1), R(1, 3, 2026, 31, 3, 2026, 2)}));
}

// A field that cannot be read stops the removal: read as 0, the end year would make the dated
// rule look invalid, and it would be deleted.
TEST_F(RemoveTest, FieldReadFailureStopsBeforeAnythingIsDeleted) {
    // Assertions are switched on so the failed read files one report naming the read that failed.
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::TakeAssertionReports();
    AddStored(R(0, 0, 2007, 0, 0, 0, 1));  // invalid: would be deleted
    Add(R(1, 8, 2026, 31, 8, 2026, 2));
    // Position 2 is the August rule. Its EndYear read fails, while rule 1 would otherwise be
    // deleted as invalid.
    faults->failGetterAt = 2;
    faults->failGetter = "EndYear";
    EXPECT_EQ(Remove(10, 3, 2026, 20, 3, 2026), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(0, 0, 2007, 0, 0, 0, 1), R(1, 8, 2026, 31, 8, 2026, 2)}));
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].file, "ComCalendar.cpp");
    EXPECT_EQ(asserts[0].condition, "SUCCEEDED(pComDay->get_EndYear(&pOrgEndYear))");
}

TEST_F(RemoveTest, AddFailureWhileTheThirdRuleIsRewrittenKeepsEverythingElse) {
    AddAll({R(1, 3, 2026, 31, 3, 2026, 1), R(5, 3, 2026, 15, 3, 2026, 2), R(1, 3, 2026, 31, 3, 2026, 3)});
    // Adds 1 and 2 are the first rule's pieces, and add 3 is the second rule's 5 to 9 March. The
    // first rule's remainders stay beside the originals; nothing is deleted.
    faults->failAddNumber = 4;  // two remainders of the first rule, one of the second, then the third's first
    EXPECT_EQ(Remove(10, 3, 2026, 20, 3, 2026), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 3, 2026, 31, 3, 2026, 1), R(5, 3, 2026, 15, 3, 2026, 2),
                                          R(1, 3, 2026, 31, 3, 2026, 3), R(1, 3, 2026, 9, 3, 2026, 1),
                                          R(21, 3, 2026, 31, 3, 2026, 1), R(5, 3, 2026, 9, 3, 2026, 2)}));
}

TEST_F(RemoveTest, AddFailureIsAssertedWithTheRemainder) {
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::TakeAssertionReports();
    // Group 3, weekday 4, week 2. The first remainder, 1 to 9 May, is added; the second, 21 to 31
    // May, fails.
    Add(R(1, 5, 2026, 31, 5, 2026, 3, 4, 2));
    faults->failAddNumber = 2;
    EXPECT_EQ(Remove(10, 5, 2026, 20, 5, 2026), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 5, 2026, 31, 5, 2026, 3, 4, 2), R(1, 5, 2026, 9, 5, 2026, 3, 4, 2)}));
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].condition, "false");
    // The detail gives the remainder that failed, then its weekday and week.
    EXPECT_EQ(asserts[0].detail, "For Calendar Remove, the newly generated date is invalid(d/m/y): 21/5/2026, "
                                 "31/5/2026, 4, 2");
}

// Deletion runs from the highest position. Position 3, wholly inside the range, goes first; the
// failure at position 1 stops the run, so rule 1 stays beside its added remainders.
TEST_F(RemoveTest, DeleteFailureLeavesTheLowerPositions) {
    AddAll({R(1, 3, 2026, 31, 3, 2026, 1), R(0, 0, 2030, 0, 0, 2030, 2), R(12, 3, 2026, 14, 3, 2026, 3)});
    faults->failDeleteAt = 1;
    EXPECT_EQ(Remove(10, 3, 2026, 20, 3, 2026), E_DISTINCT);
    EXPECT_EQ(faults->deletes, (std::vector<LONG>{3, 1}));
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 3, 2026, 31, 3, 2026, 1), R(0, 0, 2030, 0, 0, 2030, 2),
                                          R(1, 3, 2026, 9, 3, 2026, 1), R(21, 3, 2026, 31, 3, 2026, 1)}));
}

// The window follows the settable clock: the same rule and range give other years another year.
TEST_F(RemoveTest, WindowFollowsTheClock) {
    // Today 2030 gives the window 2020 to 2080.
    SDate::SetTodayForTesting(SDate(2030, 1, 1));
    Add(R(0, 3, 0, 0, 5, 0, 5));
    ASSERT_EQ(Remove(10, 4, 2030, 20, 4, 2030), S_OK);
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(0, 3, 2020, 0, 5, 2029, 5), R(0, 3, 2031, 0, 5, 2080, 5),
                                          R(1, 3, 2030, 9, 4, 2030, 5), R(21, 4, 2030, 31, 5, 2030, 5)}));
}

// ---------------------------------------------------------------------------------------------
// Trace lines

TEST_F(RemoveTest, TraceLines) {
    // At trace level 3, each call writes an IN line with "[-]" and its six arguments, and an OUT
    // line with the result as an unsigned decimal. A refused call writes both as well.
    Add(R(1, 3, 2026, 31, 3, 2026, 1));
    const std::u16string object =
        MorLib400::SWCharStringConv::ToString(static_cast<const void*>(static_cast<CCalendar*>(impl))).str();
    auto line = [&](const char16_t* inOut, const std::u16string& values) {
        return std::u16string(inOut) + u":\t[CCalendar::Remove]\t[" + object + u"]\t" + values;
    };
    struct Row {
        LONG args[6];
        HRESULT hr;
        std::vector<std::u16string> lines;
    };
    // The unsigned decimal text of the error, which is how the OUT line writes a failure code.
    const std::string invalid = std::to_string(static_cast<unsigned int>(SDK_E_INVALID_VALUE));
    const std::u16string invalidText(invalid.begin(), invalid.end());
    const std::vector<Row> rows = {
        {{10, 3, 2026, 20, 3, 2026},
         S_OK,
         {line(u"IN", u"[-]\t[10] [3] [2026] [20] [3] [2026]"), line(u"OUT", u"[0]\t[10] [3] [2026] [20] [3] [2026]")}},
        {{1, 1, 2008, 31, 12, 2007},
         SDK_E_INVALID_VALUE,
         {line(u"IN", u"[-]\t[1] [1] [2008] [31] [12] [2007]"),
          line(u"OUT", u"[" + invalidText + u"]\t[1] [1] [2008] [31] [12] [2007]")}},
    };
    for (const Row& row : rows) {
        MorLib400::EnableTracing("ComCalendar", 3);
        MorLib400::TakeTraceRecords();
        EXPECT_EQ(Remove(row.args[0], row.args[1], row.args[2], row.args[3], row.args[4], row.args[5]), row.hr);
        std::vector<std::u16string> lines;
        for (const auto& record : MorLib400::TakeTraceRecords()) {
            // Only Remove's own lines are compared; other trace records are skipped.
            if (record.text.find(u"[CCalendar::Remove]") == std::u16string::npos) continue;
            EXPECT_EQ(record.level, 3);
            EXPECT_EQ(record.file, "ComCalendar.cpp");
            lines.push_back(record.text);
        }
        EXPECT_EQ(lines, row.lines);
    }
}

// ---------------------------------------------------------------------------------------------
// RemoveGroup

TEST_F(RemoveTest, RemoveGroupDeletesFromTheHighestPositionDown) {
    // Group 9 sits at positions 2, 5 and 7. Deleting 7, then 5, then 2 keeps each lower position
    // valid.
    const std::vector<LONG> groups = {1, 9, 2, 3, 9, 4, 9, 5};
    for (size_t i = 0; i < groups.size(); ++i) Add(R(LONG(i + 1), 1, 2026, LONG(i + 1), 1, 2026, groups[i]));
    ASSERT_EQ(calendar->RemoveGroup(9), S_OK);
    EXPECT_EQ(faults->deletes, (std::vector<LONG>{7, 5, 2}));
    EXPECT_EQ(Rules(), (std::vector<Rule>{R(1, 1, 2026, 1, 1, 2026, 1), R(3, 1, 2026, 3, 1, 2026, 2),
                                          R(4, 1, 2026, 4, 1, 2026, 3), R(6, 1, 2026, 6, 1, 2026, 4),
                                          R(8, 1, 2026, 8, 1, 2026, 5)}));
}

// Rows that need a rule Add refuses (invalid, or group 0) write it field by field. An invalid rule
// of the removed group goes with it, and group 0 removes only group-0 rules.
TEST_F(RemoveTest, RemoveGroupCases) {
    struct Row {
        const char* name;
        std::vector<Rule> rules;
        bool storeSecondAsIs;  // the second rule written field by field (invalid, or group 0)
        LONG group;
        std::vector<Rule> left;
    };
    const Rule a = R(1, 1, 2026, 1, 1, 2026, 1), b = R(2, 1, 2026, 2, 1, 2026, 2);
    const std::vector<Row> rows = {
        {"Empty", {}, false, 1, {}},
        {"NoRuleOfTheGroup", {a, b}, false, 7, {a, b}},
        {"AllOfTheGroup", {R(1, 1, 2026, 1, 1, 2026, 3), R(0, 3, 0, 0, 4, 0, 3)}, false, 3, {}},
        {"InvalidRuleOfTheGroupGoesToo", {a, R(0, 0, 2007, 0, 0, 0, 1)}, true, 1, {}},
        {"GroupZeroOnlyTakesGroupZero", {a, R(5, 0, 0, 6, 0, 0, 0), b}, true, 0, {a, b}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeCalendar();
        for (size_t i = 0; i < row.rules.size(); ++i) {
            if (i == 1 && row.storeSecondAsIs)
                AddStored(row.rules[i]);
            else
                Add(row.rules[i]);
        }
        EXPECT_EQ(calendar->RemoveGroup(row.group), S_OK);
        EXPECT_EQ(Rules(), row.left);
    }
}

// Position 7 is deleted, then position 5 fails. Seven rules remain, and group 9 is still at
// positions 2 and 5 (indices 1 and 4).
TEST_F(RemoveTest, RemoveGroupDeleteFailureKeepsTheLowerPositions) {
    const std::vector<LONG> groups = {1, 9, 2, 3, 9, 4, 9, 5};
    for (size_t i = 0; i < groups.size(); ++i) Add(R(LONG(i + 1), 1, 2026, LONG(i + 1), 1, 2026, groups[i]));
    faults->failDeleteAt = 5;
    EXPECT_EQ(calendar->RemoveGroup(9), E_DISTINCT);
    EXPECT_EQ(faults->deletes, (std::vector<LONG>{7, 5}));
    const std::vector<Rule> left = Rules();
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left[1].g, 9);
    EXPECT_EQ(left[4].g, 9);
}

TEST_F(RemoveTest, RemoveGroupReadFailuresDeleteNothing) {
    const std::vector<LONG> groups = {9, 0, 9};
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == 0)
            AddStored(R(2, 1, 2026, 2, 1, 2026, 0));
        else
            Add(R(LONG(i + 1), 1, 2026, LONG(i + 1), 1, 2026, groups[i]));
    }
    const std::vector<Rule> before = Rules();

    // Every rule is read before any deletion, so a failed read of the third item deletes nothing.
    FailPropBagOperation(PropBagOp::CollGetItem, E_DISTINCT, u"3");
    EXPECT_EQ(calendar->RemoveGroup(9), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    EXPECT_EQ(Rules(), before);

    // An unreadable group is no group 0: the rule stays.
    faults->failGetterAt = 1;
    // The GroupID of position 1 cannot be read.
    faults->failGetter = "GroupID";
    EXPECT_EQ(calendar->RemoveGroup(0), E_DISTINCT);
    EXPECT_TRUE(faults->deletes.empty());
    EXPECT_EQ(Rules(), before);
}

// On an empty calendar the IN line ends with "[-]" and the group, and the OUT line with 0 for S_OK
// and the group.
TEST_F(RemoveTest, RemoveGroupTraceLines) {
    MorLib400::EnableTracing("ComCalendar", 3);
    MorLib400::TakeTraceRecords();
    ASSERT_EQ(calendar->RemoveGroup(12), S_OK);
    std::vector<std::u16string> lines;
    for (const auto& record : MorLib400::TakeTraceRecords())
        if (record.text.find(u"[CCalendar::RemoveGroup]") != std::u16string::npos) lines.push_back(record.text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(u"]\t[-]\t[12]"));
    EXPECT_TRUE(lines[1].ends_with(u"]\t[0]\t[12]"));
}

// ---------------------------------------------------------------------------------------------
// Property: run days before and after differ by exactly the range

// Days since 1 January 1970 in the proleptic Gregorian calendar, and back.
int64_t DayNumber(int64_t y, int64_t m, int64_t d) {
    // Counts from a year starting in March, in 400-year eras of 146097 days. 719468 shifts the
    // count so DayNumber(1970, 1, 1) is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t y;
    int m, d;
};

// Inverse of DayNumber: FromDayNumber(0) gives 1 January 1970. The year is raised by one for
// January and February, which the count puts at the end of the previous year.
Civil FromDayNumber(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return Civil{era * 400 + yoe + (m <= 2), m, d};
}

int MonthLength(int64_t y, int m) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(LONG(y)) ? 29 : lengths[m - 1];
}

// Whether the rule runs on the date: weekday (1 = Sunday), week of the month (6 = the last seven
// days), then the date fields by the rule's shape.
bool RunsOn(const Rule& r, int64_t n) {
    const Civil c = FromDayNumber(n);
    // For n = 0: (0 + 7 + 4) % 7 + 1 = 5, Thursday when Sunday is 1. The added 7 keeps a negative
    // n's remainder non-negative.
    const int weekday = int(((n % 7) + 7 + 4) % 7) + 1;  // 1 January 1970 was a Thursday
    if (r.dw != 0 && r.dw != weekday) return false;
    if (r.wn != 0) {
        // Week 6 means the last seven days of the month. Otherwise days 1 to 7 are week 1 and days
        // 8 to 14 week 2.
        const bool last = c.d > MonthLength(c.y, c.m) - 7;
        if (r.wn == 6 ? !last : r.wn != (c.d - 1) / 7 + 1) return false;
    }
    auto key = [](int64_t y, int64_t m, int64_t d) { return (y * 100 + m) * 100 + d; };
    // A full date compares year, month and day as one key. Yearly dates use year 0, so 1 April
    // (key 401) falls within 5 March to 10 April (305 to 410). Any other shape bounds each set
    // field on its own.
    if (r.sd && r.sm && r.sy) return key(r.sy, r.sm, r.sd) <= key(c.y, c.m, c.d) && key(c.y, c.m, c.d) <= key(r.ey, r.em, r.ed);
    if (r.sd && r.sm) return key(0, r.sm, r.sd) <= key(0, c.m, c.d) && key(0, c.m, c.d) <= key(0, r.em, r.ed);
    if (r.sy && (c.y < r.sy || c.y > r.ey)) return false;
    if (r.sm && (c.m < r.sm || c.m > r.em)) return false;
    if (r.sd && (c.d < r.sd || c.d > r.ed)) return false;
    return true;
}

// Covers every generated rule and range, which end at 2105 at the latest.
constexpr int64_t kDomainFirstYear = 1980, kDomainLastYear = 2110;

// The run days of some rules over the test's years, one flag per day.
std::vector<char> RunDays(const std::vector<Rule>& rules) {
    // One flag per day from 1980 to 2110, about 48,000 days.
    const int64_t first = DayNumber(kDomainFirstYear, 1, 1), last = DayNumber(kDomainLastYear, 12, 31);
    std::vector<char> days(size_t(last - first + 1), 0);
    for (const Rule& r : rules) {
        // Only the rule's own years can hold its days.
        int64_t from = first, to = last;
        // A rule with years, dated rules included, is only scanned over its own years.
        if (r.sy) {
            from = std::max(from, DayNumber(r.sy, 1, 1));
            to = std::min(to, DayNumber(r.ey, 12, 31));
        }
        for (int64_t n = from; n <= to; ++n)
            if (RunsOn(r, n)) days[size_t(n - first)] = 1;
    }
    return days;
}

struct RandomRules {
    // Fixed seed, so every run draws the same 300 trials.
    std::mt19937 gen{20260615};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

    Rule Make(LONG group) {
        Rule r;
        r.g = group;
        // Half the rules get a weekday, and a third get a week of the month.
        r.dw = Uniform(0, 1) ? 0 : Uniform(1, 7);
        r.wn = Uniform(0, 2) ? 0 : Uniform(1, 6);
        const bool years = Uniform(0, 1);
        // End years are capped at 2105, inside the domain.
        const LONG y0 = Uniform(1995, 2090), y1 = std::min(2105, int(y0) + Uniform(0, 12));
        switch (Uniform(0, 4)) {
            case 0:  // whole years
                if (years) r.sy = y0, r.ey = y1;
                break;
            case 1:  // days of every month
                r.sd = Uniform(1, 31);
                r.ed = Uniform(r.sd, 31);
                if (years) r.sy = y0, r.ey = y1;
                break;
            case 2:  // months
                r.sm = Uniform(1, 12);
                r.em = Uniform(r.sm, 12);
                if (years) r.sy = y0, r.ey = y1;
                break;
            case 3:  // the same dates in every year
                r.sm = Uniform(1, 12);
                r.em = Uniform(r.sm, 12);
                r.sd = Uniform(1, 31);
                // Within a single month the end day is at least the start day. Dates such as 31 in
                // a shorter month can be drawn; Add may refuse these, and the rule is then drawn
                // again.
                r.ed = Uniform(r.sm == r.em ? r.sd : 1, 31);
                break;
            default: {  // one run of dates
                // A start day of up to 28, plus up to 3 days, reaches any day of the month; the
                // run lasts up to 900 days.
                const int64_t start = DayNumber(y0, Uniform(1, 12), Uniform(1, 28)) + Uniform(0, 3);
                const Civil a = FromDayNumber(start), b = FromDayNumber(start + Uniform(0, 900));
                r.sd = a.d, r.sm = a.m, r.sy = LONG(a.y), r.ed = b.d, r.em = b.m, r.ey = LONG(b.y);
                break;
            }
        }
        return r;
    }

    // A range: often short and near a month's end, sometimes long, sometimes outside the window.
    std::pair<int64_t, int64_t> Range() {
        int64_t start;
        switch (Uniform(0, 3)) {
            // Starts 1 to 6 days before a month begins, so the range crosses a month's end.
            case 0: start = DayNumber(Uniform(1985, 2105), Uniform(1, 12), 1) - Uniform(1, 6); break;
            case 1: start = DayNumber(Uniform(2016, 2076), Uniform(1, 12), Uniform(1, 28)); break;
            default: start = DayNumber(Uniform(1985, 2105), 1, 1) + Uniform(0, 364); break;
        }
        int length;
        switch (Uniform(0, 4)) {
            case 0: length = Uniform(0, 3); break;
            case 1: length = Uniform(0, 40); break;
            case 2: length = Uniform(0, 400); break;
            case 3: length = Uniform(0, 4000); break;
            // Up to 25,000 days, about 68 years, so a range can cover the whole window.
            default: length = Uniform(0, 25000); break;
        }
        const int64_t last = std::min(start + length, DayNumber(2105, 12, 31));
        return {start, last};
    }
};

// Each trial adds two random rules and removes a random range. Then, for each rule, the run days
// of its remaining pieces are compared day by day with those of the original.
TEST_F(RemoveTest, RunDaysDifferByExactlyTheRange) {
    RandomRules random;
    const int64_t domainFirst = DayNumber(kDomainFirstYear, 1, 1);
    const int64_t thisYear = 2026;
    for (int trial = 0; trial < 300; ++trial) {
        MakeCalendar();
        // Two rules in groups of their own; a rule the collection refuses is drawn again.
        std::vector<Rule> originals;
        for (LONG group = 1; group <= 2; ++group) {
            for (;;) {
                const Rule r = random.Make(group);
                CComPtr<ISBusinessCalendarDay> day;
                if (SUCCEEDED(days->Add(r.sd, r.sm, r.sy, r.ed, r.em, r.ey, InfoStoreWeekDay(r.dw), r.wn, r.g, &day))) {
                    originals.push_back(r);
                    break;
                }
            }
        }
        // Drains the reports left by refused Adds.
        TakeErrorReports();
        const auto [first, last] = random.Range();
        const Civil s = FromDayNumber(first), e = FromDayNumber(last);
        ASSERT_EQ(Remove(s.d, s.m, LONG(s.y), e.d, e.m, LONG(e.y)), S_OK);
        const std::vector<Rule> after = Rules();

        // The window the remainders of a rule without years keep: ten years back and fifty ahead,
        // and the range's own years where it lies outside that.
        const int64_t windowFirst = std::min(thisYear - 10, s.y), windowLast = std::max(thisYear + 50, e.y);
        for (const Rule& original : originals) {
            std::vector<Rule> mine;
            for (const Rule& r : after)
                if (r.g == original.g) mine.push_back(r);
            // True when the removal left the rule as it was, alone in its group.
            const bool unchanged = mine == std::vector<Rule>{original};
            const std::vector<char> before = RunDays({original}), now = RunDays(mine);
            const std::string context = "rule " + Text(original) + ", range " + std::to_string(s.d) + "." +
                                        std::to_string(s.m) + "." + std::to_string(s.y) + " - " +
                                        std::to_string(e.d) + "." + std::to_string(e.m) + "." + std::to_string(e.y) +
                                        ", trial " + std::to_string(trial);
            for (size_t i = 0; i < before.size(); ++i) {
                const int64_t n = domainFirst + int64_t(i);
                const int64_t year = FromDayNumber(n).y;
                const bool inRange = first <= n && n <= last;
                bool expected;
                // A rule with years, or a day inside the window, must run exactly where it ran
                // before and outside the range. Outside the window, a rule without years runs only
                // if it was left untouched.
                if (original.sy != 0 || (windowFirst <= year && year <= windowLast))
                    expected = before[i] && !inRange;
                else
                    expected = unchanged && before[i];  // outside the window: left alone, or bounded by it
                if (bool(now[i]) != expected) {
                    const Civil c = FromDayNumber(n);
                    ADD_FAILURE() << context << ": day " << c.d << "." << c.m << "." << c.y << " runs "
                                  << bool(now[i]) << ", expected " << expected << " (" << mine.size()
                                  << " rules after)";
                    // Reports only the first wrong day per rule.
                    break;
                }
            }
            // Stops at the first failing trial, so the output names one rule and range.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
