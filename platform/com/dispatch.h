// IDispatch and late binding without a type-library compiler.
//
// Each dual interface describes its members once in a DispInterface table (names, DISPIDs,
// parameter types, defaults and an invoker that calls the vtable method). Tables are registered
// under the type library's ID and looked up by (LIBID, IID); IDispatchImpl serves
// GetIDsOfNames and Invoke from them.
#pragma once
#include <initializer_list>
#include <vector>

#include "com/variant.h"

struct ITypeInfo;  // type information objects are not provided; GetTypeInfo answers E_NOTIMPL

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};
COM_INTERFACE_IID(IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// One parameter of a member. VT_VARIANT takes the argument as it comes; any other type is
// converted with VariantChangeType. A by-reference out-parameter is not described here: the
// invoker returns the value through the result instead (the [out, retval] convention).
struct DispParam {
    VARTYPE vt = VT_VARIANT;
    bool optional = false;
    // Value used when an optional argument is missing; VT_ERROR/DISP_E_PARAMNOTFOUND when none.
    bool hasDefault = false;
    LONG defaultValue = 0;
};

// Calls the member on `self` (the interface pointer the table belongs to) with the arguments in
// declared order, already converted; fills `result` for property gets and retval methods.
using DispInvoker = HRESULT (*)(IDispatch* self, VARIANT* args, VARIANT* result);

struct DispMember {
    const char16_t* name;
    DISPID id;
    WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    std::vector<DispParam> params;
    DispInvoker invoke;
};

struct DispInterface {
    IID iid;
    const char16_t* name;
    std::vector<DispMember> members;
};

// Registers a table for (libid, iid); the table must outlive its registration.
void RegisterDispInterface(REFGUID libid, const DispInterface* table);
void UnregisterDispInterface(REFGUID libid, const DispInterface* table);
const DispInterface* FindDispInterface(REFGUID libid, REFIID iid);

// RAII registration for a module's static tables.
struct DispInterfaceRegistration {
    DispInterfaceRegistration(REFGUID libid, const DispInterface* table) : m_libid(libid), m_table(table) {
        RegisterDispInterface(libid, table);
    }
    ~DispInterfaceRegistration() { UnregisterDispInterface(m_libid, m_table); }
    GUID m_libid;
    const DispInterface* m_table;
};

// Name lookup is case-insensitive; names after the first are parameter names, not supported.
HRESULT DispTableGetIDsOfNames(const DispInterface& table, LPOLESTR* names, UINT count, DISPID* ids);
// Finds the member by DISPID and call kind, converts the arguments, calls the invoker. A failing
// member with an EXCEPINFO to fill gives DISP_E_EXCEPTION and the thread's error information.
HRESULT DispTableInvoke(const DispInterface& table, IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr);
