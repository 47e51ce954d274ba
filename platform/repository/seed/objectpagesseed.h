// The object pages' demo data, which `calhost seed` adds after the base data: reports in folders
// three levels deep with schedules (one on the calendar "Business days 2008"), destinations,
// notifications, a publication, an object package, events, server groups, servers with services
// and metrics, the four destination plug-ins, the application object, categories and instances in
// each status.
#pragma once
#include "com/hresult.h"

namespace repository {

class SqliteRepository;

// Adds the objects once, after the base data (the system objects, principals, folders and
// calendars) is in the store: a marker on object 4 makes a second call change nothing. Committed
// as the repository itself (no user), in one transaction. E_UNEXPECTED when the base data is
// missing.
HRESULT SeedObjectPagesDemo(SqliteRepository& store);

}  // namespace repository
