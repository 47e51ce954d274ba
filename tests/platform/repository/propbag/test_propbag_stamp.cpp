// The change stamp of the repository's memory bags: every change of what a bag holds, made in the
// bag, through a property, or in a bag nested in it at any depth, moves it; reads leave it; and a
// bag that cannot see every change (an object of another kind in it, failures planned) says 0.
#include <gtest/gtest.h>

#include <functional>

#include "memory_bag_fixture.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/propbag/propbagstamp.h"

using namespace repository;

namespace {

ULONGLONG StampOf(IUnknown* bag) {
    CComPtr<IPropBagChangeStamp> stamp;
    EXPECT_EQ(bag->QueryInterface(IID_IPropBagChangeStamp, reinterpret_cast<void**>(&stamp)), S_OK);
    return stamp ? stamp->ChangeStamp() : 0;
}

HRESULT Put(IPropBag* bag, const char16_t* name, const VARIANT& value, LONG flags = 0) {
    return bag->Add(CComBSTR(name), value, flags, nullptr);
}

CComVariant AsValue(IPropBag* bag) { return CComVariant(static_cast<IDispatch*>(bag)); }

class BagStampTest : public MemoryBagTest {};

// An object that is no bag; it lives on the stack of its test.
struct PlainObject final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST_F(BagStampTest, EveryChangeMovesTheStampAndNoReadDoes) {
    // Each step runs on a bag holding "a" = 1, "b" = 2 and two items; true when it is a change.
    const struct {
        const char* step;
        bool changes;
        std::function<void(MemoryPropBag&)> run;
    } steps[] = {
        {"Add of a new name", true, [](MemoryPropBag& b) { EXPECT_EQ(Put(&b, u"c", CComVariant(3)), S_OK); }},
        {"Add over a name", true, [](MemoryPropBag& b) { EXPECT_EQ(Put(&b, u"a", CComVariant(1)), S_OK); }},
        {"Delete", true, [](MemoryPropBag& b) { EXPECT_EQ(b.Delete(CComVariant(u"a")), S_OK); }},
        {"put_Value", true,
         [](MemoryPropBag& b) {
             CComPtr<IPropBagProperty> p;
             ASSERT_EQ(b.get_Item(CComVariant(u"b"), &p), S_OK);
             EXPECT_EQ(p->put_Value(CComVariant(7)), S_OK);
         }},
        {"items Add", true, [](MemoryPropBag& b) { EXPECT_EQ(b.AsBagCollection()->Add(nullptr), S_OK); }},
        {"items Delete", true,
         [](MemoryPropBag& b) { EXPECT_EQ(b.AsBagCollection()->Delete(CComVariant(LONG(1))), S_OK); }},
        {"items Clear", true, [](MemoryPropBag& b) { EXPECT_EQ(b.AsBagCollection()->Clear(), S_OK); }},
        {"a field of an item", true,
         [](MemoryPropBag& b) {
             CComVariant item;
             ASSERT_EQ(b.AsBagCollection()->get_Item(CComVariant(LONG(2)), &item), S_OK);
             CComPtr<IPropBag> itemBag;
             ASSERT_EQ(item.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&itemBag)), S_OK);
             EXPECT_EQ(Put(itemBag, u"x", CComVariant(1)), S_OK);
         }},
        {"reads", false,
         [](MemoryPropBag& b) {
             LONG count = 0;
             EXPECT_EQ(b.get_Count(&count), S_OK);
             EXPECT_EQ(b.AsBagCollection()->get_Count(&count), S_OK);
             CComPtr<IPropBagProperty> p;
             ASSERT_EQ(b.get_Item(CComVariant(u"a"), &p), S_OK);
             CComVariant value;
             EXPECT_EQ(p->get_Value(&value), S_OK);
             CComBSTR name;
             EXPECT_EQ(p->get_Name(&name), S_OK);
             CComVariant item;
             EXPECT_EQ(b.AsBagCollection()->get_Item(CComVariant(LONG(1)), &item), S_OK);
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        CComPtr<MemoryPropBag> b = MemoryPropBag::Create();
        ASSERT_EQ(Put(b, u"a", CComVariant(1)), S_OK);
        ASSERT_EQ(Put(b, u"b", CComVariant(2)), S_OK);
        ASSERT_EQ(b->AsBagCollection()->Add(nullptr), S_OK);
        ASSERT_EQ(b->AsBagCollection()->Add(nullptr), S_OK);
        const ULONGLONG before = StampOf(static_cast<IPropBag*>(b.p));
        ASSERT_NE(before, 0u);
        s.run(*b);
        EXPECT_EQ(StampOf(static_cast<IPropBag*>(b.p)) != before, s.changes);
    }
}

TEST_F(BagStampTest, AChangeDeepInsideMovesTheOuterStamp) {
    // Nested three ways: given as a value, made by get_NestedBag, and as an item.
    CComPtr<MemoryPropBag> given = MemoryPropBag::Create();
    ASSERT_EQ(Put(bag, u"given", AsValue(given)), S_OK);
    ASSERT_EQ(Put(bag, u"made", CComVariant(), PROPBAG_FLAG_NESTED_BAG), S_OK);
    CComPtr<IPropBagProperty> madeProperty;
    ASSERT_EQ(bag->get_Item(CComVariant(u"made"), &madeProperty), S_OK);
    CComPtr<IPropBag> made;
    ASSERT_EQ(madeProperty->get_NestedBag(&made), S_OK);
    CComPtr<IPropBag> item;
    ASSERT_EQ(Items()->Add(&item), S_OK);
    // One level further down under the given bag.
    CComPtr<MemoryPropBag> deeper = MemoryPropBag::Create();
    ASSERT_EQ(Put(given, u"deeper", AsValue(deeper)), S_OK);

    for (IPropBag* inside : {static_cast<IPropBag*>(given.p), made.p, item.p, static_cast<IPropBag*>(deeper.p)}) {
        const ULONGLONG before = StampOf(static_cast<IPropBag*>(bag.p));
        ASSERT_EQ(Put(inside, u"v", CComVariant(1)), S_OK);
        EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), before);
    }
    // A bag taken out still moves its old bag's stamp (needlessly, never wrongly); one let go of
    // by everyone takes nothing with it.
    ASSERT_EQ(bag->Delete(CComVariant(u"given")), S_OK);
    given.Release();
    deeper.Release();
}

TEST_F(BagStampTest, ABagNestedInItselfStillAnswers) {
    CComPtr<MemoryPropBag> other = MemoryPropBag::Create();
    ASSERT_EQ(Put(bag, u"other", AsValue(other)), S_OK);
    ASSERT_EQ(Put(other, u"back", AsValue(bag)), S_OK);
    const ULONGLONG before = StampOf(static_cast<IPropBag*>(bag.p));
    ASSERT_EQ(Put(other, u"v", CComVariant(1)), S_OK);
    EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), before);
    // The ring is broken so that both bags go.
    ASSERT_EQ(other->Delete(CComVariant(u"back")), S_OK);
}

TEST_F(BagStampTest, ABagThatCannotSeeEveryChangeSaysZero) {
    ASSERT_NE(StampOf(static_cast<IPropBag*>(bag.p)), 0u);

    // Failures planned for every bag, or for one: the stamp says 0 until none is left.
    FailPropBagOperation(PropBagOp::BagGetItem, E_FAIL);
    EXPECT_EQ(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
    ClearPropBagFailures();
    EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
    {
        CComPtr<MemoryPropBag> other = MemoryPropBag::Create();
        other->FailOperation(PropBagOp::BagGetCount, E_FAIL);
        EXPECT_EQ(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
        LONG count = 0;
        EXPECT_EQ(other->get_Count(&count), E_FAIL);  // the fault is met and gone
        EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
        other->FailOperation(PropBagOp::BagGetCount, E_FAIL, {}, -1);
        EXPECT_EQ(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
    }
    EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), 0u);  // the bag with the fault is gone

    // An object of another kind, at any depth: for good.
    CComPtr<MemoryPropBag> nested = MemoryPropBag::Create();
    ASSERT_EQ(Put(bag, u"nested", AsValue(nested)), S_OK);
    ASSERT_EQ(Put(nested, u"bag", AsValue(MemoryPropBag::Create())), S_OK);
    EXPECT_NE(StampOf(static_cast<IPropBag*>(bag.p)), 0u) << "another memory bag is a bag of this kind";
    PlainObject object;
    ASSERT_EQ(Put(nested, u"object", CComVariant(static_cast<IUnknown*>(&object))), S_OK);
    EXPECT_EQ(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
    ASSERT_EQ(nested->Delete(CComVariant(u"object")), S_OK);
    EXPECT_EQ(StampOf(static_cast<IPropBag*>(bag.p)), 0u);
}

}  // namespace
