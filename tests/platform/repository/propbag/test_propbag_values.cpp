// Plain values kept in a bag's own places, and read by name through IPropBagValues: a property
// object is made only when someone asks for the property, is the same object from then on, and a
// value read without one answers, counts and fails exactly as get_Item and get_Value would.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_bag_fixture.h"
#include "repository/propbag/memorypropbag.h"

using namespace repository;

namespace {

using PropBagValuesTest = MemoryBagTest;

CComPtr<IPropBagValues> Values(IPropBag* bag) {
    CComPtr<IPropBagValues> values;
    EXPECT_EQ(bag->QueryInterface(IID_IPropBagValues, reinterpret_cast<void**>(&values)), S_OK);
    return values;
}

// What get_Item followed by get_Value answers for a name: the first failing code, or the value.
HRESULT ThroughProperty(IPropBag* bag, const char16_t* name, CComVariant& value) {
    CComPtr<IPropBagProperty> property;
    if (HRESULT hr = bag->get_Item(CComVariant(name), &property); FAILED(hr)) return hr;
    return property->get_Value(&value);
}

HRESULT Direct(IPropBag* bag, const char16_t* name, CComVariant& value) {
    value.Clear();
    VARIANT read;
    VariantInit(&read);
    const HRESULT hr = Values(bag)->ReadValue(CComBSTR(name), &read);
    static_cast<VARIANT&>(value) = read;  // taken over
    return hr;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_BSTR: return std::u16string_view(a.bstrVal, SysStringLen(a.bstrVal)) ==
                         std::u16string_view(b.bstrVal, SysStringLen(b.bstrVal));
    case VT_I4: return a.lVal == b.lVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_DISPATCH: return a.pdispVal == b.pdispVal;
    case VT_EMPTY: return true;
    default: ADD_FAILURE() << "no comparison for vt " << a.vt; return false;
    }
}

std::u16string Numbered(int n) {
    const std::string digits = std::to_string(n);
    return u"Key" + std::u16string(digits.begin(), digits.end());
}

TEST_F(PropBagValuesTest, ReadValueAnswersAsTheProperty) {
    ASSERT_EQ(bag->Add(CComBSTR(u"Number"), CComVariant(LONG(42)), 0, nullptr), S_OK);
    CComVariant real;
    real.vt = VT_R8;
    real.dblVal = 2.5;
    ASSERT_EQ(bag->Add(CComBSTR(u"Real"), real, 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Text"), CComVariant(u"words"), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"Nothing"), CComVariant(), 0, nullptr), S_OK);
    CComPtr<IPropBag> nested;
    ASSERT_EQ(Items()->Add(&nested), S_OK);  // item "1", a nested bag
    for (const char16_t* name : {u"Number", u"Real", u"Text", u"Nothing", u"1", u"Missing", u"number"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        CComVariant direct, expected;
        const HRESULT directHr = Direct(bag, name, direct);
        EXPECT_EQ(directHr, ThroughProperty(bag, name, expected));
        if (FAILED(directHr)) continue;
        EXPECT_TRUE(SameValue(direct, expected)) << direct.vt << " against " << expected.vt;
    }
    CComVariant missing;
    EXPECT_EQ(Direct(bag, u"Missing", missing), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(Values(bag)->ReadValue(CComBSTR(u"Number"), nullptr), E_POINTER);
}

TEST_F(PropBagValuesTest, ReadValueCountsAndFailsAsGetItemAndGetValue) {
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"B"), CComVariant(u"two"), 0, nullptr), S_OK);
    ResetPropBagCallCounts();
    CComVariant value;
    ASSERT_EQ(Direct(bag, u"A", value), S_OK);
    ASSERT_EQ(Direct(bag, u"B", value), S_OK);
    EXPECT_EQ(Direct(bag, u"C", value), PROPBAG_E_NOT_FOUND);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(PropBagOpName(c.op));
        for (bool direct : {true, false}) {
            FailPropBagOperation(c.op, E_ACCESSDENIED, c.planned);
            CComVariant read;
            const HRESULT hr = direct ? Direct(bag, c.read, read) : ThroughProperty(bag, c.read, read);
            EXPECT_EQ(hr, c.expected) << (direct ? "read directly" : "read through the property");
            ClearPropBagFailures();
        }
    }
    // A failure planned for this bag alone fails its direct reads too.
    bag->FailOperation(PropBagOp::BagGetItem, E_ACCESSDENIED, u"A");
    EXPECT_EQ(Direct(bag, u"A", value), E_ACCESSDENIED);
    EXPECT_EQ(Direct(bag, u"A", value), S_OK);
}

TEST_F(PropBagValuesTest, AValueKeptInPlaceBecomesOnePropertyForEveryHolder) {
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(1)), 7, nullptr), S_OK);
    const long before = MemoryPropBagProperty::LiveCount();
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

    // The bag's changes reach the holder, and the holder's the bag.
    ASSERT_EQ(bag->Add(CComBSTR(u"A"), CComVariant(LONG(2)), 0, nullptr), S_OK);
    CComVariant value;
    ASSERT_EQ(first->get_Value(&value), S_OK);
    EXPECT_EQ(value.lVal, 2);
    ASSERT_EQ(first->put_Value(CComVariant(u"text")), S_OK);
    ASSERT_EQ(Direct(bag, u"A", value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"text");

    // Add hands out the property of a value it keeps in place.
    CComPtr<IPropBagProperty> added;
    ASSERT_EQ(bag->Add(CComBSTR(u"B"), CComVariant(LONG(3)), 0, &added), S_OK);
    CComPtr<IPropBagProperty> found;
    ASSERT_EQ(bag->get_Item(CComVariant(u"B"), &found), S_OK);
    EXPECT_EQ(added.p, found.p);

    // A deleted property stays with its holder, a value kept in place goes with its bag.
    ASSERT_EQ(bag->Add(CComBSTR(u"C"), CComVariant(LONG(4)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Delete(CComVariant(u"C")), S_OK);
    ASSERT_EQ(bag->Delete(CComVariant(u"A")), S_OK);
    value.Clear();
    ASSERT_EQ(first->get_Value(&value), S_OK);
    EXPECT_EQ(std::u16string(value.bstrVal), u"text");
    LONG count = 0;
    ASSERT_EQ(bag->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(PropBagValuesTest, AValueReplacedByATextOrABagKeepsItsPlace) {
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
    // A flagged empty value still gets its nested bag on first use.
    ASSERT_EQ(bag->Add(CComBSTR(u"Third"), CComVariant(), PROPBAG_FLAG_NESTED_BAG, nullptr), S_OK);
    CComPtr<IPropBagProperty> third;
    ASSERT_EQ(bag->get_Item(CComVariant(u"Third"), &third), S_OK);
    CComPtr<IPropBag> made;
    EXPECT_EQ(third->get_NestedBag(&made), S_OK);
    EXPECT_TRUE(made);
}

// Many names (found by the bag's index), with values in place and as objects, through deletes
// that compact the places: every name still finds its own value, by name and by position.
TEST_F(PropBagValuesTest, NamesFindTheirValuesThroughTheIndexAndCompaction) {
    constexpr int kNames = 200;
    std::vector<CComPtr<IPropBagProperty>> held;
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(bag->Add(CComBSTR(Numbered(i).c_str()), CComVariant(LONG(i)), 0, nullptr), S_OK);
        if (i % 3 == 0) {  // every third made a property object
            held.emplace_back();
            ASSERT_EQ(bag->get_Item(CComVariant(Numbered(i).c_str()), &held.back()), S_OK);
        }
    }
    for (int i = 0; i < kNames; i += 2) ASSERT_EQ(bag->Delete(CComVariant(Numbered(i).c_str())), S_OK);
    LONG count = 0;
    ASSERT_EQ(bag->get_Count(&count), S_OK);
    ASSERT_EQ(count, kNames / 2);
    for (int i = 0; i < kNames; ++i) {
        CComVariant value;
        const HRESULT hr = Direct(bag, Numbered(i).c_str(), value);
        if (i % 2 == 0) {
            EXPECT_EQ(hr, PROPBAG_E_NOT_FOUND) << i;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << i;
        EXPECT_EQ(value.lVal, i);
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
        EXPECT_EQ(value.lVal, i);
        CComPtr<IPropBagProperty> again;
        const HRESULT hr = bag->get_Item(CComVariant(Numbered(i).c_str()), &again);
        if (i % 2 == 0)
            EXPECT_EQ(hr, PROPBAG_E_NOT_FOUND);
        else
            EXPECT_EQ(again.p, held[k].p);
    }
}

// A value kept in place under the next item's number joins the items when the items reach it.
TEST_F(PropBagValuesTest, AValueNamedByTheNextNumberJoinsTheItems) {
    ASSERT_EQ(bag->Add(CComBSTR(u"2"), CComVariant(LONG(22)), 0, nullptr), S_OK);
    CComPtr<IPropBag> first;
    ASSERT_EQ(Items()->Add(&first), S_OK);
    LONG count = 0;
    ASSERT_EQ(Items()->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    CComVariant second;
    ASSERT_EQ(Items()->get_Item(CComVariant(LONG(2)), &second), S_OK);
    EXPECT_EQ(second.vt, VT_I4);
    EXPECT_EQ(second.lVal, 22);
    // Deleting item 1 moves it down to 1.
    ASSERT_EQ(Items()->Delete(CComVariant(LONG(1))), S_OK);
    CComVariant value;
    ASSERT_EQ(Direct(bag, u"1", value), S_OK);
    EXPECT_EQ(value.lVal, 22);
}

}  // namespace
