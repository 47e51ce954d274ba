// Next pages and return addresses read as the browser reads them before they are judged to stay
// in this console.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleURLCheck.h"
#include "morlib/morlib.h"
#include "test_text.h"

using MorLib400::SWCharString;

namespace {

using testtext::Utf8;

TEST(ConsoleURLCheck, ReadsReferencesAndDropsBlanksAsTheBrowserDoes) {
    struct Row {
        std::u16string text, read;
    };
    const Row rows[] = {
        {u"&#x6a;avascript:x", u"javascript:x"},
        {u"&#106avascript:x", u"javascript:x"},        // no ";": the digits end the reference
        {u"&#0000106;&#X61;va", u"java"},
        {u"javascript&#58alert(1)", u"javascript:alert(1)"},
        {u"&#x3aa", u"\u03AA"},                        // hex digits go on as long as they can
        {u"javascript&colon;x", u"javascript:x"},
        {u"&sol;&sol;h&period;example&bsol;", u"//h.example\\"},
        {u"&lt;&gt;&quot;&apos;&amp;&QUOT&AMP;", u"<>\"'&\"&"},
        // A name read without ";" stays text before "=", a letter or a digit.
        {u"a?b=1&amp=2&ampc&amp/&lt5&lt;5", u"a?b=1&amp=2&ampc&/&lt5<5"},
        {u"&unknown;&colonx&#;&#x;&#xg&", u"&unknown;&colonx&#;&#x;&#xg&"},
        {u"&#0;&#x110000;&#xD800;&#99999999999999999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {u"&#128;&#x9d;&#x1F600;", u"\u20AC\u009D\U0001F600"},
        // URL parsing: controls and blanks at the ends, tabs and line breaks anywhere.
        {u" \x01\t java\tscr\nip\rt:x \x1F\n", u"javascript:x"},
        {u"&#32;&Tab;ja&Tab;va&NewLine;&#13;script&#x0A;:x&#9;&#x1f;", u"javascript:x"},
        {u"\u00A0x&nbsp;", u"\u00A0x\u00A0"},  // a no-break space is no blank to a URL
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReadURLAsBrowser(SWCharString(row.text)).str(), row.read) << Utf8(row.text);
}

TEST(ConsoleURLCheck, OnlyRelativeReferencesOfThisConsoleAsTheBrowserReadsThem) {
    const char16_t* refused[] = {
        u"javascript:alert(1)", u"JAVASCRIPT:alert(1)", u"vbscript:msgbox(1)", u"data:text/html,<script>x</script>",
        u"https://evil.example/", u"HTTPS://evil.example", u"https:evil.example", u"http:evil.example",
        u"//evil.example", u"\\\\evil.example", u"/\\evil.example", u"\\/\\/evil.example", u"\\/evil.example",
        u" //evil.example", u"\t//evil.example", u"java\nscript:alert(1)", u"java\tscript:x", u"\x01javascript:x",
        u"a\x01" u"b", u"a\x7F", u"a\\b", u"", u" ", u"&#32;",
        // Character references the browser would decode after the check.
        u"&#x6a;avascript:alert(1)", u"&#106avascript:alert(1)", u"javascript&colon;alert(1)",
        u"javascript&#58alert(1)", u"&#47;&#47;evil.example/", u"&sol;&sol;evil.example", u"&#x2F;/evil.example",
        u"/&#x5C;evil.example", u"&bsol;&bsol;evil.example", u"https&#58;//evil.example/", u"jav&#x09;ascript:x",
        u"jav&Tab;ascript:x", u"java&NewLine;script:x", u"&#14;javascript:x", u"&#32;//evil.example",
        u"data&colon;text/html,x",
        // Left over by one reading, decoded by a second.
        u"&amp;#x6a;avascript:alert(1)", u"page.tzq?a=&amp;lt;",
        // Out of the console's pages once "." and ".." are resolved.
        u"/web/x/adm/../../../x", u"/.//evil.example", u"/web/x/./adm/x", u"/web/x/adm/%2e%2e/x",
        u"/web/x/adm/..", u"../../x?y=z", u"a/../../../x", u"%2E%2E/%2e%2e/x", u"./../../x", u".%2e/../x",
        u"../..",
        // Paths from the root outside the mount (/web/x here), or into it only once decoded.
        u"/x", u"/", u"/adm/console.css", u"/web/xy/adm", u"/web/x", u"/%2fevil", u"/web/%78/adm/x",
        u"/Web/x/adm/x", u"/web/x/%2e%2e/y", u"/web/x/../../y",
    };
    for (const char16_t* text : refused) {
        SWCharString url(u"kept");
        EXPECT_FALSE(ReadConsoleRelativeURL(SWCharString(text), SWCharString(u"/web/x"), url)) << Utf8(text);
        EXPECT_EQ(url.str(), u"kept") << Utf8(text);
    }

    struct Accepted {
        std::u16string text, url;
    };
    const Accepted accepted[] = {
        {u"page.csp?id=5&tab=x", u"page.csp?id=5&tab=x"},
        {u"page.csp?id=5&amp;tab=x", u"page.csp?id=5&tab=x"},
        {u"/web/x/adm/obj?a=b:c#d:e", u"/web/x/adm/obj?a=b:c#d:e"},
        {u"/web/x/", u"/web/x/"},
        {u"x#y:z", u"x#y:z"},
        {u"?q=1", u"?q=1"},
        {u"%2F%2Fevil.example", u"%2F%2Fevil.example"},  // a path of this console to the browser
        {u"a/../page.tzq", u"a/../page.tzq"},            // back to the page's folder
        {u"./page.tzq?x=../../y", u"./page.tzq?x=../../y"},  // only the path counts
        {u"folder/..", u"folder/.."},
        {u"../page.tzq", u"../page.tzq"},                // the mount itself
        {u"a/../../b/page.tzq", u"a/../../b/page.tzq"},
        {u"javascript&COLON;x", u"javascript&COLON;x"},  // no reference: a path with "&" in it
        {u"\t page.tzq?a=\"<b>'`c d\n", u"page.tzq?a=%22%3Cb%3E%27%60c%20d"},
    };
    for (const Accepted& row : accepted) {
        SWCharString url;
        EXPECT_TRUE(ReadConsoleRelativeURL(SWCharString(row.text), SWCharString(u"/web/x"), url)) << Utf8(row.text);
        EXPECT_EQ(url.str(), row.url) << Utf8(row.text);
    }
}

}  // namespace
