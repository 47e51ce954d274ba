// Request values read whole through requesttext.h, and the decimal number reader.
#include "pagevalues.h"

#include "adminhelperPosted.h"
#include "requesttext.h"

using MorLib400::SWCharString;

bool UrlValue(IUrlData* urlData, const char16_t* key, SWCharString& value) {
    // Only Text counts. Absent and Refused both answer false and leave `value` as it was.
    return ReadUrlText(urlData, key, value) == RequestText::Text;
}

bool HasUrlKey(IUrlData* urlData, const char16_t* key) {
    SWCharString ignored;
    // A refused value counts as present here. A key whose value holds a NUL is reported as there,
    // even though UrlValue would not read it.
    return ReadUrlText(urlData, key, ignored) != RequestText::Absent;
}

bool PostValue(IClientData* form, const char16_t* field, SWCharString& value) {
    return ReadPostText(form, field, value) == RequestText::Text;
}

SWCharString Posted(IClientData* form, const char16_t* field) {
    SWCharString text;
    // The answer of PostValue is dropped. `text` starts empty and stays empty unless the read gave
    // Text.
    PostValue(form, field, text);
    return text;
}

// FieldRanges::Long sets the range that ReadPostedLong accepts.
bool ReadDecimal(const SWCharString& text, LONG& value) { return ReadPostedLong(text, FieldRanges::Long, value); }
