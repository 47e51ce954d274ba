#include "repository/store/readingvfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "repository/query/querysql.h"

namespace repository::store {

namespace {

constexpr const char* kVfsName = "calstore-read";

// The byte of the gate: past the bytes SQLite locks (its pending, reserved and shared bytes, from
// 1 GiB on), in the page SQLite never uses.
constexpr off_t kGateByte = 0x40000000 + 0x400;

// Where the header's fields that are shown otherwise lie.
constexpr sqlite3_int64 kWriteVersion = 18, kReadVersion = 19, kChangeCounter = 24, kVersionValidFor = 92;
constexpr int kHeaderSize = 100;

thread_local bool t_overtaken = false;
// Reads of this thread that hand out nothing before their transactions end (WholeReads).
thread_local int t_wholeReads = 0;
// Pieces of work under way on this thread (HeldReads).
thread_local int t_heldReads = 0;
// OvertakenReadsKept alive on this thread.
thread_local int t_overtakenKept = 0;

sqlite3_vfs* g_base = nullptr;

// The store's file as a reading connection sees it; SQLite's own file object follows it.
struct ReadingFile {
    sqlite3_file base;      // what SQLite holds: its methods are ours
    sqlite3_file* real;     // SQLite's own file object for it
    int folder = -1;        // the folder, to look for the log by name
    std::string logName;    // the log's name in the folder
    int lock = SQLITE_LOCK_NONE;
    bool throughLog = false;  // SQLite mapped the log's index: it reads through the log
    bool asItLies = false;    // this read transaction reads the file as it lies
    unsigned char header[kHeaderSize] = {};  // as read when the shared lock was taken
    bool headerRead = false;
    uint32_t generation = 0;  // shown as the change counter: one a read transaction
    std::string path;
    std::string logPath;      // the log's whole path, as SQLite names it
    LogGate gate;             // held shared while it reads the file as it lies
    bool lookAtTheEnd = false;  // this transaction's pages are looked after at its end (WholeReads)
    bool held = false;          // between transactions, its shared lock kept (HeldReads); g_heldMutex
};

// The files that keep their shared lock between transactions, by the thread whose piece of work
// keeps it (HeldReads).
std::mutex g_heldMutex;
std::unordered_map<std::thread::id, std::vector<ReadingFile*>> g_held;

// Takes the file off the list of those that keep their lock; whether it was on it.
bool Unhold(ReadingFile* f) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (!f->held) return false;
    f->held = false;
    for (auto& [thread, files] : g_held) files.erase(std::remove(files.begin(), files.end(), f), files.end());
    return true;
}

// The file whose read transaction this thread began last, while it reads the file as it lies: SQLite
// asks whether its log is there right after, which was just looked at.
thread_local const ReadingFile* t_readingAsItLies = nullptr;

ReadingFile* Of(sqlite3_file* file) { return reinterpret_cast<ReadingFile*>(file); }

bool LogThere(const ReadingFile& f) {
    struct stat st {};
    if (fstatat(f.folder, f.logName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    return errno != ENOENT;  // a folder that cannot be looked into: taken as holding one
}

bool WalHeader(const ReadingFile& f) {
    return f.headerRead && (f.header[kWriteVersion] == 2 || f.header[kReadVersion] == 2);
}

void PutBigEndian(unsigned char* to, uint32_t value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

// What SQLite is shown of the header's bytes in the read [offset, offset + amount).
void ShowHeader(const ReadingFile& f, unsigned char* buffer, int amount, sqlite3_int64 offset) {
    if (!f.headerRead || offset >= kHeaderSize) return;
    unsigned char shown[kHeaderSize];
    std::memcpy(shown, f.header, sizeof shown);
    // Read as a store in a rollback journal only while no log lies beside it: where one does, SQLite
    // sees the header as it is, and reads through the log.
    if (f.asItLies && shown[kWriteVersion] == 2) shown[kWriteVersion] = 1;
    if (f.asItLies && shown[kReadVersion] == 2) shown[kReadVersion] = 1;
    const bool sizeValid = std::memcmp(f.header + kChangeCounter, f.header + kVersionValidFor, 4) == 0;
    PutBigEndian(shown + kChangeCounter, f.generation);
    if (sizeValid) PutBigEndian(shown + kVersionValidFor, f.generation);
    for (sqlite3_int64 at : {kWriteVersion, kReadVersion, kChangeCounter, kChangeCounter + 1, kChangeCounter + 2,
                             kChangeCounter + 3, kVersionValidFor, kVersionValidFor + 1, kVersionValidFor + 2,
                             kVersionValidFor + 3})
        if (at >= offset && at < offset + amount) buffer[at - offset] = shown[at];
}

int Close(sqlite3_file* file) {
    ReadingFile* f = Of(file);
    if (t_readingAsItLies == f) t_readingAsItLies = nullptr;
    Unhold(f);  // its lock goes as SQLite closes it
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    if (f->folder >= 0) close(f->folder);
    f->~ReadingFile();
    return rc;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    ReadingFile* f = Of(file);
    const bool header = offset + amount <= kHeaderSize;
    // SQLite's look at the header as a transaction begins: the header read as the lock was taken.
    if (header && f->asItLies && f->headerRead && f->lock >= SQLITE_LOCK_SHARED) {
        std::memcpy(buffer, f->header + offset, size_t(amount));
        ShowHeader(*f, static_cast<unsigned char*>(buffer), amount, offset);
        return SQLITE_OK;
    }
    const int rc = f->real->pMethods->xRead(f->real, buffer, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    if (f->throughLog || f->lock < SQLITE_LOCK_SHARED) return rc;
    ShowHeader(*f, static_cast<unsigned char*>(buffer), amount, offset);
    // A log that appeared since the lock was taken: a writer may have folded it into the file while
    // it was read. Looked at after every page, or once as the transaction ends where what it read is
    // handed out only then.
    if (f->asItLies && !f->lookAtTheEnd && LogThere(*f)) {
        t_overtaken = true;
        return SQLITE_IOERR_READ;
    }
    return rc;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    return Of(file)->real->pMethods->xWrite(Of(file)->real, data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return Of(file)->real->pMethods->xTruncate(Of(file)->real, size); }
int Sync(sqlite3_file* file, int flags) { return Of(file)->real->pMethods->xSync(Of(file)->real, flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Of(file)->real->pMethods->xFileSize(Of(file)->real, size);
}

// A read transaction of a store in write-ahead-log mode, holding SQLite's shared lock: the file as it
// lies, with the gate held shared so that no writer of calhost makes a log meanwhile, where no log
// lies beside it (looked for once the gate is held); else SQLite opens the log. Busy while a writer
// of calhost holds the gate, the shared lock given back. Whether a log lies beside it, in `log`.
int BeginInWriteAheadLog(ReadingFile* f, bool& log) {
    log = false;
    if (!f->gate.Open(f->path, false) || !f->gate.TryPass()) {
        f->real->pMethods->xUnlock(f->real, SQLITE_LOCK_NONE);
        f->lock = SQLITE_LOCK_NONE;
        return SQLITE_BUSY;
    }
    log = LogThere(*f);
    if (log) {
        f->gate.Leave();
        return SQLITE_OK;
    }
    f->asItLies = true;
    t_readingAsItLies = f;
    return SQLITE_OK;
}

int Lock(sqlite3_file* file, int level) {
    ReadingFile* f = Of(file);
    const bool first = f->lock == SQLITE_LOCK_NONE;
    bool log = false;
    if (first && Unhold(f)) {
        // The shared lock was kept since the transaction before, of this piece of work: while no log
        // came since, the file is as it was then, and SQLite keeps the pages it read.
        f->lock = level;
        f->lookAtTheEnd = t_wholeReads > 0;
        const int rc = BeginInWriteAheadLog(f, log);
        if (log) ++f->generation;
        return rc;
    }
    const int rc = f->real->pMethods->xLock(f->real, level);
    if (rc != SQLITE_OK) return rc;
    f->lock = level;
    if (!first || f->throughLog) return rc;
    // A read transaction begins: the header as it is now, a new counter for SQLite to see.
    f->asItLies = false;
    f->lookAtTheEnd = t_wholeReads > 0;
    f->headerRead = f->real->pMethods->xRead(f->real, f->header, kHeaderSize, 0) == SQLITE_OK;
    ++f->generation;
    // A store in a rollback journal is SQLite's locks' alone.
    return WalHeader(*f) ? BeginInWriteAheadLog(f, log) : rc;
}

int Unlock(sqlite3_file* file, int level) {
    ReadingFile* f = Of(file);
    if (level == SQLITE_LOCK_NONE && f->asItLies && (f->lookAtTheEnd || t_heldReads > 0 || t_overtakenKept > 0)) {
        // The last look of the transaction, before the lock goes: the reads it made are all behind
        // it. Where its pages were not looked after one by one, a log now fails it.
        const bool log = LogThere(*f);
        if (log && f->lookAtTheEnd) t_overtaken = true;
        if (log ? t_overtaken && t_overtakenKept > 0 : t_heldReads > 0) {
            // A piece of work under way: the shared lock is kept until it ends, and the gate with
            // it (a writer of calhost that would make a log waits for the piece of work). Or a read
            // overtaken, to be made again: kept until then, so that the log that overtook it is
            // still there to be read through.
            f->lock = SQLITE_LOCK_NONE;
            f->asItLies = false;
            if (t_readingAsItLies == f) t_readingAsItLies = nullptr;
            std::lock_guard<std::mutex> lock(g_heldMutex);
            f->held = true;
            g_held[std::this_thread::get_id()].push_back(f);
            return SQLITE_OK;
        }
    }
    const int rc = f->real->pMethods->xUnlock(f->real, level);
    f->lock = level;
    if (level == SQLITE_LOCK_NONE) {
        f->asItLies = false;
        f->gate.Leave();
        if (t_readingAsItLies == f) t_readingAsItLies = nullptr;
    }
    return rc;
}

int CheckReservedLock(sqlite3_file* file, int* reserved) {
    return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, reserved);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
    return Of(file)->real->pMethods->xFileControl(Of(file)->real, op, arg);
}
int SectorSize(sqlite3_file* file) { return Of(file)->real->pMethods->xSectorSize(Of(file)->real); }
int DeviceCharacteristics(sqlite3_file* file) {
    return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    ReadingFile* f = Of(file);
    // SQLite reads through the log from now on, for as long as the connection is open.
    f->throughLog = true;
    f->asItLies = false;
    f->gate.Leave();
    if (t_readingAsItLies == f) t_readingAsItLies = nullptr;
    return f->real->pMethods->xShmMap(f->real, page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return Of(file)->real->pMethods->xShmLock(Of(file)->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Of(file)->real->pMethods->xShmBarrier(Of(file)->real); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    return Of(file)->real->pMethods->xShmUnmap(Of(file)->real, deleteFlag);
}

// Version 2: the log's index, and no memory mapping (every page is read, and looked after).
const sqlite3_io_methods kMethods = {2,        Close,        Read,       Write,      Truncate,
                                     Sync,     FileSize,     Lock,       Unlock,     CheckReservedLock,
                                     FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
                                     ShmBarrier, ShmUnmap,   nullptr,    nullptr};

size_t RealOffset() { return (sizeof(ReadingFile) + 15) & ~size_t(15); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // The journal and the log are SQLite's own files, opened as SQLite opens them.
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name) return g_base->xOpen(g_base, name, file, flags, outFlags);
    file->pMethods = nullptr;
    sqlite3_file* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + RealOffset());
    std::memset(real, 0, size_t(g_base->szOsFile));
    const int rc = g_base->xOpen(g_base, name, real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (real->pMethods) real->pMethods->xClose(real);
        return rc;
    }
    ReadingFile* f = new (file) ReadingFile();
    f->real = real;
    const std::string path = name;
    f->path = path;
    const size_t slash = path.rfind('/');
    f->logName = (slash == std::string::npos ? path : path.substr(slash + 1)) + "-wal";
    f->logPath = path + "-wal";
    f->folder = open(querysql::FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    // Whether the log of the file this thread reads as it lies is there: it was not as the lock was
    // taken, and one that came since is met by the look after the reads.
    const ReadingFile* f = t_readingAsItLies;
    if (flags == SQLITE_ACCESS_EXISTS && f && f->asItLies && name && f->logPath == name) {
        *out = 0;
        return SQLITE_OK;
    }
    return g_base->xAccess(g_base, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_base->xFullPathname(g_base, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return g_base->xSleep(g_base, microseconds); }
int CurrentTime(sqlite3_vfs*, double* now) { return g_base->xCurrentTime(g_base, now); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return g_base->xCurrentTimeInt64(g_base, now); }

// The descriptors of the gate, by file, free for the next use (never closed: see LogGate).
struct GateDescriptors {
    std::vector<int> reading, writing;
};
std::mutex g_gateMutex;
std::map<std::pair<unsigned long long, unsigned long long>, GateDescriptors> g_gate;

bool SetGate(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kGateByte;
    lock.l_len = 1;
    int rc;
    while ((rc = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

}  // namespace

const char* ReadingVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(RealOffset()) + g_base->szOsFile;
        vfs.mxPathname = g_base->mxPathname;
        vfs.zName = kVfsName;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kVfsName;
}

bool ReadsThroughLog(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file) return false;
    return file->pMethods == &kMethods && Of(file)->throughLog;
}

bool TakeOvertaken() { return std::exchange(t_overtaken, false); }

WholeReads::WholeReads() { ++t_wholeReads; }
WholeReads::~WholeReads() { --t_wholeReads; }

namespace {

// Gives back the shared locks (and gates) this thread's connections kept between transactions.
void GiveBackHeld() {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    auto found = g_held.find(std::this_thread::get_id());
    if (found == g_held.end()) return;
    for (ReadingFile* f : found->second) {
        f->held = false;
        f->real->pMethods->xUnlock(f->real, SQLITE_LOCK_NONE);
        f->gate.Leave();
    }
    g_held.erase(found);
}

}  // namespace

OvertakenReadsKept::OvertakenReadsKept() { ++t_overtakenKept; }
OvertakenReadsKept::~OvertakenReadsKept() {
    if (--t_overtakenKept > 0 || t_heldReads > 0) return;
    GiveBackHeld();
}

HeldReads::HeldReads() { ++t_heldReads; }
HeldReads::~HeldReads() {
    if (--t_heldReads > 0) return;
    GiveBackHeld();
}

LogGate::~LogGate() {
    Leave();
    if (m_fd < 0) return;
    std::lock_guard<std::mutex> lock(g_gateMutex);
    auto& kept = g_gate[{m_device, m_inode}];
    (m_exclusive ? kept.writing : kept.reading).push_back(m_fd);
}

bool LogGate::Open(const std::string& path, bool exclusive) {
    if (m_fd >= 0) return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        std::vector<int>& free = exclusive ? g_gate[{st.st_dev, st.st_ino}].writing : g_gate[{st.st_dev, st.st_ino}].reading;
        if (!free.empty()) {
            m_fd = free.back();
            free.pop_back();
        }
    }
    if (m_fd < 0) {
        m_fd = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        struct stat opened {};
        if (m_fd < 0 || fstat(m_fd, &opened) != 0) {
            if (m_fd >= 0) close(m_fd);  // of no file a connection of this process holds locks on yet
            m_fd = -1;
            return false;
        }
        st = opened;
    }
    m_exclusive = exclusive;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

bool LogGate::TryPass() {
    if (m_fd < 0) return false;
    if (!m_held) m_held = SetGate(m_fd, m_exclusive ? F_WRLCK : F_RDLCK);
    return m_held;
}

bool LogGate::Pass(int waitMs) {
    // Readers hold it for one read transaction: looked at again and again, a little longer each time.
    for (int waited = 0, step = 1;; waited += step, step = step < 50 ? step * 2 : 50) {
        if (TryPass()) return true;
        if (m_fd < 0 || waited >= waitMs) return false;
        usleep(useconds_t(step) * 1000);
    }
}

void LogGate::Leave() {
    if (m_held) SetGate(m_fd, F_UNLCK);
    m_held = false;
}

}  // namespace repository::store
