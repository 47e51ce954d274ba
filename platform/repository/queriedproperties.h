// The properties of an object that the repository reads for its queries and rights, as a client
// writes them:
//   QO_ACL        the object's grants: a bag used as bag collection (items "1".."n", count under
//                 QO_TOTAL); each item is a nested bag holding QO_PRINCIPAL (VT_I4: a user or
//                 group ID) and QO_RIGHT (VT_I4: a right ID, owner forms included,
//                 accessrights.h). Grants only; there are no denies.
//   QO_USERGROUPS (a principal's groups) / QO_DOCUMENTS (a category's documents)   items
//                 "1".."n" whose values are plain IDs (VT_I4).
// Entries of other names or types inside them are ignored.
#pragma once
#include "com/wintypes.h"

namespace repository {

inline constexpr OLECHAR kQueryAclProperty[] = u"QO_ACL";
inline constexpr OLECHAR kQueryAclPrincipal[] = u"QO_PRINCIPAL";
inline constexpr OLECHAR kQueryAclRight[] = u"QO_RIGHT";
inline constexpr OLECHAR kQueryDocumentsProperty[] = u"QO_DOCUMENTS";
inline constexpr OLECHAR kQueryUserGroupsProperty[] = u"QO_USERGROUPS";
// Flags (true/nonzero) that put an object of any kind into VY_SYSTEMOBJECTS, or VY_APPOBJECTS
// (the application folders, for example).
inline constexpr OLECHAR kQuerySystemObjectProperty[] = u"QO_SYSTEM_OBJECT";
inline constexpr OLECHAR kQueryAppObjectProperty[] = u"QO_APP_OBJECT";

}  // namespace repository
