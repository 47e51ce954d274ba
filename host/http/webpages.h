// The pages calhost serve writes itself: the console's home, a folder's page, stubs for the
// console pages that are not part of the system, and the status and error pages. Every value is
// HTML-encoded where it is placed; every page uses the console's shared stylesheet.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace webconsole {

// Text as HTML text or attribute value (& < > " ' encoded), drawable: a NUL, and the bytes of an
// unpaired surrogate half (ED A0 80 ...), each U+FFFD, so that a page is always well-formed UTF-8.
std::string HtmlEncode(std::string_view utf8);

// A repository object as a page lists it.
struct ObjectLink {
    long id = 0;
    std::string name;
    std::string kind;  // the last part of the ProgID ("Calendar", "Folder")
    std::string description;
};

// The page URL of an object, relative to the console directory.
std::string ObjectPageHref(long id);
// The page of a category (its documents and the categories in it), relative to the console
// directory.
std::string CategoryPageHref(long id);
// Whether an object of that kind ("Category") is a category, corporate or personal.
bool IsCategoryKind(std::string_view kind);

// What marks a page of the console that is not built: a stub says what it would show. Every stub
// page carries it in its head, so that a walk over the console can tell them apart.
inline constexpr char kPlaceholderMarker[] = "<meta name=\"calhost-page\" content=\"placeholder\">";

// What every page of the adapter knows: where the console is mounted and who is logged on.
struct PageFrame {
    std::string mount = "/console";
    std::string userName;
};

// A whole HTML document: head with the shared stylesheet, the console's icon and script (the top
// frame's functions), the console's header bar, the title as heading, then bodyHtml (already
// HTML). Every link of the adapter's pages opens in the whole window (target "_top"): they may be
// shown inside a page's frame.
std::string PageDocument(const PageFrame& frame, std::string_view title, std::string_view bodyHtml);
// The same without the console's header bar: a page drawn inside a frame of another page, which
// has the header around it already.
std::string FramedPageDocument(const PageFrame& frame, std::string_view title, std::string_view bodyHtml);

// Where a page of a long list stands and the ways to its other pages (addresses relative to the
// console directory, encoded where they are placed; empty: there is no such page).
struct ListPaging {
    long firstPosition = 0;  // of the first object shown, from 1
    long shown = 0;
    long total = 0;
    std::string firstHref, previousHref, nextHref, lastHref;
    // The page asked began at an object that is no longer in the list: its first page is shown.
    bool restarted = false;
};

// One list of a page: its objects, its paging, and what the list is called ("calendars").
struct ObjectList {
    std::vector<ObjectLink> objects;
    ListPaging paging;
    std::string noun = "objects";
};

// The console's home: the calendars and top folders the user may see, a page at a time, and a
// link to make a new calendar (a disabled button for a user who may not).
std::string HomePage(const PageFrame& frame, const ObjectList& calendars, const ObjectList& folders,
                     bool mayCreateCalendar);

// A folder: its path from Home down (the folders above it, the top one first; a folder above
// them that the user may not see is shown as a gap) and the children the user may see, a page at
// a time. With documents, a category: the documents it holds, the categories in it and a link to
// its own page.
struct FolderPath {
    std::vector<ObjectLink> above;
    bool hidden = false;  // a folder above the first one shown is not the user's to see
};
std::string FolderPage(const PageFrame& frame, const ObjectLink& folder, const FolderPath& path,
                       const ObjectList& children, const ObjectList* documents = nullptr);

// A page of one sentence (HTML-encoded here) and the way home, answered with 200.
std::string MessagePage(const PageFrame& frame, std::string_view title, std::string_view message);

// A page of one sentence for a browser that no one is logged on in (after Log out): neither the
// console's header nor the way home, whose pages would refuse it; its sentence says what to do.
std::string OutsiderPage(const PageFrame& frame, std::string_view title, std::string_view message);

// A page of the console that is not part of the system; the named values are shown as given. It
// carries kPlaceholderMarker.
std::string StubPage(const PageFrame& frame, std::string_view title, std::string_view explanation,
                     const std::vector<std::pair<std::string, std::string>>& values);

// A short page for an answer other than 200: "Not found" and so on, with one sentence, and the
// way home; a 403 to a browser no one is logged on in (no user in the frame) has neither the way
// home nor the console's header, whose links would be refused too: its sentence says what to do.
std::string StatusPage(const PageFrame& frame, int status, std::string_view message);
// The reason phrase of a status code ("Not Found").
std::string_view StatusTitle(int status);

// What a page reported while it failed.
struct PageReport {
    std::string location, method, message;
};
struct PageStatusMessage {
    long kind = 0;
    std::string message;
};

// The page for a request whose page wrote nothing: the HRESULT and its text, then every error
// report and status message of the request.
std::string ErrorPage(const PageFrame& frame, std::string_view hresultText, std::string_view errorText,
                      const std::vector<PageReport>& reports, const std::vector<PageStatusMessage>& messages);

}  // namespace webconsole
