// Reads of a store beside other programs at work on it (tests/store_churn.py): the programs, a
// process of the test's own and what it prints, and a grown store whose list shows whether it is
// one state the writers committed.
//
// The grown store holds many calendars, so that a read of them all takes a while and the writers
// change the store in the middle of it. A list reads them in the order of the titles' index: the
// first calendar ("Alpha N") lies at one end of it and the last ("Omega N") at the other, so that a
// read that takes one from one commit and the other from another shows it.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "patience.h"

namespace storechurn {

inline bool There(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Kept in write-ahead-log mode, as the file's header says (its read and write versions, 2).
inline bool KeptInLog(const std::string& store) {
    unsigned char header[20] = {};
    const int fd = open(store.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    close(fd);
    return read && header[18] == 2 && header[19] == 2;
}

// A process of its own and what it prints; killed when it is dropped before its end.
class Child {
public:
    // argv[0] is the program's path. As nobody (the tests run as root) when asNobody.
    Child(std::vector<std::string> argv, bool asNobody = false) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const bool drop = asNobody && RunsAsRoot();
        m_pid = fork();
        if (m_pid == 0) {
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_fds[0] = out[0];
        m_fds[1] = err[0];
    }
    ~Child() {
        for (int fd : m_fds)
            if (fd >= 0) close(fd);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Sends the signal (nothing waited for).
    void Signal(int signal) const {
        if (m_pid > 0) kill(m_pid, signal);
    }
    // Reads what it prints until its standard output holds the text, or it closed both outputs
    // (false), or patience ran out (false).
    bool ReadUntil(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (text.empty() || m_result.out.find(text) == std::string::npos) {
            if (m_fds[0] < 0 && m_fds[1] < 0) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd polled[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
            if (poll(polled, 2, int(left.count())) < 0 && errno != EINTR) return false;
            for (int i = 0; i < 2; ++i) {
                if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t got = read(m_fds[i], buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? m_result.out : m_result.err).append(buffer, size_t(got));
                } else if (got == 0 || errno != EINTR) {
                    close(m_fds[i]);
                    m_fds[i] = -1;
                }
            }
        }
        return true;
    }
    // Waits for its end and answers all it printed and its exit code (-1 when it did not end within
    // patience: it is killed then).
    HostResult End() {
        ReadUntil("");
        if (m_pid > 0) {
            int status = 0;
            if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_result.err += "(no end within patience: killed)";
                status = -1;
            }
            m_pid = -1;
            m_result.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_result;
    }

private:
    pid_t m_pid = -1;
    int m_fds[2] = {-1, -1};
    HostResult m_result;
};

// `calhost --data FOLDER ARGS...`, as nobody when asNobody, to its end.
inline HostResult Calhost(const std::string& folder, std::vector<std::string> args, bool asNobody) {
    std::vector<std::string> words = {CAL_HOST_PATH, "--data", folder};
    words.insert(words.end(), args.begin(), args.end());
    return Child(std::move(words), asNobody).End();
}

inline HostResult List(const std::string& folder, bool asNobody) { return Calhost(folder, {"list"}, asNobody); }

// The first few of them, for a message.
inline std::string Firsts(const std::vector<std::string>& said) {
    std::string text;
    for (size_t i = 0; i < said.size() && i < 3; ++i) text += (i ? "\n" : "") + said[i];
    return said.empty() ? "(none)" : text;
}

// The words that run tests/store_churn.py with the arguments.
inline std::vector<std::string> Churn(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"/usr/bin/python3", CAL_SOURCE_DIR "/tests/store_churn.py"};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// The numbers a writer printed at its end ("rounds 12 last 11").
inline std::map<std::string, long> Counts(const std::string& said) {
    std::map<std::string, long> counts;
    std::istringstream words(said.substr(said.find("ready\n") == std::string::npos ? 0 : said.find("ready\n") + 6));
    for (std::string name; words >> name;) words >> counts[name];
    return counts;
}

// What a list shows of the writers' changes.
struct Shown {
    std::string alpha;  // the first calendar's number ("Alpha N")
    int made = 0;       // calendars made by calhost new
};

// A data folder with the first calendar made by calhost ("Alpha 0") and `calendars` more after it
// ("Calendar ID", the last "Omega 0"), and with consoleUsers the console's users (added by calhost
// serve, after them all); made once and copied for each case; left as a clean close leaves it, in
// write-ahead-log mode with no log beside it.
struct Grown {
    TempDataDir data;
    std::string folder = data.path + "/data";
    long calendars = 0, first = 0, last = 0;
    std::string fault = "(not made)";  // what is wrong with its list, or with its making

    Grown(long count, bool consoleUsers) : calendars(count) {
        const std::string store = folder + "/repository.db";
        const HostResult made = RunHost(folder, "new 'Alpha 0'");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        const HostResult grown = Child(Churn({"grow", store, std::to_string(count), "Omega 0"})).End();
        EXPECT_EQ(grown.exitCode, 0) << grown.err;
        std::istringstream(grown.out) >> first >> last;
        if (consoleUsers) {
            Child serve({CAL_HOST_PATH, "--data", folder, "serve", "--port", "0"});
            const bool serving = serve.ReadUntil("calhost: serving ");
            serve.Signal(SIGTERM);
            const HostResult served = serve.End();
            if (!serving || served.exitCode != 0 ||
                served.err.find("had no console users: added them") == std::string::npos) {
                fault =
                    "calhost serve added no console users: exit " + std::to_string(served.exitCode) + ": " + served.err;
                return;
            }
        }
        Shown shown;
        fault = Fault(List(folder, false).out, shown);
        if (fault.empty() && shown.alpha != "0") fault = "the first calendar titled Alpha " + shown.alpha;
        // A reader that may write the folder may leave the log there; the last connection that may
        // write takes it away as it closes.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // What is wrong with an answered list: empty when it is one state the writers committed. The
    // calendars of the grown store are all there, once each, by ascending ID, with the titles they
    // were given; the first and the last from one commit ("Alpha N" and "Omega N"); after them those
    // made by calhost new, "Made 1" to "Made M" in order.
    std::string Fault(const std::string& out, Shown& shown) const {
        long previous = 0, grownSeen = 0;
        std::string omega = "(none)";
        shown = {"(none)", 0};
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            char* rest = nullptr;
            const long id = std::strtol(line.c_str(), &rest, 10);
            if (tab == std::string::npos || rest != line.c_str() + tab) return "a line that is no calendar: " + line;
            const std::string title = line.substr(tab + 1);
            if (id <= previous) return "ID " + std::to_string(id) + " listed after ID " + std::to_string(previous);
            previous = id;
            if (title == "ROLLEDBACK") return "ID " + std::to_string(id) + " titled ROLLEDBACK, a change rolled back";
            if (id > last) {
                const std::string next = "Made " + std::to_string(shown.made + 1);
                if (title != next)
                    return "ID " + std::to_string(id) + " titled '" + title + "' where '" + next + "' comes";
                ++shown.made;
                continue;
            }
            ++grownSeen;
            if (id == first && title.rfind("Alpha ", 0) == 0) {
                shown.alpha = title.substr(6);
            } else if (id == last && title.rfind("Omega ", 0) == 0) {
                omega = title.substr(6);
            } else if (id == first || id == last || title != "Calendar " + std::to_string(id)) {
                return "ID " + std::to_string(id) + " titled '" + title + "'";
            }
        }
        if (grownSeen != calendars + 1)
            return std::to_string(grownSeen) + " of the " + std::to_string(calendars + 1) + " calendars of the store";
        if (shown.alpha != omega)
            return "the first and the last calendar from two commits: Alpha " + shown.alpha + ", Omega " + omega;
        return {};
    }
};

}  // namespace storechurn
