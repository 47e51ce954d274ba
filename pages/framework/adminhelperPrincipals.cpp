// Users and user groups as rows of a selection list: a page of users (and groups) by name with
// keyset paging, the complete group list split into selected and available rows, the division of
// an id list into group ids and user ids, and the link item of a folder that may be empty.
//
// An id list reaches a query only as the decimal numbers read from it; a list without any gives
// no IN condition (and in include mode no rows and no query at all).
#include "adminhelperPrincipals.h"

#include <vector>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "adminhelperCollection.h"
#include "morlib/morlib.h"
#include "morlib/querystring.h"
#include "morlib/sresstring.h"
#include "morlib/sstrtok.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

constexpr int kTplOptionRow = 11228;
constexpr int kTplFolderLink = 13031;
constexpr int kMsgGroupSuffix = 47386;
// Rows per query, written into SELECT TOP. A page that comes back with fewer rows than this is
// taken as the last one in its direction.
constexpr long kBatchSize = 1000;
// The parent ID whose children BuildFolderLinkHTML counts when asked to check.
constexpr LONG kCheckedFolder = 50;

// The decimal ids of a ","-separated list (blanks around each allowed), others dropped.
std::vector<long> DecimalIds(const SWCharString& list) {
    // Splits the text at each comma, trims spaces and tabs, and parses each piece in base 10 with
    // FromString. Empty pieces and pieces FromString rejects are skipped; e.g. " 12 ,,\t7" gives
    // {12, 7}, and an empty list gives an empty vector.
    std::vector<long> ids;
    const std::u16string& text = list.str();
    size_t begin = 0;
    // The <= lets the piece after the last comma (or the whole text when there is none) be read.
    // After it, begin = end + 1 passes size and ends the loop.
    while (begin <= text.size()) {
        size_t end = text.find(u',', begin);
        if (end == std::u16string::npos) end = text.size();
        size_t a = begin, b = end;
        while (a < b && (text[a] == u' ' || text[a] == u'\t')) ++a;
        while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t')) --b;
        long id = 0;
        if (a < b && MorLib400::SWCharStringConv::FromString(SWCharString(text.substr(a, b - a)), id, 10))
            ids.push_back(id);
        begin = end + 1;
    }
    return ids;
}

// Joins parsed numbers back with commas, so only numbers that Decimal writes reach an IN list;
// e.g. {12, 7} gives "12,7".
SWCharString IdListText(const std::vector<long>& ids) {
    SWCharString text;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) text += u',';
        text += Decimal(ids[i]);
    }
    return text;
}

// A posted bound: the ID of the row a page goes on from (a whole number from 1); 0 for none.
LONG BoundId(const SWCharString& text) {
    long id = 0;
    // Empty text, unparsable text, anything below 1 and anything above the largest LONG all mean
    // no bound. For example "-3" and "0" give 0, while "17" gives 17.
    if (text.empty() || !MorLib400::SWCharStringConv::FromString(text, id, 10) || id < 1 || id > 0x7FFFFFFF) return 0;
    return LONG(id);
}

// Fills the option template with the ID, the HTML-escaped name and an empty third value.
SWCharString OptionRow(LONG id, const SWCharString& displayName) {
    SResString row = LoadHTMLTemplate(kTplOptionRow);
    row << Decimal(id) << Html(displayName) << SWCharString();
    return row.ToString();
}

// Used only on rows whose query selected QO_KIND. The result is compared with the literal
// "UserGroup".
SWCharString KindOf(ISInfoObject* object) {
    CComBSTR kind;
    if (FAILED(object->get_Kind(&kind))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Kind(&kind))");
    return SWCharString(kind.str());
}

}  // namespace

bool BuildUserOptions(ISInfoStore* infoStore, const SWCharString& idList, const SWCharString& startName,
                      const SWCharString& /*startKind*/, const SWCharString& endName, const SWCharString& /*endKind*/,
                      const SWCharString& nameFilter, bool exclude, SWCharString& options, SWCharString& previousName,
                      SWCharString& previousKind, SWCharString& nextName, SWCharString& nextKind,
                      IErrorSink* errorSink, HRESULT& hr, SWCharString& message, bool includeGroups) {
    // An id list without one valid number is known before any query. In include mode the next line
    // returns true with options untouched and no query. In exclude mode there is just no NOT IN
    // condition, so every matching principal is listed.
    const std::vector<long> ids = DecimalIds(idList);
    if (!exclude && ids.empty()) return true;

    // The bounds name their rows by ID: the store compares the kind and the name it holds for
    // them, so no name enters the query's text. A bound that names no principal, or one gone
    // meanwhile, shows the first page.
    LONG startId = BoundId(startName), endId = BoundId(endName);
    const SWCharString tables(u"VY_SYSTEMOBJECTS");
    CComPtr<ISInfoObjects> rows;
    bool forward = false, backward = false;
    // At most two passes. If the bound row is gone, both bounds are cleared. The next pass, having
    // no bound, skips BoundaryObjectThere and keeps there true, so it always breaks.
    for (;;) {
        // When both bounds are posted the start bound wins; backward paging is chosen only when
        // there is no start bound.
        forward = startId != 0;
        backward = !forward && endId != 0;
        const LONG bound = forward ? startId : endId;
        SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(kBatchSize) + SWCharString(u" QO_ID, QO_NAME");
        if (includeGroups) query += SWCharString(u", QO_KIND");
        query += SWCharString(u" FROM VY_SYSTEMOBJECTS WHERE ");
        // Only rows of kind User, or of kinds User and UserGroup, are ever listed.
        query += SWCharString(includeGroups ? u"(QO_KIND = 'User' OR QO_KIND = 'UserGroup')" : u"QO_KIND = 'User'");
        if (!ids.empty())
            query +=
                SWCharString(exclude ? u" AND QO_ID NOT IN (" : u" AND QO_ID IN (") + IdListText(ids) + SWCharString(u")");
        // The filter goes through WrapWildCardCharsFromString and ValidateAStringValue before it
        // is quoted. The surrounding % signs let it match anywhere in the name.
        if (!nameFilter.empty()) {
            SWCharString filter = nameFilter;
            MorLib400::SQueryString::WrapWildCardCharsFromString(filter);
            if (!MorLib400::SInfoQueryString::ValidateAStringValue(filter))
                PageAssert(__LINE__, "SInfoQueryString::ValidateAStringValue(filter)");
            query += SWCharString(u" AND QO_NAME LIKE '%") + filter + SWCharString(u"%'");
        }
        if (forward || backward) {
            // Groups first (kind descending), then by name and ID.
            const SWCharString byName = SeekFromObject(tables, SWCharString(WP_QO_NAME_T), bound, forward);
            // With groups, a row is past the bound if its kind comes later in the page order, or
            // if it has the same kind and the SeekFromObject name condition holds. The bound's
            // kind is fetched by subquery from its ID.
            if (includeGroups) {
                const SWCharString kind =
                    SWCharString(u"(SELECT QO_KIND FROM VY_SYSTEMOBJECTS WHERE QO_ID = ") + Decimal(bound) + u")";
                query += SWCharString(forward ? u" AND (QO_KIND < " : u" AND (QO_KIND > ") + kind +
                         SWCharString(u" OR (QO_KIND = ") + kind + byName + SWCharString(u"))");
            } else {
                query += byName;
            }
        }
        // QO_KIND DESC puts "UserGroup" before "User", since "User" is a prefix of it and sorts
        // lower. Backward paging reverses the whole order so TOP takes the rows just before the
        // bound.
        if (includeGroups)
            query += SWCharString(backward ? u" ORDER BY QO_KIND, QO_NAME DESC, QO_ID DESC"
                                           : u" ORDER BY QO_KIND DESC, QO_NAME, QO_ID");
        else
            query += SeekOrder(SWCharString(WP_QO_NAME_T), backward);

        // Released first because the retry passes &rows again, and CComPtr's address-of operator
        // expects an empty pointer.
        rows.Release();
        hr = infoStore ? infoStore->Query(CComBSTR(query.str()), &rows) : E_POINTER;
        // A success without a collection becomes E_FAIL, so rows can be dereferenced below.
        if (SUCCEEDED(hr) && !rows) hr = E_FAIL;
        bool there = true;
        // Checked after the query so that a bound deleted meanwhile is noticed. With no bound,
        // there stays true.
        if (SUCCEEDED(hr) && (forward || backward)) hr = BoundaryObjectThere(infoStore, tables, bound, there);
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, "BuildUserOptions", message);
            return false;
        }
        if (there) break;
        startId = endId = 0;
    }

    LONG count = 0, resultCount = 0;
    if (FAILED(rows->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_Count(&count))");
    if (FAILED(rows->get_ResultCount(&resultCount))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_ResultCount(&rcount))");
    // The page is complete when it holds every matching row or fewer than a batch. For example,
    // 1000 of 1500 rows is incomplete, while 400 of 400 is complete.
    const bool complete = count == resultCount || count < kBatchSize;
    bool hasPrevious, hasNext;
    // Forward after a bound: rows exist before it, and more after only if incomplete. Backward is
    // the mirror. No bound means the first page, with a next page only if incomplete.
    if (forward) hasPrevious = true, hasNext = !complete;
    else if (backward) hasPrevious = !complete, hasNext = true;
    else hasPrevious = false, hasNext = !complete;

    // The bounds describe this page alone.
    previousName = previousKind = nextName = nextKind = SWCharString();
    // Group rows show their name followed by this loaded text in parentheses.
    const SWCharString groupSuffix = SWCharString(u" (") + MorLib400::SResManager::LoadStringW(kMsgGroupSuffix) +
                                     SWCharString(u")");
    SWCharString page;
    for (LONG k = 0; k < count; ++k) {
        CComPtr<ISInfoObject> row;
        // Items are 1-based. A row that cannot be read is skipped and sets no bound.
        if (FAILED(rows->get_Item(CComVariant(LONG(k + 1)), &row)) || !row) {
            PageAssert(__LINE__, "SUCCEEDED(pColl->get_Item(index, &pObj))");
            continue;
        }
        LONG id = 0;
        CComBSTR title;
        if (FAILED(row->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&id))");
        if (FAILED(row->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Title(&name))");
        const SWCharString name(title.str());
        // Without groups the query selects no QO_KIND, so the kind is taken as User rather than
        // read.
        const SWCharString kind = includeGroups ? KindOf(row) : SWCharString(u"User");
        // In query order: the row nearest the bound paged from comes first. A bound is the row's ID.
        const SWCharString bound = Decimal(id);
        // Fetched rows run away from the bound. On a forward or first page, the first fetched row
        // is the top of the page and becomes the previous bound. Backward, it is the bottom of the
        // page and becomes the next bound; e.g. backward from a row, fetching Mo, Mi, Ma shows Ma,
        // Mi, Mo with Mo as next.
        if (k == 0) {
            if (backward) nextName = bound, nextKind = kind;
            else if (hasPrevious) previousName = bound, previousKind = kind;
        }
        // With a single row, both branches run on the same row, so one ID can be both bounds.
        if (k == count - 1) {
            if (backward) {
                if (hasPrevious) previousName = bound, previousKind = kind;
            } else if (hasNext) {
                nextName = bound, nextKind = kind;
            }
        }
        const SWCharString html = OptionRow(id, kind == SWCharString(u"UserGroup") ? name + groupSuffix : name);
        // Backward rows are prepended, which restores ascending display order.
        page = backward ? html + page : page + html;
    }
    // Appended, not assigned, so options keeps what the caller put there before.
    options += page;
    return true;
}

bool BuildUserOnlyOptions(ISInfoStore* infoStore, const SWCharString& idList, const SWCharString& startName,
                          const SWCharString& endName, const SWCharString& nameFilter, bool exclude,
                          SWCharString& options, SWCharString& previousName, SWCharString& nextName,
                          IErrorSink* errorSink, HRESULT& hr, SWCharString& message) {
    // These kinds only fill parameters that BuildUserOptions ignores. The kinds it writes back are
    // discarded.
    const SWCharString user(u"User");
    SWCharString previousKind, nextKind;
    return BuildUserOptions(infoStore, idList, startName, user, endName, user, nameFilter, exclude, options,
                            previousName, previousKind, nextName, nextKind, errorSink, hr, message, false);
}

bool BuildUserGroupOptions(ISInfoStore* infoStore, const MorLib400::QOSet<LONG>& selected, SWCharString& available,
                           SWCharString& selectedRows, IErrorSink* errorSink, HRESULT& hr, SWCharString& message) {
    CComPtr<ISInfoObjects> groups;
    // Every object with the group prog ID, ordered by name. On failure, false is returned with hr
    // and message as GetCompleteCollection leaves them.
    hr = GetCompleteCollection(errorSink, infoStore,
                               CompleteQuery{SWCharString(u"QO_ID, QO_NAME"), SWCharString(u"VY_SYSTEMOBJECTS"),
                                             SWCharString(u"QO_PROGID = 'KorvaneEnterprise.UserGroup'"),
                                             SWCharString(WP_QO_NAME_T)},
                               groups, message);
    if (FAILED(hr)) return false;
    if (FAILED(groups->Reset())) PageAssert(__LINE__, "SUCCEEDED(pColl->Reset())");
    for (;;) {
        CComPtr<ISInfoObject> group;
        ULONG fetched = 0;
        // Next returns S_FALSE, which is not a failure, at the end. So anything but S_OK, or a
        // null item, ends the walk.
        if (groups->Next(1, &group, &fetched) != S_OK || !group) break;
        CComBSTR title;
        LONG id = 0;
        if (FAILED(group->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Title(&name))");
        if (FAILED(group->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&id))");
        const SWCharString row = OptionRow(id, SWCharString(title.str()));
        // Each group goes to exactly one of the two outputs, and both are appended to, never
        // cleared.
        if (selected.Contains(id)) selectedRows += row;
        else available += row;
    }
    return true;
}

HRESULT SplitPrincipalIDs(ISInfoStore* infoStore, const SWCharString& idList, SWCharString& groupIds,
                          SWCharString& userIds, IErrorSink* errorSink, SWCharString& message) {
    const std::vector<long> ids = DecimalIds(idList);
    // With no valid number there is no query, and both outputs are left untouched.
    if (ids.empty()) return S_OK;
    CComPtr<ISInfoObjects> principals;
    // Only IDs the store finds are split. An ID with no object lands in neither list.
    HRESULT hr = GetCompleteCollection(errorSink, infoStore,
                                       CompleteQuery{SWCharString(u"QO_ID, QO_KIND"), SWCharString(u"VY_SYSTEMOBJECTS"),
                                                     SWCharString(u"QO_ID IN (") + IdListText(ids) + u")",
                                                     SWCharString(WP_QO_NAME_T)},
                                       principals, message);
    if (FAILED(hr)) return hr;
    if (FAILED(principals->Reset())) PageAssert(__LINE__, "SUCCEEDED(pColl->Reset())");
    for (;;) {
        CComPtr<ISInfoObject> principal;
        ULONG fetched = 0;
        if (principals->Next(1, &principal, &fetched) != S_OK || !principal) break;
        LONG id = 0;
        const SWCharString kind = KindOf(principal);
        if (FAILED(principal->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&id))");
        // Anything not UserGroup, including kinds other than User, counts as a user ID. For
        // example, "3,9" with 3 a group gives groupIds "3" and userIds "9".
        SWCharString& list = kind == SWCharString(u"UserGroup") ? groupIds : userIds;
        // A comma is added only after existing content, so the outputs extend across calls.
        if (!list.empty()) list += u',';
        list += Decimal(id);
    }
    return S_OK;
}

SWCharString BuildFolderLinkHTML(ISEnterpriseSession* session, const SWCharString& label, const SWCharString& style,
                                 const SWCharString& linkURL, bool check) {
    SWCharString shownStyle = style;
    SWCharString link;
    // The URL is HTML-escaped into an href attribute. With no URL there is no link even when the
    // check passes.
    if (!linkURL.empty())
        link = SWCharString(u"href=\"") + Html(linkURL) + SWCharString(u"\"");
    // Only with check is the store asked; otherwise the style and link are used as given.
    if (check) {
        LONG children = 0;
        CComPtr<IUnknown> service;
        CComQIPtr<ISInfoStore> store;
        // Without a session or a service, store stays null and the query is skipped.
        if (session && SUCCEEDED(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore),
                                                       &service)))
            store = service;
        else
            PageAssert(__LINE__, "SUCCEEDED(pSession->get_Service(...))");
        CComPtr<ISInfoObjects> found;
        if (store &&
            SUCCEEDED(store->Query(CComBSTR((SWCharString(u"SELECT TOP 1 QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID=") +
                                             Decimal(kCheckedFolder))
                                                .str()),
                                   &found)) &&
            found) {
            if (FAILED(found->get_ResultCount(&children))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_ResultCount(&n))");
        } else {
            PageAssert(__LINE__, "SUCCEEDED(pStore->Query(...))");
        }
        // Zero children, or any failed step above that leaves children at 0, shows the item
        // disabled: style "d" and no href.
        if (children <= 0) {
            shownStyle = SWCharString(u"d");
            link = SWCharString();
        }
    }
    SResString html = LoadHTMLTemplate(kTplFolderLink);
    html << Html(label) << shownStyle << link;
    return html.ToString();
}
