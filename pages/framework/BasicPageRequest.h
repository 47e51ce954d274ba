// The request's URL parts, page directory and base URL, page templates, no-cache headers and the
// encoders that make a requester's path safe in a page. Defined in BasicPage.cpp.
//
// Every reader of the request's SCRIPT_NAME and PATH_INFO goes through GetInfoFromURL (or
// EncodeRequestPath), which percent-encodes what could end an attribute, a tag or a URL part, so
// that a page directory, base URL or link built from them never carries the requester's markup.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/sresstring.h"
#include "morlib/swcharstring.h"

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
// A URL as it may fill an attribute of the redirect page: '"', '\'', '<', '>', '\\', '`', blanks and
// controls percent-encoded, then the query's '&' written "&amp;", so that the browser reads the
// URL given and nothing else.
MorLib400::SWCharString EncodeRedirectTarget(const MorLib400::SWCharString& url);
// The same URL as a Location header holds it: percent-encoded as above, without the "&amp;".
MorLib400::SWCharString EncodeLocationTarget(const MorLib400::SWCharString& url);
