// The rewrite of a calendar's rules in simplified form, run before every commit: the valid rules
// are read into ordered sets, five rounds merge and drop rules without changing which days are
// run days, and the result replaces the stored rules.
//
// Free functions over a days collection, so that the Calendar and the tests reach them alike.
// All of them trace (level 0) and assert as the Calendar's own source file.
#pragma once
#include "ISBusinessCalendarDays.h"
#include "ccalendarday.h"
#include "qoset.h"

using CalendarDaySet = MorLib400::QOSet<CCalendarDay>;

// Reads, simplifies and writes back the rules of the collection. The first failure is returned;
// a failure while reading writes nothing. rulesMixed is set when a failed write-back could not
// put the original rules back: the collection then holds the simplified rules and some of the
// original ones (the same run days, but neither rule set on its own).
HRESULT SimplifyCalendarDays(ISBusinessCalendarDays* days, bool& rulesMixed);

// When the set holds the every-day rule (all nine fields 0), it is left holding only that rule.
void CollapseToEveryDay(CalendarDaySet& set);

// Collapses the set to the every-day rule when it holds it; when at most one rule is then left,
// writes the set back (done set) and returns the result of WriteDaySet. S_OK otherwise.
HRESULT WriteBackIfSingle(ISBusinessCalendarDays* days, CalendarDaySet& set, bool& done, bool& rulesMixed);

// Replaces the collection's items by the rules of the set, in set order (a rule with group 0 is
// given a fresh group ID by Add). The new rules are added before the old items are deleted, so
// that at no point a run day is missing; when an Add fails, the rules added so far are deleted
// again and the collection holds its original items. Returns the first failure, else S_OK;
// rulesMixed as for SimplifyCalendarDays.
HRESULT WriteDaySet(ISBusinessCalendarDays* days, const CalendarDaySet& set, bool& rulesMixed);

// Writes every rule of the collection to the trace (level 0), field by field. Diagnostics only.
void DumpDays(ISBusinessCalendarDays* days);
