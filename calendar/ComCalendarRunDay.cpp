// The Calendar's answers about its rules: whether a date is a run day, which groups cover a date,
// each rule of a group in words, and whether a group covers more than one day. Nothing is written,
// and nothing is kept: every call walks the stored rules through the days collection, reading each
// rule through its day object at the time of the call.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"

#include "ComCalendar.h"
#include "calendarrulereader.h"
#include "calendarrules.h"
#include "ccalendarday.h"
#include "groupcollections.h"
#include "groupdescriptionids.h"
#include "morlib/sassert.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "qoarray.h"
#include "qoset.h"
#include "ruledescription.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"

using MorLib400::QOArray;
using MorLib400::QOSet;
using MorLib400::SDate;
using MorLib400::STimeSpan;
using MorLib400::SWCharString;

namespace {

// The highest year a rule or a query may name.
constexpr LONG kMaxYear = 0x10000000;

HRESULT ReportNullPointer() {
    return ReportDornicError(GUID_NULL, GUID_NULL, SDK_MSG_INVALID_POINTER, QOArray<SWCharString>(), E_POINTER);
}

void AssertInvalidPointer(int line, const char* detail) {
    if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE)) MorLib400::SAssert(SDK_TRACE_SOURCE, line, "false", detail);
}

using RuleFields = StoredRule;

HRESULT GetRule(ISBusinessCalendarDays* days, LONG position, CComPtr<ISBusinessCalendarDay>& rule) {
    CComVariant index(position);
    rule.Release();
    return days->get_Item(index, &rule);
}

// One walk over the rules for a date: the group of every valid rule that covers it goes into
// groups (with stopAtFirst, only the first). A rule whose weekday or week does not fit is left
// after two reads, and a group already found is not tested again.
HRESULT CollectMatchingGroups(CCalendar& calendar, LONG day, LONG month, LONG year, QOSet<LONG>& groups,
                              bool stopAtFirst) {
    HRESULT hr = calendar.CheckRange(u"Day", day, 1, 31);
    if (FAILED(hr)) return hr;
    hr = calendar.CheckRange(u"Month", month, 1, 12);
    if (FAILED(hr)) return hr;
    hr = calendar.CheckRange(u"Year", year, 0, kMaxYear);
    if (FAILED(hr)) return hr;

    // The whole year goes into the date: a far-future year is tested as itself.
    RunDayQuery query;
    if (!query.Set(day, month, year)) return calendar.ReportError(SDK_E_INVALID_VALUE, u"Day", IID_ISCalendar);

    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    hr = calendar.HoldDays(days, pin, true);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = days->get_Count(&count);
    if (FAILED(hr)) return hr;
    CComPtr<ISBusinessCalendarDay> rule;
    for (LONG i = 1; i <= count; ++i) {
        hr = GetRule(days, i, rule);
        if (FAILED(hr)) return hr;

        RuleFields f;
        if (FAILED(hr = ReadRulePattern(rule, f))) return hr;
        if (!RulePatternFits(f.dayOfWeek, f.weekNumber, query)) continue;
        if (FAILED(hr = ReadRuleDatesAndGroup(rule, f))) return hr;

        if (groups.Contains(f.groupID)) continue;
        if (!f.IsValid()) continue;
        if (!RuleRangeCovers(f.startDay, f.startMonth, f.startYear, f.endDay, f.endMonth, f.endYear, query)) continue;

        groups.Insert(f.groupID);
        if (stopAtFirst) break;
    }
    return S_OK;
}

// ---- group descriptions ----

// One rule of a group in words, as get_GroupDescriptions gives it.
SWCharString DescribeStoredRule(const RuleFields& f, LONG locale) {
    RuleDescriptionFields fields;
    fields.startDay = f.startDay, fields.startMonth = f.startMonth, fields.startYear = f.startYear;
    fields.endDay = f.endDay, fields.endMonth = f.endMonth, fields.endYear = f.endYear;
    fields.weekNumber = f.weekNumber, fields.dayOfWeek = f.dayOfWeek;
    return DescribeRule(fields, locale, SDK_TRACE_SOURCE);
}

// One text per valid rule of the group, in collection order, appended to texts.
HRESULT BuildGroupDescriptions(CCalendar& calendar, LONG GroupID, QOArray<SWCharString>& texts) {
    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    HRESULT hr = calendar.HoldDays(days, pin, true);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = days->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count < 1) return S_OK;
    const LONG locale = LONG(calendar.GetObjectLocale());
    CComPtr<ISBusinessCalendarDay> rule;
    for (LONG i = 1; i <= count; ++i) {
        hr = GetRule(days, i, rule);
        if (FAILED(hr)) return hr;
        RuleFields f;
        if (FAILED(hr = ReadStoredRule(rule, f))) return hr;
        if (f.groupID != GroupID || !f.IsValid()) continue;
        texts.Add(DescribeStoredRule(f, locale));
    }
    return S_OK;
}

// Whether a group covers more than one day once this valid rule of it is taken in: a rule with any
// date field open recurs or spans by its nature, a dated range spans when it ends after it starts,
// and a second single date makes two days. metSingleDate tells whether an earlier rule of the group
// was a single date, and is set when this one is.
bool CoversMoreThanOneDay(const RuleFields& f, bool& metSingleDate) {
    if (!f.startDay || !f.startMonth || !f.startYear) return true;
    const STimeSpan span = SDate(f.endYear, f.endMonth, f.endDay) - SDate(f.startYear, f.startMonth, f.startDay);
    if (span >= STimeSpan(1, 0, 0, 0, 0)) return true;
    // A single date; the validity rule keeps the end from lying before the start.
    if (span != STimeSpan() && MorLib400::ShouldAssert(SDK_TRACE_SOURCE))
        MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, "span ==0", "End Date must greater or equals to Start Date");
    if (metSingleDate) return true;
    metSingleDate = true;
    return false;
}

}  // namespace

STDMETHODIMP CCalendar::RunDay(LONG inDay, LONG inMonth, LONG inYear, VARIANT_BOOL* pResult) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::RunDay", inDay, inMonth, inYear, FormatTraceParam(pResult));
    if (!pResult) {
        AssertInvalidPointer(__LINE__, "Invalid pointer pResult");
        return ReportNullPointer();
    }
    *pResult = VARIANT_FALSE;

    QOSet<LONG> groups;
    HRESULT hr = CollectMatchingGroups(*this, inDay, inMonth, inYear, groups, true);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::RunDay", hr, inDay, inMonth, inYear, FormatTraceParam(pResult));

    *pResult = groups.GetCount() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    SDK_TRACE_RETURN("CCalendar::RunDay", S_OK, inDay, inMonth, inYear, FormatTraceParam(pResult));
}

STDMETHODIMP CCalendar::get_GroupIDs(LONG inDay, LONG inMonth, LONG inYear, ISGroupIDs** ppGroupIDs) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::get_GroupIDs", inDay, inMonth, inYear);
    if (!ppGroupIDs) {
        AssertInvalidPointer(__LINE__, "Invalid pointer ppGroupIDs");
        return ReportNullPointer();
    }

    QOSet<LONG> groups;
    HRESULT hr = CollectMatchingGroups(*this, inDay, inMonth, inYear, groups, false);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupIDs", hr, inDay, inMonth, inYear);

    CComObject<ComEnumGroupIDs>* collection = nullptr;
    hr = CComObject<ComEnumGroupIDs>::CreateInstance(&collection);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupIDs", hr, inDay, inMonth, inYear);
    // Held while it is filled; a failure below drops it.
    CComPtr<IUnknown> hold(collection->GetUnknown());
    hr = collection->Fill(groups, long(GetObjectLocale()));
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupIDs", hr, inDay, inMonth, inYear);

    hr = collection->QueryInterface(IID_ISGroupIDs, reinterpret_cast<void**>(ppGroupIDs));
    SDK_TRACE_RETURN("CCalendar::get_GroupIDs", hr, inDay, inMonth, inYear,
                     FormatTraceParamAs<ComEnumGroupIDs>(ppGroupIDs));
}

STDMETHODIMP CCalendar::get_GroupDescriptions(LONG GroupID, ISGroupDescriptions** ppDescs) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::get_GroupDescriptions", GroupID);
    if (!ppDescs) {
        AssertInvalidPointer(__LINE__, "Invalid pointer ppDescs");
        return ReportNullPointer();
    }

    QOArray<SWCharString> texts;
    HRESULT hr = BuildGroupDescriptions(*this, GroupID, texts);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupDescriptions", hr, GroupID);

    CComObject<ComEnumGroupDescs>* collection = nullptr;
    hr = CComObject<ComEnumGroupDescs>::CreateInstance(&collection);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupDescriptions", hr, GroupID);
    CComPtr<IUnknown> hold(collection->GetUnknown());
    hr = collection->Fill(texts, long(GetObjectLocale()));
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_GroupDescriptions", hr, GroupID);

    hr = collection->QueryInterface(IID_ISGroupDescriptions, reinterpret_cast<void**>(ppDescs));
    SDK_TRACE_RETURN("CCalendar::get_GroupDescriptions", hr, GroupID,
                     FormatTraceParamAs<ComEnumGroupDescs>(ppDescs));
}

STDMETHODIMP CCalendar::MoreThanOneDay(LONG GroupID, VARIANT_BOOL* pVal) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::MoreThanOneDay", GroupID, FormatTraceParam(pVal));
    if (!pVal) return ReportNullPointer();
    *pVal = VARIANT_FALSE;

    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    HRESULT hr = HoldDays(days, pin, true);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::MoreThanOneDay", hr, GroupID, FormatTraceParam(pVal));
    LONG count = 0;
    hr = days->get_Count(&count);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::MoreThanOneDay", hr, GroupID, FormatTraceParam(pVal));
    bool answer = false;
    bool metSingleDate = false;
    CComPtr<ISBusinessCalendarDay> rule;
    for (LONG i = 1; i <= count && !answer; ++i) {
        hr = GetRule(days, i, rule);
        if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::MoreThanOneDay", hr, GroupID, FormatTraceParam(pVal));
        RuleFields f;
        hr = ReadStoredRule(rule, f);
        if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::MoreThanOneDay", hr, GroupID, FormatTraceParam(pVal));
        if (f.groupID != GroupID || !f.IsValid()) continue;
        answer = CoversMoreThanOneDay(f, metSingleDate);
    }

    *pVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
    SDK_TRACE_RETURN("CCalendar::MoreThanOneDay", S_OK, GroupID, FormatTraceParam(pVal));
}
