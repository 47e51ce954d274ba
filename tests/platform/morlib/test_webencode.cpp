// Encoders for web pages: HTML, JavaScript, URL (UTF-8 and byte-wise in a client's code set).
#include <gtest/gtest.h>

#include "morlib/cnamevaluepairs.h"
#include "morlib/swebencode.h"

using MorLib400::CNameValuePairs;
using MorLib400::MBCSCodesetConverter;
using MorLib400::SWCharString;
using MorLib400::SWebEncode;

namespace {

// An encoder as a plain function pointer, with its input and expected output.
struct EncodeRow {
    SWCharString (*encode)(const SWCharString&);
    const char16_t* in;
    const char16_t* out;
};

TEST(WebEncode, Table) {
    const EncodeRow rows[] = {
        {SWebEncode::HTMLEncode, u"<a href=\"x\">&'", u"&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
        {SWebEncode::HTMLEncode, u"plain \u00e9", u"plain \u00e9"},
        {SWebEncode::JavaScriptEncode, u"<a href=\"x\">&'", u"\\u003Ca href=\\\"x\\\">&\\'"},
        {SWebEncode::JavaScriptEncode, u"</script>", u"\\u003C/script>"},
        {SWebEncode::JavaScriptEncode, u"a\\b\r\n\t\x01\u2028\u2029", u"a\\\\b\\r\\n\\t\\u0001\\u2028\\u2029"},
        {SWebEncode::URLEncodeSimple, u"a b&c=d/\u00e9~-_.", u"a%20b%26c%3Dd%2F%C3%A9~-_."},
        {SWebEncode::URLEncodeSimple, u"\U0001F600", u"%F0%9F%98%80"},
        {SWebEncode::HTMLNonBreakableSpace, u"My  big folder", u"My&nbsp;&nbsp;big&nbsp;folder"},
        {SWebEncode::HTMLNonBreakableSpaceStippled, u"My big folder", u"My&nbsp;big&nbsp;folder"},
        {SWebEncode::HTMLNonBreakableSpaceStippled, u"a   b", u"a&nbsp; &nbsp;b"},
        {CNameValuePairs::URLStrEncode, u"a b+c&\u00e9", u"a+b%2Bc%26%C3%A9"},
    };
    for (const EncodeRow& row : rows) EXPECT_EQ(row.encode(SWCharString(row.in)), SWCharString(row.out)) << SWCharString(row.in).ToUtf8();
}

// Bytes come from the given code set, with ECS_Default giving UTF-8. ASCII letters and digits stay
// as they are, blankAsPercent picks %20 over + for a blank, and a character the code set lacks
// becomes ? (%3F).
TEST(WebEncode, BytewiseInTheClientsCodeSet) {
    struct Row {
        MBCSCodesetConverter::ExplicitCodeset codeset;
        bool blankAsPercent;
        const char16_t* in;
        const char16_t* out;
    };
    const Row rows[] = {
        {MBCSCodesetConverter::ECS_Default, false, u"\u00e9 x", u"%C3%A9+x"},
        {MBCSCodesetConverter::ECS_UTF8, false, u"\u00e9", u"%C3%A9"},
        {MBCSCodesetConverter::ECS_CP1252, false, u"\u00e9", u"%E9"},
        {MBCSCodesetConverter::ECS_CP1252, true, u"\u20ac 1", u"%80%201"},
        {MBCSCodesetConverter::ECS_CP1252, false, u"\u65e5", u"%3F"},  // not in windows-1252
        {MBCSCodesetConverter::ECS_CP932, false, u"\u65e5a", u"%93%FAa"},
        {MBCSCodesetConverter::ECS_CP932, false, u"\u00e9", u"%3F"},
    };
    // The codeset is streamed as an int so that a failing row names it.
    for (const Row& row : rows)
        EXPECT_EQ(CNameValuePairs::URLStrEncodeBytewise(SWCharString(row.in), row.codeset, row.blankAsPercent),
                  SWCharString(row.out))
            << int(row.codeset) << " " << SWCharString(row.in).ToUtf8();
}

}  // namespace
