// The entry through which the console hands a repository object that has no plug-in of its own
// to the plug-in library's generic object page. The library offers the entry's class object by
// DllGetClassObject(CLSID_ObjectAdminPageEntry); the class is not registered.
#pragma once
#include "console/requestinterfaces.h"

struct ISInfoObject;

struct IObjectAdminPageEntry : IUnknown {
    // Answers the request for the object as DoHTMLAction answers it for a plug-in object.
    STDMETHOD(HandleObjectPage)(ISInfoObject* object, IRequest* request, LONG action) = 0;

protected:
    ~IObjectAdminPageEntry() = default;
};
COM_INTERFACE_IID(IObjectAdminPageEntry, 0x7C3B2E41, 0x5D1A, 0x4F6E, 0x9A, 0x21, 0x3E, 0x8B, 0x4C, 0x70, 0x19, 0xD2);

// {5E9A0C13-2B7D-4E88-B1F4-6A2D93C057E1}
inline constexpr CLSID CLSID_ObjectAdminPageEntry = {0x5E9A0C13, 0x2B7D, 0x4E88,
                                                     {0xB1, 0xF4, 0x6A, 0x2D, 0x93, 0xC0, 0x57, 0xE1}};
