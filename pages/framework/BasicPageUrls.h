// Console URLs built from the request: rights, categories, instance limits, kind pictures,
// framesets, new objects, send-to and the folder admin page.
#pragma once
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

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
