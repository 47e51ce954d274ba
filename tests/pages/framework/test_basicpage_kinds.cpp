// The page library's object kind tables and text helpers: which kinds the console administers
// itself, document kinds, language tags, kind prefixes, 8-bit text, byte sizes, ID sets and lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adminhelperIdCollections.h"
#include "adminhelperKinds.h"
#include "adminhelperText.h"
#include "morlib/sassert.h"
#include "pages/basicpage_fixture.h"

using MorLib400::QOSet;
using MorLib400::SWCharString;

namespace {

// IsPluginKind must answer false for each of these kinds. The list mixes "KorvaneEnterprise."
// kinds with the "sec" kinds, which have no prefix.
const char16_t* const kBuiltInKinds[] = {
    u"KorvaneEnterprise.Report",      u"KorvaneEnterprise.Folder",      u"KorvaneEnterprise.Shortcut",
    u"KorvaneEnterprise.Server",      u"KorvaneEnterprise.ServerGroup", u"KorvaneEnterprise.FavoritesFolder",
    u"KorvaneEnterprise.User",        u"KorvaneEnterprise.UserGroup",   u"KorvaneEnterprise.Event",
    u"KorvaneEnterprise.Calendar",    u"KorvaneEnterprise.Txt",         u"KorvaneEnterprise.Excel",
    u"KorvaneEnterprise.Word",        u"KorvaneEnterprise.Pdf",         u"KorvaneEnterprise.Rtf",
    u"KorvaneEnterprise.Connection",  u"KorvaneEnterprise.Analysis",    u"KorvaneEnterprise.ObjectPackage",
    u"KorvaneEnterprise.AdHoc",       u"KorvaneEnterprise.Pruvel",      u"KorvaneEnterprise.Smerrow",
    u"KorvaneEnterprise.Pagora",      u"KorvaneEnterprise.Program",     u"KorvaneEnterprise.Powerpoint",
    u"KorvaneEnterprise.Hyperlink",   u"secEnterprise",                 u"secLDAP",
    u"secWindowsNT",                  u"secWinAD",                      u"KorvaneEnterprise.Quendle",
    u"KorvaneEnterprise.Kestrum.AnalysisProcess",
};

// Not a subset of the built-in list: Frelm, MyPagora and Brondel appear only here, and Folder or
// Calendar are built-in without being documents.
const char16_t* const kDocumentKinds[] = {
    u"KorvaneEnterprise.Report",    u"KorvaneEnterprise.Frelm",      u"KorvaneEnterprise.Txt",
    u"KorvaneEnterprise.Excel",     u"KorvaneEnterprise.Word",       u"KorvaneEnterprise.Pdf",
    u"KorvaneEnterprise.Rtf",       u"KorvaneEnterprise.Powerpoint", u"KorvaneEnterprise.Program",
    u"KorvaneEnterprise.Hyperlink", u"KorvaneEnterprise.MyPagora",   u"KorvaneEnterprise.Analysis",
    u"KorvaneEnterprise.Brondel",
};

// Matching is exact and case-sensitive. A lower-cased kind, a trailing space, the empty text and
// "KorvaneEnterprise.Kestrum" all count as plug-in kinds. That last one is only the start of a
// listed kind.
TEST(KindTables, EveryBuiltInKindIsNoPluginKindAndAnythingElseIs) {
    for (const char16_t* kind : kBuiltInKinds) EXPECT_FALSE(IsPluginKind(SWCharString(kind))) << SWCharString(kind).ToUtf8();
    for (const char16_t* kind : {u"KorvaneEnterprise.Category", u"", u"korvaneenterprise.calendar",
                                 u"KorvaneEnterprise.Calendar ", u"KorvaneEnterprise.Kestrum"})
        EXPECT_TRUE(IsPluginKind(SWCharString(kind))) << SWCharString(kind).ToUtf8();
}

TEST(KindTables, ExactlyTheThirteenDocumentKindsAreDocuments) {
    // Whole-string, case-sensitive comparison: "brondel" and "Reports" fail. A null BSTR also
    // answers false.
    for (const char16_t* kind : kDocumentKinds) EXPECT_TRUE(IsDocumentKind(CComBSTR(kind))) << SWCharString(kind).ToUtf8();
    for (const char16_t* kind : {u"KorvaneEnterprise.Folder", u"KorvaneEnterprise.brondel", u"KorvaneEnterprise.Calendar",
                                 u"KorvaneEnterprise.Reports", u""})
        EXPECT_FALSE(IsDocumentKind(CComBSTR(kind))) << SWCharString(kind).ToUtf8();
    EXPECT_FALSE(IsDocumentKind(nullptr));
}

TEST(KindText, TraditionalChineseTagsIgnoringCase) {
    // Tags compare without regard to case but as whole strings, so "zh-tw-x" fails. Simplified
    // tags such as zh-cn and zh-chs are not traditional.
    for (const char16_t* tag : {u"zh-tw", u"ZH-TW", u"zh-HK", u"zh-mo", u"zh-my", u"Zh-ChT"})
        EXPECT_TRUE(IsTraditionalChineseLanguage(SWCharString(tag))) << SWCharString(tag).ToUtf8();
    for (const char16_t* tag : {u"zh-cn", u"zh", u"zh-chs", u"zh-tw-x", u"en-us", u""})
        EXPECT_FALSE(IsTraditionalChineseLanguage(SWCharString(tag))) << SWCharString(tag).ToUtf8();
}

// AddKindPrefix returns an empty text whenever the name already holds "KorvaneEnterprise." in any
// case, anywhere in the name: "My.KorvaneEnterprise.Thing" gives "". "KorvaneEnterprise" without
// the dot still gets the prefix.
TEST(KindText, KindPrefixOnlyWhenTheNameLacksIt) {
    struct Row { const char16_t* name; const char16_t* expected; };
    const Row rows[] = {
        {u"Calendar", u"KorvaneEnterprise.Calendar"},
        {u"", u"KorvaneEnterprise."},
        {u"KorvaneEnterprise.Calendar", u""},
        {u"korvaneenterprise.Calendar", u""},
        {u"My.KorvaneEnterprise.Thing", u""},
        {u"KorvaneEnterprise", u"KorvaneEnterprise.KorvaneEnterprise"},
    };
    for (const Row& row : rows) EXPECT_EQ(AddKindPrefix(SWCharString(row.name)), SWCharString(row.expected));
}

// Valid text becomes UTF-8, with a surrogate pair turned into one four-byte sequence. A single
// unpaired surrogate, high or low, replaces the entire result with "?", not only that character.
TEST(KindText, AnsiTextIsUtf8OrAQuestionMarkForTheWhole) {
    EXPECT_EQ(ToAnsiText(SWCharString(u"Caf\u00e9 \U0001F600")), "Caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(ToAnsiText(SWCharString(u"")), "");
    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_EQ(ToAnsiText(SWCharString(loneHigh)), "?");
    EXPECT_EQ(ToAnsiText(SWCharString(loneLow)), "?");
}

TEST(TextFormats, ByteSizesWithTwoDecimalsAndAUnit) {
    struct Row { const char16_t* number; const char16_t* expected; };
    const Row rows[] = {
        {u"512", u"512.00 "},
        {u"1536", u"1.50 K"},
        {u"0", u"0 "},
        {u"1023", u"1023.00 "},
        {u"1024", u"1.00 K"},
        {u"1048576", u"1.00 M"},
        {u"1125899906842624", u"1024.00 T"},  // 2^50: at most four divisions
        {u"2.5", u"2.50 "},
        {u"abc", u"abc"},
        {u"", u""},
        {u"12 ", u"12 "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatByteSizeText(SWCharString(row.number), 0x0409), SWCharString(row.expected))
            << SWCharString(row.number).ToUtf8();
}

TEST(TextFormats, IntegersWithoutDecimals) {
    // Only two things are pinned down: no decimal point, and digits plus minus sign equal the
    // plain base-10 text. Any grouping characters are ignored.
    for (LONG n : {0, 7, -42, 1234567}) {
        const std::u16string text = FormatIntegerText(n, 0x0409).str();
        EXPECT_EQ(text.find(u'.'), std::u16string::npos) << n;
        std::u16string digits;
        for (char16_t c : text)
            if ((c >= u'0' && c <= u'9') || c == u'-') digits += c;
        EXPECT_EQ(SWCharString(digits), MorLib400::SWCharStringConv::ToString(long(n), 10));
    }
}

// '/' must become "\/" and '>' must be escaped, and '<' must vanish. With that, "</script" cannot
// survive into the output.
TEST(TextFormats, ScriptTextCannotEndItsScriptElement) {
    const std::u16string text = JavaScriptEncodeForScript(SWCharString(u"</script><b>'x'")).str();
    EXPECT_EQ(text.find(u'<'), std::u16string::npos);
    EXPECT_EQ(text.find(u"</"), std::u16string::npos);
    EXPECT_NE(text.find(u"\\/script"), std::u16string::npos);
    EXPECT_NE(text.find(u"\\>"), std::u16string::npos);
    EXPECT_EQ(JavaScriptEncodeForScript(SWCharString(u"a/b")), SWCharString(u"a\\/b"));
}

std::vector<LONG> Items(const QOSet<LONG>& set) {
    std::vector<LONG> out;
    // Walks the set with its iterator. The tests rely on ascending order, since "9+3+9" is
    // expected as {3, 9}.
    for (auto it = set.GetIterator(); !it.IsAtEnd(); it.Next()) out.push_back(it.Get());
    return out;
}

// Pieces split on '+'. Non-numbers are skipped, duplicates merge, and 2147483648, just past LONG's
// range, is dropped. The empty text gives an empty set.
TEST(IdSets, ParsedFromPlusSeparatedTexts) {
    struct Row { const char16_t* text; std::vector<LONG> expected; };
    const Row rows[] = {
        {u"5+x+7", {5, 7}},
        {u"", {}},
        {u"3", {3}},
        {u"9+3+9", {3, 9}},
        {u"-1+2147483647+2147483648", {-1, 2147483647}},
        {u"4++6", {4}},  // the first empty piece ends the list
    };
    for (const Row& row : rows) {
        QOSet<LONG> set;
        ParseIdSet(SWCharString(row.text), set);
        EXPECT_EQ(Items(set), row.expected) << SWCharString(row.text).ToUtf8();
    }
    QOSet<SWCharString> names;
    // Text sets merge duplicates the same way: "b+a+b" holds two names.
    ParseTextSet(SWCharString(u"b+a+b"), names);
    EXPECT_EQ(names.GetCount(), 2u);
    EXPECT_TRUE(names.Contains(SWCharString(u"a")));
}

// An ID list as the repository hands them out: Reset, get_Count and Next one at a time.
struct FakeIdList {
    std::vector<LONG> ids;
    size_t at = 0;
    HRESULT countResult = S_OK;
    int failNextAt = -1;  // position whose Next fails
    // When true, every Next answers S_FALSE with nothing fetched, whatever the position and even
    // though get_Count reports a non-zero size.
    bool deliverNothingAt = false;

    HRESULT Reset() { at = 0; return S_OK; }
    // The real size is written even when countResult is a failure, so only the HRESULT signals the
    // problem.
    HRESULT get_Count(LONG* count) { *count = LONG(ids.size()); return countResult; }
    // The requested count is ignored: one ID per call. A failure at failNextAt returns before the
    // cursor moves.
    HRESULT Next(ULONG, LONG* id, ULONG* fetched) {
        if (int(at) == failNextAt) return E_UNEXPECTED;
        if (at >= ids.size() || deliverNothingAt) { *fetched = 0; return S_FALSE; }
        *id = ids[at++];
        *fetched = 1;
        return S_OK;
    }
};

TEST(IdSets, CopiedFromACollectionFromItsStart) {
    FakeIdList list{{4, 2, 4, 9}};
    list.at = 3;  // a previous reader left the cursor inside
    QOSet<LONG> set;
    set.Insert(1);
    // Expecting {1, 2, 4, 9} shows the copy starts from the first ID despite the cursor at 3. The
    // earlier member 1 stays, 4 lands once, and the call ends with S_FALSE.
    EXPECT_EQ(CopyIdsToSet(set, &list), S_FALSE);
    EXPECT_EQ(Items(set), (std::vector<LONG>{1, 2, 4, 9}));
}

TEST(IdSets, AnIdMetTwiceIsAssertedWhereTheCopyIsAsked) {
    // The copy is a template of a header; its assertion names the caller's file and line.
    MorLib400::EnableAssertions("*", true);
    // Reports left by earlier tests are drained, so only this copy's assertion is counted.
    MorLib400::TakeAssertionReports();
    FakeIdList list{{4, 4}};
    QOSet<LONG> set;
    // __LINE__ + 1 names the line holding the CopyIdsToSet call.
    const int line = __LINE__ + 1;
    EXPECT_EQ(CopyIdsToSet(set, &list), S_FALSE);
    const std::vector<MorLib400::AssertionReport> reports = MorLib400::TakeAssertionReports();
    // Settings are restored right after the reports are taken, before any ASSERT below can leave
    // the test.
    MorLib400::ResetAssertionSettings();
    ASSERT_EQ(reports.size(), 1u);
    // A bare file name is expected here, unlike the project path a SourceLine carries.
    EXPECT_EQ(reports[0].file, "test_basicpage_kinds.cpp");
    EXPECT_EQ(reports[0].line, line);
}

TEST_F(PageFixture, RelativeIdsAppendedWithCommas) {
    FakeIdList list{{3, 9}};
    SWCharString text;
    HRESULT hr = E_FAIL;
    // IDs join with commas. A non-empty starting text such as "1" gains a comma before the first
    // ID.
    EXPECT_TRUE(ObjectRelativeIDsToString(text, &list, Writer(), Sink(), hr));
    EXPECT_EQ(text, SWCharString(u"3,9"));
    // The second conversion starts again from the first ID.
    list.Reset();
    text = u"1";
    EXPECT_TRUE(ObjectRelativeIDsToString(text, &list, Writer(), Sink(), hr));
    EXPECT_EQ(text, SWCharString(u"1,3,9"));
    EXPECT_EQ(hr, S_OK);
    // A null list answers true, and nothing is reported or written for it.
    EXPECT_TRUE(ObjectRelativeIDsToString<FakeIdList>(text, nullptr, Writer(), Sink(), hr));
    EXPECT_TRUE(request->NothingRecorded());
}

TEST_F(PageFixture, RelativeIdsThatCannotBeReadAreReportedAndShown) {
    // The three lists fail in three ways: Next failing at the second ID, Next delivering none of
    // the two counted IDs, and get_Count failing. Each answers false, makes one report and writes
    // the 11233 error page.
    FakeIdList failing{{3, 9}};
    failing.failNextAt = 1;
    FakeIdList empty{{3, 9}};
    empty.deliverNothingAt = true;
    FakeIdList uncounted{{3}};
    uncounted.countResult = E_ACCESSDENIED;
    for (FakeIdList* list : {&failing, &empty, &uncounted}) {
        ResetRequest();
        SWCharString text;
        HRESULT hr = E_FAIL;
        const int line = __LINE__ + 1;
        EXPECT_FALSE(ObjectRelativeIDsToString(text, list, Writer(), Sink(), hr));
        // hr receives the error page's result, not the read failure.
        EXPECT_EQ(hr, S_OK);  // the error page's own result
        ASSERT_EQ(request->Reports().size(), 1u);
        EXPECT_EQ(request->Reports()[0].method, u"ObjectRelativeIDsToString");
        // Reported at the caller's file and line, not the header's.
        const std::string at = "test_basicpage_kinds.cpp(" + std::to_string(line) + ")";
        EXPECT_TRUE(request->Reports()[0].location.ends_with(std::u16string(at.begin(), at.end())))
            << SWCharString(request->Reports()[0].location).ToUtf8();
        EXPECT_EQ(request->WrittenText().substr(0, 7), u"[11233|");
    }
}

TEST(HtmlFragments, FileNameOptions) {
    struct Row { const char16_t* pattern; bool show; const char16_t* ext; const char16_t* flag; bool idChecked; };
    // The checked ID option goes with an empty pattern or one holding "%QO_ID%". ext is "CHECKED"
    // for the empty pattern or one ending in "%EXT%". With show false the HTML is empty.
    const Row rows[] = {
        {u"", true, u"CHECKED", u"true", true},
        {u"%QO_NAME%.%EXT%", true, u"CHECKED", u"true", false},
        {u"%QO_ID%.txt", true, u"", u"true", true},
        {u"report.%EXT%.bak", false, u"", u"false", false},
    };
    EchoResources echo;
    for (const Row& row : rows) {
        SWCharString ext, flag, html;
        BuildFileNameOptionsHTML(SWCharString(row.pattern), false, ext, flag, html, row.show);
        EXPECT_EQ(ext, SWCharString(row.ext));
        EXPECT_EQ(flag, SWCharString(row.flag));
        const char16_t* expected = !row.show ? u"" : row.idChecked ? u"[12007|CHECKED|DISABLED]" : u"[12007||DISABLED]";
        EXPECT_EQ(html, SWCharString(expected));
    }
    SWCharString row;
    // The row carries the number 5, the name, "checked" and 42200 in braces, as the expected text
    // shows.
    BuildCheckboxRowHTML(5, SWCharString(u"n"), true, 42200, row, true);
    EXPECT_EQ(row, SWCharString(u"[11910|5|n|checked|{42200}|]"));
}

}  // namespace
