// The object IDs this process handed out for one repository file, shared by every store in the
// process on that file and kept for the process's life, so that none of them hands out an ID twice
// whatever its access and the file's write bits:
// - a store that cannot be written (opened to read, or made read-only) takes an ID above its mark,
//   the IDs it names and every ID handed out here, and it is kept here as unstorable: the object
//   given it never reaches the store, and neither does a reference to it (the commit refuses both);
// - a store that can be written takes each new ID, in its write of the mark, above the mark and
//   above the unstorable IDs, which the mark does not know.
// Another process knows nothing of the unstorable IDs: it may store an object under one of them.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/wintypes.h"

namespace repository::store {

class HandedOutIds {
public:
    // The IDs of the repository file at path, found as SQLite finds it (symbolic links resolved,
    // relative to the current folder): every path to one file gives the same, and so does the path
    // of a file not made yet, once it is made.
    static HandedOutIds& Of(const std::string& path);

    // Takes the next ID above `floor` (the mark, as the store reads it) and above every unstorable
    // ID, and for an unstorable one above every ID handed out here; 0 when none is left. Takes of
    // both kinds, even beside each other, see each other's IDs.
    LONG Take(long long floor, bool storable);
    // Those of the IDs that were handed out here to objects that cannot be stored.
    std::vector<LONG> UnstorableAmong(const std::vector<LONG>& ids) const;

private:
    mutable std::mutex m_mutex;
    long long m_highest = 0;  // of all IDs handed out
    std::vector<std::pair<LONG, LONG>> m_unstorable;  // runs of IDs, first and last, ascending
};

}  // namespace repository::store
