// Preparing values for the repository's query language.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

// A value placed between single quotes of a query: each ' is doubled in place. Answers false
// (and leaves the value prepared all the same) when the value holds a NUL character, which no
// literal can carry.
class SInfoQueryString {
public:
    static bool ValidateAStringValue(SWCharString& value);
};

// A value searched with LIKE: \ % _ become \\ \% \_ in place, so they match literally. Touches
// only those three characters, so it commutes with ValidateAStringValue.
class SQueryString {
public:
    static void WrapWildCardCharsFromString(SWCharString& value);
};

}  // namespace MorLib400
