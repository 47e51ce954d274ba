// Creators side by side: a new object takes its ID from the store when it is made, so that creators
// in several processes on one data folder all store their objects without refusing one another. Each
// iteration makes twelve calendars in the store of one data folder:
// - BM_CreatorsTwelveProcessesAtOnce: twelve `calhost new` started together;
// - BM_CreatorsTwelveProcessesInTurn: twelve `calhost new`, each started when the one before ended;
// - BM_CreatorsOneProcessInTurn: twelve calendars made through the plug-in and committed one after
//   another by one store in this process (what each process does, without starting a process).
// The ratio of the first to the second tells what creators at once save over creators in turn; the
// ratio of the first to the third, what starting twelve processes at once costs beside the work
// alone. Every creation must succeed: a failed one ends the benchmark with an error. Run by hand,
// on a Release build, e.g.
//   calbench --benchmark_filter=BM_Creators
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../tests/host/inprocess_serve.h"

namespace {

constexpr int kCreators = 12;

// The calhost built beside this program.
std::string Calhost() {
    const std::string plugin = DefaultPluginPath();
    return plugin.substr(0, plugin.find_last_of('/') + 1) + "calhost";
}

// Starts `calhost --data DIR new TITLE`, its output dropped.
pid_t StartNew(const std::string& folder, const std::string& title) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    std::string calhost = Calhost();
    std::vector<std::string> words = {calhost, "--data", folder, "new", title};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(calhost.c_str(), argv.data());
    _exit(127);
}

// Whether the process ended with exit status 0.
bool Succeeded(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh data folder whose store, registry and first calendar a first `calhost new` made;
// removed when the benchmark ends.
struct Folder {
    Folder() {
        char made[] = "/tmp/calcreators-XXXXXX";
        if (mkdtemp(made)) path = made;
        ready = !path.empty() && Succeeded(StartNew(path, "First"));
    }
    ~Folder() {
        if (!path.empty()) (void)!system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
    bool ready = false;
};

void BM_CreatorsTwelveProcessesAtOnce(benchmark::State& state) {
    Folder folder;
    if (!folder.ready) return state.SkipWithError("calhost could not make the data folder");
    int made = 0;
    for (auto _ : state) {
        std::vector<pid_t> creators;
        for (int i = 0; i < kCreators; ++i)
            creators.push_back(StartNew(folder.path, "At once " + std::to_string(made + i)));
        for (pid_t creator : creators)
            if (!Succeeded(creator)) return state.SkipWithError("a calhost new failed");
        made += kCreators;
    }
    state.counters["calendars"] = made;
}
BENCHMARK(BM_CreatorsTwelveProcessesAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CreatorsTwelveProcessesInTurn(benchmark::State& state) {
    Folder folder;
    if (!folder.ready) return state.SkipWithError("calhost could not make the data folder");
    int made = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCreators; ++i)
            if (!Succeeded(StartNew(folder.path, "In turn " + std::to_string(made + i))))
                return state.SkipWithError("a calhost new failed");
        made += kCreators;
    }
    state.counters["calendars"] = made;
}
BENCHMARK(BM_CreatorsTwelveProcessesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CreatorsOneProcessInTurn(benchmark::State& state) {
    inprocess::InProcessServe store(DefaultPluginPath());
    if (!store.Error().empty()) return state.SkipWithError(store.Error().c_str());
    int made = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCreators; ++i)
            if (store.AddCalendar(u"In one process", {}) == 0) return state.SkipWithError(store.Error().c_str());
        made += kCreators;
    }
    state.counters["calendars"] = made;
}
BENCHMARK(BM_CreatorsOneProcessInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
