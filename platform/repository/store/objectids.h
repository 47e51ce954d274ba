// The properties whose values name stored objects by their IDs, as the pages and the store read
// them, and what follows from them: the ID mark lies above every ID they name (an ID a stored
// reference still names is never handed out to an unrelated object), and a new object whose ID
// changes at its commit takes the references of the commit's other objects with it.
//
// A value names an ID as a page reads it: converted to a 32-bit integer (a number of any width,
// a real, or a text such as "139"), above 0. Only the names below are read as IDs; a rule's group
// number (QO_GROUP_ID), a count or a counter names no object, whatever its name ends in.
#pragma once
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>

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

// Replaces, in the bag and every bag it holds, each value of the properties above that names one
// of the keys of `renumbered` by the ID the key maps to, in the value's own type (a text stays a
// text). `changed` tells whether anything was replaced. The top bag's own QO_ID is left alone.
HRESULT RenumberIds(IPropBag* bag, const std::map<LONG, LONG>& renumbered, bool& changed);

// The highest object ID the store names anywhere: its objects, their versions, parents and
// owners, the IDs it retired, grants' principals, relations, and every value of the properties
// above; 0 when it names none. `where` says where that ID is named, for a person.
HRESULT HighestIdNamed(sqlite3* db, sqlite3_int64& highest, std::string& where);

}  // namespace repository::store
