// The rights the pages test, by name, and the questions the pages ask of them. A page asks here
// (MayEdit, MaySchedule, ...) and never writes a right number itself.
//
// What a right allows is the repository's business; the pages only ask whether the user holds
// it. The owner form of a right (kOwnerForm + the right) counts only for the object's owner.
#pragma once
#include "com/wintypes.h"

struct ISInfoObject;

inline constexpr LONG kRightAddObjects = 1;
inline constexpr LONG kRightEdit = 6;
inline constexpr LONG kRightDelete = 7;
// Rights 8 and 73 each open an object's rights tab.
inline constexpr LONG kRightManageRights = 8;
inline constexpr LONG kRightManageLimitedRights = 73;
inline constexpr LONG kRightSchedule = 21;
inline constexpr LONG kRightChangeDestination = 62;
inline constexpr LONG kOwnerForm = 0x20000000;

// Whether the user holds the right on the object itself; a failed look-up holds nothing.
bool HoldsRight(ISInfoObject* object, LONG right);
// The right, or else its owner form when the user owns the object (asked in that order).
bool HoldsRightOrOwnerForm(ISInfoObject* object, LONG right);

// The right to change the object: edit, or edit as its owner.
bool MayEdit(ISInfoObject* object);
// The right to change the object's destination: MayEdit, then the change-destination right.
bool MayEditDestination(ISInfoObject* object);
// The right to schedule the object.
bool MaySchedule(ISInfoObject* object);
// The right to add objects to the object (a folder, or a new object's place).
bool MayAddObjects(ISInfoObject* object);
// Whether the object's rights tab is open to the user: rights 8 or 73, each also in its owner form.
bool MayManageRights(ISInfoObject* object);

// The right to schedule the stored object `objectId` that the instance belongs to, asked through
// the instance's session for that object.
bool MayScheduleObjectOf(ISInfoObject* instance, LONG objectId);
// Replacing an instance deletes it and schedules its object again: the right to schedule its
// object (MayScheduleObjectOf), then the right to delete the instance. False when the instance's
// object cannot be read.
bool MayReplaceInstance(ISInfoObject* instance);
