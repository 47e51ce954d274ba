// The object page's handlers that are not built yet: each answers the general error page and
// returns whether it was written. A handler leaves this file when its own file defines it.
#include "ObjectAdminPageFrame.h"

using MorLib400::SWCharString;
using objectpage::AnswerGeneralError;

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
