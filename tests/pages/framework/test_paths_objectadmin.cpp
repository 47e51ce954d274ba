// The object page helpers the framework shares: the InfoObject page URL and a property's value.
#include <gtest/gtest.h>

#include "adminhelper.h"
#include "adminhelperProperties.h"
#include "repository/propbag/memorypropbag.h"

using MorLib400::SWCharString;
using repository::MemoryPropBag;
using repository::PropBagOp;

// The action number follows "action=". "&" and the rest are added only when the rest is non-empty,
// and the rest is copied as given, so "b=<" stays unencoded.
TEST(PathsObjectAdmin, BuildInfoObjectURL) {
    EXPECT_EQ(BuildInfoObjectURL(-10005, u"id=23"), SWCharString(u"infoobject.tzq?action=-10005&id=23"));
    EXPECT_EQ(BuildInfoObjectURL(7, u""), SWCharString(u"infoobject.tzq?action=7"));
    EXPECT_EQ(BuildInfoObjectURL(0, u"a=1&b=<"), SWCharString(u"infoobject.tzq?action=0&a=1&b=<"));
}

// A missing name, or a failing read, returns its HRESULT and leaves the caller's variant
// untouched. Here 7 survives both failure cases.
TEST(PathsObjectAdmin, GetPropValueReadsAndLeavesValueOnFailure) {
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    CComBSTR name(u"SI_NAME");
    ASSERT_EQ(bag->Add(name, CComVariant(LONG(42)), 0, nullptr), S_OK);

    CComVariant value;
    EXPECT_EQ(GetPropValue(bag, SWCharString(u"SI_NAME"), &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 42);

    CComVariant untouched(LONG(7));
    EXPECT_EQ(GetPropValue(bag, SWCharString(u"SI_MISSING"), &untouched), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(untouched.lVal, 7);

    repository::FailPropBagOperation(PropBagOp::PropGetValue, E_OUTOFMEMORY);
    // The name can also be passed as a variant.
    EXPECT_EQ(GetPropValue(bag, CComVariant(u"SI_NAME"), &untouched), E_OUTOFMEMORY);
    // The injected read failure is cleared before the checks, so it does not reach later prop-bag
    // calls.
    repository::ClearPropBagFailures();
    EXPECT_EQ(untouched.vt, VT_I4);
    EXPECT_EQ(untouched.lVal, 7);
}
