// A small base for the repository's COM objects: reference counting and QueryInterface over
// the listed interfaces (the first one is the object's IUnknown identity).
#pragma once
#include <atomic>

#include "com/unknown.h"

namespace repository {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == UUIDOF(First))
            *ppv = static_cast<First*>(this);
        else if (!((riid == UUIDOF(Rest) ? (*ppv = static_cast<Rest*>(this), true) : false) || ...))
            *ppv = OtherInterface(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            LastReleased();
            delete this;
        }
        return left;
    }
    // A reference for one who found the object through a weak link: fails once the count has
    // reached 0.
    bool TryAddRef() {
        ULONG count = m_refs.load();
        while (count != 0)
            if (m_refs.compare_exchange_weak(count, count + 1)) return true;
        return false;
    }

protected:
    virtual ~ComObject() = default;
    // Further interfaces answered by a derived class (this pointer as that interface), or null.
    virtual void* OtherInterface(REFIID) { return nullptr; }
    // Runs once when the count reaches 0, before the object is deleted.
    virtual void LastReleased() {}

private:
    std::atomic<ULONG> m_refs{0};
};

}  // namespace repository
