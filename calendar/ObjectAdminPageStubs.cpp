// The object page's handlers that are not built yet: each answers the general error page and
// returns whether it was written. A handler leaves this file when its own file defines it.
#include "ObjectAdminPageFrame.h"

using MorLib400::SWCharString;
using objectpage::AnswerGeneralError;

// ---- Frame sets, breadcrumb, tabs, quick schedule, run now ----------------------------------

bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG, const char16_t*) {
    return AnswerGeneralError(request, errorSink, "HandleOpenObject");
}
bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, const SWCharString&,
                                        const char16_t*) {
    return AnswerGeneralError(request, errorSink, "HandleOpenObject");
}
bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, const SWCharString&, HTMLActionId) {
    return AnswerGeneralError(request, errorSink, "HandleOpenObject");
}
bool CObjectAdminPage::HandleGetBreadCrumb2Core(IRequest* request, IErrorSink* errorSink, int) {
    return AnswerGeneralError(request, errorSink, "HandleGetBreadCrumb2Core");
}
bool CObjectAdminPage::HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink) {
    return HandleGetTabFrameSet(request, errorSink, false);
}
bool CObjectAdminPage::HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink, bool) {
    return AnswerGeneralError(request, errorSink, "HandleGetTabFrameSet");
}
bool CObjectAdminPage::HandleGetInstancePropertyFrameSet(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetInstancePropertyFrameSet");
}
bool CObjectAdminPage::HandleSendToFrmset(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleSendToFrmset");
}
bool CObjectAdminPage::HandleGetNewObjectBreadCrumb(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetNewObjectBreadCrumb");
}
bool CObjectAdminPage::HandleGetNewObjectBottomFrame(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetNewObjectBottomFrame");
}
bool CObjectAdminPage::HandleGetQuickScheduleFrameSet(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetQuickScheduleFrameSet");
}
bool CObjectAdminPage::HandleGetQuickScheduleContentFrameset(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetQuickScheduleContentFrameset");
}
bool CObjectAdminPage::HandleGetQuickScheduleMenu(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetQuickScheduleMenu");
}
bool CObjectAdminPage::HandleGetTabsCore(IRequest* request, IErrorSink* errorSink, const TabRow&, const TabRow&,
                                         bool) {
    return AnswerGeneralError(request, errorSink, "HandleGetTabsCore");
}
bool CObjectAdminPage::HandleGetTabs(IRequest* request, IErrorSink* errorSink, const TabRow& row, bool stripFlag) {
    const TabRow empty;
    return HandleGetTabsCore(request, errorSink, row, empty, stripFlag);
}
bool CObjectAdminPage::HandleGetObjectTabs(IRequest* request, IErrorSink* errorSink, const SWCharString&) {
    return AnswerGeneralError(request, errorSink, "HandleGetObjectTabs");
}
void CObjectAdminPage::BuildObjectTabRow(const SWCharString&, TabRow&) {}
bool CObjectAdminPage::HandleGetObjectProperties(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetObjectProperties");
}
bool CObjectAdminPage::HandleGetCategoryChoice(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetCategoryChoice");
}
bool CObjectAdminPage::HandleGetObjects(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetObjects");
}
bool CObjectAdminPage::SubmitTail(const SubmitContext& context, const std::function<bool()>&) {
    return AnswerGeneralError(context.request, context.errorSink, "SubmitTail");
}
bool CObjectAdminPage::GoToInstancePageHelper(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "GoToInstancePageHelper");
}
HRESULT CObjectAdminPage::DoDeleteHelper(IErrorSink*, IResponseWriter*, ISInfoStore*, ISInfoObjects*, bool&) {
    return E_NOTIMPL;
}
HRESULT CObjectAdminPage::CommitWithPublicationCheck(IResponseWriter*, ISInfoStore*, ISInfoObjects*, bool&) {
    return E_NOTIMPL;
}
HRESULT CObjectAdminPage::PreparePublicationCommit(IResponseWriter*, ISInfoStore*, ISInfoObjects*, bool&) {
    return E_NOTIMPL;
}
HRESULT CObjectAdminPage::CheckPublicationList(IResponseWriter*, ISInfoStore*, ISInfoObject*, bool&) {
    return E_NOTIMPL;
}
HRESULT CObjectAdminPage::CopyPublicationProcessingInfo(IResponseWriter*, ISInfoStore*, ISInfoObject*, bool&) {
    return E_NOTIMPL;
}
bool CObjectAdminPage::IsConsoleRelativeURL(const SWCharString&) { return false; }
void CObjectAdminPage::BuildQuickScheduleButtons(IRequest*, IUrlData*, const SWCharString&, bool, const SWCharString&,
                                                 BSTR, bool, bool, SWCharString&, SWCharString&, SWCharString&,
                                                 SWCharString&) {}
bool CObjectAdminPage::HandleScheduleNow(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleScheduleNow");
}

// ---- Recurrence -----------------------------------------------------------------------------


// ---- Destination, notification, server group, schedule for ----------------------------------

bool CObjectAdminPage::HandleGetProcessingInfo(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetProcessingInfo");
}
bool CObjectAdminPage::HandleSetProcessingInfo(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleSetProcessingInfo");
}
bool CObjectAdminPage::HandleGetDestination(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetDestination");
}
bool CObjectAdminPage::HandleSetDestination(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleSetDestination");
}
bool CObjectAdminPage::HandleGetNotification(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetNotification");
}
bool CObjectAdminPage::HandleUpdateNotification(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleUpdateNotification");
}
bool CObjectAdminPage::HandleGetScheduleFor(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetScheduleFor");
}
bool CObjectAdminPage::HandleSetScheduleFor(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleSetScheduleFor");
}
bool CObjectAdminPage::HandleGetScheduleForList(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetScheduleForList");
}
bool CObjectAdminPage::HandleGetInboxList(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetInboxList");
}

// ---- Instances and categories ---------------------------------------------------------------

bool CObjectAdminPage::HandleGetInstances(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetInstances");
}
bool CObjectAdminPage::HandleGetInstanceProperty(IRequest* request, IErrorSink* errorSink) {
    return AnswerGeneralError(request, errorSink, "HandleGetInstanceProperty");
}
bool CObjectAdminPage::HandlePauseResumeInstancesImpl(IRequest* request, IErrorSink* errorSink, LONG) {
    return AnswerGeneralError(request, errorSink, "HandlePauseResumeInstancesImpl");
}
bool CObjectAdminPage::HandlePauseInstances(IRequest* request, IErrorSink* errorSink) {
    return HandlePauseResumeInstancesImpl(request, errorSink, 1);
}
bool CObjectAdminPage::HandleResumeInstances(IRequest* request, IErrorSink* errorSink) {
    return HandlePauseResumeInstancesImpl(request, errorSink, 0);
}
bool CObjectAdminPage::GetCategories(IRequest* request, IErrorSink* errorSink, const SWCharString&) {
    return AnswerGeneralError(request, errorSink, "GetCategories");
}
int CObjectAdminPage::GetNewObjectCategoryProperties(IRequest* request, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    return AnswerGeneralError(request, errorSink, "GetNewObjectCategoryProperties") ? 1 : 0;
}
