// The page toolkit every page room stands on: page text, request values, page assertions and the
// page frame's steps, each reported at the caller's file and line.
#include <gtest/gtest.h>

#include <string>

#include "com/bstr.h"
#include "morlib/sassert.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pageframe.h"
#include "pages/basicpage_fixture.h"
#include "pagetext.h"
#include "pagevalues.h"

using console::RequestOp;
using MorLib400::SWCharString;

namespace {

// Whether a report's location names this file (from the project's top) and the line.
bool NamesThisFile(const std::u16string& location, int line) {
    const std::u16string wanted = u"tests/pages/framework/test_page_toolkit.cpp(" +
                                  MorLib400::Utf8ToUtf16(std::to_string(line)) + u")";
    return location.size() >= wanted.size() && location.compare(location.size() - wanted.size(), wanted.size(), wanted) == 0;
}

TEST(PageText, ABstrIsReadWholeByItsLength) {
    const char16_t held[] = u"before\0after";
    BSTR text = SysAllocStringLen(held, UINT(std::size(held) - 1));
    ASSERT_EQ(SysStringLen(text), 12u);
    EXPECT_EQ(BstrText(text).str(), std::u16string(held, 12));
    SysFreeString(text);
    EXPECT_TRUE(BstrText(nullptr).empty());
}

TEST(PageText, NumbersAndEncodedValues) {
    EXPECT_EQ(Decimal(0).str(), u"0");
    EXPECT_EQ(Decimal(-2147483647L - 1).str(), u"-2147483648");
    // A width beyond 32 bits is written uncut.
    EXPECT_EQ(Decimal(4294967327L).str(), u"4294967327");
    EXPECT_EQ(Html(SWCharString(u"<a href=\"x\">&</a>")).str(), u"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    // Whole, a NUL and an unpaired surrogate drawn as U+FFFD, a pair of surrogates as it is.
    const char16_t lone[] = {u'x', 0xDC00, u'y'};
    EXPECT_EQ(Html(SWCharString(std::u16string(u"a\0<b", 4))).str(), u"a\uFFFD&lt;b");
    EXPECT_EQ(Html(SWCharString(std::u16string(lone, 3))).str(), u"x\uFFFDy");
    EXPECT_EQ(Html(SWCharString(u"\U0001F600")).str(), u"\U0001F600");
    EXPECT_EQ(UrlPart(SWCharString(u"a b&c")).str(), MorLib400::SWebEncode::URLEncodeSimple(u"a b&c").str());
    EXPECT_EQ(std::u16string(TrueFalse(true)), u"true");
    EXPECT_EQ(std::u16string(TrueFalse(false)), u"false");
}

using PageToolkit = PageFixture;

// A URL value or posted field is read whole; one holding a NUL is refused like one not given, but
// its key is still there.
TEST_F(PageToolkit, RequestValuesAreReadWholeOrNotAtAll) {
    request->SetQuery("a=x%00y&b=&c=%C3%A9%20z&e");
    request->SetForm("a=x%00y&b=&c=%C3%A9%20z&e");
    IClientData* form = Face<IClientData>();
    struct Row {
        const char16_t* key;
        bool read;
        bool present;
        std::u16string value;
    } rows[] = {
        {u"a", false, true, u"kept"}, {u"b", true, true, u""},     {u"c", true, true, u"\u00e9 z"},
        {u"e", true, true, u""},      {u"f", false, false, u"kept"},
    };
    for (const Row& row : rows) {
        const std::string key = MorLib400::Utf16ToUtf8(row.key);
        SWCharString fromUrl(u"kept"), fromForm(u"kept");
        EXPECT_EQ(UrlValue(UrlData(), row.key, fromUrl), row.read) << key;
        EXPECT_EQ(PostValue(form, row.key, fromForm), row.read) << key;
        EXPECT_EQ(fromUrl.str(), row.value) << key;
        EXPECT_EQ(fromForm.str(), row.value) << key;
        EXPECT_EQ(HasUrlKey(UrlData(), row.key), row.present) << key;
        EXPECT_EQ(Posted(form, row.key).str(), row.read ? row.value : u"") << key;
    }
    SWCharString value;
    EXPECT_FALSE(UrlValue(nullptr, u"c", value));
    EXPECT_FALSE(HasUrlKey(nullptr, u"c"));
    EXPECT_TRUE(Posted(nullptr, u"c").empty());

    LONG number = 5;
    EXPECT_TRUE(ReadDecimal(SWCharString(u"-2147483648"), number));
    EXPECT_EQ(number, -2147483647 - 1);
    for (const char16_t* refused : {u"2147483648", u"", u" 1", u"1x"}) {
        number = 5;
        EXPECT_FALSE(ReadDecimal(SWCharString(refused), number)) << MorLib400::Utf16ToUtf8(refused);
        EXPECT_EQ(number, 5);
    }
}

TEST(PageAssertion, NamesTheRaisingFileAndLineAndKeepsItsTexts) {
    MorLib400::EnableAssertions("*", true);
    const int first = __LINE__ + 1;
    PageAssert(__LINE__, "SUCCEEDED(hr)");
    PageAssert(__LINE__, "object != nullptr", "no object");
    const auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].file, "test_page_toolkit.cpp");
    EXPECT_EQ(reports[0].line, first);
    EXPECT_EQ(reports[0].condition, "SUCCEEDED(hr)");
    EXPECT_EQ(reports[0].detail, "");
    EXPECT_EQ(reports[1].line, first + 1);
    EXPECT_EQ(reports[1].condition, "object != nullptr");
    EXPECT_EQ(reports[1].detail, "no object");

    // Assertions switched off for the file: nothing is reported.
    MorLib400::ResetAssertionSettings();
    MorLib400::EnableAssertions("test_page_toolkit", false);
    PageAssert(__LINE__, "false");
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
    MorLib400::ResetAssertionSettings();
}

TEST_F(PageToolkit, FrameStepsReportAtTheCallersLineUnderItsMethod) {
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> form;
    HRESULT hr = S_OK;
    ASSERT_TRUE(OpenPageFrame(Request(), Sink(), hr, __LINE__, "CSome::Handle", writer, urlData, form));
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(writer && urlData && form);
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
    SWCharString directory;
    ASSERT_TRUE(ReadPageDirectory(Request(), writer, directory, hr));
    EXPECT_EQ(directory.str(), u"/adm/");

    // The page is written once and whole, a NUL inside included.
    const std::u16string page(u"<p>a\0b</p>", 10);
    EXPECT_EQ(WritePageOnce(writer, Sink(), SWCharString(page), __LINE__, "CSome::Handle"), S_OK);
    EXPECT_EQ(request->WrittenText(), page);
    EXPECT_EQ(request->WriteCount(), 1);
    EXPECT_TRUE(request->Reports().empty());

    // The first face refused is reported (42254) and its failure returned; the faces after it are
    // not asked for.
    ResetRequest();
    request->RefuseInterface(IID_IUrlData);
    CComPtr<IResponseWriter> writer2;
    CComPtr<IUrlData> urlData2;
    CComPtr<IClientData> form2;
    const int refusedAt = __LINE__ + 1;
    EXPECT_FALSE(OpenPageFrame(Request(), Sink(), hr, refusedAt, "CSome::Handle", writer2, urlData2, form2));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(writer2 && !urlData2 && !form2);
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_TRUE(NamesThisFile(request->Reports()[0].location, refusedAt));
    EXPECT_EQ(request->Reports()[0].method, u"CSome::Handle");
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
    EXPECT_EQ(ObtainFaces(nullptr, Sink(), __LINE__, "CSome::Handle", urlData2), E_POINTER);

    // A write that fails is reported (47369); a page without a writer is not written.
    ResetRequest();
    request->Fail(RequestOp::ResponseWrite, E_OUTOFMEMORY);
    const int failedAt = __LINE__ + 1;
    EXPECT_EQ(WritePageOnce(Writer(), Sink(), SWCharString(u"page"), failedAt, "CSome::Write"), E_OUTOFMEMORY);
    EXPECT_EQ(WritePageOnce(nullptr, Sink(), SWCharString(u"page"), __LINE__, "CSome::Write"), E_POINTER);
    ASSERT_EQ(request->Reports().size(), 2u);
    EXPECT_TRUE(NamesThisFile(request->Reports()[0].location, failedAt));
    EXPECT_EQ(request->Reports()[0].message, u"{47369}");
    EXPECT_EQ(request->WriteCount(), 0);

    // Headers that cannot be set end the page with the general error page's result (which cannot
    // be written without them either); a page directory that cannot be had, with the
    // missing-parameter page naming the variable.
    ResetRequest();
    request->RefuseInterface(IID_IHttpHeader);
    hr = S_OK;
    EXPECT_FALSE(SetPageHeaders(Request(), Sink(), Writer(), hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(request->WriteCount(), 0);
    ResetRequest();
    request->Fail(RequestOp::UrlGetPathInfo, E_FAIL, {}, 1);
    hr = E_FAIL;
    EXPECT_FALSE(ReadPageDirectory(Request(), Writer(), directory, hr));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(request->WriteCount(), 1);
}

}  // namespace
