// The host's entry to the repository services, in C++: it opens a store, is given the factory
// of plug-in objects, and logs users on. Everything the pages use is reached from the session
// it hands out (ISEnterpriseSession -> InfoStore -> queries, collections, commits).
#pragma once
#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "repository/objects/desktopplugin.h"
#include "repository/objects/infostore.h"
#include "repository/sqliterepository.h"

namespace repository {

// Makes the plug-in object of an InfoObject whose kind a plug-in serves (calhost's plug-in
// manager; an in-process factory in tests). Members of such kinds are handed out as plug-in
// objects, so a query's results answer the plug-in's own interfaces.
class IPluginObjectFactory {
public:
    // True when a plug-in serves objects of the kind (by the kind's ProgID, e.g.
    // "KorvaneEnterprise.Calendar").
    virtual bool HasPlugin(const std::u16string& kindProgId) = 0;
    // A new plug-in object initialised with the inner InfoObject.
    virtual HRESULT CreatePluginObject(const std::u16string& kindProgId, ISInfoObject* inner, bool isNew,
                                       CComPtr<ISDesktopPlugin>& object) = 0;

protected:
    ~IPluginObjectFactory() = default;
};

class RepositoryHost {
public:
    // Opens the store at path (":memory:" for an empty store in memory, for tests); read-only,
    // its commits are refused and nothing is written (SqliteRepository::Open).
    static HRESULT Open(const std::string& path, std::unique_ptr<RepositoryHost>& host,
                        StoreAccess access = StoreAccess::ReadWrite);
    ~RepositoryHost();
    RepositoryHost(const RepositoryHost&) = delete;
    RepositoryHost& operator=(const RepositoryHost&) = delete;

    // The store; the CLI's commands use it directly (no user, no checks).
    SqliteRepository& Repository();
    // Not owned; it must outlive every object handed out. Null: no kind has a plug-in.
    void SetPluginFactory(IPluginObjectFactory* factory);

    // The session of the user of that name (a "KorvaneEnterprise.User" object);
    // PROPBAG_E_NOT_FOUND when there is none.
    HRESULT Logon(const std::u16string& userName, CComPtr<ISEnterpriseSession>& session);

    struct State;

private:
    explicit RepositoryHost(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// Fills the store with the fixed system objects, principals and grants below ID 100 and the
// demo folders, once (a marker on object 4); a second call changes nothing. Calendars are made
// by the host through the plug-in (see SeedCalendars).
HRESULT SeedBaseForTesting(RepositoryHost& host);
// The fixed system objects, principals and grants below ID 100 alone (those missing are made):
// what a console needs to log its users on, for a store another program filled; no demo folder,
// and no marker, so that a later SeedBaseForTesting still adds the demo.
HRESULT SeedConsoleUsers(RepositoryHost& host);

}  // namespace repository
