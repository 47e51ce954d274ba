// How a store opened to read is read, whoever reads it and whatever writes beside it: one committed
// state a read, never a mix of two, never a change rolled back or not yet committed.
//
// A reading connection goes through the file system "calstore-read", a thin layer over SQLite's own
// (unix) that SQLite's locking passes through unchanged. It reads the store one of two ways, chosen
// at each read transaction once SQLite holds its shared lock on the file:
// - Through the log, as SQLite reads any store in write-ahead-log mode: when a log (-wal) lies
//   beside the store. Its index (-shm) is used read-only where the reader may not write it (SQLite
//   holds back the writers' checkpoints by the reader's lock in the index). Once a connection reads
//   through the log it keeps the store's shared lock until it closes, as SQLite does: a console
//   closes such a connection after each page (SqliteRepository::LetGoOfLog).
// - As the file lies: when the store's header says write-ahead log and no log lies beside it (the
//   last writer folded it into the file and removed it), which is also what a reader who may not
//   write the folder meets, as it cannot make the log's files. SQLite is shown the header of a store
//   kept in a rollback journal, so it reads the file under its shared lock without making a log, and
//   a counter of its own in the header's change counter, so that it drops its page cache at every
//   read transaction (a writer in write-ahead-log mode does not raise the counter for every commit).
//   What this relies on, as SQLite keeps its files: a writer in that mode writes the store's file
//   only through a log it opened first (a checkpoint), and a log is removed only by a connection that
//   holds the store's exclusive lock, which the reader's shared lock keeps out, as it keeps out a
//   writer in a rollback journal. So while no log has appeared beside the store since the reader took
//   its lock, every page it read is the file as the last writer left it: one committed state. The
//   log's absence is looked at after every page read; a page read after a log appeared fails the read
//   (the connection reads through the log from its next transaction on, and the store's readers make
//   the read again where nothing of it was handed out yet). No file time is relied on.
// - calhost's own writers never make a reader's read fail that way: a connection that may write
//   passes the log's gate (LogGate) exclusively while it opens the store, which is when SQLite makes
//   the log, and a reader of the file as it lies holds the gate shared for its read transaction.
#pragma once
#include <sqlite3.h>

#include <string>

namespace repository::store {

// The name of the file system reading connections open the store with (registered on first use).
const char* ReadingVfs();

// Whether the connection (opened on ReadingVfs) reads its store through the log now, holding the
// store's shared lock between its reads.
bool ReadsThroughLog(sqlite3* db);

// Whether this thread's last read through ReadingVfs failed because a log appeared beside the
// store while it read the file as it lies (taken: the next call answers false until it happens
// again).
bool TakeOvertaken();

// While one lives on a thread, the thread's reads of the file as it lies look for a log once, as each
// read transaction ends, not after each page: for reads that hand out nothing before then (an object
// read whole, a list gathered), which ask TakeOvertaken after them and make the read again.
class WholeReads {
public:
    WholeReads();
    ~WholeReads();
    WholeReads(const WholeReads&) = delete;
    WholeReads& operator=(const WholeReads&) = delete;
};

// While one lives on a thread (a read made again whole: store/readwhole.h), a read of the file as it
// lies that a log overtook keeps SQLite's shared lock on the store as it ends, and the log's gate: so
// no writer can fold that log into the file and remove it before the read is made again, through it
// (a writer that turns the journal mode back and forth would otherwise make a new log in the middle
// of each new read, as a long read on a busy machine is made again). The next read transaction on
// that connection takes the lock over; one the read was not made again on is given back as the last
// one ends (or, while a HeldReads lives, as that one ends).
class OvertakenReadsKept {
public:
    OvertakenReadsKept();
    ~OvertakenReadsKept();
    OvertakenReadsKept(const OvertakenReadsKept&) = delete;
    OvertakenReadsKept& operator=(const OvertakenReadsKept&) = delete;
};

// While one lives on a thread (a piece of work: a console's page), the thread's connections that read
// a store as its file lies keep SQLite's shared lock on it between their read transactions, and the
// log's gate, and give them back as the last one ends. So no writer can fold a log into the file and
// remove it meanwhile: while no log lies beside the store, the file is as the last transaction read
// it, and SQLite keeps the pages it read. A writer in a rollback journal, or one that changes the journal mode, waits for
// the piece of work to end.
class HeldReads {
public:
    HeldReads();
    ~HeldReads();
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
};

// The gate calhost's processes pass to make a store's log: a lock on a byte of the store's file
// that SQLite never locks (an open-file-description lock, so that threads of one process meet at it
// too). Its descriptors are kept open for the process's life and used again: closing a descriptor of
// a file would drop the locks SQLite's connections of this process hold on it.
class LogGate {
public:
    LogGate() = default;
    ~LogGate();
    LogGate(const LogGate&) = delete;
    LogGate& operator=(const LogGate&) = delete;

    // A way to the gate of the file at path: to read it as it lies (shared), or to open it with a
    // connection that may make its log (exclusive, which needs the file opened to write). False when
    // the file cannot be opened so.
    bool Open(const std::string& path, bool exclusive);
    // Takes the gate once, false at once while it is held the other way.
    bool TryPass();
    // Takes it, waiting up to waitMs for the readers of the file as it lies to end their reads.
    bool Pass(int waitMs);
    void Leave();

private:
    int m_fd = -1;
    bool m_exclusive = false, m_held = false;
    unsigned long long m_device = 0, m_inode = 0;
};

}  // namespace repository::store
