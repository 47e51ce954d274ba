// The one way calhost's commands open the data folder's repository, so that the switches every
// command honours are applied in one place: with CALHOST_FAIL_COMMIT=1 in the environment every
// commit of the store fails after writing (its transaction rolled back), so that tests can see a
// failed commit leave the stored objects as they were.
#pragma once
#include <memory>
#include <string>

#include "com/hresult.h"

namespace repository {
class RepositoryHost;
class SqliteRepository;
}  // namespace repository

// The store alone (the commands on calendars): a missing file is an empty store, written at its
// first commit. Failures keep the thread's error information.
HRESULT OpenDataStore(const std::string& path, std::unique_ptr<repository::SqliteRepository>& store);
// The store with its repository services (query, seed, serve); the file is made when missing.
HRESULT OpenDataHost(const std::string& path, std::unique_ptr<repository::RepositoryHost>& host);
