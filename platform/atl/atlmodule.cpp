/*
 * Serves the object map, a table of class entries ended by one whose clsid pointer is null. Init
 * stores the map and runs each class's ObjectMain(true); Term releases every cached class factory,
 * runs ObjectMain(false) and drops the map, after which GetClassObject answers
 * CLASS_E_CLASSNOTAVAILABLE. GetClassObject creates a class's factory on first request and caches
 * it in the entry's pCF. RegisterServer and UnregisterServer run each class's registry update,
 * then optionally the type library's.
 */
#include "atl/atlmodule.h"

#include "com/typelib.h"
#include "morlib/swcharstring.h"
#include "win32/resources.h"

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libid) {
    m_pObjMap = objectMap;
    m_hInst = instance;
    // A null libid leaves m_libid as it was.
    if (libid) m_libid = *libid;
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e)
            if (e->pfnObjectMain) e->pfnObjectMain(true);
    return S_OK;
}

void CComModule::Term() {
    if (!m_pObjMap) return;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
        // The exchange empties the slot and hands back the cached factory in one step, so that
        // cached reference is released only once.
        if (IUnknown* cf = e->pCF.exchange(nullptr, std::memory_order_acq_rel)) cf->Release();
        if (e->pfnObjectMain) e->pfnObjectMain(false);
    }
    m_pObjMap = nullptr;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_pObjMap) return CLASS_E_CLASSNOTAVAILABLE;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
        if (*e->pclsid != rclsid) continue;
        // Fast path without the lock. The second load under m_csObjMap makes two racing threads
        // build only one factory, and the release store publishes it only after it is fully made.
        IUnknown* cf = e->pCF.load(std::memory_order_acquire);
        if (!cf) {
            EnterCriticalSection(&m_csObjMap);
            cf = e->pCF.load(std::memory_order_acquire);
            HRESULT hr = S_OK;
            if (!cf) {
                // The factory gets the instance creator through its constructor argument.
                hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                          reinterpret_cast<void**>(&cf));
                if (SUCCEEDED(hr)) e->pCF.store(cf, std::memory_order_release);
            }
            LeaveCriticalSection(&m_csObjMap);
            if (FAILED(hr)) return hr;
        }
        // Each caller gets a reference of its own; the cached one stays with the entry until Term.
        return cf->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib) {
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            // Stops at the first failing class, leaving the classes before it registered.
            HRESULT hr = e->pfnUpdateRegistry(TRUE);
            if (FAILED(hr)) return hr;
        }
    return bRegTypeLib ? RegisterTypeLib() : S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib) {
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            HRESULT hr = e->pfnUpdateRegistry(FALSE);
            if (FAILED(hr)) return hr;
        }
    return bUnRegTypeLib ? UnRegisterTypeLib() : S_OK;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const RegistrarReplacements* extra) {
    const ResourceEntry* res = FindModuleResource(m_hInst, u"REGISTRY", int(nResID));
    if (!res) return HRESULT_FROM_WIN32(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    std::u16string script =
        MorLib400::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(res->data), res->size));
    std::u16string path = ModuleFileName(m_hInst);
    // The path is quoted only for an executable server, never for a library.
    std::u16string module = IsProcessExecutable(m_hInst) ? u"\"" + path + u"\"" : path;
    RegistrarReplacements replacements{{u"Module", module}, {u"Module_Raw", path}};
    // Caller-given replacements come after the two built-in ones.
    if (extra) replacements.insert(replacements.end(), extra->begin(), extra->end());
    return RegistrarRunScript(script, bRegister != FALSE, replacements);
}

// The type library is the module's resource number 1.
HRESULT CComModule::RegisterTypeLib() { return RegisterTypeLibFromModule(m_hInst, 1); }

HRESULT CComModule::UnRegisterTypeLib() { return UnRegisterTypeLibFromModule(m_hInst, 1); }
