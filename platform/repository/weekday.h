// The repository's weekday type, as its type library declares it: a 32-bit enumeration value.
#pragma once
#include <cstdint>

enum InfoStoreWeekDay : int32_t {
    InfoStoreEveryDay = 0,  // every day of the week
    InfoStoreSunday = 1,
    InfoStoreMonday = 2,
    InfoStoreTuesday = 3,
    InfoStoreWednesday = 4,
    InfoStoreThursday = 5,
    InfoStoreFriday = 6,
    InfoStoreSaturday = 7,
};
