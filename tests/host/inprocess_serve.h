// calhost serve's console in this process: the real pages (ServeApplication behind HttpConsole)
// over HTTP on 127.0.0.1, on a seeded store in a file of a fresh folder, with the plug-in library
// registered and loaded as calhost serve loads it (calendars and object pages both come from it).
// For tests and benchmarks that need several clients at once.
#pragma once
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "host/patient_client.h"
#include "httpconsole.h"
#include "morlib/swcharstring.h"
#include "pluginmanager.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "serveconsole.h"
#include "uvohelper/propnames.h"

namespace inprocess {

inline constexpr LONG kCalendarFolder = 22;
inline constexpr LONG kAdministrator = 12;
inline constexpr char kToken[] = "in-process-logon";

// One rule's nine values as ISBusinessCalendarDays::Add takes them.
struct RuleValues {
    LONG startDay = 0, startMonth = 0, startYear = 0, endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, weekNumber = 0, groupId = 0;
};

// `count` valid rules of the shapes people make around `year`: dated ranges, yearly days, a weekday
// of a week in some months, a day of every month on a weekday, short dated ranges on a weekday.
// Every 40 rules share a group.
inline std::vector<RuleValues> RandomRules(int count, LONG year, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](LONG low, LONG high) { return std::uniform_int_distribution<LONG>(low, high)(random); };
    std::vector<RuleValues> rules;
    for (int i = 0; i < count; ++i) {
        const LONG month = pick(1, 12), day = pick(1, 23);  // ranges end by the 28th
        RuleValues r;
        switch (pick(0, 4)) {
            case 0: {
                const LONG y = pick(year - 3, year);
                r = {day, month, y, day + pick(0, 2), month, y};
                break;
            }
            case 1: r = {day, month, 0, day, month, 0}; break;
            case 2:
                r = {0, month, year - 1, 0, month + (month < 12 ? pick(0, 1) : 0), year + 1, pick(1, 7), pick(1, 6)};
                break;
            case 3: r = {day, 0, 0, day, 0, 0, pick(1, 7)}; break;
            default: r = {day, month, year, day + pick(0, 5), month, year, pick(1, 7)}; break;
        }
        r.groupId = i / 40 + 1;
        rules.push_back(r);
    }
    return rules;
}

// The properties form of a calendar: its action, with the fingerprint of what it drew; false when
// the page or its form did not come. Read without std::regex, whose compiler fills a shared cache of
// the C++ library unguarded.
inline bool PropertiesForm(httplib::Client& client, const std::string& session, LONG calendar, std::string& action) {
    auto form = client.Get(session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(calendar) + "&cmd=prop");
    const std::string head = "id=\"propertiesForm\" method=\"post\" action=\"";
    const size_t at = form && form->status == 200 ? form->body.find(head) : std::string::npos;
    if (at == std::string::npos) return false;
    const size_t start = at + head.size(), end = form->body.find('"', start);
    action = form->body.substr(start, end - start);
    for (size_t amp = action.find("&amp;"); amp != std::string::npos; amp = action.find("&amp;", amp + 1))
        action.erase(amp + 1, 4);
    return action.find("&fp=") != std::string::npos;
}

class InProcessServe {
public:
    // pluginLibraryPath: the built plug-in library, registered in this process's registry.
    explicit InProcessServe(const std::string& pluginLibraryPath) {
        if (!m_library.Load(pluginLibraryPath) || FAILED(m_library.DllRegisterServer())) {
            m_error = "the plug-in library could not be loaded and registered: " + m_library.error();
            return;
        }
        CLSID clsid{};
        std::string resolveError;
        if (!PluginManager::Resolve(kCalendarPluginProgId, clsid, m_libraryPath, resolveError)) {
            m_error = resolveError;
            return;
        }
        char folder[] = "/tmp/calserve-XXXXXX";
        if (mkdtemp(folder)) m_folder = folder;
        if (m_folder.empty() || FAILED(repository::RepositoryHost::Open(m_folder + "/repository.db", m_host))) {
            m_error = "the store could not be opened";
            return;
        }
        m_host->SetPluginFactory(&m_factory);
        if (FAILED(repository::SeedBaseForTesting(*m_host))) m_error = "the store could not be seeded";
    }
    ~InProcessServe() {
        Stop();
        m_application.reset();
        m_host.reset();
        if (!m_folder.empty()) (void)!system(("rm -rf '" + m_folder + "'").c_str());
    }
    InProcessServe(const InProcessServe&) = delete;
    InProcessServe& operator=(const InProcessServe&) = delete;

    // Empty while everything went well.
    const std::string& Error() const { return m_error; }
    repository::RepositoryHost& Host() { return *m_host; }
    // The data folder whose repository.db is the store.
    const std::string& Folder() const { return m_folder; }

    // A calendar in the calendar folder holding the rules as they are given (stored without the
    // simplification a plug-in commit makes); its ID, 0 after a failure.
    LONG AddCalendar(const std::u16string& title, const std::vector<RuleValues>& rules) {
        if (!m_host) return 0;
        CComPtr<repository::RepositoryInfoObject> made;
        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<ISBusinessCalendarDays> days;
        HRESULT hr = m_host->Repository().NewObject(kCalendarKindProgId, title, made);
        if (SUCCEEDED(hr)) hr = made->put_ParentID(kCalendarFolder);
        CComPtr<IPropBag> bag;
        if (SUCCEEDED(hr)) hr = made->get_Properties(&bag);
        if (SUCCEEDED(hr)) hr = bag->Add(CComBSTR(WP_QO_OWNERID_W), CComVariant(kAdministrator), 0, nullptr);
        if (SUCCEEDED(hr)) hr = m_factory.CreatePluginObject(kCalendarKindProgId, made, true, plugin);
        CComQIPtr<ISCalendar> calendar(plugin);
        if (SUCCEEDED(hr)) hr = calendar ? calendar->get_Days(&days) : E_NOINTERFACE;
        for (size_t i = 0; SUCCEEDED(hr) && i < rules.size(); ++i) {
            const RuleValues& r = rules[i];
            CComPtr<ISBusinessCalendarDay> added;
            hr = days->Add(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                           InfoStoreWeekDay(r.dayOfWeek), r.weekNumber, r.groupId, &added);
        }
        if (SUCCEEDED(hr)) hr = m_host->Repository().Commit(static_cast<IUnknown*>(made.p));
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X", unsigned(hr));
            m_error = std::string("the calendar could not be made: 0x") + code;
            return 0;
        }
        return made->Id();
    }

    // Serves on a free port from a thread of its own, with those limits of its connections, as
    // the user named; false when it cannot.
    bool Start(const webconsole::ConnectionLimits& limits = {}, const std::string& user = "Administrator") {
        if (!m_host || !m_error.empty()) return false;
        m_application = std::make_unique<ServeApplication>(*m_host, m_factory, MorLib400::Utf8ToUtf16(user),
                                                           m_libraryPath);
        webconsole::HttpConsoleOptions options;
        options.connections = limits;
        options.userName = user;
        options.token = kToken;
        options.log = [](const std::string&) {};
        m_console = std::make_unique<webconsole::HttpConsole>(*m_application, options);
        std::string error;
        if (!m_console->Bind(0, error)) {
            m_error = error;
            return false;
        }
        m_thread = std::thread([this] { m_console->Listen(); });
        return true;
    }
    void Stop() {
        if (m_console) m_console->Stop();
        if (m_thread.joinable()) m_thread.join();
        m_console.reset();
    }

    int Port() const { return m_console ? m_console->Port() : 0; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(Port()); }
    // A client of the console that keeps its connection.
    std::unique_ptr<PatientClient> Client() const {
        auto client = std::make_unique<PatientClient>("127.0.0.1", Port());
        client->set_url_encode(false);
        client->set_keep_alive(true);
        client->set_read_timeout(120, 0);
        return client;
    }
    // Logs on: the address of a new console session ("/console/ID"; empty after a failure), which
    // every page's path of that session begins with.
    std::string LogOn() const {
        PatientClient client("127.0.0.1", Port());
        auto res = client.Get(std::string("/console/adm/?token=") + kToken);
        if (!res || res->status != 303) return {};
        const std::string home = res->get_header_value("Location");
        return home.substr(0, home.rfind("/adm/"));
    }

    // The address of a calendar's dates tab in a view ("mod_mn", "std_yr", ...) from a date, in a
    // session (LogOn).
    static std::string DatesPage(const std::string& session, LONG id, const std::string& view, const std::string& date) {
        return session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(id) +
               "&cmd=dates&dates_caltype=" + view + "&dates_date=" + date + "&dates_orgdate=" + date;
    }

private:
    PluginLibrary m_library;
    std::string m_libraryPath;
    std::string m_folder;
    std::string m_error;
    HostPluginFactory m_factory;
    std::unique_ptr<repository::RepositoryHost> m_host;
    std::unique_ptr<ServeApplication> m_application;
    std::unique_ptr<webconsole::HttpConsole> m_console;
    std::thread m_thread;
};

}  // namespace inprocess
