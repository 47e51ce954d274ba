// The numbered items of an in-memory bag, checked against a plain model of what a bag holds: a
// list of named entries in the order added, items being those named "1".."n", a delete of item k
// renaming the items after it. Long runs of mixed operations reach the bag's compaction of
// deleted places. Also: the names of items held outside the bag, plain-valued items, faults by
// an item's current number, and call counts from several threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_bag_fixture.h"
#include "repository/propbag/memorypropbag.h"
#include "test_text.h"

using namespace repository;

namespace {

using testtext::Decimal;

// What a bag holds, as the old renaming bag kept it.
struct BagModel {
    struct Entry {
        std::u16string name;
        LONG tag;  // the value of the item's "Tag", or of a plain property
    };
    std::vector<Entry> entries;
    bool bound = false;

    int Find(const std::u16string& name) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return int(i);
        return -1;
    }
    LONG ItemCount() const {
        LONG n = 0;
        while (Find(Decimal(n + 1)) >= 0) ++n;
        return n;
    }
    void WriteCount() {
        if (!bound) return;
        const int at = Find(u"QO_TOTAL");
        if (at >= 0)
            entries[size_t(at)].tag = ItemCount();
        else
            entries.push_back({u"QO_TOTAL", ItemCount()});
    }
    void AddItem(LONG tag) {
        entries.push_back({Decimal(ItemCount() + 1), tag});
        WriteCount();
    }
    void DeleteItem(LONG k) {
        const LONG count = ItemCount();
        entries.erase(entries.begin() + Find(Decimal(k)));
        for (LONG j = k + 1; j <= count; ++j) entries[size_t(Find(Decimal(j)))].name = Decimal(j - 1);
        WriteCount();
    }
    void DeleteAt(size_t position) { entries.erase(entries.begin() + long(position)); }
};

CComVariant Number(LONG n) { return CComVariant(n); }

LONG TagOf(IPropBag* item) {
    CComPtr<IPropBagProperty> property;
    if (FAILED(item->get_Item(CComVariant(u"Tag"), &property))) return -1;
    CComVariant value;
    property->get_Value(&value);
    return value.lVal;
}

class PropBagItemsTest : public MemoryBagTest {
protected:
    HRESULT AddItem(LONG tag) {
        CComPtr<IPropBag> item;
        HRESULT hr = Items()->Add(&item);
        if (SUCCEEDED(hr)) hr = item->Add(CComBSTR(u"Tag"), CComVariant(tag), 0, nullptr);
        return hr;
    }

    // The whole bag, walked by position, against the model: names, order, values, item count,
    // and every item reached by number.
    void ExpectMatches(const BagModel& model, const std::string& when) {
        std::vector<PropBagEntry> entries;
        ASSERT_EQ(ListPropBag(bag, entries), S_OK) << when;
        ASSERT_EQ(entries.size(), model.entries.size()) << when;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, model.entries[i].name) << when << " at " << i;
            const LONG value = entries[i].nested ? TagOf(entries[i].nested) : entries[i].value.lVal;
            EXPECT_EQ(value, model.entries[i].tag) << when << " at " << i;
        }
        LONG count = -1;
        ASSERT_EQ(Items()->get_Count(&count), S_OK);
        ASSERT_EQ(count, model.ItemCount()) << when;
        for (LONG k = 1; k <= count; ++k) {
            CComVariant item;
            ASSERT_EQ(Items()->get_Item(Number(k), &item), S_OK) << when;
            CComQIPtr<IPropBag> itemBag(item.pdispVal);
            EXPECT_EQ(TagOf(itemBag), model.entries[size_t(model.Find(Decimal(k)))].tag) << when << " item " << k;
        }
    }
};

TEST_F(PropBagItemsTest, MixedOperationsKeepNamesOrderAndNumbers) {
    BagModel model;
    ASSERT_EQ(bag->Add(CComBSTR(u"Before"), CComVariant(LONG(-7)), 0, nullptr), S_OK);
    model.entries.push_back({u"Before", -7});
    ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
    model.bound = true;

    std::mt19937 random(30);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    LONG nextTag = 1;
    for (int step = 0; step < 3000; ++step) {
        const LONG count = model.ItemCount();
        const int what = pick(0, 9);
        std::string when = "step " + std::to_string(step);
        if (what < 4 || count == 0) {  // grow more often than shrink, so that runs get long
            ASSERT_EQ(AddItem(nextTag), S_OK);
            model.AddItem(nextTag++);
            when += " add";
        } else if (what < 8) {
            // Deletes from the back (as a write-back does), from the front and anywhere.
            const LONG k = what == 4 ? count : what == 5 ? 1 : LONG(pick(1, int(count)));
            ASSERT_EQ(Items()->Delete(Number(k)), S_OK);
            model.DeleteItem(k);
            when += " delete item " + std::to_string(k);
        } else if (what == 8 && model.entries.size() > 2) {
            // By position in the bag: an item taken out so leaves a gap, and the items after it
            // are items no more until an add fills the gap again.
            const size_t position = size_t(pick(2, int(model.entries.size())));
            if (model.entries[position - 1].name == u"QO_TOTAL") continue;
            ASSERT_EQ(bag->Delete(Number(LONG(position))), S_OK);
            model.DeleteAt(position - 1);
            when += " delete position " + std::to_string(position);
        } else {
            continue;
        }
        if (step % 37 == 0 || step > 2950) ExpectMatches(model, when);
        if (HasFatalFailure()) return;
    }
    ExpectMatches(model, "end");
}

TEST_F(PropBagItemsTest, HeldItemKnowsItsNumberAndKeepsItsLastName) {
    for (LONG tag = 1; tag <= 5; ++tag) ASSERT_EQ(AddItem(tag), S_OK);
    CComPtr<IPropBagProperty> third, fifth;
    ASSERT_EQ(bag->get_Item(CComVariant(u"3"), &third), S_OK);
    ASSERT_EQ(bag->get_Item(CComVariant(u"5"), &fifth), S_OK);

    ASSERT_EQ(Items()->Delete(Number(1)), S_OK);
    CComBSTR name;
    ASSERT_EQ(third->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"2");  // moved down with the others
    name.Empty();
    ASSERT_EQ(fifth->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"4");

    ASSERT_EQ(Items()->Delete(Number(2)), S_OK);  // the holder's item goes
    name.Empty();
    ASSERT_EQ(third->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"2");  // the number it had when it went
    name.Empty();
    ASSERT_EQ(fifth->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"3");

    bag.Release();  // the bag goes; its items keep their last numbers
    name.Empty();
    ASSERT_EQ(fifth->get_Name(&name), S_OK);
    EXPECT_EQ(name.str(), u"3");
}

TEST_F(PropBagItemsTest, NumberedNamesJoinTheItemsWhenTheRunReachesThem) {
    ASSERT_EQ(AddItem(1), S_OK);
    // "3" is no item while there is no "2"; the add of item 2 makes it item 3.
    ASSERT_EQ(bag->Add(CComBSTR(u"3"), CComVariant(LONG(33)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"03"), CComVariant(LONG(4)), 0, nullptr), S_OK);  // a name, not a number
    LONG count = 0;
    ASSERT_EQ(Items()->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(AddItem(2), S_OK);
    ASSERT_EQ(Items()->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    // A plain-valued item is handed out as its value.
    CComVariant third;
    ASSERT_EQ(Items()->get_Item(Number(3), &third), S_OK);
    EXPECT_EQ(third.vt, VT_I4);
    EXPECT_EQ(third.lVal, 33);
    // Deleting item 1 renumbers both; "03" stays what it was.
    ASSERT_EQ(Items()->Delete(Number(1)), S_OK);
    CComPtr<IPropBagProperty> property;
    ASSERT_EQ(bag->get_Item(CComVariant(u"2"), &property), S_OK);
    CComVariant value;
    ASSERT_EQ(property->get_Value(&value), S_OK);
    EXPECT_EQ(value.lVal, 33);
    property.Release();
    ASSERT_EQ(bag->get_Item(CComVariant(u"03"), &property), S_OK);
    property.Release();
    EXPECT_EQ(bag->get_Item(CComVariant(u"3"), &property), PROPBAG_E_NOT_FOUND);
}

TEST_F(PropBagItemsTest, PlainValuedItemsAreHandedOutAsTheirValues) {
    // User groups: a bag collection whose items are plain IDs.
    ASSERT_EQ(bag->Add(CComBSTR(u"1"), CComVariant(LONG(501)), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(u"2"), CComVariant(u"text"), 0, nullptr), S_OK);
    CComVariant first, second;
    ASSERT_EQ(Items()->get_Item(Number(1), &first), S_OK);
    EXPECT_EQ(first.vt, VT_I4);
    EXPECT_EQ(first.lVal, 501);
    ASSERT_EQ(Items()->get_Item(Number(2), &second), S_OK);
    ASSERT_EQ(second.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(second.bstrVal), u"text");
    // A property flagged as a bag still opens as an (empty) bag.
    ASSERT_EQ(bag->Add(CComBSTR(u"3"), CComVariant(u""), PROPBAG_FLAG_NESTED_BAG, nullptr), S_OK);
    CComVariant third;
    ASSERT_EQ(Items()->get_Item(Number(3), &third), S_OK);
    EXPECT_EQ(third.vt, VT_DISPATCH);
}

TEST_F(PropBagItemsTest, FaultsMatchAnItemByItsCurrentNumber) {
    for (LONG tag = 1; tag <= 3; ++tag) ASSERT_EQ(AddItem(tag), S_OK);
    CComPtr<IPropBagProperty> last;
    ASSERT_EQ(bag->get_Item(CComVariant(u"3"), &last), S_OK);
    ASSERT_EQ(Items()->Delete(Number(1)), S_OK);  // the last item is "2" now
    FailPropBagOperation(PropBagOp::PropGetValue, E_ACCESSDENIED, u"2");
    CComVariant value;
    EXPECT_EQ(last->get_Value(&value), E_ACCESSDENIED);
    FailPropBagOperation(PropBagOp::BagGetItem, E_ACCESSDENIED, u"2");
    CComPtr<IPropBagProperty> byPosition;
    EXPECT_EQ(bag->get_Item(Number(2), &byPosition), E_ACCESSDENIED);  // position 2 is item "2"
}

TEST_F(PropBagItemsTest, CallsFromSeveralThreadsAreAllCounted) {
    ResetPropBagCallCounts();
    constexpr int kThreads = 6, kCalls = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            CComPtr<MemoryPropBag> own = MemoryPropBag::Create();
            LONG count = 0;
            for (int i = 0; i < kCalls; ++i) own->get_Count(&count);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetCount), static_cast<unsigned long>(kThreads * kCalls));
    ResetPropBagCallCounts();
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetCount), 0u);
}

}  // namespace
