// The plug-in's module: one per library, holding the object map and the lock count.
#pragma once
#include "atl/atlcom.h"

extern CComModule _Module;

// Process attach and detach of the library, in the order the host relies on.
BOOL PluginDllMain(HINSTANCE instance, DWORD reason, void* reserved);

// The class object of the object page's entry (CLSID_ObjectAdminPageEntry, outside the object
// map); CLASS_E_CLASSNOTAVAILABLE for any other class ID. Defined with the Calendar's HTML entry in
// ComCalendarPages.cpp, the one file of this folder that reaches the pages.
HRESULT GetPageEntryClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
