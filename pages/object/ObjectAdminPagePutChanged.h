// A submission writes only what its form changed: a value is put through its view only when it
// differs from what the view reads (for a property the object does not hold, the view's default),
// so that a form posted back as it was shown leaves the object as it was.
#pragma once
#include <string>
#include <type_traits>

#include "atl/atlbase.h"
#include "com/wintypes.h"

namespace putchanged {

template <class Itf, class T>
HRESULT PutChanged(Itf* object, HRESULT (Itf::*get)(T*), HRESULT (Itf::*put)(T), std::type_identity_t<T> value) {
    T current{};
    if (SUCCEEDED((object->*get)(&current)) && current == value) return S_OK;
    return (object->*put)(value);
}

// Truth values compare by truth.
template <class Itf>
HRESULT PutChangedFlag(Itf* object, HRESULT (Itf::*get)(VARIANT_BOOL*), HRESULT (Itf::*put)(VARIANT_BOOL),
                       bool value) {
    VARIANT_BOOL current = VARIANT_FALSE;
    if (SUCCEEDED((object->*get)(&current)) && (current != VARIANT_FALSE) == value) return S_OK;
    return (object->*put)(value ? VARIANT_TRUE : VARIANT_FALSE);
}

// Texts compare by their characters.
template <class Itf>
HRESULT PutChangedText(Itf* object, HRESULT (Itf::*get)(BSTR*), HRESULT (Itf::*put)(BSTR), const CComBSTR& value) {
    CComBSTR current;
    if (SUCCEEDED((object->*get)(&current)) && current.Length() == value.Length() &&
        (value.Length() == 0 || std::char_traits<OLECHAR>::compare(current.m_str, value.m_str, value.Length()) == 0))
        return S_OK;
    return (object->*put)(value.m_str);
}

}  // namespace putchanged
