// Object IDs: the store hands out each ID once, whatever was deleted since, on every thread and in
// every process on one data folder, and never one that a stored reference names: a new object takes
// its ID from the store when it is made and keeps it, so that what a caller points at it names it;
// a store made before it kept its ID mark starts above every ID it holds and every ID its
// properties name, and so does one whose mark an earlier build left below such an ID; a damaged
// mark is found by check and mended. An object made while the store cannot be written gets an ID
// that no store of the process hands out again, and never reaches the store, nor does a reference
// to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/serve_process.h"
#include "host_runner.h"
#include "morlib/swcharstring.h"
#include "patience.h"
#include "platform/repository/store/raw_sql.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

struct StoreIds : ::testing::Test {
    TempDataDir dir;
    std::string path = dir.path + "/repository.db";

    static LONG Make(SqliteRepository& store, const std::u16string& title = u"Made") {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(store.NewObject(u"KorvaneEnterprise.Folder", title, object), S_OK);
        if (!object) return 0;
        EXPECT_EQ(store.Commit(object), S_OK);
        return object->Id();
    }
    static void Delete(SqliteRepository& store, LONG id) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(store.OpenObject(id, object), S_OK);
        CommitRequest request;
        request.deletions.push_back(object);
        ASSERT_EQ(store.Commit(request), S_OK);
    }
};

// The top ID and one below it deleted: neither comes back, not to this store, not to another one
// open on the file, not after the store is opened again.
TEST_F(StoreIds, ADeletedIdIsNeverHandedOutAgain) {
    std::unique_ptr<SqliteRepository> store, other;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    const LONG a = Make(*store), b = Make(*store), c = Make(*store);
    EXPECT_EQ(a, 100);
    ASSERT_EQ(c, b + 1);
    Delete(*store, c);
    Delete(*store, b);
    const LONG d = Make(*store);
    EXPECT_EQ(d, c + 1);

    ASSERT_EQ(SqliteRepository::Open(path, other), S_OK);
    Delete(*other, d);
    EXPECT_EQ(Make(*other), d + 1);
    EXPECT_EQ(Make(*store), d + 2);
    store.reset();
    other.reset();
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    EXPECT_EQ(Make(*store), d + 3);
}

// New objects of one store committed in another order than they were made keep their IDs.
TEST_F(StoreIds, NewObjectsCommittedInAnyOrderKeepTheirIds) {
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    CComPtr<RepositoryInfoObject> first, second;
    ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"first", first), S_OK);
    ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"second", second), S_OK);
    EXPECT_EQ(first->Id(), 100);
    EXPECT_EQ(second->Id(), 101);
    EXPECT_EQ(store->Commit(second), S_OK);
    EXPECT_EQ(store->Commit(first), S_OK);
    EXPECT_EQ(Make(*store), 102);
}

// The references of the tests below, each set on an object and read back from the stored one: an
// object's parent, an item of a list of IDs held as a text, a schedule's calendar held as a number.
struct Reference {
    const char* what;
    void (*point)(RepositoryInfoObject& object, LONG id);
    LONG (*named)(RepositoryInfoObject& stored);
};

const Reference kReferences[] = {
    {"its parent", [](RepositoryInfoObject& object, LONG id) { ASSERT_EQ(object.put_ParentID(id), S_OK); },
     [](RepositoryInfoObject& stored) { return stored.ParentIdValue(); }},
    {"an item of its list of documents, as a text",
     [](RepositoryInfoObject& object, LONG id) {
         CComPtr<IPropBag> documents;
         ASSERT_EQ(GetNestedBag(object.Bag(), u"QO_DOCUMENTS", true, documents), S_OK);
         const std::u16string text = MorLib400::Utf8ToUtf16(std::to_string(id));
         ASSERT_EQ(numbered::AppendValue(documents, CComVariant(text.c_str())), S_OK);
     },
     [](RepositoryInfoObject& stored) {
         CComPtr<IPropBag> documents;
         CComVariant item;
         if (FAILED(GetNestedBag(stored.Bag(), u"QO_DOCUMENTS", false, documents)) ||
             FAILED(ReadBagValue(documents, u"1", VT_I4, item)))
             return LONG(0);
         return item.lVal;
     }},
    {"its schedule's calendar, as a number",
     [](RepositoryInfoObject& object, LONG id) {
         CComPtr<IPropBag> schedule;
         ASSERT_EQ(GetNestedBag(object.Bag(), u"QO_SCHEDULEINFO", true, schedule), S_OK);
         ASSERT_EQ(WriteBagValue(schedule, u"QO_CALENDAR_TEMPLATE", CComVariant(id)), S_OK);
     },
     [](RepositoryInfoObject& stored) {
         CComPtr<IPropBag> schedule;
         CComVariant calendar;
         if (FAILED(GetNestedBag(stored.Bag(), u"QO_SCHEDULEINFO", false, schedule)) ||
             FAILED(ReadBagValue(schedule, u"QO_CALENDAR_TEMPLATE", VT_I4, calendar)))
             return LONG(0);
         return calendar.lVal;
     }},
};

void PrintTo(const Reference& reference, std::ostream* os) { *os << reference.what; }

class TwoStores : public StoreIds, public ::testing::WithParamInterface<Reference> {
protected:
    void SetUp() override {
        ASSERT_EQ(SqliteRepository::Open(path, one), S_OK);
        ASSERT_EQ(SqliteRepository::Open(path, two), S_OK);
    }
    // The ID of the stored object of that title, as a reader of the store finds it.
    LONG StoredIdOf(const std::u16string& title) {
        std::vector<StoredObject> objects;
        EXPECT_EQ(one->ListObjects(u"", objects), S_OK);
        for (const StoredObject& o : objects)
            if (o.title == title) return o.id;
        ADD_FAILURE() << "no object is stored under the title " << MorLib400::Utf16ToUtf8(title);
        return 0;
    }
    // The stored object's reference, read by a store of its own, and the title of what it names.
    std::pair<LONG, std::u16string> StoredReference(LONG id) {
        std::unique_ptr<SqliteRepository> reader;
        EXPECT_EQ(SqliteRepository::Open(path, reader, StoreAccess::ReadOnly), S_OK);
        CComPtr<RepositoryInfoObject> stored, target;
        if (!reader || reader->OpenObject(id, stored) != S_OK) return {0, u"(not stored)"};
        const LONG named = GetParam().named(*stored);
        if (reader->OpenObject(named, target) != S_OK) return {named, u"(nothing)"};
        CComBSTR title;
        target->get_Title(&title);
        return {named, title.str()};
    }
    std::unique_ptr<SqliteRepository> one, two;
};

// Two stores on one file (two processes): one makes an object while the other makes and stores
// one; then one points a stored object at the other's object, by the ID a read of the store gives,
// and commits that with its own new object. The reference names the other's object.
TEST_P(TwoStores, AReferenceToTheOtherStoresObjectStaysOnIt) {
    const LONG existing = Make(*one, u"existing");
    CComPtr<RepositoryInfoObject> mine, theirs, referrer;
    ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Folder", u"mine", mine), S_OK);
    ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"theirs", theirs), S_OK);
    ASSERT_EQ(two->Commit(theirs), S_OK);
    const LONG theirsId = StoredIdOf(u"theirs");
    ASSERT_EQ(one->OpenObject(existing, referrer), S_OK);
    GetParam().point(*referrer, theirsId);
    ASSERT_EQ(one->Commit(std::vector<IUnknown*>{mine.p, referrer.p}), S_OK);

    EXPECT_EQ(StoredReference(existing), std::make_pair(theirsId, std::u16string(u"theirs")));
    EXPECT_EQ(StoredIdOf(u"mine"), mine->Id());
    EXPECT_NE(mine->Id(), theirsId);
}

// A new object that names a new object of its store, committed before it, while the other store
// stores an object of its own between the two commits: what it names is the object it was pointed
// at, under the ID it named when it was committed.
TEST_P(TwoStores, ANewObjectCommittedBeforeWhatItNamesNamesIt) {
    Make(*one, u"first");  // the file exists
    CComPtr<RepositoryInfoObject> named, referrer, theirs;
    ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Folder", u"named", named), S_OK);
    ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Frelm", u"referrer", referrer), S_OK);
    const LONG namedId = named->Id();
    GetParam().point(*referrer, namedId);
    ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"theirs", theirs), S_OK);
    ASSERT_EQ(one->Commit(referrer), S_OK);
    ASSERT_EQ(two->Commit(theirs), S_OK);
    ASSERT_EQ(one->Commit(named), S_OK);

    EXPECT_EQ(named->Id(), namedId);
    EXPECT_EQ(StoredReference(referrer->Id()), std::make_pair(namedId, std::u16string(u"named")));
    EXPECT_EQ(StoredIdOf(u"theirs"), theirs->Id());
    EXPECT_NE(theirs->Id(), namedId);
}

INSTANTIATE_TEST_SUITE_P(References, TwoStores, ::testing::ValuesIn(kReferences),
                         [](const ::testing::TestParamInfo<Reference>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Takes the write bits of the data folder and of its store (when there is one) away for its life,
// as `chmod a-w` does (which the store refuses to root too), and gives them back to the owner.
class WriteBitsGone {
public:
    explicit WriteBitsGone(const StoreIds& ids) : m_paths{ids.dir.path, ids.path} { Set(false); }
    ~WriteBitsGone() { Set(true); }

private:
    void Set(bool writable) {
        for (const std::string& p : m_paths) {
            struct stat st {};
            if (stat(p.c_str(), &st) != 0) continue;
            const mode_t bits = st.st_mode & 07777;
            EXPECT_EQ(chmod(p.c_str(), writable ? bits | S_IWUSR : bits & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)), 0) << p;
        }
    }
    const std::string m_paths[2];
};

// One shape, several ways to meet it: a store that writes makes and stores an object; then a
// store makes two objects while it cannot write the file; then, the file writable again, the store
// that writes makes another one. No ID is handed out twice, those made meanwhile are refused (also
// once the file can be written), the others stored.
struct UnwritableCase {
    const char* what;
    bool storedFirst;                 // an object is stored before the store cannot be written
    bool writeBitsGo;                 // the folder and the file lose their write bits meanwhile
    StoreAccess meanwhile;            // the store that makes objects meanwhile: opened so,
    bool sameStore;                   // or the one that writes, itself
    bool throughLink;                 // it names the file through a link to the folder
    HRESULT refusedAfter;             // its commit once the file is writable again
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.what; }

class StoreIdsUnwritable : public StoreIds, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(StoreIdsUnwritable, NoIdIsHandedOutTwiceAndWhatWasMadeMeanwhileIsNeverStored) {
    const UnwritableCase& c = GetParam();
    std::unique_ptr<SqliteRepository> writer, other;
    ASSERT_EQ(SqliteRepository::Open(path, writer), S_OK);
    std::set<LONG> stored;
    if (c.storedFirst) stored.insert(Make(*writer, u"before"));
    const std::string link = dir.path + "/link";
    if (c.throughLink) {
        ASSERT_EQ(symlink(dir.path.c_str(), link.c_str()), 0);
    }
    std::vector<CComPtr<RepositoryInfoObject>> meanwhile(2);
    {
        std::unique_ptr<WriteBitsGone> gone;
        if (c.writeBitsGo) gone = std::make_unique<WriteBitsGone>(*this);
        if (!c.sameStore) {
            const std::string named = (c.throughLink ? link : dir.path) + "/repository.db";
            ASSERT_EQ(SqliteRepository::Open(named, other, c.meanwhile), S_OK);
        }
        SqliteRepository& maker = c.sameStore ? *writer : *other;
        for (auto& object : meanwhile) ASSERT_EQ(maker.NewObject(u"KorvaneEnterprise.Folder", u"meanwhile", object), S_OK);
        EXPECT_EQ(maker.Commit(meanwhile[0]), REPOSITORY_E_STORE_READ_ONLY);
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.storedFirst) << "the store was made meanwhile";
    }
    stored.insert(Make(*writer, u"after"));
    SqliteRepository& maker = c.sameStore ? *writer : *other;
    for (auto& object : meanwhile) EXPECT_EQ(maker.Commit(object), c.refusedAfter);

    std::set<LONG> ids = stored;
    for (auto& object : meanwhile) ids.insert(object->Id());
    EXPECT_EQ(ids.size(), stored.size() + meanwhile.size()) << "an ID was handed out twice";
    std::vector<StoredObject> objects;
    ASSERT_EQ(writer->ListObjects(u"", objects), S_OK);
    std::set<LONG> listed;
    for (const StoredObject& o : objects) listed.insert(o.id);
    EXPECT_EQ(listed, stored);
    // A store opened after it all goes on above them too.
    std::unique_ptr<SqliteRepository> later;
    ASSERT_EQ(SqliteRepository::Open(path, later), S_OK);
    EXPECT_GT(Make(*later), *ids.rbegin());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoreIdsUnwritable,
    ::testing::Values(
        UnwritableCase{"one store, while its folder and file have no write bits", true, true, StoreAccess::ReadWrite,
                       true, false, REPOSITORY_E_UNSTORABLE_OBJECT},
        UnwritableCase{"one store, in a folder without write bits that holds no repository yet", false, true,
                       StoreAccess::ReadWrite, true, false, REPOSITORY_E_UNSTORABLE_OBJECT},
        UnwritableCase{"a store opened to read beside the one that writes", true, false, StoreAccess::ReadOnly, false,
                       false, REPOSITORY_E_STORE_READ_ONLY},
        UnwritableCase{"a store opened to write, through a link to the folder, while it has no write bits", true, true,
                       StoreAccess::ReadWrite, false, true, REPOSITORY_E_UNSTORABLE_OBJECT}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return "Case" + std::to_string(info.index); });

// A reference to an object made while the store could not be written, in a stored object or a new
// one, is refused once the store can be written again: what it names never reaches the store.
class UnstorableReference : public TwoStores {};

TEST_P(UnstorableReference, IsRefused) {
    const LONG existing = Make(*one, u"existing");
    CComPtr<RepositoryInfoObject> unstorable;
    {
        WriteBitsGone gone(*this);
        ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"unstorable", unstorable), S_OK);
    }
    CComPtr<RepositoryInfoObject> referrer, fresh;
    ASSERT_EQ(one->OpenObject(existing, referrer), S_OK);
    GetParam().point(*referrer, unstorable->Id());
    EXPECT_EQ(one->Commit(referrer), REPOSITORY_E_UNSTORABLE_OBJECT);
    ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"fresh", fresh), S_OK);
    GetParam().point(*fresh, unstorable->Id());
    EXPECT_EQ(two->Commit(fresh), REPOSITORY_E_UNSTORABLE_OBJECT);
    EXPECT_EQ(StoredReference(existing).first, 0);
    EXPECT_EQ(StoredReference(fresh->Id()).second, u"(not stored)");
}

INSTANTIATE_TEST_SUITE_P(References, UnstorableReference, ::testing::ValuesIn(kReferences),
                         [](const ::testing::TestParamInfo<Reference>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Runs the test in the folder given as the current folder, and goes back to where it was.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : m_was(getcwd(nullptr, 0)) {
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~InFolder() {
        if (m_was) {
            EXPECT_EQ(chdir(m_was), 0) << m_was;
        }
        std::free(m_was);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    char* m_was;
};

// A store opened to read before the folder `real` of its file was made, by another path than the
// store that writes the file once the folder is there. In the data folder as the current folder:
struct LaterFolderCase {
    const char* what;
    const char* readerPath;  // the reader's path, relative to the data folder,
    bool relative;           // given so, or made absolute
    const char* linkBefore;  // the name of a link to `real` made before it ("": none)
    const char* linkAfter;   // the name of a link to `real` made after it ("": none)
    bool readerFirst;        // the reader makes its objects before the folder is made, else after the
                             // writer stored one
};

void PrintTo(const LaterFolderCase& c, std::ostream* os) { *os << c.what; }

class StoreIdsLaterFolder : public StoreIds, public ::testing::WithParamInterface<LaterFolderCase> {
protected:
    void SetUp() override {
        const LaterFolderCase& c = GetParam();
        if (*c.linkBefore) {
            ASSERT_EQ(symlink("real", c.linkBefore), 0);
        }
        const std::string named = c.relative ? std::string(c.readerPath) : dir.path + "/" + c.readerPath;
        ASSERT_EQ(SqliteRepository::Open(named, reader, StoreAccess::ReadOnly), S_OK);
    }
    // The folder, and the link to it made after it.
    void MakeFolder() {
        ASSERT_EQ(mkdir("real", 0700), 0);
        if (*GetParam().linkAfter) {
            ASSERT_EQ(symlink("real", GetParam().linkAfter), 0);
        }
    }
    void Open(std::unique_ptr<SqliteRepository>& writer) {
        ASSERT_EQ(SqliteRepository::Open(dir.path + "/real/repository.db", writer), S_OK);
    }
    void ReaderMakes(std::vector<CComPtr<RepositoryInfoObject>>& objects) {
        for (auto& object : objects) ASSERT_EQ(reader->NewObject(u"KorvaneEnterprise.Folder", u"read", object), S_OK);
    }
    InFolder here{dir.path};
    std::unique_ptr<SqliteRepository> reader;
};

// The writer stores an object before the reader makes two, or the reader makes them first; then the
// writer stores another one. No ID is handed out twice, the reader's objects are refused, and so is
// the writer's new object whose parent is one of them.
TEST_P(StoreIdsLaterFolder, TheWriterNeverHandsOutTheReadersIds) {
    const LaterFolderCase& c = GetParam();
    std::vector<CComPtr<RepositoryInfoObject>> read(2);
    if (c.readerFirst) ReaderMakes(read);
    MakeFolder();
    std::unique_ptr<SqliteRepository> writer;
    Open(writer);
    std::set<LONG> stored{Make(*writer, u"first")};
    if (!c.readerFirst) ReaderMakes(read);
    stored.insert(Make(*writer, u"second"));

    std::set<LONG> ids = stored;
    for (auto& object : read) ids.insert(object->Id());
    EXPECT_EQ(ids.size(), stored.size() + read.size()) << "an ID was handed out twice";
    for (auto& object : read) EXPECT_EQ(reader->Commit(object), REPOSITORY_E_STORE_READ_ONLY);
    CComPtr<RepositoryInfoObject> child;
    ASSERT_EQ(writer->NewObject(u"KorvaneEnterprise.Folder", u"child", child), S_OK);
    ASSERT_EQ(child->put_ParentID(read[0]->Id()), S_OK);
    EXPECT_EQ(writer->Commit(child), REPOSITORY_E_UNSTORABLE_OBJECT) << "a reference to the reader's object was stored";
    std::vector<StoredObject> objects;
    ASSERT_EQ(writer->ListObjects(u"", objects), S_OK);
    std::set<LONG> listed;
    for (const StoredObject& o : objects) listed.insert(o.id);
    EXPECT_EQ(listed, stored);
}

const LaterFolderCase kLaterFolderCases[] = {
    {"relative to the current folder", "real/repository.db", true, "", "", false},
    {"relative, its objects made before the folder", "real/repository.db", true, "", "", true},
    {"through a link made before the folder", "link/repository.db", false, "link", "", false},
    {"through a link made before the folder, its objects made before it", "link/repository.db", false, "link", "",
     true},
    {"relative, through a link made before the folder", "link/repository.db", true, "link", "", false},
    {"through a folder that is made later as a link to the folder", "data/repository.db", false, "", "data", false},
    {"through a folder made later as a link, its objects made before it", "data/repository.db", false, "", "data",
     true}};

INSTANTIATE_TEST_SUITE_P(Paths, StoreIdsLaterFolder, ::testing::ValuesIn(kLaterFolderCases),
                         [](const ::testing::TestParamInfo<LaterFolderCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// The reader and the writer make their objects beside each other on two threads, their first ones
// after the folder is made: every ID is handed out once.
class StoreIdsLaterFolderBeside : public StoreIdsLaterFolder {};

TEST_P(StoreIdsLaterFolderBeside, TakesNeverMeet) {
    constexpr int kEach = 20;
    MakeFolder();
    std::unique_ptr<SqliteRepository> writer;
    Open(writer);
    // The store is made first, no ID taken: a reader meeting a store still being made refuses it.
    sqlite3* db = nullptr;
    ASSERT_EQ(writer->Database(db), S_OK);
    std::vector<CComPtr<RepositoryInfoObject>> read(kEach);
    std::vector<LONG> stored;
    std::mutex mutex;
    std::condition_variable started;
    bool go = false;
    const auto await = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return go; });
    };
    std::thread reading([&] {
        await();
        ReaderMakes(read);
    });
    std::thread writing([&] {
        await();
        for (int i = 0; i < kEach; ++i) stored.push_back(Make(*writer));
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    started.notify_all();
    reading.join();
    writing.join();

    std::set<LONG> ids(stored.begin(), stored.end());
    for (auto& object : read) ids.insert(object ? object->Id() : 0);
    EXPECT_EQ(ids.size(), size_t(2 * kEach)) << "an ID was handed out twice";
    EXPECT_EQ(ids.count(0), 0u);
}

// Each path once: when the reader makes its objects is the test's.
std::vector<LaterFolderCase> EachPath() {
    std::vector<LaterFolderCase> paths;
    for (const LaterFolderCase& c : kLaterFolderCases)
        if (!c.readerFirst) paths.push_back(c);
    return paths;
}

INSTANTIATE_TEST_SUITE_P(Paths, StoreIdsLaterFolderBeside, ::testing::ValuesIn(EachPath()),
                         [](const ::testing::TestParamInfo<LaterFolderCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Another process knows nothing of the ID an unwritable store of this one handed out: once the
// file is writable again, calhost may store a calendar under it. This process's object stays
// refused; a reference to the ID names that calendar, and this process goes on above both.
TEST_F(StoreIds, AnotherProcessMayStoreAnObjectUnderAnIdHandedOutHereWhileTheStoreWasUnwritable) {
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    const LONG existing = Make(*store, u"existing");
    CComPtr<RepositoryInfoObject> unstorable, referrer;
    {
        WriteBitsGone gone(*this);
        ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"unstorable", unstorable), S_OK);
    }
    const HostResult made = RunHost(dir.path, "new Theirs");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(made.out, std::to_string(unstorable->Id()) + "\n");
    EXPECT_EQ(store->Commit(unstorable), REPOSITORY_E_UNSTORABLE_OBJECT);
    ASSERT_EQ(store->OpenObject(existing, referrer), S_OK);
    ASSERT_EQ(referrer->put_ParentID(unstorable->Id()), S_OK);
    EXPECT_EQ(store->Commit(referrer), S_OK);
    CComPtr<RepositoryInfoObject> theirs;
    ASSERT_EQ(store->OpenObject(unstorable->Id(), theirs), S_OK);
    CComBSTR title;
    ASSERT_EQ(theirs->get_Title(&title), S_OK);
    EXPECT_EQ(std::u16string(title.str()), u"Theirs");
    EXPECT_EQ(Make(*store), unstorable->Id() + 1);
}

// A store of the version before the mark, opened for the first time: its mark lies above every ID
// it holds and every ID a property names, though the objects those IDs named were deleted.
struct EarlierStore {
    const char* what;
    const char* sql;     // names the ID in the earlier store
    LONG firstNewId;     // the first ID handed out after the upgrade
};

class StoreIdsUpgrade : public StoreIds, public ::testing::WithParamInterface<EarlierStore> {};

TEST_P(StoreIdsUpgrade, StartsAboveEveryIdTheStoreNames) {
    LONG top = 0;
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        for (int i = 0; i < 3; ++i) top = Make(*store);
        Delete(*store, top);  // an earlier store kept no word of it
    }
    // The store as the earlier version left it, the object 101 naming an ID.
    RawSql(path, "DROP TABLE id_mark; DROP TABLE retired_ids; PRAGMA user_version = 3;");
    if (*GetParam().sql) RawSql(path, GetParam().sql);
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    EXPECT_EQ(Make(*store), GetParam().firstNewId) << GetParam().what;
    store.reset();
    // calhost, another process, goes on from there.
    const HostResult made = RunHost(dir.path, "new Next");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, std::to_string(GetParam().firstNewId + 1) + "\n") << GetParam().what;
}

// Rows of the node tree: object 101's nodes from 100 on; a name is UTF-16 (little-endian) bytes.
#define NODE(node, parent, name, vt, value)                                                              \
    "INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) VALUES (101, " #node ", " \
    #parent ", " name ", 0, " #vt ", " #value ");"
#define SCHEDULE NODE(100, 0, "X'51004F005F005300430048004500440055004C00450049004E0046004F00'", 9, NULL)
#define CALENDAR_TEMPLATE "X'51004F005F00430041004C0045004E004400410052005F00540045004D0050004C00410054004500'"
// A calendar's rules, their one rule in group 30000 (a group number, no object's ID).
#define RULE_OF_GROUP_30000                                                                    \
    NODE(110, 0, "X'51004F005F00540045004D0050004C004100540045005F004400410059005300'", 9, NULL) \
    NODE(111, 110, "X'3100'", 9, NULL) NODE(112, 111, "X'51004F005F00470052004F00550050005F0049004400'", 3, 30000)

INSTANTIATE_TEST_SUITE_P(
    Names, StoreIdsUpgrade,
    ::testing::Values(
        EarlierStore{"nothing named: the highest ID held", "", 102},
        EarlierStore{"a schedule's calendar", SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 3, 150), 151},
        // The pages read the text "139" as calendar 139: it is no ID for a new calendar, and a group
        // number of 30000 does not lift the mark.
        EarlierStore{"a schedule's calendar stored as a text, beside a group number",
                     SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 8, X'310033003900') RULE_OF_GROUP_30000, 140},
        EarlierStore{"a calendar's group number alone", RULE_OF_GROUP_30000, 102},
        EarlierStore{"an item of a list of IDs",
                     NODE(100, 0, "X'51004F005F0044004F00430055004D0045004E0054005300'", 9, NULL)
                         NODE(101, 100, "X'3100'", 3, 160),
                     161},
        EarlierStore{"a list's count",
                     NODE(100, 0, "X'51004F005F0044004F00430055004D0045004E0054005300'", 9, NULL)
                         NODE(101, 100, "X'51004F005F0054004F00540041004C00'", 3, 7000),
                     102},
        EarlierStore{"a property whose name ends in ID but is read as none",
                     NODE(100, 0, "X'51004F005F0053004F00550052004300450049004400'", 3, 170), 102},
        EarlierStore{"a number that names no ID", SCHEDULE NODE(101, 100, "X'51004F005F005200450054005200490045005300'", 3, 5000),
                     102},
        EarlierStore{"a grant's principal", "INSERT INTO acl (object_id, principal_id, right_id) VALUES (101, 140, 3);", 141}),
    [](const ::testing::TestParamInfo<EarlierStore>& info) { return "Case" + std::to_string(info.index); });

// A store an earlier build moved to the ID mark, counting only the IDs stored as numbers: its mark
// (101) lies below the ID 102 that a property of calendar 101 names. No command hands that ID out,
// neither `new` nor the console's new calendar, and the first command that writes raises the mark,
// so that check finds it sound again; the commands that only read leave the store as it is.
struct NamedAboveMark {
    const char* what;
    const char* sql;  // names 102 in object 101
};

void PrintTo(const NamedAboveMark& named, std::ostream* os) { *os << named.what; }

class CalhostNamedAboveMark : public ::testing::TestWithParam<NamedAboveMark> {
protected:
    void SetUp() override {
        for (const char* title : {"A", "B"}) ASSERT_EQ(RunHost(dir.path, std::string("new ") + title).out.size(), 4u);
        RawSql(dir.path + "/repository.db", GetParam().sql);
        const HostResult check = RunHost(dir.path, "check");
        ASSERT_NE(check.out.find("the ID mark 101 lies below the ID 102"), std::string::npos) << check.out;
    }
    // The IDs of the stored calendars.
    std::set<LONG> Calendars() {
        std::set<LONG> ids;
        std::istringstream lines(RunHost(dir.path, "list").out);
        for (std::string line; std::getline(lines, line);) ids.insert(std::stol(line));
        return ids;
    }
    TempDataDir dir;
};

TEST_P(CalhostNamedAboveMark, NewTakesAnIdAboveIt) {
    const std::string before = RunHost(dir.path, "check").out;
    for (const char* read : {"list", "rules 101", "month 101 2030 6"}) RunHost(dir.path, read);
    EXPECT_EQ(RunHost(dir.path, "check").out, before) << "a command that reads wrote the mark";
    const HostResult made = RunHost(dir.path, "new Next");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_GT(std::stol(made.out), 102) << GetParam().what;
    EXPECT_EQ(Calendars(), (std::set<LONG>{100, 101, LONG(std::stol(made.out))}));
    EXPECT_EQ(RunHost(dir.path, "check").out, "ok\n");
}

TEST_P(CalhostNamedAboveMark, ACommitOfAnotherChangeRaisesTheMark) {
    ASSERT_EQ(RunHost(dir.path, "call --commit 100 Days.Add 1 1 2030 31 12 2030 2").exitCode, 0);
    EXPECT_EQ(RunHost(dir.path, "check").out, "ok\n") << GetParam().what;
}

TEST_P(CalhostNamedAboveMark, TheConsolesNewCalendarTakesAnIdAboveIt) {
    LONG made = 0;
    {
        ServeProcess serve(dir.path, {});
        ASSERT_GT(serve.port, 0) << serve.Err();
        httplib::Client client("127.0.0.1", serve.port);
        client.set_url_encode(false);
        const std::string session = serve.LogOn();
        ASSERT_FALSE(session.empty());
        const std::string page = session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar";
        auto saved = client.Post(page + "&cmd=set_prop&tab=dates_tab", {{"Origin", serve.Origin()}},
                                 "calendarName=Made+here&calendarDesc=", "application/x-www-form-urlencoded");
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 303) << saved->body;
        std::smatch id;
        const std::string location = saved->get_header_value("Location");
        ASSERT_TRUE(std::regex_search(location, id, std::regex("&id=(\\d+)&"))) << location;
        made = std::stol(id[1]);
        EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.Err();
    }
    EXPECT_GT(made, 102) << GetParam().what;
    EXPECT_EQ(Calendars(), (std::set<LONG>{100, 101, made}));
    EXPECT_EQ(RunHost(dir.path, "check").out, "ok\n");
}

#define DOCUMENTS "X'51004F005F0044004F00430055004D0045004E0054005300'"

INSTANTIATE_TEST_SUITE_P(
    Names, CalhostNamedAboveMark,
    ::testing::Values(NamedAboveMark{"a schedule's calendar as a text", SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 8, X'310030003200')},
                      NamedAboveMark{"an item of a list of IDs as a text",
                                     NODE(100, 0, DOCUMENTS, 9, NULL) NODE(101, 100, "X'3100'", 8, X'310030003200')},
                      NamedAboveMark{"a schedule's calendar as a number", SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 3, 102)}),
    [](const ::testing::TestParamInfo<NamedAboveMark>& info) { return "Case" + std::to_string(info.index); });

// Across calhost processes: the deleted top calendar's ID and one below it are not handed out to
// the calendars made next.
TEST(CalhostIds, ADeletedCalendarsIdIsNotHandedOutAgain) {
    TempDataDir dir;
    std::vector<LONG> ids;
    for (const char* title : {"A", "B", "C"}) {
        const HostResult made = RunHost(dir.path, std::string("new ") + title);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ids.push_back(std::stol(made.out));
    }
    for (LONG gone : {ids[2], ids[1]}) {
        RunHost(dir.path, "call --commit " + std::to_string(gone) + " DeleteNow");
        const HostResult list = RunHost(dir.path, "list");
        ASSERT_EQ(list.out.find(std::to_string(gone) + "\t"), std::string::npos) << list.out;
    }
    const HostResult next = RunHost(dir.path, "new D");
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out, std::to_string(ids[2] + 1) + "\n");
}

// The lines of a file (0 when it is missing).
size_t LinesOf(const std::string& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Twelve calhost processes each make a calendar at once: all twelve have made their calendar before
// any commits, held at the commit gate until all wait there. Every one stores its calendar under an ID of its own and prints it, and the list
// holds them all.
TEST(CalhostIds, TwelveProcessesMakingCalendarsAtOnceAllStoreThem) {
    constexpr int kProcesses = 12;
    TempDataDir dir;
    const HostResult first = RunHost(dir.path, "new First");  // the folder, the store, the registry
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string gate = dir.path + "/gate";
    std::vector<HostResult> made(kProcesses);
    std::vector<std::thread> processes;
    for (int i = 0; i < kProcesses; ++i)
        processes.emplace_back([&, i] {
            made[size_t(i)] = RunHost(dir.path, "new \"Made at once " + std::to_string(i) + "\"", "",
                                      "CALHOST_COMMIT_GATE=" + gate);
        });
    const bool allWaited = WaitUntil([&] { return LinesOf(gate + ".waiting") >= kProcesses; });
    std::ofstream(gate) << "open\n";
    for (std::thread& process : processes) process.join();
    ASSERT_TRUE(allWaited) << LinesOf(gate + ".waiting") << " commits waited at the gate";

    std::set<LONG> ids;
    for (const HostResult& result : made) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (result.exitCode == 0) ids.insert(std::stol(result.out));
    }
    EXPECT_EQ(ids.size(), size_t(kProcesses));
    const HostResult list = RunHost(dir.path, "list");
    for (int i = 0; i < kProcesses; ++i) {
        const std::string id = made[size_t(i)].out.substr(0, made[size_t(i)].out.find('\n'));
        EXPECT_NE(list.out.find(id + "\tMade at once " + std::to_string(i) + "\n"), std::string::npos) << list.out;
    }
    const HostResult check = RunHost(dir.path, "check");
    EXPECT_EQ(check.out, "ok\n") << check.err;
    const HostResult next = RunHost(dir.path, "new Next");
    EXPECT_EQ(std::stol(next.out), *ids.rbegin() + 1);
}

// A damaged ID mark: check names it and how to mend it; check --mend sets it above every ID the
// store names (never lower), changes nothing else, and new objects take their IDs above it again.
struct DamagedMark {
    const char* what;
    bool deleteTop;      // the top calendar deleted first (its ID then names a deleted object)
    const char* damage;  // SQL on the store
    const char* said;    // what check says of it
};

class CalhostIdMark : public ::testing::TestWithParam<DamagedMark> {};

TEST_P(CalhostIdMark, CheckNamesADamagedMarkAndMendMendsIt) {
    TempDataDir dir;
    std::string highest;
    for (const char* title : {"A", "B", "C"}) highest = RunHost(dir.path, std::string("new ") + title).out;
    highest = highest.substr(0, highest.find('\n'));
    if (GetParam().deleteTop) {
        ASSERT_EQ(RunHost(dir.path, "call --commit " + highest + " DeleteNow").exitCode, 0);
    }
    ASSERT_EQ(RunHost(dir.path, "check").out, "ok\n");
    RawSql(dir.path + "/repository.db", GetParam().damage);

    const HostResult found = RunHost(dir.path, "check");
    EXPECT_EQ(found.exitCode, 1) << GetParam().what;
    EXPECT_NE(found.out.find(GetParam().said), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("calhost --data " + dir.path + " check --mend"), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("ok\n"), std::string::npos) << found.out;
    const std::string listed = RunHost(dir.path, "list").out;

    const HostResult mended = RunHost(dir.path, "check --mend");
    EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
    EXPECT_EQ(mended.out, "ok\n");
    EXPECT_NE(mended.err.find("set the ID mark to " + highest), std::string::npos) << mended.err;
    EXPECT_EQ(RunHost(dir.path, "list").out, listed);
    const HostResult again = RunHost(dir.path, "check --mend");
    EXPECT_EQ(again.out, "ok\n");
    EXPECT_EQ(again.err.find("set the ID mark"), std::string::npos) << again.err;
    const HostResult next = RunHost(dir.path, "new Next");
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out, std::to_string(std::stol(highest) + 1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CalhostIdMark,
    ::testing::Values(DamagedMark{"its row deleted", false, "DELETE FROM id_mark", "the ID mark is missing"},
                      DamagedMark{"lowered below the IDs", false, "UPDATE id_mark SET mark = 99",
                                  "the ID mark 99 lies below the ID"},
                      DamagedMark{"lowered below a deleted object's ID", true, "UPDATE id_mark SET mark = 101",
                                  "(the ID of the deleted object "}),
    [](const ::testing::TestParamInfo<DamagedMark>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
