// `calhost serve` as a process of the test, on a data folder of the test, and what the tests of
// the served console share: its logon, its origin, and a snapshot of the store it serves.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "host_runner.h"
#include "host/patient_client.h"
#include "patience.h"

// `calhost --data DIR serve --port 0 ARGS` with the environment's NAME=VALUE additions, its
// first line read for the port and the token of the logon address. Unprivileged, a test run as
// root serves as the user nobody (as host_runner.h's Unprivileged() says), so that file
// permissions hold for it.
class ServeProcess {
public:
    ServeProcess(const std::string& dataDir, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}, bool unprivileged = false)
        : m_errFile(dataDir + ".serve-err") {
        int out[2];
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            FILE* err = std::fopen(m_errFile.c_str(), "w");
            if (err) dup2(fileno(err), STDERR_FILENO);
            close(out[0]);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            if (unprivileged && getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            std::vector<std::string> words = {CAL_HOST_PATH, "--data", dataDir, "serve", "--port", "0"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(CAL_HOST_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[512];
        if (in && std::fgets(line, sizeof line, in)) firstLine = line;
        if (in) std::fclose(in);
        std::smatch m;
        if (std::regex_search(firstLine, m, std::regex("127\\.0\\.0\\.1:(\\d+)(/\\S*/adm/)\\?token=(\\S+) as "))) {
            port = std::stoi(m[1]);
            home = m[2];
            token = m[3];
        }
    }
    ~ServeProcess() {
        if (m_pid > 0 && !m_ended) Stop(SIGKILL);
        std::remove(m_errFile.c_str());
    }
    pid_t Pid() const { return m_pid; }
    // Sends the signal (nothing waited for).
    void Signal(int signal) const { kill(m_pid, signal); }
    // Waits at most `seconds` for the process to end: its exit code, -1 when it did not exit
    // normally, -2 when it is still running.
    int WaitEnd(int seconds = int(kPatience.count())) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(50000);
        }
        return -2;
    }
    // Sends the signal and waits: the exit code, -1 when it did not exit normally.
    int Stop(int signal = SIGTERM) {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() const {
        std::ifstream f(m_errFile);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Opens the logon address: the home of the session it makes ("/console/ID/adm/"; empty when
    // it failed). The session is in the path: every page of it is below that address.
    std::string LogOn() const {
        PatientClient client("127.0.0.1", port);
        auto res = client.Get(home + "?token=" + token);
        if (!res || res->status != 303) return {};
        return res->get_header_value("Location");
    }
    // The Origin of the console's own pages.
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::string firstLine;
    int port = 0;
    std::string home;   // the path of the console's home ("/console/adm/")
    std::string token;  // the secret of the logon address

private:
    std::string m_errFile;
    pid_t m_pid = -1;
    bool m_ended = false;
};

// Every row of every table of the store in the data folder, read beside the server.
inline std::string StoreSnapshot(const std::string& dataDir) {
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2((dataDir + "/repository.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "(no store)";
    }
    sqlite3_busy_timeout(db, int(kPatience.count()) * 1000);  // while the server writes
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &statement,
                       nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    for (const std::string& table : tables) {
        rows += "[" + table + "]\n";
        const std::string text = "SELECT * FROM \"" + table + "\" ORDER BY 1";
        sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
                const void* bytes = sqlite3_column_blob(statement, c);
                rows.append(static_cast<const char*>(bytes ? bytes : ""), size_t(sqlite3_column_bytes(statement, c)));
                rows += c + 1 < n ? "|" : "\n";
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}
