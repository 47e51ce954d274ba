// Eight threads on one Calendar at once: adds, deletes, run-day and group questions, removals of
// ranges and groups, enumeration of the shared collection and commits; and two Calendars over one
// InfoObject adding at once. Built on its own with ThreadSanitizer as well (CAL_TSAN,
// scripts/tsan.sh). After each round the stored rules must be exactly what the successful calls
// say: nothing lost, nothing deleted that was not asked for, no group ID handed out twice. Readers
// take no lock, and answer as the calendar was before or after each other thread's call: they
// never fail for a rule there all along, nor pass over one, nor name a group that does not cover
// the date.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ComCalendar.h"
#include "bound_calendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "calendarday.h"
#include "calendardays.h"
#include "patience.h"
#include "repository/propbag/memorypropbag.h"
#include "sdkerrors.h"
#include "uvohelper/propnames.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4;
// Rules at the front of the collection that the threads' Delete(1) calls take away, one each.
// Single dates in a year nobody touches, each in a group of its own, so that the commit's
// simplification keeps every one of them and sorts them first (groups 1..kJunk).
constexpr LONG kJunk = kThreads * 2;
constexpr LONG kStableGroup = kJunk + 1;  // one rule that every reader can rely on
constexpr LONG kJunkYear = 1900;
constexpr LONG kStableDay = 1, kStableMonth = 12, kStableYear = 2050;

LONG ThreadYear(int t) { return 2100 + t; }
LONG ThreadGroup(int t, int k) { return 10000 + 100 * t + k; }

// What one thread's successful calls say its year must hold, per group: a set of day numbers
// (month * 100 + day).
struct Expected {
    std::map<LONG, std::set<int>> groups;
    std::vector<std::string> wrongAnswers;  // readers that answered, and answered wrongly
    std::vector<LONG> freshGroups;          // IDs the collection handed out for group 0
    int deletes = 0;                        // successful Delete(1) calls
};

void AddMonthDays(std::set<int>& days, LONG month, LONG first, LONG last) {
    for (LONG d = first; d <= last; ++d) days.insert(int(month * 100 + d));
}

void RunThread(int t, CCalendar* calendar, ISBusinessCalendarDays* days, Expected& out) {
    const LONG year = ThreadYear(t);
    for (int step = 0; step < 2; ++step) {
        const LONG january = ThreadGroup(t, 10 * step + 1);
        const LONG june = ThreadGroup(t, 10 * step + 2);

        CComPtr<ISBusinessCalendarDay> day;
        if (days->Add(1, 1, year, 31, 1, year, InfoStoreEveryDay, 0, january, &day) == S_OK)
            AddMonthDays(out.groups[january], 1, 1, 31);
        day.Release();
        if (days->Add(1, 3, year, 31, 3, year, InfoStoreEveryDay, 0, 0, &day) == S_OK) {
            LONG fresh = 0;
            if (day->get_GroupID(&fresh) == S_OK) {
                out.freshGroups.push_back(fresh);
                AddMonthDays(out.groups[fresh], 3, 1, 31);
            }
        }
        day.Release();
        if (days->Add(1, 6, year, 30, 6, year, InfoStoreEveryDay, 0, june, &day) == S_OK)
            AddMonthDays(out.groups[june], 6, 1, 30);
        day.Release();

        if (days->Delete(CComVariant(LONG(1))) == S_OK) ++out.deletes;

        // Readers beside the other threads' deletes: the stable rule is all that covers its date,
        // and a walk meets it whatever a delete in front of it moves.
        VARIANT_BOOL run = VARIANT_FALSE;
        HRESULT hr = calendar->RunDay(kStableDay, kStableMonth, kStableYear, &run);
        if (FAILED(hr)) out.wrongAnswers.push_back("RunDay failed: " + std::to_string(hr));
        else if (run != VARIANT_TRUE) out.wrongAnswers.push_back("RunDay missed the stable rule");
        CComPtr<ISGroupIDs> ids;
        hr = calendar->get_GroupIDs(kStableDay, kStableMonth, kStableYear, &ids);
        if (hr == S_OK) {
            LONG count = 0, id = 0;
            ids->get_Count(&count);
            if (count != 1 || ids->get_Item(CComVariant(LONG(1)), &id) != S_OK || id != kStableGroup)
                out.wrongAnswers.push_back("GroupIDs of the stable date are not its group alone");
        } else {
            out.wrongAnswers.push_back("GroupIDs failed: " + std::to_string(hr));
        }

        // January loses 10-20; June goes as a group.
        if (calendar->Remove(10, 1, year, 20, 1, year) == S_OK)
            for (int d = 10; d <= 20; ++d)
                for (auto& [group, set] : out.groups) set.erase(100 + d);
        if (calendar->RemoveGroup(june) == S_OK) out.groups.erase(june);

        // The one cursor every caller of the collection shares.
        ISBusinessCalendarDay* next[2] = {nullptr, nullptr};
        LONG got = 0;
        if (SUCCEEDED(days->Next(2, next, &got)))
            for (LONG i = 0; i < got; ++i) next[i]->Release();
        if (t % 2) days->Reset();
        else days->Skip(1);

        // A commit: the simplification, then the stored rules read back.
        calendar->PrepareForCommit(0);
        CComPtr<ISBusinessCalendarDays> view;
        if (days->Clone(&view) == S_OK) {
            LONG count = 0;
            view->get_Count(&count);
            for (LONG i = 1; i <= count; ++i) {
                CComPtr<ISBusinessCalendarDay> stored;
                if (view->get_Item(CComVariant(i), &stored) == S_OK) {
                    LONG group = 0;
                    stored->get_GroupID(&group);
                }
            }
        }
    }
}

// The groups that cover each day of the months a thread writes, and of a month on each side of
// them, as the Calendar answers them.
std::map<LONG, std::set<int>> StoredGroups(ISCalendar* calendar, LONG year) {
    std::map<LONG, std::set<int>> groups;
    static const LONG kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (LONG month : {1, 2, 3, 5, 6, 7})
        for (LONG d = 1; d <= kDaysIn[month - 1]; ++d) {
            CComPtr<ISGroupIDs> ids;
            EXPECT_EQ(calendar->get_GroupIDs(d, month, year, &ids), S_OK);
            if (!ids) continue;
            LONG count = 0;
            ids->get_Count(&count);
            for (LONG i = 1; i <= count; ++i) {
                LONG id = 0;
                ids->get_Item(CComVariant(i), &id);
                groups[id].insert(int(month * 100 + d));
            }
        }
    return groups;
}

TEST(CalendarConcurrency, EightThreadsKeepExactlyTheRulesTheirCallsMade) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
        BoundCalendar bound;
        ASSERT_EQ(bound.Bind(inner), S_OK);
        CComObject<CCalendar>* made = bound.impl;
        CComPtr<ISCalendar>& calendar = bound.calendar;
        CComPtr<ISBusinessCalendarDays>& days = bound.days;

        CComPtr<ISBusinessCalendarDay> day;
        for (LONG g = 1; g <= kJunk; ++g, day.Release())
            ASSERT_EQ(days->Add(g, 1, kJunkYear, g, 1, kJunkYear, InfoStoreEveryDay, 0, g, &day), S_OK);
        ASSERT_EQ(days->Add(kStableDay, kStableMonth, kStableYear, kStableDay, kStableMonth, kStableYear,
                            InfoStoreEveryDay, 0, kStableGroup, &day),
                  S_OK);
        // Fresh group IDs start above the ones taken here.
        for (LONG g = 1; g <= kStableGroup; ++g) {
            LONG id = 0;
            ASSERT_EQ(days->get_NextGroupID(&id), S_OK);
        }

        std::vector<Expected> expected(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(RunThread, t, made, days.p, std::ref(expected[t]));
        for (std::thread& thread : threads) thread.join();

        std::set<LONG> fresh;
        size_t handedOut = 0;
        int deletes = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (const std::string& wrong : expected[t].wrongAnswers) ADD_FAILURE() << "thread " << t << ": " << wrong;
            fresh.insert(expected[t].freshGroups.begin(), expected[t].freshGroups.end());
            handedOut += expected[t].freshGroups.size();
            deletes += expected[t].deletes;

            std::map<LONG, std::set<int>> want = expected[t].groups;
            for (auto it = want.begin(); it != want.end();) it = it->second.empty() ? want.erase(it) : std::next(it);
            EXPECT_EQ(StoredGroups(calendar, ThreadYear(t)), want) << "thread " << t;
        }
        EXPECT_EQ(fresh.size(), handedOut) << "a group ID was handed out twice";
        EXPECT_GT(*fresh.begin(), kStableGroup);

        // Exactly the junk rules the Delete calls took are gone; the stable rule stayed.
        EXPECT_EQ(deletes, kThreads * 2);
        int junkLeft = 0;
        for (LONG g = 1; g <= kJunk; ++g) {
            VARIANT_BOOL run = VARIANT_FALSE;
            ASSERT_EQ(calendar->RunDay(g, 1, kJunkYear, &run), S_OK);
            junkLeft += run == VARIANT_TRUE;
        }
        EXPECT_EQ(junkLeft, kJunk - deletes);
        VARIANT_BOOL stable = VARIANT_FALSE;
        ASSERT_EQ(calendar->RunDay(kStableDay, kStableMonth, kStableYear, &stable), S_OK);
        EXPECT_EQ(stable, VARIANT_TRUE);
    }
}

// Two Calendars over one InfoObject (a Save inside a session makes a second plug-in object over
// the object a query handed out; both are free-threaded), each adding on a thread of its own.
// Fixes: each Calendar's collection serialised its adds on a lock of its own, so the two
// interleaved their appends and the positions they wrote by: empty items (the all-zero rule, a run
// day on every date) and rules written into each other's items. And each collection counted group
// IDs from the value it had read itself, so both handed out the same ones.
TEST(CalendarConcurrency, TwoCalendarsOverOneObjectAddingFromTwoThreads) {
    constexpr int kRounds = 50;
    constexpr int kAdds = 300;
    auto dateOf = [](int t, int i) { return std::make_tuple(LONG(i % 28 + 1), LONG(i / 28 + 1), LONG(2200 + t)); };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
        CComPtr<ISCalendar> calendars[2];
        CComPtr<ISBusinessCalendarDays> days[2];
        for (int c = 0; c < 2; ++c) {
            CComObject<CCalendar>* made = nullptr;
            ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
            calendars[c] = made;
            ASSERT_EQ(made->Initialize(inner, c == 0 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
            ASSERT_EQ(calendars[c]->get_Days(&days[c]), S_OK);
        }

        std::atomic<int> ready{0};
        int failedAdds[2] = {0, 0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                for (int i = 0; i < kAdds; ++i) {
                    const auto [d, m, y] = dateOf(t, i);
                    CComPtr<ISBusinessCalendarDay> day;
                    if (days[t]->Add(d, m, y, d, m, y, InfoStoreEveryDay, 0, 0, &day) != S_OK) ++failedAdds[t];
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failedAdds[0] + failedAdds[1], 0);

        // Every rule is one of the dates added, each date once, each in a group of its own.
        std::set<std::tuple<LONG, LONG, LONG>> dates;
        std::set<LONG> groups;
        LONG count = 0;
        ASSERT_EQ(days[1]->get_Count(&count), S_OK);
        EXPECT_EQ(count, 2 * kAdds);
        int empty = 0;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISBusinessCalendarDay> rule;
            ASSERT_EQ(days[0]->get_Item(CComVariant(i), &rule), S_OK);
            LONG sd = 0, sm = 0, sy = 0, ed = 0, em = 0, ey = 0, group = 0;
            for (const auto& [get, value] : {std::make_pair(&ISBusinessCalendarDay::get_StartDay, &sd),
                                             std::make_pair(&ISBusinessCalendarDay::get_StartMonth, &sm),
                                             std::make_pair(&ISBusinessCalendarDay::get_StartYear, &sy),
                                             std::make_pair(&ISBusinessCalendarDay::get_EndDay, &ed),
                                             std::make_pair(&ISBusinessCalendarDay::get_EndMonth, &em),
                                             std::make_pair(&ISBusinessCalendarDay::get_EndYear, &ey),
                                             std::make_pair(&ISBusinessCalendarDay::get_GroupID, &group)})
                EXPECT_EQ((rule->*get)(value), S_OK);
            if (sd == 0 && sm == 0 && sy == 0) ++empty;
            EXPECT_TRUE(sd == ed && sm == em && sy == ey) << "rule " << i;
            dates.insert(std::make_tuple(sd, sm, sy));
            groups.insert(group);
        }
        EXPECT_EQ(empty, 0);
        EXPECT_EQ(dates.size(), size_t(2 * kAdds));
        EXPECT_EQ(groups.size(), size_t(2 * kAdds)) << "a group ID was handed out twice";
        for (const CComPtr<ISCalendar>& calendar : calendars) {
            VARIANT_BOOL run = VARIANT_TRUE;
            ASSERT_EQ(calendar->RunDay(1, 1, 1990, &run), S_OK);
            EXPECT_EQ(run, VARIANT_FALSE) << "a date no rule covers";
        }
        if (HasFailure()) break;
    }
}

// Eight readers beside one adder: RunDay, GroupIDs, GroupDescriptions and MoreThanOneDay on one
// Calendar, or each reader on a Calendar of its own over the one object, while another thread adds
// rules one by one. Each answer must be the one before or the one after each add: an add finished
// before the call began is seen, an add not begun when the call ended is not, and a rule is never
// met half written (an item whose fields are still being written reads as a run day on every day).
struct ReadersSetup {
    const char* name;
    bool calendarPerReader;
};

// Added rule k: a single date in 2300 (even k) or two days from it (odd k), in group 20000 + k;
// each starts on an odd day, so that no two cover the same date.
constexpr int kAddedRules = 120;
constexpr LONG kAddedYear = 2300;
constexpr LONG kBaseRules = 60;  // single dates in 2299, groups 1..kBaseRules
LONG AddedDay(int k) { return LONG(k % 14) * 2 + 1; }
LONG AddedMonth(int k) { return LONG(k / 14) + 1; }
LONG AddedGroup(int k) { return 20000 + k; }

void ReadBesideAnAdder(const ReadersSetup& setup) {
    CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
    std::vector<CComPtr<ISCalendar>> calendars;
    for (int c = 0; c < (setup.calendarPerReader ? kThreads + 1 : 1); ++c) {
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        calendars.emplace_back(made);
        ASSERT_EQ(made->Initialize(inner, c == 0 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    CComPtr<ISBusinessCalendarDays> days;
    ASSERT_EQ(calendars[0]->get_Days(&days), S_OK);
    for (LONG g = 1; g <= kBaseRules; ++g) {
        CComPtr<ISBusinessCalendarDay> day;
        const LONG d = g % 28 + 1, m = g / 28 + 1;
        ASSERT_EQ(days->Add(d, m, kAddedYear - 1, d, m, kAddedYear - 1, InfoStoreEveryDay, 0, g, &day), S_OK);
    }

    std::atomic<int> added{0};  // adds finished, in order
    std::atomic<int> readersStarted{0};
    std::atomic<bool> adderDone{false};
    std::vector<std::vector<std::string>> wrong(kThreads);
    std::vector<long> answers(kThreads, 0);

    auto reader = [&](int t) {
        ISCalendar* calendar = calendars[setup.calendarPerReader ? t + 1 : 0];
        ++readersStarted;
        auto fail = [&](const std::string& what) {
            if (wrong[t].size() < 5) wrong[t].push_back(what);
        };
        // Reads until the adder is done, and one more round after it.
        for (int k = t, lastRound = 0; lastRound < 2; k = (k + 7) % kAddedRules) {
            if (adderDone.load()) ++lastRound;
            const int before = added.load();
            VARIANT_BOOL run = VARIANT_FALSE;
            const HRESULT runHr = calendar->RunDay(AddedDay(k), AddedMonth(k), kAddedYear, &run);
            CComPtr<ISGroupIDs> ids;
            const HRESULT idsHr = calendar->get_GroupIDs(AddedDay(k), AddedMonth(k), kAddedYear, &ids);
            CComPtr<ISGroupDescriptions> texts;
            const HRESULT textsHr = calendar->get_GroupDescriptions(AddedGroup(k), &texts);
            VARIANT_BOOL more = VARIANT_FALSE;
            const HRESULT moreHr = calendar->MoreThanOneDay(AddedGroup(k), &more);
            VARIANT_BOOL empty = VARIANT_TRUE;  // a date no rule covers, unless a rule is met half made
            const HRESULT emptyHr = calendar->RunDay(1, 1, 1899, &empty);
            VARIANT_BOOL base = VARIANT_FALSE;  // a date of the rules there from the start
            const LONG g = k % kBaseRules + 1;
            const HRESULT baseHr = calendar->RunDay(g % 28 + 1, g / 28 + 1, kAddedYear - 1, &base);
            const int after = added.load();
            ++answers[t];
            const std::string at = " (rule " + std::to_string(k) + ", adds " + std::to_string(before) + ".." +
                                   std::to_string(after) + ")";
            if (runHr != S_OK || idsHr != S_OK || textsHr != S_OK || moreHr != S_OK || emptyHr != S_OK ||
                baseHr != S_OK) {
                fail("a reader failed" + at);
                continue;
            }
            if (empty != VARIANT_FALSE) fail("RunDay met a rule that covers every day" + at);
            if (base != VARIANT_TRUE) fail("RunDay missed a rule there from the start" + at);
            LONG idCount = 0, id = 0, textCount = 0;
            ids->get_Count(&idCount);
            if (idCount == 1) ids->get_Item(CComVariant(LONG(1)), &id);
            texts->get_Count(&textCount);
            const bool seen = run == VARIANT_TRUE;
            // The date's groups are none or the rule's own; whichever each call met (an add may
            // come between two calls), an add finished before the calls is seen, and one not begun
            // when they ended is not.
            if (idCount > 1 || (idCount == 1 && id != AddedGroup(k))) fail("GroupIDs name another group" + at);
            if (k < before && (!seen || idCount != 1)) fail("an add finished before the call is not seen" + at);
            if (k > after && (seen || idCount != 0)) fail("an add not begun is seen" + at);
            // The rule's own answers, seen or not in these calls (a later call may see it).
            if (k < before) {
                if (textCount != 1) fail("GroupDescriptions of an added rule are not one text" + at);
                if ((more == VARIANT_TRUE) != (k % 2 == 1)) fail("MoreThanOneDay is wrong" + at);
            } else if (textCount > 1) {
                fail("GroupDescriptions give more than the rule" + at);
            }
            if (k > after && (textCount != 0 || more != VARIANT_FALSE)) fail("an add not begun is described" + at);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(reader, t);
    std::thread adder([&] {
        while (readersStarted.load() < kThreads) std::this_thread::yield();
        ISCalendar* calendar = calendars[0];
        CComPtr<ISBusinessCalendarDays> own;
        if (calendar->get_Days(&own) != S_OK) return;
        for (int k = 0; k < kAddedRules; ++k) {
            CComPtr<ISBusinessCalendarDay> day;
            const LONG d = AddedDay(k), m = AddedMonth(k), last = d + (k % 2);
            EXPECT_EQ(own->Add(d, m, kAddedYear, last, m, kAddedYear, InfoStoreEveryDay, 0, AddedGroup(k), &day), S_OK);
            added.store(k + 1);
        }
        adderDone.store(true);
    });
    adder.join();
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(added.load(), kAddedRules);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_GT(answers[t], 0) << "reader " << t;
        for (const std::string& what : wrong[t]) ADD_FAILURE() << "reader " << t << ": " << what;
    }
}

TEST(CalendarConcurrency, EightReadersBesideAnAdderSeeEachAddWholeOrNot) {
    for (const ReadersSetup& setup : {ReadersSetup{"one Calendar", false}, ReadersSetup{"a Calendar per reader", true}}) {
        SCOPED_TRACE(setup.name);
        ReadBesideAnAdder(setup);
    }
}

// The same readers while the adder adds a rule and deletes it again, over and over, so that the
// collection stays short and every walk reaches the rule being added: a date no rule covers must
// never read as a run day (an added item whose fields are not all written yet reads as a rule of
// every day), and its groups are always none. The readers take no lock, and no walk fails: one
// that counted the rule still reads it after the delete.
TEST(CalendarConcurrency, EightReadersNeverMeetARuleHalfAdded) {
    constexpr int kChurn = 400;
    CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(inner), S_OK);
    CComPtr<ISCalendar>& calendar = bound.calendar;
    CComPtr<ISBusinessCalendarDays>& days = bound.days;

    std::atomic<int> readersStarted{0};
    std::atomic<bool> adderDone{false};
    std::atomic<int> wrong{0};
    std::atomic<long> answers{0};
    std::atomic<long> walksCutShort{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++readersStarted;
            while (!adderDone.load()) {
                VARIANT_BOOL run = VARIANT_FALSE;
                HRESULT hr = calendar->RunDay(1, 1, 1899, &run);
                if (FAILED(hr))
                    ++walksCutShort;
                else if (run != VARIANT_FALSE)
                    ++wrong;
                CComPtr<ISGroupIDs> ids;
                LONG count = 0;
                hr = calendar->get_GroupIDs(1, 1, 1899, &ids);
                if (FAILED(hr))
                    ++walksCutShort;
                else if (ids->get_Count(&count) != S_OK || count != 0)
                    ++wrong;
                ++answers;
            }
        });
    while (readersStarted.load() < kThreads) std::this_thread::yield();
    for (int i = 0; i < kChurn; ++i) {
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->Add(1, 6, 2300, 30, 6, 2300, InfoStoreEveryDay, 0, 7, &day), S_OK);
        ASSERT_EQ(days->Delete(CComVariant(LONG(1))), S_OK);
    }
    adderDone.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << answers.load() << " answers";
    EXPECT_EQ(walksCutShort.load(), 0) << "walks failed, of " << answers.load();
}

// The readers take no lock: while an adder holds the days bag's lock with a rule appended and
// nothing of it written yet, RunDay, GroupIDs, GroupDescriptions, MoreThanOneDay and the days'
// count answer from another thread at once (they would wait for the adder if they took the lock),
// and without that rule: the empty item, which reads as a rule of every day, is seen by the adder
// alone. Once the adder lets go, everyone sees it.
TEST(CalendarConcurrency, ReadersAnswerBesideAnAddInProgressWithoutItsRule) {
    CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(inner), S_OK);
    CComPtr<ISCalendar>& calendar = bound.calendar;
    CComPtr<ISBusinessCalendarDays>& days = bound.days;
    CComPtr<ISBusinessCalendarDay> first;
    ASSERT_EQ(days->Add(2, 1, 2299, 2, 1, 2299, InfoStoreEveryDay, 0, 5, &first), S_OK);

    CComPtr<IPropBagProperty> property;
    ASSERT_EQ(inner->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property), S_OK);
    CComPtr<IPropBag> daysBag;
    ASSERT_EQ(property->get_NestedBag(&daysBag), S_OK);
    CComQIPtr<IBagCollection> items(daysBag);
    ASSERT_TRUE(items);
    const std::shared_ptr<BagLock> lock = BagLockOf(daysBag);
    ASSERT_TRUE(lock);

    // What another thread reads: the date no rule covers, the first rule's date, and the count.
    struct Answers {
        HRESULT hr = E_FAIL;
        bool emptyDateRuns = true, firstDateRuns = false, groupZeroSpans = true;
        LONG emptyDateGroups = -1, groupZeroTexts = -1, count = -1;
    };
    auto readFromAnotherThread = [&] {
        Answers a;
        std::thread([&] {
            VARIANT_BOOL run = VARIANT_TRUE, first = VARIANT_FALSE, spans = VARIANT_TRUE;
            CComPtr<ISGroupIDs> ids;
            CComPtr<ISGroupDescriptions> texts;
            a.hr = calendar->RunDay(1, 1, 1899, &run);
            if (SUCCEEDED(a.hr)) a.hr = calendar->RunDay(2, 1, 2299, &first);
            if (SUCCEEDED(a.hr)) a.hr = calendar->get_GroupIDs(1, 1, 1899, &ids);
            if (SUCCEEDED(a.hr)) a.hr = ids->get_Count(&a.emptyDateGroups);
            if (SUCCEEDED(a.hr)) a.hr = calendar->get_GroupDescriptions(0, &texts);
            if (SUCCEEDED(a.hr)) a.hr = texts->get_Count(&a.groupZeroTexts);
            if (SUCCEEDED(a.hr)) a.hr = calendar->MoreThanOneDay(0, &spans);
            if (SUCCEEDED(a.hr)) a.hr = days->get_Count(&a.count);
            a.emptyDateRuns = run == VARIANT_TRUE;
            a.firstDateRuns = first == VARIANT_TRUE;
            a.groupZeroSpans = spans == VARIANT_TRUE;
        }).join();
        return a;
    };

    lock->Lock(daysBag);
    CComPtr<IPropBag> added;
    HRESULT hr = items->Add(&added);
    const Answers during = readFromAnotherThread();
    LONG ownCount = 0;
    const HRESULT ownHr = days->get_Count(&ownCount);
    lock->Unlock();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ownHr, S_OK);
    EXPECT_EQ(ownCount, 2) << "the adder sees what it added";
    ASSERT_EQ(during.hr, S_OK);
    EXPECT_FALSE(during.emptyDateRuns);
    EXPECT_TRUE(during.firstDateRuns);
    EXPECT_EQ(during.emptyDateGroups, 0);
    EXPECT_EQ(during.groupZeroTexts, 0);
    EXPECT_FALSE(during.groupZeroSpans);
    EXPECT_EQ(during.count, 1);

    // Let go of with nothing written, the item is a rule of every day, of group 0, for everyone.
    const Answers after = readFromAnotherThread();
    ASSERT_EQ(after.hr, S_OK);
    EXPECT_TRUE(after.emptyDateRuns);
    EXPECT_EQ(after.emptyDateGroups, 1);
    EXPECT_EQ(after.count, 2);
    ASSERT_EQ(days->Delete(CComVariant(LONG(2))), S_OK);
    const Answers deleted = readFromAnotherThread();
    ASSERT_EQ(deleted.hr, S_OK);
    EXPECT_FALSE(deleted.emptyDateRuns);
    EXPECT_EQ(deleted.count, 1);
}

// One rule's fields from eight threads at once: half read them through day objects (get_Item, then
// get_Value, nothing kept), half ask the bag for each field's property, read it and now and then
// write back what they read, while the main thread rewrites the fields through a day object of its
// own and, turn by turn, holds some fields' properties, until every thread has done a good number of
// rounds beside it. A loaded rule's numbers are lent as properties: while the main thread holds one,
// every thread that asks for that field gets that same object; every read answers one of the
// values written, never anything else; and once all let go, no property is left.
TEST(CalendarConcurrency, EightThreadsOnOneRulesFieldsShareItsPropertiesAndSeeWholeValues) {
    constexpr int kRewrites = 300;
    constexpr int kRoundsBeside = 50;  // rounds of each thread while the fields are being rewritten
    const OLECHAR* const names[] = {WP_QO_DATES_START_DAY_W, WP_QO_DATES_START_MONTH_W, WP_QO_DATES_END_DAY_W,
                                    WP_QO_DATES_END_MONTH_W, WP_QO_GROUP_ID_W};
    constexpr int kNames = int(std::size(names));
    const long propertiesBefore = repository::MemoryPropBagProperty::LiveCount();
    CComPtr<repository::MemoryPropBag> rule = repository::MemoryPropBag::Create();
    for (const OLECHAR* name : names) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = 1;
        ASSERT_EQ(rule->AddTaken(name, value, 0), S_OK);
    }
    auto dayOf = [&](CComPtr<ISBusinessCalendarDay>& day) {
        CComObject<CCOMBusinessCalendarDay>* made = nullptr;
        ASSERT_EQ(CComObject<CCOMBusinessCalendarDay>::CreateInstance(&made), S_OK);
        day = made;
        CComVariant item(static_cast<IDispatch*>(static_cast<IPropBag*>(rule.p)));
        ASSERT_EQ(made->InitFromBag(item, 1033), S_OK);
    };

    // The main thread's hold on a field: the property, and a turn that is odd while it is held.
    struct Pin {
        std::atomic<IPropBagProperty*> property{nullptr};
        std::atomic<unsigned> turn{0};
    };
    std::vector<Pin> pins(kNames);
    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    std::vector<std::atomic<int>> rounds(kThreads);
    std::vector<std::atomic<int>> sharedSeen(kThreads);
    std::vector<std::vector<std::string>> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CComPtr<ISBusinessCalendarDay> day;
            if (t % 2 == 0) dayOf(day);
            ++started;
            // Each thread reads at least once after the last rewrite.
            for (bool last = false; !last; ++rounds[size_t(t)]) {
                last = done.load();
                if (day) {
                    LONG startDay = 0, endMonth = 0, group = 0;
                    if (day->get_StartDay(&startDay) != S_OK || day->get_EndMonth(&endMonth) != S_OK ||
                        day->get_GroupID(&group) != S_OK)
                        wrong[size_t(t)].push_back("a field could not be read");
                    for (LONG v : {startDay, endMonth, group})
                        if (v != 1 && v != 2) wrong[size_t(t)].push_back("read " + std::to_string(v));
                    continue;
                }
                for (int n = 0; n < kNames; ++n) {
                    Pin& pin = pins[size_t(n)];
                    const unsigned turn = pin.turn.load();
                    IPropBagProperty* const pinned = pin.property.load();
                    CComPtr<IPropBagProperty> property;
                    if (rule->get_Item(CComVariant(names[n]), &property) != S_OK) {
                        wrong[size_t(t)].push_back("a property was not handed out");
                        continue;
                    }
                    // Held by the main thread all along: the same object.
                    if (turn % 2 == 1 && pin.turn.load() == turn) {
                        if (property.p != pinned) wrong[size_t(t)].push_back("two objects for one field");
                        ++sharedSeen[size_t(t)];
                    }
                    CComVariant value;
                    if (property->get_Value(&value) != S_OK || value.vt != VT_I4 || (value.lVal != 1 && value.lVal != 2)) {
                        wrong[size_t(t)].push_back("a property's value was not 1 or 2");
                        continue;
                    }
                    if ((rounds[size_t(t)].load() + n) % 5 == 0 && property->put_Value(value) != S_OK)
                        wrong[size_t(t)].push_back("a value could not be written back");
                }
            }
        });
    while (started.load() < kThreads) std::this_thread::yield();
    CComPtr<ISBusinessCalendarDay> writer;
    dayOf(writer);
    auto allBeside = [&] {
        for (int t = 0; t < kThreads; ++t)
            if (rounds[size_t(t)].load() < kRoundsBeside || (t % 2 == 1 && sharedSeen[size_t(t)].load() == 0))
                return false;
        return true;
    };
    std::vector<CComPtr<IPropBagProperty>> held(kNames);
    for (int i = 0; i < kRewrites || !allBeside(); ++i) {
        const LONG v = 1 + i % 2;
        ASSERT_EQ(writer->put_StartDay(v), S_OK);
        ASSERT_EQ(writer->put_EndMonth(v), S_OK);
        ASSERT_EQ(writer->put_GroupID(v), S_OK);
        // Every few rewrites one field changes hands: held from now on, or let go.
        const int n = i / 4 % kNames;
        if (i % 4 != 0) continue;
        Pin& pin = pins[size_t(n)];
        if (!held[size_t(n)]) {
            ASSERT_EQ(rule->get_Item(CComVariant(names[n]), &held[size_t(n)]), S_OK);
            pin.property.store(held[size_t(n)].p);
            ++pin.turn;
        } else {
            ++pin.turn;
            pin.property.store(nullptr);
            held[size_t(n)].Release();
        }
    }
    done.store(true);
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& what : wrong[size_t(t)]) ADD_FAILURE() << "thread " << t << ": " << what;
    held.clear();
    EXPECT_EQ(repository::MemoryPropBagProperty::LiveCount(), propertiesBefore);
    // The values went back to the rule's places, whole.
    for (int n = 0; n < kNames; ++n) {
        CComPtr<IPropBagProperty> property;
        ASSERT_EQ(rule->get_Item(CComVariant(names[n]), &property), S_OK);
        CComVariant value;
        ASSERT_EQ(property->get_Value(&value), S_OK);
        EXPECT_TRUE(value.vt == VT_I4 && (value.lVal == 1 || value.lVal == 2)) << n;
    }
}


// Readers beside each kind of writer call, on a calendar of a few thousand rules: RunDay, GroupIDs,
// GroupDescriptions, MoreThanOneDay, the days' count and an enumeration of them, over dates no
// writer changes (single days 15 and 20 June 2030 in group 500, the Tuesdays of July 2030 in group
// 501, 1 June 2027 of a rule over all of 2027; the writers work on rules of other years and groups,
// or cut March out of the 2027 rule and put it back). Before and after each call those
// answers are the same, so every answer must be exactly that one, and no reader may fail: a walk
// that met half a Remove, half a simplification or a delete moving the rules under it would miss a
// rule or meet a rule half written. The writer makes its next call only once every reader has
// answered again since its last one, so each call has readers beside it.
#if defined(__SANITIZE_THREAD__)
constexpr LONG kFillerRules = 300;  // the ThreadSanitizer build walks ten times slower
#else
constexpr LONG kFillerRules = 2000;
#endif
constexpr int kReaders = 4;

// Filler rule f: a single date in 2040 and after, in a group of its own.
void AddFiller(ISBusinessCalendarDays* days, LONG f, LONG yearBase = 2040) {
    CComPtr<ISBusinessCalendarDay> day;
    const LONG d = f % 28 + 1, m = f / 28 % 12 + 1, y = yearBase + f / 336;
    EXPECT_EQ(days->Add(d, m, y, d, m, y, InfoStoreEveryDay, 0, 1000 + f % 20000, &day), S_OK);
}

// Half the fillers, the readers' rules, the other half.
void FillRules(ISBusinessCalendarDays* days) {
    for (LONG f = 0; f < kFillerRules / 2; ++f) AddFiller(days, f);
    CComPtr<ISBusinessCalendarDay> day;
    EXPECT_EQ(days->Add(15, 6, 2030, 15, 6, 2030, InfoStoreEveryDay, 0, 500, &day), S_OK);
    day.Release();
    EXPECT_EQ(days->Add(20, 6, 2030, 20, 6, 2030, InfoStoreEveryDay, 0, 500, &day), S_OK);
    day.Release();
    EXPECT_EQ(days->Add(1, 7, 2030, 31, 7, 2030, InfoStoreTuesday, 0, 501, &day), S_OK);
    day.Release();
    EXPECT_EQ(days->Add(1, 1, 2027, 31, 12, 2027, InfoStoreEveryDay, 0, 502, &day), S_OK);
    for (LONG f = kFillerRules / 2; f < kFillerRules; ++f) AddFiller(days, f);
}

// What the readers answer about their dates and groups.
struct ReaderAnswers {
    std::vector<bool> runs;               // RunDay of each date in kReadDates
    std::vector<std::vector<LONG>> ids;   // GroupIDs of 15 June and 9 July 2030
    LONG texts500 = -1;                   // GroupDescriptions(500)'s count
    bool more500 = false, more501 = false;
    LONG enumerated500 = -1, enumerated501 = -1;  // rules of each group an enumeration meets (-1: not enumerated)

    bool operator==(const ReaderAnswers& o) const {
        return runs == o.runs && ids == o.ids && texts500 == o.texts500 && more500 == o.more500 &&
               more501 == o.more501 && (enumerated500 < 0 || o.enumerated500 < 0 ||
                                        (enumerated500 == o.enumerated500 && enumerated501 == o.enumerated501));
    }
};
// Whether each call's answer (each date's run day, each date's groups, ...) is the one of `x` or
// of `y`: calls made one after another may meet a change between them, each call none within.
bool EachCallAsOneOf(const ReaderAnswers& a, const ReaderAnswers& x, const ReaderAnswers& y) {
    for (size_t i = 0; i < a.runs.size(); ++i)
        if (a.runs[i] != x.runs[i] && a.runs[i] != y.runs[i]) return false;
    for (size_t i = 0; i < a.ids.size(); ++i)
        if (a.ids[i] != x.ids[i] && a.ids[i] != y.ids[i]) return false;
    const auto pair = [](const ReaderAnswers& r) { return std::make_pair(r.enumerated500, r.enumerated501); };
    return (a.texts500 == x.texts500 || a.texts500 == y.texts500) &&
           (a.more500 == x.more500 || a.more500 == y.more500) && (a.more501 == x.more501 || a.more501 == y.more501) &&
           (a.enumerated500 < 0 || pair(a) == pair(x) || pair(a) == pair(y));
}

const std::tuple<LONG, LONG, LONG> kReadDates[] = {{15, 6, 2030}, {20, 6, 2030}, {16, 6, 2030},
                                                   {9, 7, 2030},  {30, 7, 2030}, {10, 7, 2030}, {1, 6, 2027}};

std::string Describe(const ReaderAnswers& a) {
    std::string text = "runs";
    for (bool run : a.runs) text += run ? " 1" : " 0";
    for (const auto& ids : a.ids) {
        text += ", ids";
        for (LONG id : ids) text += " " + std::to_string(id);
    }
    return text + ", texts " + std::to_string(a.texts500) + ", more " + std::to_string(a.more500) +
           std::to_string(a.more501) + ", enumerated " + std::to_string(a.enumerated500) + "/" +
           std::to_string(a.enumerated501);
}

// The answers, or the first failure.
HRESULT ReadAnswers(ISCalendar* calendar, ISBusinessCalendarDays* days, bool enumerate, ReaderAnswers& a) {
    a = ReaderAnswers();
    for (const auto& [d, m, y] : kReadDates) {
        VARIANT_BOOL run = VARIANT_FALSE;
        if (HRESULT hr = calendar->RunDay(d, m, y, &run); FAILED(hr)) return hr;
        a.runs.push_back(run == VARIANT_TRUE);
    }
    for (const auto& [d, m, y] : {std::make_tuple(15, 6, 2030), std::make_tuple(9, 7, 2030)}) {
        CComPtr<ISGroupIDs> ids;
        if (HRESULT hr = calendar->get_GroupIDs(d, m, y, &ids); FAILED(hr)) return hr;
        LONG count = 0;
        if (HRESULT hr = ids->get_Count(&count); FAILED(hr)) return hr;
        std::vector<LONG> list;
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            if (HRESULT hr = ids->get_Item(CComVariant(i), &id); FAILED(hr)) return hr;
            list.push_back(id);
        }
        a.ids.push_back(list);
    }
    CComPtr<ISGroupDescriptions> texts;
    if (HRESULT hr = calendar->get_GroupDescriptions(500, &texts); FAILED(hr)) return hr;
    if (HRESULT hr = texts->get_Count(&a.texts500); FAILED(hr)) return hr;
    VARIANT_BOOL more = VARIANT_FALSE;
    if (HRESULT hr = calendar->MoreThanOneDay(500, &more); FAILED(hr)) return hr;
    a.more500 = more == VARIANT_TRUE;
    if (HRESULT hr = calendar->MoreThanOneDay(501, &more); FAILED(hr)) return hr;
    a.more501 = more == VARIANT_TRUE;
    if (!enumerate) return S_OK;
    // The days' count, then an enumerator over them, each rule's group read through it.
    LONG count = -1;
    if (HRESULT hr = days->get_Count(&count); FAILED(hr)) return hr;
    CComPtr<IUnknown> unknown;
    if (HRESULT hr = days->_NewEnum(&unknown); FAILED(hr)) return hr;
    CComQIPtr<IEnumVARIANT> items(unknown);
    if (!items) return E_NOINTERFACE;
    a.enumerated500 = a.enumerated501 = 0;
    for (;;) {
        CComVariant item;
        ULONG got = 0;
        if (items->Next(1, &item, &got) != S_OK || got == 0) break;
        CComQIPtr<ISBusinessCalendarDay> day(item.pdispVal);
        LONG group = 0;
        if (!day) return E_NOINTERFACE;
        if (HRESULT hr = day->get_GroupID(&group); FAILED(hr)) return hr;
        a.enumerated500 += group == 500;
        a.enumerated501 += group == 501;
    }
    return S_OK;
}

struct WriterScene {
    CCalendar* impl;
    ISCalendar* calendar;
    ISBusinessCalendarDays* days;
    IPropBag* daysBag;
    IBagCollection* items;
};

struct WriterCase {
    const char* name;
    int calls;
    // The writer's i-th call (or calls: a delete and an add keep the rules as many).
    std::function<void(WriterScene&, int)> call;
    // The writer empties the calendar: each call may answer as the empty one does too (and the
    // calls of one round may meet the change between them).
    bool emptyBetween = false;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class ReadersBesideAWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ReadersBesideAWriter, AnswerAsBeforeOrAfterEachCallAndNeverFail) {
    const WriterCase& c = GetParam();
    CComPtr<FakeInfoObject> inner = FakeInfoObject::Create();
    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(inner), S_OK);
    CComObject<CCalendar>* made = bound.impl;
    CComPtr<ISCalendar>& calendar = bound.calendar;
    CComPtr<ISBusinessCalendarDays>& days = bound.days;
    FillRules(days);
    ASSERT_FALSE(HasFailure());
    CComPtr<IPropBagProperty> property;
    ASSERT_EQ(inner->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property), S_OK);
    CComPtr<IPropBag> daysBag;
    ASSERT_EQ(property->get_NestedBag(&daysBag), S_OK);
    CComQIPtr<IBagCollection> items(daysBag);
    ASSERT_TRUE(items);
    WriterScene scene{made, calendar, days, daysBag, items};

    ReaderAnswers whole, empty;
    ASSERT_EQ(ReadAnswers(calendar, days, true, whole), S_OK);
    EXPECT_EQ(Describe(whole), "runs 1 1 0 1 1 0 1, ids 500, ids 501, texts 2, more 11, enumerated 2/1");
    empty.runs.assign(std::size(kReadDates), false);
    empty.ids.assign(2, {});
    empty.texts500 = 0;
    empty.enumerated500 = empty.enumerated501 = 0;

    std::atomic<bool> writerDone{false};
    std::vector<std::atomic<long>> answered(kReaders);
    std::vector<std::vector<std::string>> wrong(kReaders);
    std::vector<long> failures(kReaders, 0), wrongCount(kReaders, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&, t] {
            // Each reader answers at least once after the writer's last call.
            for (bool last = false; !last; ++answered[size_t(t)]) {
                last = writerDone.load();
                ReaderAnswers a;
                const bool enumerate = t == 0;
                const HRESULT hr = ReadAnswers(calendar, days, enumerate, a);
                if (FAILED(hr)) {
                    if (++failures[size_t(t)] <= 3) wrong[size_t(t)].push_back("failed: " + std::to_string(hr));
                    continue;
                }
                if (!enumerate) a.enumerated500 = a.enumerated501 = -1;
                if (a == whole || (c.emptyBetween && EachCallAsOneOf(a, whole, empty))) continue;
                if (++wrongCount[size_t(t)] <= 3) wrong[size_t(t)].push_back("answered " + Describe(a));
            }
        });
    std::vector<long> seen(kReaders, 0);
    for (int i = 0; i < c.calls; ++i) {
        // Every reader has answered again since the last call.
        ASSERT_TRUE(WaitUntil([&] {
            for (int t = 0; t < kReaders; ++t)
                if (answered[size_t(t)].load() <= seen[size_t(t)]) return false;
            return true;
        }));
        for (int t = 0; t < kReaders; ++t) seen[size_t(t)] = answered[size_t(t)].load();
        c.call(scene, i);
    }
    writerDone.store(true);
    for (std::thread& reader : readers) reader.join();
    for (int t = 0; t < kReaders; ++t) {
        EXPECT_EQ(failures[size_t(t)], 0) << "reader " << t << " of " << answered[size_t(t)].load();
        EXPECT_EQ(wrongCount[size_t(t)], 0) << "reader " << t << " of " << answered[size_t(t)].load();
        for (const std::string& what : wrong[size_t(t)]) ADD_FAILURE() << "reader " << t << ": " << what;
    }
    ReaderAnswers after;
    ASSERT_EQ(ReadAnswers(calendar, days, true, after), S_OK);
    EXPECT_EQ(Describe(after), Describe(whole));
}

const WriterCase kWriterCases[] = {
    {"Add", 8, [](WriterScene& s, int i) { AddFiller(s.days, i, 2060); }},
    {"DeleteOfTheFirstAndAddAtTheBack", 8,
     [](WriterScene& s, int i) {
         EXPECT_EQ(s.days->Delete(CComVariant(LONG(1))), S_OK);
         AddFiller(s.days, i, 2070);
     }},
    {"RemoveThatCutsARule", 6,
     [](WriterScene& s, int) {
         CComPtr<ISBusinessCalendarDay> day;
         EXPECT_EQ(s.days->Add(1, 1, 2031, 31, 1, 2031, InfoStoreEveryDay, 0, 600, &day), S_OK);
         EXPECT_EQ(s.calendar->Remove(10, 1, 2031, 20, 1, 2031), S_OK);
     }},
    {"RemoveGroup", 6,
     [](WriterScene& s, int) {
         CComPtr<ISBusinessCalendarDay> day;
         EXPECT_EQ(s.days->Add(3, 2, 2032, 9, 2, 2032, InfoStoreEveryDay, 0, 601, &day), S_OK);
         day.Release();
         EXPECT_EQ(s.days->Add(5, 3, 2032, 5, 3, 2032, InfoStoreEveryDay, 0, 601, &day), S_OK);
         EXPECT_EQ(s.calendar->RemoveGroup(601), S_OK);
     }},
    {"RemoveOfAMonthAddedBackAndSimplified", 3,
     [](WriterScene& s, int) {
         EXPECT_EQ(s.calendar->Remove(1, 3, 2027, 31, 3, 2027), S_OK);
         CComPtr<ISBusinessCalendarDay> day;
         EXPECT_EQ(s.days->Add(1, 3, 2027, 31, 3, 2027, InfoStoreEveryDay, 0, 502, &day), S_OK);
         EXPECT_EQ(s.impl->PrepareForCommit(0), S_OK);
     }},
    {"PrepareForCommit", 3, [](WriterScene& s, int) { EXPECT_EQ(s.impl->PrepareForCommit(0), S_OK); }},
    {"ADaysSetter", 8,
     [](WriterScene& s, int i) {
         CComPtr<ISBusinessCalendarDay> day;
         ASSERT_EQ(s.days->get_Item(CComVariant(LONG(1)), &day), S_OK);
         EXPECT_EQ(day->put_GroupID(3000 + i), S_OK);
     }},
    {"AWriteThroughTheBag", 8,
     [](WriterScene& s, int i) {
         CComVariant item;
         ASSERT_EQ(s.items->get_Item(CComVariant(LONG(2)), &item), S_OK);
         CComQIPtr<IPropBag> rule(item.pdispVal);
         ASSERT_TRUE(rule);
         EXPECT_EQ(rule->Add(CComBSTR(WP_QO_GROUP_ID_W), CComVariant(LONG(4000 + i)), 0, nullptr), S_OK);
         EXPECT_EQ(s.items->Delete(CComVariant(LONG(1))), S_OK);
     }},
    {"ClearAndAllAddedAgainInOneHold", 4,
     [](WriterScene& s, int i) {
         if (i % 2 == 0) {
             CCOMBusinessCalendarDays* collection = dynamic_cast<CCOMBusinessCalendarDays*>(s.days);
             ASSERT_TRUE(collection);
             EXPECT_EQ(collection->Clear(), S_OK);
             return;
         }
         const std::shared_ptr<BagLock> lock = BagLockOf(s.daysBag);
         lock->Lock(s.daysBag);
         FillRules(s.days);
         lock->Unlock();
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(CalendarConcurrency, ReadersBesideAWriter, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

}  // namespace
