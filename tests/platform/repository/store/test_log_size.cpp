// A process that commits again and again keeps the log beside its store small: SQLite's own
// checkpoint folds it into the store as commits go on, whichever way they commit (a stored object
// saved, a new object, a deletion, a schedule's instance, an ID taken for a new object). Each way
// runs until it has appended three times what the log may hold to it, and the log never grows past
// that bound.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>

#include "atl/atlbase.h"
#include "host_runner.h"
#include "platform/repository/session_store.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/sqliterepository.h"
#include "store_log.h"
#include "test_support.h"

using namespace repository;

namespace {

constexpr char16_t kFolderKind[] = u"KorvaneEnterprise.Folder";
constexpr LONG kReportsFolder = 23;  // a folder of the seeded store

struct LogStore {
    TempDataDir dir;
    std::string path = dir.path + "/repository.db";
    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoStore> admin;  // the Administrator's session
    std::vector<LONG> made;      // what a way of committing made beforehand

    HRESULT Open() {
        HRESULT hr = RepositoryHost::Open(path, host);
        if (SUCCEEDED(hr)) hr = SeedBaseForTesting(*host);
        CComPtr<RepositoryInfoObject> report;
        if (SUCCEEDED(hr)) hr = Store().NewObject(u"KorvaneEnterprise.Frelm", u"Weekly pipeline", report);
        if (SUCCEEDED(hr)) hr = report->put_ParentID(kReportsFolder);
        if (SUCCEEDED(hr)) hr = Store().Commit(report);
        if (SUCCEEDED(hr)) admin = repotest::StoreOf(*host, u"Administrator");
        return FAILED(hr) ? hr : admin ? S_OK : E_FAIL;
    }
    SqliteRepository& Store() { return host->Repository(); }
    CComPtr<ISInfoObjects> Query(const std::u16string& query) {
        CComPtr<ISInfoObjects> found;
        return SUCCEEDED(admin->Query(CComBSTR(query.c_str()), &found)) ? found : nullptr;
    }
    HRESULT MakeFolder(int round, LONG& id) {
        CComPtr<RepositoryInfoObject> made;
        HRESULT hr = Store().NewObject(kFolderKind, u"Folder " + std::u16string(1, char16_t(u'a' + round % 26)), made);
        if (SUCCEEDED(hr)) hr = Store().Commit(made);
        id = made ? made->Id() : 0;
        return hr;
    }
};

struct CommitWay {
    const char* name;
    std::function<HRESULT(LogStore&, int round)> commit;
    std::function<HRESULT(LogStore&)> prepare;  // before the log is looked at, when given
};

// Each way commits once a round, as its callers do.
const CommitWay kWays[] = {
    {"StoredObjectSavedBySession",
     [](LogStore& s, int round) {
         CComPtr<ISInfoObjects> found = s.Query(u"SELECT QO_ID, QO_DESCRIPTION FROM VY_INFOOBJECTS "
                                                u"WHERE QO_NAME = 'Weekly pipeline'");
         CComPtr<ISInfoObject> report;
         if (!found || found->GetFirst(&report) != S_OK) return E_FAIL;
         HRESULT hr = report->put_Description(CComBSTR((u"Round " + std::u16string(1, char16_t(u'a' + round % 26))).c_str()));
         return SUCCEEDED(hr) ? s.admin->Commit(found) : hr;
     }},
    {"NewObjectStored",
     [](LogStore& s, int round) {
         LONG id = 0;
         return s.MakeFolder(round, id);
     }},
    {"ObjectDeletedBySession",
     [](LogStore& s, int round) {
         const std::u16string id = MorLib400::Utf8ToUtf16(std::to_string(s.made.at(size_t(round))));
         CComPtr<ISInfoObjects> found = s.Query(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + id);
         if (!found) return E_FAIL;
         HRESULT hr = found->Delete(CComVariant((u"#" + id).c_str()));
         return SUCCEEDED(hr) ? s.admin->Commit(found) : hr;
     },
     // Folders to delete, made beforehand, so that the rounds commit deletions alone.
     [](LogStore& s) {
         for (int batch = 0; batch < 40; ++batch) {
             std::vector<CComPtr<RepositoryInfoObject>> folders(50);
             std::vector<IUnknown*> commit;
             for (CComPtr<RepositoryInfoObject>& folder : folders) {
                 if (FAILED(s.Store().NewObject(kFolderKind, u"Doomed", folder))) return E_FAIL;
                 folder->put_ParentID(kReportsFolder);
                 commit.push_back(static_cast<ISInfoObject*>(folder.p));
                 s.made.push_back(folder->Id());
             }
             if (HRESULT hr = s.Store().Commit(commit); FAILED(hr)) return hr;
         }
         return S_OK;
     }},
    {"ReportScheduled",
     [](LogStore& s, int) {
         CComPtr<ISInfoObjects> found = s.Query(u"SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS "
                                                u"WHERE QO_NAME = 'Weekly pipeline'");
         return found ? s.admin->Schedule(found) : E_FAIL;
     }},
    {"IdTakenForANewObject",
     [](LogStore& s, int) {
         CComPtr<RepositoryInfoObject> made;
         return s.Store().NewObject(kFolderKind, u"Never stored", made);
     }},
};

void PrintTo(const CommitWay& way, std::ostream* out) { *out << way.name; }

class LogOfOneProcess : public ::testing::TestWithParam<CommitWay> {};

TEST_P(LogOfOneProcess, StaysWithinWhatSqlitesCheckpointLetsItHold) {
    testsupport::ResetObservations();
    LogStore s;
    ASSERT_EQ(s.Open(), S_OK) << testsupport::ErrorText();
    if (GetParam().prepare) ASSERT_EQ(GetParam().prepare(s), S_OK) << testsupport::ErrorText();
    // What the log holds from the store's making is folded, and the log's file emptied.
    ASSERT_TRUE(storelog::Fold(s.path));
    storelog::Appended log(s.path);
    int rounds = 0;
    // Three times what the log may hold, so that an unfolded log would be three times too large.
    while (log.Pages() < 3 * storelog::kPagesAtMost && rounds < 40000) {
        ASSERT_EQ(GetParam().commit(s, rounds), S_OK) << "round " << rounds << ": " << testsupport::ErrorText();
        ++rounds;
        log.Look();
    }
    EXPECT_GE(log.Pages(), 3 * storelog::kPagesAtMost) << rounds << " rounds";
    EXPECT_LE(log.LargestBytes(), storelog::kBound)
        << rounds << " rounds appended " << log.Pages() << " pages to the log";
}

INSTANTIATE_TEST_SUITE_P(EachWayOfCommitting, LogOfOneProcess, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Another program that keeps a read open holds SQLite's checkpoint back, so the log grows past what
// it may hold meanwhile; once that program lets go, the next commits fold the log, and its file is
// brought back within bounds as it begins again.
TEST(LogBesideAReader, GrowsWhileAnotherProgramReadsAndIsFoldedOnceItLetsGo) {
    testsupport::ResetObservations();
    LogStore s;
    ASSERT_EQ(s.Open(), S_OK) << testsupport::ErrorText();
    ASSERT_TRUE(storelog::Fold(s.path));
    const auto save = kWays[0].commit;

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(s.path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM objects", nullptr, nullptr, nullptr), SQLITE_OK);
    int round = 0;
    while (storelog::Frames(s.path) <= 2 * storelog::kPagesAtMost && round < 5000)
        ASSERT_EQ(save(s, round++), S_OK) << testsupport::ErrorText();
    EXPECT_GT(storelog::Bytes(s.path), storelog::kBound) << "the log grew beside the reader";

    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);
    // The next commit folds it; the one after begins the log again.
    long long frames = storelog::Frames(s.path);
    for (int after = 0; after < 10 && storelog::Frames(s.path) >= frames; ++after) {
        frames = storelog::Frames(s.path);
        ASSERT_EQ(save(s, round++), S_OK) << testsupport::ErrorText();
    }
    EXPECT_LT(storelog::Frames(s.path), storelog::kPagesAtMost);
    EXPECT_LE(storelog::Bytes(s.path), storelog::kBound);
}
