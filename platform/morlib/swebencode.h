// Encoders for placing text into web pages: HTML text and attributes, JavaScript string
// literals, URL parts.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

struct SWebEncode {
    // & < > " ' as character references; safe in HTML text and in quoted attributes.
    static SWCharString HTMLEncode(const SWCharString& text);
    // For a JavaScript string literal in either quote: backslash, both quotes, CR, LF and TAB as
    // backslash escapes; other control characters, U+2028 and U+2029 as \uXXXX. A "<" is
    // \u003C (the same string to the script) so that a literal inside a script element cannot
    // close it.
    static SWCharString JavaScriptEncode(const SWCharString& text);
    // UTF-8 bytes; everything but A-Z a-z 0-9 - _ . ~ as %XX (upper-case hex).
    static SWCharString URLEncodeSimple(const SWCharString& text);
    // Every blank as "&nbsp;" (the text is HTML-encoded already), so a label does not wrap.
    static SWCharString HTMLNonBreakableSpace(const SWCharString& text);
    // Runs of blanks keep their width yet may still wrap: the blanks of a run alternate "&nbsp;"
    // and a blank, beginning with "&nbsp;" (a single blank becomes "&nbsp;").
    static SWCharString HTMLNonBreakableSpaceStippled(const SWCharString& text);
};

}  // namespace MorLib400
