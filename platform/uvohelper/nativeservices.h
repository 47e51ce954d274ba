// The names of the services an enterprise session hands out (ISEnterpriseSession::get_Service).
#pragma once
#include "com/wintypes.h"

namespace NativeChar_Services {
// The InfoStore of the session's repository (asked of the server "").
inline constexpr OLECHAR Uvoi_IInfoStore[] = u"InfoStore";
// The console's administration service of a server.
inline constexpr OLECHAR Uvoa_MolvAdmin[] = u"MolvAdmin";
// A server's general administration service (machine metrics by name).
inline constexpr OLECHAR Uvoa_InfoServerGeneralAdmin[] = u"InfoServerGeneralAdmin";
}  // namespace NativeChar_Services
