// What the query copy keeps of one object, read from its bag (at a commit) or from its stored
// node tree (when an older store is upgraded). Internal to the repository.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "repository/query/querysql.h"

struct IPropBag;
struct sqlite3;

namespace repository {

struct ObjectFacts {
    // Top-level scalar properties, names folded to ASCII upper case; booleans as 1/0. Empty
    // and null values are left out (they count as missing).
    std::vector<std::pair<std::string, querysql::SqlValue>> scalars;
    std::vector<LONG> userGroups;                 // QO_USERGROUPS items
    std::vector<LONG> documents;                  // QO_DOCUMENTS items
    std::vector<std::pair<LONG, LONG>> grants;    // QO_ACL items: (principal, right)

    const querysql::SqlValue* Find(const char* upperName) const;
};

HRESULT FactsFromBag(IPropBag* bag, ObjectFacts& facts);
// From the node tree rows of `properties`; an object without rows gives empty facts.
HRESULT FactsFromNodeTree(sqlite3* db, LONG id, ObjectFacts& facts);

// ASCII letters folded to upper case, the rest kept (UTF-8 out).
std::string UpperName(const std::u16string& name);

}  // namespace repository
