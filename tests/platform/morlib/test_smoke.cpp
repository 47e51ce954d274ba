/*
 * Checks case-insensitive comparison, including its ordering of "abc" before "ABD", and the
 * base-10 text of a negative long.
 */
#include <gtest/gtest.h>
#include "morlib/swcharstring.h"
using namespace MorLib400;
TEST(SWCharString, CompareNoCase) {
    EXPECT_EQ(SWCharString(u"abc").compareNoCase(SWCharString(u"ABC")), 0);
    EXPECT_LT(SWCharString(u"abc").compareNoCase(SWCharString(u"ABD")), 0);
    EXPECT_EQ(SWCharStringConv::ToString(-42L, 10), SWCharString(u"-42"));
}
