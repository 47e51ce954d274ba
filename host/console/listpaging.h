// A list of the console's own pages (the calendars and folders of the home page, what a folder
// holds) a page at a time, in name order, so that every object of a list is reached however long
// it is: one answer of the store holds at most a thousand objects.
//
// A page is named by where it stands: the first page, the page after an object of the list, the
// page before one, or the last page. The object is named by its ID alone, and the query names it
// so too: the store compares the name it holds for that ID, so no text of the request or of the
// store enters a query's text, and a name of any length and content bounds a page.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "atl/atlbase.h"
#include "repository/objects/infostore.h"
#include "webpages.h"

struct ListCursor {
    enum class Kind { First, After, Before, Last };
    Kind kind = Kind::First;
    LONG id = 0;  // the object the page follows (After) or precedes (Before)
};

// The cursor a URL value names: "aID" (after), "bID" (before), "last"; empty or anything else is
// the first page.
ListCursor ParseListCursor(std::u16string_view text);
// The URL value of a cursor ("" for the first page).
std::string CursorText(const ListCursor& cursor);

// The objects of a list: those of the tables (as a query names them, "VY_INFOOBJECTS") that meet
// the condition (a fixed text of the caller's whose only other values are numbers it formats).
struct ListQuery {
    std::u16string properties;  // the select list; QO_ID and QO_NAME are read besides
    std::u16string tables;
    std::u16string condition;
};

struct ListPage {
    CComPtr<ISInfoObjects> collection;  // the objects belong to it
    std::vector<CComPtr<ISInfoObject>> objects;  // in name order, then by ID
    long firstPosition = 0;  // of the first object shown, from 1; 0 when none is shown
    long total = 0;          // objects in the whole list
    bool hasPrevious = false, hasNext = false;
    // The cursor named an object that is no longer in the list: the first page is shown instead.
    bool restarted = false;
};

// One page of at most perPage objects (1 to 1000).
HRESULT QueryListPage(ISInfoStore* store, const ListQuery& query, ListCursor cursor, long perPage, ListPage& page);

// The paging of a page drawn (webconsole::ListPaging), its links made by `href` from a cursor.
template <typename Href>
webconsole::ListPaging PagingOf(const ListPage& page, Href href) {
    webconsole::ListPaging paging;
    paging.firstPosition = page.firstPosition;
    paging.shown = long(page.objects.size());
    paging.total = page.total;
    paging.restarted = page.restarted;
    if (page.objects.empty()) return paging;
    LONG firstId = 0, lastId = 0;
    page.objects.front()->get_ID(&firstId);
    page.objects.back()->get_ID(&lastId);
    if (page.hasPrevious) {
        paging.firstHref = href(ListCursor{});
        paging.previousHref = href(ListCursor{ListCursor::Kind::Before, firstId});
    }
    if (page.hasNext) {
        paging.nextHref = href(ListCursor{ListCursor::Kind::After, lastId});
        paging.lastHref = href(ListCursor{ListCursor::Kind::Last, 0});
    }
    return paging;
}

// Objects a list page of the session's user shows: the user's own setting of the admin pages'
// page size ("PLOV_ADMIN_OBJSPERPAGE"), else the machine's ("ObjectsPerPage"), else 100; within 1
// to 1000, the most one answer of the store holds.
long ObjectsPerPage(IUnknown* sessionState);
