/*
 * Keeps COM error information per thread. CreateErrorInfo makes a record that the callee fills
 * through ICreateErrorInfo. SetErrorInfo stores it, with its own reference, in the calling
 * thread's slot. GetErrorInfo hands that reference to the caller and empties the slot, so each
 * stored record is read at most once.
 */
#include "com/errorinfo.h"

#include <atomic>
#include <string>

namespace {
// One object serves both interfaces. IUnknown and IErrorInfo both answer with the IErrorInfo base,
// so the object keeps a single COM identity.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --m_ref;
        if (!r) delete this;
        return r;
    }
    STDMETHODIMP GetGUID(GUID* p) override { return p ? (*p = m_guid, S_OK) : E_INVALIDARG; }
    STDMETHODIMP GetSource(BSTR* p) override { return Out(m_source, p); }
    STDMETHODIMP GetDescription(BSTR* p) override { return Out(m_description, p); }
    STDMETHODIMP GetHelpFile(BSTR* p) override { return Out(m_helpFile, p); }
    STDMETHODIMP GetHelpContext(DWORD* p) override { return p ? (*p = m_helpContext, S_OK) : E_INVALIDARG; }
    STDMETHODIMP SetGUID(REFGUID g) override { m_guid = g; return S_OK; }
    // A null string is stored as empty, so the getters never meet a null to copy.
    STDMETHODIMP SetSource(LPOLESTR s) override { m_source = s ? s : u""; return S_OK; }
    STDMETHODIMP SetDescription(LPOLESTR s) override { m_description = s ? s : u""; return S_OK; }
    STDMETHODIMP SetHelpFile(LPOLESTR s) override { m_helpFile = s ? s : u""; return S_OK; }
    STDMETHODIMP SetHelpContext(DWORD c) override { m_helpContext = c; return S_OK; }

private:
    // Copies with the stored length, giving the caller its own BSTR to free; E_OUTOFMEMORY when
    // that allocation fails.
    static HRESULT Out(const std::u16string& s, BSTR* p) {
        if (!p) return E_INVALIDARG;
        *p = SysAllocStringLen(s.data(), UINT(s.size()));
        return *p ? S_OK : E_OUTOFMEMORY;
    }
    // Starts at 1: the pointer CreateErrorInfo returns owns this first reference.
    std::atomic<ULONG> m_ref{1};
    GUID m_guid = GUID_NULL;
    std::u16string m_source, m_description, m_helpFile;
    DWORD m_helpContext = 0;
};

// The slot owns one reference; it is released when the thread ends.
struct Slot {
    IErrorInfo* info = nullptr;
    ~Slot() {
        if (info) info->Release();
    }
};
thread_local Slot t_slot;
}  // namespace

extern "C" HRESULT CreateErrorInfo(ICreateErrorInfo** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = new (std::nothrow) ErrorInfo;
    return *pp ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    // The new reference is taken before the old one is dropped, so setting the object already in
    // the slot cannot free it in between.
    if (info) info->AddRef();
    IErrorInfo* old = t_slot.info;
    t_slot.info = info;
    if (old) old->Release();
    return S_OK;
}

extern "C" HRESULT GetErrorInfo(ULONG, IErrorInfo** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = t_slot.info;
    t_slot.info = nullptr;
    return *pp ? S_OK : S_FALSE;
}
