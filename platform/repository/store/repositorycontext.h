// What the repository's COM objects share behind the scenes: the open store with the plug-in
// factory (one per RepositoryHost), the logged-on user of a session, and the weak link from an
// object to the collection that holds it.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "repository/repositoryhost.h"
#include "repository/query/rights.h"
#include "repository/sqliterepository.h"

namespace repository {

class InfoObjects;

// One open store. Every operation of the store's COM objects holds the store's connection lock
// while it reaches the database: sessions on several threads read side by side from a store in a
// file (a connection each), and take turns on a store in memory.
struct RepositoryHost::State {
    std::unique_ptr<SqliteRepository> store;
    IPluginObjectFactory* factory = nullptr;
};

// A logged-on user of one store.
struct SessionContext {
    std::shared_ptr<RepositoryHost::State> state;
    QueryUser user;
};

// The link from an object to the collection it was read in or added to. The collection holds
// its members; the member holds only this link, which the collection cuts when it goes.
struct CollectionLink {
    std::mutex mutex;
    InfoObjects* collection = nullptr;
};

}  // namespace repository
