// The log SQLite keeps beside a store in write-ahead-log mode (repository.db-wal), as a test sees it
// from outside: its size on disk, and how many pages commits appended to it, read from its index
// (repository.db-shm) across the times the log began again from its start.
#pragma once
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace storelog {

// The size of the log beside the store; 0 when there is none.
inline long long Bytes(const std::string& store) {
    struct stat st {};
    return stat((store + "-wal").c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

// The pages the log holds now, as its index says (its header's last valid frame); 0 when there is
// no index.
inline long long Frames(const std::string& store) {
    std::FILE* index = std::fopen((store + "-shm").c_str(), "rb");
    if (!index) return 0;
    uint32_t frames = 0;
    const bool read = std::fseek(index, 16, SEEK_SET) == 0 && std::fread(&frames, sizeof frames, 1, index) == 1;
    std::fclose(index);
    return read ? frames : 0;
}

// Folds the whole log into the store and empties its file, as another program may; false when it
// cannot.
inline bool Fold(const std::string& store) {
    sqlite3* db = nullptr;
    bool folded = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    int logged = -1, moved = -1;
    // Read first: a connection knows that the store keeps a log once it read it.
    folded = folded && sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    folded = folded && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logged, &moved) == SQLITE_OK;
    sqlite3_close(db);
    return folded && logged == 0;
}

// What the log may grow to on a store of 4 KiB pages: SQLite's own checkpoint folds the log into the
// store at the first commit after it holds 1,000 pages, and the log begins again from its start at
// the next write, so it never holds more than 1,000 pages and the pages of one commit. With room for
// commits of up to 1,000 pages: 2,000 pages of 4 KiB, each with its 24-byte frame header, and the
// log's own header.
inline constexpr long long kPagesAtMost = 2000;
inline constexpr long long kBound = 32 + kPagesAtMost * (24 + 4096);

// Counts the pages commits append to the log, across its new beginnings: call Look after each
// piece of work.
class Appended {
public:
    explicit Appended(std::string store) : m_store(std::move(store)), m_last(Frames(m_store)) {}
    void Look() {
        const long long now = Frames(m_store);
        m_total += now >= m_last ? now - m_last : now;  // began again: what it holds now is new
        m_last = now;
        const long long bytes = Bytes(m_store);
        if (bytes > m_largest) m_largest = bytes;
    }
    long long Pages() const { return m_total; }
    // The largest size the log had when it was looked at.
    long long LargestBytes() const { return m_largest; }

private:
    std::string m_store;
    long long m_last = 0, m_total = 0, m_largest = 0;
};

}  // namespace storelog
