// The search condition (as text and run against seeded names with wildcard characters), the
// search form from a posted search, the search threshold read once a session; the page index
// arrays of a real collection both ways, their labels, links and navigation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "BasicPage.h"
#include "BasicPagePageIndex.h"
#include "BasicPageSearch.h"
#include "BasicPageSettings.h"
#include "lists_fixture.h"
#include "morlib/sdatetime.h"
#include "morlib/stimezone.h"

using namespace liststest;
using MorLib400::QOArray;
using MorLib400::SWCharString;

namespace {

// Each stored row hangs under this parent, but the queries below write 2100 into their SQL text,
// so changing this constant alone would leave them finding nothing.
constexpr LONG kListsFolder = 2100;

// Converts to UTF-8 so that results can be compared with narrow literals and streamed into failure
// messages.
std::string Text(const SWCharString& s) { return Utf8(s.str()); }

// The attributes of the first tag of `html` as a browser reads them (values in double quotes,
// character references resolved).
std::map<std::string, std::string> Attributes(const std::string& html) {
    std::map<std::string, std::string> attributes;
    // Only the text before the first '>' is scanned, so only the first tag's attributes are read.
    const size_t end = html.find('>');
    // The name is taken from the character after the space up to `="`. For `<a data-id="7"
    // title="x">`, at is 2, equals is 10, the name is "data-id" and the raw value is "7". The next
    // pass then starts at 14, the space before title.
    for (size_t at = html.find(' '); at < end;) {
        const size_t equals = html.find("=\"", at);
        // With no further `="` before the tag's end (npos included), the loop stops.
        if (equals >= end) break;
        const size_t close = html.find('"', equals + 2);
        const std::string name = html.substr(at + 1, equals - at - 1), raw = html.substr(equals + 2, close - equals - 2);
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Only these five references are resolved. Any other, such as "&nbsp;", is kept as
            // literal text.
            static const std::pair<const char*, char> kReferences[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
            bool replaced = false;
            for (const auto& [reference, c] : kReferences) {
                if (raw.compare(i, std::strlen(reference), reference) == 0) {
                    value += c;
                    // The skip is one less than the reference's length because the loop's ++i
                    // moves past the last character. For "&amp;" i grows by 4, then 1.
                    i += std::strlen(reference) - 1;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) value += raw[i];
        }
        // If an attribute name repeats, the later value replaces the earlier one.
        attributes[name] = value;
        at = close + 1;
    }
    return attributes;
}

// Field code 0 selects QO_NAME and 1 selects QO_DESCRIPTION. Conditions 0 to 3 give =, !=, LIKE
// and NOT LIKE, with the last two wrapping the text in %. An unknown field (7) leaves no column
// and an unknown condition (9) leaves no operator. Empty text gives an empty condition. Quotes are
// doubled in every case, but `_` is escaped with a backslash only in the LIKE forms.
TEST(ListsSearchCondition, Texts) {
    struct Case {
        const char16_t *field, *condition, *text;
        const char* expected;
    } cases[] = {
        {u"0", u"0", u"abc", "QO_NAME='abc'"},
        {u"1", u"1", u"abc", "QO_DESCRIPTION!='abc'"},
        {u"0", u"2", u"abc", "QO_NAME LIKE '%abc%'"},
        {u"0", u"3", u"abc", "QO_NAME NOT LIKE '%abc%'"},
        {u"0", u"2", u"", ""},
        {u"7", u"2", u"abc", " LIKE '%abc%'"},
        {u"0", u"9", u"abc", "QO_NAME'%abc%'"},
        {u"1", u"3", u"a_b", "QO_DESCRIPTION NOT LIKE '%a\\_b%'"},
        {u"0", u"0", u"O'Brien_%", "QO_NAME='O''Brien_%'"},
        {u"0", u"2", u"x' OR '1'='1", "QO_NAME LIKE '%x'' OR ''1''=''1%'"},
    };
    // The searched text is streamed on failure so that a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(Text(BuildSearchCondition(SWCharString(c.field), SWCharString(c.condition), SWCharString(c.text))),
                  c.expected)
            << Utf8(c.text);
}

class ListsSearch : public ListsRepositoryTest {
protected:
    // Builds a name condition and runs it over the rows under the test folder, returning their
    // titles in name order.
    std::vector<std::string> Found(const std::u16string& condition, const std::u16string& text) {
        const SWCharString where = BuildSearchCondition(SWCharString(u"0"), SWCharString(condition), SWCharString(text));
        return TitlesOf(Query(u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100 AND " + where.str() +
                              u" ORDER BY QO_NAME"));
    }
    // Hold the UTF-8 form and script of the most recent Build, which tests then compare whole.
    std::string Form, Script;
    // The condition is both input and output: what the caller passes in is either kept or replaced
    // from the posted search.
    HRESULT Build(SWCharString& condition) {
        SWCharString form, script;
        const HRESULT hr = CBasicPage::BuildSearchTable(SWCharString(u"frag"), SWCharString(u"first"), SWCharString(u"last"),
                                                        47323, Request(), Sink(), form, condition, script);
        Form = Text(form), Script = Text(script);
        return hr;
    }
};

// Each name is stored as a folder under the test folder. Only the text's wildcard characters are
// meant to match themselves.
TEST_F(ListsSearch, WildcardsInTheTextMatchLiterally) {
    for (const char16_t* name : {u"a_b", u"axb", u"50%", u"500", u"O'Brien"}) StoreOne(kFolderKind, name, kListsFolder);
    EXPECT_EQ(Found(u"2", u"a_b"), std::vector<std::string>{"a_b"});
    EXPECT_EQ(Found(u"2", u"50%"), std::vector<std::string>{"50%"});
    // NOT LIKE on a literal underscore keeps the four names without one, leaving out only a_b.
    EXPECT_EQ(Found(u"3", u"_"), (std::vector<std::string>{"50%", "500", "axb", "O'Brien"}));
    EXPECT_EQ(Found(u"0", u"O'Brien"), std::vector<std::string>{"O'Brien"});
    // Condition 1 is !=, so every name but axb matches: four of five.
    EXPECT_EQ(Found(u"1", u"axb").size(), 4u);
}

TEST_F(ListsSearch, TheFormFromAPostedSearch) {
    // Nothing posted: name, contains, no text; the caller's condition stays.
    SWCharString condition(u"QO_KIND='User'");
    EXPECT_EQ(Build(condition), S_OK);
    // With nothing posted, the script carries field 0, condition 2 and empty text, the defaults
    // the form then shows.
    EXPECT_EQ(Script, "[11716|0|2|]");
    EXPECT_EQ(Form, "[11715|first|[11799|frag|{47323}]|0|2||last]");
    EXPECT_EQ(Text(condition), "QO_KIND='User'");

    // Posted: every posted value JavaScript-encoded in the form and in the script.
    request->AddPostValue(u"searchnow", u"");
    request->AddPostValue(u"field", u"0';alert(1)//");
    request->AddPostValue(u"condition", u"2</script>");
    request->AddPostValue(u"findthis", u"O'Brien");
    EXPECT_EQ(Build(condition), S_OK);
    EXPECT_EQ(Script, "[11716|0\\';alert(1)//|2\\u003C/script>|O\\'Brien]");
    EXPECT_EQ(Form, "[11715|first|[11799|frag|{47323}]|0\\';alert(1)//|2\\u003C/script>|O\\'Brien|last]");
    // The posted field and condition are not recognized codes, so the condition holds neither
    // column nor operator, only the quoted contains-pattern of the text.
    EXPECT_EQ(Text(condition), "'%O''Brien%'");

    // A submitted search without its text: the missing-form-field page, the condition kept.
    ResetRequest();
    request->AddPostValue(u"searchnow", u"");
    request->AddPostValue(u"field", u"0");
    request->AddPostValue(u"condition", u"2");
    condition = SWCharString(u"kept");
    EXPECT_EQ(Build(condition), S_OK);
    // Instead of a form, the request receives the missing-field page naming findthis.
    EXPECT_EQ(Utf8(request->WrittenText()), "[11244|/adm/|findthis|/adm/]");
    EXPECT_EQ(Text(condition), "kept");

    // The label fragment by the client's language: ja and ko, case-sensitive.
    struct Language {
        const char16_t* header;
        int fragment;
    } languages[] = {{u"ko-KR", 11800}, {u"ja", 11800}, {u"KO", 11799}, {u"en-US", 11799}, {u"", 11799}};
    for (const Language& l : languages) {
        ResetRequest();
        request->SetAcceptLanguage(l.header);
        // The result is ignored here, since only the label fragment in the form is checked.
        Build(condition);
        EXPECT_NE(Form.find("[" + std::to_string(l.fragment) + "|frag|"), std::string::npos) << Utf8(l.header);
    }
}

TEST_F(ListsSearch, TheThresholdIsReadOnceASession) {
    CComPtr<repository::RepositoryInfoObject> application;
    ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Pruvel", u"Pruvel", application), S_OK);
    application->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(99)));
    // The threshold comes from this property of an application object stored under parent 99.
    application->put_Property(CComBSTR(u"QO_SEARCH_THRESHOLD"), CComVariant(LONG(250)));
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(application.p)), S_OK);

    repository::ResetRepositoryCallCounts();
    LONG threshold = 0;
    EXPECT_EQ(CBasicPage::GetSearchThresholdSize(Request(), Sink(), store, &threshold), S_OK);
    EXPECT_EQ(threshold, 250);
    threshold = 0;
    EXPECT_EQ(CBasicPage::GetSearchThresholdSize(Request(), Sink(), store, &threshold), S_OK);
    EXPECT_EQ(threshold, 250);
    // Two calls but one query: the second call is answered from the session.
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::Query), 1u);

    // A new session without an application object: the failure reported and returned.
    ResetRequest();
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_ACCESSDENIED, u"QO_SEARCH_THRESHOLD");
    EXPECT_EQ(CBasicPage::GetSearchThresholdSize(Request(), Sink(), store, &threshold), E_ACCESSDENIED);
    EXPECT_EQ(request->Reports().size(), 1u);
    // A null sink is rejected with E_POINTER.
    EXPECT_EQ(CBasicPage::GetSearchThresholdSize(Request(), nullptr, store, &threshold), E_POINTER);
}

// ---- page index ----

class ListsPageIndex : public ListsRepositoryTest {
protected:
    void SetUp() override {
        ListsRepositoryTest::SetUp();
        // Resets the admin settings so that values from an earlier test do not carry over. The
        // page size of 10 then applies.
        ResetAdminSettingsForTesting();
        fake.objectsPerPage = u"10";
    }
    CComPtr<ISInfoObjects> Rows(int n) {
        std::vector<NewObject> rows;
        for (int i = 1; i <= n; ++i) {
            char name[16];
            // Zero-padding makes name order match numeric order up to 99 rows.
            std::snprintf(name, sizeof name, "r%02d", i);
            rows.push_back({kFolderKind, U(name), kListsFolder});
        }
        Store(rows);
        return Query(u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100 ORDER BY QO_NAME");
    }
    static std::string Join(const QOArray<SWCharString>& values) {
        std::string out;
        for (unsigned i = 0; i < values.GetSize(); ++i) out += (i ? "," : "") + Text(values.GetAt(int(i)));
        return out;
    }
    // The arrays are emptied before each call because a call with nothing to index leaves them
    // untouched, as the single-element check below shows. The key column is fixed at QO_NAME.
    bool Index(ISInfoObjects* rows, bool reversed, const char16_t* label = u"QO_NAME", const char16_t* third = u"") {
        labels.SetSize(0), keys.SetSize(0), thirds.SetSize(0);
        return CBasicPage::BuildPageIndex(&fake, Sink(), rows, reversed, labels, CComBSTR(label), keys,
                                          CComBSTR(u"QO_NAME"), thirds, CComBSTR(third));
    }
    SettingsSession fake;
    QOArray<SWCharString> labels, keys, thirds;
};

TEST_F(ListsPageIndex, FirstAndLastRowsOfEachPageBothWays) {
    CComPtr<ISInfoObjects> rows = Rows(25);
    ASSERT_TRUE(Index(rows, false));
    // Twenty-five rows in pages of 10 give pages 1-10, 11-20 and 21-25. Each contributes its first
    // and last label.
    EXPECT_EQ(Join(labels), "r01,r10,r11,r20,r21,r25");
    ASSERT_TRUE(Index(rows, true, u"QO_NAME", u"QO_PARENTID"));
    // Reversed, pages count from the end: 25-16, 15-6 and 5-1.
    EXPECT_EQ(Join(labels), "r25,r16,r15,r06,r05,r01");
    EXPECT_EQ(Join(thirds), "2100,2100,2100,2100,2100,2100");

    // A page size of 0 or less: the whole collection as one page.
    for (const char16_t* size : {u"0", u"-5"}) {
        fake.objectsPerPage = size;
        ASSERT_TRUE(Index(rows, false));
        EXPECT_EQ(Join(labels), "r01,r25");
    }
    // No session: false. Nothing to index: true, nothing written.
    EXPECT_FALSE(CBasicPage::BuildPageIndex(nullptr, Sink(), rows, false, labels, CComBSTR(u"QO_NAME"), keys,
                                            CComBSTR(u"QO_ID")));
    CComPtr<ISInfoObjects> none = Query(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2199");
    // A size of 1 marks the array, so any write by the call would show.
    labels.SetSize(1);
    EXPECT_TRUE(CBasicPage::BuildPageIndex(&fake, Sink(), none, false, labels, CComBSTR(u"QO_NAME"), keys,
                                           CComBSTR(u"QO_ID")));
    EXPECT_EQ(labels.GetSize(), 1u);
    // A property that cannot be read: reported, false.
    EXPECT_FALSE(Index(rows, false, u"QO_NO_SUCH_PROPERTY"));
    EXPECT_EQ(request->Reports().size(), 1u);
}

TEST_F(ListsPageIndex, UpdateTimesAreLabelledInUtc) {
    fake.timeZone = u"UTC+01:00";
    const DATE local = MorLib400::qocSDateTimeToDATE(MorLib400::SDateTime(2008, 3, 14, 10, 5, 0, 0),
                                                     MorLib400::STimeZone::TZ_UTC);
    // The date is built as 10:05 and formatted for UTC+01:00 as 09:05, so the label shifts the
    // time back by the zone's hour.
    EXPECT_EQ(Text(FormatDateTimeUtc(local, SWCharString(u"UTC+01:00"))), "2008-03-14 09:05:00.000");

    CComPtr<repository::RepositoryInfoObject> object;
    ASSERT_EQ(host->Repository().NewObject(kFolderKind, u"stamped", object), S_OK);
    object->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(kListsFolder));
    CComVariant when;
    when.vt = VT_DATE;
    when.date = local;
    object->put_Property(CComBSTR(WP_QO_UPDATE_TS_W), when);
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(object.p)), S_OK);
    CComPtr<ISInfoObjects> rows = Query(u"SELECT QO_ID, QO_UPDATE_TS FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100");
    ASSERT_TRUE(Index(rows, false, WP_QO_UPDATE_TS_W));
    // The one row is both first and last of its only page, so its label appears twice.
    EXPECT_EQ(Join(labels), "2008-03-14 09:05:00.000,2008-03-14 09:05:00.000");
}

// Builds an SWCharString array from literals, in order.
QOArray<SWCharString> Array(std::initializer_list<const char16_t*> values) {
    QOArray<SWCharString> array;
    for (const char16_t* v : values) array.Add(SWCharString(v));
    return array;
}

TEST_F(ListsPageIndex, LabelsLinksAndNavigation) {
    const auto names = Array({u"Al", u"Ann", u"Apple", u"Jonas", u"Jones", u"Zed"});
    const auto ids = Array({u"1", u"2", u"3", u"4", u"5", u"6"});
    fake.maxIndexChars = u"0";
    SWCharString html(u"^");
    // The second argument is the id of Apple, the first row of the middle page, and that page is
    // the one rendered without a link. A maxIndexChars of 0 lets each label's length follow the
    // names. Jones keeps four characters, the count FirstDifferencePosition gives below for Jones
    // against Jonas.
    EXPECT_EQ(BuildNamePageIndex(&fake, SWCharString(u"3"), names, ids, -1, html), 0);
    EXPECT_EQ(Text(html), "^[11660|Al|1|Al|[11662|Al|Ann]|][11608|App][11660|Jones|5|Jone|[11662|Jones|Zed]|]");

    // A fixed length; markup in a name encoded once, in the hint too.
    fake.maxIndexChars = u"6";
    html = SWCharString();
    BuildNamePageIndex(&fake, SWCharString(), Array({u"Christopher", u"A<B c"}), Array({u"9", u"9"}), -1, html,
                       Array({u"x'y", u""}));
    EXPECT_EQ(Text(html), "[11660|Christopher|9|Christ|[11662|Christopher|A&lt;B c]|x&#39;y]");
    html = SWCharString();
    BuildNamePageIndex(&fake, SWCharString(), Array({u"A<B c", u"z"}), Array({u"9", u"9"}), -1, html);
    // In the shown label the space also becomes &nbsp;, while the hint keeps a plain space.
    EXPECT_EQ(Text(html), "[11660|A&lt;B c|9|A&lt;B&nbsp;c|[11662|A&lt;B c|z]|]");

    // Page numbers from the offset; the current page plain.
    html = SWCharString();
    // With offset 10 the pages are numbered 11, 12 and 13, and the current page is again plain
    // text.
    EXPECT_EQ(BuildNamePageIndex(&fake, SWCharString(u"3"), names, ids, 10, html), 0);
    EXPECT_EQ(Text(html), "[11604|Al|1|11|][11608|12][11604|Jones|5|13|]");

    // Arrays that disagree, or no session: nothing written.
    html = SWCharString();
    // Four names against six ids returns 1 and writes nothing.
    EXPECT_EQ(BuildNamePageIndex(&fake, SWCharString(), Array({u"a", u"b", u"c", u"d"}), ids, -1, html), 1);
    EXPECT_EQ(BuildNamePageIndex(nullptr, SWCharString(), names, ids, -1, html), 1);
    EXPECT_EQ(Text(html), "");

    // Previous and next links.
    struct LinkCase {
        const char16_t* direction;
        long matched, delivered;
        bool previous, next;
    } links[] = {{u"", 10, 10, false, false}, {u"", 25, 10, false, true},  {u"next", 10, 10, true, false},
                 {u"next", 25, 10, true, true}, {u"prev", 10, 10, false, true}, {u"prev", 25, 10, true, true},
                 {u"Prev", 10, 10, false, false}};
    for (const LinkCase& l : links) {
        SWCharString previous(u"-"), next(u"-");
        BuildPrevNextLinks(names, ids, SWCharString(l.direction), l.matched, l.delivered, previous, next);
        EXPECT_EQ(Text(previous), l.previous ? "[11788|Al|1|]" : "-") << Utf8(l.direction) << l.matched;
        EXPECT_EQ(Text(next), l.next ? "[11787|Zed|6|]" : "-") << Utf8(l.direction) << l.matched;
    }

    SWCharString bar(u"stale");
    BuildPageNavigation(SWCharString(u"/adm/"), true, true, SWCharString(u"n"), SWCharString(u"p"), bar);
    // Both flags true empties the bar, replacing the stale text.
    EXPECT_EQ(Text(bar), "");
    BuildPageNavigation(SWCharString(u"/adm/"), true, false, SWCharString(u"n"), SWCharString(u"p"), bar);
    EXPECT_EQ(Text(bar), "[11784|/adm/|n]");
    BuildPageNavigation(SWCharString(u"/adm/"), false, false, SWCharString(u"n"), SWCharString(u"p"), bar);
    EXPECT_EQ(Text(bar), "[11786|/adm/|p|n]");

    QOArray<long> parsed;
    // Non-numeric pieces are skipped, and nothing after the empty piece between "++" is kept, so 9
    // is not parsed.
    ParseIdList(SWCharString(u"12+abc+7++9"), parsed);
    ASSERT_EQ(parsed.GetSize(), 2u);
    EXPECT_EQ(parsed.GetAt(0), 12);
    EXPECT_EQ(parsed.GetAt(1), 7);
    EXPECT_EQ(FirstDifferencePosition(SWCharString(u"Jones"), SWCharString(u"Jonas"), 5), 4);
    // Equal strings give the compared length, 3. For Jones and Jonas the result is 4, one past the
    // index of the first differing character.
    EXPECT_EQ(FirstDifferencePosition(SWCharString(u"abc"), SWCharString(u"abc"), 3), 3);
}

}  // namespace

namespace {

// The real templates: a posted text stays inside its script string, and the page index keeps a
// quote of a name inside its attribute.
TEST(ListsRenderedTemplates, PostedValuesStayInTheirPlaces) {
    // Must run with the real templates, not echo mode, so that actual HTML is produced.
    ASSERT_FALSE(MorLib400::SResManager::IsEchoForTesting());
    console::ConsoleRequest* request = console::ConsoleRequest::Create();
    request->SetUrl(u"/web/x", u"/adm/cal");
    request->AddPostValue(u"searchnow", u"");
    request->AddPostValue(u"field", u"1");
    request->AddPostValue(u"condition", u"3");
    // The posted text both closes the script element and carries both kinds of quote.
    request->AddPostValue(u"findthis", u"</script><script>alert(1)</script>'\"");
    SWCharString form, condition, script;
    EXPECT_EQ(CBasicPage::BuildSearchTable(SWCharString(), SWCharString(), SWCharString(), 47323, request, nullptr, form,
                                           condition, script),
              S_OK);
    const std::string html = Text(form);
    EXPECT_NE(html.find("<form class=\"search-form\""), std::string::npos);
    EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
    EXPECT_NE(html.find("document.getElementById('search-text').value = '\\u003C/script>\\u003Cscript>alert(1)\\u003C/"
                        "script>\\'\\\"';"),
              std::string::npos);
    EXPECT_NE(Text(script).find("searchField = '1', searchCondition = '3'"), std::string::npos);
    // Releases the request this test created with Create.
    request->Release();

    SettingsSession session;
    session.maxIndexChars = u"0";
    SWCharString index;
    BuildNamePageIndex(&session, SWCharString(), Array({u"x\" onmouseover=\"alert(1)", u"y"}), Array({u"1", u"1"}), -1,
                       index);
    EXPECT_EQ(Text(index).find("\" onmouseover"), std::string::npos);
    // The name's double quotes are encoded as &quot;, so the attribute is not closed early.
    EXPECT_NE(Text(index).find("data-name=\"x&quot; onmouseover=&quot;alert(1)\""), std::string::npos);

    // What the attributes give the script, and the hover text, are the values themselves.
    const char16_t* const names[] = {u"C:\\dir", u"A<B & \"q\" 'x' &amp;", u"\\"};
    for (const char16_t* name : names) {
        const std::string quoted = Utf8(name);
        index = SWCharString();
        BuildNamePageIndex(&session, SWCharString(), Array({name, u"z\\"}), Array({name, u"2"}), -1, index,
                           Array({name, u""}));
        SWCharString previous, next;
        // With prev, 2 matched and 1 delivered, both links are produced, so all three outputs
        // carry the attributes.
        BuildPrevNextLinks(Array({name, name}), Array({name, name}), SWCharString(u"prev"), 2, 1, previous, next,
                           Array({name, name}));
        for (const SWCharString& html : {index, previous, next}) {
            const std::map<std::string, std::string> attributes = Attributes(Text(html));
            for (const char* attribute : {"data-name", "data-id", "data-sort"})
                EXPECT_EQ(attributes.at(attribute), quoted) << attribute << " of " << Text(html);
            if (&html == &index) {
                EXPECT_EQ(attributes.at("title"), "From " + quoted + " to z\\") << Text(html);
            }
        }
    }
}

}  // namespace
