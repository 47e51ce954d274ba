// The repository's property bags kept in memory: names and values, nested bags, the numbered
// items of the bag collection, reference counts, walking a bag and the failure hooks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory_bag_fixture.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"

using namespace repository;

namespace {

CComVariant Name(const char16_t* name) { return CComVariant(name); }

CComVariant Number(LONG n) { return CComVariant(n); }

// The VT_I4 value of a property, or nothing when the bag does not hold it.
std::optional<LONG> IntValue(IPropBag* bag, const char16_t* name) {
    CComPtr<IPropBagProperty> property;
    if (FAILED(bag->get_Item(Name(name), &property))) return std::nullopt;
    CComVariant value;
    EXPECT_EQ(property->get_Value(&value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    return value.lVal;
}

HRESULT Put(IPropBag* bag, const char16_t* name, LONG value, LONG flags = 0) {
    CComBSTR key(name);
    return bag->Add(key, CComVariant(value), flags, nullptr);
}

// The item bag numbered n of a bag collection.
CComPtr<IPropBag> Item(IBagCollection* items, LONG n) {
    CComVariant item;
    EXPECT_EQ(items->get_Item(Number(n), &item), S_OK);
    EXPECT_EQ(item.vt, VT_DISPATCH);
    CComQIPtr<IPropBag> bag(item.pdispVal);
    return bag;
}

LONG CountOf(IBagCollection* items) {
    LONG count = -1;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    return count;
}

using PropBagTest = MemoryBagTest;

TEST_F(PropBagTest, MissingNameIsNotFound) {
    EXPECT_EQ(PROPBAG_E_NOT_FOUND, HRESULT(0x80042A37));
    IPropBagProperty* property = reinterpret_cast<IPropBagProperty*>(1);
    EXPECT_EQ(bag->get_Item(Name(u"QO_ABSENT"), &property), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(property, nullptr);
    EXPECT_EQ(bag->Delete(Name(u"QO_ABSENT")), PROPBAG_E_NOT_FOUND);
    ASSERT_EQ(Put(bag, u"Key", 1), S_OK);
    // Names are matched exactly.
    EXPECT_EQ(bag->get_Item(Name(u"KEY"), &property), PROPBAG_E_NOT_FOUND);
}

TEST_F(PropBagTest, AddCreatesOrReplacesTheSameProperty) {
    CComPtr<IPropBagProperty> first;
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 0, &first), S_OK);
    CComPtr<IPropBagProperty> second;
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(u"two"), 0x2000000, &second), S_OK);
    EXPECT_EQ(first.p, second.p);  // a holder of the property sees the new value
    CComVariant value;
    ASSERT_EQ(first->get_Value(&value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"two");
    LONG flags = 0;
    ASSERT_EQ(first->get_Flags(&flags), S_OK);
    EXPECT_EQ(flags, 0x2000000);
    LONG count = 0;
    ASSERT_EQ(bag->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // put_Value replaces the value too.
    ASSERT_EQ(first->put_Value(CComVariant(LONG(7))), S_OK);
    EXPECT_EQ(IntValue(bag, u"A"), 7);
    // An empty name is refused.
    EXPECT_EQ(bag->Add(CComBSTR(u""), CComVariant(LONG(1)), 0, nullptr), E_INVALIDARG);
}

TEST_F(PropBagTest, PropertiesByPositionInTheOrderAdded) {
    ASSERT_EQ(Put(bag, u"B", 2), S_OK);
    ASSERT_EQ(Put(bag, u"A", 1), S_OK);
    ASSERT_EQ(Put(bag, u"C", 3), S_OK);
    ASSERT_EQ(Put(bag, u"B", 20), S_OK);  // a replaced property keeps its place
    const std::u16string expected[] = {u"B", u"A", u"C"};
    for (LONG i = 1; i <= 3; ++i) {
        CComPtr<IPropBagProperty> property;
        ASSERT_EQ(bag->get_Item(Number(i), &property), S_OK);
        CComBSTR name;
        ASSERT_EQ(property->get_Name(&name), S_OK);
        EXPECT_EQ(name.str(), expected[i - 1]);
    }
    CComPtr<IPropBagProperty> none;
    EXPECT_EQ(bag->get_Item(Number(4), &none), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(bag->get_Item(Number(0), &none), PROPBAG_E_NOT_FOUND);
    ASSERT_EQ(bag->Delete(Number(2)), S_OK);  // "A"
    EXPECT_FALSE(IntValue(bag, u"A"));
    EXPECT_EQ(IntValue(bag, u"C"), 3);
}

// Names of one length that end alike differ only in their first units; a bag of a few names keeps
// them in a small index of its own, a bag of more in a hash map, with deletes in between.
TEST_F(PropBagTest, NamesThatEndAlikeAreToldApartInSmallAndLargeBags) {
    std::vector<std::u16string> names;
    for (char16_t c = u'A'; c <= u'T'; ++c) names.push_back(std::u16string(1, c) + u"_QO_DATES_DAY");
    names.push_back(u"Y");
    names.push_back(u"XY");
    for (size_t count : {size_t(3), names.size()}) {
        CComPtr<MemoryPropBag> fresh = MemoryPropBag::Create();
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(Put(fresh, names[i].c_str(), LONG(i)), S_OK);
        ASSERT_EQ(fresh->Delete(Name(names[1].c_str())), S_OK);
        ASSERT_EQ(Put(fresh, names[1].c_str(), 100), S_OK);  // added again, at the end
        ASSERT_EQ(fresh->Delete(Name(names[0].c_str())), S_OK);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(IntValue(fresh, names[i].c_str()), i == 0 ? std::nullopt : std::optional<LONG>(i == 1 ? 100 : LONG(i)))
                << "bag of " << count << ", name " << i;
        EXPECT_FALSE(IntValue(fresh, u"U_QO_DATES_DAY"));
    }
}

// Names the process shares between bags, and names each property keeps for itself: a long one, one
// with a zero unit inside, a number, and more distinct names than are ever shared. Each reads back
// exactly, by get_Name and by lookup, and the shared ones stay bounded.
TEST_F(PropBagTest, EveryNameReadsBackExactlyWhetherSharedOrNot) {
    std::vector<std::u16string> names = {u"QO_DATES_START_DAY", std::u16string(200, u'L'), std::u16string(u"A\0B", 3),
                                         u"12", u"x"};
    for (int i = 0; i < 3000; ++i) {
        const std::string digits = std::to_string(i);
        names.push_back(u"Many " + std::u16string(digits.begin(), digits.end()));
    }
    std::vector<CComPtr<MemoryPropBag>> bags = {MemoryPropBag::Create(), MemoryPropBag::Create()};
    for (CComPtr<MemoryPropBag>& each : bags)
        for (size_t i = 0; i < names.size(); ++i) {
            CComBSTR key(names[i]);
            ASSERT_EQ(each->Add(key, CComVariant(LONG(i)), 0, nullptr), S_OK);
        }
    for (CComPtr<MemoryPropBag>& each : bags)
        for (size_t i = 0; i < names.size(); ++i) {
            CComPtr<IPropBagProperty> property;
            CComVariant key;
            key.vt = VT_BSTR;
            key.bstrVal = SysAllocStringLen(names[i].data(), UINT(names[i].size()));
            ASSERT_EQ(each->get_Item(key, &property), S_OK) << i;
            CComBSTR name;
            ASSERT_EQ(property->get_Name(&name), S_OK);
            EXPECT_EQ(std::u16string(name.m_str, SysStringLen(name.m_str)), names[i]) << i;
            CComVariant value;
            ASSERT_EQ(property->get_Value(&value), S_OK);
            EXPECT_EQ(value.lVal, LONG(i));
        }
    EXPECT_LE(PropName::SharedCount(), 2048u);
}

TEST_F(PropBagTest, DeletedPropertyStaysAliveForItsHolder) {
    ASSERT_EQ(Put(bag, u"A", 5), S_OK);
    CComPtr<IPropBagProperty> held;
    ASSERT_EQ(bag->get_Item(Name(u"A"), &held), S_OK);
    const long alive = MemoryPropBagProperty::LiveCount();
    ASSERT_EQ(bag->Delete(Name(u"A")), S_OK);
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive);
    CComVariant value;
    ASSERT_EQ(held->get_Value(&value), S_OK);
    EXPECT_EQ(value.lVal, 5);
    held.Release();
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive - 1);
}

TEST_F(PropBagTest, NestedBagOfAFlaggedEmptyProperty) {
    CComPtr<IPropBagProperty> days;
    ASSERT_EQ(bag->Add(CComBSTR(u"QO_TEMPLATE_DAYS"), CComVariant(u""), PROPBAG_FLAG_NESTED_BAG, &days), S_OK);
    CComPtr<IPropBag> nested;
    ASSERT_EQ(days->get_NestedBag(&nested), S_OK);
    ASSERT_TRUE(nested);
    LONG count = -1;
    ASSERT_EQ(nested->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(Put(nested, u"QO_MAX", 4), S_OK);
    // The same bag every time, and the property's value is that bag.
    CComPtr<IPropBag> again;
    ASSERT_EQ(days->get_NestedBag(&again), S_OK);
    EXPECT_EQ(again.p, nested.p);
    CComVariant value;
    ASSERT_EQ(days->get_Value(&value), S_OK);
    ASSERT_EQ(value.vt, VT_DISPATCH);
    CComQIPtr<IPropBag> fromValue(value.pdispVal);
    EXPECT_EQ(fromValue.p, nested.p);
    EXPECT_EQ(IntValue(again, u"QO_MAX"), 4);
    // The bag collection answers on the nested bag, as the same object.
    CComQIPtr<IBagCollection> items(nested);
    ASSERT_TRUE(items);
    EXPECT_TRUE(items.IsEqualObject(nested));

    // A plain value is no bag, flag or not.
    CComPtr<IPropBagProperty> plain;
    ASSERT_EQ(bag->Add(CComBSTR(u"Plain"), CComVariant(LONG(3)), PROPBAG_FLAG_NESTED_BAG, &plain), S_OK);
    IPropBag* none = reinterpret_cast<IPropBag*>(1);
    EXPECT_EQ(plain->get_NestedBag(&none), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(none, nullptr);
    CComPtr<IPropBagProperty> unflagged;
    ASSERT_EQ(bag->Add(CComBSTR(u"Unflagged"), CComVariant(u""), 0, &unflagged), S_OK);
    EXPECT_EQ(unflagged->get_NestedBag(&none), DISP_E_TYPEMISMATCH);
}

TEST_F(PropBagTest, BagCollectionAppendsAsCountPlusOne) {
    EXPECT_EQ(CountOf(Items()), 0);
    for (LONG n = 1; n <= 3; ++n) {
        CComPtr<IPropBag> added;
        ASSERT_EQ(Items()->Add(&added), S_OK);
        ASSERT_EQ(Put(added, u"Tag", n * 10), S_OK);
        EXPECT_EQ(CountOf(Items()), n);
        EXPECT_EQ(Item(Items(), n).p, added.p);  // the new count names the new item
    }
    CComVariant past;
    EXPECT_EQ(Items()->get_Item(Number(4), &past), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(past.vt, VT_EMPTY);
    EXPECT_EQ(Items()->get_Item(Number(0), &past), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(Items()->get_Item(Name(u"x"), &past), DISP_E_TYPEMISMATCH);
    // Not bound: no count key is kept.
    EXPECT_FALSE(IntValue(bag, u"QO_TOTAL"));
    // The items are nested bags of the same bag, named by their numbers.
    CComPtr<IPropBagProperty> second;
    ASSERT_EQ(bag->get_Item(Name(u"2"), &second), S_OK);
    CComPtr<IPropBag> secondBag;
    ASSERT_EQ(second->get_NestedBag(&secondBag), S_OK);
    EXPECT_EQ(IntValue(secondBag, u"Tag"), 20);
}

TEST_F(PropBagTest, BoundCollectionKeepsTheCountAndRenumbersOnDelete) {
    ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
    EXPECT_FALSE(IntValue(bag, u"QO_TOTAL"));  // binding alone writes nothing
    for (LONG n = 1; n <= 4; ++n) {
        CComPtr<IPropBag> added;
        ASSERT_EQ(Items()->Add(&added), S_OK);
        ASSERT_EQ(Put(added, u"Tag", n), S_OK);
    }
    EXPECT_EQ(IntValue(bag, u"QO_TOTAL"), 4);
    CComPtr<IPropBag> held = Item(Items(), 2);
    const long bagsAlive = MemoryPropBag::LiveCount();

    ASSERT_EQ(Items()->Delete(Number(2)), S_OK);
    EXPECT_EQ(CountOf(Items()), 3);
    EXPECT_EQ(IntValue(bag, u"QO_TOTAL"), 3);
    const LONG tags[] = {1, 3, 4};
    for (LONG n = 1; n <= 3; ++n) EXPECT_EQ(IntValue(Item(Items(), n), u"Tag"), tags[n - 1]) << n;
    EXPECT_FALSE(IntValue(bag, u"4"));

    // The deleted item's bag lives on for whoever holds it, and still works.
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsAlive);
    EXPECT_EQ(IntValue(held, u"Tag"), 2);
    ASSERT_EQ(Put(held, u"Tag", 22), S_OK);
    EXPECT_EQ(IntValue(held, u"Tag"), 22);
    held.Release();
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsAlive - 1);

    // The next item is appended after the renumbered ones.
    CComPtr<IPropBag> added;
    ASSERT_EQ(Items()->Add(&added), S_OK);
    EXPECT_EQ(Item(Items(), 4).p, added.p);
    EXPECT_EQ(IntValue(bag, u"QO_TOTAL"), 4);

    EXPECT_EQ(Items()->Delete(Number(5)), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(Items()->Delete(Number(0)), PROPBAG_E_NOT_FOUND);
    ASSERT_EQ(Items()->Clear(), S_OK);
    EXPECT_EQ(CountOf(Items()), 0);
    EXPECT_EQ(IntValue(bag, u"QO_TOTAL"), 0);
}

TEST_F(PropBagTest, ReferencesAreCountedAcrossBothInterfaces) {
    IBagCollection* items = nullptr;
    ASSERT_EQ(bag->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(items->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(bag->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    // The view holds the bag: dropping the bag's own pointer leaves it alive.
    bag.Release();
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsBefore + 1);
    EXPECT_EQ(items->Release(), 0u);
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsBefore);
}

TEST_F(PropBagTest, ReleasingTheTopBagFreesTheTree) {
    CComPtr<IPropBagProperty> days;
    ASSERT_EQ(bag->Add(CComBSTR(u"Days"), CComVariant(u""), PROPBAG_FLAG_NESTED_BAG, &days), S_OK);
    CComPtr<IPropBag> nested;
    ASSERT_EQ(days->get_NestedBag(&nested), S_OK);
    CComQIPtr<IBagCollection> items(nested);
    for (int i = 0; i < 3; ++i) {
        CComPtr<IPropBag> item;
        ASSERT_EQ(items->Add(&item), S_OK);
        ASSERT_EQ(Put(item, u"K", i), S_OK);
    }
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsBefore + 5);
    items.Release();
    nested.Release();
    days.Release();
    // TearDown checks that nothing is left.
}

TEST_F(PropBagTest, WalkGivesNamesFlagsValuesAndNestedBags) {
    ASSERT_EQ(Put(bag, u"Number", 42), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Text"), CComVariant(u"abc"), 0x2000000, nullptr), S_OK);
    CComPtr<IPropBagProperty> days;
    ASSERT_EQ(bag->Add(CComBSTR(u"Days"), CComVariant(u""), PROPBAG_FLAG_NESTED_BAG, &days), S_OK);
    CComPtr<IPropBag> nested;
    ASSERT_EQ(days->get_NestedBag(&nested), S_OK);
    ASSERT_EQ(Put(nested, u"Inner", 1), S_OK);
    // A flagged property never opened stays a plain empty text: walking makes no bag.
    ASSERT_EQ(bag->Add(CComBSTR(u"Unopened"), CComVariant(u""), PROPBAG_FLAG_NESTED_BAG, nullptr), S_OK);

    std::vector<PropBagEntry> entries;
    ASSERT_EQ(ListPropBag(bag, entries), S_OK);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, u"Number");
    EXPECT_EQ(entries[0].value.vt, VT_I4);
    EXPECT_EQ(entries[0].value.lVal, 42);
    EXPECT_FALSE(entries[0].nested);
    EXPECT_EQ(entries[1].name, u"Text");
    EXPECT_EQ(entries[1].flags, 0x2000000);
    EXPECT_EQ(std::u16string(entries[1].value.bstrVal), u"abc");
    EXPECT_EQ(entries[2].name, u"Days");
    EXPECT_EQ(entries[2].flags, PROPBAG_FLAG_NESTED_BAG);
    ASSERT_TRUE(entries[2].nested);
    EXPECT_EQ(entries[2].nested.p, nested.p);
    EXPECT_EQ(entries[3].value.vt, VT_BSTR);
    EXPECT_FALSE(entries[3].nested);

    std::vector<PropBagEntry> inner;
    ASSERT_EQ(ListPropBag(entries[2].nested, inner), S_OK);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].name, u"Inner");

    // A bag given back as a value is kept as a nested bag: that is how a stored tree is rebuilt.
    CComPtr<MemoryPropBag> copy = MemoryPropBag::Create();
    CComPtr<MemoryPropBag> copiedDays = MemoryPropBag::Create();
    ASSERT_EQ(Put(copiedDays, u"Inner", 1), S_OK);
    ASSERT_EQ(copy->Add(CComBSTR(u"Days"), CComVariant(static_cast<IUnknown*>(static_cast<IPropBag*>(copiedDays))),
                        PROPBAG_FLAG_NESTED_BAG, nullptr),
              S_OK);
    ASSERT_EQ(ListPropBag(copy, entries), S_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value.vt, VT_DISPATCH);
    EXPECT_EQ(entries[0].nested.p, static_cast<IPropBag*>(copiedDays.p));
}

// One row: which operation fails, on which name, and how it is then called.
struct FaultRow {
    const char* label;
    PropBagOp op;
    const char16_t* name;  // the name the fault is limited to; nullptr for any
    bool perBag;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.label; }

class PropBagFaultTest : public PropBagTest, public ::testing::WithParamInterface<FaultRow> {
protected:
    // Calls the operation of the row on the name given; the fixture holds a property "A" (1),
    // "B" (2) and a bound bag collection with two items.
    HRESULT Call(PropBagOp op, const char16_t* name) {
        CComPtr<IPropBagProperty> property;
        CComVariant value;
        LONG count = 0;
        switch (op) {
        case PropBagOp::BagGetCount: return bag->get_Count(&count);
        case PropBagOp::BagGetItem: return bag->get_Item(Name(name), &property);
        case PropBagOp::BagAdd: return Put(bag, name, 99);
        case PropBagOp::BagDelete: return bag->Delete(Name(name));
        case PropBagOp::PropGetValue:
            EXPECT_EQ(bag->get_Item(Name(name), &property), S_OK);
            return property->get_Value(&value);
        case PropBagOp::PropPutValue:
            EXPECT_EQ(bag->get_Item(Name(name), &property), S_OK);
            return property->put_Value(CComVariant(LONG(99)));
        case PropBagOp::CollGetItem: return Items()->get_Item(Number(LONG(name[0] - u'0')), &value);
        case PropBagOp::CollDelete: return Items()->Delete(Number(LONG(name[0] - u'0')));
        case PropBagOp::CollAdd: {
            CComPtr<IPropBag> item;
            return Items()->Add(&item);
        }
        default: return E_NOTIMPL;
        }
    }
    // What the bag holds, to show that a failed call changed nothing.
    std::vector<std::u16string> Snapshot() {
        std::vector<std::u16string> out;
        std::vector<PropBagEntry> entries;
        EXPECT_EQ(ListPropBag(bag, entries), S_OK);
        for (const PropBagEntry& e : entries) {
            CComVariant text;
            text.ChangeType(VT_BSTR, &e.value);
            out.push_back(e.name + u"=" + (text.vt == VT_BSTR ? std::u16string(text.bstrVal) : u"bag"));
        }
        return out;
    }
    void SetUp() override {
        PropBagTest::SetUp();
        ASSERT_EQ(Put(bag, u"A", 1), S_OK);
        ASSERT_EQ(Put(bag, u"B", 2), S_OK);
        ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
        for (int i = 0; i < 2; ++i) {
            CComPtr<IPropBag> item;
            ASSERT_EQ(Items()->Add(&item), S_OK);
        }
    }
};

TEST_P(PropBagFaultTest, FailsOnceWithTheGivenCodeAndChangesNothing) {
    const FaultRow& row = GetParam();
    const HRESULT planted = E_ACCESSDENIED;  // no code the bag returns by itself
    const char16_t* target = row.name ? row.name : u"A";
    const std::vector<std::u16string> before = Snapshot();

    if (row.perBag)
        bag->FailOperation(row.op, planted, row.name ? row.name : u"");
    else
        FailPropBagOperation(row.op, planted, row.name ? row.name : u"");

    // A fault limited to one name lets the same call on another name through.
    const bool readOnly =
        row.op == PropBagOp::BagGetItem || row.op == PropBagOp::PropGetValue || row.op == PropBagOp::CollGetItem;
    if (row.name && readOnly) {
        const char16_t* other = row.name[0] == u'A' ? u"B" : row.name[0] == u'B' ? u"A" : u"2";
        EXPECT_EQ(Call(row.op, other), S_OK);
    }
    EXPECT_EQ(Call(row.op, target), planted);
    EXPECT_EQ(Snapshot(), before);
    // Only the next call failed.
    EXPECT_NE(Call(row.op, target), planted);
}

TEST_F(PropBagTest, PerBagFaultHitsThatBagOnly) {
    CComPtr<MemoryPropBag> other = MemoryPropBag::Create();
    bag->FailOperation(PropBagOp::BagAdd, E_ACCESSDENIED);
    EXPECT_EQ(Put(other, u"A", 1), S_OK);
    EXPECT_EQ(Put(bag, u"A", 1), E_ACCESSDENIED);
    EXPECT_FALSE(IntValue(bag, u"A"));
    EXPECT_EQ(Put(bag, u"A", 1), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PropBagFaultTest,
    ::testing::Values(FaultRow{"GetCountGlobal", PropBagOp::BagGetCount, nullptr, false},
                      FaultRow{"GetItemOnName", PropBagOp::BagGetItem, u"A", false},
                      FaultRow{"GetItemPerBag", PropBagOp::BagGetItem, u"B", true},
                      FaultRow{"AddOnNamePerBag", PropBagOp::BagAdd, u"A", true},
                      FaultRow{"AddGlobal", PropBagOp::BagAdd, nullptr, false},
                      FaultRow{"DeleteOnName", PropBagOp::BagDelete, u"B", false},
                      FaultRow{"GetValueOnName", PropBagOp::PropGetValue, u"A", false},
                      FaultRow{"PutValue", PropBagOp::PropPutValue, u"B", false},
                      FaultRow{"CollectionGetItem", PropBagOp::CollGetItem, u"1", true},
                      FaultRow{"CollectionDelete", PropBagOp::CollDelete, u"2", false},
                      FaultRow{"CollectionAdd", PropBagOp::CollAdd, u"3", true}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.label); });

TEST_F(PropBagTest, PersistentFaultLastsUntilCleared) {
    ASSERT_EQ(Put(bag, u"A", 1), S_OK);
    FailPropBagOperation(PropBagOp::BagGetItem, E_OUTOFMEMORY, u"A", -1);
    CComPtr<IPropBagProperty> property;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bag->get_Item(Name(u"A"), &property), E_OUTOFMEMORY);
    ClearPropBagFailures();
    EXPECT_EQ(bag->get_Item(Name(u"A"), &property), S_OK);
    // Failed calls are counted too.
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), 4u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagAdd), 1u);
    EXPECT_STREQ(PropBagOpName(PropBagOp::BagGetItem), "IPropBag::get_Item");
}

}  // namespace

// The numbered lists of the bag views: the count key each change keeps is taken when it names the
// last item; any other key, or none, and the items are counted.
TEST(NumberedListTest, CountTakesTheKeptCountOnlyWhenItNamesTheLastItem) {
    CComPtr<IPropBag> list(static_cast<IPropBag*>(MemoryPropBag::Create()));
    for (LONG id : {10, 20, 30}) ASSERT_EQ(numbered::AppendValue(list, CComVariant(id)), S_OK);
    ASSERT_EQ(numbered::Delete(list, 3), S_OK);
    LONG count = -1;
    ASSERT_EQ(numbered::Count(list, count), S_OK);
    EXPECT_EQ(count, 2);
    for (const CComVariant& key : {CComVariant(LONG(1)), CComVariant(LONG(5)), CComVariant(LONG(-3)),
                                   CComVariant(u"two"), CComVariant(LONG(0x7FFFFFFF))}) {
        ASSERT_EQ(WriteBagValue(list, kListCountKey, key), S_OK);
        ASSERT_EQ(numbered::Count(list, count), S_OK);
        EXPECT_EQ(count, 2);
    }
    ASSERT_EQ(RemoveBagValue(list, kListCountKey), S_OK);
    ASSERT_EQ(numbered::Count(list, count), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(numbered::AppendValue(list, CComVariant(LONG(40))), S_OK);
    CComVariant third;
    ASSERT_EQ(numbered::GetValue(list, 3, VT_I4, third), S_OK);
    EXPECT_EQ(third.lVal, 40);
    ASSERT_EQ(numbered::Clear(list), S_OK);
    ASSERT_EQ(numbered::Count(list, count), S_OK);
    EXPECT_EQ(count, 0);
}
