// The root of the admin page framework: the page base class, the request and header helpers every
// page stands on, the error reporters and error pages, the rights and administrator checks and
// the console URL builders.
//
// Every reader of the request's SCRIPT_NAME and PATH_INFO goes through GetInfoFromURL (or
// EncodeRequestPath), which percent-encodes what could end an attribute, a tag or a URL part, so
// that a page directory, base URL or link built from them never carries the requester's markup.
#pragma once
#include <source_location>
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "morlib/swcharstring.h"
#include "repository/objects/enterpriseerror.h"
#include "qoset.h"
#include "qoarray.h"

struct ISInfoStore;
struct ISEnterpriseSession;
struct ISInfoObjects;
struct ISInfoObject;  // kind icons, paths, home and favourites
struct IPropBag;

// The source file that the reports and assertions of the file being compiled name: that .cpp file
// itself, as its path below the project's top (the build maps the folders above it away). Page
// code of every folder names its own file through it.
static constexpr char kSource[] = __BASE_FILE__;

// A line of a source file as a report location carries it. Made from a line number alone, it
// takes the file of the code that names the number, so that a helper which reports for its
// caller names the caller's file and line, not its own file.
struct SourceLine {
    SourceLine(int number, const std::source_location& where = std::source_location::current())
        : file(where.file_name()), line(number) {}
    const char* file;
    int line;
};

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
// A URL as it may fill an attribute of the redirect page: '"', '\'', '<', '>', '\\', '`', blanks and
// controls percent-encoded, then the query's '&' written "&amp;", so that the browser reads the
// URL given and nothing else.
MorLib400::SWCharString EncodeRedirectTarget(const MorLib400::SWCharString& url);
// The same URL as a Location header holds it: percent-encoded as above, without the "&amp;".
MorLib400::SWCharString EncodeLocationTarget(const MorLib400::SWCharString& url);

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

// ---- Admin settings, page sizes, search and page index --------------------------------------

// Objects a list page shows: the machine-wide "ObjectsPerPage" (read once per process, default
// 100), overridden by the user's non-empty setting "PLOV_ADMIN_OBJSPERPAGE" (100 when it is not
// a number). A session may be NULL. A setting is a number only when it is wholly a decimal
// 32-bit integer (blanks around it allowed).
int GetObjectsPerPage(ISEnterpriseSession* session);
// Characters of a page index label: "MaxPageIndexChars" (default 6, at most 32), overridden by
// "PLOV_ADMIN_MAXCHARSINDEX" (6 when not a number; not cut). The session must be given.
int GetMaxPageIndexChars(ISEnterpriseSession* session);
// Pages for `total` objects: at least 1; 1 when the page size is 0 or less.
int GetPageCount(ISEnterpriseSession* session, long total);
// Whether the session's system property of that name holds VARIANT_TRUE (false when missing).
HRESULT GetSystemPropertyFlag(ISEnterpriseSession* session, const VARIANT& name, bool& flag);
// Forgets the machine-wide values read so far, so the next call reads the registry again.
void ResetAdminSettingsForTesting();

// " ORDER BY " key 1 (when it differs from key 2, ignoring case), then key 2; " DESC" after each
// when the order text is "DESC" (any case).
MorLib400::SWCharString BuildOrderBy2(const MorLib400::SWCharString& key1, const MorLib400::SWCharString& key2,
                                      const MorLib400::SWCharString& orderText);
// The condition of a search: field "0" QO_NAME, "1" QO_DESCRIPTION; condition "0" "=", "1" "!=",
// "2" " LIKE ", "3" " NOT LIKE "; the text quoted (and for LIKE wrapped in %, its own wildcards
// matching literally). Empty for an empty text.
MorLib400::SWCharString BuildSearchCondition(const MorLib400::SWCharString& field,
                                             const MorLib400::SWCharString& condition,
                                             const MorLib400::SWCharString& text);

// The page index from the arrays of BuildPageIndex; appended to `html`. 0 done; 1 nothing written
// (no session, or arrays of different lengths). A negative offset gives name labels, otherwise
// page numbers from offset + 1.
int BuildNamePageIndex(ISEnterpriseSession* session, const MorLib400::SWCharString& currentKey,
                       const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                       const MorLib400::QOArray<MorLib400::SWCharString>& keys, int numberOffset,
                       MorLib400::SWCharString& html, const MorLib400::QOArray<MorLib400::SWCharString>& thirds);
int BuildNamePageIndex(ISEnterpriseSession* session, const MorLib400::SWCharString& currentKey,
                       const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                       const MorLib400::QOArray<MorLib400::SWCharString>& keys, int numberOffset,
                       MorLib400::SWCharString& html);
// The previous and next links (HTML 11788, 11787) from the arrays' first and last entries.
void BuildPrevNextLinks(const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                        const MorLib400::QOArray<MorLib400::SWCharString>& keys,
                        const MorLib400::SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        MorLib400::SWCharString& previousLink, MorLib400::SWCharString& nextLink,
                        const MorLib400::QOArray<MorLib400::SWCharString>& thirds);
void BuildPrevNextLinks(const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                        const MorLib400::QOArray<MorLib400::SWCharString>& keys,
                        const MorLib400::SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        MorLib400::SWCharString& previousLink, MorLib400::SWCharString& nextLink);
// First, middle or last page's navigation bar (HTML 11784-11786); empty for a single page.
void BuildPageNavigation(const MorLib400::SWCharString& base, bool onFirstPage, bool onLastPage,
                         const MorLib400::SWCharString& nextLink, const MorLib400::SWCharString& previousLink,
                         MorLib400::SWCharString& html);
// The OLE date read as a local time of the zone, written in UTC as "yyyy-MM-dd HH:mm:ss.SSS".
MorLib400::SWCharString FormatDateTimeUtc(DATE date, const MorLib400::SWCharString& timeZone);
// 1-based position of the first of the first n characters where a and b differ; n when none.
int FirstDifferencePosition(const MorLib400::SWCharString& a, const MorLib400::SWCharString& b, int n);
// Appends every number of a "+"-separated list, up to the first empty piece (a piece that is no
// 32-bit number is skipped).
void ParseIdList(const MorLib400::SWCharString& text, MorLib400::QOArray<long>& ids);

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

    // Turns a "returnto-<kind>-<parameter>" value into the URL to return to. A URL taken from the
    // value is judged as the browser will read it (ReadConsoleRelativeURL): only a relative
    // reference of this console is accepted, given back as read; anything else is reported and
    // refused. The URL may hold "&": encode it for where it goes.
    static bool BuildReturnToURL(IRequest* request, const MorLib400::SWCharString& value,
                                 MorLib400::SWCharString& kind, MorLib400::SWCharString& url,
                                 MorLib400::SWCharString& failedVariable);
    static bool BuildReturnToURL(IRequest* request, const MorLib400::SWCharString& value,
                                 MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);

    // The server's extended information on the thread's last repository failure: true with the
    // failure code, its message and the failed item for supplementary information; false (with
    // the message for a plain message) otherwise.
    bool GetExtendedErrorInfo(LONG& failureCode, MorLib400::SWCharString& message, LONG& failedItem);

    // ---- Keyset paging: seek conditions and sort order ----
    // Each condition begins " AND (" and goes behind the caller's WHERE condition; every value is
    // quoted (IDs too) after SInfoQueryString::ValidateAStringValue. Only the last key's
    // comparison can be inclusive.
    static MorLib400::SWCharString BuildPagingCondition1(const MorLib400::SWCharString& key,
                                                         const MorLib400::SWCharString& value, bool forward,
                                                         bool inclusive);
    static MorLib400::SWCharString BuildPagingCondition2(const MorLib400::SWCharString& key1,
                                                         const MorLib400::SWCharString& value1,
                                                         const MorLib400::SWCharString& key2,
                                                         const MorLib400::SWCharString& value2, bool forward,
                                                         bool inclusive);
    static MorLib400::SWCharString BuildPagingCondition3(
        const MorLib400::SWCharString& key1, const MorLib400::SWCharString& value1, const MorLib400::SWCharString& key2,
        const MorLib400::SWCharString& value2, const MorLib400::SWCharString& key3,
        const MorLib400::SWCharString& value3, bool forward, bool inclusive);
    // " ORDER BY " key 1 (only when it differs from key 2, ignoring case), key 2, key 3; " DESC"
    // after each when the order text is "DESC" (any case).
    static MorLib400::SWCharString BuildOrderBy3(const MorLib400::SWCharString& key1,
                                                 const MorLib400::SWCharString& key2,
                                                 const MorLib400::SWCharString& key3,
                                                 const MorLib400::SWCharString& orderText);
    // A start row (all start values given) opens the page at that row; otherwise a boundary row
    // opens the page after it, or before it when the direction is exactly "prev" (step -1, the
    // order text turned round). Keys equal to the next one (ignoring case) fall back to fewer keys.
    static int BuildBoundCondition1(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                    bool descending, const MorLib400::SWCharString& direction,
                                    const MorLib400::SWCharString& key, BSTR start, BSTR bound);
    static int BuildBoundCondition2(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                    bool descending, const MorLib400::SWCharString& direction,
                                    const MorLib400::SWCharString& key1, BSTR start1, BSTR bound1,
                                    const MorLib400::SWCharString& key2, BSTR start2, BSTR bound2);
    static int BuildBoundCondition3(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                    bool descending, const MorLib400::SWCharString& direction,
                                    const MorLib400::SWCharString& key1, BSTR start1, BSTR bound1,
                                    const MorLib400::SWCharString& key2, BSTR start2, BSTR bound2,
                                    const MorLib400::SWCharString& key3, BSTR start3, BSTR bound3);
    // The boundary part alone; true when the direction was turned round ("prev").
    static bool BuildPrevNextCondition1(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                        bool descending, const MorLib400::SWCharString& direction,
                                        const MorLib400::SWCharString& key, BSTR bound);
    static bool BuildPrevNextCondition2(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                        bool descending, const MorLib400::SWCharString& direction,
                                        const MorLib400::SWCharString& key1, BSTR bound1,
                                        const MorLib400::SWCharString& key2, BSTR bound2);
    static bool BuildPrevNextCondition3(MorLib400::SWCharString& condition, MorLib400::SWCharString& orderText,
                                        bool descending, const MorLib400::SWCharString& direction,
                                        const MorLib400::SWCharString& key1, BSTR bound1,
                                        const MorLib400::SWCharString& key2, BSTR bound2,
                                        const MorLib400::SWCharString& key3, BSTR bound3);

    // ---- Search form ----
    // The search form (HTML 11715) and its script (11716); with a posted "searchnow" the posted
    // field, condition and text fill them and `condition` receives BuildSearchCondition of them.
    static HRESULT BuildSearchTable(const MorLib400::SWCharString& fragmentValue,
                                    const MorLib400::SWCharString& firstValue,
                                    const MorLib400::SWCharString& lastValue, int labelMessageId, IUnknown* request,
                                    IErrorSink* errorSink, MorLib400::SWCharString& formHTML,
                                    MorLib400::SWCharString& condition, MorLib400::SWCharString& scriptHTML);
    // The console's search threshold, kept in the session once read from the application object.
    static HRESULT GetSearchThresholdSize(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore,
                                          LONG* threshold);

    // ---- Page index ----
    // For each page of the collection the first and the last row's label, key and third values
    // (2 entries a page; from the last row when reversed). True with nothing written for an empty
    // collection; false when there is no session or a read fails (reported).
    static bool BuildPageIndex(ISEnterpriseSession* session, IErrorSink* errorSink, ISInfoObjects* collection,
                               bool reversed, MorLib400::QOArray<MorLib400::SWCharString>& labels, BSTR labelProperty,
                               MorLib400::QOArray<MorLib400::SWCharString>& keys, BSTR keyProperty,
                               MorLib400::QOArray<MorLib400::SWCharString>& thirds, BSTR thirdProperty);
    static bool BuildPageIndex(ISEnterpriseSession* session, IErrorSink* errorSink, ISInfoObjects* collection,
                               bool reversed, MorLib400::QOArray<MorLib400::SWCharString>& labels, BSTR labelProperty,
                               MorLib400::QOArray<MorLib400::SWCharString>& keys, BSTR keyProperty);

    // ---- Destination folder browser ----
    // Fills the caller's page template of the destination folder of a copy or a move: the path
    // from the top to the folder, the link one level up, and up to 1000 sub-folders by name
    // (favourites folders, and object packages with flag 8) after `nextStart` (`next`) or before
    // `previousEnd` (`previous`), narrowed by `filter`, without the excluded IDs (flag 1). The add
    // right of the folder goes to `addRight` when given. S_OK when the template was filled;
    // otherwise one error page was written (or an interface was missing) and a failure returns.
    HRESULT DisplayHTMLDestination(IRequest* request, IErrorSink* errorSink, BSTR folderId, ISInfoStore* infoStore,
                                   const MorLib400::SWCharString& folderLinkBase,
                                   const MorLib400::SWCharString& pageDirectory,
                                   const MorLib400::SWCharString& closingText, LONG flags,
                                   const MorLib400::QOSet<LONG>& excludedIds, const MorLib400::SWCharString& filter,
                                   bool previous, bool next, const MorLib400::SWCharString& previousEnd,
                                   const MorLib400::SWCharString& nextStart, MorLib400::SResString& pageTemplate,
                                   bool* addRight);


    // ---- Kind icons and selections ----
    // Each takes any face of the console's request; the error sink is the request's.
    // The GIF of the object's kind, kept in the console session under its ProgID.
    static HRESULT StoreObjectGIF(IUnknown* request, IErrorSink* errorSink, ISInfoObject* object);
    // The kept GIF of a kind (a VT_ARRAY of VT_UI1); the session's failure when none is kept.
    static HRESULT RetrieveObjectGIF(IUnknown* request, IErrorSink* errorSink, BSTR progId, VARIANT* picture);
    // Keeps the GIF of a kind through a new, never committed object of it. A kind the repository
    // cannot make: the error-message page, S_FALSE (or the failure of writing it).
    static HRESULT StoreKindGIF(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore, BSTR progId);
    // Keeps the kind's GIF when it is not kept yet, and sets `url` to the console URL serving it
    // (built even when keeping failed). The result is that of the look-up or of the keeping.
    static HRESULT BuildObjectGIFURL(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore, BSTR progId,
                                     MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);
    // The console command "getgif": the kept GIF of the kind named by "obtype", as image/gif.
    static HRESULT HandleGetGIF(IUnknown* request, IErrorSink* errorSink);
    // Bits of the kinds among the objects whose IDs the text lists ("*"-separated): 1 folder,
    // 2 object package, 4 shortcut, 8 report, program, instance or document, 16 any other.
    static HRESULT GetSelectedKindMask(ISInfoStore* infoStore, const MorLib400::SWCharString& selectedIds,
                                       LONG& mask);

    // ---- Folder and object paths (breadcrumbs) ----
    // The crumb of path level n (template 11075) when that level exists and is not hidden.
    static bool BuildFolderLevelLink(IPropBag* pathBag, LONG level, MorLib400::SWCharString& crumb,
                                     bool appObject);
    // Levels among n, n-1, ..., 1 that are shown.
    static int CountShownFolderLevels(IPropBag* pathBag, LONG level);
    // Appends the folder breadcrumb of the object (top levels, "...", its own folder, and with a
    // non-zero linkSelf its own crumb). No path: success false and the error-message page.
    static HRESULT BuildFolderPath(ISInfoObject* object, LONG linkSelf, LONG ownId,
                                   const MorLib400::SWCharString& ownName, IUnknown* request, IErrorSink* errorSink,
                                   MorLib400::SWCharString& breadcrumb, bool& success, bool appObject = false);
    static HRESULT BuildAppFolderPath(ISInfoObject* object, LONG linkSelf, LONG ownId,
                                      const MorLib400::SWCharString& ownName, IUnknown* request,
                                      IErrorSink* errorSink, MorLib400::SWCharString& breadcrumb, bool& success);
    // Appends the breadcrumb of a system object (its root, the categories above it, itself) or of
    // an application object. False after exactly one error page.
    static bool BuildSystemObjectPath(ISInfoObject* object, LONG includeSelf, const MorLib400::SWCharString& ownURL,
                                      const MorLib400::SWCharString& ownTitle, ISInfoStore* infoStore,
                                      IUnknown* request, IErrorSink* errorSink, MorLib400::SWCharString& breadcrumb);
    static bool BuildAppObjectPath(ISInfoObject* object, LONG includeSelf, const MorLib400::SWCharString& ownURL,
                                   const MorLib400::SWCharString& ownTitle, ISInfoStore* infoStore,
                                   IUnknown* request, IErrorSink* errorSink, MorLib400::SWCharString& breadcrumb);

    // ---- Home and favourites ----
    // "infoobject.tzq?action=-10005&id=" + the folder (relative to the console directory).
    static HRESULT BuildHomeFolderURL(IUnknown* request, IErrorSink* errorSink, LONG folderId,
                                      MorLib400::SWCharString& url);
    // The current user's favourites folder: found with its ID, name, description and kind icon
    // URL; found false (S_OK) when the user sees the favourites root; E_FAIL when neither is seen.
    static HRESULT CheckAndGetFavouriteFolder(ISInfoStore* infoStore, IUnknown* request, bool& found, LONG& folderId,
                                              MorLib400::SWCharString& name, MorLib400::SWCharString& description,
                                              MorLib400::SWCharString& iconURL);
    // The count of "SELECT COUNT(QO_ID) " + the tail. False on a failure (reported, its text in
    // `message`) or when the answer holds no object (nothing reported, count untouched).
    static bool GetAggregateCount(const MorLib400::SWCharString& queryTail, ISInfoStore* infoStore,
                                  IErrorSink* errorSink, LONG& count, MorLib400::SWCharString& message);

protected:
    CComPtr<IExtendedErrorHelper> m_pErrorHelper;
};
