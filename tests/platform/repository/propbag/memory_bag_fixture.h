// A fresh memory bag for each test of the repository's bags, with the bag failures and call
// counts cleared, and the check that every bag and property a test made is gone once the test
// lets go of it.
#pragma once
#include <gtest/gtest.h>

#include "atl/atlbase.h"
#include "repository/propbag/memorypropbag.h"

class MemoryBagTest : public ::testing::Test {
protected:
    void SetUp() override {
        repository::ClearPropBagFailures();
        repository::ResetPropBagCallCounts();
        bagsBefore = repository::MemoryPropBag::LiveCount();
        propertiesBefore = repository::MemoryPropBagProperty::LiveCount();
        bag = repository::MemoryPropBag::Create();
    }
    void TearDown() override {
        repository::ClearPropBagFailures();
        bag.Release();
        EXPECT_EQ(repository::MemoryPropBag::LiveCount(), bagsBefore);
        EXPECT_EQ(repository::MemoryPropBagProperty::LiveCount(), propertiesBefore);
    }
    IBagCollection* Items() { return bag->AsBagCollection(); }

    CComPtr<repository::MemoryPropBag> bag;
    long bagsBefore = 0;
    long propertiesBefore = 0;
};
