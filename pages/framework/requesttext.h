// Request values read as text: the one way every page takes a URL value or a posted field. A
// value is taken whole, with its length as the request gives it; a value holding a NUL or a lone
// surrogate (text that was not well-formed, as the console hands on malformed UTF-8) is refused,
// never cut or mended, since no text a page stores or shows may hold one.
#pragma once
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

enum class RequestText {
    Absent,   // the request holds no such value (or its face could not give it)
    Text,     // read whole
    Refused,  // present but holding a NUL or a lone surrogate
};

// The URL's value `key`, written to `value` only when the answer is Text; a null BSTR reads as
// the empty text, a null face as Absent. `read`, when given, receives the face's own answer
// (E_POINTER for a null face).
RequestText ReadUrlText(IUrlData* urlData, const char16_t* key, MorLib400::SWCharString& value,
                        HRESULT* read = nullptr);
// The posted field, the same way.
RequestText ReadPostText(IClientData* form, const char16_t* field, MorLib400::SWCharString& value,
                         HRESULT* read = nullptr);
