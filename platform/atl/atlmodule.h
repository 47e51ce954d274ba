// The module of an in-process server: its instance handle, type library, object map and lock count.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "atl/registrar.h"
#include "com/unknown.h"
#include "win32/win32.h"

using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, void** ppv);

// One class of the server. The class factory is made on first request and kept until Term.
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;
    _ATL_CREATORFUNC* pfnCreateInstance;
    // Published with release order once fully made; read with acquire order without a lock.
    std::atomic<IUnknown*> pCF;
    void (*pfnObjectMain)(bool bStarting);
};

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

// A count that many threads change at once without contending for one cache line: each thread
// adds and takes in a slot of its own (a thread may take what another added), and the count is
// the slots' sum. Each slot counts what was added and what was taken separately, both only ever
// growing, so that two reads of every slot that agree give a sum that held at one instant
// between them: the count asked for is exact, never a sum of slots read at different moments.
class SpreadCount {
public:
    void Add() { Mine().added.fetch_add(1, std::memory_order_acq_rel); }
    void Take() { Mine().taken.fetch_add(1, std::memory_order_acq_rel); }
    LONG Sum() const {
        uint64_t added[kSlots], taken[kSlots];
        Read(added, taken);
        for (;;) {
            uint64_t addedAgain[kSlots], takenAgain[kSlots];
            Read(addedAgain, takenAgain);
            bool same = true;
            for (size_t i = 0; i < kSlots && same; ++i) same = added[i] == addedAgain[i] && taken[i] == takenAgain[i];
            if (same) break;
            for (size_t i = 0; i < kSlots; ++i) added[i] = addedAgain[i], taken[i] = takenAgain[i];
        }
        uint64_t sumAdded = 0, sumTaken = 0;
        for (size_t i = 0; i < kSlots; ++i) sumAdded += added[i], sumTaken += taken[i];
        return LONG(int64_t(sumAdded - sumTaken));
    }

private:
    static constexpr size_t kSlots = 64;
    struct alignas(64) Slot {
        std::atomic<uint64_t> added{0}, taken{0};
    };
    Slot& Mine() {
        static std::atomic<size_t> nextThread{0};
        thread_local const size_t slot = nextThread.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return m_slots[slot];
    }
    // Taken first: a take that another thread's add went before is never counted without it.
    void Read(uint64_t* added, uint64_t* taken) const {
        for (size_t i = 0; i < kSlots; ++i) taken[i] = m_slots[i].taken.load(std::memory_order_acquire);
        for (size_t i = 0; i < kSlots; ++i) added[i] = m_slots[i].added.load(std::memory_order_acquire);
    }
    Slot m_slots[kSlots];
};

class CComModule {
public:
    CComModule() = default;
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libid = nullptr);
    // Releases each cached class factory, empties its slot and tells each class of the stop.
    void Term();

    // Lock and Unlock answer 1 and 0 (a diagnostic value); GetLockCount is the exact count.
    LONG Lock() {
        m_nLockCnt.Add();
        return 1;
    }
    LONG Unlock() {
        m_nLockCnt.Take();
        return 0;
    }
    LONG GetLockCount() const { return m_nLockCnt.Sum(); }
    HINSTANCE GetModuleInstance() const { return m_hInst; }
    HINSTANCE GetResourceInstance() const { return m_hInst; }
    const GUID& GetLibID() const { return m_libid; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // Each class's registrar script in map order, the first failure stops; then the type library.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE);
    // Runs the REGISTRY resource nResID with the "Module" and "Module_Raw" replacements.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const RegistrarReplacements* extra = nullptr);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

private:
    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    HINSTANCE m_hInst = nullptr;
    GUID m_libid{};
    SpreadCount m_nLockCnt;
    CRITICAL_SECTION m_csObjMap;
};
