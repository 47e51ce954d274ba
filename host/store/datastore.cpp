#include "datastore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "repository/repositoryhost.h"

namespace {

void ApplySwitches(repository::SqliteRepository& store) {
    if (const char* fail = std::getenv("CALHOST_FAIL_COMMIT"); fail && std::strcmp(fail, "1") == 0)
        store.FailCommitsForTesting(E_FAIL);
}

}  // namespace

bool MakeDataFolder(const std::string& dataDir) {
    struct stat st {};
    if (stat(dataDir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        std::fprintf(stderr, "calhost: the data folder %s is a file, not a folder\n", dataDir.c_str());
        return false;
    }
    // With the folders above it that are missing, as `mkdir -p` makes them.
    for (size_t slash = dataDir.find('/', 1); slash != std::string::npos; slash = dataDir.find('/', slash + 1))
        mkdir(dataDir.substr(0, slash).c_str(), 0755);
    if (mkdir(dataDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "calhost: cannot make the data folder %s: %s\n", dataDir.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(stderr, "calhost: made the data folder %s\n", dataDir.c_str());
    return true;
}

bool HasRepository(const std::string& dataDir) {
    struct stat st {};
    if (stat((dataDir + "/repository.db").c_str(), &st) == 0) return true;
    if (stat(dataDir.c_str(), &st) != 0)
        std::fprintf(stderr,
                     "calhost: there is no repository in %s: the folder does not exist (is --data mistyped? "
                     "calhost new, seed or demo make one)\n",
                     dataDir.c_str());
    else
        std::fprintf(stderr, "calhost: there is no repository in %s (calhost new, seed or demo make one)\n",
                     dataDir.c_str());
    return false;
}

HRESULT OpenDataStore(const std::string& path, std::unique_ptr<repository::SqliteRepository>& store,
                      repository::StoreAccess access) {
    const HRESULT hr = repository::SqliteRepository::Open(path, store, access);
    if (SUCCEEDED(hr)) ApplySwitches(*store);
    return hr;
}

HRESULT OpenDataHost(const std::string& path, std::unique_ptr<repository::RepositoryHost>& host,
                     repository::StoreAccess access) {
    const HRESULT hr = repository::RepositoryHost::Open(path, host, access);
    if (SUCCEEDED(hr)) ApplySwitches(host->Repository());
    return hr;
}
