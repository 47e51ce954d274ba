// One Calendar bound to object A and to object B in turn by the main thread, while six threads ask
// it about rules both objects hold and one thread writes rules of its own through it, one kind of
// writer call per case. A call that overlaps a binding is made wholly as one of the two objects:
// the readers' answers are the ones both objects give, never a failure, and the writer's calls go
// as they go on one object (a rule it added through a days collection is the last one of that
// collection until it deletes it). Built with ThreadSanitizer as well (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "bound_calendar.h"
#include "fake_infoobject.h"
#include "rebinding.h"

namespace {

constexpr int kReaders = 6;
constexpr int kBindings = 800;
constexpr int kWriterCallsPerBinding = 2;

// The rules the readers ask about, the same in both objects: every day of 2027 (group 1), 15 June
// 2030 (group 2), every Wednesday of 2041 (group 3), 10-12 March 2042 (group 4). A few single
// dates of 1950 in groups of their own stand around them, more in B than in A; few, so that the
// walks are short and many bindings fall between a call's first steps. Fresh group IDs start
// above all of them.
constexpr LONG kFillersOfA = 6, kFillersOfB = 10;
constexpr LONG kFillerGroups = 100;
constexpr LONG kFreshGroupsFrom = 200;
// The writer's rules: 1 January 2060, in a group of their own.
constexpr LONG kWriterYear = 2060;
constexpr LONG kWriterGroup = 900;

void AddFillers(ISBusinessCalendarDays* days, LONG from, LONG to) {
    for (LONG f = from; f < to; ++f) {
        CComPtr<ISBusinessCalendarDay> day;
        const LONG d = f % 28 + 1, m = f / 28 % 12 + 1;
        EXPECT_EQ(days->Add(d, m, 1950, d, m, 1950, InfoStoreEveryDay, 0, kFillerGroups + f, &day), S_OK);
    }
}

void Fill(ISInfoObject* object, LONG fillers) {
    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(object), S_OK);
    ISBusinessCalendarDays* days = bound.days;
    AddFillers(days, 0, fillers / 2);
    for (const auto& [sd, sm, sy, ed, em, ey, weekday, group] :
         {std::make_tuple(1, 1, 2027, 31, 12, 2027, InfoStoreEveryDay, 1),
          std::make_tuple(15, 6, 2030, 15, 6, 2030, InfoStoreEveryDay, 2),
          std::make_tuple(1, 1, 2041, 31, 12, 2041, InfoStoreWednesday, 3),
          std::make_tuple(10, 3, 2042, 12, 3, 2042, InfoStoreEveryDay, 4)}) {
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->Add(sd, sm, sy, ed, em, ey, weekday, 0, group, &day), S_OK);
    }
    AddFillers(days, fillers / 2, fillers);
    for (LONG id = 0; id < kFreshGroupsFrom - 1;) ASSERT_EQ(days->get_NextGroupID(&id), S_OK);
    // Stored as a commit leaves them, so that the writer's commits change none of them.
    ASSERT_EQ(bound.impl->PrepareForCommit(0), S_OK);
}

// ---- the readers' questions ----

std::string Texts(ISGroupDescriptions* texts) {
    LONG count = 0;
    if (texts->get_Count(&count) != S_OK) return "(no count)";
    std::string all = std::to_string(count) + ":";
    for (LONG i = 1; i <= count; ++i) {
        CComBSTR text;
        if (texts->get_Item(CComVariant(i), &text) != S_OK) return all + " (no text)";
        all += " " + std::string(text.m_str, text.m_str + text.Length());
    }
    return all;
}

std::string Ids(ISGroupIDs* ids) {
    LONG count = 0;
    if (ids->get_Count(&count) != S_OK) return "(no count)";
    std::string all = std::to_string(count) + ":";
    for (LONG i = 1; i <= count; ++i) {
        LONG id = 0;
        if (ids->get_Item(CComVariant(i), &id) != S_OK) return all + " (no ID)";
        all += " " + std::to_string(id);
    }
    return all;
}

std::string Truth(VARIANT_BOOL value) { return value == VARIANT_TRUE ? "true" : "false"; }

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

std::string Gave(const char* call, HRESULT hr) { return hr == S_OK ? std::string() : call + (" gave " + Hex(hr)); }

struct Question {
    std::string name;
    std::function<HRESULT(ISCalendar*, std::string&)> ask;
};

std::string Date(LONG d, LONG m, LONG y) { return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y); }

Question RunDayOf(LONG d, LONG m, LONG y) {
    return {"RunDay(" + Date(d, m, y) + ")", [=](ISCalendar* c, std::string& a) {
                VARIANT_BOOL run = VARIANT_FALSE;
                const HRESULT hr = c->RunDay(d, m, y, &run);
                a = Truth(run);
                return hr;
            }};
}

Question GroupIDsOf(LONG d, LONG m, LONG y) {
    return {"GroupIDs(" + Date(d, m, y) + ")", [=](ISCalendar* c, std::string& a) {
                CComPtr<ISGroupIDs> ids;
                const HRESULT hr = c->get_GroupIDs(d, m, y, &ids);
                if (SUCCEEDED(hr)) a = Ids(ids);
                return hr;
            }};
}

Question MoreThanOneDayOf(LONG group) {
    return {"MoreThanOneDay(" + std::to_string(group) + ")", [=](ISCalendar* c, std::string& a) {
                VARIANT_BOOL more = VARIANT_FALSE;
                const HRESULT hr = c->MoreThanOneDay(group, &more);
                a = Truth(more);
                return hr;
            }};
}

Question GroupDescriptionsOf(LONG group) {
    return {"GroupDescriptions(" + std::to_string(group) + ")", [=](ISCalendar* c, std::string& a) {
                CComPtr<ISGroupDescriptions> texts;
                const HRESULT hr = c->get_GroupDescriptions(group, &texts);
                if (SUCCEEDED(hr)) a = Texts(texts);
                return hr;
            }};
}

const std::vector<Question> kQuestions = {RunDayOf(1, 6, 2027),   GroupIDsOf(1, 6, 2027), GroupIDsOf(11, 3, 2042),
                                          MoreThanOneDayOf(2),    MoreThanOneDayOf(4),    GroupDescriptionsOf(1),
                                          GroupDescriptionsOf(2)};
const int kQuestionCount = int(kQuestions.size());

// What a Calendar bound to the object answers, question by question.
std::vector<std::string> AnswersOf(ISInfoObject* object) {
    BoundCalendar bound;
    EXPECT_EQ(bound.Bind(object, false), S_OK);
    std::vector<std::string> answers(kQuestionCount);
    for (int q = 0; q < kQuestionCount; ++q)
        EXPECT_EQ(kQuestions[q].ask(bound.calendar, answers[q]), S_OK) << kQuestions[q].name;
    return answers;
}

// ---- the writer ----

// The writer's call (or calls): empty when they went as calls on one object go, otherwise why not.
struct WriterCase {
    const char* name;
    std::function<std::string(CCalendar&)> call;
    // Whether the writer deletes every rule it adds through the collection it added it to: then
    // neither object holds one at the end.
    bool leavesNoRule = false;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

// Adds the writer's rule through the days collection the Calendar hands out now: S_OK, or why not.
std::string AddWritersRule(CCalendar& calendar, CComPtr<ISBusinessCalendarDays>& days) {
    if (HRESULT hr = calendar.get_Days(&days); hr != S_OK) return Gave("Days", hr);
    CComPtr<ISBusinessCalendarDay> day;
    return Gave("Add", days->Add(1, 1, kWriterYear, 1, 1, kWriterYear, InfoStoreEveryDay, 0, kWriterGroup, &day));
}

const WriterCase kWriterCases[] = {
    {"AddOfAFreshGroup",
     [](CCalendar& calendar) {
         CComPtr<ISBusinessCalendarDays> days;
         if (HRESULT hr = calendar.get_Days(&days); hr != S_OK) return Gave("Days", hr);
         CComPtr<ISBusinessCalendarDay> day;
         if (HRESULT hr = days->Add(1, 1, kWriterYear, 1, 1, kWriterYear, InfoStoreEveryDay, 0, 0, &day); hr != S_OK)
             return Gave("Add", hr);
         LONG group = 0;
         if (HRESULT hr = day->get_GroupID(&group); hr != S_OK) return Gave("GroupID", hr);
         if (group < kFreshGroupsFrom) return "the fresh group is " + std::to_string(group);
         // Only the writer adds: the rule is the last one of the days it went to. Deleted again, so
         // that the rules stay few.
         LONG count = 0, last = 0;
         if (HRESULT hr = days->get_Count(&count); hr != S_OK) return Gave("Count", hr);
         CComPtr<ISBusinessCalendarDay> stored;
         if (HRESULT hr = days->get_Item(CComVariant(count), &stored); hr != S_OK) return Gave("Item", hr);
         stored->get_GroupID(&last);
         if (last != group) return std::string("the last rule is not the one added");
         return Gave("Delete", days->Delete(CComVariant(count)));
     },
     true},
    {"DeleteOfTheWritersRule",
     [](CCalendar& calendar) {
         CComPtr<ISBusinessCalendarDays> days;
         if (std::string why = AddWritersRule(calendar, days); !why.empty()) return why;
         // Deleted at the position a walk of the same days finds it at.
         LONG count = 0;
         if (HRESULT hr = days->get_Count(&count); hr != S_OK) return Gave("Count", hr);
         for (LONG i = 1; i <= count; ++i) {
             CComPtr<ISBusinessCalendarDay> day;
             if (HRESULT hr = days->get_Item(CComVariant(i), &day); hr != S_OK) return Gave("Item", hr);
             LONG group = 0;
             day->get_GroupID(&group);
             if (group == kWriterGroup) return Gave("Delete", days->Delete(CComVariant(i)));
         }
         return std::string("the rule added is not among the days");
     },
     true},
    {"RemoveOfTheWritersYear",
     [](CCalendar& calendar) {
         CComPtr<ISBusinessCalendarDays> days;
         if (std::string why = AddWritersRule(calendar, days); !why.empty()) return why;
         return Gave("Remove", calendar.Remove(1, 1, kWriterYear, 31, 12, kWriterYear));
     }},
    {"RemoveGroupOfTheWritersGroup",
     [](CCalendar& calendar) {
         CComPtr<ISBusinessCalendarDays> days;
         if (std::string why = AddWritersRule(calendar, days); !why.empty()) return why;
         return Gave("RemoveGroup", calendar.RemoveGroup(kWriterGroup));
     }},
    {"PrepareForCommit",
     [](CCalendar& calendar) {
         CComPtr<ISBusinessCalendarDays> days;
         if (std::string why = AddWritersRule(calendar, days); !why.empty()) return why;
         return Gave("PrepareForCommit", calendar.PrepareForCommit(0));
     }},
};

class CallsBesideRebinding : public ::testing::TestWithParam<WriterCase> {};

TEST_P(CallsBesideRebinding, AnswerAndWriteWhollyAsOneObject) {
    const WriterCase& c = GetParam();
    CComPtr<FakeInfoObject> objects[2] = {FakeInfoObject::Create(), FakeInfoObject::Create()};
    Fill(objects[0], kFillersOfA);
    Fill(objects[1], kFillersOfB);
    if (HasFatalFailure()) return;
    const std::vector<std::string> expected = AnswersOf(objects[0]);
    ASSERT_EQ(AnswersOf(objects[1]), expected) << "both objects answer alike";

    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(objects[0], false), S_OK);
    Rebinding rebinding(bound.impl, objects[0], objects[1]);
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    MetBindings readersBegun(kReaders);

    // Per reader: failures, wrong answers, the first few of either, and the questions answered.
    struct Tally {
        long failures = 0, wrong = 0, answered = 0;
        std::vector<std::string> first;
    };
    std::vector<Tally> tallies(kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t)
        threads.emplace_back([&, t] {
            Tally& tally = tallies[size_t(t)];
            ++started;
            for (int q = t % kQuestionCount; !done.load(); q = (q + 1) % kQuestionCount) {
                const long begun = rebinding.Begin();
                if (begun % 2 == 0) readersBegun.Met(t, begun / 2);
                std::string answer;
                const HRESULT hr = kQuestions[q].ask(bound.calendar, answer);
                ++tally.answered;
                std::string why;
                if (FAILED(hr)) {
                    ++tally.failures;
                    why = "failed with " + Hex(hr);
                } else if (answer != expected[size_t(q)]) {
                    ++tally.wrong;
                    why = "answered " + answer;
                }
                if (!why.empty() && tally.first.size() < 3) tally.first.push_back(kQuestions[q].name + " " + why);
            }
        });

    // The writer calls without pause, but at most kWriterCallsPerBinding times per binding: a long
    // call (a commit's simplification) has bindings fall within it, and the rules it leaves behind
    // (added to one object, removed from the other) stay few.
    long writerCalls = 0;
    std::vector<std::string> writerWrong;
    threads.emplace_back([&] {
        ++started;
        while (!done.load()) {
            const long binding = rebinding.Begin();
            for (int n = 0; n < kWriterCallsPerBinding && !done.load(); ++n) {
                const std::string why = c.call(*bound.impl);
                ++writerCalls;
                if (!why.empty() && writerWrong.size() < 3) writerWrong.push_back(why);
            }
            SpinUntil([&] { return done.load() || rebinding.Begin() != binding; });
        }
    });

    // Each binding waits until a reader began a question after the one before: bindings come as
    // often as questions begin, so that many fall within a question.
    const bool met = SpinUntil([&] { return started.load() == kReaders + 1; }) &&
                     rebinding.BindInTurn(kBindings, [&](long binding) { return readersBegun.AnyMet(binding); });
    done.store(true);
    for (std::thread& thread : threads) thread.join();

    EXPECT_TRUE(met) << "the calls stopped at binding " << rebinding.Bindings();
    EXPECT_EQ(rebinding.Bindings(), kBindings);
    long failures = 0, wrong = 0, answered = 0;
    for (int t = 0; t < kReaders; ++t) {
        failures += tallies[size_t(t)].failures;
        wrong += tallies[size_t(t)].wrong;
        answered += tallies[size_t(t)].answered;
        for (const std::string& what : tallies[size_t(t)].first) ADD_FAILURE() << "reader " << t << ": " << what;
    }
    EXPECT_EQ(failures, 0) << "of " << answered << " answers";
    EXPECT_EQ(wrong, 0) << "of " << answered << " answers";
    EXPECT_GT(writerCalls, 0);
    for (const std::string& why : writerWrong) ADD_FAILURE() << "writer: " << why;

    // Each object holds the readers' rules as they were, and, after a writer that deletes what it
    // adds, none of the writer's.
    for (ISInfoObject* object : {static_cast<ISInfoObject*>(objects[0]), static_cast<ISInfoObject*>(objects[1])}) {
        EXPECT_EQ(AnswersOf(object), expected);
        if (!c.leavesNoRule) continue;
        BoundCalendar after;
        ASSERT_EQ(after.Bind(object, false), S_OK);
        VARIANT_BOOL run = VARIANT_TRUE;
        ASSERT_EQ(after.calendar->RunDay(1, 1, kWriterYear, &run), S_OK);
        EXPECT_EQ(run, VARIANT_FALSE) << "a rule the writer added is left";
    }
}

INSTANTIATE_TEST_SUITE_P(CalendarConcurrency, CallsBesideRebinding, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

}  // namespace
