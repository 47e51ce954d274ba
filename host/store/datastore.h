// The one way calhost's commands reach the data folder and open its repository, so that the
// switches of tests every command honours (testhooks.h) are applied in one place.
//
// The folder is made only by the commands that write something new (new, seed, demo, serve,
// register), which say so; the commands that only read never make it, and open the store to read
// only, so that a read-only folder or file is read all the same and nothing is written.
#pragma once
#include <memory>
#include <string>

#include "com/hresult.h"
#include "repository/sqliterepository.h"

namespace repository {
class RepositoryHost;
}  // namespace repository

// The data folder, made when it does not exist (and said so on standard error); false, with a
// message, when it cannot be made or is no folder.
bool MakeDataFolder(const std::string& dataDir);
// Whether the data folder holds a repository; when it does not, says so on standard error (and
// that a mistyped folder is the likely cause when the folder itself is missing).
bool HasRepository(const std::string& dataDir);

// When hr says that the store was not read because it was made by an older version, or because a
// write to it was interrupted and is still to be rolled back, says on standard error which command
// mends it.
void SayHowToMend(HRESULT hr, const std::string& dataDir);

// Held while a command reads the data folder's registry file, changes it and writes it back, so
// that commands of several processes take their turns at it and none writes over another's
// change: a lock on the folder itself, given back when the object goes. Taken() is false, with a
// message on standard error, when the folder cannot be locked.
class RegistryTurn {
public:
    explicit RegistryTurn(const std::string& dataDir);
    ~RegistryTurn();
    RegistryTurn(const RegistryTurn&) = delete;
    RegistryTurn& operator=(const RegistryTurn&) = delete;
    bool Taken() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The store alone (the commands on calendars): a missing file is an empty store, written at its
// first commit. Failures keep the thread's error information.
HRESULT OpenDataStore(const std::string& path, std::unique_ptr<repository::SqliteRepository>& store,
                      repository::StoreAccess access = repository::StoreAccess::ReadWrite);
// The store with its repository services (query, seed, serve); the file is made when missing
// (unless read-only).
HRESULT OpenDataHost(const std::string& path, std::unique_ptr<repository::RepositoryHost>& host,
                     repository::StoreAccess access = repository::StoreAccess::ReadWrite);
