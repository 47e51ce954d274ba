// The root of the admin page framework: the page base class, the request and header helpers every
// page stands on, the error reporters and error pages, the rights and administrator checks and
// the console URL builders.
//
// Every reader of the request's SCRIPT_NAME and PATH_INFO goes through GetInfoFromURL (or
// EncodeRequestPath), which percent-encodes what could end an attribute, a tag or a URL part, so
// that a page directory, base URL or link built from them never carries the requester's markup.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "morlib/swcharstring.h"
#include "repository/enterpriseerror.h"

struct ISInfoStore;
struct ISEnterpriseSession;

// Source names that the framework's reports and assertions carry.
inline constexpr char kBasicPageSource[] = "calendar/BasicPage.cpp";

// ---- Request, URL and header helpers --------------------------------------------------------

// Reads PATH_INFO, then SCRIPT_NAME, then the query value "server" (empty when absent). The two
// server variables come back percent-encoded (EncodeRequestPath). False when the request offers
// no error sink (silently), no URL data (reported, 42254) or a server variable cannot be read
// (reported, 47310 + its name, which also goes to failedVariable).
bool GetInfoFromURL(IRequest* request, MorLib400::SWCharString& scriptName, MorLib400::SWCharString& pathInfo,
                    MorLib400::SWCharString& server, MorLib400::SWCharString& failedVariable);
// The directory part of PATH_INFO with its final separator ("/adm/" of "/adm/cal").
bool GetPageDirectory(IRequest* request, MorLib400::SWCharString& directory,
                      MorLib400::SWCharString& failedVariable);
// GetPageDirectory through any face of the request; false, nothing reported, when the face
// does not lead to IRequest.
bool QueryPageDirectory(IUnknown* requestFace, MorLib400::SWCharString& directory,
                        MorLib400::SWCharString& failedVariable);
// SCRIPT_NAME followed by the page directory; replaces `baseURL`.
bool GetBaseURL(IRequest* request, MorLib400::SWCharString& baseURL, MorLib400::SWCharString& failedVariable);
// The HTML resource `id` as a template with '%' as marker.
MorLib400::SResString LoadHTMLTemplate(int id);
// Data date now (when asked), expiry one day ago, then "Pragma: No-cache" and
// "Cache-Control: no-cache". Failures are only asserted.
void SetNoCacheHeaders(IHttpHeader* header, bool setDate);
void SetNoCacheHeadersAndDate(IHttpHeader* header);

// The requester's path as it may go into a URL, an attribute or a page: '"', '\'', '<', '>', '\\',
// '`', '&', '?', '#', blanks, controls and non-ASCII (as UTF-8) percent-encoded; '%' kept, so an
// ordinary path is unchanged.
MorLib400::SWCharString EncodeRequestPath(const MorLib400::SWCharString& path);
// A URL as it may fill the redirect page: '"', '\'', '<', '>', '\\', '`', blanks and controls
// percent-encoded; everything else, the query's '&' and '?' included, kept.
MorLib400::SWCharString EncodeRedirectTarget(const MorLib400::SWCharString& url);

// ---- Error reporters ------------------------------------------------------------------------
// Location of a report: the source, "(", the line, ")".

// message = the COM error text of hr; one ReportError. Null sink: assertion, E_POINTER, message
// untouched.
HRESULT ReportHResultError(IErrorSink* sink, HRESULT hr, const char* source, int line, const char* method,
                           MorLib400::SWCharString& message);
// One ReportError with the message. Null sink: E_POINTER, nothing reported.
HRESULT ReportErrorMessage(IErrorSink* sink, const char* source, int line, const char* method,
                           const MorLib400::SWCharString& message);
// A status message (kind 2) with the COM error text of hr, or with the text.
HRESULT ReportStatusHResult(IErrorSink* sink, HRESULT hr);
HRESULT ReportStatusText(IErrorSink* sink, const MorLib400::SWCharString& text);
// ReportErrorMessage with the COM error text of hr, then WriteErrorMessagePage with it.
HRESULT ReportAndWriteCOMError(IErrorSink* sink, HRESULT hr, const char* source, int line, const char* method,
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

// ---- Console URL builders -------------------------------------------------------------------
// GetBaseURL + "admin.tzq?server=&service=<console service>&page=..." and the builder's pairs;
// the URL is replaced. False, with the failed server variable named, when the request's URL
// cannot be read.
bool BuildRightsURL(IRequest* request, LONG id, MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);
bool BuildRightsFramesetURL(IRequest* request, LONG id, MorLib400::SWCharString& url,
                            MorLib400::SWCharString& failedVariable);
bool BuildCorporateCategoryFrameURL(IRequest* request, LONG id, MorLib400::SWCharString& url,
                                    MorLib400::SWCharString& failedVariable);
bool BuildPersonalCategoryFrameURL(IRequest* request, LONG id, MorLib400::SWCharString& url,
                                   MorLib400::SWCharString& failedVariable);
bool BuildInstanceLimitsURL(IRequest* request, LONG id, MorLib400::SWCharString& url,
                            MorLib400::SWCharString& failedVariable);
// An empty URL (and true) when the session holds no picture for the kind.
bool BuildCachedKindGIFURL(IRequest* request, const MorLib400::SWCharString& progId, MorLib400::SWCharString& url,
                           MorLib400::SWCharString& failedVariable);
// The frameset name is URL-encoded.
bool BuildGeneralFramesetURL(IRequest* request, const MorLib400::SWCharString& framesetName,
                             MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);
bool BuildNewObjectDisplayURL(IRequest* request, LONG id, MorLib400::SWCharString& url,
                              MorLib400::SWCharString& failedVariable);
// `extra` is a query text of the caller's, appended after "&" as it is.
bool BuildSendToURL(IRequest* request, const MorLib400::SWCharString& ids, const MorLib400::SWCharString& extra,
                    MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);
bool BuildFolderAdminURL(IRequest* request, MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);

// ---- The page base class --------------------------------------------------------------------

class CBasicPage : public MorLib400::CRefCount {
public:
    CBasicPage();
    ~CBasicPage() override;

    // Answers the console's request; the page writes its answer through the request.
    virtual HRESULT HandleRequest(IRequest* request, IErrorSink* errorSink) = 0;

    // Sets the no-cache headers on the request's answer (the set-date flag as given). False, with
    // 42254 reported, when the request has no IHttpHeader.
    static bool SetPageTimeout(IRequest* request, IErrorSink* errorSink, bool setDate);

    // Whether the session's user holds `rightId` on object `objectId` of kind `progId`. On a
    // failed lookup the COM error text goes to `message`, `allowed` is untouched and the failure
    // is returned.
    static HRESULT CheckSecurity(IErrorSink* errorSink, ISEnterpriseSession* session, LONG rightId, LONG objectId,
                                 BSTR progId, bool& allowed, MorLib400::SWCharString& message);
    // Whether the principal is an administrator: 1 never, 2 and 12 always, any other when one
    // of its groups is (followed through nested groups, each group visited once).
    static bool IsInAdminsitrators(ISInfoStore* infoStore, LONG principalId, IErrorSink* errorSink);
    static bool IsCurrentUserInAdministrators(ISEnterpriseSession* session, IErrorSink* errorSink);

    // Turns a "returnto-<kind>-<parameter>" value into the URL to return to. Only a relative
    // reference of this console is accepted as a URL; anything else is reported and refused.
    static bool BuildReturnToURL(IRequest* request, const MorLib400::SWCharString& value,
                                 MorLib400::SWCharString& kind, MorLib400::SWCharString& url,
                                 MorLib400::SWCharString& failedVariable);
    static bool BuildReturnToURL(IRequest* request, const MorLib400::SWCharString& value,
                                 MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);

    // The server's extended information on the thread's last repository failure: true with the
    // failure code, its message and the failed item for supplementary information; false (with
    // the message for a plain message) otherwise.
    bool GetExtendedErrorInfo(LONG& failureCode, MorLib400::SWCharString& message, LONG& failedItem);

protected:
    CComPtr<IExtendedErrorHelper> m_pErrorHelper;
};
