/*
 * Keeps a process-wide table of CLSID and creator pairs behind one mutex. RegisterPlatformClass
 * adds or replaces an entry, and CoCreateInstance looks the creator up under the lock and calls it
 * after releasing the lock.
 */
#include "com/cocreate.h"

#include <mutex>
#include <vector>

namespace {

struct PlatformClass {
    CLSID clsid;
    PlatformClassCreator create;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<PlatformClass> classes;
};

// Allocated on first use and never freed, so the table exists whichever static initialiser
// registers first.
ClassTable& Table() {
    static ClassTable* table = new ClassTable();  // registrations come from static initialisers
    return *table;
}

}  // namespace

void RegisterPlatformClass(REFCLSID clsid, PlatformClassCreator create) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (PlatformClass& c : t.classes)
        if (c.clsid == clsid) {
            c.create = create;
            return;
        }
    t.classes.push_back({clsid, create});
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
    PlatformClassCreator create = nullptr;
    {
        ClassTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const PlatformClass& c : t.classes)
            if (c.clsid == rclsid) create = c.create;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    // Called outside the lock, so a creator that itself creates or registers a platform class does
    // not wait on the mutex.
    return create(riid, ppv);
}
