// The base of every COM class of the plug-in: multi-threaded object root, the slot for an
// aggregated free-threaded marshaler and the object's locale.
#pragma once
#include <atomic>
#include <typeinfo>

#include "atl/atlcom.h"
#include "morlib/sassert.h"

class SComObjectBase : public CComObjectRootEx<CComMultiThreadModel> {
public:
    SComObjectBase() = default;
    virtual ~SComObjectBase() {
        m_pUnkMarshaler.Release();
        if (IUnknown* made = m_onDemandMarshaler.exchange(nullptr)) made->Release();
    }

    // The locale may be set again (a plug-in bound to another object) while other threads' calls
    // read it: each sees the one before or the one after.
    void SetObjectLocale(unsigned long locale) { m_ObjectLocale.store(LCID(locale), std::memory_order_relaxed); }

    // An unset locale is reported (not fatal) and returned all the same.
    LCID GetObjectLocale() const {
        const LCID locale = m_ObjectLocale.load(std::memory_order_relaxed);
        if (locale == 0 && MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "m_ObjectLocale!=0", typeid(*this).name());
        return locale;
    }

    // Answers a request for IMarshal from a free-threaded marshaler aggregated into `outer` on
    // the first request: objects made in great numbers (one per rule read) rarely are asked.
    HRESULT QueryOnDemandMarshaler(IUnknown* outer, REFIID riid, void** ppv) {
        IUnknown* marshaler = m_onDemandMarshaler.load(std::memory_order_acquire);
        if (!marshaler) {
            IUnknown* made = nullptr;
            const HRESULT hr = CoCreateFreeThreadedMarshaler(outer, &made);
            if (FAILED(hr)) return hr;
            if (m_onDemandMarshaler.compare_exchange_strong(marshaler, made, std::memory_order_acq_rel))
                marshaler = made;
            else
                made->Release();  // another thread made one first
        }
        return marshaler->QueryInterface(riid, ppv);
    }

    CComPtr<IUnknown> m_pUnkMarshaler;
    std::atomic<LCID> m_ObjectLocale{0};

private:
    std::atomic<IUnknown*> m_onDemandMarshaler{nullptr};
};

// The COM map entry of a class whose free-threaded marshaler is made on the first IMarshal
// request (see SComObjectBase::QueryOnDemandMarshaler).
#define COM_INTERFACE_ENTRY_ON_DEMAND_FREE_THREADED_MARSHALER()                                     \
    {&IID_IMarshal, _ATL_INTMAP_ENTRY::Func, nullptr,                                                \
     [](void* p, REFIID riid, void** ppv, uintptr_t) -> HRESULT {                                    \
         auto* self = static_cast<_ComMapClass*>(p);                                                 \
         return self->QueryOnDemandMarshaler(self->GetControllingUnknown(), riid, ppv);              \
     },                                                                                              \
     0},
