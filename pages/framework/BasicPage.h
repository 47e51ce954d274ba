// The page base class: it answers the console's request; its members check rights and
// administrators, build return-to URLs, read extended error information, page and search lists,
// index pages, browse destination folders, keep kind icons and build breadcrumbs and the home
// and favourites links. Include it where a page class or a CBasicPage member is used; the free
// helpers of each job have their own headers (BasicPageRequest.h, BasicPageErrors.h, ...).
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"
#include "qoset.h"
#include "repository/objects/enterpriseerror.h"

struct ISInfoStore;
struct ISEnterpriseSession;
struct ISInfoObjects;
struct ISInfoObject;
struct IPropBag;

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
    // (favourites folders, and object packages with flag 8) after the folder whose ID `nextStart`
    // holds (`next`) or before the one `previousEnd` holds (`previous`), in name order, then by ID
    // (a value that names no folder, or one gone meanwhile: the first page), narrowed by `filter`,
    // without the excluded IDs (flag 1). The page's links name those folders by ID as well. The add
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
