#include "repository/store/handedoutids.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>

namespace repository::store {

namespace {

// The path with every symbolic link resolved; empty when it is not there.
std::string Resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The file as SQLite opens it: the path resolved when the file is there, else its folder resolved
// and the file's name (the path as given when the folder is not there either).
std::string ResolvedFile(const std::string& path) {
    if (std::string file = Resolved(path); !file.empty()) return file;
    const size_t slash = path.rfind('/');
    const std::string folder = Resolved(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    if (folder.empty()) return path;
    return folder + (folder.back() == '/' ? "" : "/") + (slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

HandedOutIds& HandedOutIds::Of(const std::string& path) {
    // Never freed: a store may be opened on the file again at any time of the process.
    static std::mutex* const mutex = new std::mutex;
    static auto* const files = new std::map<std::string, std::unique_ptr<HandedOutIds>>;
    const std::string file = ResolvedFile(path);
    std::lock_guard<std::mutex> lock(*mutex);
    std::unique_ptr<HandedOutIds>& ids = (*files)[file];
    if (!ids) ids = std::make_unique<HandedOutIds>();
    return *ids;
}

LONG HandedOutIds::Take(long long floor, bool storable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A storable ID's take writes the mark in turn with every other (the store's write), so the mark
    // it read is above every storable ID handed out here but the unstorable ones; an unstorable one
    // may read the mark before a storable take has written it.
    const long long above = storable ? (m_unstorable.empty() ? 0 : m_unstorable.back().second) : m_highest;
    const long long taken = std::max(floor, above) + 1;
    if (taken > 0x7FFFFFFF) return 0;
    m_highest = std::max(m_highest, taken);
    if (!storable) {
        if (!m_unstorable.empty() && m_unstorable.back().second == taken - 1)
            m_unstorable.back().second = LONG(taken);
        else
            m_unstorable.emplace_back(LONG(taken), LONG(taken));
    }
    return LONG(taken);
}

std::vector<LONG> HandedOutIds::UnstorableAmong(const std::vector<LONG>& ids) const {
    std::vector<LONG> found;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unstorable.empty()) return found;
    for (LONG id : ids) {
        // The run that begins at or below the ID, if it reaches it.
        auto run = std::upper_bound(m_unstorable.begin(), m_unstorable.end(), id,
                                    [](LONG value, const std::pair<LONG, LONG>& r) { return value < r.first; });
        if (run != m_unstorable.begin() && id <= std::prev(run)->second) found.push_back(id);
    }
    return found;
}

}  // namespace repository::store
