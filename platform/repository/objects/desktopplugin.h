// The host's plug-in interfaces: what the repository's plug-in manager calls on the object it
// creates for each InfoObject of the plug-in's kind.
#pragma once
#include "repository/objects/infoobject.h"

// The plug-in object: its inner InfoObject, its initialisation and the host's hooks. The
// purposes of the hooks lie with the host.
struct ISDesktopPlugin : IUnknown {
    STDMETHOD(GetInfoObject)(ISInfoObject** ppIIOb) = 0;
    STDMETHOD(PrepareForCommit)(LONG Reserved) = 0;
    STDMETHOD(Initialize)(ISInfoObject* pInnerInfoObject, VARIANT_BOOL IsNew) = 0;
    STDMETHOD(PluginHook6)(LONG Value) = 0;
    STDMETHOD(PluginHook7)(LONG Value, LONG* pResult) = 0;
    STDMETHOD(GetResourceString)(ULONG ResourceID, BSTR* pText) = 0;
    STDMETHOD(PluginHook9)(LONG Value1, LONG Value2) = 0;
    STDMETHOD(PluginHook10)() = 0;
    STDMETHOD(PluginHook11)(LONG Value) = 0;
    STDMETHOD(PluginHook12)() = 0;
    STDMETHOD(PluginHook13)() = 0;
    STDMETHOD(PluginHook14)(VARIANT_BOOL* pResult) = 0;

protected:
    ~ISDesktopPlugin() = default;
};
COM_INTERFACE_IID(ISDesktopPlugin, 0x1E45F804, 0xD354, 0x11D2, 0x90, 0x2D, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

struct ISDesktopPluginEx : ISDesktopPlugin {
    STDMETHOD(GetPluginFlag)(VARIANT_BOOL* pFlag) = 0;
    STDMETHOD(SetPluginFlag)(VARIANT_BOOL Flag) = 0;

protected:
    ~ISDesktopPluginEx() = default;
};
COM_INTERFACE_IID(ISDesktopPluginEx, 0x20006013, 0x7D81, 0x46E8, 0x9F, 0x8D, 0x05, 0x41, 0xCC, 0x84, 0xA3, 0x0B);

// What the plug-in tells about its kind (dual).
struct ISDesktopPluginInfo : IDispatch {
    STDMETHOD(InfoHook7)(LONG Value) = 0;
    STDMETHOD(InfoHook8)(VARIANT_BOOL* pResult) = 0;
    // An enumerator of text patterns.
    STDMETHOD(GetPatterns)(IUnknown** ppPatterns) = 0;
    STDMETHOD(get_LocalizedName)(BSTR* pLocalizedName) = 0;

protected:
    ~ISDesktopPluginInfo() = default;
};
COM_INTERFACE_IID(ISDesktopPluginInfo, 0xFC78B092, 0x08D3, 0x4264, 0x82, 0x30, 0x5A, 0x36, 0xD1, 0x93, 0x1D, 0xBF);

// Late-binding members of ISDesktopPluginInfo.
inline std::vector<DispMember> DesktopPluginInfoDispMembers() {
    return {
        {u"LocalizedName", 0x4, DISPATCH_PROPERTYGET, {},
         [](IDispatch* self, VARIANT*, VARIANT* result) -> HRESULT {
             BSTR name = nullptr;
             HRESULT hr = static_cast<ISDesktopPluginInfo*>(self)->get_LocalizedName(&name);
             if (SUCCEEDED(hr)) {
                 result->vt = VT_BSTR;
                 result->bstrVal = name;
             }
             return hr;
         }},
    };
}
