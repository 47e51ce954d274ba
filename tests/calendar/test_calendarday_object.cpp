// The BusinessCalendarDay object over an item bag: the stored form of each field, range checks
// and their reports, null out-pointers, unbound objects, the bag's failures, trace lines,
// late binding and the COM identity of the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendarday.h"
#include "module.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "repository/propbag/memorypropbag.h"
#include "sdkerrors.h"
#include "uvohelper/propnames.h"
#include "uvohelper/reportdornicerror.h"

using namespace repository;

namespace {

// Interface ID that each range-check report must carry; the out-of-range test compares it with
// reports[0].iid, and the identity test expects ISupportErrorInfo to answer S_FALSE for it.
constexpr IID IID_DayValueReport = {0xB59AA56A, 0xFE60, 0x4286, {0x98, 0xF3, 0x92, 0x30, 0x92, 0x24, 0x94, 0x3A}};

// One field of the rule as the interface and the bag see it.
struct Field {
    // Used as the test-parameter name, and to build the accessor name get_<name> that the trace
    // test looks for.
    const char* name;
    // Bag key the field is stored under; a range report must also name this key as its single
    // argument and inside its description.
    const char16_t* key;
    // Largest value the setter accepts; max + 1 is the first value it must refuse (13 for a month,
    // 32 for a day, 0x8000 for a group).
    LONG max;
    // True when 0 is stored as ZERO_VALUE_MARKER under the key; false when 0 is stored by removing
    // the key.
    bool marker;
    // Setter wrapped to a LONG signature, so DayOfWeek with its enum type runs through the same
    // parameterised tests as the eight LONG fields.
    std::function<HRESULT(ISBusinessCalendarDay*, LONG)> put;
    std::function<HRESULT(ISBusinessCalendarDay*, LONG*)> get;
};

// Lets gtest print a Field by its name in failure messages and parameter listings instead of as
// raw bytes.
void PrintTo(const Field& field, std::ostream* os) { *os << field.name; }

// The member-function pointers are template arguments, so each instantiation's lambdas capture
// nothing and still call one fixed accessor pair.
template <HRESULT (ISBusinessCalendarDay::*Put)(LONG), HRESULT (ISBusinessCalendarDay::*Get)(LONG*)>
Field LongField(const char* name, const char16_t* key, LONG max, bool marker) {
    // (d->*Put)(v) calls the chosen interface method on the object; the getter lambda forwards its
    // out-pointer unchanged, so a null pointer reaches the accessor itself.
    return Field{name, key, max, marker, [](ISBusinessCalendarDay* d, LONG v) { return (d->*Put)(v); },
                 [](ISBusinessCalendarDay* d, LONG* p) { return (d->*Get)(p); }};
}

// Nine entries, five of them with marker set (StartMonth, StartDay, EndMonth, EndDay, GroupID);
// the all-fields test expects exactly those five keys to remain after writing 0 everywhere.
const std::vector<Field>& Fields() {
    using I = ISBusinessCalendarDay;
    // Built once on first call and returned by reference, so ValuesIn and the later loops read the
    // same entries.
    static const std::vector<Field> fields = {
        LongField<&I::put_StartYear, &I::get_StartYear>("StartYear", WP_QO_DATES_START_YEAR_W, 0x10000000, false),
        LongField<&I::put_StartMonth, &I::get_StartMonth>("StartMonth", WP_QO_DATES_START_MONTH_W, 12, true),
        LongField<&I::put_StartDay, &I::get_StartDay>("StartDay", WP_QO_DATES_START_DAY_W, 31, true),
        LongField<&I::put_EndYear, &I::get_EndYear>("EndYear", WP_QO_DATES_END_YEAR_W, 0x10000000, false),
        LongField<&I::put_EndMonth, &I::get_EndMonth>("EndMonth", WP_QO_DATES_END_MONTH_W, 12, true),
        LongField<&I::put_EndDay, &I::get_EndDay>("EndDay", WP_QO_DATES_END_DAY_W, 31, true),
        LongField<&I::put_WeekNumber, &I::get_WeekNumber>("WeekNumber", WP_QO_DAYS_NTH_WEEK_W, 6, false),
        Field{"DayOfWeek", WP_QO_DAYS_OF_WEEK_W, 7, false,
              [](I* d, LONG v) { return d->put_DayOfWeek(InfoStoreWeekDay(v)); },
              [](I* d, LONG* p) {
                  // A null out-pointer goes straight to get_DayOfWeek, so the null-pointer test
                  // sees the accessor's own E_POINTER path rather than the wrapper writing through
                  // null.
                  if (!p) return d->get_DayOfWeek(nullptr);
                  // w needs a defined value because it is copied to *p even when the call fails.
                  InfoStoreWeekDay w = InfoStoreEveryDay;
                  HRESULT hr = d->get_DayOfWeek(&w);
                  *p = LONG(w);
                  // The accessor's HRESULT is returned unchanged, so the tests compare the exact
                  // codes.
                  return hr;
              }},
        LongField<&I::put_GroupID, &I::get_GroupID>("GroupID", WP_QO_GROUP_ID_W, 0x7FFF, true),
    };
    return fields;
}

// An item bag with a day object bound to it, as the days collection makes them.
class DayObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Failures injected into the memory bags by an earlier test must not fire in this one.
        ClearPropBagFailures();
        // Recording is switched off and then on, leaving error reports recorded for every test
        // that calls TakeErrorReports.
        RecordErrorReports(false);
        RecordErrorReports(true);
        // A fresh bag per test, so tests can count keys (Keys().size()) and expect absent keys.
        item = MemoryPropBag::Create();
        // MakeDay also points dayImpl at the new object, which InitFromBag below needs.
        day = MakeDay();
        // The double cast picks the IDispatch that comes through IPropBag; InitFromBag accepts
        // only a plain VT_DISPATCH of a property bag, as its own test shows.
        CComVariant value(static_cast<IDispatch*>(static_cast<IPropBag*>(item)));
        // Locale 1033 is bound here; an ASSERT failure in SetUp stops the test before its body
        // runs.
        ASSERT_EQ(dayImpl->InitFromBag(value, 1033), S_OK);
    }
    void TearDown() override {
        // Tracing and assertion settings enabled by one test are reset so they cannot leak into
        // the next.
        ClearPropBagFailures();
        MorLib400::ResetTraceSettings();
        MorLib400::ResetAssertionSettings();
    }

    CComPtr<ISBusinessCalendarDay> MakeDay() {
        // CreateInstance yields an object with no references; the CComPtr returned below adds the
        // one that keeps it alive.
        CComObject<CCOMBusinessCalendarDay>* made = nullptr;
        EXPECT_EQ(CComObject<CCOMBusinessCalendarDay>::CreateInstance(&made), S_OK);
        // dayImpl is a non-owning pointer to the latest object made; after a later MakeDay it no
        // longer points at the fixture's `day`.
        dayImpl = made;
        return CComPtr<ISBusinessCalendarDay>(made);
    }

    // The stored VT_I4 of a key, nothing when absent.
    std::optional<LONG> Stored(const char16_t* key) {
        CComPtr<IPropBagProperty> property;
        // Any failure of get_Item counts as an absent key, not only a not-found code.
        if (FAILED(item->get_Item(CComVariant(key), &property))) return std::nullopt;
        CComVariant value;
        EXPECT_EQ(property->get_Value(&value), S_OK);
        // Every stored field must be a VT_I4; the check runs each time Stored finds a key.
        EXPECT_EQ(value.vt, VT_I4);
        return value.lVal;
    }
    void Store(const char16_t* key, const VARIANT& value) {
        // Writes the raw VARIANT straight into the bag, bypassing the day object's range checks;
        // the stored-types test calls it repeatedly for one key and expects S_OK each time.
        ASSERT_EQ(item->Add(CComBSTR(key), value, 0, nullptr), S_OK);
    }
    std::vector<std::u16string> Keys() {
        std::vector<PropBagEntry> entries;
        EXPECT_EQ(ListPropBag(item, entries), S_OK);
        std::vector<std::u16string> names;
        for (const PropBagEntry& e : entries) names.push_back(e.name);
        return names;
    }

    // Owns the item bag that `day` is bound to.
    CComPtr<MemoryPropBag> item;
    CComObject<CCOMBusinessCalendarDay>* dayImpl = nullptr;
    CComPtr<ISBusinessCalendarDay> day;
};

// Every TEST_P below runs once per Field.
class DayFieldTest : public DayObjectTest, public ::testing::WithParamInterface<Field> {};

TEST_P(DayFieldTest, ZeroIsStoredAsMarkerOrByRemovingTheKey) {
    const Field& f = GetParam();
    // -1 as a sentinel: a getter that leaves the value untouched fails the check for 0.
    LONG value = -1;
    // A fresh item reads 0 in every field.
    ASSERT_EQ(f.get(day, &value), S_OK);
    EXPECT_EQ(value, 0);
    // 0 written to an absent key.
    ASSERT_EQ(f.put(day, 0), S_OK);
    EXPECT_EQ(Stored(f.key), f.marker ? std::optional<LONG>(ZERO_VALUE_MARKER) : std::nullopt);
    ASSERT_EQ(f.get(day, &value), S_OK);
    EXPECT_EQ(value, 0);
    // 0 written over a value.
    ASSERT_EQ(f.put(day, 5), S_OK);
    EXPECT_EQ(Stored(f.key), 5);
    ASSERT_EQ(f.put(day, 0), S_OK);
    EXPECT_EQ(Stored(f.key), f.marker ? std::optional<LONG>(ZERO_VALUE_MARKER) : std::nullopt);
    // Sentinel set again so the next read must actively write 0.
    value = -1;
    ASSERT_EQ(f.get(day, &value), S_OK);
    EXPECT_EQ(value, 0);
}

TEST_P(DayFieldTest, MaximumIsStoredAndReadBack) {
    const Field& f = GetParam();
    // At the maximum the value is stored verbatim, with no marker or removal; for GroupID that is
    // 0x7FFF.
    ASSERT_EQ(f.put(day, f.max), S_OK);
    EXPECT_EQ(Stored(f.key), f.max);
    LONG value = 0;
    ASSERT_EQ(f.get(day, &value), S_OK);
    EXPECT_EQ(value, f.max);
}

TEST_P(DayFieldTest, OutOfRangeIsRefusedWithTheKeyNamedAndNothingStored) {
    const Field& f = GetParam();
    // A stored 3 lets each refused put be checked for leaving the old value in place.
    ASSERT_EQ(f.put(day, 3), S_OK);
    // Drops any reports made before the loop, so each iteration sees only its own.
    TakeErrorReports();
    // Just above the range, and two values below 0; for StartMonth these are 13, -1 and INT32_MIN.
    for (LONG bad : {f.max + 1, LONG(-1), LONG(INT32_MIN)}) {
        EXPECT_EQ(f.put(day, bad), SDK_E_INVALID_VALUE) << bad;
        const std::vector<ErrorReportRecord> reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].messageId, 42203u);
        EXPECT_EQ(reports[0].hr, SDK_E_INVALID_VALUE);
        EXPECT_EQ(reports[0].clsid, CLSID_BusinessCalendarDay);
        EXPECT_EQ(reports[0].iid, IID_DayValueReport);
        ASSERT_EQ(reports[0].args.size(), 1u);
        EXPECT_EQ(reports[0].args[0], f.key);
        EXPECT_EQ(reports[0].description, u"The value given for " + std::u16string(f.key) + u" is not valid.");
        EXPECT_EQ(Stored(f.key), 3);
        // The refused put must not have added any key besides the seeded one.
        EXPECT_EQ(Keys().size(), 1u);
    }
    // The caller finds the failure through the error information.
    CComPtr<IErrorInfo> info;
    // GetErrorInfo returns the thread's last error object, here from the INT32_MIN put.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_NE(description.str().find(f.key), std::u16string::npos);
}

TEST_P(DayFieldTest, NullOutPointerIsReportedAndTheAccessorStillClosesItsTrace) {
    const Field& f = GetParam();
    // The null-pointer branch must raise one assertion report, so assertions are enabled for this
    // module and earlier reports and trace records are drained first.
    MorLib400::EnableAssertions("calendarday", true);
    MorLib400::TakeAssertionReports();
    MorLib400::EnableTracing("calendarday", 3);
    MorLib400::TakeTraceRecords();
    EXPECT_EQ(f.get(day, nullptr), E_POINTER);
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_EQ(reports[0].hr, E_POINTER);
    // Unlike the range report, the null-pointer report names no class and no interface.
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    EXPECT_TRUE(reports[0].args.empty());
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].condition, "false");
    EXPECT_EQ(asserts[0].detail, "Invalid pointer pVal");
    // IN get, IN GetLongProp, OUT get: the reading routine writes no closing line.
    const auto lines = MorLib400::TakeTraceRecords();
    ASSERT_EQ(lines.size(), 3u);
    // SWCharString turns the narrow field name into the u16 text used in trace lines, giving e.g.
    // CCOMBusinessCalendarDay::get_StartYear.
    const std::u16string accessor = u"CCOMBusinessCalendarDay::get_" + MorLib400::SWCharString(f.name).str();
    EXPECT_NE(lines[2].text.find(u"OUT:\t[" + accessor + u"]"), std::u16string::npos);
    EXPECT_NE(lines[2].text.find(u"[-2147467261]"), std::u16string::npos);  // E_POINTER
}

// Fixes: an object with no item bag answers every accessor with E_FAIL and touches nothing.
TEST_P(DayFieldTest, UnboundObjectFailsEveryAccessor) {
    const Field& f = GetParam();
    // A second, unbound object; the fixture's `day` stays bound and untouched.
    CComPtr<ISBusinessCalendarDay> unbound = MakeDay();
    LONG value = 77;
    EXPECT_EQ(f.get(unbound, &value), E_FAIL);
    // A failing getter still sets its out-value to 0.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(f.put(unbound, 1), E_FAIL);
    EXPECT_EQ(f.put(unbound, 0), E_FAIL);
    // Even an out-of-range value returns E_FAIL, not SDK_E_INVALID_VALUE, so the missing bag is
    // detected before the range check.
    EXPECT_EQ(f.put(unbound, f.max + 1), E_FAIL);
    EXPECT_TRUE(TakeErrorReports().empty());
}

// Tests are named AllNine/DayFieldTest.<test>/<field name> through the name generator.
INSTANTIATE_TEST_SUITE_P(AllNine, DayFieldTest, ::testing::ValuesIn(Fields()),
                         [](const ::testing::TestParamInfo<Field>& info) { return std::string(info.param.name); });

TEST_F(DayObjectTest, AllNineWrittenAsZeroLeaveExactlyTheFiveMarkerKeys) {
    // Writing 5 first makes every key present (nine keys), so the 0 writes below go over existing
    // values.
    for (const Field& f : Fields()) ASSERT_EQ(f.put(day, 5), S_OK) << f.name;
    EXPECT_EQ(Keys().size(), 9u);
    for (const Field& f : Fields()) ASSERT_EQ(f.put(day, 0), S_OK) << f.name;
    const std::vector<std::u16string> expected = {WP_QO_DATES_START_MONTH_W, WP_QO_DATES_START_DAY_W,
                                                  WP_QO_DATES_END_MONTH_W, WP_QO_DATES_END_DAY_W, WP_QO_GROUP_ID_W};
    std::vector<std::u16string> keys = Keys();
    // Both lists are sorted because the order in which ListPropBag reports keys is not relied on.
    std::sort(keys.begin(), keys.end());
    std::vector<std::u16string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    // The marker is stored as 255 in each of the five keys.
    for (const std::u16string& key : expected) EXPECT_EQ(Stored(key.c_str()), 255);
    for (const Field& f : Fields()) {
        LONG value = -1;
        ASSERT_EQ(f.get(day, &value), S_OK);
        EXPECT_EQ(value, 0) << f.name;
    }
}

TEST_F(DayObjectTest, MarkerMeansZeroOnlyInTheMarkerFields) {
    LONG value = 0;
    // A group ID of 255 is written as given and reads back as group 0.
    ASSERT_EQ(day->put_GroupID(255), S_OK);
    EXPECT_EQ(Stored(WP_QO_GROUP_ID_W), 255);
    ASSERT_EQ(day->get_GroupID(&value), S_OK);
    EXPECT_EQ(value, 0);
    // In the year, week and weekday keys 255 is an ordinary value.
    Store(WP_QO_DATES_START_YEAR_W, CComVariant(LONG(255)));
    Store(WP_QO_DAYS_NTH_WEEK_W, CComVariant(LONG(255)));
    Store(WP_QO_DAYS_OF_WEEK_W, CComVariant(LONG(255)));
    ASSERT_EQ(day->get_StartYear(&value), S_OK);
    EXPECT_EQ(value, 255);
    ASSERT_EQ(day->get_WeekNumber(&value), S_OK);
    EXPECT_EQ(value, 255);
    InfoStoreWeekDay weekday = InfoStoreEveryDay;
    ASSERT_EQ(day->get_DayOfWeek(&weekday), S_OK);
    EXPECT_EQ(int(weekday), 255);
    // A stored value is read back unchanged, with no range test.
    Store(WP_QO_DATES_START_MONTH_W, CComVariant(LONG(40)));
    ASSERT_EQ(day->get_StartMonth(&value), S_OK);
    EXPECT_EQ(value, 40);
}

// Fixes: only a number is read as a value; text or an object never reads as the bits of the
// VARIANT's other members.
TEST_F(DayObjectTest, StoredValuesOfOtherTypesReadAsNumbersOrAsMissing) {
    struct Row {
        const char* label;
        CComVariant stored;
        LONG expected;
    };
    CComPtr<MemoryPropBag> object = MemoryPropBag::Create();
    // The VT_I2 and VT_R8 variants are set up by hand so the bag holds exactly those types.
    CComVariant small;
    small.vt = VT_I2;
    small.iVal = 12;
    CComVariant real;
    real.vt = VT_R8;
    real.dblVal = 7.0;
    CComVariant empty;
    // A traced example: "11" reads as 11, a VT_I2 12 as 12 and 7.0 as 7, while "abc", an object
    // and VT_EMPTY read as 0; "255" converts to 255, which StartDay then reads as its zero marker.
    const Row rows[] = {
        {"text", CComVariant(u"abc"), 0},
        {"numeric text", CComVariant(u"11"), 11},
        {"short integer", small, 12},
        {"real", real, 7},
        {"object", CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(object))), 0},
        {"empty", empty, 0},
        {"marker as text", CComVariant(u"255"), 0},
    };
    for (const Row& row : rows) {
        // Each row overwrites the same StartDay key before reading it back.
        Store(WP_QO_DATES_START_DAY_W, row.stored);
        LONG value = -1;
        ASSERT_EQ(day->get_StartDay(&value), S_OK) << row.label;
        EXPECT_EQ(value, row.expected) << row.label;
    }
}

TEST_F(DayObjectTest, ReadFailuresOfTheBagAreReturnedAMissingKeyIsZero) {
    ASSERT_EQ(day->put_EndDay(12), S_OK);
    LONG value = -1;
    // The injected failure hits the bag's item lookup for this one key.
    FailPropBagOperation(PropBagOp::BagGetItem, E_ACCESSDENIED, WP_QO_DATES_END_DAY_W);
    EXPECT_EQ(day->get_EndDay(&value), E_ACCESSDENIED);
    // The out-value is zeroed even when the bag's failure is returned.
    EXPECT_EQ(value, 0);
    value = -1;
    // This time the key is found, and reading its value fails.
    FailPropBagOperation(PropBagOp::PropGetValue, E_ACCESSDENIED, WP_QO_DATES_END_DAY_W);
    EXPECT_EQ(day->get_EndDay(&value), E_ACCESSDENIED);
    EXPECT_EQ(value, 0);
    // Each injected failure fires only once; the next read succeeds and returns the stored 12.
    ASSERT_EQ(day->get_EndDay(&value), S_OK);
    EXPECT_EQ(value, 12);
    // A key that is not there is the field's 0, not a failure.
    value = -1;
    ASSERT_EQ(day->get_StartYear(&value), S_OK);
    EXPECT_EQ(value, 0);
    // Bag failures are passed on without an error report of the object's own.
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(DayObjectTest, GetReadsTheBagAndPutWritesItOnceWithNoCache) {
    // Counted from here: put 4 is one Add, put 0 on the non-marker StartYear is one Delete, and
    // get is one lookup plus one value read, so no accessor reads before writing or caches a
    // value.
    ResetPropBagCallCounts();
    LONG value = 0;
    ASSERT_EQ(day->put_StartMonth(4), S_OK);
    ASSERT_EQ(day->put_StartYear(0), S_OK);
    ASSERT_EQ(day->get_StartMonth(&value), S_OK);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagAdd), 1u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagDelete), 1u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), 1u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::PropGetValue), 1u);
    // A change made in the bag behind the object's back is what the next get sees.
    Store(WP_QO_DATES_START_MONTH_W, CComVariant(LONG(9)));
    ASSERT_EQ(day->get_StartMonth(&value), S_OK);
    EXPECT_EQ(value, 9);
}

// Fixes: a failed removal is ignored only when the key was already gone.
TEST_F(DayObjectTest, FailedRemovalOfAKeyIsReturnedUnlessTheKeyWasAbsent) {
    ASSERT_EQ(day->put_StartYear(0), S_OK);  // absent: nothing to remove, no failure
    ASSERT_EQ(day->put_StartYear(2008), S_OK);
    // The removal of the year key fails once, when the next 0 is written.
    FailPropBagOperation(PropBagOp::BagDelete, E_ACCESSDENIED, WP_QO_DATES_START_YEAR_W);
    EXPECT_EQ(day->put_StartYear(0), E_ACCESSDENIED);
    EXPECT_EQ(Stored(WP_QO_DATES_START_YEAR_W), 2008);
    // With the one-shot failure spent, the same put removes the key.
    ASSERT_EQ(day->put_StartYear(0), S_OK);
    EXPECT_FALSE(Stored(WP_QO_DATES_START_YEAR_W));
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(DayObjectTest, FailedStoreIsReturnedWithoutAReportOfItsOwn) {
    FailPropBagOperation(PropBagOp::BagAdd, E_OUTOFMEMORY, WP_QO_GROUP_ID_W);
    // GroupID is a marker field, so writing 0 is an Add of the marker, and the injected Add
    // failure returns.
    EXPECT_EQ(day->put_GroupID(0), E_OUTOFMEMORY);  // the marker is a store too
    EXPECT_FALSE(Stored(WP_QO_GROUP_ID_W));
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(DayObjectTest, InitFromBagAcceptsOnlyAPlainDispatchOfAPropertyBag) {
    CComPtr<IPropBagProperty> notABag;
    // The out-property is a dispatch object that is not a property bag; it becomes the "no
    // property bag" row.
    ASSERT_EQ(item->Add(CComBSTR(u"X"), CComVariant(LONG(1)), 0, &notABag), S_OK);
    // Raw pointer that `item` keeps alive for the whole test; byRef and the final bind both use
    // it.
    IDispatch* itemDispatch = static_cast<IPropBag*>(item);
    CComVariant unknown(static_cast<IUnknown*>(itemDispatch));
    CComVariant byRef;
    // A by-reference dispatch pointing at the local pointer; only plain VT_DISPATCH is accepted.
    byRef.vt = VT_DISPATCH | VT_BYREF;
    byRef.ppdispVal = &itemDispatch;
    CComVariant nullDispatch;
    nullDispatch.vt = VT_DISPATCH;
    nullDispatch.pdispVal = nullptr;
    CComVariant foreign(static_cast<IDispatch*>(notABag.p));
    struct Row {
        const char* label;
        const VARIANT* item;
    };
    CComVariant empty;
    const Row rows[] = {{"VT_UNKNOWN", &unknown},
                        {"VT_EMPTY", &empty},
                        {"by reference", &byRef},
                        {"null dispatch", &nullDispatch},
                        {"no property bag", &foreign}};
    for (const Row& row : rows) {
        // Each row gets a fresh object, and dayImpl points at it for the InitFromBag call.
        CComPtr<ISBusinessCalendarDay> fresh = MakeDay();
        EXPECT_EQ(dayImpl->InitFromBag(*row.item, 1031), E_FAIL) << row.label;
        // A refused bind also leaves the locale unset, even though 1031 was passed.
        EXPECT_EQ(dayImpl->GetObjectLocale(), 0u) << row.label;
        // Fixes: the object stays unbound and says so instead of reaching for a bag.
        LONG value = 5;
        EXPECT_EQ(fresh->get_StartDay(&value), E_FAIL) << row.label;
        EXPECT_EQ(fresh->put_StartDay(3), E_FAIL) << row.label;
    }
    // Binding takes the caller's locale.
    CComPtr<ISBusinessCalendarDay> fresh = MakeDay();
    ASSERT_EQ(dayImpl->InitFromBag(CComVariant(itemDispatch), 1036), S_OK);
    EXPECT_EQ(dayImpl->GetObjectLocale(), 1036u);
}

TEST_F(DayObjectTest, ObjectMadeByTheClassFactoryIsUnbound) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.GetClassObject(CLSID_BusinessCalendarDay, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)),
              S_OK);
    CComPtr<ISBusinessCalendarDay> made;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISBusinessCalendarDay, reinterpret_cast<void**>(&made)), S_OK);
    LONG value = 0;
    EXPECT_EQ(made->get_GroupID(&value), E_FAIL);
    EXPECT_EQ(made->put_GroupID(1), E_FAIL);
}

TEST_F(DayObjectTest, KeepsItsItemBagAfterTheItemIsDeleted) {
    CComPtr<MemoryPropBag> days = MemoryPropBag::Create();
    IBagCollection* items = days->AsBagCollection();
    // An empty item is appended to a separate days collection; its item becomes position 1.
    ASSERT_EQ(items->Add(nullptr), S_OK);
    CComVariant first;
    ASSERT_EQ(items->get_Item(CComVariant(LONG(1)), &first), S_OK);
    CComPtr<ISBusinessCalendarDay> bound = MakeDay();
    ASSERT_EQ(dayImpl->InitFromBag(first, 1033), S_OK);
    // Clearing the VARIANT drops the test's own reference, leaving the collection and the bound
    // object as holders.
    first.Clear();
    ASSERT_EQ(bound->put_EndMonth(6), S_OK);
    const long bagsAlive = MemoryPropBag::LiveCount();
    ASSERT_EQ(items->Delete(CComVariant(LONG(1))), S_OK);
    // Deleting the item from the collection frees no bag, because the bound object still
    // references it.
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsAlive);
    LONG value = 0;
    ASSERT_EQ(bound->get_EndMonth(&value), S_OK);
    EXPECT_EQ(value, 6);
    ASSERT_EQ(bound->put_EndMonth(7), S_OK);
    ASSERT_EQ(bound->get_EndMonth(&value), S_OK);
    EXPECT_EQ(value, 7);
    // The object's reference is the last one: its release frees the bag.
    bound.Release();
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsAlive - 1);
}

TEST_F(DayObjectTest, ComIdentityErrorInfoAndMarshaler) {
    CComPtr<IMarshal> marshal;
    ASSERT_EQ(day->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    CLSID unmarshal{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_ISBusinessCalendarDay, nullptr, 0, nullptr, 0, &unmarshal), S_OK);
    // The object hands out the free-threaded marshaler.
    EXPECT_EQ(unmarshal, CLSID_InProcFreeMarshaler);
    CComPtr<IUnknown> fromMarshal, fromDay;
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromMarshal));
    day->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromDay));
    // The marshaler's IUnknown is the object's own, so QueryInterface through the marshaler keeps
    // COM identity.
    EXPECT_EQ(fromMarshal.p, fromDay.p);

    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(day->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISBusinessCalendarDay), S_OK);
    // Only ISBusinessCalendarDay supports error info; every other interface listed answers
    // S_FALSE.
    for (const IID* other : {&IID_IDispatch, &IID_IUnknown, &IID_IMarshal, &IID_DayValueReport, &IID_IPropBag})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*other), S_FALSE);

    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(day->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // IDispatch is the same pointer as the interface, i.e. the interface is dual.
    EXPECT_EQ(static_cast<IDispatch*>(day.p), dispatch.p);
    void* none = nullptr;
    // The object does not expose the bag it is bound to.
    EXPECT_EQ(day->QueryInterface(IID_IPropBag, &none), E_NOINTERFACE);
}

TEST_F(DayObjectTest, LateBoundAccessByDispid) {
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(day->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    const struct {
        const char16_t* name;
        DISPID id;
        LONG value;
    } rows[] = {{u"StartYear", 1, 2008}, {u"StartMonth", 2, 3}, {u"StartDay", 3, 14},
                {u"EndYear", 4, 2009},   {u"EndMonth", 5, 4},   {u"EndDay", 6, 15},
                {u"WeekNumber", 7, 2},   {u"DayOfWeek", 8, 5},  {u"GroupID", 9, 42}};
    for (const auto& row : rows) {
        // GetIDsOfNames takes a non-const name array, hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(row.name);
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, row.id);
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = row.value;
        DISPID putId = DISPID_PROPERTYPUT;
        // A property put needs the single argument named DISPID_PROPERTYPUT: one argument, one
        // named argument.
        DISPPARAMS put{&arg, &putId, 1, 1};
        ASSERT_EQ(dispatch->Invoke(row.id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        CComVariant result;
        ASSERT_EQ(dispatch->Invoke(row.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, row.value);
    }
    // A refused put reaches a script as an exception carrying the report.
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    // 13 is past StartMonth's maximum of 12, so the put through DISPID 2 is refused.
    arg.lVal = 13;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &putId, 1, 1};
    EXCEPINFO excep{};
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, SDK_E_INVALID_VALUE);
    // The BSTRs in EXCEPINFO belong to the caller and are freed here.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

// The trace lines of one getter and one refused setter, exactly.
TEST_F(DayObjectTest, TraceLinesOfAGetterAndASetter) {
    // Stores the marker before tracing starts, so the traced get reads the marker key and returns
    // 0.
    ASSERT_EQ(day->put_StartMonth(0), S_OK);
    MorLib400::EnableTracing("calendarday", 3);
    MorLib400::TakeTraceRecords();
    // The object's address, as the trace lines print it.
    const std::u16string object = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(dayImpl)).str();
    // Builds "IN|OUT:\t[CCOMBusinessCalendarDay::method]\t[address]\tvalues"; IN lines show [-]
    // where the OUT line shows the result.
    auto line = [&](const char16_t* inOut, const char16_t* method, const std::u16string& values) {
        return std::u16string(inOut) + u":\t[CCOMBusinessCalendarDay::" + method + u"]\t[" + object + u"]\t" + values;
    };

    LONG value = -1;
    ASSERT_EQ(day->get_StartMonth(&value), S_OK);
    EXPECT_EQ(value, 0);
    std::vector<std::u16string> texts;
    std::vector<MorLib400::TraceRecord> records = MorLib400::TakeTraceRecords();
    for (const auto& r : records) {
        EXPECT_EQ(r.level, 3);
        EXPECT_EQ(r.file, "calendarday.cpp");
        texts.push_back(r.text);
    }
    // Nested order: the accessor opens, GetLongProp opens and closes, then the accessor closes.
    EXPECT_EQ(texts, (std::vector<std::u16string>{
                         line(u"IN", u"get_StartMonth", u"[-]\t[true]"),
                         line(u"IN", u"GetLongProp", u"[-]\t[QO_DATES_START_MONTH] [true] [true]"),
                         line(u"OUT", u"GetLongProp", u"[0]\t[QO_DATES_START_MONTH] [true] [true]"),
                         line(u"OUT", u"get_StartMonth", u"[0]\t[true]"),
                     }));

    // The refused put: the routine's own closing line carries the code as an unsigned number
    // and comes before the report; the accessor's carries it signed.
    TakeErrorReports();
    // 32 is one past StartDay's maximum of 31.
    EXPECT_EQ(day->put_StartDay(32), SDK_E_INVALID_VALUE);
    texts.clear();
    for (const auto& r : MorLib400::TakeTraceRecords()) texts.push_back(r.text);
    // SetLongProp traces the value, the range 0 to 31 and the marker flag; 2147756594 − 4294967296
    // = −2147210702, the same 32-bit code.
    EXPECT_EQ(texts, (std::vector<std::u16string>{
                         line(u"IN", u"put_StartDay", u"[-]\t[32]"),
                         line(u"IN", u"SetLongProp", u"[-]\t[QO_DATES_START_DAY] [32] [0] [31] [true]"),
                         line(u"OUT", u"SetLongProp", u"[2147756594]\t[QO_DATES_START_DAY] [32] [0] [31] [true]"),
                         line(u"OUT", u"put_StartDay", u"[-2147210702]\t[32]"),
                     }));

    // The weekday getter shows the value itself, before and after.
    ASSERT_EQ(day->put_DayOfWeek(InfoStoreTuesday), S_OK);
    MorLib400::TakeTraceRecords();
    // The out-variable holds InfoStoreSaturday on entry, and the IN line shows that entry value.
    InfoStoreWeekDay weekday = InfoStoreSaturday;
    ASSERT_EQ(day->get_DayOfWeek(&weekday), S_OK);
    records = MorLib400::TakeTraceRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.front().text, line(u"IN", u"get_DayOfWeek", u"[-]\t[7]"));
    // The OUT line shows S_OK and the weekday read, Tuesday as stored above.
    EXPECT_EQ(records.back().text, line(u"OUT", u"get_DayOfWeek", u"[0]\t[3]"));
}

TEST_F(DayObjectTest, NoTraceLinesWhenTracingIsOff) {
    // Tracing is switched off and leftover records are drained, so the put and get below must
    // write none.
    MorLib400::ResetTraceSettings();
    MorLib400::TakeTraceRecords();
    LONG value = 0;
    ASSERT_EQ(day->put_EndYear(2010), S_OK);
    ASSERT_EQ(day->get_EndYear(&value), S_OK);
    EXPECT_TRUE(MorLib400::TakeTraceRecords().empty());
}

}  // namespace
