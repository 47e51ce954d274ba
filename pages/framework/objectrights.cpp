// The questions the pages ask of the rights: each one a fixed order of right look-ups.
#include "objectrights.h"

#include "BasicPage.h"
#include "adminhelper.h"
#include "repository/objects/infostore.h"

// The plain look-up, with false as HasObjectRight's last argument. Every question below that needs
// a right as it stands, with no owner form, comes through here.
bool HoldsRight(ISInfoObject* object, LONG right) { return HasObjectRight(object, right, false); }

// The owner form is looked up only when the plain right is not held. It is offset by kOwnerForm
// and asked with true as the last argument. For kRightEdit the second look-up asks for 0x20000006.
bool HoldsRightOrOwnerForm(ISInfoObject* object, LONG right) {
    return HasObjectRight(object, right, false) || HasObjectRight(object, kOwnerForm + right, true);
}

bool MayEdit(ISInfoObject* object) { return HoldsRightOrOwnerForm(object, kRightEdit); }

// MayEdit is asked first, so the change-destination right is never looked up for a user who may
// not edit.
bool MayEditDestination(ISInfoObject* object) {
    return MayEdit(object) && HoldsRight(object, kRightChangeDestination);
}

bool MaySchedule(ISInfoObject* object) { return HoldsRight(object, kRightSchedule); }

bool MayAddObjects(ISInfoObject* object) { return HoldsRight(object, kRightAddObjects); }

// At most four look-ups, in this order: 8, its owner form, 73, its owner form. The first one held
// ends the search.
bool MayManageRights(ISInfoObject* object) {
    return HoldsRightOrOwnerForm(object, kRightManageRights) ||
           HoldsRightOrOwnerForm(object, kRightManageLimitedRights);
}

// The session is reached from the instance through its parent collection and that collection's
// store. A null instance, or any step that fails or gives null, answers false before any right is
// asked.
bool MayScheduleObjectOf(ISInfoObject* instance, LONG objectId) {
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    CComPtr<ISEnterpriseSession> session;
    if (!instance || FAILED(instance->get_ParentInfoObjects(&collection)) || !collection ||
        FAILED(collection->get_InfoStore(&infoStore)) || !infoStore ||
        FAILED(infoStore->get_EnterpriseSession(&session)) || !session)
        return false;
    bool allowed = false;
    MorLib400::SWCharString message;
    // The check is made by ID, so the right that counts is the stored object's schedule right, not
    // the instance's. A failed check denies even when `allowed` came back true.
    const HRESULT hr = CBasicPage::CheckSecurity(nullptr, session, kRightSchedule, objectId, nullptr, allowed, message);
    return SUCCEEDED(hr) && allowed;
}

bool MayReplaceInstance(ISInfoObject* instance) {
    LONG objectId = 0;
    // The parent ID names the object the instance belongs to. When it cannot be read, no right is
    // looked up at all.
    if (!instance || FAILED(instance->get_ParentID(&objectId))) return false;
    // The object's schedule right is asked first, then the delete right of the instance itself.
    return MayScheduleObjectOf(instance, objectId) && HoldsRight(instance, kRightDelete);
}
