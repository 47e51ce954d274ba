#include "httpsessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace webconsole {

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

bool SessionStore::Expired(const ConsoleSessionEntry& entry, Clock::time_point now) const {
    return now - entry.lastUsed > m_idle || now - entry.created > m_lifetime;
}

void SessionStore::DropExpired(Clock::time_point now) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (Expired(*it->second, now))
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

std::shared_ptr<ConsoleSessionEntry> SessionStore::Find(const std::string& id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return nullptr;
    it->second->lastUsed = now;
    return it->second;
}

std::shared_ptr<ConsoleSessionEntry> SessionStore::Create(CComPtr<IUnknown> state, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    while (!m_sessions.empty() && m_sessions.size() >= m_capacity) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
            return a.second->lastUsed < b.second->lastUsed;
        });
        m_sessions.erase(oldest);
    }
    auto entry = std::make_shared<ConsoleSessionEntry>();
    do {
        entry->id = NewSessionId();
    } while (m_sessions.count(entry->id));
    entry->values = console::ConsoleSession::Create(u"JSESSIONID");
    entry->state = std::move(state);
    entry->created = entry->lastUsed = now;
    if (m_capacity > 0) m_sessions[entry->id] = entry;
    return entry;
}

}  // namespace webconsole

namespace webconsole {

bool SessionStore::End(const std::string& id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired(now);
    return m_sessions.erase(id) > 0;
}

}  // namespace webconsole
