/*
 * Loads a plug-in library with dlopen and binds its four COM entry points by name. A library
 * missing any of them is closed again at once. Unloading waits on the library's own
 * DllCanUnloadNow.
 */
#include "pluginlibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path) {
    char resolved[PATH_MAX];
    // A path realpath cannot resolve, such as a missing file, is kept as given, so the error
    // message names the path that was asked for.
    m_path = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = "cannot load the plug-in library " + m_path + ": " + (why ? why : "unknown error");
        return false;
    }
    DllCanUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(m_handle, "DllCanUnloadNow"));
    DllGetClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(m_handle, "DllGetClassObject"));
    DllRegisterServer = reinterpret_cast<RegisterFn>(dlsym(m_handle, "DllRegisterServer"));
    DllUnregisterServer = reinterpret_cast<RegisterFn>(dlsym(m_handle, "DllUnregisterServer"));
    if (!DllCanUnloadNow || !DllGetClassObject || !DllRegisterServer || !DllUnregisterServer) {
        m_error = "the library " + m_path + " is not a COM server (an entry point is missing)";
        dlclose(m_handle);
        m_handle = nullptr;
        return false;
    }
    return true;
}

bool PluginLibrary::Unload() {
    if (!m_handle) return true;
    // A library still holding objects answers something other than S_OK and stays loaded; the
    // destructor then leaves it loaded too.
    if (DllCanUnloadNow() != S_OK) return false;
    dlclose(m_handle);
    m_handle = nullptr;
    return true;
}

std::string DefaultPluginPath() {
    char buf[PATH_MAX];
    // readlink does not NUL-terminate, so its returned length is used. On failure self is empty,
    // find_last_of gives npos, npos + 1 wraps to 0, and only the bare file name is returned.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string();
    std::string dir = self.substr(0, self.find_last_of('/') + 1);
    return dir + "libcalendarplugin.so";
}
