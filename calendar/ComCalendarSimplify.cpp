// The Calendar's simplification of its rules before a commit.
//
// The stored rules are read into two ordered sets: cDays, the rules a round looks at, and the
// result, which the round changes. Five rounds run in turn: single dates and one-week ranges
// lose a condition their dates fulfil, complete weekday runs and complete week runs become one
// rule, ranges that join become one range, and rules inside another rule of their group go.
// Every step keeps the run days exactly as they were: a rule is only ever dropped or rewritten
// when the days it stands for stay covered and no day is added.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include <map>
#include <new>

#include "ComCalendar.h"
#include "calendarrulereader.h"
#include "calendarsimplify.h"
#include "sdktrace.h"
#include "uvohelper/propnames.h"

using MorLib400::QOSortedView;
using MorLib400::SDate;
using MorLib400::STimeSpan;

namespace {

// ---- trace ----

bool Level0Wanted() { return MorLib400::SLogger::ShouldTrace(0, SDK_TRACE_SOURCE); }

// One level-0 line of the simplification, with one value.
void TraceProgress(int line, const char* text, const MorLib400::STraceParameter& value) {
    if (Level0Wanted()) MorLib400::STraceMsg(0, SDK_TRACE_SOURCE, line, MorLib400::STraceHelper(text, value));
}

// One line of the rule dump.
void DumpLine(const char* text, const MorLib400::STraceParameter& value = {}) {
    if (Level0Wanted()) MorLib400::STrace(text, value);
}

// ---- reading ----

using RuleFields = StoredRule;

HRESULT GetItem(ISBusinessCalendarDays* days, LONG index, CComPtr<ISBusinessCalendarDay>& day) {
    HRESULT hr = days->get_Item(CComVariant(index), &day);
    if (SUCCEEDED(hr) && !day) hr = E_UNEXPECTED;
    return hr;
}

// ---- rule values ----

CCalendarDay EveryDayRule() { return CCalendarDay(0, 0, 0, 0, 0, 0, 0, 0, 0); }

// The rule's dates and group with another weekday and week condition.
CCalendarDay WithPattern(const CCalendarDay& r, LONG dayOfWeek, LONG weekNumber) {
    return CCalendarDay(r.GetStartDay(), r.GetStartMonth(), r.GetStartYear(), r.GetEndDay(), r.GetEndMonth(),
                        r.GetEndYear(), dayOfWeek, weekNumber, r.GetGroupID());
}

// The rule with another end.
CCalendarDay WithEnd(const CCalendarDay& r, const CCalendarDayBound& end) {
    return CCalendarDay(r.GetStartDay(), r.GetStartMonth(), r.GetStartYear(), end.GetDay(), end.GetMonth(),
                        end.GetYear(), r.GetDayOfWeek(), r.GetWeekNumber(), r.GetGroupID());
}

// Same group and dates; the weekdays of one week condition.
bool SameWeekdayKey(const CCalendarDay& a, const CCalendarDay& b) {
    return a.GetGroupID() == b.GetGroupID() && a.GetStart() == b.GetStart() && a.GetEnd() == b.GetEnd() &&
           a.GetWeekNumber() == b.GetWeekNumber();
}

// Same group and dates; the weeks of one weekday condition.
bool SameWeekKey(const CCalendarDay& a, const CCalendarDay& b) {
    return a.GetGroupID() == b.GetGroupID() && a.GetStart() == b.GetStart() && a.GetEnd() == b.GetEnd() &&
           a.GetDayOfWeek() == b.GetDayOfWeek();
}

// Removes the rules from `from` up to, not including, `to` from the set.
template <class Iterator>
void RemoveRun(Iterator from, const Iterator& to, CalendarDaySet& set) {
    for (; from.IsValid() && from != to; from.Next()) set.Remove(from.Get());
}

// Makes cDays hold the rules of the result again.
void Refresh(CalendarDaySet& cDays, const CalendarDaySet& result) {
    cDays.RemoveAll();
    for (auto it = result.GetIterator(); it.IsValid(); it.Next()) cDays.Insert(it.Get());
}

// ---- round 1: single dates and one-week ranges ----

bool SimplifySingleDates(const CalendarDaySet& cDays, CalendarDaySet& result) {
    bool changed = false;
    for (auto it = cDays.GetIterator(); it.IsValid(); it.Next()) {
        const CCalendarDay z = it.Get();
        if ((z.GetDayOfWeek() == 0 && z.GetWeekNumber() == 0) || z.IsPartial()) continue;
        LONG dayOfWeek = z.GetDayOfWeek();
        LONG weekNumber = z.GetWeekNumber();
        const SDate start = z.GetStart().GetDate();
        const SDate end = z.GetEnd().GetDate();
        if (start == end) {
            // One date: a condition it fulfils says nothing, one it fails leaves no run day.
            if (dayOfWeek != 0) {
                if (dayOfWeek != start.GetDayOfWeek() + 1) {
                    result.Remove(z);
                    changed = true;
                    continue;
                }
                dayOfWeek = 0;
            }
            if (weekNumber != 0) {
                const bool fits = weekNumber == WeekOfMonth(z.GetStartDay()) ||
                                  (weekNumber == 6 &&
                                   IsInLastWeek(z.GetStartYear(), z.GetStartMonth(), z.GetStartDay()));
                if (!fits) {
                    result.Remove(z);
                    changed = true;
                    continue;
                }
                weekNumber = 0;
            }
        } else if (!(end > start + STimeSpan(6, 0, 0, 0, 0)) && weekNumber != 0 &&
                   WeekOfMonth(z.GetStartDay()) == weekNumber && WeekOfMonth(z.GetEndDay()) == weekNumber) {
            // At most seven days, all in that week of the month (a range that crosses into the
            // next month starts in week 4 or 5 and ends in week 1).
            weekNumber = 0;
        }
        if (dayOfWeek != z.GetDayOfWeek() || weekNumber != z.GetWeekNumber()) {
            changed = true;
            result.Remove(z);
            result.Insert(WithPattern(z, dayOfWeek, weekNumber));
        }
    }
    return changed;
}

// ---- round 2: complete weekday runs ----

bool MergeWeekdayRuns(const CalendarDaySet& cDays, CalendarDaySet& result) {
    bool changed = false;
    auto cursor = cDays.GetIterator();
    while (cursor.IsValid()) {
        const CCalendarDay y = cursor.Get();
        if (y.GetDayOfWeek() > 1) {
            cursor.Next();
            continue;
        }
        auto scan = cursor;
        scan.Next();
        bool found = false;
        if (y.GetDayOfWeek() == 0) {
            // Every weekday already: the other weekdays of its key add nothing.
            while (scan.IsValid() && SameWeekdayKey(scan.Get(), y)) {
                scan.Next();
                found = true;
            }
        } else {
            // Weekdays 1 to 7 of one key (ascending in the natural order) make every weekday.
            LONG expected = 1;
            while (scan.IsValid()) {
                const CCalendarDay f = scan.Get();
                if (!SameWeekdayKey(f, y)) break;
                if (f.GetDayOfWeek() == expected + 1 && ++expected == 7) {
                    found = true;
                    scan.Next();
                    break;
                }
                scan.Next();
            }
        }
        if (found) {
            changed = true;
            RemoveRun(cursor, scan, result);
            result.Insert(WithPattern(y, 0, y.GetWeekNumber()));
        }
        cursor = scan;
    }
    return changed;
}

// ---- round 3: complete week runs ----

// Weeks 1 to 4 are days 1 to 28. They are every week of a rule whose days all lie on or before
// the 28th of their month: a fully dated range that starts in February of a common year and ends
// by 28 March of the same year. A range that goes on into a later year has days after the 28th.
bool HasNoDayAfterThe28th(const CCalendarDay& first, const CCalendarDay& other) {
    return !first.IsPartial() && first.GetStartMonth() == 2 && !IsLeapYear(first.GetStartYear()) &&
           other.GetEndYear() == first.GetStartYear() && other.GetEndMonth() <= 3 && other.GetEndDay() <= 28;
}

bool MergeWeekRuns(const QOSortedView<CCalendarDay>& byDates, CalendarDaySet& result) {
    bool changed = false;
    auto cursor = byDates.GetIterator();
    while (cursor.IsValid()) {
        const CCalendarDay x = cursor.Get();
        if (x.GetWeekNumber() > 1) {
            cursor.Next();
            continue;
        }
        auto scan = cursor;
        scan.Next();
        bool found = false;
        if (x.GetWeekNumber() == 0) {
            while (scan.IsValid() && SameWeekKey(scan.Get(), x)) {
                scan.Next();
                found = true;
            }
        } else {
            // Weeks 1 to 5 of one key (ascending in this view) make every week.
            LONG expected = 1;
            while (scan.IsValid()) {
                const CCalendarDay o = scan.Get();
                if (!SameWeekKey(o, x)) break;
                if (o.GetWeekNumber() == expected + 1) {
                    ++expected;
                    if (expected == 5) {
                        found = true;
                        scan.Next();
                        break;
                    }
                    if (expected == 4 && HasNoDayAfterThe28th(x, o)) found = true;
                }
                scan.Next();
            }
        }
        if (found) {
            changed = true;
            RemoveRun(cursor, scan, result);
            result.Insert(WithPattern(x, x.GetDayOfWeek(), 0));
        }
        cursor = scan;
    }
    return changed;
}

// ---- round 4: ranges that join ----

// Whether rule g (same group, weekday and week condition, not starting before the run) joins
// the run that starts with w and reaches `reached`, so that w's start to the later of the two
// ends stands for exactly the days of both.
bool JoinsRun(const CCalendarDay& w, const CCalendarDayBound& reached, const CCalendarDay& g) {
    const CCalendarDayBound gStart = g.GetStart();
    const CCalendarDayBound gEnd = g.GetEnd();
    if (!gStart.IsComparable(reached) || !gEnd.IsComparable(reached) || gStart.IsMoreThanOneDayAfter(reached))
        return false;
    const bool hasYear = w.GetStartYear() != 0;
    const bool hasMonth = w.GetStartMonth() != 0;
    const bool hasDay = w.GetStartDay() != 0;
    // Without a full date each field ranges on its own: months 3-5 of 2007-2008 are two separate
    // spans, so extending their months would add days to the other year. Only rules of a single
    // year (the comparable bounds have pinned g to the year reached) make one span of months or
    // days.
    if (hasYear && (hasMonth || hasDay) && !(hasMonth && hasDay) && w.GetStartYear() != w.GetEndYear())
        return false;
    // Days without a month are the same days of every month: their filled-in dates run from
    // January to December, so the days themselves must meet.
    if (hasDay && !hasMonth && g.GetStartDay() > reached.GetDay() + 1) return false;
    return true;
}

bool MergeRanges(const QOSortedView<CCalendarDay>& byWeekday, CalendarDaySet& result) {
    bool changed = false;
    auto cursor = byWeekday.GetIterator();
    while (cursor.IsValid()) {
        const CCalendarDay w = cursor.Get();
        CCalendarDayBound reached = w.GetEnd();
        bool found = false;
        auto scan = cursor;
        scan.Next();
        while (scan.IsValid()) {
            const CCalendarDay g = scan.Get();
            if (g.GetGroupID() != w.GetGroupID() || g.GetDayOfWeek() != w.GetDayOfWeek() ||
                g.GetWeekNumber() != w.GetWeekNumber())
                break;
            if (!JoinsRun(w, reached, g)) break;
            found = true;
            if (g.GetEnd().IsAfter(reached)) reached = g.GetEnd();
            scan.Next();
        }
        if (found) {
            changed = true;
            RemoveRun(cursor, scan, result);
            result.Insert(WithEnd(w, reached));
        }
        cursor = scan;
    }
    return changed;
}

// ---- round 5: rules inside other rules ----

// Whether c's dates lie within u's.
bool LiesInside(const CCalendarDay& c, const CCalendarDay& u) {
    if (u.GetStartMonth() != 0 || u.GetStartDay() != 0) {
        const CCalendarDayBound cStart = c.GetStart(), cEnd = c.GetEnd();
        const CCalendarDayBound uStart = u.GetStart(), uEnd = u.GetEnd();
        return cStart.IsComparable(uStart) && !cStart.IsBefore(uStart) && cEnd.IsComparable(uEnd) &&
               !cEnd.IsAfter(uEnd);
    }
    if (u.GetStartYear() != 0) return c.GetStartYear() >= u.GetStartYear() && c.GetEndYear() <= u.GetEndYear();
    return true;
}

bool DropRulesInsideOthers(const CalendarDaySet& cDays, CalendarDaySet& result) {
    // Only rules of one group are compared; the natural order keeps each group together.
    std::map<LONG, CalendarDaySet::Iterator> groupStart;
    for (auto it = cDays.GetIterator(); it.IsValid(); it.Next()) groupStart.try_emplace(it.Get().GetGroupID(), it);

    bool changed = false;
    for (auto it = cDays.GetIterator(); it.IsValid(); it.Next()) {
        const CCalendarDay u = it.Get();
        const bool hasWeekday = u.GetDayOfWeek() != 0;
        const bool hasWeek = u.GetWeekNumber() != 0;
        if ((hasWeekday && hasWeek) || !result.Contains(u)) continue;
        for (auto inner = groupStart.at(u.GetGroupID()); inner.IsValid(); inner.Next()) {
            const CCalendarDay c = inner.Get();
            if (c.GetGroupID() != u.GetGroupID()) break;
            if (c == u || !result.Contains(c) || !LiesInside(c, u)) continue;
            const bool covered = (!hasWeekday && !hasWeek) || (hasWeek && c.GetWeekNumber() == u.GetWeekNumber()) ||
                                 (hasWeekday && c.GetDayOfWeek() == u.GetDayOfWeek());
            if (covered) {
                result.Remove(c);
                changed = true;
            }
        }
    }
    return changed;
}

// ---- the whole run ----

// Reads the valid rules of the collection into both sets. A rule whose fields cannot all be read
// fails the reading: counted as 0, an unread field would widen the rule, up to the every-day rule.
HRESULT ReadValidRules(ISBusinessCalendarDays* days, LONG count, CalendarDaySet& cDays, CalendarDaySet& result) {
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISBusinessCalendarDay> day;
        HRESULT hr = GetItem(days, i, day);
        if (FAILED(hr)) return hr;
        RuleFields f;
        hr = ReadStoredRule(day, f);
        if (FAILED(hr)) return hr;
        if (!IsValidDayPattern(f.startDay, f.startMonth, f.startYear, f.endDay, f.endMonth, f.endYear, f.dayOfWeek,
                               f.weekNumber))
            continue;
        const CCalendarDay rule(f.startDay, f.startMonth, f.startYear, f.endDay, f.endMonth, f.endYear, f.dayOfWeek,
                                f.weekNumber, f.groupID);
        cDays.Insert(rule);
        result.Insert(rule);
    }
    return S_OK;
}

HRESULT RunSimplification(ISBusinessCalendarDays* days, bool& rulesMixed) {
    LONG count = 0;
    HRESULT hr = days->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count < 1) return S_OK;

    CalendarDaySet cDays;
    CalendarDaySet result;
    hr = ReadValidRules(days, count, cDays, result);
    if (FAILED(hr)) return hr;

    bool done = false;
    if (result.Contains(EveryDayRule())) return WriteBackIfSingle(days, result, done, rulesMixed);

    if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE) && !(cDays.GetCount() <= static_cast<unsigned>(count)))
        MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, "cDays.GetCount() <= count");
    TraceProgress(__LINE__, "Before simplify, total item: %1", count);

    // Round 1.
    bool changed = SimplifySingleDates(cDays, result);
    hr = WriteBackIfSingle(days, result, done, rulesMixed);
    if (FAILED(hr) || done) return hr;
    if (changed) Refresh(cDays, result);
    TraceProgress(__LINE__, "After 1st round, total items: %1", result.GetCount());

    // Round 2.
    changed = MergeWeekdayRuns(cDays, result);
    hr = WriteBackIfSingle(days, result, done, rulesMixed);
    if (FAILED(hr) || done) return hr;
    if (changed) Refresh(cDays, result);
    TraceProgress(__LINE__, "After 2nd round, total items: %1", result.GetCount());

    // Round 3. While the view lives only the result changes; a view left behind by an early
    // return goes with cDays.
    QOSortedView<CCalendarDay> byDates(cDays, LessByGroupThenDates);
    changed = MergeWeekRuns(byDates, result);
    hr = WriteBackIfSingle(days, result, done, rulesMixed);
    if (FAILED(hr) || done) return hr;
    byDates.Release(cDays);
    if (changed) Refresh(cDays, result);
    TraceProgress(__LINE__, "After 3rd round, total items: %1", result.GetCount());

    // Round 4.
    QOSortedView<CCalendarDay> byWeekday(cDays, LessByGroupThenWeekday);
    changed = MergeRanges(byWeekday, result);
    hr = WriteBackIfSingle(days, result, done, rulesMixed);
    if (FAILED(hr) || done) return hr;
    byWeekday.Release(cDays);
    if (changed) Refresh(cDays, result);
    TraceProgress(__LINE__, "After 4th round, total items: %1", result.GetCount());

    // Round 5.
    DropRulesInsideOthers(cDays, result);
    TraceProgress(__LINE__, "After 5th round, total items: %1", result.GetCount());
    CollapseToEveryDay(result);
    return WriteDaySet(days, result, rulesMixed);
}

}  // namespace

HRESULT SimplifyCalendarDays(ISBusinessCalendarDays* days, bool& rulesMixed) {
    rulesMixed = false;
    if (!days) return E_POINTER;
    try {
        return RunSimplification(days, rulesMixed);
    } catch (const std::bad_alloc&) {
        // Only the in-memory sets allocate; the stored rules are written after the last of them.
        return E_OUTOFMEMORY;
    }
}

void CollapseToEveryDay(CalendarDaySet& set) {
    const CCalendarDay everyDay = EveryDayRule();
    if (!set.Contains(everyDay)) return;
    set.RemoveAll();
    set.Insert(everyDay);
}

HRESULT WriteBackIfSingle(ISBusinessCalendarDays* days, CalendarDaySet& set, bool& done, bool& rulesMixed) {
    done = false;
    CollapseToEveryDay(set);
    if (set.GetCount() > 1) return S_OK;
    done = true;
    return WriteDaySet(days, set, rulesMixed);
}

namespace {

// Deletes items last..first+1, last first. False when a Delete fails.
bool DeleteItemsAfter(ISBusinessCalendarDays* days, LONG first, LONG last) {
    for (LONG k = last; k > first; --k)
        if (FAILED(days->Delete(CComVariant(k)))) return false;
    return true;
}

}  // namespace

HRESULT WriteDaySet(ISBusinessCalendarDays* days, const CalendarDaySet& set, bool& rulesMixed) {
    rulesMixed = false;
    if (!days) return E_POINTER;
    LONG count = 0;
    HRESULT hr = days->get_Count(&count);
    if (FAILED(hr)) return hr;

    // The new rules go after the old items first. Whatever step fails, the collection then holds
    // the old rules, or the new ones and some old ones: the same run days either way.
    LONG added = 0;
    for (auto it = set.GetIterator(); it.IsValid(); it.Next()) {
        const CCalendarDay r = it.Get();
        CComPtr<ISBusinessCalendarDay> day;
        hr = days->Add(r.GetStartDay(), r.GetStartMonth(), r.GetStartYear(), r.GetEndDay(), r.GetEndMonth(),
                       r.GetEndYear(), static_cast<InfoStoreWeekDay>(r.GetDayOfWeek()), r.GetWeekNumber(),
                       r.GetGroupID(), &day);
        if (FAILED(hr)) {
            // Take the new rules back out; the caller sees the report of the failed Add.
            CComPtr<IErrorInfo> info;
            GetErrorInfo(0, &info);
            rulesMixed = !DeleteItemsAfter(days, count, count + added);
            SetErrorInfo(0, info);
            return hr;
        }
        ++added;
    }

    // Then the old items, last first; the new rules move down into their places.
    for (LONG i = count; i >= 1; --i) {
        hr = days->Delete(CComVariant(i));
        if (FAILED(hr)) {
            // Before any old item is gone the new rules can still be taken back out.
            CComPtr<IErrorInfo> info;
            GetErrorInfo(0, &info);
            rulesMixed = i != count || !DeleteItemsAfter(days, count, count + added);
            SetErrorInfo(0, info);
            return hr;
        }
    }
    return S_OK;
}

void DumpDays(ISBusinessCalendarDays* days) {
    if (!days) return;
    LONG count = 0;
    if (FAILED(days->get_Count(&count))) {
        DumpLine("CalendarDays fail get_Counts");
        return;
    }
    if (count < 1) {
        DumpLine("CalendarDays no Day");
        return;
    }
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISBusinessCalendarDay> day;
        if (FAILED(GetItem(days, i, day))) {
            DumpLine("CalendarDays get_Item %1 Fail", i);
            return;
        }
        RuleFields f;
        ReadStoredRule(day, f, FieldFailure::ReadAsZero);  // a field that cannot be read shows as 0
        DumpLine("----- Item %1 ----", i);
        DumpLine("StartDay: %1", f.startDay);
        DumpLine("StartMonth: %1", f.startMonth);
        DumpLine("StartYear: %1", f.startYear);
        DumpLine("EndDay: %1", f.endDay);
        DumpLine("EndMonth: %1", f.endMonth);
        DumpLine("EndYear: %1", f.endYear);
        DumpLine("DayOfWeek: %1", f.dayOfWeek);
        DumpLine("WeekOfMonth: %1", f.weekNumber);
        DumpLine("GroupID: %1", f.groupID);
    }
}

// ---- the Calendar's part ----

HRESULT CCalendar::SimplifyDays(bool& rulesMixed) {
    rulesMixed = false;
    // From the read through the write-back: the write-back deletes the rules it read by position,
    // so a rule another caller added or deleted in between would be lost or kept wrongly.
    CComPtr<ISBusinessCalendarDays> days;
    std::optional<BagPin> pin;
    const HRESULT hr = HoldDays(days, pin);
    if (FAILED(hr)) return hr;
    return SimplifyCalendarDays(days, rulesMixed);
}

STDMETHODIMP CCalendar::PrepareForCommit(LONG Reserved) {
    const VARIANT_BOOL flag = Reserved == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE;
    SDK_TRACE_IN("CCalendar::PrepareForCommit", FormatTraceParam(flag));
    const CComPtr<ISInfoObject> inner = GetInnerInfoObject();
    if (!inner) {
        if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE)) MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, "FALSE");
        return ReportErrorById(E_FAIL, CAL_MSG_NOT_INITIALIZED, IID_ISCalendar);
    }

    // Only a calendar that has its days property is simplified; none is created here.
    CComPtr<IPropBag> properties;
    if (SUCCEEDED(inner->get_Properties(&properties)) && properties) {
        CComPtr<IPropBagProperty> daysProperty;
        if (SUCCEEDED(properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &daysProperty))) {
            bool rulesMixed = false;
            const HRESULT hr = SimplifyDays(rulesMixed);
            // A simplification that failed but left the stored rules as they were changes nothing
            // the commit could trip over. A write-back that could not put them back must stop it.
            if (FAILED(hr) && rulesMixed) SDK_TRACE_RETURN("CCalendar::PrepareForCommit", hr, FormatTraceParam(flag));
        }
    }
    SDK_TRACE_RETURN("CCalendar::PrepareForCommit", S_OK, FormatTraceParam(flag));
}
