// The COM object model in the manner of the compiler's COM support classes: object roots with
// interlocked reference counts, interface maps, object wrappers (plain, aggregated, contained,
// cached), creators, the class factory and IDispatch from registered member tables.
#pragma once
#include <atomic>
#include <climits>
#include <cstdint>
#include <new>

#include "atl/atlbase.h"
#include "atl/atlmodule.h"
#include "win32/win32.h"

// The module of the binary the object code is compiled into; each plug-in library defines it.
extern CComModule* _pAtlModule;

class CComCriticalSection {
public:
    void Lock() { EnterCriticalSection(&m_sec); }
    void Unlock() { LeaveCriticalSection(&m_sec); }

private:
    CRITICAL_SECTION m_sec;
};
using CComAutoCriticalSection = CComCriticalSection;

class CComFakeCriticalSection {
public:
    void Lock() {}
    void Unlock() {}
};

struct CComMultiThreadModelNoCS {
    static ULONG Increment(std::atomic<LONG>* p) { return ULONG(++*p); }
    static ULONG Decrement(std::atomic<LONG>* p) { return ULONG(--*p); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

struct CComMultiThreadModel {
    static ULONG Increment(std::atomic<LONG>* p) { return ULONG(++*p); }
    static ULONG Decrement(std::atomic<LONG>* p) { return ULONG(--*p); }
    using AutoCriticalSection = CComAutoCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

// One entry of an interface map.
struct _ATL_INTMAP_ENTRY {
    enum Kind { Simple, Func, End };
    const IID* piid;  // null on a blind entry
    Kind kind;
    // Simple entries: the interface pointer inside the object.
    void* (*cast)(void* pThis);
    // Func entries: answers the request itself.
    HRESULT (*func)(void* pThis, REFIID riid, void** ppv, uintptr_t dw);
    uintptr_t dw;
};

class CComObjectRootBase {
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT _AtlInitialConstruct() { return S_OK; }
    void SetVoid(void*) {}
    static void ObjectMain(bool) {}

    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown) {
            auto* unk = static_cast<IUnknown*>(entries[0].cast(pThis));
            unk->AddRef();
            *ppv = unk;
            return S_OK;
        }
        for (const _ATL_INTMAP_ENTRY* e = entries; e->kind != _ATL_INTMAP_ENTRY::End; ++e) {
            bool blind = e->piid == nullptr;
            if (!blind && *e->piid != iid) continue;
            if (e->kind == _ATL_INTMAP_ENTRY::Simple) {
                auto* unk = static_cast<IUnknown*>(e->cast(pThis));
                unk->AddRef();
                *ppv = unk;
                return S_OK;
            }
            HRESULT hr = e->func(pThis, iid, ppv, e->dw);
            if (hr == S_OK || (!blind && FAILED(hr))) return hr;
        }
        return E_NOINTERFACE;
    }

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

    std::atomic<LONG> m_dwRef{0};
    // Set only on an object living inside an aggregate: the controlling unknown.
    IUnknown* m_pOuterUnknown = nullptr;
};

template <typename ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    _CritSec m_critsec;
};

// Interface maps. Each entry is resolved with static casts on the object, never with offsets.
#define BEGIN_COM_MAP(x)                                                                             \
public:                                                                                              \
    using _ComMapClass = x;                                                                          \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                        \
        return this->InternalQueryInterface(static_cast<void*>(this), _GetEntries(), iid, ppv);      \
    }                                                                                                \
    IUnknown* _GetRawUnknown() { return static_cast<IUnknown*>(_GetEntries()[0].cast(this)); }      \
    IUnknown* GetUnknown() { return _GetRawUnknown(); }                                              \
    IUnknown* GetControllingUnknown() {                                                              \
        return this->m_pOuterUnknown ? this->m_pOuterUnknown : _GetRawUnknown();                     \
    }                                                                                                \
    static const _ATL_INTMAP_ENTRY* _GetEntries() {                                                  \
        static const _ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY(x)                                                                        \
    {&UUIDOF(x), _ATL_INTMAP_ENTRY::Simple,                                                           \
     [](void* p) -> void* { return static_cast<x*>(static_cast<_ComMapClass*>(p)); }, nullptr, 0},

#define COM_INTERFACE_ENTRY_IID(iid, x)                                                               \
    {&(iid), _ATL_INTMAP_ENTRY::Simple,                                                               \
     [](void* p) -> void* { return static_cast<x*>(static_cast<_ComMapClass*>(p)); }, nullptr, 0},

// Interface x reached through base x2 where x appears more than once.
#define COM_INTERFACE_ENTRY2(x, x2)                                                                   \
    {&UUIDOF(x), _ATL_INTMAP_ENTRY::Simple,                                                           \
     [](void* p) -> void* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(p))); }, \
     nullptr, 0},

// Requests for iid go to the aggregated inner unknown held in member punk.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                      \
    {&(iid), _ATL_INTMAP_ENTRY::Func, nullptr,                                                        \
     [](void* p, REFIID riid, void** ppv, uintptr_t) -> HRESULT {                                     \
         auto* self = static_cast<_ComMapClass*>(p);                                                  \
         if (!self->punk) return E_NOINTERFACE;                                                        \
         return self->punk->QueryInterface(riid, ppv);                                                \
     },                                                                                               \
     0},

#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                                     \
    {nullptr, _ATL_INTMAP_ENTRY::Func, nullptr,                                                       \
     [](void* p, REFIID riid, void** ppv, uintptr_t) -> HRESULT {                                     \
         auto* self = static_cast<_ComMapClass*>(p);                                                  \
         if (!self->punk) return E_NOINTERFACE;                                                        \
         return self->punk->QueryInterface(riid, ppv);                                                \
     },                                                                                               \
     0},

// Every request not answered above goes to func(pThis, iid, ppv, dw); a failure moves on.
#define COM_INTERFACE_ENTRY_FUNC_BLIND(dw, func) {nullptr, _ATL_INTMAP_ENTRY::Func, nullptr, func, dw},

// The interface map of a base class, asked after the entries above it.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                          \
    {nullptr, _ATL_INTMAP_ENTRY::Func, nullptr,                                                       \
     [](void* p, REFIID riid, void** ppv, uintptr_t) -> HRESULT {                                     \
         return static_cast<classname*>(static_cast<_ComMapClass*>(p))->classname::_InternalQueryInterface(riid, ppv); \
     },                                                                                               \
     0},

#define END_COM_MAP()                                                                                 \
    {nullptr, _ATL_INTMAP_ENTRY::End, nullptr, nullptr, 0}                                            \
    }                                                                                                 \
    ;                                                                                                 \
    return _entries;                                                                                  \
    }

// The plain object: owns its reference count and keeps the module locked while it lives.
template <class Base>
class CComObject : public Base {
public:
    explicit CComObject(void* = nullptr) { _pAtlModule->Lock(); }
    ~CComObject() override {
        this->m_dwRef = -(INT32_MAX / 2);  // LONG is 32-bit; the platform long is not
        this->FinalRelease();
        _pAtlModule->Unlock();
    }
    STDMETHODIMP_(ULONG) AddRef() override { return this->InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }

    // A new object with a reference count of 0, FinalConstruct run.
    static HRESULT CreateInstance(CComObject<Base>** pp) {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        auto* p = new (std::nothrow) CComObject<Base>();
        if (!p) return E_OUTOFMEMORY;
        p->SetVoid(nullptr);
        p->InternalAddRef();
        HRESULT hr = p->_AtlInitialConstruct();
        if (SUCCEEDED(hr)) hr = p->FinalConstruct();
        p->InternalRelease();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *pp = p;
        return S_OK;
    }
};

// An object inside an aggregate: its IUnknown is the controlling (outer) unknown.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(void* outer) { this->m_pOuterUnknown = static_cast<IUnknown*>(outer); }
    STDMETHODIMP_(ULONG) AddRef() override { return this->OuterAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return this->OuterRelease(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return this->OuterQueryInterface(iid, ppv); }
};

// The aggregatable object: an inner, non-delegating unknown around a contained object.
template <class contained>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    explicit CComAggObject(void* outer) : m_contained(outer) { _pAtlModule->Lock(); }
    virtual ~CComAggObject() {
        this->m_dwRef = -(INT32_MAX / 2);  // LONG is 32-bit; the platform long is not
        m_contained.FinalRelease();
        _pAtlModule->Unlock();
    }
    HRESULT _AtlInitialConstruct() { return m_contained._AtlInitialConstruct(); }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void SetVoid(void*) {}
    STDMETHODIMP_(ULONG) AddRef() override { return this->InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppv);
    }

    CComContainedObject<contained> m_contained;
};

// An object the module keeps for itself (the class factories): it holds the module lock only
// while someone besides the module holds it.
template <class Base>
class CComObjectCached : public Base {
public:
    explicit CComObjectCached(void* = nullptr) {}
    ~CComObjectCached() override { this->FinalRelease(); }
    STDMETHODIMP_(ULONG) AddRef() override {
        ULONG l = this->InternalAddRef();
        if (l == 2) _pAtlModule->Lock();
        return l;
    }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        else if (l == 1)
            _pAtlModule->Unlock();
        return l;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
};

// Creates T1 (constructed with pv), runs FinalConstruct with the object protected by one
// reference, then asks it for riid.
template <class T1>
class CComCreator {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        auto* p = new (std::nothrow) T1(pv);
        if (!p) return E_OUTOFMEMORY;
        p->SetVoid(pv);
        p->InternalAddRef();
        HRESULT hr = p->_AtlInitialConstruct();
        if (SUCCEEDED(hr)) hr = p->FinalConstruct();
        p->InternalRelease();
        if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete p;
        return hr;
    }
};

// T1 without an outer unknown, T2 (the aggregatable form) with one.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
    }
};

// The standard class factory; its creator function comes in through SetVoid.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    virtual ~CComClassFactory() = default;

    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An aggregated object can be asked only for its inner unknown.
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(pUnkOuter, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL fLock) override {
        if (fLock)
            _pAtlModule->Lock();
        else
            _pAtlModule->Unlock();
        return S_OK;
    }

private:
    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<CComClassFactory>>;
    using _CreatorClass = CComCreator2<CComCreator<CComObject<T>>, CComCreator<CComAggObject<T>>>;
    static const CLSID& GetObjectCLSID() { return *pclsid; }
};

// The class's registrar script is the REGISTRY resource with this ID.
#define DECLARE_REGISTRY_RESOURCEID(id)                                            \
    static HRESULT UpdateRegistry(BOOL bRegister) {                                \
        return _pAtlModule->UpdateRegistryFromResource(id, bRegister);              \
    }

#define OBJECT_ENTRY(clsid, cls)                                                                    \
    {&(clsid), cls::UpdateRegistry, cls::_ClassFactoryCreatorClass::CreateInstance,                 \
     cls::_CreatorClass::CreateInstance, nullptr, cls::ObjectMain},

// IDispatch for a dual interface, served from the member table registered under the type
// library (platform/com/dispatch.h). T implements Itf.
template <class Itf, const IID* piid, const GUID* plibid>
class IDispatchImpl : public Itf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        const DispInterface* table = FindDispInterface(*plibid, *piid);
        if (!table) return TYPE_E_LIBNOTREGISTERED;
        return DispTableGetIDsOfNames(*table, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        const DispInterface* table = FindDispInterface(*plibid, *piid);
        if (!table) return TYPE_E_LIBNOTREGISTERED;
        return DispTableInvoke(*table, static_cast<IDispatch*>(this), id, flags, params, result, excep, argErr);
    }
};
