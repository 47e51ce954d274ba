// Error reports to the console's error sink and the error pages a page answers with.
#include "BasicPageErrors.h"

#include <string>

#include "BasicPageRequest.h"
#include "morlib/comerror.h"
#include "pageassert.h"
#include "pagetext.h"
#include "sourceline.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

CComBSTR Location(SourceLine where) {
    const std::string text = std::string(where.file ? where.file : "") + "(" + std::to_string(where.line) + ")";
    return CComBSTR(SWCharString(text.c_str()).str());
}

// A null text becomes an empty string, so ReportError always receives a string for the method.
CComBSTR Wide(const char* text) { return CComBSTR(SWCharString(text ? text : "").str()); }

// What fills one place of an error template.
enum class Slot { Directory, Text, Extra };

// The steps every error page shares: headers first, then the template filled with the page
// directory and the texts, written once. The template's directory comes from the request the
// writer belongs to; without one there is nothing sound to show, so nothing is written.
HRESULT WriteErrorPage(IResponseWriter* writer, int nullWriterLine, int htmlId, std::initializer_list<Slot> slots,
                       const SWCharString& text = SWCharString(), const SWCharString& extra = SWCharString(),
                       const char16_t* status = nullptr) {
    // The assertion carries the line of the public function that was called, so the report points
    // at the caller rather than at this helper.
    if (!writer) {
        PageAssert(nullWriterLine, "false");
        return E_POINTER;
    }
    CComPtr<IHttpHeader> header;
    // The header interface comes from the writer itself. If it is missing, that HRESULT is
    // returned before anything is set or written.
    HRESULT hr = writer->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header));
    if (FAILED(hr)) return hr;
    SetNoCacheHeadersAndDate(header);
    // The status is optional. Passing u"404 Not Found" adds the header "Status: 404 Not Found".
    if (status) header->AddHeader(CComBSTR((SWCharString(u"Status: ") + SWCharString(status)).str()));
    SWCharString directory, failedVariable;
    // By this point the headers are already set, but no body has been written.
    if (!QueryPageDirectory(writer, directory, failedVariable)) return E_FAIL;
    SResString page = LoadHTMLTemplate(htmlId);
    // Every `<<` fills the next place of the template. For example, {Directory, Text, Directory}
    // fills three places: the directory, then the encoded text, then the directory again.
    for (Slot slot : slots) {
        switch (slot) {
            case Slot::Directory: page << directory; break;
            case Slot::Text: page << Html(text); break;
            case Slot::Extra: page << extra; break;
        }
    }
    // The result of the single Write call is the result of the whole page.
    return writer->Write(CComBSTR(page.ToString().str()));
}

// These are template resource IDs passed to LoadHTMLTemplate. Each template's number of places
// must match the slot list its function passes.
constexpr int kTplMissingParameter = 11245;
constexpr int kTplMissingFormField = 11244;
constexpr int kTplMessage = 11236;
constexpr int kTplAccessDenied = 11648;
constexpr int kTplChangeDenied = 11647;
constexpr int kTplStatic11649 = 11649;
constexpr int kTplStatic11650 = 11650;
constexpr int kTplFormMessage = 12118;
constexpr int kTplCommitError = 11232;
constexpr int kTplCommitErrorWithExtra = 13030;
constexpr int kTplErrorMessage = 11233;
constexpr int kTplObjectNotFound = 11234;
constexpr int kTplGeneralError = 11235;
constexpr int kTplNoSuchPage = 11237;

// The message kind that both status reporters pass to AddMessage.
constexpr LONG kStatusMessageKind = 2;

}  // namespace

HRESULT ReportHResultError(IErrorSink* sink, HRESULT hr, SourceLine where, const char* method, SWCharString& message) {
    if (!sink) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    // The message is set before the report is made, so the caller can show it even when
    // ReportError fails. The function's result is ReportError's.
    message = MorLib400::GetCOMError(hr);
    return sink->ReportError(Location(where), Wide(method), CComBSTR(message.str()));
}

HRESULT ReportErrorMessage(IErrorSink* sink, SourceLine where, const char* method, const SWCharString& message) {
    // Unlike the other reporters, a null sink here returns E_POINTER without raising an assertion.
    if (!sink) return E_POINTER;
    return sink->ReportError(Location(where), Wide(method), CComBSTR(message.str()));
}

HRESULT ReportStatusHResult(IErrorSink* sink, HRESULT hr) {
    if (!sink) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    return sink->AddMessage(kStatusMessageKind, CComBSTR(MorLib400::GetCOMError(hr).str()));
}

HRESULT ReportStatusText(IErrorSink* sink, const SWCharString& text) {
    if (!sink) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    return sink->AddMessage(kStatusMessageKind, CComBSTR(text.str()));
}

HRESULT ReportAndWriteCOMError(IErrorSink* sink, HRESULT hr, SourceLine where, const char* method,
                               IResponseWriter* writer) {
    // Both pointers are checked before anything happens, so a null writer never leaves a report
    // behind without a page.
    if (!sink) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    if (!writer) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    const SWCharString message = MorLib400::GetCOMError(hr);
    // The result of the report is ignored. Only the page's result is returned.
    ReportErrorMessage(sink, where, method, message);
    return WriteErrorMessagePage(writer, message);
}

HRESULT WriteMissingParameterPage(IResponseWriter* writer, const SWCharString& name) {
    return WriteErrorPage(writer, __LINE__, kTplMissingParameter, {Slot::Directory, Slot::Text, Slot::Directory}, name);
}

HRESULT WriteMissingFormFieldPage(IResponseWriter* writer, const SWCharString& name) {
    return WriteErrorPage(writer, __LINE__, kTplMissingFormField, {Slot::Directory, Slot::Text, Slot::Directory}, name);
}

HRESULT WriteMessagePage(IResponseWriter* writer, const SWCharString& text) {
    return WriteErrorPage(writer, __LINE__, kTplMessage, {Slot::Text, Slot::Directory, Slot::Directory}, text);
}

HRESULT WriteStaticPage(IResponseWriter* writer, int htmlId) {
    return WriteErrorPage(writer, __LINE__, htmlId, {Slot::Directory});
}

HRESULT WriteAccessDeniedPage(IResponseWriter* writer) { return WriteStaticPage(writer, kTplAccessDenied); }

HRESULT WriteChangeDeniedPage(IResponseWriter* writer) { return WriteStaticPage(writer, kTplChangeDenied); }

HRESULT WriteStaticPage11649(IResponseWriter* writer) { return WriteStaticPage(writer, kTplStatic11649); }

HRESULT WriteStaticPage11650(IResponseWriter* writer) { return WriteStaticPage(writer, kTplStatic11650); }

HRESULT WriteFormMessagePage(IResponseWriter* writer, const SWCharString& message) {
    return WriteErrorPage(writer, __LINE__, kTplFormMessage, {Slot::Directory, Slot::Text, Slot::Directory}, message);
}

HRESULT WriteCommitErrorPageEx(IResponseWriter* writer, const SWCharString& message, const SWCharString& extra) {
    // An empty extra selects the plain template, whose last place takes the directory. Otherwise
    // the other template is used, and the extra markup fills its last place.
    if (extra.empty())
        return WriteErrorPage(writer, __LINE__, kTplCommitError, {Slot::Directory, Slot::Text, Slot::Directory},
                              message);
    return WriteErrorPage(writer, __LINE__, kTplCommitErrorWithExtra, {Slot::Directory, Slot::Text, Slot::Extra},
                          message, extra);
}

HRESULT WriteCommitErrorPage(IResponseWriter* writer, const SWCharString& message) {
    // Always passes an empty extra, so this always writes the plain commit template.
    return WriteCommitErrorPageEx(writer, message, SWCharString());
}

HRESULT WriteErrorMessagePage(IResponseWriter* writer, const SWCharString& message) {
    return WriteErrorPage(writer, __LINE__, kTplErrorMessage, {Slot::Text, Slot::Directory, Slot::Directory}, message);
}

HRESULT WriteObjectNotFoundPage(IResponseWriter* writer, BSTR text) {
    // The BSTR is copied by its stored length, so embedded nulls are kept. A null BSTR becomes an
    // empty text.
    const SWCharString value = text ? SWCharString(text, SysStringLen(text)) : SWCharString();
    return WriteErrorPage(writer, __LINE__, kTplObjectNotFound, {Slot::Text, Slot::Directory, Slot::Directory}, value);
}

HRESULT WriteGeneralErrorPage(IResponseWriter* writer) {
    // No text at all; the directory fills both places.
    return WriteErrorPage(writer, __LINE__, kTplGeneralError, {Slot::Directory, Slot::Directory});
}

HRESULT WriteNoSuchPage(IResponseWriter* writer, const SWCharString& message) {
    // The empty extra is passed only so the status argument can be reached. The slot list has no
    // Extra, so that value is never used.
    return WriteErrorPage(writer, __LINE__, kTplNoSuchPage, {Slot::Directory, Slot::Text}, message, SWCharString(),
                          u"404 Not Found");
}
