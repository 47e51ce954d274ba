// URL encoding of query values, in UTF-8 or byte-wise in a client's code set.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

struct MBCSCodesetConverter {
    // The code set a client's bytes are in.
    enum ExplicitCodeset {
        ECS_Default = 0,  // UTF-8
        ECS_UTF8 = 1,     // code page 65001
        ECS_CP1252 = 2,   // windows-1252
        ECS_CP932 = 3,    // code page 932 (Japanese)
    };
};

struct CNameValuePairs {
    // UTF-8 bytes; A-Z a-z 0-9 - _ . ~ kept, a blank as "+", everything else %XX.
    static SWCharString URLStrEncode(const SWCharString& text);
    // As URLStrEncode, with the bytes of the text in the code set; a character the code set
    // cannot hold becomes "%3F" ("?"). With `blankAsPercent` a blank is "%20" instead of "+".
    static SWCharString URLStrEncodeBytewise(const SWCharString& text, MBCSCodesetConverter::ExplicitCodeset codeset,
                                             bool blankAsPercent);
};

}  // namespace MorLib400
