// The single sign-on administration object: the settings of the single sign-on cache, of which
// the pages show and change the longest time an entry may stay in the cache.
//
// The stand-in keeps the setting in the object: a put changes the working value, Commit makes it
// the stored one after checking that the session's user may change the repository's settings
// (right 6 on object 4); a user without it gets REPOSITORY_E_ACCESS_DENIED and the stored value
// stays.
#pragma once
#include "com/dispatch.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryfaults.h"

struct ISSOAdmin : IDispatch {
    // In seconds.
    STDMETHOD(get_MaxCacheExpiredTime)(LONG* pSeconds) = 0;
    STDMETHOD(put_MaxCacheExpiredTime)(LONG Seconds) = 0;
    STDMETHOD(Commit)() = 0;

protected:
    ~ISSOAdmin() = default;
};
COM_INTERFACE_IID(ISSOAdmin, 0x5B0E6A50, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

namespace repository {

// Failure injection of the single sign-on object (no key).
struct SSOAdminOp {
    static constexpr RepositoryOp GetMaxCacheExpiredTime = RepositoryOp(int(RepositoryOp::FirstExtension) + 50);
    static constexpr RepositoryOp PutMaxCacheExpiredTime = RepositoryOp(int(RepositoryOp::FirstExtension) + 51);
    static constexpr RepositoryOp Commit = RepositoryOp(int(RepositoryOp::FirstExtension) + 52);
};

// The right a commit needs on object 4.
inline constexpr LONG kSSOAdminRight = 6;
// The stored value of a new object.
inline constexpr LONG kSSODefaultMaxCacheExpiredTime = 300;

// A new object for the session's user (the session is kept), holding `storedSeconds`.
HRESULT MakeSSOAdmin(ISEnterpriseSession* session, ISSOAdmin** ppAdmin,
                     LONG storedSeconds = kSSODefaultMaxCacheExpiredTime);

// The value a successful Commit stored last (for tests: what the repository keeps).
LONG StoredMaxCacheExpiredTime(ISSOAdmin* admin);

}  // namespace repository
