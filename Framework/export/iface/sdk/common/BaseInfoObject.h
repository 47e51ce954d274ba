// The InfoObject plug-in base: a plug-in object stands in front of the repository's own object
// for an InfoObject (the inner InfoObject). It answers the generic InfoObject interface by
// forwarding to the inner object, repeats those methods at the head of the plug-in's own dual
// interface, and gives the host's plug-in interfaces their defaults.
//
// Template parameters: the InfoObject interface, its IID and the type library that describes
// it; the plug-in's own dual interface, its IID and the plug-in's type library.
// ISDesktopPluginInfo is described by the same library as the InfoObject interface.
//
// A derived class supplies get_Actions and DoAction, its own interface's methods, the COM map
// and the free-threaded marshaler; ISExtendedDesktopPluginImpl2 adds Initialize.
#pragma once
#include <cstring>
#include <mutex>

#include "atl/atlcom.h"
#include "com/safearray.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "ole/olepicture.h"
#include "repository/objects/desktopplugin.h"
#include "win32/icon.h"

// A new BSTR holding the text; null when it cannot be allocated. The caller owns it.
BSTR StringToBSTR(const MorLib400::SWCharString& text);
// The same into *out: E_OUTOFMEMORY (and *out null) when the allocation fails.
HRESULT StringToBSTR(const MorLib400::SWCharString& text, BSTR* out);

// The last entry of a COM map of a class derived from the plug-in base: every interface not
// answered above it is asked of the inner InfoObject (E_NOINTERFACE while there is none).
#define COM_INTERFACE_ENTRY_INNER_INFOOBJECT()                                             \
    {nullptr, _ATL_INTMAP_ENTRY::Func, nullptr,                                            \
     [](void* p, REFIID riid, void** ppv, uintptr_t) -> HRESULT {                          \
         return static_cast<_ComMapClass*>(p)->QueryInnerInfoObject(riid, ppv);            \
     },                                                                                    \
     0},

template <class InfoItf, const IID* piidInfo, const GUID* plibidInfo, class PluginItf, const IID* piidPlugin,
          const GUID* plibidPlugin>
class ISDesktopPluginImpl2 : public IDispatchImpl<InfoItf, piidInfo, plibidInfo>,
                             public IDispatchImpl<PluginItf, piidPlugin, plibidPlugin>,
                             public IDispatchImpl<ISDesktopPluginInfo, &IID_ISDesktopPluginInfo, plibidInfo>,
                             public ISDesktopPluginEx,
                             public ISupportErrorInfo {
public:
    ISDesktopPluginImpl2() = default;
    virtual ~ISDesktopPluginImpl2() = default;
    ISDesktopPluginImpl2(const ISDesktopPluginImpl2&) = delete;
    ISDesktopPluginImpl2& operator=(const ISDesktopPluginImpl2&) = delete;

    // A counted reference to the inner InfoObject (empty before Initialize). Taken under the
    // binding lock, so a rebinding on another thread cannot release the object under a caller.
    CComPtr<InfoItf> GetInnerInfoObject() const {
        std::lock_guard<std::mutex> lock(m_innerLock);
        return m_pInfoObject;
    }

    // Used by COM_INTERFACE_ENTRY_INNER_INFOOBJECT.
    HRESULT QueryInnerInfoObject(REFIID riid, void** ppv) {
        CComPtr<InfoItf> inner = GetInnerInfoObject();
        if (!inner) return E_NOINTERFACE;
        return inner->QueryInterface(riid, ppv);
    }

    // ---- ISInfoObject slots 7-51 (and the same slots of the plug-in's interface) ----
#define SDK_PLUGIN_FORWARD(call)                                                      \
    CComPtr<InfoItf> inner = GetInnerInfoObject();                                    \
    if (!inner) {                                                                     \
        if (MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, "m_pInfoObject"); \
        return E_FAIL;                                                                \
    }                                                                                 \
    return inner->call
#define SDK_PLUGIN_FORWARD_OUT(method, type, out) \
    STDMETHODIMP method(type out) override {      \
        if (!out) return E_POINTER;               \
        SDK_PLUGIN_FORWARD(method(out));          \
    }
#define SDK_PLUGIN_FORWARD_IN(method, type, in) \
    STDMETHODIMP method(type in) override { SDK_PLUGIN_FORWARD(method(in)); }

    SDK_PLUGIN_FORWARD_OUT(get_Properties, IPropBag**, ppProperties)
    STDMETHODIMP get_Property(BSTR PropName, VARIANT* pValue) override {
        if (!pValue) return E_POINTER;
        SDK_PLUGIN_FORWARD(get_Property(PropName, pValue));
    }
    STDMETHODIMP put_Property(BSTR PropName, VARIANT Value) override {
        SDK_PLUGIN_FORWARD(put_Property(PropName, Value));
    }
    SDK_PLUGIN_FORWARD_OUT(get_ID, LONG*, pID)
    SDK_PLUGIN_FORWARD_OUT(get_ParentID, LONG*, pParentID)
    SDK_PLUGIN_FORWARD_OUT(get_Title, BSTR*, pTitle)
    SDK_PLUGIN_FORWARD_IN(put_Title, BSTR, Title)
    SDK_PLUGIN_FORWARD_OUT(get_Description, BSTR*, pDescription)
    SDK_PLUGIN_FORWARD_IN(put_Description, BSTR, Description)
    SDK_PLUGIN_FORWARD_OUT(get_Instance, VARIANT_BOOL*, pInstance)
    SDK_PLUGIN_FORWARD_OUT(get_Locale, LCID*, pLocale)
    // get_Actions (slot 18) is the derived class's.
    SDK_PLUGIN_FORWARD_OUT(get_ParentInfoObjects, ISInfoObjects**, ppParentInfoObjects)
    STDMETHODIMP get_Picture(LONG RequestedPicture, VARIANT* pPicture) override {
        if (!pPicture) return E_POINTER;
        SDK_PLUGIN_FORWARD(get_Picture(RequestedPicture, pPicture));
    }
    // DoAction (slot 21) is the derived class's.
    SDK_PLUGIN_FORWARD_OUT(get_Files, ISFiles**, ppFiles)
    SDK_PLUGIN_FORWARD_IN(QueryProperties, VARIANT, Properties)
    SDK_PLUGIN_FORWARD_OUT(get_SchedulingInfo, ISSchedulingInfo**, ppSchedulingInfo)
    SDK_PLUGIN_FORWARD_OUT(get_ProcessingInfo, ISProcessingInfo**, ppProcessingInfo)
    SDK_PLUGIN_FORWARD_OUT(get_SecurityInfo, ISSecurityInfo**, ppSecurityInfo)
    STDMETHODIMP get_PluginInterface(BSTR InterfaceName, IDispatch** ppPluginInterface) override {
        if (!ppPluginInterface) return E_POINTER;
        SDK_PLUGIN_FORWARD(get_PluginInterface(InterfaceName, ppPluginInterface));
    }
    // The web console calls this without a plug-in object of its own kind in mind: no assertion.
    STDMETHODIMP DoHTMLAction(IRequest* Request, LONG ActionIID, BSTR SubmitData) override {
        CComPtr<InfoItf> inner = GetInnerInfoObject();
        if (!inner) return E_FAIL;
        return inner->DoHTMLAction(Request, ActionIID, SubmitData);
    }
    STDMETHODIMP Equals(ISInfoObject* pTargetObj, VARIANT_BOOL* pResult) override {
        if (!pTargetObj || !pResult) return E_POINTER;
        SDK_PLUGIN_FORWARD(Equals(pTargetObj, pResult));
    }
    SDK_PLUGIN_FORWARD_OUT(get_CUID, BSTR*, pCUID)
    SDK_PLUGIN_FORWARD_OUT(get_GUID, BSTR*, pGUID)
    SDK_PLUGIN_FORWARD_OUT(get_RUID, BSTR*, pRUID)
    SDK_PLUGIN_FORWARD_IN(put_ParentID, LONG, ParentID)
    SDK_PLUGIN_FORWARD_OUT(get_ParentCUID, BSTR*, pParentCUID)
    SDK_PLUGIN_FORWARD_OUT(get_ProgID, BSTR*, pProgID)
    SDK_PLUGIN_FORWARD_OUT(get_ObjectType, LONG*, pObjectType)
    SDK_PLUGIN_FORWARD_OUT(get_Keyword, BSTR*, pKeyword)
    SDK_PLUGIN_FORWARD_IN(put_Keyword, BSTR, Keyword)
    SDK_PLUGIN_FORWARD_OUT(get_Parent, ISInfoObject**, ppParent)
    STDMETHODIMP Save() override { SDK_PLUGIN_FORWARD(Save()); }
    STDMETHODIMP DeleteNow() override { SDK_PLUGIN_FORWARD(DeleteNow()); }
    SDK_PLUGIN_FORWARD_OUT(get_SendToDestination, ISDestination**, ppDestination)
    SDK_PLUGIN_FORWARD_OUT(get_Kind, BSTR*, pKind)
    SDK_PLUGIN_FORWARD_OUT(get_IsDirty, VARIANT_BOOL*, pIsDirty)
    SDK_PLUGIN_FORWARD_OUT(get_MarkedAsRead, VARIANT_BOOL*, pMarkedAsRead)
    SDK_PLUGIN_FORWARD_IN(put_MarkedAsRead, VARIANT_BOOL, MarkedAsRead)
    SDK_PLUGIN_FORWARD_OUT(get_Locked, VARIANT_BOOL*, pLocked)
    STDMETHODIMP ReleaseLock() override { SDK_PLUGIN_FORWARD(ReleaseLock()); }
    SDK_PLUGIN_FORWARD_OUT(get_LockStatus, LONG*, pLockStatus)
    SDK_PLUGIN_FORWARD_OUT(get_DeliverToInboxPrincipals, ISPrincipalIDList**, ppPrincipals)
    SDK_PLUGIN_FORWARD_OUT(get_SecurityInfo2, ISSecurityInfo2**, ppSecurityInfo)

#undef SDK_PLUGIN_FORWARD_IN
#undef SDK_PLUGIN_FORWARD_OUT
#undef SDK_PLUGIN_FORWARD

    // ---- ISInfoObject slots 52 and 53 ----

    // Asks each of the object's files (as the object itself lists them, so an override of
    // get_Files counts) its slot-12 value, below level 1100 only. A file whose query fails ends
    // the probe with that failure; a lookup that fails does not stop the probe but is what the
    // probe returns at the end.
    STDMETHODIMP ProbeFiles(LONG Level) override {
        if (Level >= 1100) return S_OK;
        CComPtr<ISFiles> files;
        HRESULT hr = static_cast<InfoItf*>(this)->get_Files(&files);
        if (FAILED(hr)) return hr;
        if (!files) return S_OK;
        LONG count = -1;
        hr = files->get_Count(&count);
        if (FAILED(hr)) return hr;
        HRESULT result = hr;
        HRESULT firstFailedLookup = S_OK;
        for (LONG i = 1; i <= count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            CComPtr<ISFile> file;
            result = files->get_Item(index, &file);
            if (FAILED(result)) {
                if (SUCCEEDED(firstFailedLookup)) firstFailedLookup = result;
                continue;
            }
            if (!file) return E_POINTER;
            LONG value = -1;
            HRESULT queried = file->FileHook12(&value);
            if (FAILED(queried)) return queried;
        }
        return FAILED(firstFailedLookup) ? firstFailedLookup : result;
    }

    // Through the object's own put_Property, so that an override is used.
    STDMETHODIMP put_Property2(BSTR PropName, VARIANT Value) override {
        return static_cast<InfoItf*>(this)->put_Property(PropName, Value);
    }

    // ---- ISDesktopPlugin / ISDesktopPluginEx ----

    STDMETHODIMP GetInfoObject(ISInfoObject** ppIIOb) override {
        if (!ppIIOb) {
            if (MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, "ppIIOb != NULL");
            return E_POINTER;
        }
        *ppIIOb = GetInnerInfoObject().Detach();
        return S_OK;
    }
    STDMETHODIMP PrepareForCommit(LONG) override { return S_OK; }
    STDMETHODIMP PluginHook6(LONG) override { return S_OK; }
    STDMETHODIMP PluginHook7(LONG, LONG* pResult) override {
        if (!pResult) return E_POINTER;
        *pResult = 0;
        return S_OK;
    }
    // The text of a resource in the object's locale as the object reports it (so an override of
    // get_Locale counts); locale 0 when it reports none.
    STDMETHODIMP GetResourceString(ULONG ResourceID, BSTR* pText) override {
        if (!pText) return E_POINTER;
        LCID locale = 0;
        if (FAILED(static_cast<InfoItf*>(this)->get_Locale(&locale))) locale = 0;
        return StringToBSTR(MorLib400::SResManager::LoadStringW(int(ResourceID), locale), pText);
    }
    STDMETHODIMP PluginHook9(LONG, LONG) override { return S_OK; }
    STDMETHODIMP PluginHook10() override { return S_OK; }
    STDMETHODIMP PluginHook11(LONG) override { return S_OK; }
    STDMETHODIMP PluginHook12() override { return S_OK; }
    STDMETHODIMP PluginHook13() override { return S_OK; }
    STDMETHODIMP PluginHook14(VARIANT_BOOL* pResult) override {
        if (!pResult) return E_POINTER;
        *pResult = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP GetPluginFlag(VARIANT_BOOL* pFlag) override {
        if (!pFlag) return E_POINTER;
        *pFlag = m_bPluginFlag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP SetPluginFlag(VARIANT_BOOL Flag) override {
        m_bPluginFlag = Flag == VARIANT_TRUE;
        return S_OK;
    }

    // ---- ISDesktopPluginInfo ----

    STDMETHODIMP InfoHook7(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP InfoHook8(VARIANT_BOOL* pResult) override {
        if (!pResult) return E_POINTER;
        *pResult = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP GetPatterns(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocalizedName(BSTR*) override { return E_NOTIMPL; }

    // ---- ISupportErrorInfo ----

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        if (riid == *piidInfo || riid == IID_ISDesktopPlugin || riid == IID_ISDesktopPluginEx ||
            riid == IID_ISSecurityInfo)
            return S_OK;
        CComPtr<InfoItf> inner = GetInnerInfoObject();
        if (!inner) return S_FALSE;
        CComPtr<ISupportErrorInfo> support;
        if (FAILED(inner->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
            return S_FALSE;
        return support->InterfaceSupportsErrorInfo(riid);
    }

    // ---- Pictures for the derived class's get_Picture ----

    // The module's resource of type "GIF" as a VT_ARRAY|VT_UI1 of its bytes, lower bound 0. On
    // any failure *pOut is left as it was.
    HRESULT LoadGIFResource(unsigned short ResourceID, VARIANT* pOut) {
        if (!pOut) return E_POINTER;
        MorLib400::SSimpleBuffer bytes;
        if (!MorLib400::SResManager::LoadResource(ResourceID, u"GIF", bytes, _pAtlModule->GetResourceInstance()))
            return E_FAIL;
        SAFEARRAYBOUND bound{ULONG(bytes.size()), 0};
        SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
        if (!array) return E_OUTOFMEMORY;
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) {
            // Handing out an array of zeros as the picture would pass for success.
            SafeArrayDestroy(array);
            return hr;
        }
        if (data && bytes.size()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
        VariantClear(pOut);
        pOut->vt = VT_ARRAY | VT_UI1;
        pOut->parray = array;
        return S_OK;
    }

    // The module's icon as a 16 by 16 picture object (VT_DISPATCH holding its IPictureDisp) that
    // owns the icon. A missing icon gives an empty picture; a picture that cannot be made fails
    // the call (the icon is destroyed, *pOut left as it was).
    HRESULT LoadIconPicture(unsigned short ResourceID, VARIANT* pOut) {
        if (!pOut) return E_POINTER;
        PICTDESC pict{};
        pict.cbSizeofstruct = sizeof(PICTDESC);
        pict.picType = PICTYPE_ICON;
        pict.icon.hicon = static_cast<HICON>(LoadImageW(_pAtlModule->GetResourceInstance(),
                                                        MAKEINTRESOURCEW(ResourceID), IMAGE_ICON, 16, 16,
                                                        LR_DEFAULTCOLOR));
        if (pict.icon.hicon == nullptr && MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "pict.icon.hicon != NULL");
        CComPtr<IPictureDisp> picture;
        HRESULT hr = OleCreatePictureIndirect(&pict, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture));
        if (hr != S_OK && MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, "hr == S_OK");
        if (FAILED(hr) || !picture) {
            // No picture took the icon over.
            if (pict.icon.hicon) DestroyIcon(pict.icon.hicon);
            return FAILED(hr) ? hr : E_FAIL;
        }
        hr = VariantClear(pOut);
        if (FAILED(hr)) return hr;
        pOut->vt = VT_DISPATCH;
        pOut->pdispVal = picture.Detach();
        return S_OK;
    }

protected:
    // Binds the inner object (a counted reference is taken). The previous one is released after
    // the binding lock is dropped, and only by this reference: a forwarder that is still using it
    // holds its own.
    void BindInnerInfoObject(InfoItf* inner) {
        CComPtr<InfoItf> previous(inner);
        {
            std::lock_guard<std::mutex> lock(m_innerLock);
            std::swap(m_pInfoObject.p, previous.p);
        }
    }

    // Read and written under m_innerLock only (GetInnerInfoObject, BindInnerInfoObject).
    CComPtr<InfoItf> m_pInfoObject;
    bool m_bPluginFlag = false;

private:
    mutable std::mutex m_innerLock;
};
