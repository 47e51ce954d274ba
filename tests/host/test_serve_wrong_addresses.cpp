// The served console over HTTP, at addresses that are well formed but wrong, at the ends of the
// calendar pages' years, and with a form whose stored text is larger than a body the console
// takes from anyone: each answered as a person at the browser needs it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/inprocess_serve.h"
#include "host/serve_process.h"

namespace {

constexpr char16_t kFolder[] = u"KorvaneEnterprise.Folder";
constexpr char16_t kReport[] = u"KorvaneEnterprise.Frelm";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text percent-encoded as a form sends it, every byte but letters and digits.
std::string FormEncoded(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class ServeWrongAddressesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(serve.Error(), ""); }

    LONG Make(const std::u16string& progId, LONG parent, const std::u16string& title,
              const std::u16string& description = u"") {
        CComPtr<repository::RepositoryInfoObject> made;
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().NewObject(progId, title, made)));
        EXPECT_TRUE(SUCCEEDED(made->put_ParentID(parent)));
        if (!description.empty()) {
            EXPECT_TRUE(SUCCEEDED(made->put_Description(CComBSTR(description))));
        }
        EXPECT_TRUE(SUCCEEDED(serve.Host().Repository().Commit(static_cast<IUnknown*>(made.p))));
        return made->Id();
    }
    // The stored title, or with `description` the stored description.
    std::u16string Stored(LONG id, bool description = false) {
        CComPtr<repository::RepositoryInfoObject> object;
        CComBSTR text;
        EXPECT_EQ(serve.Host().Repository().OpenObject(id, object), S_OK);
        if (object) {
            EXPECT_EQ(description ? object->get_Description(&text) : object->get_Title(&text), S_OK);
        }
        return text.str();
    }
    std::string Page(const std::string& session, LONG id, const std::string& query) const {
        return session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(id) + (query.empty() ? "" : "&") + query;
    }
    httplib::Result Post(httplib::Client& client, const std::string& path, const std::string& body) const {
        return client.Post(path, httplib::Headers{{"Origin", serve.Origin()}}, body, "application/x-www-form-urlencoded");
    }

    inprocess::InProcessServe serve{CAL_PLUGIN_PATH};
};

// Fix: an unknown command, the dates view of an object that is no calendar, the instance page of
// an object that is no instance of it, and an unknown tab were answered 500 "E_FAIL Unspecified
// error" (or, for a tab, a page saying the details were reported to the console). Each is a 404
// page that says what was wrong, its request's own text encoded, and leads to the session's home.
TEST_F(ServeWrongAddressesTest, WrongAddressesAreNotFoundPagesThatSayWhyAndLeadHome) {
    const LONG calendar = serve.AddCalendar(u"Holidays", {});
    const LONG folder = Make(kFolder, 0, u"Reports");
    const LONG report = Make(kReport, folder, u"Sales by region");
    ASSERT_NE(calendar, 0) << serve.Error();
    ASSERT_TRUE(serve.Start()) << serve.Error();
    auto client = serve.Client();
    const std::string session = serve.LogOn();
    ASSERT_FALSE(session.empty());
    const std::string c = std::to_string(calendar), r = std::to_string(report), f = std::to_string(folder);

    const struct Row {
        LONG id;
        std::string query;
        std::string says;  // HTML as the page holds it
    } rows[] = {
        {calendar, "cmd=bogus", "This Calendar (ID " + c + ") has no page \xE2\x80\x9C" "bogus\xE2\x80\x9D."},
        {calendar, "cmd=Open", "has no page \xE2\x80\x9COpen\xE2\x80\x9D."},
        {calendar, "cmd=", "The address names no page of this Calendar (ID " + c + ")"},
        {calendar, "cmd=%3Cb%3E%26", "has no page \xE2\x80\x9C&lt;b&gt;&amp;\xE2\x80\x9D."},
        {report, "cmd=bogus", "(ID " + r + ") has no page \xE2\x80\x9C" "bogus\xE2\x80\x9D."},
        {report, "cmd=dates&dates_caltype=mod_mn", "(ID " + r + ") has no page \xE2\x80\x9C" "dates\xE2\x80\x9D."},
        {folder, "cmd=dates", "(ID " + f + ") has no page \xE2\x80\x9C" "dates\xE2\x80\x9D."},
        {calendar, "cmd=instpropframe&iid=" + c, "has no page \xE2\x80\x9Cinstpropframe\xE2\x80\x9D."},
        {report, "cmd=instpropframe&iid=" + c, "(ID " + r + ") has no instance " + c + " that you may see."},
        {report, "cmd=instpropframe&iid=" + r, "(ID " + r + ") has no instance " + r + " that you may see."},
        {calendar, "cmd=tabf&tab=bogus", "This Calendar (ID " + c + ") has no tab \xE2\x80\x9C" "bogus\xE2\x80\x9D."},
        {calendar, "tab=bogus", "This Calendar (ID " + c + ") has no tab \xE2\x80\x9C" "bogus\xE2\x80\x9D."},
        {report, "cmd=tabf&tab=bogus", "(ID " + r + ") has no tab \xE2\x80\x9C" "bogus\xE2\x80\x9D."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        auto res = client->Get(Page(session, row.id, row.query));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << res->body;
        EXPECT_NE(res->body.find("<h1>There is no such page</h1>"), std::string::npos) << res->body;
        EXPECT_NE(res->body.find(row.says), std::string::npos) << res->body;
        // The way home: the console directory of the session, in the whole window.
        EXPECT_NE(res->body.find("<a class=\"button\" href=\"./\" target=\"_top\">Back to the console</a>"),
                  std::string::npos)
            << res->body;
        EXPECT_EQ(res->body.find("E_FAIL"), std::string::npos);
        EXPECT_EQ(res->body.find("reported to the console"), std::string::npos);
    }
    // The tabs that are there are still drawn.
    for (const char* tab : {"prop_tab", "dates_tab", "right_tab"}) {
        auto res = client->Get(Page(session, calendar, std::string("cmd=tabf&tab=") + tab));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << tab;
    }
}

// Fix: the properties page of an instance asked under another object (cmd=instprop, its iid an
// instance of another report) answered 200 "The object N was not found" though N exists, and an
// action no page takes (action=-12345, or a calendar's Rights tab asked of a report) answered 500
// "E_FAIL". Each names a page the object does not have: 404, a page that says so and leads to the
// session's home. The same addresses with the object they belong to are drawn.
TEST_F(ServeWrongAddressesTest, WrongInstancesAndActionsAreNotFound) {
    const LONG calendar = serve.AddCalendar(u"Holidays", {});
    const LONG folder = Make(kFolder, 0, u"Reports");
    const LONG report = Make(kReport, folder, u"Sales by region");
    const LONG other = Make(kReport, folder, u"Stock");
    ASSERT_NE(calendar, 0) << serve.Error();
    LONG instance = 0;
    {
        CComPtr<repository::RepositoryInfoObject> run;
        ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().NewObject(kReport, u"Sales by region", run)));
        ASSERT_TRUE(SUCCEEDED(run->put_ParentID(report)));
        CComPtr<IPropBag> bag;
        ASSERT_EQ(run->get_Properties(&bag), S_OK);
        ASSERT_EQ(bag->Add(CComBSTR(u"QO_INSTANCE"), CComVariant(true), 0, nullptr), S_OK);
        ASSERT_TRUE(SUCCEEDED(serve.Host().Repository().Commit(static_cast<IUnknown*>(run.p))));
        instance = run->Id();
    }
    ASSERT_TRUE(serve.Start()) << serve.Error();
    auto client = serve.Client();
    const std::string session = serve.LogOn();
    ASSERT_FALSE(session.empty());
    const std::string i = std::to_string(instance), r = std::to_string(report), o = std::to_string(other);
    const std::string pagesHome = "<a class=\"button\" href=\"./\" target=\"_top\">Back to the console</a>";
    const std::string consoleHome = "href=\"" + session + "/adm/\">Back to the console\xE2\x80\x99s home</a>";
    const auto at = [&](const std::string& query) { return session + "/adm/infoobject.tzq?" + query; };

    const struct Row {
        std::string address;
        std::string says;  // HTML as the page holds it
        const std::string& home;
    } rows[] = {
        {at("action=-10005&cmd=instprop&iid=" + i + "&id=" + o), "(ID " + o + ") has no instance " + i + " that you may see.",
         pagesHome},
        {at("action=-10005&cmd=instprop&iid=999999&id=" + r), "(ID " + r + ") has no instance 999999 that you may see.",
         pagesHome},
        {at("action=-10005&cmd=instprop&iid=" + r + "&id=" + r), "(ID " + r + ") has no instance " + r, pagesHome},
        {at("action=-10005&cmd=instpropframe&iid=" + i + "&id=" + o), "(ID " + o + ") has no instance " + i, pagesHome},
        {at("action=-12345&id=" + r), "This object (ID " + r + ") has no page for the action -12345", consoleHome},
        {at("action=-12345&id=" + std::to_string(calendar)), "has no page for the action -12345", consoleHome},
        {at("action=-12345&id=" + std::to_string(folder)), "has no page for the action -12345", consoleHome},
        {at("action=0&id=" + r + "&cmd=prop"), "has no page for the action 0", consoleHome},
        {at("action=-10007&id=" + r), "(ID " + r + ") has no page for the action -10007", consoleHome},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        auto res = client->Get(row.address);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << res->body;
        EXPECT_NE(res->body.find(row.says), std::string::npos) << res->body;
        EXPECT_NE(res->body.find(row.home), std::string::npos) << res->body;
        EXPECT_EQ(res->body.find("E_FAIL"), std::string::npos) << res->body;
        EXPECT_EQ(res->body.find("was not found"), std::string::npos) << res->body;
    }
    // With the object they belong to, the same pages are drawn.
    for (const std::string& address :
         {at("action=-10005&cmd=instprop&iid=" + i + "&id=" + r), at("action=-10005&cmd=instpropframe&iid=" + i + "&id=" + r),
          at("action=-10007&id=" + std::to_string(calendar)), at("action=-10005&id=" + r)}) {
        auto res = client->Get(address);
        ASSERT_TRUE(res) << address;
        EXPECT_EQ(res->status, 200) << address << "\n" << res->body.substr(0, 2000);
    }
}

// Fix: the year view of 9999 offered Next to 10000 and the month view of December 9999 a Next
// month, and a month saved at 10000 stored rules of that year. The pages name the years 1 to 9999.
TEST_F(ServeWrongAddressesTest, TheCalendarPagesStayWithinTheYears1To9999) {
    const LONG calendar = serve.AddCalendar(u"Far", {{1, 1, 9999, 31, 12, 9999}});
    ASSERT_NE(calendar, 0) << serve.Error();
    ASSERT_TRUE(serve.Start()) << serve.Error();
    auto client = serve.Client();
    const std::string session = serve.LogOn();
    for (const char* view : {"std_yr", "std_qr", "mod_mn"}) {
        auto res = client->Get(inprocess::InProcessServe::DatesPage(session, calendar, view, "9999_12_1"));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << view;
        EXPECT_EQ(res->body.find("10000"), std::string::npos) << view << "\n" << res->body;
        EXPECT_NE(res->body.find("9999_12_1"), std::string::npos) << view;  // December 9999 is shown
    }
    const std::string before = StoreSnapshot(serve.Folder());
    auto saved = Post(*client,
                      Page(session, calendar, "sysobj&cmd=update_dates&dates_caltype=mod_mn&dates_date=10000_1_1"),
                      "finalRunDays=1&removedRecurrences=");
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->body.find("dates_date"), std::string::npos) << saved->body;
    EXPECT_EQ(StoreSnapshot(serve.Folder()), before);
}

// Fix: the properties form of a calendar whose stored description passes the console's 1 MiB body
// limit once form-encoded could not be saved (413), whatever was changed. A session's post may be
// as large as a form of the largest page it drew sent back whole, so the save goes through and
// the description is written back exactly as stored; a session that drew no such page is still
// refused.
TEST_F(ServeWrongAddressesTest, APropertiesFormWithALargeStoredDescriptionSaves) {
    std::u16string description(786432, u'\u00E9');  // 1.5 MiB of UTF-8, 4.5 MiB form-encoded
    description += u"\r\nend";
    const LONG calendar = serve.AddCalendar(u"Big", {});
    ASSERT_NE(calendar, 0) << serve.Error();
    {
        CComPtr<repository::RepositoryInfoObject> object;
        ASSERT_EQ(serve.Host().Repository().OpenObject(calendar, object), S_OK);
        ASSERT_EQ(object->put_Description(CComBSTR(description)), S_OK);
        ASSERT_EQ(serve.Host().Repository().Commit(static_cast<IUnknown*>(object.p)), S_OK);
    }
    ASSERT_TRUE(serve.Start()) << serve.Error();
    auto client = serve.Client();
    const std::string body = "calendarName=Big%20renamed&calendarDesc=" +
                             FormEncoded(MorLib400::Utf16ToUtf8(description));
    ASSERT_GT(body.size(), size_t(4) << 20);

    // Drawn by another session only: this one's post is larger than it may send.
    const std::string fresh = serve.LogOn();
    auto refused = Post(*client, Page(fresh, calendar, "cmd=update_prop&sysobj"), body);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);

    const std::string session = serve.LogOn();
    auto form = client->Get(Page(session, calendar, "cmd=prop&sysobj"));
    ASSERT_TRUE(form);
    ASSERT_EQ(form->status, 200);
    std::smatch action;
    ASSERT_TRUE(std::regex_search(form->body, action, std::regex("id=\"propertiesForm\" method=\"post\" action=\"([^\"]*)\"")));
    const std::string target = Replaced(action[1], "&amp;", "&");
    auto saved = Post(*client, target.substr(target.find("/console/")), body);
    ASSERT_TRUE(saved);
    EXPECT_LT(saved->status, 400) << saved->status << "\n" << saved->body.substr(0, 2000);
    EXPECT_EQ(MorLib400::Utf16ToUtf8(Stored(calendar)), "Big renamed");
    EXPECT_TRUE(Stored(calendar, true) == description);
}

}  // namespace
