// The console sessions of calhost serve, each named by a random ID that stands in the path of its
// pages. A session keeps its ISessionData values (a ConsoleSession) and what the application
// opened for it (the logon user's enterprise session). A session ends when it is idle for longer
// than the idle time, when it has lived for its longest life, or when it is logged out; when the
// store is full the longest idle one makes room. Safe to use from several threads; a session is
// found by its ID, and the sessions that ended are found at the ends of two lists (by last use,
// by age), so that no call looks at every session.
#pragma once
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "atl/atlbase.h"
#include "console/consolesession.h"

namespace webconsole {

struct ConsoleSessionEntry {
    std::string id;
    std::shared_ptr<console::ConsoleSession> values;
    CComPtr<IUnknown> state;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point lastUsed;  // kept by the SessionStore, under its lock
    // The largest page the session was answered with: a form of it sent back whole may be that
    // large once more encoded.
    std::atomic<size_t> largestPage{0};

    // Notes a page the session was answered with.
    void Drew(size_t pageBytes) {
        size_t seen = largestPage.load();
        while (pageBytes > seen && !largestPage.compare_exchange_weak(seen, pageBytes)) {
        }
    }
};

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kDefaultIdle{30};
    static constexpr std::chrono::hours kDefaultLifetime{12};
    static constexpr size_t kDefaultCapacity = 1000;

    explicit SessionStore(std::chrono::seconds idle = kDefaultIdle, size_t capacity = kDefaultCapacity,
                          std::chrono::seconds lifetime = kDefaultLifetime)
        : m_idle(idle), m_lifetime(lifetime), m_capacity(capacity) {}

    // The live session of that ID, marked as used at `now`; null when there is none (unknown,
    // malformed or expired).
    std::shared_ptr<ConsoleSessionEntry> Find(const std::string& id, Clock::time_point now);
    // A new session with a fresh random ID, holding `state`.
    std::shared_ptr<ConsoleSessionEntry> Create(CComPtr<IUnknown> state, Clock::time_point now);
    // Ends the session of that ID (a logout): true when it was live.
    bool End(const std::string& id, Clock::time_point now);
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sessions.size();
    }

    // 128 random bits as 32 lower-case hex digits.
    static std::string NewSessionId();

private:
    struct Slot {
        std::shared_ptr<ConsoleSessionEntry> entry;
        std::list<std::string>::iterator byUse, byAge;
    };
    using Sessions = std::unordered_map<std::string, Slot>;

    void DropExpired(Clock::time_point now);
    bool Expired(const ConsoleSessionEntry& entry, Clock::time_point now) const;
    void Erase(Sessions::iterator it);

    std::chrono::seconds m_idle;
    std::chrono::seconds m_lifetime;
    size_t m_capacity;
    mutable std::mutex m_mutex;  // the sessions, both lists and every entry's lastUsed
    Sessions m_sessions;
    std::list<std::string> m_byUse;  // the IDs, the least recently used first
    std::list<std::string> m_byAge;  // the IDs, the oldest first
};

}  // namespace webconsole
