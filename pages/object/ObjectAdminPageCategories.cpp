// The categories tab of an object: the corporate or personal categories that hold the object as
// a document, page by page in name order, with a numbered page index over windows of fifteen
// pages; and putting the object into categories.
#include <algorithm>
#include <unordered_set>

#include "BasicPageErrors.h"
#include "BasicPagePageIndex.h"
#include "BasicPageRequest.h"
#include "BasicPageSettings.h"
#include "BasicPageUrls.h"
#include "ObjectAdminPageFrame.h"
#include "BasicPagePaths.h"
#include "adminhelperCollection.h"
#include "adminhelperPosted.h"
#include "objectrights.h"
#include "qoarray.h"
#include "repository/services/objectkindinterfaces.h"
#include "uvohelper/propnames.h"

using MorLib400::QOArray;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// The index query fetches this many pages' worth of names at once. With 10 objects per page that
// is TOP 150, and window n starts at entry n*15 of the index.
constexpr int kIndexWindowPages = 15;
// This kind is passed to BuildPluginAdminURL to build the links to each category's admin page.
constexpr char16_t kCategoryKind[] = u"KorvaneEnterprise.Category";

// Resource numbers given to LoadHTMLTemplate and SResString below.
constexpr int kTplSinglePage = 12068, kTplPagedPage = 12069, kTplRow = 12067, kTplEmbeddedRow = 12106,
              kTplSortAscending = 12008, kTplSortDescending = 12009;
constexpr int kMsgNotANumber = 47416, kMsgNoSession = 42261;

// Takes every entry of the ID out of a category's document list, from the last one back so that
// the positions still to visit stay where they are. A list without it is left as it is.
HRESULT TakeOutDocument(ISCategoryDocuments* documents, LONG id) {
    // The first failing call is returned as is. Entries already deleted from the list stay
    // deleted, and this function commits nothing.
    LONG count = 0;
    HRESULT hr = documents->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG position = count; position >= 1; --position) {
        LONG held = 0;
        if (FAILED(hr = documents->get_Item(CComVariant(position), &held))) return hr;
        if (held == id && FAILED(hr = documents->Delete(CComVariant(position)))) return hr;
    }
    return S_OK;
}

// An unreadable or missing cookie gives empty text, so comparisons with it simply fail.
SWCharString Cookie(ICookieData* cookies, const char16_t* name) {
    CComBSTR text;
    if (!cookies || FAILED(cookies->GetValue(CComBSTR(name), &text))) return SWCharString();
    return BstrText(text);
}

// The table a boundary row of the list is read from.
constexpr char16_t kSeekTables[] = u"VY_INFOOBJECTS";

// A posted row ID ("pageId", "indexId"): a whole number from 1; 0 (none) for anything else.
LONG PostedRowId(const SWCharString& text) {
    LONG id = 0;
    if (text.empty() || !ReadDecimal(text, id) || id < 1) return 0;
    return id;
}

// The index bound alone: the rows strictly beyond the row `indexRow` names, in the list's order,
// or before it with "prev" (exactly), the order text then turned round. True when turned round.
// With no row, no condition and false.
bool IndexBySeek(SWCharString& condition, SWCharString& orderText, bool descending, const SWCharString& direction,
                 LONG indexRow) {
    // Example: ascending with "next" keeps forward and the order text empty, and selects names
    // after the bound. Ascending with "prev" seeks backwards with "DESC", so the nearest rows come
    // first and the caller must read them from the end.
    condition = SWCharString();
    orderText = SWCharString(descending ? u"DESC" : u"");
    if (!indexRow) return false;
    bool forward = !descending;
    const bool turned = direction == SWCharString(u"prev");
    if (turned) {
        forward = !forward;
        orderText = SWCharString(descending ? u"" : u"DESC");
    }
    condition = SeekFromObject(SWCharString(kSeekTables), SWCharString(WP_QO_NAME_W), indexRow, forward);
    return turned;
}

// The page's condition: from the row `pageRow` names, included (step +1); else the index bound
// (step -1 when turned round); else none (step +1).
int BoundBySeek(SWCharString& condition, SWCharString& orderText, bool descending, const SWCharString& direction,
                LONG pageRow, LONG indexRow) {
    // The page bound includes its own row and always follows the list's order, so the rows never
    // need to be reversed.
    if (pageRow) {
        orderText = SWCharString(descending ? u"DESC" : u"");
        condition = SeekFromObject(SWCharString(kSeekTables), SWCharString(WP_QO_NAME_W), pageRow, !descending, true);
        return 1;
    }
    return IndexBySeek(condition, orderText, descending, direction, indexRow) ? -1 : 1;
}

}  // namespace

// Writes the categories tab for m_pInfoObj. A `kind` of "personal" lists personal categories, and
// any other text lists corporate ones.
bool CObjectAdminPage::GetCategories(IRequest* request, IErrorSink* errorSink, const SWCharString& kind) {
    static constexpr char kHandler[] = "GetCategories";
    const std::string method = MethodText(kHandler);
    const bool personal = kind == SWCharString(u"personal");
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    CComPtr<ICookieData> cookies;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) || !Obtain(request, errorSink, urlData, __LINE__, kHandler) ||
        !Obtain(request, errorSink, clientData, __LINE__, kHandler) ||
        !Obtain(request, errorSink, cookies, __LINE__, kHandler))
        return false;
    bool written = false;
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    SWCharString idText;
    // Without "id", the page for a missing parameter is written.
    if (!UrlValue(urlData, u"id", idText)) return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"id")));
    LONG objectId = 0;
    // A non-numeric "id" is reported as an error and then answered with the same missing-parameter
    // page.
    if (!ReadDecimal(idText, objectId)) {
        SResString text(kMsgNotANumber);
        text << u"id";
        ReportErrorMessage(errorSink, __LINE__, method.c_str(), text.ToString());
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"id")));
    }
    // "id" is re-rendered from the parsed number, so the queries and links below carry only
    // digits.
    const SWCharString id = Decimal(objectId);
    // Whether the page offers the way to change what holds the object, or says the user may only
    // look: as the page that changes it judges (a user's personal categories are the user's own).
    const char16_t* const mayChange = personal || MayEdit(m_pInfoObj) ? u"true" : u"false";

    SWCharString frameURL, failedVariable;
    const bool framed = personal ? BuildPersonalCategoryFrameURL(request, objectId, frameURL, failedVariable)
                                 : BuildCorporateCategoryFrameURL(request, objectId, frameURL, failedVariable);
    // The frame URL builders name the variable they could not read, and that name goes onto the
    // error page.
    if (!framed) return SUCCEEDED(WriteMissingParameterPage(writer, failedVariable));

    // No queries without the object's InfoStore.
    CComPtr<ISInfoObjects> parent;
    CComPtr<ISInfoStore> infoStore;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&parent) : E_POINTER;
    // A null collection or store from a successful call is treated as E_POINTER.
    if (SUCCEEDED(hr) && !parent) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = parent->get_InfoStore(&infoStore);
    if (SUCCEEDED(hr) && !infoStore) hr = E_POINTER;
    // Only the InfoStore is needed from here on, so the parent collection is released.
    parent.Release();
    SWCharString message;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }

    SWCharString linkBase;
    // Each row's link starts from this base and ends in an open "id" parameter.
    hr = BuildPluginAdminURL(request, SWCharString(kCategoryKind), directory, -1, linkBase);
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    linkBase += u"&id=";

    CComPtr<ISEnterpriseSession> session;
    // The session supplies the page size and the page index, and the page cannot be built without
    // it.
    if (FAILED(GetEnterpriseSession(&session)) || !session) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgNoSession));
        return SUCCEEDED(WriteErrorMessagePage(writer, Message(kMsgInterfaceUnavailable)));
    }

    // Every posted field is empty when absent. The paged template echoes most of them back, so the
    // next request posts them again.
    const SWCharString pageSortField = Posted(clientData, u"pageSortField"), pageName = Posted(clientData, u"pageName"),
                       pageId = Posted(clientData, u"pageId"),
                       indexSortField = Posted(clientData, u"indexSortField"),
                       indexName = Posted(clientData, u"indexName"), indexId = Posted(clientData, u"indexId"),
                       prevOrNext = Posted(clientData, u"prevOrNext"), indexPage = Posted(clientData, u"indexPage"),
                       totalObjs = Posted(clientData, u"totalObjs");
    // Only "DESC", in any letter case, sorts descending. An absent cookie sorts ascending.
    const bool descending = Cookie(cookies, u"sortingOrder").compareNoCase(SWCharString(u"DESC")) == 0;
    const int perPage = GetObjectsPerPage(session);

    // Rows are the objects related to the object through the relation named 'Category-Document',
    // limited to those under the chosen root. The leading and trailing spaces let the seek
    // condition and ORDER BY be appended directly.
    const SWCharString where = SWCharString(u" FROM VY_INFOOBJECTS WHERE PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID=") +
                               id + u"\" ) AND QO_ANCESTOR=" +
                               Decimal(personal ? kPersonalCategoriesFolderId : kCorporateCategoriesFolderId) + u" ";
    // Sort and name are both QO_NAME, and QO_ID is the third field given to BuildOrderBy3 with the
    // order text.
    const SWCharString sortField(WP_QO_NAME_W), nameField(WP_QO_NAME_W), idField(WP_QO_ID_W);
    // The page starts at the row "pageId" names (included) or goes on from the index bound
    // "indexId" names (excluded; "prev" turns round). Each is named by its ID alone: the store
    // compares the name it holds for it, so no name of the request or of the store enters a
    // query's text. A boundary gone meanwhile is dropped: the next one posted applies, else the
    // page starts at the list's beginning.
    LONG pageRow = PostedRowId(pageId), indexRow = PostedRowId(indexId);
    int step = 1;
    CComPtr<ISInfoObjects> categories;
    // Each pass drops one boundary that has vanished, first pageRow and then indexRow. When both
    // have vanished, a third query without a condition ends the loop, so there are at most three
    // queries.
    for (;;) {
        SWCharString condition, orderText;
        step = BoundBySeek(condition, orderText, descending, prevOrNext, pageRow, indexRow);
        const SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(perPage) +
                                   u" QO_ID, QO_PARENTID, QO_NAME, QO_DESCRIPTION, QO_PATH " + where + condition +
                                   BuildOrderBy3(sortField, nameField, idField, orderText);
        categories.Release();
        hr = infoStore->Query(CComBSTR(query.c_str()), &categories);
        if (SUCCEEDED(hr) && !categories) hr = E_POINTER;
        // When both bounds are posted, pageRow is the one checked and dropped.
        LONG& boundary = pageRow ? pageRow : indexRow;
        bool there = true;
        // The existence check runs after the query, so a result that came from a vanished bound is
        // thrown away.
        if (SUCCEEDED(hr) && boundary) hr = BoundaryObjectThere(infoStore, SWCharString(kSeekTables), boundary, there);
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
        }
        if (there) break;
        boundary = 0;
    }
    LONG count = 0, total = 0;
    // A failed count counts as zero, which gives an empty list rather than an error.
    if (FAILED(categories->get_Count(&count))) count = 0;
    if (FAILED(categories->get_ResultCount(&total))) total = 0;
    const bool embedded = Cookie(cookies, u"EMBED") == EMBED_COOKIE_ON;

    SWCharString rows;
    for (LONG k = 0; k < count; ++k) {
        // When the answer came in turned order, rows are read from the end. For example, count 3
        // reads positions 3, 2, 1, so the page shows list order.
        const LONG position = step > 0 ? k + 1 : count - k;
        CComPtr<ISInfoObject> category;
        // A missing row ends the page with the not-found page for the object's own id.
        if (FAILED(categories->get_Item(CComVariant(position), &category)) || !category)
            return SUCCEEDED(WriteObjectNotFoundPage(writer, CComBSTR(id.c_str())));
        LONG categoryId = 0;
        CComBSTR title, description, progId;
        if (FAILED(category->get_ID(&categoryId))) categoryId = 0;
        if (FAILED(category->get_Title(&title))) title.Empty();
        if (FAILED(category->get_Description(&description))) description.Empty();
        if (FAILED(category->get_ProgID(&progId))) progId.Empty();
        SWCharString path;
        // A category path that cannot be built ends the page with an error.
        if (FAILED(hr = BuildCategoryPathName(category, path, false, errorSink))) {
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
        }
        SWCharString icon, iconVariable;
        // A missing icon is only reported, and the row keeps whatever BuildObjectGIFURL left in
        // `icon`.
        if (FAILED(hr = BuildObjectGIFURL(request, errorSink, infoStore, progId, icon, iconVariable))) {
            SWCharString ignored;
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), ignored);
        }
        // The embedded row template has no slot for the category ID.
        SResString row = LoadHTMLTemplate(embedded ? kTplEmbeddedRow : kTplRow);
        row << icon;
        if (!embedded) row << Decimal(categoryId);
        row << Html(BstrText(title)) << Html(BstrText(description)) << Html(path);
        rows += row.ToString();
    }

    const SWCharString commandURL =
        BuildCommandURL(request, urlData,
                        personal ? ObjectPageCommand::PersonalCategories : ObjectPageCommand::CorporateCategories,
                        SWCharString(u"id=") + id);
    // The sort header template matches the current order and takes the directory.
    SResString sortHeader = LoadHTMLTemplate(descending ? kTplSortDescending : kTplSortAscending);
    sortHeader << directory;

    SWCharString pageText;
    // The single-page template is used only when everything fits on one page and no name bound was
    // posted. For example, 7 categories at 10 per page on a first visit produce a single page.
    if (total <= perPage && pageName.empty() && indexName.empty()) {
        SResString page = LoadHTMLTemplate(kTplSinglePage);
        page << directory << Decimal(count) << frameURL << linkBase << commandURL << sortHeader.ToString() << rows
             << mayChange;
        pageText = page.ToString();
    } else {
        LONG window = 0;
        // A window that is absent or not numeric is window 0.
        if (!indexPage.empty() && !ReadDecimal(indexPage, window)) window = 0;
        // The window of the index from its bound, by ID as the page; a bound gone meanwhile: the
        // window from the list's beginning.
        bool backwards = false;
        CComPtr<ISInfoObjects> index;
        // This loop mirrors the page loop but uses only indexRow, so it runs at most two queries.
        for (;;) {
            SWCharString indexCondition, indexOrderText;
            backwards = IndexBySeek(indexCondition, indexOrderText, descending, prevOrNext, indexRow);
            const SWCharString indexQuery = SWCharString(u"SELECT TOP ") + Decimal(kIndexWindowPages * perPage) +
                                            u" QO_ID, QO_NAME " + where + indexCondition +
                                            BuildOrderBy3(sortField, nameField, idField, indexOrderText);
            index.Release();
            hr = infoStore->Query(CComBSTR(indexQuery.c_str()), &index);
            if (SUCCEEDED(hr) && !index) hr = E_POINTER;
            bool there = true;
            if (SUCCEEDED(hr) && indexRow)
                hr = BoundaryObjectThere(infoStore, SWCharString(kSeekTables), indexRow, there);
            if (FAILED(hr)) {
                ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
                return SUCCEEDED(WriteErrorMessagePage(writer, message));
            }
            if (there) break;
            indexRow = 0;
        }
        LONG indexCount = 0, indexTotal = 0;
        if (FAILED(index->get_Count(&indexCount))) indexCount = 0;
        if (FAILED(index->get_ResultCount(&indexTotal))) indexTotal = 0;
        QOArray<SWCharString> names, ids, sorts;
        SWCharString indexText, previousLink, nextLink;
        // When BuildPageIndex fails, the index text and both links stay empty, and the paged
        // template still goes out.
        if (BuildPageIndex(session, errorSink, index, backwards, names, CComBSTR(nameField.c_str()), ids,
                           CComBSTR(idField.c_str()))) {
            SWCharString selected;
            // The selected index entry is the ID of the first row in list order. That is position
            // 1, or the last position when the answer was turned.
            if (count > 0) {
                CComPtr<ISInfoObject> first;
                LONG firstId = 0;
                if (SUCCEEDED(categories->get_Item(CComVariant(LONG(step > 0 ? 1 : count)), &first)) && first &&
                    SUCCEEDED(first->get_ID(&firstId)))
                    selected = Decimal(firstId);
            }
            // The window number is converted to the index of its first page. For example, window 2
            // starts at page 30.
            BuildNamePageIndex(session, selected, names, ids, int(window) * kIndexWindowPages, indexText, sorts);
            const long matched = indexTotal, delivered = indexCount;
            BuildPrevNextLinks(names, ids, prevOrNext, matched, delivered, previousLink, nextLink, sorts);
        }
        LONG all = 0;
        // A posted total skips the count query. When the aggregate count fails, the total falls
        // back to the page query's ResultCount.
        if (totalObjs.empty() || !ReadDecimal(totalObjs, all)) {
            SWCharString countMessage;
            if (!GetAggregateCount(where, infoStore, errorSink, all, countMessage)) all = total;
        }
        SResString page = LoadHTMLTemplate(kTplPagedPage);
        // The posted values are HTML-encoded before being echoed.
        page << directory << Decimal(count) << frameURL << linkBase << commandURL << sortHeader.ToString() << rows
             << previousLink << indexText << nextLink << Decimal(all) << Html(pageName) << Html(pageId)
             << Html(pageSortField) << Html(indexName) << Html(indexId) << Html(indexSortField) << Html(prevOrNext)
             << Decimal(window) << mayChange;
        pageText = page.ToString();
    }
    return WritePage(writer, errorSink, pageText, __LINE__, kHandler);
}

// Adds the object to the listed categories and commits the change in one Commit. Unreadable input
// gives E_INVALIDARG, an empty list gives S_FALSE, and no object gives E_POINTER.
HRESULT CObjectAdminPage::AddObjectToCategories(const SWCharString& categoryIds) {
    std::vector<LONG> ids;
    if (ReadPostedIds(categoryIds, PostedIdFields::AddToCategories, ids) != PostedIds::Read) return E_INVALIDARG;
    if (ids.empty()) return S_FALSE;
    if (!m_pInfoObj) return E_POINTER;

    LONG objectId = 0;
    CComPtr<ISInfoObjects> parent;
    CComPtr<ISInfoStore> infoStore;
    HRESULT hr = m_pInfoObj->get_ID(&objectId);
    if (SUCCEEDED(hr)) hr = m_pInfoObj->get_ParentInfoObjects(&parent);
    if (SUCCEEDED(hr) && !parent) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = parent->get_InfoStore(&infoStore);
    if (SUCCEEDED(hr) && !infoStore) hr = E_POINTER;
    parent.Release();
    if (FAILED(hr)) return hr;
    // An ID that names nothing the user sees is simply not in the answer; one that names an
    // object of another kind is refused before anything changes.
    std::unordered_set<LONG> categories;
    if (FAILED(hr = VisibleReferences(infoStore, ids, ReferenceKind::Category, categories))) return hr;
    std::vector<LONG> others;
    for (LONG id : ids)
        if (!categories.count(id)) others.push_back(id);
    if (!others.empty()) {
        std::unordered_set<LONG> found;
        if (FAILED(hr = VisibleReferences(infoStore, others, ReferenceKind::InfoObject, found))) return hr;
        // Example: for IDs 5, 9 and 12, where 5 is a category, 9 names nothing visible and 12 is a
        // visible report, the whole call is refused. Without 12, only 5 gets the document.
        if (!found.empty()) return E_INVALIDARG;
        // IDs that name nothing visible are dropped without error.
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](LONG id) { return !categories.count(id); }), ids.end());
    }
    CComPtr<ISInfoObjects> toCommit;
    if (FAILED(hr = ChangeCategoryDocuments(infoStore, ids, objectId, true, toCommit))) return hr;
    // When nothing was gathered, the call reports S_OK without committing, even when
    // ChangeCategoryDocuments returned S_FALSE.
    return toCommit ? infoStore->Commit(toCommit) : S_OK;
}

// Adds objectId to, or removes it from, each listed category's documents. It gathers all answers
// into toCommit for the caller to commit. On any failure it returns before toCommit can be
// committed by this function.
HRESULT CObjectAdminPage::ChangeCategoryDocuments(ISInfoStore* infoStore, const std::vector<LONG>& ids, LONG objectId,
                                                  bool add, CComPtr<ISInfoObjects>& toCommit) {
    // IDs come in already parsed as LONG, so the IN list holds only decimals.
    if (ids.empty()) return S_FALSE;
    if (!infoStore) return E_POINTER;
    SWCharString base(u"select QO_DOCUMENTS, QO_KIND from VY_INFOOBJECTS where QO_ID IN (");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) base += u",";
        base += Decimal(ids[i]);
    }
    base += u")";

    HRESULT hr = S_OK;
    SWCharString query = base;
    // When the store returns fewer rows than match, the next query asks for IDs above the last
    // row's ID. Each pass works only on the rows it was given.
    for (;;) {
        CComPtr<ISInfoObjects> answer;
        hr = infoStore->Query(CComBSTR(query.c_str()), &answer);
        if (SUCCEEDED(hr) && !answer) hr = E_POINTER;
        if (FAILED(hr)) return hr;
        LONG count = 0, total = 0;
        if (FAILED(answer->get_Count(&count))) count = 0;
        if (FAILED(answer->get_ResultCount(&total))) total = 0;
        CComPtr<ISInfoObject> last;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> category;
            if (FAILED(hr = answer->get_Item(CComVariant(i), &category))) return hr;
            if (!category) return E_POINTER;
            CComBSTR kind;
            if (FAILED(category->get_Kind(&kind))) kind.Empty();
            CComPtr<ISCategoryDocuments> documents;
            // Only kind "Category" uses the corporate interface. Any other kind is treated as a
            // personal category.
            if (BstrText(kind) == SWCharString(u"Category")) {
                CComPtr<ISCategory> corporate;
                hr = category->QueryInterface(UUIDOF(ISCategory), reinterpret_cast<void**>(&corporate));
                if (SUCCEEDED(hr) && !corporate) hr = E_NOINTERFACE;
                if (SUCCEEDED(hr)) hr = corporate->get_Documents(&documents);
            } else {
                CComPtr<ISPersonalCategory> own;
                hr = category->QueryInterface(UUIDOF(ISPersonalCategory), reinterpret_cast<void**>(&own));
                if (SUCCEEDED(hr) && !own) hr = E_NOINTERFACE;
                if (SUCCEEDED(hr)) hr = own->get_Documents(&documents);
            }
            if (SUCCEEDED(hr) && !documents) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = add ? documents->Add(objectId) : TakeOutDocument(documents, objectId);
            if (FAILED(hr)) return hr;  // nothing is committed
            if (i == count) last = category;
        }
        // The first answer becomes the collection to commit, and later non-empty answers are
        // merged into it so one Commit covers all.
        if (!toCommit) {
            toCommit = answer;
        } else if (count > 0 && FAILED(hr = toCommit->Merge(answer))) {
            return hr;
        }
        // The count != 0 check stops the loop when an answer is empty even though the total says
        // more rows remain.
        if (total > count && count != 0 && last) {
            LONG lastId = 0;
            if (FAILED(hr = last->get_ID(&lastId))) return hr;
            query = base + u" AND QO_ID > " + Decimal(lastId);
            continue;
        }
        break;
    }
    return S_OK;
}
