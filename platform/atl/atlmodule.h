// The module of an in-process server: its instance handle, type library, object map and lock count.
#pragma once
#include <atomic>

#include "atl/registrar.h"
#include "com/unknown.h"
#include "win32/win32.h"

using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, void** ppv);

// One class of the server. The class factory is made on first request and kept until Term.
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;
    _ATL_CREATORFUNC* pfnCreateInstance;
    // Published with release order once fully made; read with acquire order without a lock.
    std::atomic<IUnknown*> pCF;
    void (*pfnObjectMain)(bool bStarting);
};

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

class CComModule {
public:
    CComModule() = default;
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libid = nullptr);
    // Releases each cached class factory, empties its slot and tells each class of the stop.
    void Term();

    LONG Lock() { return ++m_nLockCnt; }
    LONG Unlock() { return --m_nLockCnt; }
    LONG GetLockCount() const { return m_nLockCnt.load(); }
    HINSTANCE GetModuleInstance() const { return m_hInst; }
    HINSTANCE GetResourceInstance() const { return m_hInst; }
    const GUID& GetLibID() const { return m_libid; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // Each class's registrar script in map order, the first failure stops; then the type library.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE);
    // Runs the REGISTRY resource nResID with the "Module" and "Module_Raw" replacements.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const RegistrarReplacements* extra = nullptr);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

private:
    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    HINSTANCE m_hInst = nullptr;
    GUID m_libid{};
    std::atomic<LONG> m_nLockCnt{0};
    CRITICAL_SECTION m_csObjMap;
};
