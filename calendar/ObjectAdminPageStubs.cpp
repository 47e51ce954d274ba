// The object page's handlers that are not built yet: each answers the general error page and
// returns whether it was written. A handler leaves this file when its own file defines it.
#include "ObjectAdminPageFrame.h"

using MorLib400::SWCharString;
using objectpage::AnswerGeneralError;

// ---- Recurrence -----------------------------------------------------------------------------


// ---- Destination, notification, server group, schedule for ----------------------------------


// ---- Instances and categories ---------------------------------------------------------------

