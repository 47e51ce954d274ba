// The group collections' dual interfaces: the group IDs of a date and the descriptions of the
// rules of a group, each a read-only snapshot.
#pragma once
#include "com/dispatch.h"

struct ISGroupIDs : IDispatch {
    // DISPID 1; restricted. Fills up to lNumberRequested group IDs into the caller's array.
    STDMETHOD(Next)(LONG lNumberRequested, LONG* pGroupID, LONG* plNumberReturned) = 0;
    // DISPID 2; restricted.
    STDMETHOD(Reset)() = 0;
    // DISPID 3; restricted.
    STDMETHOD(Skip)(LONG lNumberRequested) = 0;
    // DISPID 4; restricted.
    STDMETHOD(Clone)(ISGroupIDs** ppGroups) = 0;
    // DISPID 5: Count.
    STDMETHOD(get_Count)(LONG* size) = 0;
    // DISPID 0: Item, by 1-based position.
    STDMETHOD(get_Item)(VARIANT Index, LONG* pGroupID) = 0;
    // DISPID -4; restricted.
    STDMETHOD(_NewEnum)(IUnknown** pEnum) = 0;

protected:
    ~ISGroupIDs() = default;
};
COM_INTERFACE_IID(ISGroupIDs, 0x5873DFEC, 0x7E74, 0x45B0, 0xB2, 0x59, 0x3C, 0x00, 0x1C, 0x0C, 0x1A, 0x1D);

struct ISGroupDescriptions : IDispatch {
    // DISPID 1; restricted. Each string delivered is new and belongs to the caller.
    STDMETHOD(Next)(LONG lNumberRequested, BSTR* pGroupDesc, LONG* plNumberReturned) = 0;
    // DISPID 2; restricted.
    STDMETHOD(Reset)() = 0;
    // DISPID 3; restricted.
    STDMETHOD(Skip)(LONG lNumberRequested) = 0;
    // DISPID 4; restricted.
    STDMETHOD(Clone)(ISGroupDescriptions** ppGroups) = 0;
    // DISPID 5: Count.
    STDMETHOD(get_Count)(LONG* size) = 0;
    // DISPID 0: Item, by 1-based position; the string belongs to the caller.
    STDMETHOD(get_Item)(VARIANT Index, BSTR* pGroupDesc) = 0;
    // DISPID -4; restricted.
    STDMETHOD(_NewEnum)(IUnknown** pEnum) = 0;

protected:
    ~ISGroupDescriptions() = default;
};
COM_INTERFACE_IID(ISGroupDescriptions, 0x8F0DBE62, 0x1CE6, 0x42FD, 0xAE, 0x40, 0x01, 0x96, 0x2F, 0x09, 0x37, 0xFC);

// DISPIDs shared by both interfaces.
constexpr DISPID DISPID_GROUPS_NEXT = 1;
constexpr DISPID DISPID_GROUPS_RESET = 2;
constexpr DISPID DISPID_GROUPS_SKIP = 3;
constexpr DISPID DISPID_GROUPS_CLONE = 4;
constexpr DISPID DISPID_GROUPS_COUNT = 5;
constexpr DISPID DISPID_GROUPS_ITEM = 0;
constexpr DISPID DISPID_GROUPS_NEWENUM = -4;
