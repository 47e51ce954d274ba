// What the enterprise session tells about a server object: the services it runs (QO_SERVICES,
// texts) and, through its general administration service, its machine metrics (QO_METRICS, a
// bag of values by metric name).
#pragma once
#include <string>

#include "repository/services/objectkindinterfaces.h"

namespace repository {

// The server's services; `serverName` keys failure injection.
HRESULT MakeServerServices(IPropBag* serverBag, const std::u16string& serverName, IServerServices** ppServices);

// The server's general administration service (IServerGeneralAdmin).
HRESULT MakeServerGeneralAdmin(IPropBag* serverBag, IServerGeneralAdmin** ppService);

}  // namespace repository
