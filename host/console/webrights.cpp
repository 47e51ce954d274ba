/*
 * Builds the HTML of the read-only rights page from a RightsView: the object's own grants, one
 * headed table for each inherited folder that has grants (linking to that folder's page), a note
 * when higher folders are hidden, and the rights held by rule. GrantTable HTML-encodes every cell,
 * and the framed flag chooses the document wrapper.
 */
#include "webrights.h"

namespace webconsole {
namespace {

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    // The separator goes only between words, so {"View", "Edit"} gives "View, Edit" and an empty
    // list gives "".
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

// One table of principals and their rights; emptyText when there are none.
std::string GrantTable(const std::vector<RightsGrant>& grants, const std::string& id, std::string_view emptyText) {
    if (grants.empty()) return "<p class=\"status\">" + std::string(emptyText) + "</p>\n";
    std::string html = "<table id=\"" + id +
                       "\" class=\"rights\">\n<thead><tr><th>User or group</th><th>Kind</th><th>Rights</th></tr>"
                       "</thead>\n<tbody>\n";
    for (const RightsGrant& g : grants)
        html += "<tr><td>" + HtmlEncode(g.principal) + "</td><td>" + HtmlEncode(g.kind) + "</td><td>" +
                HtmlEncode(Joined(g.rights)) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n";
}

}  // namespace

std::string RightsPage(const PageFrame& frame, const RightsView& view, bool framed) {
    std::string body =
        "<p>Who may do what with <strong>" + HtmlEncode(view.object.name) +
        "</strong>. Rights are granted and taken away outside this console; this page shows them and changes "
        "nothing.</p>\n";
    body += "<h2>Granted on this object</h2>\n";
    body += GrantTable(view.own, "ownGrants", "Nothing is granted on this object itself.");

    body += "<h2>Inherited from the folders above it</h2>\n";
    bool any = false;
    for (const RightsFolder& f : view.inherited) {
        if (f.grants.empty()) continue;
        any = true;
        // target _top makes the link replace the whole frame set when the page is shown inside the
        // Rights tab.
        body += "<h3>From <a target=\"_top\" href=\"" + ObjectPageHref(f.folder.id) + "\">" +
                HtmlEncode(f.folder.name) + "</a></h3>\n";
        // The empty text is never shown, since folders without grants are skipped above; folder 42
        // gets the table id "folder42".
        body += GrantTable(f.grants, "folder" + std::to_string(f.folder.id), "");
    }
    // This also covers an empty inherited list.
    if (!any) body += "<p class=\"status\">Nothing is granted on the folders above it that you may see.</p>\n";
    if (view.foldersHidden)
        body += "<p class=\"note\">Folders higher up are not shown: you may not see them.</p>\n";

    body += "<h2>Held by rule</h2>\n";
    body += GrantTable(view.byRule, "ruleGrants", "No one holds rights on it by rule.");
    const std::string title = "Rights: " + view.object.name;
    return framed ? FramedPageDocument(frame, title, body) : PageDocument(frame, title, body);
}

}  // namespace webconsole
