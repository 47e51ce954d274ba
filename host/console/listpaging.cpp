/*
 * Pages through the objects a list query matches, in name order and then by ID, with cursors that
 * name an object rather than an offset. ParseListCursor and CursorText turn a cursor into its text
 * and back: "a" or "b" followed by an ID, or "last". QueryListPage runs one TOP query on the
 * cursor's side, checks that the cursor's object still matches, and works out the total, the
 * page's first position and whether pages lie either side. ObjectsPerPage takes the page size from
 * the user's setting, else the machine's, capped at kMostPerAnswer.
 */
#include "listpaging.h"

#include <algorithm>

#include "morlib/registry.h"
#include "morlib/swcharstring.h"
#include "storequery.h"

namespace {

// The most objects one page holds; ObjectsPerPage also gives it for a size of 0 or less.
constexpr long kMostPerAnswer = 1000;
constexpr long kDefaultPerPage = 100;

// A decimal setting, blanks around it allowed; false when it is no number.
bool ReadSetting(std::u16string_view text, long& value) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    int parsed = 0;
    // The number is parsed as an int and then widened; on failure value is left as it was.
    if (text.empty() || !MorLib400::SWCharStringConv::FromString(MorLib400::SWCharString(std::u16string(text)), parsed, 10))
        return false;
    value = parsed;
    return true;
}

long MachinePerPage() {
    MorLib400::CompanyRegistry key(MorLib400::SWCharString(u"Enterprise\\Admin Plugins\\KorvaneEnterprise.SkeldAdmin"));
    // The default is also the registry's fallback; a stored value that is no number falls back to
    // it as well.
    long value = kDefaultPerPage;
    if (!ReadSetting(key.ReadValue(MorLib400::SWCharString(u"ObjectsPerPage"), kDefaultPerPage).str(), value))
        value = kDefaultPerPage;
    return value;
}

// A null collection or a failed count reads as 0, so the page then reports nothing matched.
LONG CountOf(ISInfoObjects* collection) {
    LONG count = 0;
    if (!collection || FAILED(collection->get_ResultCount(&count))) return 0;
    return count;
}

}  // namespace

ListCursor ParseListCursor(std::u16string_view text) {
    if (text == u"last") return {ListCursor::Kind::Last, 0};
    // A mark and 1 to 10 digits, so "a42" gives After 42; any other text gives the default cursor,
    // the first page.
    if (text.size() < 2 || text.size() > 11 || (text[0] != u'a' && text[0] != u'b')) return {};
    long long id = 0;
    for (char16_t c : text.substr(1)) {
        if (c < u'0' || c > u'9') return {};
        id = id * 10 + (c - u'0');
    }
    // Ten digits fit in a long long, so an ID past the LONG range is refused here without
    // overflowing.
    if (id < 1 || id > 0x7FFFFFFF) return {};
    return {text[0] == u'a' ? ListCursor::Kind::After : ListCursor::Kind::Before, LONG(id)};
}

std::string CursorText(const ListCursor& cursor) {
    // Appended, not "a" + std::to_string(...): GCC 12 warns (-Wrestrict) about a literal put
    // before a temporary string.
    const auto marked = [&](char mark) {
        std::string text(1, mark);
        return text += std::to_string(cursor.id);
    };
    switch (cursor.kind) {
        case ListCursor::Kind::After: return marked('a');
        case ListCursor::Kind::Before: return marked('b');
        case ListCursor::Kind::Last: return "last";
        case ListCursor::Kind::First: break;
    }
    return {};
}

HRESULT QueryListPage(ISInfoStore* store, const ListQuery& query, ListCursor cursor, long perPage, ListPage& page) {
    page = ListPage{};
    // For example, 5000 becomes 1000 and 0 becomes 1.
    perPage = std::clamp(perPage, 1L, kMostPerAnswer);
    const std::u16string from = u" FROM " + query.tables + u" WHERE (" + query.condition + u")";
    using Kind = ListCursor::Kind;
    for (;;) {
        // The objects after (before) the cursor's object in name order, then by ID: its name is
        // compared where it is stored, whatever it holds and however long it is.
        std::u16string keyset;
        if (cursor.kind == Kind::After || cursor.kind == Kind::Before) {
            const std::u16string id = Decimal(cursor.id);
            const std::u16string name = u"(SELECT QO_NAME FROM " + query.tables + u" WHERE QO_ID = " + id + u")";
            const char16_t* op = cursor.kind == Kind::After ? u" > " : u" < ";
            // For After 42: QO_NAME > (42's name) OR (QO_NAME = 42's name AND QO_ID > 42), so
            // objects with equal names are split by ID.
            keyset = u" AND (QO_NAME" + std::u16string(op) + name + u" OR (QO_NAME = " + name + u" AND QO_ID" + op +
                     id + u"))";
        }
        // Backward pages are read in descending order so that TOP takes the objects nearest the
        // cursor; they are reversed below.
        const bool backwards = cursor.kind == Kind::Before || cursor.kind == Kind::Last;
        // Cleared on each pass so that a restarted query does not keep the first attempt's
        // objects.
        page.collection.Release();
        page.objects.clear();
        HRESULT hr = QueryObjects(store,
                                  u"SELECT TOP " + Decimal(perPage) + u" " + query.properties + from + keyset +
                                      (backwards ? u" ORDER BY QO_NAME DESC, QO_ID DESC" : u" ORDER BY QO_NAME, QO_ID"),
                                  page.collection, page.objects);
        if (FAILED(hr)) return hr;
        if (!keyset.empty()) {
            // Asked after the page, so that an object gone before it was read is seen gone: the
            // list starts again at its first page.
            std::vector<CComPtr<ISInfoObject>> found;
            if (FAILED(hr = QueryObjects(store, u"SELECT QO_ID" + from + u" AND QO_ID = " + Decimal(cursor.id), found)))
                return hr;
            if (found.empty()) {
                page.restarted = true;
                cursor = ListCursor{};
                // The loop runs at most twice: the first page has no keyset, so it never restarts.
                continue;
            }
        }
        if (backwards) std::reverse(page.objects.begin(), page.objects.end());
        // The objects on this side of the cursor, those shown among them.
        const long matched = CountOf(page.collection), shown = long(page.objects.size());
        page.total = matched;
        if (!keyset.empty()) {
            CComPtr<ISInfoObjects> counted;
            std::vector<CComPtr<ISInfoObject>> ignored;
            if (FAILED(hr = QueryObjects(store, u"SELECT COUNT(QO_ID)" + from, counted, ignored))) return hr;
            page.total = CountOf(counted);
        }
        switch (cursor.kind) {
            case Kind::First:
            case Kind::After:
                // For example, with 250 in all and 150 after the cursor, 100 shown: the page
                // starts at 101 and hasNext is true.
                page.firstPosition = shown ? page.total - matched + 1 : 0;
                page.hasPrevious = cursor.kind == Kind::After && page.total > 0;
                page.hasNext = matched > shown;
                break;
            case Kind::Before:
            case Kind::Last:
                // For example, with 120 before the cursor and 100 shown: the page starts at 21 and
                // hasPrevious is true.
                page.firstPosition = shown ? matched - shown + 1 : 0;
                page.hasPrevious = matched > shown;
                page.hasNext = cursor.kind == Kind::Before && page.total > 0;
                break;
        }
        return S_OK;
    }
}

long ObjectsPerPage(IUnknown* sessionState) {
    long value = MachinePerPage();
    CComQIPtr<ISEnterpriseSession> session(sessionState);
    CComPtr<ISUserInfo> user;
    CComBSTR setting;
    // An empty user setting keeps the machine's value; one that is no number gives the default,
    // not the machine's value.
    if (session && SUCCEEDED(session->get_UserInfo(&user)) && user &&
        SUCCEEDED(user->GetSetting(CComBSTR(u"PLOV_ADMIN_OBJSPERPAGE"), &setting)) && setting.Length() > 0 &&
        !ReadSetting(std::u16string_view(setting.m_str, setting.Length()), value))
        value = kDefaultPerPage;
    // A page size of 0 or less is everything on one page: as much as one answer holds.
    return value <= 0 ? kMostPerAnswer : std::min(value, kMostPerAnswer);
}
