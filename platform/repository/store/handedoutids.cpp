#include "repository/store/handedoutids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace repository::store {

namespace {

// The file a path names, as the system opens it now: absolute, every `.`, `..` and symbolic link
// resolved, one component after another. From the first component that is not there on (or that
// is no folder), the rest is taken as written, `..` dropping the component before it: a file made
// there later, or a link made there to another place, then gives the name its path resolves to.
std::string ResolvedFile(const std::string& path) {
    std::deque<std::string> rest;
    const auto split = [&rest](const std::string& p) {
        std::deque<std::string> parts;
        for (size_t at = 0; at <= p.size();) {
            const size_t slash = std::min(p.find('/', at), p.size());
            if (slash > at) parts.push_back(p.substr(at, slash - at));
            at = slash + 1;
        }
        rest.insert(rest.begin(), parts.begin(), parts.end());
    };
    split(path);
    std::string resolved;  // "" for the root, else "/a/b"
    if (path.empty() || path[0] != '/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) == nullptr) return path;
        resolved = folder;
        if (resolved == "/") resolved.clear();
    }
    bool there = true;  // every component so far is there, and a folder
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            resolved.erase(std::min(resolved.rfind('/'), resolved.size()));  // the root stays
            continue;
        }
        const std::string next = resolved + "/" + part;
        struct stat st {};
        const bool found = there && lstat(next.c_str(), &st) == 0;
        if (found && S_ISLNK(st.st_mode) && ++links <= 40) {
            std::string target(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t length = readlink(next.c_str(), target.data(), target.size());
            if (length > 0 && size_t(length) < target.size()) {
                target.resize(size_t(length));
                if (target[0] == '/') resolved.clear();
                split(target);
                continue;
            }
        }
        there = found && S_ISDIR(st.st_mode);
        resolved = next;
    }
    return resolved.empty() ? "/" : resolved;
}

// The IDs handed out for one file, or for several whose records were joined.
struct Record {
    long long highest = 0;  // of all IDs handed out
    std::vector<std::pair<LONG, LONG>> unstorable;  // runs of IDs, first and last, ascending

    // Takes in the IDs of another record: the higher highest, and the runs of both.
    void Join(const Record& other) {
        highest = std::max(highest, other.highest);
        std::vector<std::pair<LONG, LONG>> all;
        std::merge(unstorable.begin(), unstorable.end(), other.unstorable.begin(), other.unstorable.end(),
                   std::back_inserter(all));
        unstorable.clear();
        for (const auto& run : all) {
            if (!unstorable.empty() && run.first <= unstorable.back().second + 1LL)
                unstorable.back().second = std::max(unstorable.back().second, run.second);
            else
                unstorable.push_back(run);
        }
    }
};

}  // namespace

// A path stores were opened by (the registry keys it by the path as they name it): the file it
// reached when it was last followed, and the stores open on it.
struct HandedOutIds::Path {
    std::string file;
    int stores = 0;  // open on it
};

namespace {

// Every record and path of the process, never freed: a store may be opened on a file again at any
// time of the process. All of it is guarded by the one mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Record>> files;  // by the file's resolved name
    std::map<std::string, HandedOutIds::Path> paths;  // by the path as stores name it

    static Registry& The() {
        static Registry* const registry = new Registry;
        return *registry;
    }

    std::shared_ptr<Record>& RecordOf(const std::string& file) {
        std::shared_ptr<Record>& record = files[file];
        if (!record) record = std::make_shared<Record>();
        return record;
    }

    // The path reaches `file` now: if it reached another one, the two files' records become one,
    // under both names (and under every name that led to either).
    void Reaches(HandedOutIds::Path& path, const std::string& file) {
        if (path.file == file) return;
        const std::shared_ptr<Record> into = RecordOf(file);
        const std::shared_ptr<Record> from = path.file.empty() ? into : RecordOf(path.file);
        path.file = file;
        if (from == into) return;
        into->Join(*from);
        for (auto& [name, record] : files)
            if (record == from) record = into;
    }

    // Follows every path a store is open on (the paths themselves resolved outside the lock) and
    // gives the record of the file that `mine` reaches now. A path followed beside it by another thread may
    // be set back to what it reached an instant before: records only join, so the one given holds
    // every ID of both.
    Record& Current(HandedOutIds::Path& mine, std::unique_lock<std::mutex>& lock) {
        std::vector<std::pair<HandedOutIds::Path*, std::string>> open;
        for (auto& [name, path] : paths)
            if (path.stores > 0) open.emplace_back(&path, name);
        lock.unlock();
        for (auto& [path, name] : open) name = ResolvedFile(name);
        lock.lock();
        for (auto& [path, file] : open) Reaches(*path, file);
        return *RecordOf(mine.file);
    }
};

}  // namespace

std::unique_ptr<HandedOutIds> HandedOutIds::Of(const std::string& path) {
    Registry& registry = Registry::The();
    const std::string file = ResolvedFile(path);
    std::lock_guard<std::mutex> lock(registry.mutex);
    Path& opened = registry.paths[path];
    // A path no store is open on starts again from the file it reaches now: the IDs handed out
    // through it before stay with the file it reached then.
    if (opened.stores == 0) opened.file.clear();
    registry.Reaches(opened, file);
    ++opened.stores;
    return std::unique_ptr<HandedOutIds>(new HandedOutIds(opened));
}

HandedOutIds::~HandedOutIds() {
    Registry& registry = Registry::The();
    std::lock_guard<std::mutex> lock(registry.mutex);
    --m_path.stores;
}

LONG HandedOutIds::Take(long long floor, bool storable) {
    Registry& registry = Registry::The();
    std::unique_lock<std::mutex> lock(registry.mutex);
    Record& ids = registry.Current(m_path, lock);
    // A storable ID's take writes the mark in turn with every other (the store's write), so the mark
    // it read is above every storable ID handed out here but the unstorable ones; an unstorable one
    // may read the mark before a storable take has written it.
    const long long above = storable ? (ids.unstorable.empty() ? 0 : ids.unstorable.back().second) : ids.highest;
    const long long taken = std::max(floor, above) + 1;
    if (taken > 0x7FFFFFFF) return 0;
    ids.highest = std::max(ids.highest, taken);
    if (!storable) {
        if (!ids.unstorable.empty() && ids.unstorable.back().second == taken - 1)
            ids.unstorable.back().second = LONG(taken);
        else
            ids.unstorable.emplace_back(LONG(taken), LONG(taken));
    }
    return LONG(taken);
}

std::vector<LONG> HandedOutIds::UnstorableAmong(const std::vector<LONG>& ids) const {
    std::vector<LONG> found;
    Registry& registry = Registry::The();
    std::unique_lock<std::mutex> lock(registry.mutex);
    const Record& record = registry.Current(m_path, lock);
    if (record.unstorable.empty()) return found;
    for (LONG id : ids) {
        // The run that begins at or below the ID, if it reaches it.
        auto run = std::upper_bound(record.unstorable.begin(), record.unstorable.end(), id,
                                    [](LONG value, const std::pair<LONG, LONG>& r) { return value < r.first; });
        if (run != record.unstorable.begin() && id <= std::prev(run)->second) found.push_back(id);
    }
    return found;
}

}  // namespace repository::store
