// Putting an object into categories and taking it out of them: the page of one kind of category
// (corporate or personal) with the categories that hold the object, each to be taken out of, and
// the category browser to pick more; and its submit, which changes every category in one commit.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "BasicPagePaths.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "adminhelperKinds.h"
#include "adminhelperPosted.h"
#include "objectrights.h"
#include "requesttext.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// The categories the page lists at most; the page says when there are more.
constexpr LONG kMaxListed = 200;

constexpr int kTplEditorPage = 13230, kTplHeldRow = 13231;
constexpr int kStrCorporateHeading = 49983, kStrPersonalHeading = 49984, kStrMoreHeld = 49985;

// The URL's "accorp": "true" the corporate categories, "false" the personal ones; false for
// anything else.
bool ReadCategoryKind(IUrlData* urlData, bool& personal) {
    SWCharString value;
    if (!UrlValue(urlData, u"accorp", value)) return false;
    if (value == SWCharString(u"true")) personal = false;
    else if (value == SWCharString(u"false")) personal = true;
    else return false;
    return true;
}

// The object's ID and InfoStore; false when either cannot be had.
bool ObjectAndStore(ISInfoObject* object, LONG& id, CComPtr<ISInfoStore>& infoStore) {
    CComPtr<ISInfoObjects> parent;
    if (!object || FAILED(object->get_ID(&id)) || FAILED(object->get_ParentInfoObjects(&parent)) || !parent ||
        FAILED(parent->get_InfoStore(&infoStore)) || !infoStore) {
        PageAssert(__LINE__, "the object's ID and InfoStore");
        return false;
    }
    return true;
}

// The IDs in decimal, separated by commas.
SWCharString IdList(std::vector<LONG>::const_iterator first, std::vector<LONG>::const_iterator last) {
    SWCharString list;
    for (auto it = first; it != last; ++it) {
        if (!list.empty()) list += u',';
        list += Decimal(*it);
    }
    return list;
}

// Whether `category` is one of `targets` or above one of them: a category that holds one of them,
// directly or through others, or one they lie in. Putting `category` into a target would then
// close a circle. The walk goes up from the targets, a round of queries per step: each asks for
// the categories of the step (for the folder each lies in) and the categories that hold them.
// Each category is visited once, so the walk ends however the store's categories are linked.
HRESULT IsAboveAny(ISInfoStore* infoStore, LONG category, const std::vector<LONG>& targets, bool& above) {
    above = std::find(targets.begin(), targets.end(), category) != targets.end();
    std::unordered_set<LONG> visited(targets.begin(), targets.end());
    std::vector<LONG> step(visited.begin(), visited.end());
    constexpr size_t kPerQuery = 500;
    while (!above && !step.empty()) {
        std::sort(step.begin(), step.end());
        std::vector<LONG> next;
        for (size_t from = 0; from < step.size() && !above; from += kPerQuery) {
            const auto first = step.begin() + std::ptrdiff_t(from);
            const auto last = step.begin() + std::ptrdiff_t(std::min(step.size(), from + kPerQuery));
            const SWCharString list = IdList(first, last);
            const SWCharString head =
                SWCharString(u"SELECT QO_ID, QO_PARENTID FROM VY_INFOOBJECTS WHERE (QO_ID IN (") + list +
                u") OR PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID IN (" + list +
                u")\" )) AND QO_PROGID IN ('KorvaneEnterprise.Category', 'KorvaneEnterprise.PersonalCategory')";
            HRESULT read = S_OK;
            const HRESULT hr = QueryInIdOrder(infoStore, head, [&](ISInfoObject* object, LONG id) {
                LONG parent = 0;
                if (FAILED(read = object->get_ParentID(&parent))) return false;
                for (LONG reached : {id, parent})
                    if (reached > 0 && visited.insert(reached).second) next.push_back(reached);
                above = visited.count(category) != 0;
                return !above;
            });
            if (FAILED(hr)) return hr;
            if (FAILED(read)) return read;
        }
        step = std::move(next);
    }
    return S_OK;
}

}  // namespace

bool CObjectAdminPage::HandleGetCategoryEditor(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetCategoryEditor";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    bool personal = false;
    if (!ReadCategoryKind(urlData, personal)) return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"accorp")));
    LONG objectId = 0;
    CComPtr<ISInfoStore> infoStore;
    if (!ObjectAndStore(m_pInfoObj, objectId, infoStore)) return SUCCEEDED(WriteGeneralErrorPage(writer));
    const SWCharString id = Decimal(objectId);

    const SWCharString query =
        SWCharString(u"SELECT TOP ") + Decimal(kMaxListed) +
        u" QO_ID, QO_NAME, QO_PATH FROM VY_INFOOBJECTS WHERE PARENTS( \"QO_NAME='Category-Document'\", \"QO_ID=" + id +
        u"\" ) AND QO_ANCESTOR=" + Decimal(personal ? kPersonalCategoriesFolderId : kCorporateCategoriesFolderId) +
        u" ORDER BY QO_NAME, QO_ID";
    CComPtr<ISInfoObjects> held;
    HRESULT hr = infoStore->Query(CComBSTR(query.c_str()), &held);
    if (SUCCEEDED(hr) && !held) hr = E_POINTER;
    SWCharString message;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, MethodText(kHandler).c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    LONG count = 0, total = 0;
    if (FAILED(held->get_Count(&count))) count = 0;
    if (FAILED(held->get_ResultCount(&total))) total = 0;
    SWCharString rows;
    const bool mayEditObject = personal || MayEdit(m_pInfoObj);
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> category;
        if (FAILED(hr = held->get_Item(CComVariant(i), &category)) || !category) {
            ReportHResultError(errorSink, FAILED(hr) ? hr : E_POINTER, __LINE__, MethodText(kHandler).c_str(),
                               message);
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
        }
        LONG categoryId = 0;
        CComBSTR title;
        if (FAILED(category->get_ID(&categoryId))) categoryId = 0;
        if (FAILED(category->get_Title(&title))) title.Empty();
        SWCharString path;
        if (FAILED(hr = BuildCategoryPathName(category, path, false, errorSink))) path = SWCharString();
        // Who may change the object and a category may take the object out of it.
        SResString row = LoadHTMLTemplate(kTplHeldRow);
        row << Decimal(categoryId) << Html(BstrText(title)) << Html(path)
            << (mayEditObject && MayEdit(category) ? u"" : u" disabled");
        rows += row.ToString();
    }
    SWCharString more;
    if (total > count) {
        SResString note(kStrMoreHeld);
        note << Decimal(count) << Decimal(total);
        more = Html(note.ToString());
    }

    CComBSTR title, progId;
    if (FAILED(m_pInfoObj->get_Title(&title))) title.Empty();
    if (FAILED(m_pInfoObj->get_ProgID(&progId))) progId.Empty();
    const SWCharString kindParameter = SWCharString(u"&accorp=") + (personal ? u"false" : u"true");
    const SWCharString back =
        BuildInfoObjectURL(HTMLActionOpenObject, SWCharString(u"id=") + id + u"&tab=" + (personal ? u"perscat" : u"corpcat"));
    SResString page = LoadHTMLTemplate(kTplEditorPage);
    page << directory << Html(Message(personal ? kStrPersonalHeading : kStrCorporateHeading))
         << Html(GetDecoratedObjectTitle(m_pInfoObj, BstrText(title))) << rows
         << Html(BuildCommandURL(request, urlData, ObjectPageCommand::SetCategories, SWCharString(u"id=") + id + kindParameter))
         << Html(BuildCommandURL(request, urlData, ObjectPageCommand::NewObjectCategories,
                                 SWCharString(u"id=") + id + u"&obtype=" + UrlPart(BstrText(progId))))
         << Decimal(personal ? kPersonalCategoriesFolderId : kCorporateCategoriesFolderId) << Html(back) << more
         << (mayEditObject ? u"true" : u"false");
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleSetCategories(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleSetCategories";
    const std::string method = MethodText(kHandler);
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (!ObtainAll(request, errorSink, __LINE__, kHandler, writer, urlData, clientData)) return false;
    bool personal = false;
    if (!ReadCategoryKind(urlData, personal)) return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"accorp")));
    LONG objectId = 0;
    CComPtr<ISInfoStore> infoStore;
    if (!ObjectAndStore(m_pInfoObj, objectId, infoStore)) return SUCCEEDED(WriteGeneralErrorPage(writer));
    // Who may not change the object may not change where it is filed among the corporate
    // categories: refused before a posted ID is read or looked up. A user's personal categories
    // are the user's own, and the commit judges them.
    if (!personal && !MayEdit(m_pInfoObj)) return SUCCEEDED(WriteChangeDeniedPage(writer));

    // Both lists are read and checked whole before anything changes: IDs of categories of the
    // page's kind that the user sees, at most a batch each, none in both.
    struct Field {
        const PostedIdField& list;
        const char16_t* name;
        std::vector<LONG> ids;
    } fields[] = {{PostedIdFields::AddedCategories, u"addcats", {}}, {PostedIdFields::RemovedCategories, u"outcats", {}}};
    const ReferenceKind kind = personal ? ReferenceKind::PersonalCategory : ReferenceKind::CorporateCategory;
    SWCharString message;
    for (Field& field : fields) {
        SWCharString text;
        const RequestText read = ReadPostText(clientData, field.name, text);
        if (read == RequestText::Refused || (read == RequestText::Text && ReadPostedIds(text, field.list, field.ids) != PostedIds::Read))
            return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(field.name)));
        bool named = false;
        const HRESULT hr = CheckPostedReferences(infoStore, field.ids, kind, {}, named);
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
        }
        if (!named) return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(field.name)));
    }
    // Only a document (not one of its runs) or a category goes into categories, and a category
    // never into itself or into one below it.
    if (!fields[0].ids.empty()) {
        CComBSTR progId;
        VARIANT_BOOL instance = VARIANT_FALSE;
        if (FAILED(m_pInfoObj->get_ProgID(&progId)) || FAILED(m_pInfoObj->get_Instance(&instance)))
            return SUCCEEDED(WriteGeneralErrorPage(writer));
        const SWCharString kindName = BstrText(progId);
        const bool category = kindName == SWCharString(u"KorvaneEnterprise.Category") ||
                              kindName == SWCharString(u"KorvaneEnterprise.PersonalCategory");
        const bool holdsItself =
            std::find(fields[0].ids.begin(), fields[0].ids.end(), objectId) != fields[0].ids.end();
        if ((!category && (instance != VARIANT_FALSE || !IsDocumentKind(progId))) || holdsItself)
            return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(fields[0].name)));
        // Nor into a category it holds or lies above: the categories would hold each other.
        bool above = false;
        if (category) {
            const HRESULT hr = IsAboveAny(infoStore, objectId, fields[0].ids, above);
            if (FAILED(hr)) {
                ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
                return SUCCEEDED(WriteErrorMessagePage(writer, message));
            }
        }
        if (above) return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(fields[0].name)));
    }
    std::vector<LONG> added = fields[0].ids;
    std::sort(added.begin(), added.end());
    for (LONG id : fields[1].ids)
        if (std::binary_search(added.begin(), added.end(), id))
            return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(fields[1].name)));

    if (!fields[0].ids.empty() || !fields[1].ids.empty()) {
        // Every category changed in memory first, then one commit: a refusal anywhere leaves
        // every category as it was.
        CComPtr<ISInfoObjects> toCommit;
        HRESULT hr = ChangeCategoryDocuments(infoStore, fields[0].ids, objectId, true, toCommit);
        if (SUCCEEDED(hr)) hr = ChangeCategoryDocuments(infoStore, fields[1].ids, objectId, false, toCommit);
        if (SUCCEEDED(hr) && !toCommit) hr = E_POINTER;
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
        }
        hr = infoStore->Commit(toCommit);
        if (hr == RepositoryAccessDenied) return SUCCEEDED(WriteChangeDeniedPage(writer));
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteCommitErrorPage(writer, message));
        }
    }
    // The object's tab of this kind shows the categories as they are now; a reload there changes
    // nothing again.
    SWCharString target, failedVariable;
    if (!BuildBasicURL(request, urlData, target, failedVariable))
        return SUCCEEDED(WriteMissingParameterPage(writer, failedVariable));
    target += SWCharString(u"&id=") + Decimal(objectId) + u"&tab=" + (personal ? u"perscat" : u"corpcat");
    return SUCCEEDED(SendSeeOther(request, errorSink, target));
}
