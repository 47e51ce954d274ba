// IDispatch members for objects that are reached through the vtable only.
//
// Several objects derive from a dual interface but serve no late binding (in-memory bags, the
// repository's InfoObject, test fakes) or serve it from a member table without type information
// (the picture object). These bases answer the unused members once, the same way everywhere:
// no type information, no names, no members.
#pragma once
#include "com/dispatch.h"

// Answers "no type information": GetTypeInfoCount gives 0, GetTypeInfo E_NOTIMPL.
template <class Interface>
class NoTypeInfo : public Interface {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }

protected:
    ~NoTypeInfo() = default;
};

// Answers all four IDispatch members as an object without late binding: no type information,
// every name unknown, every member missing.
template <class Interface>
class DispatchStubs : public NoTypeInfo<Interface> {
public:
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) override {
        if (rgDispId)
            for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    ~DispatchStubs() = default;
};
