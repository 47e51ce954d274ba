// The dates tab's year and quarter views on the recording request (SCRIPT_NAME "/web/x",
// PATH_INFO "/adm/cal") with echo templates, over a calendar 1234 on a seeded store served by the
// plug-in's Calendar: the page dates and their fall-back to today, the rows of months, captions,
// navigation, the view list box and what a user without the edit right sees.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "calendar_factory.h"
#include "CalendarAdminPage.h"
#include "CalendarPrinter.h"
#include "ISCalendar.h"
#include "pages/basicpage_fixture.h"
#include "pages/paths_fixture.h"
#include "calendarids.h"
#include "fake_infoobject.h"
#include "module.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;
using MorLib400::SDate;
using MorLib400::SWCharString;

namespace {

constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
constexpr char16_t kDatesUrl[] = u"/web/x/adm/cal?action=-10005&cmd=dates&id=1234&sysobj";

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class ViewsPages : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        SDate::SetTodayForTesting(SDate(2026, 12, 14));
        ClearRepositoryFailures();
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        CComPtr<RepositoryInfoObject> made;
        ASSERT_EQ(host->Repository().NewObjectAt(1234, kCalendarKind, u"Plant", made), S_OK);
        CComPtr<IPropBag> bag;
        ASSERT_EQ(made->get_Properties(&bag), S_OK);
        ASSERT_EQ(bag->Add(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(22)), 0, nullptr), S_OK);
        ASSERT_EQ(bag->Add(CComBSTR(WP_QO_OWNERID_W), CComVariant(LONG(30)), 0, nullptr), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        ASSERT_EQ(factory.CreatePluginObject(kCalendarKind, made, true, plugin), S_OK);
        CComQIPtr<ISCalendar> calendar(plugin);
        ASSERT_TRUE(calendar);
        CComPtr<ISBusinessCalendarDays> days;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->Add(10, 3, 2008, 5, 4, 2008, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
        ASSERT_EQ(host->Repository().Commit(plugin.p), S_OK);
        admin = CalendarAs(u"Administrator");
        ASSERT_TRUE(admin);
    }
    void TearDown() override {
        SDate::SetTodayForTesting(std::nullopt);
        ClearRepositoryFailures();
        collections.clear();
        admin.Release();
        PageFixture::TearDown();
    }
    // The calendar as `user` sees it: the plug-in's object from a query answer.
    CComPtr<ISInfoObject> CalendarAs(const char16_t* user) {
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> object = pathstest::SystemObjectAs(*host, user, 1234, collection);
        collections.push_back(collection);
        return object;
    }
    HRESULT Dispatch(ISInfoObject* object, std::string_view query) {
        ResetRequest();
        request->SetQuery(std::string("cmd=dates&id=1234&") + std::string(query));
        RefCountPtr<CCalendarAdminPage> page(new CCalendarAdminPage(object));
        return page->HandleRequest(Request(), Sink());
    }
    std::u16string Text() const { return request->WrittenText(); }
    bool Has(const std::u16string& part) const { return Text().find(part) != std::u16string::npos; }
    // The first dates of the rows of months, in page order.
    std::vector<std::u16string> RowStarts() const {
        std::vector<std::u16string> starts;
        const std::u16string text = Text();
        for (size_t at = text.find(u"[11950|"); at != std::u16string::npos; at = text.find(u"[11950|", at + 1))
            starts.push_back(text.substr(at + 7, text.find(u'|', at + 7) - at - 7));
        return starts;
    }

    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    std::vector<CComPtr<ISInfoObjects>> collections;
    CComPtr<ISInfoObject> admin;
};

TEST_F(ViewsPages, YearFromTheOriginMonthWithItsNavigationAndListBox) {
    ASSERT_EQ(Dispatch(admin, "dates_date=2008_3_15&dates_orgdate=2008_4_1"), S_OK);
    const std::u16string head = u"[11947|/adm/|" + std::u16string(kDatesUrl) + u"&dates_orgdate=2008_4_1|[11946|" +
                                kDatesUrl + u"&dates_date=2007_4_1&dates_orgdate=2008_4_1&dates_caltype=|selected|||||0||]|";
    EXPECT_EQ(Text().substr(0, head.size()), head) << Narrow(Text().substr(0, 400));
    EXPECT_TRUE(Has(u"]|2007 - 2008|[11948|/adm/|2006_4_1|2008_4_1]|[11950|2007_4_1|"));
    EXPECT_EQ(RowStarts(), (std::vector<std::u16string>{u"2007_4_1", u"2007_7_1", u"2007_10_1", u"2008_1_1"}));
    // Month captions with the year; the months of a row follow each other.
    EXPECT_TRUE(Has(u"[11950|2007_4_1|April&nbsp;&nbsp;{61209|2007}|"));
    EXPECT_TRUE(Has(u"|2007_5_1|May&nbsp;&nbsp;{61209|2007}|"));
    EXPECT_TRUE(Has(u"|2008_3_1|March&nbsp;&nbsp;{61209|2008}|"));
    EXPECT_TRUE(Has(u"|STYLE=\"cursor: pointer; cursor: hand\"]"));
    EXPECT_EQ(Text().substr(Text().size() - 6), u"|true]");
    // March 2008 in its row: 10-31 run days, the rest not.
    EXPECT_TRUE(Has(u"[11962|[11963|6][11951|1|#ffffff|list]]"));
    EXPECT_TRUE(Has(u"[11951|9|#ffffff|list][11951|10|#7fff00|list]"));
    EXPECT_TRUE(Has(u"[11962|[11951|30|#7fff00|list][11951|31|#7fff00|list][11963|5]]"));
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
}

TEST_F(ViewsPages, QuarterOfTheViewDate) {
    ASSERT_EQ(Dispatch(admin, "dates_caltype=std_qr&dates_date=2008_11_20&dates_orgdate=2008_4_1"), S_OK);
    EXPECT_EQ(RowStarts(), std::vector<std::u16string>{u"2008_10_1"});
    EXPECT_TRUE(Has(u"|2008 - {60103}|[11949|/adm/|2008_8_1|2009_2_1]|[11950|2008_10_1|October|"));
    EXPECT_TRUE(Has(u"|2008_11_1|November|"));
    EXPECT_TRUE(Has(u"|2008_12_1|December|"));
    EXPECT_TRUE(Has(u"&dates_date=2008_10_1&dates_orgdate=2008_4_1&dates_caltype=||selected||||1||]"));

    ASSERT_EQ(Dispatch(admin, "dates_caltype=std_qr&dates_date=2008_5_31"), S_OK);
    EXPECT_EQ(RowStarts(), std::vector<std::u16string>{u"2008_4_1"});
    EXPECT_TRUE(Has(u"|2008 - {60101}|[11949|/adm/|2008_2_1|2008_8_1]|"));
    // The quarter moves the year at both ends.
    ASSERT_EQ(Dispatch(admin, "dates_caltype=std_qr&dates_date=2009_1_2"), S_OK);
    EXPECT_TRUE(Has(u"|2009 - {60100}|[11949|/adm/|2008_10_1|2009_4_1]|"));
}

TEST_F(ViewsPages, YearCaptions) {
    struct Row {
        const char* query;
        std::u16string caption;
        std::vector<std::u16string> rows;
    };
    const Row rows[] = {
        {"dates_date=2008_3_15&dates_orgdate=2000_1_31", u"|2008|[11948|/adm/|2007_1_1|2009_1_1]|",
         {u"2008_1_1", u"2008_4_1", u"2008_7_1", u"2008_10_1"}},
        // A start in February or March names the one year although the last row reaches the next.
        {"dates_date=2008_3_15&dates_orgdate=2000_3_1", u"|2008|[11948|", {u"2008_3_1", u"2008_6_1", u"2008_9_1", u"2008_12_1"}},
        {"dates_date=2008_3_15&dates_orgdate=2000_2_1", u"|2008|[11948|", {u"2008_2_1", u"2008_5_1", u"2008_8_1", u"2008_11_1"}},
        {"dates_date=2008_12_15&dates_orgdate=2000_12_1", u"|2008 - 2009|[11948|/adm/|2007_12_1|2009_12_1]|",
         {u"2008_12_1", u"2009_3_1", u"2009_6_1", u"2009_9_1"}},
        {"dates_date=2008_4_10&dates_orgdate=2008_4_1", u"|2008 - 2009|", {u"2008_4_1", u"2008_7_1", u"2008_10_1", u"2009_1_1"}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Dispatch(admin, row.query), S_OK) << row.query;
        EXPECT_TRUE(Has(row.caption)) << row.query;
        EXPECT_EQ(RowStarts(), row.rows) << row.query;
    }
}

// Fix: near the first and last years of the calendar pages (1 to 9999, as `calhost month` and the
// grids' dates take them), the year view started in year 0 (caption "0000 - 0001") and the year
// view of 9999 led on to 10000 and drew its months. The twelve months are moved to fit, and no
// link leads past either end.
TEST_F(ViewsPages, DatesNearTheEndsOfTheYearsStayWithinThem) {
    struct Row {
        const char* query;
        std::u16string captionAndNavigation;
        std::vector<std::u16string> rows;
    };
    const Row rows[] = {
        {"dates_date=1_1_1&dates_orgdate=1_12_1", u"|0001|[11948|/adm/||1_12_1]|",
         {u"1_1_1", u"1_4_1", u"1_7_1", u"1_10_1"}},
        {"dates_date=1_11_30&dates_orgdate=2008_12_1", u"|0001|[11948|/adm/||1_12_1]|",
         {u"1_1_1", u"1_4_1", u"1_7_1", u"1_10_1"}},
        {"dates_date=2_3_1&dates_orgdate=1_12_1", u"|0001 - 0002|[11948|/adm/|1_1_1|2_12_1]|",
         {u"1_12_1", u"2_3_1", u"2_6_1", u"2_9_1"}},
        {"dates_date=9999_12_1&dates_orgdate=2008_6_1", u"|9999|[11948|/adm/|9998_6_1|]|",
         {u"9999_1_1", u"9999_4_1", u"9999_7_1", u"9999_10_1"}},
        {"dates_date=9999_1_31&dates_orgdate=2008_2_1", u"|9998|[11948|/adm/|9997_2_1|9999_2_1]|",
         {u"9998_2_1", u"9998_5_1", u"9998_8_1", u"9998_11_1"}},
        // The year view of 9999 leads on to no later year, from any origin month.
        {"dates_date=9999_3_1&dates_orgdate=2008_1_1", u"|9999|[11948|/adm/|9998_1_1|]|",
         {u"9999_1_1", u"9999_4_1", u"9999_7_1", u"9999_10_1"}},
        // A year past those the pages name is no date: the view of today.
        {"dates_date=10000_1_1&dates_orgdate=2008_1_1", u"|2026|", {u"2026_1_1", u"2026_4_1", u"2026_7_1", u"2026_10_1"}},
        {"dates_caltype=std_qr&dates_date=1_3_31", u"|0001 - {60100}|[11949|/adm/||1_6_1]|", {u"1_1_1"}},
        {"dates_caltype=std_qr&dates_date=9999_10_1", u"|9999 - {60103}|[11949|/adm/|9999_7_1|]|", {u"9999_10_1"}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Dispatch(admin, row.query), S_OK) << row.query;
        EXPECT_TRUE(Has(row.captionAndNavigation)) << row.query << "\n" << Narrow(Text().substr(0, 600));
        EXPECT_EQ(RowStarts(), row.rows) << row.query;
        // Every date the page carries (links, the list box, the months) is one the parser reads.
        const std::string text = Narrow(Text());
        const std::regex date("[-0-9]+_[0-9]+_[0-9]+");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), date); it != std::sregex_iterator(); ++it) {
            const std::string value = it->str();
            EXPECT_TRUE(ParseDateParam(SWCharString(std::u16string(value.begin(), value.end()))).IsValid())
                << row.query << ": " << value;
        }
    }
}

// Fix: the view date was read with a 16-bit year and 8-bit month and day, so 2008_259_5 showed
// 5 March 2008 and 67544_3_1 1 March 2008. Each part is read whole; what is no real date, or a
// date past the years of the calendar pages, shows the view of today.
TEST_F(ViewsPages, DatesThatAreNoRealDateShowToday) {
    for (const char* value :
         {"2008_2_30", "2008_2", "2008_2_5_1", "x_2_5", "2008_259_5", "2008__5", "", "67544_3_1", "10000_1_1"}) {
        ASSERT_EQ(Dispatch(admin, std::string("dates_caltype=std_qr&dates_date=") + value), S_OK) << value;
        EXPECT_EQ(RowStarts(), std::vector<std::u16string>{u"2026_10_1"}) << value;  // today: 14 December 2026
    }
    ASSERT_EQ(Dispatch(admin, "dates_caltype=std_qr&dates_date=2008_02_05"), S_OK);
    EXPECT_EQ(RowStarts(), std::vector<std::u16string>{u"2008_1_1"});
    ASSERT_EQ(Dispatch(admin, "dates_caltype=std_qr&dates_date=9999_12_31"), S_OK);
    EXPECT_EQ(RowStarts(), std::vector<std::u16string>{u"9999_10_1"});
    // No dates at all: the year from this month of today.
    ASSERT_EQ(Dispatch(admin, ""), S_OK);
    EXPECT_TRUE(Has(u"&dates_orgdate=2026_12_14|"));
    EXPECT_EQ(RowStarts(), (std::vector<std::u16string>{u"2026_12_1", u"2027_3_1", u"2027_6_1", u"2027_9_1"}));
}

TEST_F(ViewsPages, UnknownViewsShowTheYear) {
    for (const char* view : {"STD_YR", "std_yr", "", "x", "Std_qr"}) {
        ASSERT_EQ(Dispatch(admin, std::string("dates_date=2008_3_15&dates_orgdate=2008_1_1&dates_caltype=") + view), S_OK)
            << view;
        EXPECT_EQ(RowStarts().size(), 4u) << view;
        EXPECT_TRUE(Has(u"&dates_caltype=|selected|||||0||]")) << view;
    }
}

TEST_F(ViewsPages, WithoutTheEditRightTheEditableViewsAreOff) {
    CComPtr<ISInfoObject> reader = CalendarAs(u"reader");
    ASSERT_TRUE(reader);
    ASSERT_EQ(Dispatch(reader, "dates_date=2008_3_15&dates_orgdate=2008_4_1"), S_OK);
    EXPECT_TRUE(Has(u"&dates_caltype=|selected|||||0|class=\"clsDisabledOption\"|DISABLED]|"));
    EXPECT_TRUE(Has(u"|STYLE=\"cursor:default\"]"));
    EXPECT_FALSE(Has(u"cursor: pointer"));
    EXPECT_EQ(Text().substr(Text().size() - 7), u"|false]");
    // The calendar's editor, as its owner, may change it.
    CComPtr<ISInfoObject> editor = CalendarAs(u"editor");
    ASSERT_EQ(Dispatch(editor, "dates_date=2008_3_15&dates_orgdate=2008_4_1"), S_OK);
    EXPECT_TRUE(Has(u"|0||]|"));
    EXPECT_EQ(Text().substr(Text().size() - 6), u"|true]");
}

TEST_F(ViewsPages, AnObjectThatIsNoCalendarGetsNoPage) {
    CComPtr<FakeInfoObject> fake = FakeInfoObject::Create();
    fake->id = 1234;
    EXPECT_EQ(Dispatch(fake, "dates_date=2008_3_15"), E_NOINTERFACE);
    EXPECT_TRUE(Text().empty());
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
}

TEST(ViewsHelpers, YearStartQuarterNamesAndMonthCaptions) {
    EchoResources echo;
    struct Start {
        SDate view, origin, start;
    };
    for (const Start& s : {Start{SDate(2008, 3, 15), SDate(2008, 4, 1), SDate(2007, 4, 1)},
                           Start{SDate(2008, 4, 10), SDate(2008, 4, 1), SDate(2008, 4, 1)},
                           Start{SDate(2008, 12, 31), SDate(1990, 1, 20), SDate(2008, 1, 1)},
                           Start{SDate(2008, 1, 1), SDate(1990, 12, 5), SDate(2007, 12, 1)}})
        EXPECT_EQ(CCalendarAdminPage::GetYearStartDate(s.view, s.origin), s.start);
    EXPECT_EQ(CCalendarAdminPage::GetQuarterName(1), SWCharString(u"{60100}"));
    EXPECT_EQ(CCalendarAdminPage::GetQuarterName(4), SWCharString(u"{60103}"));
    MorLib400::EnableAssertions("*", false);
    EXPECT_EQ(CCalendarAdminPage::GetQuarterName(5), SWCharString());
    MorLib400::ResetAssertionSettings();
    EXPECT_EQ(CCalendarAdminPage::GetMonthCaption(SDate(2008, 3, 1), 0x0409),
              SWCharString(u"March&nbsp;&nbsp;{61209|2008}"));
    EXPECT_EQ(CCalendarAdminPage::GetMonthCaption(SDate(2008, 3, 1), 0x0407),
              SWCharString(u"M\u00e4rz&nbsp;&nbsp;{61209|2008}"));
    EXPECT_EQ(CCalendarAdminPage::GetMonthCaption(SDate(812, 3, 1), 0x0411).str().substr(0, 24),
              u"{61209|0812}&nbsp;&nbsp;");
}

}  // namespace
