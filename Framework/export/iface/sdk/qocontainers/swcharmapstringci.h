// Wide string as a case-insensitive map key.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

// Orders shorter keys first and keys of equal length without regard to letter case, so keys that
// differ only in case are one key. The length test first keeps most comparisons cheap.
class SWCharMapStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharMapStringCI() = default;
    SWCharMapStringCI(const SWCharString& text) : SWCharString(text) {}

    friend bool operator<(const SWCharMapStringCI& a, const SWCharMapStringCI& b) {
        if (a.length() != b.length()) return a.length() < b.length();
        return a.compareNoCase(b) < 0;
    }
    friend bool operator==(const SWCharMapStringCI& a, const SWCharMapStringCI& b) {
        return a.length() == b.length() && a.compareNoCase(b) == 0;
    }
    friend bool operator!=(const SWCharMapStringCI& a, const SWCharMapStringCI& b) { return !(a == b); }
};

}  // namespace MorLib400
