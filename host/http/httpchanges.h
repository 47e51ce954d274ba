// The requests that change the store. The pages take a change from any request that names it; the
// console takes such a request by POST only, so that a link, an image or a typed address never
// changes anything. This is the one list of them: a page command that saves, deletes or schedules
// goes here when it is added.
#pragma once
#include <span>
#include <string_view>

#include "console/urlencoded.h"

namespace webconsole {

// One entry: the URL's "cmd" naming a command that changes the store, or a URL key whose presence
// makes a page's submit save (value empty).
struct ChangeRequest {
    std::u16string_view key;    // "cmd", or the key that counts whatever its value
    std::u16string_view value;  // the command; empty for a key that counts by its presence
    const char* page;           // the pages that answer it ("calendar", "object")
};

// Every entry, in one table.
std::span<const ChangeRequest> ChangeRequests();

// True when the query (as the pages read it) names a change: any "cmd" value of the table (in
// any letter case, every "cmd" of the query counted), or a key of the table.
bool NamesChange(const console::NameValueList& query);

}  // namespace webconsole
