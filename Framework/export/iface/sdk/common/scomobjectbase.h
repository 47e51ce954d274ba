// The base of every COM class of the plug-in: multi-threaded object root, the slot for an
// aggregated free-threaded marshaler and the object's locale.
#pragma once
#include <typeinfo>

#include "atl/atlcom.h"
#include "morlib/sassert.h"

class SComObjectBase : public CComObjectRootEx<CComMultiThreadModel> {
public:
    SComObjectBase() = default;
    virtual ~SComObjectBase() { m_pUnkMarshaler.Release(); }

    void SetObjectLocale(unsigned long locale) { m_ObjectLocale = LCID(locale); }

    // An unset locale is reported (not fatal) and returned all the same.
    LCID GetObjectLocale() const {
        if (m_ObjectLocale == 0 && MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "m_ObjectLocale!=0", typeid(*this).name());
        return m_ObjectLocale;
    }

    CComPtr<IUnknown> m_pUnkMarshaler;
    LCID m_ObjectLocale = 0;
};
