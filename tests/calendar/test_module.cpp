// The COM server shell: object model, class factories, aggregation, the free-threaded
// marshaler, the per-call guard and the module's lock count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_support.h"
#include "atl/atlcom.h"
#include "module.h"
#include "refcountptr.h"
#include "scomobjectbase.h"
#include "threadlocaleguard.h"

#include "calendarids.h"

// Dispatch interface with a single getter, enough to drive the object map, the class factory,
// aggregation and the locale guard without the plug-in's own classes.
struct ITestThing : IDispatch {
    STDMETHOD(get_Locale)(LONG* pVal) = 0;
};
// IID_ITestThing, which the COM map and IDispatchImpl below use, comes from this declaration.
COM_INTERFACE_IID(ITestThing, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);

namespace {
// The only class in TestMap, so GetClassObject serves this id and refuses others such as
// CLSID_Calendar.
constexpr CLSID CLSID_TestThing = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
constexpr GUID LIBID_Test = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};

std::atomic<int> g_constructed{0};

// Test object on SComObjectBase. Its COM map sends IID_IMarshal to an aggregated free-threaded
// marshaler, so every interface query goes through one map whether the object stands alone or is
// aggregated.
class CTestThing : public SComObjectBase,
                   public CComCoClass<CTestThing, &CLSID_TestThing>,
                   public IDispatchImpl<ITestThing, &IID_ITestThing, &LIBID_Test>,
                   public ISupportErrorInfo {
public:
    CTestThing() { ++g_constructed; }
    // Returning S_OK lets the object map's registration hook succeed without writing anything.
    static HRESULT UpdateRegistry(BOOL) { return S_OK; }
    BEGIN_COM_MAP(CTestThing)
    COM_INTERFACE_ENTRY(ITestThing)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler.p)
    END_COM_MAP()
    HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p); }
    // Drops the marshaler FinalConstruct made with the controlling unknown, before the object is
    // destroyed.
    void FinalRelease() { m_pUnkMarshaler.Release(); }
    // The guard makes this object's locale the thread locale for the length of the call and
    // restores the previous one when it leaves scope. The value read is therefore the object's own
    // locale, or 0 when none was set.
    STDMETHODIMP get_Locale(LONG* pVal) override {
        ThreadLocaleGuard guard(this);
        *pVal = LONG(MorLib400::SResManager::GetThreadLocale());
        return S_OK;
    }
    // Error info is claimed for ITestThing alone; any other IID gets S_FALSE.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ITestThing ? S_OK : S_FALSE; }
};

// SetUp hands this map to the module, so CTestThing is the one class the module can create.
BEGIN_OBJECT_MAP(TestMap)
OBJECT_ENTRY(CLSID_TestThing, CTestThing)
END_OBJECT_MAP()

using Outer = testsupport::AggregatingOuter;

// Each test gets a freshly initialised module and ends with Term, so cached class factories and
// locks never carry over between tests.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { module.Init(TestMap, nullptr, &LIBID_Test); }
    void TearDown() override { module.Term(); }
    CComModule module;
};

// p starts non-null so the test can see a failed GetClassObject clear the out pointer. A null out
// pointer is refused with E_POINTER even for a class the map serves.
TEST_F(ModuleTest, UnknownClassAndNullOutPointer) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.GetClassObject(CLSID_Calendar, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(module.GetClassObject(CLSID_TestThing, IID_IClassFactory, nullptr), E_POINTER);
}

// Sixteen threads wait on go and then ask for the factory together. All must receive the same
// pointer: the module makes and caches a single factory even when the first calls race.
TEST_F(ModuleTest, OneFactoryForConcurrentFirstCalls) {
    constexpr int kThreads = 16;
    std::vector<IClassFactory*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            module.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&got[i]));
        });
    // Set only after every thread exists, so the calls start as close together as the scheduler
    // allows.
    go = true;
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(got[i], nullptr);
        EXPECT_EQ(got[i], got[0]);
        // Each successful GetClassObject handed out its own reference, so each one is released.
        got[i]->Release();
    }
}

// Holding the factory adds 1 and LockServer(TRUE) adds another. After LockServer(FALSE) and
// CreateInstance the count is base + 2: one for the factory and one for the live object. It
// returns to base once both are released.
TEST_F(ModuleTest, LockCountFollowsObjectsAndLockServer) {
    LONG base = _pAtlModule->GetLockCount();
    CComPtr<IClassFactory> cf;
    ASSERT_EQ(module.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    EXPECT_EQ(_pAtlModule->GetLockCount(), base + 1);  // a client holds the cached factory
    cf->LockServer(TRUE);
    EXPECT_EQ(_pAtlModule->GetLockCount(), base + 2);
    cf->LockServer(FALSE);
    CComPtr<ITestThing> thing;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(_pAtlModule->GetLockCount(), base + 2);
    thing.Release();
    cf.Release();
    EXPECT_EQ(_pAtlModule->GetLockCount(), base);
}

TEST_F(ModuleTest, AggregationThroughTheFactory) {
    CComPtr<IClassFactory> cf;
    ASSERT_EQ(module.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    Outer outer;
    void* p = nullptr;
    // An aggregated object can only be asked for its inner unknown.
    EXPECT_EQ(cf->CreateInstance(&outer, IID_ITestThing, &p), CLASS_E_NOAGGREGATION);
    // Asked for IID_IUnknown, the factory returns the inner unknown, which the outer object keeps
    // in outer.inner and delegates to.
    ASSERT_EQ(cf->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ULONG before = outer.refs;
    ITestThing* thing = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(outer.refs, before + 1);  // the inner object's interfaces count on the outer object
    IUnknown* unk = nullptr;
    ASSERT_EQ(thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    // The inner object's interfaces answer IID_IUnknown with the outer object, so COM identity is
    // the outer one.
    EXPECT_EQ(unk, static_cast<IUnknown*>(&outer));
    unk->Release();
    thing->Release();
    // The free-threaded marshaler was made with the controlling (outer) unknown.
    IMarshal* marshal = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    IUnknown* fromMarshal = nullptr;
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromMarshal));
    EXPECT_EQ(fromMarshal, static_cast<IUnknown*>(&outer));
    fromMarshal->Release();
    marshal->Release();
    // The inner unknown's last reference must end at 0. This shows no interface taken above kept a
    // reference on the inner object itself.
    EXPECT_EQ(outer.inner->Release(), 0u);
}

// Without aggregation, IMarshal comes from the free-threaded marshaler: it names
// CLSID_InProcFreeMarshaler as the unmarshal class and maps IUnknown back to the object's own
// unknown.
TEST_F(ModuleTest, FreeThreadedMarshalerAnswersIMarshal) {
    CComObject<CTestThing>* obj = nullptr;
    ASSERT_EQ(CComObject<CTestThing>::CreateInstance(&obj), S_OK);
    CComPtr<IUnknown> unk(obj->GetUnknown());
    CComPtr<IMarshal> marshal;
    ASSERT_EQ(unk->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    CLSID cls{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_ITestThing, nullptr, 0, nullptr, 0, &cls), S_OK);
    EXPECT_EQ(cls, CLSID_InProcFreeMarshaler);
    CComPtr<IUnknown> back;
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
    EXPECT_EQ(back.p, unk.p);
}

// ThreadInitialize sets thread locale 7. The outer guard for a switches to 1031 at depth 1. b's
// get_Locale runs its own guard, reads 1036 and restores 1031 on return. Leaving the outer scope
// restores 7 and depth 0, and ThreadUninitialize gives back the saved state.
TEST(ThreadLocaleGuard, NestedGuardsRestoreTheLocale) {
    CComObject<CTestThing>* a = nullptr;
    CComObject<CTestThing>* b = nullptr;
    ASSERT_EQ(CComObject<CTestThing>::CreateInstance(&a), S_OK);
    ASSERT_EQ(CComObject<CTestThing>::CreateInstance(&b), S_OK);
    CComPtr<ITestThing> pa(a), pb(b);
    a->SetObjectLocale(1031);
    b->SetObjectLocale(1036);
    unsigned long saved = 0;
    MorLib400::SResManager::ThreadInitialize(7, saved);
    {
        ThreadLocaleGuard outer(a);
        EXPECT_EQ(MorLib400::SResManager::GetThreadLocale(), 1031u);
        EXPECT_EQ(JTCAdoptCurrentThread::Depth(), 1);
        LONG inner = 0;
        pb->get_Locale(&inner);
        EXPECT_EQ(inner, 1036);
        EXPECT_EQ(MorLib400::SResManager::GetThreadLocale(), 1031u);
    }
    EXPECT_EQ(MorLib400::SResManager::GetThreadLocale(), 7u);
    EXPECT_EQ(JTCAdoptCurrentThread::Depth(), 0);
    MorLib400::SResManager::ThreadUninitialize(saved);
}

// An object whose locale was never set still answers S_OK with 0, but its guard files exactly one
// assertion report naming the class. The first TakeAssertionReports drains earlier reports so only
// this call's report is counted.
TEST(SComObjectBase, UnsetLocaleIsReportedNotFatal) {
    MorLib400::ResetAssertionSettings();
    MorLib400::EnableAssertions("scomobjectbase", true);
    MorLib400::TakeAssertionReports();
    CComObject<CTestThing>* a = nullptr;
    ASSERT_EQ(CComObject<CTestThing>::CreateInstance(&a), S_OK);
    CComPtr<ITestThing> pa(a);
    LONG locale = -1;
    EXPECT_EQ(pa->get_Locale(&locale), S_OK);
    EXPECT_EQ(locale, 0);
    auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, "scomobjectbase.h");
    EXPECT_EQ(reports[0].condition, "m_ObjectLocale!=0");
    EXPECT_NE(reports[0].detail.find("CTestThing"), std::string::npos);
    MorLib400::ResetAssertionSettings();
}

// Counts destructions in a static so the test sees when RefCountPtr drops its last reference.
struct Page : MorLib400::CRefCount {
    static inline int destroyed = 0;
    ~Page() override { ++destroyed; }
};

// Assigning a different pointer releases the old Page (destroyed becomes 1). Assigning the pointer
// already held must not release it first, or the object would be destroyed while still held.
// Leaving scope releases the second Page (destroyed becomes 2).
TEST(RefCountPtr, OwnsOneReference) {
    Page::destroyed = 0;
    {
        RefCountPtr<Page> empty;
        EXPECT_TRUE(empty == nullptr);
        RefCountPtr<Page> p(new Page);
        Page* second = new Page;
        p = second;
        EXPECT_EQ(Page::destroyed, 1);
        p = second;  // the same object: nothing changes
        EXPECT_EQ(Page::destroyed, 1);
        EXPECT_TRUE(p == second);
    }
    EXPECT_EQ(Page::destroyed, 2);
}

}  // namespace
