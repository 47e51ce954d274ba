/*
 * Installs the environment's test switches on a store: commits that fail only when
 * CALHOST_FAIL_COMMIT is exactly "1", and commits held at a gate file.
 */
#include "testhooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

void ApplyTestHooks(repository::SqliteRepository& store) {
    if (const char* fail = std::getenv("CALHOST_FAIL_COMMIT"); fail && std::strcmp(fail, "1") == 0)
        store.FailCommitsForTesting(E_FAIL);
    const char* gate = std::getenv("CALHOST_COMMIT_GATE");
    if (!gate || !*gate) return;
    store.HoldCommitsForTesting([gate = std::string(gate)] {
        const std::string line = std::to_string(getpid()) + "\n";
        // The process id is appended before the wait, so a test can count the commits that reached
        // the gate; then the hold polls every 10 ms until the gate file exists.
        const int waiting = open((gate + ".waiting").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (waiting >= 0) {
            (void)!write(waiting, line.data(), line.size());
            close(waiting);
        }
        struct stat made {};
        while (stat(gate.c_str(), &made) != 0) usleep(10000);
    });
}
