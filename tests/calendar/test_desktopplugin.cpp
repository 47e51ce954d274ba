// The InfoObject plug-in base: forwarding to the inner InfoObject, Initialize, the plug-in
// interfaces' defaults, ProbeFiles, error-info support, the COM map's IMarshal and fall-through,
// late binding, the icon and GIF pictures and the per-thread interface record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "atl/atlbase.h"
#include "calendarids.h"
#include "com/bstr.h"
#include "extbaseinfoobject.h"
#include "fake_infoobject.h"
#include "module_resources.h"
#include "module.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "uvohelper/reportdornicerror.h"
#include "win32/resources.h"

// The test plug-in's own dual interface: the InfoObject methods, then one of its own.
struct ITestPlugin : IDispatch {
    ISINFOOBJECT_METHODS(= 0);
    // get_Answer is the one method the test plug-in adds after the InfoObject methods. CTestPlugin
    // answers 42, and a test reads that through the same pointer whose InfoObject methods forward,
    // so both kinds share one vtable.
    STDMETHOD(get_Answer)(LONG* pAnswer) = 0;
};
// The COM map's ITestPlugin and IDispatch entries answer this ID. The error-info test uses it as
// an ID that is not one of the base's own, so that question goes on to the inner object.
COM_INTERFACE_IID(ITestPlugin, 0x5A1E0C11, 0x7B2D, 0x4E01, 0x9A, 0x10, 0x3C, 0x44, 0x21, 0x7E, 0x00, 0x01);

// An interface the test plug-in does not implement; the inner object may.
struct ITestExtra : IUnknown {};
// No entry in CTestPlugin's COM map names this ID, so a QueryInterface for it can succeed only
// through the inner-object entry at the end of the map.
COM_INTERFACE_IID(ITestExtra, 0x5A1E0C11, 0x7B2D, 0x4E01, 0x9A, 0x10, 0x3C, 0x44, 0x21, 0x7E, 0x00, 0x02);

namespace {
// The test plug-in's own type library, given to the base template next to ITestPlugin, while
// ISInfoObject is paired with the repository's library.
constexpr GUID LIBID_TestPlugin = {0x5A1E0C11, 0x7B2D, 0x4E01, {0x9A, 0x10, 0x3C, 0x44, 0x21, 0x7E, 0x00, 0x03}};
// The in-memory property bag's get_Item returns this for a name it does not hold. The new-object
// tests use it to tell an absent mark from other look-up failures.
constexpr HRESULT SDK_NOT_FOUND = (HRESULT)0x80042A37;
constexpr HRESULT E_DISTINCT = (HRESULT)0x8004ABCD;  // a failure no code path makes up by itself

using PluginBase = ISExtendedDesktopPluginImpl2<ISInfoObject, &IID_ISInfoObject, &LIBID_KorvaneInfoStoreLib,
                                                ITestPlugin, &IID_ITestPlugin, &LIBID_TestPlugin>;

// The smallest concrete plug-in over the base. It supplies the COM map, creates the aggregated
// marshaler and fills in the methods the base leaves abstract. It also offers three overrides a
// test can switch on, which prove the base calls them virtually instead of going straight to the
// inner object.
class CTestPlugin : public PluginBase {
public:
    // ATL searches the map from top to bottom, so the order matters here. The aggregated marshaler
    // comes before the inner-object entry, so IID_IMarshal is answered by the free-threaded
    // marshaler even when the inner object has its own. The inner entry sits last and sees only
    // IDs that no earlier entry took. COM_INTERFACE_ENTRY2 picks ITestPlugin's IDispatch from
    // among the several IDispatch bases.
    BEGIN_COM_MAP(CTestPlugin)
    COM_INTERFACE_ENTRY(ISDesktopPlugin)
    COM_INTERFACE_ENTRY(ISDesktopPluginInfo)
    COM_INTERFACE_ENTRY(ITestPlugin)
    COM_INTERFACE_ENTRY(ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISInfoObject)
    COM_INTERFACE_ENTRY2(IDispatch, ITestPlugin)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler.p)
    COM_INTERFACE_ENTRY_INNER_INFOOBJECT()
    END_COM_MAP()

    HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p); }

    // Left to the derived class by the base.
    STDMETHODIMP get_Actions(IActionCollection** ppActions) override {
        // A null out gives E_POINTER. Otherwise the out is cleared and S_FALSE reports that there
        // are no actions.
        if (!ppActions) return E_POINTER;
        *ppActions = nullptr;
        return S_FALSE;
    }
    // Declines every action with S_FALSE, whatever the arguments.
    STDMETHODIMP DoAction(LONG, LONG, VARIANT) override { return S_FALSE; }
    STDMETHODIMP get_Answer(LONG* pAnswer) override {
        if (!pAnswer) return E_POINTER;
        *pAnswer = 42;
        return S_OK;
    }

    // Overrides a test can switch on, to see that the base reaches them.
    bool ownPutProperty = false;
    // The names the override received, in call order, with a null BSTR recorded as an empty
    // string.
    std::vector<std::u16string> ownPutNames;
    // When the switch is off, the base's put_Property runs and forwards to the inner object. When
    // it is on, nothing is forwarded and S_FALSE comes back, so the caller's result shows which
    // path ran.
    STDMETHODIMP put_Property(BSTR PropName, VARIANT Value) override {
        if (!ownPutProperty) return PluginBase::put_Property(PropName, Value);
        ownPutNames.emplace_back(PropName ? PropName : u"");
        return S_FALSE;
    }
    bool ownFiles = false;
    // The override hands this out. CopyTo adds a reference for the caller, and an empty value
    // hands out null with S_OK.
    CComPtr<ISFiles> ownFilesValue;
    STDMETHODIMP get_Files(ISFiles** ppFiles) override {
        if (!ownFiles) return PluginBase::get_Files(ppFiles);
        return ownFilesValue.CopyTo(ppFiles);
    }
    bool ownLocale = false;
    // The result the override returns. On a failure the override leaves the out unwritten, so the
    // base has to cope with a locale that was never set.
    HRESULT ownLocaleResult = S_OK;
    STDMETHODIMP get_Locale(LCID* pLocale) override {
        if (!ownLocale) return PluginBase::get_Locale(pLocale);
        if (SUCCEEDED(ownLocaleResult)) *pLocale = 0x0407;
        return ownLocaleResult;
    }
};

using TestObject = CComObject<CTestPlugin>;

using testsupport::AssertionConditions;

// Each test gets a fresh plug-in and a fresh, unbound fake inner object. The plug-in is bound only
// by Bind or by an explicit Initialize.
class DesktopPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what testsupport recorded during earlier tests, so each test sees only its own
        // reports.
        Quiet();
        ASSERT_EQ(TestObject::CreateInstance(&object), S_OK);
        // CreateInstance leaves the object with no references. holder takes the first one through
        // ISDesktopPlugin, while object stays a borrowed raw pointer used to reach the class's own
        // members.
        holder = static_cast<ISDesktopPlugin*>(object);
        fake = FakeInfoObject::Create();
    }
    void TearDown() override {
        // The plug-in goes first, so its reference to the fake is dropped before the fixture's own
        // reference is.
        holder.Release();
        fake.Release();
        // Disarms any failure a test injected, so the next test starts with BSTR allocation,
        // SAFEARRAY access and picture creation behaving normally.
        FailBstrAllocationAfter(-1);
        SafeArrayFailNextAccess(S_OK);
        OleCreatePictureFailNext(S_OK);
        Quiet();
    }
    static void Quiet() { testsupport::ResetObservations(); }
    // The class inherits several interfaces, so static_cast selects the matching base subobject,
    // and each interface has its own distinct pointer.
    ISInfoObject* info() { return static_cast<ISInfoObject*>(object); }
    ISDesktopPluginEx* plugin() { return static_cast<ISDesktopPluginEx*>(object); }
    // Binds with isNew false by default, so no new-object mark is written. It then clears the
    // fake's call log, which drops the get_Locale call that Initialize makes, so call counts cover
    // only what the test itself does.
    void Bind(VARIANT_BOOL isNew = VARIANT_FALSE) {
        ASSERT_EQ(plugin()->Initialize(fake, isNew), S_OK);
        fake->ClearCalls();
    }

    TestObject* object = nullptr;
    CComPtr<ISDesktopPlugin> holder;  // keeps the object alive
    CComPtr<FakeInfoObject> fake;
};

// ---------------------------------------------------------------------------------------------
// Forwarding

// One forwarded call through the plug-in's ISInfoObject, with the arguments it is given.
struct ForwardRow {
    // The name the fake logs the call under, which is also the name its result is set by.
    const char* method;
    std::function<HRESULT(ISInfoObject*)> call;
    // For example, VT_I4 5 is recorded as "I4:5", a null pointer as "null", the plug-in itself as
    // "object" and VARIANT_TRUE as "true".
    std::vector<std::u16string> args;  // as the fake records them
};

// A call of an out-getter with a fresh holder of type T.
template <typename T, typename Method>
std::function<HRESULT(ISInfoObject*)> Out(Method method) {
    // The lambda owns a value-initialized holder, so whatever the getter hands back, a BSTR or an
    // interface reference, is freed when the call returns. Only the HRESULT is kept.
    return [method](ISInfoObject* o) {
        T value{};
        return (o->*method)(&value);
    };
}

std::vector<ForwardRow> ForwardRows() {
    // Allocated on the first call and shared by every row and every later use of the rows. Because
    // it is static, the lambdas use it without capturing it.
    static BSTR text = SysAllocString(u"abc");  // lives for the run
    VARIANT i4;
    // i4 is a plain VT_I4 with nothing to free, so copying it by value into the lambdas and never
    // clearing it is enough.
    VariantInit(&i4);
    i4.vt = VT_I4;
    i4.lVal = 5;
    return {
        {"get_Properties", Out<CComPtr<IPropBag>>(&ISInfoObject::get_Properties), {}},
        {"get_Property", [](ISInfoObject* o) { CComVariant v; return o->get_Property(text, &v); }, {u"abc"}},
        {"put_Property", [i4](ISInfoObject* o) { return o->put_Property(text, i4); }, {u"abc", u"I4:5"}},
        {"get_ID", Out<LONG>(&ISInfoObject::get_ID), {}},
        {"get_ParentID", Out<LONG>(&ISInfoObject::get_ParentID), {}},
        {"get_Title", Out<CComBSTR>(&ISInfoObject::get_Title), {}},
        {"put_Title", [](ISInfoObject* o) { return o->put_Title(text); }, {u"abc"}},
        {"get_Description", Out<CComBSTR>(&ISInfoObject::get_Description), {}},
        {"put_Description", [](ISInfoObject* o) { return o->put_Description(text); }, {u"abc"}},
        {"get_Instance", Out<VARIANT_BOOL>(&ISInfoObject::get_Instance), {}},
        {"get_Locale", Out<LCID>(&ISInfoObject::get_Locale), {}},
        {"get_ParentInfoObjects", Out<CComPtr<ISInfoObjects>>(&ISInfoObject::get_ParentInfoObjects), {}},
        {"get_Picture", [](ISInfoObject* o) { CComVariant v; return o->get_Picture(3, &v); }, {u"3"}},
        {"get_Files", Out<CComPtr<ISFiles>>(&ISInfoObject::get_Files), {}},
        {"QueryProperties", [i4](ISInfoObject* o) { return o->QueryProperties(i4); }, {u"I4:5"}},
        {"get_SchedulingInfo", Out<CComPtr<ISSchedulingInfo>>(&ISInfoObject::get_SchedulingInfo), {}},
        {"get_ProcessingInfo", Out<CComPtr<ISProcessingInfo>>(&ISInfoObject::get_ProcessingInfo), {}},
        {"get_SecurityInfo", Out<CComPtr<ISSecurityInfo>>(&ISInfoObject::get_SecurityInfo), {}},
        {"get_PluginInterface",
         [](ISInfoObject* o) {
             CComPtr<IDispatch> v;
             return o->get_PluginInterface(text, &v);
         },
         {u"abc"}},
        {"DoHTMLAction", [](ISInfoObject* o) { return o->DoHTMLAction(nullptr, -7, text); },
         {u"null", u"-7", u"abc"}},
        {"Equals", [](ISInfoObject* o) { VARIANT_BOOL v; return o->Equals(o, &v); }, {u"object"}},
        {"get_CUID", Out<CComBSTR>(&ISInfoObject::get_CUID), {}},
        {"get_GUID", Out<CComBSTR>(&ISInfoObject::get_GUID), {}},
        {"get_RUID", Out<CComBSTR>(&ISInfoObject::get_RUID), {}},
        {"put_ParentID", [](ISInfoObject* o) { return o->put_ParentID(22); }, {u"22"}},
        {"get_ParentCUID", Out<CComBSTR>(&ISInfoObject::get_ParentCUID), {}},
        {"get_ProgID", Out<CComBSTR>(&ISInfoObject::get_ProgID), {}},
        {"get_ObjectType", Out<LONG>(&ISInfoObject::get_ObjectType), {}},
        {"get_Keyword", Out<CComBSTR>(&ISInfoObject::get_Keyword), {}},
        {"put_Keyword", [](ISInfoObject* o) { return o->put_Keyword(text); }, {u"abc"}},
        {"get_Parent", Out<CComPtr<ISInfoObject>>(&ISInfoObject::get_Parent), {}},
        {"Save", [](ISInfoObject* o) { return o->Save(); }, {}},
        {"DeleteNow", [](ISInfoObject* o) { return o->DeleteNow(); }, {}},
        {"get_SendToDestination", Out<CComPtr<ISDestination>>(&ISInfoObject::get_SendToDestination), {}},
        {"get_Kind", Out<CComBSTR>(&ISInfoObject::get_Kind), {}},
        {"get_IsDirty", Out<VARIANT_BOOL>(&ISInfoObject::get_IsDirty), {}},
        {"get_MarkedAsRead", Out<VARIANT_BOOL>(&ISInfoObject::get_MarkedAsRead), {}},
        {"put_MarkedAsRead", [](ISInfoObject* o) { return o->put_MarkedAsRead(VARIANT_TRUE); }, {u"true"}},
        {"get_Locked", Out<VARIANT_BOOL>(&ISInfoObject::get_Locked), {}},
        {"ReleaseLock", [](ISInfoObject* o) { return o->ReleaseLock(); }, {}},
        {"get_LockStatus", Out<LONG>(&ISInfoObject::get_LockStatus), {}},
        {"get_DeliverToInboxPrincipals",
         Out<CComPtr<ISPrincipalIDList>>(&ISInfoObject::get_DeliverToInboxPrincipals), {}},
        {"get_SecurityInfo2", Out<CComPtr<ISSecurityInfo2>>(&ISInfoObject::get_SecurityInfo2), {}},
    };
}

// First the inner method is set to fail with E_DISTINCT, and that must come back unchanged, with
// exactly one inner call under the same name and the same rendered arguments. Then S_OK must come
// back too, so no forwarder maps or replaces the inner result.
TEST_F(DesktopPlugin, EveryForwarderPassesItsArgumentsAndTheInnerResult) {
    // Gives get_Property a stored value to find under "abc".
    fake->propertyValues[u"abc"] = CComVariant(LONG(1));
    Bind();
    for (const ForwardRow& row : ForwardRows()) {
        SCOPED_TRACE(row.method);
        // Cleared for each row, so Calls holds only this row's single call.
        fake->ClearCalls();
        fake->SetResult(row.method, E_DISTINCT);
        EXPECT_EQ(row.call(info()), E_DISTINCT);
        auto calls = fake->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, row.method);
        EXPECT_EQ(calls[0].args, row.args);
        fake->SetResult(row.method, S_OK);
        fake->ClearCalls();
        EXPECT_EQ(row.call(info()), S_OK);
        EXPECT_EQ(fake->CallCount(row.method), 1u);
    }
}

// The InfoObject methods reached through the plug-in's own ITestPlugin pointer forward just as
// they do through ISInfoObject. Values read come from the fake, and values written land in it.
TEST_F(DesktopPlugin, ForwardedValuesComeBackUnchanged) {
    fake->title = u"Holidays 2008";
    fake->id = 99;
    Bind();
    ITestPlugin* own = static_cast<ITestPlugin*>(object);
    CComBSTR title;
    ASSERT_EQ(own->get_Title(&title), S_OK);
    EXPECT_EQ(title.str(), u"Holidays 2008");
    LONG id = 0;
    ASSERT_EQ(own->get_ID(&id), S_OK);
    EXPECT_EQ(id, 99);
    ASSERT_EQ(own->put_Description(CComBSTR(u"new")), S_OK);
    EXPECT_EQ(fake->description, u"new");
    LONG answer = 0;
    EXPECT_EQ(own->get_Answer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
}

// Every out-pointer method, forwarders and the plug-in's own hooks alike, must reject a null out
// with E_POINTER before touching the inner object. All assertion groups are enabled, so even one
// assertion would show.
TEST_F(DesktopPlugin, NullOutPointersGiveEPointerWithoutCallOrAssertion) {
    MorLib400::EnableAssertions("*", true);
    Bind();
    ISInfoObject* o = info();
    VARIANT_BOOL b = 0;
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> rows = {
        {"get_Properties", [&] { return o->get_Properties(nullptr); }},
        {"get_Property", [&] { return o->get_Property(nullptr, nullptr); }},
        {"get_ID", [&] { return o->get_ID(nullptr); }},
        {"get_ParentID", [&] { return o->get_ParentID(nullptr); }},
        {"get_Title", [&] { return o->get_Title(nullptr); }},
        {"get_Description", [&] { return o->get_Description(nullptr); }},
        {"get_Instance", [&] { return o->get_Instance(nullptr); }},
        {"get_Locale", [&] { return o->get_Locale(nullptr); }},
        {"get_ParentInfoObjects", [&] { return o->get_ParentInfoObjects(nullptr); }},
        {"get_Picture", [&] { return o->get_Picture(0, nullptr); }},
        {"get_Files", [&] { return o->get_Files(nullptr); }},
        {"get_SchedulingInfo", [&] { return o->get_SchedulingInfo(nullptr); }},
        {"get_ProcessingInfo", [&] { return o->get_ProcessingInfo(nullptr); }},
        {"get_SecurityInfo", [&] { return o->get_SecurityInfo(nullptr); }},
        {"get_PluginInterface", [&] { return o->get_PluginInterface(nullptr, nullptr); }},
        {"Equals (null target)", [&] { return o->Equals(nullptr, &b); }},
        {"Equals (null result)", [&] { return o->Equals(o, nullptr); }},
        {"get_CUID", [&] { return o->get_CUID(nullptr); }},
        {"get_GUID", [&] { return o->get_GUID(nullptr); }},
        {"get_RUID", [&] { return o->get_RUID(nullptr); }},
        {"get_ParentCUID", [&] { return o->get_ParentCUID(nullptr); }},
        {"get_ProgID", [&] { return o->get_ProgID(nullptr); }},
        {"get_ObjectType", [&] { return o->get_ObjectType(nullptr); }},
        {"get_Keyword", [&] { return o->get_Keyword(nullptr); }},
        {"get_Parent", [&] { return o->get_Parent(nullptr); }},
        {"get_SendToDestination", [&] { return o->get_SendToDestination(nullptr); }},
        {"get_Kind", [&] { return o->get_Kind(nullptr); }},
        {"get_IsDirty", [&] { return o->get_IsDirty(nullptr); }},
        {"get_MarkedAsRead", [&] { return o->get_MarkedAsRead(nullptr); }},
        {"get_Locked", [&] { return o->get_Locked(nullptr); }},
        {"get_LockStatus", [&] { return o->get_LockStatus(nullptr); }},
        {"get_DeliverToInboxPrincipals", [&] { return o->get_DeliverToInboxPrincipals(nullptr); }},
        {"get_SecurityInfo2", [&] { return o->get_SecurityInfo2(nullptr); }},
        {"PluginHook7", [&] { return plugin()->PluginHook7(1, nullptr); }},
        {"PluginHook14", [&] { return plugin()->PluginHook14(nullptr); }},
        {"GetPluginFlag", [&] { return plugin()->GetPluginFlag(nullptr); }},
        {"InfoHook8", [&] { return static_cast<ISDesktopPluginInfo*>(object)->InfoHook8(nullptr); }},
        {"GetResourceString", [&] { return plugin()->GetResourceString(42505, nullptr); }},
    };
    for (const auto& [name, call] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), E_POINTER);
        EXPECT_TRUE(fake->Calls().empty());
        // Checked per row, so a stray assertion is blamed on the row that raised it.
        EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
    }
    // A null out is not reported as an error either.
    EXPECT_TRUE(TakeErrorReports().empty());
}

// Before Initialize, a forwarder checks its out pointer first and then asserts that nothing is
// bound, failing with E_FAIL.
TEST_F(DesktopPlugin, BeforeInitializeForwardersAssertAndFail) {
    MorLib400::EnableAssertions("BaseInfoObject", true);
    // A null out-pointer is tested first: no assertion.
    EXPECT_EQ(info()->get_Title(nullptr), E_POINTER);
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());

    // A sentinel that is neither null nor an allocated string, so any write to the out would show.
    BSTR title = reinterpret_cast<BSTR>(0x1);  // must stay untouched
    EXPECT_EQ(info()->get_Title(&title), E_FAIL);
    EXPECT_EQ(title, reinterpret_cast<BSTR>(0x1));
    auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_pInfoObject");
    EXPECT_EQ(reports[0].file, "BaseInfoObject.h");

    EXPECT_EQ(info()->Save(), E_FAIL);
    EXPECT_EQ(info()->DeleteNow(), E_FAIL);
    EXPECT_EQ(info()->ReleaseLock(), E_FAIL);
    // Save, DeleteNow and ReleaseLock have no out pointer, so each one reaches the binding check
    // and asserts once.
    EXPECT_EQ(AssertionConditions(), (std::vector<std::string>{"m_pInfoObject", "m_pInfoObject", "m_pInfoObject"}));
    // The web console's entry fails without an assertion.
    EXPECT_EQ(info()->DoHTMLAction(nullptr, -7, nullptr), E_FAIL);
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
    // Nothing is bound: no inner object, no error information.
    CComPtr<ISInfoObject> inner;
    // GetInfoObject is not a forwarder. Unbound, it succeeds and hands out null.
    EXPECT_EQ(plugin()->GetInfoObject(&inner), S_OK);
    EXPECT_EQ(inner.p, nullptr);
    EXPECT_TRUE(TakeErrorReports().empty());
}

// Unlike the forwarders, GetInfoObject asserts on a null out. Once bound, it hands out the fake
// itself with one added reference, which the caller must release.
TEST_F(DesktopPlugin, GetInfoObjectHandsOutTheInnerObjectWithAReference) {
    MorLib400::EnableAssertions("BaseInfoObject", true);
    EXPECT_EQ(plugin()->GetInfoObject(nullptr), E_POINTER);
    EXPECT_EQ(AssertionConditions(), std::vector<std::string>{"ppIIOb != NULL"});
    Bind();
    // Measured after Bind, so the plug-in's own reference is already counted and the check sees
    // only the one handed out.
    ULONG before = fake->RefCount();
    ISInfoObject* inner = nullptr;
    ASSERT_EQ(plugin()->GetInfoObject(&inner), S_OK);
    EXPECT_EQ(inner, static_cast<ISInfoObject*>(fake.p));
    EXPECT_EQ(fake->RefCount(), before + 1);
    inner->Release();
}

// put_Property2 goes through the object's own virtual put_Property, so the inner object sees
// put_Property and never put_Property2. With the override on, the override's S_FALSE comes back
// and the inner object is not called at all.
TEST_F(DesktopPlugin, PutProperty2AndProbeFilesReachTheObjectsOwnOverrides) {
    Bind();
    CComVariant value(LONG(3));
    EXPECT_EQ(info()->put_Property2(CComBSTR(u"QO_X"), value), S_OK);
    EXPECT_EQ(fake->CallCount("put_Property"), 1u);  // not put_Property2 of the inner object
    EXPECT_EQ(fake->CallCount("put_Property2"), 0u);

    object->ownPutProperty = true;
    EXPECT_EQ(info()->put_Property2(CComBSTR(u"QO_Y"), value), S_FALSE);
    EXPECT_EQ(object->ownPutNames, std::vector<std::u16string>{u"QO_Y"});
    EXPECT_EQ(fake->CallCount("put_Property"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Initialize

TEST_F(DesktopPlugin, InitializeWithoutInnerObjectReportsInvalidPointer) {
    // A null inner object fails with E_POINTER and one error report: GUID_NULL as the CLSID,
    // ISDesktopPlugin as the interface, message 42505 with no arguments, and the same HRESULT.
    // Nothing is bound, and the object locale stays 0.
    EXPECT_EQ(plugin()->Initialize(nullptr, VARIANT_TRUE), E_POINTER);
    auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    EXPECT_EQ(reports[0].iid, IID_ISDesktopPlugin);
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_TRUE(reports[0].args.empty());
    EXPECT_EQ(reports[0].hr, E_POINTER);
    CComPtr<ISInfoObject> inner;
    EXPECT_EQ(plugin()->GetInfoObject(&inner), S_OK);
    EXPECT_EQ(inner.p, nullptr);
    EXPECT_EQ(object->m_ObjectLocale, 0u);

    // A bound object stays bound to its inner object.
    Bind();
    // A later null fails in the same way but keeps the earlier binding.
    EXPECT_EQ(plugin()->Initialize(nullptr, VARIANT_FALSE), E_POINTER);
    ASSERT_EQ(plugin()->GetInfoObject(&inner), S_OK);
    EXPECT_EQ(inner.p, static_cast<ISInfoObject*>(fake.p));
}

// Initialize takes the locale from the inner object's get_Locale. When that call fails, 0x0400 is
// used instead, and the binding still succeeds.
TEST_F(DesktopPlugin, LocaleComesFromTheInnerObjectOr0x0400) {
    fake->locale = 1031;
    ASSERT_EQ(plugin()->Initialize(fake, VARIANT_FALSE), S_OK);
    EXPECT_EQ(object->GetObjectLocale(), 1031u);

    // A second Initialize with another inner object replaces the locale as well.
    auto other = FakeInfoObject::Create();
    other->SetResult("get_Locale", E_DISTINCT);
    ASSERT_EQ(plugin()->Initialize(other, VARIANT_FALSE), S_OK);
    EXPECT_EQ(object->GetObjectLocale(), 0x0400u);
}

// isNew, whether the mark is there before, whether Initialize adds it.
struct NewObjectRow {
    VARIANT_BOOL isNew;
    bool present;
    bool added;
    // Whether Initialize asks the inner object for its property bag at all.
    bool propertiesAsked;
};

// Only exactly VARIANT_TRUE marks the object as new. Then the bag is asked, and the mark is added
// only if absent, as VT_BOOL VARIANT_TRUE with flags 0x2000000. VARIANT_BOOL(1) is treated like
// VARIANT_FALSE, and the bag is never asked. An existing mark, here VT_I4 7 with flags 0, is kept.
TEST_F(DesktopPlugin, NewObjectMarkIsAddedOnlyForANewUnmarkedObject) {
    const NewObjectRow rows[] = {
        {VARIANT_TRUE, false, true, true},
        {VARIANT_TRUE, true, false, true},
        {VARIANT_BOOL(1), false, false, false},  // "true" but not VARIANT_TRUE
        {VARIANT_FALSE, false, false, false},
    };
    for (const NewObjectRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "isNew " << row.isNew << " present " << row.present);
        // A fresh inner object per row, so one row's mark and call counts cannot leak into the
        // next.
        auto inner = FakeInfoObject::Create();
        if (row.present) {
            CComVariant marker(LONG(7));
            ASSERT_EQ(inner->properties->Add(CComBSTR(WP_QO_NEWOBJECT_W), marker, 0, nullptr), S_OK);
        }
        ASSERT_EQ(plugin()->Initialize(inner, row.isNew), S_OK);
        EXPECT_EQ(inner->CallCount("get_Properties"), row.propertiesAsked ? 1u : 0u);
        CComPtr<IPropBagProperty> mark;
        HRESULT found = inner->properties->get_Item(CComVariant(WP_QO_NEWOBJECT_W), &mark);
        // When the mark was neither there before nor added, the look-up must give the bag's
        // not-found result.
        if (!row.present && !row.added) {
            EXPECT_EQ(found, SDK_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(found, S_OK);
        CComVariant value;
        LONG flags = -1;
        ASSERT_EQ(mark->get_Value(&value), S_OK);
        ASSERT_EQ(mark->get_Flags(&flags), S_OK);
        if (row.added) {
            EXPECT_EQ(value.vt, VT_BOOL);
            EXPECT_EQ(value.boolVal, VARIANT_TRUE);
            EXPECT_EQ(flags, 0x2000000);
        } else {
            EXPECT_EQ(value.vt, VT_I4);  // left as it was
            EXPECT_EQ(flags, 0);
        }
    }
}

// Every failure on the way to the mark is returned by Initialize.
TEST_F(DesktopPlugin, NewObjectFailuresAreReturned) {
    using repository::PropBagOp;
    // The bag's failures.
    {
        auto inner = FakeInfoObject::Create();
        inner->SetResult("get_Properties", E_DISTINCT);
        EXPECT_EQ(plugin()->Initialize(inner, VARIANT_TRUE), E_DISTINCT);
    }
    {
        auto inner = FakeInfoObject::Create();
        inner->properties.Release();
        // An inner object without a bag makes Initialize fail with E_POINTER.
        EXPECT_EQ(plugin()->Initialize(inner, VARIANT_TRUE), E_POINTER);
    }
    {
        auto inner = FakeInfoObject::Create();
        auto* bag = static_cast<repository::MemoryPropBag*>(inner->properties.p);
        bag->FailOperation(PropBagOp::BagAdd, E_DISTINCT);
        EXPECT_EQ(plugin()->Initialize(inner, VARIANT_TRUE), E_DISTINCT);
    }
    // A look-up that fails for another reason than a missing property does not overwrite the mark.
    {
        auto inner = FakeInfoObject::Create();
        CComVariant marker(LONG(7));
        ASSERT_EQ(inner->properties->Add(CComBSTR(WP_QO_NEWOBJECT_W), marker, 0, nullptr), S_OK);
        auto* bag = static_cast<repository::MemoryPropBag*>(inner->properties.p);
        // The look-up's E_ACCESSDENIED is returned unchanged and Add is never tried, so only the
        // not-found result leads to adding the mark.
        bag->FailOperation(PropBagOp::BagGetItem, E_ACCESSDENIED);
        repository::ResetPropBagCallCounts();
        EXPECT_EQ(plugin()->Initialize(inner, VARIANT_TRUE), E_ACCESSDENIED);
        EXPECT_EQ(repository::PropBagCallCount(PropBagOp::BagAdd), 0u);
        CComPtr<IPropBagProperty> mark;
        ASSERT_EQ(inner->properties->get_Item(CComVariant(WP_QO_NEWOBJECT_W), &mark), S_OK);
        CComVariant value;
        mark->get_Value(&value);
        EXPECT_EQ(value.vt, VT_I4);
    }
}

// The first Initialize is silent. A second one traces once at level 0 and releases the old inner
// object. It then takes the new locale and forwards only to the new object.
TEST_F(DesktopPlugin, SecondInitializeTracesAndRebinds) {
    MorLib400::EnableTracing("extbaseinfoobject", 0);
    ASSERT_EQ(plugin()->Initialize(fake, VARIANT_FALSE), S_OK);
    EXPECT_TRUE(MorLib400::TakeTraceRecords().empty());  // the first binding is quiet
    // Counted while bound, so the drop checked below is the plug-in's reference going away.
    const ULONG bound = fake->RefCount();

    auto second = FakeInfoObject::Create();
    second->locale = 1036;
    ASSERT_EQ(plugin()->Initialize(second, VARIANT_FALSE), S_OK);
    auto records = MorLib400::TakeTraceRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].text,
              u"this->m_pInfoObject.p should equal to NULL, check if you called Initialize twice or called base "
              u"object Initialize() as well");
    EXPECT_EQ(fake->RefCount(), bound - 1);  // the old inner object is released
    EXPECT_EQ(object->GetObjectLocale(), 1036u);
    CComBSTR title;
    second->title = u"second";
    ASSERT_EQ(info()->get_Title(&title), S_OK);
    EXPECT_EQ(title.str(), u"second");
    EXPECT_EQ(fake->CallCount("get_Title"), 0u);

    // A null argument on a bound object traces too, and keeps the binding.
    EXPECT_EQ(plugin()->Initialize(nullptr, VARIANT_FALSE), E_POINTER);
    // A null argument on a bound object adds one trace record.
    EXPECT_EQ(MorLib400::TakeTraceRecords().size(), 1u);
}

// The plug-in holds exactly one reference on its inner object. It releases that reference when
// destroyed, without calling anything else on it.
TEST_F(DesktopPlugin, ReleasingThePluginReleasesTheInnerObject) {
    const ULONG alone = fake->RefCount();
    Bind();
    EXPECT_EQ(fake->RefCount(), alone + 1);
    holder.Release();
    // object dangles once holder is released, so it is cleared. TearDown's Release on the now
    // empty holder does nothing.
    object = nullptr;
    EXPECT_EQ(fake->RefCount(), alone);
    EXPECT_TRUE(fake->Calls().empty());  // nothing else is called on it
}

// Rebinding while another thread forwards: every forwarded call reaches a live inner object.
TEST_F(DesktopPlugin, RebindingWhileForwardingNeverUsesAReleasedObject) {
    // One thread forwards get_ID without pause while this one rebinds 2000 times. Every fake
    // answers 4711, so any failed or wrong answer is counted. After its iteration, each new fake's
    // only lasting reference is the plug-in's, so the next rebind frees it.
    Bind();
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread caller([&] {
        while (!done) {
            LONG id = 0;
            if (info()->get_ID(&id) != S_OK || id != 4711) ++failures;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto inner = FakeInfoObject::Create();
        ASSERT_EQ(plugin()->Initialize(inner, VARIANT_FALSE), S_OK);
    }
    done = true;
    caller.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// ProbeFiles

TEST_F(DesktopPlugin, ProbeFilesAtLevel1100AndAboveDoesNothing) {
    // ProbeFiles does nothing at level 1100 and above, not even asking for the files, while level
    // 1099 asks once.
    auto files = FakeFiles::Create();
    files->AddFile();
    fake->files = files.p;
    Bind();
    for (LONG level : {1100, 1101, 5000}) {
        EXPECT_EQ(info()->ProbeFiles(level), S_OK);
        EXPECT_EQ(fake->CallCount("get_Files"), 0u);
    }
    EXPECT_EQ(info()->ProbeFiles(1099), S_OK);
    EXPECT_EQ(fake->CallCount("get_Files"), 1u);
}

// One probe: the files as the collection lists them and what the probe gives.
struct ProbeRow {
    const char* name;
    std::function<void(FakeFiles&)> fill;
    HRESULT expected;
    std::vector<int> queried;  // the files (1-based) whose slot-12 query ran
};

// Below level 1100 the probe walks the files in order. A failed look-up is remembered, keeping the
// first one, and the walk goes on. A failing file or a null file (E_POINTER) ends the walk with
// that failure. Example from the second row: file 1 answers, file 2's look-up fails with
// DISP_E_BADINDEX, and file 3 answers. So files 1 and 3 are queried, and DISP_E_BADINDEX is
// returned rather than file 3's S_OK.
TEST_F(DesktopPlugin, ProbeFilesBelowLevel1100) {
    const HRESULT kLookup = DISP_E_BADINDEX;
    const ProbeRow rows[] = {
        {"all files answer", [](FakeFiles& f) { f.AddFile(); f.AddFile(); f.AddFile(); }, S_OK, {1, 2, 3}},
        {"an earlier failed lookup is not masked",
         [&](FakeFiles& f) { f.AddFile(); f.AddLookupFailure(kLookup); f.AddFile(); }, kLookup, {1, 3}},
        {"the first failed lookup is returned",
         [&](FakeFiles& f) { f.AddLookupFailure(kLookup); f.AddLookupFailure(E_DISTINCT); f.AddFile(); }, kLookup, {3}},
        {"a failing file ends the probe with its failure",
         [](FakeFiles& f) { f.AddFile(); f.AddFile(E_DISTINCT); f.AddFile(); }, E_DISTINCT, {1, 2}},
        {"a null file", [](FakeFiles& f) { f.AddFile(); f.AddNullFile(); f.AddFile(); }, E_POINTER, {1}},
        {"no files", [](FakeFiles&) {}, S_OK, {}},
        {"a count below 1 gives the count's result",
         [](FakeFiles& f) { f.AddFile(); f.overrideCount = true; f.count = -1; f.countResult = S_FALSE; }, S_FALSE, {}},
        {"a failing count", [](FakeFiles& f) { f.AddFile(); f.countResult = E_DISTINCT; }, E_DISTINCT, {}},
    };
    Bind();
    for (const ProbeRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto files = FakeFiles::Create();
        row.fill(*files);
        fake->files = files.p;
        // Measured while the fake's files field holds one reference, so once that is released the
        // count must drop by exactly one.
        const ULONG collectionRefs = files->RefCount();
        std::vector<ULONG> fileRefs;
        // Null entries get 0 and are skipped by the check below.
        for (auto& e : files->entries) fileRefs.push_back(e.file ? e.file->RefCount() : 0);

        EXPECT_EQ(info()->ProbeFiles(1099), row.expected);

        std::vector<int> queried;
        for (size_t i = 0; i < files->entries.size(); ++i)
            if (files->entries[i].file && files->entries[i].file->queries > 0) queried.push_back(int(i + 1));
        EXPECT_EQ(queried, row.queried);
        fake->files.Release();
        // Neither the collection nor any file keeps a reference from the probe.
        EXPECT_EQ(files->RefCount(), collectionRefs - 1);
        for (size_t i = 0; i < files->entries.size(); ++i) {
            if (files->entries[i].file) {
                EXPECT_EQ(files->entries[i].file->RefCount(), fileRefs[i]);
            }
        }
    }
}

// With no files the probe succeeds. A failing get_Files is returned even at level 0. The probe
// asks the object's own virtual get_Files, so the overridden collection's single file is queried
// once and the inner object is not asked.
TEST_F(DesktopPlugin, ProbeFilesWithoutFilesOrWithAFailingFilesProperty) {
    Bind();
    EXPECT_EQ(info()->ProbeFiles(1099), S_OK);  // the inner object has no files
    fake->SetResult("get_Files", E_DISTINCT);
    EXPECT_EQ(info()->ProbeFiles(0), E_DISTINCT);
    // The object's own get_Files is the one asked.
    auto files = FakeFiles::Create();
    files->AddFile();
    object->ownFiles = true;
    object->ownFilesValue = files.p;
    fake->ClearCalls();
    EXPECT_EQ(info()->ProbeFiles(0), S_OK);
    EXPECT_EQ(fake->CallCount("get_Files"), 0u);
    EXPECT_EQ(files->entries[0].file->queries.load(), 1);
}

// ---------------------------------------------------------------------------------------------
// Resource strings, the plug-in interfaces' defaults, error-info support

TEST_F(DesktopPlugin, GetResourceStringUsesTheObjectsOwnLocale) {
    // GetResourceString loads the string in the locale given by the object's own virtual
    // get_Locale. expected is the text for locale 0, which a failing override must also produce.
    // With the override off, the base asks the inner object, once.
    Bind();
    const std::u16string expected = MorLib400::SResManager::LoadStringW(42505, 0).str();
    ASSERT_FALSE(expected.empty());
    object->ownLocale = true;
    object->ownLocaleResult = E_DISTINCT;  // a failing locale is read as 0
    CComBSTR text;
    EXPECT_EQ(plugin()->GetResourceString(42505, &text), S_OK);
    EXPECT_EQ(text.str(), expected);
    EXPECT_EQ(fake->CallCount("get_Locale"), 0u);

    object->ownLocale = false;
    text.Empty();
    EXPECT_EQ(plugin()->GetResourceString(42505, &text), S_OK);
    EXPECT_EQ(fake->CallCount("get_Locale"), 1u);
    EXPECT_EQ(text.str(), expected);
}

// A failed BSTR allocation gives E_OUTOFMEMORY and a null out, overwriting the sentinel, both from
// GetResourceString and from StringToBSTR. The form of StringToBSTR without an out pointer returns
// null.
TEST_F(DesktopPlugin, FailedTextAllocationIsOutOfMemory) {
    Bind();
    BSTR text = reinterpret_cast<BSTR>(0x1);
    FailBstrAllocationAfter(0);
    EXPECT_EQ(plugin()->GetResourceString(42505, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);

    FailBstrAllocationAfter(0);
    EXPECT_EQ(StringToBSTR(MorLib400::SWCharString(u"abc"), &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
    FailBstrAllocationAfter(0);
    EXPECT_EQ(StringToBSTR(MorLib400::SWCharString(u"abc")), nullptr);

    ASSERT_EQ(StringToBSTR(MorLib400::SWCharString(u""), &text), S_OK);
    ASSERT_NE(text, nullptr);  // an empty text is a real, empty BSTR
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);
}

// With nothing overridden, the base's hooks succeed and write neutral values, 0 or VARIANT_FALSE,
// into their outs. InfoHook7, GetPatterns and get_LocalizedName return E_NOTIMPL.
TEST_F(DesktopPlugin, PluginInterfaceDefaults) {
    ISDesktopPluginEx* p = plugin();
    auto* pluginInfo = static_cast<ISDesktopPluginInfo*>(object);
    EXPECT_EQ(p->PrepareForCommit(1), S_OK);
    EXPECT_EQ(p->PluginHook6(1), S_OK);
    // Starts at 5, so the default hook has to write 0 for the check to pass.
    LONG value = 5;
    EXPECT_EQ(p->PluginHook7(1, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(p->PluginHook9(1, 2), S_OK);
    EXPECT_EQ(p->PluginHook10(), S_OK);
    EXPECT_EQ(p->PluginHook11(1), S_OK);
    EXPECT_EQ(p->PluginHook12(), S_OK);
    EXPECT_EQ(p->PluginHook13(), S_OK);
    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(p->PluginHook14(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(pluginInfo->InfoHook7(1), E_NOTIMPL);
    b = VARIANT_TRUE;
    EXPECT_EQ(pluginInfo->InfoHook8(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    CComPtr<IUnknown> patterns;
    EXPECT_EQ(pluginInfo->GetPatterns(&patterns), E_NOTIMPL);
    CComBSTR name;
    EXPECT_EQ(pluginInfo->get_LocalizedName(&name), E_NOTIMPL);

    // The flag is set only by exactly VARIANT_TRUE.
    const std::pair<VARIANT_BOOL, VARIANT_BOOL> flags[] = {
        {VARIANT_TRUE, VARIANT_TRUE}, {VARIANT_BOOL(1), VARIANT_FALSE}, {VARIANT_FALSE, VARIANT_FALSE}};
    // The flag is stored as VARIANT_TRUE only for exactly VARIANT_TRUE, so VARIANT_BOOL(1) reads
    // back as VARIANT_FALSE. b starts at 7 each time, so the getter must write it.
    for (auto [set, got] : flags) {
        EXPECT_EQ(p->SetPluginFlag(set), S_OK);
        b = 7;
        EXPECT_EQ(p->GetPluginFlag(&b), S_OK);
        EXPECT_EQ(b, got) << "set " << set;
    }
}

// The base's own interface IDs, IID_ISSecurityInfo among them, get S_OK without the inner object.
// Any other ID gets S_FALSE unless an inner object is bound and itself supports ISupportErrorInfo,
// and then the inner object's answer is returned.
TEST_F(DesktopPlugin, InterfaceSupportsErrorInfo) {
    ISupportErrorInfo* support = static_cast<ISupportErrorInfo*>(object);
    for (const IID* iid : {&IID_ISInfoObject, &IID_ISDesktopPlugin, &IID_ISDesktopPluginEx, &IID_ISSecurityInfo})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestPlugin), S_FALSE);  // nothing bound
    Bind();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestPlugin), S_FALSE);  // inner cannot tell
    fake->supportsErrorInfo = true;
    fake->errorInfoAnswer = S_OK;
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestPlugin), S_OK);
    auto calls = fake->Calls("InterfaceSupportsErrorInfo");
    ASSERT_EQ(calls.size(), 1u);
    // The inner object is asked with exactly the ID the caller gave.
    EXPECT_EQ(calls[0].args, std::vector<std::u16string>{GuidToText(IID_ITestPlugin)});
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISDesktopPlugin), S_OK);
    EXPECT_EQ(fake->CallCount("InterfaceSupportsErrorInfo"), 1u);  // own IDs never reach the inner object
}

// ---------------------------------------------------------------------------------------------
// COM identity

TEST_F(DesktopPlugin, IMarshalIsTheFreeThreadedMarshalerNeverTheInnerObjects) {
    // The fake is made to answer IID_IMarshal, yet the plug-in's IMarshal reports the in-process
    // free-threaded unmarshal class. The marshaler's IUnknown is also the plug-in's own, so COM
    // identity holds through the aggregate.
    fake->AnswerInterface(IID_IMarshal);
    Bind();
    CComPtr<IMarshal> marshal;
    ASSERT_EQ(holder->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    CLSID unmarshalClass{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_ISInfoObject, nullptr, 0, nullptr, 0, &unmarshalClass), S_OK);
    EXPECT_EQ(unmarshalClass, CLSID_InProcFreeMarshaler);
    CComPtr<IUnknown> identity, fromMarshal;
    holder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromMarshal));
    EXPECT_EQ(identity.p, fromMarshal.p);
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(static_cast<ISDesktopPlugin*>(object)));
}

TEST_F(DesktopPlugin, OtherInterfacesFallThroughToTheInnerObject) {
    void* p = reinterpret_cast<void*>(0x1);
    // The sentinel shows that a failing QueryInterface nulls its out.
    EXPECT_EQ(holder->QueryInterface(IID_ITestExtra, &p), E_NOINTERFACE);  // nothing bound
    EXPECT_EQ(p, nullptr);
    Bind();
    EXPECT_EQ(holder->QueryInterface(IID_ITestExtra, &p), E_NOINTERFACE);  // the inner one lacks it too
    fake->AnswerInterface(IID_ITestExtra);
    ASSERT_EQ(holder->QueryInterface(IID_ITestExtra, &p), S_OK);
    // The pointer handed out belongs to the fake and carries one reference, which is released
    // next.
    EXPECT_EQ(p, static_cast<void*>(static_cast<ISInfoObject*>(fake.p)));
    static_cast<IUnknown*>(p)->Release();
    // The plug-in's own interfaces are its own.
    CComPtr<ISInfoObject> own;
    // The plug-in's own interfaces come from the earlier map entries, never from the fall-through.
    ASSERT_EQ(holder->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&own)), S_OK);
    EXPECT_EQ(own.p, info());
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(holder->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(dispatch.p, static_cast<IDispatch*>(static_cast<ITestPlugin*>(object)));
    CComPtr<ISDesktopPluginInfo> pluginInfo;
    EXPECT_EQ(holder->QueryInterface(IID_ISDesktopPluginInfo, reinterpret_cast<void**>(&pluginInfo)), S_OK);
}

// ---------------------------------------------------------------------------------------------
// Late binding of ISInfoObject from the repository's type library

TEST_F(DesktopPlugin, InfoObjectLateBinding) {
    // ISInfoObject's IDispatch resolves names from the repository's type library: Title is 4, ID
    // 2, Description 5, Locale 7 and Properties 0. Invoke on 4 then reads and writes the title
    // through the forwarders.
    fake->title = u"Late";
    Bind();
    IDispatch* dispatch = info();  // ISInfoObject's own IDispatch
    const std::pair<const char16_t*, DISPID> names[] = {
        {u"Title", 4}, {u"ID", 2}, {u"Description", 5}, {u"Locale", 7}, {u"Properties", 0}};
    for (auto [name, expected] : names) {
        LPOLESTR n = const_cast<LPOLESTR>(name);
        DISPID id = -1;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
        EXPECT_EQ(id, expected);
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant result;
    ASSERT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"Late");

    CComVariant newTitle(u"Set late");
    DISPID put = DISPID_PROPERTYPUT;
    // A property put passes its one argument named DISPID_PROPERTYPUT, as IDispatch requires for
    // puts.
    DISPPARAMS putParams{&newTitle, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fake->title, u"Set late");

    // ISDesktopPluginInfo has its own IDispatch, which resolves that interface's names.
    IDispatch* infoDispatch = static_cast<ISDesktopPluginInfo*>(object);
    LPOLESTR n = const_cast<LPOLESTR>(u"LocalizedName");
    DISPID id = -1;
    EXPECT_EQ(infoDispatch->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST_F(DesktopPlugin, IconPictureIsASixteenPixelIconPictureThatOwnsItsIcon) {
    // Icon 201 becomes a PICTYPE_ICON picture 16 pixels square, holding a new 16-by-16 icon
    // handle. The picture owns the icon, so the live-icon count rises by one and falls back when
    // the last reference goes.
    const long iconsBefore = LiveIconCount();
    CComVariant picture;
    ASSERT_EQ(object->LoadIconPicture(201, &picture), S_OK);
    ASSERT_EQ(picture.vt, VT_DISPATCH);
    ASSERT_NE(picture.pdispVal, nullptr);
    EXPECT_EQ(LiveIconCount(), iconsBefore + 1);

    CComQIPtr<IPicture> native(picture.pdispVal);
    ASSERT_TRUE(native);
    SHORT type = 0;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    OLE_HANDLE handle = 0;
    EXPECT_EQ(native->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_ICON);
    native->get_Width(&width);
    native->get_Height(&height);
    EXPECT_EQ(width, 423);  // 16 pixels in 0.01 mm
    EXPECT_EQ(height, 423);
    native->get_Handle(&handle);
    auto* icon = reinterpret_cast<HICON>(handle);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 16);
    EXPECT_EQ(icon->height, 16);
    // 4 bits per pixel give 2^4 = 16 colours.
    EXPECT_EQ(icon->bitCount, 4);  // 16 colours
    CComQIPtr<IPictureDisp> disp(picture.pdispVal);
    EXPECT_TRUE(disp);

    native.Release();
    disp.Release();
    picture.Clear();  // the last reference destroys the icon with the picture
    EXPECT_EQ(LiveIconCount(), iconsBefore);
}

// A missing icon asserts but still succeeds, giving an empty picture whose handle is 0.
TEST_F(DesktopPlugin, IconPictureWithoutIconIsAnEmptyPicture) {
    MorLib400::EnableAssertions("BaseInfoObject", true);
    CComVariant picture;
    ASSERT_EQ(object->LoadIconPicture(999, &picture), S_OK);
    EXPECT_EQ(AssertionConditions(), std::vector<std::string>{"pict.icon.hicon != NULL"});
    ASSERT_EQ(picture.vt, VT_DISPATCH);
    CComQIPtr<IPicture> native(picture.pdispVal);
    ASSERT_TRUE(native);
    OLE_HANDLE handle = 1;
    native->get_Handle(&handle);
    EXPECT_EQ(handle, 0u);
}

// When the picture cannot be created, that failure is returned after an assertion. The icon loaded
// for it is destroyed, no picture stays alive, and the caller's variant keeps its old value. A
// null out gives E_POINTER.
TEST_F(DesktopPlugin, IconPictureThatCannotBeMadeFailsAndFreesTheIcon) {
    MorLib400::EnableAssertions("BaseInfoObject", true);
    const long iconsBefore = LiveIconCount();
    const long picturesBefore = LivePictureCount();
    CComVariant picture(LONG(5));
    OleCreatePictureFailNext(E_OUTOFMEMORY);
    EXPECT_EQ(object->LoadIconPicture(201, &picture), E_OUTOFMEMORY);
    EXPECT_EQ(AssertionConditions(), std::vector<std::string>{"hr == S_OK"});
    EXPECT_EQ(picture.vt, VT_I4);  // untouched
    EXPECT_EQ(picture.lVal, 5);
    EXPECT_EQ(LiveIconCount(), iconsBefore);
    EXPECT_EQ(LivePictureCount(), picturesBefore);
    EXPECT_EQ(object->LoadIconPicture(201, nullptr), E_POINTER);
}

// First checks that the resource itself starts with the GIF89a signature. LoadGIFResource then
// clears the caller's variant, freeing its BSTR, and returns a one-dimensional byte SAFEARRAY with
// bounds 0 to size-1 holding the resource's bytes.
TEST_F(DesktopPlugin, GifResourceIsAByteArrayOfTheResource) {
    const std::vector<unsigned char> gif = ModuleResourceBytes(u"GIF", 202);
    ASSERT_GE(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");

    CComVariant picture(u"replaced");
    const long bstrsBefore = LiveBstrCount();
    ASSERT_EQ(object->LoadGIFResource(202, &picture), S_OK);
    EXPECT_EQ(LiveBstrCount(), bstrsBefore - 1);  // the old value was cleared
    ASSERT_EQ(picture.vt, VT_ARRAY | VT_UI1);
    // 0x2011 is VT_ARRAY (0x2000) combined with VT_UI1 (0x11).
    EXPECT_EQ(picture.vt, 0x2011);
    EXPECT_EQ(SafeArrayGetDim(picture.parray), 1u);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(picture.parray, 1, &lower);
    SafeArrayGetUBound(picture.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, LONG(gif.size()) - 1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(picture.parray, &data), S_OK);
    EXPECT_EQ(std::memcmp(data, gif.data(), gif.size()), 0);
    SafeArrayUnaccessData(picture.parray);
}

// A resource that is not a GIF, or that does not exist, gives E_FAIL. Every failure here,
// including a null out with E_POINTER, leaves the caller's variant as it was.
TEST_F(DesktopPlugin, GifResourceFailuresLeaveTheOutUnchanged) {
    CComVariant picture(LONG(5));
    EXPECT_EQ(object->LoadGIFResource(201, &picture), E_FAIL);  // 201 is an icon, not a GIF
    EXPECT_EQ(object->LoadGIFResource(999, &picture), E_FAIL);
    // An array whose data cannot be reached is a failure, not a picture of zeros.
    SafeArrayFailNextAccess(E_UNEXPECTED);
    EXPECT_EQ(object->LoadGIFResource(202, &picture), E_UNEXPECTED);
    EXPECT_EQ(picture.vt, VT_I4);
    EXPECT_EQ(picture.lVal, 5);
    EXPECT_EQ(object->LoadGIFResource(202, nullptr), E_POINTER);
}

// 22 bytes are the 6-byte icon-file header plus one 16-byte directory entry, the least the checks
// below read. Resource 202, the GIF, does not load as an icon.
TEST_F(DesktopPlugin, IconResourceIsASixteenColourIcon) {
    const std::vector<unsigned char> ico = ModuleResourceBytes(u"ICON", 201);
    ASSERT_GE(ico.size(), 22u);
    EXPECT_EQ(ico[2], 1);   // an icon file
    EXPECT_EQ(ico[4], 1);   // with one image
    EXPECT_EQ(ico[6], 16);  // 16 by 16
    EXPECT_EQ(ico[7], 16);
    EXPECT_EQ(ico[8], 16);  // 16 colours
    HANDLE icon = LoadImageW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(201), IMAGE_ICON, 16, 16,
                             LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(icon)));
    EXPECT_EQ(LoadImageW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(202), IMAGE_ICON, 16, 16, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The per-thread interface record

TEST_F(DesktopPlugin, LastInterfaceIsKeptPerThread) {
    // The record starts empty, so GetLastInterface fails with E_NOINTERFACE, asserts, and leaves
    // the name alone. SetLastInterface returns 0, and the last name set wins.
    MorLib400::EnableAssertions("extbaseinfoobject", true);
    MorLib400::SWCharString name(u"unchanged");
    EXPECT_EQ(object->GetLastInterface(name), E_NOINTERFACE);
    EXPECT_EQ(name, MorLib400::SWCharString(u"unchanged"));
    auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "false");
    EXPECT_EQ(reports[0].detail, "::GetLastInterface: Should always find the interface name");

    EXPECT_EQ(object->SetLastInterface(MorLib400::SWCharString(u"ISInfoObject")), 0);
    EXPECT_EQ(object->SetLastInterface(MorLib400::SWCharString(u"ISCalendar")), 0);
    EXPECT_EQ(object->GetLastInterface(name), S_OK);
    EXPECT_EQ(name, MorLib400::SWCharString(u"ISCalendar"));

    HRESULT other = S_OK;
    // A thread that never set a name sees its own empty record, not this thread's.
    std::thread([&] {
        MorLib400::SWCharString otherName;
        other = object->GetLastInterface(otherName);
    }).join();
    EXPECT_EQ(other, E_NOINTERFACE);
}

}  // namespace
