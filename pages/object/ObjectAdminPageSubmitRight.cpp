// The right of a submission, checked before its posted values are read.
#include "ObjectAdminPageSubmitRight.h"

#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageFrame.h"
#include "objectrights.h"

using MorLib400::SWCharString;

namespace submitright {

Decision Decide(ISInfoObject* object, IUrlData* urlData, IClientData* clientData) {
    if (!object) return {};
    VARIANT_BOOL instance = VARIANT_FALSE;
    // A failed get_Instance is read as a plain object, so the object's own rights are checked
    // rather than its parent's.
    if (FAILED(object->get_Instance(&instance))) instance = VARIANT_FALSE;
    LONG parentId = 0;
    // An instance whose parent ID cannot be read gets the default Decision, which refuses the
    // submission.
    if (instance && FAILED(object->get_ParentID(&parentId))) return {};
    if (HasUrlKey(urlData, u"qschedrun"))
        return {instance ? MayScheduleObjectOf(object, parentId) : MaySchedule(object), std::nullopt};
    SWCharString nextPage;
    // A posted non-empty next page passes with no right at all, since the submit tail then only
    // redirects.
    if (PostValue(clientData, CObjectAdminPage::PARAM_QUICK_SCHEDULE_NEXT_PAGE_URL, nextPage) &&
        !nextPage.empty())
        return {true, std::nullopt};
    if (instance && HasUrlKey(urlData, u"reschedmod")) {
        const bool mayReplace = MayReplaceInstance(object);
        // The replace right travels in the decision so that the submit tail takes it as decided
        // instead of asking the store again.
        return {mayReplace, mayReplace};
    }
    return {MayEdit(object), std::nullopt};
}

}  // namespace submitright
