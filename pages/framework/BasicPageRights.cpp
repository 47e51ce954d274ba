// Rights and administrator checks of the page base: a right on an object by ID, and membership
// of a principal (or the session's user) in the administrators.
#include <set>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

namespace {

// Principals with a fixed answer, asked of nobody.
constexpr LONG kEveryone = 1;
// Each of these IDs is answered before any query is made. Everyone is always denied, and both
// administrator IDs are always granted.
constexpr LONG kAdministrators = 2;
constexpr LONG kAdministrator = 12;

// The security helper's answer that grants a right.
constexpr LONG kRightGranted = 1;

// The groups the principal belongs to, read from its system object; empty when it has none
// or they cannot be read (reported to the sink when the query fails).
bool ReadUserGroups(ISInfoStore* infoStore, LONG principalId, IErrorSink* errorSink, std::vector<LONG>& groups) {
    // The principal is found by its ID in the system objects. For example, ID 57 gives "...WHERE
    // QO_ID=57".
    const SWCharString query = SWCharString(u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=") + Decimal(principalId);
    CComPtr<ISInfoObjects> answer;
    HRESULT hr = infoStore->Query(CComBSTR(query.str()), &answer);
    // A successful query with no collection is still a failure, and it is reported as E_FAIL. The
    // report goes under the name of IsInAdminsitrators because the walk exists only for that
    // member.
    if (FAILED(hr) || !answer) {
        if (errorSink) {
            SWCharString message;
            ReportHResultError(errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__,
                               "CBasicPage::IsInAdminsitrators", message);
        }
        return false;
    }
    LONG count = 0;
    // If the count cannot be read, it stays 0 and the read ends with false.
    if (FAILED(answer->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pInfoColl->get_Count(&count))");
    if (count < 1) return false;

    CComPtr<ISInfoObject> principal;
    // The collection is 1-based, and only its first object is used.
    if (FAILED(answer->get_Item(CComVariant(LONG(1)), &principal)))
        PageAssert(__LINE__, "SUCCEEDED(pInfoColl->get_Item(CComVariant(1l), &pInfoObj))");
    if (!principal) return false;
    CComPtr<IPropBag> properties;
    if (FAILED(principal->get_Properties(&properties)) || !properties) return false;
    CComPtr<IPropBagProperty> groupsProperty;
    if (FAILED(properties->get_Item(CComVariant(WP_QO_USERGROUPS_W), &groupsProperty)) || !groupsProperty) return false;
    CComPtr<IPropBag> groupsBag;
    if (FAILED(groupsProperty->get_NestedBag(&groupsBag)) || !groupsBag) return false;
    CComQIPtr<IBagCollection> groupList(groupsBag);
    if (!groupList) return false;
    // A failed Bind ends the read with false before anything is counted.
    if (FAILED(groupList->Bind(CComBSTR(WP_QO_TOTAL_W), CComBSTR(u"")))) return false;

    LONG numGroups = 0;
    if (FAILED(groupList->get_Count(&numGroups)))
        PageAssert(__LINE__, "SUCCEEDED(hr = pUserGroupBagColl->get_Count(&numGroups))");
    // Group indices run from 1 to numGroups. A failed count leaves 0, so the loop adds no groups.
    for (LONG i = 1; i <= numGroups; ++i) {
        CComVariant group;
        // An item that cannot be read or turned into a 32-bit integer is skipped. The remaining
        // groups are still collected.
        if (FAILED(groupList->get_Item(CComVariant(i), &group))) {
            PageAssert(__LINE__, "SUCCEEDED(pUserGroupBagColl->get_Item(CComVariant(i), &vtVal))");
            continue;
        }
        if (FAILED(group.ChangeType(VT_I4))) {
            PageAssert(__LINE__, "SUCCEEDED(vtVal.ChangeType(VT_I4))");
            continue;
        }
        groups.push_back(group.lVal);
    }
    // The result is true even when no group was added. The caller then finds nothing to walk.
    return true;
}

// The walk through nested groups; each principal is asked once, so memberships that lead back
// to a principal on the walk end it.
bool IsAdministratorWalk(ISInfoStore* infoStore, LONG principalId, IErrorSink* errorSink, std::set<LONG>& visited) {
    if (principalId == kEveryone) return false;
    if (principalId == kAdministrator || principalId == kAdministrators) return true;
    // A repeated ID returns false. For example, if A is in B and B is in A, the second visit to A
    // ends only that branch, and the sibling groups are still tried.
    if (!visited.insert(principalId).second) return false;
    std::vector<LONG> groups;
    // A group whose memberships cannot be read counts as not an administrator. This does not stop
    // the caller's loop over other groups.
    if (!ReadUserGroups(infoStore, principalId, errorSink, groups)) return false;
    // The walk is depth-first and returns at the first branch that reaches an administrator ID.
    for (LONG group : groups)
        if (IsAdministratorWalk(infoStore, group, errorSink, visited)) return true;
    return false;
}

}  // namespace

HRESULT CBasicPage::CheckSecurity(IErrorSink* errorSink, ISEnterpriseSession* session, LONG rightId, LONG objectId,
                                  BSTR progId, bool& allowed, SWCharString& message) {
    CComPtr<ISSecurityManager> securityManager;
    // A null session is reported as E_POINTER, and a success that yields no manager is reported as
    // E_FAIL. On every failure path `allowed` is left untouched.
    HRESULT hr = session ? session->get_SecurityManager(&securityManager) : E_POINTER;
    if (SUCCEEDED(hr) && !securityManager) hr = E_FAIL;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, "CBasicPage::CheckSecurity", message);
        return hr;
    }
    LONG answer = 0;
    // The object is named by "#" and its ID, so ID 42 becomes "#42".
    const SWCharString reference = SWCharString(u"#") + Decimal(objectId);
    hr = securityManager->CheckRight(rightId, CComBSTR(reference.str()), progId, &answer);
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, "CBasicPage::CheckSecurity", message);
        return hr;
    }
    // Any answer other than kRightGranted denies the right.
    allowed = answer == kRightGranted;
    return S_OK;
}

bool CBasicPage::IsInAdminsitrators(ISInfoStore* infoStore, LONG principalId, IErrorSink* errorSink) {
    // The fixed IDs are decided before the store is checked, so they hold even with a null store.
    if (principalId == kEveryone) return false;
    if (principalId == kAdministrator || principalId == kAdministrators) return true;
    if (!infoStore) return false;
    // Each call starts a fresh visited set, so nothing carries over between checks.
    std::set<LONG> visited;
    return IsAdministratorWalk(infoStore, principalId, errorSink, visited);
}

bool CBasicPage::IsCurrentUserInAdministrators(ISEnterpriseSession* session, IErrorSink* errorSink) {
    if (!session) return false;
    // This only receives the report text and is never returned.
    SWCharString message;
    CComPtr<IUnknown> service;
    // The info store service is asked for with an empty first argument. A service without the
    // ISInfoStore interface is treated as E_NOINTERFACE.
    HRESULT hr = session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
    CComQIPtr<ISInfoStore> infoStore(service);
    if (SUCCEEDED(hr) && !infoStore) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        // Failures are reported only when a sink is given. Either way the user counts as not an
        // administrator.
        if (errorSink)
            ReportHResultError(errorSink, hr, __LINE__, "CBasicPage::IsCurrentUserInAdministrators",
                               message);
        return false;
    }
    CComPtr<ISUserInfo> userInfo;
    hr = session->get_UserInfo(&userInfo);
    if (SUCCEEDED(hr) && !userInfo) hr = E_FAIL;
    if (FAILED(hr)) {
        if (errorSink)
            ReportHResultError(errorSink, hr, __LINE__, "CBasicPage::IsCurrentUserInAdministrators",
                               message);
        return false;
    }
    LONG userId = 0;
    if (FAILED(userInfo->get_UserId(&userId))) {
        // Whoever the user is cannot be told: not an administrator.
        PageAssert(__LINE__, "SUCCEEDED(pUserInfo->get_UserId(&userId))");
        return false;
    }
    // The user's ID takes the same path as any principal, including the fixed IDs and the walk.
    return IsInAdminsitrators(infoStore, userId, errorSink);
}
