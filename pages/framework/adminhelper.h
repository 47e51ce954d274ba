// The page library's helpers that work on the request or the repository: the client's code set,
// console URLs, the redirect to the rights frameset, rights on an object, a kind's custom right,
// and the error report of a helper function. They keep no state; each works on its arguments.
#pragma once
#include "adminhelperText.h"
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "sourceline.h"

struct ISInfoObject;
struct ISInfoStore;

// The code set of the client's code page; 0 for a null request, a request without client data
// or an unknown code page (asserted unless the client gave none).
Codeset GetRequestCodeset(IRequest* request);
// The same mapping for a request the caller holds.
Codeset GetClientCodeset(IRequest* request);

// ---- Console URLs from the request ----------------------------------------------------------

// The page directory, "admin.tzq?server=&service=<console service>&page=" + the URL-encoded page.
bool BuildAdminPageURL(IRequest* request, const MorLib400::SWCharString& pageName, MorLib400::SWCharString& url,
                       MorLib400::SWCharString& failedVariable);
// SCRIPT_NAME, PATH_INFO, "?server=...&service=...&page=" (the page left for the caller).
HRESULT BuildAdminURLFromRequest(IRequest* request, IUrlData* urlData, MorLib400::SWCharString& url);
// The console's single-server frameset for a server's page.
bool BuildSingleServerURL(IRequest* request, IUnknown* unused1, const MorLib400::SWCharString& server,
                          const MorLib400::SWCharString& service, const MorLib400::SWCharString& unused2, LONG id,
                          const MorLib400::SWCharString& serverName, MorLib400::SWCharString& url,
                          MorLib400::SWCharString& failedVariable);
// "infoobject.tzq?action=" + the action in decimal, then "&" + the parameters when there are any.
MorLib400::SWCharString BuildInfoObjectURL(LONG action, const MorLib400::SWCharString& parameters);
// Sends the browser to the rights frameset of the object with a way back to the console page
// `returnPage` (and the extra query text).
HRESULT RedirectToRightsFrameset(IRequest* request, const MorLib400::SWCharString& returnPage,
                                 const MorLib400::SWCharString& extra, LONG id, IErrorSink* errorSink);

// ---- Rights and reports ---------------------------------------------------------------------

// Whether the current user holds the right on the object; with `ownerOnly` also whether the user
// owns it. Any failed lookup answers false. Pages ask through objectrights.h, which names the rights.
bool HasObjectRight(ISInfoObject* object, LONG rightId, bool ownerOnly);
// The right ID of the kind's custom right whose name has that resource ID; S_FALSE (untouched
// out) when the kind has none.
HRESULT FindRightIdWithResourceId(ISInfoStore* infoStore, BSTR progId, LONG resourceId, LONG& rightId);
// One report to the sink at `where`; nothing at all with a null sink.
void ReportHelperError(IErrorSink* errorSink, SourceLine where, const MorLib400::SWCharString& method,
                       const MorLib400::SWCharString& message);
