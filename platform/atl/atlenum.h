// The standard enumerator object over an array of values (IEnumVARIANT and its kin), in the
// manner of the compiler's COM support classes.
//
//   using EnumVar = CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>>;
//   EnumVar* e = nullptr;
//   EnumVar::CreateInstance(&e);
//   e->Init(first, last, nullptr, AtlFlagCopy);   // keeps copies of its own
//
// Clones share the array of the enumerator they came from and keep it alive through a reference.
#pragma once
#include <new>

#include "atl/atlcom.h"

// What Init does with the range it is given.
enum CComEnumFlags {
    AtlFlagNoCopy = 0,         // borrow it; pUnk (if any) keeps its owner alive
    AtlFlagTakeOwnership = 2,  // adopt it: an array made with new[], destroyed with the enumerator
    AtlFlagCopy = 3,           // copy it into an array of the enumerator's own
};

// How one element is set up, copied and torn down.
template <class T>
struct _Copy {
    static HRESULT copy(T* dest, const T* src) {
        *dest = *src;
        return S_OK;
    }
    static void init(T*) {}
    static void destroy(T*) {}
};

template <>
struct _Copy<VARIANT> {
    static HRESULT copy(VARIANT* dest, const VARIANT* src) { return VariantCopy(dest, src); }
    static void init(VARIANT* p) { VariantInit(p); }
    static void destroy(VARIANT* p) { VariantClear(p); }
};

// Base is the enumerator interface (Next/Skip/Reset/Clone over T), piid its ID. The cursor is
// guarded by the object's critical section, so one enumerator can be walked from several threads.
template <class Base, const IID* piid, class T, class Copy, class ThreadModel = CComMultiThreadModel>
class CComEnum : public Base, public CComObjectRootEx<ThreadModel> {
public:
    BEGIN_COM_MAP(CComEnum)
    COM_INTERFACE_ENTRY_IID(*piid, Base)
    END_COM_MAP()

    CComEnum() = default;
    CComEnum(const CComEnum&) = delete;
    CComEnum& operator=(const CComEnum&) = delete;
    virtual ~CComEnum() { FreeOwned(); }

    // Sets the range [begin, end). With AtlFlagCopy a failed element copy leaves the enumerator
    // empty and returns that failure.
    HRESULT Init(T* begin, T* end, IUnknown* pUnk, CComEnumFlags flags = AtlFlagNoCopy) {
        if (end < begin || (!begin && end)) return E_INVALIDARG;
        FreeOwned();
        m_spUnk.Release();
        if (flags == AtlFlagCopy) {
            const size_t n = size_t(end - begin);
            T* copy = new (std::nothrow) T[n ? n : 1];
            if (!copy) return E_OUTOFMEMORY;
            for (size_t i = 0; i < n; ++i) {
                Copy::init(&copy[i]);
                HRESULT hr = Copy::copy(&copy[i], &begin[i]);
                if (FAILED(hr)) {
                    for (size_t j = 0; j <= i; ++j) Copy::destroy(&copy[j]);
                    delete[] copy;
                    return hr;
                }
            }
            begin = copy;
            end = copy + n;
        }
        m_owns = flags == AtlFlagCopy || flags == AtlFlagTakeOwnership;
        m_spUnk = pUnk;
        m_begin = m_iter = begin;
        m_end = end;
        return S_OK;
    }

    // On a failed copy nothing is handed out: the copies made so far are destroyed and the
    // cursor stays where it was.
    STDMETHODIMP Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
        if (pceltFetched) *pceltFetched = 0;
        if (!rgelt || (celt > 1 && !pceltFetched)) return E_POINTER;
        this->Lock();
        T* const start = m_iter;
        ULONG fetched = 0;
        while (fetched < celt && m_iter != m_end) {
            Copy::init(&rgelt[fetched]);
            HRESULT hr = Copy::copy(&rgelt[fetched], m_iter);
            if (FAILED(hr)) {
                for (ULONG i = 0; i <= fetched; ++i) Copy::destroy(&rgelt[i]);
                m_iter = start;
                this->Unlock();
                return hr;
            }
            ++fetched;
            ++m_iter;
        }
        this->Unlock();
        if (pceltFetched) *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG celt) override {
        this->Lock();
        const size_t left = size_t(m_end - m_iter);
        HRESULT hr = S_OK;
        if (celt > left) {
            m_iter = m_end;
            hr = S_FALSE;
        } else {
            m_iter += celt;
        }
        this->Unlock();
        return hr;
    }

    STDMETHODIMP Reset() override {
        this->Lock();
        m_iter = m_begin;
        this->Unlock();
        return S_OK;
    }

    STDMETHODIMP Clone(Base** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        CComObject<CComEnum>* clone = nullptr;
        HRESULT hr = CComObject<CComEnum>::CreateInstance(&clone);
        if (FAILED(hr)) return hr;
        CComPtr<IUnknown> hold(clone->GetUnknown());
        this->Lock();
        // The clone borrows the array; whoever owns it is kept alive by the clone.
        hr = clone->Init(m_begin, m_end, m_owns ? this->GetUnknown() : m_spUnk.p, AtlFlagNoCopy);
        if (SUCCEEDED(hr)) clone->m_iter = m_iter;
        this->Unlock();
        if (SUCCEEDED(hr)) hr = clone->QueryInterface(*piid, reinterpret_cast<void**>(ppEnum));
        return hr;
    }

private:
    void FreeOwned() {
        if (m_owns) {
            for (T* p = m_begin; p != m_end; ++p) Copy::destroy(p);
            delete[] m_begin;
        }
        m_owns = false;
        m_begin = m_end = m_iter = nullptr;
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_iter = nullptr;
    bool m_owns = false;
    CComPtr<IUnknown> m_spUnk;
};
