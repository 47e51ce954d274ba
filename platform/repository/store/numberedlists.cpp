/*
 * Finds the numbered lists in the repository's properties and describes each one whose item
 * numbers are not exactly 1 to n, each once. One pass over the rows, ordered by object and parent
 * node, collects each bag's rows; a bag holding the count key becomes a list, and every name that
 * ItemNumber reads as a number is tallied in it. Only the unsound lists then get their own name
 * read, by object and node, and Report turns each into one line of `problems`.
 */
#include "repository/store/numberedlists.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "repository/propbag/bagview.h"
#include "repository/store/sqlitestore.h"

namespace repository::store {

namespace {

// The item number a name stands for: digits alone, from 1, no leading zero; 0 for any other name.
sqlite3_int64 ItemNumber(std::u16string_view name) {
    // More than ten digits is refused, so `n` stays well inside 64 bits: "12" gives 12, while
    // "012", "1a" and "" give 0.
    if (name.empty() || name.size() > 10 || name[0] < u'1' || name[0] > u'9') return 0;
    sqlite3_int64 n = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// "5, 9 and 12": the first few of `total` numbers, and how many more.
constexpr size_t kShown = 10;
std::string NumberList(const std::vector<sqlite3_int64>& numbers, sqlite3_int64 total) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // "and" goes before the last number only when nothing is left over: {5, 9, 12} with total
        // 3 gives "5, 9 and 12", while ten numbers with total 14 end "…, 10 and 4 more".
        if (i > 0) text += i + 1 == numbers.size() && sqlite3_int64(numbers.size()) == total ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    if (total > sqlite3_int64(numbers.size())) text += " and " + std::to_string(total - sqlite3_int64(numbers.size())) + " more";
    return text;
}

struct ListSeen {
    std::u16string name;                         // the list's own property name
    std::map<sqlite3_int64, int> numbers;        // item number: how often stored
};

void Report(sqlite3_int64 object, const ListSeen& list, std::vector<std::string>& problems) {
    std::vector<sqlite3_int64> twice, missing;
    sqlite3_int64 twiceCount = 0, missingCount = 0;
    sqlite3_int64 expected = 1;
    // Numbers come in ascending order. For {1: once, 2: twice, 5: once}, 2 is repeated, and the
    // gap before 5 adds 2 to missingCount and 3 and 4 to `missing`. The line then reads "repeats
    // item number 2 and skips item numbers 3 and 4 (its last item is 5)".
    for (const auto& [number, times] : list.numbers) {
        missingCount += number - expected;
        for (; expected < number && missing.size() < kShown; ++expected) missing.push_back(expected);
        // Set past `number` even when `missing` is full, so the count of a long gap stays right
        // while only kShown numbers are listed.
        expected = number + 1;
        if (times > 1 && ++twiceCount <= sqlite3_int64(kShown)) twice.push_back(number);
    }
    if (twice.empty() && missing.empty()) return;
    std::string line = "object " + std::to_string(object) + ": the numbered list " +
                       (list.name.empty() ? std::string("at the top") : Utf8(list.name));
    if (twiceCount > 0)
        line += " repeats item number" + std::string(twiceCount > 1 ? "s " : " ") + NumberList(twice, twiceCount);
    if (twiceCount > 0 && missingCount > 0) line += " and";
    if (missingCount > 0)
        line += " skips item number" + std::string(missingCount > 1 ? "s " : " ") + NumberList(missing, missingCount);
    line += " (its last item is " + std::to_string(list.numbers.rbegin()->first) + ")";
    problems.push_back(line);
}

}  // namespace

HRESULT NumberedListProblems(sqlite3* db, std::vector<std::string>& problems) {
    // Every row in one pass, the rows of each bag together: a bag that holds a count is a list.
    Statement read(db, "SELECT object_id, parent_node, name FROM properties ORDER BY object_id, parent_node");
    if (!read) return SqlFailure(db, "Cannot read the repository's numbered lists");
    const std::u16string countKey = kListCountKey;
    sqlite3_int64 object = -1, parent = -1;
    bool counted = false;
    ListSeen list;
    std::u16string name;
    std::vector<std::pair<sqlite3_int64, sqlite3_int64>> places;  // each list's object and bag node
    std::vector<ListSeen> lists;
    // The check on `object` skips the starting state, before any row was read.
    auto close = [&] {
        if (object >= 0 && counted) {
            places.emplace_back(object, parent);
            lists.push_back(std::move(list));
        }
    };
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW) {
        const sqlite3_int64 rowObject = sqlite3_column_int64(read.get(), 0);
        const sqlite3_int64 rowParent = sqlite3_column_int64(read.get(), 1);
        // The ORDER BY keeps each bag's rows together, so a change in either key means the last
        // bag is complete.
        if (rowObject != object || rowParent != parent) {
            close();
            object = rowObject, parent = rowParent;
            counted = false;
            list = ListSeen();
        }
        read.ColumnUtf16(2, name);
        if (name == countKey) counted = true;
        else if (const sqlite3_int64 number = ItemNumber(name)) ++list.numbers[number];
    }
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the repository's numbered lists");
    // The last bag has no following row to close it.
    close();
    // The lists' own names, read for those that are reported.
    Statement named(db, "SELECT name FROM properties WHERE object_id = ?1 AND node = ?2");
    if (!named) return SqlFailure(db, "Cannot read the repository's numbered lists");
    for (size_t i = 0; i < lists.size(); ++i) {
        const std::map<sqlite3_int64, int>& numbers = lists[i].numbers;
        // Sound: the numbers 1..n, each once.
        if (numbers.empty() || (numbers.rbegin()->first == sqlite3_int64(numbers.size()) &&
                                std::all_of(numbers.begin(), numbers.end(), [](const auto& n) { return n.second == 1; })))
            continue;
        named.Reset();
        if (!named.BindInt(1, places[i].first) || !named.BindInt(2, places[i].second))
            return SqlFailure(db, "Cannot read the repository's numbered lists");
        // When no row names that node, the name stays empty and Report calls the list the one at
        // the top.
        if (named.Step() == SQLITE_ROW) lists[i].name = named.ColumnUtf16(0);
        Report(places[i].first, lists[i], problems);
    }
    return S_OK;
}

}  // namespace repository::store
