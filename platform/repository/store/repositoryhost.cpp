/*
 * Opens a store for a RepositoryHost and logs users on to it as sessions. Open makes the shared
 * State and reaches the database before it hands out the host, so a missing store is made then.
 * Logon looks the user up in one read transaction and joins the result with that State in a
 * session.
 */
#include "repository/repositoryhost.h"

#include "repository/store/repositorycontext.h"
#include "repository/objects/sessionobjects.h"
#include "repository/store/readwhole.h"
#include "repository/store/sqlitestore.h"

namespace repository {

RepositoryHost::RepositoryHost(std::shared_ptr<State> state) : m_state(std::move(state)) {}
RepositoryHost::~RepositoryHost() = default;

HRESULT RepositoryHost::Open(const std::string& path, std::unique_ptr<RepositoryHost>& host, StoreAccess access) {
    // On any failure the host is left empty.
    host.reset();
    auto state = std::make_shared<State>();
    HRESULT hr = SqliteRepository::Open(path, state->store, access);
    if (FAILED(hr)) return hr;
    // Sessions query at once, so the store is made now when it does not exist yet.
    sqlite3* db = nullptr;
    if (FAILED(hr = state->store->Database(db))) return hr;
    host.reset(new RepositoryHost(std::move(state)));
    return S_OK;
}

SqliteRepository& RepositoryHost::Repository() { return *m_state->store; }

void RepositoryHost::SetPluginFactory(IPluginObjectFactory* factory) { m_state->factory = factory; }

HRESULT RepositoryHost::Logon(const std::u16string& userName, CComPtr<ISEnterpriseSession>& session) {
    session.Release();
    SqliteRepository& store = *m_state->store;
    auto context = std::make_shared<SessionContext>();
    context->state = m_state;
    // The user and the groups it is in, read as one committed state; made again whole where another
    // program's write kept it from being one (it hands out nothing before it ends).
    HRESULT hr = store::ReadWhole([&] {
        std::lock_guard<ConnectionLock> lock(store.Mutex());
        sqlite3* db = nullptr;
        HRESULT hr = store.Database(db);
        if (FAILED(hr)) return hr;
        if (!store::Exec(db, "BEGIN")) return store::SqlFailure(db, "Cannot look the user up");
        struct EndRead {
            sqlite3* db;
            // Ends the read transaction on every return below, whether it succeeds or fails.
            ~EndRead() { store::Exec(db, "COMMIT"); }
        } endRead{db};
        LONG id = 0;
        {
            store::Statement find(db,
                                  "SELECT id FROM objects WHERE progid = 'KorvaneEnterprise.User' AND title = ?1 "
                                  "ORDER BY id LIMIT 1");
            if (!find || !find.BindText(1, userName)) return store::SqlFailure(db, "Cannot look the user up");
            const int rc = find.Step();
            if (rc == SQLITE_DONE)
                return RecordFailure(PROPBAG_E_NOT_FOUND, u"There is no user named \"" + userName + u"\"");
            if (rc != SQLITE_ROW) return store::SqlFailure(db, "Cannot look the user up");
            id = LONG(sqlite3_column_int64(find.get(), 0));
        }
        // Cleared first, so that a repeated try keeps nothing of what a failed try resolved.
        context->user = {};
        return ResolveUser(db, id, context->user);
    });
    if (FAILED(hr)) return hr;
    // The session is made only after the whole read has succeeded.
    session = MakeSession(std::move(context));
    return S_OK;
}

}  // namespace repository
