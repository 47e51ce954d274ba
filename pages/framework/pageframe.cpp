// The page frame's steps, reported at the caller's file and line.
#include "pageframe.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/morlib.h"
#include "pagetext.h"

using MorLib400::SWCharString;

namespace {

// Message IDs for the two failures this file reports: a request face that cannot be had, and a
// page write that failed.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgPageNotWritten = 47369;

}  // namespace

HRESULT ObtainRequestFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                          const char* method) {
    *face = nullptr;
    // A null request gives E_POINTER without any query. A query that succeeds but leaves the face
    // null becomes E_NOINTERFACE, so a caller may rely on a non-null face whenever the result
    // succeeds.
    HRESULT hr = request ? request->QueryInterface(iid, face) : E_POINTER;
    if (SUCCEEDED(hr) && !*face) hr = E_NOINTERFACE;
    // Every failure, whatever its cause, is reported with the same message under the caller's line
    // and method.
    if (FAILED(hr)) ReportErrorMessage(errorSink, line, method, Message(kMsgInterfaceUnavailable));
    return hr;
}

bool SetPageHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, HRESULT& pageResult) {
    // On failure the general error page is written here. Its HRESULT, not the header failure,
    // becomes the page's result.
    if (CBasicPage::SetPageTimeout(request, errorSink, true)) return true;
    pageResult = WriteGeneralErrorPage(writer);
    return false;
}

bool ReadPageDirectory(IRequest* request, IResponseWriter* writer, SWCharString& directory, HRESULT& pageResult) {
    SWCharString failedVariable;
    // failedVariable names the server variable GetPageDirectory could not read, so the
    // missing-parameter page can show which one it was.
    if (GetPageDirectory(request, directory, failedVariable)) return true;
    pageResult = WriteMissingParameterPage(writer, failedVariable);
    return false;
}

HRESULT WritePageOnce(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
                      const char* method) {
    // The whole page goes out as one BSTR in a single Write. A null writer is treated as a failed
    // write and reported the same way.
    const HRESULT hr = writer ? writer->Write(CComBSTR(page.str())) : E_POINTER;
    if (FAILED(hr)) ReportErrorMessage(errorSink, line, method, Message(kMsgPageNotWritten));
    return hr;
}
