// The rights and principals the repository knows by number. A grant names a principal and a
// right; an owner-form right (kOwnerRight + r) counts only for the object's owner. User
// kPrincipalAdministrator and every member of kPrincipalAdministrators hold every right; every
// user is in kPrincipalEveryone.
#pragma once
#include "com/wintypes.h"

namespace repository {

inline constexpr LONG kRightAddObjects = 1;
inline constexpr LONG kRightView = 3;
inline constexpr LONG kRightEdit = 6;
inline constexpr LONG kRightDelete = 7;
inline constexpr LONG kRightSchedule = 21;
inline constexpr LONG kRightChangeDestination = 62;
inline constexpr LONG kOwnerRight = 0x20000000;  // + r: the owner form of right r

inline constexpr LONG kPrincipalEveryone = 1;
inline constexpr LONG kPrincipalAdministrators = 2;
inline constexpr LONG kPrincipalAdministrator = 12;

}  // namespace repository
