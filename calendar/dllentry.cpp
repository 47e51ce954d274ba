// The library's load and unload hooks: the process attach and detach of its entry point.
#include "module.h"
#include "win32/resources.h"

namespace {
HINSTANCE ThisModule() {
    static const int marker = 0;
    return ModuleFromAddress(&marker);
}

__attribute__((constructor(200))) void OnLoad() { PluginDllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor(200))) void OnUnload() { PluginDllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr); }
}  // namespace
