// The free-threaded marshaler: an aggregated inner object that answers IMarshal so that an
// object is handed to any apartment of the process as a direct pointer.
#include <atomic>
#include <new>

#include "com/unknown.h"

namespace {
class FreeThreadedMarshaler final : public IMarshal {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : m_outer(outer), m_inner(this) {}

    // IMarshal, reached through the outer object: IUnknown delegates to it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override {
        if (!pCid) return E_POINTER;
        *pCid = CLSID_InProcFreeMarshaler;
        return S_OK;
    }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override {
        if (!pSize) return E_POINTER;
        *pSize = sizeof(void*) + sizeof(DWORD);
        return S_OK;
    }
    // Cross-process marshaling has no meaning here: only in-process hand-over exists.
    STDMETHODIMP MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseMarshalData(IStream*) override { return S_OK; }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

    // The non-delegating unknown that the outer object holds.
    class Inner final : public IUnknown {
    public:
        explicit Inner(FreeThreadedMarshaler* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
            } else if (riid == IID_IMarshal) {
                *ppv = static_cast<IMarshal*>(m_owner);
            } else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // IMarshal counts on the outer object, the inner unknown on itself.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
        STDMETHODIMP_(ULONG) Release() override {
            ULONG r = --m_ref;
            if (!r) delete m_owner;
            return r;
        }

    private:
        FreeThreadedMarshaler* m_owner;
        std::atomic<ULONG> m_ref{1};
    };

    IUnknown* InnerUnknown() { return &m_inner; }

private:
    IUnknown* m_outer;
    Inner m_inner;
};
}  // namespace

extern "C" HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunk) {
    if (!ppunk) return E_INVALIDARG;
    *ppunk = nullptr;
    if (!outer) return E_INVALIDARG;
    auto* m = new (std::nothrow) FreeThreadedMarshaler(outer);
    if (!m) return E_OUTOFMEMORY;
    *ppunk = m->InnerUnknown();
    return S_OK;
}
