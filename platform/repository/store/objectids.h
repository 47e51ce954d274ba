// The properties whose values name stored objects by their IDs, as the pages and the store read
// them, and what follows from them: the ID mark lies above every ID they name, so that an ID a
// stored reference names is never handed out to an unrelated object.
//
// A value names an ID as a page reads it: converted to a 32-bit integer (a number of any width,
// a real, or a text such as "139"), above 0. Only the names below are read as IDs; a rule's group
// number (QO_GROUP_ID), a count or a counter names no object, whatever its name ends in.
#pragma once
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "com/wintypes.h"
#include "repository/propbag/propbag.h"

namespace repository::store {

// A property, at any depth of an object's bags, whose value is an object's ID: the parent, the
// owner, a schedule's calendar and server group, a grant's principal. (The object's own QO_ID is
// its identity, kept apart: the stored row is the object's ID, whatever its bag was told.)
bool NamesObjectId(std::u16string_view name);
// A list (numbered items "1".."n", count under QO_TOTAL) whose items are objects' IDs: a
// category's or publication's documents, a publication's required items, a principal's groups, the
// events a schedule waits for and triggers, the principals it runs for and sends to.
bool ListsObjectIds(std::u16string_view name);
// A list's item: a name of digits alone (the count's name is not one).
bool IsListItemName(std::u16string_view name);

// The ID the value names, as a page reads it; false when it names none.
bool IdNamedBy(const VARIANT& value, LONG& id);

struct Row;
// The IDs that the values of the properties above name among an object's rows to write (numbered
// from 1, depth first, as Flatten makes them), as HighestIdNamed reads them once they are stored;
// ascending, each once.
std::vector<LONG> IdsNamedInRows(const std::vector<Row>& rows);

// The highest object ID the store names anywhere: its objects, their versions, parents and
// owners, the IDs it retired, grants' principals, relations, and every value of the properties
// above; 0 when it names none. `where` says where that ID is named, for a person.
HRESULT HighestIdNamed(sqlite3* db, sqlite3_int64& highest, std::string& where);

}  // namespace repository::store
