// The page library's free helpers around where objects live: folder path levels, category path
// names and the plug-in root folder names; the URLs of a plug-in kind's own pages, of a server's
// admin page and of the console's home page; and whether an auditing server exists. The page
// members that build breadcrumbs, kind icons and the favourites folder are in BasicPage.h.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct IPropBag;
struct ISInfoObject;
struct ISInfoStore;
struct ISEnterpriseSession;

// ---- Folder and object paths ----------------------------------------------------------------

// The nested bag of the object's property `name`; the first failure of the steps.
HRESULT GetPropertyBag(ISInfoObject* object, const VARIANT& name, IPropBag** bag);
// Level n of a path bag ("QO_FOLDER_NAME" n, "QO_FOLDER_ID" n): true when it exists and is not a
// hidden folder (4, 43, 95 to 99). The outputs are untouched when a value cannot be read.
bool GetFolderPathLevel(IPropBag* pathBag, LONG level, MorLib400::SWCharString& name, LONG& folderId);
// The category's folders from the top down joined with "/", and its title after a last "/" when
// asked. Failures are reported and returned; the output is then untouched.
HRESULT BuildCategoryPathName(ISInfoObject* category, MorLib400::SWCharString& pathName, bool includeTitle,
                              IErrorSink* errorSink);
// Whether the folder is the root folder of a plug-in kind, with the kind's name in the session's
// locale. The names are read once per locale and process.
bool GetPluginRootFolderName(ISInfoStore* infoStore, LONG folderId, BSTR* name);
// Forgets the names read so far.
void ResetPluginRootFolderNamesForTesting();

// ---- Plug-in and server page URLs -----------------------------------------------------------

// Web hosts, told by the name of the session cookie.
inline constexpr int DOTNET_JOV_HOST = 1;
inline constexpr int JAVA_JOV_HOST = 2;

// The server variable "PRUVEL_CUSTOMURL_PATH"; the failure untouched.
HRESULT GetCustomURLPath(IUnknown* request, MorLib400::SWCharString& path);
// The name of the web server's session cookie.
HRESULT GetSessionCookieName(IUnknown* request, MorLib400::SWCharString& name);
// The URL of a plug-in kind's own page (Java or .NET page by the web host) with "parenturl" and,
// above 0, "id". A kind the console administers itself: "" and S_OK.
HRESULT BuildPluginPageURL(IUnknown* request, const MorLib400::SWCharString& progId,
                           const MorLib400::SWCharString& parentURL, LONG id, const MorLib400::SWCharString& javaPage,
                           const MorLib400::SWCharString& dotnetPage, MorLib400::SWCharString& url);
// BuildPluginPageURL with the plug-in admin pages.
HRESULT BuildPluginAdminURL(IUnknown* request, const MorLib400::SWCharString& progId,
                            const MorLib400::SWCharString& parentURL, LONG id, MorLib400::SWCharString& url);
// Splits after the report application server's service name found in the text (ignoring case).
bool SplitServerName(const MorLib400::SWCharString& text, MorLib400::SWCharString& head,
                     MorLib400::SWCharString& tail);
// Locale collation of two texts (a null second one counts as empty); 0 when equal.
int CompareCollated(const MorLib400::SWCharString& a, const OLECHAR* b);
// The admin service of the server of that name among the services it runs.
HRESULT FindServerAdminService(IErrorSink* errorSink, ISEnterpriseSession* session,
                               const MorLib400::SWCharString& serverName, MorLib400::SWCharString& service);
MorLib400::SWCharString GetServerDisplayName(BSTR displayName);
// The display name, " - " and the second text ("molv" in any case shows as "skeld").
MorLib400::SWCharString GetServerDisplayText(BSTR displayName, BSTR second);
// The console URL of the server's admin page; false with the reason in `message`.
bool BuildServerUrl(IUnknown* request, IErrorSink* errorSink, ISInfoObject* server, MorLib400::SWCharString& url,
                    MorLib400::SWCharString& message);
// Whether at least one auditing server of the console's kind exists.
HRESULT IsAuditingServerPresent(ISInfoStore* infoStore, bool& present);

// ---- Home page ------------------------------------------------------------------------------

// Appends SCRIPT_NAME, PATH_INFO and "?draw=contentframeset&contentsrc=homepage".
bool BuildHomePageURL(IRequest* request, MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);
