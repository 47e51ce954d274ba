// The plug-in base joined to the COM object base: binds the inner InfoObject and the object's
// locale (Initialize), and keeps a per-thread record of an interface name.
#pragma once
#include "BaseInfoObject.h"
#include "cslock.h"
#include "qomap.h"
#include "scomobjectbase.h"
#include "sdkerrors.h"
#include "morlib/strace.h"
#include "uvohelper/propnames.h"

template <class InfoItf, const IID* piidInfo, const GUID* plibidInfo, class PluginItf, const IID* piidPlugin,
          const GUID* plibidPlugin>
class ISExtendedDesktopPluginImpl2
    : public SComObjectBase,
      public ISDesktopPluginImpl2<InfoItf, piidInfo, plibidInfo, PluginItf, piidPlugin, plibidPlugin> {
    using Base = ISDesktopPluginImpl2<InfoItf, piidInfo, plibidInfo, PluginItf, piidPlugin, plibidPlugin>;

public:
    // The repository's flags for the property that marks a new object.
    static constexpr LONG kNewObjectPropertyFlags = 0x2000000;

    ISExtendedDesktopPluginImpl2() = default;
    ~ISExtendedDesktopPluginImpl2() override { m_LastInterfaces.RemoveAll(); }

    // Binds the inner InfoObject and takes the object's locale from it (0x0400 when it gives
    // none). For a new object, marks it with WP_QO_NEWOBJECT_W unless it is already marked.
    STDMETHODIMP Initialize(ISInfoObject* pInnerInfoObject, VARIANT_BOOL IsNew) override {
        if (this->GetInnerInfoObject() && MorLib400::ShouldTrace(0, __FILE__))
            MorLib400::STrace(
                "this->m_pInfoObject.p should equal to NULL, check if you called Initialize twice or called base "
                "object Initialize() as well");
        if (!pInnerInfoObject)
            return ReportDornicError(GUID_NULL, IID_ISDesktopPlugin, SDK_MSG_INVALID_POINTER,
                                     MorLib400::QOArray<MorLib400::SWCharString>(), E_POINTER);
        InfoItf* inner = static_cast<InfoItf*>(pInnerInfoObject);
        this->BindInnerInfoObject(inner);

        LCID locale = 0x0400;
        inner->get_Locale(&locale);  // a failure leaves the default
        SetObjectLocale(locale);

        if (IsNew != VARIANT_TRUE) return S_OK;

        CComPtr<IPropBag> properties;
        HRESULT hr = inner->get_Properties(&properties);
        if (FAILED(hr)) return hr;
        if (!properties) return E_POINTER;

        CComVariant name(WP_QO_NEWOBJECT_W);
        if (name.vt != VT_BSTR || !name.bstrVal) return E_OUTOFMEMORY;
        CComPtr<IPropBagProperty> present;
        hr = properties->get_Item(name, &present);
        if (SUCCEEDED(hr)) return S_OK;
        // Only a missing mark is added; any other failure of the look-up is the bag's to report,
        // and writing over a mark that could not be read would lose it.
        if (hr != SDK_E_NOT_FOUND) return hr;

        CComBSTR key(WP_QO_NEWOBJECT_W);
        if (!key) return E_OUTOFMEMORY;
        CComVariant isNew(true);
        CComPtr<IPropBagProperty> added;
        hr = properties->Add(key, isNew, kNewObjectPropertyFlags, &added);
        return FAILED(hr) ? hr : S_OK;
    }

    // Records the interface name for the calling thread, replacing an earlier one.
    virtual HRESULT SetLastInterface(const MorLib400::SWCharString& name) {
        CSLock lock(m_csLastInterfaces);
        m_LastInterfaces.SetAt(MorLib400::CQOProcess::GetCurrentThreadID(), name);
        return 0;
    }

    // The name the calling thread recorded last; E_NOINTERFACE (name unchanged) when it recorded
    // none.
    virtual HRESULT GetLastInterface(MorLib400::SWCharString& name) {
        CSLock lock(m_csLastInterfaces);
        if (m_LastInterfaces.Lookup(MorLib400::CQOProcess::GetCurrentThreadID(), name)) return S_OK;
        if (MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "false",
                               "::GetLastInterface: Should always find the interface name");
        return E_NOINTERFACE;
    }

private:
    MorLib400::CS_Wrapper m_csLastInterfaces;
    MorLib400::QOMap<unsigned long, MorLib400::SWCharString> m_LastInterfaces;
};
