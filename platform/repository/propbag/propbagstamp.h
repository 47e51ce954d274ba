// A bag's change stamp, which this repository's in-memory bags offer beside IPropBag: a reader
// that keeps what it worked out from a bag (decoded values, answers built on them) asks it before
// using what it kept, and reads the bag again when the number has moved. A bag that does not
// answer the interface, or answers 0, cannot vouch for its contents; its reader reads every time.
#pragma once
#include "com/unknown.h"
#include "com/wintypes.h"

struct IPropBagChangeStamp : IUnknown {
    // A number that moves on every change of what the bag holds: a property added, replaced,
    // deleted or given a new value, an item added or removed, and any such change in a bag
    // nested in it (at any depth). Never 0 while it can vouch; 0 when it cannot: the bag holds,
    // or once held, an object that is no bag of this kind (whose changes it does not see), or
    // failures are planned for the bags' operations (a reader then has to meet them).
    STDMETHOD_(ULONGLONG, ChangeStamp)() = 0;

protected:
    ~IPropBagChangeStamp() = default;
};
COM_INTERFACE_IID(IPropBagChangeStamp, 0x3E8A51C4, 0x92D7, 0x4F0B, 0xA6, 0x1E, 0x7C, 0x55, 0x08, 0xD3, 0x4B, 0x92);
