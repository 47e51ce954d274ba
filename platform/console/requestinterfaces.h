// The web console's request interfaces. The console hands a page one request object (IRequest);
// the page reaches every other face of it by QueryInterface, and every face answers
// QueryInterface for every other. Operations are declared in their slot order.
// Texts are BSTRs: owned by the caller when passed in, by the receiver when passed out.
#pragma once
#include "com/unknown.h"
#include "com/variant.h"

// A value, field, cookie, variable or session name that the request does not hold. An
// E_INVALIDARG-class failure of the console's own facility.
constexpr HRESULT CONSOLE_E_NOTPRESENT = (HRESULT)0x80043001;

// The request itself: only QueryInterface is called on it.
struct IRequest : IUnknown {
protected:
    ~IRequest() = default;
};
COM_INTERFACE_IID(IRequest, 0x638E21E1, 0x3A20, 0x11D3, 0x90, 0x38, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// The answer's body.
struct IResponseWriter : IUnknown {
    // Appends the text (sent as UTF-8).
    STDMETHOD(Write)(BSTR text) = 0;
    // Appends the bytes of a VT_ARRAY|VT_UI1; any other type is DISP_E_TYPEMISMATCH.
    STDMETHOD(WriteBinary)(VARIANT bytes) = 0;

protected:
    ~IResponseWriter() = default;
};
COM_INTERFACE_IID(IResponseWriter, 0x638E21E3, 0x3A20, 0x11D3, 0x90, 0x38, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

// The URL: query values, SCRIPT_NAME and PATH_INFO.
struct IUrlData : IUnknown {
    // Fails with CONSOLE_E_NOTPRESENT exactly when the query has no such key; a bare key is
    // present with the empty value; the first of equal keys wins.
    STDMETHOD(GetValue)(BSTR key, BSTR* value) = 0;
    STDMETHOD(GetScriptName)(BSTR* value) = 0;
    STDMETHOD(GetPathInfo)(BSTR* value) = 0;

protected:
    ~IUrlData() = default;
};
COM_INTERFACE_IID(IUrlData, 0x3D6D2500, 0x4C26, 0x11D3, 0xA6, 0xAA, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// What the client sent besides the URL: posted form fields, its language and code page.
struct IClientData : IUnknown {
    // Fails with CONSOLE_E_NOTPRESENT exactly when the field was not posted.
    STDMETHOD(GetPostValue)(BSTR field, BSTR* value) = 0;
    // The raw Accept-Language header; the empty text when the client sent none.
    STDMETHOD(GetAcceptLanguage)(BSTR* value) = 0;
    // -1 when the client gave none.
    STDMETHOD(GetCodePage)(LONG* codePage) = 0;

protected:
    ~IClientData() = default;
};
COM_INTERFACE_IID(IClientData, 0x29636490, 0x4C26, 0x11D3, 0xA6, 0xAA, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// The browser's cookies.
struct ICookieData : IUnknown {
    // The raw cookie value; CONSOLE_E_NOTPRESENT when there is no such cookie.
    STDMETHOD(GetValue)(BSTR name, BSTR* value) = 0;

protected:
    ~ICookieData() = default;
};
COM_INTERFACE_IID(ICookieData, 0x45190820, 0x51C9, 0x11D3, 0xA6, 0xAE, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// Headers of the answer.
struct IHttpHeader : IUnknown {
    STDMETHOD(SetMimeType)(BSTR mimeType) = 0;
    // OLE dates in local time: the data's date (Last-Modified) and its expiry (Expires).
    STDMETHOD(SetDataDate)(DATE date) = 0;
    STDMETHOD(SetDataExpiry)(DATE date) = 0;
    // One raw "Name: value" line; a line without ':' or holding CR or LF is E_INVALIDARG.
    STDMETHOD(AddHeader)(BSTR line) = 0;

protected:
    ~IHttpHeader() = default;
};
COM_INTERFACE_IID(IHttpHeader, 0x35FED810, 0x5404, 0x11D3, 0xA6, 0xAE, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// Error and status reports that the console shows.
struct IErrorSink : IUnknown {
    STDMETHOD(ReportError)(BSTR location, BSTR method, BSTR message) = 0;
    STDMETHOD(AddMessage)(LONG kind, BSTR message) = 0;

protected:
    ~IErrorSink() = default;
};
COM_INTERFACE_IID(IErrorSink, 0x63082DC0, 0x5404, 0x11D3, 0xA6, 0xAE, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// Values kept for the console session, across requests.
struct ISessionData : IUnknown {
    // Keeps a deep copy of the value under the name; an empty value (VT_EMPTY) keeps nothing, so
    // that GetValue then answers CONSOLE_E_NOTPRESENT.
    STDMETHOD(SetValue)(BSTR name, VARIANT value) = 0;
    // A deep copy of the kept value; CONSOLE_E_NOTPRESENT when nothing is kept under the name.
    STDMETHOD(GetValue)(BSTR name, VARIANT* value) = 0;
    // The name of the web server's session cookie.
    STDMETHOD(GetSessionIdName)(BSTR* name) = 0;

protected:
    ~ISessionData() = default;
};
COM_INTERFACE_IID(ISessionData, 0x436D03F0, 0x5404, 0x11D3, 0xA6, 0xAE, 0x00, 0xA0, 0xC9, 0xEE, 0x6E, 0x6B);

// The web server's variables (SCRIPT_NAME, PATH_INFO, QUERY_STRING, SERVER_NAME, ...).
struct IServerVars : IUnknown {
    // CONSOLE_E_NOTPRESENT when the variable is not set.
    STDMETHOD(GetValue)(BSTR name, BSTR* value) = 0;

protected:
    ~IServerVars() = default;
};
COM_INTERFACE_IID(IServerVars, 0x03AECC35, 0x70F0, 0x43C9, 0x96, 0xAD, 0xAD, 0xDE, 0x58, 0x3B, 0x7A, 0x3B);
