// Loads the built plug-in library the way a host does, for tests that drive it from outside.
#pragma once
#include <dlfcn.h>

#include <string>

#include "com/unknown.h"

struct LoadedPlugin {
    LoadedPlugin() {
        handle = dlopen(CAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        DllCanUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
        DllGetClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(handle, "DllGetClassObject"));
        DllRegisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
        DllUnregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllUnregisterServer"));
    }
    ~LoadedPlugin() {
        // The library stays loaded: objects made by one test may still be referenced by the
        // process's other state, exactly as a host that never unloads.
    }
    bool ok() const { return handle && DllCanUnloadNow && DllGetClassObject && DllRegisterServer && DllUnregisterServer; }

    void* handle = nullptr;
    HRESULT (*DllCanUnloadNow)() = nullptr;
    HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*DllRegisterServer)() = nullptr;
    HRESULT (*DllUnregisterServer)() = nullptr;
};
