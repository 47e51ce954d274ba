// The Calendar's removal of run days in a date range and of whole groups.
//
// A removal walks the rules once. A rule that the range meets is replaced by remainder rules that
// cover exactly its days outside the range (same weekday, week and group), so after the call every
// rule runs on the days it ran on before, less the range. A rule without years is read within a
// window of years around today (ten back, fifty ahead), widened to the range's own years when the
// range lies outside it; its remainders carry those years.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calendarrulereader.h"
#include "ccalendarday.h"
#include "morlib/sassert.h"
#include "morlib/sdate.h"
#include "qoarray.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"

using MorLib400::QOArray;
using MorLib400::SDate;
using MorLib400::STimeSpan;

struct CCalendar::DayRange {
    SDate first;
    SDate last;
};

struct CCalendar::RemovalRule {
    LONG startDay = 0, startMonth = 0, startYear = 0;
    LONG endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, weekNumber = 0, groupID = 0;
    // The years the rule is read in: its own, or the window for a rule without years.
    LONG firstYear = 0, lastYear = 0;
};

// Remainders go into the days collection, or, with no collection, are only counted: a removal
// counts first and refuses itself when the rules would grow by more than it allows, before
// anything is written.
struct CCalendar::RemainderTarget {
    ISBusinessCalendarDays* days = nullptr;
    int64_t counted = 0;
    int64_t allowed = 0;  // counting only: more than this many ends the count
};

namespace {

// The years a stored rule can name; remainders never carry a year outside them.
constexpr int64_t kFirstRuleYear = 1;
constexpr int64_t kLastRuleYear = 0x10000000;
constexpr int64_t kWindowYearsBack = kOpenRuleYearsBack;
constexpr int64_t kWindowYearsAhead = kOpenRuleYearsAhead;

const STimeSpan kOneDay(1, 0, 0, 0, 0);

// The most rules one removal may add beyond the rules it replaces. A range far from today splits
// a rule without years into one rule per year between; a year tens of thousands ahead would make
// tens of thousands of rules (and the top year more than memory holds).
constexpr int64_t kMaxAddedRules = 1000;
// Ends the count of remainders once past the allowance; never leaves Remove.
constexpr HRESULT kTooManyRemainders = E_ABORT;

LONG ClampToRuleYears(int64_t year) { return LONG(std::clamp(year, kFirstRuleYear, kLastRuleYear)); }

// The first real date on or after year-month-day, where the day may lie past the end of its month
// (the 31st of a 30-day month, 29 February of a common year) or in the days skipped in October
// 1582: a rule bound names such days and means the real days after them.
SDate FirstRealDayFrom(LONG year, LONG month, LONG day) {
    const LONG days = DaysInMonth(year, month);
    for (LONG d = std::max<LONG>(day, 1); d <= days; ++d) {
        const SDate date(year, month, d);
        if (date.IsValid()) return date;
    }
    return month == 12 ? SDate(year + 1, 1, 1) : SDate(year, month + 1, 1);
}

// The last real date on or before year-month-day (see FirstRealDayFrom).
SDate LastRealDayUpTo(LONG year, LONG month, LONG day) {
    for (LONG d = std::min(day, DaysInMonth(year, month)); d >= 1; --d) {
        const SDate date(year, month, d);
        if (date.IsValid()) return date;
    }
    return month == 1 ? SDate(year - 1, 12, 31) : SDate(year, month - 1, DaysInMonth(year, month - 1));
}

// Whether the run of real dates first..last (empty when first is after last) shares a day with lo..hi.
bool Overlaps(const SDate& first, const SDate& last, const SDate& lo, const SDate& hi) {
    return !(last < first) && !(std::min(last, hi) < std::max(first, lo));
}

void NextMonth(LONG& year, LONG& month) {
    if (++month > 12) {
        month = 1;
        ++year;
    }
}

// The exact tests of whether a range lo..hi (real dates, already within the rule's years) holds a
// day of the rule's dates. Each looks at the range month by month or year by year and stops at
// the first day found; a month or year wholly inside the range that holds one of the rule's days
// is always found, so each stops after a few steps however long the range is.

// Days startDay..endDay of every month.
bool MonthlyDaysMeet(const SDate& lo, const SDate& hi, LONG startDay, LONG endDay) {
    LONG year = lo.GetYear(), month = lo.GetMonth();
    while (!(hi < SDate(year, month, 1))) {
        if (Overlaps(FirstRealDayFrom(year, month, startDay), LastRealDayUpTo(year, month, endDay), lo, hi))
            return true;
        NextMonth(year, month);
    }
    return false;
}

// Months startMonth..endMonth of every year: a month the range touches is one of the rule's.
bool MonthsMeet(const SDate& lo, const SDate& hi, LONG startMonth, LONG endMonth) {
    LONG year = lo.GetYear(), month = lo.GetMonth();
    for (int seen = 0; seen < 12 && !(hi < SDate(year, month, 1)); ++seen) {
        if (startMonth <= month && month <= endMonth) return true;
        NextMonth(year, month);
    }
    return false;
}

// The dates startMonth-startDay..endMonth-endDay of every year.
bool YearlyDatesMeet(const SDate& lo, const SDate& hi, LONG startDay, LONG startMonth, LONG endDay, LONG endMonth) {
    for (int64_t year = lo.GetYear(); year <= hi.GetYear(); ++year) {
        const LONG y = LONG(year);
        const SDate first = FirstRealDayFrom(y, startMonth, startDay);
        const SDate last = LastRealDayUpTo(y, endMonth, endDay);
        if (Overlaps(first, last, lo, hi)) return true;
        // A leap year has every month-day some year has: when it has none of the rule's dates,
        // no year has any.
        if (last < first && IsLeapYear(y) && y != 1582) return false;
    }
    return false;
}

// Reads the nine fields in their fixed order; a field that cannot be read ends the reading with
// that failure (calendarrulereader.h) and is asserted by name.
HRESULT ReadRemovalFields(ISBusinessCalendarDay* day, StoredRule& rule) {
    RuleField failedField = RuleField::StartDay;
    const HRESULT hr = ReadStoredRule(day, rule, FieldFailure::Fail, &failedField);
    if (FAILED(hr)) {
        static const char* const kExpressions[] = {
            "SUCCEEDED(pComDay->get_StartDay(&pOrgStartDay))",     "SUCCEEDED(pComDay->get_StartMonth(&pOrgStartMonth))",
            "SUCCEEDED(pComDay->get_StartYear(&pOrgStartYear))",   "SUCCEEDED(pComDay->get_EndDay(&pOrgEndDay))",
            "SUCCEEDED(pComDay->get_EndMonth(&pOrgEndMonth))",     "SUCCEEDED(pComDay->get_EndYear(&pOrgEndYear))",
            "SUCCEEDED(pComDay->get_DayOfWeek(&pOrgDayOfWeek))",   "SUCCEEDED(pComDay->get_WeekNumber(&pOrgWeekOfMonth))",
            "SUCCEEDED(pComDay->get_GroupID(&pOrgGroup))"};
        if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE))
            MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, kExpressions[int(failedField)]);
    }
    return hr;
}

std::u16string Utf16Number(LONG value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deleting by position

template <class IndexList>
HRESULT CCalendar::DeleteDaysByIndex(const IndexList& indices, ISBusinessCalendarDays* days) {
    for (int k = int(indices.GetSize()); k >= 1; --k) {
        const HRESULT hr = days->Delete(CComVariant(LONG(indices.GetAt(k - 1))));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Remainders

HRESULT CCalendar::AddRemainderDay(RemainderTarget& days, LONG StartDay, LONG StartMonth, LONG StartYear,
                                   LONG EndDay, LONG EndMonth, LONG EndYear, LONG DayOfWeek, LONG WeekNumber,
                                   LONG GroupID, bool& changed) {
    // A piece taken from a rule can end on a day its month lacks (the 31st of April).
    if (EndYear > 0 && EndMonth > 0 && EndDay > DaysInMonth(EndYear, EndMonth)) EndDay = DaysInMonth(EndYear, EndMonth);

    if (IsValidDayPattern(StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, DayOfWeek, WeekNumber)) {
        if (!days.days) {
            changed = true;
            return ++days.counted > days.allowed ? kTooManyRemainders : S_OK;
        }
        CComPtr<ISBusinessCalendarDay> added;
        const HRESULT hr = days.days->Add(StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear,
                                     InfoStoreWeekDay(DayOfWeek), WeekNumber, GroupID, &added);
        if (FAILED(hr)) {
            if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE)) {
                const std::u16string text =
                    u"For Calendar Remove, the newly generated date is invalid(d/m/y): " + Utf16Number(StartDay) +
                    u"/" + Utf16Number(StartMonth) + u"/" + Utf16Number(StartYear) + u", " + Utf16Number(EndDay) +
                    u"/" + Utf16Number(EndMonth) + u"/" + Utf16Number(EndYear) + u", " + Utf16Number(DayOfWeek) +
                    u", " + Utf16Number(WeekNumber);
                MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, "false", text.c_str());
            }
            return hr;
        }
    }
    // A remainder without days (days 30-31 of February) is no loss.
    changed = true;
    return S_OK;
}

HRESULT CCalendar::SplitDatedPiece(RemainderTarget& days, const DayRange& removed, const DayRange& piece,
                                   LONG DayOfWeek, LONG WeekNumber, LONG GroupID, bool& changed) {
    // A bound past the end of its month stands for the real days on its side of it.
    const SDate p1 = piece.first.IsValid()
                         ? piece.first
                         : FirstRealDayFrom(piece.first.GetYear(), piece.first.GetMonth(), piece.first.GetDay());
    const SDate p2 = piece.last.IsValid()
                         ? piece.last
                         : LastRealDayUpTo(piece.last.GetYear(), piece.last.GetMonth(), piece.last.GetDay());
    if (p2 < p1) {
        changed = true;
        return S_OK;
    }
    auto add = [&](const SDate& from, const SDate& to) {
        return AddRemainderDay(days, from.GetDay(), from.GetMonth(), from.GetYear(), to.GetDay(), to.GetMonth(),
                               to.GetYear(), DayOfWeek, WeekNumber, GroupID, changed);
    };

    if (p2 < removed.first || p1 > removed.last) return add(p1, p2);
    if (p1 < removed.first) {
        const HRESULT hr = add(p1, removed.first - kOneDay);
        if (FAILED(hr)) return hr;
    }
    if (p2 > removed.last) {
        const HRESULT hr = add(removed.last + kOneDay, p2);
        if (FAILED(hr)) return hr;
    }
    changed = true;
    return S_OK;
}

// The years strictly between the range's first and last year are the range's, so no shape re-adds
// anything for them. Steps run in a fixed order, which is the order of the remainders.
HRESULT CCalendar::RewriteRule(RemainderTarget& days, const DayRange& removed, const RemovalRule& rule,
                               bool& changed) {
    const LONG SD = rule.startDay, SM = rule.startMonth, SY = rule.startYear;
    const LONG ED = rule.endDay, EM = rule.endMonth;
    const LONG Y0 = rule.firstYear, Y1 = rule.lastYear;
    const LONG DW = rule.dayOfWeek, WN = rule.weekNumber, G = rule.groupID;
    const SDate& S = removed.first;
    const SDate& E = removed.last;
    const LONG y1 = S.GetYear(), m1 = S.GetMonth(), y2 = E.GetYear(), m2 = E.GetMonth();

    // The part of the range that lies within the rule's years.
    const SDate lo = std::max(S, SDate(Y0, 1, 1));
    const SDate hi = std::min(E, SDate(Y1, 12, 31));
    if (hi < lo) return S_OK;

    auto add = [&](LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey) {
        return AddRemainderDay(days, sd, sm, sy, ed, em, ey, DW, WN, G, changed);
    };
    auto split = [&](const SDate& first, const SDate& last) {
        return SplitDatedPiece(days, removed, DayRange{first, last}, DW, WN, G, changed);
    };
    // One year's (or one month's) dates from a bound to a bound, with the bounds moved onto real
    // days: a piece starting on 29 February of a common year starts on 1 March.
    auto addDates = [&](LONG year, LONG startMonth, LONG startDay, LONG endMonth, LONG endDay) {
        const SDate first = FirstRealDayFrom(year, startMonth, startDay);
        const SDate last = LastRealDayUpTo(year, endMonth, endDay);
        if (last < first) {
            changed = true;
            return S_OK;
        }
        return add(first.GetDay(), first.GetMonth(), first.GetYear(), last.GetDay(), last.GetMonth(), last.GetYear());
    };
    HRESULT hr = S_OK;
#define REMOVE_STEP(call)              \
    do {                               \
        hr = (call);                   \
        if (FAILED(hr)) return hr;     \
    } while (0)

    if (SD == 0 && SM == 0) {
        // Whole years: every day of the years Y0 to Y1.
        return split(SDate(Y0, 1, 1), SDate(Y1, 12, 31));
    }

    if (SD != 0 && SM == 0) {
        // Days SD to ED of every month.
        if (!MonthlyDaysMeet(lo, hi, SD, ED)) return S_OK;
        if (Y0 < y1) REMOVE_STEP(add(SD, 0, Y0, ED, 0, y1 - 1));
        if (Y1 > y2) REMOVE_STEP(add(SD, 0, y2 + 1, ED, 0, Y1));
        if (Y0 <= y1)
            for (LONG j = 1; j < m1; ++j) REMOVE_STEP(addDates(y1, j, SD, j, ED));
        if (Y1 >= y2)
            for (LONG k = m2 + 1; k <= 12; ++k) REMOVE_STEP(addDates(y2, k, SD, k, ED));
        if (Y0 <= y1) REMOVE_STEP(split(SDate(y1, m1, SD), SDate(y1, m1, ED)));
        if (Y1 >= y2 && !(y1 == y2 && m1 == m2)) REMOVE_STEP(split(SDate(y2, m2, SD), SDate(y2, m2, ED)));
        return S_OK;
    }

    if (SD == 0) {
        // Months SM to EM of every year.
        if (!MonthsMeet(lo, hi, SM, EM)) return S_OK;
        if (Y0 < y1) REMOVE_STEP(add(0, SM, Y0, 0, EM, y1 - 1));
        if (Y1 > y2) REMOVE_STEP(add(0, SM, y2 + 1, 0, EM, Y1));
        if (Y0 <= y1) REMOVE_STEP(split(SDate(y1, SM, 1), SDate(y1, EM, DaysInMonth(y1, EM))));
        if (Y1 >= y2 && y1 != y2) REMOVE_STEP(split(SDate(y2, SM, 1), SDate(y2, EM, DaysInMonth(y2, EM))));
        return S_OK;
    }

    if (SY == 0) {
        // The dates SM-SD to EM-ED of every year: no rule shape holds such dates over several
        // years, so each year outside the range gets a rule of its own.
        if (!YearlyDatesMeet(lo, hi, SD, SM, ED, EM)) return S_OK;
        for (int64_t y = Y0; y < y1; ++y) REMOVE_STEP(addDates(LONG(y), SM, SD, EM, ED));
        for (int64_t y = int64_t(y2) + 1; y <= Y1; ++y) REMOVE_STEP(addDates(LONG(y), SM, SD, EM, ED));
        if (Y0 <= y1) REMOVE_STEP(split(SDate(y1, SM, SD), SDate(y1, EM, ED)));
        if (Y1 >= y2 && y1 != y2) REMOVE_STEP(split(SDate(y2, SM, SD), SDate(y2, EM, ED)));
        return S_OK;
    }
#undef REMOVE_STEP

    // One run of dates. It is re-added even when the range misses it, which moves it to the end.
    return split(SDate(SY, SM, SD), SDate(rule.endYear, EM, ED));
}

// ---------------------------------------------------------------------------------------------
// Remove

STDMETHODIMP CCalendar::Remove(LONG inStartDay, LONG inStartMonth, LONG inStartYear, LONG inEndDay, LONG inEndMonth,
                               LONG inEndYear) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::Remove", inStartDay, inStartMonth, inStartYear, inEndDay, inEndMonth, inEndYear);
#define REMOVE_RETURN(hr) \
    SDK_TRACE_RETURN("CCalendar::Remove", hr, inStartDay, inStartMonth, inStartYear, inEndDay, inEndMonth, inEndYear)

    // Every argument is taken whole: a month of 257 is no month, never January.
    const DayRange removed{SDate(inStartYear, inStartMonth, inStartDay), SDate(inEndYear, inEndMonth, inEndDay)};
    const OLECHAR* badArgument = nullptr;
    if (!removed.first.IsValid())
        badArgument = u"StartDate";
    else if (!removed.last.IsValid())
        badArgument = u"EndDate";
    else if (removed.first > removed.last)
        badArgument = u"Date";
    if (badArgument) {
        SDK_TRACE_OUT("CCalendar::Remove", static_cast<unsigned int>(SDK_E_INVALID_VALUE), inStartDay, inStartMonth,
                      inStartYear, inEndDay, inEndMonth, inEndYear);
        return ReportError(SDK_E_INVALID_VALUE, badArgument, IID_ISCalendar);
    }
    const LONG y1 = inStartYear, y2 = inEndYear;

    // From the first read to the last deletion no other caller may add or delete a rule: the
    // deletions go by the positions read here.
    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    HRESULT hr = HoldDays(days, pin);
    if (FAILED(hr)) REMOVE_RETURN(hr);
    LONG count = 0;
    hr = days->get_Count(&count);
    if (FAILED(hr)) REMOVE_RETURN(hr);
    if (count <= 0) REMOVE_RETURN(S_OK);

    // The rules are read through a second view of the same rules; the remainders appended later
    // lie past `count` and are not read again.
    CComPtr<ISBusinessCalendarDays> reader;
    hr = days->Clone(&reader);
    if (SUCCEEDED(hr) && !reader) hr = E_POINTER;
    if (FAILED(hr)) REMOVE_RETURN(hr);

    // What happens to each rule the range concerns: deleted outright, or rewritten.
    struct Step {
        LONG position;
        bool rewrite;
        RemovalRule rule;
    };
    std::vector<Step> steps;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISBusinessCalendarDay> day;
        hr = reader->get_Item(CComVariant(i), &day);
        if (SUCCEEDED(hr) && !day) hr = E_POINTER;
        if (FAILED(hr)) REMOVE_RETURN(hr);

        StoredRule stored;
        hr = ReadRemovalFields(day, stored);
        if (FAILED(hr)) REMOVE_RETURN(hr);
        RemovalRule rule;
        rule.startDay = stored.startDay;
        rule.startMonth = stored.startMonth;
        rule.startYear = stored.startYear;
        rule.endDay = stored.endDay;
        rule.endMonth = stored.endMonth;
        rule.endYear = stored.endYear;
        rule.dayOfWeek = stored.dayOfWeek;
        rule.weekNumber = stored.weekNumber;
        rule.groupID = stored.groupID;

        // A rule that is no rule goes, whatever the range.
        if (!stored.IsValid()) {
            steps.push_back({i, false, rule});
            continue;
        }
        if ((rule.startYear != 0 && rule.startYear > y2) || (rule.endYear != 0 && rule.endYear < y1)) continue;

        if (rule.startYear != 0) {
            rule.firstYear = rule.startYear;
            rule.lastYear = rule.endYear;
        } else {
            // The window around today, widened to whole years of the range where the range lies
            // outside it, and kept to the years a rule can hold.
            const int64_t thisYear = SDate::Today().GetYear();
            rule.firstYear = ClampToRuleYears(std::min<int64_t>(thisYear - kWindowYearsBack, y1));
            rule.lastYear = ClampToRuleYears(std::max<int64_t>(thisYear + kWindowYearsAhead, y2));
        }
        steps.push_back({i, !(y1 < rule.firstYear && y2 > rule.lastYear), rule});
    }

    // Counted first: a removal that would grow the rules by more than the allowance is refused
    // before any rule is written. A rule that gets remainders is replaced by them.
    RemainderTarget counter;
    int64_t replaced = 0;
    for (const Step& step : steps) {
        if (!step.rewrite) continue;
        counter.allowed = kMaxAddedRules + replaced + 1;
        bool changed = false;
        hr = RewriteRule(counter, removed, step.rule, changed);
        if (hr == kTooManyRemainders) {
            SDK_TRACE_OUT("CCalendar::Remove", static_cast<unsigned int>(SDK_E_INVALID_VALUE), inStartDay,
                          inStartMonth, inStartYear, inEndDay, inEndMonth, inEndYear);
            return ReportError(SDK_E_INVALID_VALUE, u"Date", IID_ISCalendar);
        }
        if (FAILED(hr)) REMOVE_RETURN(hr);
        if (changed) ++replaced;
    }

    QOArray<LONG> toDelete;
    RemainderTarget target;
    target.days = days;
    for (const Step& step : steps) {
        bool changed = !step.rewrite;
        if (step.rewrite) {
            hr = RewriteRule(target, removed, step.rule, changed);
            if (FAILED(hr)) REMOVE_RETURN(hr);
        }
        if (changed) toDelete.Add(step.position);
    }

    hr = DeleteDaysByIndex(toDelete, days);
    if (FAILED(hr)) REMOVE_RETURN(hr);
    REMOVE_RETURN(S_OK);
#undef REMOVE_RETURN
}

// ---------------------------------------------------------------------------------------------
// RemoveGroup

STDMETHODIMP CCalendar::RemoveGroup(LONG GroupID) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::RemoveGroup", GroupID);

    // Held from the walk through the deletions, which go by the positions the walk found.
    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    HRESULT hr = HoldDays(days, pin);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::RemoveGroup", hr, GroupID);
    LONG count = 0;
    hr = days->get_Count(&count);
    if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::RemoveGroup", hr, GroupID);
    if (count < 1) SDK_TRACE_RETURN("CCalendar::RemoveGroup", S_OK, GroupID);

    // Positions are collected first and deleted afterwards, the highest first.
    QOArray<LONG> toDelete;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISBusinessCalendarDay> day;
        hr = days->get_Item(CComVariant(i), &day);
        if (SUCCEEDED(hr) && !day) hr = E_POINTER;
        if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::RemoveGroup", hr, GroupID);
        // A group that cannot be read is no group: reading it as 0 would delete the rule when
        // group 0 is removed.
        LONG group = 0;
        hr = day->get_GroupID(&group);
        if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::RemoveGroup", hr, GroupID);
        if (group == GroupID) toDelete.Add(i);
    }

    hr = DeleteDaysByIndex(toDelete, days);
    SDK_TRACE_RETURN("CCalendar::RemoveGroup", FAILED(hr) ? hr : S_OK, GroupID);
}
