// What `check` finds wrong in a stored numbered list: a bag whose count lies under QO_TOTAL and
// whose items are named "1".."n". Read back, an item number stored twice hides one of its items and
// a number left out ends the list early; either way the list does not read back as it was.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "com/wintypes.h"

namespace repository::store {

// One line per stored list whose item numbers repeat or skip, naming the object, the list and the
// numbers, appended to `problems`.
HRESULT NumberedListProblems(sqlite3* db, std::vector<std::string>& problems);

}  // namespace repository::store
