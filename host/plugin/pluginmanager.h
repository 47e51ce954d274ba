// The repository's plug-in manager as calhost plays it: for an InfoObject of a plug-in's kind it
// finds the plug-in's class in the registry (ProgID -> CLSID -> InprocServer32), loads that
// library, has its class factory make the plug-in object and initialises it with the inner
// InfoObject. The host reaches the plug-in through nothing else.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "atl/atlbase.h"
#include "pluginlibrary.h"
#include "repository/objects/desktopplugin.h"
#include "repository/repositoryhost.h"

// The kind of a calendar object and the plug-in class that serves it.
inline constexpr char16_t kCalendarKindProgId[] = u"KorvaneEnterprise.Calendar";
inline constexpr char16_t kCalendarPluginProgId[] = u"KorvaneEnterprise12.Calendar.1";

class PluginManager {
public:
    PluginManager() = default;
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Where the registry says the class of a ProgID lives; false (with a message) when the ProgID,
    // its CLSID or the class's InprocServer32 path is missing.
    static bool Resolve(const std::u16string& progId, CLSID& clsid, std::string& libraryPath, std::string& error);
    // Registered, and its library is where the registry says.
    static bool IsRegistered(const std::u16string& progId);
    // Registered, and its library is loaded by this manager or where the registry says: what
    // IsRegistered answers, without looking at the file again once the library is loaded.
    bool CanCreate(const std::u16string& progId);

    // A new plug-in object of the class registered under progId, initialised with the inner
    // InfoObject. On failure the HRESULT, and a message in `error`. Safe from several threads.
    HRESULT CreatePluginObject(const std::u16string& progId, ISInfoObject* inner, bool isNew,
                               CComPtr<ISDesktopPlugin>& object, std::string& error);

private:
    // Libraries stay loaded while the manager lives; the plug-in objects must be gone first.
    std::shared_mutex m_librariesMutex;  // shared by lookups, held alone to load
    std::map<std::string, std::unique_ptr<PluginLibrary>> m_libraries;
};

// The plug-in objects of the repository's members, made by the plug-in manager: the Calendar
// serves the calendar kind when it is registered. Asked by the store on several threads at once.
class HostPluginFactory : public repository::IPluginObjectFactory {
public:
    bool HasPlugin(const std::u16string& kindProgId) override;
    HRESULT CreatePluginObject(const std::u16string& kindProgId, ISInfoObject* inner, bool isNew,
                               CComPtr<ISDesktopPlugin>& object) override;

private:
    PluginManager m_plugins;
};
