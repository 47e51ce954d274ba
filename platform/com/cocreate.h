// CoCreateInstance over a table of the platform's own classes (the classes a host's server
// offers to in-process code, such as the repository's ExtendedErrorHelper). Plug-in classes are
// reached through the registry and their library's DllGetClassObject, not through this table.
#pragma once
#include "com/guid.h"
#include "com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Makes a new object of the class and queries it for riid.
using PlatformClassCreator = HRESULT (*)(REFIID riid, void** ppv);

// Adds a class to the table (a later registration of the same CLSID replaces the earlier one).
void RegisterPlatformClass(REFCLSID clsid, PlatformClassCreator create);

extern "C" {
// REGDB_E_CLASSNOTREG for a class not in the table, CLASS_E_NOAGGREGATION for an outer object.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
}
