// The right a submission of the object page will need, checked before anything posted is read:
// a user who may not make the change gets the access-denied page at once, so that no posted
// list is read, checked or built for a change the store would refuse.
#pragma once
#include "ObjectAdminPage.h"

namespace submitright {

// Whether the user holds what the submit tail will need for this submission: with "qschedrun",
// or when an instance is rescheduled ("reschedmod"), the right to schedule the object that is
// scheduled (an instance's own object), and for a rescheduled instance also the right to delete
// it; with a posted next page of the wizard none (nothing is stored); otherwise the right to
// change the page's object (right 6, or its owner form held by the owner). A failed look-up
// holds nothing.
bool MaySubmit(ISInfoObject* object, IUrlData* urlData, IClientData* clientData);

}  // namespace submitright
