/*
 * Builds the console's HTML pages as strings. Every page goes through Document, which writes the
 * head with the console's stylesheet, icon and script, an optional header bar with the user and a
 * logout form, and the title as the first heading. PageDocument keeps the header bar, while
 * FramedPageDocument and OutsiderPage drop it. Lists of objects become tables through ObjectTable,
 * each followed by the bar that PagingBar builds. Text taken from data goes through HtmlEncode,
 * but bodyHtml and headExtra are inserted as they are, so callers pass them already encoded.
 */
#include "webpages.h"

#include <cctype>

#include "morlib/swebencode.h"

namespace webconsole {

// Converts the UTF-8 text to UTF-16, HTML-encodes it through the library, and returns the result
// as UTF-8.
std::string HtmlEncode(std::string_view utf8) {
    return MorLib400::SWebEncode::HTMLEncode(
               MorLib400::SWCharString(MorLib400::DrawableText(MorLib400::Utf8ToUtf16(utf8))))
        .ToUtf8();
}

// The ampersand is written as an entity here because LinkHref's result is placed in an href
// attribute without HtmlEncode.
std::string ObjectPageHref(long id) { return "infoobject.tzq?action=-10005&amp;id=" + std::to_string(id); }

std::string CategoryPageHref(long id) { return "category.tzq?id=" + std::to_string(id); }

// Objects of both kinds link to the category page rather than the object page.
bool IsCategoryKind(std::string_view kind) { return kind == "Category" || kind == "PersonalCategory"; }

namespace {

// The mount is encoded here, so the directory can go straight into attributes, and it ends in a
// slash so that file names such as "console.css" can be appended.
std::string ConsoleDir(const PageFrame& frame) { return HtmlEncode(frame.mount) + "/adm/"; }

const char kSeparator[] = "<span class=\"clsPathSeparator\">/</span>";

// An object's name as a link shows it: one saved without a name still has a text to click.
std::string NameText(const ObjectLink& o) { return o.name.empty() ? "(no name)" : HtmlEncode(o.name); }

// An object's page: a category's own page or the object page.
std::string LinkHref(const ObjectLink& o) { return IsCategoryKind(o.kind) ? CategoryPageHref(o.id) : ObjectPageHref(o.id); }

// A count as a reader writes it: 1,103.
std::string Count(long n) {
    // Inserts a comma wherever a multiple of three digits remains. For 1103, with four digits, i=1
    // leaves 3 and gives "1,103". For -103, i=1 also leaves 3, but the digit before is '-', so no
    // comma is added.
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') text += ',';
        text += digits[i];
    }
    return text;
}

// Where the page stands in a list of more than one page, and the links to the others.
std::string PagingBar(const ListPaging& paging, std::string noun) {
    std::string html;
    // The restart note is shown even when the list fits on one page and no bar follows.
    if (paging.restarted)
        html += "<p class=\"status\">The page asked began at an object that is no longer in this list: its first page "
                "follows.</p>\n";
    // The list counts as paged when any one of the four links exists; without one, only the note,
    // if any, is returned.
    const bool paged = !paging.firstHref.empty() || !paging.previousHref.empty() || !paging.nextHref.empty() ||
                       !paging.lastHref.empty();
    if (!paged) return html;
    // Capitalizes the first letter of this copy of the noun for the bar's label.
    if (!noun.empty()) noun[0] = char(std::toupper(static_cast<unsigned char>(noun[0])));
    html += "<nav class=\"paging actions\" aria-label=\"" + HtmlEncode(noun) + ": pages\"><span>" + HtmlEncode(noun);
    // With firstPosition 1, shown 25 and total 1103, this reads "1" to "25 of 1,103". When shown
    // is 0 (a page past the list's end), it reads "none on this page, 1,103 in all".
    html += paging.shown ? " " + Count(paging.firstPosition) + "\xE2\x80\x93" +
                               Count(paging.firstPosition + paging.shown - 1) + " of " + Count(paging.total)
                         : ": none on this page, " + Count(paging.total) + " in all";
    html += "</span>";
    // Links are kept in a fixed order (first, previous, next, last), and those with an empty href
    // are skipped.
    const std::pair<const std::string*, const char*> links[] = {{&paging.firstHref, "First page"},
                                                                {&paging.previousHref, "Previous page"},
                                                                {&paging.nextHref, "Next page"},
                                                                {&paging.lastHref, "Last page"}};
    for (const auto& [href, label] : links) {
        if (href->empty()) continue;
        // Paging hrefs are encoded here, unlike the object links, and target _top loads them in
        // the whole window even from inside a frame.
        html += " <a class=\"button button-secondary\" target=\"_top\" href=\"" + HtmlEncode(*href) + "\">" + label +
                "</a>";
    }
    return html + "</nav>\n";
}

// One list of objects as a table: name (a link to its page), kind, description; then its paging.
std::string ObjectTable(const ObjectList& list, bool withKind, std::string_view emptyText) {
    const std::vector<ObjectLink>& objects = list.objects;
    // An empty list still gets its paging bar, so a page past the end can lead back.
    if (objects.empty()) return PagingBar(list.paging, list.noun) + "<p class=\"status\">" + std::string(emptyText) + "</p>\n";
    std::string html = "<table>\n<thead><tr><th>Name</th>";
    if (withKind) html += "<th>Kind</th>";
    html += "<th>Description</th><th>ID</th></tr></thead>\n<tbody>\n";
    for (const ObjectLink& o : objects) {
        // LinkHref's result is not encoded, because it is built only from fixed text and a numeric
        // ID.
        html += "<tr><td><a target=\"_top\" href=\"" + LinkHref(o) + "\">" + NameText(o) + "</a></td>";
        if (withKind) html += "<td>" + HtmlEncode(o.kind) + "</td>";
        html += "<td>" + HtmlEncode(o.description) + "</td><td>" + std::to_string(o.id) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n" + PagingBar(list.paging, list.noun);
}

std::string HomeLink(const PageFrame& frame) {
    return "<p class=\"actions\"><a class=\"button button-secondary\" target=\"_top\" href=\"" + ConsoleDir(frame) +
           "\">Back to the console\xE2\x80\x99s home</a></p>\n";
}

// The whole document; headExtra (already HTML) goes at the end of the head. The console's header
// bar heads a page of the whole window only: a page drawn inside another page's frame has its
// header already around it.
std::string Document(const PageFrame& frame, std::string_view title, std::string_view bodyHtml,
                     std::string_view headExtra, bool withHeader = true) {
    const std::string dir = ConsoleDir(frame);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        HtmlEncode(title) + " \xE2\x80\x93 Administration console</title>\n<link rel=\"stylesheet\" href=\"" + dir +
        "console.css\">\n<link rel=\"icon\" href=\"" + dir + "favicon.ico\">\n<script src=\"" + dir +
        "console.js\"></script>\n" + std::string(headExtra) +
        "</head>\n<body>\n";
    // Pages drawn inside a frame and pages for browsers with no one logged on leave out the bar.
    if (withHeader) {
        html += "<nav class=\"breadcrumb\"><a target=\"_top\" href=\"" + dir + "\">Administration console</a>";
        // An empty user name means no one is logged on, so there is neither a user shown nor a
        // logout form.
        if (!frame.userName.empty()) {
            // Logged on: the user, and the way out of the session (its address is the mount).
            html += "<span class=\"clsPathSeparator\">\xC2\xB7</span>Signed in as <strong>" +
                    HtmlEncode(frame.userName) + "</strong>";
            // Logout is a POST to the mount's "/logout" and replaces the whole window.
            html += "<form class=\"logout\" method=\"post\" target=\"_top\" action=\"" + HtmlEncode(frame.mount) +
                    "/logout\"><button type=\"submit\" class=\"button button-secondary\">Log out</button></form>";
        }
        html += "</nav>\n";
    }
    // The title is encoded both here and in the head element.
    html += "<main>\n<h1>" + HtmlEncode(title) + "</h1>\n";
    // Inserted as given: the caller has already built and encoded it.
    html += bodyHtml;
    html += "</main>\n</body>\n</html>\n";
    return html;
}

}  // namespace

std::string PageDocument(const PageFrame& frame, std::string_view title, std::string_view bodyHtml) {
    return Document(frame, title, bodyHtml, {});
}

std::string FramedPageDocument(const PageFrame& frame, std::string_view title, std::string_view bodyHtml) {
    return Document(frame, title, bodyHtml, {}, false);
}

// Shows the calendars and folders tables. Creating a calendar is offered as a link when
// mayCreateCalendar is set, and otherwise as a disabled button with a reason; both carry the id
// newCalendar.
std::string HomePage(const PageFrame& frame, const ObjectList& calendars, const ObjectList& folders,
                     bool mayCreateCalendar) {
    std::string body = "<h2>Calendars</h2>\n";
    body += ObjectTable(calendars, false, "There are no calendars you may see.");
    if (mayCreateCalendar)
        body += "<p class=\"actions\"><a class=\"button\" id=\"newCalendar\" "
                "href=\"infoobject.tzq?action=-7&amp;obtype=KorvaneEnterprise.Calendar\">New calendar</a></p>\n";
    else
        body += "<p class=\"actions\"><button type=\"button\" id=\"newCalendar\" disabled>New calendar</button> "
                "<span class=\"status\">You may not create calendars.</span></p>\n";
    body += "<h2>Folders</h2>\n";
    body += ObjectTable(folders, false, "There are no folders you may see.");
    return PageDocument(frame, "Home", body);
}

// A null documents pointer draws a plain folder with one table of its children. Otherwise the page
// is a category's, with a table of documents, a table of subcategories, and a link to the
// category's own object page.
std::string FolderPage(const PageFrame& frame, const ObjectLink& folder, const FolderPath& path,
                       const ObjectList& children, const ObjectList* documents) {
    // Every folder from Home down, each a link; the last one is this page.
    std::string body = "<nav class=\"breadcrumb folder-path\" aria-label=\"Where you are\"><a target=\"_top\" href=\"" +
                       ConsoleDir(frame) + "\">Home</a>" + kSeparator;
    // An ellipsis stands first for the folders above that the user may not see, and then the
    // visible ones follow.
    if (path.hidden)
        body += "<span title=\"A folder you may not see\">\xE2\x80\xA6</span>" + std::string(kSeparator);
    for (const ObjectLink& above : path.above)
        body += "<a target=\"_top\" href=\"" + LinkHref(above) + "\">" + NameText(above) + "</a>" + kSeparator;
    body += "<a class=\"current\" aria-current=\"page\" target=\"_top\" href=\"" + LinkHref(folder) + "\">" +
            NameText(folder) + "</a></nav>\n";
    if (!folder.description.empty()) body += "<p>" + HtmlEncode(folder.description) + "</p>\n";
    if (!documents) {
        body += ObjectTable(children, true, "This folder holds nothing you may see.");
        return PageDocument(frame, folder.name, body);
    }
    body += "<h2>Documents in this category</h2>\n";
    body += ObjectTable(*documents, true, "This category holds no document you may see.");
    body += "<h2>Categories in this category</h2>\n";
    body += ObjectTable(children, true, "This category holds no category you may see.");
    body += "<p class=\"actions\"><a class=\"button button-secondary\" target=\"_top\" href=\"" +
            ObjectPageHref(folder.id) + "\">The category\xE2\x80\x99s own page</a></p>\n";
    return PageDocument(frame, folder.name, body);
}

// A page with the console's header, a message and a link back to the home page.
std::string MessagePage(const PageFrame& frame, std::string_view title, std::string_view message) {
    return PageDocument(frame, title,
                        "<p class=\"status\">" + HtmlEncode(message) + "</p>\n" + HomeLink(frame));
}

// No header bar and no home link, for a browser that has no session to go back to.
std::string OutsiderPage(const PageFrame& frame, std::string_view title, std::string_view message) {
    return Document(frame, title, "<p class=\"status\">" + HtmlEncode(message) + "</p>\n", {}, false);
}

// Values are shown as a name/value table under the explanation, and kPlaceholderMarker goes at the
// end of the head so that the page can be recognized as a stub.
std::string StubPage(const PageFrame& frame, std::string_view title, std::string_view explanation,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    std::string body = "<p class=\"status\">" + HtmlEncode(explanation) + "</p>\n";
    if (!values.empty()) {
        body += "<table>\n<tbody>\n";
        for (const auto& [name, value] : values)
            body += "<tr><th>" + HtmlEncode(name) + "</th><td><code>" + HtmlEncode(value) + "</code></td></tr>\n";
        body += "</tbody>\n</table>\n";
    }
    return Document(frame, title, body + HomeLink(frame), std::string(kPlaceholderMarker) + "\n");
}

// Codes that are not listed fall back by their range: 502 gives "Server error", 418 gives "Bad
// request", and anything below 400 gives "Status".
std::string_view StatusTitle(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 303: return "See other";
        case 400: return "Bad request";
        case 403: return "Forbidden";
        case 404: return "Not found";
        case 405: return "Method not allowed";
        case 413: return "Request too large";
        case 414: return "Address too long";
        case 415: return "Form type not taken";
        case 431: return "Request head too large";
        case 500: return "Server error";
        case 501: return "Not implemented";
        case 503: return "Service unavailable";
        default: return status >= 500 ? "Server error" : status >= 400 ? "Bad request" : "Status";
    }
}

std::string StatusPage(const PageFrame& frame, int status, std::string_view message) {
    std::string body = "<p class=\"error-text\">" + std::to_string(status) + " " + HtmlEncode(StatusTitle(status)) +
                       "</p>\n<p class=\"error-detail\">" + HtmlEncode(message) + "</p>\n";
    // Refused to a browser that no one is logged on in: the console's home would refuse it too,
    // so the page leads nowhere but says (in its message) how to log on.
    if (status == 403 && frame.userName.empty()) return Document(frame, "Log on first", body, {}, false);
    // Every other status is drawn as a full page with a link back to the home page.
    return PageDocument(frame, StatusTitle(status), body + HomeLink(frame));
}

// The HRESULT text is shown in a code element, followed by the optional error text, then a table
// of reported errors and the status messages, each of these only when it has entries.
std::string ErrorPage(const PageFrame& frame, std::string_view hresultText, std::string_view errorText,
                      const std::vector<PageReport>& reports, const std::vector<PageStatusMessage>& messages) {
    std::string body = "<p class=\"error-text\">The page could not be shown.</p>\n<p class=\"error-detail\"><code>" +
                       HtmlEncode(hresultText) + "</code>";
    if (!errorText.empty()) body += "\n" + HtmlEncode(errorText);
    body += "</p>\n";
    if (!reports.empty()) {
        body += "<h2>Errors reported</h2>\n<table>\n<thead><tr><th>Where</th><th>Method</th><th>Message</th></tr></thead>\n"
                "<tbody>\n";
        for (const PageReport& r : reports)
            body += "<tr><td>" + HtmlEncode(r.location) + "</td><td>" + HtmlEncode(r.method) + "</td><td>" +
                    HtmlEncode(r.message) + "</td></tr>\n";
        body += "</tbody>\n</table>\n";
    }
    if (!messages.empty()) {
        body += "<h2>Messages</h2>\n";
        for (const PageStatusMessage& m : messages) body += "<p class=\"status\">" + HtmlEncode(m.message) + "</p>\n";
    }
    return PageDocument(frame, "Server error", body + HomeLink(frame));
}

}  // namespace webconsole
