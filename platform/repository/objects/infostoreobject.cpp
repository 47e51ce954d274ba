// The InfoStore of a session: queries of the repository's language, new collections, and the
// commit that checks the user's rights before anything is prepared or written.
#include <atomic>
#include <unordered_map>

#include "morlib/swcharstring.h"
#include "repository/comobject.h"
#include "repository/objects/infoobjects.h"
#include "repository/objects/sessionobjects.h"
#include "repository/query/querylang.h"
#include "repository/repositoryfaults.h"
#include "repository/store/repositorycontext.h"
#include "repository/store/sqlitestore.h"

namespace repository {

namespace {

// Held atomically so that SetScheduleHandler and Schedule may run on different threads; it stays
// null, and Schedule answers E_NOTIMPL, until a handler is set.
std::atomic<ScheduleHandler> g_scheduleHandler{nullptr};

// Widens each char of std::to_string's output, which holds only digits and a leading '-', so -12
// becomes u"-12".
std::u16string Decimal(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Creates the nested bag and hands it to the caller through nested before adding it, so the caller
// can fill it after the add; the bag goes in as an IDispatch with the nested-bag flag.
HRESULT PutNested(IPropBag* bag, const OLECHAR* name, CComPtr<MemoryPropBag>& nested) {
    nested = MemoryPropBag::Create();
    CComBSTR key(name);
    return bag->Add(key, CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p))),
                    PROPBAG_FLAG_NESTED_BAG, nullptr);
}

// The folder path of an object from its parent chain (never stored): level 1 is the direct
// parent, the last level the top-most ancestor that exists. A folder's type is its stored
// QO_OBTYPE; without one, the corporate categories' top folder and corporate categories are of
// type 45 and any other folder of type 1.
HRESULT AddPath(sqlite3* db, RepositoryInfoObject& object) {
    // One statement prepared once and reset for each level, with ?1 bound to the folder ID. The
    // third column is NULL for a folder that has no QO_OBTYPE and is neither ID 45 nor a category.
    store::Statement folder(db,
                            "SELECT o.title, o.parent_id, COALESCE((SELECT v FROM props WHERE object_id = o.id AND "
                            "name = 'QO_OBTYPE'), CASE WHEN o.id = 45 OR o.progid = 'KorvaneEnterprise.Category' "
                            "THEN 45 END) FROM objects o WHERE o.id = ?1");
    if (!folder) return store::SqlFailure(db, "Cannot read the folder path of object " + std::to_string(object.Id()));
    CComPtr<MemoryPropBag> path;
    HRESULT hr = PutNested(object.Bag(), WP_QO_PATH_W, path);
    if (FAILED(hr)) return hr;
    LONG level = 0;
    // Seeding with the object's own ID also stops a chain that loops back to the object itself.
    std::vector<LONG> seen{object.Id()};
    // A parent ID of 0 or below ends the walk, and at most 1000 levels are read.
    for (LONG id = object.ParentIdValue(); id > 0 && level < 1000;) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) break;  // a damaged chain ends
        seen.push_back(id);
        folder.Reset();
        if (!folder.BindInt(1, id)) return store::SqlFailure(db, "Cannot read folder " + std::to_string(id));
        const int rc = folder.Step();
        // No row means the parent no longer exists, so the path ends at the last ancestor that was
        // found.
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return store::SqlFailure(db, "Cannot read folder " + std::to_string(id));
        ++level;
        const std::u16string k = Decimal(level);
        // A NULL type column, which the COALESCE leaves when nothing matched, gives type 1.
        const LONG obtype = sqlite3_column_type(folder.get(), 2) == SQLITE_INTEGER
                                ? LONG(sqlite3_column_int64(folder.get(), 2))
                                : 1;
        const std::u16string name = u"QO_FOLDER_NAME" + k, folderId = u"QO_FOLDER_ID" + k,
                             type = u"QO_FOLDER_OBTYPE" + k;
        if (FAILED(hr = store::PutTop(path, name.c_str(), CComVariant(folder.ColumnText(0).c_str()))) ||
            FAILED(hr = store::PutTop(path, folderId.c_str(), CComVariant(id))) ||
            FAILED(hr = store::PutTop(path, type.c_str(), CComVariant(obtype))))
            return hr;
        // Moves one level up. For example, object 100 in folder 23 whose parent ID is 0 gives
        // QO_FOLDER_ID1 = 23, and then QO_NUM_FOLDERS = 1.
        id = LONG(sqlite3_column_int64(folder.get(), 1));
    }
    // Written even when no level was read, so a top-level object gets QO_NUM_FOLDERS = 0.
    return store::PutTop(path, WP_QO_NUM_FOLDERS_W, CComVariant(level));
}

// The objects of a query's answer, made from their listings, all read by one statement (one read
// of the store, not one per object): their properties are read when a caller needs more than the
// listing (RepositoryInfoObject::EnsureRead). An ID whose object is gone fails, in the answer's
// order.
HRESULT ListedObjects(SqliteRepository& store, sqlite3* db, const std::vector<LONG>& ids,
                      std::vector<CComPtr<RepositoryInfoObject>>& objects) {
    if (ids.empty()) return S_OK;
    // json_each expands the bound JSON array of IDs into rows. The LEFT JOIN keeps objects that
    // have no version row, whose version column then reads as 0.
    store::Statement rows(db,
                          "SELECT o.id, o.progid, o.title, o.description, o.kind, o.cuid, o.parent_id, o.locale,"
                          " v.version FROM json_each(?1) j CROSS JOIN objects o ON o.id = j.value"
                          " LEFT JOIN object_versions v ON v.object_id = o.id",
                          querysql::Prepared::Kept);
    const std::string list = querysql::JsonIntegers(ids);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on list's
    // buffer.
    if (!rows || sqlite3_bind_text(rows.get(), 1, list.data(), int(list.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return store::SqlFailure(db, "Cannot read the listed objects");
    // Rows come back in whatever order the join produces, so they are keyed by ID and then emitted
    // in the order of ids.
    std::unordered_map<LONG, RepositoryInfoObject::Listing> listings;
    listings.reserve(ids.size());
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        RepositoryInfoObject::Listing listing;
        listing.progId = rows.ColumnText(1);
        listing.title = rows.ColumnText(2);
        listing.description = rows.ColumnText(3);
        listing.kind = rows.ColumnText(4);
        listing.cuid = rows.ColumnText(5);
        listing.parentId = LONG(sqlite3_column_int64(rows.get(), 6));
        listing.locale = LCID(sqlite3_column_int64(rows.get(), 7));
        listing.version = sqlite3_column_int64(rows.get(), 8);
        listings.emplace(LONG(sqlite3_column_int64(rows.get(), 0)), std::move(listing));
    }
    if (rc != SQLITE_DONE) return store::SqlFailure(db, "Cannot read the listed objects");
    // Objects are pushed in the order of ids up to the first missing one, so on failure
    // objects.size() is the index of the ID that failed.
    for (LONG id : ids) {
        auto found = listings.find(id);
        if (found == listings.end())
            return store::Report(PROPBAG_E_NOT_FOUND, "There is no object with ID " + std::to_string(id));
        objects.push_back(RepositoryInfoObject::Listed(&store, id, std::move(found->second)));
    }
    return S_OK;
}

// The answer of SELECT COUNT(...): one object whose QO_AGGREGATE_COUNT bag holds QO_ID.
HRESULT CountObject(LONG count, CComPtr<RepositoryInfoObject>& object) {
    // The answer bag belongs to a detached object, not to any stored object.
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create(), aggregate;
    HRESULT hr = PutNested(bag, WP_QO_AGGREGATE_COUNT_W, aggregate);
    if (SUCCEEDED(hr)) hr = store::PutTop(aggregate, WP_QO_ID_T, CComVariant(count));
    if (SUCCEEDED(hr)) object = SqliteRepository::DetachedObject(bag);
    return hr;
}

class InfoStore final : public ComObject<ISInfoStore> {
public:
    explicit InfoStore(std::shared_ptr<const SessionContext> context) : m_context(std::move(context)) {}

    STDMETHODIMP Query(BSTR QueryText, ISInfoObjects** ppObjects) override {
        if (!ppObjects) return E_POINTER;
        *ppObjects = nullptr;
        // A null BSTR is treated as an empty query text.
        const std::u16string text = QueryText ? std::u16string(QueryText, SysStringLen(QueryText)) : u"";
        HRESULT injected;
        // An injected answer for this operation is returned before the store is touched. Only
        // failures are recorded, with a fixed text.
        if (InjectedAnswer(RepositoryOp::Query, text, injected))
            return FAILED(injected) ? RecordFailure(injected, u"The query failed (injected)") : injected;
        SqliteRepository& store = *m_context->state->store;
        // The connection lock is held for the run, the listing read and the path reads, so all of
        // them see one state of the store.
        std::lock_guard<ConnectionLock> lock(store.Mutex());
        sqlite3* db = nullptr;
        HRESULT hr = store.Database(db);
        QueryResult result;
        if (SUCCEEDED(hr)) hr = RunQuery(db, text, &m_context->user, QueryBatchLimit(), result);
        if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());

        CComPtr<InfoObjects> collection = InfoObjects::Create(m_context);
        // For a COUNT query the aggregate object goes first; any listed IDs are appended after it.
        if (result.isCount) {
            LONG count = 0;
            CComPtr<RepositoryInfoObject> answer;
            if (FAILED(hr = result.ResultCount(db, count)) || FAILED(hr = CountObject(count, answer)))
                return RecordFailure(hr, CurrentErrorText());
            collection->AddMember({CComPtr<ISInfoObject>(answer.p), answer});
        }
        // Paths are built only when the query selects QO_PATH, since each one costs one read per
        // ancestor.
        const bool withPath = result.Selects(WP_QO_PATH_W);
        std::vector<CComPtr<RepositoryInfoObject>> listed;
        if (FAILED(hr = ListedObjects(store, db, result.ids, listed))) {
            std::vector<LONG> failed;
            // ListedObjects fills objects in order and stops at the first missing ID, so
            // result.ids[listed.size()] names the object that failed.
            if (listed.size() < result.ids.size()) failed.push_back(result.ids[listed.size()]);
            return RecordFailure(hr, CurrentErrorText(), failed);
        }
        for (CComPtr<RepositoryInfoObject>& object : listed) {
            const LONG id = object->Id();
            if (withPath && FAILED(hr = AddPath(db, *object))) return RecordFailure(hr, CurrentErrorText(), {id});
            // MemberFor picks what callers get for this member; its failure is returned without
            // recording error text here.
            InfoObjects::Member member{nullptr, object};
            if (FAILED(hr = MemberFor(*m_context, object, false, member.object))) return hr;
            collection->AddMember(member);
        }
        // Stored last, so get_ResultCount sees the query's answer only once the collection is
        // fully built.
        collection->SetQueryResult(std::move(result));
        *ppObjects = collection.Detach();
        return S_OK;
    }

    STDMETHODIMP NewInfoObjects(ISInfoObjects** ppObjects) override {
        if (!ppObjects) return E_POINTER;
        *ppObjects = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::NewInfoObjects, {}, injected)) return injected;
        *ppObjects = InfoObjects::Create(m_context).Detach();
        return S_OK;
    }

    STDMETHODIMP Commit(ISInfoObjects* pObjects) override {
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::Commit, {}, injected))
            return FAILED(injected) ? RecordFailure(injected, u"The commit failed (injected)") : injected;
        InfoObjects* collection = InfoObjects::From(pObjects);
        // From yields null for a collection this code did not make. The state check rejects a
        // collection that came from another repository's session.
        if (!collection || collection->Context()->state != m_context->state)
            return RecordFailure(E_INVALIDARG, u"Only a collection of this repository can be committed to it");
        SqliteRepository& store = *m_context->state->store;
        // Held across the rights checks, the content checks and the write, so no other commit on
        // this connection can change the store between the check and the write.
        std::lock_guard<ConnectionLock> lock(store.Mutex());

        CommitRequest request;
        request.userId = m_context->user.userId;
        request.deletions = collection->Deletions();
        HRESULT hr = CheckRights(*collection, request);
        if (FAILED(hr)) return hr;
        // Content checks run only on the changed members that passed the rights checks. A refusal
        // here still comes before anything is written.
        const std::vector<CommitContentCheck> contentChecks = CommitContentChecks();
        for (IUnknown* o : request.objects) {
            RepositoryInfoObject* object = RepositoryInfoObject::From(o);
            std::u16string reason;
            for (CommitContentCheck check : contentChecks)
                if (FAILED(hr = check(*object, reason, request.readAlso)))
                    return RecordScheduleRefusal(hr, object->Id(), reason);
        }

        // Written objects first, then deletions; the failure record carries every ID the commit
        // touched.
        std::vector<LONG> ids;
        for (IUnknown* o : request.objects) ids.push_back(RepositoryInfoObject::From(o)->Id());
        for (const auto& d : request.deletions) ids.push_back(d->Id());
        if (FAILED(hr = store.Commit(request))) return RecordFailure(hr, CurrentErrorText(), ids);
        // Deletions are cleared only after a successful write, so a failed commit keeps them in
        // the collection.
        collection->ClearDeletions();
        return S_OK;
    }

    STDMETHODIMP Schedule(ISInfoObjects* pObjects) override {
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::Schedule, {}, injected)) return injected;
        InfoObjects* collection = InfoObjects::From(pObjects);
        if (!collection) return E_INVALIDARG;
        // Loaded once, so a handler replaced concurrently is either fully used or not used at all.
        ScheduleHandler handler = g_scheduleHandler.load();
        return handler ? handler(*m_context, *collection) : E_NOTIMPL;
    }

    STDMETHODIMP get_EnterpriseSession(ISEnterpriseSession** ppSession) override {
        if (!ppSession) return E_POINTER;
        *ppSession = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::GetEnterpriseSession, {}, injected)) return injected;
        return MakeSession(m_context).CopyTo(ppSession);
    }

    STDMETHODIMP get_PluginManager(ISPluginManager** ppManager) override {
        if (!ppManager) return E_POINTER;
        *ppManager = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::GetPluginManager, {}, injected)) return injected;
        return MakePluginManager(m_context).CopyTo(ppManager);
    }

private:
    // Every change the commit would make needs its right: 1 on the parent for a new object, 6
    // (or 6 as owner) for a changed one, 7 for a deletion, and what the added checks ask. The
    // members that did not change are left out of the commit. Any refusal refuses the whole
    // commit before anything is prepared or written.
    HRESULT CheckRights(InfoObjects& collection, CommitRequest& request) {
        // The caller already holds the connection lock.
        sqlite3* db = nullptr;
        HRESULT hr = m_context->state->store->Database(db);
        if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
        const QueryUser& user = m_context->user;
        // Records the refusal with the object's ID. For example, user 7 changing object 100
        // without the edit right gives "User 7 may not change object 100 (right 6)".
        auto refuse = [&](LONG id, LONG right, const char* what) {
            return RecordFailure(REPOSITORY_E_ACCESS_DENIED,
                                 u"User " + Decimal(user.userId) + u" may not " + MorLib400::Utf8ToUtf16(what) +
                                     u" object " + Decimal(id) + u" (right " + Decimal(right) + u")",
                                 {id});
        };
        const std::vector<CommitRightCheck> checks = CommitRightChecks();
        for (const InfoObjects::Member& member : collection.Members()) {
            RepositoryInfoObject& object = *member.inner;
            // changed starts as true, but a failing IsChanged returns before it is read.
            bool changed = true, granted = false;
            if (FAILED(hr = object.IsChanged(changed))) return RecordFailure(hr, CurrentErrorText(), {object.Id()});
            if (!changed) continue;
            // A new object has no stored rights of its own, so the add right is checked on its
            // parent folder.
            if (object.IsNew()) {
                if (FAILED(hr = HasRightOnNew(db, user, object.ParentIdValue(), kRightAddObjects, granted)))
                    return RecordFailure(hr, CurrentErrorText());
                if (!granted) return refuse(object.Id(), kRightAddObjects, "add to the folder of");
            } else {
                // The owner form of the edit right is asked only when the plain edit right was not
                // granted. A failing HasRight short-circuits to the error.
                if (FAILED(hr = HasRight(db, user, object.Id(), kRightEdit, granted)) ||
                    (!granted && FAILED(hr = HasRight(db, user, object.Id(), kOwnerRight + kRightEdit, granted))))
                    return RecordFailure(hr, CurrentErrorText());
                if (!granted) return refuse(object.Id(), kRightEdit, "change");
                // Each added check reports, through missing, the right it found lacking, and that
                // right is named in the refusal.
                for (CommitRightCheck check : checks) {
                    LONG missing = 0;
                    if (FAILED(hr = check(db, user, object, granted, missing)))
                        return RecordFailure(hr, CurrentErrorText());
                    if (!granted) return refuse(object.Id(), missing, "change");
                }
            }
            // Only changed members that passed every check reach the request; unchanged ones are
            // never written. It is member.object that is pushed, which may be the plug-in object.
            request.objects.push_back(member.object);
        }
        // Deletions are checked after all members, so a member refusal is reported first.
        for (const CComPtr<RepositoryInfoObject>& doomed : request.deletions) {
            bool granted = false;
            if (FAILED(hr = HasRight(db, user, doomed->Id(), kRightDelete, granted)))
                return RecordFailure(hr, CurrentErrorText());
            if (!granted) return refuse(doomed->Id(), kRightDelete, "delete");
        }
        return S_OK;
    }

    const std::shared_ptr<const SessionContext> m_context;
};

}  // namespace

CComPtr<ISInfoStore> MakeInfoStore(std::shared_ptr<const SessionContext> context) {
    return CComPtr<ISInfoStore>(new InfoStore(std::move(context)));
}

// Passing null restores the E_NOTIMPL answer of Schedule.
void SetScheduleHandler(ScheduleHandler handler) { g_scheduleHandler = handler; }

}  // namespace repository
