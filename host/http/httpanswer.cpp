#include "httpanswer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "com/hresultname.h"
#include "morlib/comerror.h"
#include "lettercase.h"
#include "morlib/swcharstring.h"

namespace webconsole {
namespace {

std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }

std::string Trim(std::string text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Text types are sent as UTF-8, whatever the page named.
std::string WithCharset(std::string type) {
    const std::string lower = LowerCase(type);
    if (lower.rfind("text/", 0) == 0 && lower.find("charset") == std::string::npos) type += "; charset=utf-8";
    return type;
}

// A Location a page gave: an absolute path below the console's mount, whose path part has no
// backslash, no percent sign and no "." or ".." segment, so that no browser resolves it to a place
// outside the console (a scheme, a host or "//" never starts it).
bool WithinConsole(std::string_view location, const std::string& mount) {
    const std::string_view path = location.substr(0, location.find_first_of("?#"));
    if (path.rfind(mount + "/", 0) != 0) return false;
    if (path.find_first_of("\\%") != std::string_view::npos) return false;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string HttpDateFromOleDate(DATE date) {
    using namespace std::chrono;
    // The range OLE dates have (years 100 to 9999); a page's date beyond it is taken at the edge.
    if (!std::isfinite(date)) date = 0.0;
    date = std::clamp(date, -657434.0, 2958465.99999);
    // Day 0 of an OLE date is 30 December 1899; the fraction is the time of day, also for
    // negative dates (-1.25 is 29 December 1899, 06:00).
    const double whole = std::trunc(date);
    const double fraction = std::fabs(date - whole);
    const year_month_day ymd{sys_days{year{1899} / December / 30} + days{static_cast<long long>(whole)}};
    long long seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) seconds = 86399;
    std::tm local{};
    local.tm_year = int(ymd.year()) - 1900;
    local.tm_mon = int(unsigned(ymd.month())) - 1;
    local.tm_mday = int(unsigned(ymd.day()));
    local.tm_hour = int(seconds / 3600);
    local.tm_min = int(seconds / 60 % 60);
    local.tm_sec = int(seconds % 60);
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    std::tm gmt{};
    gmtime_r(&t, &gmt);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    return text;
}

ConsoleAnswer HtmlAnswer(std::string html) {
    ConsoleAnswer answer;
    answer.body = std::move(html);
    return answer;
}

ConsoleAnswer StatusAnswer(const PageFrame& frame, int status, std::string_view message) {
    ConsoleAnswer answer;
    answer.status = status;
    answer.body = StatusPage(frame, status, message);
    return answer;
}

ConsoleAnswer RedirectAnswer(const PageFrame& frame, std::string location) {
    ConsoleAnswer answer = StatusAnswer(frame, 302, "This page has moved.");
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

std::string Unsendable(const ConsoleAnswer& answer) {
    if (answer.status < 200 || answer.status > 599)
        return "its status " + std::to_string(answer.status) + " is no final answer";
    const auto tooLong = [](std::string_view text) { return text.size() > kLongestHeaderText; };
    if (tooLong(answer.contentType)) return "its Content-Type is longer than 64 KB";
    for (const auto& [name, value] : answer.headers)
        if (tooLong(name) || tooLong(value))
            return "its header line " + (name.size() <= 64 ? name : std::string("of a long name")) +
                   " is longer than 64 KB";
    return {};
}

ConsoleAnswer AnswerFromPage(const console::ConsoleRequest& request, HRESULT hr, const PageFrame& frame,
                             const std::string& errorInfo) {
    ConsoleAnswer answer;
    const bool written = request.WriteCount() > 0 || !request.Body().empty();
    if (!written) {
        std::vector<PageReport> reports;
        if (!errorInfo.empty()) reports.push_back({"Error information", "", errorInfo});
        for (const console::ErrorReport& r : request.Reports())
            reports.push_back({Utf8(r.location), Utf8(r.method), Utf8(r.message)});
        std::vector<PageStatusMessage> messages;
        for (const console::StatusMessage& m : request.Messages()) messages.push_back({long(m.kind), Utf8(m.message)});
        answer.status = 500;
        answer.body = ErrorPage(frame, HResultText(hr), MorLib400::GetCOMError(hr).ToUtf8(), reports, messages);
        return answer;
    }
    answer.body = request.Body();
    if (request.Status()) answer.status = *request.Status();
    if (request.MimeType()) answer.contentType = WithCharset(Utf8(*request.MimeType()));
    if (request.DataDate()) answer.headers.emplace_back("Last-Modified", HttpDateFromOleDate(*request.DataDate()));
    if (request.DataExpiry()) answer.headers.emplace_back("Expires", HttpDateFromOleDate(*request.DataExpiry()));
    for (const std::u16string& line : request.HeaderLines()) {
        const std::string text = Utf8(line);
        const size_t colon = text.find(':');
        if (colon == std::string::npos) continue;  // the request object refuses such lines already
        std::string name = Trim(text.substr(0, colon));
        std::string value = Trim(text.substr(colon + 1));
        if (name.empty()) continue;
        if (SameIgnoringCase(name, "content-type")) {
            answer.contentType = WithCharset(value);
        } else if (!SameIgnoringCase(name, "content-length") && !SameIgnoringCase(name, "transfer-encoding") &&
                   !SameIgnoringCase(name, "connection")) {
            // The server frames the body itself: a page's framing headers would split the answer.
            answer.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    // A page sends the browser on only within this console, and only with a place to go.
    bool located = false;
    for (const auto& [name, value] : answer.headers) {
        if (!SameIgnoringCase(name, "location")) continue;
        if (!WithinConsole(value, frame.mount))
            return StatusAnswer(frame, 500, "The page sent the browser to an address outside this console.");
        located = true;
    }
    if (answer.status >= 300 && answer.status < 400 && !located)
        return StatusAnswer(frame, 500, "The page sent the browser on without saying where.");
    return answer;
}

}  // namespace webconsole
