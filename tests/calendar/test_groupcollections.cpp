// The GroupIDs and GroupDescriptions collections over the snapshot template: filling, index
// resolution, the cursor walk, ownership of handed-out strings, clones and enumerators, error
// reports, trace lines, out-of-memory paths and late binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "atl/atlbase.h"
#include "com/bstr.h"
#include "com/enumvariant.h"
#include "groupcollections.h"
#include "module.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "uvohelper/reportdornicerror.h"

using MorLib400::QOArray;
using MorLib400::QOSet;
using MorLib400::SWCharString;

namespace {

// Tests for two COM collections: ComEnumGroupIDs, filled from a QOSet of longs, and
// ComEnumGroupDescs, filled from a QOArray of strings. Both share Count, Item, Next, Skip, Reset,
// Clone and _NewEnum, which these tests drive directly, through IDispatch, through the class
// factory and from several threads. Outcomes are read from shared observation state that the
// support code collects across calls: error reports, assertion reports, trace records and the
// count of live BSTRs. Each Take call drains what has gathered so far, so a test takes them right
// after the call it checks. The fixture clears that state and any injected BSTR-allocation failure
// around every test.
constexpr long kLocale = 1033;

// Builds a set from the listed IDs, fills a new object with kLocale and returns it through
// ISGroupIDs. Failures are recorded with EXPECT rather than ASSERT, so the caller still gets a
// pointer back. The QueryInterface takes the reference the returned CComPtr holds, so the object
// lives as long as that pointer.
CComPtr<ISGroupIDs> MakeIds(std::initializer_list<long> ids) {
    QOSet<long> set;
    // FillKeepsOrderAndCopies expects a count of 3 for {5, -2, 5, 40}, so a repeated ID must end
    // up held once.
    for (long id : ids) set.Insert(id);
    CComObject<ComEnumGroupIDs>* obj = nullptr;
    EXPECT_EQ(CComObject<ComEnumGroupIDs>::CreateInstance(&obj), S_OK);
    EXPECT_EQ(obj->Fill(set, kLocale), S_OK);
    CComPtr<ISGroupIDs> out;
    EXPECT_EQ(obj->QueryInterface(IID_ISGroupIDs, reinterpret_cast<void**>(&out)), S_OK);
    return out;
}

// Same steps as MakeIds for texts, but the array keeps repeats and their order, so {x, y, x} stays
// three elements.
CComPtr<ISGroupDescriptions> MakeDescs(std::initializer_list<const char16_t*> texts) {
    QOArray<SWCharString> array;
    for (const char16_t* t : texts) array.Add(SWCharString(t));
    CComObject<ComEnumGroupDescs>* obj = nullptr;
    EXPECT_EQ(CComObject<ComEnumGroupDescs>::CreateInstance(&obj), S_OK);
    EXPECT_EQ(obj->Fill(array, kLocale), S_OK);
    CComPtr<ISGroupDescriptions> out;
    EXPECT_EQ(obj->QueryInterface(IID_ISGroupDescriptions, reinterpret_cast<void**>(&out)), S_OK);
    return out;
}

// Copies exactly SysStringLen characters, so an empty BSTR gives an empty string. A null BSTR
// gives an empty string too, which means Text cannot tell null from empty.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The value Next(1) delivers next, or -1 at the end.
LONG NextId(ISGroupIDs* ids) {
    // Any result other than S_OK, including S_FALSE at the end, maps to -1, so the tests that call
    // this fill only values that are not -1.
    LONG value = -1, got = 0;
    return ids->Next(1, &value, &got) == S_OK ? value : -1;
}

// GetErrorInfo returns S_FALSE when no error object is set, and it clears the thread's error
// object when it returns one. A check therefore also consumes the information, and the next row or
// call starts with none.
bool HasErrorInfo() {
    IErrorInfo* info = nullptr;
    HRESULT hr = GetErrorInfo(0, &info);
    if (info) info->Release();
    return hr == S_OK;
}

// Starts every test with no reports, no error information and tracing and assertions off.
class GroupCollections : public ::testing::Test {
protected:
    void SetUp() override { Quiet(); }
    // Lifting the allocation-failure setting here means a test that stops early on an ASSERT
    // cannot make the next test's allocations fail.
    void TearDown() override {
        FailBstrAllocationAfter(-1);
        Quiet();
    }
    // Run from both SetUp and TearDown, so reports left by a test that failed part way never reach
    // the next test's Take calls.
    static void Quiet() { testsupport::ResetObservations(); }
};

// One get_Item case. make writes the index VARIANT; value is checked only when hr succeeds, and
// text only when it fails.
struct IndexRow {
    const char* name;
    std::function<void(VARIANT&)> make;
    HRESULT hr;
    LONG value;           // on success
    std::u16string text;  // the message argument on failure
};

// Worked example: the IDs are held as 3, 7, 12, so index 2 resolves to 7 and index 4 is past the
// end.
TEST_F(GroupCollections, ItemResolvesIndexesFromOne) {
    // Filled in the order 12, 3, 7: the collection holds them ascending.
    CComPtr<ISGroupIDs> ids = MakeIds({12, 3, 7});
    // Captured by reference for the VT_BYREF row, so it has to outlive the loop that uses the
    // rows.
    LONG three = 3;
    CComBSTR twoText(u"2");
    // A non-owning alias of twoText's string. twoText frees it at the end of scope, so neither the
    // rows nor get_Item may free it.
    BSTR two = twoText;
    const std::vector<IndexRow> rows = {
        {"first", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 1; }, S_OK, 3, u""},
        {"middle", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 2; }, S_OK, 7, u""},
        {"last", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 3; }, S_OK, 12, u""},
        {"empty means 1", [](VARIANT& v) { v.vt = VT_EMPTY; }, S_OK, 3, u""},
        {"omitted means 1", [](VARIANT& v) { v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; }, S_OK, 3, u""},
        {"reference followed", [&](VARIANT& v) { v.vt = VT_I4 | VT_BYREF; v.plVal = &three; }, S_OK, 12, u""},
        {"short integer", [](VARIANT& v) { v.vt = VT_I2; v.iVal = 2; }, S_OK, 7, u""},
        {"zero", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 0; }, SDK_E_NOT_FOUND, 0, u"0"},
        {"past the end", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 4; }, SDK_E_NOT_FOUND, 0, u"4"},
        {"negative", [](VARIANT& v) { v.vt = VT_I4; v.lVal = -1; }, SDK_E_NOT_FOUND, 0, u"-1"},
        {"text spelling a number", [&](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = two; }, SDK_E_NOT_FOUND, 0, u"2"},
        {"text by reference", [&](VARIANT& v) { v.vt = VT_BSTR | VT_BYREF; v.pbstrVal = &two; }, SDK_E_NOT_FOUND, 0,
         u"2"},
    };
    for (const IndexRow& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT index;
        VariantInit(&index);
        row.make(index);
        // A bitwise copy of the index, compared after the call. The comparison shows get_Item
        // neither clears nor converts the caller's VARIANT, including the by-reference forms.
        const VARIANT before = index;
        // The -99 sentinel shows that a failing get_Item leaves the output untouched.
        LONG value = -99;
        EXPECT_EQ(ids->get_Item(index, &value), row.hr);
        EXPECT_EQ(std::memcmp(&before, &index, sizeof index), 0);  // the caller's index is untouched
        // Draining the reports per row makes each row see only its own report. On failure exactly
        // one report is expected, with message 42208 and the raw index text as its only argument.
        auto reports = TakeErrorReports();
        if (SUCCEEDED(row.hr)) {
            EXPECT_EQ(value, row.value);
            EXPECT_TRUE(reports.empty());
            // HasErrorInfo also clears the error object, so a failing row cannot leak its
            // information into the next row.
            EXPECT_FALSE(HasErrorInfo());
        } else {
            EXPECT_EQ(value, -99);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].clsid, CLSID_GroupIDs);
            EXPECT_EQ(reports[0].iid, IID_ISGroupIDs);
            EXPECT_EQ(reports[0].messageId, 42208u);
            EXPECT_EQ(reports[0].hr, SDK_E_NOT_FOUND);
            EXPECT_EQ(reports[0].args, std::vector<std::u16string>{row.text});
            EXPECT_TRUE(HasErrorInfo());
        }
    }
    // Item never moves the cursor.
    EXPECT_EQ(NextId(ids), 3);
}

// Checks that Fill sorts and deduplicates IDs while keeping texts as given, and that strings from
// Next are separate copies.
TEST_F(GroupCollections, FillKeepsOrderAndCopies) {
    CComPtr<ISGroupIDs> ids = MakeIds({5, -2, 5, 40});
    LONG count = 0;
    ASSERT_EQ(ids->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);  // an ID is never delivered twice
    LONG values[3] = {};
    LONG got = 0;
    EXPECT_EQ(ids->Next(3, values, &got), S_OK);
    // Insertion order was 5, -2, 40, yet Next delivers ascending order.
    EXPECT_EQ(std::vector<LONG>(values, values + 3), (std::vector<LONG>{-2, 5, 40}));

    // Equal texts are both kept, in array order; an empty text is an empty string.
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"Every Monday", u"", u"Every Monday"});
    ASSERT_EQ(descs->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    BSTR texts[3] = {};
    EXPECT_EQ(descs->Next(3, texts, &got), S_OK);
    EXPECT_EQ(Text(texts[0]), u"Every Monday");
    EXPECT_EQ(Text(texts[1]), u"");
    EXPECT_EQ(Text(texts[2]), u"Every Monday");
    // Each BSTR from Next belongs to the caller, who frees it.
    for (BSTR t : texts) SysFreeString(t);
}

TEST_F(GroupCollections, NextOnTwoRemainingFillsTwoSlots) {
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"first", u"second", u"third"});
    BSTR first = nullptr;
    // A null count pointer is accepted here only because exactly one element is requested; the
    // next test expects E_POINTER for 0 or 2 without one.
    ASSERT_EQ(descs->Next(1, &first, nullptr), S_OK);  // one element needs no count pointer
    EXPECT_EQ(Text(first), u"first");
    SysFreeString(first);

    // The baseline is taken after the first string was freed, so the counts below measure only
    // this call's allocations.
    const long live = LiveBstrCount();
    BSTR untouched = SysAllocString(u"mine");
    // The third slot holds a string of our own to show that Next writes no slot past the delivered
    // count.
    BSTR slots[3] = {nullptr, nullptr, untouched};
    LONG got = -1;
    EXPECT_EQ(descs->Next(3, slots, &got), S_FALSE);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(Text(slots[0]), u"second");
    EXPECT_EQ(Text(slots[1]), u"third");
    EXPECT_EQ(slots[2], untouched);
    // Worked count: two strings from Next plus "mine" gives live + 3. Freeing all three slots
    // brings the count back to live.
    EXPECT_EQ(LiveBstrCount(), live + 3);  // two new strings, each the caller's, plus our own
    for (BSTR s : slots) SysFreeString(s);
    EXPECT_EQ(LiveBstrCount(), live);

    // At the end every positive request answers S_FALSE with nothing delivered.
    LONG value = 0;
    // The empty collection is a temporary released at the end of this statement, but got is still
    // written as 0.
    EXPECT_EQ(MakeIds({})->Next(1, &value, &got), S_FALSE);
    EXPECT_EQ(got, 0);
}

// Each row starts from a fresh {1, 2, 3}. Example "more than left": 5 requested, 3 delivered,
// values become 1, 2, 3, -7, -7 and the result is S_FALSE.
TEST_F(GroupCollections, NextCountsAndTheCountPointer) {
    struct Row {
        const char* name;
        LONG requested;
        bool countPointer;
        HRESULT hr;
        LONG delivered;
    };
    const Row rows[] = {
        {"zero with count", 0, true, S_OK, 0},
        {"negative with count", -3, true, S_OK, 0},
        {"more than left", 5, true, S_FALSE, 3},
        {"one without count", 1, false, S_OK, 1},
        {"zero without count", 0, false, E_POINTER, 0},
        {"two without count", 2, false, E_POINTER, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CComPtr<ISGroupIDs> ids = MakeIds({1, 2, 3});
        LONG values[5] = {-7, -7, -7, -7, -7};
        LONG got = -1;
        // Zero or negative requests with a count pointer succeed with nothing delivered. Without a
        // count pointer, only a request for 1 is accepted.
        EXPECT_EQ(ids->Next(row.requested, values, row.countPointer ? &got : nullptr), row.hr);
        if (row.countPointer) {
            EXPECT_EQ(got, row.delivered);
        }
        // The delivered elements are 1, 2, 3 in order. Every slot past them must still hold the -7
        // sentinel, so a rejected call writes nothing.
        for (LONG i = 0; i < 5; ++i) EXPECT_EQ(values[i], i < row.delivered ? i + 1 : -7);
        // The cursor moves by exactly the delivered count. After all 3 are delivered it is at the
        // end, and NextId gives -1.
        EXPECT_EQ(NextId(ids), row.delivered < 3 ? row.delivered + 1 : -1);  // cursor moved by the delivered
        auto reports = TakeErrorReports();
        // Only the E_POINTER rows carry a report (message 42505, no arguments). The other rows,
        // including zero and negative requests, report nothing.
        if (row.hr == E_POINTER) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].clsid, CLSID_GroupIDs);
            EXPECT_EQ(reports[0].iid, IID_ISGroupIDs);
            EXPECT_EQ(reports[0].messageId, 42505u);
            EXPECT_TRUE(reports[0].args.empty());
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

// Each row reads `before` values, skips, then reads one. Example "one past the end": after taking
// 10, skipping 3 with two left answers S_FALSE and leaves the cursor at the end.
TEST_F(GroupCollections, SkipAndReset) {
    struct Row {
        const char* name;
        LONG before;  // values taken first
        LONG skip;
        HRESULT hr;
        LONG next;  // the value Next(1) gives afterwards, -1 at the end
    };
    const Row rows[] = {
        {"zero", 0, 0, S_OK, 10},           {"one", 0, 1, S_OK, 20},
        {"exactly to the end", 1, 2, S_OK, -1}, {"one past the end", 1, 3, S_FALSE, -1},
        {"negative", 0, -1, S_FALSE, -1},    {"at the end", 3, 1, S_FALSE, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CComPtr<ISGroupIDs> ids = MakeIds({10, 20, 30});
        for (LONG i = 0; i < row.before; ++i) NextId(ids);
        EXPECT_EQ(ids->Skip(row.skip), row.hr);
        EXPECT_EQ(NextId(ids), row.next);
        // Reset returns to the first element from every state the rows reach, including the end.
        EXPECT_EQ(ids->Reset(), S_OK);
        EXPECT_EQ(NextId(ids), 10);
    }
}

TEST_F(GroupCollections, EveryStringHandedOutIsTheCallers) {
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"alpha", u"beta"});
    // Taken after the fill, so this baseline already includes the collection's own two strings.
    const long live = LiveBstrCount();
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    BSTR a = nullptr, b = nullptr;
    ASSERT_EQ(descs->get_Item(one, &a), S_OK);
    // Two calls for the same index must give two separately allocated strings; freeing one below
    // leaves the other readable.
    ASSERT_EQ(descs->get_Item(one, &b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(LiveBstrCount(), live + 2);
    SysFreeString(a);
    EXPECT_EQ(Text(b), u"alpha");
    SysFreeString(b);
    BSTR again = nullptr;
    ASSERT_EQ(descs->get_Item(one, &again), S_OK);
    EXPECT_EQ(Text(again), u"alpha");  // the collection's own copy is intact
    SysFreeString(again);

    // The enumerator's VARIANTs are the caller's as well.
    CComPtr<IUnknown> unk;
    ASSERT_EQ(descs->_NewEnum(&unk), S_OK);
    CComQIPtr<IEnumVARIANT> en(unk);
    ASSERT_TRUE(en);
    VARIANT v[2];
    ULONG fetched = 0;
    // Each VARIANT gets its own BSTR, which VariantClear frees.
    ASSERT_EQ(en->Next(2, v, &fetched), S_OK);
    EXPECT_EQ(v[0].vt, VT_BSTR);
    EXPECT_EQ(Text(v[1].bstrVal), u"beta");
    VariantClear(&v[0]);
    VariantClear(&v[1]);
    en.Release();
    unk.Release();
    descs.Release();
    // Worked count: the baseline included the collection's two copies. Dropping to live - 2 shows
    // those copies were freed with the last reference, and every handed-out string was freed by
    // the caller.
    EXPECT_EQ(LiveBstrCount(), live - 2);  // the collection's two strings went with it
}

// The source is read once before cloning, so the clone must start at the second element and keep
// working after the source is released.
TEST_F(GroupCollections, CloneOutlivesItsSourceAndWalksAlone) {
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"one", u"two", u"three"});
    BSTR s = nullptr;
    ASSERT_EQ(descs->Next(1, &s, nullptr), S_OK);
    SysFreeString(s);
    CComPtr<ISGroupDescriptions> clone;
    ASSERT_EQ(descs->Clone(&clone), S_OK);
    ASSERT_TRUE(clone);
    // Clone gives a separate object, not another reference to the same one.
    EXPECT_FALSE(clone.IsEqualObject(descs));

    // Walking the source does not move the clone.
    ASSERT_EQ(descs->Next(1, &s, nullptr), S_OK);
    EXPECT_EQ(Text(s), u"two");
    SysFreeString(s);
    // Releasing the source here shows the clone holds its own data and does not depend on the
    // source.
    descs.Release();

    ASSERT_EQ(clone->Next(1, &s, nullptr), S_OK);  // the clone continues from the same place
    EXPECT_EQ(Text(s), u"two");
    SysFreeString(s);
    LONG count = 0;
    ASSERT_EQ(clone->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    VARIANT three;
    VariantInit(&three);
    three.vt = VT_I4;
    three.lVal = 3;
    ASSERT_EQ(clone->get_Item(three, &s), S_OK);
    EXPECT_EQ(Text(s), u"three");
    SysFreeString(s);

    // The clone keeps the locale: its guarded calls raise no unset-locale assertion.
    MorLib400::EnableAssertions("scomobjectbase", true);
    ASSERT_EQ(clone->get_Count(&count), S_OK);
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
}

// Skip(2) before _NewEnum shows the enumerator starts at the first element whatever the
// collection's cursor.
TEST_F(GroupCollections, EnumeratorStartsAtTheFirstAndOutlivesTheCollection) {
    CComPtr<ISGroupIDs> ids = MakeIds({7, 8, 9});
    ASSERT_EQ(ids->Skip(2), S_OK);
    CComPtr<IUnknown> unk;
    ASSERT_EQ(ids->_NewEnum(&unk), S_OK);
    CComQIPtr<IEnumVARIANT> en(unk);
    ASSERT_TRUE(en);
    VARIANT v[4];
    ULONG fetched = 0;
    ASSERT_EQ(en->Next(2, v, &fetched), S_OK);
    EXPECT_EQ(v[0].vt, VT_I4);
    EXPECT_EQ(v[0].lVal, 7);
    EXPECT_EQ(v[1].lVal, 8);
    EXPECT_EQ(NextId(ids), 9);  // the collection's cursor stayed where it was
    // The collection is released while the enumerator is still in use; the reads below show the
    // enumerator does not depend on it.
    ids.Release();

    // One element remains, so asking for 4 gives S_FALSE with 1 fetched. After Reset all 3 come
    // back, again with S_FALSE because 4 were asked for.
    ASSERT_EQ(en->Next(4, v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(v[0].lVal, 9);
    ASSERT_EQ(en->Reset(), S_OK);
    ASSERT_EQ(en->Next(4, v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);

    // An empty collection gives an enumerator that yields nothing.
    unk.Release();
    // The temporary collection is released at the end of this statement, yet its enumerator still
    // answers.
    ASSERT_EQ(MakeIds({})->_NewEnum(&unk), S_OK);
    CComQIPtr<IEnumVARIANT> empty(unk);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Next(1, v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(GroupCollections, InterfacesAnsweredWithoutMarshaler) {
    CComPtr<ISGroupIDs> ids = MakeIds({1});
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"x"});
    struct Row {
        IUnknown* object;
        IID own;
    } rows[] = {{ids, IID_ISGroupIDs}, {descs, IID_ISGroupDescriptions}};
    for (const Row& row : rows) {
        // Starting p as non-null lets the test check that a refused QueryInterface writes null to
        // it.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(row.object->QueryInterface(IID_IMarshal, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        CComPtr<IDispatch> disp;
        ASSERT_EQ(row.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
        EXPECT_TRUE(disp.IsEqualObject(row.object));
        CComPtr<ISupportErrorInfo> sei;
        ASSERT_EQ(row.object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
        // Error information is declared for each object's own interface only, not for IDispatch.
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(row.own), S_OK);
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    }
}

TEST_F(GroupCollections, NullOutPointersGivePlainEPointer) {
    CComPtr<ISGroupIDs> ids = MakeIds({1, 2});
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    LONG got = 0;
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        std::string condition;
        // The traceLines field records whether the call writes its entry trace line before the
        // null check.
        size_t traceLines;  // the entry line only; none for _NewEnum
    };
    const std::vector<Row> rows = {
        {"Next", [&] { return ids->Next(1, nullptr, &got); }, "ppElements!=NULL", 1},
        {"Clone", [&] { return ids->Clone(nullptr); }, "ppIEnElements!=NULL", 1},
        {"Count", [&] { return ids->get_Count(nullptr); }, "pNElements!=NULL", 1},
        {"Item", [&] { return ids->get_Item(one, nullptr); }, "pElement!=NULL", 1},
        {"_NewEnum", [&] { return ids->_NewEnum(nullptr); }, "pVal!=NULL", 0},
    };
    // Level 3 tracing and assertions for enumtypesimpl make each null check visible as exactly one
    // assertion report.
    MorLib400::EnableTracing("enumtypesimpl", 3);
    MorLib400::EnableAssertions("enumtypesimpl", true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), E_POINTER);
        // Unlike Next called without a count pointer, a null output pointer gives E_POINTER with
        // no error report and no error information.
        EXPECT_TRUE(TakeErrorReports().empty());
        EXPECT_FALSE(HasErrorInfo());
        auto asserts = MorLib400::TakeAssertionReports();
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].file, "enumtypesimpl.h");
        EXPECT_EQ(asserts[0].condition, row.condition);
        auto lines = MorLib400::TakeTraceRecords();
        ASSERT_EQ(lines.size(), row.traceLines);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].text.substr(0, 3), u"IN:");
        }
    }
}

TEST_F(GroupCollections, TraceLinesOfItemAndClone) {
    CComPtr<ISGroupIDs> ids = MakeIds({12, 3, 7});
    // The object pointer formatted the way trace lines print it; each line's second bracket must
    // match it.
    const std::u16string self = FormatTraceParamAs<ComEnumGroupIDs>(&ids.p).str();
    ASSERT_FALSE(self.empty());
    MorLib400::EnableTracing("enumtypesimpl", 3);

    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 2;
    LONG value = 0;
    ASSERT_EQ(ids->get_Item(index, &value), S_OK);
    index.lVal = 9;
    ASSERT_EQ(ids->get_Item(index, &value), SDK_E_NOT_FOUND);
    auto lines = MorLib400::TakeTraceRecords();
    const std::u16string head = u"]\t[" + self + u"]\t";
    // The OUT line prints the failing HRESULT as a signed decimal long, so the expected text is
    // built the same way.
    const std::u16string notFound = SWCharString(std::to_string(long(SDK_E_NOT_FOUND)).c_str()).str();
    ASSERT_EQ(lines.size(), 4u);
    // Worked example: the IN line shows [-] for the result not yet known and the index 2. The OUT
    // line shows result [0] (S_OK), then the index and the value 7.
    EXPECT_EQ(lines[0].text, u"IN:\t[IEnumTypesImpl::get_Item" + head + u"[-]\t[2]");
    EXPECT_EQ(lines[1].text, u"OUT:\t[IEnumTypesImpl::get_Item" + head + u"[0]\t[2] [7]");
    EXPECT_EQ(lines[2].text, u"IN:\t[IEnumTypesImpl::get_Item" + head + u"[-]\t[9]");
    EXPECT_EQ(lines[3].text, u"OUT:\t[IEnumTypesImpl::get_Item" + head + u"[" + notFound + u"]\t[9]");
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, 3);
        EXPECT_EQ(line.file, "enumtypesimpl.h");
    }

    // Clone's closing line names the new object as that object's own lines do.
    CComPtr<ISGroupIDs> clone;
    ASSERT_EQ(ids->Clone(&clone), S_OK);
    LONG count = 0;
    ASSERT_EQ(clone->get_Count(&count), S_OK);
    lines = MorLib400::TakeTraceRecords();
    const std::u16string cloneSelf = FormatTraceParamAs<ComEnumGroupIDs>(&clone.p).str();
    ASSERT_EQ(lines.size(), 4u);
    // lines[2] is the clone's get_Count entry line and is not checked. The OUT lines of Clone and
    // get_Count must both print the clone as cloneSelf.
    EXPECT_EQ(lines[0].text, u"IN:\t[IEnumTypesImpl::Clone" + head + u"[-]\t");
    EXPECT_EQ(lines[1].text, u"OUT:\t[IEnumTypesImpl::Clone" + head + u"[0]\t[" + cloneSelf + u"]");
    EXPECT_EQ(lines[3].text, u"OUT:\t[IEnumTypesImpl::get_Count]\t[" + cloneSelf + u"]\t[0]\t[3]");
}

TEST_F(GroupCollections, NextTracesNoElementWhenNothingWasDelivered) {
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"only"});
    MorLib400::EnableTracing("enumtypesimpl", 3);
    BSTR slot = nullptr;
    LONG got = -1;
    // This takes the only element, so the next call is already at the end.
    ASSERT_EQ(descs->Next(1, &slot, &got), S_OK);
    // At the end the slot is not written; what it holds (here not a string at all) is never read.
    BSTR garbage = reinterpret_cast<BSTR>(uintptr_t(0x10));
    BSTR untouched = garbage;
    ASSERT_EQ(descs->Next(1, &untouched, &got), S_FALSE);
    EXPECT_EQ(untouched, garbage);
    auto lines = MorLib400::TakeTraceRecords();
    ASSERT_EQ(lines.size(), 4u);
    // The first OUT line reads: result 0, 1 requested, the element "only", 1 delivered.
    EXPECT_NE(lines[1].text.find(u"[0]\t[1] [only] [1]"), std::u16string::npos);
    // At the end the OUT line shows result 1 (S_FALSE), an empty element list and 0 delivered, so
    // the unwritten slot is never printed.
    EXPECT_NE(lines[3].text.find(u"[1]\t[1] [] [0]"), std::u16string::npos);
    SysFreeString(slot);
}

TEST_F(GroupCollections, OutOfMemoryNeverHandsOutABadString) {
    // Without any deliberate failure, every path below must end with the live BSTR count it
    // started from.
    const long live = LiveBstrCount();
    {
        // Fill: the third copy fails; the collection is left empty.
        QOArray<SWCharString> texts;
        for (const char16_t* t : {u"a", u"b", u"c"}) texts.Add(SWCharString(t));
        CComObject<ComEnumGroupDescs>* obj = nullptr;
        ASSERT_EQ(CComObject<ComEnumGroupDescs>::CreateInstance(&obj), S_OK);
        CComPtr<ISGroupDescriptions> descs;
        obj->QueryInterface(IID_ISGroupDescriptions, reinterpret_cast<void**>(&descs));
        // The first two copies succeed and the third fails, matching the comment above.
        FailBstrAllocationAfter(2);
        EXPECT_EQ(obj->Fill(texts, kLocale), E_OUTOFMEMORY);
        LONG count = -1;
        // After the failed Fill the object still answers, with count 0, and its partial copies are
        // gone, as the count check after the block confirms.
        EXPECT_EQ(descs->get_Count(&count), S_OK);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(LiveBstrCount(), live);

    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"a", u"b", u"c"});
    // The count with the three strings of the new collection, the baseline for every failure
    // below.
    const long filled = LiveBstrCount();
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;

    // Item: the slot stays as it was; the failure carries error information.
    BSTR item = nullptr;
    // With 0 the very first allocation fails, the copy get_Item would hand out.
    FailBstrAllocationAfter(0);
    EXPECT_EQ(descs->get_Item(one, &item), E_OUTOFMEMORY);
    EXPECT_EQ(item, nullptr);
    auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    // The out-of-memory report carries message 42502 and the descriptions class ID.
    EXPECT_EQ(reports[0].messageId, 42502u);
    EXPECT_EQ(reports[0].clsid, CLSID_GroupDescriptions);

    // Next: the second copy fails; the first is taken back and the cursor does not move.
    BSTR slots[3] = {};
    LONG got = -1;
    // The first copy succeeds and the second fails. Next must free the first copy, leave the slots
    // null, report got 0 and keep the cursor, so the following Next(1) still gives "a".
    FailBstrAllocationAfter(1);
    EXPECT_EQ(descs->Next(3, slots, &got), E_OUTOFMEMORY);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(LiveBstrCount(), filled);
    EXPECT_EQ(TakeErrorReports().size(), 1u);
    ASSERT_EQ(descs->Next(1, slots, nullptr), S_OK);
    EXPECT_EQ(Text(slots[0]), u"a");
    SysFreeString(slots[0]);

    // Clone: a copy fails; no clone, nothing left behind.
    const LONG locks = _Module.GetLockCount();
    CComPtr<ISGroupDescriptions> clone;
    FailBstrAllocationAfter(1);
    EXPECT_EQ(descs->Clone(&clone), E_OUTOFMEMORY);
    EXPECT_FALSE(clone);
    EXPECT_EQ(_Module.GetLockCount(), locks);
    EXPECT_EQ(LiveBstrCount(), filled);

    // _NewEnum: a copy fails; no enumerator.
    CComPtr<IUnknown> unk;
    // _NewEnum copies the strings as well, and a failure must leave no enumerator, no lock and no
    // extra string.
    FailBstrAllocationAfter(0);
    EXPECT_EQ(descs->_NewEnum(&unk), E_OUTOFMEMORY);
    EXPECT_FALSE(unk);
    EXPECT_EQ(_Module.GetLockCount(), locks);
    EXPECT_EQ(LiveBstrCount(), filled);
}

// An object made by the class factory has no locale, so its calls succeed but report the unset
// locale once.
TEST_F(GroupCollections, ClassFactoryMakesAnEmptyCollection) {
    struct Row {
        CLSID clsid;
        IID iid;
    } rows[] = {{CLSID_GroupIDs, IID_ISGroupIDs}, {CLSID_GroupDescriptions, IID_ISGroupDescriptions}};
    for (const Row& row : rows) {
        CComPtr<IClassFactory> factory;
        // The factory is looked up by class ID through the module, as an out-of-process client
        // would reach it.
        ASSERT_EQ(_Module.GetClassObject(row.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        CComPtr<IDispatch> obj;
        ASSERT_EQ(factory->CreateInstance(nullptr, row.iid, reinterpret_cast<void**>(&obj)), S_OK);
        // Assertions are enabled only for Count, so the single unset-locale report can be counted.
        MorLib400::EnableAssertions("scomobjectbase", true);
        // Both interfaces have the same vtable shape; Count and Item are reached through the table.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(obj->Invoke(DISPID_GROUPS_COUNT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result.lVal, 0);
        auto asserts = MorLib400::TakeAssertionReports();
        ASSERT_EQ(asserts.size(), 1u);  // the unset locale, reported and passed over
        EXPECT_EQ(asserts[0].condition, "m_ObjectLocale!=0");
        // Assertions are turned back off so the Item call below is checked only for its error
        // report.
        MorLib400::ResetAssertionSettings();

        VARIANT one;
        VariantInit(&one);
        one.vt = VT_I4;
        one.lVal = 1;
        DISPPARAMS args{&one, nullptr, 1, 0};
        // Index 1 on an empty collection fails, with the class and interface matching the object
        // and "1" as the only message argument.
        EXPECT_EQ(obj->Invoke(DISPID_GROUPS_ITEM, IID_NULL, 0, DISPATCH_PROPERTYGET, &args, &result, nullptr, nullptr),
                  SDK_E_NOT_FOUND);
        auto reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].clsid, row.clsid);
        EXPECT_EQ(reports[0].iid, row.iid);
        EXPECT_EQ(reports[0].args, std::vector<std::u16string>{u"1"});
    }
}

TEST_F(GroupCollections, LateBoundCountItemAndEnumerator) {
    CComPtr<ISGroupDescriptions> descs = MakeDescs({u"first", u"second"});
    CComQIPtr<IDispatch> disp(descs);
    ASSERT_TRUE(disp);
    struct Name {
        const char16_t* name;
        DISPID id;
    } names[] = {{u"Count", 5}, {u"item", 0}, {u"_NewEnum", -4}};
    for (const Name& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 99;
        EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, n.id);
    }
    VARIANT two;
    VariantInit(&two);
    two.vt = VT_I4;
    two.lVal = 2;
    // The DISPPARAMS fields are argument array, named-argument IDs, argument count and named
    // count; here one positional argument, the index 2.
    DISPPARAMS args{&two, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // The default member with index 2 gives the second text as a BSTR owned by result, which
    // VariantClear frees.
    ASSERT_EQ(disp->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &args, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Text(result.bstrVal), u"second");
    VariantClear(&result);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // _NewEnum through Invoke gives an IUnknown that answers for IEnumVARIANT.
    ASSERT_EQ(disp->Invoke(-4, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    CComQIPtr<IEnumVARIANT> en(result.punkVal);
    EXPECT_TRUE(en);
    VariantClear(&result);
}

// Four threads drain one collection of 400 IDs through the same object. Because they share its
// cursor, every value must be delivered to exactly one thread.
TEST_F(GroupCollections, ConcurrentWalkersShareOneCursor) {
    constexpr int kValues = 400, kThreads = 4;
    QOSet<long> set;
    for (long i = 1; i <= kValues; ++i) set.Insert(i);
    CComObject<ComEnumGroupIDs>* obj = nullptr;
    ASSERT_EQ(CComObject<ComEnumGroupIDs>::CreateInstance(&obj), S_OK);
    ASSERT_EQ(obj->Fill(set, kLocale), S_OK);
    CComPtr<ISGroupIDs> ids;
    ASSERT_EQ(obj->QueryInterface(IID_ISGroupIDs, reinterpret_cast<void**>(&ids)), S_OK);
    // Each thread writes only its own vector, so the test needs no locking of its own.
    std::vector<std::vector<LONG>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            LONG v[3];
            LONG got = 0;
            while (ids->Next(3, v, &got) == S_OK || got > 0) seen[t].insert(seen[t].end(), v, v + got);
        });
    for (auto& th : threads) th.join();
    std::vector<LONG> all;
    for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Sorted, the combined values must be exactly 1 to 400. A lost value or a value delivered
    // twice shifts the sequence or changes its size.
    ASSERT_EQ(all.size(), size_t(kValues));  // each value went to exactly one walker
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(all[size_t(i)], i + 1);
}

}  // namespace
