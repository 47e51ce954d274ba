// The calendar's editable date views and the run-day submission, on the recording request with
// echo templates ("[id|v1|...]", strings "{id|...}") over a real Calendar whose InfoObject is a
// fake: its rights, its session's locale and its InfoStore are small doubles, and the store
// records, commit by commit, the rules it was handed (before any simplification).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CalendarAdminPage.h"
#include "CalendarOpenRuleNotice.h"
#include "CalendarPrinter.h"
#include "ComCalendar.h"
#include "ccalendarday.h"
#include "pages/basicpage_fixture.h"
#include "pages/echo_values.h"
#include "fake_infoobject.h"
#include "morlib/sdate.h"
#include "platform/repository/recording_store.h"
#include "repository/repositoryerrors.h"
#include "test_text.h"

using MorLib400::SDate;
using MorLib400::SWCharString;

namespace {

using testtext::EndsWith;

using Rule = std::array<LONG, 9>;  // start d, m, y, end d, m, y, day of week, week, group
using Rules = std::vector<Rule>;

std::vector<Rule> ReadRules(ISCalendar* calendar) {
    std::vector<Rule> rules;
    CComPtr<ISBusinessCalendarDays> days;
    if (FAILED(calendar->get_Days(&days)) || !days) return rules;
    days->Reset();
    for (;;) {
        CComPtr<ISBusinessCalendarDay> day;
        LONG fetched = 0;
        if (days->Next(1, &day, &fetched) != S_OK || !day) break;
        Rule r{};
        InfoStoreWeekDay weekday{};
        day->get_StartDay(&r[0]);
        day->get_StartMonth(&r[1]);
        day->get_StartYear(&r[2]);
        day->get_EndDay(&r[3]);
        day->get_EndMonth(&r[4]);
        day->get_EndYear(&r[5]);
        day->get_DayOfWeek(&weekday);
        r[6] = LONG(weekday);
        day->get_WeekNumber(&r[7]);
        day->get_GroupID(&r[8]);
        rules.push_back(r);
    }
    return rules;
}

// The user's rights on the calendar.
class RightsDouble final : public ISSecurityInfo {
public:
    std::set<LONG> granted;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_ISSecurityInfo) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CheckRight(LONG right, VARIANT_BOOL* answer) override {
        *answer = granted.count(right) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// The session: only its locale is asked for.
class SessionDouble final : public ISEnterpriseSession {
public:
    LCID locale = 0x0409;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_ISEnterpriseSession) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_UserInfo(ISUserInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Locale(LCID* out) override {
        *out = locale;
        return S_OK;
    }
    STDMETHODIMP get_Service(BSTR, BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_SecurityManager(ISSecurityManager**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TimeZone(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SystemProperties(IPropBag**) override { return E_NOTIMPL; }
    STDMETHODIMP GetServerServices(BSTR, LONG, IServerServices**) override { return E_NOTIMPL; }
};

// Records the calendar's rules at each commit, in collection order.
class CommittedRulesStore final : public repotest::RecordingStore {
public:
    ISCalendar* calendar = nullptr;
    SessionDouble session;
    HRESULT commitResult = S_OK;
    std::vector<Rules> commits;

    STDMETHODIMP Commit(ISInfoObjects*) override {
        if (FAILED(commitResult)) return commitResult;
        commits.push_back(ReadRules(calendar));
        return S_OK;
    }
    STDMETHODIMP get_EnterpriseSession(ISEnterpriseSession** out) override {
        *out = &session;
        return S_OK;
    }
};

// The calendar's parent collection: the way to the store.
class ParentCollection final : public ISInfoObjects {
public:
    CommittedRulesStore* store = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_ISInfoObjects) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Next(ULONG, ISInfoObject**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP get_Count(LONG* count) override {
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP get_Item(VARIANT, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP Add(VARIANT, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP AddCopy(ISInfoObject*, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP Delete(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_InfoStore(ISInfoStore** out) override {
        *out = store;
        return S_OK;
    }
    STDMETHODIMP get_ResultCount(LONG* count) override { return get_Count(count); }
    STDMETHODIMP Merge(ISInfoObjects*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFirst(ISInfoObject**) override { return E_NOTIMPL; }
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

size_t Count(const std::u16string& text, const std::u16string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The day cells of echoed month rows in page order: (day, run flag).
std::vector<std::pair<int, int>> CellDays(const std::u16string& rows) {
    std::vector<std::pair<int, int>> cells;
    const std::u16string tag = u"[11954|";
    for (size_t at = rows.find(tag); at != std::u16string::npos; at = rows.find(tag, at + 1)) {
        const size_t bar = rows.find(u'|', at + tag.size());
        const int day = std::stoi(Narrow(rows.substr(at + tag.size(), bar - at - tag.size())));
        cells.emplace_back(day, rows[bar + 1] - u'0');
    }
    return cells;
}

// "finalRunDays=" with `count` values, "1" at the chosen positions (from 1) and "0" elsewhere.
std::string RunDays(int count, std::initializer_list<int> chosen) {
    std::string text = "finalRunDays=";
    for (int k = 1; k <= count; ++k) {
        if (k > 1) text += ",";
        text += std::find(chosen.begin(), chosen.end(), k) != chosen.end() ? "1" : "0";
    }
    return text;
}

constexpr char16_t kBase[] = u"/web/x/adm/cal?action=-10005";

class EditCalendar : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        SDate::SetTodayForTesting(SDate(2008, 3, 15));
        parent.store = &store;
        rights.granted = {6};
        NewCalendar();
    }
    // An empty calendar 1234 in place of the one before; nothing committed yet.
    void NewCalendar() {
        store.calendar = nullptr;
        store.commits.clear();
        calendar.Release();
        fake.Release();
        fake = FakeInfoObject::Create();
        fake->id = 1234;
        fake->securityInfo = &rights;
        fake->parentInfoObjects = &parent;
        // Like a repository that answers no version property: nothing here gives one.
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        calendar = made;
        ASSERT_EQ(made->Initialize(fake, VARIANT_FALSE), S_OK);
        store.calendar = calendar;
    }
    void TearDown() override {
        store.calendar = nullptr;
        calendar.Release();
        fake.Release();
        SDate::SetTodayForTesting(std::nullopt);
        PageFixture::TearDown();
    }

    HRESULT Run(const std::string& query, const std::string& form = {}) {
        ResetRequest();
        request->SetSession(session);
        request->SetQuery(query);
        request->SetForm(form);
        return calendar->DoHTMLAction(Request(), -10005, nullptr);
    }
    // A submission of the calendar's form at the address a form is posted to without what it
    // drew (taken as it comes): the URL carries the calendar's id.
    HRESULT Submit(const std::string& query, const std::string& form) {
        return Run("cmd=update_dates&id=1234&sysobj&" + query, form);
    }
    // The URL without the fingerprint of what its form drew, which must be there.
    static std::u16string Drawn(std::u16string url) {
        const size_t at = url.find(u"&fp=");
        EXPECT_NE(at, std::u16string::npos) << Narrow(url);
        if (at == std::u16string::npos) return url;
        const size_t end = url.find_first_not_of(u"0123456789abcdef", at + 4);
        EXPECT_EQ(end == std::u16string::npos ? url.size() : end, at + 20) << Narrow(url);
        return url.erase(at, 20);
    }
    // The fingerprint of the month form drawn now.
    std::string MonthFingerprint() {
        EXPECT_EQ(Run("cmd=dates&id=1234&dates_caltype=mod_mn&dates_date=2008_4_1"), S_OK);
        const std::u16string url = EchoValues(Text())[8];
        const size_t at = url.find(u"&fp=");
        return at == std::u16string::npos ? std::string() : Narrow(url.substr(at, 20));
    }
    void AddRule(const Rule& r) {
        CComPtr<ISBusinessCalendarDays> days;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        CComPtr<ISBusinessCalendarDay> added;
        ASSERT_EQ(days->Add(r[0], r[1], r[2], r[3], r[4], r[5], InfoStoreWeekDay(r[6]), r[7], r[8], &added), S_OK);
    }
    std::u16string Text() const { return request->WrittenText(); }
    // Nothing was committed, and the answer is a page or a failure, never a blank success.
    void ExpectRefused(HRESULT hr, const std::string& what) {
        EXPECT_TRUE(store.commits.empty()) << what;
        EXPECT_TRUE(FAILED(hr) || !Text().empty()) << what;
    }

    // One console session for every request of a test, as one user's browser has.
    std::shared_ptr<console::ConsoleSession> session = console::ConsoleSession::Create();
    RightsDouble rights;
    CommittedRulesStore store;
    ParentCollection parent;
    CComPtr<FakeInfoObject> fake;
    CComPtr<ISCalendar> calendar;
};

// ---- the views ------------------------------------------------------------------------------

TEST_F(EditCalendar, MonthViewOfJanuary2009) {
    AddRule({10, 1, 2009, 20, 1, 2009, 0, 0, 0});  // group 1, several days
    AddRule({25, 1, 2009, 25, 1, 2009, 0, 0, 0});  // group 2, one day
    ASSERT_EQ(Run("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=2009_1_15&dates_orgdate=2008_4_1"), S_OK);
    const auto page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u) << Narrow(Text());
    EXPECT_EQ(page[0], u"11952");
    EXPECT_EQ(page[1], u"/adm/");
    EXPECT_TRUE(EndsWith(page[2], u"&cmd=dates&id=1234&sysobj&dates_orgdate=2008_4_1&dates_submit_date=2009_1_15"));
    EXPECT_EQ(page[3].substr(0, 7), u"[11946|");
    EXPECT_NE(page[4].find(u"January"), std::u16string::npos);
    EXPECT_EQ(page[5], u"2008_12_1");
    EXPECT_EQ(page[6], u"2009_2_1");
    EXPECT_EQ(Drawn(page[8]), std::u16string(kBase) +
                                  u"&cmd=update_dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=2009_1_15"
                                  u"&dates_orgdate=2008_4_1");
    EXPECT_EQ(page[9], u"31");
    EXPECT_EQ(page[10], u"4");  // 1 January 2009 is a Thursday
    EXPECT_TRUE(EndsWith(Drawn(page[11]), u"&cmd=update_dates&id=1234&sysobj&dates_orgdate=2008_4_1"
                                          u"&dates_submit_date=2009_1_15"));
    EXPECT_EQ(page[12], u"");  // no rule without years: no notice
    EXPECT_EQ(page[13], u"true");  // the user may save it

    // Five week rows; each day annotated with the multi-day groups covering it, and only those.
    const std::u16string& weeks = page[7];
    EXPECT_EQ(Count(weeks, u"[11953|"), 5u);
    EXPECT_EQ(weeks.substr(0, 10), u"[11953|1|[");
    EXPECT_NE(weeks.find(u"[11953|5|"), std::u16string::npos);
    EXPECT_NE(weeks.find(u"[11954|9|0|list|||]"), std::u16string::npos);
    EXPECT_NE(weeks.find(u"[11954|12|1|list|1|{"), std::u16string::npos);
    EXPECT_NE(weeks.find(u"[11954|25|1|list|||]"), std::u16string::npos);
    EXPECT_EQ(Count(weeks, u"[11954|"), 31u);
}

// Fix: the month took its days as unbroken, so October 1582 had 31 cells, weekdays counted on
// from the 1st across the ten days the date type leaves out, and the month posted back was
// refused. It has the 21 days 1-4 and 15-31, Thursday the 4th followed by Friday the 15th.
TEST_F(EditCalendar, October1582HasItsTwentyOneDaysAndSavesAsPosted) {
    AddRule({1, 10, 1582, 20, 10, 1582, 0, 0, 0});          // group 1: 1-4 and 15-20
    AddRule({1, 10, 1582, 31, 10, 1582, 6, 0, 0});          // group 2: the Fridays 15, 22, 29
    ASSERT_EQ(Run("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=1582_10_4&dates_orgdate=2008_1_1"), S_OK);
    const auto page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u) << Narrow(Text());
    EXPECT_EQ(page[5], u"1582_9_1");
    EXPECT_EQ(page[6], u"1582_11_1");
    EXPECT_EQ(page[9], u"21");
    EXPECT_EQ(page[10], u"1");  // 1 October 1582 is a Monday
    const std::u16string& weeks = page[7];
    ASSERT_EQ(Count(weeks, u"[11953|"), 4u);
    const size_t second = weeks.find(u"[11953|2|"), last = weeks.find(u"[11953|4|");
    EXPECT_EQ(weeks.substr(0, 19), u"[11953|1|[11963|1][");  // Sunday empty
    EXPECT_EQ(CellDays(weeks.substr(0, second)),
              (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {15, 1}, {16, 1}}));
    EXPECT_EQ(CellDays(weeks.substr(last)), (std::vector<std::pair<int, int>>{{31, 0}}));
    EXPECT_TRUE(EndsWith(weeks, u"[11963|6]]"));
    std::vector<int> shown, run;
    for (auto [day, flag] : CellDays(weeks)) {
        shown.push_back(day);
        if (flag) run.push_back(day);
    }
    EXPECT_EQ(shown.size(), 21u);
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(shown[4], 15);
    // Each shown run day is one the calendar's run-day test answers.
    EXPECT_EQ(run, (std::vector<int>{1, 2, 3, 4, 15, 16, 17, 18, 19, 20, 22, 29}));

    // Posted back unchanged (value k is the k-th day shown): nothing changes and nothing is
    // committed; the month is shown again.
    const std::string query = "dates_caltype=mod_mn&dates_date=1582_10_4";
    const std::initializer_list<int> unchanged = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 19};
    ASSERT_EQ(Submit(query, RunDays(21, unchanged) + "&removedRecurrences="), S_OK);
    EXPECT_TRUE(store.commits.empty()) << Narrow(Text());
    EXPECT_EQ(ReadRules(calendar), (Rules{{1, 10, 1582, 20, 10, 1582, 0, 0, 1}, {1, 10, 1582, 31, 10, 1582, 6, 0, 2}}));
    EXPECT_EQ(EchoValues(Text())[9], u"21");
    // The 6th value is the 16th, the 13th the 23rd.
    ASSERT_EQ(Submit(query, RunDays(21, {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 19}) + "&removedRecurrences="), S_OK);
    ASSERT_EQ(store.commits.size(), 1u) << Narrow(Text());
    // Both dated rules are cut at the 16th (the removal does not look at weekdays).
    EXPECT_EQ(store.commits[0], (Rules{{1, 10, 1582, 15, 10, 1582, 0, 0, 1},
                                       {17, 10, 1582, 20, 10, 1582, 0, 0, 1},
                                       {1, 10, 1582, 15, 10, 1582, 6, 0, 2},
                                       {17, 10, 1582, 31, 10, 1582, 6, 0, 2},
                                       {23, 10, 1582, 23, 10, 1582, 0, 0, 3}}));
    // A 22nd value names no day: refused before anything is changed.
    const Rules before = ReadRules(calendar);
    store.commits.clear();
    ExpectRefused(Submit(query, RunDays(22, {}) + "&removedRecurrences=2"), "22 values");
    EXPECT_EQ(Text(), u"[11244|/adm/|finalRunDays|/adm/]");
    EXPECT_EQ(ReadRules(calendar), before);
}

// Fix: the month before the first one the URL value names (January of year 1) and the month after
// the last (December 9999) were offered as links the date parser refuses. The page offers no link
// there.
TEST_F(EditCalendar, NoMonthLinkPastTheYearsThePagesName) {
    ASSERT_EQ(Run("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=1_1_31"), S_OK);
    auto page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u) << Narrow(Text());
    EXPECT_EQ(page[5], u"");
    EXPECT_EQ(page[6], u"1_2_1");
    ASSERT_EQ(Run("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=9999_12_31"), S_OK);
    page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u) << Narrow(Text());
    EXPECT_EQ(page[5], u"9999_11_1");
    EXPECT_EQ(page[6], u"");
    EXPECT_EQ(page[9], u"31");
}

// Taking out a run day that a rule without years covers rewrites that rule into rules of a window
// of years. The month lists the days whose removal would do so, with those rules' groups, and the
// years the rules would keep; its script shows the notice when such a day is taken out.
TEST_F(EditCalendar, TheMonthNamesTheDaysThatBoundARuleWithoutYears) {
    AddRule({25, 10, 0, 31, 10, 0, 0, 0, 0});     // group 1: 25-31 October of every year
    AddRule({0, 0, 0, 0, 0, 0, 2, 0, 0});         // group 2: every Monday (a removal ignores weekdays)
    AddRule({1, 10, 2008, 3, 10, 2008, 0, 0, 0});  // group 3: dated, bounded already
    AddRule({5, 0, 0, 6, 0, 0, 0, 0, 0});         // group 4: days 5 and 6 of every month
    auto notice = [&](const char* date) {
        EXPECT_EQ(Run(std::string("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=") + date), S_OK);
        const auto page = EchoValues(Text());
        return page.size() == 14 ? page[12] : u"?";
    };
    auto expected = [](int year, int month, const char16_t* years) {
        std::u16string days;
        for (int day : DaysOfMonth(year, month)) {
            std::u16string groups = u"2";
            if (day == 5 || day == 6) groups += u",4";
            if (month == 10 && day >= 25) groups = u"1," + groups;
            const std::u16string number = MorLib400::SWCharStringConv::ToString(long(day)).str();
            days += (days.empty() ? u"" : u" ") + number + u":" + groups;
        }
        return u"[11970|" + days + u"|{61220|" + years + u"}]";
    };
    EXPECT_EQ(notice("2008_10_1"), expected(2008, 10, u"1998|2058"));  // today: 15 March 2008
    EXPECT_EQ(notice("2100_3_1"), expected(2100, 3, u"1998|2100"));    // the window reaches the month
    EXPECT_EQ(notice("1582_10_1"), expected(1582, 10, u"1582|2058"));
    NewCalendar();
    AddRule({1, 10, 2008, 3, 10, 2008, 0, 0, 0});
    EXPECT_EQ(notice("2008_10_1"), u"");
}

// The notice's test of a day against a rule without years agrees with the removal itself: for
// rules of every shape and days across the year, the removal of the day rewrites the rule exactly
// when the notice says it will.
TEST_F(EditCalendar, TheNoticeAgreesWithTheRemoval) {
    std::mt19937 random(15821015);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int rewrites = 0, tested = 0;
    while (tested < 120) {
        const int shape = pick(0, 3);  // whole years, days of every month, months, dates of every year
        LONG sd = 0, ed = 0, sm = 0, em = 0;
        if (shape == 1 || shape == 3) sd = pick(1, 31), ed = pick(1, 31);
        if (shape == 2 || shape == 3) sm = pick(1, 12), em = pick(sm, 12);
        if (shape == 1 && ed < sd) std::swap(sd, ed);
        const LONG dow = pick(0, 1) ? 0 : pick(1, 7), week = pick(0, 1) ? 0 : pick(1, 6);
        if (!IsValidDayPattern(sd, sm, 0, ed, em, 0, dow, week)) continue;
        ++tested;
        const int year = tested % 10 == 0 ? 1582 : (pick(0, 1) ? 2008 : 2030);
        const int month = year == 1582 && pick(0, 1) ? 10 : pick(1, 12);
        const std::vector<int32_t> monthDays = DaysOfMonth(year, month);
        const int day = monthDays[size_t(pick(0, int(monthDays.size()) - 1))];
        NewCalendar();
        const Rule rule{sd, sm, 0, ed, em, 0, dow, week, 1};
        AddRule(rule);
        ASSERT_EQ(calendar->Remove(day, month, year, day, month, year), S_OK);
        const Rules after = ReadRules(calendar);
        const bool rewritten = std::find(after.begin(), after.end(), rule) == after.end();
        rewrites += rewritten ? 1 : 0;
        EXPECT_EQ(DayRemovalBoundsOpenRule(sd, sm, ed, em, day, month), rewritten)
            << "rule " << sd << "." << sm << " - " << ed << "." << em << " dow " << dow << " week " << week
            << ", removed " << year << "-" << month << "-" << day;
    }
    // Both answers were met often.
    EXPECT_GT(rewrites, 20);
    EXPECT_GT(tested - rewrites, 20);
}

TEST_F(EditCalendar, GridsOfferAYearFromTodayInTheLocalesPattern) {
    SDate::SetTodayForTesting(SDate(2008, 2, 29));
    struct Row {
        LCID locale;
        const char16_t* acceptLanguage;
        std::vector<std::u16string> widget;  // values 2-8 of the date-range widget
    };
    const Row rows[] = {
        {0x0409, u"en-US,en;q=0.9", {u"2/29/2008", u"2/28/2009", u"en", u"/", u"false", u"true", u"true"}},
        {0x0407, u"de-DE", {u"29.2.2008", u"28.2.2009", u"de", u".", u"true", u"true", u"true"}},
        {0x0409, u"1e-x", {u"2/29/2008", u"2/28/2009", u"", u"/", u"false", u"true", u"true"}},
        {0x0409, u"\u00e9s", {u"2/29/2008", u"2/28/2009", u"", u"/", u"false", u"true", u"true"}},
    };
    for (const Row& row : rows) {
        store.session.locale = row.locale;
        ResetRequest();
        request->SetQuery("cmd=dates&id=1234&dates_caltype=gen_mn_wkdy&dates_date=2008_2_29&dates_orgdate=2008_1_1");
        request->SetAcceptLanguage(row.acceptLanguage);
        ASSERT_EQ(calendar->DoHTMLAction(Request(), -10005, nullptr), S_OK);
        const auto page = EchoValues(Text());
        ASSERT_EQ(page.size(), 6u);
        EXPECT_EQ(page[0], u"11955");
        EXPECT_EQ(page[5], u"35");
        EXPECT_EQ(Drawn(page[4]), std::u16string(kBase) +
                                      u"&cmd=update_dates&id=1234&sysobj&dates_caltype=gen_mn_wkdy&dates_date=2008_2_29"
                                      u"&dates_orgdate=2008_1_1");
        const auto grid = EchoValues(page[3]);
        ASSERT_EQ(grid.size(), 3u);
        EXPECT_EQ(grid[0], u"11956");
        const auto widget = EchoValues(grid[1]);
        ASSERT_EQ(widget.size(), 9u);
        EXPECT_EQ(widget[0], u"11961");
        EXPECT_EQ(std::vector<std::u16string>(widget.begin() + 2, widget.end()), row.widget)
            << Narrow(grid[1]);
    }

    // The weekday grid: five rows of seven, the fifth labelled as the last week.
    ASSERT_EQ(Run("cmd=dates&id=1234&dates_caltype=gen_mn_wkdy"), S_OK);
    const std::u16string rowsText = EchoValues(EchoValues(Text())[3])[2];
    EXPECT_EQ(Count(rowsText, u"[11960|"), 5u);
    EXPECT_EQ(Count(rowsText, u"[11958|"), 35u);
    EXPECT_NE(rowsText.find(u"[11960|1|[11958|1|0|list]"), std::u16string::npos);
    EXPECT_NE(rowsText.find(u"[11958|35|0|list]|{60460}]"), std::u16string::npos);
    EXPECT_NE(rowsText.find(u"|{60459}]"), std::u16string::npos);
    EXPECT_EQ(Count(rowsText, u"[11963|"), 0u);

    // The day grid: four rows of seven, then three cells and a filler of four.
    ASSERT_EQ(Run("cmd=dates&id=1234&dates_caltype=gen_mn_dt"), S_OK);
    const auto dayPage = EchoValues(Text());
    EXPECT_EQ(dayPage[5], u"31");
    const std::u16string dayRows = EchoValues(dayPage[3])[2];
    // Its open range ends with the year 9999 whole, the weekday grid's on 1 January 9999 (the
    // widget's last value says which grid it is for).
    EXPECT_EQ(EchoValues(EchoValues(dayPage[3])[1]).back(), u"false");
    EXPECT_EQ(Count(dayRows, u"[11962|"), 5u);
    EXPECT_NE(dayRows.find(u"[11962|[11959|29|0|list][11959|30|0|list][11959|31|0|list][11963|4]]"),
              std::u16string::npos);
}

TEST_F(EditCalendar, WeekNames) {
    EXPECT_EQ(CCalendarAdminPage::GetWeekName(1), SWCharString(u"{60456}"));
    EXPECT_EQ(CCalendarAdminPage::GetWeekName(4), SWCharString(u"{60459}"));
    EXPECT_EQ(CCalendarAdminPage::GetWeekName(-1), SWCharString(u"{60460}"));
    MorLib400::EnableAssertions("*", false);
    EXPECT_EQ(CCalendarAdminPage::GetWeekName(5), SWCharString());
    MorLib400::ResetAssertionSettings();
}

// ---- submissions ----------------------------------------------------------------------------

TEST_F(EditCalendar, MonthSubmissionSetsTheDaysAndShowsTheMonthAgain) {
    ASSERT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_4_1&dates_orgdate=2008_1_1",
                     "finalRunDays=1,0,1&removedRecurrences="),
              S_OK);
    ASSERT_EQ(store.commits.size(), 1u);
    EXPECT_EQ(store.commits[0], (Rules{{1, 4, 2008, 1, 4, 2008, 0, 0, 1}, {3, 4, 2008, 3, 4, 2008, 0, 0, 2}}));
    auto page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u);
    EXPECT_EQ(page[0], u"11952");
    EXPECT_NE(page[4].find(u"April"), std::u16string::npos);
    EXPECT_EQ(page[5], u"2008_3_1");

    // A day already set is left alone; a day in a longer rule is cut out of it.
    store.commits.clear();
    AddRule({10, 4, 2008, 12, 4, 2008, 0, 0, 0});  // group 3
    ASSERT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_4_20", RunDays(12, {1, 3, 10, 11}) + "&removedRecurrences="),
              S_OK);
    ASSERT_EQ(store.commits.size(), 1u);
    Rules after = store.commits[0];
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (Rules{{1, 4, 2008, 1, 4, 2008, 0, 0, 1},
                            {3, 4, 2008, 3, 4, 2008, 0, 0, 2},
                            {10, 4, 2008, 11, 4, 2008, 0, 0, 3}}));

    // Posted through a URL without a view date: the month shown is the one changed, not today's.
    ASSERT_EQ(Submit("dates_caltype=mod_mn&dates_submit_date=2008_6_1&dates_orgdate=2008_1_1",
                     "finalRunDays=1&removedRecurrences="),
              S_OK);
    page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u);
    EXPECT_EQ(page[5], u"2008_5_1");
    EXPECT_EQ(page[9], u"30");
}

TEST_F(EditCalendar, RemovedRecurrencesAreReadAtFullWidthAndRemovedOnce) {
    for (LONG group : {12, 13, 15}) AddRule({1, 5, 2008, 3, 5, 2008, 0, 0, group});
    // 4294967309 is 13 beyond 32 bits: it names no group.
    ASSERT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_5_1", "finalRunDays=&removedRecurrences=12;x;4294967309;15;15"),
              S_OK);
    ASSERT_EQ(store.commits.size(), 1u);
    EXPECT_EQ(store.commits[0], (Rules{{1, 5, 2008, 3, 5, 2008, 0, 0, 13}}));
    // The list ends at its first empty value.
    ASSERT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_5_1", "finalRunDays=&removedRecurrences=;13"), S_OK);
    EXPECT_EQ(store.commits.back().size(), 1u);
}

TEST_F(EditCalendar, GridSubmissionsMakeTheirRules) {
    const std::string noDates = "&usingStartDate=0&usingEndDate=0";
    const std::string fromMarch15 = "&usingStartDate=1&StartYear=2008&StartMonth=3&StartDay=15";
    struct Row {
        const char* view;
        std::string form;
        Rules rules;
    };
    const Row rows[] = {
        {"gen_mn_wkdy", RunDays(35, {1}) + noDates, {{1, 1, 1001, 1, 1, 9999, 1, 1, 1}}},
        {"gen_mn_wkdy", RunDays(29, {29}) + noDates, {{1, 1, 1001, 1, 1, 9999, 1, 6, 1}}},
        {"gen_mn_wkdy", RunDays(35, {9}) + ",0" + fromMarch15 + "&usingEndDate=0",
         {{15, 3, 2008, 1, 1, 9999, 2, 2, 1}}},
        {"gen_mn_dt", RunDays(31, {31}) + noDates, {{31, 0, 1001, 31, 0, 9999, 0, 0, 1}}},
        {"gen_mn_dt", RunDays(31, {31}) + fromMarch15 + "&usingEndDate=0",
         {{31, 0, 2009, 31, 0, 9999, 0, 0, 1},
          {31, 3, 2008, 31, 3, 2008, 0, 0, 1},
          {31, 5, 2008, 31, 5, 2008, 0, 0, 1},
          {31, 7, 2008, 31, 7, 2008, 0, 0, 1},
          {31, 8, 2008, 31, 8, 2008, 0, 0, 1},
          {31, 10, 2008, 31, 10, 2008, 0, 0, 1},
          {31, 12, 2008, 31, 12, 2008, 0, 0, 1}}},
        {"gen_mn_dt", RunDays(10, {10}) + fromMarch15 + "&usingEndDate=1&EndYear=2010&EndMonth=11&EndDay=5",
         [] {
             Rules r{{10, 0, 2009, 10, 0, 2009, 0, 0, 1}};
             for (LONG m = 4; m <= 12; ++m) r.push_back({10, m, 2008, 10, m, 2008, 0, 0, 1});
             for (LONG m = 10; m >= 1; --m) r.push_back({10, m, 2010, 10, m, 2010, 0, 0, 1});
             return r;
         }()},
        {"gen_mn_dt",
         RunDays(5, {5}) + "&usingStartDate=1&StartYear=2008&StartMonth=1&StartDay=3"
                           "&usingEndDate=1&EndYear=2008&EndMonth=12&EndDay=20",
         {{5, 0, 2008, 5, 0, 2008, 0, 0, 1}}},
        {"gen_mn_dt",
         RunDays(5, {5}) + "&usingStartDate=1&StartYear=2008&StartMonth=1&StartDay=10"
                           "&usingEndDate=1&EndYear=2008&EndMonth=12&EndDay=20",
         [] {
             Rules r;
             for (LONG m = 2; m <= 12; ++m) r.push_back({5, m, 2008, 5, m, 2008, 0, 0, 1});
             return r;
         }()},
        // Two days: one group each, the second day's rules after the first's.
        {"gen_mn_dt", RunDays(2, {1, 2}) + noDates,
         {{1, 0, 1001, 1, 0, 9999, 0, 0, 1}, {2, 0, 1001, 2, 0, 9999, 0, 0, 2}}},
        // "0" past the grid's last cell is passed over.
        {"gen_mn_wkdy", RunDays(36, {}) + noDates, {}},
    };
    for (const Row& row : rows) {
        NewCalendar();
        const std::string what = std::string(row.view) + " " + row.form;
        ASSERT_EQ(Submit(std::string("dates_caltype=") + row.view + "&dates_date=2008_3_15", row.form), S_OK) << what;
        // A submission that adds no rule commits nothing.
        ASSERT_EQ(store.commits.size(), row.rules.empty() ? 0u : 1u) << what << " " << Narrow(Text());
        if (!row.rules.empty()) {
            EXPECT_EQ(store.commits[0], row.rules) << what;
        }
        EXPECT_EQ(Text().substr(0, 7), u"[11947|") << what;  // the year view follows
    }
}

TEST_F(EditCalendar, RefusedSubmissionsCommitNothing) {
    const std::string weekdays = "dates_caltype=gen_mn_wkdy&dates_date=2008_3_15";
    const std::string dayGrid = "dates_caltype=gen_mn_dt&dates_date=2008_3_15";
    struct Row {
        std::string query, form;
        std::u16string page;    // the whole answer
        std::u16string report;  // the one report to the error sink, or none
    };
    const Row rows[] = {
        {"dates_caltype=mod_mn&dates_date=2008_4_1", RunDays(31, {31}) + "&removedRecurrences=",
         u"[11244|/adm/|finalRunDays|/adm/]", u""},
        {weekdays, RunDays(36, {36}) + "&usingStartDate=0&usingEndDate=0", u"[11244|/adm/|finalRunDays|/adm/]", u""},
        {dayGrid, RunDays(32, {}) + "&usingStartDate=0&usingEndDate=0", u"[11244|/adm/|finalRunDays|/adm/]", u""},
        {weekdays, RunDays(1, {1}) + "&usingStartDate=1&StartYear=2008&StartMonth=257&StartDay=1&usingEndDate=0",
         u"[11244|/adm/|StartMonth|/adm/]", u"{47309|StartMonth}"},
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=0&usingEndDate=1&EndYear=2009&EndMonth=2&EndDay=31",
         u"[11244|/adm/|EndDay|/adm/]", u"{47309|EndDay}"},
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=1&StartYear=65544&StartMonth=1&StartDay=1&usingEndDate=0",
         u"[11244|/adm/|StartYear|/adm/]", u"{47309|StartYear}"},
        // Past the years of the calendar pages (1 to 9999): the grids' dates and the month saved.
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=0&usingEndDate=1&EndYear=10000&EndMonth=1&EndDay=1",
         u"[11244|/adm/|EndYear|/adm/]", u"{47309|EndYear}"},
        {weekdays, RunDays(1, {1}) + "&usingStartDate=1&StartYear=0&StartMonth=1&StartDay=1&usingEndDate=0",
         u"[11244|/adm/|StartYear|/adm/]", u"{47309|StartYear}"},
        {"dates_caltype=mod_mn&dates_date=10000_1_1", "finalRunDays=1&removedRecurrences=",
         u"[11245|/adm/|dates_date|/adm/]", u""},
        {"dates_caltype=mod_mn&dates_date=2008_4_1&dates_submit_date=10000_1_1", "finalRunDays=1&removedRecurrences=",
         u"[11245|/adm/|dates_date|/adm/]", u""},
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=1&StartYear=2008&StartMonth=x&StartDay=1&usingEndDate=0",
         u"[11244|/adm/|StartMonth|/adm/]", u"{47309|StartMonth}"},
        {dayGrid, RunDays(1, {1}) + "&usingEndDate=0", u"[11244|/adm/|usingStartDate|/adm/]",
         u"{47309|usingStartDate}"},
        {dayGrid,
         RunDays(1, {1}) + "&usingStartDate=1&StartYear=2009&StartMonth=1&StartDay=1"
                           "&usingEndDate=1&EndYear=2008&EndMonth=1&EndDay=1",
         u"[11235|/adm/|/adm/]", u""},
        {weekdays,
         RunDays(1, {1}) + "&usingStartDate=1&StartYear=2009&StartMonth=1&StartDay=1"
                           "&usingEndDate=1&EndYear=2008&EndMonth=1&EndDay=1",
         u"[11235|/adm/|/adm/]", u""},
        {"dates_caltype=mod_mn&dates_date=2008_4_1", "finalRunDays=1", u"[11244|/adm/|removedRecurrences|/adm/]",
         u"{47309|removedRecurrences}"},
        {"dates_caltype=mod_mn&dates_date=2008_4_1", "removedRecurrences=", u"[11244|/adm/|finalRunDays|/adm/]",
         u"{47309|finalRunDays}"},
        {"dates_date=2008_4_1", "finalRunDays=1", u"[11245|/adm/|dates_caltype|/adm/]", u""},
        {"dates_caltype=std_yr&dates_date=2008_4_1", "finalRunDays=1", u"[11245|/adm/|dates_caltype|/adm/]", u""},
        {"dates_caltype=mod_mn&dates_date=2008_2_30", "finalRunDays=1", u"[11245|/adm/|dates_date|/adm/]", u""},
        {"dates_caltype=mod_mn", "finalRunDays=1", u"[11245|/adm/|dates_date|/adm/]", u""},
        // A value holding a NUL is refused as its field's error, never read up to the NUL.
        {"dates_caltype=mod_mn&dates_date=2008_4_1", "finalRunDays=1%00,1&removedRecurrences=",
         u"[11244|/adm/|finalRunDays|/adm/]", u"{47309|finalRunDays}"},
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=1%00&usingEndDate=0", u"[11244|/adm/|usingStartDate|/adm/]",
         u"{47309|usingStartDate}"},
        {dayGrid, RunDays(1, {1}) + "&usingStartDate=1&StartYear=2008%002&StartMonth=1&StartDay=1&usingEndDate=0",
         u"[11244|/adm/|StartYear|/adm/]", u"{47309|StartYear}"},
        {"dates_caltype=mod_mn&dates_date=2008_4_1&dates_submit_date=2008_4_1%00", "finalRunDays=1&removedRecurrences=",
         u"[11245|/adm/|dates_date|/adm/]", u""},
        {"dates_caltype=mod_mn%00&dates_date=2008_4_1", "finalRunDays=1&removedRecurrences=",
         u"[11245|/adm/|dates_caltype|/adm/]", u""},
    };
    for (const Row& row : rows) {
        const std::string what = row.query + " " + row.form;
        const HRESULT hr = Submit(row.query, row.form);
        ExpectRefused(hr, what);
        EXPECT_EQ(Text(), row.page) << what;
        if (row.report.empty()) continue;
        ASSERT_FALSE(request->Reports().empty()) << what;
        EXPECT_EQ(request->Reports()[0].message, row.report) << what;
    }
}

TEST_F(EditCalendar, ReadOnlyUsersAndRefusedCommitsChangeNothing) {
    rights.granted = {};
    // The month opened by its address offers no save.
    ASSERT_EQ(Run("cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=2008_4_1"), S_OK);
    const auto page = EchoValues(Text());
    ASSERT_EQ(page.size(), 14u) << Narrow(Text());
    EXPECT_EQ(page[13], u"false");
    ExpectRefused(Submit("dates_caltype=mod_mn&dates_date=2008_4_1", "finalRunDays=1&removedRecurrences="), "read-only");
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    EXPECT_TRUE(ReadRules(calendar).empty());

    rights.granted = {6};
    store.commitResult = REPOSITORY_E_ACCESS_DENIED;
    EXPECT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_4_1", "finalRunDays=1&removedRecurrences="), S_OK);
    EXPECT_EQ(Text(), u"[11647|/adm/]");
    // (The refused commit left its day in this object, which the console would have dropped with
    // the request: the next submission changes another day.)
    store.commitResult = E_OUTOFMEMORY;
    EXPECT_EQ(Submit("dates_caltype=mod_mn&dates_date=2008_4_1", "finalRunDays=1,1&removedRecurrences="), S_OK);
    EXPECT_EQ(Text().substr(0, 13), u"[11232|/adm/|");
    EXPECT_TRUE(store.commits.empty());
}

// A form carries a fingerprint of the rules it drew; once they changed, or with a fingerprint that
// is none of theirs, it changes nothing and offers the view again as it is now. The calendar
// answers no version: the rules alone decide. A title changed meanwhile does not make it stale.
TEST_F(EditCalendar, AFormDrawnBeforeAnotherSaveChangesNothing) {
    const std::string month =
        "cmd=update_dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=2008_4_1&dates_orgdate=2008_1_1";
    // The link stands in an attribute: its "&" are encoded.
    auto page = [](std::u16string url) {
        for (size_t at = url.find(u'&'); at != std::u16string::npos; at = url.find(u'&', at + 1))
            url.insert(at + 1, u"amp;");
        return u"[11968|/adm/|{60468}|" + url + u"|{60469}]";
    };
    const std::u16string monthPage = page(std::u16string(kBase) +
                                          u"&cmd=dates&id=1234&sysobj&dates_caltype=mod_mn&dates_date=2008_4_1"
                                          u"&dates_orgdate=2008_1_1");
    const std::string form = "finalRunDays=1&removedRecurrences=";
    ASSERT_EQ(fake->propertyValues.count(u"QO_VERSION"), 0u);
    const std::string drawn = MonthFingerprint();
    ASSERT_EQ(drawn.size(), 20u);
    fake->title = u"Renamed meanwhile";
    EXPECT_EQ(MonthFingerprint(), drawn);
    AddRule({10, 4, 2008, 10, 4, 2008, 0, 0, 0});  // someone else's save
    const std::string now = MonthFingerprint();
    EXPECT_NE(now, drawn);
    for (const std::string& fingerprint : {drawn, std::string("&fp=0"), std::string("&fp="), now + "%00"}) {
        ExpectRefused(Run(month + fingerprint, form), fingerprint);
        EXPECT_EQ(Text(), monthPage) << fingerprint;
        EXPECT_TRUE(request->Reports().empty()) << fingerprint;
    }
    // A grid's post whose draw is none: its reload link keeps the grid.
    ExpectRefused(Run("cmd=update_dates&id=1234&dates_caltype=gen_mn_dt&dates_date=2008_3_15&fp=0",
                      RunDays(1, {1}) + "&usingStartDate=0&usingEndDate=0"),
                  "grid");
    EXPECT_EQ(Text(),
              page(std::u16string(kBase) + u"&cmd=dates&id=1234&sysobj&dates_caltype=gen_mn_dt&dates_date=2008_3_15"));

    // A save that the store finds overtaken at its commit says the same.
    store.commitResult = REPOSITORY_E_CHANGED_MEANWHILE;
    EXPECT_EQ(Run(month + now, form), S_OK);
    EXPECT_EQ(Text(), monthPage);
    EXPECT_TRUE(store.commits.empty());

    // The form drawn now saves; so does the address without a fingerprint. (The refused commit
    // left its change in this object, which the console would have dropped with the request.)
    store.commitResult = S_OK;
    EXPECT_EQ(Run(month + MonthFingerprint(), "finalRunDays=0&removedRecurrences="), S_OK);
    EXPECT_EQ(store.commits.size(), 1u) << Narrow(Text());
    EXPECT_EQ(Run(month, "finalRunDays=0,1&removedRecurrences="), S_OK);
    EXPECT_EQ(store.commits.size(), 2u) << Narrow(Text());
}

// A grid's post is taken once: posted again (a double click, or Back and post), it adds nothing and
// says so; a grid drawn after it adds its own; a post that changed nothing or failed takes nothing.
TEST_F(EditCalendar, AGridsPostIsTakenOnce) {
    // Where a grid drawn now posts, as the query of a request.
    auto drawGrid = [&](const char* view) {
        EXPECT_EQ(Run(std::string("cmd=dates&id=1234&sysobj&dates_caltype=") + view + "&dates_date=2008_3_15"), S_OK);
        const std::u16string url = EchoValues(Text())[4];
        return Narrow(url.substr(url.find(u'?') + 1));
    };
    const std::string noDates = "&usingStartDate=0&usingEndDate=0";
    const std::u16string takenBefore =
        std::u16string(u"[11969|/adm/|{60472}|") + kBase +
        u"&amp;cmd=dates&amp;id=1234&amp;sysobj&amp;dates_caltype=std_yr&amp;dates_date=2008_3_15|{60473}]";
    const Rules firstRule{{1, 1, 1001, 1, 1, 9999, 1, 1, 1}};

    for (const char* view : {"gen_mn_wkdy", "gen_mn_dt"}) {
        NewCalendar();
        const std::string first = drawGrid(view);
        // Nothing chosen adds nothing and takes nothing; a refused date neither.
        EXPECT_EQ(Run(first, RunDays(3, {}) + noDates), S_OK);
        EXPECT_EQ(Run(first, RunDays(1, {1}) + "&usingStartDate=1&StartYear=10000&StartMonth=1&StartDay=1&usingEndDate=0"),
                  S_OK);
        EXPECT_EQ(Text(), u"[11244|/adm/|StartYear|/adm/]");
        EXPECT_TRUE(store.commits.empty());
        // Taken by the first post that adds; the same post again, or another choice on the same
        // draw, adds nothing.
        EXPECT_EQ(Run(first, RunDays(1, {1}) + noDates), S_OK);
        ASSERT_EQ(store.commits.size(), 1u) << view;
        for (const std::string& again : {RunDays(1, {1}) + noDates, RunDays(2, {2}) + noDates}) {
            EXPECT_EQ(Run(first, again), S_OK);
            EXPECT_EQ(Text(), takenBefore) << view << " " << again;
            EXPECT_EQ(store.commits.size(), 1u) << view << " " << again;
        }
        // A grid drawn after it adds its own.
        EXPECT_EQ(Run(drawGrid(view), RunDays(1, {1}) + noDates), S_OK);
        EXPECT_EQ(store.commits.size(), 2u) << view;
        EXPECT_EQ(Text().substr(0, 7), u"[11947|");
    }
    EXPECT_EQ(store.commits[0].size(), 1u);

    // A commit the store refuses gives the draw back: the same form then saves.
    NewCalendar();
    const std::string refused = drawGrid("gen_mn_wkdy");
    store.commitResult = E_OUTOFMEMORY;
    EXPECT_EQ(Run(refused, RunDays(1, {1}) + noDates), S_OK);
    EXPECT_EQ(Text().substr(0, 7), u"[11232|");
    store.commitResult = S_OK;
    NewCalendar();
    EXPECT_EQ(Run(refused, RunDays(1, {1}) + noDates), S_OK);
    ASSERT_EQ(store.commits.size(), 1u);
    EXPECT_EQ(store.commits[0], firstRule);
}

// Fix: a draw given back (its post refused, or adding nothing) stayed in the console session as an
// empty value until the session ended. Refused and empty posts of 10,000 draws leave the session
// holding what it held; a draw that was taken is kept, to answer its second post.
TEST_F(EditCalendar, DrawsGivenBackLeaveNothingInTheSession) {
    const std::string grid = "cmd=update_dates&id=1234&sysobj&dates_caltype=gen_mn_dt&dates_date=2008_3_15&fp=";
    const std::string refusedDate = RunDays(1, {1}) + "&usingStartDate=1&StartYear=10000&StartMonth=1&StartDay=1"
                                                      "&usingEndDate=0";
    const std::string nothingChosen = RunDays(3, {}) + "&usingStartDate=0&usingEndDate=0";
    const size_t held = session->Count();
    char draw[17];
    for (unsigned i = 0; i < 10000; ++i) {
        std::snprintf(draw, sizeof draw, "%016x", i);
        ASSERT_EQ(Run(grid + draw, i % 2 ? refusedDate : nothingChosen), S_OK) << i;
    }
    EXPECT_TRUE(store.commits.empty());
    EXPECT_EQ(session->Count(), held);
    // A draw given back may still be posted and taken; then it is kept.
    std::snprintf(draw, sizeof draw, "%016x", 7u);
    ASSERT_EQ(Run(grid + draw, RunDays(1, {1}) + "&usingStartDate=0&usingEndDate=0"), S_OK);
    EXPECT_EQ(store.commits.size(), 1u);
    EXPECT_EQ(session->Count(), held + 1);
}

TEST_F(EditCalendar, AStepWithoutItsInterfaceAnswersItsFailure) {
    // The handler itself: the failure, nothing written.
    ResetRequest();
    request->SetQuery("cmd=update_dates&id=1234&dates_caltype=mod_mn&dates_date=2008_4_1");
    request->SetForm("finalRunDays=1&removedRecurrences=");
    request->RefuseInterface(IID_IClientData);
    EXPECT_EQ(calendar->DoHTMLAction(Request(), -10005, nullptr), E_NOINTERFACE);
    EXPECT_TRUE(Text().empty());
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");

    // A change step on its own.
    ResetRequest();
    request->RefuseInterface(IID_IResponseWriter);
    RefCountPtr<CCalendarAdminPage> page(new CCalendarAdminPage(fake));
    MorLib400::SStrTok runDays(SWCharString(u"1"), SWCharString(u","));
    MorLib400::SStrTok removed(SWCharString(u""), SWCharString(u";"));
    EXPECT_EQ(page->SetMonthly(Request(), Sink(), SDate(2008, 4, 1), runDays, removed, calendar), E_NOINTERFACE);
    MorLib400::SStrTok cells(SWCharString(u"1"), SWCharString(u","));
    EXPECT_EQ(page->SetGenericMonthlyDate(Request(), Sink(), cells, nullptr), E_NOINTERFACE);
    EXPECT_TRUE(request->WrittenText().empty());
    EXPECT_EQ(request->Reports().size(), 2u);
    EXPECT_TRUE(ReadRules(calendar).empty());

    // The dates of a grid: a flag that cannot be read answers that read's own failure, after the
    // missing-field page.
    for (const char16_t* flag : {u"usingStartDate", u"usingEndDate"}) {
        ResetRequest();
        request->SetForm("usingStartDate=0&usingEndDate=0");
        request->Fail(console::RequestOp::ClientGetPostValue, E_ACCESSDENIED, flag);
        SDate start, end;
        EXPECT_EQ(page->GetStartEndDatesFromRequest(Request(), Sink(), start, end).hr, E_ACCESSDENIED) << SWCharString(flag).ToUtf8();
        EXPECT_EQ(Text(), u"[11244|/adm/|" + std::u16string(flag) + u"|/adm/]") << SWCharString(flag).ToUtf8();
    }
}

}  // namespace
