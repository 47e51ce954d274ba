// Error reports to the console's error sink, and the error pages a page answers with. Include it
// where a page reports a failure or writes one of these pages.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "sourceline.h"

// ---- Error reporters ------------------------------------------------------------------------
// Location of a report: the file, "(", the line, ")" of the SourceLine (__LINE__ at the call).

// message = the COM error text of hr; one ReportError. Null sink: assertion, E_POINTER, message
// untouched.
HRESULT ReportHResultError(IErrorSink* sink, HRESULT hr, SourceLine where, const char* method,
                           MorLib400::SWCharString& message);
// One ReportError with the message. Null sink: E_POINTER, nothing reported.
HRESULT ReportErrorMessage(IErrorSink* sink, SourceLine where, const char* method,
                           const MorLib400::SWCharString& message);
// A status message (kind 2) with the COM error text of hr, or with the text.
HRESULT ReportStatusHResult(IErrorSink* sink, HRESULT hr);
HRESULT ReportStatusText(IErrorSink* sink, const MorLib400::SWCharString& text);
// ReportErrorMessage with the COM error text of hr, then WriteErrorMessagePage with it.
HRESULT ReportAndWriteCOMError(IErrorSink* sink, HRESULT hr, SourceLine where, const char* method,
                               IResponseWriter* writer);

// ---- Error pages ----------------------------------------------------------------------------
// Each sets the no-cache headers, fills its template with the page directory and its HTML-encoded
// texts, and writes the page once. A null writer: E_POINTER. No page directory: E_FAIL, nothing
// written.
HRESULT WriteMissingParameterPage(IResponseWriter* writer, const MorLib400::SWCharString& name);
HRESULT WriteMissingFormFieldPage(IResponseWriter* writer, const MorLib400::SWCharString& name);
HRESULT WriteMessagePage(IResponseWriter* writer, const MorLib400::SWCharString& text);
HRESULT WriteStaticPage(IResponseWriter* writer, int htmlId);
HRESULT WriteAccessDeniedPage(IResponseWriter* writer);
// A change refused to a user who may look at the object but not change it (a save without the
// right, or a commit the repository refused as denied).
HRESULT WriteChangeDeniedPage(IResponseWriter* writer);
HRESULT WriteStaticPage11649(IResponseWriter* writer);
HRESULT WriteStaticPage11650(IResponseWriter* writer);
HRESULT WriteFormMessagePage(IResponseWriter* writer, const MorLib400::SWCharString& message);
// `extra` is markup of the caller's and goes in unencoded.
HRESULT WriteCommitErrorPageEx(IResponseWriter* writer, const MorLib400::SWCharString& message,
                               const MorLib400::SWCharString& extra);
HRESULT WriteCommitErrorPage(IResponseWriter* writer, const MorLib400::SWCharString& message);
HRESULT WriteErrorMessagePage(IResponseWriter* writer, const MorLib400::SWCharString& message);
HRESULT WriteObjectNotFoundPage(IResponseWriter* writer, BSTR text);
HRESULT WriteGeneralErrorPage(IResponseWriter* writer);
// The page of an address that names no page of the object (a command or tab it does not have, an
// object of another kind than the page asks for), answered 404 with the message and the way home.
HRESULT WriteNoSuchPage(IResponseWriter* writer, const MorLib400::SWCharString& message);
