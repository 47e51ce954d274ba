// The instances of an object: the list page with its pause and resume buttons, pausing and
// resuming the checked instances, and the property page of one instance (status, times, output,
// the pending block, the destination and the way back to the object).
#include <vector>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "adminhelperPosted.h"
#include "morlib/sdatetime.h"
#include "objectrights.h"
#include "repository/services/schedulinginterfaces.h"
#include "repository/services/schedulingprops.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// Each kTpl constant is the ID handed to LoadHTMLTemplate; the values streamed into the loaded
// template with << follow, in order, the slots that template takes.
constexpr int kTplInstancesPage = 13210;
constexpr int kTplInstanceRow = 13211;
constexpr int kTplNoInstanceRow = 13212;
constexpr int kTplInstancePage = 11931;
constexpr int kTplErrorMessage = 11532;
constexpr int kTplOutputFile = 11644;
constexpr int kTplMachine = 11743;
constexpr int kTplInstanceTick = 13213;
constexpr int kTplPassedOver = 13214;  // one line of what a pause or resume passed over
constexpr int kMsgNotAnInstanceOfThis = 49990;  // status line: a posted ID that is no instance of the page's object
constexpr int kMsgHasStarted = 49994;           // status line: an instance that ran, failed or is running
constexpr int kMsgNoSuchInstance = 49963;       // the object has no instance of that ID that the user may see
constexpr int kStrNoName = 49981;                // the link text of an object whose name is empty
constexpr int kStrNotStarted = 49982;            // beside the name of an instance that has not started

// These IDs are compared with what GetScheduleStatusTextId yields. The same number is also passed
// to Message(int(statusId)) to get the status text, so one ID serves as both the status and its
// message.
constexpr long kStatusSucceeded = 47500, kStatusFailed = 47501, kStatusPendingRecurring = 47208,
               kStatusPending = 47504, kStatusPaused = 49860;

// Only an instance that has not started can be paused or resumed.
bool MayPauseOrResume(long statusId) {
    // The same three statuses decide two things: whether ShowInstances draws a tick box for a row,
    // and whether HandlePauseResumeInstancesImpl changes a posted instance. The list and the
    // submit therefore agree on what can be checked.
    return statusId == kStatusPending || statusId == kStatusPendingRecurring || statusId == kStatusPaused;
}

// Reaches the store through the object's parent collection. It asserts and gives false on a null
// object, a failed call or an empty collection or store. Two callers ignore the result and test
// infoStore itself before they query.
bool InfoStoreOf(ISInfoObject* object, CComPtr<ISInfoStore>& infoStore) {
    CComPtr<ISInfoObjects> collection;
    if (!object || FAILED(object->get_ParentInfoObjects(&collection)) || !collection) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pColl))");
        return false;
    }
    if (FAILED(collection->get_InfoStore(&infoStore)) || !infoStore) {
        PageAssert(__LINE__, "SUCCEEDED(pColl->get_InfoStore(&pInfoStore))");
        return false;
    }
    return true;
}

// A property that cannot be read gives an empty string. ShowInstances takes an empty start time to
// mean a run that has not started.
SWCharString DateText(ISInfoObject* object, const char16_t* property) {
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(property), &value))) return SWCharString();
    return MorLib400::qocVariantDateToSString(value);
}

}  // namespace

// The plain list with no passed-over lines. A pause or resume that changed nothing also ends here
// when no ID was posted.
bool CObjectAdminPage::HandleGetInstances(IRequest* request, IErrorSink* errorSink) {
    return ShowInstances(request, errorSink, {});
}

// Writes the headers, then queries the object's instances with the highest ID first, builds one
// row per instance and fills the page template. passedOver holds the status lines of the objects a
// pause or resume left unchanged; each becomes one kTplPassedOver line on the page.
bool CObjectAdminPage::ShowInstances(IRequest* request, IErrorSink* errorSink,
                                     const std::vector<SWCharString>& passedOver) {
    static constexpr char kHandler[] = "HandleGetInstances";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) || !Obtain(request, errorSink, urlData, __LINE__, kHandler))
        return false;
    bool written = false;
    // When these helpers fail, written tells whether a response has already gone out, and that
    // becomes the handler's result.
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    CComPtr<ISInfoStore> infoStore;
    if (!InfoStoreOf(m_pInfoObj, infoStore)) return SUCCEEDED(WriteGeneralErrorPage(writer));
    LONG objectId = 0;
    CComBSTR objectTitle;
    // A failed get_ID only asserts. objectId then stays 0 and goes into the query and the URLs as
    // is.
    if (FAILED(m_pInfoObj->get_ID(&objectId))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&lID))");
    if (FAILED(m_pInfoObj->get_Title(&objectTitle))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title)");

    // Only the numeric ID, through Decimal, enters the query text.
    const SWCharString query = SWCharString(u"SELECT QO_ID, QO_NAME, QO_SCHEDULE_STATUS, QO_RECURRING, QO_STARTTIME, "
                                            u"QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_PARENTID = ") +
                               Decimal(objectId) + u" AND QO_INSTANCE = 1 ORDER BY QO_ID DESC";
    CComPtr<ISInfoObjects> instances;
    HRESULT hr = infoStore->Query(CComBSTR(query.c_str()), &instances);
    // A successful query that hands back no collection counts as a failure, so the loop never
    // works on a null collection.
    if (SUCCEEDED(hr) && !instances) hr = E_POINTER;
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, MethodText(kHandler).c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    // Who may not change the object's instances gets no tick boxes and no buttons: the submit
    // refuses them the same way.
    const bool mayChange = MayEdit(m_pInfoObj);
    SWCharString rows;
    instances->Reset();
    for (;;) {
        CComPtr<ISInfoObject> instance;
        ULONG fetched = 0;
        // Any answer other than S_OK ends the list. That covers both the end of the collection and
        // a failure partway, in which case the rows read so far are shown.
        if (instances->Next(1, &instance, &fetched) != S_OK || !instance) break;
        LONG id = 0;
        CComBSTR title;
        if (FAILED(instance->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pInstance->get_ID(&lID))");
        if (FAILED(instance->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pInstance->get_Title)");
        long statusId = 0;
        // The result of this call is not checked. If statusId stays 0 it matches no pausable
        // status, so the row gets no tick box.
        GetScheduleStatusTextId(instance, &statusId);
        SWCharString parameters;
        // The row's link carries both the instance (iid) and its object (id). The property page
        // only shows an instance whose parent is the page's object.
        AddParameter(parameters, u"iid", Decimal(id));
        AddParameter(parameters, u"id", Decimal(objectId));
        SWCharString tick;
        // A run with kStatusSucceeded, or any row seen by a user without the right to edit, gets
        // an empty tick string. The tick markup comes from a template, so unlike the texts it is
        // not passed through Html.
        if (mayChange && MayPauseOrResume(statusId))
            tick = (LoadHTMLTemplate(kTplInstanceTick) << Decimal(id)).ToString();
        // The runs of one object share its name: the start, or the ID of a run that has not
        // started, tells them apart in the link itself.
        const SWCharString started = DateText(instance, repository::kPropStartTime);
        // Example: instance 42 with no start time gets the kStrNotStarted text filled with 42. A
        // started run shows its start time in both columns.
        SWCharString when = started;
        if (when.empty()) {
            SResString notStarted(kStrNotStarted);
            notStarted << Decimal(id);
            when = notStarted.ToString();
        }
        // An empty title falls back to the kStrNoName text, so the link is never empty.
        const SWCharString name = BstrText(title).empty() ? Message(kStrNoName) : BstrText(title);
        SResString row = LoadHTMLTemplate(kTplInstanceRow);
        row << Decimal(id) << BuildCommandURL(request, urlData, ObjectPageCommand::InstancePropertyFrameSet, parameters)
            << Html(name) << Html(Message(int(statusId))) << Html(started) << tick << Html(when);
        rows += row.ToString();
    }
    // The no-rows template also stands in when the very first Next fails.
    if (rows.empty()) rows = LoadHTMLTemplate(kTplNoInstanceRow).ToString();
    // The pause and resume URLs carry only the object's ID. The instances to change come from the
    // posted checkedItems field.
    const SWCharString idParameter = SWCharString(u"id=") + Decimal(objectId);
    SResString page = LoadHTMLTemplate(kTplInstancesPage);
    page << directory << Html(BstrText(objectTitle)) << rows
         << BuildCommandURL(request, urlData, ObjectPageCommand::PauseInstances, idParameter)
         << BuildCommandURL(request, urlData, ObjectPageCommand::ResumeInstances, idParameter);
    SWCharString passedOverLines;
    for (const SWCharString& line : passedOver)
        passedOverLines += (LoadHTMLTemplate(kTplPassedOver) << Html(line)).ToString();
    // The two slots are opposites: the first holds " hidden" for a user who may not change
    // instances, the second for one who may.
    page << passedOverLines << (mayChange ? u"" : u" hidden") << (mayChange ? u" hidden" : u"");
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// Asserts and returns 0 on a null object or a failed get_ID. Callers put that 0 straight into
// their queries.
LONG CObjectAdminPage::OwnId() {
    LONG id = 0;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&lID))");
    return id;
}

// True only when the text parses to a positive ID and the store returns exactly one instance with
// that ID whose parent is this page's object. Example: "17" naming another object's instance
// returns count 0, so the result is false. Every failed step also gives false.
bool CObjectAdminPage::NamesOwnInstance(const SWCharString& instanceId) {
    LONG id = 0, objectId = 0;
    CComPtr<ISInfoStore> infoStore;
    if (!ReadDecimal(instanceId, id) || id <= 0 || !m_pInfoObj || FAILED(m_pInfoObj->get_ID(&objectId)) ||
        !InfoStoreOf(m_pInfoObj, infoStore))
        return false;
    const SWCharString query = SWCharString(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = ") + Decimal(id) +
                               u" AND QO_PARENTID = " + Decimal(objectId) + u" AND QO_INSTANCE = 1";
    CComPtr<ISInfoObjects> result;
    LONG count = 0;
    return SUCCEEDED(infoStore->Query(CComBSTR(query.c_str()), &result)) && result &&
           SUCCEEDED(result->get_Count(&count)) && count == 1;
}

bool CObjectAdminPage::HandleGetInstanceProperty(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetInstanceProperty";
    const std::string method = MethodText(kHandler);
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) || !Obtain(request, errorSink, urlData, __LINE__, kHandler))
        return false;
    bool written = false;
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    SWCharString iid;
    LONG instanceId = 0;
    // A missing iid and one that is not a decimal number lead to the same missing-parameter page,
    // after an error is reported to the sink.
    if (!UrlValue(urlData, u"iid", iid) || !ReadDecimal(iid, instanceId)) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgMissingKey) + u"iid");
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"iid")));
    }
    CComPtr<ISInfoStore> infoStore;
    // The result is not checked: a null store becomes E_POINTER below, which leads to the
    // error-message page.
    InfoStoreOf(m_pInfoObj, infoStore);
    // The parent condition uses OwnId(). An iid of another object's instance therefore returns no
    // row and ends at the no-such-instance page.
    const SWCharString query =
        SWCharString(u"SELECT QO_ID, QO_NAME, QO_RECURRING, QO_SCHEDULE_STATUS, QO_FILES, QO_SCHEDULEINFO, "
                     u"QO_STATUSINFO, QO_STARTTIME, QO_ENDTIME, QO_MACHINE_USED, QO_NEXTRUNTIME, QO_OWNER, "
                     u"QO_PROCESSINFO FROM VY_INFOOBJECTS WHERE QO_ID = ") +
        Decimal(instanceId) + u" AND QO_INSTANCE = 1 AND QO_PARENTID = " + Decimal(OwnId());
    CComPtr<ISInfoObjects> result;
    HRESULT hr = infoStore ? infoStore->Query(CComBSTR(query.c_str()), &result) : E_POINTER;
    if (SUCCEEDED(hr) && !result) hr = E_POINTER;
    SWCharString message;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    LONG count = 0;
    // A count that cannot be read counts as 0, which leads to the no-such-instance page rather
    // than an error page.
    if (FAILED(result->get_Count(&count))) count = 0;
    // Not an instance of this object that the user may see (of another object, or none at all):
    // this object has no such page.
    if (count < 1) return SUCCEEDED(WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchInstance, iid)));
    CComPtr<ISInfoObject> instance;
    ULONG fetched = 0;
    result->Reset();
    if (result->Next(1, &instance, &fetched) != S_OK || !instance) {
        PageAssert(__LINE__, "the instance of the answer");
        return SUCCEEDED(WriteGeneralErrorPage(writer));
    }

    long statusId = 0;
    GetScheduleStatusTextId(instance, &statusId);
    SWCharString output, pending, machine;
    // The output slot holds the stored error message for a failed run and the output file name for
    // a successful one. For any other status it stays empty.
    if (statusId == kStatusFailed) {
        CComPtr<ISSchedulingInfo> schedule;
        if (FAILED(instance->get_SchedulingInfo(&schedule)) || !schedule) {
            ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgInterfaceUnavailable));
            return false;
        }
        CComBSTR error;
        if (FAILED(schedule->get_ErrorMessage(&error))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_ErrorMessage)");
        SResString s = LoadHTMLTemplate(kTplErrorMessage);
        s << Html(BstrText(error));
        output = s.ToString();
    } else if (statusId == kStatusSucceeded) {
        CComBSTR file;
        // A file name that cannot be read is shown as empty rather than as an error.
        if (FAILED(GetObjectFileName(instance, &file))) file.Empty();
        SResString s = LoadHTMLTemplate(kTplOutputFile);
        s << Html(BstrText(file));
        output = s.ToString();
    }
    // The pending block is built only for the two pending statuses, not for a paused run. It needs
    // the request's cookies.
    if (statusId == kStatusPendingRecurring || statusId == kStatusPending) {
        CComPtr<ICookieData> cookies;
        if (!Obtain(request, errorSink, cookies, __LINE__, kHandler)) return false;
        if (!GetRecurrInfoFromInst(cookies, infoStore, instance, errorSink, pending, message))
            return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    if (statusId == kStatusSucceeded || statusId == kStatusFailed) {
        CComPtr<ISSchedulingInfo> schedule;
        if (FAILED(instance->get_SchedulingInfo(&schedule)) || !schedule) {
            ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgInterfaceUnavailable));
            return false;
        }
        CComVariant used;
        if (FAILED(schedule->get_Property(CComBSTR(repository::kSchedMachineUsed), &used)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_Property(WP_QO_MACHINE_USED_W))");
        if (FAILED(used.ChangeType(VT_BSTR))) used.Clear();
        SResString s = LoadHTMLTemplate(kTplMachine);
        s << Html(used.vt == VT_BSTR ? BstrText(used.bstrVal) : SWCharString());
        machine = s.ToString();
    }
    SWCharString back;
    // Without sreturn, the way back leads to the object's instances tab. Example: object 42 gives
    // "id=42&tab=inst".
    if (!UrlValue(urlData, u"sreturn", back)) {
        LONG objectId = 0;
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&objectId))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID)");
        back = SWCharString(u"id=") + Decimal(objectId) + u"&tab=inst";
    }
    SWCharString destination;
    // The destination block is built for every status. If building it fails, the error-message
    // page replaces the whole page.
    if (!BuildDestinationInformation(errorSink, instance, statusId, destination, message))
        return SUCCEEDED(WriteErrorMessagePage(writer, message));

    // The values must follow the kTplInstancePage slots in order. The literal "false" and empty
    // strings at the end fill the last slots with fixed values.
    SResString page = LoadHTMLTemplate(kTplInstancePage);
    page << Html(Message(int(statusId))) << Html(DateText(instance, repository::kPropStartTime))
         << Html(DateText(instance, repository::kPropEndTime)) << output << pending << directory
         << Html(BuildInfoObjectURL(HTMLActionOpenObject, back)) << machine << destination << u"false" << u""
         << u"" << u"" << u"false" << u"";
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// Shared by pause (flags 1) and resume (flags 0). It checks the right on the object, parses the
// posted IDs and queries them in one go. It then writes flags only on pending or paused instances
// of this object, commits the whole collection once, and redraws the list naming every object it
// passed over.
bool CObjectAdminPage::HandlePauseResumeInstancesImpl(IRequest* request, IErrorSink* errorSink, LONG flags) {
    static constexpr char kHandler[] = "HandlePauseResumeInstancesImpl";
    const std::string method = MethodText(kHandler);
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> clientData;
    CComPtr<IUrlData> urlData;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) ||
        !Obtain(request, errorSink, clientData, __LINE__, kHandler) ||
        !Obtain(request, errorSink, urlData, __LINE__, kHandler))
        return false;
    SWCharString checked;
    // A form with no checkedItems field gets the missing-field page; nothing is read or changed.
    if (!PostValue(clientData, u"checkedItems", checked))
        return SUCCEEDED(WriteMissingFormFieldPage(writer, SWCharString(u"checkedItems")));
    CComPtr<ISInfoStore> infoStore;
    InfoStoreOf(m_pInfoObj, infoStore);
    // The change applies only to instances of the page's object: the right to change them is the
    // right on their object, and the page offers no others. It is checked before the list is read.
    LONG objectId = 0;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&objectId))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID)");
    // The denial comes before the posted list is parsed, so a user without the right sees the
    // denied page whatever was posted.
    if (!m_pInfoObj || !MayEdit(m_pInfoObj)) return SUCCEEDED(WriteChangeDeniedPage(writer));
    std::vector<LONG> ids;
    // Any parse outcome other than PostedIds::Read leads to the invalid-field page, before
    // anything is queried.
    if (ReadPostedIds(checked, PostedIdFields::CheckedInstances, ids) != PostedIds::Read)
        return SUCCEEDED(WriteInvalidFieldPage(writer, SWCharString(u"checkedItems")));
    // Nothing to change: no query, no commit, the list again.
    if (ids.empty()) return HandleGetInstances(request, errorSink);

    // TOP caps the answer at the number of posted IDs. Example: ids {5, 9} give "SELECT TOP 2
    // QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (5,9)".
    SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(LONG(ids.size())) +
                         u" QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) query += u",";
        query += Decimal(ids[i]);
    }
    query += u")";
    CComPtr<ISInfoObjects> result;
    HRESULT hr = infoStore ? infoStore->Query(CComBSTR(query.c_str()), &result) : E_POINTER;
    if (SUCCEEDED(hr) && !result) hr = E_POINTER;
    SWCharString message;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    LONG count = 0;
    // A count that cannot be read counts as 0. Nothing is then changed and the list is drawn again
    // without a commit.
    if (FAILED(result->get_Count(&count))) count = 0;
    result->Reset();
    LONG changed = 0;
    // An object left as it is: named in a status line and on the list the page answers.
    std::vector<SWCharString> passedOver;
    // One message text goes both to the status sink and onto the redrawn list. A failed get_ID
    // leaves the ID written as 0.
    const auto passOver = [&](ISInfoObject* object, int messageId) {
        LONG id = 0;
        object->get_ID(&id);
        SResString line(messageId);
        line << Decimal(id);
        ReportStatusText(errorSink, line.ToString());
        passedOver.push_back(line.ToString());
    };
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ISInfoObject> object;
        ULONG fetched = 0;
        hr = result->Next(1, &object, &fetched);
        // A failed fetch is reported as a status and the loop goes on with the next index, so one
        // bad entry does not stop the others.
        if (hr != S_OK || !object) {
            ReportStatusHResult(errorSink, FAILED(hr) ? hr : E_FAIL);
            continue;
        }
        VARIANT_BOOL isInstance = VARIANT_FALSE;
        LONG parentId = 0;
        // An ID that is not an instance, or is an instance of another object, is left unchanged
        // and named with kMsgNotAnInstanceOfThis. A failed read of either property counts the same
        // way.
        if (FAILED(object->get_Instance(&isInstance)) || isInstance == VARIANT_FALSE ||
            FAILED(object->get_ParentID(&parentId)) || parentId != objectId) {
            passOver(object, kMsgNotAnInstanceOfThis);
            continue;
        }
        CComPtr<ISSchedulingInfo> schedule;
        // A missing scheduling info aborts the whole request before the commit. No page is written
        // and no change is stored.
        if (FAILED(object->get_SchedulingInfo(&schedule)) || !schedule) {
            ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgInterfaceUnavailable));
            return false;
        }
        // A run that has started or ended keeps its status and output: passed over, named.
        long statusId = 0;
        GetScheduleStatusTextId(object, &statusId);
        if (!MayPauseOrResume(statusId)) {
            passOver(object, kMsgHasStarted);
            continue;
        }
        // A failed put_Flags only asserts. That instance is neither counted nor named on the list.
        if (FAILED(schedule->put_Flags(flags))) {
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Flags(lFlags))");
            continue;
        }
        ++changed;
    }
    // Nothing was changed, so nothing is committed; only the list and its passed-over lines are
    // drawn.
    if (changed == 0) return ShowInstances(request, errorSink, passedOver);
    // One commit for the whole collection, so the flags of all changed instances are stored
    // together. A denied commit gets the change-denied page, and any other failure gets the
    // commit-error page.
    hr = infoStore->Commit(result);
    if (hr == RepositoryAccessDenied) return SUCCEEDED(WriteChangeDeniedPage(writer));
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
        return SUCCEEDED(WriteCommitErrorPage(writer, message));
    }
    return ShowInstances(request, errorSink, passedOver);
}

bool CObjectAdminPage::HandlePauseInstances(IRequest* request, IErrorSink* errorSink) {
    // 1 is the flags value written for a pause.
    return HandlePauseResumeInstancesImpl(request, errorSink, 1);
}

bool CObjectAdminPage::HandleResumeInstances(IRequest* request, IErrorSink* errorSink) {
    // 0 is the flags value written for a resume.
    return HandlePauseResumeInstancesImpl(request, errorSink, 0);
}
