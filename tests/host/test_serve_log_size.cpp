// A console that serves for long keeps the log beside its store small: a client saves one
// calendar's properties 3,000 times through one serve (the properties page, then its form posted),
// and SQLite's own checkpoint folds the log into the store as the saves go on, so that it never
// grows past what it may hold (store_log.h), where unfolded it would grow by every save.
#include <gtest/gtest.h>

#include <string>

#include "host/inprocess_serve.h"
#include "store_log.h"
#include "win32/registry.h"

namespace {

constexpr int kSaves = 3000;

class ServeLog : public ::testing::Test {
protected:
    void TearDown() override { Registry::Clear(); }  // the registration the console needed
};

TEST_F(ServeLog, StaysSmallOverThreeThousandPropertiesSaves) {
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    const LONG plant = serve.AddCalendar(u"Plant", inprocess::RandomRules(40, 2008, 7));
    ASSERT_EQ(serve.Error(), "");
    ASSERT_TRUE(serve.Start()) << serve.Error();
    const std::string session = serve.LogOn();
    ASSERT_FALSE(session.empty());
    auto client = serve.Client();
    client->set_tcp_nodelay(true);  // the form's head and body at once, as a browser sends them

    const std::string store = serve.Folder() + "/repository.db";
    storelog::Appended log(store);
    for (int i = 0; i < kSaves; ++i) {
        std::string action;
        ASSERT_TRUE(inprocess::PropertiesForm(*client, session, plant, action)) << "save " << i;
        const std::string description = "save-" + std::to_string(i);
        auto res = client->Post(action, {{"Origin", serve.Origin()}}, "calendarName=Plant&calendarDesc=" + description,
                                "application/x-www-form-urlencoded");
        // A save answers "303 See Other" to the calendar's page.
        ASSERT_TRUE(res && res->status == 303) << "save " << i << " answered " << (res ? res->status : 0)
                                               << (res ? res->body.substr(0, 300) : "");
        log.Look();
    }
    EXPECT_LE(log.LargestBytes(), storelog::kBound) << kSaves << " saves appended " << log.Pages() << " pages";
    // The saves wrote more than the log may hold, so that it was folded on the way.
    EXPECT_GT(log.Pages(), storelog::kPagesAtMost);

    // The last save is what is stored.
    auto page = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(plant) + "&cmd=prop");
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find("save-" + std::to_string(kSaves - 1)), std::string::npos);
}

}  // namespace
