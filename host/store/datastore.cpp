/*
 * Helpers the commands share around the data folder, each reporting its problems on stderr. They
 * make the folder and tell the user how to mend a store that failed to open. They serialise
 * registry writes between processes with an flock on the folder, and open the repository with the
 * test hooks applied.
 */
#include "datastore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "repository/repositoryerrors.h"
#include "repository/repositoryhost.h"
#include "testhooks.h"

bool MakeDataFolder(const std::string& dataDir) {
    struct stat st {};
    // An existing path is accepted only as a folder; a file of that name is refused, not replaced.
    if (stat(dataDir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        std::fprintf(stderr, "calhost: the data folder %s is a file, not a folder\n", dataDir.c_str());
        return false;
    }
    // With the folders above it that are missing, as `mkdir -p` makes them.
    for (size_t slash = dataDir.find('/', 1); slash != std::string::npos; slash = dataDir.find('/', slash + 1))
        mkdir(dataDir.substr(0, slash).c_str(), 0755);
    // The loop above ignores its own failures. For "/a/b/c" it tries "/a" and "/a/b"; starting the
    // search at index 1 keeps a leading slash from giving an empty name. This mkdir of the whole
    // path decides the result.
    if (mkdir(dataDir.c_str(), 0755) == 0) {
        std::fprintf(stderr, "calhost: made the data folder %s\n", dataDir.c_str());
        return true;
    }
    // EEXIST alone is not enough: the path must now stat as a folder.
    if (errno == EEXIST && stat(dataDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;  // made meanwhile
    std::fprintf(stderr, "calhost: cannot make the data folder %s: %s\n", dataDir.c_str(), std::strerror(errno));
    return false;
}

// Prints advice only for the two repository errors it knows; any other HRESULT prints nothing.
void SayHowToMend(HRESULT hr, const std::string& dataDir) {
    if (hr == REPOSITORY_E_OLDER_STORE)
        std::fprintf(stderr,
                     "calhost: the commands that read never change a store; calhost --data %s check --mend brings "
                     "this one up to date (and so does any command that writes to it: new, seed, serve, call "
                     "--commit)\n",
                     dataDir.c_str());
    if (hr == REPOSITORY_E_INTERRUPTED_WRITE)
        std::fprintf(stderr,
                     "calhost: the commands that read never change a store; calhost --data %s check --mend rolls the "
                     "write back (and so does any command that writes to it: new, seed, serve, call --commit), run "
                     "by a user who may write the folder and the repository\n",
                     dataDir.c_str());
}

RegistryTurn::RegistryTurn(const std::string& dataDir) {
    m_fd = open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int locked = -1;
    // flock is retried while a signal interrupts it. A folder that cannot be opened skips the lock
    // and leaves locked at -1.
    if (m_fd >= 0)
        while ((locked = flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    // On failure m_fd ends at -1, which shows that this turn holds no lock; the errno printed
    // comes from the open or the flock that failed.
    if (locked == 0) return;
    std::fprintf(stderr, "calhost: cannot take the data folder %s to write its registry: %s\n", dataDir.c_str(),
                 std::strerror(errno));
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

RegistryTurn::~RegistryTurn() {
    if (m_fd >= 0) close(m_fd);  // gives the lock back
}

// Checks only that repository.db exists, not that it opens. When it is missing, the message
// singles out a missing folder, which points to a mistyped --data.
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
    // The test hooks are applied only to a store that opened.
    if (SUCCEEDED(hr)) ApplyTestHooks(*store);
    return hr;
}

HRESULT OpenDataHost(const std::string& path, std::unique_ptr<repository::RepositoryHost>& host,
                     repository::StoreAccess access) {
    const HRESULT hr = repository::RepositoryHost::Open(path, host, access);
    // The same applies for a host: the hooks go on the repository inside it, and only after it
    // opened.
    if (SUCCEEDED(hr)) ApplyTestHooks(host->Repository());
    return hr;
}
