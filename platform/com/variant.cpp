/*
 * Implements VARIANT lifetime and conversion. VariantInit zeroes a variant to VT_EMPTY, and
 * VariantClear frees what a by-value variant owns. VariantCopy builds the new owned value before
 * it clears the destination. VariantCopyInd reads through a by-reference variant and then copies.
 * VariantChangeTypeEx starts from that dereferenced copy: ToNumber reduces the value to a double
 * plus an exact integer, and ToInteger or NumberText then fits that to the target type.
 */
#include "com/variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "com/dispatch.h"
#include "com/safearray.h"

extern "C" void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // By-reference variants own nothing, so only their tag is reset; arrays, texts and interfaces
    // held by value are freed or released first.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            SafeArrayDestroy(v->parray);
        } else {
            switch (v->vt) {
            case VT_BSTR: SysFreeString(v->bstrVal); break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (v->punkVal) v->punkVal->Release();
                break;
            default: break;
            }
        }
    }
    VariantInit(v);
    return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT tmp;
    // tmp starts as a bitwise copy, and its owned parts are then replaced with fresh copies or an
    // added reference; dest is cleared only after that succeeds, so a failed copy leaves dest
    // unchanged.
    std::memcpy(&tmp, src, sizeof tmp);
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            if (src->parray) {
                HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (src->vt == VT_BSTR) {
            if (src->bstrVal) {
                tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                if (!tmp.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
            if (src->punkVal) src->punkVal->AddRef();
        }
    }
    VariantClear(dest);
    std::memcpy(dest, &tmp, sizeof tmp);
    return S_OK;
}

extern "C" HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARTYPE base = VARTYPE(src->vt & ~VT_BYREF);
    if (!src->byref) return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    // A by-reference VARIANT is followed recursively, so a chain of references ends at the first
    // by-value variant.
    if (base == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
    v.vt = base;
    if (base & VT_ARRAY) {
        v.parray = *src->pparray;
    } else {
        switch (base) {
        case VT_I1: case VT_UI1: v.bVal = *src->pbVal; break;
        case VT_I2: case VT_UI2: case VT_BOOL: v.iVal = *src->piVal; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: v.lVal = *src->plVal; break;
        case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: v.llVal = *src->pllVal; break;
        case VT_BSTR: v.bstrVal = *src->pbstrVal; break;
        case VT_UNKNOWN: case VT_DISPATCH: v.punkVal = *src->ppunkVal; break;
        // Any other referenced type, VT_CY and VT_DECIMAL among them, gives DISP_E_BADVARTYPE and
        // leaves dest untouched.
        default: return DISP_E_BADVARTYPE;
        }
    }
    // v borrows the referenced value; VariantCopy makes the owned copy.
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantCopy(&out, &v);
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

namespace {
// The value of a numeric-like variant as a double plus an exact 64-bit integer where it is one.
HRESULT ToNumber(const VARIANT& v, double& d, bool& integral, long long& i) {
    // Integer kinds set only i, and d is filled from i at the end, so both outputs agree; VT_BOOL
    // counts as -1 or 0.
    integral = true;
    switch (v.vt) {
    case VT_EMPTY: i = 0; break;
    case VT_I1: i = v.cVal; break;
    case VT_UI1: i = v.bVal; break;
    case VT_I2: i = v.iVal; break;
    case VT_UI2: i = v.uiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: i = v.lVal; break;
    case VT_UI4: case VT_UINT: i = v.ulVal; break;
    case VT_I8: i = v.llVal; break;
    case VT_UI8:
        // Unsigned 64-bit values above the signed maximum cannot be held in i and give
        // DISP_E_OVERFLOW.
        if (v.ullVal > (ULONGLONG)std::numeric_limits<long long>::max()) return DISP_E_OVERFLOW;
        i = (long long)v.ullVal;
        break;
    case VT_BOOL: i = v.boolVal ? -1 : 0; break;
    case VT_R4: d = v.fltVal; integral = false; break;
    case VT_R8: case VT_DATE: d = v.dblVal; integral = false; break;
    case VT_BSTR: {
        std::string s;
        if (v.bstrVal)
            for (const OLECHAR* p = v.bstrVal; *p; ++p) {
                // Only ASCII texts are read: any code unit above 0x7F gives DISP_E_TYPEMISMATCH,
                // and so does a text that is empty or only blanks.
                if (*p > 0x7F) return DISP_E_TYPEMISMATCH;
                s += char(*p);
            }
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
        s = s.substr(b, e - b + 1);
        if (s == "True" || s == "true" || s == "#TRUE#") { i = -1; break; }
        if (s == "False" || s == "false" || s == "#FALSE#") { i = 0; break; }
        char* end = nullptr;
        errno = 0;
        long long ll = std::strtoll(s.c_str(), &end, 10);
        // A text is first tried as a whole decimal integer, so " 42 " trims to "42" and gives i =
        // 42. In "2.5", strtoll stops at the dot, so the text falls through to strtod and gives d
        // = 2.5, not integral.
        if (end && *end == 0 && errno == 0) { i = ll; break; }
        // An integer text too big for 64 bits is reported as overflow rather than being read again
        // as a real.
        if (errno == ERANGE) return DISP_E_OVERFLOW;
        double dd = std::strtod(s.c_str(), &end);
        if (!end || *end != 0) return DISP_E_TYPEMISMATCH;
        d = dd;
        integral = false;
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    if (integral) d = double(i);
    return S_OK;
}

template <typename T>
HRESULT ToInteger(double d, bool integral, long long i, T& out) {
    if (!integral) {
        if (std::isnan(d)) return DISP_E_OVERFLOW;
        // Banker's rounding, as the automation conversions do.
        double r = std::nearbyint(d);
        // Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4; the rounded value must
        // fit in long long before T's own range is checked.
        if (r < double(std::numeric_limits<long long>::min()) || r > double(std::numeric_limits<long long>::max()))
            return DISP_E_OVERFLOW;
        i = (long long)r;
    }
    // For T unsigned char, 300 fails the upper test and -1 fails the lower one; the upper test
    // compares as unsigned, so it also holds for ULONGLONG's maximum.
    if (i < (long long)std::numeric_limits<T>::min() ||
        (i > 0 && (unsigned long long)i > (unsigned long long)std::numeric_limits<T>::max()))
        return DISP_E_OVERFLOW;
    out = T(i);
    return S_OK;
}

std::u16string NumberText(double d, bool integral, long long i) {
    char buf[64];
    if (integral)
        std::snprintf(buf, sizeof buf, "%lld", i);
    else
        std::snprintf(buf, sizeof buf, "%.15g", d);
    std::u16string out;
    for (char* p = buf; *p; ++p) out += char16_t(*p);
    return out;
}
}  // namespace

extern "C" HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT in;
    VariantInit(&in);
    // Working from a dereferenced copy lets src be by-reference and lets dest be the same variant
    // as src, since dest is written only at the end.
    HRESULT hr = VariantCopyInd(&in, src);
    if (FAILED(hr)) return hr;
    VARIANT out;
    VariantInit(&out);
    hr = S_OK;
    if (in.vt == vt) {
        hr = VariantCopy(&out, &in);
    } else if (vt == VT_EMPTY) {
        // Nothing to hold.
    } else if (vt == VT_NULL) {
        // Only an empty value becomes null; anything else gives DISP_E_TYPEMISMATCH.
        if (in.vt != VT_EMPTY) hr = DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
    } else if (in.vt == VT_NULL) {
        hr = DISP_E_TYPEMISMATCH;
    } else if (vt == VT_BSTR) {
        std::u16string text;
        if (in.vt == VT_BOOL) {
            bool alpha = flags & VARIANT_ALPHABOOL;
            text = in.boolVal ? (alpha ? u"True" : u"-1") : (alpha ? u"False" : u"0");
        } else if (in.vt == VT_EMPTY) {
            text = u"";
        } else {
            double d = 0; bool integral = true; long long i = 0;
            hr = ToNumber(in, d, integral, i);
            // Interface and array values have no number, so ToNumber refuses them with
            // DISP_E_TYPEMISMATCH.
            if (SUCCEEDED(hr)) text = NumberText(d, integral, i);
        }
        if (SUCCEEDED(hr)) {
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
            if (!out.bstrVal) { out.vt = VT_EMPTY; hr = E_OUTOFMEMORY; }
        }
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH) {
            hr = DISP_E_TYPEMISMATCH;
        } else if (!in.punkVal) {
            out.vt = vt;
            out.punkVal = nullptr;
        } else {
            IUnknown* p = nullptr;
            // A null interface converts to a null one of the target type; otherwise the
            // QueryInterface result, which already holds its own reference, becomes the output.
            hr = in.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, (void**)&p);
            if (SUCCEEDED(hr)) { out.vt = vt; out.punkVal = p; }
        }
    } else {
        double d = 0; bool integral = true; long long i = 0;
        hr = ToNumber(in, d, integral, i);
        if (SUCCEEDED(hr)) {
            out.vt = vt;
            switch (vt) {
            case VT_I1: hr = ToInteger(d, integral, i, out.cVal); break;
            case VT_UI1: hr = ToInteger(d, integral, i, out.bVal); break;
            case VT_I2: hr = ToInteger(d, integral, i, out.iVal); break;
            case VT_UI2: hr = ToInteger(d, integral, i, out.uiVal); break;
            case VT_I4: case VT_INT: hr = ToInteger(d, integral, i, out.lVal); break;
            case VT_UI4: case VT_UINT: hr = ToInteger(d, integral, i, out.ulVal); break;
            case VT_I8: hr = ToInteger(d, integral, i, out.llVal); break;
            case VT_UI8: hr = ToInteger(d, integral, i, out.ullVal); break;
            case VT_ERROR: hr = ToInteger(d, integral, i, out.scode); break;
            case VT_R4: out.fltVal = float(d); break;
            case VT_R8: case VT_DATE: out.dblVal = d; break;
            // Any nonzero number, including a text such as "2.5", becomes VARIANT_TRUE.
            case VT_BOOL: out.boolVal = (d != 0.0) ? VARIANT_TRUE : VARIANT_FALSE; break;
            default: hr = DISP_E_BADVARTYPE; break;
            }
            if (FAILED(hr)) VariantInit(&out);
        }
    }
    VariantClear(&in);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    // dest is cleared and replaced only on success; on failure it keeps its old value.
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

extern "C" HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    // The locale passed here is ignored, because VariantChangeTypeEx leaves that parameter
    // unnamed.
    return VariantChangeTypeEx(dest, src, 0x0409, flags, vt);
}
