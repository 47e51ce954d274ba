// The repository's property bags: a bag of named properties (`IPropBag`), one property
// (`IPropBagProperty`) and the numbered-item view of a bag (`IBagCollection`).
//
// A property holds either a plain value or a nested bag; a nested bag travels as a VT_DISPATCH
// whose object answers IPropBag. The bag collection keeps items 1..count in the same bag (the
// properties named "1" to "count"), each a nested bag or a plain value, and, once bound, the item
// count under its count key.
#pragma once
#include "com/dispatch.h"

// A name that the bag does not hold, or a number past the last item. The repository's own code;
// the plug-in knows the same value as SDK_E_NOT_FOUND.
inline constexpr HRESULT PROPBAG_E_NOT_FOUND = (HRESULT)0x80042A37;

// Add flag: the property stands for a nested bag. A property added with this flag and an empty
// value (VT_EMPTY or the empty string) gets an empty nested bag on its first get_NestedBag.
inline constexpr LONG PROPBAG_FLAG_NESTED_BAG = 0x8000000;

struct IPropBag;

struct IPropBagProperty : IDispatch {
    STDMETHOD(get_Name)(BSTR* pName) = 0;
    // A copy of the value; a nested bag comes as VT_DISPATCH.
    STDMETHOD(get_Value)(VARIANT* pValue) = 0;
    // Replaces the value (a VT_DISPATCH answering IPropBag makes it a nested bag).
    STDMETHOD(put_Value)(VARIANT value) = 0;
    STDMETHOD(get_Flags)(LONG* pFlags) = 0;
    // The nested bag; DISP_E_TYPEMISMATCH for a property that holds a plain value.
    STDMETHOD(get_NestedBag)(IPropBag** ppBag) = 0;

protected:
    ~IPropBagProperty() = default;
};
COM_INTERFACE_IID(IPropBagProperty, 0x6C1D4E2A, 0x3B7F, 0x4A90, 0x8E, 0x15, 0x2F, 0x0B, 0x9C, 0x7D, 0x4A, 0x61);

struct IPropBag : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // By name (VT_BSTR, exact match), or by position 1..count in the bag's order (VT_I4).
    // A name the bag does not hold, or a position past the end: PROPBAG_E_NOT_FOUND.
    STDMETHOD(get_Item)(VARIANT nameOrPosition, IPropBagProperty** ppProperty) = 0;
    // Creates the property, or replaces the value and flags of the one already there (holders of
    // that property then see the new value). The out-pointer may be null.
    STDMETHOD(Add)(BSTR name, VARIANT value, LONG flags, IPropBagProperty** ppProperty) = 0;
    // Removes the property named (or at the position given); PROPBAG_E_NOT_FOUND when absent.
    // Whoever still holds the property, or its nested bag, keeps it alive.
    STDMETHOD(Delete)(VARIANT nameOrPosition) = 0;

protected:
    ~IPropBag() = default;
};
COM_INTERFACE_IID(IPropBag, 0x0BD458A2, 0xD747, 0x11D2, 0x90, 0x2F, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);

struct IBagCollection : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // Item `index` (anything that converts to VT_I4, counted from 1): an item that is a nested
    // bag as a VT_DISPATCH that answers IPropBag, a plain-valued item (a list of IDs, say) as a
    // copy of its value; PROPBAG_E_NOT_FOUND past the end.
    STDMETHOD(get_Item)(VARIANT index, VARIANT* pItem) = 0;
    // Keeps the item count under countKey from now on; the second text is reserved (empty).
    STDMETHOD(Bind)(BSTR countKey, BSTR reserved) = 0;
    // Removes item `index`; the items after it move down by one.
    STDMETHOD(Delete)(VARIANT index) = 0;
    // Appends an empty item as number count + 1. The out-pointer may be null.
    STDMETHOD(Add)(IPropBag** ppItem) = 0;
    STDMETHOD(Clear)() = 0;

protected:
    ~IBagCollection() = default;
};
COM_INTERFACE_IID(IBagCollection, 0x94FA048B, 0x08F1, 0x4AD5, 0x80, 0x7E, 0xC6, 0x9F, 0xE4, 0xDE, 0x90, 0xE2);

// How a bag shows other threads the changes one thread makes to its items. Between
// WithholdNewItems and PublishNewItems, both called by the thread that changes the items (as it
// takes and lets go of the lock under which its changes are serialised), the item list that
// thread makes is seen by that thread alone: for every other thread the bag collection's count,
// its item lookups and lookups of the items by name answer the items as they were published (as
// they stood when the thread began), whatever it appends or deletes meanwhile; PublishNewItems
// shows them all at once. A bag that nobody withholds shows every change at once.
//
// PinItems, called by a thread that walks the items without the lock, keeps the items published
// at that time for that thread's calls of the bag collection until UnpinItems (the pins of a
// thread nest, the last first): the walk never mixes two states of the list, whatever is
// published meanwhile. A thread that withholds reads its own items, pinned or not.
// None of these calls is counted among the bag's operations, and none fails.
struct IBagPublishing : IUnknown {
    STDMETHOD(WithholdNewItems)() = 0;
    STDMETHOD(PublishNewItems)() = 0;
    STDMETHOD(PinItems)() = 0;
    STDMETHOD(UnpinItems)() = 0;

protected:
    ~IBagPublishing() = default;
};
COM_INTERFACE_IID(IBagPublishing, 0x3E8A51C7, 0x6D20, 0x4F3B, 0xA1, 0x94, 0x57, 0xC2, 0x0E, 0x8B, 0x3D, 0x16);
