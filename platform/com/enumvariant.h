// IEnumVARIANT: the standard enumerator of a collection's values as VARIANTs.
#pragma once
#include "com/variant.h"

struct IEnumVARIANT : IUnknown {
    // Copies up to celt values into rgVar; each copy belongs to the caller. pCeltFetched may be
    // null only when celt is 1. S_FALSE when fewer than celt were left.
    STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    // S_FALSE when the end came first.
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    // A new enumerator at the same position.
    STDMETHOD(Clone)(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};
COM_INTERFACE_IID(IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
