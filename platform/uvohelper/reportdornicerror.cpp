/*
 * Builds a text for a message ID and its arguments, sets it with the class ID's text as source and
 * the interface ID as the calling thread's COM error information, and returns the given HRESULT
 * unchanged. While recording is on, each report is also appended to one process-wide list under a
 * mutex. TakeErrorReports hands that list over and leaves it empty.
 */
#include "uvohelper/reportdornicerror.h"

#include <atomic>
#include <mutex>

#include "morlib/morlib.h"

using MorLib400::SWCharString;

namespace {
// Read without the lock so that reports skip the mutex while recording is off; written only under
// g_reportsMutex.
std::atomic<bool> g_recording{false};
std::mutex g_reportsMutex;
// A function-local static, so the list is built on first use.
std::vector<ErrorReportRecord>& Reports() {
    static std::vector<ErrorReportRecord> reports;
    return reports;
}

// The message text with its arguments; a message that has no text still tells the caller which
// message it was and with what, e.g. "Error 42203: date".
std::u16string Describe(unsigned long messageId, const std::vector<SWCharString>& args) {
    const SWCharString text = MorLib400::SResManager::LoadStringW(static_cast<int>(messageId));
    if (!text.empty()) return MorLib400::FormatMessageText(text, args).str();
    // The first argument follows ": " and later ones ", ", e.g. "Error 42203: date, time".
    std::string fallback = "Error " + std::to_string(messageId);
    std::u16string out = SWCharString(fallback.c_str()).str();
    for (size_t i = 0; i < args.size(); ++i) {
        out += i == 0 ? u": " : u", ";
        out += args[i].str();
    }
    return out;
}
}  // namespace

HRESULT ReportDornicErrorTexts(const GUID& clsid, const GUID& iid, unsigned long messageId,
                               const std::vector<SWCharString>& texts, HRESULT hr) {
    std::u16string description = Describe(messageId, texts);
    std::u16string source = GuidToText(clsid);

    ICreateErrorInfo* create = nullptr;
    // When no error object can be created, nothing is set, but hr is still returned.
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(iid);
        create->SetSource(source.data());
        create->SetDescription(description.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            // SetErrorInfo keeps its own reference, so this one is released at once.
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }

    // A cheap exit before the record is built.
    if (!g_recording.load(std::memory_order_relaxed)) return hr;
    ErrorReportRecord record{clsid, iid, messageId, {}, hr, std::move(description)};
    for (const SWCharString& t : texts) record.args.push_back(t.str());
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    // Checked again under the lock: a report that races a switch-off is not kept past it.
    if (g_recording.load(std::memory_order_relaxed)) Reports().push_back(std::move(record));
    return hr;
}

void RecordErrorReports(bool on) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_recording.store(on, std::memory_order_relaxed);
    // Switching off drops the kept reports under the same lock that guards appends.
    if (!on) Reports().clear();
}

std::vector<ErrorReportRecord> TakeErrorReports() {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    std::vector<ErrorReportRecord> out;
    // The swap empties the stored list, so the next call returns only newer reports.
    out.swap(Reports());
    return out;
}
