// The repository kept on disk: InfoObjects with their property bags in an SQLite database.
//
// An object is read whole when it is opened (into a tree of MemoryPropBags, the same bags the
// tests use) and written only by a commit. A commit first lets each plug-in object prepare
// itself (ISDesktopPlugin::PrepareForCommit) and makes the rows to write, side by side with other
// commits; then, in turn with them, writes every object it was given in one transaction: either
// all of them are stored, or none is and the stored objects stay as they were. An object that
// another commit changed (or deleted) since it was read is not written over: the commit fails
// with REPOSITORY_E_CHANGED_MEANWHILE and stores nothing.
//
// An object keeps its own fields in its bag, under the names below, so that a property put
// through the bag or through put_Property and a getter such as get_Title always agree. The
// objects table repeats a few of them for listing; the bag is what is read back.
//
// Failures set the calling thread's COM error information with a description for people.
//
// Threads: a store in a file gives each thread a connection of its own, in write-ahead-log mode,
// so that threads read side by side and a commit does not stop them; commits take turns. A store
// opened to read only, or that this process may not write, reads one committed state a read beside
// writers at work (store/readingvfs.h). A store
// in memory has one connection, which the threads take in turns (Mutex()).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatchstubs.h"
#include "repository/objects/desktopplugin.h"
#include "repository/propbag/memorypropbag.h"

struct sqlite3;

namespace repository {

inline constexpr OLECHAR kPropObjectId[] = u"QO_ID";
inline constexpr OLECHAR kPropTitle[] = u"QO_NAME";
inline constexpr OLECHAR kPropDescription[] = u"QO_DESCRIPTION";
inline constexpr OLECHAR kPropParentId[] = u"QO_PARENTID";
inline constexpr OLECHAR kPropProgId[] = u"QO_PROGID";
inline constexpr OLECHAR kPropLocale[] = u"QO_LOCALE";

// The locale of objects made here (English, United States).
inline constexpr LCID kDefaultObjectLocale = 0x0409;

namespace store {
class HandedOutIds;
class HeldReads;
}
class RepositoryInfoObject;
struct SessionContext;
struct CollectionLink;

// What one commit does.
struct CommitRequest {
    // Written, each prepared by its plug-in first: plug-in objects or this store's InfoObjects.
    std::vector<IUnknown*> objects;
    // Deleted with their instances (members of a collection of this store).
    std::vector<CComPtr<RepositoryInfoObject>> deletions;
    // A user's commit (> 0) stamps QO_UPDATE_TS, and QO_OWNERID and QO_CUID on new objects; the
    // repository's own commit (0) writes the bags as they are.
    LONG userId = 0;
    // Objects the commit's checks read (ID, version as read): nothing is written when one of them
    // was changed or deleted since.
    std::vector<std::pair<LONG, long long>> readAlso;
};

struct StoredObject {
    LONG id = 0;
    LONG parentId = 0;
    std::u16string progId;
    std::u16string title;
};

// Held by whoever reaches the database through SqliteRepository::Database(): in a store in memory,
// whose one connection all threads share, it lets one thread in at a time (and the same thread
// again); in a store in a file, where each thread has a connection of its own, it keeps no one out.
class ConnectionLock {
public:
    explicit ConnectionLock(bool shared) : m_shared(shared) {}
    void lock() {
        if (m_shared) m_mutex.lock();
    }
    void unlock() {
        if (m_shared) m_mutex.unlock();
    }
    bool try_lock() { return !m_shared || m_mutex.try_lock(); }

private:
    const bool m_shared;
    std::recursive_mutex m_mutex;
};

// How a store is opened: to read and write, or to read only (what a command that only reads
// uses: it writes nothing, not even the files SQLite keeps beside the store, so it reads a store
// in a read-only folder or file too, and its commits are refused). A store made by an older
// version is brought up to date by the first connection that opens it to write; opened to read
// only, it is refused (REPOSITORY_E_OLDER_STORE) and stays as it is.
enum class StoreAccess { ReadWrite, ReadOnly };

class SqliteRepository {
public:
    // Opens the store at path. A missing file is an empty repository: nothing is written until
    // the first commit or new object creates it. ":memory:" is an empty store in memory.
    //
    // A commit first makes sure that it writes where the store was opened: when the file at path
    // is not the one opened any more (its data folder was deleted, moved or replaced), it fails
    // with REPOSITORY_E_STORE_GONE; when the folder or the file cannot be written, with
    // REPOSITORY_E_STORE_READ_ONLY (a commit after they are writable again goes through). Both
    // messages name the folder, also in the code's description on the calling thread.
    static HRESULT Open(const std::string& path, std::unique_ptr<SqliteRepository>& repository,
                        StoreAccess access = StoreAccess::ReadWrite);
    ~SqliteRepository();
    SqliteRepository(const SqliteRepository&) = delete;
    SqliteRepository& operator=(const SqliteRepository&) = delete;

    // A new object of the kind, not stored until it is committed. It gets its ProgID, title, parent
    // ID 0, the default locale and an ID taken from the store when it is made: the next one above
    // the store's ID mark, which is raised to it in a write of its own (making the store when there
    // is none yet). The ID never changes: the object's commit stores it under that ID, whatever
    // other stores (other processes on the file) made or stored meanwhile, so that what a caller
    // points at the object by its ID, before or after its commit, names it; an object never
    // committed leaves its ID unused. So creators in any number of processes each get IDs of their
    // own, and an ID once handed out is never handed out again, not even one that a stored
    // reference names: the first ID this store hands out or commit it makes raises a mark that
    // lies below an ID the store names (store/objectids.h; what an earlier build left), and every
    // commit raises it above the IDs its objects name. Fails as a commit does when the store is
    // gone, and when its mark is missing (check).
    //
    // A store that cannot be written (opened to read, or its folder or file read-only) still makes
    // the object, so that pages are drawn (a kind's icon, a new calendar's form), with an ID taken
    // in this process above every ID the store holds or names: such an object never reaches the
    // store. Its commit is refused (REPOSITORY_E_STORE_READ_ONLY while the store cannot be written,
    // REPOSITORY_E_UNSTORABLE_OBJECT after), and so is one of an object that names its ID while no
    // object is stored under it. No store of this process on that file hands the ID out again
    // (store/handedoutids.h).
    HRESULT NewObject(const std::u16string& progId, const std::u16string& title,
                      CComPtr<RepositoryInfoObject>& object);
    // The same with a fixed ID (the system objects below the first free ID), taken at its commit;
    // E_INVALIDARG when the ID is stored already, and its commit is refused
    // (REPOSITORY_E_CHANGED_MEANWHILE) when another store stored an object under it meanwhile.
    HRESULT NewObjectAt(LONG id, const std::u16string& progId, const std::u16string& title,
                        CComPtr<RepositoryInfoObject>& object);
    // The stored object; PROPBAG_E_NOT_FOUND when there is none with that ID.
    HRESULT OpenObject(LONG id, CComPtr<RepositoryInfoObject>& object);
    // The stored objects of one kind (all kinds when progId is empty), by ascending ID.
    HRESULT ListObjects(const std::u16string& progId, std::vector<StoredObject>& objects);
    // Reads the whole file and checks it: problems gets what SQLite's integrity check finds (its
    // first hundred reports) and a damaged ID mark (missing, or below an ID the store names, so that
    // new objects would be refused or take the ID of what a reference names), nothing when the
    // store is sound; idMarkDamaged, when given, tells whether the mark is among them. Opening a
    // store does not check it; a read that meets a damaged page fails.
    HRESULT Check(std::vector<std::string>& problems, bool* idMarkDamaged = nullptr);
    // Mends the ID mark: sets it (making it when it is missing) above every ID the store names,
    // never lower than it was, and writes nothing when it is sound. `mark` gets the mark as it is
    // then, `mended` whether it was written.
    HRESULT MendIdMark(long long& mark, bool& mended);

    // Commits the objects: each is a plug-in object (answering ISDesktopPlugin, whose inner
    // InfoObject is one of this repository's) or one of this repository's InfoObjects. Every
    // plug-in object's PrepareForCommit runs first; a failure there, in reading a bag or in
    // writing ends the commit with nothing stored.
    HRESULT Commit(const std::vector<IUnknown*>& objects) {
        CommitRequest request;
        request.objects = objects;
        return Commit(request);
    }
    HRESULT Commit(IUnknown* object) { return Commit(std::vector<IUnknown*>{object}); }
    // Writes and deletes in one transaction. Deleting a folder that holds other objects than its
    // instances fails with REPOSITORY_E_FOLDER_NOT_EMPTY.
    HRESULT Commit(const CommitRequest& request);

    // A new object holding a deep copy of the source's properties without its ID, CUID and owner.
    HRESULT NewCopy(RepositoryInfoObject* source, CComPtr<RepositoryInfoObject>& copy);
    // An object of no store holding the bag (a query's aggregate answer); it cannot be committed.
    static CComPtr<RepositoryInfoObject> DetachedObject(CComPtr<MemoryPropBag> bag);

    // The calling thread's connection to the database, made when it does not exist yet (for the
    // query language and rights). Use it on this thread only, holding Mutex().
    HRESULT Database(sqlite3*& db);
    // Held by whoever uses the connection Database() hands out.
    ConnectionLock& Mutex() { return m_connectionLock; }

    // Test hook: every commit from now on fails with hr at its very end, after all its rows were
    // written and before the transaction is committed (S_OK ends the refusal).
    void FailCommitsForTesting(HRESULT hr) { m_failCommits = hr; }
    // Test hook: every commit from now on calls `hold` once its objects are prepared, before it
    // takes its turn to write, so that tests can have commits meet there (an empty one ends it).
    void HoldCommitsForTesting(std::function<void()> hold) {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_holdCommits = std::move(hold);
    }

    const std::string& path() const { return m_path; }

    // Whether the data folder or the store's file is there and this process may not write it (or no
    // one may, by its mode): the store is then only read, and saves are refused.
    bool ReadOnlyOnDisk() const;

    // Closes the calling thread's connection when it reads the store through a log, which holds
    // the store's shared lock for as long as it is open (a writer beside it could then neither fold
    // its log into the file as it ends nor change the store's journal mode); the thread's next read
    // opens one anew. A console calls it after each page: it holds nothing of the store between
    // pages. Nothing the thread got from the store may use the connection after it.
    void LetGoOfLog();

    // Whether SQLite finds, beside the store at path, a write that was interrupted before it was
    // committed (the program writing it ended mid-transaction) and is still to be rolled back from
    // its journal: a store opened to read only refuses it (REPOSITORY_E_INTERRUPTED_WRITE), one
    // opened to write rolls it back when it opens it, where it may write the folder and the file.
    // Takes no lock it would wait for: false while another connection is writing.
    static bool WriteInterrupted(const std::string& path);

private:
    SqliteRepository(std::string path, StoreAccess access);
    // The calling thread's connection; with create the database is made when it does not exist
    // yet, without it db is null (and S_OK) while there is none. Hold Mutex() while it is used.
    HRESULT Connection(bool create, sqlite3*& db);
    // Opens a connection; the first one of the store brings it to the current schema and checks
    // it, later ones only ready themselves. Called holding m_connectionsMutex for writing.
    HRESULT OpenConnection(bool create, bool first, sqlite3*& db);
    // A connection of a store opened to read only (or that this process may not write), also
    // holding m_connectionsMutex. Each read answers one committed state, through the log or from the
    // file as it lies (store/readingvfs.h), or is refused; a write interrupted beside the store (a hot
    // journal) refuses it.
    HRESULT OpenReadingConnection(sqlite3*& db);
    // Before a commit writes: the file is still the one opened, and it and its folder may be
    // written. A connection opened while the file was read-only is opened again (db changes).
    HRESULT CheckWritable(sqlite3*& db);
    // The data folder, as the messages name it.
    std::string Folder() const;
    // REPOSITORY_E_STORE_READ_ONLY, naming the folder, when the folder or the file is read-only;
    // hr otherwise.
    HRESULT ReadOnlyOr(HRESULT hr) const;
    // The store's ID mark, inside the caller's transaction or read. A missing mark fails, unless
    // `present` is given to tell it.
    HRESULT ReadIdMark(sqlite3* db, long long& mark, bool* present = nullptr);
    // A new object of this store under the ID (see NewObject and NewObjectAt).
    HRESULT MakeNewObject(LONG id, const std::u16string& progId, const std::u16string& title,
                          CComPtr<RepositoryInfoObject>& object);
    // Takes the next ID above the store's mark (and the IDs this process handed out for the file
    // while it could not be written) for a new object, in a write of its own.
    HRESULT TakeNewId(LONG& id);
    // For a store that cannot be written now: an ID above every ID the store holds or names and
    // every one this process handed out for the file, taken in this process alone and kept there
    // as unstorable (such an object is drawn, never stored: see NewObject).
    HRESULT TakeUnstorableId(LONG& id);
    // Inside the caller's write: raises `mark` (read by the caller, and written back by it) above
    // every ID the store names, when this store has not made sure of that yet; `checked` tells
    // whether it did now, to be kept (m_markChecked) once the write is committed.
    HRESULT MarkAboveNamedIds(sqlite3* db, long long& mark, bool& checked);
    // One try of OpenObject, Check and ListObjects, which make it again while the store could not be
    // read as one committed state at that moment.
    HRESULT OpenObjectOnce(LONG id, CComPtr<RepositoryInfoObject>& object);
    HRESULT CheckOnce(std::vector<std::string>& problems, bool* idMarkDamaged);
    HRESULT ListObjectsOnce(const std::u16string& progId, std::vector<StoredObject>& objects);
    // The version the object's last commit gave it (0: none).
    HRESULT StoredVersion(sqlite3* db, LONG id, long long& version);

    const std::string m_path;
    const bool m_inMemory;
    const bool m_readOnly;
    // The file the store opened (device and inode), taken when its first connection opened it.
    bool m_fileKnown = false;
    unsigned long long m_fileDevice = 0, m_fileInode = 0;
    // The connections: the one of a store in memory, or each thread's of a store in a file.
    std::shared_mutex m_connectionsMutex;
    sqlite3* m_memoryDb = nullptr;
    std::unordered_map<std::thread::id, sqlite3*> m_connections;
    std::atomic<bool> m_exists{false};  // the database has been opened (and so exists)
    ConnectionLock m_connectionLock;
    // This store made sure that its mark lies above every ID the store names (the first ID it
    // handed out, commit or mend did); its commits keep it there.
    std::atomic<bool> m_markChecked{false};
    // The store's way to the IDs this process handed out for its file (null in memory).
    std::unique_ptr<store::HandedOutIds> m_handedOut;
    bool m_namedIdsRead = false;  // TakeUnstorableId read the IDs the store names; under m_commitMutex
    std::recursive_mutex m_commitMutex;  // commits take turns
    std::atomic<HRESULT> m_failCommits{S_OK};
    std::mutex m_holdMutex;
    std::function<void()> m_holdCommits;
};

// One piece of work of the calling thread (a console's page): while it lives, the thread's reading
// connections of a store read as its file lies (no log beside it) keep the store's shared lock
// between their reads, so that the pages they read stay good, and give it back at its end; a writer
// in a rollback journal, or one that changes the store's journal mode, waits for it to end.
class ReadsOfOneWork {
public:
    ReadsOfOneWork();
    ~ReadsOfOneWork();
    ReadsOfOneWork(const ReadsOfOneWork&) = delete;
    ReadsOfOneWork& operator=(const ReadsOfOneWork&) = delete;

    // Whether the work may be made again whole: one of its reads was refused because the store
    // could not be read as one committed state at that moment (another program at work on it), and
    // it committed nothing. Its caller makes it again only where nothing of it was handed out yet.
    bool MayBeMadeAgain() const;

private:
    std::unique_ptr<store::HeldReads> m_held;
    int m_refusedBefore = 0;
    int m_commitsBefore = 0;
};

// The wait of a piece of work made again (ReadsOfOneWork::MayBeMadeAgain): as long as a busy store
// is waited for, from its first try on.
class WaitToWorkAgain {
public:
    WaitToWorkAgain();
    // Waits a little before the next try (the longer the more tries were made); false once the wait
    // has run out.
    bool Next();

private:
    long long m_since = 0;
    int m_tries = 0;
};

// Does the work (a console's page, a command's reads), one ReadsOfOneWork a try, and makes it again
// whole while it may be (ReadsOfOneWork::MayBeMadeAgain), for as long as a busy store is waited for:
// the answer of its last try. The work hands out nothing before it returns.
template <typename Work>
auto MadeWhole(Work work) -> decltype(work()) {
    WaitToWorkAgain wait;
    for (;;) {
        std::optional<decltype(work())> answer;
        bool again = false;
        {  // what its reads hold of the store is given back before the wait
            ReadsOfOneWork reads;
            answer.emplace(work());
            again = reads.MayBeMadeAgain();
        }
        if (!again || !wait.Next()) return std::move(*answer);
    }
}

// An InfoObject of the repository: the inner InfoObject a plug-in object wraps. Its fields live
// in its property bag (names above). Not scriptable itself: its IDispatch knows no names.
//
// An object of a query's answer is made from its listing (the row the query copy keeps) and reads
// its properties only when something beyond the listing is asked: a list that names objects
// never reads their bags. It reads them whole, once, as they are stored then.
class RepositoryInfoObject final : public DispatchStubs<ISInfoObject> {
public:
    // What an object answers before its properties are read.
    struct Listing {
        std::u16string progId, title, description, kind, cuid;
        LONG parentId = 0;
        LCID locale = kDefaultObjectLocale;
        long long version = 0;  // of the stored object, as listed
    };
    // An object of the store listed as given; its properties are read on first need.
    static CComPtr<RepositoryInfoObject> Listed(SqliteRepository* owner, LONG id, Listing listing);
    // Reads the properties of a listed object if they are not read yet. A failure (the object
    // was deleted meanwhile, or the store cannot be read) is answered by every later call, and
    // by the object's methods that need its properties; a commit of the object is refused.
    HRESULT EnsureRead() const;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    ISINFOOBJECT_METHODS(override);
    STDMETHODIMP ProbeFiles(LONG Level) override;
    STDMETHODIMP put_Property2(BSTR PropName, VARIANT Value) override;

    // Its ID, a new object's too (SqliteRepository::NewObject); it never changes.
    LONG Id() const { return m_id; }
    // The version of the stored object as it was read (0: new, or never committed since versions
    // were kept).
    long long VersionRead() const { return m_version; }
    // Not stored yet: made by NewObject and not committed since.
    bool IsNew() const { return m_isNew; }
    // The properties, read first if they are not (never null: when they cannot be read, a bag of
    // the listing alone, see EnsureRead).
    IPropBag* Bag() const;
    // Whether its properties differ from what was read (always for a new object).
    HRESULT IsChanged(bool& changed) const;
    // The object an AddCopy copied (0: none), for scheduling a copy.
    LONG CopySource() const { return m_copySource; }
    LONG ParentIdValue() const;
    std::u16string ProgIdValue() const;

    // Binds the object to a logged-on user and the collection that holds it (the last one it was
    // read in or added to); an object never bound has no collection and every right.
    void Bind(std::shared_ptr<const SessionContext> context, std::shared_ptr<CollectionLink> collection);
    std::shared_ptr<const SessionContext> Context() const;

    // The implementation behind an InfoObject pointer, when it is one of these.
    static RepositoryInfoObject* From(IUnknown* object);
    // Objects alive in the process, for leak tests.
    static long LiveCount();

private:
    friend class SqliteRepository;
    RepositoryInfoObject(SqliteRepository* owner, LONG id, bool isNew, CComPtr<MemoryPropBag> bag);
    ~RepositoryInfoObject();

    HRESULT GetText(const OLECHAR* name, BSTR* out) const;
    HRESULT GetNumber(const OLECHAR* name, LONG* out) const;
    HRESULT PutValue(const OLECHAR* name, const VARIANT& value);
    // Commits the object alone (or its deletion) as the InfoStore commits a collection.
    HRESULT CommitAlone(bool deleteIt);
    // The listing while the properties are not read; null after.
    const Listing* Unread() const;

    std::atomic<ULONG> m_refs{0};
    SqliteRepository* m_owner;
    const LONG m_id;
    bool m_isNew;
    mutable long long m_version = 0;  // as stored when read (0 when new), raised by each commit
    mutable std::string m_readDigest;  // the rows as read (empty when new)
    // The parts it was stored with that hold nothing (store::EmptyParts): the only ones a commit writes.
    mutable std::set<std::u16string> m_storedEmptyParts;
    LONG m_copySource = 0;
    mutable CComPtr<MemoryPropBag> m_bag;  // null while a listed object is not read
    std::unique_ptr<const Listing> m_listing;  // a listed object's listing
    mutable std::atomic<bool> m_read{true};
    mutable std::mutex m_readMutex;
    mutable HRESULT m_readFailure = S_OK;
    mutable std::mutex m_bindMutex;
    std::shared_ptr<const SessionContext> m_context;
    std::shared_ptr<CollectionLink> m_collection;
    CComPtr<IActionCollection> m_actions;
    // The kind's own interfaces (objectkinds.h), aggregated on first request.
    IUnknown* KindInterfaces();
    bool m_kindAsked = false;
    CComPtr<IUnknown> m_kindInterfaces;
};

}  // namespace repository
