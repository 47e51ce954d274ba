// Makers of the repository's session-side COM objects and what they share: failure records for
// the extended error information, the member objects of collections, and the commit's right
// checks that other parts of the repository add.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "repository/objects/infostore.h"

struct sqlite3;

namespace repository {

class RepositoryInfoObject;
struct QueryUser;
struct SessionContext;

HRESULT MakeSecurityInfo(RepositoryInfoObject* object, ISSecurityInfo** info);
HRESULT MakeSecurityInfo2(RepositoryInfoObject* object, ISSecurityInfo2** info);
CComPtr<ISInfoStore> MakeInfoStore(std::shared_ptr<const SessionContext> context);
CComPtr<ISEnterpriseSession> MakeSession(std::shared_ptr<const SessionContext> context);
CComPtr<ISPluginManager> MakePluginManager(std::shared_ptr<const SessionContext> context);

// A failure of a client operation: sets the thread's COM error information to the message and
// records it as the thread's last repository failure (with the objects that failed, for
// commits); returns hr.
HRESULT RecordFailure(HRESULT hr, const std::u16string& message, std::vector<LONG> failedIds = {});
// A schedule the store refuses in a commit or Schedule (REPOSITORY_E_INVALID_SCHEDULE): recorded as
// RecordFailure records it, naming the object and the reason, which is also the code's
// description on the calling thread, so that a page shows why.
HRESULT RecordScheduleRefusal(HRESULT hr, LONG objectId, const std::u16string& reason);
// The description of the thread's COM error information (empty when there is none); it stays set.
std::u16string CurrentErrorText();

// The member of a collection for a stored or new object: its plug-in object when a plug-in
// serves the kind, else the object itself.
HRESULT MemberFor(const SessionContext& context, RepositoryInfoObject* inner, bool isNew,
                  CComPtr<ISInfoObject>& member);

// A right check of the commit beyond the ones it makes itself (add, edit, delete): for a changed
// stored object, whether the user may make the change; on refusal the right that is missing.
using CommitRightCheck = HRESULT (*)(sqlite3* db, const QueryUser& user, RepositoryInfoObject& object,
                                     bool& granted, LONG& missingRight);
void AddCommitRightCheck(CommitRightCheck check);
std::vector<CommitRightCheck> CommitRightChecks();

// A check of what a changed or new object holds, after the rights and before the commit takes
// its turn: S_OK when the store can hold it, else the failure to answer with its reason (nothing
// of the commit is written). `reads` gets the other objects it read (ID, version as read): the
// commit writes nothing when one of them changed since.
using CommitReads = std::vector<std::pair<LONG, long long>>;
using CommitContentCheck = HRESULT (*)(RepositoryInfoObject& object, std::u16string& reason, CommitReads& reads);
void AddCommitContentCheck(CommitContentCheck check);
std::vector<CommitContentCheck> CommitContentChecks();

// Services of the session beyond the InfoStore (a server's administration services, ...):
// S_FALSE when the provider does not offer the service, so the next one is asked.
using ServiceProvider = HRESULT (*)(const SessionContext& context, const std::u16string& server,
                                    const std::u16string& service, IUnknown** made);
void AddServiceProvider(ServiceProvider provider);

// What ISInfoStore::Schedule does (the scheduling stand-in sets it); E_NOTIMPL without one.
class InfoObjects;
using ScheduleHandler = HRESULT (*)(const SessionContext& context, InfoObjects& collection);
void SetScheduleHandler(ScheduleHandler handler);

}  // namespace repository
