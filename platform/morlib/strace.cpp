#include "morlib/strace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "morlib/sourcefilter.h"

namespace MorLib400 {

std::atomic<bool> tracedetail::g_anyTraceSetting{false};
std::atomic<uint64_t> tracedetail::g_traceAnswersVersion{1};

namespace {

// Per-file maximum levels. A file's own entry (full base name first, then the name without its
// extension) wins over "*", so a single noisy file can be switched off while the rest trace.
//
// A change makes a new table and moves the answers' version on; each thread keeps the table it
// read last and reads the shared one again (under the lock) only when the version moved. So a
// check, also while settings are in force, takes no lock shared by all threads and builds no
// string.
class TraceSettings {
public:
    void Set(const std::string& file, int maxLevel) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto next = std::make_unique<Levels>(*m_current);
        next->Set(file, maxLevel);
        Publish(std::move(next));
        tracedetail::g_anyTraceSetting.store(true, std::memory_order_release);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        Publish(std::make_unique<Levels>());
        tracedetail::g_anyTraceSetting.store(false, std::memory_order_release);
    }
    bool Wants(int level, const char* sourceFile) const {
        // Nothing switched on is the usual case; answer it without looking further.
        if (!tracedetail::g_anyTraceSetting.load(std::memory_order_acquire)) return false;
        const Levels& levels = ThreadsTable();
        const std::string_view base = BaseName(sourceFile);
        int maxLevel = 0;
        return levels.Find(base, base.substr(0, base.find('.')), maxLevel) && level <= maxLevel;
    }

private:
    // The settings of one moment: a handful of files, looked through in order.
    struct Levels {
        std::vector<std::pair<std::string, int>> files;  // "*" among them
        void Set(const std::string& file, int maxLevel) {
            for (auto& entry : files)
                if (entry.first == file) {
                    entry.second = maxLevel;
                    return;
                }
            files.emplace_back(file, maxLevel);
        }
        // The level of the file's own entry (base name first, then stem), else of "*".
        bool Find(std::string_view base, std::string_view stem, int& maxLevel) const {
            for (std::string_view key : {base, stem, std::string_view("*")})
                for (const auto& entry : files)
                    if (entry.first == key) {
                        maxLevel = entry.second;
                        return true;
                    }
            return false;
        }
    };

    static std::vector<std::unique_ptr<Levels>> MakeFirstTable() {
        std::vector<std::unique_ptr<Levels>> tables;
        tables.push_back(std::make_unique<Levels>());
        return tables;
    }
    static std::string_view BaseName(const char* path) {
        if (!path) return {};
        const char* base = path;
        for (const char* c = path; *c; ++c)
            if (*c == '/' || *c == '\\') base = c + 1;
        return std::string_view(base);
    }
    // Expects m_mutex held. Every table made stays until the process ends (settings change
    // seldom), so that a thread may go on reading the one it took without holding it.
    void Publish(std::unique_ptr<Levels> table) {
        m_current = table.get();
        m_tables.push_back(std::move(table));
        tracedetail::g_traceAnswersVersion.fetch_add(1, std::memory_order_acq_rel);
    }
    // The table as this thread last read it, read again when a change came since.
    const Levels& ThreadsTable() const {
        if (tracedetail::TraceAnswersVersion() != t_version) {
            std::lock_guard<std::mutex> lock(m_mutex);
            t_table = m_current;
            t_version = tracedetail::TraceAnswersVersion();
        }
        return *t_table;
    }
    // Plain values, reached without a call: the check is made on every trace line.
    [[gnu::tls_model("initial-exec")]] static thread_local const Levels* t_table;
    [[gnu::tls_model("initial-exec")]] static thread_local uint64_t t_version;

    mutable std::mutex m_mutex;  // guards m_current and m_tables
    std::vector<std::unique_ptr<Levels>> m_tables = MakeFirstTable();
    const Levels* m_current = m_tables.back().get();
};

[[gnu::tls_model("initial-exec")]] thread_local const TraceSettings::Levels* TraceSettings::t_table = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local uint64_t TraceSettings::t_version = 0;

TraceSettings& Settings() {
    static TraceSettings settings;
    return settings;
}

std::mutex g_recordsMutex;
std::vector<TraceRecord>& Records() {
    static std::vector<TraceRecord> records;
    return records;
}

void Record(int level, std::string file, int line, const SWCharString& text) {
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    Records().push_back({level, std::move(file), line, text.str()});
}

SWCharString Fill(const std::u16string& tmpl, const STraceParameter* const (&params)[12]) {
    std::u16string out;
    out.reserve(tmpl.size() + 32);
    for (size_t i = 0; i < tmpl.size(); ++i) {
        const char16_t c = tmpl[i];
        if (c != u'%' || i + 1 >= tmpl.size() || tmpl[i + 1] < u'1' || tmpl[i + 1] > u'9') {
            out += c;
            continue;
        }
        int place = tmpl[i + 1] - u'0';
        size_t used = 2;
        // "%10" to "%12" are places of their own, never place 1 followed by a digit.
        if (place == 1 && i + 2 < tmpl.size() && tmpl[i + 2] >= u'0' && tmpl[i + 2] <= u'2') {
            place = 10 + (tmpl[i + 2] - u'0');
            used = 3;
        }
        // The value is copied as it is; the scan continues after the place, so a "%n" inside a
        // value is never filled again.
        out += params[place - 1]->Text().str();
        i += used - 1;
    }
    return SWCharString(std::move(out));
}

}  // namespace

STraceParameter::STraceParameter(ThisIsASillyCompilerWorkAround) : m_placeholder(true) {}
STraceParameter::STraceParameter(int value) : m_text(SWCharStringConv::ToString(long(value), 10)) {}
STraceParameter::STraceParameter(long value) : m_text(SWCharStringConv::ToString(value, 10)) {}
STraceParameter::STraceParameter(unsigned int value) : m_text(SWCharString(std::to_string(value).c_str())) {}
STraceParameter::STraceParameter(unsigned long value) : m_text(SWCharString(std::to_string(value).c_str())) {}
STraceParameter::STraceParameter(bool value) : m_text(value ? u"true" : u"false") {}
STraceParameter::STraceParameter(const SWCharString& text) : m_text(text) {}
STraceParameter::STraceParameter(const char16_t* text) : m_text(text) {}

bool ShouldTraceBySettings(int level, const char* sourceFile) { return Settings().Wants(level, sourceFile); }

SWCharString STraceHelper(const SWCharString& tmpl, const STraceParameter& p1, const STraceParameter& p2,
                          const STraceParameter& p3, const STraceParameter& p4, const STraceParameter& p5,
                          const STraceParameter& p6, const STraceParameter& p7, const STraceParameter& p8,
                          const STraceParameter& p9, const STraceParameter& p10, const STraceParameter& p11,
                          const STraceParameter& p12) {
    const STraceParameter* const params[12] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9, &p10, &p11, &p12};
    return Fill(tmpl.str(), params);
}

SWCharString STraceHelper(const char* tmpl, const STraceParameter& p1, const STraceParameter& p2,
                          const STraceParameter& p3, const STraceParameter& p4, const STraceParameter& p5,
                          const STraceParameter& p6, const STraceParameter& p7, const STraceParameter& p8,
                          const STraceParameter& p9, const STraceParameter& p10, const STraceParameter& p11,
                          const STraceParameter& p12) {
    return STraceHelper(SWCharString(tmpl), p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12);
}

void STraceMsg(int level, const char* sourceFile, int sourceLine, const SWCharString& text) {
    Record(level, SourceBaseName(sourceFile), sourceLine, text);
}

void STrace(const char* tmpl, const STraceParameter& p1, const STraceParameter& p2, const STraceParameter& p3,
            const STraceParameter& p4, const STraceParameter& p5, const STraceParameter& p6,
            const STraceParameter& p7, const STraceParameter& p8, const STraceParameter& p9,
            const STraceParameter& p10, const STraceParameter& p11, const STraceParameter& p12) {
    Record(0, std::string(), 0, STraceHelper(tmpl, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12));
}

void EnableTracing(const std::string& file, int maxLevel) { Settings().Set(file, maxLevel); }

void ResetTraceSettings() { Settings().Clear(); }

std::vector<TraceRecord> TakeTraceRecords() {
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    std::vector<TraceRecord> out;
    out.swap(Records());
    return out;
}

}  // namespace MorLib400
