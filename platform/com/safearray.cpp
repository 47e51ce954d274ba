/*
 * Implements SAFEARRAYs as a calloc'd header holding the bounds plus a separate calloc'd data
 * block, with the first dimension varying fastest. Strings, variants and interface pointers in the
 * block belong to the array, so create, copy, put, get and destroy copy, add-ref or free them by
 * element type. A lock count blocks destruction, and a one-shot injected HRESULT can make
 * SafeArrayAccessData fail once.
 */
#include "com/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/dispatch.h"

namespace {
// Zero means no failure is pending. SafeArrayAccessData takes any other value with exchange, so it
// fails exactly one call.
std::atomic<HRESULT> g_failNextAccess{0};

// Returns 0 for any type outside this list, which SafeArrayCreate treats as unsupported and
// answers with null.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_UI1: case VT_I1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// The product of every dimension's count: 0 when any dimension is empty, 1 when cDims is 0.
size_t TotalElements(const SAFEARRAY* psa) {
    size_t n = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
    return n;
}

void ClearElements(SAFEARRAY* psa) {
    size_t n = TotalElements(psa);
    for (size_t i = 0; i < n; ++i) {
        char* p = static_cast<char*>(psa->pvData) + i * psa->cbElements;
        switch (psa->vt) {
        case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(p)); break;
        case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(p)); break;
        case VT_UNKNOWN: case VT_DISPATCH:
            if (auto* u = *reinterpret_cast<IUnknown**>(p)) u->Release();
            break;
        default: break;
        }
    }
}

SAFEARRAY* Allocate(VARTYPE vt, UINT cDims) {
    // The header already holds one bound, so only cDims - 1 more are added; calloc leaves cLocks,
    // pvData and the other fields zero.
    size_t bytes = sizeof(SAFEARRAY) + (cDims ? cDims - 1 : 0) * sizeof(SAFEARRAYBOUND);
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, bytes));
    if (!psa) return nullptr;
    psa->cDims = USHORT(cDims);
    psa->vt = vt;
    psa->cbElements = ElementSize(vt);
    return psa;
}

HRESULT Offset(SAFEARRAY* psa, LONG* idx, size_t& off) {
    if (!psa || !idx) return E_INVALIDARG;
    size_t index = 0, stride = 1;
    // Indices come first dimension first; bounds are stored first dimension last.
    for (USHORT d = 0; d < psa->cDims; ++d) {
        // Example with bounds {3 from 0, 4 from 1} and indices {2, 3}. The first pass gives index
        // 2 and stride 3. The second adds (3 - 1) * 3 = 6, so the element lies at byte 8 *
        // cbElements.
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
        LONG i = idx[d] - b.lLbound;
        if (i < 0 || ULONG(i) >= b.cElements) return DISP_E_BADINDEX;
        index += size_t(i) * stride;
        stride *= b.cElements;
    }
    off = index * psa->cbElements;
    return S_OK;
}
}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (!cDims || !rgsabound || !ElementSize(vt)) return nullptr;
    SAFEARRAY* psa = Allocate(vt, cDims);
    if (!psa) return nullptr;
    // Bounds are stored in reverse of the caller's order; Offset and the bound getters undo this.
    for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
    size_t n = TotalElements(psa);
    // With an empty dimension n is 0, but one element's worth is still allocated, so pvData is
    // never null for a created array.
    psa->pvData = std::calloc(n ? n : 1, psa->cbElements);
    if (!psa->pvData) {
        std::free(psa);
        return nullptr;
    }
    return psa;
}

extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return (HRESULT)0x8002000D;  // DISP_E_ARRAYISLOCKED
    ClearElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

extern "C" HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!psa || !ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // The copy starts with no locks, whatever the source's count, because calloc zeroes cLocks.
    SAFEARRAY* out = Allocate(psa->vt, psa->cDims);
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    size_t n = TotalElements(psa);
    out->pvData = std::calloc(n ? n : 1, psa->cbElements);
    if (!out->pvData) {
        std::free(out);
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        char* s = static_cast<char*>(psa->pvData) + i * psa->cbElements;
        char* d = static_cast<char*>(out->pvData) + i * psa->cbElements;
        switch (psa->vt) {
        case VT_BSTR: {
            BSTR b = *reinterpret_cast<BSTR*>(s);
            *reinterpret_cast<BSTR*>(d) = b ? SysAllocStringLen(b, SysStringLen(b)) : nullptr;
            break;
        }
        case VT_VARIANT:
            // The calloc'd bytes are made an empty VARIANT before VariantCopy writes into them.
            VariantInit(reinterpret_cast<VARIANT*>(d));
            VariantCopy(reinterpret_cast<VARIANT*>(d), reinterpret_cast<VARIANT*>(s));
            break;
        case VT_UNKNOWN: case VT_DISPATCH:
            std::memcpy(d, s, sizeof(IUnknown*));
            if (auto* u = *reinterpret_cast<IUnknown**>(d)) u->AddRef();
            break;
        default: std::memcpy(d, s, psa->cbElements); break;
        }
    }
    *ppsaOut = out;
    return S_OK;
}

extern "C" HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // Locks nest: each Lock or AccessData needs its own Unlock or UnaccessData before
    // SafeArrayDestroy succeeds.
    ++psa->cLocks;
    return S_OK;
}

extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (!psa->cLocks) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    // An injected failure returns before the lock is taken, so that call needs no
    // SafeArrayUnaccessData.
    if (HRESULT fail = g_failNextAccess.exchange(0)) return fail;
    SafeArrayLock(psa);
    *ppvData = psa->pvData;
    return S_OK;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* pl) {
    if (!psa || !pl) return E_INVALIDARG;
    // nDim counts from 1 in the caller's order; since bounds are stored reversed, dimension 1 is
    // the last stored.
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *pl = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* pl) {
    if (!psa || !pl) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *pl = LONG(b.lLbound + LONG(b.cElements) - 1);
    return S_OK;
}

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* idx, void* pv) {
    size_t off = 0;
    HRESULT hr = Offset(psa, idx, off);
    if (FAILED(hr)) return hr;
    char* d = static_cast<char*>(psa->pvData) + off;
    switch (psa->vt) {
    case VT_BSTR: {
        BSTR src = static_cast<BSTR>(pv);
        // The copy is made before the old string is freed, so a failed allocation leaves the
        // element as it was.
        BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !copy) return E_OUTOFMEMORY;
        SysFreeString(*reinterpret_cast<BSTR*>(d));
        *reinterpret_cast<BSTR*>(d) = copy;
        return S_OK;
    }
    case VT_VARIANT: return VariantCopy(reinterpret_cast<VARIANT*>(d), static_cast<VARIANT*>(pv));
    case VT_UNKNOWN: case VT_DISPATCH: {
        auto* u = static_cast<IUnknown*>(pv);
        // AddRef before Release keeps the object alive when the same pointer is put again.
        if (u) u->AddRef();
        if (auto* old = *reinterpret_cast<IUnknown**>(d)) old->Release();
        *reinterpret_cast<IUnknown**>(d) = u;
        return S_OK;
    }
    default: std::memcpy(d, pv, psa->cbElements); return S_OK;
    }
}

// pv receives its own copy or reference, which the caller must free or release.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* idx, void* pv) {
    size_t off = 0;
    HRESULT hr = Offset(psa, idx, off);
    if (FAILED(hr)) return hr;
    char* s = static_cast<char*>(psa->pvData) + off;
    switch (psa->vt) {
    case VT_BSTR: {
        BSTR b = *reinterpret_cast<BSTR*>(s);
        *static_cast<BSTR*>(pv) = b ? SysAllocStringLen(b, SysStringLen(b)) : nullptr;
        return S_OK;
    }
    case VT_VARIANT:
        VariantInit(static_cast<VARIANT*>(pv));
        return VariantCopy(static_cast<VARIANT*>(pv), reinterpret_cast<VARIANT*>(s));
    case VT_UNKNOWN: case VT_DISPATCH:
        std::memcpy(pv, s, sizeof(IUnknown*));
        if (auto* u = *static_cast<IUnknown**>(pv)) u->AddRef();
        return S_OK;
    default: std::memcpy(pv, s, psa->cbElements); return S_OK;
    }
}

// The next SafeArrayAccessData call, on any thread and any array, returns hr once; passing 0
// cancels a pending failure.
void SafeArrayFailNextAccess(HRESULT hr) { g_failNextAccess = hr; }
