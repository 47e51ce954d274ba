// Text replacement.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

struct SStringHelper {
    // Replaces every occurrence of `find` in one pass from the left (replacement text is never
    // searched again); answers how many were replaced. An empty `find` replaces nothing.
    static int replaceSubString(SWCharString& text, const SWCharString& find, const SWCharString& replacement);
};

}  // namespace MorLib400
