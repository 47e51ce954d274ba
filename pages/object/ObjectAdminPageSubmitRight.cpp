// The right of a submission, checked before its posted values are read.
#include "ObjectAdminPageSubmitRight.h"

#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageFrame.h"
#include "repository/objects/infostore.h"

using MorLib400::SWCharString;

namespace {

constexpr LONG kRightDelete = 7, kRightSchedule = 21;

// Whether the object's user holds the right on the stored object `id`.
bool HoldsRightOn(ISInfoObject* object, LONG id, LONG right) {
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    CComPtr<ISEnterpriseSession> session;
    if (FAILED(object->get_ParentInfoObjects(&collection)) || !collection ||
        FAILED(collection->get_InfoStore(&infoStore)) || !infoStore ||
        FAILED(infoStore->get_EnterpriseSession(&session)) || !session)
        return false;
    bool allowed = false;
    SWCharString message;
    return SUCCEEDED(CBasicPage::CheckSecurity(nullptr, session, right, id, nullptr, allowed, message)) && allowed;
}

}  // namespace

namespace submitright {

bool MaySubmit(ISInfoObject* object, IUrlData* urlData, IClientData* clientData) {
    if (!object) return false;
    VARIANT_BOOL instance = VARIANT_FALSE;
    if (FAILED(object->get_Instance(&instance))) instance = VARIANT_FALSE;
    LONG parentId = 0;
    if (instance && FAILED(object->get_ParentID(&parentId))) return false;
    auto maySchedule = [&] {
        return instance ? HoldsRightOn(object, parentId, kRightSchedule)
                        : HasObjectRight(object, kRightSchedule, false);
    };
    if (HasUrlKey(urlData, u"qschedrun")) return maySchedule();
    SWCharString nextPage;
    if (PostValue(clientData, CObjectAdminPage::PARAM_QUICK_SCHEDULE_NEXT_PAGE_URL, nextPage) &&
        !nextPage.empty())
        return true;
    if (instance && HasUrlKey(urlData, u"reschedmod"))
        return maySchedule() && HasObjectRight(object, kRightDelete, false);
    return destpages::MayEditObject(object);
}

}  // namespace submitright
