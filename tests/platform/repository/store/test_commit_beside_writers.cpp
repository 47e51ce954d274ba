// A commit of a calendar while another thread changes its rules through the Calendar: the commit
// stores the rules as they were before or after each of that thread's calls, never a mix of two
// (a list whose item numbers repeat or skip, rules of two states), and `check` names a stored
// list whose item numbers repeat or skip.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ComCalendar.h"
#include "bound_calendar.h"
#include "host_runner.h"
#include "patience.h"
#include "platform/repository/store/raw_sql.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

constexpr LONG kRules = 600;

// Rule k (the k-th added): a single date of its own (the 1st to the 28th of each month from 2100 on,
// so that k is read back from it), in a group of its own among the rules the calendar holds at
// once: the groups go round within the valid IDs (1 to 32767) however many rules the writer adds.
constexpr LONG kGroups = 30000;
HRESULT AddRule(ISBusinessCalendarDays* days, LONG k) {
    CComPtr<ISBusinessCalendarDay> day;
    const LONG d = k % 28 + 1, m = k / 28 % 12 + 1, y = 2100 + k / 336;
    return days->Add(d, m, y, d, m, y, InfoStoreEveryDay, 0, 1 + k % kGroups, &day);
}

// The stored calendar's rules as their numbers k, item by item, read from a store of its own; a
// list that reads back short of its count says so.
std::vector<LONG> StoredRules(const std::string& path, LONG id, std::string& problem) {
    std::vector<LONG> rules;
    std::unique_ptr<SqliteRepository> store;
    CComPtr<RepositoryInfoObject> object;
    CComPtr<IPropBag> properties, days;
    CComPtr<IPropBagProperty> property;
    if (FAILED(SqliteRepository::Open(path, store)) || FAILED(store->OpenObject(id, object)) ||
        FAILED(object->get_Properties(&properties)) ||
        FAILED(properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property)) ||
        FAILED(property->get_NestedBag(&days))) {
        problem = "the stored days cannot be read";
        return rules;
    }
    CComQIPtr<IBagCollection> items(days);
    LONG count = 0;
    CComPtr<IPropBagProperty> total;
    CComVariant totalValue;
    if (!items || FAILED(items->get_Count(&count)) || FAILED(days->get_Item(CComVariant(WP_QO_TOTAL_W), &total)) ||
        FAILED(total->get_Value(&totalValue)) || FAILED(totalValue.ChangeType(VT_I4))) {
        problem = "the stored days have no count";
        return rules;
    }
    if (count == 0) problem = "no items read back; the stored count is " + std::to_string(totalValue.lVal);
    else if (totalValue.lVal != count)
        problem = "the stored count is " + std::to_string(totalValue.lVal) + ", the items read back " +
                  std::to_string(count);
    for (LONG i = 1; i <= count; ++i) {
        CComVariant item;
        CComQIPtr<IPropBag> rule;
        // The rule's start date, day, month and year.
        LONG date[3] = {};
        const OLECHAR* const fields[3] = {WP_QO_DATES_START_DAY_W, WP_QO_DATES_START_MONTH_W, WP_QO_DATES_START_YEAR_W};
        bool read = SUCCEEDED(items->get_Item(CComVariant(i), &item)) && (rule = item.pdispVal);
        for (int f = 0; read && f < 3; ++f) {
            CComPtr<IPropBagProperty> field;
            CComVariant value;
            read = SUCCEEDED(rule->get_Item(CComVariant(fields[f]), &field)) && SUCCEEDED(field->get_Value(&value)) &&
                   SUCCEEDED(value.ChangeType(VT_I4));
            date[f] = value.lVal;
        }
        if (!read) {
            problem = "stored rule " + std::to_string(i) + " cannot be read";
            return rules;
        }
        rules.push_back((date[2] - 2100) * 336 + (date[1] - 1) * 28 + date[0] - 1);
    }
    return rules;
}

}  // namespace

// Another thread deletes the first rule and adds one at the back, over and over; the main thread
// commits the calendar's object between those calls and beside them. Each stored list is a state
// the calendar was in: rules j..j+n-1 in order, n the rules it had (after a pair of calls) or one
// fewer (after a delete, before its add), item numbers 1..count each once.
TEST(CommitBesideWriters, ACommitBesideDeletesAndAddsStoresAStateTheCalendarWasIn) {
    constexpr int kCommits = 8;
    TempDataDir dir;
    const std::string path = dir.path + "/repository.db";
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Calendar", u"Busy", object), S_OK);
    BoundCalendar bound;
    ASSERT_EQ(bound.Bind(object), S_OK);
    CComPtr<ISBusinessCalendarDays>& days = bound.days;
    for (LONG k = 0; k < kRules; ++k) ASSERT_EQ(AddRule(days, k), S_OK);
    ASSERT_EQ(store->Commit(object), S_OK);

    std::atomic<bool> done{false};
    std::atomic<long> pairs{0};
    std::atomic<int> writerFailures{0};
    std::thread writer([&] {
        for (LONG next = kRules; !done.load(); ++next) {
            if (days->Delete(CComVariant(LONG(1))) != S_OK || AddRule(days, next) != S_OK) ++writerFailures;
            ++pairs;
        }
    });
    for (int c = 0; c < kCommits; ++c) {
        // The writer has made a pair of calls since the last commit.
        const long before = pairs.load();
        if (!WaitUntil([&] { return pairs.load() > before; })) {
            ADD_FAILURE() << "the writer made no calls";
            break;
        }
        EXPECT_EQ(store->Commit(object), S_OK) << "commit " << c;
        std::string problem;
        const std::vector<LONG> rules = StoredRules(path, object->Id(), problem);
        EXPECT_EQ(problem, "") << "commit " << c;
        EXPECT_TRUE(rules.size() == size_t(kRules) || rules.size() == size_t(kRules - 1))
            << "commit " << c << " stored " << rules.size() << " rules";
        size_t breaks = 0;
        for (size_t i = 1; i < rules.size(); ++i) breaks += rules[i] != rules[i - 1] + 1;
        EXPECT_EQ(breaks, 0u) << "commit " << c << " stored rules of two states";
        std::vector<std::string> problems;
        EXPECT_EQ(store->Check(problems), S_OK);
        EXPECT_TRUE(problems.empty()) << problems.front();
        if (HasFailure()) break;
    }
    done.store(true);
    writer.join();
    EXPECT_EQ(writerFailures.load(), 0);
}

// A stored list whose item numbers repeat or skip: `check` names the object, the list and the
// numbers, as does `calhost check`; a sound list is no problem.
TEST(CommitBesideWriters, CheckNamesAStoredListWhoseItemNumbersRepeatOrSkip) {
    TempDataDir dir;
    const std::string path = dir.path + "/repository.db";
    LONG id = 0;
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Calendar", u"Listed", object), S_OK);
        BoundCalendar bound;
        ASSERT_EQ(bound.Bind(object), S_OK);
        CComPtr<ISBusinessCalendarDays>& days = bound.days;
        for (LONG k = 0; k < 8; ++k) ASSERT_EQ(AddRule(days, k), S_OK);
        ASSERT_EQ(store->Commit(object), S_OK);
        id = object->Id();
        std::vector<std::string> problems;
        ASSERT_EQ(store->Check(problems), S_OK);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
    // Item names are stored as UTF-16 text: "3" is X'3300'.
    auto rename = [&](const char* from, const char* to) {
        RawSql(path, "UPDATE properties SET name = X'" + std::string(to) + "' WHERE object_id = " + std::to_string(id) +
                         " AND name = X'" + from + "' AND parent_node = (SELECT node FROM properties WHERE object_id = " +
                         std::to_string(id) + " AND name = CAST(X'" +
                         "51004F005F00540045004D0050004C004100540045005F0044004100590053" + "00' AS BLOB))");
    };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> renames;  // item names as UTF-16 hex
        const char* expected;
    };
    const Case cases[] = {
        {"item 3 stored as a second 2", {{"3300", "3200"}},
         "the numbered list QO_TEMPLATE_DAYS repeats item number 2 and skips item number 3 (its last item is 8)"},
        {"and item 6 stored as 9 as well", {{"3600", "3900"}},
         "the numbered list QO_TEMPLATE_DAYS repeats item number 2 and skips item numbers 3 and 6 (its last item is 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [from, to] : c.renames) rename(from, to);
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        std::vector<std::string> problems;
        ASSERT_EQ(store->Check(problems), S_OK);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems.front(), "object " + std::to_string(id) + ": " + c.expected);
        store.reset();
        const HostResult checked = RunHost(dir.path, "check");
        EXPECT_EQ(checked.exitCode, 1) << checked.err;
        EXPECT_NE(checked.out.find(c.expected), std::string::npos) << checked.out;
    }
}
