// The bag's short lock turning a shared hold into a hold alone: only for a sole reader, and then
// with no one else let in.
#include <gtest/gtest.h>

#include "repository/propbag/shortlock.h"

using repository::ShortLock;

namespace {

TEST(ShortLockUpgrade, OnlyASoleReaderHoldsTheLockAloneAfterwards) {
    for (int readers : {1, 2, 3}) {
        SCOPED_TRACE(readers);
        ShortLock lock;
        for (int r = 0; r < readers; ++r) lock.lock_shared();
        const bool upgraded = lock.try_upgrade();
        EXPECT_EQ(upgraded, readers == 1);
        if (upgraded) {
            EXPECT_FALSE(lock.try_lock());  // held alone: no writer gets in
            lock.unlock();
        } else {
            for (int r = 0; r < readers; ++r) lock.unlock_shared();
        }
        ASSERT_TRUE(lock.try_lock());  // free again, every hold given back
        lock.unlock();
    }
    // A lock held alone is no shared hold to upgrade.
    ShortLock held;
    held.lock();
    EXPECT_FALSE(held.try_upgrade());
    held.unlock();
}

}  // namespace
