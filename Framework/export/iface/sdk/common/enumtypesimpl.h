// The snapshot collection: a fixed list of values handed out as a read-only COM collection with a
// cursor walk (Next, Reset, Skip, Clone), a count, access by 1-based position (Item) and a
// standard IEnumVARIANT enumerator (_NewEnum).
//
// The creator makes the object with CComObject<Derived>::CreateInstance, calls the instance's
// Fill once and only then hands it out; no method changes the values afterwards.
//
// Derived supplies:
//   static HRESULT CopyOut(const CComVariant& value, Element* out);   // one value to one caller slot
//   static void FreeOut(Element* out);                                // takes back a delivered slot
//   static MorLib400::SWCharString FormatTraceElement(const Element* element);
//   HRESULT Fill(source, long locale);
//
// Locking: the object lock guards the cursor and every read of the values. Reset and Skip hold it
// for the whole call and take no per-call guard; the other methods take the guard first and the
// lock only around their access to the values, so the trace lines of Next and the index
// resolution of Item run outside it.
#pragma once
#include <new>

#include "atl/atlenum.h"
#include "atl/atlerrorinfo.h"
#include "com/enumvariant.h"
#include "morlib/sassert.h"
#include "qoarray.h"
#include "qomap.h"
#include "scomobjectbase.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "swcharmapstringci.h"
#include "threadlocaleguard.h"

// A tested condition: reported (not fatal) when assertions are on for this file.
#define ENUMTYPES_ASSERT(cond)                                                              \
    do {                                                                                    \
        if (!(cond) && MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, #cond); \
    } while (0)

// The object base of the snapshot collections with a map from a name to a 0-based position.
// Nothing fills the map today, so a text index is never found; Clone carries it over.
class EnumImplBase : public SComObjectBase {
public:
    // Holds the object lock for one scope.
    class ObjectLock {
    public:
        explicit ObjectLock(EnumImplBase* object) : m_object(object) { m_object->Lock(); }
        ~ObjectLock() { m_object->Unlock(); }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;

    private:
        EnumImplBase* m_object;
    };

    // The stored position of the name, or -1.
    long LookupName(const MorLib400::SWCharMapStringCI& name) {
        ObjectLock lock(this);
        long position = -1;
        if (!m_NameMap.Lookup(name, position)) position = -1;
        return position;
    }

    MorLib400::QOMap<MorLib400::SWCharMapStringCI, long> m_NameMap;
};

template <class Derived, class Interface, class Element, const CLSID* pclsid, const IID* piid, const GUID* plibid>
class IEnumTypesImpl : public IDispatchImpl<Interface, piid, plibid>,
                       public ISupportErrorInfoImpl<piid>,
                       public EnumImplBase {
public:
    STDMETHODIMP Next(LONG lNumberRequested, Element* ppElements, LONG* plNumberReturned) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IEnumTypesImpl::Next", lNumberRequested);
        ENUMTYPES_ASSERT(ppElements!=NULL);
        if (!ppElements) return E_POINTER;
        if (lNumberRequested != 1 && !plNumberReturned) {
            SDK_TRACE_OUT("IEnumTypesImpl::Next", E_POINTER, lNumberRequested);
            return ReportError(E_POINTER, SDK_MSG_INVALID_POINTER, nullptr, *piid);
        }
        LONG delivered = 0;
        HRESULT copied = S_OK;
        {
            ObjectLock lock(this);
            const ULONG start = m_Cursor;
            while (m_Cursor < m_Values.GetSize() && delivered < lNumberRequested) {
                copied = Derived::CopyOut(m_Values.ElementAt(int(m_Cursor)), &ppElements[delivered]);
                if (FAILED(copied)) break;
                ++m_Cursor;
                ++delivered;
            }
            if (FAILED(copied)) {
                // All or nothing: take back what this call delivered and leave the cursor alone.
                for (LONG i = 0; i < delivered; ++i) Derived::FreeOut(&ppElements[i]);
                delivered = 0;
                m_Cursor = start;
            }
        }
        if (plNumberReturned) *plNumberReturned = delivered;
        HRESULT hr = FAILED(copied) ? copied : (delivered < lNumberRequested ? S_FALSE : S_OK);
        // The first slot is shown only when something was written to it.
        SDK_TRACE_OUT("IEnumTypesImpl::Next", hr, lNumberRequested,
                      delivered > 0 ? Derived::FormatTraceElement(ppElements) : MorLib400::SWCharString(),
                      plNumberReturned ? *plNumberReturned : LONG(0));
        if (FAILED(hr)) return ReportError(hr, SDK_MSG_OUT_OF_MEMORY, nullptr, *piid);
        return hr;
    }

    STDMETHODIMP Reset() override {
        ObjectLock lock(this);
        SDK_TRACE_IN("IEnumTypesImpl::Reset");
        m_Cursor = 0;
        SDK_TRACE_RETURN("IEnumTypesImpl::Reset", S_OK);
    }

    // A negative count never reaches zero before the end, so it moves the cursor to the end.
    STDMETHODIMP Skip(LONG lNumberRequested) override {
        ObjectLock lock(this);
        SDK_TRACE_IN("IEnumTypesImpl::Skip", lNumberRequested);
        const ULONG size = m_Values.GetSize();
        HRESULT hr = S_OK;
        if (lNumberRequested < 0 || ULONG(lNumberRequested) > size - m_Cursor) {
            m_Cursor = size;
            hr = S_FALSE;
        } else {
            m_Cursor += ULONG(lNumberRequested);
        }
        SDK_TRACE_RETURN("IEnumTypesImpl::Skip", hr, lNumberRequested);
    }

    STDMETHODIMP Clone(Interface** ppIEnElements) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IEnumTypesImpl::Clone");
        ENUMTYPES_ASSERT(ppIEnElements!=NULL);
        if (!ppIEnElements) return E_POINTER;
        *ppIEnElements = nullptr;
        CComObject<Derived>* clone = nullptr;
        HRESULT hr = CComObject<Derived>::CreateInstance(&clone);
        if (FAILED(hr) || !clone) {
            // The plug-in's own code, written directly, is traced as an unsigned number.
            if (MorLib400::SLogger::ShouldTrace(3, __FILE__))
                sdktrace::WriteLine(__FILE__, __LINE__, "OUT", "IEnumTypesImpl::Clone", static_cast<const void*>(this),
                                    MorLib400::STraceParameter(static_cast<unsigned int>(SDK_E_CREATE_FAILED)));
            return ReportError(SDK_E_CREATE_FAILED, 42200, nullptr, *piid);
        }
        // Keeps the new object alive until it is handed out, and destroys it on failure.
        CComPtr<IUnknown> hold(clone->GetUnknown());
        {
            ObjectLock lock(this);
            const unsigned size = m_Values.GetSize();
            clone->m_Values.SetSize(size, MorLib400::QOArray<CComVariant>::AutoGrow);
            for (unsigned i = 0; i < size && SUCCEEDED(hr); ++i)
                hr = VariantCopy(&clone->m_Values.ElementAt(int(i)), &m_Values.ElementAt(int(i)));
            if (FAILED(hr)) {
                // A clone missing a text would hand out a wrong value later: fail it instead.
                SDK_TRACE_OUT("IEnumTypesImpl::Clone", E_OUTOFMEMORY);
            } else {
                clone->m_Cursor = m_Cursor;
                for (auto it = m_NameMap.GetIterator(); it.IsValid(); it.Next())
                    clone->m_NameMap.SetAt(it.GetKey(), it.GetValue());
                clone->SetObjectLocale(GetObjectLocale());
                hr = clone->QueryInterface(*piid, reinterpret_cast<void**>(ppIEnElements));
                SDK_TRACE_OUT("IEnumTypesImpl::Clone", hr, FormatTraceParamAs<Derived>(ppIEnElements));
                return hr;
            }
        }
        return ReportError(E_OUTOFMEMORY, SDK_MSG_OUT_OF_MEMORY, nullptr, *piid);
    }

    STDMETHODIMP get_Count(LONG* pNElements) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IEnumTypesImpl::get_Count", pNElements ? *pNElements : LONG(0));
        ENUMTYPES_ASSERT(pNElements!=NULL);
        if (!pNElements) return E_POINTER;
        ObjectLock lock(this);
        *pNElements = LONG(m_Values.GetSize());
        SDK_TRACE_RETURN("IEnumTypesImpl::get_Count", S_OK, *pNElements);
    }

    STDMETHODIMP get_Item(VARIANT Index, Element* pElement) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IEnumTypesImpl::get_Item", FormatTraceParam(&Index));
        ENUMTYPES_ASSERT(pElement!=NULL);
        if (!pElement) return E_POINTER;
        long position = -1;
        HRESULT hr = GetIndex(CComVariant(Index), &position);
        if (FAILED(hr)) SDK_TRACE_RETURN("IEnumTypesImpl::get_Item", hr, FormatTraceParam(&Index));
        {
            ObjectLock lock(this);
            hr = Derived::CopyOut(m_Values.ElementAt(int(position)), pElement);
            if (SUCCEEDED(hr))
                SDK_TRACE_RETURN("IEnumTypesImpl::get_Item", S_OK, FormatTraceParam(&Index),
                                 Derived::FormatTraceElement(pElement));
        }
        SDK_TRACE_OUT("IEnumTypesImpl::get_Item", hr, FormatTraceParam(&Index));
        return ReportError(hr, SDK_MSG_OUT_OF_MEMORY, nullptr, *piid);
    }

    STDMETHODIMP _NewEnum(IUnknown** pVal) override {
        // Tested before the guard: a null pointer leaves no trace at all.
        ENUMTYPES_ASSERT(pVal!=NULL);
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IEnumTypesImpl::_NewEnum");
        unsigned count = 0;
        {
            ObjectLock lock(this);
            count = m_Values.GetSize();
        }
        VARIANT* values = new (std::nothrow) VARIANT[size_t(count) + 1];
        if (!values) SDK_TRACE_RETURN("IEnumTypesImpl::_NewEnum", E_OUTOFMEMORY);
        for (unsigned i = 0; i <= count; ++i) VariantInit(&values[i]);

        using EnumVariant =
            CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>, CComMultiThreadModel>>;
        EnumVariant* enumerator = nullptr;
        HRESULT hr = EnumVariant::CreateInstance(&enumerator);
        if (FAILED(hr) || !enumerator) {
            delete[] values;
            SDK_TRACE_OUT("IEnumTypesImpl::_NewEnum", E_OUTOFMEMORY);
            return ReportError(E_OUTOFMEMORY, SDK_MSG_OUT_OF_MEMORY, nullptr, *piid);
        }
        {
            ObjectLock lock(this);
            for (unsigned i = 0; i < count && SUCCEEDED(hr); ++i)
                hr = VariantCopy(&values[i], &m_Values.ElementAt(int(i)));
        }
        // The enumerator keeps copies of its own; it holds no reference to this collection.
        if (SUCCEEDED(hr)) hr = enumerator->Init(values, values + count, nullptr, AtlFlagCopy);
        if (SUCCEEDED(hr)) hr = enumerator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal));
        if (FAILED(hr)) delete enumerator;
        for (unsigned i = 0; i <= count; ++i) VariantClear(&values[i]);
        delete[] values;
        if (FAILED(hr)) SDK_TRACE_RETURN("IEnumTypesImpl::_NewEnum", hr);
        SDK_TRACE_RETURN("IEnumTypesImpl::_NewEnum", S_OK, FormatTraceParam(pVal));
    }

protected:
    // Sets error information with this class and the given interface; a text becomes the one
    // message argument.
    HRESULT ReportError(HRESULT hr, unsigned long messageId, const OLECHAR* text, const IID& iid) {
        MorLib400::QOArray<MorLib400::SWCharString> args;
        if (text) args.Add(MorLib400::SWCharString(text));
        return ReportDornicError(*pclsid, iid, messageId, args, hr);
    }

    // Resolves an index to a 0-based position. An empty or omitted index means the first value, a
    // reference is followed, a number counts from 1; a text is looked up by name only, never read
    // as a number.
    HRESULT GetIndex(CComVariant varIndex, long* position) {
        *position = -1;
        if (varIndex.vt & VT_BYREF) {
            // A reference that cannot be followed stays as it is and is not found below.
            CComVariant value;
            if (SUCCEEDED(VariantCopyInd(&value, &varIndex))) varIndex = value;
        }
        if (varIndex.vt == VT_EMPTY || varIndex.vt == VT_ERROR) {
            varIndex.Clear();
            varIndex.vt = VT_I4;
            varIndex.lVal = 1;
        }
        if (varIndex.vt == VT_BSTR) {
            const MorLib400::SWCharMapStringCI name(varIndex.bstrVal ? varIndex.bstrVal : u"",
                                                    SysStringLen(varIndex.bstrVal));
            *position = LookupName(name);
        } else if (SUCCEEDED(varIndex.ChangeType(VT_I4))) {
            const LONG v = varIndex.lVal;
            if (v >= 1 && ULONG(v) <= m_Values.GetSize()) *position = v - 1;
        }
        if (*position >= 0) return S_OK;

        const bool asText = SUCCEEDED(varIndex.ChangeType(VT_BSTR));
        if (!asText && MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "SUCCEEDED(varIndex.ChangeType(VT_BSTR))");
        const MorLib400::SWCharString text =
            asText && varIndex.bstrVal ? MorLib400::SWCharString(varIndex.bstrVal, SysStringLen(varIndex.bstrVal))
                                       : MorLib400::SWCharString();
        return ReportError(SDK_E_NOT_FOUND, 42208, text.c_str(), *piid);
    }

    MorLib400::QOArray<CComVariant> m_Values;
    ULONG m_Cursor = 0;
};
