// The BusinessCalendarDays collection over a days bag: the cursor walk, clones, access by
// position, deletion and the enumerator of the property-bag collection; adding rules with their
// validation, group IDs and rollbacks; concurrent adds; late binding; trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "test_support.h"
#include "calendardays.h"
#include "com/enumvariant.h"
#include "module.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "repository/propbag/memorypropbag.h"
#include "sdkerrors.h"
#include "uvohelper/propnames.h"
#include "uvohelper/reportdornicerror.h"

using namespace repository;

namespace {

constexpr LCID kLocale = 1033;

// The nine fields of a rule, in the order of Add's arguments.
struct Rule {
    LONG startDay = 0, startMonth = 0, startYear = 0, endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, week = 0, group = 0;
    auto Tie() const {
        return std::tie(startDay, startMonth, startYear, endDay, endMonth, endYear, dayOfWeek, week, group);
    }
    bool operator==(const Rule& o) const { return Tie() == o.Tie(); }
    bool operator<(const Rule& o) const { return Tie() < o.Tie(); }
};

void PrintTo(const Rule& r, std::ostream* os) {
    *os << "{" << r.startDay << "." << r.startMonth << "." << r.startYear << " - " << r.endDay << "." << r.endMonth
        << "." << r.endYear << ", weekday " << r.dayOfWeek << ", week " << r.week << ", group " << r.group << "}";
}

// A rule for one year, identified by its start day.
Rule YearRule(LONG startDay, LONG group = 0) { return Rule{startDay, 1, 2008, 31, 12, 2008, 0, 0, group}; }

HRESULT AddRule(ISBusinessCalendarDays* days, const Rule& r, ISBusinessCalendarDay** out = nullptr) {
    CComPtr<ISBusinessCalendarDay> day;
    HRESULT hr = days->Add(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                           InfoStoreWeekDay(r.dayOfWeek), r.week, r.group, &day);
    if (out) *out = day.Detach();
    return hr;
}

Rule ReadRule(ISBusinessCalendarDay* day) {
    Rule r;
    InfoStoreWeekDay weekday = InfoStoreEveryDay;
    EXPECT_EQ(day->get_StartDay(&r.startDay), S_OK);
    EXPECT_EQ(day->get_StartMonth(&r.startMonth), S_OK);
    EXPECT_EQ(day->get_StartYear(&r.startYear), S_OK);
    EXPECT_EQ(day->get_EndDay(&r.endDay), S_OK);
    EXPECT_EQ(day->get_EndMonth(&r.endMonth), S_OK);
    EXPECT_EQ(day->get_EndYear(&r.endYear), S_OK);
    EXPECT_EQ(day->get_DayOfWeek(&weekday), S_OK);
    EXPECT_EQ(day->get_WeekNumber(&r.week), S_OK);
    EXPECT_EQ(day->get_GroupID(&r.group), S_OK);
    r.dayOfWeek = LONG(weekday);
    return r;
}

std::optional<Rule> ItemRule(ISBusinessCalendarDays* days, LONG position) {
    CComPtr<ISBusinessCalendarDay> day;
    if (FAILED(days->get_Item(CComVariant(position), &day)) || !day) return std::nullopt;
    return ReadRule(day);
}

std::vector<Rule> AllRules(ISBusinessCalendarDays* days) {
    LONG count = 0;
    EXPECT_EQ(days->get_Count(&count), S_OK);
    std::vector<Rule> rules;
    for (LONG i = 1; i <= count; ++i) rules.push_back(ItemRule(days, i).value_or(Rule{-1}));
    return rules;
}

LONG Count(ISBusinessCalendarDays* days) {
    LONG count = -1;
    EXPECT_EQ(days->get_Count(&count), S_OK);
    return count;
}

// The start day of the rule that Next(1) delivers, -1 when it delivers none.
LONG NextStartDay(ISBusinessCalendarDays* days) {
    CComPtr<ISBusinessCalendarDay> day;
    if (days->Next(1, &day, nullptr) != S_OK || !day) return -1;
    LONG value = -1;
    EXPECT_EQ(day->get_StartDay(&value), S_OK);
    return value;
}

CCOMBusinessCalendarDays* Impl(ISBusinessCalendarDays* days) { return static_cast<CCOMBusinessCalendarDays*>(days); }

std::u16string ErrorInfoDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"<none>";
    CComBSTR text;
    info->GetDescription(&text);
    return text.str();
}

// A bag collection that passes every call on to a real one, with faults a real repository can
// show and the memory bags do not.
class ScriptedBagCollection final : public IBagCollection {
public:
    static CComPtr<ScriptedBagCollection> Over(IBagCollection* inner) {
        return CComPtr<ScriptedBagCollection>(new ScriptedBagCollection(inner));
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IBagCollection) return E_NOINTERFACE;
        *ppv = static_cast<IBagCollection*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    STDMETHODIMP get_Count(LONG* pCount) override {
        if (m_appended && countFailureAfterAppend != S_OK) return countFailureAfterAppend;
        if (forcedCount) {
            *pCount = *forcedCount;
            return S_OK;
        }
        return m_inner->get_Count(pCount);
    }
    STDMETHODIMP get_Item(VARIANT index, VARIANT* pItem) override {
        if (beforeFirstItem) std::exchange(beforeFirstItem, nullptr)();
        return m_inner->get_Item(index, pItem);
    }
    STDMETHODIMP Bind(BSTR countKey, BSTR reserved) override { return m_inner->Bind(countKey, reserved); }
    STDMETHODIMP Delete(VARIANT index) override {
        const HRESULT hr = m_inner->Delete(index);
        // A server that starts every call with fresh error information.
        if (clearErrorInfoOnDelete) SetErrorInfo(0, nullptr);
        return hr;
    }
    STDMETHODIMP Add(IPropBag** ppItem) override {
        const HRESULT hr = m_inner->Add(ppItem);
        if (SUCCEEDED(hr)) m_appended = true;
        return hr;
    }
    STDMETHODIMP Clear() override { return m_inner->Clear(); }

    std::optional<LONG> forcedCount;
    HRESULT countFailureAfterAppend = S_OK;
    bool clearErrorInfoOnDelete = false;
    std::function<void()> beforeFirstItem;  // run once, as the first item is read

private:
    explicit ScriptedBagCollection(IBagCollection* inner) : m_inner(inner) {}
    ~ScriptedBagCollection() = default;

    std::atomic<ULONG> m_refs{0};
    CComPtr<IBagCollection> m_inner;
    bool m_appended = false;
};

// A calendar's days bag with a collection bound to it the way the Calendar binds it.
class DaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quiet();
        daysBag = MemoryPropBag::Create();
        ASSERT_EQ(daysBag->AsBagCollection()->Bind(CComBSTR(WP_QO_TOTAL_W), CComBSTR(u"")), S_OK);
        days = Bind(daysBag->AsBagCollection());
    }
    void TearDown() override {
        ClearPropBagFailures();
        Quiet();
    }
    static void Quiet() { testsupport::ResetObservations(); }

    // A new collection over the days bag, reaching its items through `items`.
    CComPtr<ISBusinessCalendarDays> Bind(IBagCollection* items, HRESULT expected = S_OK) {
        CComObject<CCOMBusinessCalendarDays>* made = nullptr;
        EXPECT_EQ(CComObject<CCOMBusinessCalendarDays>::CreateInstance(&made), S_OK);
        CComPtr<ISBusinessCalendarDays> out(made);
        CComPtr<IBagCollection> coll(items);
        CComPtr<IPropBag> bag(daysBag.p);
        EXPECT_EQ(made->InitCollection(coll, bag, kLocale), expected);
        return out;
    }

    void AddRules(std::initializer_list<Rule> rules) {
        for (const Rule& r : rules) ASSERT_EQ(AddRule(days, r), S_OK);
    }

    // The stored group-ID counter; nothing when the key is absent.
    std::optional<LONG> StoredCounter() {
        CComPtr<IPropBagProperty> property;
        if (FAILED(daysBag->get_Item(CComVariant(WP_QO_MAX_W), &property))) return std::nullopt;
        CComVariant value;
        EXPECT_EQ(property->get_Value(&value), S_OK);
        EXPECT_EQ(value.vt, VT_I4);
        return value.lVal;
    }
    void StoreCounter(const CComVariant& value) {
        ASSERT_EQ(daysBag->Add(CComBSTR(WP_QO_MAX_W), value, 0, nullptr), S_OK);
    }

    // The item count as the repository keeps it, read past the collection under test.
    LONG StoredCount() {
        LONG count = -1;
        EXPECT_EQ(daysBag->AsBagCollection()->get_Count(&count), S_OK);
        return count;
    }

    CComPtr<MemoryPropBag> daysBag;
    CComPtr<ISBusinessCalendarDays> days;
};

// ---- the property-bag collection ------------------------------------------------------------------

TEST_F(DaysTest, NextDeliversFewerThanAskedWithSFalseAndTheCount) {
    AddRules({YearRule(1), YearRule(2), YearRule(3)});
    // One item needs no count pointer.
    EXPECT_EQ(NextStartDay(days), 1);

    ISBusinessCalendarDay* got[5] = {};
    LONG delivered = -1;
    ASSERT_EQ(days->Next(5, got, &delivered), S_FALSE);
    ASSERT_EQ(delivered, 2);
    EXPECT_EQ(ReadRule(got[0]).startDay, 2);
    EXPECT_EQ(ReadRule(got[1]).startDay, 3);
    EXPECT_EQ(got[2], nullptr);
    for (int i = 0; i < 2; ++i) got[i]->Release();

    // At the end: nothing, S_FALSE.
    delivered = -1;
    EXPECT_EQ(days->Next(2, got, &delivered), S_FALSE);
    EXPECT_EQ(delivered, 0);

    // Nothing asked for: S_OK with 0, and the cursor stays.
    ASSERT_EQ(days->Reset(), S_OK);
    for (LONG none : {LONG(0), LONG(-1), LONG(INT_MIN)}) {
        delivered = -1;
        EXPECT_EQ(days->Next(none, got, &delivered), S_OK) << none;
        EXPECT_EQ(delivered, 0) << none;
    }
    EXPECT_EQ(NextStartDay(days), 1);
}

TEST_F(DaysTest, NextOfSeveralWithoutCountPointerIsReportedWithTheCollectionsOwnIds) {
    AddRules({YearRule(1), YearRule(2)});
    MorLib400::EnableTracing("bagenumimpl", 3);
    ISBusinessCalendarDay* got[2] = {};
    EXPECT_EQ(days->Next(2, got, nullptr), E_POINTER);
    EXPECT_EQ(got[0], nullptr);
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_EQ(reports[0].hr, E_POINTER);
    EXPECT_EQ(reports[0].clsid, CLSID_BusinessCalendarDays);
    EXPECT_EQ(reports[0].iid, IID_ISBusinessCalendarDays);
    EXPECT_TRUE(reports[0].args.empty());
    // Its closing line is written, then the report.
    const auto lines = MorLib400::TakeTraceRecords();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].text.find(u"OUT:\t[IPropCollectionEnumImpl::Next]"), std::u16string::npos);
    EXPECT_NE(lines[1].text.find(u"[-2147467261]\t[2]"), std::u16string::npos);
    // Nothing was taken.
    EXPECT_EQ(NextStartDay(days), 1);
}

TEST_F(DaysTest, SkipMovesTheCursorAndStopsAtTheEnd) {
    AddRules({YearRule(1), YearRule(2), YearRule(3)});
    const struct {
        LONG skip;
        HRESULT expected;
        LONG next;  // start day delivered next, -1 for none
    } rows[] = {
        {0, S_OK, 1}, {2, S_OK, 3}, {3, S_OK, -1}, {4, S_FALSE, -1}, {-1, S_FALSE, -1}, {INT_MIN, S_FALSE, -1},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(days->Reset(), S_OK);
        EXPECT_EQ(days->Skip(row.skip), row.expected) << row.skip;
        EXPECT_EQ(NextStartDay(days), row.next) << row.skip;
    }
    // Past the end from the middle: stops at the count.
    ASSERT_EQ(days->Reset(), S_OK);
    ASSERT_EQ(days->Skip(1), S_OK);
    EXPECT_EQ(days->Skip(5), S_FALSE);
    EXPECT_EQ(NextStartDay(days), -1);
    ASSERT_EQ(days->Reset(), S_OK);
    EXPECT_EQ(NextStartDay(days), 1);
}

TEST_F(DaysTest, CloneSharesTheRulesWithACursorOfItsOwn) {
    AddRules({YearRule(1), YearRule(2), YearRule(3), YearRule(4)});
    EXPECT_EQ(NextStartDay(days), 1);
    EXPECT_EQ(NextStartDay(days), 2);
    CComPtr<ISBusinessCalendarDays> clone;
    ASSERT_EQ(days->Clone(&clone), S_OK);
    ASSERT_NE(clone.p, days.p);
    EXPECT_EQ(Impl(clone)->GetObjectLocale(), kLocale);
    // Both go on from the third, each on its own.
    EXPECT_EQ(NextStartDay(clone), 3);
    EXPECT_EQ(NextStartDay(clone), 4);
    EXPECT_EQ(NextStartDay(days), 3);
    ASSERT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(NextStartDay(days), 4);
    EXPECT_EQ(NextStartDay(clone), 1);
    // A change through either is seen by both.
    ASSERT_EQ(clone->Delete(CComVariant(LONG(1))), S_OK);
    EXPECT_EQ(Count(days), 3);
    ASSERT_EQ(AddRule(days, YearRule(5)), S_OK);
    EXPECT_EQ(Count(clone), 4);
    EXPECT_EQ(ItemRule(clone, 4)->startDay, 5);
}

TEST_F(DaysTest, ItemCountsFromOneAndMakesANewObjectEachTime) {
    AddRules({YearRule(1), YearRule(2)});
    EXPECT_EQ(ItemRule(days, 1)->startDay, 1);
    EXPECT_EQ(ItemRule(days, 2)->startDay, 2);
    for (LONG outside : {LONG(0), LONG(3), LONG(-1)}) {
        CComPtr<ISBusinessCalendarDay> none;
        EXPECT_EQ(days->get_Item(CComVariant(outside), &none), PROPBAG_E_NOT_FOUND) << outside;
        EXPECT_EQ(none.p, nullptr);
    }
    CComPtr<ISBusinessCalendarDay> a, b;
    ASSERT_EQ(days->get_Item(CComVariant(LONG(2)), &a), S_OK);
    ASSERT_EQ(days->get_Item(CComVariant(LONG(2)), &b), S_OK);
    EXPECT_NE(a.p, b.p);
    ASSERT_EQ(a->put_EndDay(30), S_OK);
    LONG endDay = 0;
    ASSERT_EQ(b->get_EndDay(&endDay), S_OK);
    EXPECT_EQ(endDay, 30);
}

TEST_F(DaysTest, DeleteRenumbersTheRestAndLeavesTheCursor) {
    AddRules({YearRule(1), YearRule(2), YearRule(3)});
    EXPECT_EQ(NextStartDay(days), 1);
    ASSERT_EQ(days->Delete(CComVariant(LONG(2))), S_OK);
    EXPECT_EQ(Count(days), 2);
    EXPECT_EQ(ItemRule(days, 1)->startDay, 1);
    EXPECT_EQ(ItemRule(days, 2)->startDay, 3);
    // The cursor still stands at position 2, now the former third.
    EXPECT_EQ(NextStartDay(days), 3);

    EXPECT_EQ(days->Delete(CComVariant(LONG(5))), PROPBAG_E_NOT_FOUND);
    // A day object is no index the bag collection takes; the bag collection's failure stands.
    CComPtr<ISBusinessCalendarDay> day;
    ASSERT_EQ(days->get_Item(CComVariant(LONG(1)), &day), S_OK);
    const HRESULT byObject = days->Delete(CComVariant(static_cast<IDispatch*>(day.p)));
    EXPECT_TRUE(FAILED(byObject));
    EXPECT_NE(byObject, E_NOINTERFACE);
    // Any other object: E_NOINTERFACE.
    CComPtr<MemoryPropBag> other = MemoryPropBag::Create();
    EXPECT_EQ(days->Delete(CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(other)))), E_NOINTERFACE);
    EXPECT_EQ(Count(days), 2);
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(DaysTest, NewEnumIsFrozenAtTheTimeOfTheCall) {
    // Empty: an enumerator that yields nothing.
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(days->_NewEnum(&unknown), S_OK);
    CComPtr<IEnumVARIANT> empty;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&empty)), S_OK);
    VARIANT got[3];
    for (VARIANT& v : got) VariantInit(&v);
    ULONG fetched = 9;
    EXPECT_EQ(empty->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    AddRules({YearRule(1), YearRule(2)});
    unknown.Release();
    ASSERT_EQ(days->_NewEnum(&unknown), S_OK);
    CComPtr<IEnumVARIANT> en;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)), S_OK);
    // Later changes are not seen by the enumerator ...
    ASSERT_EQ(AddRule(days, YearRule(3)), S_OK);
    ASSERT_EQ(days->Delete(CComVariant(LONG(1))), S_OK);
    ASSERT_EQ(en->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // ... but its objects still read their stored items, the deleted one included.
    for (ULONG i = 0; i < fetched; ++i) {
        ASSERT_EQ(got[i].vt, VT_DISPATCH);
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(got[i].pdispVal->QueryInterface(IID_ISBusinessCalendarDay, reinterpret_cast<void**>(&day)), S_OK);
        EXPECT_EQ(ReadRule(day).startDay, LONG(i + 1));
        VariantClear(&got[i]);
    }
    EXPECT_EQ(Count(days), 2);
}

TEST_F(DaysTest, NextAndNewEnumReadTheItemsAsTheyWereWhenTheCallBegan) {
    // Another thread deletes the first item straight on the bag, taking no lock of the plug-in's,
    // after the call has read the count and before it reads the items.
    AddRules({YearRule(1), YearRule(2), YearRule(3)});
    CComPtr<ScriptedBagCollection> scripted = ScriptedBagCollection::Over(daysBag->AsBagCollection());
    CComPtr<ISBusinessCalendarDays> over = Bind(scripted);
    const auto deleteFirstElsewhere = [this] {
        std::thread([this] { EXPECT_EQ(daysBag->AsBagCollection()->Delete(CComVariant(LONG(1))), S_OK); }).join();
    };

    scripted->beforeFirstItem = deleteFirstElsewhere;
    ISBusinessCalendarDay* got[3] = {};
    LONG delivered = -1;
    ASSERT_EQ(over->Next(3, got, &delivered), S_OK);
    ASSERT_EQ(delivered, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadRule(got[i]).startDay, i + 1);
        got[i]->Release();
    }

    scripted->beforeFirstItem = deleteFirstElsewhere;
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(over->_NewEnum(&unknown), S_OK);
    CComQIPtr<IEnumVARIANT> en(unknown);
    ASSERT_TRUE(en);
    VARIANT items[3];
    for (VARIANT& v : items) VariantInit(&v);
    ULONG fetched = 0;
    ASSERT_EQ(en->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        CComQIPtr<ISBusinessCalendarDay> day(items[i].pdispVal);
        ASSERT_TRUE(day);
        EXPECT_EQ(ReadRule(day).startDay, LONG(i + 2));
        VariantClear(&items[i]);
    }
    EXPECT_EQ(StoredCount(), 1);
}

TEST_F(DaysTest, NullOutPointersAreReportedWithoutAClosingLine) {
    AddRules({YearRule(1)});
    const struct {
        const char* method;
        const char* detail;
        std::function<HRESULT()> call;
    } rows[] = {
        {"IPropCollectionEnumImpl::Next", "Invalid pointer ppElements",
         [&] {
             LONG n = 0;
             return days->Next(1, nullptr, &n);
         }},
        {"IPropCollectionEnumImpl::Clone", "Invalid pointer ppIEnElements", [&] { return days->Clone(nullptr); }},
        {"IPropCollectionEnumImpl::get_Count", "Invalid pointer pNElements", [&] { return days->get_Count(nullptr); }},
        {"IPropCollectionEnumImpl::get_Item", "Invalid pointer pElement",
         [&] { return days->get_Item(CComVariant(LONG(1)), nullptr); }},
        {"IPropCollectionEnumImpl::_NewEnum", "Invalid pointer pVal", [&] { return days->_NewEnum(nullptr); }},
        {"CCOMBusinessCalendarDays::get_NextGroupID", "Invalid pointer pVal",
         [&] { return days->get_NextGroupID(nullptr); }},
        {"CCOMBusinessCalendarDays::Add", "Invalid pointer pDay",
         [&] { return days->Add(1, 1, 2008, 31, 12, 2008, InfoStoreEveryDay, 0, 0, nullptr); }},
    };
    for (const auto& row : rows) {
        MorLib400::EnableAssertions("bagenumimpl", true);
        MorLib400::EnableAssertions("calendardays", true);
        MorLib400::EnableTracing("bagenumimpl", 3);
        MorLib400::EnableTracing("calendardays", 3);
        EXPECT_EQ(row.call(), E_POINTER) << row.method;
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u) << row.method;
        EXPECT_EQ(reports[0].messageId, 42505u);
        EXPECT_EQ(reports[0].clsid, GUID_NULL);
        EXPECT_EQ(reports[0].iid, GUID_NULL);
        const auto asserts = MorLib400::TakeAssertionReports();
        ASSERT_EQ(asserts.size(), 1u) << row.method;
        EXPECT_EQ(asserts[0].condition, "false");
        EXPECT_EQ(asserts[0].detail, row.detail);
        const auto lines = MorLib400::TakeTraceRecords();
        ASSERT_EQ(lines.size(), 1u) << row.method;
        EXPECT_EQ(lines[0].text.rfind(u"IN:\t[" + MorLib400::SWCharString(row.method).str() + u"]", 0), 0u);
        Quiet();
    }
    // Nothing changed and no ID was used up.
    EXPECT_EQ(Count(days), 1);
    EXPECT_EQ(StoredCounter(), 1);
}

// Fixes: a count that cannot be read is the call's failure, not an empty collection; a count
// that is no count is refused before anything is allocated.
TEST_F(DaysTest, CountReadFailuresAreReturnedByNextSkipAndNewEnum) {
    AddRules({YearRule(1), YearRule(2)});
    ASSERT_EQ(days->Skip(1), S_OK);
    const std::function<HRESULT()> calls[] = {
        [&] {
            ISBusinessCalendarDay* got[2] = {};
            LONG n = 0;
            return days->Next(2, got, &n);
        },
        [&] { return days->Skip(1); },
        [&] {
            CComPtr<IUnknown> en;
            HRESULT hr = days->_NewEnum(&en);
            EXPECT_EQ(en.p, nullptr);
            return hr;
        },
    };
    for (const auto& call : calls) {
        FailPropBagOperation(PropBagOp::CollGetCount, E_ACCESSDENIED);
        EXPECT_EQ(call(), E_ACCESSDENIED);
    }
    // The cursor did not move.
    EXPECT_EQ(NextStartDay(days), 2);

    CComPtr<ScriptedBagCollection> scripted = ScriptedBagCollection::Over(daysBag->AsBagCollection());
    CComPtr<ISBusinessCalendarDays> view = Bind(scripted);
    scripted->forcedCount = -1;
    ISBusinessCalendarDay* got[2] = {};
    LONG n = 0;
    CComPtr<IUnknown> en;
    EXPECT_EQ(view->Next(2, got, &n), E_UNEXPECTED);
    EXPECT_EQ(view->Skip(1), E_UNEXPECTED);
    EXPECT_EQ(view->_NewEnum(&en), E_UNEXPECTED);
    // A count whose enumerator array has no size: refused before any item is read.
    scripted->forcedCount = INT_MAX;
    ResetPropBagCallCounts();
    EXPECT_EQ(view->_NewEnum(&en), E_OUTOFMEMORY);
    EXPECT_EQ(en.p, nullptr);
    EXPECT_EQ(PropBagCallCount(PropBagOp::CollGetItem), 0u);
}

// Fixes: a Next that fails part-way takes back what it placed and leaves the cursor.
TEST_F(DaysTest, NextFailingPartWayLeavesNothingInTheCallersArray) {
    AddRules({YearRule(1), YearRule(2), YearRule(3)});
    const LONG objectsBefore = _Module.GetLockCount();
    FailPropBagOperation(PropBagOp::CollGetItem, E_ACCESSDENIED, u"2");
    ISBusinessCalendarDay* got[3] = {};
    LONG delivered = 7;
    EXPECT_EQ(days->Next(3, got, &delivered), E_ACCESSDENIED);
    EXPECT_EQ(delivered, 0);
    for (ISBusinessCalendarDay* p : got) EXPECT_EQ(p, nullptr);
    // No day object was left alive.
    EXPECT_EQ(_Module.GetLockCount(), objectsBefore);
    EXPECT_EQ(NextStartDay(days), 1);
}

TEST_F(DaysTest, CollectionMadeByTheClassFactoryIsBoundToNothing) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.GetClassObject(CLSID_BusinessCalendarDays, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)),
              S_OK);
    CComPtr<ISBusinessCalendarDays> unbound;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISBusinessCalendarDays, reinterpret_cast<void**>(&unbound)), S_OK);
    EXPECT_EQ(unbound->Reset(), S_OK);
    LONG value = 5;
    EXPECT_EQ(unbound->get_Count(&value), E_FAIL);
    CComPtr<ISBusinessCalendarDay> day;
    EXPECT_EQ(unbound->get_Item(CComVariant(LONG(1)), &day), E_FAIL);
    ISBusinessCalendarDay* got[2] = {};
    EXPECT_EQ(unbound->Next(2, got, &value), E_FAIL);
    EXPECT_EQ(unbound->Skip(1), E_FAIL);
    CComPtr<IUnknown> en;
    EXPECT_EQ(unbound->_NewEnum(&en), E_FAIL);
    EXPECT_EQ(unbound->Delete(CComVariant(LONG(1))), E_FAIL);
    EXPECT_EQ(AddRule(unbound, YearRule(1, 5)), E_FAIL);
    EXPECT_EQ(AddRule(unbound, YearRule(1)), E_FAIL);
    EXPECT_EQ(unbound->get_NextGroupID(&value), E_FAIL);
    CComPtr<ISBusinessCalendarDays> clone;
    ASSERT_EQ(unbound->Clone(&clone), S_OK);
    EXPECT_EQ(clone->get_Count(&value), E_FAIL);
}

TEST_F(DaysTest, ComIdentityErrorInfoAndMarshaler) {
    CComPtr<IMarshal> marshal;
    ASSERT_EQ(days->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    CLSID unmarshal{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_ISBusinessCalendarDays, nullptr, 0, nullptr, 0, &unmarshal), S_OK);
    EXPECT_EQ(unmarshal, CLSID_InProcFreeMarshaler);
    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(days->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISBusinessCalendarDays), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISBusinessCalendarDay), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(days->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(static_cast<IDispatch*>(days.p), dispatch.p);
}

// ---- adding rules ---------------------------------------------------------------------------------

TEST_F(DaysTest, AddWritesTheNineFieldsAndReturnsTheNewRule) {
    // A new calendar: the counter is created as 0, and the first fresh group is 1.
    EXPECT_EQ(StoredCounter(), 0);
    CComPtr<ISBusinessCalendarDay> day;
    ASSERT_EQ(AddRule(days, YearRule(1), &day), S_OK);
    EXPECT_EQ(ReadRule(day), (Rule{1, 1, 2008, 31, 12, 2008, 0, 0, 1}));
    EXPECT_EQ(StoredCounter(), 1);
    const Rule full{14, 3, 2008, 15, 4, 2009, 3, 6, 77};
    ASSERT_EQ(AddRule(days, full), S_OK);
    EXPECT_EQ(AllRules(days), (std::vector<Rule>{{1, 1, 2008, 31, 12, 2008, 0, 0, 1}, full}));
    // A caller's group leaves the counter alone.
    EXPECT_EQ(StoredCounter(), 1);
}

TEST_F(DaysTest, InvalidPatternFailsNamingDateAndChangesNothing) {
    AddRules({YearRule(1)});
    const struct {
        const char* label;
        Rule rule;
    } rows[] = {
        {"start year without end year", {1, 1, 2008, 31, 12, 0, 0, 0, 0}},
        {"weekday 8", {1, 1, 2008, 31, 12, 2008, 8, 0, 0}},
        {"week 7", {1, 1, 2008, 31, 12, 2008, 0, 7, 0}},
        {"30 February", {30, 2, 0, 30, 2, 0, 0, 0, 0}},
        {"start after end", {1, 1, 2009, 31, 12, 2008, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        ResetPropBagCallCounts();
        CComPtr<ISBusinessCalendarDay> day;
        EXPECT_EQ(AddRule(days, row.rule, &day), SDK_E_INVALID_VALUE) << row.label;
        EXPECT_EQ(day.p, nullptr);
        const auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u) << row.label;
        EXPECT_EQ(reports[0].messageId, 42203u);
        EXPECT_EQ(reports[0].clsid, CLSID_BusinessCalendarDays);
        EXPECT_EQ(reports[0].iid, IID_ISBusinessCalendarDays);
        EXPECT_EQ(reports[0].args, std::vector<std::u16string>{u"date"});
        EXPECT_EQ(ErrorInfoDescription(), u"The value given for date is not valid.");
        EXPECT_EQ(PropBagCallCount(PropBagOp::CollAdd), 0u) << row.label;
        EXPECT_EQ(Count(days), 1);
        EXPECT_EQ(StoredCounter(), 1);
    }
}

TEST_F(DaysTest, FreshGroupsComeFromTheStoredCounter) {
    StoreCounter(CComVariant(LONG(7)));
    CComPtr<ISBusinessCalendarDays> loaded = Bind(daysBag->AsBagCollection());
    LONG id = 0;
    ASSERT_EQ(loaded->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(StoredCounter(), 8);
    ASSERT_EQ(AddRule(loaded, YearRule(1)), S_OK);
    EXPECT_EQ(ItemRule(loaded, 1)->group, 9);
    // A second collection over the same bag goes on from the stored value, and so does the first
    // one after it. Fixes: each collection counted on from the value it had read itself, so the
    // two handed out the same ID (two unrelated rules in one group).
    CComPtr<ISBusinessCalendarDays> again = Bind(daysBag->AsBagCollection());
    ASSERT_EQ(again->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 10);
    ASSERT_EQ(loaded->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 11);
    // Two reads in a row: n, n + 1.
    ASSERT_EQ(again->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 12);
    // A counter written past the collections is where they go on from.
    StoreCounter(CComVariant(LONG(40)));
    ASSERT_EQ(loaded->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 41);
    // A caller's group is stored as given and moves no counter.
    ASSERT_EQ(AddRule(again, YearRule(2, 5)), S_OK);
    EXPECT_EQ(ItemRule(again, 2)->group, 5);
    EXPECT_EQ(StoredCounter(), 41);
}

TEST_F(DaysTest, CounterStartingValues) {
    const struct {
        const char* label;
        CComVariant stored;
        LONG first;
    } rows[] = {
        {"number", CComVariant(LONG(41)), 42},
        {"numeric text", CComVariant(u"12"), 13},
        // Fixes: a counter that holds no number starts from 0 instead of an undefined value.
        {"text", CComVariant(u"abc"), 1},
        {"empty", CComVariant(), 1},
        // Fixes: a counter below 0 would hand out IDs no rule can store, failing every Add with
        // group 0; it starts from 0 as well.
        {"below 0", CComVariant(LONG(-5)), 1},
        {"lowest", CComVariant(LONG(INT_MIN)), 1},
    };
    for (const auto& row : rows) {
        StoreCounter(row.stored);
        CComPtr<ISBusinessCalendarDays> loaded = Bind(daysBag->AsBagCollection());
        LONG id = 0;
        ASSERT_EQ(loaded->get_NextGroupID(&id), S_OK) << row.label;
        EXPECT_EQ(id, row.first) << row.label;
        EXPECT_EQ(StoredCounter(), row.first) << row.label;
    }
}

// Fixes: 255 is the stored form's zero marker in the group key; the counter never hands it out.
TEST_F(DaysTest, CounterSkips255AndStopsAtTheTopOfItsRange) {
    const struct {
        LONG stored;
        HRESULT expected;
        LONG next;
    } rows[] = {{253, S_OK, 254}, {254, S_OK, 256}, {255, S_OK, 256}, {INT_MAX - 1, S_OK, INT_MAX}, {INT_MAX, E_FAIL, 0}};
    for (const auto& row : rows) {
        StoreCounter(CComVariant(row.stored));
        CComPtr<ISBusinessCalendarDays> loaded = Bind(daysBag->AsBagCollection());
        LONG id = 0;
        EXPECT_EQ(loaded->get_NextGroupID(&id), row.expected) << row.stored;
        EXPECT_EQ(id, row.next) << row.stored;
        EXPECT_EQ(StoredCounter(), row.expected == S_OK ? row.next : row.stored);
    }
    // A rule added with group 0 while the counter stands at 254 keeps a group of its own.
    StoreCounter(CComVariant(LONG(254)));
    CComPtr<ISBusinessCalendarDays> loaded = Bind(daysBag->AsBagCollection());
    ASSERT_EQ(AddRule(loaded, YearRule(1)), S_OK);
    EXPECT_EQ(ItemRule(loaded, 1)->group, 256);
}

TEST_F(DaysTest, GroupOutOfRangeFailsNamingTheGroupKeyAndLeavesNoItem) {
    AddRules({YearRule(1)});
    const long bagsAlive = MemoryPropBag::LiveCount();
    const LONG objectsBefore = _Module.GetLockCount();
    CComPtr<ISBusinessCalendarDay> day;
    EXPECT_EQ(AddRule(days, YearRule(2, 40000), &day), SDK_E_INVALID_VALUE);
    EXPECT_EQ(day.p, nullptr);
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42203u);
    EXPECT_EQ(reports[0].clsid, CLSID_BusinessCalendarDay);
    EXPECT_EQ(reports[0].args, std::vector<std::u16string>{WP_QO_GROUP_ID_W});
    EXPECT_EQ(AllRules(days), std::vector<Rule>{YearRule(1, 1)});
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsAlive);
    EXPECT_EQ(_Module.GetLockCount(), objectsBefore);
    EXPECT_EQ(StoredCounter(), 1);

    // The counter past the group key's range: the fresh ID is used up, the rule refused.
    StoreCounter(CComVariant(LONG(32767)));
    CComPtr<ISBusinessCalendarDays> loaded = Bind(daysBag->AsBagCollection());
    EXPECT_EQ(AddRule(loaded, YearRule(3)), SDK_E_INVALID_VALUE);
    EXPECT_EQ(Count(loaded), 1);
    EXPECT_EQ(StoredCounter(), 32768);
}

TEST_F(DaysTest, FailedStepsAfterTheAppendRollTheItemBack) {
    AddRules({YearRule(1)});
    struct Row {
        const char* label;
        std::function<void()> arrange;
        HRESULT expected;
    };
    const Row rows[] = {
        {"bag collection refuses the item", [] { FailPropBagOperation(PropBagOp::CollAdd, E_OUTOFMEMORY); },
         E_OUTOFMEMORY},
        {"new item cannot be read", [] { FailPropBagOperation(PropBagOp::CollGetItem, E_ACCESSDENIED, u"2"); },
         E_ACCESSDENIED},
        {"a field cannot be stored",
         [] { FailPropBagOperation(PropBagOp::BagAdd, E_ACCESSDENIED, WP_QO_DATES_END_MONTH_W); }, E_ACCESSDENIED},
        // Fixes: an ID whose write-back failed was handed out, and handed out again by the next
        // collection to read the counter.
        {"the group counter cannot be written back",
         [] { FailPropBagOperation(PropBagOp::PropPutValue, E_ACCESSDENIED, WP_QO_MAX_W); }, E_ACCESSDENIED},
        {"the group counter cannot be read",
         [] { FailPropBagOperation(PropBagOp::PropGetValue, E_ACCESSDENIED, WP_QO_MAX_W); }, E_ACCESSDENIED},
        {"the group cannot be stored",
         [] { FailPropBagOperation(PropBagOp::BagAdd, E_ACCESSDENIED, WP_QO_GROUP_ID_W); }, E_ACCESSDENIED},
    };
    for (const Row& row : rows) {
        row.arrange();
        EXPECT_EQ(AddRule(days, YearRule(2)), row.expected) << row.label;
        ClearPropBagFailures();
        EXPECT_EQ(AllRules(days), std::vector<Rule>{YearRule(1, 1)}) << row.label;
    }
    // Only the last failure got as far as taking a group ID.
    EXPECT_EQ(StoredCounter(), 2);
}

// Fixes: the empty item appended before a failed count is removed again, instead of staying
// as the all-zero rule.
TEST_F(DaysTest, CountFailingAfterTheAppendRemovesTheEmptyItem) {
    AddRules({YearRule(1)});
    CComPtr<ScriptedBagCollection> scripted = ScriptedBagCollection::Over(daysBag->AsBagCollection());
    scripted->countFailureAfterAppend = E_ACCESSDENIED;
    CComPtr<ISBusinessCalendarDays> view = Bind(scripted);
    EXPECT_EQ(AddRule(view, YearRule(2)), E_ACCESSDENIED);
    EXPECT_EQ(StoredCount(), 1);
    EXPECT_EQ(AllRules(days), std::vector<Rule>{YearRule(1, 1)});
}

// The failing write's report is what the caller finds, even when the removal of the item goes
// through a server that resets the error information.
TEST_F(DaysTest, ErrorInfoOfTheFailingWriteSurvivesTheRollback) {
    CComPtr<ScriptedBagCollection> scripted = ScriptedBagCollection::Over(daysBag->AsBagCollection());
    scripted->clearErrorInfoOnDelete = true;
    CComPtr<ISBusinessCalendarDays> view = Bind(scripted);
    EXPECT_EQ(AddRule(view, YearRule(1, 40000)), SDK_E_INVALID_VALUE);
    EXPECT_EQ(StoredCount(), 0);
    EXPECT_EQ(ErrorInfoDescription(), u"The value given for " + std::u16string(WP_QO_GROUP_ID_W) + u" is not valid.");
}

// Fixes: a clone shares the rules but not the counter; it cannot hand out fresh groups.
TEST_F(DaysTest, CloneHasNoGroupCounter) {
    CComPtr<ISBusinessCalendarDays> clone;
    ASSERT_EQ(days->Clone(&clone), S_OK);
    LONG id = 0;
    EXPECT_EQ(clone->get_NextGroupID(&id), E_FAIL);
    EXPECT_EQ(AddRule(clone, YearRule(1)), E_FAIL);
    EXPECT_EQ(StoredCount(), 0);
    ASSERT_EQ(AddRule(clone, YearRule(1, 5)), S_OK);
    EXPECT_EQ(AllRules(days), std::vector<Rule>{YearRule(1, 5)});
    EXPECT_EQ(StoredCounter(), 0);
    ASSERT_EQ(days->get_NextGroupID(&id), S_OK);
    EXPECT_EQ(id, 1);
}

// Fixes: Add and Delete on one collection and its clones are serialised, so concurrent callers
// never write into, or roll back, each other's rule.
TEST_F(DaysTest, ConcurrentAddsAndDeletesKeepEveryRuleIntact) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 12;
    constexpr int kSeeded = kThreads * kPerThread;
    for (int i = 0; i < kSeeded; ++i) ASSERT_EQ(AddRule(days, Rule{1, 1, 1990, 1, 1, 1990, 0, 0, 999}), S_OK);

    std::vector<CComPtr<ISBusinessCalendarDays>> views;
    for (int t = 0; t <= kThreads; ++t) {
        CComPtr<ISBusinessCalendarDays> clone;
        ASSERT_EQ(days->Clone(&clone), S_OK);
        // Even threads share the calendar's own collection and take fresh groups; odd threads
        // add through clones with groups of their own; the last thread deletes the seeded rules
        // (always the first ones) through a clone, one for each add made so far.
        views.push_back(t % 2 == 0 && t < kThreads ? days : clone);
    }
    auto ruleOf = [](int t, int k) {
        const LONG group = t % 2 == 0 ? 0 : 1000 + t * 100 + k;
        return Rule{t + 1, k + 1, 2000 + t, t + 1, k + 1, 2001 + t, (t + k) % 8, k % 7, group};
    };

    std::atomic<int> ready{0};
    std::atomic<int> addsDone{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            ISBusinessCalendarDays* view = views[t];
            ++ready;
            while (ready.load() <= kThreads) std::this_thread::yield();
            if (t == kThreads) {
                for (int i = 0; i < kSeeded; ++i) {
                    while (addsDone.load() < i) std::this_thread::yield();
                    if (view->Delete(CComVariant(LONG(1))) != S_OK) ++failures;
                }
                return;
            }
            for (int k = 0; k < kPerThread; ++k) {
                if (AddRule(view, ruleOf(t, k)) != S_OK) ++failures;
                ++addsDone;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    ASSERT_EQ(failures.load(), 0);

    std::vector<Rule> rules = AllRules(days);
    ASSERT_EQ(rules.size(), size_t(kThreads * kPerThread));
    std::set<LONG> groups;
    std::vector<Rule> expected;
    for (Rule& r : rules) {
        groups.insert(r.group);
        // Each fresh group is some ID of the counter; compare the rest as given.
        if (r.group < 1000) r.group = 0;
    }
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kPerThread; ++k) expected.push_back(ruleOf(t, k));
    std::sort(rules.begin(), rules.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(groups.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(groups.count(255), 0u);
    EXPECT_EQ(groups.count(0), 0u);
}

// ---- late binding and trace lines ----------------------------------------------------------------

DISPID IdOf(IDispatch* dispatch, const char16_t* name) {
    LPOLESTR text = const_cast<LPOLESTR>(name);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id), S_OK) << MorLib400::SWCharString(name).ToUtf8();
    return id;
}

CComVariant GetProperty(IDispatch* dispatch, const char16_t* name, std::vector<CComVariant> args = {}) {
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
    CComVariant result;
    EXPECT_EQ(dispatch->Invoke(IdOf(dispatch, name), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                               &result, nullptr, nullptr),
              S_OK);
    return result;
}

// What a script does with Days.Add(1, 1, 2008, 31, 12, 2008).
TEST_F(DaysTest, ScriptAddsARuleLateBoundWithTheOptionalArgumentsLeftOut) {
    AddRules({YearRule(5, 3)});
    CComPtr<IDispatch> script;
    ASSERT_EQ(days->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&script)), S_OK);
    const DISPID add = IdOf(script, u"Add");
    EXPECT_EQ(add, 6);
    std::vector<CComVariant> args = {CComVariant(LONG(1)),  CComVariant(LONG(1)),  CComVariant(LONG(2008)),
                                     CComVariant(LONG(31)), CComVariant(LONG(12)), CComVariant(LONG(2008))};
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
    CComVariant added;
    ASSERT_EQ(script->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &params, &added, nullptr, nullptr), S_OK);
    EXPECT_EQ(added.vt, VT_DISPATCH);

    const CComVariant count = GetProperty(script, u"Count");
    ASSERT_EQ(count.vt, VT_I4);
    EXPECT_EQ(count.lVal, 2);
    const CComVariant item = GetProperty(script, u"Item", {CComVariant(LONG(2))});
    ASSERT_EQ(item.vt, VT_DISPATCH);
    IDispatch* rule = item.pdispVal;
    const std::pair<const char16_t*, LONG> fields[] = {
        {u"StartDay", 1}, {u"StartMonth", 1}, {u"StartYear", 2008}, {u"EndDay", 31},  {u"EndMonth", 12},
        {u"EndYear", 2008}, {u"DayOfWeek", 0}, {u"WeekNumber", 0},  {u"GroupID", 1},
    };
    for (const auto& [name, value] : fields) {
        const CComVariant read = GetProperty(rule, name);
        EXPECT_EQ(read.vt, VT_I4) << MorLib400::SWCharString(name).ToUtf8();
        EXPECT_EQ(read.lVal, value) << MorLib400::SWCharString(name).ToUtf8();
    }
    const CComVariant next = GetProperty(script, u"NextGroupID");
    EXPECT_EQ(next.lVal, 2);
}

TEST_F(DaysTest, TraceLinesOfAdd) {
    MorLib400::EnableTracing("calendardays", 3);
    const std::u16string object =
        MorLib400::SWCharStringConv::ToString(static_cast<const void*>(Impl(days))).str();
    auto line = [&](const char16_t* inOut, const std::u16string& values) {
        return std::u16string(inOut) + u":\t[CCOMBusinessCalendarDays::Add]\t[" + object + u"]\t" + values;
    };
    CComPtr<ISBusinessCalendarDay> day;
    ASSERT_EQ(AddRule(days, Rule{1, 1, 2008, 31, 12, 2008, 2, 3, 0}, &day), S_OK);
    const std::u16string dayText = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(day.p)).str();
    auto records = MorLib400::TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, line(u"IN", u"[-]\t[1] [1] [2008] [31] [12] [2008] [2] [3] [0]"));
    EXPECT_EQ(records[0].line, 77);
    EXPECT_EQ(records[1].text, line(u"OUT", u"[0]\t[1] [1] [2008] [31] [12] [2008] [2] [3] [0] [" + dayText + u"]"));
    EXPECT_EQ(records[1].line, 133);
    EXPECT_EQ(records[1].file, "calendardays.cpp");

    // A refused pattern closes with the code as an unsigned number.
    EXPECT_EQ(AddRule(days, Rule{1, 1, 2008, 31, 12, 0, 0, 0, 0}), SDK_E_INVALID_VALUE);
    records = MorLib400::TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text, line(u"OUT", u"[2147756594]\t[1] [1] [2008] [31] [12] [0] [0] [0] [0]"));
    EXPECT_EQ(records[1].line, 82);
}

}  // namespace
