// Plain values kept in a bag's own places: whoever asks for such a property is lent one object,
// shared by every holder while any holds it and gone with the last, its value back in the place.
// Reads go through get_Item and get_Value as for any property, counted and failed as those calls.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_bag_fixture.h"
#include "repository/propbag/memorypropbag.h"

using namespace repository;

namespace {

using PropBagPlacesTest = MemoryBagTest;

// get_Item followed by get_Value: the first failing code, or the value.
HRESULT Read(IPropBag* bag, const char16_t* name, CComVariant& value) {
    value.Clear();
    CComPtr<IPropBagProperty> property;
    if (HRESULT hr = bag->get_Item(CComVariant(name), &property); FAILED(hr)) return hr;
    return property->get_Value(&value);
}

std::u16string Text(const VARIANT& v) { return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"?"; }

std::u16string Numbered(int n) {
    const std::string digits = std::to_string(n);
    return u"Key" + std::u16string(digits.begin(), digits.end());
}

TEST_F(PropBagPlacesTest, EveryKindOfValueReadsBackAndLeavesNoPropertyBehind) {
    ASSERT_EQ(bag->Add(CComBSTR(u"Number"), CComVariant(LONG(42)), 0, nullptr), S_OK);
    CComVariant real;
    real.vt = VT_R8;
    real.dblVal = 2.5;
    ASSERT_EQ(bag->Add(CComBSTR(u"Real"), real, 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Text"), CComVariant(u"words"), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Nothing"), CComVariant(), 0, nullptr), S_OK);
    CComPtr<IPropBag> nested;
    ASSERT_EQ(Items()->Add(&nested), S_OK);  // item "1", a nested bag
    struct Case {
        const char16_t* name;
        HRESULT hr;
        VARTYPE vt;
    };
    const Case cases[] = {
        {u"Number", S_OK, VT_I4},    {u"Real", S_OK, VT_R8},  {u"Text", S_OK, VT_BSTR},
        {u"Nothing", S_OK, VT_EMPTY}, {u"1", S_OK, VT_DISPATCH}, {u"Missing", PROPBAG_E_NOT_FOUND, VT_EMPTY},
        {u"number", PROPBAG_E_NOT_FOUND, VT_EMPTY},
    };
    const long alive = MemoryPropBagProperty::LiveCount();  // the text's and the item's
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        CComVariant value;
        ASSERT_EQ(Read(bag, c.name, value), c.hr);
        EXPECT_EQ(value.vt, c.vt);
        EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive);
    }
    CComVariant value;
    ASSERT_EQ(Read(bag, u"Number", value), S_OK);
    EXPECT_EQ(value.lVal, 42);
    ASSERT_EQ(Read(bag, u"Real", value), S_OK);
    EXPECT_EQ(value.dblVal, 2.5);
    ASSERT_EQ(Read(bag, u"Text", value), S_OK);
    EXPECT_EQ(Text(value), u"words");
    ASSERT_EQ(Read(bag, u"1", value), S_OK);
    EXPECT_EQ(value.pdispVal, static_cast<IDispatch*>(nested.p));
}

TEST_F(PropBagPlacesTest, ReadsAreCountedAndFailedAsTheirTwoCalls) {
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"B"), CComVariant(u"two"), 0, nullptr), S_OK);
    ResetPropBagCallCounts();
    CComVariant value;
    ASSERT_EQ(Read(bag, u"A", value), S_OK);
    ASSERT_EQ(Read(bag, u"B", value), S_OK);
    EXPECT_EQ(Read(bag, u"C", value), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), 3u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::PropGetValue), 2u);

    struct Case {
        PropBagOp op;
        const char16_t* planned;  // the name the failure is planned for
        const char16_t* read;
        HRESULT expected;
    };
    const Case cases[] = {
        {PropBagOp::BagGetItem, u"A", u"A", E_ACCESSDENIED},
        {PropBagOp::BagGetItem, u"A", u"B", S_OK},  // planned for another name
        {PropBagOp::PropGetValue, u"A", u"A", E_ACCESSDENIED},
        {PropBagOp::PropGetValue, u"B", u"B", E_ACCESSDENIED},
        {PropBagOp::PropGetValue, u"", u"A", E_ACCESSDENIED},  // any name
        {PropBagOp::BagGetItem, u"C", u"C", E_ACCESSDENIED},  // before the name is missed
    };
    const long alive = MemoryPropBagProperty::LiveCount();
    // Read with no holder (a property is lent for the read), and beside a holder of "A" (the
    // answer shares its property: a failure must let go of the reference it took).
    for (bool beside : {false, true}) {
        CComPtr<IPropBagProperty> holder;
        if (beside) {
            ASSERT_EQ(bag->get_Item(CComVariant(u"A"), &holder), S_OK);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(PropBagOpName(c.op));
            FailPropBagOperation(c.op, E_ACCESSDENIED, c.planned);
            EXPECT_EQ(Read(bag, c.read, value), c.expected) << (beside ? "beside a holder" : "alone");
            ClearPropBagFailures();
        }
        EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive + (beside ? 1 : 0));
    }
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive);
    // A failure planned for this bag alone fails its reads too.
    bag->FailOperation(PropBagOp::BagGetItem, E_ACCESSDENIED, u"A");
    EXPECT_EQ(Read(bag, u"A", value), E_ACCESSDENIED);
    EXPECT_EQ(Read(bag, u"A", value), S_OK);
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), alive);
}

TEST_F(PropBagPlacesTest, HoldersOfAPlainValueShareOnePropertyThatGoesWithTheLast) {
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 7, nullptr), S_OK);
    const long before = MemoryPropBagProperty::LiveCount();
    {
        CComPtr<IPropBagProperty> first, second, byPosition;
        ASSERT_EQ(bag->get_Item(CComVariant(u"A"), &first), S_OK);
        EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before + 1);
        ASSERT_EQ(bag->get_Item(CComVariant(u"A"), &second), S_OK);
        ASSERT_EQ(bag->get_Item(CComVariant(LONG(1)), &byPosition), S_OK);
        EXPECT_EQ(first.p, second.p);
        EXPECT_EQ(first.p, byPosition.p);
        EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before + 1);
        LONG flags = 0;
        ASSERT_EQ(first->get_Flags(&flags), S_OK);
        EXPECT_EQ(flags, 7);
        CComBSTR name;
        ASSERT_EQ(first->get_Name(&name), S_OK);
        EXPECT_EQ(name.str(), u"A");
        // The bag's changes reach the holders, and a holder's the bag and the other holders.
        ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(2)), 7, nullptr), S_OK);
        CComVariant value;
        ASSERT_EQ(first->get_Value(&value), S_OK);
        EXPECT_EQ(value.lVal, 2);
        ASSERT_EQ(second->put_Value(CComVariant(LONG(5))), S_OK);
        ASSERT_EQ(first->get_Value(&value), S_OK);
        EXPECT_EQ(value.lVal, 5);
    }
    // Gone with its last holder; its value and flags stay with the bag.
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before);
    CComVariant value;
    ASSERT_EQ(Read(bag, u"A", value), S_OK);
    EXPECT_EQ(value.lVal, 5);
    {
        CComPtr<IPropBagProperty> again;
        ASSERT_EQ(bag->get_Item(CComVariant(u"A"), &again), S_OK);
        LONG flags = 0;
        ASSERT_EQ(again->get_Flags(&flags), S_OK);
        EXPECT_EQ(flags, 7);
        // A value that is no plain one stays as a property of the bag.
        ASSERT_EQ(again->put_Value(CComVariant(u"text")), S_OK);
    }
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before + 1);
    ASSERT_EQ(Read(bag, u"A", value), S_OK);
    EXPECT_EQ(Text(value), u"text");

    // Add hands out the property it lends.
    {
        CComPtr<IPropBagProperty> added, found;
        ASSERT_EQ(bag->Add(CComBSTR(u"B"), CComVariant(LONG(3)), 0, &added), S_OK);
        ASSERT_EQ(bag->get_Item(CComVariant(u"B"), &found), S_OK);
        EXPECT_EQ(added.p, found.p);
    }
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before + 1);

    // A deleted property stays with its holder, apart from the bag.
    ASSERT_EQ(bag->Add(CComBSTR(u"C"), CComVariant(LONG(4)), 0, nullptr), S_OK);
    CComPtr<IPropBagProperty> held;
    ASSERT_EQ(bag->get_Item(CComVariant(u"C"), &held), S_OK);
    ASSERT_EQ(bag->Delete(CComVariant(u"C")), S_OK);
    ASSERT_EQ(held->put_Value(CComVariant(LONG(9))), S_OK);
    value.Clear();
    ASSERT_EQ(held->get_Value(&value), S_OK);
    EXPECT_EQ(value.lVal, 9);
    EXPECT_EQ(Read(bag, u"C", value), PROPBAG_E_NOT_FOUND);
    held.Release();
    EXPECT_EQ(Read(bag, u"C", value), PROPBAG_E_NOT_FOUND);
    LONG count = 0;
    ASSERT_EQ(bag->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(MemoryPropBagProperty::LiveCount(), before + 1);
}

// A lent property holds its bag: the bag outlives its other holders for the property's holder.
TEST_F(PropBagPlacesTest, ALentPropertyKeepsItsBag) {
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 0, nullptr), S_OK);
    CComPtr<IPropBagProperty> held;
    ASSERT_EQ(bag->get_Item(CComVariant(u"A"), &held), S_OK);
    bag.Release();
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsBefore + 1);
    ASSERT_EQ(held->put_Value(CComVariant(LONG(2))), S_OK);
    held.Release();
    EXPECT_EQ(MemoryPropBag::LiveCount(), bagsBefore);
}

TEST_F(PropBagPlacesTest, AValueReplacedByATextOrABagKeepsItsPlace) {
    ASSERT_EQ(bag->Add(CComBSTR(u"First"), CComVariant(LONG(1)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Second"), CComVariant(LONG(2)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"First"), CComVariant(u"one"), 0, nullptr), S_OK);
    CComPtr<MemoryPropBag> inner = MemoryPropBag::Create();
    ASSERT_EQ(bag->Add(CComBSTR(u"Second"), CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(inner.p))),
                       PROPBAG_FLAG_NESTED_BAG, nullptr),
              S_OK);
    CComPtr<IPropBagProperty> first, second;
    ASSERT_EQ(bag->get_Item(CComVariant(LONG(1)), &first), S_OK);
    ASSERT_EQ(bag->get_Item(CComVariant(LONG(2)), &second), S_OK);
    CComBSTR name;
    ASSERT_EQ(first->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"First");
    CComPtr<IPropBag> nested;
    ASSERT_EQ(second->get_NestedBag(&nested), S_OK);
    EXPECT_EQ(nested.p, static_cast<IPropBag*>(inner.p));
    // A flagged empty value still gets its nested bag on first use, kept once its property goes.
    ASSERT_EQ(bag->Add(CComBSTR(u"Third"), CComVariant(), PROPBAG_FLAG_NESTED_BAG, nullptr), S_OK);
    CComPtr<IPropBag> made;
    {
        CComPtr<IPropBagProperty> third;
        ASSERT_EQ(bag->get_Item(CComVariant(u"Third"), &third), S_OK);
        EXPECT_EQ(third->get_NestedBag(&made), S_OK);
        EXPECT_TRUE(made);
    }
    CComPtr<IPropBagProperty> third;
    ASSERT_EQ(bag->get_Item(CComVariant(u"Third"), &third), S_OK);
    CComPtr<IPropBag> again;
    ASSERT_EQ(third->get_NestedBag(&again), S_OK);
    EXPECT_EQ(again.p, made.p);
}

// Many names (found by the bag's index), with values in place and lent properties held, through
// deletes that compact the places: every name still finds its own value and its holders' property.
TEST_F(PropBagPlacesTest, NamesFindTheirValuesThroughTheIndexAndCompaction) {
    constexpr int kNames = 200;
    std::vector<CComPtr<IPropBagProperty>> held;
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(bag->Add(CComBSTR(Numbered(i).c_str()), CComVariant(LONG(i)), 0, nullptr), S_OK);
        if (i % 3 == 0) {  // every third held, and given a new value through its property
            held.emplace_back();
            ASSERT_EQ(bag->get_Item(CComVariant(Numbered(i).c_str()), &held.back()), S_OK);
            ASSERT_EQ(held.back()->put_Value(CComVariant(LONG(1000 + i))), S_OK);
        }
    }
    for (int i = 0; i < kNames; i += 2) ASSERT_EQ(bag->Delete(CComVariant(Numbered(i).c_str())), S_OK);
    LONG count = 0;
    ASSERT_EQ(bag->get_Count(&count), S_OK);
    ASSERT_EQ(count, kNames / 2);
    for (int i = 0; i < kNames; ++i) {
        CComVariant value;
        const HRESULT hr = Read(bag, Numbered(i).c_str(), value);
        if (i % 2 == 0) {
            EXPECT_EQ(hr, PROPBAG_E_NOT_FOUND) << i;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << i;
        EXPECT_EQ(value.lVal, i % 3 == 0 ? 1000 + i : i);
        CComPtr<IPropBagProperty> property;
        ASSERT_EQ(bag->get_Item(CComVariant(LONG(i / 2 + 1)), &property), S_OK);
        CComBSTR name;
        ASSERT_EQ(property->get_Name(&name), S_OK);
        EXPECT_EQ(name.str(), Numbered(i));
    }
    // The held properties that were deleted keep their values; the others are still the bag's.
    for (size_t k = 0; k < held.size(); ++k) {
        const int i = int(k) * 3;
        CComVariant value;
        ASSERT_EQ(held[k]->get_Value(&value), S_OK);
        EXPECT_EQ(value.lVal, 1000 + i);
        CComPtr<IPropBagProperty> again;
        const HRESULT hr = bag->get_Item(CComVariant(Numbered(i).c_str()), &again);
        if (i % 2 == 0)
            EXPECT_EQ(hr, PROPBAG_E_NOT_FOUND);
        else
            EXPECT_EQ(again.p, held[k].p);
    }
    // Let go, the values stay in their places after yet another compaction.
    held.clear();
    for (int i = 1; i < kNames; i += 4) ASSERT_EQ(bag->Delete(CComVariant(Numbered(i).c_str())), S_OK);
    for (int i = 3; i < kNames; i += 4) {
        CComVariant value;
        ASSERT_EQ(Read(bag, Numbered(i).c_str(), value), S_OK) << i;
        EXPECT_EQ(value.lVal, i % 3 == 0 ? 1000 + i : i);
    }
}

// A value kept in place under the next item's number joins the items when the items reach it,
// held or not; a holder's property is then the item's.
TEST_F(PropBagPlacesTest, AValueNamedByTheNextNumberJoinsTheItems) {
    for (bool heldWhileJoining : {false, true}) {
        SCOPED_TRACE(heldWhileJoining ? "held" : "in place");
        CComPtr<MemoryPropBag> days = MemoryPropBag::Create();
        ASSERT_EQ(days->Add(CComBSTR(u"2"), CComVariant(LONG(22)), 0, nullptr), S_OK);
        CComPtr<IPropBagProperty> holder;
        if (heldWhileJoining) {
            ASSERT_EQ(days->get_Item(CComVariant(u"2"), &holder), S_OK);
        }
        CComPtr<IPropBag> first;
        ASSERT_EQ(days->AsBagCollection()->Add(&first), S_OK);
        LONG count = 0;
        ASSERT_EQ(days->AsBagCollection()->get_Count(&count), S_OK);
        EXPECT_EQ(count, 2);
        if (holder) {
            ASSERT_EQ(holder->put_Value(CComVariant(LONG(33))), S_OK);
        }
        holder.Release();
        CComVariant second;
        ASSERT_EQ(days->AsBagCollection()->get_Item(CComVariant(LONG(2)), &second), S_OK);
        EXPECT_EQ(second.vt, VT_I4);
        EXPECT_EQ(second.lVal, heldWhileJoining ? 33 : 22);
        // Deleting item 1 moves it down to 1.
        ASSERT_EQ(days->AsBagCollection()->Delete(CComVariant(LONG(1))), S_OK);
        CComVariant value;
        ASSERT_EQ(Read(days, u"1", value), S_OK);
        EXPECT_EQ(value.lVal, heldWhileJoining ? 33 : 22);
    }
}

}  // namespace
