/*
 * Turns a ProgID into a plug-in object through the registry. Resolve reads ProgID\CLSID and then
 * CLSID\{id}\InprocServer32. CreatePluginObject loads that library once per path, keeps it in a
 * map under a reader-writer lock, then has its class factory make an ISDesktopPlugin and
 * initialises it with the inner InfoObject. HostPluginFactory answers the repository only for the
 * calendar kind and maps it to the one calendar plug-in class.
 */
#include "pluginmanager.h"

#include <sys/stat.h>

#include "com/guid.h"
#include "com/hresultname.h"
#include "morlib/swcharstring.h"
#include "win32/registry.h"

namespace {
std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }
}  // namespace

bool PluginManager::Resolve(const std::u16string& progId, CLSID& clsid, std::string& libraryPath,
                            std::string& error) {
    std::u16string clsidText;
    // The class ID is read as text from the default, empty-named value of the ProgID's CLSID key.
    if (!Registry::GetString(HKEY_CLASSES_ROOT, progId + u"\\CLSID", u"", clsidText)) {
        error = "the class " + Utf8(progId) + " is not registered";
        return false;
    }
    if (!GuidFromText(clsidText, clsid)) {
        error = "the registry gives " + Utf8(progId) + " the malformed class ID " + Utf8(clsidText);
        return false;
    }
    std::u16string path;
    // An empty path counts as unregistered too, since there would be nothing to load.
    if (!Registry::GetString(HKEY_CLASSES_ROOT, u"CLSID\\" + clsidText + u"\\InprocServer32", u"", path) ||
        path.empty()) {
        error = "the class " + Utf8(clsidText) + " of " + Utf8(progId) + " has no in-process server registered";
        return false;
    }
    libraryPath = Utf8(path);
    return true;
}

bool PluginManager::IsRegistered(const std::u16string& progId) {
    CLSID clsid;
    std::string path, error;
    struct stat st {};
    // stat only checks that the library file exists; nothing is loaded here.
    return Resolve(progId, clsid, path, error) && stat(path.c_str(), &st) == 0;
}

bool PluginManager::CanCreate(const std::u16string& progId) {
    CLSID clsid;
    std::string path, error;
    if (!Resolve(progId, clsid, path, error)) return false;
    {
        std::shared_lock<std::shared_mutex> lock(m_librariesMutex);
        // A library already loaded answers true without a stat, even if its file has since gone.
        if (m_libraries.count(path)) return true;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

HRESULT PluginManager::CreatePluginObject(const std::u16string& progId, ISInfoObject* inner, bool isNew,
                                          CComPtr<ISDesktopPlugin>& object, std::string& error) {
    // Released first, so any failing return leaves object empty.
    object.Release();
    CLSID clsid;
    std::string path;
    if (!Resolve(progId, clsid, path, error)) return REGDB_E_CLASSNOTREG;

    PluginLibrary* library = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(m_librariesMutex);
        auto it = m_libraries.find(path);
        if (it != m_libraries.end()) library = it->second.get();
    }
    // Two threads can both miss under the shared lock. The second to take the exclusive lock finds
    // held already set and uses it, so each path is loaded once. A failed load erases the empty
    // entry that operator[] made, so a later call tries again.
    if (!library) {
        std::lock_guard<std::shared_mutex> lock(m_librariesMutex);
        std::unique_ptr<PluginLibrary>& held = m_libraries[path];
        if (!held) {
            auto loaded = std::make_unique<PluginLibrary>();
            if (!loaded->Load(path)) {
                error = loaded->error();
                m_libraries.erase(path);
                return E_FAIL;
            }
            held = std::move(loaded);
        }
        library = held.get();  // stays while the manager lives
    }

    CComPtr<IClassFactory> factory;
    HRESULT hr = library->DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A factory call that reports success but gives no pointer is answered with E_POINTER.
    if (FAILED(hr) || !factory) {
        error = "the library " + path + " has no class factory for " + Utf8(progId);
        return FAILED(hr) ? hr : E_POINTER;
    }
    CComPtr<ISDesktopPlugin> made;
    hr = factory->CreateInstance(nullptr, IID_ISDesktopPlugin, reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) {
        error = "the class factory of " + Utf8(progId) + " could not make a plug-in object";
        return FAILED(hr) ? hr : E_POINTER;
    }
    // If Initialize fails, the object made here is released when made goes out of scope, and
    // object stays empty.
    hr = made->Initialize(inner, isNew ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) {
        error = "the plug-in object of " + Utf8(progId) + " could not be initialised";
        return hr;
    }
    object = made;
    return S_OK;
}

bool HostPluginFactory::HasPlugin(const std::u16string& kindProgId) {
    // Any other kind gets false. The calendar kind gets true only while its class resolves and its
    // library is loaded or present on disk.
    return kindProgId == kCalendarKindProgId && m_plugins.CanCreate(kCalendarPluginProgId);
}

HRESULT HostPluginFactory::CreatePluginObject(const std::u16string& kindProgId, ISInfoObject* inner, bool isNew,
                                              CComPtr<ISDesktopPlugin>& object) {
    if (!HasPlugin(kindProgId)) return CLASS_E_CLASSNOTAVAILABLE;
    std::string error;
    // The manager's error text is dropped: the repository receives only the HRESULT.
    return m_plugins.CreatePluginObject(kCalendarPluginProgId, inner, isNew, object, error);
}
