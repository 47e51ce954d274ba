// What reading a stored object costs on a store opened to read (as the commands that read open it),
// a store in a file kept in write-ahead-log mode:
// - BM_StoredObjectRead/0: in a folder that can be written, read through the log's index, with
//   SQLite's locks;
// - BM_StoredObjectRead/1: in a folder without write bits. Run as a user who may not write it, the
//   store is read as its file lies, without locks, and the files' stamp is looked at on each use of
//   the connection; run as root (whom the system lets make the index) it is read as /0.
// The ratio of /1 to /0, run as another user than root, tells what the check of the files costs
// beside the locks it saves. Run by hand, on a Release build, e.g.
//   setpriv --reuid=65534 --regid=65534 --clear-groups calbench --benchmark_filter=BM_StoredObjectRead
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "repository/sqliterepository.h"

namespace {

using repository::RepositoryInfoObject;
using repository::SqliteRepository;
using repository::StoreAccess;

void BM_StoredObjectRead(benchmark::State& state) {
    const bool noWriteBits = state.range(0) != 0;
    char made[] = "/tmp/calstorereads-XXXXXX";
    if (!mkdtemp(made)) return state.SkipWithError("no folder");
    const std::string folder = made, path = folder + "/repository.db";
    LONG id = 0;
    {
        std::unique_ptr<SqliteRepository> writer;
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(SqliteRepository::Open(path, writer)) ||
            FAILED(writer->NewObject(u"KorvaneEnterprise.Folder", u"Read", object)) || FAILED(writer->Commit(object)))
            return state.SkipWithError("the store could not be made");
        id = object->Id();
    }
    if (noWriteBits) chmod(folder.c_str(), 0555);
    {
        std::unique_ptr<SqliteRepository> reader;
        if (FAILED(SqliteRepository::Open(path, reader, StoreAccess::ReadOnly))) {
            state.SkipWithError("the store could not be opened to read");
        } else {
            for (auto _ : state) {
                CComPtr<RepositoryInfoObject> object;
                if (FAILED(reader->OpenObject(id, object))) {
                    state.SkipWithError("the object could not be read");
                    break;
                }
                benchmark::DoNotOptimize(object.p);
            }
        }
    }
    chmod(folder.c_str(), 0755);
    (void)!system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_StoredObjectRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
