// calhost: plays the plug-in's hosts. It loads the plug-in library, calls its exports, keeps a
// registry and a repository in a data folder, makes a Calendar for each calendar object it opens
// (as the repository's plug-in manager does) and calls it late-bound, as a script would.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "com/hresultname.h"
#include "datastore.h"
#include "latebound.h"
#include "monthtext.h"
#include "morlib/sdate.h"
#include "morlib/swcharstring.h"
#include "pluginlibrary.h"
#include "pluginmanager.h"
#include "repository/propbag/propbag.h"
#include "repositorycommands.h"
#include "repository/sqliterepository.h"
#include "serve.h"
#include "win32/registry.h"

namespace {

struct Options {
    std::string plugin;
    std::string data = "./calhost-data";
    std::vector<std::string> args;  // the command and its arguments
};

// The usage text: on standard output when asked for (exit 0), on standard error after a wrong
// command line (exit 2).
int Usage(FILE* out, int exitCode) {
    std::fprintf(out,
                 "usage: calhost [--plugin PATH] [--data DIR] COMMAND\n"
                 "       calhost --help\n"
                 "The data folder DIR (default ./calhost-data) holds the registry and the repository.\n"
                 "commands:\n"
                 "  register                     register the plug-in's classes and type library\n"
                 "  unregister                   remove them again\n"
                 "  registry                     print the registry under HKEY_CLASSES_ROOT\n"
                 "  new TITLE                    create and commit a calendar, print its ID\n"
                 "  list                         one line per calendar: ID<TAB>TITLE\n"
                 "  check [--mend]               read the whole repository and report any damage;\n"
                 "                               --mend first brings a store of an older version up\n"
                 "                               to date and sets its ID mark above every ID it names\n"
                 "  rules ID                     the calendar's rules, nine numbers a line\n"
                 "  call [--commit] ID [CALL]    run a call (or one call per line of standard input)\n"
                 "                               on the calendar, late-bound, one answer line per call;\n"
                 "                               --commit stores the calendar after the last call\n"
                 "  month ID YYYY MM             the month with its run days marked '*'\n"
                 "  demo                         make a calendar with a few rules and show it\n"
                 "  query [--user NAME] TEXT     run a repository query as the user (default the\n"
                 "                               administrator): ID<TAB>NAME per object\n"
                 "  seed                         fill the repository with the base and demo data\n"
                 "  serve [--port N] [--user NAME] [--mount /console] [--token-file FILE]\n"
                 "                               the web console on 127.0.0.1 (default port 8080); it\n"
                 "                               prints the address to open, holding a new secret\n"
                 "                               token (or the one FILE or $CALHOST_TOKEN holds: never\n"
                 "                               on the command line, which every account sees)\n"
                 "Only new, seed, demo, serve and register make the data folder; the other commands\n"
                 "read a repository that is there and write nothing unless asked to (commit, mend).\n");
    return exitCode;
}

std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }



int Fail(HRESULT hr, const std::string& what) {
    std::fprintf(stderr, "calhost: %s failed: %s\n", what.c_str(), HResultText(hr).c_str());
    return 1;
}

// "what: 0x80004005 E_FAIL: message"
int FailWithMessage(const std::string& what, HRESULT hr, const std::string& message) {
    std::fprintf(stderr, "calhost: %s: %s%s%s\n", what.c_str(), HResultText(hr).c_str(), message.empty() ? "" : ": ",
                 message.c_str());
    return 1;
}

// The console's title field takes at most this many characters (UTF-16 units, as the browser
// counts them).
constexpr size_t kMaxTitleLength = 255;

// Why a calendar title is refused (empty when it is taken): one the console's home would show
// as an invisible link, one that would break the lines it is listed in, one longer than the
// console's field.
std::string TitleFault(const std::u16string& title) {
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\u00A0' || c == u'\u3000' || c == u'\uFEFF' || (c >= u'\u2000' && c <= u'\u200B') ||
               c == u'\u202F' || c == u'\u205F' || c == u'\u1680';
    };
    const auto control = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\u2028' || c == u'\u2029'; };
    if (std::all_of(title.begin(), title.end(), blank)) return "a calendar needs a title with something to read in it";
    if (std::any_of(title.begin(), title.end(), control))
        return "a calendar's title holds no line break, tab or other control character";
    if (title.size() > kMaxTitleLength)
        return "a calendar's title is at most " + std::to_string(kMaxTitleLength) + " UTF-16 units long (this one has " +
               std::to_string(title.size()) + "; a character takes one, an emoji or another character beyond U+FFFF two)";
    return {};
}

// An object's properties as text, nested bags included, for telling whether calls changed it.
std::string BagText(IPropBag* bag, int depth = 0) {
    LONG count = 0;
    if (!bag || depth > 16 || FAILED(bag->get_Count(&count))) return "?";
    std::string text = "{";
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IPropBagProperty> property;
        CComBSTR name;
        if (FAILED(bag->get_Item(CComVariant(i), &property)) || !property || FAILED(property->get_Name(&name))) {
            text += "?;";
            continue;
        }
        text += Utf8(name.str()) + "=";
        CComPtr<IPropBag> nested;
        CComVariant value, shown;
        if (SUCCEEDED(property->get_NestedBag(&nested)) && nested)
            text += BagText(nested, depth + 1);
        else if (SUCCEEDED(property->get_Value(&value)) && SUCCEEDED(VariantChangeType(&shown, &value, 0, VT_BSTR)))
            text += std::to_string(value.vt) + ":" + Utf8(shown.bstrVal ? shown.bstrVal : u"");
        text += ";";
    }
    return text + "}";
}

int BadArgument(const std::string& message) {
    std::fprintf(stderr, "calhost: %s\n", message.c_str());
    return 2;
}

// A decimal number within [min, max]; false for anything else.
bool ParseNumber(const std::string& text, long long min, long long max, LONG& value) {
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    const long long n = std::stoll(text);
    if (n < min || n > max) return false;
    value = LONG(n);
    return true;
}

class Host {
public:
    explicit Host(Options options) : m_options(std::move(options)) {}

    int Run() {
        const std::string& command = m_options.args[0];
        if (!m_options.plugin.empty() && (command == "registry" || command == "list" || command == "check"))
            std::fprintf(stderr, "calhost: --plugin %s is not used: %s loads no plug-in\n", m_options.plugin.c_str(),
                         command.c_str());
        if (command == "registry") return PrintRegistry();
        if (command == "register" || command == "unregister") return Register(command == "register");
        if (command == "new") return NewCalendar();
        if (command == "list") return ListCalendars();
        if (command == "check") return CheckRepository();
        if (command == "rules") return PrintRules();
        if (command == "call") return Call();
        if (command == "month") return PrintMonth();
        if (command == "demo") return Demo();
        const std::vector<std::string> rest(m_options.args.begin() + 1, m_options.args.end());
        if (command == "query") return RunQueryCommand(m_options.plugin, m_options.data, rest);
        if (command == "seed") return RunSeedCommand(m_options.plugin, m_options.data, rest);
        if (command == "serve") return RunServe(m_options.plugin, m_options.data, rest);
        std::fprintf(stderr, "calhost: unknown command '%s'\n", command.c_str());
        return Usage(stderr, 2);
    }

private:
    std::string RegistryFile() const { return m_options.data + "/registry.txt"; }
    std::string RepositoryFile() const { return m_options.data + "/repository.db"; }

    bool LoadRegistry() {
        if (!Registry::LoadFromFile(RegistryFile())) {
            std::fprintf(stderr, "calhost: cannot read the registry file %s\n", RegistryFile().c_str());
            return false;
        }
        return true;
    }

    bool SaveRegistry() {
        if (!Registry::SaveToFile(RegistryFile())) {
            std::fprintf(stderr, "calhost: cannot write the registry file %s\n", RegistryFile().c_str());
            return false;
        }
        return true;
    }

    bool LoadPlugin() {
        std::string path = m_options.plugin.empty() ? DefaultPluginPath() : m_options.plugin;
        if (!m_plugin.Load(path)) {
            std::fprintf(stderr, "calhost: %s\n", m_plugin.error().c_str());
            return false;
        }
        return true;
    }

    int Register(bool doRegister) {
        if (!MakeDataFolder(m_options.data)) return 1;
        // Read, changed and written back in this command's turn: registrations of several
        // processes at once each keep what the others wrote.
        RegistryTurn turn(m_options.data);
        if (!turn.Taken() || !LoadRegistry() || !LoadPlugin()) return 1;
        HRESULT hr = doRegister ? m_plugin.DllRegisterServer() : m_plugin.DllUnregisterServer();
        // What a failing run wrote before it stopped stays, as in the real registry.
        if (!SaveRegistry()) return 1;
        if (FAILED(hr)) return Fail(hr, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
        return 0;
    }

    int PrintRegistry() {
        if (!LoadRegistry()) return 1;
        for (const std::string& line : Registry::Dump(HKEY_CLASSES_ROOT)) std::printf("%s\n", line.c_str());
        return 0;
    }

    // Registers the plug-in when the registry does not lead to its library yet: in the registry
    // file when the command writes, in this process's registry only when it reads.
    bool EnsureRegistered() {
        const RegistryUse use = m_access == repository::StoreAccess::ReadWrite ? RegistryUse::Saved : RegistryUse::InMemory;
        return RegisterPluginIfNeeded(m_options.plugin, RegistryFile(), use, &m_registered);
    }

    // The store, opened as the command needs it: to read only, unless it writes.
    bool OpenRepository() {
        if (m_repository) return true;
        HRESULT hr = OpenDataStore(RepositoryFile(), m_repository, m_access);
        if (FAILED(hr)) {
            FailWithMessage("opening the repository " + RepositoryFile(), hr, TakeErrorMessage());
            SayHowToMend(hr, m_options.data);
            return false;
        }
        return true;
    }

    // A command that reads what is stored: the repository must be there and is opened to read.
    bool OpenStoredRepository() { return HasRepository(m_options.data) && OpenRepository(); }

    int Commit(ISDesktopPlugin* calendar) {
        HRESULT hr = m_repository->Commit(calendar);
        if (FAILED(hr)) return FailWithMessage("the commit failed", hr, TakeErrorMessage());
        return 0;
    }

    // The Calendar of a stored calendar object. Nothing is written when the ID is wrong; the
    // plug-in is registered first when it is not.
    int OpenCalendar(const std::string& idText, CComPtr<ISDesktopPlugin>& plugin, CComPtr<IDispatch>& calendar) {
        LONG id = 0;
        if (!ParseNumber(idText, 1, 0x7FFFFFFF, id))
            return BadArgument("'" + idText + "' is no calendar ID (a positive decimal number)");
        if (!OpenStoredRepository()) return 1;
        CComPtr<repository::RepositoryInfoObject> object;
        HRESULT hr = m_repository->OpenObject(id, object);
        if (hr == PROPBAG_E_NOT_FOUND) {
            TakeErrorMessage();
            std::fprintf(stderr, "calhost: there is no calendar with ID %d\n", int(id));
            return 1;
        }
        if (FAILED(hr)) return FailWithMessage("opening object " + idText, hr, TakeErrorMessage());
        CComBSTR progId;
        object->get_ProgID(&progId);
        if (progId.str() != kCalendarKindProgId) {
            std::fprintf(stderr, "calhost: object %d is no calendar (it is a %s)\n", int(id), Utf8(progId.str()).c_str());
            return 1;
        }
        m_opened = object;
        return MakeCalendar(object, false, plugin, calendar);
    }

    int MakeCalendar(ISInfoObject* inner, bool isNew, CComPtr<ISDesktopPlugin>& plugin, CComPtr<IDispatch>& calendar) {
        if (!EnsureRegistered()) return 1;
        std::string error;
        HRESULT hr = m_plugins.CreatePluginObject(kCalendarPluginProgId, inner, isNew, plugin, error);
        if (FAILED(hr)) {
            std::string message = TakeErrorMessage();
            return FailWithMessage(error, hr, message);
        }
        hr = plugin->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&calendar));
        if (FAILED(hr)) return FailWithMessage("the Calendar cannot be called late-bound", hr, "");
        return 0;
    }

    int NewCalendar() {
        if (m_options.args.size() != 2) return BadArgument("usage: calhost new TITLE");
        const std::u16string title = MorLib400::Utf8ToUtf16(m_options.args[1]);
        if (std::string why = TitleFault(title); !why.empty()) return BadArgument(why);
        m_access = repository::StoreAccess::ReadWrite;
        if (!MakeDataFolder(m_options.data) || !OpenRepository()) return 1;
        CComPtr<repository::RepositoryInfoObject> object;
        HRESULT hr = m_repository->NewObject(kCalendarKindProgId, title, object);
        if (FAILED(hr)) return FailWithMessage("making a new object", hr, TakeErrorMessage());
        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<IDispatch> calendar;
        if (int rc = MakeCalendar(object, true, plugin, calendar)) return rc;
        if (int rc = Commit(plugin)) return rc;
        std::printf("%d\n", int(object->Id()));
        return 0;
    }

    // The whole file read and checked: "ok", or each problem found on a line of its own and a
    // non-zero exit; a store beside which a write was interrupted is refused, as every command that
    // reads refuses it. With --mend, such a write is first rolled back and the store brought up to
    // date (a store of an older version), then its ID mark set above every ID it names (see
    // MendIdMark), then it is checked.
    int CheckRepository() {
        const bool mend = m_options.args.size() == 2 && m_options.args[1] == "--mend";
        if (m_options.args.size() != 1 && !mend) return BadArgument("usage: calhost check [--mend]");
        if (mend) m_access = repository::StoreAccess::ReadWrite;
        // A store opened to write rolls back a write that was interrupted beside it, or is refused.
        const bool interrupted = mend && repository::SqliteRepository::WriteInterrupted(RepositoryFile());
        if (!OpenStoredRepository()) return 1;
        if (interrupted)
            std::fprintf(stderr, "calhost: rolled back a write to %s that was interrupted before it was committed\n",
                         RepositoryFile().c_str());
        HRESULT hr = S_OK;
        if (mend) {
            long long mark = 0;
            bool mended = false;
            if (FAILED(hr = m_repository->MendIdMark(mark, mended)))
                return FailWithMessage("mending the ID mark of " + RepositoryFile(), hr, TakeErrorMessage());
            if (mended) std::fprintf(stderr, "calhost: set the ID mark to %lld\n", mark);
        }
        std::vector<std::string> problems;
        bool markDamaged = false;
        hr = m_repository->Check(problems, &markDamaged);
        if (FAILED(hr)) return FailWithMessage("checking the repository " + RepositoryFile(), hr, TakeErrorMessage());
        for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
        if (markDamaged)
            std::printf("to mend the ID mark: calhost --data %s check --mend (it sets the mark above every ID the "
                        "repository names and changes nothing else)\n",
                        m_options.data.c_str());
        if (problems.empty()) std::printf("ok\n");
        return problems.empty() ? 0 : 1;
    }

    int ListCalendars() {
        if (m_options.args.size() != 1) return BadArgument("usage: calhost list");
        if (!OpenStoredRepository()) return 1;
        std::vector<repository::StoredObject> objects;
        HRESULT hr = m_repository->ListObjects(kCalendarKindProgId, objects);
        if (FAILED(hr)) return FailWithMessage("listing the calendars", hr, TakeErrorMessage());
        // One line each, whatever a title holds.
        for (const auto& o : objects) std::printf("%d\t%s\n", int(o.id), OneLineText(o.title).c_str());
        return 0;
    }

    int PrintRules() {
        if (m_options.args.size() != 2) return BadArgument("usage: calhost rules ID");
        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<IDispatch> calendar;
        if (int rc = OpenCalendar(m_options.args[1], plugin, calendar)) return rc;
        std::vector<std::string> lines;
        CallError error;
        CComVariant days;
        HRESULT hr = InvokeByName(calendar, u"Days", DISPATCH_PROPERTYGET, {}, days, error);
        if (SUCCEEDED(hr)) hr = FormatResult(days, lines, error);
        if (FAILED(hr)) return FailWithMessage("reading the rules", error.hr, error.message);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }

    // Runs the calls in order; a failing or malformed one is reported and the others still run.
    // Each call that runs answers one line on standard output, so that a batch's answers line up
    // with its calls: its value, "ok" for a call without one, "error ..." for a failure (whose
    // message goes to standard error). Only when every call succeeded does --commit store the
    // calendar; without it, the end says that nothing was stored when the calls changed it.
    int Call() {
        std::vector<std::string> args(m_options.args.begin() + 1, m_options.args.end());
        bool commit = false;
        if (!args.empty() && args[0] == "--commit") {
            commit = true;
            args.erase(args.begin());
        }
        if (args.empty()) return BadArgument("usage: calhost call [--commit] ID [CALL]");
        // An option call does not know ("--comit"): said as such, not taken for an ID.
        if (args[0].size() > 1 && args[0][0] == '-' && (args[0][1] < '0' || args[0][1] > '9')) {
            std::fprintf(stderr, "calhost: '%s' is no option of call (it takes --commit)\n", args[0].c_str());
            return Usage(stderr, 2);
        }
        if (commit) m_access = repository::StoreAccess::ReadWrite;
        const std::string idText = args[0];
        std::vector<std::string> calls;
        bool fromInput = args.size() == 1;
        if (!fromInput) {
            std::string line;
            for (size_t i = 1; i < args.size(); ++i) {
                if (i > 1) line += ' ';
                line += args[i];
            }
            calls.push_back(line);
        } else {
            for (std::string line; std::getline(std::cin, line);) calls.push_back(line);
        }

        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<IDispatch> calendar;
        if (int rc = OpenCalendar(idText, plugin, calendar)) return rc;
        // What the calendar holds before the calls, its days collection made (which may add its
        // group counter): a change the calls leave unstored is said at the end.
        CallError ignored;
        CComVariant days;
        InvokeByName(calendar, u"Days", DISPATCH_PROPERTYGET, {}, days, ignored);
        const std::string before = BagText(m_opened->Bag());
        bool failed = false;
        // What the calendar holds after a DeleteNow of these calls: it is gone from the store.
        std::optional<std::string> deleted;
        for (size_t n = 0; n < calls.size(); ++n) {
            const std::string& text = calls[n];
            const std::string where = fromInput ? "line " + std::to_string(n + 1) + ": " + text : text;
            if (fromInput && (text.find_first_not_of(" \t\r") == std::string::npos ||
                              text[text.find_first_not_of(" \t\r")] == '#'))
                continue;  // blank lines and comments
            ParsedCall call;
            std::string parseError;
            if (!ParseCall(text, call, parseError)) {
                std::fprintf(stderr, "calhost: %s: malformed call: %s\n", where.c_str(), parseError.c_str());
                std::printf("error malformed call\n");
                failed = true;
                continue;
            }
            CComVariant result;
            CallError error;
            std::string answer;
            HRESULT hr = RunCall(calendar, call, result, error);
            if (SUCCEEDED(hr)) hr = AnswerLine(result, answer, error);
            if (FAILED(hr)) {
                FailWithMessage(where, error.hr, error.message);
                std::printf("error %s\n", HResultText(error.hr).c_str());
                failed = true;
                continue;
            }
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
            // Member names are read in any letter case, as late binding reads them.
            if (call.path.size() == 1 &&
                MorLib400::SWCharString(call.path[0]).compareNoCase(MorLib400::SWCharString(u"DeleteNow")) == 0)
                deleted = BagText(m_opened->Bag());
        }
        std::fflush(stdout);
        if (!commit && BagText(m_opened->Bag()) != before)
            std::fprintf(stderr, "calhost: nothing was stored: without --commit the calls change calendar %s in "
                                 "this process only\n",
                         idText.c_str());
        if (commit && deleted) {
            // DeleteNow wrote the deletion itself: there is no calendar left to commit.
            if (failed || BagText(m_opened->Bag()) != *deleted)
                std::fprintf(stderr, "calhost: calendar %s was deleted by DeleteNow; nothing else was stored\n",
                             idText.c_str());
            return failed ? 1 : 0;
        }
        if (failed) {
            if (commit) std::fprintf(stderr, "calhost: nothing was committed, as a call failed\n");
            return 1;
        }
        if (commit) return Commit(plugin);
        return 0;
    }

    // The month's lines with the calendar's run days marked.
    int MonthLines(IDispatch* calendar, LONG year, LONG month, std::vector<std::string>& lines) {
        CallError error;
        HRESULT hr = MonthText(int(year), int(month), [&](int day, bool& marked) -> HRESULT {
            CComVariant answer;
            HRESULT hr = InvokeByName(calendar, u"RunDay", DISPATCH_METHOD,
                                      {CComVariant(LONG(day)), CComVariant(month), CComVariant(year)}, answer, error);
            if (FAILED(hr)) return hr;
            marked = answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE;
            return S_OK;
        }, lines);
        if (FAILED(hr)) return FailWithMessage("RunDay", error.hr, error.message);
        return 0;
    }

    int PrintMonth() {
        if (m_options.args.size() != 4) return BadArgument("usage: calhost month ID YYYY MM");
        LONG year = 0, month = 0;
        if (!ParseNumber(m_options.args[2], 1, 9999, year))
            return BadArgument("'" + m_options.args[2] + "' is no year (1-9999)");
        if (!ParseNumber(m_options.args[3], 1, 12, month))
            return BadArgument("'" + m_options.args[3] + "' is no month (1-12)");
        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<IDispatch> calendar;
        if (int rc = OpenCalendar(m_options.args[1], plugin, calendar)) return rc;
        std::vector<std::string> lines;
        if (int rc = MonthLines(calendar, year, month, lines)) return rc;
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }

    // One late-bound call of the demo; false (reported) when it fails.
    bool DemoCall(IDispatch* object, const std::u16string& name, WORD flags, const std::vector<CComVariant>& args,
                  CComVariant& result) {
        CallError error;
        if (SUCCEEDED(InvokeByName(object, name, flags, args, result, error))) return true;
        FailWithMessage(Utf8(name), error.hr, error.message);
        return false;
    }

    // The group IDs of the calendar's rules, ascending.
    static HRESULT GroupsOf(IDispatch* calendar, std::set<LONG>& groups, CallError& error) {
        CComVariant days;
        HRESULT hr = InvokeByName(calendar, u"Days", DISPATCH_PROPERTYGET, {}, days, error);
        if (FAILED(hr)) return hr;
        CComQIPtr<IDispatch> collection(days.vt == VT_DISPATCH ? days.pdispVal : nullptr);
        LONG count = 0;
        if (FAILED(hr = GetNumber(collection, u"Count", count, error))) return hr;
        for (LONG i = 1; i <= count; ++i) {
            CComVariant item;
            hr = InvokeByName(collection, u"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {CComVariant(i)}, item, error);
            if (FAILED(hr)) return hr;
            CComQIPtr<IDispatch> day(item.vt == VT_DISPATCH ? item.pdispVal : nullptr);
            LONG group = 0;
            if (FAILED(hr = GetNumber(day, u"GroupID", group, error))) return hr;
            groups.insert(group);
        }
        return S_OK;
    }

    // The main job: a calendar with month-end days, the second Tuesday of every month and one
    // holiday off, committed, then read back from the store and shown.
    int Demo() {
        if (m_options.args.size() != 1) return BadArgument("usage: calhost demo");
        m_access = repository::StoreAccess::ReadWrite;
        if (!MakeDataFolder(m_options.data) || !OpenRepository() || !EnsureRegistered()) return 1;
        if (m_registered) std::printf("Registered the Calendar plug-in in %s.\n", m_options.data.c_str());

        const MorLib400::SDate today = MorLib400::SDate::Today();
        const LONG year = today.GetYear(), month = today.GetMonth();
        LONG id = 0;
        {
            CComPtr<repository::RepositoryInfoObject> object;
            HRESULT hr = m_repository->NewObject(kCalendarKindProgId, u"Demo calendar", object);
            if (FAILED(hr)) return FailWithMessage("making a new object", hr, TakeErrorMessage());
            object->put_Description(CComBSTR(u"Month-end days and the second Tuesday of every month, one holiday off"));
            CComPtr<ISDesktopPlugin> plugin;
            CComPtr<IDispatch> calendar;
            if (int rc = MakeCalendar(object, true, plugin, calendar)) return rc;
            std::printf("Made a new calendar \"Demo calendar\".\n");

            CComVariant daysValue;
            if (!DemoCall(calendar, u"Days", DISPATCH_PROPERTYGET, {}, daysValue)) return 1;
            CComQIPtr<IDispatch> days(daysValue.vt == VT_DISPATCH ? daysValue.pdispVal : nullptr);
            if (!days) return FailWithMessage("Days", E_NOINTERFACE, "the Calendar gave no collection");
            // The last day of each month of the year: twelve pieces of one entry, one group.
            LONG group = 0;
            for (LONG m = 1; m <= 12; ++m) {
                const LONG last = MorLib400::SDate::DaysInMonth(year, m);
                CComVariant day;
                if (!DemoCall(days, u"Add", DISPATCH_METHOD,
                              {CComVariant(last), CComVariant(m), CComVariant(year), CComVariant(last), CComVariant(m),
                               CComVariant(year), CComVariant(LONG(0)), CComVariant(LONG(0)), CComVariant(group)},
                              day))
                    return 1;
                if (group == 0) {
                    CComQIPtr<IDispatch> first(day.vt == VT_DISPATCH ? day.pdispVal : nullptr);
                    CallError error;
                    if (FAILED(GetNumber(first, u"GroupID", group, error)))
                        return FailWithMessage("GroupID", error.hr, error.message);
                }
            }
            std::printf("Added the last day of every month of %d.\n", int(year));
            // The second Tuesday of every month: weekday 3 (Sunday is 1) in the second week of the
            // month, days 8-14.
            CComVariant tuesdays;
            if (!DemoCall(days, u"Add", DISPATCH_METHOD,
                          {CComVariant(LONG(0)), CComVariant(LONG(0)), CComVariant(LONG(0)), CComVariant(LONG(0)),
                           CComVariant(LONG(0)), CComVariant(LONG(0)), CComVariant(LONG(3)), CComVariant(LONG(2))},
                          tuesdays))
                return 1;
            std::printf("Added the second Tuesday of every month (the Tuesday of days 8-14).\n");
            // This month's second Tuesday is a holiday.
            LONG holiday = 8;
            while (MorLib400::SDate(year, month, holiday).GetDayOfWeek() != 2) ++holiday;
            CComVariant removed;
            if (!DemoCall(calendar, u"Remove", DISPATCH_METHOD,
                          {CComVariant(holiday), CComVariant(month), CComVariant(year), CComVariant(holiday),
                           CComVariant(month), CComVariant(year)},
                          removed))
                return 1;
            std::printf("Removed the holiday on Tuesday %d %s %d.\n", int(holiday), MonthName(month), int(year));
            if (int rc = Commit(plugin)) return rc;
            id = object->Id();
            std::printf("Committed calendar %d.\n", int(id));
        }

        // Shown as stored: a Calendar over the object read back from the repository.
        CComPtr<ISDesktopPlugin> plugin;
        CComPtr<IDispatch> calendar;
        if (int rc = OpenCalendar(std::to_string(id), plugin, calendar)) return rc;
        std::set<LONG> groups;
        CallError error;
        if (FAILED(GroupsOf(calendar, groups, error)))
            return FailWithMessage("reading the rules", error.hr, error.message);
        std::printf("\n");
        for (LONG group : groups) {
            std::printf("Group %d:\n", int(group));
            CComVariant descriptions;
            std::vector<std::string> lines;
            if (!DemoCall(calendar, u"GroupDescriptions", DISPATCH_PROPERTYGET, {CComVariant(group)}, descriptions))
                return 1;
            if (FAILED(FormatResult(descriptions, lines, error)))
                return FailWithMessage("GroupDescriptions", error.hr, error.message);
            for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
        }
        std::vector<std::string> lines;
        if (int rc = MonthLines(calendar, year, month, lines)) return rc;
        std::printf("\n");
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }

    Options m_options;
    PluginLibrary m_plugin;
    // Declared after the library it may load, and before the repository: objects go first.
    PluginManager m_plugins;
    std::unique_ptr<repository::SqliteRepository> m_repository;
    // The calendar object a command opened.
    CComPtr<repository::RepositoryInfoObject> m_opened;
    // How the command opens the store: to read only, unless it writes.
    repository::StoreAccess m_access = repository::StoreAccess::ReadOnly;
    bool m_registered = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--plugin" || a == "--data") && i + 1 < argc && options.args.empty()) {
            (a == "--plugin" ? options.plugin : options.data) = argv[++i];
        } else if ((a == "--help" || a == "-h") && options.args.empty()) {
            return Usage(stdout, 0);
        } else if (a.rfind("-", 0) == 0 && a.size() > 1 && options.args.empty()) {
            std::fprintf(stderr, "calhost: unknown or incomplete option '%s'\n", a.c_str());
            return Usage(stderr, 2);
        } else {
            options.args.push_back(a);
        }
    }
    if (options.args.empty()) {
        std::fprintf(stderr, "calhost: no command given\n");
        return Usage(stderr, 2);
    }
    // A fixed today that is no date would be passed over by every date the commands make.
    if (const char* today = std::getenv("CALHOST_TODAY"); today && !MorLib400::SDate::FromIsoText(today)) {
        std::fprintf(stderr, "calhost: CALHOST_TODAY='%s' is not a date of the form YYYY-MM-DD that exists\n", today);
        return 2;
    }
    return Host(std::move(options)).Run();
}
