// The console's own pages around the object pages, served by the real program on the seeded
// store: an object's rights as a user who may only look sees them, a category's page, and the
// new-object page of a kind the console cannot make.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"

#include <regex>

#include "host/serve_process.h"

namespace {

// The ID of the object of that exact name (and condition) in the view.
std::string IdNamed(const std::string& dataDir, const std::string& view, const std::string& name,
                    const std::string& condition = "") {
    const HostResult listed = RunHost(
        dataDir, "query \"SELECT QO_ID, QO_NAME FROM " + view + " WHERE " + condition + "QO_NAME = '" + name + "'\"");
    std::smatch m;
    if (!std::regex_search(listed.out, m, std::regex("(^|\n)(\\d+)\t" + name + "\n"))) return "(none)";
    return m[2];
}

class ServeConsolePagesTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& args) {
        serve = std::make_unique<ServeProcess>(data.path, args);
        ASSERT_GT(serve->port, 0) << serve->firstLine << serve->Err();
        client = std::make_unique<PatientClient>("127.0.0.1", serve->port);
        client->set_url_encode(false);
        session = serve->LogOn();
        mount = session.substr(0, session.rfind("/adm/"));
    }
    std::string Rights(const std::string& id, const char* cmd = "rights") const {
        return session + "admin.tzq?server=&service=MolvAdmin&page=report&cmd=" + cmd + "&id=" + id;
    }

    TempDataDir data;
    std::unique_ptr<ServeProcess> serve;
    std::unique_ptr<PatientClient> client;
    std::string session;  // the home of the session ("/console/ID/adm/")
    std::string mount;    // the session's address ("/console/ID")
};

TEST_F(ServeConsolePagesTest, AReaderSeesTheRightsItMaySeeAndChangesNothing) {
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    const std::string calendar = IdNamed(data.path, "VY_SYSTEMOBJECTS", "Business days 2008");
    const std::string hidden = IdNamed(data.path, "VY_SYSTEMOBJECTS", "Repository");  // no grant reaches it
    ASSERT_NE(calendar, "(none)");
    Start({"--user", "reader"});
    const std::string before = StoreSnapshot(data.path);

    for (const char* cmd : {"rights", "rights_frmset"}) {
        auto page = client->Get(Rights(calendar, cmd));
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200) << cmd;
        const std::string& body = page->body;
        EXPECT_NE(body.find("<h1>Rights: Business days 2008</h1>"), std::string::npos) << body;
        // Inherited from the calendars' folder: Everyone by name, a group the reader may not see
        // by its ID only; the folders above that one are out of the reader's sight.
        EXPECT_NE(body.find("<tr><td>Everyone</td><td>Group</td><td>View, Edit (as its owner)</td></tr>"),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find("A user or group you may not see (ID 33)"), std::string::npos) << body;
        EXPECT_EQ(body.find("Calendar Editors"), std::string::npos) << body;
        EXPECT_NE(body.find("Folders higher up are not shown"), std::string::npos) << body;
        EXPECT_NE(body.find("<tr><td>Administrators</td><td>Group</td><td>Every right</td></tr>"), std::string::npos);
        // No form but the way out of the session.
        const size_t form = body.find("<form");
        EXPECT_TRUE(form == std::string::npos ||
                    (body.compare(form, 20, "<form class=\"logout\"") == 0 && body.find("<form", form + 1) == std::string::npos))
            << body;
        // Drawn once: one document, one heading; the console's header bar only on the page of the
        // whole window, not in the content frame of the object's Rights tab.
        auto count = [&](const std::string& what) {
            size_t n = 0;
            for (size_t at = body.find(what); at != std::string::npos; at = body.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("<html"), 1u) << cmd;
        EXPECT_EQ(count("<h1>"), 1u) << cmd;
        EXPECT_EQ(count("Administration console</a>"), std::string(cmd) == "rights" ? 0u : 1u) << cmd << body;
    }
    // A POST from the console's own page shows the same page: there is nothing it could change.
    auto posted = client->Post(Rights(calendar), {{"Origin", serve->Origin()}}, "principal=1&right=7",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);

    const std::pair<std::string, int> refused[] = {
        {Rights(hidden), 404},          // an object the reader may not see is not there
        {Rights("999999"), 404},
        {Rights("1%20OR%201=1"), 400},
        {Rights("2147483648"), 400},
        {Rights("-" + calendar), 400},
    };
    for (const auto& [path, status] : refused) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, status) << path;
        EXPECT_EQ(res->body.find("Repository"), std::string::npos) << path;
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

TEST_F(ServeConsolePagesTest, CategoryLinksLeadToTheCategorysPageAndNewcExplainsWhatCannotBeMade) {
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    // The category, not the folder of the same name.
    const std::string finance =
        IdNamed(data.path, "VY_INFOOBJECTS", "Finance", "QO_PROGID = 'KorvaneEnterprise.Category' AND ");
    Start({});
    // The category links of the object pages lead to the console's plug-in page for the category.
    ASSERT_NE(finance, "(none)");
    auto link = client->Get(mount + "/AdminFrameset.jsp?parenturl=%2Fadm%2F&id=" + finance);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->status, 302);
    EXPECT_EQ(link->get_header_value("Location"), session + "category.tzq?id=" + finance);
    auto page = client->Get(session + "category.tzq?id=" + finance);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(">Balance sheet</a>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("href=\"category.tzq?id="), std::string::npos) << page->body;  // Quarterly

    const std::pair<std::string, std::string> rows[] = {
        // Not a category: its own page.
        {session + "category.tzq?id=" + IdNamed(data.path, "VY_INFOOBJECTS", "Balance sheet"), "302"},
        {session + "category.tzq?id=x", "400"},
        {mount + "/AdminFrameset.jsp?parenturl=%2Fadm%2F", "400"},
        // The new-object category browser's "Create the object".
        {session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Report&id=0&cmd=newc", "200"},
        {session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar&id=0&cmd=newc", "302"},
        {session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Nothing&id=0&cmd=newc", "404"},
    };
    for (const auto& [path, status] : rows) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(std::to_string(res->status), status) << path;
    }
    auto newc = client->Get(rows[3].first);
    ASSERT_TRUE(newc);
    EXPECT_NE(newc->body.find("Objects of the kind KorvaneEnterprise.Report cannot be created in this console"),
              std::string::npos)
        << newc->body;
    auto calendar = client->Get(rows[4].first);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->get_header_value("Location"),
              session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar");
}

}  // namespace
