// The category browser of the new-object dialog: the categories picked so far, the current
// category with its folder path as a breadcrumb, and its sub-categories page by page in name
// order, narrowed by a name search. It reads the repository only; the page's scripts post the
// next request.
#include <set>
#include <vector>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPagePageIndex.h"
#include "BasicPagePaths.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "adminhelperCollection.h"
#include "adminhelperPosted.h"
#include "adminhelperProperties.h"
#include "adminhelperText.h"
#include "morlib/querystring.h"
#include "objectrights.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// These are the IDs of the two category roots. The first is the default current category, and both
// are the parent fallback below.
constexpr LONG kCorporateRoot = 45, kPersonalRoot = 47;
constexpr int kTplPage = 12126, kTplPickedRow = 12127, kTplParent = 12128, kTplCrumb = 12129, kTplSubRow = 12041;
// Method name given to every error report in this file.
constexpr char kMethod[] = "CObjectAdminPage::GetNewObjectCategoryProperties";

// A value that cannot become a string gives empty text.
SWCharString VariantText(const VARIANT& value) {
    CComVariant copy(value);
    if (FAILED(copy.ChangeType(VT_BSTR)) || copy.vt != VT_BSTR) return SWCharString();
    return BstrText(copy.bstrVal);
}

// A value that cannot become a 32-bit integer gives 0.
LONG VariantLong(const VARIANT& value) {
    CComVariant copy(value);
    if (FAILED(copy.ChangeType(VT_I4)) || copy.vt != VT_I4) return 0;
    return copy.lVal;
}

// One value of a path bag ("QO_FOLDER_NAME" + k and the like); empty when it cannot be read.
CComVariant PathValue(IPropBag* bag, const char16_t* stem, LONG level) {
    CComVariant value;
    const SWCharString name = SWCharString(stem) + Decimal(level);
    if (FAILED(GetPropValue(bag, name, &value))) value.Clear();
    return value;
}

// A bag without a folder count gives 0 levels, which means no path.
LONG FolderLevels(IPropBag* bag) {
    CComVariant value;
    if (FAILED(GetPropValue(bag, SWCharString(WP_QO_NUM_FOLDERS_W), &value))) return 0;
    return VariantLong(value);
}

}  // namespace

// Writes the category browser and returns 1 when the page write succeeds and 0 when a write fails.
// Some early exits return an HRESULT instead.
int CObjectAdminPage::GetNewObjectCategoryProperties(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "GetNewObjectCategoryProperties";
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> clientData;
    if (!Obtain(request, errorSink, urlData, __LINE__, kHandler) || !Obtain(request, errorSink, writer, __LINE__, kHandler) ||
        !Obtain(request, errorSink, clientData, __LINE__, kHandler))
        return 0;
    auto result = [](HRESULT hr) { return SUCCEEDED(hr) ? 1 : 0; };
    SWCharString message;
    auto failure = [&](HRESULT hr, int line) {
        ReportHResultError(errorSink, hr, line, kMethod, message);
        return result(WriteErrorMessagePage(writer, message));
    };

    LONG pageNav = 0;
    // "pagenav" 2 asks for the page before the boundary. Any other value goes forward or starts
    // over.
    if (!ReadDecimal(Posted(clientData, u"pagenav"), pageNav)) pageNav = 0;
    const SWCharString startAt = Posted(clientData, u"startat");
    LONG current = kCorporateRoot;  // absent, or not a whole number
    // With no usable "curcat", the browser opens at the corporate root.
    if (!ReadDecimal(Posted(clientData, u"curcat"), current)) current = kCorporateRoot;
    SWCharString expandMain, filterSet;
    // "expmain" and "filset" default to "false" and are echoed back into the page.
    if (!PostValue(clientData, u"expmain", expandMain)) expandMain = SWCharString(u"false");
    if (!PostValue(clientData, u"filset", filterSet)) filterSet = SWCharString(u"false");

    CComPtr<ISInfoObjects> parent;
    CComPtr<ISInfoStore> infoStore;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&parent) : E_POINTER;
    if (SUCCEEDED(hr) && !parent) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = parent->get_InfoStore(&infoStore);
    if (SUCCEEDED(hr) && !infoStore) hr = E_POINTER;
    parent.Release();
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return result(WriteGeneralErrorPage(writer));
    }
    SWCharString directory;
    HRESULT pageResult = S_OK;
    if (!SetPageHeaders(request, errorSink, writer, pageResult) ||
        !ReadPageDirectory(request, writer, directory, pageResult))
        return result(pageResult);

    // The picked set and the IDs to fetch.
    std::set<LONG> picked;
    std::vector<LONG> fetch;
    SWCharString catIdText;
    LONG catId = -1;
    // A "catid" that is absent or not numeric leaves -1, meaning no new pick.
    if (UrlValue(urlData, u"catid", catIdText) && !ReadDecimal(catIdText, catId)) catId = -1;
    std::vector<LONG> oldPicks;
    // A malformed "oldselcats" answers with the invalid-field page and nothing is queried.
    if (ReadPostedIds(Posted(clientData, u"oldselcats"), PostedIdFields::PickedCategories, oldPicks) != PostedIds::Read)
        return result(WriteInvalidFieldPage(writer, SWCharString(u"oldselcats")));
    for (LONG id : oldPicks)
        if (picked.insert(id).second) fetch.push_back(id);
    if (catId != -1 && picked.insert(catId).second) fetch.push_back(catId);
    const bool currentPicked = picked.count(current) != 0;
    // The current category is fetched even when it is not picked, so its path can be read. It is
    // skipped when the picked rows are drawn.
    if (!currentPicked) fetch.push_back(current);
    SWCharString idList;
    for (size_t i = 0; i < fetch.size(); ++i) {
        if (i) idList += u",";
        idList += Decimal(fetch[i]);
    }
    // `fetch` always holds at least one ID, since the current category is either picked or added.
    // TOP therefore matches the number of IDs asked for.
    const SWCharString pickedQuery = SWCharString(u"SELECT TOP ") + Decimal(LONG(fetch.size())) +
                                     u" QO_ID, QO_NAME, QO_KIND, QO_PATH FROM VY_INFOOBJECTS WHERE QO_ID IN ( " +
                                     idList + u") ORDER BY QO_NAME";
    CComPtr<ISInfoObjects> pickedObjects;
    hr = infoStore->Query(CComBSTR(pickedQuery.c_str()), &pickedObjects);
    if (SUCCEEDED(hr) && !pickedObjects) hr = E_POINTER;
    if (FAILED(hr)) return failure(hr, __LINE__);

    SWCharString pickedRows;
    LONG pickedCount = 0;
    CComPtr<ISInfoObject> currentObject;
    LONG pickedTotal = 0;
    if (FAILED(pickedObjects->get_Count(&pickedTotal))) pickedTotal = 0;
    // The rows are walked with Next. A short or failed fetch writes the error page and returns
    // E_FAIL.
    for (LONG i = 0; i < pickedTotal; ++i) {
        CComPtr<ISInfoObject> category;
        ULONG fetched = 0;
        hr = pickedObjects->Next(1, &category, &fetched);
        if (hr != S_OK || !category) {
            ReportHResultError(errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod, message);
            WriteErrorMessagePage(writer, message);
            return E_FAIL;
        }
        LONG id = 0;
        if (FAILED(category->get_ID(&id))) id = 0;
        if (id == current) currentObject = category;
        if (id == current && !currentPicked) continue;
        CComBSTR title, kind;
        if (FAILED(category->get_Title(&title))) title.Empty();
        if (FAILED(category->get_Kind(&kind))) kind.Empty();
        CComPtr<IPropBag> path;
        hr = GetPropertyBag(category, CComVariant(WP_QO_PATH_W), &path);
        if (SUCCEEDED(hr) && !path) hr = E_POINTER;
        if (FAILED(hr)) return failure(hr, __LINE__);
        SWCharString pathText;
        // Folder names are joined with "/" from the highest level down to level 1.
        for (LONG k = FolderLevels(path); k >= 1; --k) {
            if (!pathText.empty()) pathText += u"/";
            pathText += VariantText(PathValue(path, u"QO_FOLDER_NAME", k));
        }
        SResString row = LoadHTMLTemplate(kTplPickedRow);
        // Picked rows are numbered from 0 in name order, and pickedCount ends as their total.
        row << Decimal(pickedCount++) << Decimal(id) << JavaScriptEncodeForScript(BstrText(title)) << BstrText(kind)
            << u"true" << JavaScriptEncodeForScript(pathText) << u"1";
        pickedRows += row.ToString();
    }
    const bool isRoot = current == kCorporateRoot || current == kPersonalRoot;
    // A current category the repository does not give: its page cannot be drawn.
    if (!isRoot && !currentObject) return result(WriteObjectNotFoundPage(writer, CComBSTR(Decimal(current).c_str())));

    // Sub-categories.
    // The search box shows the text as typed; only the query gets it prepared.
    const SWCharString search = Posted(clientData, u"searchtext");
    SWCharString conditions;
    if (!search.empty()) {
        SWCharString pattern = search;
        // The pattern is prepared for the query only, while the raw search text is HTML-encoded
        // back into the page.
        MorLib400::SInfoQueryString::ValidateAStringValue(pattern);
        MorLib400::SQueryString::WrapWildCardCharsFromString(pattern);
        conditions = SWCharString(u" AND (QO_NAME LIKE '%") + pattern + u"%') ";
    }
    // Next and Previous go on from the sub-category at the page's end, named by its ID: the store
    // compares the name it holds for it, so no name enters the query's text. A boundary that is
    // gone meanwhile (or a value that names none) shows the first page.
    LONG boundary = 0;
    if (!startAt.empty() && !ReadDecimal(startAt, boundary)) boundary = 0;
    if (boundary < 1) boundary = 0;
    if (!boundary) pageNav = 0;  // no boundary: the first page, whatever the direction asked
    const SWCharString tables(u"VY_INFOOBJECTS");
    const SWCharString from = SWCharString(u" FROM VY_INFOOBJECTS WHERE (QO_PARENTID = ") + Decimal(current) + u")" +
                              conditions;
    CComPtr<ISInfoObjects> subs;
    for (;;) {
        // Only "pagenav" 2 with a live boundary seeks backwards.
        const bool backwards = boundary && pageNav == 2;
        const SWCharString seek =
            boundary ? SeekFromObject(tables, SWCharString(WP_QO_NAME_W), boundary, !backwards) : SWCharString();
        const SWCharString subQuery = SWCharString(u"SELECT QO_ID, QO_NAME, QO_KIND") + from + seek +
                                      SeekOrder(SWCharString(WP_QO_NAME_W), backwards);
        subs.Release();
        hr = infoStore->Query(CComBSTR(subQuery.c_str()), &subs);
        if (SUCCEEDED(hr) && !subs) hr = E_POINTER;
        if (FAILED(hr)) return failure(hr, __LINE__);
        // With no boundary there is nothing to check. The loop runs at most twice, because a
        // vanished boundary falls back to the first page.
        if (!boundary) break;
        bool there = false;
        if (FAILED(hr = BoundaryObjectThere(infoStore, tables, boundary, there))) return failure(hr, __LINE__);
        if (there) break;
        boundary = 0;
        pageNav = 0;
    }
    LONG count = 0, total = 0;
    if (FAILED(subs->get_Count(&count))) count = 0;
    if (FAILED(subs->get_ResultCount(&total))) total = 0;
    // Worked example: a first page that returns 8 of 20 rows gives first=true and last=false. A
    // forward page whose answer is complete sets last, and a backward page whose answer is
    // complete sets first.
    const bool complete = count == total;
    bool first = false, last = false;
    if (pageNav == 1) {
        last = complete;
    } else if (pageNav == 2) {
        first = complete;
    } else {
        first = count <= total;
        last = complete;
    }
    SWCharString navigation;
    BuildPageNavigation(directory, first, last, SWCharString(u"javascript:getNextPage()"),
                        SWCharString(u"javascript:getPrevPage()"), navigation);

    SWCharString kind, subRows;
    // Reset starts the enumeration again from the first row before it is walked.
    subs->Reset();
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ISInfoObject> category;
        ULONG fetched = 0;
        hr = subs->Next(1, &category, &fetched);
        if (hr != S_OK || !category) return failure(FAILED(hr) ? hr : E_FAIL, __LINE__);
        LONG id = 0;
        CComBSTR title, subKind;
        if (FAILED(category->get_ID(&id))) id = 0;
        if (FAILED(category->get_Title(&title))) title.Empty();
        if (FAILED(category->get_Kind(&subKind))) subKind.Empty();
        // `kind` keeps the last sub-row's kind until the root or path steps below overwrite it.
        kind = BstrText(subKind);
        const bool editable = MayEdit(category);
        SResString row = LoadHTMLTemplate(kTplSubRow);
        // A backward answer arrives in reverse, so it is numbered from the end. For example, with
        // count 4, i=0 becomes row 3.
        row << Decimal(pageNav == 2 ? count - 1 - i : i) << Decimal(id) << JavaScriptEncodeForScript(BstrText(title))
            << kind << u"false" << u"" << (editable ? u"1" : u"0");
        subRows += row.ToString();
    }

    // Breadcrumb, kind and parent of the current category.
    SWCharString breadcrumb;
    LONG parentId = -1, levels = 0;
    // The roots get a fixed kind, parent -1, level 0 and no breadcrumb.
    if (current == kCorporateRoot) {
        kind = SWCharString(u"Category");
    } else if (current == kPersonalRoot) {
        kind = SWCharString(u"PersonalCategory");
    } else {
        CComPtr<IPropBag> path;
        hr = GetPropertyBag(currentObject, CComVariant(WP_QO_PATH_W), &path);
        if (SUCCEEDED(hr) && !path) hr = E_POINTER;
        if (FAILED(hr)) return failure(hr, __LINE__);
        const LONG depth = FolderLevels(path);
        bool parentFound = false;
        // Crumbs run from the highest level down to 1. The last pass, level 1, leaves parentId and
        // kind as that level's folder.
        for (LONG k = depth; k >= 1; --k) {
            const SWCharString name = VariantText(PathValue(path, u"QO_FOLDER_NAME", k));
            const LONG folderId = VariantLong(PathValue(path, u"QO_FOLDER_ID", k));
            const LONG folderType = VariantLong(PathValue(path, u"QO_FOLDER_OBTYPE", k));
            kind = SWCharString(folderType == kCorporateRoot ? u"Category" : u"PersonalCategory");
            parentId = folderId;
            parentFound = true;
            SResString crumb = LoadHTMLTemplate(kTplCrumb);
            crumb << Decimal(k) << Decimal(folderId) << JavaScriptEncodeForScript(name);
            breadcrumb += crumb.ToString();
        }
        // The object's own kind applies only when it has no path levels and no sub-rows. Otherwise
        // the last sub-row's kind remains.
        if (depth == 0 && count == 0) {
            CComBSTR ownKind;
            if (FAILED(currentObject->get_Kind(&ownKind))) ownKind.Empty();
            kind = BstrText(ownKind);
        }
        CComBSTR title;
        if (FAILED(currentObject->get_Title(&title))) title.Empty();
        SResString crumb = LoadHTMLTemplate(kTplCrumb);
        // The current category is always the final crumb, at level 0.
        crumb << u"0" << Decimal(current) << JavaScriptEncodeForScript(BstrText(title));
        breadcrumb += crumb.ToString();
        // Without a path, the parent is the root that matches the kind.
        if (!parentFound) parentId = kind == SWCharString(u"Category") ? kCorporateRoot : kPersonalRoot;
        levels = depth + 1;
    }

    SWCharString obtype;
    // "obtype" is checked only after all queries have run, and its absence answers with the
    // missing-parameter page.
    if (!UrlValue(urlData, u"obtype", obtype)) return result(WriteMissingParameterPage(writer, SWCharString(u"obtype")));
    const SWCharString createURL =
        BuildInfoObjectURL(HTMLActionNewObject, SWCharString(u"obtype=") + UrlPart(obtype) + u"&id=0&cmd=newc");
    SResString parentBlock = LoadHTMLTemplate(kTplParent);
    parentBlock << Decimal(parentId) << directory;
    SResString page = LoadHTMLTemplate(kTplPage);
    page << directory << Decimal(count) << subRows << createURL << navigation << parentBlock.ToString()
         << Decimal(levels) << breadcrumb << pickedRows << Decimal(pickedCount) << Decimal(current) << kind
         << Html(expandMain) << Html(filterSet) << Html(search);
    return WritePage(writer, errorSink, page, __LINE__, kHandler) ? 1 : 0;
}
