// The in-house containers: array growth, set order and its sorted views, iterators, the CI map key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qocontainers.h"

using namespace MorLib400;

namespace {

// ---------------------------------------------------------------------------------------------
// QOArray

TEST(QOArray, AddReturnsIndexAndCounts) {
    QOArray<SWCharString> a;
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.Add(SWCharString(u"x")), 0);
    EXPECT_EQ(a.Add(SWCharString(u"y")), 1);
    EXPECT_EQ(a.Add(SWCharString(u"z")), 2);
    EXPECT_EQ(a.GetSize(), 3u);
    EXPECT_EQ(a.GetAt(1), SWCharString(u"y"));

    // GetAt is a copy, ElementAt writes in place.
    SWCharString copy = a.GetAt(0);
    copy += u"!";
    EXPECT_EQ(a.GetAt(0), SWCharString(u"x"));
    a.ElementAt(0) = SWCharString(u"w");
    EXPECT_EQ(a.GetAt(0), SWCharString(u"w"));

    // Appending one of its own elements survives the reallocation it may cause.
    for (int i = 0; i < 20; ++i) a.Add(a.ElementAt(0));
    EXPECT_EQ(a.GetAt(22), SWCharString(u"w"));
}

// One row of the SetSize table: the array is first brought to `size` elements inside `capacity`,
// then resized to `n` with `growBy`. Rows with capacity 0 must also have size 0, because the fill
// loop in the test writes through ElementAt without any earlier SetSize.
struct GrowthRow {
    const char* name;
    unsigned size;         // elements before the call
    unsigned capacity;     // capacity before the call
    unsigned n;
    // Passed as the second SetSize argument. AutoGrow selects the size-dependent step; any other
    // value, including 0, is used as given.
    unsigned growBy;
    int64_t wantCapacity;  // -1: left to the vector
};

// gtest finds this PrintTo by argument lookup and shows the row's name in failure messages instead
// of raw bytes.
void PrintTo(const GrowthRow& row, std::ostream* os) { *os << row.name; }

class QOArrayGrowth : public ::testing::TestWithParam<GrowthRow> {};

TEST_P(QOArrayGrowth, SetSize) {
    const GrowthRow& row = GetParam();
    QOArray<long> a;
    if (row.capacity) {
        a.SetSize(row.capacity);  // from empty: exactly that many
        a.SetSize(row.size);      // within the capacity: truncates, keeps the capacity
    }
    // Values start at 100, so a kept element can never be mistaken for a default-constructed 0.
    for (unsigned i = 0; i < row.size; ++i) a.ElementAt(int(i)) = long(i) + 100;
    ASSERT_EQ(a.GetSize(), row.size);
    // Checks that the two-call setup really produced the starting state the row describes, before
    // the call under test.
    ASSERT_EQ(a.GetCapacity(), row.capacity);

    a.SetSize(row.n, row.growBy);

    EXPECT_EQ(a.GetSize(), row.n);
    if (row.wantCapacity >= 0) {
        EXPECT_EQ(a.GetCapacity(), unsigned(row.wantCapacity));
    }
    // The kept elements keep their values; new ones are default-constructed.
    for (unsigned i = 0; i < row.n; ++i)
        ASSERT_EQ(a.GetAt(int(i)), i < row.size ? long(i) + 100 : 0L) << "index " << i;
}

// Per the rows, the automatic step is the current size divided by eight, at least 4 and at most
// 1024. For example 80/8 = 10 gives 90, 39/8 rounds down below 4 so 4 gives 43, and 10000/8 is
// capped at 1024 giving 11024. A target past capacity plus step is taken exactly, as in 10 to 100.
constexpr unsigned kAuto = QOArray<long>::AutoGrow;

INSTANTIATE_TEST_SUITE_P(
    Rows, QOArrayGrowth,
    ::testing::Values(
        GrowthRow{"EmptyToFive", 0, 0, 5, kAuto, -1},
        GrowthRow{"EmptyStaysEmpty", 0, 0, 0, kAuto, 0},
        GrowthRow{"ToZeroEmpties", 10, 10, 0, kAuto, 10},
        GrowthRow{"SmallGrowsByFour", 10, 10, 11, kAuto, 14},
        GrowthRow{"ExactlyCapacityPlusStep", 10, 10, 14, kAuto, 14},
        GrowthRow{"PastTheStepTakesN", 10, 10, 100, kAuto, 100},
        GrowthRow{"ThirtyNineStillFour", 39, 39, 40, kAuto, 43},
        GrowthRow{"FortyGrowsByFive", 40, 40, 41, kAuto, 45},
        GrowthRow{"EightyGrowsByTen", 80, 80, 81, kAuto, 90},
        GrowthRow{"StepBelowCap", 8191, 8191, 8192, kAuto, 8191 + 1023},
        GrowthRow{"StepReachesCap", 8192, 8192, 8193, kAuto, 8192 + 1024},
        GrowthRow{"StepCapped", 10000, 10000, 10001, kAuto, 11024},
        GrowthRow{"ExplicitStepUnchanged", 10, 10, 11, 2, 12},
        GrowthRow{"ExplicitZeroStep", 10, 10, 11, 0, 11},
        GrowthRow{"WithinCapacityGrows", 10, 16, 12, kAuto, 16},
        GrowthRow{"WithinCapacityTruncates", 10, 16, 3, kAuto, 16},
        GrowthRow{"SameSize", 10, 10, 10, kAuto, 10}),
    [](const ::testing::TestParamInfo<GrowthRow>& info) { return std::string(info.param.name); });

TEST(QOArray, SetSizeMakesEmptyStrings) {
    QOArray<SWCharString> a;
    a.Add(SWCharString(u"keep"));
    // Growing from one element to three keeps "keep" at index 0 and fills indices 1 and 2 with
    // default, empty strings.
    a.SetSize(3, kAuto);
    ASSERT_EQ(a.GetSize(), 3u);
    EXPECT_EQ(a.GetAt(0), SWCharString(u"keep"));
    EXPECT_TRUE(a.GetAt(1).empty());
    EXPECT_TRUE(a.GetAt(2).empty());
}

#ifndef NDEBUG
TEST(QOArrayDeathTest, IndexOutsideAssertsInDebug) {
    // The threadsafe style re-runs the test binary for each death check, so the child does not
    // inherit the parent's thread state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QOArray<long> a;
    a.Add(1);
    // Index 1 equals the size, -1 is negative and 5 is well past the end; each must trip the debug
    // check.
    EXPECT_DEATH(a.GetAt(1), "");
    EXPECT_DEATH(a.GetAt(-1), "");
    EXPECT_DEATH(a.ElementAt(5), "");
}
#endif

// ---------------------------------------------------------------------------------------------
// Iterators over sets and maps

template <class It>
std::vector<decltype(std::declval<It>().Get())> WalkWithValid(It it) {
    // Collects elements using the IsValid/Next loop form. The element type is whatever the
    // iterator's Get returns.
    std::vector<decltype(it.Get())> out;
    for (; it.IsValid(); it.Next()) out.push_back(it.Get());
    return out;
}

template <class C>
auto WalkBeginEnd(const C& c) {
    // Same walk using Begin/End and !=. A container must give the same sequence through both loop
    // forms.
    std::vector<decltype(c.GetIterator().Get())> out;
    for (auto it = c.Begin(); it != c.End(); it.Next()) out.push_back(it.Get());
    return out;
}

struct OrderRow {
    std::vector<long> inserted;
    // Expected order: the inserted values ascending, each value once.
    std::vector<long> ascending;
};

void PrintTo(const OrderRow& row, std::ostream* os) {
    *os << "{";
    for (long v : row.inserted) *os << " " << v;
    *os << " }";
}

class QOSetOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(QOSetOrder, IteratesAscendingBothLoopForms) {
    QOSet<long> s;
    // Duplicates are inserted too; for {5, -1, 5, 0, -1} the count must come out as 3.
    for (long v : GetParam().inserted) s.Insert(v);
    const std::vector<long>& want = GetParam().ascending;
    EXPECT_EQ(s.GetCount(), want.size());
    EXPECT_EQ(WalkWithValid(s.GetIterator()), want);
    EXPECT_EQ(WalkBeginEnd(s), want);

    // Backward: stands on the largest element, one step takes it to the end.
    auto back = s.GetReverseIterator();
    if (want.empty()) {
        EXPECT_FALSE(back.IsValid());
    } else {
        ASSERT_TRUE(back.IsValid());
        EXPECT_EQ(back.Get(), want.back());
        back.Next();
        EXPECT_FALSE(back.IsValid());
        EXPECT_TRUE(back.IsAtEnd());
        // The reverse iterator, once past its element, compares equal to the forward End(), so one
        // end position serves both directions.
        EXPECT_FALSE(back != s.End());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QOSetOrder,
                         ::testing::Values(OrderRow{{7, 3, 5}, {3, 5, 7}},  //
                                           OrderRow{{}, {}},                //
                                           OrderRow{{42}, {42}},            //
                                           OrderRow{{5, -1, 5, 0, -1}, {-1, 0, 5}},
                                           OrderRow{{2147483647, -2147483647 - 1, 0}, {-2147483647 - 1, 0, 2147483647}}));

TEST(QOIterator, EmptyContainersAndEmptyIterator) {
    QOSet<long> s;
    EXPECT_FALSE(s.GetIterator().IsValid());
    EXPECT_TRUE(s.GetIterator().IsAtEnd());
    EXPECT_FALSE(s.GetIterator() != s.End());
    EXPECT_FALSE(s.GetReverseIterator().IsValid());

    QOMap<long, long> m;
    EXPECT_FALSE(m.GetIterator().IsValid());
    EXPECT_FALSE(m.GetIterator() != m.End());
    EXPECT_FALSE(m.GetReverseIterator().IsValid());

    // A default-constructed iterator is at end and equal to any other default one, with no
    // container behind it.
    QOSet<long>::Iterator none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(none.IsAtEnd());
    EXPECT_FALSE(none != QOSet<long>::Iterator());
}

TEST(QOIterator, NextAtEndStaysAndCopiesAreIndependent) {
    QOSet<long> s;
    for (long v : {1, 2}) s.Insert(v);
    auto it = s.GetIterator();
    // saved is a copy taken on element 1. Moving it stays separate from moving it.
    auto saved = it;
    it.Next();
    it.Next();
    ASSERT_TRUE(it.IsAtEnd());
    // Extra Next calls past the end must leave the iterator at end rather than wrap around or move
    // off.
    it.Next();
    it.Next();
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_FALSE(it != s.End());
    ASSERT_TRUE(saved.IsValid());
    EXPECT_EQ(saved.Get(), 1);
    // Assigning an at-end iterator makes the copy at end as well.
    saved = it;
    EXPECT_TRUE(saved.IsAtEnd());
}

TEST(QOIterator, InsertingKeepsIteratorsWorking) {
    QOSet<long> s;
    for (long v : {10, 30}) s.Insert(v);
    auto it = s.GetIterator();  // on 10
    // End is captured before the inserts and must still match afterwards.
    const auto end = s.End();
    s.Insert(20);
    // 20 falls after the current position and is seen by the walk; 5 falls before it and is not,
    // giving 10, 20, 30.
    s.Insert(5);
    std::vector<long> rest;
    for (; it != end; it.Next()) rest.push_back(it.Get());
    EXPECT_EQ(rest, (std::vector<long>{10, 20, 30}));
}

// ---------------------------------------------------------------------------------------------
// QOSet on its own

TEST(QOSet, InsertRemoveContains) {
    QOSet<long> s;
    EXPECT_TRUE(s.Insert(4));
    // A second Insert of the same value reports false and leaves the count at 1. Remove likewise
    // reports whether anything was removed.
    EXPECT_FALSE(s.Insert(4));
    EXPECT_EQ(s.GetCount(), 1u);
    EXPECT_TRUE(s.Contains(4));
    EXPECT_FALSE(s.Contains(5));
    EXPECT_FALSE(s.Remove(5));
    EXPECT_TRUE(s.Remove(4));
    EXPECT_FALSE(s.Remove(4));
    EXPECT_EQ(s.GetCount(), 0u);
    for (long v : {1, 2, 3}) s.Insert(v);
    s.RemoveAll();
    EXPECT_EQ(s.GetCount(), 0u);
    EXPECT_FALSE(s.GetIterator().IsValid());
}

TEST(QOSet, RemoveWhileWalkingTakingNextFirst) {
    QOSet<long> s;
    for (long v = 1; v <= 10; ++v) s.Insert(v);
    for (auto it = s.GetIterator(); it.IsValid();) {
        auto cur = it;
        // The iterator is moved to the next element before the current one is removed, so it never
        // stands on an element that has left the set. Removing the even values leaves 1, 3, 5, 7,
        // 9.
        it.Next();
        if (cur.Get() % 2 == 0) s.Remove(cur.Get());
    }
    EXPECT_EQ(WalkWithValid(s.GetIterator()), (std::vector<long>{1, 3, 5, 7, 9}));
}

// ---------------------------------------------------------------------------------------------
// Sorted views

// An element with two fields: the set orders by id, the views by the other field or backwards.
struct Rule {
    int group;
    int id;
    // The set orders and matches rules by id alone, so two rules with one id count as the same
    // element.
    friend bool operator<(const Rule& a, const Rule& b) { return a.id < b.id; }
    // Equality compares both fields, so the EXPECT_EQ checks also catch a rule whose group has
    // changed.
    friend bool operator==(const Rule& a, const Rule& b) { return a.id == b.id && a.group == b.group; }
    friend std::ostream& operator<<(std::ostream& os, const Rule& r) {
        return os << "{" << r.group << "," << r.id << "}";
    }
};

// Each compare function returns nonzero when a goes before b. For {1,4} against {2,1} the groups
// differ and 1 < 2, so {1,4} comes first.
int ByGroupThenId(const Rule& a, const Rule& b) {
    return a.group != b.group ? a.group < b.group : a.id < b.id;
}
int ByIdDescending(const Rule& a, const Rule& b) { return a.id > b.id; }
// Cannot tell rules of one group apart.
int ByGroupOnly(const Rule& a, const Rule& b) { return a.group < b.group; }

using RuleView = QOSortedView<Rule>;
using Rules = std::vector<Rule>;

template <class It>
Rules Walk(It it) {
    Rules out;
    for (; it.IsValid(); it.Next()) out.push_back(it.Get());
    return out;
}

template <class View>
Rules WalkView(const View& v) {
    Rules out;
    for (auto it = v.GetIterator(); it != v.End(); it.Next()) out.push_back(it.Get());
    return out;
}

// The set's elements in a view's order: by the compare function, ties in the set's order.
Rules Expected(const QOSet<Rule>& s, int (*before)(const Rule&, const Rule&)) {
    Rules r = Walk(s.GetIterator());
    // stable_sort keeps ties in the set's ascending-id order, which is the order every view must
    // use among elements its compare function cannot separate.
    std::stable_sort(r.begin(), r.end(), [before](const Rule& a, const Rule& b) { return before(a, b) > 0; });
    return r;
}

class QOSortedViewTest : public ::testing::Test {
protected:
    // Inserts into the set only. Views built afterwards take in these elements, and views already
    // built are kept up to date by the set.
    void Fill(std::initializer_list<Rule> rules) {
        for (const Rule& r : rules) set.Insert(r);
    }
    void ExpectViewsInStep() {
        EXPECT_EQ(WalkView(byGroup), Expected(set, ByGroupThenId));
        EXPECT_EQ(WalkView(descending), Expected(set, ByIdDescending));
        // Beyond the order, the view must hold exactly as many elements as the set, checked
        // through the IsValid loop form.
        EXPECT_EQ(Walk(byGroup.GetIterator()).size(), set.GetCount());
    }

    QOSet<Rule> set;
    RuleView byGroup;
    // Both start as empty handles; tests assign built views to them or leave them unbuilt.
    RuleView descending;
};

TEST_F(QOSortedViewTest, BuiltOverExistingElements) {
    Fill({{2, 1}, {1, 2}, {2, 3}, {1, 4}});
    byGroup = RuleView(set, ByGroupThenId);
    descending = RuleView(set, ByIdDescending);
    // Groups 1 then 2, with ties by id. The descending view runs over ids 4, 3, 2, 1 whatever the
    // group.
    EXPECT_EQ(WalkView(byGroup), (Rules{{1, 2}, {1, 4}, {2, 1}, {2, 3}}));
    EXPECT_EQ(WalkView(descending), (Rules{{1, 4}, {2, 3}, {1, 2}, {2, 1}}));
    EXPECT_EQ(Walk(set.GetIterator()), (Rules{{2, 1}, {1, 2}, {2, 3}, {1, 4}}));

    // As with the set, the reverse iterator stands only on the last element, here {2,3}, and one
    // Next ends it.
    auto back = byGroup.GetReverseIterator();
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.Get(), (Rule{2, 3}));
    back.Next();
    EXPECT_FALSE(back.IsValid());
}

// One step of a table: insert or remove a rule, or remove all, with the result the set returns.
struct Step {
    // RemoveAll ignores rule and result; rows fill them only to complete the aggregate.
    enum Kind { Insert, Remove, RemoveAll } kind;
    Rule rule;
    bool result;
};

struct ViewRow {
    const char* name;
    std::vector<Step> steps;
    Rules wantByGroup;  // the by-group view at the end, spelled out
};

void PrintTo(const ViewRow& row, std::ostream* os) { *os << row.name; }

class QOSortedViewSteps : public ::testing::TestWithParam<ViewRow> {};

TEST_P(QOSortedViewSteps, ViewsFollowTheSet) {
    QOSet<Rule> set;
    // Groups 3, 1, 2 for ids 10, 20, 30, so the by-group view starts as {1,20}, {2,30}, {3,10}.
    for (Rule r : {Rule{3, 10}, Rule{1, 20}, Rule{2, 30}}) set.Insert(r);
    RuleView byGroup(set, ByGroupThenId);
    RuleView descending(set, ByIdDescending);
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Insert: EXPECT_EQ(set.Insert(step.rule), step.result) << "insert " << step.rule; break;
            case Step::Remove: EXPECT_EQ(set.Remove(step.rule), step.result) << "remove " << step.rule; break;
            case Step::RemoveAll: set.RemoveAll(); break;
        }
        // Both views are compared after every single step, not only at the end, and they are never
        // rebuilt: the set's own Insert, Remove and RemoveAll must keep them current.
        EXPECT_EQ(WalkView(byGroup), Expected(set, ByGroupThenId));
        EXPECT_EQ(WalkView(descending), Expected(set, ByIdDescending));
    }
    EXPECT_EQ(WalkView(byGroup), GetParam().wantByGroup);
    // Both views are unregistered from the set before the test's locals go out of scope.
    byGroup.Release(set);
    descending.Release(set);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QOSortedViewSteps,
    ::testing::Values(
        ViewRow{"NewElementTakesItsPlace", {{Step::Insert, {2, 5}, true}}, {{1, 20}, {2, 5}, {2, 30}, {3, 10}}},
        // Equal under the set's order (same id): nothing changes anywhere.
        ViewRow{"PresentElementChangesNothing", {{Step::Insert, {9, 20}, false}}, {{1, 20}, {2, 30}, {3, 10}}},
        ViewRow{"RemovedLeavesEveryView", {{Step::Remove, {2, 30}, true}}, {{1, 20}, {3, 10}}},
        ViewRow{"AbsentRemoveChangesNothing", {{Step::Remove, {2, 31}, false}}, {{1, 20}, {2, 30}, {3, 10}}},
        ViewRow{"RemoveAllEmptiesViewsThatStayRegistered",
                {{Step::RemoveAll, {}, true}, {Step::Insert, {4, 1}, true}, {Step::Insert, {0, 2}, true}},
                {{0, 2}, {4, 1}}},
        ViewRow{"RemoveThenInsertAgain",
                {{Step::Remove, {1, 20}, true}, {Step::Insert, {1, 20}, true}, {Step::Remove, {3, 10}, true}},
                {{1, 20}, {2, 30}}},
        ViewRow{"RemoveEverythingOneByOne",
                {{Step::Remove, {3, 10}, true}, {Step::Remove, {1, 20}, true}, {Step::Remove, {2, 30}, true}},
                {}}),
    [](const ::testing::TestParamInfo<ViewRow>& info) { return std::string(info.param.name); });

TEST_F(QOSortedViewTest, ReleasedViewIsNoLongerTouched) {
    Fill({{1, 1}, {2, 2}});
    byGroup = RuleView(set, ByGroupThenId);
    descending = RuleView(set, ByIdDescending);
    byGroup.Release(set);
    // After Release the handle is empty and behaves like a never-built view: no valid iterators,
    // and GetIterator equals End.
    EXPECT_TRUE(byGroup.IsEmpty());
    EXPECT_FALSE(byGroup.GetIterator().IsValid());
    EXPECT_FALSE(byGroup.GetReverseIterator().IsValid());
    EXPECT_FALSE(byGroup.GetIterator() != byGroup.End());

    // The released view is gone: these must not reach it (the sanitizer sees a stale one).
    EXPECT_TRUE(set.Insert({0, 3}));
    EXPECT_TRUE(set.Remove({1, 1}));
    set.RemoveAll();
    EXPECT_TRUE(set.Insert({5, 9}));
    // Only the still-registered descending view follows the set through the insert of {0,3}, the
    // removal of {1,1}, RemoveAll, and the insert of {5,9}.
    EXPECT_EQ(WalkView(descending), (Rules{{5, 9}}));

    byGroup.Release(set);  // an empty handle: nothing happens
    EXPECT_TRUE(byGroup.IsEmpty());
}

TEST_F(QOSortedViewTest, EmptySetAndEmptyHandle) {
    byGroup = RuleView(set, ByGroupThenId);
    EXPECT_FALSE(byGroup.GetIterator().IsValid());
    EXPECT_FALSE(byGroup.GetIterator() != byGroup.End());
    EXPECT_FALSE(byGroup.GetReverseIterator().IsValid());
    EXPECT_FALSE(descending.GetIterator().IsValid());  // never built
    // Release on a handle that was never built is allowed.
    descending.Release(set);
    set.Insert({1, 1});
    // A view built over an empty set picks up elements inserted later.
    EXPECT_EQ(WalkView(byGroup), (Rules{{1, 1}}));
}

// Walking a view while removing from the set, as the simplification rounds do: take the next
// position first, then remove the current element.
TEST_F(QOSortedViewTest, RemoveWhileWalkingAView) {
    Fill({{1, 1}, {2, 2}, {1, 3}, {2, 4}, {1, 5}, {3, 6}});
    byGroup = RuleView(set, ByGroupThenId);
    descending = RuleView(set, ByIdDescending);
    for (auto it = byGroup.GetIterator(); it.IsValid();) {
        Rule r = it.Get();
        // The view iterator is moved on before the set removes the rule it stood on. The rules of
        // group 1 (ids 1, 3, 5) go, and the rest stay.
        it.Next();
        if (r.group == 1) set.Remove(r);
    }
    EXPECT_EQ(WalkView(byGroup), (Rules{{2, 2}, {2, 4}, {3, 6}}));
    ExpectViewsInStep();
}

// A compare function that cannot tell two elements apart still leaves every element in the view,
// in the set's order among themselves, and removing one removes that one only.
TEST_F(QOSortedViewTest, TiesUnderTheViewOrderKeepEveryElement) {
    Fill({{2, 1}, {1, 2}, {2, 3}, {1, 4}});
    // Local view; released at the end of the test.
    RuleView coarse(set, ByGroupOnly);
    EXPECT_EQ(WalkView(coarse), (Rules{{1, 2}, {1, 4}, {2, 1}, {2, 3}}));
    set.Insert({1, 0});
    // {1,0} ties with the other group-1 rules and goes first among them because its id is
    // smallest.
    EXPECT_EQ(WalkView(coarse), (Rules{{1, 0}, {1, 2}, {1, 4}, {2, 1}, {2, 3}}));
    set.Remove({1, 4});
    EXPECT_EQ(WalkView(coarse), (Rules{{1, 0}, {1, 2}, {2, 1}, {2, 3}}));
    set.Remove({1, 0});
    set.Remove({2, 1});
    EXPECT_EQ(WalkView(coarse), (Rules{{1, 2}, {2, 3}}));
    coarse.Release(set);
}

// A set destroyed with views still registered deletes them (the leak checker would see them).
TEST(QOSortedView, SetDeletesViewsStillRegistered) {
    // kept is declared outside the block, so it outlives the set it was built over. Neither view
    // is released before the set is destroyed.
    RuleView kept;
    {
        QOSet<Rule> s;
        s.Insert({1, 1});
        kept = RuleView(s, ByGroupThenId);
        RuleView other(s, ByIdDescending);
        EXPECT_EQ(WalkView(other).size(), 1u);
    }
    SUCCEED();
}

// Random inserts and removals against a plain model: the set and three views agree after every step.
TEST(QOSortedView, RandomOperationsMatchModel) {
    // Fixed seed, so a failing step number reproduces exactly.
    std::mt19937 rng(12345);
    QOSet<Rule> set;
    std::set<int> ids;  // the model: ids present; a rule's group is derived from its id
    // Groups repeat every four ids, so the coarse view meets about ten ties per group among the 40
    // ids.
    auto ruleOf = [](int id) { return Rule{id % 4, id}; };
    RuleView byGroup(set, ByGroupThenId);
    RuleView descending(set, ByIdDescending);
    RuleView coarse(set, ByGroupOnly);
    for (int step = 0; step < 600; ++step) {
        const int id = int(rng() % 40);
        // Values 0 to 4 insert (half the steps) and 5 to 8 remove; 9 clears only on steps
        // divisible by 7, so RemoveAll is rare.
        const unsigned op = rng() % 10;
        if (op < 5) {
            // insert().second is true only for a new id, which must match what the set's Insert
            // returns.
            EXPECT_EQ(set.Insert(ruleOf(id)), ids.insert(id).second);
        } else if (op < 9) {
            EXPECT_EQ(set.Remove(ruleOf(id)), ids.erase(id) == 1);
        } else if (step % 7 == 0) {
            set.RemoveAll();
            ids.clear();
        }
        Rules model;
        // std::set walks ids ascending, which is the order the QOSet keeps.
        for (int i : ids) model.push_back(ruleOf(i));
        ASSERT_EQ(Walk(set.GetIterator()), model) << "step " << step;
        ASSERT_EQ(WalkView(byGroup), Expected(set, ByGroupThenId)) << "step " << step;
        ASSERT_EQ(WalkView(descending), Expected(set, ByIdDescending)) << "step " << step;
        ASSERT_EQ(WalkView(coarse), Expected(set, ByGroupOnly)) << "step " << step;
    }
    // Only the descending view is released; byGroup and coarse stay registered when the set is
    // destroyed.
    descending.Release(set);
}

// ---------------------------------------------------------------------------------------------
// QOMap

TEST(QOMap, SetAtLookupAndOrder) {
    QOMap<long, SWCharString> m;
    m.SetAt(5, SWCharString(u"five"));
    m.SetAt(1, SWCharString(u"one"));
    // SetAt on an existing key replaces the value, so the count stays 2 and key 5 reads "FIVE".
    m.SetAt(5, SWCharString(u"FIVE"));
    EXPECT_EQ(m.GetCount(), 2u);

    SWCharString out(u"untouched");
    // A failed Lookup must leave the output argument as it was.
    EXPECT_FALSE(m.Lookup(3, out));
    EXPECT_EQ(out, SWCharString(u"untouched"));
    EXPECT_TRUE(m.Lookup(5, out));
    EXPECT_EQ(out, SWCharString(u"FIVE"));

    std::vector<long> keys;
    for (auto it = m.Begin(); it != m.End(); it.Next()) keys.push_back(it.GetKey());
    EXPECT_EQ(keys, (std::vector<long>{1, 5}));

    auto back = m.GetReverseIterator();
    ASSERT_TRUE(back.IsValid());
    // The reverse iterator stands on the largest key, 5.
    EXPECT_EQ(back.GetKey(), 5);
    EXPECT_EQ(back.GetValue(), SWCharString(u"FIVE"));
    back.Next();
    EXPECT_FALSE(back.IsValid());

    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_FALSE(m.GetIterator().IsValid());
}

TEST(QOMap, CopiesAreIndependent) {
    QOMap<long, long> a;
    a.SetAt(1, 10);
    QOMap<long, long> b(a);
    QOMap<long, long> c;
    c.SetAt(7, 70);
    // Assignment discards c's own entry 7 and takes a's contents.
    c = a;
    // The later changes to a must not show through in b or c.
    a.SetAt(1, 11);
    a.SetAt(2, 20);
    long v = 0;
    EXPECT_TRUE(b.Lookup(1, v));
    EXPECT_EQ(v, 10);
    EXPECT_EQ(b.GetCount(), 1u);
    EXPECT_FALSE(c.Lookup(7, v));
    EXPECT_TRUE(c.Lookup(1, v));
    EXPECT_EQ(v, 10);

    // Iterates through a const reference, so the const GetIterator and GetValue are exercised;
    // values come in key order, 1 then 2.
    const QOMap<long, long>& ca = a;
    std::vector<long> values;
    for (auto it = ca.GetIterator(); it.IsValid(); it.Next()) values.push_back(it.GetValue());
    EXPECT_EQ(values, (std::vector<long>{11, 20}));
}

TEST(QOMap, NestedMapValues) {
    QOMap<int, QOMap<long, SWCharString>> m;
    QOMap<long, SWCharString> inner;
    inner.SetAt(42, SWCharString(u"text"));
    m.SetAt(1, inner);
    auto it = m.GetIterator();
    ASSERT_TRUE(it.IsValid());
    SWCharString out;
    // The iterator's GetValue gives the stored inner map, on which Lookup can be called.
    EXPECT_TRUE(it.GetValue().Lookup(42, out));
    EXPECT_EQ(out, SWCharString(u"text"));
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive key

struct KeyRow {
    const char16_t* a;
    const char16_t* b;
    int order;  // -1: a first, 0: one key, 1: b first
};

// Shows both keys in failure messages.
void PrintTo(const KeyRow& row, std::ostream* os) {
    *os << Utf16ToUtf8(row.a) << " vs " << Utf16ToUtf8(row.b);
}

class CIKeyOrder : public ::testing::TestWithParam<KeyRow> {};

TEST_P(CIKeyOrder, ShorterFirstThenIgnoringCase) {
    const SWCharMapStringCI a(GetParam().a), b(GetParam().b);
    const int order = GetParam().order;
    // Both directions are checked, so exactly one of a<b, b<a and a==b holds for each row.
    EXPECT_EQ(a < b, order < 0);
    EXPECT_EQ(b < a, order > 0);
    EXPECT_EQ(a == b, order == 0);

    QOMap<SWCharMapStringCI, long> m;
    m.SetAt(a, 1);
    m.SetAt(b, 2);
    // Keys that compare equal share one entry; the second SetAt overwrites it, so Lookup(a) then
    // yields 2.
    EXPECT_EQ(m.GetCount(), order == 0 ? 1u : 2u);
    long v = 0;
    EXPECT_TRUE(m.Lookup(a, v));
    EXPECT_EQ(v, order == 0 ? 2 : 1);
    if (order != 0) {
        auto first = m.GetIterator();
        // Iteration starts with the key that orders first.
        EXPECT_EQ(first.GetKey(), order < 0 ? a : b);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CIKeyOrder,
                         ::testing::Values(KeyRow{u"Abc", u"aBC", 0},   //
                                           KeyRow{u"zz", u"aaa", -1},   // shorter first
                                           KeyRow{u"B", u"aa", -1},     //
                                           KeyRow{u"", u"a", -1},       //
                                           KeyRow{u"", u"", 0},         //
                                           KeyRow{u"abD", u"ABc", 1},   // same length: by letters
                                           KeyRow{u"Name", u"name", 0},  //
                                           KeyRow{u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0},  // Latin-1 letters fold too
                                           KeyRow{u"a1", u"A2", -1}));

TEST(SWCharMapStringCI, MapIteratesShortestFirst) {
    QOMap<SWCharMapStringCI, long> m;
    long i = 0;
    // Values 1 to 6 in insertion order. "AAA" gets 5 and "a" gets 6.
    for (const char16_t* k : {u"aaa", u"zz", u"B", u"Ab", u"AAA", u"a"}) m.SetAt(SWCharMapStringCI(k), ++i);
    std::vector<std::u16string> keys;
    std::vector<long> values;
    for (auto it = m.GetIterator(); it.IsValid(); it.Next()) {
        // The stored key keeps the spelling of its first insert, "aaa", although "AAA" later set
        // the value.
        keys.push_back(it.GetKey().str());
        values.push_back(it.GetValue());
    }
    // "B" and "a" are of one length: a before B ignoring case. "AAA" overwrote the value of "aaa".
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"a", u"B", u"Ab", u"zz", u"aaa"}));
    EXPECT_EQ(values, (std::vector<long>{6, 3, 4, 2, 5}));
    long v = 0;
    // "ZZ" finds the entry stored as "zz".
    EXPECT_TRUE(m.Lookup(SWCharMapStringCI(u"ZZ"), v));
    EXPECT_EQ(v, 2);
}

}  // namespace
