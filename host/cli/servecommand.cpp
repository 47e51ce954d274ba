#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "com/hresultname.h"
#include "datastore.h"
#include "latebound.h"
#include "morlib/swcharstring.h"
#include "pluginmanager.h"
#include "repository/sqliterepository.h"
#include "repositorycommands.h"
#include "serve.h"
#include "serveconsole.h"
#include "servingmemory.h"

namespace {

constexpr size_t kMinTokenLength = 22;

struct ServeOptions {
    int port = 8080;
    std::string user = "Administrator";
    std::string mount = "/console";
    std::string token;  // the logon address's secret; empty: a new one
};

int Usage(const std::string& message) {
    std::fprintf(stderr,
                 "calhost: %s\nusage: calhost [--data DIR] serve [--port N] [--user NAME] [--mount /console] "
                 "[--token-file FILE]\n",
                 message.c_str());
    return 2;
}

// The secret a file holds: its text, one line break at its end left out. False with a message
// that does not show what the file holds.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read the token file '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        error = "the token file '" + path + "' is a directory: give the file that holds the token";
        return false;
    }
    char buffer[512];
    const size_t read = std::fread(buffer, 1, sizeof buffer, file);
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError) {
        error = "cannot read the token file '" + path + "': " + std::strerror(readError);
        return false;
    }
    token.assign(buffer, read);
    if (!token.empty() && token.back() == '\n') token.pop_back();
    if (!token.empty() && token.back() == '\r') token.pop_back();
    if (token.empty()) {
        error = "the token file '" + path + "' is empty";
        return false;
    }
    return true;
}

bool ParseOptions(const std::vector<std::string>& args, ServeOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--token" || a.rfind("--token=", 0) == 0) {
            // What stands on the command line every account of the machine reads in the process
            // list; the message does not repeat the secret.
            error = "'--token' is not taken: a secret on the command line is shown to every account of this machine "
                    "(ps); put it in a file for --token-file FILE, or in CALHOST_TOKEN";
            return false;
        }
        if ((a == "--port" || a == "--user" || a == "--mount" || a == "--token-file") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (a == "--port") {
                if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(value) > 65535) {
                    error = "'" + value + "' is no port (0 to 65535; 0 takes a free one)";
                    return false;
                }
                options.port = std::stoi(value);
            } else if (a == "--user") {
                options.user = value;
            } else if (a == "--token-file") {
                if (!ReadTokenFile(value, options.token, error)) return false;
            } else {
                options.mount = value;
            }
        } else {
            error = "unknown or incomplete option '" + a + "'";
            return false;
        }
    }
    if (options.user.empty()) {
        error = "the user name is empty";
        return false;
    }
    if (!webconsole::IsValidMount(options.mount)) {
        error = "'" + options.mount + "' is no mount (a path such as /console)";
        return false;
    }
    // A token fixed by a script: from the file, else from the environment.
    if (options.token.empty()) {
        const char* fixed = std::getenv("CALHOST_TOKEN");
        if (fixed && *fixed) options.token = fixed;
    }
    // A fixed token is as hard to guess as it is long: not shorter than 22 characters (some 128
    // bits of letters and digits).
    if (!options.token.empty() &&
        (options.token.size() < kMinTokenLength || options.token.size() > 256 ||
         options.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") !=
             std::string::npos)) {
        error = "the token must be " + std::to_string(kMinTokenLength) +
                " to 256 letters, digits, '-', '.', '_' or '~'";
        return false;
    }
    return true;
}

// The console's pages, handed over once the store they draw from is open: the console is made
// (and its port taken) before. Nothing is asked of it before then, as the console answers no
// request before it listens.
class PagesOnceOpen : public webconsole::ConsoleApplication {
public:
    void Serve(webconsole::ConsoleApplication& pages) { m_pages = &pages; }
    HRESULT OpenSession(CComPtr<IUnknown>& state, std::string& error) override {
        return m_pages->OpenSession(state, error);
    }
    webconsole::ConsoleAnswer Answer(webconsole::ConsoleCall& call) override { return m_pages->Answer(call); }

private:
    webconsole::ConsoleApplication* m_pages = nullptr;
};

// The server holds a descriptor per connection, up to a few thousand at once: the process may
// open as many as the system lets it.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 16384);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What a store needs before the console serves it: one that holds the administrator (user 12)
// nothing; one without it but with calendars (made by calhost new, or another program) the users
// of the console and the system folders they need, and nothing of the demo; one without either
// (a folder serve made) the whole demo seed.
enum class Seeding { None, ConsoleUsers, Demo };

// `readOnly` tells whether this process may not write the folder or the store: it then serves the
// store as it is, and seeds nothing.
Seeding NeededSeed(const std::string& repositoryFile, bool& readOnly) {
    readOnly = false;
    std::unique_ptr<repository::SqliteRepository> store;
    if (FAILED(OpenDataStore(repositoryFile, store))) return Seeding::None;  // reported when opened again
    readOnly = store->ReadOnlyOnDisk();
    CComPtr<repository::RepositoryInfoObject> administrator;
    if (store->OpenObject(12, administrator) != PROPBAG_E_NOT_FOUND) return Seeding::None;
    std::vector<repository::StoredObject> calendars;
    if (SUCCEEDED(store->ListObjects(kCalendarKindProgId, calendars)) && !calendars.empty())
        return Seeding::ConsoleUsers;
    return Seeding::Demo;
}

// Runs "calhost seed" on the data folder, its output to standard error: the serving line stays
// the first line on standard output. It uses the plug-in the registry leads to, which serve
// registered first.
bool RunSeed(const std::string& dataDir) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::vector<std::string> words = {"calhost", "--data", dataDir, "seed"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int RunServe(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args) {
    ServeOptions options;
    std::string error;
    if (!ParseOptions(args, options, error)) return Usage(error);

    // SIGINT and SIGTERM are taken by one thread that stops the server; blocked before any other
    // thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    RaiseDescriptorLimit();
    webconsole::HttpConsoleOptions consoleOptions;
    consoleOptions.mount = options.mount;
    consoleOptions.userName = options.user;
    try {
        consoleOptions.token = options.token.empty() ? webconsole::NewLogonToken() : options.token;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "calhost: %s\n", e.what());
        return 1;
    }
    // The port is taken before anything is written to the data folder: a port in use ends it with
    // the folder as it was. The pages are handed to the console once the store is open; no request
    // is answered before it listens. Declared in this order, the console goes before the pages
    // and the store its sessions hold.
    HostPluginFactory factory;
    std::unique_ptr<repository::RepositoryHost> host;
    std::unique_ptr<ServeApplication> pages;
    std::unique_ptr<webconsole::GiveBackWhenIdle> application;
    PagesOnceOpen later;
    webconsole::HttpConsole console(later, consoleOptions);
    if (!console.Bind(options.port, error)) {
        std::fprintf(stderr, "calhost: %s\n", error.c_str());
        return 1;
    }

    if (!MakeDataFolder(dataDir)) return 1;
    const std::string registryFile = dataDir + "/registry.txt";
    const std::string repositoryFile = dataDir + "/repository.db";
    if (!RegisterPluginIfNeeded(pluginPath, registryFile)) return 1;
    bool readOnly = false;
    const Seeding seeding = NeededSeed(repositoryFile, readOnly);
    if (readOnly && seeding != Seeding::None) {
        std::fprintf(stderr,
                     seeding == Seeding::Demo
                         ? "calhost: there is no repository with the console's users in %s, and this user may not "
                           "write the folder or the repository to make one: run calhost --data %s seed as a user "
                           "who may, then serve it\n"
                         : "calhost: the repository in %s holds no console users, and this user may not write the "
                           "folder or the repository to add them: run calhost --data %s seed as a user who may, "
                           "then serve it\n",
                     dataDir.c_str(), dataDir.c_str());
        return 1;
    }
    if (readOnly)
        std::fprintf(stderr,
                     "calhost: this user may not write the data folder %s or the repository in it: the console shows "
                     "what is stored, as others commit it, and refuses every save\n",
                     dataDir.c_str());
    if (seeding == Seeding::Demo && !RunSeed(dataDir)) {
        std::fprintf(stderr, "calhost: seeding the repository failed\n");
        return 1;
    }

    HRESULT hr = OpenDataHost(repositoryFile, host);
    if (FAILED(hr)) {
        const std::string message = TakeErrorMessage();
        std::fprintf(stderr, "calhost: opening the repository %s failed: %s%s%s\n", repositoryFile.c_str(),
                     HResultText(hr).c_str(), message.empty() ? "" : ": ", message.c_str());
        SayHowToMend(hr, dataDir);
        return 1;
    }
    host->SetPluginFactory(&factory);
    if (seeding == Seeding::ConsoleUsers) {
        hr = repository::SeedConsoleUsers(*host);
        if (FAILED(hr)) {
            std::fprintf(stderr, "calhost: adding the console's users to the repository failed: %s\n",
                         HResultText(hr).c_str());
            return 1;
        }
        std::fprintf(stderr, "calhost: the repository had no console users: added them (%s), without the demo\n",
                     "Administrator, editor, reader, planner, helpdesk");
    }
    {
        CComPtr<ISEnterpriseSession> session;
        hr = host->Logon(MorLib400::Utf8ToUtf16(options.user), session);
        if (hr == PROPBAG_E_NOT_FOUND) {
            TakeErrorMessage();
            std::fprintf(stderr, "calhost: there is no user '%s' to serve the console as\n", options.user.c_str());
            return 1;
        }
        if (FAILED(hr)) {
            const std::string message = TakeErrorMessage();
            std::fprintf(stderr, "calhost: logging on as %s failed: %s%s%s\n", options.user.c_str(),
                         HResultText(hr).c_str(), message.empty() ? "" : ": ", message.c_str());
            return 1;
        }
    }
    // What this thread read to start holds nothing of the store while the console serves it.
    host->Repository().LetGoOfLog();
    CLSID clsid{};
    std::string libraryPath, resolveError;
    PluginManager::Resolve(kCalendarPluginProgId, clsid, libraryPath, resolveError);

    pages = std::make_unique<ServeApplication>(*host, factory, MorLib400::Utf8ToUtf16(options.user), libraryPath);
    application = std::make_unique<webconsole::GiveBackWhenIdle>(*pages);
    later.Serve(*application);
    // The logon address: only a browser that opens it may use the console.
    std::printf("calhost: serving http://127.0.0.1:%d%s/adm/?token=%s as %s\n", console.Port(), options.mount.c_str(),
                consoleOptions.token.c_str(), options.user.c_str());
    std::fflush(stdout);

    // The first signal stops the server once the requests on their way are answered; a second
    // one ends it at once, without drawing the pages still waiting.
    std::atomic<bool> ended{false};
    std::thread signalThread([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (ended) return;
        std::fprintf(stderr, "calhost: stopping once the requests on their way are answered (a second Ctrl-C ends it "
                             "at once)\n");
        std::fflush(stderr);
        console.Stop();
        sigwait(&stopSignals, &signal);
        if (ended) return;
        std::fprintf(stderr, "calhost: stopping at once\n");
        std::fflush(stderr);
        console.StopNow();
    });
    const bool served = console.Listen();
    ended = true;
    // Ends the signal thread (it waits for a signal still).
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    if (!served) {
        std::fprintf(stderr, "calhost: the server stopped with a failure\n");
        return 1;
    }
    if (console.Abandoned()) {
        // Pages still being drawn are not waited for: the store has every commit whole (each is
        // one transaction), and nothing else of this process needs to be kept.
        std::fprintf(stderr, "calhost: stopped without waiting for the pages still being drawn\n");
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
