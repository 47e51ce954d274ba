// The Calendar object: creation and COM identity, Initialize, its actions, pictures and other
// answers to the InfoObject interface, the not-initialised errors, the days collection (also
// on first use from several threads) and late binding of ISCalendar and ISCalendarBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "calendarids.h"
#include "com/bstr.h"
#include "fake_infoobject.h"
#include "module_resources.h"
#include "module.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "ole/olepicture.h"
#include "repository/propbag/memorypropbag.h"
#include "uvohelper/propnames.h"
#include "uvohelper/reportdornicerror.h"
#include "win32/resources.h"

// An interface that only the inner object answers.
struct ITestInnerOnly : IUnknown {};
// Gives the otherwise empty test interface an IID, so a QueryInterface for it can reach the fake
// inner object, which answers it only after AnswerInterface has been called for it.
COM_INTERFACE_IID(ITestInnerOnly, 0x6C0FFEE1, 0x1234, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

namespace {
using repository::PropBagOp;
using CalendarObject = CComObject<CCalendar>;

// Tests set this code on the fake, so a result equal to it proves the Calendar passed on the inner
// object's own failure, for example the forwarded DoAction or a failing get_Actions, rather than
// making a failure up.
constexpr HRESULT E_DISTINCT = (HRESULT)0x8004ABCD;  // a failure no code path makes up by itself

// The length comes from SysStringLen, so embedded nulls are kept; a null BSTR turns into an empty
// string, so a null result and an empty one compare equal here.
std::u16string Str(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

using testsupport::AssertionConditions;

// The Calendar's trace lines, as "IN CCalendar::get_Days" / "OUT CCalendar::get_Days".
std::vector<std::string> CalendarTraceLines() {
    // TakeTraceRecords hands out the records and drops them, so each call sees only the lines
    // traced since the previous take; that is why each row of a test can check its own lines.
    std::vector<std::string> out;
    for (const auto& r : MorLib400::TakeTraceRecords()) {
        const std::string text = MorLib400::SWCharString(r.text).ToUtf8();
        const size_t method = text.find("CCalendar::");
        // Records of other classes have no "CCalendar::" and are skipped.
        if (method == std::string::npos) continue;
        // The direction word is the text before the first colon, and the method name runs from
        // "CCalendar::" to the next ']'; if no ']' follows, find gives npos and substr takes the
        // rest of the text.
        out.push_back(text.substr(0, text.find(':')) + " " + text.substr(method, text.find(']', method) - method));
    }
    return out;
}

using Outer = testsupport::AggregatingOuter;

// Each test starts with a fresh Calendar that is not yet initialised and a fresh FakeInfoObject;
// Bind makes the fake the inner object.
class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears observations that earlier code may have left, so the reports and assertion
        // conditions a test reads come only from its own calls.
        Quiet();
        ASSERT_EQ(CalendarObject::CreateInstance(&object), S_OK);
        // The only counted reference to the new object; object itself is a raw pointer that stays
        // valid only while holder holds it.
        holder = static_cast<ISCalendar*>(object);
        fake = FakeInfoObject::Create();
    }
    void TearDown() override {
        holder.Release();
        fake.Release();
        // Drops the failures injected through FailPropBagOperation, so none of them reaches the
        // next test or the next case of a loop that calls TearDown and SetUp again.
        repository::ClearPropBagFailures();
        Quiet();
    }
    static void Quiet() { testsupport::ResetObservations(); }
    // Turns on every assertion and the ComCalendar trace, so that AssertionConditions and
    // CalendarTraceLines have records to read; tests that check those call this first.
    static void Watch() {
        MorLib400::EnableAssertions("*", true);
        MorLib400::EnableTracing("ComCalendar", 3);
    }
    // Casts without AddRef, so the pointer needs no Release and lives as long as holder.
    ISCalendar* calendar() { return static_cast<ISCalendar*>(object); }
    ISDesktopPluginEx* plugin() { return static_cast<ISDesktopPluginEx*>(object); }
    // isNew defaults to false, so a bound Calendar puts no folder or system flag (see the
    // Initialize cases).
    void Bind(VARIANT_BOOL isNew = VARIANT_FALSE) {
        ASSERT_EQ(plugin()->Initialize(fake, isNew), S_OK);
        // Forgets the calls Initialize made, so the counts a test reads start from the binding.
        fake->ClearCalls();
    }
    CComPtr<ISBusinessCalendarDays> Days() {
        CComPtr<ISBusinessCalendarDays> days;
        // EXPECT rather than ASSERT: on failure the test goes on with a null collection.
        EXPECT_EQ(calendar()->get_Days(&days), S_OK);
        return days;
    }
    // The days property of the inner object, or null.
    CComPtr<IPropBagProperty> DaysProperty() {
        CComPtr<IPropBagProperty> property;
        // Reads the fake's bag directly, not through the Calendar; the result of get_Item is
        // ignored, so a missing property leaves the pointer null.
        fake->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property);
        return property;
    }

    CalendarObject* object = nullptr;
    CComPtr<ISCalendar> holder;  // keeps the object alive
    CComPtr<FakeInfoObject> fake;
};

// ---------------------------------------------------------------------------------------------
// Creation and COM identity

TEST_F(CalendarTest, ClassFactoryMakesStandAloneAndAggregatedCalendars) {
    CComPtr<IClassFactory> factory;
    // The class object comes straight from the module, as a client creating a Calendar by CLSID
    // would get it.
    ASSERT_EQ(_Module.GetClassObject(CLSID_Calendar, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

    CComPtr<ISCalendar> alone;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISCalendar, reinterpret_cast<void**>(&alone)), S_OK);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(alone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    CComPtr<ISDesktopPlugin> desktopPlugin;
    ASSERT_EQ(alone->QueryInterface(IID_ISDesktopPlugin, reinterpret_cast<void**>(&desktopPlugin)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(desktopPlugin.p), identity.p);  // IUnknown is the first entry

    Outer outer;
    // COM lets an aggregated object be asked only for IID_IUnknown, and outer.inner receives the
    // non-delegating unknown the outer object keeps.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ISCalendar* aggregated = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&aggregated)), S_OK);
    IUnknown* back = nullptr;
    // Asked through an interface of the aggregated Calendar, IUnknown must be the outer object, or
    // COM identity would split in two.
    ASSERT_EQ(aggregated->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, static_cast<IUnknown*>(&outer));
    back->Release();
    // The free-threaded marshaler was made on the controlling (outer) unknown.
    IMarshal* marshal = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    IUnknown* fromMarshal = nullptr;
    // The marshaler must delegate too: its IUnknown is the outer object.
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromMarshal));
    EXPECT_EQ(fromMarshal, static_cast<IUnknown*>(&outer));
    fromMarshal->Release();
    marshal->Release();
    // The aggregated Calendar works: Initialize and Days through the outer object.
    CComPtr<ISDesktopPluginEx> aggregatedPlugin;
    ASSERT_EQ(outer.QueryInterface(IID_ISDesktopPluginEx, reinterpret_cast<void**>(&aggregatedPlugin)), S_OK);
    // Initialize and get_Days reach the Calendar only through the outer object, so they show that
    // aggregation forwards its calls.
    ASSERT_EQ(aggregatedPlugin->Initialize(fake, VARIANT_FALSE), S_OK);
    CComPtr<ISBusinessCalendarDays> days;
    EXPECT_EQ(aggregated->get_Days(&days), S_OK);
    days.Release();
    aggregatedPlugin.Release();
    aggregated->Release();
    // All handed-out pointers were released first, so the one reference outer.inner holds is the
    // last, and its Release must reach 0 and destroy the Calendar.
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(CalendarTest, ComMapAnswersItsInterfacesInOrder) {
    struct Row {
        const IID* iid;
        void* expected;
    };
    // Each row names the base sub-object QueryInterface must return: IDispatch comes from
    // ISCalendar and IUnknown from ISDesktopPlugin.
    const Row rows[] = {
        {&IID_ISDesktopPlugin, static_cast<ISDesktopPlugin*>(object)},
        {&IID_ISDesktopPluginInfo, static_cast<ISDesktopPluginInfo*>(object)},
        {&IID_ISCalendarBase, static_cast<ISCalendarBase*>(object)},
        {&IID_ISCalendar, static_cast<ISCalendar*>(object)},
        {&IID_ISDesktopPluginEx, static_cast<ISDesktopPluginEx*>(object)},
        {&IID_ISInfoObject, static_cast<ISInfoObject*>(object)},
        {&IID_IDispatch, static_cast<IDispatch*>(static_cast<ISCalendar*>(object))},
        {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(object)},
        {&IID_IUnknown, static_cast<IUnknown*>(static_cast<ISDesktopPlugin*>(object))},
    };
    for (const Row& row : rows) {
        void* p = nullptr;
        ASSERT_EQ(holder->QueryInterface(*row.iid, &p), S_OK) << GuidToText(*row.iid).size();
        // The exact pointer is compared, not just success, so every interface maps to the expected
        // sub-object.
        EXPECT_EQ(p, row.expected);
        // QueryInterface added a reference; without this Release the Calendar would outlive the
        // test.
        static_cast<IUnknown*>(p)->Release();
    }
}

// Every interface outside the Calendar's own map goes to the inner object as it is asked: before
// there is one, nobody has it; then the inner object's answer is the answer, its own interface or
// E_NOINTERFACE. Among them the interface of the Calendar's former in-process span of months,
// which the Calendar no longer answers itself, and the collections' interfaces, which are not the
// Calendar's.
TEST_F(CalendarTest, InterfacesOutsideTheMapAreTheInnerObjects) {
    // An IID the Calendar's own map does not list; the cases below only need it to be one the
    // inner object may or may not answer.
    static constexpr IID kFormerSpanInterface = {
        0x3E0B6C52, 0x9A41, 0x4F7D, {0x8C, 0x25, 0x61, 0xD4, 0x0E, 0x93, 0xB7, 0x1A}};
    struct Case {
        const char* what;
        const IID* iid;
        bool innerAnswers;
    };
    const Case cases[] = {
        {"an interface only the inner object has", &IID_ITestInnerOnly, true},
        {"the former span interface, which the inner object has", &kFormerSpanInterface, true},
        {"the former span interface, which nobody has", &kFormerSpanInterface, false},
        {"the GroupIDs collection's", &IID_ISGroupIDs, false},
        {"the days collection's", &IID_ISBusinessCalendarDays, false},
        {"a property bag's", &IID_IPropBag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown and SetUp give each case a new Calendar and a new fake, so an interface the
        // fake was told to answer in one case is not answered in the next.
        TearDown();
        SetUp();
        // The fake is told to answer before the Calendar is bound, so the query just below shows
        // that an unbound Calendar has no inner object to ask.
        if (c.innerAnswers) fake->AnswerInterface(*c.iid);
        void* p = nullptr;
        EXPECT_EQ(holder->QueryInterface(*c.iid, &p), E_NOINTERFACE);  // no inner object yet
        // COM requires the out-pointer to be null whenever QueryInterface fails.
        EXPECT_EQ(p, nullptr);
        Bind();
        if (!c.innerAnswers) {
            EXPECT_EQ(holder->QueryInterface(*c.iid, &p), E_NOINTERFACE);
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_EQ(holder->QueryInterface(*c.iid, &p), S_OK);
        // The pointer is the fake's own, so the Calendar passes on the inner object's answer as it
        // is, without wrapping it.
        EXPECT_EQ(p, static_cast<void*>(static_cast<ISInfoObject*>(fake.p)));
        // The interface belongs to the inner object: it does not lead back to the Calendar.
        void* calendarAgain = nullptr;
        EXPECT_EQ(static_cast<IUnknown*>(p)->QueryInterface(IID_ISCalendar, &calendarAgain), E_NOINTERFACE);
        static_cast<IUnknown*>(p)->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// Initialize

struct InitializeCase {
    // The value handed to Initialize.
    VARIANT_BOOL isNew;
    // Whether that value must be taken as a new calendar.
    bool newCalendar;
};

class CalendarInitialize : public CalendarTest, public ::testing::WithParamInterface<InitializeCase> {};

TEST_P(CalendarInitialize, PutsFolderAndSystemFlagOnlyForANewCalendar) {
    const InitializeCase c = GetParam();
    ASSERT_EQ(plugin()->Initialize(fake, c.isNew), S_OK);
    const auto puts = fake->Calls("put_Property");
    CComPtr<IPropBagProperty> newMark;
    // A new calendar must leave the new-object mark in the inner object's bag; an existing one
    // must not.
    const bool marked = SUCCEEDED(fake->properties->get_Item(CComVariant(WP_QO_NEWOBJECT_W), &newMark));
    if (c.newCalendar) {
        ASSERT_EQ(puts.size(), 2u);
        // The fake records each argument as text, with the type of a VARIANT written before its
        // value.
        EXPECT_EQ(puts[0].args, (std::vector<std::u16string>{u"QO_PARENTID", u"I4:22"}));
        EXPECT_EQ(puts[1].args, (std::vector<std::u16string>{u"QO_SYSTEM_OBJECT", u"BOOL:true"}));
        EXPECT_TRUE(marked);
    } else {
        EXPECT_TRUE(puts.empty());
        EXPECT_FALSE(marked);
    }
    // The object locale came from the inner object.
    EXPECT_EQ(object->GetObjectLocale(), fake->locale);
}

// VARIANT_TRUE is -1; the case with 1, which is neither true value nor 0, expects no puts, so
// Initialize must compare with VARIANT_TRUE exactly rather than take any nonzero value as new.
INSTANTIATE_TEST_SUITE_P(NewAndExisting, CalendarInitialize,
                         ::testing::Values(InitializeCase{VARIANT_TRUE, true}, InitializeCase{VARIANT_FALSE, false},
                                           InitializeCase{VARIANT_BOOL(1), false}));

TEST_F(CalendarTest, InitializeGoesOnWhenAPropertyCannotBePut) {
    Watch();
    // Every put_Property of the fake now fails.
    fake->SetResult("put_Property", E_DISTINCT);
    // Initialize still succeeds: a failed put is only asserted, and each of the two asserted
    // conditions below is the call's text.
    EXPECT_EQ(plugin()->Initialize(fake, VARIANT_TRUE), S_OK);
    EXPECT_EQ(fake->CallCount("put_Property"), 2u);  // the second is still tried
    EXPECT_EQ(AssertionConditions(),
              (std::vector<std::string>{"SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_QO_PARENTID_W),"
                                        "CComVariant((long)SEC_ID_CALENDAR_FOLDER)))",
                                        "SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_QO_SYSTEM_OBJECT_W),"
                                        "CComVariant(true)))"}));
}

TEST_F(CalendarTest, InitializeWithoutInnerObjectFailsAndPutsNothing) {
    // No inner object is given, so the count below being 0 shows only that Initialize stops before
    // any put.
    EXPECT_EQ(plugin()->Initialize(nullptr, VARIANT_TRUE), E_POINTER);
    EXPECT_EQ(fake->CallCount("put_Property"), 0u);
    CComPtr<ISBusinessCalendarDays> days;
    // A failed Initialize leaves the Calendar unbound.
    EXPECT_EQ(calendar()->get_Days(&days), E_FAIL);  // still not initialised
}

// ---------------------------------------------------------------------------------------------
// Actions

TEST_F(CalendarTest, ActionsAreTheInnerCollectionWithTheFiveCalendarActionsAddedOnce) {
    Bind();
    CComPtr<IActionCollection> first, second;
    ASSERT_EQ(calendar()->get_Actions(&first), S_OK);
    // The Calendar hands out the inner object's collection itself, not a wrapper.
    EXPECT_EQ(first.p, static_cast<IActionCollection*>(fake->actionCollection.p));
    ASSERT_EQ(static_cast<ISInfoObject*>(object)->get_Actions(&second), S_OK);
    EXPECT_EQ(second.p, first.p);

    const auto calls = fake->actionCollection->Calls();
    // One hook call and five adds in total across both calls: the second call adds nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"ActionsHook", "Add", "Add", "Add", "Add", "Add"}));
    // The inner collection is asked for once and kept; the second call answers from what was kept.
    EXPECT_EQ(fake->CallCount("get_Actions"), 1u);
    struct Expected {
        LONG id;
        const char16_t* name;
    };
    // The five ids and their names in the order they are added; each row must also carry flags 12
    // and reserved 0.
    const Expected expected[] = {{-1, u"Calendar action 1"},
                                 {-3, u"Calendar action 3"},
                                 {-4, u"Calendar action 4"},
                                 {-5, u"Calendar action 5"},
                                 {-10003, u"Calendar action 10003"}};
    const auto rows = fake->actionCollection->Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].flags, 12);
        EXPECT_EQ(rows[i].reserved, 0);
    }
}

TEST_F(CalendarTest, ActionsFailuresOfTheInnerCollection) {
    Bind();
    // The inner object's Actions fails: nothing kept, the next call tries again.
    fake->SetResult("get_Actions", E_DISTINCT);
    CComPtr<IActionCollection> actions;
    EXPECT_EQ(calendar()->get_Actions(&actions), E_DISTINCT);
    EXPECT_EQ(actions.p, nullptr);
    fake->SetResult("get_Actions", S_OK);

    // A success without a collection is no collection to add the rows to.
    CComPtr<IActionCollection> saved = fake->actions;
    fake->actions.Release();
    EXPECT_EQ(calendar()->get_Actions(&actions), E_POINTER);
    EXPECT_EQ(actions.p, nullptr);
    fake->actions = saved;

    // The third row fails: the two before it stay, and the collection is kept as it is.
    fake->actionCollection->failingAdd = 3;
    fake->actionCollection->addFailure = E_DISTINCT;
    EXPECT_EQ(calendar()->get_Actions(&actions), E_DISTINCT);
    EXPECT_EQ(actions.p, nullptr);
    EXPECT_EQ(fake->actionCollection->Rows().size(), 2u);
    ASSERT_EQ(calendar()->get_Actions(&actions), S_OK);
    EXPECT_EQ(actions.p, saved.p);
    EXPECT_EQ(fake->actionCollection->Rows().size(), 2u);
    // One hook call and three adds (two kept, one failed) from the failing call; the following
    // call adds none, so rows left short by a failure are not filled again.
    EXPECT_EQ(fake->actionCollection->Calls().size(), 4u);  // hook and three adds, no more
    // None of these failures makes an error report.
    EXPECT_TRUE(TakeErrorReports().empty());

    // A null out-pointer is a plain E_POINTER.
    EXPECT_EQ(calendar()->get_Actions(nullptr), E_POINTER);
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(CalendarTest, TheActionsHookFailingStopsTheRows) {
    Bind();
    // The hook comes before any row, so its failure returns its own code and no row is added.
    fake->actionCollection->hookResult = E_DISTINCT;
    CComPtr<IActionCollection> actions;
    EXPECT_EQ(calendar()->get_Actions(&actions), E_DISTINCT);
    EXPECT_TRUE(fake->actionCollection->Rows().empty());
}

TEST_F(CalendarTest, ActionsAreAddedOnceWhenManyThreadsAskFirst) {
    Bind();
    constexpr int kThreads = 12;
    // Every thread waits on this flag, so all twelve first calls start as nearly together as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<IActionCollection*> got(kThreads, nullptr);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            // The result is ignored; a failed call leaves its slot null, and the null then differs
            // from got[0] below.
            calendar()->get_Actions(&got[i]);
        });
    go = true;
    for (auto& t : threads) t.join();
    for (IActionCollection* p : got) {
        EXPECT_EQ(p, got[0]);
        if (p) p->Release();
    }
    EXPECT_EQ(fake->actionCollection->Rows().size(), 5u);
    // One hook call and five rows despite twelve racing first calls: the first-call work ran once.
    EXPECT_EQ(fake->actionCollection->HookCalls(), 1);
}

// ---------------------------------------------------------------------------------------------
// DoAction

struct DoActionCase {
    LONG id;
    bool forwarded;
};

class CalendarDoAction : public CalendarTest, public ::testing::WithParamInterface<DoActionCase> {};

TEST_P(CalendarDoAction, ForwardsOnlyTheCalendarsOwnActions) {
    const DoActionCase c = GetParam();
    Bind();
    // Turns on assertions so the assertion that ids outside the five raise is recorded.
    MorLib400::EnableAssertions("*", true);
    fake->SetResult("DoAction", E_DISTINCT);  // tells a forwarded call from one that was not
    // 77 and 5 are arbitrary values that the forwarded call must carry unchanged.
    const HRESULT hr = calendar()->DoAction(77, c.id, CComVariant(LONG(5)));
    const auto calls = fake->Calls("DoAction");
    if (c.forwarded) {
        EXPECT_EQ(hr, E_DISTINCT);
        ASSERT_EQ(calls.size(), 1u);
        // The fake records the arguments in order; the id in the middle is not checked here.
        EXPECT_EQ(calls[0].args[0], u"77");
        EXPECT_EQ(calls[0].args[2], u"I4:5");
        EXPECT_TRUE(AssertionConditions().empty());
    } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(calls.empty());
        // An id outside the five succeeds without reaching the inner object and raises one
        // assertion whose condition is FALSE.
        EXPECT_EQ(AssertionConditions(), std::vector<std::string>{"FALSE"});
    }
}

// The five forwarded ids are the Calendar's own actions; -2, -6, -10002, 0 and 1 sit next to them
// and are not forwarded.
INSTANTIATE_TEST_SUITE_P(
    ActionIds, CalendarDoAction,
    ::testing::Values(DoActionCase{-1, true}, DoActionCase{-3, true}, DoActionCase{-4, true},
                      DoActionCase{-5, true}, DoActionCase{-10003, true}, DoActionCase{-2, false},
                      DoActionCase{0, false}, DoActionCase{-6, false}, DoActionCase{-10002, false},
                      DoActionCase{1, false}));

// ---------------------------------------------------------------------------------------------
// Pictures

std::vector<unsigned char> ArrayBytes(const VARIANT& v) {
    void* data = nullptr;
    // Locks the array; the lock is released below before returning.
    if (SafeArrayAccessData(v.parray, &data) != S_OK) return {};
    // Start values that make the count 0 if the bound calls fail: -2 - (-1) + 1 = 0, so the copy
    // is then empty.
    LONG lower = -1, upper = -2;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                   static_cast<unsigned char*>(data) + (upper - lower + 1));
    SafeArrayUnaccessData(v.parray);
    // Only a zero-based array counts; any other lower bound gives an empty result, which then
    // fails the comparison with the resource.
    return lower == 0 ? out : std::vector<unsigned char>{};
}

enum class PictureKind { Icon, Gif, Invalid };

class CalendarPicture : public CalendarTest, public ::testing::WithParamInterface<std::pair<LONG, PictureKind>> {};

TEST_P(CalendarPicture, IconForKinds0And1GifFor2And3) {
    const auto [requested, kind] = GetParam();
    Bind();  // the inner object is never asked
    CComVariant picture;
    const HRESULT hr = calendar()->get_Picture(requested, &picture);
    switch (kind) {
    // Kinds 0 and 1 must come back as an IPicture of icon type, behind IDispatch.
    case PictureKind::Icon: {
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(picture.vt, VT_DISPATCH);
        CComPtr<IPicture> pict;
        ASSERT_EQ(picture.pdispVal->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&pict)), S_OK);
        SHORT type = 0;
        pict->get_Type(&type);
        EXPECT_EQ(type, PICTYPE_ICON);
        break;
    }
    case PictureKind::Gif: {
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(picture.vt, VT_ARRAY | VT_UI1);
        const auto bytes = ArrayBytes(picture);
        // ModuleResourceBytes gives an empty vector when the module has no such resource, so the
        // size check below also catches a missing resource.
        EXPECT_EQ(bytes, ModuleResourceBytes(u"GIF", 202));
        ASSERT_GE(bytes.size(), 6u);
        // The first six bytes are the GIF89a signature.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        break;
    }
    case PictureKind::Invalid:
        EXPECT_EQ(hr, E_INVALIDARG);
        // An invalid kind leaves the out VARIANT untouched.
        EXPECT_EQ(picture.vt, VT_EMPTY);
        break;
    }
    // No kind, valid or not, asks the inner object.
    EXPECT_EQ(fake->CallCount("get_Picture"), 0u);
    // A null out-pointer gives E_INVALIDARG for every kind, not E_POINTER.
    EXPECT_EQ(calendar()->get_Picture(requested, nullptr), E_INVALIDARG);
}

// Kinds 0 to 3 are valid; 4, 5 and -1 fall outside on both sides.
INSTANTIATE_TEST_SUITE_P(Kinds, CalendarPicture,
                         ::testing::Values(std::pair{LONG(0), PictureKind::Icon}, std::pair{LONG(1), PictureKind::Icon},
                                           std::pair{LONG(2), PictureKind::Gif}, std::pair{LONG(3), PictureKind::Gif},
                                           std::pair{LONG(4), PictureKind::Invalid},
                                           std::pair{LONG(5), PictureKind::Invalid},
                                           std::pair{LONG(-1), PictureKind::Invalid}));

// ---------------------------------------------------------------------------------------------
// Other answers to the InfoObject and plug-in interfaces

TEST_F(CalendarTest, FilesSchedulingAndProcessingAreEmpty) {
    Bind();
    // The out-pointers start as non-null garbage, so the checks below prove that each method
    // writes null.
    ISFiles* rawFiles = reinterpret_cast<ISFiles*>(1);
    EXPECT_EQ(calendar()->get_Files(&rawFiles), S_OK);
    EXPECT_EQ(rawFiles, nullptr);
    ISSchedulingInfo* scheduling = reinterpret_cast<ISSchedulingInfo*>(1);
    // Files answers S_OK with no collection; SchedulingInfo and ProcessingInfo answer S_FALSE.
    EXPECT_EQ(calendar()->get_SchedulingInfo(&scheduling), S_FALSE);
    EXPECT_EQ(scheduling, nullptr);
    ISProcessingInfo* processing = reinterpret_cast<ISProcessingInfo*>(1);
    EXPECT_EQ(calendar()->get_ProcessingInfo(&processing), S_FALSE);
    EXPECT_EQ(processing, nullptr);
    EXPECT_TRUE(fake->Calls().empty());  // none of them asks the inner object

    // Null out-pointers: Files reports, the other two do not.
    EXPECT_EQ(calendar()->get_SchedulingInfo(nullptr), E_POINTER);
    EXPECT_EQ(calendar()->get_ProcessingInfo(nullptr), E_POINTER);
    EXPECT_TRUE(TakeErrorReports().empty());
    EXPECT_EQ(calendar()->get_Files(nullptr), E_POINTER);
    // Only the get_Files call made a report, with the Calendar's CLSID and a null IID.
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    EXPECT_EQ(reports[0].messageId, 42505u);
}

TEST_F(CalendarTest, LocalizedNameIsTheKindName) {
    Bind();
    CComBSTR name;
    ASSERT_EQ(static_cast<ISDesktopPluginInfo*>(object)->get_LocalizedName(&name), S_OK);
    // The name is the kind name, not the inner object's title.
    EXPECT_EQ(Str(name), u"Calendar");
    EXPECT_EQ(static_cast<ISDesktopPluginInfo*>(object)->get_LocalizedName(nullptr), E_POINTER);
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    // Unlike the Files report, this one carries no CLSID.
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    EXPECT_EQ(reports[0].messageId, 42505u);
}

TEST_F(CalendarTest, InterfaceSupportsErrorInfo) {
    // ISupportErrorInfo is one of the Calendar's own bases, so this conversion needs no
    // QueryInterface.
    ISupportErrorInfo* support = object;
    // Its own three, with or without an inner object.
    for (const IID* own : {&IID_ISInfoObject, &IID_ISCalendar, &IID_ISDesktopPlugin})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*own), S_OK);
    // The rest without an inner object: S_FALSE.
    for (const IID* other : {&IID_ISCalendarBase, &IID_ISDesktopPluginEx, &IID_ISDesktopPluginInfo})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*other), S_FALSE);
    // With an inner object that does not answer ISupportErrorInfo: S_FALSE; one that does: its answer.
    Bind();
    // The fake does not answer ISupportErrorInfo yet, so the Calendar answers S_FALSE itself.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISCalendarBase), S_FALSE);
    fake->supportsErrorInfo = true;
    fake->errorInfoAnswer = E_DISTINCT;
    // The inner object's answer is passed on as it is.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISDesktopPluginEx), E_DISTINCT);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISCalendar), S_OK);
    // ISCalendar is answered S_OK without asking the inner object, so only the ISDesktopPluginEx
    // query reached it.
    EXPECT_EQ(fake->CallCount("InterfaceSupportsErrorInfo"), 1u);
}

TEST_F(CalendarTest, ForwardedOperationsReachTheInnerObject) {
    fake->title = u"Holidays";
    Bind();
    CComBSTR title;
    ASSERT_EQ(calendar()->get_Title(&title), S_OK);
    // The title comes from the inner object, set on the fake before binding.
    EXPECT_EQ(Str(title), u"Holidays");
    EXPECT_EQ(fake->CallCount("get_Title"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Error reporters

TEST_F(CalendarTest, CheckRangeIncludesBothBounds) {
    struct Row {
        LONG value, min, max;
        bool inRange;
    };
    // Each row gives a value, its bounds and whether it must pass: both bounds are inside, one
    // step past either is out, and the rows at INT32_MIN and INT32_MAX check the bounds at the
    // ends of the LONG range.
    const Row rows[] = {{1, 1, 31, true},   {31, 1, 31, true},         {0, 1, 31, false},
                        {32, 1, 31, false}, {-5, -10, -1, true},       {INT32_MIN, INT32_MIN, 0, true},
                        {-1, 0, 12, false}, {INT32_MAX, 0, INT32_MAX, true}};
    for (const Row& r : rows) {
        // The name given here becomes the report's only argument.
        const HRESULT hr = object->CheckRange(u"Day", r.value, r.min, r.max);
        const auto reports = TakeErrorReports();
        if (r.inRange) {
            EXPECT_EQ(hr, S_OK) << r.value;
            EXPECT_TRUE(reports.empty());
        } else {
            // Out of range gives SDK_E_INVALID_VALUE and one report with message 42203, the
            // Calendar's CLSID and IID_ISCalendar.
            EXPECT_EQ(hr, SDK_E_INVALID_VALUE) << r.value;
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].messageId, 42203u);
            EXPECT_EQ(reports[0].args, std::vector<std::u16string>{u"Day"});
            EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
            EXPECT_EQ(reports[0].iid, IID_ISCalendar);
        }
    }
    // Without an argument name the report carries no text.
    EXPECT_EQ(object->ReportError(SDK_E_NOT_FOUND, nullptr, IID_ISCalendar), SDK_E_NOT_FOUND);
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42208u);
    EXPECT_TRUE(reports[0].args.empty());
}

// ---------------------------------------------------------------------------------------------
// Not initialised

TEST_F(CalendarTest, MethodsThatNeedTheInnerObjectFailBeforeInitialize) {
    struct Row {
        const char* method;
        std::function<HRESULT()> call;
    };
    CComPtr<IActionCollection> actions;
    CComPtr<ISBusinessCalendarDays> days;
    // The three methods that need the inner object, each called before Initialize.
    const Row rows[] = {
        {"get_Actions", [&] { return calendar()->get_Actions(&actions); }},
        {"DoAction", [&] { return calendar()->DoAction(0, -1, CComVariant()); }},
        {"get_Days", [&] { return calendar()->get_Days(&days); }},
    };
    for (const Row& row : rows) {
        // Turned on again for each row, because the takes below use up the records.
        Watch();
        EXPECT_EQ(row.call(), E_FAIL) << row.method;
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u) << row.method;
        // Each of them reports message 49104 with E_FAIL, the Calendar's CLSID and IID_ISCalendar,
        // and no arguments.
        EXPECT_EQ(reports[0].messageId, 49104u);
        EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
        EXPECT_EQ(reports[0].iid, IID_ISCalendar);
        EXPECT_TRUE(reports[0].args.empty());
        EXPECT_EQ(reports[0].hr, E_FAIL);
        const auto conditions = AssertionConditions();
        // Among the conditions asserted, one must be FALSE.
        EXPECT_NE(std::find(conditions.begin(), conditions.end(), "FALSE"), conditions.end()) << row.method;
        // An opening line and no closing one.
        EXPECT_EQ(CalendarTraceLines(), std::vector<std::string>{"IN CCalendar::" + std::string(row.method)});
    }
    // The failed calls wrote nothing to their out-pointers.
    EXPECT_EQ(actions.p, nullptr);
    EXPECT_EQ(days.p, nullptr);
    // After Initialize the next call succeeds.
    Bind();
    EXPECT_EQ(calendar()->get_Days(&days), S_OK);
}

// ---------------------------------------------------------------------------------------------
// The days collection

TEST_F(CalendarTest, FirstDaysCreatesTheDaysPropertyAndLaterCallsHandOutTheSameCollection) {
    Bind();
    // Binding alone makes no days property.
    ASSERT_EQ(DaysProperty().p, nullptr);
    Watch();
    CComPtr<ISBusinessCalendarDays> first = Days();
    ASSERT_NE(first.p, nullptr);
    // A successful call traces both an opening and a closing line.
    EXPECT_EQ(CalendarTraceLines(), (std::vector<std::string>{"IN CCalendar::get_Days", "OUT CCalendar::get_Days"}));
    CComPtr<IPropBagProperty> property = DaysProperty();
    ASSERT_NE(property.p, nullptr);
    LONG flags = 0;
    ASSERT_EQ(property->get_Flags(&flags), S_OK);
    // The days property is made with this flag value.
    EXPECT_EQ(flags, 0x8000000);
    LONG count = -1;
    EXPECT_EQ(first->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    // Counts the bag calls of the second get_Days alone.
    repository::ResetPropBagCallCounts();
    const auto propertiesAsked = fake->CallCount("get_Properties");
    CComPtr<ISBusinessCalendarDays> second = Days();
    EXPECT_EQ(second.p, first.p);
    // Only the first call touches the repository (the collection reaches the days at its calls).
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::BagGetItem), 0u);
    EXPECT_EQ(fake->CallCount("get_Properties"), propertiesAsked);

    // A rule added through one is seen through the other; the first fresh group ID is 1.
    CComPtr<ISBusinessCalendarDay> day;
    // Weekday, week and group are all 0; the group that comes back is a fresh one taken from the
    // counter.
    ASSERT_EQ(first->Add(1, 1, 2008, 31, 12, 2008, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
    LONG group = 0;
    day->get_GroupID(&group);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(second->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(CalendarTest, AnExistingDaysPropertyIsUsedAsItIs) {
    Bind();
    {
        CComPtr<ISBusinessCalendarDay> day;
        // The block releases the day before the second Calendar reads the bag.
        ASSERT_EQ(Days()->Add(2, 3, 2009, 4, 5, 2009, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
    }
    // A second Calendar over the same inner object finds the rule and the counter.
    CalendarObject* other = nullptr;
    ASSERT_EQ(CalendarObject::CreateInstance(&other), S_OK);
    CComPtr<ISCalendar> otherHolder(other);
    ASSERT_EQ(static_cast<ISDesktopPluginEx*>(other)->Initialize(fake, VARIANT_FALSE), S_OK);
    repository::ResetPropBagCallCounts();
    CComPtr<ISBusinessCalendarDays> days;
    ASSERT_EQ(otherHolder->get_Days(&days), S_OK);
    // No Add: the second Calendar uses the days property and the group counter it finds.
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::BagAdd), 0u);
    LONG count = 0, next = 0;
    days->get_Count(&count);
    EXPECT_EQ(count, 1);
    days->get_NextGroupID(&next);
    // The first rule took group 1 from the stored counter, so the next one is 2.
    EXPECT_EQ(next, 2);
}

TEST_F(CalendarTest, DaysFailuresCacheNothing) {
    Bind();
    CComPtr<ISBusinessCalendarDays> days;

    // The look-up fails with something other than "not found": returned, nothing added.
    repository::FailPropBagOperation(PropBagOp::BagGetItem, E_FAIL, WP_QO_TEMPLATE_DAYS_W);
    EXPECT_EQ(calendar()->get_Days(&days), E_FAIL);
    EXPECT_EQ(DaysProperty().p, nullptr);

    // The add fails.
    repository::FailPropBagOperation(PropBagOp::BagAdd, E_DISTINCT, WP_QO_TEMPLATE_DAYS_W);
    EXPECT_EQ(calendar()->get_Days(&days), E_DISTINCT);
    EXPECT_EQ(DaysProperty().p, nullptr);

    // The binding fails after the property was added: the property stays and is found next time.
    repository::FailPropBagOperation(PropBagOp::CollBind, E_DISTINCT);
    EXPECT_EQ(calendar()->get_Days(&days), E_DISTINCT);
    EXPECT_NE(DaysProperty().p, nullptr);

    // The inner object's Properties fails, or succeeds without a bag.
    fake->SetResult("get_Properties", E_DISTINCT);
    EXPECT_EQ(calendar()->get_Days(&days), E_DISTINCT);
    fake->SetResult("get_Properties", S_OK);
    CComPtr<IPropBag> saved = fake->properties;
    // The fake's Properties now succeeds without a bag, which the Calendar returns as E_POINTER;
    // the bag is restored just after.
    fake->properties.Release();
    EXPECT_EQ(calendar()->get_Days(&days), E_POINTER);
    fake->properties = saved;

    // No failing call wrote the out-pointer.
    EXPECT_EQ(days.p, nullptr);
    // None of these failures makes an error report.
    EXPECT_TRUE(TakeErrorReports().empty());
    repository::ResetPropBagCallCounts();
    // Every failure above left nothing cached, so this call does all the first-call work against
    // the days property left behind.
    ASSERT_EQ(calendar()->get_Days(&days), S_OK);
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::BagAdd), 1u);  // only the group counter is new
}

TEST_F(CalendarTest, ADaysPropertyThatIsNoBagFails) {
    Bind();
    CComPtr<IPropBagProperty> added;
    // The days property holds a LONG, not a nested bag.
    ASSERT_EQ(fake->properties->Add(CComBSTR(WP_QO_TEMPLATE_DAYS_W), CComVariant(LONG(3)), 0, &added), S_OK);
    CComPtr<ISBusinessCalendarDays> days;
    const HRESULT hr = calendar()->get_Days(&days);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(days.p, nullptr);
    // Nothing cached: the next call tries again (and fails again).
    EXPECT_EQ(calendar()->get_Days(&days), hr);
}

// A days property that a client makes something other than days after the collection was made:
// every read and write of the collection, and every answer, fails as the collection's making
// would, and nothing is written anywhere; with days put back, the collection works again.
TEST_F(CalendarTest, ADaysPropertyThatStopsBeingABagFailsEveryCallUntilItIsOneAgain) {
    Bind();
    CComPtr<ISBusinessCalendarDays> days = Days();
    CComPtr<ISBusinessCalendarDay> day;
    ASSERT_EQ(days->Add(1, 1, 2008, 31, 1, 2008, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
    CComVariant stored;
    // Keeps the stored days so they can be put back below.
    ASSERT_EQ(DaysProperty()->get_Value(&stored), S_OK);

    ASSERT_EQ(DaysProperty()->put_Value(CComVariant(LONG(3))), S_OK);
    // A count of live bags, to show that the failing calls below make none.
    const long bagsAlive = repository::MemoryPropBag::LiveCount();
    LONG count = -1;
    // The collection's count fails; this code is the one every later call must return.
    const HRESULT hr = days->get_Count(&count);
    EXPECT_TRUE(FAILED(hr));
    // Releases the earlier day so it can be an out-pointer again.
    day.Release();
    EXPECT_EQ(days->Add(1, 2, 2008, 28, 2, 2008, InfoStoreWeekDay(0), 0, 0, &day), hr);
    LONG group = 0;
    EXPECT_EQ(days->get_NextGroupID(&group), hr);
    VARIANT_BOOL run = VARIANT_TRUE;
    EXPECT_EQ(calendar()->RunDay(15, 1, 2008, &run), hr);
    // No bag was made or left alive by any failing call.
    EXPECT_EQ(repository::MemoryPropBag::LiveCount(), bagsAlive);

    ASSERT_EQ(DaysProperty()->put_Value(stored), S_OK);
    EXPECT_EQ(days->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(calendar()->RunDay(15, 1, 2008, &run), S_OK);
    // 15 January 2008 lies within the rule of 1 to 31 January added above, so it is a run day.
    EXPECT_EQ(run, VARIANT_TRUE);
}

TEST_F(CalendarTest, DaysWithANullOutPointerIsReported) {
    Bind();
    // Turns on assertions and tracing so the assertion and trace checks below have records.
    Watch();
    EXPECT_EQ(calendar()->get_Days(nullptr), E_POINTER);
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42505u);
    // This report carries no CLSID, unlike the reports of the not-initialised calls.
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    const auto assertions = MorLib400::TakeAssertionReports();
    ASSERT_FALSE(assertions.empty());
    EXPECT_EQ(assertions[0].condition, "false");
    EXPECT_EQ(assertions[0].file, "ComCalendar.cpp");
    // Only the opening line: a failure traces no closing line.
    EXPECT_EQ(CalendarTraceLines(), std::vector<std::string>{"IN CCalendar::get_Days"});
}

// Simultaneous first calls make one collection (and one days property), and the rules added
// through it get groups of their own.
TEST_F(CalendarTest, FirstDaysFromManyThreadsMakesOneCollection) {
    Bind();
    constexpr int kThreads = 16;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<ISBusinessCalendarDays*> got(kThreads, nullptr);
    std::vector<LONG> groups(kThreads, 0);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            // A failed call leaves its slot null, and the ASSERT_NE below fails for it.
            if (FAILED(calendar()->get_Days(&got[i]))) return;
            CComPtr<ISBusinessCalendarDay> day;
            // Every thread adds the same dated rule with group 0, so each rule takes a fresh group
            // from the shared counter.
            if (SUCCEEDED(got[i]->Add(1, 1, 2010, 1, 1, 2010, InfoStoreWeekDay(0), 0, 0, &day)))
                day->get_GroupID(&groups[i]);
        });
    go = true;
    for (auto& t : threads) t.join();
    std::set<LONG> distinct;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(got[i], nullptr);
        EXPECT_EQ(got[i], got[0]);
        got[i]->Release();
        distinct.insert(groups[i]);
    }
    // Sixteen distinct values from 1 to 16 can only be 1, 2, ..., 16: the counter handed out no
    // group twice and skipped none.
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), kThreads);
}

// ---------------------------------------------------------------------------------------------
// Late binding

// Calls a member by name through IDispatch alone; the arguments in declared order.
HRESULT CallByName(IDispatch* target, const char16_t* name, WORD kind, std::vector<CComVariant> args,
                   CComVariant* result) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    // Asks for one name at a time with locale 0.
    HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds its arguments last first, so {a, b, c} goes in as {c, b, a}.
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    // No named arguments; an empty list passes a null array.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    // No exception information or argument error index is asked for.
    return target->Invoke(id, IID_NULL, 0, kind, &params, result, nullptr, nullptr);
}

TEST_F(CalendarTest, LateBoundDaysAddAndReadBack) {
    Bind();
    CComPtr<IDispatch> cal;
    ASSERT_EQ(holder->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&cal)), S_OK);

    CComVariant days;
    // Days is read as a property get; the result must be a dispatch pointer.
    ASSERT_EQ(CallByName(cal, u"Days", DISPATCH_PROPERTYGET, {}, &days), S_OK);
    ASSERT_EQ(days.vt, VT_DISPATCH);
    CComVariant added;
    // cal.Days.Add(1, 1, 2008, 31, 12, 2008): weekday, week and group left out.
    ASSERT_EQ(CallByName(days.pdispVal, u"Add", DISPATCH_METHOD,
                         {LONG(1), LONG(1), LONG(2008), LONG(31), LONG(12), LONG(2008)}, &added),
              S_OK);
    // Clears the previous result before it is used again as an out value.
    added.Clear();
    ASSERT_EQ(CallByName(days.pdispVal, u"Add", DISPATCH_METHOD,
                         {LONG(3), LONG(2), LONG(2009), LONG(20), LONG(11), LONG(2010), LONG(2), LONG(6), LONG(7)},
                         &added),
              S_OK);

    CComVariant count;
    ASSERT_EQ(CallByName(days.pdispVal, u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    ASSERT_EQ(count.vt, VT_I4);
    // Both Adds made a rule.
    EXPECT_EQ(count.lVal, 2);

    CComVariant item;
    // Item 2 is the second rule added.
    ASSERT_EQ(CallByName(days.pdispVal, u"Item", DISPATCH_PROPERTYGET, {LONG(2)}, &item), S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    // The nine values the second Add was given, in order, so each must come back in its own field.
    const std::pair<const char16_t*, LONG> fields[] = {
        {u"StartDay", 3}, {u"StartMonth", 2},  {u"StartYear", 2009}, {u"EndDay", 20},  {u"EndMonth", 11},
        {u"EndYear", 2010}, {u"DayOfWeek", 2}, {u"WeekNumber", 6},   {u"GroupID", 7}};
    for (auto [name, expected] : fields) {
        CComVariant value;
        ASSERT_EQ(CallByName(item.pdispVal, name, DISPATCH_PROPERTYGET, {}, &value), S_OK);
        // The field name labels a failing comparison.
        EXPECT_EQ(value.lVal, expected) << MorLib400::SWCharString(name).ToUtf8();
    }
}

TEST_F(CalendarTest, LateBoundMembersOfBothCalendarInterfaces) {
    fake->title = u"Late";
    Bind();
    IDispatch* full = static_cast<ISCalendar*>(object);
    IDispatch* base = static_cast<ISCalendarBase*>(object);
    // Both interfaces must map each member name to the same DISPID.
    const std::pair<const char16_t*, DISPID> calendarMembers[] = {
        {u"Days", 0x65},     {u"RunDay", 0x66},           {u"Remove", 0x67},        {u"RemoveGroup", 0x68},
        {u"GroupIDs", 0x69}, {u"GroupDescriptions", 0x6a}, {u"MoreThanOneDay", 0x6b}};
    for (IDispatch* target : {full, base})
        for (auto [name, expected] : calendarMembers) {
            LPOLESTR n = const_cast<LPOLESTR>(name);
            DISPID id = -1;
            EXPECT_EQ(target->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
            EXPECT_EQ(id, expected);
        }
    // The repeated InfoObject members are in ISCalendar only.
    LPOLESTR title = const_cast<LPOLESTR>(u"Title");
    DISPID id = -1;
    EXPECT_EQ(full->GetIDsOfNames(IID_NULL, &title, 1, 0, &id), S_OK);
    // Title is 4 in ISCalendar; ISCalendarBase must not know the name at all.
    EXPECT_EQ(id, 4);
    EXPECT_NE(base->GetIDsOfNames(IID_NULL, &title, 1, 0, &id), S_OK);

    CComVariant value;
    ASSERT_EQ(CallByName(full, u"Title", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    // The title is the fake's, set before binding.
    EXPECT_EQ(Str(value.bstrVal), u"Late");
    // Picture without its argument is kind 0: the icon.
    value.Clear();
    ASSERT_EQ(CallByName(full, u"Picture", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    // With kind 0 the picture is an icon, so it comes back as a dispatch pointer.
    EXPECT_EQ(value.vt, VT_DISPATCH);
    // Days through ISCalendarBase is the same collection as through ISCalendar.
    CComVariant viaBase, viaFull;
    ASSERT_EQ(CallByName(base, u"Days", DISPATCH_PROPERTYGET, {}, &viaBase), S_OK);
    ASSERT_EQ(CallByName(full, u"Days", DISPATCH_PROPERTYGET, {}, &viaFull), S_OK);
    // Both calls give the same pointer: the collection is kept once for the Calendar, not per
    // interface.
    EXPECT_EQ(viaBase.pdispVal, viaFull.pdispVal);
}

}  // namespace
