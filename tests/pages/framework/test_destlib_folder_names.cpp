// The destination folder browser's pages past folders whose names no query text can carry (a
// NUL, over 64 KiB) or that one must escape (a quote, a lone surrogate), two folders a page:
// Next and Previous reach every folder both ways, and a bound gone meanwhile shows the first page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasicPage.h"
#include "destlib_fixture.h"
#include "platform/repository/recording_store.h"
#include "test_text.h"

using MorLib400::SWCharString;
using testtext::Decimal;
using testtext::Utf8;

namespace {

// The same kind is used for the parent folder and for every child.
constexpr char16_t kFolderKind[] = u"KorvaneEnterprise.Folder";
// The page's Next and Previous links carry their bounds after this base; Show reads them back out
// of the drawn text.
const SWCharString kLinkBase(u"/web/x/adm/cal?cmd=dest&id=");

// Gives CBasicPage's HandleRequest a body, so a page can be built here and DisplayHTMLDestination
// called on it directly.
class BrowserPage final : public CBasicPage {
public:
    HRESULT HandleRequest(IRequest*, IErrorSink*) override { return E_NOTIMPL; }
};

class DestLibFolderNames : public destlibtest::DestLibRepository {
protected:
    struct Page {
        std::vector<LONG> ids;  // in display order
        std::u16string nextStart, previousEnd;  // the links' bounds; empty without the link
        std::vector<std::u16string> queries;
    };
    // A page of the folder's sub-folders as the Administrator sees it.
    Page Show(LONG folder, bool previous, bool next, const std::u16string& bound) {
        ResetRequest();
        CComPtr<ISInfoStore> real = StoreOf(Logon(u"Administrator"));
        repotest::RecordingStore store(real);
        MorLib400::SResString page(SWCharString(u"%1|%2|%3|%4|%5|%6|%7|%8|%9"), u'%');
        BrowserPage browser;
        const HRESULT hr = browser.DisplayHTMLDestination(
            Request(), Sink(), CComBSTR(Decimal(folder).c_str()), &store, kLinkBase, SWCharString(u"/adm/"),
            SWCharString(u"END"), 0, MorLib400::QOSet<LONG>(), SWCharString(), previous, next,
            SWCharString(previous ? bound : u""), SWCharString(next ? bound : u""), page, nullptr);
        EXPECT_EQ(hr, S_OK);
        Page shown;
        shown.queries = store.queries;
        const std::u16string text = page.ToString().str();
        const std::u16string head = u"[11048|";
        // For each entry with this head, the ID is the field after the first one: in
        // "[11048|a|42|", the text between the first and second "|" after the head, 42.
        for (size_t at = text.find(head); at != std::u16string::npos; at = text.find(head, at + 1)) {
            const size_t number = text.find(u'|', at + head.size());
            const size_t id = text.find(u'|', number + 1);
            shown.ids.push_back(std::stol(Utf8(text.substr(number + 1, id - number - 1))));
        }
        // Takes the digits that follow the key. A missing key gives an empty string, which Page
        // reads as no link.
        const auto bound_of = [&](const std::u16string& key) {
            const size_t at = text.find(key);
            if (at == std::u16string::npos) return std::u16string();
            size_t end = at + key.size();
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
            return text.substr(at + key.size(), end - at - key.size());
        };
        shown.nextStart = bound_of(u"&next_start=");
        shown.previousEnd = bound_of(u"&previous_end=");
        return shown;
    }
};

TEST_F(DestLibFolderNames, NextAndPreviousPagePastAnyName) {
    // Five filler names sort around the five hard names. Each hard name is stored twice, giving 15
    // folders.
    const LONG folder = Store({{kFolderKind, u"Hard names", 23}}).front();
    std::vector<NewObject> children;
    for (const char16_t* filler : {u"A", u"Lone", u"O", u"Team", u"zz"}) children.push_back({kFolderKind, filler, folder});
    for (const std::u16string& name :
         {std::u16string(u"Team\0rota", 9), std::u16string(1, u'\0') + u"lead", std::u16string(u"O'Brien's"),
          std::u16string(u"Lone \xD800 half"), std::u16string(70000, u'x')}) {
        children.push_back({kFolderKind, name, folder});
        children.push_back({kFolderKind, name, folder});  // the same name twice: the ID orders them
    }
    Store(children);
    std::vector<LONG> all;
    {
        CComPtr<ISInfoObjects> ordered;
        ASSERT_EQ(StoreOf(Logon(u"Administrator"))
                      ->Query(CComBSTR((u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = " + Decimal(folder) +
                                        u" ORDER BY QO_NAME, QO_ID")
                                           .c_str()),
                              &ordered),
                  S_OK);
        LONG count = 0;
        ordered->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> item;
            LONG id = 0;
            ordered->get_Item(CComVariant(i), &item);
            item->get_ID(&id);
            all.push_back(id);
        }
    }
    ASSERT_EQ(all.size(), 15u);
    // A limit of 2 makes every page hold two folders, so the page bounds fall between every pair
    // of neighbouring names.
    repository::SetQueryBatchLimitForTesting(2);

    std::vector<LONG> forward;
    Page page = Show(folder, false, false, u"");
    EXPECT_TRUE(page.previousEnd.empty());
    // The guard stops a walk that never ends; 15 folders at two a page need 8 pages.
    for (int guard = 0; guard < 20; ++guard) {
        forward.insert(forward.end(), page.ids.begin(), page.ids.end());
        if (page.nextStart.empty()) break;
        EXPECT_EQ(page.nextStart, Decimal(page.ids.back()));
        page = Show(folder, false, true, page.nextStart);
        EXPECT_FALSE(page.previousEnd.empty());
    }
    EXPECT_EQ(forward, all) << "Next";

    std::vector<LONG> backward;
    // The backward walk starts from the last page that the forward walk reached, prepending each
    // page's IDs.
    for (int guard = 0; guard < 20; ++guard) {
        backward.insert(backward.begin(), page.ids.begin(), page.ids.end());
        if (page.previousEnd.empty()) break;
        EXPECT_EQ(page.previousEnd, Decimal(page.ids.front()));
        page = Show(folder, true, false, page.previousEnd);
        // No query may carry a NUL or grow with the 70000-character name, so none reaches 1000
        // characters.
        for (const std::u16string& query : page.queries) {
            EXPECT_EQ(query.find(u'\0'), std::u16string::npos);
            EXPECT_LT(query.size(), 1000u);
        }
    }
    EXPECT_EQ(backward, all) << "Previous";

    // A bound gone meanwhile: the first page.
    CComPtr<repository::RepositoryInfoObject> gone;
    ASSERT_EQ(host->Repository().OpenObject(all[6], gone), S_OK);
    repository::CommitRequest removal;
    removal.deletions.push_back(gone);
    ASSERT_EQ(host->Repository().Commit(removal), S_OK);
    for (bool previous : {false, true}) {
        page = Show(folder, previous, !previous, Decimal(all[6]));
        EXPECT_EQ(page.ids, std::vector<LONG>(all.begin(), all.begin() + 2)) << previous;
        EXPECT_TRUE(page.previousEnd.empty()) << previous;
        EXPECT_EQ(page.nextStart, Decimal(all[1])) << previous;
    }
}

}  // namespace
