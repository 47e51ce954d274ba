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
// The central management server's name part, and the admin service that stands for it.
inline constexpr OLECHAR Uvo_TivServer[] = u"tivserver";
inline constexpr OLECHAR Uvoa_QuorlAdmin[] = u"QuorlAdmin";
// The report application server's service names, as they appear inside a server's name.
inline constexpr OLECHAR Uvo_Quorl21Cache[] = u"quorl21cache";
inline constexpr OLECHAR Uvo_Quorl21Proc[] = u"quorl21proc";
}  // namespace NativeChar_Services
