// The COM server shell: the module with its object map and the four exported entry points.
#include "module.h"

#include "ComCalendar.h"
#include "calendarday.h"
#include "calendardays.h"
#include "calendarids.h"
#include "groupcollections.h"
#include "morlib/morlib.h"
#include "morlib/slogger.h"
#include "console/objectpageentry.h"

#define CAL_EXPORT extern "C" __attribute__((visibility("default")))

// Made before the load hook runs (priority 200) and destroyed after the unload hook.
CComModule _Module __attribute__((init_priority(150)));
CComModule* _pAtlModule = &_Module;

// The order here is the order of registration, unregistration and class-factory lookup.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Calendar, CCalendar)
OBJECT_ENTRY(CLSID_BusinessCalendarDay, CCOMBusinessCalendarDay)
OBJECT_ENTRY(CLSID_BusinessCalendarDays, CCOMBusinessCalendarDays)
OBJECT_ENTRY(CLSID_GroupIDs, ComEnumGroupIDs)
OBJECT_ENTRY(CLSID_GroupDescriptions, ComEnumGroupDescs)
END_OBJECT_MAP()

BOOL PluginDllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        _Module.Init(ObjectMap, instance, &LIBID_KorvaneCalendarPluginLib);
        DisableThreadLibraryCalls(instance);
        MorLib400::SLogger::Initialize();
        MorLib400::SResManager::Initialize();
    } else if (reason == DLL_PROCESS_DETACH) {
        _Module.Term();
        MorLib400::SResManager::Terminate();
        MorLib400::SLogger::Terminate();
    }
    return TRUE;
}

CAL_EXPORT HRESULT DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }

CAL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // The object page's entry has a private class ID of its own, outside the object map.
    if (IsEqualGUID(rclsid, CLSID_ObjectAdminPageEntry)) return GetPageEntryClassObject(rclsid, riid, ppv);
    return _Module.GetClassObject(rclsid, riid, ppv);
}

CAL_EXPORT HRESULT DllRegisterServer() { return _Module.RegisterServer(TRUE); }

CAL_EXPORT HRESULT DllUnregisterServer() { return _Module.UnregisterServer(TRUE); }
