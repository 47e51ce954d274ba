// The right a submission of the object page will need, checked before anything posted is read:
// a user who may not make the change gets the access-denied page at once, so that no posted
// list is read, checked or built for a change the store would refuse.
#pragma once
#include <optional>

#include "ObjectAdminPage.h"

namespace submitright {

// What the check decided: whether the submission may go on, and for one that replaces an
// instance, whether the user may replace it, which the submit tail then takes as decided.
struct Decision {
    bool allowed = false;
    std::optional<bool> mayReplaceInstance;
};

// Whether the user holds what the submit tail will need for this submission: with "qschedrun"
// the right to schedule the object that is scheduled (an instance's own object); with a posted
// next page of the wizard none (nothing is stored); when an instance is rescheduled
// ("reschedmod"), MayReplaceInstance; otherwise MayEdit on the page's object. A failed look-up
// holds nothing.
Decision Decide(ISInfoObject* object, IUrlData* urlData, IClientData* clientData);

}  // namespace submitright
