// A Calendar bound again, over and over, to one of two InfoObjects while six threads ask it about
// its rules. The days collection made for the object bound before is dropped at each binding; a
// reader that is still walking it, or has just found it, must go on reading that object's rules
// (nothing it uses is freed), and the object's locale is set beside the readers that take it.
// Every answer is one of the two objects': a call that ran wholly within one binding answers that
// object's, any other call one object's or the other's. Built with ThreadSanitizer as well
// (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "rebinding.h"

namespace {

constexpr int kReaders = 6;
constexpr int kBindings = 200;
// The date both objects cover, each in a group of its own; rules before it make every walk long
// enough for a binding to fall inside it.
constexpr LONG kDay = 5, kMonth = 3, kYear = 2030;
constexpr LONG kGroupOfA = 31, kGroupOfB = 32;
constexpr LONG kRulesOfA = 24, kRulesOfB = 31;

struct Bound {
    CComPtr<FakeInfoObject> object;
    LONG group;  // of the rule over the date
    LONG rules;  // how many the object holds
};

// An object whose days hold `rules` rules: single dates in 1950 in groups 1.., then the date's
// rule in `group`.
void Fill(ISCalendar* calendar, LONG rules, LONG group) {
    CComPtr<ISBusinessCalendarDays> days;
    ASSERT_EQ(calendar->get_Days(&days), S_OK);
    for (LONG g = 1; g < rules; ++g) {
        CComPtr<ISBusinessCalendarDay> day;
        const LONG d = g % 28 + 1, m = g / 28 + 1;
        ASSERT_EQ(days->Add(d, m, 1950, d, m, 1950, InfoStoreEveryDay, 0, g, &day), S_OK);
    }
    CComPtr<ISBusinessCalendarDay> day;
    ASSERT_EQ(days->Add(1, kMonth, kYear, 10, kMonth, kYear, InfoStoreEveryDay, 0, group, &day), S_OK);
}

// What one reader's call gave: the date's run-day answer, its groups, the rule count, and the
// binding count before and after the call.
struct Answer {
    HRESULT runHr = E_FAIL, idsHr = E_FAIL, daysHr = E_FAIL, emptyHr = E_FAIL;
    VARIANT_BOOL run = VARIANT_FALSE, empty = VARIANT_TRUE;
    std::vector<LONG> groups;
    LONG count = -1;
};

Answer Ask(ISCalendar* calendar) {
    Answer a;
    a.runHr = calendar->RunDay(kDay, kMonth, kYear, &a.run);
    a.emptyHr = calendar->RunDay(1, 1, 1899, &a.empty);
    CComPtr<ISGroupIDs> ids;
    a.idsHr = calendar->get_GroupIDs(kDay, kMonth, kYear, &ids);
    if (a.idsHr == S_OK) {
        LONG n = 0;
        ids->get_Count(&n);
        for (LONG i = 1; i <= n; ++i) {
            LONG id = 0;
            ids->get_Item(CComVariant(i), &id);
            a.groups.push_back(id);
        }
    }
    CComPtr<ISBusinessCalendarDays> days;
    a.daysHr = calendar->get_Days(&days);
    if (a.daysHr == S_OK) a.daysHr = days->get_Count(&a.count);
    return a;
}

// Why the answer is not what the objects `bound` (one or both) hold: each call's answer must be one
// of theirs. Empty when it is.
std::string WrongFor(const Answer& a, const std::vector<Bound>& bound) {
    if (a.runHr != S_OK || a.idsHr != S_OK || a.daysHr != S_OK || a.emptyHr != S_OK) return "a call failed";
    if (a.run != VARIANT_TRUE) return "RunDay says the date is no run day";
    if (a.empty != VARIANT_FALSE) return "RunDay says a date no rule covers is a run day";
    if (std::none_of(bound.begin(), bound.end(), [&](const Bound& b) { return a.groups == std::vector<LONG>{b.group}; }))
        return "GroupIDs name other groups";
    if (std::none_of(bound.begin(), bound.end(), [&](const Bound& b) { return a.count == b.rules; }))
        return "the days collection counts other rules";
    return {};
}

TEST(CalendarConcurrency, BoundAgainBesideSixReadersEachAnswerIsOneObjects) {
    const Bound bound[2] = {{FakeInfoObject::Create(), kGroupOfA, kRulesOfA},
                            {FakeInfoObject::Create(), kGroupOfB, kRulesOfB}};
    bound[1].object->locale = 0x040C;  // each binding sets the object's locale anew
    for (const Bound& b : bound) {
        CComObject<CCalendar>* filler = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&filler), S_OK);
        CComPtr<ISCalendar> hold(filler);
        ASSERT_EQ(filler->Initialize(b.object, VARIANT_TRUE), S_OK);
        Fill(hold, b.rules, b.group);
        if (HasFatalFailure()) return;
    }
    CComObject<CCalendar>* made = nullptr;
    ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
    CComPtr<ISCalendar> calendar(made);
    ASSERT_EQ(made->Initialize(bound[0].object, VARIANT_FALSE), S_OK);

    Rebinding rebinding(made, bound[0].object, bound[1].object);
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    MetBindings within(kReaders);
    std::vector<std::vector<std::string>> wrong(kReaders);
    std::vector<long> calls(kReaders, 0);

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&, t] {
            ++started;
            while (!done.load()) {
                const long begun = rebinding.Begin();
                const Answer a = Ask(calendar);
                const long binding = rebinding.WhollyWithin(begun);
                ++calls[t];
                std::string why;
                if (binding >= 0) {
                    why = WrongFor(a, {bound[Rebinding::ObjectOf(binding)]});
                    if (why.empty()) within.Met(t, binding);
                } else {
                    why = WrongFor(a, {bound[0], bound[1]});
                }
                if (!why.empty() && wrong[t].size() < 5)
                    wrong[t].push_back(why + " (from binding " + std::to_string(begun / 2) + ")");
            }
        });

    // Each binding waits for one reader's call to run wholly within the binding before: the readers
    // meet every binding, and each object answers in turn.
    const bool met = SpinUntil([&] { return started.load() == kReaders; }) &&
                     rebinding.BindInTurn(kBindings, [&](long binding) { return within.AnyMet(binding); });
    done.store(true);
    for (std::thread& reader : readers) reader.join();

    EXPECT_TRUE(met) << "the readers stopped answering at binding " << rebinding.Bindings();
    EXPECT_EQ(rebinding.Bindings(), kBindings);
    for (int t = 0; t < kReaders; ++t) {
        EXPECT_GT(calls[t], 0) << "reader " << t;
        for (const std::string& why : wrong[t]) ADD_FAILURE() << "reader " << t << ": " << why;
    }
    // Bound to the object it began with, the Calendar answers from it alone.
    ASSERT_EQ(made->Initialize(bound[0].object, VARIANT_FALSE), S_OK);
    EXPECT_EQ(WrongFor(Ask(calendar), {bound[0]}), "");
}

}  // namespace
