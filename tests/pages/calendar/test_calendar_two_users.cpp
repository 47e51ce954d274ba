// Two users edit one stored calendar through its month page, each request on the calendar as the
// store holds it then (as the console opens it): a form drawn before the other user's save is
// refused and changes nothing; reloaded, it saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ISCalendar.h"
#include "pages/paths_fixture.h"

using namespace repository;

namespace {

constexpr LONG kCalendarId = 1234;
constexpr LONG kEditor = 30;

class TwoUsers : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ClearRepositoryFailures();
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        CComPtr<RepositoryInfoObject> made;
        ASSERT_EQ(host->Repository().NewObjectAt(kCalendarId, pathstest::kCalendarKind, u"Shared", made), S_OK);
        ASSERT_EQ(made->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(22))), S_OK);
        ASSERT_EQ(made->put_Property(CComBSTR(WP_QO_OWNERID_W), CComVariant(kEditor)), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
    }
    void TearDown() override {
        ClearRepositoryFailures();
        PageFixture::TearDown();
    }

    // The calendar as the user's session reads it now; its collection is kept until the next read.
    CComPtr<ISInfoObject> CalendarAs(const char16_t* user) {
        return pathstest::SystemObjectAs(*host, user, kCalendarId, found);
    }
    // One console request of the user on the calendar's page.
    std::u16string Act(const char16_t* user, const std::u16string& query, const std::string& form = {}) {
        ResetRequest();
        request->SetQuery(MorLib400::Utf16ToUtf8(query));
        request->SetForm(form);
        CComPtr<ISInfoObject> calendar = CalendarAs(user);
        EXPECT_TRUE(calendar);
        if (calendar) {
            EXPECT_EQ(calendar->DoHTMLAction(Request(), -10005, nullptr), S_OK);
        }
        return request->WrittenText();
    }
    // The query of the month page's form (the echoed page holds its URL as it is).
    static std::u16string FormQuery(const std::u16string& page) {
        const size_t at = page.find(u"?action=-10005&cmd=update_dates&");
        if (at == std::u16string::npos) return u"";
        return page.substr(at + 1, page.find(u'|', at) - at - 1);
    }
    std::u16string RunDays() {
        CComQIPtr<ISCalendar> calendar(CalendarAs(u"Administrator"));
        std::u16string days;
        for (LONG day = 1; calendar && day <= 31; ++day) {
            VARIANT_BOOL run = VARIANT_FALSE;
            EXPECT_EQ(calendar->RunDay(day, 3, 2010, &run), S_OK);
            if (run) days += (days.empty() ? u"" : u",") + pathstest::Decimal(day);
        }
        return days;
    }
    // March 2010 posted with these days as run days.
    static std::string Month(std::initializer_list<int> chosen) {
        std::string form = "finalRunDays=";
        for (int day = 1; day <= 31; ++day)
            form += std::string(day > 1 ? "," : "") +
                    (std::find(chosen.begin(), chosen.end(), day) != chosen.end() ? "1" : "0");
        return form + "&removedRecurrences=";
    }

    pathstest::CalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoObjects> found;
};

TEST_F(TwoUsers, AMonthOpenedBeforeAnotherUsersSaveIsRefusedUntilReloaded) {
    const std::u16string march = u"cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2010_3_1&dates_orgdate=2010_1_1";
    const std::u16string openedByB = FormQuery(Act(u"editor", march));
    const std::u16string openedByA = FormQuery(Act(u"Administrator", march));
    ASSERT_NE(openedByA.find(u"&fp="), std::u16string::npos) << MorLib400::Utf16ToUtf8(openedByA);
    EXPECT_EQ(openedByA, openedByB);

    // A saves the 3rd; the month comes back with another fingerprint.
    const std::u16string afterA = Act(u"Administrator", openedByA, Month({3}));
    EXPECT_NE(FormQuery(afterA), openedByA) << MorLib400::Utf16ToUtf8(afterA);
    EXPECT_EQ(RunDays(), u"3");

    // B's month was drawn before: the 5th is refused and A's day stays.
    const std::u16string refused = Act(u"editor", openedByB, Month({5}));
    ASSERT_EQ(refused.substr(0, 7), u"[11968|") << MorLib400::Utf16ToUtf8(refused);
    EXPECT_EQ(RunDays(), u"3");

    // B follows the page's link, sees A's day and saves both.
    const size_t link = refused.find(u"?action=-10005&amp;cmd=dates&amp;");
    ASSERT_NE(link, std::u16string::npos);
    std::u16string reload = refused.substr(link + 1, refused.find(u'|', link) - link - 1);
    for (size_t at = reload.find(u"&amp;"); at != std::u16string::npos; at = reload.find(u"&amp;", at + 1))
        reload.erase(at + 1, 4);
    const std::u16string reloaded = Act(u"editor", reload);
    EXPECT_NE(reloaded.find(u"[11954|3|1|"), std::u16string::npos) << MorLib400::Utf16ToUtf8(reloaded);
    Act(u"editor", FormQuery(reloaded), Month({3, 5}));
    EXPECT_EQ(RunDays(), u"3,5");
}

// The month form stands for the month it drew: a change in another month leaves it current, a
// change that another month's rule makes in its own month does not.
TEST_F(TwoUsers, AMonthFormIsStaleOnlyWhenItsMonthChanged) {
    const std::u16string march = u"cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2010_3_1&dates_orgdate=2010_1_1";
    const std::u16string april = u"cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2010_4_1&dates_orgdate=2010_1_1";
    std::string aprilDays = "finalRunDays=";
    for (int day = 1; day <= 30; ++day) aprilDays += std::string(day > 1 ? "," : "") + (day == 8 ? "1" : "0");
    aprilDays += "&removedRecurrences=";

    const std::u16string drawnByA = FormQuery(Act(u"Administrator", march));
    // B adds the 8th of April: A's March is as A drew it, and A's save goes through beside it.
    Act(u"editor", FormQuery(Act(u"editor", april)), aprilDays);
    const std::u16string saved = Act(u"Administrator", drawnByA, Month({3}));
    EXPECT_NE(saved.substr(0, 7), u"[11968|") << MorLib400::Utf16ToUtf8(saved.substr(0, 200));
    EXPECT_EQ(RunDays(), u"3");
    CComQIPtr<ISCalendar> calendar(CalendarAs(u"Administrator"));
    VARIANT_BOOL run = VARIANT_FALSE;
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->RunDay(8, 4, 2010, &run), S_OK);
    EXPECT_TRUE(run);

    // A month drawn from nothing stored in it stays current while nothing is stored in it.
    const std::u16string may = u"cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2010_5_1&dates_orgdate=2010_1_1";
    const std::u16string drawnEmpty = FormQuery(Act(u"Administrator", may));
    EXPECT_EQ(FormQuery(Act(u"editor", may)), drawnEmpty);
    // B removes the 3rd of March through March's form: May is still as drawn.
    Act(u"editor", FormQuery(Act(u"editor", march)), Month({}));
    EXPECT_EQ(RunDays(), u"");
    EXPECT_EQ(FormQuery(Act(u"editor", may)), drawnEmpty);
}

// Each of the calendar's four forms: B's save is kept. A's properties or month form drawn before
// it changes nothing; the grids draw nothing stored (each draw is its own), so A's grid adds its
// rules beside B's.
TEST_F(TwoUsers, EachFormDrawnBeforeAnotherUsersSaveChangesNothing) {
    auto grid = [](int cells, int chosen) {
        std::string form = "finalRunDays=";
        for (int k = 1; k <= cells; ++k) form += std::string(k > 1 ? "," : "") + (k == chosen ? "1" : "0");
        return form + "&usingStartDate=0&usingEndDate=0";
    };
    struct Form {
        const char* what;
        std::u16string page;  // the page that draws the form
        std::u16string formWord;  // the form's command in the page
        std::string bChange, aChange;
        std::string afterA = "";  // what A's save leaves (the grids'); empty: A is refused
    };
    const Form forms[] = {
        {"properties", u"cmd=prop&id=1234", u"cmd=update_prop&", "calendarName=By B&calendarDesc=",
         "calendarName=By A&calendarDesc=x"},
        {"month", u"cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2010_3_1&dates_orgdate=2010_1_1",
         u"cmd=update_dates&", Month({7}), Month({9})},
        {"weekday grid", u"cmd=dates&id=1234&dates_caltype=gen_mn_wkdy&dates_date=2010_3_1",
         u"cmd=update_dates&", grid(35, 2), grid(35, 3), "By B||1,2,7"},
        {"day grid", u"cmd=dates&id=1234&dates_caltype=gen_mn_dt&dates_date=2010_3_1", u"cmd=update_dates&",
         grid(31, 4), grid(31, 5), "By B||1,2,4,5,7"},
    };
    auto query = [](const std::u16string& page, const std::u16string& word) {
        const size_t at = page.find(u"?action=-10005&" + word);
        if (at == std::u16string::npos) return std::u16string();
        return page.substr(at + 1, page.find_first_of(u"|\"", at) - at - 1);
    };
    auto stored = [&] {
        CComPtr<ISInfoObject> calendar = CalendarAs(u"Administrator");
        CComBSTR title, description;
        if (calendar) {
            calendar->get_Title(&title);
            calendar->get_Description(&description);
        }
        return MorLib400::Utf16ToUtf8(title.m_str ? title.m_str : u"") + "|" +
               MorLib400::Utf16ToUtf8(description.m_str ? description.m_str : u"") + "|" +
               MorLib400::Utf16ToUtf8(RunDays());
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const std::u16string drawnByA = query(Act(u"Administrator", form.page), form.formWord);
        const std::u16string drawnByB = query(Act(u"editor", form.page), form.formWord);
        ASSERT_NE(drawnByA.find(u"&fp="), std::u16string::npos) << MorLib400::Utf16ToUtf8(drawnByA);
        // A form of stored state draws the same for both; a grid, which adds, a draw of its own each time.
        if (form.afterA.empty()) {
            ASSERT_EQ(drawnByA, drawnByB);
        } else {
            ASSERT_NE(drawnByA, drawnByB);
        }
        const std::string before = stored();
        const std::u16string savedByB = Act(u"editor", drawnByB, form.bChange);
        EXPECT_NE(savedByB.substr(0, 7), u"[11968|");
        const std::string afterB = stored();
        ASSERT_NE(afterB, before) << MorLib400::Utf16ToUtf8(savedByB.substr(0, 300));
        const std::u16string answer = Act(u"Administrator", drawnByA, form.aChange);
        if (!form.afterA.empty()) {
            EXPECT_NE(answer.substr(0, 7), u"[11968|");
            EXPECT_EQ(stored(), form.afterA);
            continue;
        }
        EXPECT_EQ(answer.substr(0, 7), u"[11968|") << MorLib400::Utf16ToUtf8(answer.substr(0, 300));
        EXPECT_EQ(stored(), afterB);
    }
}

}  // namespace
