// The plug-in's module: one per library, holding the object map and the lock count.
#pragma once
#include "atl/atlcom.h"

extern CComModule _Module;

// Process attach and detach of the library, in the order the host relies on.
BOOL PluginDllMain(HINSTANCE instance, DWORD reason, void* reserved);
