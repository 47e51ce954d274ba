// The object page's handlers that are not built yet: each answers the general error page and
// returns whether it was written. A handler leaves this file when its own file defines it.
#include "ObjectAdminPageFrame.h"

using MorLib400::SWCharString;
using objectpage::AnswerGeneralError;

// ---- Recurrence -----------------------------------------------------------------------------


// ---- Destination, notification, server group, schedule for ----------------------------------


// ---- Instances and categories ---------------------------------------------------------------

int CObjectAdminPage::GetNewObjectCategoryProperties(IRequest* request, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    return AnswerGeneralError(request, errorSink, "GetNewObjectCategoryProperties") ? 1 : 0;
}
