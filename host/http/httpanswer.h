// The HTTP answer of a console request, and how a page's recorded output becomes one: what the
// page wrote is sent with 200 whatever it returned, or with the status its "Status" header line
// set; a page that wrote nothing gets the adapter's error page with 500. Headers come from what
// the page set through IHttpHeader; a Location outside the console, or a redirect without one,
// gets a 500 page instead.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/wintypes.h"
#include "console/consolerequest.h"
#include "webpages.h"

namespace webconsole {

inline constexpr char kHtmlType[] = "text/html; charset=utf-8";

// The longest name, and the longest value, of a header line that the HTTP library writes: it keeps
// each in 16 bits with two bytes of its own, and throws for a longer one.
inline constexpr size_t kLongestHeaderText = 65535 - 2;

struct ConsoleAnswer {
    int status = 200;
    std::string contentType = kHtmlType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

// An OLE date, read as local time, as an HTTP-date in GMT ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDateFromOleDate(DATE date);

// The answer of a request handed to a page (DoHTMLAction and the like) that returned hr;
// errorInfo is the description of the COM error information the call left (shown with the
// reports when the page wrote nothing).
ConsoleAnswer AnswerFromPage(const console::ConsoleRequest& request, HRESULT hr, const PageFrame& frame,
                             const std::string& errorInfo = {});

// A page of the adapter with 200.
ConsoleAnswer HtmlAnswer(std::string html);
// A short page with that status and one sentence.
ConsoleAnswer StatusAnswer(const PageFrame& frame, int status, std::string_view message);
// 302 to a path of this console.
ConsoleAnswer RedirectAnswer(const PageFrame& frame, std::string location);

// Why the answer cannot be written as it stands (empty when it can): a status that ends no
// exchange (1xx, or none of HTTP's), a header name or value longer than the library writes.
std::string Unsendable(const ConsoleAnswer& answer);

}  // namespace webconsole
