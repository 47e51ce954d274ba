/*
 * Sets up and runs calhost's repository commands: the calendar plug-in is registered in the data
 * folder's registry file when it is missing, then the store is opened. query reads a whole answer
 * through MadeWhole before printing it. seed lays down base data, then demo calendars made through
 * the plug-in by late-bound calls, and commits them together with a marker on object 4.
 * PluginFactory links the repository to the plug-in manager, and Fail gives the common report and
 * exit status.
 */
#include "repositorycommands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "com/hresultname.h"
#include "datastore.h"
#include "latebound.h"
#include "morlib/swcharstring.h"
#include "pluginlibrary.h"
#include "pluginmanager.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "win32/registry.h"

namespace {

std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }

// Prints "calhost: what: error" with ": message" added only when a message exists, and returns 1
// so a command can return it as its exit status.
int Fail(const std::string& what, HRESULT hr, const std::string& message) {
    std::fprintf(stderr, "calhost: %s: %s%s%s\n", what.c_str(), HResultText(hr).c_str(), message.empty() ? "" : ": ",
                 message.c_str());
    return 1;
}

// The plug-in objects of the repository's members, made by calhost's plug-in manager.
class PluginFactory final : public repository::IPluginObjectFactory {
public:
    // Only the calendar kind is served, and only while the manager can create the plug-in's
    // ProgID; every other kind has no plug-in.
    bool HasPlugin(const std::u16string& kind) override {
        return kind == kCalendarKindProgId && m_plugins.CanCreate(kCalendarPluginProgId);
    }
    HRESULT CreatePluginObject(const std::u16string& kind, ISInfoObject* inner, bool isNew,
                               CComPtr<ISDesktopPlugin>& object) override {
        // Checked again so a direct caller gets CLASS_E_CLASSNOTAVAILABLE instead of reaching the
        // manager.
        if (!HasPlugin(kind)) return CLASS_E_CLASSNOTAVAILABLE;
        // On failure the manager leaves its text in m_error, which RunSeedCommand reports through
        // error().
        return m_plugins.CreatePluginObject(kCalendarPluginProgId, inner, isNew, object, m_error);
    }
    const std::string& error() const { return m_error; }

private:
    PluginManager m_plugins;
    std::string m_error;
};

// Opens repository.db under dataDir; a failure is reported with the pending error message and
// advice on mending, and the caller then exits with 1.
bool OpenHost(const std::string& dataDir, std::unique_ptr<repository::RepositoryHost>& host,
              repository::StoreAccess access) {
    const std::string file = dataDir + "/repository.db";
    HRESULT hr = OpenDataHost(file, host, access);
    if (FAILED(hr)) {
        Fail("opening the repository " + file, hr, TakeErrorMessage());
        SayHowToMend(hr, dataDir);
        return false;
    }
    return true;
}

// One late-bound call of the seed; false (reported) when it fails.
bool Invoke(IDispatch* object, const std::u16string& name, WORD flags, const std::vector<CComVariant>& args,
            CComVariant& result) {
    CallError error;
    // The name is converted to UTF-8 only for the report; the error carries both the HRESULT and
    // the text.
    if (SUCCEEDED(InvokeByName(object, name, flags, args, result, error))) return true;
    Fail(Utf8(name), error.hr, error.message);
    return false;
}

// Each field becomes one LONG argument in order, so a month-end rule of nine fields makes a
// nine-argument Add; the returned value is dropped.
bool AddRule(IDispatch* days, std::vector<LONG> fields) {
    std::vector<CComVariant> args;
    for (LONG f : fields) args.emplace_back(f);
    CComVariant made;
    return Invoke(days, u"Add", DISPATCH_METHOD, args, made);
}

struct DemoCalendar {
    const char16_t* title;
    // Zero leaves the owner property unset when the calendar is made.
    LONG owner;  // 0: none
    // Rules as Days.Add arguments; then the removals (StartDay .. EndYear).
    std::vector<std::vector<LONG>> rules;
    std::vector<std::vector<LONG>> removals;
};

std::vector<DemoCalendar> DemoCalendars() {
    DemoCalendar business{u"Business days 2008", 0, {}, {}};
    // February has 29 because 2008 is a leap year, so its rule is {29, 2, 2008, 29, 2, 2008, 0, 0,
    // 1}.
    const LONG lastDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (LONG m = 1; m <= 12; ++m)  // the month ends: one group
        business.rules.push_back({lastDays[m - 1], m, 2008, lastDays[m - 1], m, 2008, 0, 0, 1});
    business.rules.push_back({0, 0, 0, 0, 0, 0, 3, 2});  // the Tuesday of days 8-14
    business.removals.push_back({11, 3, 2008, 11, 3, 2008});  // a holiday: Tuesday 11 March 2008
    DemoCalendar rota{u"Team rota", 30, {{0, 0, 0, 0, 0, 0, 2, 0}}, {}};  // every Monday
    return {business, rota, DemoCalendar{u"Empty calendar", 0, {}, {}}};
}

// A --plugin library other than the one the registry leads to is not loaded: said on standard
// error, with the way to use it.
void SayWhetherPluginIsUsed(const std::string& pluginPath, const std::string& registryFile) {
    // Without --plugin there is nothing to compare, and an unresolvable ProgID also stays silent.
    if (pluginPath.empty()) return;
    CLSID clsid{};
    std::string registered, error;
    if (!PluginManager::Resolve(kCalendarPluginProgId, clsid, registered, error)) return;
    char given[PATH_MAX], named[PATH_MAX];
    // Both paths go through realpath, so a relative path or a link to the registered library
    // counts as the same; if either fails to resolve, the notice is printed.
    if (realpath(pluginPath.c_str(), given) && realpath(registered.c_str(), named) && std::string(given) == named)
        return;
    const size_t slash = registryFile.rfind('/');
    const std::string dataDir = slash == std::string::npos ? "." : registryFile.substr(0, slash);
    std::fprintf(stderr,
                 "calhost: --plugin %s is not used: the registry of %s leads to the plug-in %s, which is used (calhost "
                 "--plugin %s --data %s register registers the one given)\n",
                 pluginPath.c_str(), dataDir.c_str(), registered.c_str(), pluginPath.c_str(), dataDir.c_str());
}

}  // namespace

bool RegisterPluginIfNeeded(const std::string& pluginPath, const std::string& registryFile, RegistryUse use,
                            bool* registeredNow) {
    // Reset first so every false return, and a plug-in found already registered, leaves it false.
    if (registeredNow) *registeredNow = false;
    // A registration kept in the file is read, made and written back in this command's turn.
    const size_t slash = registryFile.rfind('/');
    // The turn lives until the function returns, so the load, the registration and the save all
    // happen while it is held; InMemory use takes none.
    std::optional<RegistryTurn> turn;
    if (use == RegistryUse::Saved) {
        turn.emplace(slash == std::string::npos ? "." : registryFile.substr(0, slash));
        if (!turn->Taken()) return false;
    }
    // Loaded for both uses, but only Saved use writes it back, so with InMemory a registration
    // made here lasts for this run only.
    if (!Registry::LoadFromFile(registryFile)) {
        std::fprintf(stderr, "calhost: cannot read the registry file %s\n", registryFile.c_str());
        return false;
    }
    // An existing registration loads no library; at most the --plugin notice is given.
    if (PluginManager::IsRegistered(kCalendarPluginProgId)) {
        SayWhetherPluginIsUsed(pluginPath, registryFile);
        return true;
    }
    PluginLibrary library;
    if (!library.Load(pluginPath.empty() ? DefaultPluginPath() : pluginPath)) {
        std::fprintf(stderr, "calhost: %s\n", library.error().c_str());
        return false;
    }
    const HRESULT hr = library.DllRegisterServer();
    // What a failing run wrote before it stopped stays, as in the real registry.
    if (use == RegistryUse::Saved && !Registry::SaveToFile(registryFile)) {
        std::fprintf(stderr, "calhost: cannot write the registry file %s\n", registryFile.c_str());
        return false;
    }
    // Success needs both a succeeding DllRegisterServer and the ProgID now registered; a success
    // code that left no entry still fails.
    if (FAILED(hr) || !PluginManager::IsRegistered(kCalendarPluginProgId)) {
        std::fprintf(stderr, "calhost: registering the plug-in failed: %s\n", HResultText(hr).c_str());
        return false;
    }
    if (registeredNow) *registeredNow = true;
    return true;
}

// "--user NAME" is taken only as the first two arguments; "query --user bob TEXT" queries as bob,
// and anything but one remaining TEXT is a usage error with status 2.
int RunQueryCommand(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args) {
    std::string user = "Administrator";
    std::vector<std::string> rest = args;
    if (rest.size() >= 2 && rest[0] == "--user") {
        user = rest[1];
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    if (rest.size() != 1) {
        std::fprintf(stderr, "usage: calhost query [--user NAME] TEXT\n");
        return 2;
    }
    std::unique_ptr<repository::RepositoryHost> host;
    // A missing repository stops before the registry is touched, and the query opens the store
    // read-only.
    if (!HasRepository(dataDir) ||
        !RegisterPluginIfNeeded(pluginPath, dataDir + "/registry.txt", RegistryUse::InMemory) ||
        !OpenHost(dataDir, host, repository::StoreAccess::ReadOnly))
        return 1;
    PluginFactory factory;
    host->SetPluginFactory(&factory);
    // The whole answer is read before a line of it is printed, and read again, whole, where another
    // program's write kept a read of it from being one committed state.
    struct Answer {
        // Any text here marks the answer as failed and is used as the report's what.
        std::string failed;  // what failed; empty when the answer was read
        HRESULT hr = S_OK;
        std::string message;
        std::vector<std::pair<LONG, std::string>> rows;
        LONG matches = 0;
    };
    const Answer answer = repository::MadeWhole([&] {
        Answer read;
        // Keeps the pending error message at the point of failure and returns the partly read
        // Answer.
        const auto fail = [&](std::string what, HRESULT hr) {
            read.failed = std::move(what);
            read.hr = hr;
            read.message = TakeErrorMessage();
            return read;
        };
        CComPtr<ISEnterpriseSession> session;
        HRESULT hr = host->Logon(MorLib400::Utf8ToUtf16(user), session);
        if (FAILED(hr)) return fail("logging on as " + user, hr);
        CComPtr<IUnknown> service;
        hr = session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
        CComQIPtr<ISInfoStore> store(service);
        // A service that is not an InfoStore is reported as E_NOINTERFACE even when get_Service
        // succeeded.
        if (FAILED(hr) || !store) return fail("reaching the InfoStore", FAILED(hr) ? hr : E_NOINTERFACE);
        CComPtr<ISInfoObjects> result;
        hr = store->Query(CComBSTR(MorLib400::Utf8ToUtf16(rest[0])), &result);
        // A successful call with no collection is reported as E_POINTER.
        if (FAILED(hr) || !result) return fail("the query failed", FAILED(hr) ? hr : E_POINTER);
        LONG count = 0;
        // Its HRESULT is not checked; count stays 0 on failure, so no rows are read.
        result->get_Count(&count);
        // Items are numbered from 1 through Count.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> object;
            if (FAILED(hr = result->get_Item(CComVariant(i), &object)) || !object) return fail("reading the answer", hr);
            LONG id = 0;
            CComBSTR title;
            object->get_ID(&id);
            object->get_Title(&title);
            // Whole and on one line, as list writes a title.
            read.rows.emplace_back(id, OneLineText(title.str()));
        }
        // ResultCount is kept apart from the rows read and shown as "N of M objects".
        if (FAILED(hr = result->get_ResultCount(&read.matches))) return fail("counting the answer", hr);
        return read;
    });
    if (!answer.failed.empty()) return Fail(answer.failed, answer.hr, answer.message);
    // Rows go to standard output, tab-separated; it is flushed before the summary on standard
    // error, so on one terminal the rows come first.
    for (const auto& [id, title] : answer.rows) std::printf("%d\t%s\n", int(id), title.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%d of %d objects\n", int(answer.rows.size()), int(answer.matches));
    return 0;
}

int RunSeedCommand(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: calhost seed\n");
        return 2;
    }
    std::unique_ptr<repository::RepositoryHost> host;
    if (!MakeDataFolder(dataDir) || !RegisterPluginIfNeeded(pluginPath, dataDir + "/registry.txt") ||
        !OpenHost(dataDir, host, repository::StoreAccess::ReadWrite))
        return 1;
    // Base data comes first; calendars are only added on top of it.
    HRESULT hr = repository::SeedBaseForTesting(*host);
    if (FAILED(hr)) return Fail("seeding the repository", hr, TakeErrorMessage());

    repository::SqliteRepository& store = host->Repository();
    CComPtr<repository::RepositoryInfoObject> root;
    // Object 4 carries the QO_SEED_CALENDARS marker; a successful read of the property counts as
    // the calendars being made already.
    if (FAILED(hr = store.OpenObject(4, root))) return Fail("reading object 4", hr, TakeErrorMessage());
    CComVariant marker;
    if (SUCCEEDED(root->get_Property(CComBSTR(u"QO_SEED_CALENDARS"), &marker))) {
        // The object pages' demo data was made once too, or is made now on an older store.
        if (FAILED(hr = repository::SeedObjectPagesDemo(store)))
            return Fail("seeding the object pages' demo data", hr, TakeErrorMessage());
        std::printf("The repository in %s is seeded already.\n", dataDir.c_str());
        return 0;
    }
    PluginFactory factory;
    std::vector<CComPtr<ISDesktopPlugin>> calendars;
    std::vector<CComPtr<repository::RepositoryInfoObject>> made;
    // For each demo: a new object, its owner, the plug-in object made over it as new, then rules
    // through Days.Add and removals through the calendar's Remove.
    for (const DemoCalendar& demo : DemoCalendars()) {
        CComPtr<repository::RepositoryInfoObject> object;
        if (FAILED(hr = store.NewObject(kCalendarKindProgId, demo.title, object)))
            return Fail("making a calendar", hr, TakeErrorMessage());
        if (demo.owner) object->put_Property(CComBSTR(WP_QO_OWNERID_W), CComVariant(demo.owner));
        CComPtr<ISDesktopPlugin> plugin;
        if (FAILED(hr = factory.CreatePluginObject(kCalendarKindProgId, object, true, plugin)))
            return Fail(factory.error().empty() ? "making the Calendar" : factory.error(), hr, TakeErrorMessage());
        CComQIPtr<IDispatch> calendar(plugin);
        CComVariant daysValue;
        // A Days value that is not an object stops only a calendar with rules, and then with
        // status 1 and no extra message.
        if (!calendar || !Invoke(calendar, u"Days", DISPATCH_PROPERTYGET, {}, daysValue)) return 1;
        CComQIPtr<IDispatch> days(daysValue.vt == VT_DISPATCH ? daysValue.pdispVal : nullptr);
        for (const auto& rule : demo.rules)
            if (!days || !AddRule(days, rule)) return 1;
        for (const auto& range : demo.removals) {
            // The six range values become six variants, StartDay through EndYear.
            std::vector<CComVariant> removal(range.begin(), range.end());
            CComVariant done;
            if (!Invoke(calendar, u"Remove", DISPATCH_METHOD, removal, done)) return 1;
        }
        // The plug-in and object references are kept until the commit and the printing of their
        // IDs.
        calendars.push_back(plugin);
        made.push_back(object);
    }
    // The marker goes on object 4, which joins the calendars in the same Commit list.
    root->put_Property(CComBSTR(u"QO_SEED_CALENDARS"), CComVariant(u"A"));
    // Raw pointers are enough here because calendars and root keep their references until the
    // commit returns.
    std::vector<IUnknown*> objects(calendars.begin(), calendars.end());
    objects.push_back(root);
    if (FAILED(hr = store.Commit(objects))) return Fail("committing the demo calendars", hr, TakeErrorMessage());
    // Each under the ID it took at the commit.
    for (const auto& object : made) {
        CComBSTR title;
        object->get_Title(&title);
        std::printf("Made calendar %d \"%s\".\n", int(object->Id()), Utf8(title.str()).c_str());
    }
    // Runs after the calendars, as on the path where they were already seeded.
    if (FAILED(hr = repository::SeedObjectPagesDemo(store)))
        return Fail("seeding the object pages' demo data", hr, TakeErrorMessage());
    std::printf("Seeded the repository in %s.\n", dataDir.c_str());
    return 0;
}
