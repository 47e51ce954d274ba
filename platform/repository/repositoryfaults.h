// Failure injection and call counts of the repository's client operations, so that tests see
// every error path of a caller for real: an operation can be told to fail with an HRESULT, or to
// succeed with no object ("a call that succeeds may still give no object"), for every call or
// only for calls that concern one key: a substring of the query text (Query), a property name
// (QueryProperties, GetSetting, ...) or an object ID in decimal (the object operations).
#pragma once
#include <string>

#include "com/hresult.h"

namespace repository {

// One value per operation. Others may append values (the numbers are only keys); keep the
// existing ones where they are.
enum class RepositoryOp : int {
    // ISInfoStore
    Query = 0,
    NewInfoObjects,
    Commit,
    Schedule,
    GetEnterpriseSession,
    GetPluginManager,
    // ISInfoObjects
    CollNext,
    CollGetItem,
    CollAdd,
    CollAddCopy,
    CollDelete,
    CollGetInfoStore,
    CollGetResultCount,
    CollMerge,
    CollGetFirst,
    // ISInfoObject of the repository (keyed by object ID)
    ObjGetParentInfoObjects,
    ObjGetSecurityInfo,
    ObjGetPluginInterface,
    ObjQueryProperties,
    ObjGetProperty,  // keyed by property name
    // ISSecurityInfo
    SecurityInfoCheckRight,
    // ISEnterpriseSession
    SessionGetUserInfo,
    SessionGetLocale,
    SessionGetService,
    SessionGetSecurityManager,
    SessionGetTimeZone,
    SessionGetSystemProperties,
    // ISUserInfo
    UserGetUserId,
    UserGetSetting,  // keyed by setting name
    // ISSecurityManager
    SecurityManagerCheckRight,  // keyed by the object reference ("#id")
    // ISPluginManager, ISPluginInfo, ISCustomRight
    PluginManagerGetPluginInfo,  // keyed by ProgID
    PluginInfoGetCustomRights,
    PluginInfoGetRootFolderID,
    CustomRightGetResourceID,
    CustomRightGetRightID,
    // IExtendedErrorHelper
    ErrorHelperGetEnterpriseError,
    // Values from here on belong to the stand-ins of scheduling, destinations and instances.
    FirstExtension = 1000,
};

// Makes the next `times` calls of `op` (every call when times < 0) that concern `key` (any call
// when the key is empty) fail with hr before they do anything.
void FailRepositoryOperation(RepositoryOp op, HRESULT hr, const std::u16string& key = {}, int times = 1);
// Makes them answer S_OK with a null out-pointer instead.
void EmptyRepositoryAnswer(RepositoryOp op, const std::u16string& key = {}, int times = 1);
void ClearRepositoryFailures();

// Calls of `op` since the last reset, injected failures included.
unsigned long RepositoryCallCount(RepositoryOp op);
void ResetRepositoryCallCounts();

// The most objects one query answer holds (default 1000; 0 restores the default).
void SetQueryBatchLimitForTesting(int limit);
int QueryBatchLimit();

// For the operations themselves: counts the call and tells whether an injection answers it.
// True: the operation answers `hr` at once (S_OK meaning "no object").
bool InjectedAnswer(RepositoryOp op, const std::u16string& key, HRESULT& hr);

}  // namespace repository
