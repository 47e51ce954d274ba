// What a calendar's rule costs once it is read from the store: the days bag of a big calendar is
// rebuilt as the store rebuilds it (every rule a nested bag of its fields, each added with its
// value handed over), and the bytes allocated meanwhile are counted: the bags' slabs and whatever
// else they allocate. A rule is seven numbers, stored in about 140 bytes; loaded, it must stay
// within a small multiple of that: the numbers kept in the rule's bag itself, not an object each.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocator handed out and has not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "repository/propbag/bagmemory.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/propbag/propname.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

// What a loaded rule may cost besides its names, with some headroom: about 480 bytes as the
// address sanitizer counts them, about 490 counted by malloc (a rule of seven property objects took
// about 870). Malloc may map a 64 KB slab aligned to its size on its own and count the whole
// mapping, about twice what the slab uses: up to 560 a rule.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMostBytesPerRule = 560.0;
#else
constexpr double kMostBytesPerRule = 650.0;
#endif

const OLECHAR* const kRuleNames[] = {WP_QO_DATES_START_DAY_W, WP_QO_DATES_START_MONTH_W, WP_QO_DATES_START_YEAR_W,
                                     WP_QO_DATES_END_DAY_W,   WP_QO_DATES_END_MONTH_W,   WP_QO_DATES_END_YEAR_W,
                                     WP_QO_GROUP_ID_W};

// Bytes allocated and not yet released in the whole process.
std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks in the heap and blocks mapped on their own: a bag's slab is one or the other,
    // depending on what the process allocated before.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void AddLong(MemoryPropBag* bag, const char16_t* name, LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    ASSERT_EQ(bag->AddTaken(name, value, 0), S_OK);
}

// A single day every other day from 1900, as the calendar stores it: both dates and the group.
CComPtr<MemoryPropBag> LoadDays(int rules) {
    CComPtr<MemoryPropBag> days = MemoryPropBag::Create();
    AddLong(days, WP_QO_MAX_W, rules);
    for (int i = 1; i <= rules; ++i) {
        CComPtr<MemoryPropBag> rule = MemoryPropBag::Create();
        VARIANT nested;
        VariantInit(&nested);
        nested.vt = VT_DISPATCH;
        nested.pdispVal = static_cast<IPropBag*>(rule.p);
        nested.pdispVal->AddRef();  // handed over
        const std::string digits = std::to_string(i);
        if (days->AddTaken(std::u16string(digits.begin(), digits.end()), nested, PROPBAG_FLAG_NESTED_BAG) != S_OK) return nullptr;
        const int day = 2 * (i - 1);
        const LONG d = day % 28 + 1, m = day / 28 % 12 + 1, y = 1900 + day / 336;
        AddLong(rule, WP_QO_DATES_START_DAY_W, d);
        AddLong(rule, WP_QO_DATES_START_MONTH_W, m);
        AddLong(rule, WP_QO_DATES_START_YEAR_W, y);
        AddLong(rule, WP_QO_DATES_END_DAY_W, d);
        AddLong(rule, WP_QO_DATES_END_MONTH_W, m);
        AddLong(rule, WP_QO_DATES_END_YEAR_W, y);
        AddLong(rule, WP_QO_GROUP_ID_W, i);
    }
    AddLong(days, WP_QO_TOTAL_W, rules);
    return days;
}

// What a rule's names cost it: nothing while they are texts the process shares, which they are
// unless the process's table of shared names was full before they first came (other tests fill
// it); then every rule keeps copies of its own, counted here.
double NameBytesPerRule() {
    for (const OLECHAR* name : kRuleNames) PropName::Make(name);  // shared from now on, when there is room
    std::vector<PropName> names;
    names.reserve(std::size(kRuleNames));
    const std::size_t before = AllocatedBytes();
    for (const OLECHAR* name : kRuleNames) names.push_back(PropName::Make(name));
    return double(AllocatedBytes() - before);
}

TEST(LoadedRuleBytes, AThirtyThousandRuleCalendarHoldsAFewHundredBytesARule) {
    constexpr int kRules = 30000;
    const double namesPerRule = NameBytesPerRule();
    // Spare slabs would be taken without being counted.
    bagmemory::GiveBackSpare();
    const std::size_t before = AllocatedBytes();
    CComPtr<MemoryPropBag> days = LoadDays(kRules);
    ASSERT_TRUE(days);
    const std::size_t after = AllocatedBytes();
    ASSERT_GT(after, before);
    const double perRule = double(after - before) / kRules;
    RecordProperty("bytes_per_rule", std::to_string(perRule));
    std::printf("a loaded rule: %.0f bytes, %.0f of them its names\n", perRule, namesPerRule);
    EXPECT_LT(perRule - namesPerRule, kMostBytesPerRule);

    // Everything read back whole.
    CComPtr<IBagCollection> items;
    ASSERT_EQ(days->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items)), S_OK);
    LONG count = 0;
    ASSERT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, kRules);
    CComVariant last;
    ASSERT_EQ(items->get_Item(CComVariant(LONG(kRules)), &last), S_OK);
    CComQIPtr<IPropBag> rule(last.pdispVal);
    ASSERT_TRUE(rule);
    CComPtr<IPropBagProperty> group;
    ASSERT_EQ(rule->get_Item(CComVariant(WP_QO_GROUP_ID_W), &group), S_OK);
    CComVariant value;
    ASSERT_EQ(group->get_Value(&value), S_OK);
    EXPECT_EQ(value.lVal, kRules);
    days.Release();
    bagmemory::GiveBackSpare();
}

}  // namespace
