// The numbered items of an in-memory bag, checked against a plain model of what a bag holds: a
// list of named entries in the order added, items being those named "1".."n", a delete of item k
// renaming the items after it. Long runs of mixed operations reach the bag's compaction of
// deleted places. Also: the names of items held outside the bag, plain-valued items, faults by
// an item's current number, and call counts from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_bag_fixture.h"
#include "patience.h"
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

// Items a thread appends while it withholds its new items: that thread sees them at once, every
// other thread sees the count, the items by number and by name stop at the published ones until
// it publishes. Deletes meanwhile are seen at once, published or not, and a delete of a published
// item moves the published ones down with it.
namespace {
// What another thread sees of the bag: its item count, the tags of items 1..count, and whether
// item count + 1 is found by number or by name.
struct Seen {
    LONG count = -1;
    std::vector<LONG> tags;
    bool nextByNumber = true;
    bool nextByName = true;
};

Seen SeenBy(IPropBag* bag, IBagCollection* items) {
    Seen seen;
    if (FAILED(items->get_Count(&seen.count))) return seen;
    for (LONG k = 1; k <= seen.count; ++k) {
        CComVariant item;
        if (FAILED(items->get_Item(Number(k), &item))) return seen;
        CComQIPtr<IPropBag> itemBag(item.pdispVal);
        seen.tags.push_back(TagOf(itemBag));
    }
    CComVariant next;
    seen.nextByNumber = items->get_Item(Number(seen.count + 1), &next) != PROPBAG_E_NOT_FOUND;
    CComPtr<IPropBagProperty> property;
    seen.nextByName = bag->get_Item(CComVariant(Decimal(seen.count + 1).c_str()), &property) != PROPBAG_E_NOT_FOUND;
    return seen;
}

Seen SeenFromAnotherThread(IPropBag* bag, IBagCollection* items) {
    Seen seen;
    std::thread([&] { seen = SeenBy(bag, items); }).join();
    return seen;
}
}  // namespace

TEST_F(PropBagItemsTest, ItemsAThreadIsAddingAreSeenByItAloneUntilPublished) {
    ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
    for (LONG tag : {10, 20, 30}) ASSERT_EQ(AddItem(tag), S_OK);
    CComPtr<IBagPublishing> publishing;
    ASSERT_EQ(bag->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&publishing)), S_OK);
    // The same object, whichever interface it is reached by.
    CComPtr<IUnknown> viaPublishing, viaBag;
    publishing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaPublishing));
    bag->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaBag));
    EXPECT_EQ(viaPublishing.p, viaBag.p);

    const auto propbagCalls = [] {
        unsigned long calls = 0;
        for (int op = 0; op < kPropBagOpCount; ++op) calls += PropBagCallCount(PropBagOp(op));
        return calls;
    };
    const unsigned long callsBefore = propbagCalls();
    ASSERT_EQ(publishing->WithholdNewItems(), S_OK);
    EXPECT_EQ(propbagCalls(), callsBefore) << "withholding is no operation of the bag";
    ASSERT_EQ(AddItem(40), S_OK);
    ASSERT_EQ(AddItem(50), S_OK);

    struct Step {
        const char* what;
        LONG ownCount;                 // what the adding thread counts
        std::vector<LONG> othersSee;  // the tags another thread reads
    };
    auto expect = [&](const Step& step) {
        SCOPED_TRACE(step.what);
        const Seen own = SeenBy(bag, Items());
        EXPECT_EQ(own.count, step.ownCount);
        const Seen others = SeenFromAnotherThread(bag, Items());
        EXPECT_EQ(others.count, LONG(step.othersSee.size()));
        EXPECT_EQ(others.tags, step.othersSee);
        EXPECT_FALSE(others.nextByNumber);
        EXPECT_FALSE(others.nextByName);
    };
    expect({"two items withheld", 5, {10, 20, 30}});
    // Whatever the withholding thread deletes meanwhile, the others see the items as published.
    ASSERT_EQ(Items()->Delete(Number(2)), S_OK);
    expect({"a published item deleted", 4, {10, 20, 30}});
    // A withheld one deleted (an add rolled back) leaves the published ones as they are.
    ASSERT_EQ(Items()->Delete(Number(4)), S_OK);
    expect({"a withheld item deleted", 3, {10, 20, 30}});
    // Taken out by name, an item leaves those after it named but no items any more.
    ASSERT_EQ(bag->Delete(CComVariant(u"2")), S_OK);
    expect({"item 2 deleted by name", 1, {10, 20, 30}});
    // The next item brings the one named 3 (left by the delete by name) back among the items
    // behind it.
    ASSERT_EQ(AddItem(60), S_OK);
    expect({"another item withheld, one rejoined", 3, {10, 20, 30}});

    // Withholding again on the same thread changes nothing; publishing shows every item.
    ASSERT_EQ(publishing->WithholdNewItems(), S_OK);
    expect({"withheld twice", 3, {10, 20, 30}});
    ASSERT_EQ(publishing->PublishNewItems(), S_OK);
    EXPECT_EQ(SeenFromAnotherThread(bag, Items()).tags, (std::vector<LONG>{10, 60, 40}));

    // Another thread cannot publish what this one withholds.
    ASSERT_EQ(publishing->WithholdNewItems(), S_OK);
    ASSERT_EQ(AddItem(70), S_OK);
    std::thread([&] { publishing->PublishNewItems(); }).join();
    EXPECT_EQ(SeenFromAnotherThread(bag, Items()).tags, (std::vector<LONG>{10, 60, 40}));
    ASSERT_EQ(publishing->PublishNewItems(), S_OK);
    const Seen all = SeenFromAnotherThread(bag, Items());
    EXPECT_EQ(all.tags, (std::vector<LONG>{10, 60, 40, 70}));
    EXPECT_FALSE(all.nextByName);
}

// A thread that pins the items reads the ones published when it pinned them, call after call,
// whatever is published meanwhile; unpinned, it reads what is published then. Pins nest, and a
// pin of a bag without items reads none, whatever is added meanwhile.
TEST_F(PropBagItemsTest, PinnedItemsStayWhatWasPublishedUntilUnpinned) {
    ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
    CComPtr<IBagPublishing> publishing;
    ASSERT_EQ(bag->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&publishing)), S_OK);
    ASSERT_EQ(publishing->PinItems(), S_OK);
    ASSERT_EQ(AddItem(10), S_OK);  // by this thread, published at once: not in its pin
    EXPECT_EQ(SeenBy(bag, Items()).count, 0);
    ASSERT_EQ(publishing->UnpinItems(), S_OK);
    for (LONG tag : {20, 30}) ASSERT_EQ(AddItem(tag), S_OK);

    std::atomic<int> step{0};
    std::vector<Seen> seen;
    std::thread reader([&] {
        publishing->PinItems();
        seen.push_back(SeenBy(bag, Items()));
        step.store(1);
        while (step.load() != 2) std::this_thread::yield();
        seen.push_back(SeenBy(bag, Items()));  // after a delete and an add
        publishing->PinItems();                  // a second pin, of what is published now
        seen.push_back(SeenBy(bag, Items()));
        publishing->UnpinItems();
        seen.push_back(SeenBy(bag, Items()));    // the first pin again
        publishing->UnpinItems();
        seen.push_back(SeenBy(bag, Items()));    // unpinned
    });
    while (step.load() != 1) std::this_thread::yield();
    ASSERT_EQ(Items()->Delete(Number(1)), S_OK);
    ASSERT_EQ(AddItem(40), S_OK);
    step.store(2);
    reader.join();
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<LONG> before{10, 20, 30}, after{20, 30, 40};
    EXPECT_EQ(seen[0].tags, before);
    EXPECT_EQ(seen[1].tags, before);
    EXPECT_EQ(seen[2].tags, after);
    EXPECT_EQ(seen[3].tags, before);
    EXPECT_EQ(seen[4].tags, after);
    for (const Seen& s : seen) EXPECT_FALSE(s.nextByNumber || s.nextByName);
}

// A walk of the whole bag (what a commit stores) never lists the items while another thread
// changes them: begun while that thread withholds its changes, it has not returned before the
// thread publishes them, and lists the items as published then, numbered 1..n once each, the count
// under its key matching them.
TEST_F(PropBagItemsTest, AWholeListingWaitsForTheItemsBeingChanged) {
    ASSERT_EQ(Items()->Bind(CComBSTR(u"QO_TOTAL"), CComBSTR(u"")), S_OK);
    for (LONG tag : {10, 20, 30, 40}) ASSERT_EQ(AddItem(tag), S_OK);
    CComPtr<IBagPublishing> publishing;
    ASSERT_EQ(bag->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&publishing)), S_OK);
    ASSERT_EQ(publishing->WithholdNewItems(), S_OK);
    ASSERT_EQ(Items()->Delete(Number(1)), S_OK);
    // The changing thread lists what it holds.
    std::vector<PropBagEntry> own;
    ASSERT_EQ(ListPropBag(bag, own), S_OK);
    EXPECT_EQ(own.size(), 4u);  // the count and three items

    std::atomic<bool> returned{false};
    std::vector<PropBagEntry> listed;
    HRESULT listedHr = E_FAIL;
    std::thread lister([&] {
        listedHr = ListPropBag(bag, listed);
        returned.store(true);
    });
    // The listing has found the items being changed and waits for them, or has returned.
    EXPECT_TRUE(WaitUntil([&] { return returned.load() || bag->WholeListingsWaitingForTesting() > 0; }));
    EXPECT_EQ(AddItem(50), S_OK);
    const bool returnedWhileChanged = returned.load();
    EXPECT_EQ(publishing->PublishNewItems(), S_OK);
    lister.join();
    EXPECT_FALSE(returnedWhileChanged) << "the listing did not wait for the items being changed";
    ASSERT_EQ(listedHr, S_OK);
    std::vector<std::u16string> names;
    std::vector<LONG> tags;
    LONG total = -1;
    for (const PropBagEntry& entry : listed) {
        if (entry.name == u"QO_TOTAL") total = entry.value.lVal;
        else names.push_back(entry.name), tags.push_back(entry.nested ? TagOf(entry.nested) : -1);
    }
    EXPECT_EQ(total, 4);
    EXPECT_EQ(tags, (std::vector<LONG>{20, 30, 40, 50}));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
}
