// The plug-in library as a host sees it: loaded by path, reached through its four exports.
#pragma once
#include <string>

#include "com/unknown.h"

class PluginLibrary {
public:
    using CanUnloadNowFn = HRESULT (*)();
    using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
    using RegisterFn = HRESULT (*)();

    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False with a message in error() when the library or one of its exports is missing.
    bool Load(const std::string& path);
    // Unloads only when the library says it can be (DllCanUnloadNow answers S_OK).
    bool Unload();
    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

    CanUnloadNowFn DllCanUnloadNow = nullptr;
    GetClassObjectFn DllGetClassObject = nullptr;
    RegisterFn DllRegisterServer = nullptr;
    RegisterFn DllUnregisterServer = nullptr;

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

// The plug-in library built beside the running program.
std::string DefaultPluginPath();
