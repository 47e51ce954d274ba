/*
 * Lets tests make chosen repository operations fail or answer with no object, and count the calls
 * to each, and sets how many rows a query batch holds. The injections and counts live in one
 * mutex-guarded object that every thread shares. FailRepositoryOperation and EmptyRepositoryAnswer
 * queue injections. Each operation's call of InjectedAnswer counts itself and takes the first
 * injection that matches. Clearing the injections leaves the counts, and resetting the counts
 * leaves the injections.
 */
#include "repository/repositoryfaults.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace repository {

namespace {

struct Injection {
    RepositoryOp op;
    HRESULT hr;  // S_OK: succeed with no object
    std::u16string key;
    int remaining;  // < 0: every call
};

struct Faults {
    std::mutex mutex;
    std::vector<Injection> injections;
    // Calls per operation, keyed by the RepositoryOp's integer value; an operation never called
    // has no entry and reads as 0.
    std::map<int, unsigned long> counts;
};

Faults& State() {
    static Faults* faults = new Faults();  // lives to the end of the process
    return *faults;
}

std::atomic<int> g_batchLimit{0};

void Inject(RepositoryOp op, HRESULT hr, const std::u16string& key, int times) {
    // Zero times would answer no call, so nothing is queued.
    if (times == 0) return;
    Faults& f = State();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.injections.push_back({op, hr, key, times});
}

}  // namespace

void FailRepositoryOperation(RepositoryOp op, HRESULT hr, const std::u16string& key, int times) {
    Inject(op, hr, key, times);
}

void EmptyRepositoryAnswer(RepositoryOp op, const std::u16string& key, int times) { Inject(op, S_OK, key, times); }

void ClearRepositoryFailures() {
    Faults& f = State();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.injections.clear();
}

unsigned long RepositoryCallCount(RepositoryOp op) {
    Faults& f = State();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.counts.find(int(op));
    return it == f.counts.end() ? 0 : it->second;
}

void ResetRepositoryCallCounts() {
    Faults& f = State();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.counts.clear();
}

// A limit of 0 or below clears the override, so QueryBatchLimit falls back to the environment or
// 1000.
void SetQueryBatchLimitForTesting(int limit) { g_batchLimit = limit > 0 ? limit : 0; }

int QueryBatchLimit() {
    if (int limit = g_batchLimit.load(); limit > 0) return limit;
    // The host may set it for a whole process (calhost serve).
    static const int fromEnvironment = [] {
        const char* text = std::getenv("CALHOST_QUERY_BATCH");
        const long n = text ? std::strtol(text, nullptr, 10) : 0;
        // Read once per process: "250" gives 250, while unset, unparsable, non-positive or
        // too-large text such as "0" or "abc" gives 1000.
        return n > 0 && n < 0x7FFFFFFF ? int(n) : 1000;
    }();
    return fromEnvironment;
}

bool InjectedAnswer(RepositoryOp op, const std::u16string& key, HRESULT& hr) {
    Faults& f = State();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Counted before any matching, so a call that an injection answers is counted too.
    ++f.counts[int(op)];
    // Entries are tried in the order they were injected, and the first one that matches answers
    // the call.
    for (auto it = f.injections.begin(); it != f.injections.end(); ++it) {
        if (it->op != op) continue;
        // Queries match by a substring of their text; the rest by the whole key.
        const bool matches = it->key.empty() ||
                             (op == RepositoryOp::Query ? key.find(it->key) != std::u16string::npos : key == it->key);
        if (!matches) continue;
        hr = it->hr;
        // A positive count runs down and the entry is removed at zero, so times 2 answers two
        // calls; a negative count is never decremented and stays until cleared. The return right
        // after erase leaves the iterator unused.
        if (it->remaining > 0 && --it->remaining == 0) f.injections.erase(it);
        return true;
    }
    return false;
}

}  // namespace repository
