#include "repository/store/numberedlists.h"

#include <map>
#include <set>
#include <string_view>

#include "repository/propbag/bagview.h"
#include "repository/store/sqlitestore.h"

namespace repository::store {

namespace {

// The item number a name stands for: digits alone, from 1, no leading zero; 0 for any other name.
sqlite3_int64 ItemNumber(std::u16string_view name) {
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
    for (const auto& [number, times] : list.numbers) {
        missingCount += number - expected;
        for (; expected < number && missing.size() < kShown; ++expected) missing.push_back(expected);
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
    // The rows of every bag that holds a count: its siblings, and the bag's own name.
    Statement read(db,
                   "SELECT c.object_id, c.parent_node, c.name, b.name FROM properties c "
                   "JOIN properties t ON t.object_id = c.object_id AND t.parent_node = c.parent_node AND t.name = ?1 "
                   "LEFT JOIN properties b ON b.object_id = c.object_id AND b.node = c.parent_node "
                   "ORDER BY c.object_id, c.parent_node");
    const std::u16string countKey = kListCountKey;
    if (!read || !read.BindUtf16(1, countKey.data(), countKey.size()))
        return SqlFailure(db, "Cannot read the repository's numbered lists");
    sqlite3_int64 object = -1, parent = -1;
    ListSeen list;
    std::u16string name;
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW) {
        const sqlite3_int64 rowObject = sqlite3_column_int64(read.get(), 0);
        const sqlite3_int64 rowParent = sqlite3_column_int64(read.get(), 1);
        if (rowObject != object || rowParent != parent) {
            if (object >= 0) Report(object, list, problems);
            object = rowObject, parent = rowParent;
            list = ListSeen();
            list.name = read.ColumnUtf16(3);
        }
        read.ColumnUtf16(2, name);
        if (const sqlite3_int64 number = ItemNumber(name)) ++list.numbers[number];
    }
    if (rc != SQLITE_DONE) return SqlFailure(db, "Cannot read the repository's numbered lists");
    if (object >= 0) Report(object, list, problems);
    return S_OK;
}

}  // namespace repository::store
