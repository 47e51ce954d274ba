// The repository's generic InfoObject interface `ISInfoObject`, the file collection and file
// objects it hands out, and the companions that the plug-in only passes along (named by their
// interface IDs alone; their members belong to the repository).
#pragma once
#include <type_traits>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatch.h"
#include "repository/services/destinationinterfaces.h"
#include "repository/propbag/propbag.h"

struct IRequest;  // the web console's request object; only passed through here

// The actions an InfoObject offers (its Actions property). A plug-in adds its own rows to the
// collection its inner object hands out. What a row's flags and last argument mean, and what
// the operation after Add does inside the collection, are the repository's.
struct IActionCollection : IUnknown {
    STDMETHOD(Add)(LONG ActionId, BSTR Name, LONG Flags, LONG Reserved) = 0;
    // Called once before the first row is added.
    STDMETHOD(ActionsHook)() = 0;

protected:
    ~IActionCollection() = default;
};
COM_INTERFACE_IID(IActionCollection, 0x32AA9D78, 0xD374, 0x11D2, 0x90, 0x2D, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// Action flags of the repository's type library, combined with operator|.
enum ActionFlags : LONG {
    ActionFlag4 = 4,
    ActionFlag8 = 8,
};
constexpr ActionFlags operator|(ActionFlags a, ActionFlags b) { return ActionFlags(LONG(a) | LONG(b)); }

struct ISInfoObject;
struct ISInfoStore;  // repository/objects/infostore.h

// A collection of InfoObjects: a query's answer, an object's parent collection or a new one.
// Members are held in order; deletions wait for the commit of the collection.
struct ISInfoObjects : IUnknown {
    // The next member (celt must be 1): S_OK exactly when one came, S_FALSE at the end.
    STDMETHOD(Next)(ULONG celt, ISInfoObject** ppObject, ULONG* pFetched) = 0;
    STDMETHOD(Reset)() = 0;
    // Members held.
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // Member 1..count (anything converting to VT_I4); PROPBAG_E_NOT_FOUND past the end.
    STDMETHOD(get_Item)(VARIANT Index, ISInfoObject** ppObject) = 0;
    // Option 0 adds the InfoObject (or plug-in object) itself; option 2 adds a copy and returns
    // it. An ISPluginInfo item makes a new object of that kind, a plug-in object when the kind
    // has one.
    STDMETHOD(Add)(VARIANT Item, LONG Option, ISInfoObject** ppNewObject) = 0;
    // A copy of the source (new ID, its properties without ID, CUID and owner) added as member.
    STDMETHOD(AddCopy)(ISInfoObject* pSource, LONG Option, ISInfoObject** ppNewObject) = 0;
    // "#" and a member's decimal ID: the object is deleted by the commit of the collection.
    STDMETHOD(Delete)(VARIANT Reference) = 0;
    STDMETHOD(get_InfoStore)(ISInfoStore** ppInfoStore) = 0;
    // Objects the query matched, ignoring TOP and the batch limit (= get_Count otherwise).
    STDMETHOD(get_ResultCount)(LONG* pCount) = 0;
    // Takes the other collection's members and pending deletions in.
    STDMETHOD(Merge)(ISInfoObjects* pOther) = 0;
    // S_OK with the first member, S_FALSE (and null) with none.
    STDMETHOD(GetFirst)(ISInfoObject** ppObject) = 0;

protected:
    ~ISInfoObjects() = default;
};
COM_INTERFACE_IID(ISInfoObjects, 0x3E1E163C, 0xC798, 0x11D2, 0x90, 0x2A, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// ISSchedulingInfo and ISDestination: repository/services/schedulinginterfaces.h, destinationinterfaces.h.

struct ISProcessingInfo : IUnknown {
protected:
    ~ISProcessingInfo() = default;
};
COM_INTERFACE_IID(ISProcessingInfo, 0x32AAF690, 0xF6DC, 0x11D2, 0x90, 0x33, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// The current user's rights on one object.
struct ISSecurityInfo : IUnknown {
    // Whether the right (plain, or owner form 0x20000000 + right) is granted: VARIANT_TRUE or
    // VARIANT_FALSE.
    STDMETHOD(CheckRight)(LONG RightId, VARIANT_BOOL* pGranted) = 0;

protected:
    ~ISSecurityInfo() = default;
};
COM_INTERFACE_IID(ISSecurityInfo, 0x0A23F351, 0x0186, 0x11D3, 0x90, 0x33, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// The principals (users and groups) whose inboxes receive the object.
struct ISPrincipalIDList : IUnknown {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // The principal's ID at a 1-based position; PROPBAG_E_NOT_FOUND past the end.
    STDMETHOD(get_Item)(LONG Index, LONG* pID) = 0;

protected:
    ~ISPrincipalIDList() = default;
};
COM_INTERFACE_IID(ISPrincipalIDList, 0xF8D1B4FB, 0x327F, 0x40B9, 0x94, 0x3D, 0xB1, 0x75, 0xFD, 0xE7, 0xA6, 0x74);

// The security information in its second form: the same rights, asked the same way.
struct ISSecurityInfo2 : IUnknown {
    STDMETHOD(CheckRight)(LONG RightId, VARIANT_BOOL* pGranted) = 0;

protected:
    ~ISSecurityInfo2() = default;
};
COM_INTERFACE_IID(ISSecurityInfo2, 0x3BDBE041, 0xF73C, 0x41BC, 0xA1, 0x71, 0xE4, 0xDE, 0x2F, 0xD3, 0x3B, 0xCA);

// One file of an InfoObject. Slot 7 is its name, a file-repository reference ("frs://...");
// slots 8-11 are the repository's and not used by the plug-in; slot 12 is the query that
// probing the files makes of each one.
struct ISFile : IDispatch {
    STDMETHOD(get_Name)(BSTR* pName) = 0;
    STDMETHOD(FileHook8)() = 0;
    STDMETHOD(FileHook9)() = 0;
    STDMETHOD(FileHook10)() = 0;
    STDMETHOD(FileHook11)() = 0;
    STDMETHOD(FileHook12)(LONG* pValue) = 0;

protected:
    ~ISFile() = default;
};
COM_INTERFACE_IID(ISFile, 0x69F6797C, 0xF862, 0x4189, 0xBE, 0x62, 0x10, 0x52, 0x35, 0xFF, 0x72, 0xEB);

// The files of an InfoObject, numbered from 1. Slots 7-10 are the repository's and not used by
// the plug-in.
struct ISFiles : IDispatch {
    STDMETHOD(FilesHook7)() = 0;
    STDMETHOD(FilesHook8)() = 0;
    STDMETHOD(FilesHook9)() = 0;
    STDMETHOD(FilesHook10)() = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    STDMETHOD(get_Item)(VARIANT Index, ISFile** ppFile) = 0;

protected:
    ~ISFiles() = default;
};
COM_INTERFACE_IID(ISFiles, 0x69F6797B, 0xF862, 0x4189, 0xBE, 0x62, 0x10, 0x52, 0x35, 0xFF, 0x72, 0xEB);

struct ISInfoObject;

// Slots 7-51 of ISInfoObject, in slot order. A plug-in's own dual interface begins with the same
// methods, so one implementation answers both; `tail` is "= 0" in an interface.
#define ISINFOOBJECT_METHODS(tail)                                                              \
    STDMETHOD(get_Properties)(IPropBag * *ppProperties) tail;                                   \
    STDMETHOD(get_Property)(BSTR PropName, VARIANT * pValue) tail;                              \
    STDMETHOD(put_Property)(BSTR PropName, VARIANT Value) tail;                                 \
    STDMETHOD(get_ID)(LONG * pID) tail;                                                         \
    STDMETHOD(get_ParentID)(LONG * pParentID) tail;                                             \
    STDMETHOD(get_Title)(BSTR * pTitle) tail;                                                   \
    STDMETHOD(put_Title)(BSTR Title) tail;                                                      \
    STDMETHOD(get_Description)(BSTR * pDescription) tail;                                       \
    STDMETHOD(put_Description)(BSTR Description) tail;                                          \
    STDMETHOD(get_Instance)(VARIANT_BOOL * pInstance) tail;                                     \
    STDMETHOD(get_Locale)(LCID * pLocale) tail;                                                 \
    STDMETHOD(get_Actions)(IActionCollection * *ppActions) tail;                                \
    STDMETHOD(get_ParentInfoObjects)(ISInfoObjects * *ppParentInfoObjects) tail;                \
    STDMETHOD(get_Picture)(LONG RequestedPicture, VARIANT * pPicture) tail;                     \
    STDMETHOD(DoAction)(LONG WindowHandle, LONG ActionId, VARIANT Argument) tail;               \
    STDMETHOD(get_Files)(ISFiles * *ppFiles) tail;                                              \
    STDMETHOD(QueryProperties)(VARIANT Properties) tail;                                        \
    STDMETHOD(get_SchedulingInfo)(ISSchedulingInfo * *ppSchedulingInfo) tail;                  \
    STDMETHOD(get_ProcessingInfo)(ISProcessingInfo * *ppProcessingInfo) tail;                  \
    STDMETHOD(get_SecurityInfo)(ISSecurityInfo * *ppSecurityInfo) tail;                        \
    STDMETHOD(get_PluginInterface)(BSTR InterfaceName, IDispatch * *ppPluginInterface) tail;    \
    STDMETHOD(DoHTMLAction)(IRequest * Request, LONG ActionIID, BSTR SubmitData) tail;          \
    STDMETHOD(Equals)(ISInfoObject * pTargetObj, VARIANT_BOOL * pResult) tail;                  \
    STDMETHOD(get_CUID)(BSTR * pCUID) tail;                                                     \
    STDMETHOD(get_GUID)(BSTR * pGUID) tail;                                                     \
    STDMETHOD(get_RUID)(BSTR * pRUID) tail;                                                     \
    STDMETHOD(put_ParentID)(LONG ParentID) tail;                                                \
    STDMETHOD(get_ParentCUID)(BSTR * pParentCUID) tail;                                         \
    STDMETHOD(get_ProgID)(BSTR * pProgID) tail;                                                 \
    STDMETHOD(get_ObjectType)(LONG * pObjectType) tail;                                         \
    STDMETHOD(get_Keyword)(BSTR * pKeyword) tail;                                               \
    STDMETHOD(put_Keyword)(BSTR Keyword) tail;                                                  \
    STDMETHOD(get_Parent)(ISInfoObject * *ppParent) tail;                                       \
    STDMETHOD(Save)() tail;                                                                     \
    STDMETHOD(DeleteNow)() tail;                                                                \
    STDMETHOD(get_SendToDestination)(ISDestination * *ppDestination) tail;                      \
    STDMETHOD(get_Kind)(BSTR * pKind) tail;                                                     \
    STDMETHOD(get_IsDirty)(VARIANT_BOOL * pIsDirty) tail;                                       \
    STDMETHOD(get_MarkedAsRead)(VARIANT_BOOL * pMarkedAsRead) tail;                             \
    STDMETHOD(put_MarkedAsRead)(VARIANT_BOOL MarkedAsRead) tail;                                \
    STDMETHOD(get_Locked)(VARIANT_BOOL * pLocked) tail;                                         \
    STDMETHOD(ReleaseLock)() tail;                                                              \
    STDMETHOD(get_LockStatus)(LONG * pLockStatus) tail;                                         \
    STDMETHOD(get_DeliverToInboxPrincipals)(ISPrincipalIDList * *ppPrincipals) tail;            \
    STDMETHOD(get_SecurityInfo2)(ISSecurityInfo2 * *ppSecurityInfo) tail

// The generic InfoObject interface (dual).
struct ISInfoObject : IDispatch {
    ISINFOOBJECT_METHODS(= 0);
    // Slot 52: probes the object's files up to a level.
    STDMETHOD(ProbeFiles)(LONG Level) = 0;
    // Slot 53: sets a property (the same as put_Property).
    STDMETHOD(put_Property2)(BSTR PropName, VARIANT Value) = 0;

protected:
    ~ISInfoObject() = default;
};
COM_INTERFACE_IID(ISInfoObject, 0x3E1E163E, 0xC798, 0x11D2, 0x90, 0x2A, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// Late-binding members of the InfoObject methods above, with the repository's DISPIDs, for any
// dual interface Itf that begins with them (ISInfoObject itself, or a plug-in's own interface):
// every method from Properties to SecurityInfo2. An object a member hands out goes to the script
// as VT_DISPATCH when it is scriptable, else as VT_UNKNOWN.
namespace infoobjectdisp {
template <typename Itf>
Itf* Self(IDispatch* self) {
    return static_cast<Itf*>(self);
}

template <typename Itf, typename T, HRESULT (Itf::*Get)(T*)>
HRESULT GetValue(IDispatch* self, VARIANT*, VARIANT* result) {
    T value{};
    HRESULT hr = (Self<Itf>(self)->*Get)(&value);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, BSTR>) {
        result->vt = VT_BSTR;
        result->bstrVal = value;
    } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
        result->vt = VT_BOOL;
        result->boolVal = value;
    } else if constexpr (std::is_same_v<T, LCID>) {
        result->vt = VT_I4;
        result->lVal = LONG(value);
    } else if constexpr (std::is_same_v<T, LONG>) {
        result->vt = VT_I4;
        result->lVal = value;
    } else if constexpr (std::is_convertible_v<T, IDispatch*>) {
        result->vt = VT_DISPATCH;
        result->pdispVal = value;
    } else {
        result->vt = VT_UNKNOWN;
        result->punkVal = value;
    }
    return hr;
}

template <typename Itf, HRESULT (Itf::*Put)(BSTR)>
HRESULT PutText(IDispatch* self, VARIANT* args, VARIANT*) {
    return (Self<Itf>(self)->*Put)(args[0].bstrVal);
}

template <typename Itf, HRESULT (Itf::*Call)()>
HRESULT CallPlain(IDispatch* self, VARIANT*, VARIANT*) {
    return (Self<Itf>(self)->*Call)();
}

template <typename Itf>
HRESULT GetProperty(IDispatch* self, VARIANT* args, VARIANT* result) {
    return Self<Itf>(self)->get_Property(args[0].bstrVal, result);
}
template <typename Itf>
HRESULT PutProperty(IDispatch* self, VARIANT* args, VARIANT*) {
    return Self<Itf>(self)->put_Property(args[0].bstrVal, args[1]);
}
template <typename Itf>
HRESULT PutParentID(IDispatch* self, VARIANT* args, VARIANT*) {
    return Self<Itf>(self)->put_ParentID(args[0].lVal);
}
template <typename Itf>
HRESULT PutMarkedAsRead(IDispatch* self, VARIANT* args, VARIANT*) {
    return Self<Itf>(self)->put_MarkedAsRead(args[0].boolVal);
}
template <typename Itf>
HRESULT GetPicture(IDispatch* self, VARIANT* args, VARIANT* result) {
    return Self<Itf>(self)->get_Picture(args[0].lVal, result);
}

// The object an argument holds, asked for the interface; null for anything else (a script's
// Nothing, a number), which the member then refuses as a missing object.
template <typename T>
CComPtr<T> ObjectArgument(const VARIANT& arg, REFIID iid) {
    CComPtr<T> object;
    if ((arg.vt == VT_DISPATCH || arg.vt == VT_UNKNOWN) && arg.punkVal)
        arg.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&object));
    return object;
}
// The console's request object (IRequest), named by its interface ID: the repository only
// passes it along.
inline constexpr IID kIID_RequestArgument = {
    0x638E21E1, 0x3A20, 0x11D3, {0x90, 0x38, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2}};

template <typename Itf>
HRESULT CallDoAction(IDispatch* self, VARIANT* args, VARIANT*) {
    return Self<Itf>(self)->DoAction(args[0].lVal, args[1].lVal, args[2]);
}
template <typename Itf>
HRESULT CallQueryProperties(IDispatch* self, VARIANT* args, VARIANT*) {
    return Self<Itf>(self)->QueryProperties(args[0]);
}
template <typename Itf>
HRESULT GetPluginInterface(IDispatch* self, VARIANT* args, VARIANT* result) {
    IDispatch* found = nullptr;
    const HRESULT hr = Self<Itf>(self)->get_PluginInterface(args[0].vt == VT_BSTR ? args[0].bstrVal : nullptr, &found);
    if (SUCCEEDED(hr)) {
        result->vt = VT_DISPATCH;
        result->pdispVal = found;
    } else if (found) {
        found->Release();
    }
    return hr;
}
template <typename Itf>
HRESULT CallDoHTMLAction(IDispatch* self, VARIANT* args, VARIANT*) {
    CComPtr<IUnknown> request = ObjectArgument<IUnknown>(args[0], kIID_RequestArgument);
    return Self<Itf>(self)->DoHTMLAction(reinterpret_cast<IRequest*>(request.p), args[1].lVal, args[2].bstrVal);
}
template <typename Itf>
HRESULT CallEquals(IDispatch* self, VARIANT* args, VARIANT* result) {
    CComPtr<ISInfoObject> target = ObjectArgument<ISInfoObject>(args[0], IID_ISInfoObject);
    VARIANT_BOOL same = VARIANT_FALSE;
    const HRESULT hr = Self<Itf>(self)->Equals(target, &same);
    if (SUCCEEDED(hr)) {
        result->vt = VT_BOOL;
        result->boolVal = same;
    }
    return hr;
}
}  // namespace infoobjectdisp

template <typename Itf>
std::vector<DispMember> InfoObjectDispMembers() {
    using namespace infoobjectdisp;
    const DispParam text{VT_BSTR};
    const DispParam i4{VT_I4};
    const DispParam boolean{VT_BOOL};
    const DispParam any{VT_VARIANT};
    const DispParam optionalKind{VT_I4, true, true, 0};
    const DispParam optionalText{VT_BSTR, true};
    return {
        {u"Properties", 0x0, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, IPropBag*, &Itf::get_Properties>},
        {u"Property", 0x1, DISPATCH_PROPERTYGET, {text}, &GetProperty<Itf>},
        {u"Property", 0x1, DISPATCH_PROPERTYPUT, {text, any}, &PutProperty<Itf>},
        {u"ID", 0x2, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, LONG, &Itf::get_ID>},
        {u"ParentID", 0x3, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, LONG, &Itf::get_ParentID>},
        {u"ParentID", 0x3, DISPATCH_PROPERTYPUT, {i4}, &PutParentID<Itf>},
        {u"Title", 0x4, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_Title>},
        {u"Title", 0x4, DISPATCH_PROPERTYPUT, {text}, &PutText<Itf, &Itf::put_Title>},
        {u"Description", 0x5, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_Description>},
        {u"Description", 0x5, DISPATCH_PROPERTYPUT, {text}, &PutText<Itf, &Itf::put_Description>},
        {u"Instance", 0x6, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, VARIANT_BOOL, &Itf::get_Instance>},
        {u"Locale", 0x7, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, LCID, &Itf::get_Locale>},
        {u"Actions", 0x8, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, IActionCollection*, &Itf::get_Actions>},
        {u"ParentInfoObjects", 0x9, DISPATCH_PROPERTYGET, {},
         &GetValue<Itf, ISInfoObjects*, &Itf::get_ParentInfoObjects>},
        {u"Picture", 0xa, DISPATCH_PROPERTYGET, {optionalKind}, &GetPicture<Itf>},
        {u"DoAction", 0xb, DISPATCH_METHOD, {i4, i4, any}, &CallDoAction<Itf>},
        {u"Files", 0xc, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, ISFiles*, &Itf::get_Files>},
        {u"QueryProperties", 0xd, DISPATCH_METHOD, {any}, &CallQueryProperties<Itf>},
        {u"SchedulingInfo", 0xe, DISPATCH_PROPERTYGET, {},
         &GetValue<Itf, ISSchedulingInfo*, &Itf::get_SchedulingInfo>},
        {u"ProcessingInfo", 0xf, DISPATCH_PROPERTYGET, {},
         &GetValue<Itf, ISProcessingInfo*, &Itf::get_ProcessingInfo>},
        {u"SecurityInfo", 0x10, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, ISSecurityInfo*, &Itf::get_SecurityInfo>},
        {u"PluginInterface", 0x11, DISPATCH_PROPERTYGET, {optionalText}, &GetPluginInterface<Itf>},
        {u"DoHTMLAction", 0x12, DISPATCH_METHOD, {any, i4, text}, &CallDoHTMLAction<Itf>},
        {u"Equals", 0x13, DISPATCH_METHOD, {any}, &CallEquals<Itf>},
        {u"CUID", 0x14, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_CUID>},
        {u"GUID", 0x15, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_GUID>},
        {u"RUID", 0x16, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_RUID>},
        {u"ParentCUID", 0x17, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_ParentCUID>},
        {u"ProgID", 0x18, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_ProgID>},
        {u"ObjectType", 0x19, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, LONG, &Itf::get_ObjectType>},
        {u"Keyword", 0x1a, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_Keyword>},
        {u"Keyword", 0x1a, DISPATCH_PROPERTYPUT, {text}, &PutText<Itf, &Itf::put_Keyword>},
        {u"Parent", 0x1b, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, ISInfoObject*, &Itf::get_Parent>},
        {u"Save", 0x1c, DISPATCH_METHOD, {}, &CallPlain<Itf, &Itf::Save>},
        {u"DeleteNow", 0x1d, DISPATCH_METHOD, {}, &CallPlain<Itf, &Itf::DeleteNow>},
        {u"SendToDestination", 0x1e, DISPATCH_PROPERTYGET, {},
         &GetValue<Itf, ISDestination*, &Itf::get_SendToDestination>},
        {u"Kind", 0x1f, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, BSTR, &Itf::get_Kind>},
        {u"IsDirty", 0x20, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, VARIANT_BOOL, &Itf::get_IsDirty>},
        {u"MarkedAsRead", 0x21, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, VARIANT_BOOL, &Itf::get_MarkedAsRead>},
        {u"MarkedAsRead", 0x21, DISPATCH_PROPERTYPUT, {boolean}, &PutMarkedAsRead<Itf>},
        {u"Locked", 0x22, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, VARIANT_BOOL, &Itf::get_Locked>},
        {u"ReleaseLock", 0x23, DISPATCH_METHOD, {}, &CallPlain<Itf, &Itf::ReleaseLock>},
        {u"LockStatus", 0x24, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, LONG, &Itf::get_LockStatus>},
        {u"DeliverToInboxPrincipals", 0x25, DISPATCH_PROPERTYGET, {},
         &GetValue<Itf, ISPrincipalIDList*, &Itf::get_DeliverToInboxPrincipals>},
        {u"SecurityInfo2", 0x26, DISPATCH_PROPERTYGET, {}, &GetValue<Itf, ISSecurityInfo2*, &Itf::get_SecurityInfo2>},
    };
}
