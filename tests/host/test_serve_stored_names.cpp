// The console's own pages draw every stored text whole, as the plug-in's pages do: a NUL and a
// surrogate half without its pair each as U+FFFD, the text after a NUL kept, and every page
// well-formed UTF-8 (checked byte by byte): the home page's lists, a folder's page and its
// breadcrumb, a category's page and a calendar's rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/inprocess_serve.h"
#include "repository/propbag/bagview.h"

namespace {

constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";
// The bytes each NUL and each lone surrogate half must become on a page; every expected fragment
// below is built with them.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Whether the bytes are UTF-8 as a browser takes it without replacing anything: no stray
// continuation byte, no overlong form, no surrogate half, nothing past U+10FFFF.
bool WellFormedUtf8(const std::string& text) {
    // i moves on by the whole length of each sequence, so each byte is checked once, either as a
    // lead byte or as a continuation byte.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = 0;
        char32_t cp = 0, least = 0;
        // The lead byte sets the length n, its payload bits, and the least code point that length
        // may carry. A byte matching none of the four patterns (a continuation byte, or 0xF8 and
        // above) fails at once.
        if (c < 0x80) n = 1, cp = c;
        else if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, least = 0x10000;
        else return false;
        // A sequence cut off by the end of the text fails here, before any byte past the end is
        // read.
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits; for example, lead 0xC3 then 0xA9 gives (0x03
            // << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The check against least rejects overlong forms: 0xC0 0xAF decodes to 0x2F, which is
        // below 0x80, so it fails.
        if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

// Tests the checker itself: one text of well-formed sequences passes, and each of the five
// malformed texts fails on its own.
TEST(WellFormedUtf8, TellsWhatABrowserWouldReplace) {
    EXPECT_TRUE(WellFormedUtf8("Team \xEF\xBF\xBD \xF0\x9F\x98\x80 \xC3\xA9"));
    for (const char* bad : {"\xED\xA0\x80", "\xC0\xAF", "\x80", "\xE2\x82", "\xF4\x90\x80\x80"}) EXPECT_FALSE(WellFormedUtf8(bad));
}

class ServeStoredNamesTest : public ::testing::Test {
protected:
    // Makes, parents, describes and commits one object, and returns its ID. With documents, their
    // IDs are appended to a QO_DOCUMENTS list, which GetNestedBag is asked to create in the
    // object's bag.
    LONG Make(const std::u16string& progId, LONG parent, const std::u16string& title,
              const std::u16string& description = u"", const std::vector<LONG>& documents = {}) {
        CComPtr<repository::RepositoryInfoObject> made;
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().NewObject(progId, title, made)));
        EXPECT_TRUE(SUCCEEDED(made->put_ParentID(parent)));
        EXPECT_TRUE(SUCCEEDED(made->put_Description(CComBSTR(description))));
        if (!documents.empty()) {
            CComPtr<IPropBag> list;
            EXPECT_EQ(repository::GetNestedBag(made->Bag(), u"QO_DOCUMENTS", true, list), S_OK);
            for (LONG id : documents) EXPECT_EQ(repository::numbered::AppendValue(list, CComVariant(id)), S_OK);
        }
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().Commit(static_cast<IUnknown*>(made.p))));
        return made->Id();
    }

    // Each test gets a console of its own over the calendar plug-in, and adds its objects before
    // Start.
    inprocess::InProcessServe serve{CAL_PLUGIN_PATH};
};

TEST_F(ServeStoredNamesTest, NamesWithANulOrALoneSurrogateAreDrawnWholeInWellFormedPages) {
    ASSERT_EQ(serve.Error(), "");
    // The explicit length keeps an embedded NUL and the text after it; u"Team\0rota" with 9 keeps
    // all nine units, not just "Team".
    const auto nul = [](const char16_t* text, size_t length) { return std::u16string(text, length); };
    const LONG team = Make(kFolder, 0, nul(u"Team\0rota", 9));
    const LONG lead = Make(kFolder, team, nul(u"\0lead", 5));
    const LONG inner = Make(kFolder, lead, u"Inner");
    const LONG calendarA = Make(u"KorvaneEnterprise.Calendar", inprocess::kCalendarFolder, nul(u"Nul\0A", 5));
    Make(u"KorvaneEnterprise.Calendar", inprocess::kCalendarFolder, nul(u"Nul\0B", 5));
    const LONG lone = Make(u"KorvaneEnterprise.Calendar", inprocess::kCalendarFolder, u"Lone \xD800 half",
                           nul(u"Desc\0tail \xDC00", 11));
    const LONG document = Make(u"KorvaneEnterprise.Txt", team, u"Doc \xDBFF");
    const LONG category = Make(u"KorvaneEnterprise.Category", 45, nul(u"Cat\0egory", 9), u"", {document});
    Make(u"KorvaneEnterprise.Category", category, nul(u"Sub\0cat", 7));
    ASSERT_TRUE(serve.Start()) << serve.Error();
    auto client = serve.Client();
    // An empty session from LogOn would leave only "/adm/", and the next line refuses that.
    const std::string home = serve.LogOn() + "/adm/";
    ASSERT_NE(home, "/adm/");
    const std::string r = kReplacement;
    // Matches the end of a link's href and its text, so a name counts only where it is drawn as a
    // link's text.
    const auto link = [](const std::string& name) { return "\">" + name + "</a>"; };

    const struct {
        std::string address;
        std::vector<std::string> drawn;
    } pages[] = {
        {home,
         {link("Nul" + r + "A"), link("Nul" + r + "B"), link("Lone " + r + " half"), "<td>Desc" + r + "tail " + r + "</td>",
          link("Team" + r + "rota")}},
        {home + "infoobject.tzq?action=-10005&id=" + std::to_string(team),
         {"<h1>Team" + r + "rota</h1>", "<title>Team" + r + "rota ", link(r + "lead"), link("Doc " + r)}},
        // the breadcrumb: every folder above, each a link
        {home + "infoobject.tzq?action=-10005&id=" + std::to_string(inner),
         {link("Team" + r + "rota") + "<span class=\"clsPathSeparator\">/</span><a target=\"_top\" href=\"infoobject.tzq?"
                                      "action=-10005&amp;id=" + std::to_string(lead) + link(r + "lead")}},
        {home + "category.tzq?id=" + std::to_string(category),
         {"<h1>Cat" + r + "egory</h1>", link("Categories"), link("Doc " + r), link("Sub" + r + "cat")}},
        {home + "admin.tzq?cmd=rights_frmset&id=" + std::to_string(lone), {"<h1>Rights: Lone " + r + " half</h1>"}},
        {home + "admin.tzq?cmd=rights_frmset&id=" + std::to_string(calendarA), {"<h1>Rights: Nul" + r + "A</h1>"}},
    };
    // Every page must answer 200 as UTF-8 HTML and be well-formed throughout, and each expected
    // fragment must be found in it.
    for (const auto& page : pages) {
        SCOPED_TRACE(page.address);
        auto res = client->Get(page.address);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(WellFormedUtf8(res->body)) << res->body;
        // The stored names hold NULs, but no raw NUL byte may reach the page.
        EXPECT_EQ(res->body.find('\0'), std::string::npos);
        // None of these stored names may be drawn as the text "(no name)".
        EXPECT_EQ(res->body.find("(no name)"), std::string::npos) << res->body;
        for (const std::string& drawn : page.drawn) EXPECT_NE(res->body.find(drawn), std::string::npos) << drawn << "\n" << res->body;
    }
}

}  // namespace
