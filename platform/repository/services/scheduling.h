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

// Whether the store can hold the object's schedule as it is: S_OK when it can (or the object has
// none); REPOSITORY_E_INVALID_SCHEDULE with the reason otherwise. A schedule that cannot be held
// has retries or a retry interval below 0, an every-hours interval outside 0-23 hours and 0-59
// minutes or of no time at all, an every-days or every-months interval below 1, a day of the month
// outside 1-31, a run-day entry whose weekday lies outside 0-7 or whose week lies outside 0-6, or
// (unless it runs right now) an end before its begin (an end of 0 is none).
HRESULT CheckScheduleHoldable(IPropBag* objectBag, std::u16string& reason);

// The instance status that put_Flags leads to (1 paused: 8; 0 resumed: 9), or -1.
LONG StatusForFlags(LONG flags);

// Statuses of an instance.
inline constexpr LONG kStatusRunning = 0;
inline constexpr LONG kStatusSucceeded = 1;
inline constexpr LONG kStatusFailed = 3;
inline constexpr LONG kStatusPaused = 8;
inline constexpr LONG kStatusPending = 9;

}  // namespace repository
