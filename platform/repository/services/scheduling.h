// The scheduling views of an InfoObject: its schedule (QO_SCHEDULEINFO) with run-day entries,
// ID lists and notifications, each a view over a nested bag of the object, so that a change
// lives in the object until its collection is committed.
#pragma once
#include <string>

#include "repository/services/destinationinterfaces.h"
#include "repository/services/schedulinginterfaces.h"

namespace repository {

// Whether objects of the kind can be scheduled: not folders, principals, calendars, events,
// servers, categories, destination plug-ins or the application object.
bool IsSchedulableKind(const std::u16string& progId);

// The schedule of the object whose bag is objectBag (its ProgID read from the bag), made empty
// in the bag on first use. S_FALSE with null for a kind that cannot be scheduled.
HRESULT GetObjectSchedulingInfo(IPropBag* objectBag, LONG objectId, ISSchedulingInfo** ppInfo);

// Views over one list bag; `name` is the list's stored name (the key of failure injection).
HRESULT MakeIDCollection(IPropBag* list, const std::u16string& name, ISIDCollection** ppList);
HRESULT MakeIDList(IPropBag* list, const std::u16string& name, ISIDList** ppList);

// The destination over a destination bag (made by ISSchedulingInfo::get_Destination and the
// notification lists).
HRESULT MakeDestination(IPropBag* destination, ISDestination** ppDestination);

// The instance status that put_Flags leads to (1 paused: 8; 0 resumed: 9), or -1.
LONG StatusForFlags(LONG flags);

// Statuses of an instance.
inline constexpr LONG kStatusRunning = 0;
inline constexpr LONG kStatusSucceeded = 1;
inline constexpr LONG kStatusFailed = 3;
inline constexpr LONG kStatusPaused = 8;
inline constexpr LONG kStatusPending = 9;

}  // namespace repository
