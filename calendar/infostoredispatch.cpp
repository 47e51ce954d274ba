// Late binding of the repository's interfaces that the plug-in base serves through IDispatch:
// their member tables, registered under the repository's type library.
#include "calendarids.h"
#include "repository/objects/desktopplugin.h"

namespace {
const DispInterface kInfoObjectDisp{IID_ISInfoObject, u"ISInfoObject", InfoObjectDispMembers<ISInfoObject>()};
const DispInterface kDesktopPluginInfoDisp{IID_ISDesktopPluginInfo, u"ISDesktopPluginInfo",
                                           DesktopPluginInfoDispMembers()};
const DispInterfaceRegistration kInfoObjectRegistration(LIBID_KorvaneInfoStoreLib, &kInfoObjectDisp);
const DispInterfaceRegistration kDesktopPluginInfoRegistration(LIBID_KorvaneInfoStoreLib, &kDesktopPluginInfoDisp);
}  // namespace
