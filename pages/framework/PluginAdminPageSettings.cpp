// The registry keys of the admin pages' machine-wide settings.
#include "PluginAdminPage.h"

namespace MorLib400 {

EnterpriseRegistry::EnterpriseRegistry(bool flag, const SWCharString& subkey)
    : CompanyRegistry(SWCharString(u"Enterprise"), flag) {
    appendKey(subkey);
}

EnterpriseRegistry::~EnterpriseRegistry() = default;

}  // namespace MorLib400

AdminPluginsRegistry::AdminPluginsRegistry(const MorLib400::SWCharString& subkey)
    : MorLib400::EnterpriseRegistry(true, MorLib400::SWCharString(u"Admin Plugins")) {
    appendKey(subkey);
}

AdminPluginsRegistry::~AdminPluginsRegistry() = default;
