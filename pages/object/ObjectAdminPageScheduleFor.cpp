// The schedule-for page (the users and groups a scheduled object runs for), its submission, and
// the add/remove page of users and groups that it shares with the inbox destination.
#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageSubmitRight.h"
#include "adminhelperManagedPages.h"
#include "adminhelperPosted.h"
#include "formfields.h"
#include "morlib/sresstring.h"
#include "objectrights.h"
#include "repository/objects/infostore.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace destpages;

namespace {

constexpr int kTplScheduleForPage = 12085;
constexpr int kMsgUserListTitle = 49173;

// "id=" + the ID, then "qsched" and "reschedmod" as the URL has them.
SWCharString WizardParameters(IUrlData* urlData, const SWCharString& id, bool& quickSchedule, bool& rescheduling) {
    // The ID is URL-encoded. AddWizardFlags appends the flags and also reports them through the
    // two bool outputs.
    SWCharString parameters = SWCharString(u"id=") + UrlPart(id);
    AddWizardFlags(urlData, parameters, quickSchedule, rescheduling);
    return parameters;
}

// The IDs the list holds, in order.
std::vector<LONG> StoredIds(ISIDList* list) {
    std::vector<LONG> ids;
    // Reset starts the walk at the first ID; it ends at the first call that does not return S_OK
    // or does not fetch exactly one ID.
    if (FAILED(list->Reset())) PageAssert(__LINE__, "SUCCEEDED(pList->Reset())");
    for (;;) {
        LONG id = 0, fetched = 0;
        if (list->Next(1, &id, &fetched) != S_OK || fetched != 1) break;
        ids.push_back(id);
    }
    return ids;
}

void AddIds(ISIDList* list, const std::vector<LONG>& ids) {
    // The IDs are added in order, and a failing Add does not stop the rest.
    for (LONG id : ids)
        if (FAILED(list->Add(id))) PageAssert(__LINE__, "SUCCEEDED(pList->Add(lID))");
}

}  // namespace

bool CObjectAdminPage::HandleGetScheduleFor(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleGetScheduleFor";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    // The store is looked up before OpenPage, but its error page is only written after OpenPage
    // has succeeded.
    const bool haveStore = m_pInfoObj && ObjectCollection(m_pInfoObj, collection, infoStore);
    SWCharString directory, id;
    bool written = false;
    if (!OpenPage(request, errorSink, writer, urlData, directory, id, written)) return written;
    if (!haveStore) return Written(WriteGeneralErrorPage(writer));

    // A posted choice wins over the stored list.
    bool others = false;
    SWCharString idText, posted;
    // When the field is posted, "true" in any letter case means others, and idText stays empty.
    if (PostValue(clientData, u"sched_for_others", posted)) {
        others = posted.compareNoCase(u"true") == 0;
    } else {
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISIDList> principals;
        // If the schedule or its list cannot be read, others stays false and idText empty.
        LONG count = 0;
        if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule ||
            FAILED(schedule->get_MultiPassObjects(&principals)) || !principals ||
            FAILED(principals->get_Count(&count))) {
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_MultiPassObjects(&pList))");
        } else {
            // Others is true as soon as the stored list holds any ID.
            others = count > 0;
            idText = MultiPassIdText(principals);
        }
    }

    bool quickSchedule = false, rescheduling = false;
    const SWCharString parameters = WizardParameters(urlData, id, quickSchedule, rescheduling);
    // Editing requires the wizard or the edit right, and a started or ended instance is never
    // editable.
    const bool mayEdit = (quickSchedule || MayEdit(m_pInfoObj)) && !IsStartedOrEndedInstance();
    LONG mask = 0;
    const HRESULT hr = GetSelectedKindMask(infoStore, id, mask);
    if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    SWCharString run, components, form, exit;
    // (mask & 2) is passed as the package flag, with an empty package ID, so the object is never
    // treated as a package member here.
    BuildQuickScheduleButtons(request, urlData, directory, mayEdit, id, CComBSTR(u""), (mask & 2) != 0, rescheduling,
                              run, components, form, exit);
    // What the form drew goes with it to the list page and back, and on to its Save.
    const SWCharString fingerprint =
        ScheduleFingerprintPart(errorSink, ScheduleForm::ScheduleFor, urlData, u"schedulefor");
    const SWCharString pageLink = BuildCommandURL(request, urlData, u"schedulefor", parameters);
    const SWCharString setLink = BuildCommandURL(request, urlData, u"set_schedulefor", parameters) + fingerprint;
    const SWCharString listLink = BuildCommandURL(request, urlData, u"schedfor_list", parameters) + fingerprint;
    SWCharString listBlock, message;
    if (FAILED(LoadDestManagedPropertiesHTML(infoStore, nullptr, directory, pageLink + fingerprint, listLink,
                                             clientData, errorSink, listBlock, message, true, idText)))
        return Written(WriteErrorMessagePage(writer, message));

    SResString page = LoadHTMLTemplate(kTplScheduleForPage);
    // The order of these values must match the placeholders of the page template.
    page << directory << listBlock << pageLink << setLink << TrueFalse(mayEdit) << (mayEdit ? u"" : u"DISABLED")
         << TrueFalse(others) << run << components << form << exit << TrueFalse(rescheduling);
    return Written(WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod));
}

bool CObjectAdminPage::HandleSetScheduleFor(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleSetScheduleFor";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    const bool haveStore = m_pInfoObj && ObjectCollection(m_pInfoObj, collection, infoStore);
    SWCharString id;
    // Without an id, the missing-parameter page is written before any store check.
    if (!UrlValue(urlData, u"id", id)) return Written(WriteMissingParameterPage(writer, u"id"));
    if (!haveStore) return Written(WriteGeneralErrorPage(writer));

    const submitright::Decision right = submitright::Decide(m_pInfoObj, urlData, clientData);
    // The decision is kept for SubmitTail, which needs its mayReplaceInstance.
    if (!right.allowed) return Written(WriteChangeDeniedPage(writer));
    // A stale form has already had its page written by the check, so true is returned.
    if (!IsScheduleFormCurrent(ScheduleForm::ScheduleFor, request, errorSink, urlData, writer, u"schedulefor", id))
        return true;

    // A field that is not posted leaves "false", meaning only the one who schedules the object.
    SWCharString others(u"false");
    PostValue(clientData, u"sched_for_others", others);
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<ISIDList> principals;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule ||
        FAILED(schedule->get_MultiPassObjects(&principals)) || !principals) {
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_MultiPassObjects(&pList))");
        return Written(WriteGeneralErrorPage(writer));
    }
    // The stored IDs are read before anything is changed, and serve both as the accepted set and
    // as the comparison base.
    const std::vector<LONG> stored = StoredIds(principals);
    if (others.compareNoCase(u"true") != 0) {
        // "Only for the one who schedules it": the list is emptied, whoever is on it, whether the
        // user sees them or not; that is the choice made.
        if (!stored.empty() && FAILED(principals->Clear())) PageAssert(__LINE__, "SUCCEEDED(pList->Clear())");
    } else {
        // Users first, then groups; both lists are read and checked before the stored one changes.
        const std::unordered_set<LONG> kept(stored.begin(), stored.end());
        std::vector<LONG> users, groups;
        HRESULT page = S_OK;
        // Stored IDs are passed as kept, so they are accepted even if they could not be looked up
        // again. On rejection, `page` holds the result of the page written, and that result is
        // returned.
        if (!ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::ScheduleForUsers, ReferenceKind::User, kept, users, page) ||
            !ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::ScheduleForGroups, ReferenceKind::UserGroup, kept, groups,
                                  page))
            return Written(page);
        // Groups follow the users in the list that is compared and stored.
        users.insert(users.end(), groups.begin(), groups.end());
        // The page lists the users and groups the user sees: a principal it could not list stays,
        // and a list posted back as drawn stays exactly as stored.
        std::unordered_set<LONG> shown;
        const HRESULT hr = VisibleReferences(infoStore, stored, ReferenceKind::Principal, shown);
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        // Only when ChangedList yields a list is the stored one replaced whole; otherwise it stays
        // untouched.
        if (const auto list = ChangedList(stored, [&](LONG id) { return shown.count(id) > 0; }, users)) {
            if (FAILED(principals->Clear())) PageAssert(__LINE__, "SUCCEEDED(pList->Clear())");
            AddIds(principals, *list);
        }
    }
    // SubmitTail commits the change, and it can draw the page again through HandleGetScheduleFor.
    return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                    right.mayReplaceInstance},
                      [&] { return HandleGetScheduleFor(request, errorSink); });
}

// One page serves two lists: scheduleFor picks the schedfor_list and schedulefor commands,
// otherwise the inboxlist and dest commands.
bool CObjectAdminPage::WriteAddRemoveUserListPage(IRequest* request, IErrorSink* errorSink, bool scheduleFor) {
    static constexpr char kMethod[] = "CObjectAdminPage::WriteAddRemoveUserListPage";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    SWCharString directory, id;
    bool written = false;
    if (!OpenPage(request, errorSink, writer, urlData, directory, id, written)) return written;

    SWCharString parameters = SWCharString(u"id=") + UrlPart(id), value;
    // dest and sreturn are carried along only when the URL has them, with dest placed before the
    // wizard flags.
    if (UrlValue(urlData, u"dest", value)) AddPair(parameters, u"dest", UrlPart(value));
    bool quickSchedule = false, rescheduling = false;
    AddWizardFlags(urlData, parameters, quickSchedule, rescheduling);
    if (UrlValue(urlData, u"sreturn", value)) AddPair(parameters, u"sreturn", UrlPart(value));
    // The form's fingerprint goes back with the lists the user made here.
    parameters += PassedFingerprintPart(urlData);
    const SWCharString listLink = BuildCommandURL(request, urlData, scheduleFor ? u"schedfor_list" : u"inboxlist", parameters);
    const SWCharString returnLink = BuildCommandURL(request, urlData, scheduleFor ? u"schedulefor" : u"dest", parameters);

    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!m_pInfoObj || !ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));
    SWCharString page, message;
    // The whole page, titled by kMsgUserListTitle, comes from LoadDestManagedAddRemoveHTML; on
    // failure its message is shown instead.
    if (FAILED(LoadDestManagedAddRemoveHTML(infoStore, directory, listLink, returnLink,
                                            MorLib400::SResManager::LoadStringW(kMsgUserListTitle), clientData,
                                            errorSink, true, page, message, scheduleFor)))
        return Written(WriteErrorMessagePage(writer, message));
    return Written(WritePageOnce(writer, errorSink, page, __LINE__, kMethod));
}

bool CObjectAdminPage::HandleGetScheduleForList(IRequest* request, IErrorSink* errorSink) {
    // The list for the schedule-for page.
    return WriteAddRemoveUserListPage(request, errorSink, true);
}

bool CObjectAdminPage::HandleGetInboxList(IRequest* request, IErrorSink* errorSink) {
    // The list for the inbox destination.
    return WriteAddRemoveUserListPage(request, errorSink, false);
}
