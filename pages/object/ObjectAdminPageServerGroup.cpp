// The processing-information page of a schedulable object: which job server runs it (the first
// available, one of a server group in preference, or only one of that group) and its submission.
#include <unordered_set>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageSubmitRight.h"
#include "adminhelperCollection.h"
#include "adminhelperPosted.h"
#include "formfields.h"
#include "morlib/sresstring.h"
#include "objectrights.h"
#include "repository/objects/infostore.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace destpages;

namespace {

constexpr int kTplProcessingInfoPage = 11864;
constexpr int kTplOption = 11228;
constexpr int kMsgMissingServerGroup = 49951;

SWCharString GroupOption(LONG id, const SWCharString& title) {
    SResString option = LoadHTMLTemplate(kTplOption);
    option << Decimal(id) << Html(title) << u"";
    return option.ToString();
}

const char16_t* ChoiceWord(LONG choice) {
    if (choice == xqGroupPreferred) return u"pref";
    if (choice == xqGroupSpecified) return u"spec";
    return u"first";
}

// The server groups as options, in the order of their names, then the stored group's own option
// when it is not among them; `first` the ID of the first listed (0 when none is). False with the
// collection's message when the groups cannot be read.
bool ServerGroupOptions(IErrorSink* errorSink, ISInfoStore* infoStore, LONG stored, SWCharString& options, LONG& first,
                        SWCharString& message) {
    CComPtr<ISInfoObjects> groups;
    const CompleteQuery query{SWCharString(u"QO_ID, QO_NAME"), SWCharString(u"VY_SYSTEMOBJECTS"),
                              SWCharString(u"QO_PROGID = 'KorvaneEnterprise.ServerGroup'"), SWCharString(WP_QO_NAME_T)};
    if (FAILED(GetCompleteCollection(errorSink, infoStore, query, groups, message)) ||
        !groups)
        return false;
    if (FAILED(groups->Reset())) PageAssert(__LINE__, "SUCCEEDED(pGroups->Reset())");
    bool listed = false;
    first = 0;
    for (;;) {
        CComPtr<ISInfoObject> object;
        ULONG fetched = 0;
        if (groups->Next(1, &object, &fetched) != S_OK || !object) break;
        LONG groupId = 0;
        CComBSTR title;
        if (FAILED(object->get_ID(&groupId))) PageAssert(__LINE__, "SUCCEEDED(pGroup->get_ID(&lID))");
        if (FAILED(object->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pGroup->get_Title(&bstrTitle))");
        options += GroupOption(groupId, BstrText(title));
        if (!first) first = groupId;
        listed = listed || groupId == stored;
    }
    if (stored > 0 && !listed) {
        options += GroupOption(stored, MorLib400::SResManager::LoadStringW(kMsgMissingServerGroup));
        if (!first) first = stored;
    }
    return true;
}

// The group the page draws as chosen: the stored one, unless the stored choice is the first
// server free (the group is then not read) or no group is stored.
LONG DrawnGroup(ISSchedulingInfo* schedule, XqServerGroupChoice choice) {
    LONG group = 0;
    if (choice != xqGroupFirstAvailable && FAILED(schedule->get_ServerGroup(&group))) {
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_ServerGroup(&lGroup))");
        group = 0;
    }
    return group;
}

XqServerGroupChoice StoredChoice(ISSchedulingInfo* schedule) {
    XqServerGroupChoice choice = xqGroupFirstAvailable;
    if (FAILED(schedule->get_ServerGroupChoice(&choice))) {
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_ServerGroupChoice(&choice))");
        choice = xqGroupFirstAvailable;
    }
    return choice;
}

}  // namespace

bool CObjectAdminPage::HandleGetProcessingInfo(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleGetProcessingInfo";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData))) return false;
    SWCharString directory, id;
    bool written = false;
    if (!OpenPage(request, errorSink, writer, urlData, directory, id, written)) return written;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!m_pInfoObj || !ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));
    CComPtr<ISSchedulingInfo> schedule;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule)
        return ReportUnavailable(errorSink, __LINE__, kMethod);

    // Object packages: the parent's kind first; the object's own only when the parent is none.
    LONG parentId = 0;
    if (FAILED(m_pInfoObj->get_ParentID(&parentId)))
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentID(&lParentID))");
    auto packageFlag = [&](const SWCharString& ids, bool& flag) {
        LONG mask = 0;
        const HRESULT hr = GetSelectedKindMask(infoStore, ids, mask);
        if (FAILED(hr)) {
            ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
            return false;
        }
        flag = (mask & 2) != 0;
        return true;
    };
    bool parentIsPackage = false, isPackage = false;
    if (!packageFlag(Decimal(parentId), parentIsPackage)) return false;
    if (!parentIsPackage && !packageFlag(id, isPackage)) return false;

    const XqServerGroupChoice choice = StoredChoice(schedule);
    const LONG group = DrawnGroup(schedule, choice);
    SWCharString options, message;
    LONG firstListed = 0;
    if (!ServerGroupOptions(errorSink, infoStore, group, options, firstListed, message))
        return Written(WriteErrorMessagePage(writer, message));

    SWCharString parameters = SWCharString(u"id=") + UrlPart(id);
    bool quickSchedule = false, rescheduling = false;
    AddWizardFlags(urlData, parameters, quickSchedule, rescheduling, false);
    const bool mayEdit = (quickSchedule || MayEdit(m_pInfoObj)) && !IsStartedOrEndedInstance();
    SWCharString packageId;
    if (parentIsPackage) UrlValue(urlData, u"objpkgid", packageId);
    // A package's member saved here goes back to the package, which the submission must know.
    if (quickSchedule && !packageId.empty()) AddPair(parameters, u"objpkgid", UrlPart(packageId));
    SWCharString run, components, form, exit;
    BuildQuickScheduleButtons(request, urlData, directory, mayEdit, id, CComBSTR(packageId.c_str()), isPackage,
                              rescheduling, run, components, form, exit);

    SResString page = LoadHTMLTemplate(kTplProcessingInfoPage);
    page << BuildCommandURL(request, urlData, u"set_proc", parameters) +
                ScheduleFingerprintPart(errorSink, ScheduleForm::ServerGroup, urlData, u"get_proc")
         << directory << directory << directory
         << ChoiceWord(choice) << Decimal(group) << options << (mayEdit ? u"" : u"DISABLED") << TrueFalse(mayEdit)
         << run << components << form << exit << TrueFalse(rescheduling) << u"";
    return Written(WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod));
}

bool CObjectAdminPage::HandleSetProcessingInfo(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleSetProcessingInfo";
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, urlData, writer, clientData))) return false;
    SWCharString id;
    if (!UrlValue(urlData, u"id", id)) return Written(WriteMissingParameterPage(writer, u"id"));
    if (!m_pInfoObj) return Written(WriteGeneralErrorPage(writer));
    CComPtr<ISSchedulingInfo> schedule;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule)
        return ReportUnavailable(errorSink, __LINE__, kMethod);
    const submitright::Decision right = submitright::Decide(m_pInfoObj, urlData, clientData);
    if (!right.allowed) return Written(WriteChangeDeniedPage(writer));
    if (!IsScheduleFormCurrent(ScheduleForm::ServerGroup, request, errorSink, urlData, writer, u"get_proc", id))
        return true;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    ObjectCollection(m_pInfoObj, collection, infoStore);
    SWCharString preference;
    if (!PostValue(clientData, u"serverPref", preference))
        return MissingFormField(writer, errorSink, u"serverPref", __LINE__, kMethod);
    // What the form drew: the stored choice's word (the first server free for any choice it has no
    // word for), and the stored group chosen in the list, or the list's first group when the
    // list could not show the stored one (none stored, or the choice of the first server free).
    const XqServerGroupChoice storedChoice = StoredChoice(schedule);
    const bool choiceChanged = preference != SWCharString(ChoiceWord(storedChoice));
    if (preference == SWCharString(u"first")) {
        if (choiceChanged &&
            FAILED(PutChanged(schedule.p, &ISSchedulingInfo::get_ServerGroupChoice,
                              &ISSchedulingInfo::put_ServerGroupChoice, xqGroupFirstAvailable)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_ServerGroupChoice(xqGroupFirstAvailable))");
    } else {
        SWCharString groupText;
        if (!PostValue(clientData, u"group", groupText))
            return MissingFormField(writer, errorSink, u"group", __LINE__, kMethod);
        LONG drawnGroup = DrawnGroup(schedule, storedChoice);
        SWCharString options, message;
        LONG firstListed = 0;
        if (!ServerGroupOptions(errorSink, infoStore, drawnGroup, options, firstListed, message))
            return Written(WriteErrorMessagePage(writer, message));
        if (drawnGroup <= 0) drawnGroup = firstListed;
        // The group the user left as drawn, under the choice drawn, stays as stored (none
        // included). Otherwise a text that is no 32-bit number leaves the stored group as it is,
        // and a number names a server group the user sees, or the one already stored (shown even
        // when it is gone).
        LONG group = 0, stored = 0;
        if ((choiceChanged || groupText != Decimal(drawnGroup)) && ReadPostedLong(groupText, FieldRanges::Long, group)) {
            std::unordered_set<LONG> kept;
            if (SUCCEEDED(schedule->get_ServerGroup(&stored))) kept.insert(stored);
            bool named = false;
            if (!kept.count(group) && (group < FieldRanges::ObjectId.lowest ||
                                       FAILED(CheckPostedReferences(infoStore, {group}, ReferenceKind::ServerGroup,
                                                                    kept, named)) ||
                                       !named))
                return Written(WriteInvalidFieldPage(writer, SWCharString(u"group")));
            if (FAILED(PutChanged(schedule.p, &ISSchedulingInfo::get_ServerGroup, &ISSchedulingInfo::put_ServerGroup,
                                  group)))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_ServerGroup(lGroup))");
        }
        // "spec" is only a server of the group; every other word but "first" is the group in
        // preference.
        const XqServerGroupChoice choice =
            preference == SWCharString(u"spec") ? xqGroupSpecified : xqGroupPreferred;
        if (choiceChanged && FAILED(PutChanged(schedule.p, &ISSchedulingInfo::get_ServerGroupChoice,
                                               &ISSchedulingInfo::put_ServerGroupChoice, choice)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_ServerGroupChoice(choice))");
    }
    return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                    right.mayReplaceInstance},
                      [&] { return HandleGetProcessingInfo(request, errorSink); });
}
