#include "datastore.h"

#include <cstdlib>
#include <cstring>

#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"

namespace {

void ApplySwitches(repository::SqliteRepository& store) {
    if (const char* fail = std::getenv("CALHOST_FAIL_COMMIT"); fail && std::strcmp(fail, "1") == 0)
        store.FailCommitsForTesting(E_FAIL);
}

}  // namespace

HRESULT OpenDataStore(const std::string& path, std::unique_ptr<repository::SqliteRepository>& store) {
    const HRESULT hr = repository::SqliteRepository::Open(path, store);
    if (SUCCEEDED(hr)) ApplySwitches(*store);
    return hr;
}

HRESULT OpenDataHost(const std::string& path, std::unique_ptr<repository::RepositoryHost>& host) {
    const HRESULT hr = repository::RepositoryHost::Open(path, host);
    if (SUCCEEDED(hr)) ApplySwitches(host->Repository());
    return hr;
}
