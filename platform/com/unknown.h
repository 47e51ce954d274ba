// IUnknown, the interface-ID trait and the class factory interface.
#pragma once
#include "com/guid.h"
#include "com/hresult.h"

// Every interface declares its IID once with COM_INTERFACE_IID; UUIDOF(Itf) then names it.
template <typename T>
struct ComInterfaceId;
#define UUIDOF(T) (ComInterfaceId<T>::value)
#define COM_INTERFACE_IID(itf, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                        \
    inline constexpr IID IID_##itf = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                \
    template <>                                                                                   \
    struct ComInterfaceId<itf> {                                                                  \
        static constexpr const IID& value = IID_##itf;                                            \
    }

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

    template <typename Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(UUIDOF(Q), reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
COM_INTERFACE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
    STDMETHOD(LockServer)(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
COM_INTERFACE_IID(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The marshaling interface; its stream argument is never used in-process.
struct IStream;
struct IMarshal : IUnknown {
    STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                 CLSID* pCid) = 0;
    STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                 DWORD* pSize) = 0;
    STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                DWORD mshlflags) = 0;
    STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) = 0;
    STDMETHOD(ReleaseMarshalData)(IStream* pStm) = 0;
    STDMETHOD(DisconnectObject)(DWORD dwReserved) = 0;

protected:
    ~IMarshal() = default;
};
COM_INTERFACE_IID(IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The class of the free-threaded marshaler's proxy, which an in-process unmarshal resolves to.
inline constexpr CLSID CLSID_InProcFreeMarshaler = {0x0000033A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

extern "C" {
// An aggregated object that answers IMarshal and delegates everything else to the outer unknown.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);
}
