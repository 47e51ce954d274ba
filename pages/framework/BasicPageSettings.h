// The console's admin settings: list page sizes, page index label width and system property flags,
// read from the machine and overridden by the user's settings.
#pragma once
#include "atl/atlbase.h"

struct ISEnterpriseSession;

// Objects a list page shows: the machine-wide "ObjectsPerPage" (read once per process, default
// 100), overridden by the user's non-empty setting "PLOV_ADMIN_OBJSPERPAGE" (100 when it is not
// a number). A session may be NULL. A setting is a number only when it is wholly a decimal
// 32-bit integer (blanks around it allowed).
int GetObjectsPerPage(ISEnterpriseSession* session);
// Characters of a page index label: "MaxPageIndexChars" (default 6, at most 32), overridden by
// "PLOV_ADMIN_MAXCHARSINDEX" (6 when not a number; not cut). The session must be given.
int GetMaxPageIndexChars(ISEnterpriseSession* session);
// Pages for `total` objects: at least 1; 1 when the page size is 0 or less.
int GetPageCount(ISEnterpriseSession* session, long total);
// Whether the session's system property of that name holds VARIANT_TRUE (false when missing).
HRESULT GetSystemPropertyFlag(ISEnterpriseSession* session, const VARIANT& name, bool& flag);
// Forgets the machine-wide values read so far, so the next call reads the registry again.
void ResetAdminSettingsForTesting();
