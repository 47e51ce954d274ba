#include "morlib/strace.h"

#include <atomic>
#include <map>
#include <mutex>

#include "morlib/sourcefilter.h"

namespace MorLib400 {

std::atomic<bool> tracedetail::g_anyTraceSetting{false};

namespace {

// Per-file maximum levels. A file's own entry (full base name first, then the name without its
// extension) wins over "*", so a single noisy file can be switched off while the rest trace.
class TraceSettings {
public:
    void Set(const std::string& file, int maxLevel) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_levels[file] = maxLevel;
        tracedetail::g_anyTraceSetting.store(true, std::memory_order_release);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_levels.clear();
        tracedetail::g_anyTraceSetting.store(false, std::memory_order_release);
    }
    bool Wants(int level, const char* sourceFile) const {
        // Nothing switched on is the usual case; answer it without taking the lock.
        if (!tracedetail::g_anyTraceSetting.load(std::memory_order_acquire)) return false;
        const std::string base = SourceBaseName(sourceFile);
        const std::string stem = base.substr(0, base.find('.'));
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string* key : {&base, &stem}) {
            auto it = m_levels.find(*key);
            if (it != m_levels.end()) return level <= it->second;
        }
        auto all = m_levels.find("*");
        return all != m_levels.end() && level <= all->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_levels;
};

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
