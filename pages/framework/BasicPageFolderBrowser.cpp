// The destination folder browser of a copy or a move: the path from the top of the folder tree
// to the current folder, the link one level up, and the current folder's sub-folders by name, a
// thousand at a time, each with whether the user may add objects to it.
#include <algorithm>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPagePageIndex.h"
#include "BasicPageRequest.h"
#include "adminhelper.h"
#include "adminhelperCollection.h"
#include "adminhelperPosted.h"
#include "adminhelperText.h"
#include "morlib/comerror.h"
#include "morlib/querystring.h"
#include "objectrights.h"
#include "pageassert.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

// The method name attached to every error report in this file.
constexpr char kMethod[] = "CBasicPage::DisplayHTMLDestination";

// A string resource ID, reported whenever an interface or property bag this page needs cannot be
// obtained.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgTopOfTree = 47400;
constexpr int kTplPathEntry = 10020;
constexpr int kTplUpLink = 11046;
constexpr int kTplFolderRow = 11048;

// Any folder text that is not a number maps to this ID. The favourites root ID is checked for
// existence before it is used.
constexpr LONG kTopFolderId = 0;
constexpr LONG kFavoritesRootId = 18;
// The object whose rights stand for those of the top of the tree.
constexpr LONG kTopRightsObjectId = 23;
// The most sub-folders one query returns, applied through "SELECT TOP".
constexpr LONG kBatchSize = 1000;

// Flags of the caller.
constexpr LONG kFlagLeaveOutExcluded = 1;
// With this flag set, packages appear among the sub-folders and are accepted as the current
// folder. Without it, a package is replaced by its parent.
constexpr LONG kFlagPackagesAreDestinations = 8;

constexpr char16_t kFolderKind[] = u"KorvaneEnterprise.Folder";
constexpr char16_t kFavoritesFolderKind[] = u"KorvaneEnterprise.FavoritesFolder";
constexpr char16_t kObjectPackageKind[] = u"KorvaneEnterprise.ObjectPackage";

// Package names are shown in square brackets: "Reports" becomes "[Reports]".
SWCharString Bracketed(const SWCharString& name) { return SWCharString(u"[") + name + SWCharString(u"]"); }

// A property of an object as text (numbers in decimal); false when it cannot be read so.
bool ReadText(ISInfoObject* object, const OLECHAR* name, SWCharString& text) {
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(name), &value))) return false;
    // Non-string values are converted, so an I4 of 42 reads as "42".
    if (value.vt != VT_BSTR && FAILED(value.ChangeType(VT_BSTR))) return false;
    text = BstrText(value.bstrVal);
    return true;
}

// Whether the user holds the add right on the object; false when it cannot be told.
bool MayAdd(IErrorSink* errorSink, ISEnterpriseSession* session, LONG objectId, const SWCharString& progId) {
    // A null session, or a failed security check, counts as no add right. The check's message is
    // discarded.
    if (!session) return false;
    bool allowed = false;
    SWCharString message;
    CComBSTR kind(progId.str());
    if (FAILED(CBasicPage::CheckSecurity(errorSink, session, kRightAddObjects, objectId, kind, allowed, message)))
        return false;
    return allowed;
}

// One path entry: level, folder ID, JavaScript-encoded name, package flag, 0.
SWCharString PathEntry(LONG level, LONG folderId, const SWCharString& name, bool package) {
    SResString entry = LoadHTMLTemplate(kTplPathEntry);
    // The fifth value written is always 0.
    entry << long(level) << long(folderId) << JavaScriptEncodeForScript(name) << (package ? 1L : 0L) << 0L;
    return entry.ToString();
}

// The number is the row's index on the page, starting at 0 or 1 depending on whether the
// favourites row comes first.
SWCharString FolderRow(LONG number, LONG folderId, const SWCharString& name, bool package, bool addRight) {
    SResString row = LoadHTMLTemplate(kTplFolderRow);
    row << long(number) << long(folderId) << JavaScriptEncodeForScript(name) << (package ? 1L : 0L)
        << (addRight ? 1L : 0L);
    return row.ToString();
}

bool ContainsIgnoringCase(const SWCharString& text, const SWCharString& part) {
    // An empty filter matches everything, so with no filter the favourites row is always eligible.
    // Both texts are case-folded one character at a time, so "My Favorites" contains "fav".
    if (part.empty()) return true;
    std::u16string folded = text.str(), wanted = part.str();
    for (char16_t& c : folded) c = MorLib400::FoldCase(c);
    for (char16_t& c : wanted) c = MorLib400::FoldCase(c);
    return folded.find(wanted) != std::u16string::npos;
}

// The one object that the query of a folder answers. Failures are reported and shown; E_FAIL.
HRESULT ReadFolder(ISInfoStore* infoStore, LONG folderId, IErrorSink* errorSink, IResponseWriter* writer,
                   int queryLine, CComPtr<ISInfoObject>& folder) {
    const SWCharString query =
        SWCharString(u"Select QO_NAME, QO_PATH, QO_PROGID, QO_PARENTID from VY_INFOOBJECTS where QO_ID = ") +
        Decimal(folderId);
    auto fail = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportHResultError(errorSink, hr, line, kMethod, message);
        WriteErrorMessagePage(writer, message);
        return E_FAIL;
    };
    CComPtr<ISInfoObjects> collection;
    HRESULT hr = infoStore->Query(CComBSTR(query.str()), &collection);
    // A query that succeeds but returns no collection is reported as E_FAIL.
    if (FAILED(hr) || !collection) return fail(FAILED(hr) ? hr : E_FAIL, queryLine);
    LONG count = 0;
    if (FAILED(collection->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED( pInfoColl->get_Count(&count) )");
    if (count != 1) PageAssert(__LINE__, "count == 1");
    ULONG fetched = 0;
    // Releasing first lets the caller pass in a pointer that already holds an object, as the
    // package-to-parent swap below does.
    folder.Release();
    hr = collection->Next(1, &folder, &fetched);
    if (FAILED(hr) || !folder) return fail(FAILED(hr) ? hr : E_FAIL, __LINE__);
    return S_OK;
}

}  // namespace

// Fills pageTemplate in this order: current level, next level, path, up link, rows, row count,
// encoded filter, navigation, closing text. At the top of the tree the levels are 0 and 1, and the
// up link is empty. Every failure return after the writer is obtained first writes an error page,
// except for a favourites lookup failure.
HRESULT CBasicPage::DisplayHTMLDestination(IRequest* request, IErrorSink* errorSink, BSTR folderIdText,
                                           ISInfoStore* infoStore, const SWCharString& folderLinkBase,
                                           const SWCharString& pageDirectory, const SWCharString& closingText,
                                           LONG flags, const MorLib400::QOSet<LONG>& excludedIds,
                                           const SWCharString& filter, bool previous, bool next,
                                           const SWCharString& previousEnd, const SWCharString& nextStart,
                                           SResString& pageTemplate, bool* addRight) {
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    HRESULT hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    // Without a writer no page can be written, so the failure is only reported.
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return hr;
    }
    if (!infoStore) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        WriteGeneralErrorPage(writer);
        return E_POINTER;
    }
    auto repositoryFailure = [&](HRESULT failure, int line) {
        SWCharString message;
        ReportHResultError(errorSink, failure, line, kMethod, message);
        WriteErrorMessagePage(writer, message);
        return E_FAIL;
    };

    // A text that is no number is the top of the tree.
    LONG folderId = kTopFolderId;
    // A parse failure leaves the top of the tree: "abc" gives folder 0.
    if (!ReadPostedLong(BstrText(folderIdText), FieldRanges::Long, folderId)) folderId = kTopFolderId;
    // The favourites root is shown only if the store answers for it. A failed count, or a count of
    // zero, falls back to the top.
    if (folderId == kFavoritesRootId) {
        CComPtr<ISInfoObjects> root;
        hr = infoStore->Query(
            CComBSTR((SWCharString(u"Select QO_ID from VY_INFOOBJECTS where QO_ID = ") + Decimal(folderId)).str()),
            &root);
        if (FAILED(hr) || !root) return repositoryFailure(FAILED(hr) ? hr : E_FAIL, __LINE__);
        LONG count = 0;
        if (FAILED(root->get_Count(&count)) || count == 0) folderId = kTopFolderId;
    }

    CComPtr<IUrlData> urlData;
    hr = request->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&urlData));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return hr;
    }
    // Present counts; the value is not used. Each present one is carried on in every link.
    SWCharString carried;
    // If both keys are present, carried is "&canCopy&canMove".
    for (const char16_t* name : {u"canCopy", u"canMove"}) {
        if (HasUrlKey(urlData, name)) {
            carried += u'&';
            carried += name;
        }
    }

    CComPtr<ISEnterpriseSession> session;
    // Without a session, MayAdd reports no add right for every folder.
    if (FAILED(infoStore->get_EnterpriseSession(&session))) session.Release();

    const SWCharString topName = MorLib400::SResManager::LoadStringW(kMsgTopOfTree);
    SWCharString path = PathEntry(0, kTopFolderId, topName, false);
    bool isPackage = false;
    if (folderId == kTopFolderId) {
        pageTemplate << 0L << 1L << path << SWCharString();
        if (addRight) *addRight = MayAdd(errorSink, session, kTopRightsObjectId, SWCharString(kFolderKind));
    } else {
        CComPtr<ISInfoObject> folder;
        if (FAILED(ReadFolder(infoStore, folderId, errorSink, writer, __LINE__, folder))) return E_FAIL;
        SWCharString progId;
        if (!ReadText(folder, WP_QO_PROGID_W, progId)) PageAssert(__LINE__, "VV_VT(valueVar) == VT_BSTR");
        // If a package is not a valid destination, its parent replaces it. folderId changes too,
        // so the links and the sub-folder query use the parent.
        if (progId == SWCharString(kObjectPackageKind) && !(flags & kFlagPackagesAreDestinations)) {
            // A package that cannot take the objects: its folder is shown instead.
            LONG parentId = 0;
            if (FAILED(folder->get_ParentID(&parentId)))
                PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_ParentID(&parentID))");
            if (FAILED(ReadFolder(infoStore, parentId, errorSink, writer, __LINE__, folder))) return E_FAIL;
            folderId = parentId;
            progId = SWCharString();
            if (!ReadText(folder, WP_QO_PROGID_W, progId)) PageAssert(__LINE__, "VV_VT(valueVar) == VT_BSTR");
        }
        // This is checked after the possible swap, so a package stays current only when the flag
        // allows it or the parent is itself a package.
        isPackage = progId == SWCharString(kObjectPackageKind);
        if (addRight) *addRight = MayAddObjects(folder);

        // The ancestors from the top-most one down to the direct parent.
        CComPtr<IPropBag> properties, pathBag;
        CComPtr<IPropBagProperty> pathProperty;
        if (FAILED(folder->get_Properties(&properties)) || !properties ||
            FAILED(properties->get_Item(CComVariant(WP_QO_PATH_W), &pathProperty)) || !pathProperty ||
            FAILED(pathProperty->get_NestedBag(&pathBag)) || !pathBag) {
            ReportErrorMessage(errorSink, __LINE__, kMethod,
                               MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
            WriteGeneralErrorPage(writer);
            return E_FAIL;
        }
        auto readPathValue = [&](const SWCharString& name, VARTYPE type, CComVariant& value) {
            CComPtr<IPropBagProperty> property;
            if (FAILED(pathBag->get_Item(CComVariant(name.c_str()), &property)) || !property) return false;
            if (FAILED(property->get_Value(&value))) return false;
            return value.vt == type || SUCCEEDED(value.ChangeType(type));
        };
        CComVariant levels;
        if (!readPathValue(SWCharString(WP_QO_NUM_FOLDERS_W), VT_I4, levels))
            PageAssert(__LINE__, "SUCCEEDED(pPathBag->get_Item(WP_QO_NUM_FOLDERS))");
        // An unreadable folder count gives 0, so no ancestors are listed.
        const LONG levelCount = levels.vt == VT_I4 ? levels.lVal : 0;
        // With three levels: k=3 becomes path level 1, k=2 level 2, k=1 level 3. The current
        // folder then takes level 4.
        for (LONG k = levelCount; k >= 1; --k) {
            CComVariant name, id;
            if (!readPathValue(SWCharString(u"QO_FOLDER_NAME") + Decimal(k), VT_BSTR, name))
                PageAssert(__LINE__, "SUCCEEDED(pPathBag->get_Item(QO_FOLDER_NAME))");
            if (!readPathValue(SWCharString(u"QO_FOLDER_ID") + Decimal(k), VT_I4, id))
                PageAssert(__LINE__, "SUCCEEDED(pPathBag->get_Item(QO_FOLDER_ID))");
            path += PathEntry(levelCount - k + 1, id.vt == VT_I4 ? id.lVal : 0,
                              name.vt == VT_BSTR ? BstrText(name.bstrVal) : SWCharString(), false);
        }
        CComBSTR title;
        if (FAILED(folder->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_Title(&title))");
        const LONG level = levelCount + 1;
        path += PathEntry(level, folderId, isPackage ? Bracketed(BstrText(title)) : BstrText(title), isPackage);
        // The page gets the current folder's level and the level one below it, for its
        // sub-folders.
        pageTemplate << long(level) << long(level + 1) << path;

        SWCharString parentId;
        if (!ReadText(folder, WP_QO_PARENTID_W, parentId)) PageAssert(__LINE__, "SUCCEEDED(GetPropValue(QO_PARENTID))");
        SResString upLink = LoadHTMLTemplate(kTplUpLink);
        // Parent "17" with carried "&canCopy" links to folderLinkBase + "17&canCopy".
        upLink << (folderLinkBase + parentId + carried) << pageDirectory;
        pageTemplate << upLink.ToString();
    }

    // The sub-folders, kept in delivery order until the display order is known.
    struct FolderRowData {
        LONG id;
        SWCharString title;
        bool package;
        bool addRight;
    };
    std::vector<FolderRowData> folders;
    bool firstPage = true, lastPage = true;
    // A package lists no sub-folders, and firstPage and lastPage both stay true.
    if (!isPackage) {
        // Next and Previous go on from the folder at the page's end, named by its ID: the store
        // compares the name it holds for it, so no name enters the query's text. A value that names
        // no folder, or a folder gone meanwhile, shows the first page.
        LONG boundary = 0;
        if (next || previous) {
            // Next reads next_start and Previous reads previous_end. A value that is not a number,
            // or is below 1, clears both directions, so the first page is shown.
            if (!ReadDecimal(next ? nextStart : previousEnd, boundary) || boundary < 1) boundary = 0;
            if (!boundary) next = previous = false;
        }
        const SWCharString tables(u"VY_INFOOBJECTS");
        CComPtr<ISInfoObjects> collection;
        // Runs at most twice. If the boundary folder no longer exists, the query is built again
        // without it.
        for (;;) {
            SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(kBatchSize) +
                                 SWCharString(u" QO_ID, QO_NAME, QO_PROGID from VY_INFOOBJECTS where (QO_PROGID='") +
                                 SWCharString(kFolderKind) + SWCharString(u"' OR QO_PROGID='") +
                                 SWCharString(kFavoritesFolderKind);
            if (flags & kFlagPackagesAreDestinations)
                query += SWCharString(u"' OR QO_PROGID='") + SWCharString(kObjectPackageKind);
            query += SWCharString(u"') AND QO_PARENTID = ") + Decimal(folderId);
            if (boundary) query += SeekFromObject(tables, SWCharString(WP_QO_NAME_W), boundary, next);
            if (!filter.empty()) {
                SWCharString value = filter;
                // The filter's wildcard characters are wrapped and the value is validated before
                // it is placed inside the LIKE pattern.
                MorLib400::SQueryString::WrapWildCardCharsFromString(value);
                MorLib400::SInfoQueryString::ValidateAStringValue(value);
                query += SWCharString(u" AND QO_NAME LIKE '%") + value + SWCharString(u"%'");
            }
            // Excluded IDs {5, 9} add " AND QO_ID NOT IN (5,9) ".
            if ((flags & kFlagLeaveOutExcluded) && excludedIds.GetCount() > 0) {
                SWCharString ids;
                for (auto it = excludedIds.GetIterator(); it.IsValid(); it.Next()) {
                    if (!ids.empty()) ids += u',';
                    ids += Decimal(it.Get());
                }
                query += SWCharString(u" AND QO_ID NOT IN (") + ids + SWCharString(u") ");
            }
            // A boundary query takes its order from SeekOrder, which runs descending for Previous.
            // Without a boundary the order is ascending by name.
            query += boundary ? SeekOrder(SWCharString(WP_QO_NAME_W), previous) : SWCharString(u" ORDER BY QO_NAME");

            collection.Release();
            hr = infoStore->Query(CComBSTR(query.str()), &collection);
            if (FAILED(hr) || !collection) return repositoryFailure(FAILED(hr) ? hr : E_FAIL, __LINE__);
            if (!boundary) break;
            bool there = false;
            if (FAILED(hr = BoundaryObjectThere(infoStore, tables, boundary, there))) return repositoryFailure(hr, __LINE__);
            if (there) break;
            boundary = 0;
            next = previous = false;
        }
        LONG count = 0, resultCount = 0;
        if (FAILED(collection->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pInfoColl->get_Count(&count))");
        if (FAILED(collection->get_ResultCount(&resultCount)))
            PageAssert(__LINE__, "SUCCEEDED(pInfoColl->get_ResultCount(&resultCount))");
        // The page is complete when the query returned every match. Next: not first, last only if
        // complete. Previous: first only if complete, never last. Neither: first, and last only if
        // complete.
        const bool complete = count == resultCount;
        firstPage = next ? false : previous ? complete : true;
        lastPage = previous ? false : complete;

        for (;;) {
            CComPtr<ISInfoObject> object;
            ULONG fetched = 0;
            hr = collection->Next(1, &object, &fetched);
            if (FAILED(hr)) return repositoryFailure(hr, __LINE__);
            // S_FALSE or a null object ends the fetch.
            if (hr != S_OK || !object) break;
            CComBSTR title;
            LONG id = 0;
            SWCharString progId;
            if (FAILED(object->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_Title(&title))");
            if (FAILED(object->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_ID(&id))");
            if (!ReadText(object, WP_QO_PROGID_W, progId)) PageAssert(__LINE__, "VV_VT(valueVar) == VT_BSTR");
            // One security check is made for each listed folder.
            folders.push_back({id, BstrText(title), progId == SWCharString(kObjectPackageKind),
                               MayAdd(errorSink, session, id, progId)});
        }
        // A previous page comes in descending order; it is shown ascending like every other.
        if (previous) std::reverse(folders.begin(), folders.end());
    }

    // The user's favourites folder heads the first page of the top, whichever way it was reached.
    SWCharString rows;
    LONG rowCount = 0;
    bool found = false;
    LONG favoritesId = 0;
    SWCharString favoritesName, favoritesDescription, favoritesIcon;
    hr = CheckAndGetFavouriteFolder(infoStore, request, found, favoritesId, favoritesName, favoritesDescription,
                                    favoritesIcon);
    // A failure returns hr unless favoritesId is -1. In that case the page goes on without the
    // favourites row.
    if (FAILED(hr) && favoritesId != -1) return hr;
    // The favourites row takes number 0, so the remaining rows are numbered from 1.
    if (folderId == kTopFolderId && firstPage && SUCCEEDED(hr) && found &&
        ContainsIgnoringCase(favoritesName, filter)) {
        rows += FolderRow(0, favoritesId, favoritesName, false,
                          MayAdd(errorSink, session, favoritesId, SWCharString(kFavoritesFolderKind)));
        rowCount = 1;
    }
    for (const FolderRowData& folder : folders) {
        rows += FolderRow(rowCount, folder.id, folder.package ? Bracketed(folder.title) : folder.title, folder.package,
                          folder.addRight);
        ++rowCount;
    }

    // Navigation: the first and the last folder shown, by their IDs, bound the pages around.
    const SWCharString firstId = folders.empty() ? SWCharString() : Decimal(folders.front().id);
    const SWCharString lastId = folders.empty() ? SWCharString() : Decimal(folders.back().id);
    const Codeset codeset = GetRequestCodeset(request);
    // The filter is URL-encoded in the request's codeset so that it carries over to the
    // neighbouring pages.
    const SWCharString linkBase = folderLinkBase + Decimal(folderId) + SWCharString(u"&filter=") +
                                  URLEncodeBytewise(filter, codeset, false) + carried;
    const SWCharString nextLink = linkBase + SWCharString(u"&next_start=") + lastId;
    const SWCharString previousLink = linkBase + SWCharString(u"&previous_end=") + firstId;
    SWCharString navigation;
    BuildPageNavigation(pageDirectory, firstPage, lastPage, nextLink, previousLink, navigation);

    pageTemplate << rows << long(rowCount) << Html(filter) << navigation << closingText;
    return S_OK;
}
