// The buttons that end the schedule-related pages (outside and inside the quick-schedule wizard)
// and "run now": a copy of the object scheduled to run at once, then the object's instances.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "adminhelperText.h"
#include "morlib/sdatetime.h"
#include "objectrights.h"
#include "schedulecommands.h"
#include "repository/services/schedulinginterfaces.h"

using MorLib400::SDate;
using MorLib400::SDateTime;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

constexpr int kTplComponents = 11985;
constexpr int kTplForm = 12012;
constexpr int kTplRunObject = 11768;
constexpr int kTplRunPackage = 12018;
constexpr int kTplRunRefused = 13028;
constexpr int kTplUpdateComponents = 12017;
constexpr int kTplExit = 12013;

// The end of a run-now schedule: ten years after today, 00:00 local time; 29 February of a year
// without it becomes the 28th.
DATE RunNowEndDate() {
    const SDate today = SDateTime::GetCurrentDateTime().GetDate();
    SDate end(today.GetYear() + 10, today.GetMonth(), today.GetDay());
    if (!end.IsValid()) end = SDate(today.GetYear() + 10, today.GetMonth(), today.GetDay() - 1);
    // The date is combined with 00:00:00.000 and converted to an OLE DATE. Only 29 February can be
    // invalid ten years on, and stepping back one day turns it into the 28th.
    return MorLib400::qocSDateTimeToDATE(SDateTime(end, 0, 0, 0, 0));
}

}  // namespace

// Builds the quick-schedule frame-set URL that lists a package's objects: it carries id,
// qsched=true, item=Objects and the given flag set to true.
SWCharString objectpage::PackageMembersURL(IRequest* request, IUrlData* urlData, const SWCharString& packageId,
                                           const char16_t* flag) {
    SWCharString parameters;
    AddParameter(parameters, u"id", UrlPart(packageId));
    AddParameter(parameters, u"qsched", SWCharString(u"true"));
    AddParameter(parameters, u"item", SWCharString(ObjectPageCommand::Objects));
    AddParameter(parameters, flag, SWCharString(u"true"));
    return CObjectAdminPage::BuildCommandURL(request, urlData, ObjectPageCommand::QuickScheduleFrameSet, parameters);
}

void CObjectAdminPage::BuildQuickScheduleButtons(IRequest* request, IUrlData* urlData, const SWCharString& pageDirectory,
                                                 bool mayEdit, const SWCharString& objectId, BSTR packageId,
                                                 bool isPackage, bool rescheduling, SWCharString& runFragment,
                                                 SWCharString& componentsFragment, SWCharString& formFragment,
                                                 SWCharString& exitFragment) {
    // Outside the wizard (the URL has no qsched key), only the components and form buttons are
    // filled, with "d" as the disabled mark when editing is not allowed; the run and exit
    // fragments are left as the caller passed them.
    if (!HasUrlKey(urlData, u"qsched")) {
        const char16_t* disabled = mayEdit ? u"" : u"d";
        SResString components = LoadHTMLTemplate(kTplComponents);
        components << pageDirectory << disabled;
        componentsFragment = components;
        SResString form = LoadHTMLTemplate(kTplForm);
        form << pageDirectory << disabled;
        formFragment = form;
        return;
    }
    const bool mayRun = MaySchedule(m_pInfoObj);
    const SWCharString package(packageId ? packageId : u"");
    // A member of a package is an object that is not a package itself but has a package ID.
    const bool packageMember = !isPackage && !package.empty();
    // The run button appears only on first scheduling of an object outside a package; without the
    // schedule right, the refused template is used instead.
    if (!rescheduling && !packageMember) {
        SResString run = LoadHTMLTemplate(mayRun ? (isPackage ? kTplRunPackage : kTplRunObject) : kTplRunRefused);
        run << pageDirectory;
        // Only the run templates take the extra empty argument; the refused one takes the
        // directory alone.
        if (mayRun) run << u"";
        runFragment = run;
    }
    SWCharString exitURL;
    const char16_t* exitToObject = u"true";
    // A package member's components button reloads the package's members with qschedupdatecomps,
    // and its exit leads back to the package with qschedpurgecomp; exitToObject is then "false".
    if (packageMember) {
        SResString components = LoadHTMLTemplate(kTplUpdateComponents);
        components << pageDirectory
                   << JavaScriptEncodeForScript(PackageMembersURL(request, urlData, package, u"qschedupdatecomps"));
        componentsFragment = components;
        exitURL = PackageMembersURL(request, urlData, package, u"qschedpurgecomp");
        exitToObject = u"false";
    } else {
        VARIANT_BOOL instance = VARIANT_FALSE;
        // A missing object, or a failing query, is treated as "not an instance".
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_Instance(&instance))) {
            PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_Instance(&vbIsInstance))");
            instance = VARIANT_FALSE;
        }
        SWCharString id;
        // For an instance, exit opens the parent object; while rescheduling, the components button
        // is drawn enabled whatever mayEdit says.
        if (instance) {
            if (rescheduling) {
                SResString components = LoadHTMLTemplate(kTplComponents);
                components << pageDirectory << u"";
                componentsFragment = components;
            }
            LONG parentId = 0;
            if (FAILED(m_pInfoObj->get_ParentID(&parentId)))
                PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_ParentID(&lId) )");
            // If get_ParentID fails, parentId stays 0 and the exit URL names ID 0.
            id = Decimal(parentId);
        } else {
            id = UrlPart(objectId);
        }
        exitURL = BuildInfoObjectURL(HTMLActionOpenObject, SWCharString(u"id=") + id);
    }
    SResString exit = LoadHTMLTemplate(kTplExit);
    // The exit template is filled in order: the directory, the script-encoded URL, and the
    // "true"/"false" flag.
    exit << pageDirectory << JavaScriptEncodeForScript(exitURL) << exitToObject;
    exitFragment = exit;
}

// The return value tells whether a response page was written.
bool CObjectAdminPage::HandleScheduleNow(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleScheduleNow";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString ignored;
    // The id must be present, although its value is not used here; the object that is copied is
    // m_pInfoObj.
    if (!RequiredUrlValue(urlData, writer, u"id", ignored, written)) return written;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!GetSubmitCollection(collection, infoStore)) return SUCCEEDED(WriteGeneralErrorPage(writer));

    auto fail = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportHResultError(errorSink, hr, line, MethodText(kHandler).c_str(), message);
        return SUCCEEDED(WriteGeneralErrorPage(writer));
    };
    CComPtr<ISInfoObjects> copies;
    HRESULT hr = infoStore->NewInfoObjects(&copies);
    // A call that succeeds with a null result is turned into E_FAIL so it takes the failure path.
    if (SUCCEEDED(hr) && !copies) hr = E_FAIL;
    if (FAILED(hr)) return fail(hr, __LINE__);
    CComPtr<ISInfoObject> copy;
    // The copy is made in a fresh collection, and only that collection is committed later; this
    // method never changes m_pInfoObj's own schedule.
    hr = copies->AddCopy(m_pInfoObj, 0, &copy);
    if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
    if (FAILED(hr)) return fail(hr, __LINE__);

    CComPtr<ISSchedulingInfo> scheduling;
    if (FAILED(copy->get_SchedulingInfo(&scheduling)))
        PageAssert(__LINE__, "SUCCEEDED(pNewObj->get_SchedulingInfo(&pSchedInfo))");
    // A folder, a category and the like do not run: the page says so (the copy is never committed).
    if (!scheduling) return SUCCEEDED(WriteKindDoesNotRunPage(writer));
    // The copy is set to run once, right now, ending at RunNowEndDate; each failing setter only
    // raises PageAssert, and the run goes ahead.
    if (FAILED(scheduling->put_Type(xqScheduleTypeOnce)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeOnce))");
    if (FAILED(scheduling->put_RightNow(VARIANT_TRUE)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(VARIANT_TRUE))");
    if (FAILED(scheduling->put_EndDate(RunNowEndDate())))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_EndDate(dtEnd))");

    CComPtr<ISIDCollection> events;
    hr = scheduling->get_Dependencies(&events);
    if (SUCCEEDED(hr) && !events) hr = E_FAIL;
    // Unlike the other failures, this one shows the reported message instead of the general error
    // page.
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, MethodText(kHandler).c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    }
    LONG count = 0;
    if (FAILED(events->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pEvents->get_Count(&lCount))");
    // Deleting item 1 count times empties the list, because each deletion moves the rest down one
    // place: with count 3, item 1 is deleted three times.
    for (LONG i = 0; i < count; ++i)
        if (FAILED(events->Delete(CComVariant(LONG(1)))))
            PageAssert(__LINE__, "SUCCEEDED(pEvents->Delete(CComVariant(1)))");

    bool pageWritten = true;
    // On failure, CommitWithPublicationCheck has already decided about the page, and its
    // pageWritten flag is returned as it is.
    if (FAILED(CommitWithPublicationCheck(writer, infoStore, copies, pageWritten))) return pageWritten;
    // The run belongs to the object: an instance's page goes on to its object's instances.
    LONG id = 0;
    VARIANT_BOOL instance = VARIANT_FALSE;
    // The redirect ID is the parent's for an instance and the object's own otherwise; if either
    // read fails, ID 0 is used.
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_Instance(&instance)) && instance) {
        if (FAILED(m_pInfoObj->get_ParentID(&id))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentID(&lId))");
    } else if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&lId))");
    }
    return SUCCEEDED(SendRedirect(request, errorSink,
                                  BuildCommandURL(request, urlData, ObjectPageCommand::Instances,
                                                  SWCharString(u"id=") + Decimal(id))));
}
