// Page sizes from the registry and the user's settings, the keyset paging conditions and sort
// orders as exact texts, and a real walk through 25 calendars with repeated names, forward and
// back, page by page against the reference order.
#include <gtest/gtest.h>

#include <optional>

#include "BasicPage.h"
#include "BasicPagePaging.h"
#include "BasicPageSettings.h"
#include "PluginAdminPage.h"
#include "lists_fixture.h"
#include "win32/registry.h"

using namespace liststest;
using MorLib400::SWCharString;

namespace {

// Clear deletes this whole tree under HKEY_LOCAL_MACHINE before and after each test.
constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Korvane\\Enterprise\\Admin Plugins\\KorvaneEnterprise.SkeldAdmin";

// The value is written as REG_SZ with a byte size that counts the terminating NUL: "40" is (2 + 1)
// * 2 = 6 bytes. A failed ASSERT returns only from this helper.
void SetRegistryValue(const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

using liststest::SettingsSession;

class ListsSettings : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Both steps are needed. The registry is read once per process (see
    // TheRegistryIsReadOncePerProcess), so deleting the key alone would leave earlier values
    // cached.
    static void Clear() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
        ResetAdminSettingsForTesting();
    }
};

// An empty optional means that registry value or user setting is not written at all; withSession
// false passes a null session.
struct SettingsCase {
    const char* what;
    std::optional<std::u16string> registryObjects, registryChars, userObjects, userChars;
    bool withSession;
    int objectsPerPage, maxIndexChars;
};

// The index-character limit from the registry is capped at 32, but a user's is not. A user value
// that parses as a 32-bit number wins, and surrounding blanks are allowed. Unparsable user text
// gives the defaults 100 and 6, not the registry values. An empty user setting or no session
// leaves the registry values.
TEST_F(ListsSettings, RegistryValuesAndUserOverrides) {
    const SettingsCase cases[] = {
        {"defaults", {}, {}, {}, {}, true, 100, 6},
        {"registry index characters cut to 32", {}, u"50", {}, {}, true, 100, 32},
        {"user index characters not cut", {}, {}, {}, u"50", true, 100, 50},
        {"registry values", u"40", u"10", {}, {}, true, 40, 10},
        {"user text that is no number", u"40", u"10", u"abc", u"abc", true, 100, 6},
        {"empty user setting keeps the registry", u"40", u"10", u"", u"", true, 40, 10},
        {"no session: the registry", u"40", u"10", u"7", u"7", false, 40, 10},
        {"user numbers win, blanks around allowed", u"40", u"10", u" 25 ", u"\t4", true, 25, 4},
        {"beyond 32 bits or with a tail: no number", u"40", u"10", u"4294967296", u"12abc", true, 100, 6},
        {"registry text that is no number", u"lots", u"x", {}, {}, true, 100, 6},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing per case drops the cached registry read, so each row sees only its own values.
        Clear();
        if (c.registryObjects) SetRegistryValue(u"ObjectsPerPage", *c.registryObjects);
        if (c.registryChars) SetRegistryValue(u"MaxPageIndexChars", *c.registryChars);
        SettingsSession session;
        session.objectsPerPage = c.userObjects;
        session.maxIndexChars = c.userChars;
        ISEnterpriseSession* given = c.withSession ? &session : nullptr;
        EXPECT_EQ(GetObjectsPerPage(given), c.objectsPerPage);
        EXPECT_EQ(GetMaxPageIndexChars(given), c.maxIndexChars);
    }
}

// The cached 40 survives the rewrite to 60. AdminPluginsRegistry builds the same key path from the
// plugin name and reads the registry directly, so it sees "60".
TEST_F(ListsSettings, TheRegistryIsReadOncePerProcess) {
    SetRegistryValue(u"ObjectsPerPage", u"40");
    EXPECT_EQ(GetObjectsPerPage(nullptr), 40);
    SetRegistryValue(u"ObjectsPerPage", u"60");
    EXPECT_EQ(GetObjectsPerPage(nullptr), 40);
    AdminPluginsRegistry key{SWCharString(u"KorvaneEnterprise.SkeldAdmin")};
    EXPECT_EQ(Utf8(key.GetKeyPath().str()), Utf8(kSettingsKey));
    EXPECT_EQ(Utf8(key.ReadValue(SWCharString(u"ObjectsPerPage"), 100).str()), "60");
}

// Pages are the total divided by 100, rounded up, with at least one: 0→1, 100→1, 101→2, 250→3. A
// page size of 0 or -5 gives a single page for 1000 objects.
TEST_F(ListsSettings, PageCounts) {
    SettingsSession session;
    const std::pair<long, int> counts[] = {{0, 1}, {100, 1}, {101, 2}, {250, 3}};
    for (auto [total, pages] : counts) EXPECT_EQ(GetPageCount(&session, total), pages) << total;
    for (const char16_t* size : {u"0", u"-5"}) {
        session.objectsPerPage = size;
        EXPECT_EQ(GetPageCount(&session, 1000), 1) << Utf8(size);
    }
}

// ---- conditions and order as texts ----

std::string Text(const SWCharString& s) { return Utf8(s.str()); }

// With both flags true, the last key compares with >= and earlier keys with >, each nested under
// equality of the keys before. With both false, every comparison is <. Values are quoted as text.
TEST(ListsPagingTexts, SeekConditionsAndOrders) {
    const SWCharString k1(u"K1"), k2(u"K2"), k3(u"K3"), a(u"a"), b(u"b"), c(u"c");
    EXPECT_EQ(Text(CBasicPage::BuildPagingCondition1(k1, a, true, true)), " AND (K1 >= 'a')");
    EXPECT_EQ(Text(CBasicPage::BuildPagingCondition2(k1, a, k2, b, true, true)),
              " AND (K1 > 'a' OR (K1 = 'a' AND (K2 >= 'b')))");
    EXPECT_EQ(Text(CBasicPage::BuildPagingCondition3(k1, a, k2, b, k3, c, true, true)),
              " AND (K1 > 'a' OR (K1 = 'a' AND (K2 > 'b' OR (K2 = 'b' AND K3 >= 'c'))))");
    EXPECT_EQ(Text(CBasicPage::BuildPagingCondition3(k1, a, k2, b, k3, c, false, false)),
              " AND (K1 < 'a' OR (K1 = 'a' AND (K2 < 'b' OR (K2 = 'b' AND K3 < 'c'))))");

    const SWCharString name(u"QO_NAME"), id(u"QO_ID"), kind(u"QO_KIND");
    // Any case of "desc" becomes DESC after every key. A key equal to its neighbour is dropped, as
    // the exact texts show: name, name, id yields QO_NAME, QO_ID.
    EXPECT_EQ(Text(CBasicPage::BuildOrderBy3(name, name, id, SWCharString(u"desc"))), " ORDER BY QO_NAME DESC, QO_ID DESC");
    EXPECT_EQ(Text(CBasicPage::BuildOrderBy3(kind, name, id, SWCharString())), " ORDER BY QO_KIND, QO_NAME, QO_ID");
    EXPECT_EQ(Text(CBasicPage::BuildOrderBy3(name, SWCharString(u"qo_name"), name, SWCharString(u"DESC"))),
              " ORDER BY qo_name DESC, QO_NAME DESC");
    EXPECT_EQ(Text(BuildOrderBy2(name, id, SWCharString(u"Desc"))), " ORDER BY QO_NAME DESC, QO_ID DESC");
    // The second key differs from the first only in case and is dropped, leaving QO_NAME alone.
    EXPECT_EQ(Text(BuildOrderBy2(name, SWCharString(u"Qo_Name"), SWCharString())), " ORDER BY QO_NAME");
}

// The fields are the start-row keys, the bound-row keys (null means absent), and the expected
// condition text, order text and return value.
struct BoundCase {
    const char* what;
    bool descending;
    const char16_t* direction;
    const char16_t *start1, *start2, *start3;
    const char16_t *bound1, *bound2, *bound3;
    const char* condition;
    const char* order;
    int step;
};

// A complete start row wins and gives >= from that row. Otherwise "prev" reverses the comparison
// and order, and the call returns -1. The direction is case-sensitive: "Prev" pages forward.
// Quotes are doubled in every key. An incomplete start falls back to the bounds. With nothing
// complete, the condition is empty.
TEST(ListsPagingTexts, BoundAndPrevNextFamilies) {
    const SWCharString name(u"QO_NAME"), id(u"QO_ID");
    const BoundCase cases[] = {
        {"start row, ascending", false, u"", u"Abc", u"Abc", u"42", nullptr, nullptr, nullptr,
         " AND (QO_NAME > 'Abc' OR (QO_NAME = 'Abc' AND (QO_ID >= '42')))", "", 1},
        {"start row wins over bounds and direction", false, u"prev", u"Abc", u"Abc", u"42", u"X", u"X", u"9",
         " AND (QO_NAME > 'Abc' OR (QO_NAME = 'Abc' AND (QO_ID >= '42')))", "", 1},
        {"bounds only, prev", false, u"prev", nullptr, nullptr, nullptr, u"Abc", u"Abc", u"42",
         " AND (QO_NAME < 'Abc' OR (QO_NAME = 'Abc' AND (QO_ID < '42')))", "DESC", -1},
        {"bounds only, prev, descending", true, u"prev", nullptr, nullptr, nullptr, u"Abc", u"Abc", u"42",
         " AND (QO_NAME > 'Abc' OR (QO_NAME = 'Abc' AND (QO_ID > '42')))", "", -1},
        {"Prev is not prev", false, u"Prev", nullptr, nullptr, nullptr, u"Abc", u"Abc", u"42",
         " AND (QO_NAME > 'Abc' OR (QO_NAME = 'Abc' AND (QO_ID > '42')))", "", 1},
        {"quotes doubled, every key", false, u"next", nullptr, nullptr, nullptr, u"O'Brien", u"O'Brien", u"4'2",
         " AND (QO_NAME > 'O''Brien' OR (QO_NAME = 'O''Brien' AND (QO_ID > '4''2')))", "", 1},
        {"start incomplete, bounds complete", true, u"next", u"Abc", u"Abc", nullptr, u"B", u"B", u"7",
         " AND (QO_NAME < 'B' OR (QO_NAME = 'B' AND (QO_ID < '7')))", "DESC", 1},
        {"nothing complete", true, u"prev", u"Abc", nullptr, nullptr, u"B", u"", u"7", "", "DESC", 1},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        CComBSTR s1(c.start1), s2(c.start2), s3(c.start3), b1(c.bound1), b2(c.bound2), b3(c.bound3);
        // Both outputs start non-empty to show the builder overwrites them even when it yields
        // nothing, as in the last case.
        SWCharString condition(u"stale"), order(u"stale");
        EXPECT_EQ(CBasicPage::BuildBoundCondition3(condition, order, c.descending, SWCharString(c.direction), name, s1,
                                                   b1, name, s2, b2, id, s3, b3),
                  c.step);
        EXPECT_EQ(Text(condition), c.condition);
        EXPECT_EQ(Text(order), c.order);

        // The previous/next family knows only the bounds.
        const bool boundsComplete = c.bound1 && *c.bound1 && c.bound2 && *c.bound2 && c.bound3 && *c.bound3;
        // The prev/next family takes no start row, so it runs only on rows without one and with
        // complete bounds. It must give the same texts and return true exactly where the step is
        // -1.
        if (c.start1 || !boundsComplete) continue;
        SWCharString pnCondition, pnOrder;
        EXPECT_EQ(CBasicPage::BuildPrevNextCondition3(pnCondition, pnOrder, c.descending, SWCharString(c.direction),
                                                      name, b1, name, b2, id, b3),
                  c.step == -1);
        EXPECT_EQ(Text(pnCondition), c.condition);
        EXPECT_EQ(Text(pnOrder), c.order);
    }
    // Three equal keys come down to the last one.
    SWCharString condition, order;
    CComBSTR v(u"x");
    // Keys QO_NAME, qo_name and Qo_Name differ only in case, and the condition keeps just the
    // last.
    CBasicPage::BuildBoundCondition3(condition, order, false, SWCharString(), name, v, nullptr, SWCharString(u"qo_name"),
                                     v, nullptr, SWCharString(u"Qo_Name"), v, nullptr);
    EXPECT_EQ(Text(condition), " AND (Qo_Name >= 'x')");
    // With a null bound the call returns false and empties the condition, which still held text
    // from the line before.
    EXPECT_FALSE(CBasicPage::BuildPrevNextCondition1(condition, order, false, SWCharString(u"prev"), name, nullptr));
    EXPECT_EQ(Text(condition), "");
}

// ---- a real walk ----

using ListsPagingWalk = ListsRepositoryTest;

TEST_F(ListsPagingWalk, TwentyFiveCalendarsForwardAndBack) {
    const char16_t* names[] = {u"Alpha", u"Beta", u"beta", u"O'Brien", u"Gamma"};
    std::vector<NewObject> calendars;
    // (i * 3) % 5 cycles through all five names, so each appears five times. The names include a
    // case-only pair and a quote, so paging must break ties on QO_ID.
    for (int i = 0; i < 25; ++i) calendars.push_back({kCalendarKind, names[(i * 3) % 5], 22});
    Store(calendars);

    const std::u16string select = u"SELECT TOP 10 QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = "
                                  u"'KorvaneEnterprise.Calendar'";
    const SWCharString name(u"QO_NAME"), id(u"QO_ID");
    // The reference is one query ordered by name then ID. There may be more than 25 calendars, so
    // only a lower bound is asserted.
    const std::vector<LONG> reference = IdsOf(Query(
        u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Calendar'" +
        CBasicPage::BuildOrderBy3(name, name, id, SWCharString()).str()));
    ASSERT_GE(reference.size(), 25u);

    // One page from the bound row (none: the first page), in the user's order.
    auto page = [&](const SWCharString& direction, ISInfoObject* boundRow) {
        CComBSTR boundName, boundId;
        if (boundRow) {
            LONG rowId = 0;
            boundRow->get_Title(&boundName);
            boundRow->get_ID(&rowId);
            // The ID goes into the condition as quoted text, e.g. QO_ID > '42', and the title
            // fills both name slots.
            boundId = CComBSTR(MorLib400::SWCharStringConv::ToString(long(rowId)).str());
        }
        SWCharString condition, order;
        const bool reversed = CBasicPage::BuildPrevNextCondition3(condition, order, false, direction, name, boundName,
                                                                  name, boundName, id, boundId);
        CComPtr<ISInfoObjects> rows =
            Query(select + condition.str() + CBasicPage::BuildOrderBy3(name, name, id, order).str());
        std::vector<LONG> ids = IdsOf(rows);
        // A "prev" page is queried in descending order, so the ten rows nearest the bound come
        // first. Reversing them restores the user's ascending order.
        if (reversed) std::reverse(ids.begin(), ids.end());
        std::vector<CComPtr<ISInfoObject>> objects;
        for (LONG shown : ids) {
            CComPtr<ISInfoObjects> one = Query(u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = " +
                                               MorLib400::SWCharStringConv::ToString(long(shown)).str());
            CComPtr<ISInfoObject> object;
            one->GetFirst(&object);
            objects.push_back(object);
        }
        return std::make_pair(ids, objects);
    };

    std::vector<LONG> forward;
    auto [ids, objects] = page(SWCharString(), nullptr);
    // Each forward page must be the next ten reference rows, or fewer at the end. The walk stops
    // on the first empty page; for exactly 25 rows that is 10, 10, 5, then empty.
    while (!ids.empty()) {
        EXPECT_EQ(ids, std::vector<LONG>(reference.begin() + forward.size(),
                                         reference.begin() + std::min(reference.size(), forward.size() + 10)));
        forward.insert(forward.end(), ids.begin(), ids.end());
        // The next page starts strictly after the last row shown.
        std::tie(ids, objects) = page(SWCharString(u"next"), objects.back());
    }
    EXPECT_EQ(forward, reference);

    // Back from after the last row: each page the ten before the previous one's first row.
    std::vector<LONG> backward;
    CComPtr<ISInfoObject> bound;
    std::tie(ids, objects) = page(SWCharString(u"next"), nullptr);  // first page, for a row object
    // Paging back starts from the last reference row. A "prev" page holds only rows before its
    // bound, so that row is added by hand.
    CComPtr<ISInfoObjects> last = Query(u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = " +
                                        MorLib400::SWCharStringConv::ToString(long(reference.back())).str());
    last->GetFirst(&bound);
    backward.push_back(reference.back());
    for (;;) {
        std::tie(ids, objects) = page(SWCharString(u"prev"), bound);
        if (ids.empty()) break;
        // end is the reference index of the earliest row collected so far. For 25 rows: end 24
        // expects rows 14–23, then 4–13, then 0–3, then an empty page.
        const size_t end = reference.size() - backward.size();
        EXPECT_EQ(ids, std::vector<LONG>(reference.begin() + (end > 10 ? end - 10 : 0), reference.begin() + end));
        backward.insert(backward.begin(), ids.begin(), ids.end());
        // The next page goes back from this page's first row.
        bound = objects.front();
    }
    EXPECT_EQ(backward, reference);
}

}  // namespace

namespace {

// The flag is true only for a stored boolean true. A false value, the number -1 or a missing
// property all give false with S_OK. The flag starts opposite to the expected value, to prove it
// is written.
TEST_F(ListsPagingWalk, SystemPropertyFlags) {
    CComPtr<repository::RepositoryInfoObject> root;
    ASSERT_EQ(host->Repository().OpenObject(4, root), S_OK);
    root->put_Property(CComBSTR(u"QO_LISTS_ON"), CComVariant(true));
    root->put_Property(CComBSTR(u"QO_LISTS_OFF"), CComVariant(false));
    root->put_Property(CComBSTR(u"QO_LISTS_NUMBER"), CComVariant(LONG(-1)));
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(root.p)), S_OK);
    struct Case {
        const char16_t* name;
        bool flag;
    } cases[] = {{u"QO_LISTS_ON", true}, {u"QO_LISTS_OFF", false}, {u"QO_LISTS_NUMBER", false}, {u"QO_NO_SUCH", false}};
    for (const Case& c : cases) {
        bool flag = !c.flag;
        EXPECT_EQ(GetSystemPropertyFlag(session, CComVariant(c.name), flag), S_OK);
        EXPECT_EQ(flag, c.flag) << Utf8(c.name);
    }
    // When reading the system properties fails, the error is returned and the flag is set to
    // false.
    repository::FailRepositoryOperation(repository::RepositoryOp::SessionGetSystemProperties, E_ACCESSDENIED);
    bool flag = true;
    EXPECT_EQ(GetSystemPropertyFlag(session, CComVariant(u"QO_LISTS_ON"), flag), E_ACCESSDENIED);
    EXPECT_FALSE(flag);
}

}  // namespace
