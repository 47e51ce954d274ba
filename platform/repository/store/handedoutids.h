// The object IDs this process handed out for one repository file, shared by every store in the
// process on that file and kept for the process's life, so that none of them hands out an ID twice
// whatever its access and the file's write bits:
// - a store that cannot be written (opened to read, or made read-only) takes an ID above its mark,
//   the IDs it names and every ID handed out here, and it is kept here as unstorable: the object
//   given it never reaches the store, and neither does a reference to it (the commit refuses both);
// - a store that can be written takes each new ID, in its write of the mark, above the mark and
//   above the unstorable IDs, which the mark does not know.
// Another process knows nothing of the unstorable IDs: it may store an object under one of them.
//
// Which file a store's path names is worked out each time the IDs are used, as SQLite finds the
// file when it opens a connection: relative to the current folder then, every symbolic link
// resolved, also one that leads to a folder or file not made yet (the path is followed as far as it
// is there and taken as written from there on). So a store opened by a relative path, through a
// link, or before its file or folder was made, uses the record of the file that path reaches now.
// Each use follows the path of every store open in the process: when one reaches another file than
// before (a link or folder made since along it, a link changed, a relative path after the current
// folder changed), the records of the two files become one for good, every ID of either kept in
// it. Records only join, never part: two files joined so skip each other's IDs, which costs IDs and
// never hands one out twice.
// The record cannot join:
// - two paths to one file that resolve to two names: hard links, or a folder mounted at two
//   places; nothing in a path tells that they are one file;
// - a path no store is open on: IDs a closed store handed out stay with the file its path reached
//   last; a store opened by that path again starts from the file it reaches then.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "com/wintypes.h"

namespace repository::store {

class HandedOutIds {
public:
    // A store's way to the IDs of the repository file at path, for the store's life.
    static std::unique_ptr<HandedOutIds> Of(const std::string& path);
    ~HandedOutIds();
    HandedOutIds(const HandedOutIds&) = delete;
    HandedOutIds& operator=(const HandedOutIds&) = delete;

    // Takes the next ID above `floor` (the mark, as the store reads it) and above every unstorable
    // ID, and for an unstorable one above every ID handed out here; 0 when none is left. Takes of
    // both kinds, even beside each other, see each other's IDs.
    LONG Take(long long floor, bool storable);
    // Those of the IDs that were handed out here to objects that cannot be stored.
    std::vector<LONG> UnstorableAmong(const std::vector<LONG>& ids) const;

    struct Path;  // a path stores were opened by (handedoutids.cpp)

private:
    explicit HandedOutIds(Path& path) : m_path(path) {}
    Path& m_path;
};

}  // namespace repository::store
