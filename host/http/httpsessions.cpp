/*
 * Keeps sessions by ID under one mutex, each slot holding its positions in two lists, one ordered
 * by last use and one by creation, so expiry and eviction only look at list fronts. Find, Create
 * and End each drop expired sessions first; Find moves its session to the back of the use order.
 */
#include "httpsessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace webconsole {

// Loops because getrandom may return fewer bytes than asked; 16 bytes become 32 lowercase hex
// characters.
std::string SessionStore::NewSessionId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random bytes for a session ID");
        got += size_t(n);
    }
    std::string id;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

// Expired once idle strictly longer than m_idle, or alive longer than m_lifetime.
bool SessionStore::Expired(const ConsoleSessionEntry& entry, Clock::time_point now) const {
    return now - entry.lastUsed > m_idle || now - entry.created > m_lifetime;
}

void SessionStore::Erase(Sessions::iterator it) {
    m_byUse.erase(it->second.byUse);
    m_byAge.erase(it->second.byAge);
    m_sessions.erase(it);
}

// The sessions idle too long are the first of those by use, and those too old the first by age.
void SessionStore::DropExpired(Clock::time_point now) {
    // Each list is ordered by the time it tests, so the first unexpired front ends that pass;
    // Erase removes a session from both lists.
    for (std::list<std::string>* order : {&m_byUse, &m_byAge}) {
        while (!order->empty()) {
            const auto it = m_sessions.find(order->front());
            if (!Expired(*it->second.entry, now)) break;
            Erase(it);
        }
    }
}

std::shared_ptr<ConsoleSessionEntry> SessionStore::Find(const std::string& id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return nullptr;
    Slot& slot = it->second;
    slot.entry->lastUsed = now;
    // Splicing keeps every slot's iterators valid while the use list stays ordered by lastUsed.
    m_byUse.splice(m_byUse.end(), m_byUse, slot.byUse);
    return slot.entry;
}

std::shared_ptr<ConsoleSessionEntry> SessionStore::Create(CComPtr<IUnknown> state, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    while (!m_sessions.empty() && m_sessions.size() >= m_capacity) Erase(m_sessions.find(m_byUse.front()));
    auto entry = std::make_shared<ConsoleSessionEntry>();
    // Draws again on the rare clash with a live ID.
    do {
        entry->id = NewSessionId();
    } while (m_sessions.count(entry->id));
    entry->values = console::ConsoleSession::Create(u"JSESSIONID");
    entry->state = std::move(state);
    entry->created = entry->lastUsed = now;
    // With capacity 0 the entry is returned but never stored, so Find and End never see it.
    if (m_capacity > 0) {
        Slot& slot = m_sessions[entry->id];
        slot.entry = entry;
        slot.byUse = m_byUse.insert(m_byUse.end(), entry->id);
        slot.byAge = m_byAge.insert(m_byAge.end(), entry->id);
    }
    return entry;
}

bool SessionStore::End(const std::string& id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return false;
    Erase(it);
    return true;
}

}  // namespace webconsole
