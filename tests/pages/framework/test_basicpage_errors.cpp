// Error reports to the console's error sink, the error pages, and the reader of the server's
// extended error information.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "adminhelper.h"
#include "pages/basicpage_fixture.h"
#include "com/safearray.h"
#include "sourceline.h"

using console::RequestOp;
using MorLib400::SWCharString;

namespace {

using ErrorPages = PageFixture;

const SWCharString kMessage(u"a<b&c");
const std::u16string kShown = u"a&lt;b&amp;c";

// One writer under test: a name printed with every failing expectation, a call that writes its
// page to the given writer, and the whole text the recording request must hold afterwards.
struct WriterCase {
    const char* name;
    std::function<HRESULT(IResponseWriter*)> write;
    std::u16string expected;
};

// Builds the table afresh on each call. The ObjectNotFound lambda captures the CComBSTR `text` by
// value, so it keeps its own copy of the message for as long as the table lives; that writer takes
// a BSTR, not an SWCharString.
std::vector<WriterCase> Writers() {
    CComBSTR text(kMessage.str());
    // The expected strings put a number first, then the page's arguments, with bars between them
    // and brackets around the whole. The message always appears encoded as kShown. The extra HTML
    // of CommitErrorEx ("<i>x</i>") appears unencoded. An empty extra gives exactly the
    // CommitError text: the 11232 layout, with the page directory where the extra would go.
    return {
        {"MissingParameter", [](IResponseWriter* w) { return WriteMissingParameterPage(w, kMessage); },
         u"[11245|/adm/|" + kShown + u"|/adm/]"},
        {"MissingFormField", [](IResponseWriter* w) { return WriteMissingFormFieldPage(w, kMessage); },
         u"[11244|/adm/|" + kShown + u"|/adm/]"},
        {"Message", [](IResponseWriter* w) { return WriteMessagePage(w, kMessage); },
         u"[11236|" + kShown + u"|/adm/|/adm/]"},
        {"Static", [](IResponseWriter* w) { return WriteStaticPage(w, 11700); }, u"[11700|/adm/]"},
        {"AccessDenied", [](IResponseWriter* w) { return WriteAccessDeniedPage(w); }, u"[11648|/adm/]"},
        {"ChangeDenied", [](IResponseWriter* w) { return WriteChangeDeniedPage(w); }, u"[11647|/adm/]"},
        {"Static11649", [](IResponseWriter* w) { return WriteStaticPage11649(w); }, u"[11649|/adm/]"},
        {"Static11650", [](IResponseWriter* w) { return WriteStaticPage11650(w); }, u"[11650|/adm/]"},
        {"FormMessage", [](IResponseWriter* w) { return WriteFormMessagePage(w, kMessage); },
         u"[12118|/adm/|" + kShown + u"|/adm/]"},
        {"CommitErrorEx", [](IResponseWriter* w) { return WriteCommitErrorPageEx(w, kMessage, SWCharString(u"<i>x</i>")); },
         u"[13030|/adm/|" + kShown + u"|<i>x</i>]"},
        {"CommitErrorExNoExtra", [](IResponseWriter* w) { return WriteCommitErrorPageEx(w, kMessage, SWCharString()); },
         u"[11232|/adm/|" + kShown + u"|/adm/]"},
        {"CommitError", [](IResponseWriter* w) { return WriteCommitErrorPage(w, kMessage); },
         u"[11232|/adm/|" + kShown + u"|/adm/]"},
        {"ErrorMessage", [](IResponseWriter* w) { return WriteErrorMessagePage(w, kMessage); },
         u"[11233|" + kShown + u"|/adm/|/adm/]"},
        {"ObjectNotFound", [text](IResponseWriter* w) { return WriteObjectNotFoundPage(w, text); },
         u"[11234|" + kShown + u"|/adm/|/adm/]"},
        {"GeneralError", [](IResponseWriter* w) { return WriteGeneralErrorPage(w); }, u"[11235|/adm/|/adm/]"},
    };
}

// Each writer must return S_OK, set the two no-cache lines in this order plus a data date, write
// its page in exactly one write, and send nothing to the error sink.
TEST_F(ErrorPages, EachWriterHeadersFirstThenItsTemplateOnce) {
    for (const WriterCase& writer : Writers()) {
        // Every case needs an empty recording, because the checks below compare the whole header
        // list and the whole written text.
        ResetRequest();
        EXPECT_EQ(writer.write(Writer()), S_OK) << writer.name;
        EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}))
            << writer.name;
        EXPECT_TRUE(request->DataDate()) << writer.name;
        EXPECT_EQ(request->WrittenText(), writer.expected) << writer.name;
        EXPECT_EQ(request->WriteCount(), 1) << writer.name;
        EXPECT_TRUE(request->Reports().empty()) << writer.name;
    }
}

// An empty message still selects the 11232 layout. The message field is simply left empty between
// its bars.
TEST_F(ErrorPages, CommitErrorAlwaysUsesItsOwnTemplate) {
    EXPECT_EQ(WriteCommitErrorPage(Writer(), SWCharString()), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[11232|/adm/||/adm/]");
}

// Four failures are tried for each writer, in this order: a null writer, a request refusing
// IHttpHeader, an unreadable PATH_INFO, and a failing write.
TEST_F(ErrorPages, EveryWriterFailsWithoutWritingWhenThePageCannotBeAddressed) {
    // Assertions are switched on for every file so the null-writer path records one. The reports
    // are taken after each writer, so the count is exactly one per case.
    MorLib400::EnableAssertions("*", true);
    for (const WriterCase& writer : Writers()) {
        // A null writer touches no request, so this check can run before ResetRequest.
        EXPECT_EQ(writer.write(nullptr), E_POINTER) << writer.name;
        const auto asserts = MorLib400::TakeAssertionReports();
        ASSERT_EQ(asserts.size(), 1u) << writer.name;
        EXPECT_EQ(asserts[0].condition, "false");

        ResetRequest();
        // Without the header face, the writer returns E_NOINTERFACE and nothing at all is
        // recorded. The face is therefore obtained before any header or text goes out.
        request->RefuseInterface(IID_IHttpHeader);
        EXPECT_EQ(writer.write(Writer()), E_NOINTERFACE) << writer.name;
        EXPECT_TRUE(request->NothingRecorded()) << writer.name;

        // Without a page directory even the missing-parameter page has nothing to stand on.
        ResetRequest();
        request->Fail(RequestOp::UrlGetPathInfo, E_FAIL, {}, -1);
        // The PATH_INFO failure comes back unchanged as the writer's result, and no write takes
        // place.
        EXPECT_EQ(writer.write(Writer()), E_FAIL) << writer.name;
        EXPECT_EQ(request->WriteCount(), 0) << writer.name;

        ResetRequest();
        // A failing write gives its own HRESULT back to the caller instead of S_OK.
        request->Fail(RequestOp::ResponseWrite, E_OUTOFMEMORY);
        EXPECT_EQ(writer.write(Writer()), E_OUTOFMEMORY) << writer.name;
    }
}

TEST(ReportSource, IsTheFileBeingCompiledFromTheProjectsTop) {
    // What page code names as its reports' source: its own .cpp file, from the project's top.
    const SourceLine here = __LINE__;
    EXPECT_STREQ(here.file, "tests/pages/framework/test_basicpage_errors.cpp");
    // Subtracting 2 from this line's __LINE__ gives the line where `here` was built.
    EXPECT_EQ(here.line, __LINE__ - 2);
}

// A reporter records a location in the form "file(line)", a method name and a message.
// ReportHResultError also hands the COM error text back through its out parameter.
TEST_F(ErrorPages, ReportsCarryLocationMethodAndMessage) {
    SWCharString message;
    EXPECT_EQ(
        ReportHResultError(Sink(), E_OUTOFMEMORY, SourceLine("pages/some/Some.cpp", 12), "CSome::Method", message),
        S_OK);
    // The out parameter gets the same text that GetCOMError gives for the HRESULT, and the report
    // carries that text too.
    EXPECT_EQ(message, MorLib400::GetCOMError(E_OUTOFMEMORY));
    EXPECT_FALSE(message.empty());
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0],
              (console::ErrorReport{u"pages/some/Some.cpp(12)", u"CSome::Method", message.str()}));

    // Reports accumulate in call order, so this one sits at index 1 and the helper's report at
    // index 2.
    EXPECT_EQ(ReportErrorMessage(Sink(), SourceLine("pages/some/Some.cpp", 7), "F", SWCharString(u"text")), S_OK);
    EXPECT_EQ(request->Reports().at(1), (console::ErrorReport{u"pages/some/Some.cpp(7)", u"F", u"text"}));

    // Here the method name is an SWCharString rather than a char pointer, and the call's result is
    // not checked.
    ReportHelperError(Sink(), SourceLine("pages/framework/adminhelper.cpp", 3), SWCharString(u"Caller::GetPropString"),
                      SWCharString(u"m"));
    EXPECT_EQ(request->Reports().at(2),
              (console::ErrorReport{u"pages/framework/adminhelper.cpp(3)", u"Caller::GetPropString", u"m"}));

    // The two status reporters add to Messages, not to Reports. Both entries are expected with 2
    // as their first field.
    EXPECT_EQ(ReportStatusHResult(Sink(), E_ACCESSDENIED), S_OK);
    EXPECT_EQ(ReportStatusText(Sink(), SWCharString(u"status")), S_OK);
    EXPECT_EQ(request->Messages(), (std::vector<console::StatusMessage>{
                                       {2, MorLib400::GetCOMError(E_ACCESSDENIED).str()}, {2, u"status"}}));
}

// The four calls before the assertion count each assert once and return E_POINTER. The two calls
// after it are checked only for leaving the request unrecorded.
TEST_F(ErrorPages, ReportersWithoutASink) {
    MorLib400::EnableAssertions("*", true);
    SWCharString message(u"untouched");
    EXPECT_EQ(ReportHResultError(nullptr, E_FAIL, SourceLine("s", 1), "m", message), E_POINTER);
    // A failed report leaves the caller's message text as it was.
    EXPECT_EQ(message, SWCharString(u"untouched"));
    EXPECT_EQ(ReportStatusHResult(nullptr, E_FAIL), E_POINTER);
    EXPECT_EQ(ReportStatusText(nullptr, SWCharString(u"t")), E_POINTER);
    // A real writer is passed, yet the null sink alone makes the call fail.
    EXPECT_EQ(ReportAndWriteCOMError(nullptr, E_FAIL, SourceLine("s", 1), "m", Writer()), E_POINTER);
    EXPECT_EQ(MorLib400::TakeAssertionReports().size(), 4u);

    EXPECT_EQ(ReportErrorMessage(nullptr, SourceLine("s", 1), "m", SWCharString(u"t")), E_POINTER);
    ReportHelperError(nullptr, SourceLine("s", 1), SWCharString(u"m"), SWCharString(u"t"));
    EXPECT_TRUE(request->NothingRecorded());
}

// The COM error text is reported raw and is also written HTML-encoded into the 11233 page.
TEST_F(ErrorPages, ReportAndWriteShowsTheErrorText) {
    EXPECT_EQ(ReportAndWriteCOMError(Sink(), E_ACCESSDENIED, SourceLine("pages/some/Some.cpp", 9), "CSome::Commit",
                                     Writer()),
              S_OK);
    const std::u16string text = MorLib400::GetCOMError(E_ACCESSDENIED).str();
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, text);
    EXPECT_EQ(request->WrittenText(), u"[11233|" + MorLib400::SWebEncode::HTMLEncode(SWCharString(text)).str() +
                                          u"|/adm/|/adm/]");
    MorLib400::EnableAssertions("*", true);
    // With a null writer the report count stays at 1. The writer is checked before anything is
    // reported.
    EXPECT_EQ(ReportAndWriteCOMError(Sink(), E_FAIL, SourceLine("s", 1), "m", nullptr), E_POINTER);
    EXPECT_EQ(request->Reports().size(), 1u);
}

// ---- extended error information ----

CComVariant LongArray(std::vector<CComVariant> values) {
    // Returns a VT_ARRAY|VT_VARIANT value over a one-dimensional, zero-based array. The returned
    // CComVariant owns the array and frees it when cleared. An empty vector gives a zero-length
    // array, which the "no codes" row uses.
    CComVariant list;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
    // SafeArrayPutElement copies each variant into the array, so `values` may be destroyed when
    // the function returns.
    for (LONG i = 0; i < LONG(values.size()); ++i) SafeArrayPutElement(array, &i, static_cast<VARIANT*>(&values[i]));
    list.vt = VT_ARRAY | VT_VARIANT;
    list.parray = array;
    return list;
}

// A counted object that answers one interface, living on the stack of a test.
template <class Itf>
struct StackObject : Itf {
    // Answers IUnknown and Itf with the same pointer, adding a reference. Any other IID gets
    // E_NOINTERFACE with *ppv set to null.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == UUIDOF(Itf)) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Release never deletes, because the object lives on a test's stack. `refs` starts at 1 for
    // that owning scope.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

struct FakeSupplemental : StackObject<ISupplementalErrorInfo> {
    CComVariant codes, items;
    // Both getters copy whatever the test stored, so each row can swap in any shape of codes or
    // items.
    STDMETHODIMP get_FailureCodes(VARIANT* out) override { return VariantCopy(out, &codes); }
    STDMETHODIMP get_FailedItems(VARIANT* out) override { return VariantCopy(out, &items); }
    // The message is "text of " followed by the code in base 10; code 42 gives "text of 42".
    STDMETHODIMP GetMessage(LONG code, BSTR* out) override {
        *out = SysAllocString((u"text of " + MorLib400::SWCharStringConv::ToString(long(code), 10).str()).c_str());
        return S_OK;
    }
};

struct FakeError : StackObject<IEnterpriseError> {
    // In the tests, 2 selects the supplementary path, 1 the plain message, and 3 an unknown
    // discriminant.
    LONG discriminant = 2;
    FakeSupplemental supplemental;
    STDMETHODIMP get_Discriminant(LONG* out) override { *out = discriminant; return S_OK; }
    STDMETHODIMP get_Message(BSTR* out) override { *out = SysAllocString(u"plain message"); return S_OK; }
    // Hands out the supplementary object as IUnknown, adding a reference through its
    // QueryInterface.
    STDMETHODIMP get_SupplErrInfo(IUnknown** out) override {
        return supplemental.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
};

struct FakeHelper : StackObject<IExtendedErrorHelper> {
    FakeError error;
    STDMETHODIMP get_EnterpriseError(IEnterpriseError** out) override {
        return error.QueryInterface(IID_IEnterpriseError, reinterpret_cast<void**>(out));
    }
};

class ErrorReadingPage : public CBasicPage {
public:
    HRESULT HandleRequest(IRequest*, IErrorSink*) override { return E_NOTIMPL; }
    // Stores the helper straight into the base's m_pErrorHelper. That lets GetExtendedErrorInfo
    // run against the fakes without a server.
    void UseHelper(IExtendedErrorHelper* helper) { m_pErrorHelper = helper; }
};

// With discriminant 2 the reader takes the first failure code (42 of 42 and 43) and the first
// failed item (7), asks GetMessage for that code's text, and answers true.
TEST(ExtendedErrorInfo, SupplementaryInformationGivesCodeMessageAndItem) {
    testsupport::ResetObservations();
    FakeHelper helper;
    helper.error.supplemental.codes = LongArray({CComVariant(LONG(42)), CComVariant(LONG(43))});
    helper.error.supplemental.items = LongArray({CComVariant(LONG(7))});
    RefCountPtr<ErrorReadingPage> page(new ErrorReadingPage());
    page->UseHelper(&helper);

    LONG code = 0, item = 0;
    SWCharString message;
    EXPECT_TRUE(page->GetExtendedErrorInfo(code, message, item));
    EXPECT_EQ(code, 42);
    EXPECT_EQ(item, 7);
    EXPECT_EQ(message, SWCharString(u"text of 42"));

    helper.error.discriminant = 1;
    message = SWCharString();
    // Discriminant 1 still fills the message, with the plain text, but the answer is false.
    EXPECT_FALSE(page->GetExtendedErrorInfo(code, message, item));
    EXPECT_EQ(message, SWCharString(u"plain message"));
}

// Every malformed shape answers false, leaves the item at its -1 sentinel, and ends with an
// assertion whose detail names the problem. The code "42" fails even though it holds digits, so a
// code must be a LONG variant. An empty codes array also fails.
TEST(ExtendedErrorInfo, UnexpectedShapesAnswerFalse) {
    testsupport::ResetObservations();
    MorLib400::EnableAssertions("*", true);
    struct Row {
        const char* name;
        LONG discriminant;
        CComVariant codes, items;
        const char* detail;
    };
    const Row rows[] = {
        {"text code", 2, LongArray({CComVariant(u"42")}), LongArray({CComVariant(LONG(7))}),
         "Failure codes in unexpected format"},
        {"codes not an array", 2, CComVariant(LONG(42)), LongArray({CComVariant(LONG(7))}),
         "Failure codes in unexpected format"},
        {"no codes", 2, LongArray({}), LongArray({CComVariant(LONG(7))}), "Failure codes in unexpected format"},
        {"text item", 2, LongArray({CComVariant(LONG(42))}), LongArray({CComVariant(u"7")}),
         "Failed items in unexpected format"},
        {"unknown discriminant", 3, CComVariant(), CComVariant(), "Unknown error message discriminant type"},
    };
    for (const Row& row : rows) {
        FakeHelper helper;
        helper.error.discriminant = row.discriminant;
        helper.error.supplemental.codes = row.codes;
        helper.error.supplemental.items = row.items;
        RefCountPtr<ErrorReadingPage> page(new ErrorReadingPage());
        page->UseHelper(&helper);
        // The -1 starting values show that item is never written when reading fails.
        LONG code = -1, item = -1;
        SWCharString message;
        EXPECT_FALSE(page->GetExtendedErrorInfo(code, message, item)) << row.name;
        EXPECT_EQ(item, -1) << row.name;
        const auto asserts = MorLib400::TakeAssertionReports();
        ASSERT_FALSE(asserts.empty()) << row.name;
        EXPECT_EQ(asserts.back().detail, row.detail) << row.name;
    }
}

}  // namespace
