// Scalar getters and puts of the view objects, with failure injection keyed by the stored
// property name (ObjectPageOp::GetValue / PutValue). Internal to the repository's views.
#pragma once
#include <string>
#include <type_traits>

#include "repository/propbag/bagview.h"
#include "repository/services/schedulingprops.h"

namespace repository {

// What a getter answers for a property the bag does not hold.
enum class Absent {
    Default,   // S_OK with the type's zero (false, empty text)
    NotFound,  // PROPBAG_E_NOT_FOUND, the out value untouched
};

// VARIANT_BOOL and SHORT are one type: truth values go through GetFlag and PutFlag.
template <class T>
constexpr VARTYPE VarTypeOf() {
    if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
    else if constexpr (std::is_same_v<T, DATE>) return VT_DATE;
    else if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
    else return VT_I4;  // LONG and the 32-bit enums
}

template <class T>
HRESULT GetScalar(IPropBag* bag, const OLECHAR* name, T* out, Absent absent = Absent::Default) {
    if (!out) return E_POINTER;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetValue, name, hr)) return hr;
    CComVariant value;
    hr = ReadBagValue(bag, name, VarTypeOf<T>(), value);
    if (hr == PROPBAG_E_NOT_FOUND && absent == Absent::Default) {
        if constexpr (std::is_same_v<T, BSTR>) return ReturnText({}, out);
        *out = T{};
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, SHORT>) *out = value.iVal;
    else if constexpr (std::is_same_v<T, DATE>) *out = value.date;
    else if constexpr (std::is_same_v<T, BSTR>) return ReturnText(TextOf(value.bstrVal), out);
    else *out = T(value.lVal);
    return S_OK;
}

template <class T>
HRESULT PutScalar(IPropBag* bag, const OLECHAR* name, T input) {
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::PutValue, name, hr)) return hr;
    CComVariant value;
    if constexpr (std::is_same_v<T, BSTR>) {
        value = CComVariant(input ? input : u"");
    } else {
        value.vt = VarTypeOf<T>();
        if constexpr (std::is_same_v<T, SHORT>) value.iVal = input;
        else if constexpr (std::is_same_v<T, DATE>) value.date = input;
        else value.lVal = LONG(input);
    }
    return WriteBagValue(bag, name, value);
}

inline HRESULT GetFlag(IPropBag* bag, const OLECHAR* name, VARIANT_BOOL* out, Absent absent = Absent::Default) {
    if (!out) return E_POINTER;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetValue, name, hr)) return hr;
    CComVariant value;
    hr = ReadBagValue(bag, name, VT_BOOL, value);
    if (hr == PROPBAG_E_NOT_FOUND && absent == Absent::Default) {
        *out = VARIANT_FALSE;
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    *out = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

inline HRESULT PutFlag(IPropBag* bag, const OLECHAR* name, VARIANT_BOOL input) {
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::PutValue, name, hr)) return hr;
    CComVariant value;
    value.vt = VT_BOOL;
    value.boolVal = input ? VARIANT_TRUE : VARIANT_FALSE;
    return WriteBagValue(bag, name, value);
}

// For getters that hand out an object: injection answers with a null object.
template <class T>
bool InjectedPart(RepositoryOp op, const std::u16string& key, T** out, HRESULT& hr) {
    if (!InjectedAnswer(op, key, hr)) return false;
    if (out) *out = nullptr;
    return true;
}

}  // namespace repository
