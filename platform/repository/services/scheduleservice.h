// What the scheduling stand-in adds to a session: ISInfoStore::Schedule (pending instances, no
// job runs), the commit's check of the right to change a destination, and the server lookups
// (a server's services; its general administration service through get_Service).
//
// The session's hooks (schedule handler, commit right check, service provider) are set when the
// platform library is loaded.
#pragma once
#include <string>

#include "repository/services/objectkindinterfaces.h"

namespace repository {

struct SessionContext;
class InfoObjects;
class RepositoryInfoObject;

// Schedule: checks right 21 for every member first (on the object itself, on the source of an
// AddCopy copy, on the object an instance or a copy of an instance belongs to;
// REPOSITORY_E_ACCESS_DENIED and nothing written when one is missing), then makes one pending
// instance per member in one transaction:
// same kind, title and description, QO_INSTANCE true, parent the scheduled object, a copy of
// the member's scheduling information (as it is in memory) and processing information, status
// 9, QO_RECURRING for a type other than once, QO_NEXTRUNTIME the begin date (now when it runs
// right now or has none; on a calendar's run days, its first run day). The members themselves are
// not written; the instances are written only when no member and no calendar judged was changed
// by another commit since it was read (REPOSITORY_E_CHANGED_MEANWHILE). A schedule on a calendar
// that is gone, or with no run day of its calendar between its begin and its end, is refused
// (REPOSITORY_E_INVALID_SCHEDULE).
HRESULT ScheduleInstances(const SessionContext& context, InfoObjects& collection);

// The object an instance made from this member belongs to.
LONG ScheduledObjectId(RepositoryInfoObject& member);

// The services of the server whose title is `server` (flags 1: all of them);
// PROPBAG_E_NOT_FOUND for a server the store does not hold.
HRESULT GetServerServices(const SessionContext& context, const std::u16string& server, LONG flags,
                          IServerServices** ppServices);

// ISInfoObject::get_Parent: the object an instance belongs to, read fresh for the object's
// session (S_FALSE and null for an object that is no instance or has no session).
HRESULT GetInstanceParent(RepositoryInfoObject& object, ISInfoObject** ppParent);

// Today's local date and time as an OLE date (CALHOST_TODAY fixes the date).
DATE CurrentOleDate();

}  // namespace repository
