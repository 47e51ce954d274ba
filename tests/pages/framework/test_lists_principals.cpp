// The user and group lists on a seeded repository with 1001 more users: pages of 1000 with their
// bounds, forward and backward; the mixed list with groups first; id lists that hold no number;
// the complete group list; the split of an id list; the folder link that may be disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "adminhelperPrincipals.h"
#include "lists_fixture.h"

using namespace liststest;
using MorLib400::SWCharString;

namespace {

constexpr LONG kUsersFolder = 19, kGroupsFolder = 20;

class ListsPrincipals : public ListsRepositoryTest {
protected:
    // The option row of the echo template.
    static std::string Row(LONG id, const std::string& shown) { return "[11228|" + std::to_string(id) + "|" + shown + "|]"; }

    struct Page {
        bool ok = false;
        std::string options, previousName, previousKind, nextName, nextKind;
        HRESULT hr = S_OK;
    };
    Page List(const std::u16string& ids, bool exclude, const std::u16string& startName = u"",
              const std::u16string& startKind = u"", const std::u16string& endName = u"",
              const std::u16string& endKind = u"", bool groups = false, const std::u16string& filter = u"") {
        SWCharString options, pn, pk, nn, nk, message;
        Page page;
        page.ok = BuildUserOptions(store, SWCharString(ids), SWCharString(startName), SWCharString(startKind),
                                   SWCharString(endName), SWCharString(endKind), SWCharString(filter), exclude, options,
                                   pn, pk, nn, nk, Sink(), page.hr, message, groups);
        page.options = Utf8(options.str()), page.previousName = Utf8(pn.str()), page.previousKind = Utf8(pk.str());
        page.nextName = Utf8(nn.str()), page.nextKind = Utf8(nk.str());
        return page;
    }
};

class ListsManyUsers : public ListsPrincipals {
protected:
    void SetUp() override {
        ListsPrincipals::SetUp();
        std::vector<NewObject> users;
        for (int i = 0; i < 1001; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "u%04d", i);
            users.push_back({kUserKind, U(name), kUsersFolder});
        }
        Store(users);
        // The reference reads every user at once.
        repository::SetQueryBatchLimitForTesting(5000);
        CComPtr<ISInfoObjects> all = Query(u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_KIND = 'User' ORDER BY QO_NAME");
        names = TitlesOf(all);
        ids = IdsOf(all);
        ASSERT_EQ(names.size(), 1006u);  // five seeded users
    }
    std::string Rows(size_t from, size_t to) const {
        std::string rows;
        for (size_t i = from; i < to; ++i) rows += Row(ids[i], names[i]);
        return rows;
    }
    std::vector<std::string> names;
    std::vector<LONG> ids;
};

TEST_F(ListsManyUsers, PagesOfAThousandWithTheirBounds) {
    // First page: no previous page, the next bound is the 1000th name.
    Page first = List(u"", true);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.options, Rows(0, 1000));
    EXPECT_EQ(first.previousName, "");
    EXPECT_EQ(first.nextName, std::to_string(ids[999])) << "a bound is the row's ID";
    EXPECT_EQ(first.nextKind, "User");

    // Forward from it: the last six, a previous page, no next.
    Page second = List(u"", true, U(first.nextName), u"User");
    EXPECT_EQ(second.options, Rows(1000, 1006));
    EXPECT_EQ(second.previousName, std::to_string(ids[1000]));
    EXPECT_EQ(second.nextName, "");

    // Backward from the second page's first row: the thousand before it, in forward order; none
    // precede them.
    Page back = List(u"", true, u"", u"", U(second.previousName), u"User");
    EXPECT_EQ(back.options, Rows(0, 1000));
    EXPECT_EQ(back.previousName, "");
    EXPECT_EQ(back.nextName, std::to_string(ids[999]));

    // Backward from the fourth-last row: the thousand nearest before it; two more precede them.
    Page nearer = List(u"", true, u"", u"", U(std::to_string(ids[1003])), u"User");
    EXPECT_EQ(nearer.options, Rows(3, 1003));
    EXPECT_EQ(nearer.previousName, std::to_string(ids[3]));
    EXPECT_EQ(nearer.nextName, std::to_string(ids[1002]));

    // A bound that names no principal (a name, as an older page posted it, or an ID gone): the
    // first page.
    for (const char16_t* bound : {u"u0999", u"987654", u"-4"}) {
        EXPECT_EQ(List(u"", true, bound, u"User").options, Rows(0, 1000)) << Utf8(bound);
        EXPECT_EQ(List(u"", true, u"", u"", bound, u"User").options, Rows(0, 1000)) << Utf8(bound);
    }

    // A thousand or fewer: no bounds at all (the seeded users sort before u0000).
    Page exactly = List(u"", true, u"", u"", u"", u"", false, u"u0");
    EXPECT_EQ(exactly.options, Rows(5, 1005));
    EXPECT_EQ(exactly.previousName + exactly.nextName, "");
    Page few = List(u"", true, u"", u"", u"", u"", false, u"u09");
    EXPECT_EQ(few.options, Rows(905, 1005));
    EXPECT_EQ(few.previousName + few.nextName, "");
}

TEST_F(ListsPrincipals, GroupsComeFirstWithTheirSuffix) {
    const LONG rd = StoreOne(kGroupKind, u"R&D", kGroupsFolder);
    Page page = List(u"2," + MorLib400::SWCharStringConv::ToString(long(rd)).str() + u",30", false, u"", u"", u"", u"",
                     true);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.options, Row(2, "Administrators ({47386})") + Row(rd, "R&amp;D ({47386})") + Row(30, "editor"));
    EXPECT_EQ(page.previousName + page.nextName, "");

    // Forward after the last group: users only; backward before the first user: the groups.
    Page users = List(u"2,30,31", false, MorLib400::SWCharStringConv::ToString(long(rd)).str(), u"", u"", u"", true);
    EXPECT_EQ(users.options, Row(30, "editor") + Row(31, "reader"));
    EXPECT_EQ(users.previousName, "30");
    EXPECT_EQ(users.previousKind, "User");
    Page groups = List(u"2,30,31", false, u"", u"", u"30", u"", true);
    EXPECT_EQ(groups.options, Row(2, "Administrators ({47386})"));
    EXPECT_EQ(groups.nextName, "2");
    EXPECT_EQ(groups.nextKind, "UserGroup");
}

TEST_F(ListsPrincipals, IdListsWithoutANumberQueryNothingInIncludeMode) {
    struct Case {
        const char16_t* ids;
        bool exclude;
        bool queried;
    } cases[] = {{u"", false, false}, {u"abc", false, false}, {u"1 OR 1=1", false, false}, {u"abc", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.ids));
        repository::ResetRepositoryCallCounts();
        Page page = List(c.ids, c.exclude);
        EXPECT_TRUE(page.ok);
        EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::Query), c.queried ? 1u : 0u);
        if (!c.queried) {
            EXPECT_EQ(page.options, "");
        }
    }
    // Exclude mode without a number: no NOT IN, every user.
    EXPECT_NE(List(u"x", true).options.find(Row(12, "Administrator")), std::string::npos);
    // Pieces that are numbers count, the rest is dropped.
    EXPECT_EQ(List(u" 31 ,x, 30", false).options, Row(30, "editor") + Row(31, "reader"));
    EXPECT_EQ(List(u"30,31", true).options.find(Row(30, "editor")), std::string::npos);

    SWCharString groupIds(u"7"), userIds, message;
    repository::ResetRepositoryCallCounts();
    EXPECT_EQ(SplitPrincipalIDs(store, SWCharString(u"abc,"), groupIds, userIds, Sink(), message), S_OK);
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::Query), 0u);
    EXPECT_EQ(Utf8(groupIds.str()) + "/" + Utf8(userIds.str()), "7/");
}

TEST_F(ListsPrincipals, SplitGroupListAndFolderLink) {
    SWCharString groupIds, userIds, message;
    EXPECT_EQ(SplitPrincipalIDs(store, SWCharString(u"33,30,2,31"), groupIds, userIds, Sink(), message), S_OK);
    // In name order: Administrators, Calendar Editors; editor, reader.
    EXPECT_EQ(Utf8(groupIds.str()), "2,33");
    EXPECT_EQ(Utf8(userIds.str()), "30,31");

    // Every group, however many; the selected ones apart.
    repository::SetQueryBatchLimitForTesting(2);
    MorLib400::QOSet<LONG> selected;
    selected.Insert(2);
    selected.Insert(35);
    SWCharString available, chosen;
    HRESULT hr = E_FAIL;
    ASSERT_TRUE(BuildUserGroupOptions(store, selected, available, chosen, Sink(), hr, message));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Utf8(chosen.str()), Row(2, "Administrators") + Row(35, "Helpdesk"));
    EXPECT_EQ(Utf8(available.str()),
              Row(33, "Calendar Editors") + Row(1, "Everyone") + Row(34, "Report Schedulers"));

    // Folder 50 holds nothing: disabled, no link; once it holds an object, the link.
    EXPECT_EQ(Utf8(BuildFolderLinkHTML(session, SWCharString(u"Label"), SWCharString(u"s"), SWCharString(u"/x"), true).str()),
              "[13031|Label|d|]");
    EXPECT_EQ(Utf8(BuildFolderLinkHTML(session, SWCharString(u"Label"), SWCharString(u"s"), SWCharString(u"/x"), false).str()),
              "[13031|Label|s|href=\"/x\"]");
    StoreOne(kCalendarKind, u"Inside", 50);
    EXPECT_EQ(Utf8(BuildFolderLinkHTML(session, SWCharString(u"Label"), SWCharString(u"s"), SWCharString(u"/x?a&b"), true).str()),
              "[13031|Label|s|href=\"/x?a&amp;b\"]");
}

TEST_F(ListsPrincipals, AFailedQueryIsReportedAndLeavesTheOutputs) {
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_OUTOFMEMORY);
    SWCharString options(u"kept"), pn(u"p"), pk, nn(u"n"), nk, message;
    HRESULT hr = S_OK;
    EXPECT_FALSE(BuildUserOptions(store, SWCharString(), SWCharString(), SWCharString(), SWCharString(), SWCharString(),
                                  SWCharString(), true, options, pn, pk, nn, nk, Sink(), hr, message, false));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(Utf8(options.str()) + Utf8(pn.str()) + Utf8(nn.str()), "keptpn");
    EXPECT_EQ(request->Reports().size(), 1u);
}

// Users and groups whose names no query text can carry (a NUL, over 64 KiB) or that one must
// escape (a quote, a lone surrogate), each twice, among users named next to them: from each of
// them as the bound, forward and backward, in the users' list and in the mixed list, the page
// holds the rows after it or before it in the list's order (the pages of a thousand are
// ListsManyUsers').
TEST_F(ListsPrincipals, AnyNameBoundsAPage) {
    std::vector<NewObject> principals;
    for (const char* name : {"u0500", "u0501", "u0990", "u0995", "u0996", "u0997", "lead", "Team"})
        principals.push_back({kUserKind, U(name), kUsersFolder});
    const size_t fillers = principals.size();
    const std::vector<std::u16string> hard = {std::u16string(u"u0500\0rota", 10), std::u16string(1, u'\0') + u"lead",
                                              u"u0990 O'Brien's", u"u0995 \xD800 half",
                                              u"u0996" + std::u16string(70000, u'x')};
    for (const std::u16string& name : hard)
        for (int twice = 0; twice < 2; ++twice) {
            principals.push_back({kUserKind, name, kUsersFolder});
            principals.push_back({kGroupKind, name, kGroupsFolder});
        }
    const std::vector<LONG> stored = Store(principals);
    const std::vector<LONG> hardIds(stored.begin() + long(fillers), stored.end());
    const auto idsOf = [](const std::string& options) {
        std::vector<LONG> ids;
        for (size_t at = options.find("[11228|"); at != std::string::npos; at = options.find("[11228|", at + 1))
            ids.push_back(std::stol(options.substr(at + 7, options.find('|', at + 7) - at - 7)));
        return ids;
    };
    for (bool groups : {false, true}) {
        SCOPED_TRACE(groups ? "groups and users" : "users");
        repository::SetQueryBatchLimitForTesting(5000);
        const std::vector<LONG> all =
            IdsOf(Query(groups ? u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE (QO_KIND = 'User' OR QO_KIND = 'UserGroup') "
                                 u"ORDER BY QO_KIND DESC, QO_NAME, QO_ID"
                               : u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_KIND = 'User' ORDER BY QO_NAME, QO_ID"));
        repository::SetQueryBatchLimitForTesting(0);
        const auto slice = [&](long from, long to) {
            from = std::max(from, 0L);
            to = std::min(to, long(all.size()));
            return std::vector<LONG>(all.begin() + from, all.begin() + to);
        };
        std::vector<LONG> bounds;  // the hard names' positions in the list
        for (size_t at = 0; at < all.size(); ++at)
            if (std::find(hardIds.begin(), hardIds.end(), all[at]) != hardIds.end()) bounds.push_back(LONG(at));
        ASSERT_GE(bounds.size(), groups ? 20u : 10u);
        for (LONG at : bounds) {
            SCOPED_TRACE("at the " + std::to_string(at) + "th");
            const std::u16string bound = U(std::to_string(all[size_t(at)]));
            const Page after = List(u"", true, bound, u"", u"", u"", groups);
            ASSERT_TRUE(after.ok);
            EXPECT_EQ(idsOf(after.options), slice(at + 1, at + 1001));
            if (size_t(at) + 1 < all.size()) {
                EXPECT_EQ(after.previousName, std::to_string(all[size_t(at) + 1])) << "bounds the page before";
            }
            const Page before = List(u"", true, u"", u"", bound, u"", groups);
            EXPECT_EQ(idsOf(before.options), slice(at - 1000, at));
        }
    }
}

}  // namespace
