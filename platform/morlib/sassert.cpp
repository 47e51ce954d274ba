/*
 * Collects assertion reports: each SAssert form appends one under a mutex. TakeAssertionReports
 * swaps the whole list out, so each report is handed over once and the list starts empty again.
 * ShouldAssert and EnableAssertions go to one shared SourceFilter.
 */
#include "morlib/sassert.h"

#include <mutex>

#include "morlib/sourcefilter.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {
namespace {
SourceFilter& Filter() {
    // Function-local statics are built on first use, so assertions made during other files' static
    // initialisation find them constructed.
    static SourceFilter filter;
    return filter;
}
std::mutex g_reportsMutex;
std::vector<AssertionReport>& Reports() {
    static std::vector<AssertionReport> reports;
    return reports;
}
void Record(const char* file, int line, const char* condition, std::string detail) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    // A null condition is stored as the empty text.
    Reports().push_back({SourceBaseName(file), line, condition ? condition : "", std::move(detail)});
}
}  // namespace

bool ShouldAssert(const char* sourceFile) { return Filter().Matches(sourceFile); }

void SAssert(const char* file, int line, const char* condition) { Record(file, line, condition, std::string()); }

void SAssert(const char* file, int line, const char* condition, const char* detail) {
    Record(file, line, condition, detail ? detail : "");
}

void SAssert(const char* file, int line, const char* condition, const char16_t* detail) {
    Record(file, line, condition, detail ? Utf16ToUtf8(detail) : std::string());
}

void EnableAssertions(const std::string& file, bool on) { Filter().Enable(file, on); }

void ResetAssertionSettings() { Filter().Clear(); }

std::vector<AssertionReport> TakeAssertionReports() {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    std::vector<AssertionReport> out;
    out.swap(Reports());
    return out;
}

}  // namespace MorLib400
