// Writers side by side in the console: a change that only adds is applied on what is stored at its
// write, however many saves meet there (Schedule with these settings among them, whatever its form
// drew); a form that replaces what it drew is still refused when another save came first. The saves are made to meet for real: each is held once its object is
// prepared, before its turn to write, until all of them wait there (the store's hold for tests in
// this process, the commit gate of calhost serve across processes).
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "host/inprocess_serve.h"
#include "host/serve_process.h"
#include "patience.h"
#include "repository/services/schedulinginterfaces.h"
#include "uvohelper/nativeservices.h"
#include "win32/registry.h"

namespace {

constexpr char kForm[] = "application/x-www-form-urlencoded";
constexpr char kChangedMeanwhile[] = "changed after this page was opened";
constexpr LONG kRootFolder = 23;

// Holds the first `count` commits of a store once they are prepared, until all of them wait;
// later commits (an add made again) pass. Let go when the test ends, whatever happened.
class CommitMeeting {
public:
    CommitMeeting(repository::SqliteRepository& store, int count) : m_store(store), m_count(count) {
        m_store.HoldCommitsForTesting([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_commits;
            if (m_arrived >= m_count) return;
            ++m_arrived;
            m_changed.notify_all();
            m_changed.wait_for(lock, kPatience, [this] { return m_arrived >= m_count || m_released; });
        });
    }
    ~CommitMeeting() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        m_store.HoldCommitsForTesting({});
    }
    // The commits that came by, held or not.
    int Commits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commits;
    }
    // Whether all of them met (false when the patience ran out first).
    bool AllMet() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_arrived >= m_count; });
    }

private:
    repository::SqliteRepository& m_store;
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0, m_commits = 0;
    bool m_released = false;
};

// The action of the form of that id on the page, its "&amp;" read as "&"; empty when there is none.
std::string FormAction(const std::string& page, const std::string& id) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("id=\"" + id + "\" method=\"post\" action=\"([^\"]+)\""))) return {};
    return std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
}

// "finalRunDays=" with the day grid's 31 cells, only `day` chosen.
std::string DayChosen(int day) {
    std::string text = "finalRunDays=";
    for (int k = 1; k <= 31; ++k) text += std::string(k > 1 ? "," : "") + (k == day ? "1" : "0");
    return text + "&usingStartDate=0&usingEndDate=0";
}

class ServeWriters : public ::testing::Test {
protected:
    void TearDown() override { Registry::Clear(); }  // the registration the console needed
};

// Eight sessions of one console post the day grid of one calendar at the same moment, three rounds
// of it, each session a day of its own: all 24 adds are taken, none is told that the calendar
// changed, and the calendar runs on every day added.
TEST_F(ServeWriters, EightSessionsAddingToOneCalendarAtOnceAreAllTaken) {
    constexpr int kSessions = 8, kRounds = 3;
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    const LONG calendar = serve.AddCalendar(u"Shared", {});
    ASSERT_NE(calendar, 0) << serve.Error();
    ASSERT_TRUE(serve.Start()) << serve.Error();
    std::vector<std::string> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(serve.LogOn());
    for (const std::string& session : sessions) ASSERT_FALSE(session.empty());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // Each session draws its grid first, so that all posts read the calendar as it is now.
        std::vector<std::string> actions;
        for (const std::string& session : sessions) {
            auto grid =
                serve.Client()->Get(inprocess::InProcessServe::DatesPage(session, calendar, "gen_mn_dt", "2010_1_1"));
            ASSERT_TRUE(grid && grid->status == 200);
            actions.push_back(FormAction(grid->body, "gridForm"));
            ASSERT_NE(actions.back().find("&fp="), std::string::npos) << grid->body;
        }
        CommitMeeting meeting(serve.Host().Repository(), kSessions);
        std::vector<int> status(kSessions, 0);
        std::vector<std::string> bodies(kSessions);
        std::vector<std::thread> posts;
        for (int i = 0; i < kSessions; ++i)
            posts.emplace_back([&, i] {
                auto answer = serve.Client()->Post(actions[size_t(i)], {{"Origin", serve.Origin()}},
                                                   DayChosen(round * kSessions + i + 1), kForm);
                status[size_t(i)] = answer ? answer->status : -1;
                if (answer) bodies[size_t(i)] = answer->body;
            });
        EXPECT_TRUE(meeting.AllMet());
        for (std::thread& post : posts) post.join();
        // The adds that met were made again on the calendar as the others left it.
        EXPECT_GT(meeting.Commits(), kSessions);
        for (int i = 0; i < kSessions; ++i) {
            EXPECT_EQ(status[size_t(i)], 200) << i;
            EXPECT_EQ(bodies[size_t(i)].find(kChangedMeanwhile), std::string::npos) << i;
        }
    }

    CComPtr<repository::RepositoryInfoObject> stored;
    ASSERT_EQ(serve.Host().Repository().OpenObject(calendar, stored), S_OK);
    HostPluginFactory factory;
    CComPtr<ISDesktopPlugin> plugin;
    ASSERT_EQ(factory.CreatePluginObject(kCalendarKindProgId, stored, false, plugin), S_OK);
    CComQIPtr<ISCalendar> shared(plugin);
    ASSERT_TRUE(shared);
    for (LONG day = 1; day <= kSessions * kRounds; ++day) {
        VARIANT_BOOL runs = VARIANT_FALSE;
        EXPECT_EQ(shared->RunDay(day, 3, 2011, &runs), S_OK);
        EXPECT_EQ(runs, VARIANT_TRUE) << "day " << day;
    }
    VARIANT_BOOL runs = VARIANT_TRUE;
    EXPECT_EQ(shared->RunDay(25, 3, 2011, &runs), S_OK);
    EXPECT_EQ(runs, VARIANT_FALSE);
}

// Two sessions save one calendar's properties form, both drawn from the calendar as it is and
// posted at the same moment: one save is stored, the other replaces what it drew and is refused,
// saying that the calendar changed; the stored title is the winner's.
TEST_F(ServeWriters, APropertiesFormOvertakenByAnotherSaveIsStillRefused) {
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    const LONG calendar = serve.AddCalendar(u"Named", {});
    ASSERT_NE(calendar, 0) << serve.Error();
    ASSERT_TRUE(serve.Start()) << serve.Error();
    const std::string sessions[2] = {serve.LogOn(), serve.LogOn()};
    std::string actions[2];
    for (int i = 0; i < 2; ++i) {
        auto form = serve.Client()->Get(sessions[i] + "/adm/infoobject.tzq?action=-10005&id=" +
                                        std::to_string(calendar) + "&cmd=prop");
        ASSERT_TRUE(form && form->status == 200);
        actions[i] = FormAction(form->body, "propertiesForm");
        ASSERT_NE(actions[i].find("&fp="), std::string::npos) << form->body;
    }
    std::string bodies[2];
    {
        CommitMeeting meeting(serve.Host().Repository(), 2);
        std::thread posts[2];
        for (int i = 0; i < 2; ++i)
            posts[i] = std::thread([&, i] {
                auto answer = serve.Client()->Post(actions[i], {{"Origin", serve.Origin()}},
                                                   "calendarName=Title" + std::to_string(i) + "&calendarDesc=", kForm);
                if (answer) bodies[i] = answer->body;
            });
        EXPECT_TRUE(meeting.AllMet());
        for (std::thread& post : posts) post.join();
        EXPECT_EQ(meeting.Commits(), 2);  // the refused one was not made again
    }
    const bool refused[2] = {bodies[0].find(kChangedMeanwhile) != std::string::npos,
                             bodies[1].find(kChangedMeanwhile) != std::string::npos};
    ASSERT_EQ(refused[0] + refused[1], 1) << bodies[0] << "\n" << bodies[1];
    CComPtr<repository::RepositoryInfoObject> stored;
    ASSERT_EQ(serve.Host().Repository().OpenObject(calendar, stored), S_OK);
    CComBSTR title;
    stored->get_Title(&title);
    EXPECT_EQ(std::u16string(title.str()), refused[0] ? u"Title1" : u"Title0");
}

// The retries of the objects the administrator's query finds, in their order.
std::vector<LONG> StoredRetries(inprocess::InProcessServe& serve, const std::string& where) {
    std::vector<LONG> retries;
    CComPtr<ISEnterpriseSession> session;
    CComPtr<IUnknown> service;
    EXPECT_EQ(serve.Host().Logon(u"Administrator", session), S_OK);
    if (!session ||
        FAILED(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service)))
        return retries;
    CComQIPtr<ISInfoStore> store(service);
    const std::string text = "SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE " + where;
    CComPtr<ISInfoObjects> found;
    LONG count = 0;
    if (!store || FAILED(store->Query(CComBSTR(std::u16string(text.begin(), text.end()).c_str()), &found)) ||
        FAILED(found->get_Count(&count)))
        return retries;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> object;
        CComPtr<ISSchedulingInfo> schedule;
        LONG value = -1;
        if (SUCCEEDED(found->get_Item(CComVariant(i), &object)) && SUCCEEDED(object->get_SchedulingInfo(&schedule)))
            schedule->get_RetriesAllowed(&value);
        retries.push_back(value);
    }
    return retries;
}

// Two sessions on one report's recurrence page: the second saves the schedule, the first posts
// Schedule with these settings from its form. Once its form was drawn before that save, once the
// two posts meet at the store, each held once prepared until both are. Each time the run is taken
// with the first session's settings, and the report keeps the second session's schedule.
TEST_F(ServeWriters, ScheduleWithTheseSettingsBesideAnotherSessionsSaveIsTaken) {
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    CComPtr<repository::RepositoryInfoObject> made;
    ASSERT_EQ(serve.Host().Repository().NewObject(u"KorvaneEnterprise.Frelm", u"Sales by region", made), S_OK);
    made->put_ParentID(kRootFolder);
    ASSERT_EQ(serve.Host().Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
    const std::string report = std::to_string(made->Id());
    ASSERT_TRUE(serve.Start()) << serve.Error();
    const std::string sessions[2] = {serve.LogOn(), serve.LogOn()};
    // The address the session's recurrence form posts to, as its page draws it.
    auto formAddress = [&](int i) {
        auto page = serve.Client()->Get(sessions[i] + "/adm/infoobject.tzq?action=-10005&id=" + report + "&cmd=recurr");
        std::smatch m;
        if (!page || page->status != 200 || !std::regex_search(page->body, m, std::regex("var submitURL = \"([^\"]+)\"")))
            return std::string();
        return std::string(m[1]);
    };
    struct Post {
        std::string address, form;
        int status = 0;
        std::string body;
    };
    auto send = [&](Post& post) {
        auto answer = serve.Client()->Post(post.address, {{"Origin", serve.Origin()}}, post.form, kForm);
        post.status = answer ? answer->status : -1;
        if (answer) post.body = answer->body;
    };

    for (const bool meet : {false, true}) {
        SCOPED_TRACE(meet ? "the posts meet at the store" : "the run's form was drawn before the save");
        const std::string retries[2] = {meet ? "3" : "2", meet ? "6" : "5"};  // the run's, the save's
        Post run{formAddress(0) + "&qschedrun=true", "type=n&retryCount=" + retries[0] + "&retryInterval=9"};
        Post save{formAddress(1), "type=n&retryCount=" + retries[1] + "&retryInterval=1"};
        ASSERT_NE(run.address.find("&fp="), std::string::npos);
        ASSERT_NE(save.address.find("&fp="), std::string::npos);
        const size_t instances = StoredRetries(serve, "QO_PARENTID = " + report + " AND QO_INSTANCE = 1").size();
        if (!meet) {
            send(save);
            send(run);
        } else {
            CommitMeeting meeting(serve.Host().Repository(), 2);
            std::thread posts[2] = {std::thread([&] { send(run); }), std::thread([&] { send(save); })};
            EXPECT_TRUE(meeting.AllMet());
            for (std::thread& post : posts) post.join();
        }
        EXPECT_EQ(save.status, 200);
        EXPECT_EQ(save.body.find(kChangedMeanwhile), std::string::npos) << save.body;
        EXPECT_EQ(run.status, 200);
        EXPECT_NE(run.body.find("action=-10006&amp;id=" + report), std::string::npos) << run.body;

        const std::vector<LONG> runs =
            StoredRetries(serve, "QO_PARENTID = " + report + " AND QO_INSTANCE = 1 ORDER BY QO_ID");
        ASSERT_EQ(runs.size(), instances + 1);
        EXPECT_EQ(runs.back(), std::stol(retries[0])) << "the instance has the run's settings";
        EXPECT_EQ(StoredRetries(serve, "QO_ID = " + report), std::vector<LONG>{std::stol(retries[1])});
    }
}

// The lines of a file (0 when it is missing).
size_t LinesOf(const std::string& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Two consoles (two calhost serve processes) on one data folder, three sessions each, save a new
// calendar's form at the same moment: every calendar is made, each under an ID of its own, and the
// page each save leads to is that calendar's.
TEST_F(ServeWriters, NewCalendarFormsOfTwoConsolesAtOnceAreAllMade) {
    constexpr int kConsoles = 2, kSessionsEach = 3, kSaves = kConsoles * kSessionsEach;
    TempDataDir data;
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    const std::string gate = data.path + "/gate";
    std::vector<std::unique_ptr<ServeProcess>> consoles;
    for (int c = 0; c < kConsoles; ++c) {
        consoles.push_back(std::make_unique<ServeProcess>(data.path + "", std::vector<std::string>{},
                                                          std::vector<std::pair<std::string, std::string>>{
                                                              {"CALHOST_COMMIT_GATE", gate}}));
        ASSERT_GT(consoles.back()->port, 0) << consoles.back()->Err();
    }
    std::vector<std::string> locations(kSaves);
    std::vector<int> status(kSaves, 0);
    std::vector<std::thread> saves;
    for (int s = 0; s < kSaves; ++s) {
        const ServeProcess& console = *consoles[size_t(s % kConsoles)];
        const std::string session = console.LogOn();
        ASSERT_FALSE(session.empty());
        saves.emplace_back([&, s, session] {
            PatientClient client("127.0.0.1", console.port);
            client.set_url_encode(false);
            client.set_read_timeout(kPatience.count(), 0);
            char draw[17];
            std::snprintf(draw, sizeof draw, "%016x", s + 1);
            auto made = client.Post(session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar"
                                              "&cmd=set_prop&tab=dates_tab&fp=" + draw,
                                    {{"Origin", console.Origin()}},
                                    "calendarName=Made+at+once+" + std::to_string(s) + "&calendarDesc=", kForm);
            status[size_t(s)] = made ? made->status : -1;
            if (made) locations[size_t(s)] = made->get_header_value("Location");
        });
    }
    const bool allWaited = WaitUntil([&] { return LinesOf(gate + ".waiting") >= size_t(kSaves); });
    std::ofstream(gate) << "open\n";
    for (std::thread& save : saves) save.join();
    EXPECT_TRUE(allWaited) << LinesOf(gate + ".waiting") << " saves waited at the gate";
    for (auto& console : consoles) EXPECT_EQ(console->Stop(SIGTERM), 0) << console->Err();

    const std::string list = RunHost(data.path, "list").out;
    std::set<std::string> ids;
    for (int s = 0; s < kSaves; ++s) {
        EXPECT_EQ(status[size_t(s)], 303) << s;
        std::smatch id;
        if (!std::regex_search(locations[size_t(s)], id, std::regex("&cmd=open&id=(\\d+)&sysobj&tab=dates_tab$"))) {
            ADD_FAILURE() << "save " << s << " led to " << locations[size_t(s)];
            continue;
        }
        ids.insert(id[1]);
        EXPECT_NE(list.find(std::string(id[1]) + "\tMade at once " + std::to_string(s) + "\n"), std::string::npos)
            << list;
    }
    EXPECT_EQ(ids.size(), size_t(kSaves));
}

}  // namespace
