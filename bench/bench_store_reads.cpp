// What reading a stored object costs, on a store in a file kept in write-ahead-log mode:
// - BM_StoredObjectRead/0: by a reader that may write the folder (the store opened to read and
//   write, as serve and the commands that write open it), through the log, its pages kept between
//   reads;
// - BM_StoredObjectRead/1: by a process that may not write the folder (a folder without write bits:
//   root only reads it, as another user does), no log beside the store, each read alone: the file as
//   it lies, under SQLite's shared lock, every page read anew;
// - BM_StoredObjectRead/2: the same, the reads one piece of work (a console's page): the shared
//   lock kept between them, and the pages with it;
// - BM_StoredObjectRead/3: the same beside a writer that keeps the store open (its log and the log's
//   index lie beside it): through the log, its index used read-only.
// The ratios of /1, /2 and /3 to /0 tell what a reader who may not write pays. Run by hand, on a
// Release build, as root or as another user, e.g.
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
    const int side = int(state.range(0));
    char made[] = "/tmp/calstorereads-XXXXXX";
    if (!mkdtemp(made)) return state.SkipWithError("no folder");
    chmod(made, 0755);
    const std::string folder = made, path = folder + "/repository.db";
    LONG id = 0;
    std::unique_ptr<SqliteRepository> writer;
    {
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(SqliteRepository::Open(path, writer)) ||
            FAILED(writer->NewObject(u"KorvaneEnterprise.Folder", u"Read", object)) || FAILED(writer->Commit(object)))
            return state.SkipWithError("the store could not be made");
        id = object->Id();
    }
    if (side == 1 || side == 2) writer.reset();  // its log folded into the file, and gone
    {
        std::unique_ptr<SqliteRepository> reader;
        if (side != 0) chmod(folder.c_str(), 0555);
        if (FAILED(SqliteRepository::Open(path, reader, side == 0 ? StoreAccess::ReadWrite : StoreAccess::ReadOnly))) {
            state.SkipWithError("the store could not be opened to read");
        } else {
            std::unique_ptr<repository::ReadsOfOneWork> work;
            if (side == 2) work = std::make_unique<repository::ReadsOfOneWork>();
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
    writer.reset();
    (void)!system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_StoredObjectRead)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
