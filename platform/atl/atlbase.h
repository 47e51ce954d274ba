// Smart pointers and BSTR/VARIANT holders in the manner of the compiler's COM support classes.
#pragma once
#include <memory>
#include <utility>

#include "com/dispatch.h"
#include "com/errorinfo.h"

// Holds one reference to p: construction and copy AddRef, destruction releases it.
template <typename T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(T* p) : p(p) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& o) : CComPtr(o.p) {}
    CComPtr(CComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~CComPtr() { Release(); }
    CComPtr& operator=(T* q) {
        if (q != p) {
            // The new pointer is AddRef'd before the old one is released, so a q kept alive only
            // by the old object survives the swap.
            if (q) q->AddRef();
            T* old = p;
            p = q;
            if (old) old->Release();
        }
        return *this;
    }
    // Routed through raw-pointer assignment, so copying from itself is a no-op.
    CComPtr& operator=(const CComPtr& o) { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        // Without this check a self-move would release p and then store the same, now released,
        // pointer.
        if (this != std::addressof(o)) {
            Release();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    operator T*() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    // The address for an out-argument; the pointer must be empty.
    T** operator&() { return &p; }
    bool operator!() const { return p == nullptr; }
    void Release() {
        // p is cleared before Release is called, so code run during the object's teardown that
        // reaches this holder finds it empty and cannot release twice.
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    // Adopts a reference the caller already owns, without AddRef; the previous pointer is
    // released.
    void Attach(T* q) {
        Release();
        p = q;
    }
    // The caller now owns the reference and must release it.
    T* Detach() {
        T* q = p;
        p = nullptr;
        return q;
    }
    // The caller gets a reference of its own; an empty holder yields null and S_OK.
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <typename Q>
    HRESULT QueryInterface(Q** out) const {
        if (!p) return E_POINTER;
        return p->QueryInterface(UUIDOF(Q), reinterpret_cast<void**>(out));
    }
    bool IsEqualObject(IUnknown* other) const;

    T* p = nullptr;
};

// Two interface pointers of one object can differ, so identity is decided by the IUnknown each
// returns. Two nulls match; one null matches nothing.
template <typename T>
bool CComPtr<T>::IsEqualObject(IUnknown* other) const {
    if (!p && !other) return true;
    if (!p || !other) return false;
    CComPtr<IUnknown> a, b;
    // Uses the overloaded & on empty holders, as that operator requires.
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    return a.p == b.p;
}

// A smart pointer filled by QueryInterface from any interface pointer.
template <typename T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() = default;
    CComQIPtr(IUnknown* u) {
        // An object without T leaves the pointer empty.
        if (u) u->QueryInterface(UUIDOF(T), reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(IUnknown* u) {
        // The new pointer is acquired into a temporary and swapped in; the temporary's destructor
        // then releases the old one.
        CComQIPtr tmp(u);
        std::swap(this->p, tmp.p);
        return *this;
    }
};

// Owns m_str, a BSTR; null stands for no string.
class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(const OLECHAR* s) : m_str(SysAllocString(s)) {}
    // Copies exactly len characters, so embedded nulls are kept.
    CComBSTR(const OLECHAR* s, UINT len) : m_str(SysAllocStringLen(s, len)) {}
    CComBSTR(const std::u16string& s) : m_str(SysAllocStringLen(s.data(), UINT(s.size()))) {}
    CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }
    CComBSTR& operator=(const OLECHAR* s) {
        if (s != m_str) {
            // The new copy is made before the old one is freed.
            BSTR n = SysAllocString(s);
            SysFreeString(m_str);
            m_str = n;
        }
        return *this;
    }
    CComBSTR& operator=(const CComBSTR& o) {
        if (this != std::addressof(o)) {
            BSTR n = o.Copy();
            SysFreeString(m_str);
            m_str = n;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& o) noexcept {
        if (this != std::addressof(o)) {
            SysFreeString(m_str);
            m_str = o.m_str;
            o.m_str = nullptr;
        }
        return *this;
    }
    operator BSTR() const { return m_str; }
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }
    UINT Length() const { return SysStringLen(m_str); }
    // Copies by stored length, keeping embedded nulls; a null string stays null.
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = Copy();
        // Reports out-of-memory only when there was a string to copy; a null source yields null
        // and S_OK.
        return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
    }
    void Attach(BSTR s) {
        SysFreeString(m_str);
        m_str = s;
    }
    BSTR Detach() {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    // A null BSTR gives an empty string.
    std::u16string str() const { return m_str ? std::u16string(m_str, SysStringLen(m_str)) : std::u16string(); }

    BSTR m_str = nullptr;
};

// Derives from VARIANT so it can be passed wherever a VARIANT pointer is wanted; the destructor
// clears whatever it holds.
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& v) {
        VariantInit(this);
        VariantCopy(this, &v);
    }
    CComVariant(const CComVariant& v) : CComVariant(static_cast<const VARIANT&>(v)) {}
    CComVariant(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    CComVariant(bool b) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(const OLECHAR* s) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(s);
    }
    CComVariant(IUnknown* u) {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = u;
        if (u) u->AddRef();
    }
    CComVariant(IDispatch* d) {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = d;
        if (d) d->AddRef();
    }
    ~CComVariant() { VariantClear(this); }
    CComVariant& operator=(const CComVariant& v) {
        VariantCopy(this, &v);
        return *this;
    }
    CComVariant& operator=(const VARIANT& v) {
        VariantCopy(this, &v);
        return *this;
    }
    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
    HRESULT CopyTo(VARIANT* dest) const {
        if (!dest) return E_POINTER;
        // dest is initialised first so its earlier contents are never taken as something to free.
        VariantInit(dest);
        return VariantCopy(dest, this);
    }
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        VariantClear(dest);
        *dest = *static_cast<VARIANT*>(this);
        VariantInit(this);
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE to, const VARIANT* src = nullptr) {
        // With no source, converts this variant in place.
        return VariantChangeType(this, src ? src : this, 0, to);
    }
};
