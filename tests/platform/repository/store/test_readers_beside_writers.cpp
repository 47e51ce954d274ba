// Reads of a store beside other programs at work on it (tests/store_churn.py): whoever reads it (a
// user who may not write the data folder, root on a folder without write bits, a user who may
// write it), each `calhost list` answers one committed state of the store, or is refused with a
// message: never two commits mixed, never a change rolled back, never a calendar lost or listed
// twice. Beside calhost's own writer no read is refused.
//
// The store holds many calendars, so that a list takes a while and the writers change the store in
// the middle of it. A list reads them in the order of the titles' index: the first calendar
// ("Alpha N") lies at one end of it and the last ("Omega N") at the other, so that a read that takes
// one from one commit and the other from another shows it.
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

namespace {

constexpr int kCalendars = 40000;  // besides the first, which calhost makes
constexpr int kReads = 40;

void Shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

bool There(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Kept in write-ahead-log mode, as the file's header says (its read and write versions, 2).
bool KeptInLog(const std::string& store) {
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

HostResult List(const std::string& folder, bool asNobody) {
    return Child({CAL_HOST_PATH, "--data", folder, "list"}, asNobody).End();
}

// The first few of them, for a message.
std::string Firsts(const std::vector<std::string>& said) {
    std::string text;
    for (size_t i = 0; i < said.size() && i < 3; ++i) text += (i ? "\n" : "") + said[i];
    return said.empty() ? "(none)" : text;
}

std::vector<std::string> Churn(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"/usr/bin/python3", CAL_SOURCE_DIR "/tests/store_churn.py"};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// The numbers a writer printed at its end ("rounds 12 last 11").
std::map<std::string, long> Counts(const std::string& said) {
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

// What is wrong with an answered list: empty when it is one state the writers committed. The
// calendars of the grown store are all there, once each, by ascending ID, with the titles they were
// given; the first and the last from one commit ("Alpha N" and "Omega N"); after them those made by
// calhost new, "Made 1" to "Made M" in order.
std::string Fault(const std::string& out, long first, long last, Shown& shown) {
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
            if (title != next) return "ID " + std::to_string(id) + " titled '" + title + "' where '" + next + "' comes";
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
    if (grownSeen != kCalendars + 1)
        return std::to_string(grownSeen) + " of the " + std::to_string(kCalendars + 1) + " calendars of the store";
    if (shown.alpha != omega)
        return "the first and the last calendar from two commits: Alpha " + shown.alpha + ", Omega " + omega;
    return {};
}

// A data folder with the first calendar made by calhost ("Alpha 0") and kCalendars more after it
// ("Calendar ID", the last "Omega 0"), made once and copied for each case; left as a clean close
// leaves it, in write-ahead-log mode with no log beside it.
struct Grown {
    TempDataDir data;
    std::string folder = data.path + "/data";
    long first = 0, last = 0;
    std::string fault = "(not made)";  // what is wrong with its list

    Grown() {
        const std::string store = folder + "/repository.db";
        EXPECT_EQ(RunHost(folder, "new 'Alpha 0'").exitCode, 0);
        const HostResult grown = Child(Churn({"grow", store, std::to_string(kCalendars), "Omega 0"})).End();
        EXPECT_EQ(grown.exitCode, 0) << grown.err;
        std::istringstream(grown.out) >> first >> last;
        Shown shown;
        fault = Fault(List(folder, false).out, first, last, shown);
        if (fault.empty() && shown.alpha != "0") fault = "the first calendar titled Alpha " + shown.alpha;
        // A reader that may write the folder may leave the log there; the last connection that may
        // write takes it away as it closes.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    static const Grown& Store() {
        static const Grown grown;
        return grown;
    }
};

// Who reads: a user who may not write the folder (nobody, in a process that drops to that user);
// root on a folder without write bits, which calhost reads as one that may not be written; a user
// who may write the folder.
enum class Reader { Nobody, RootNoWriteBits, MayWrite };
// Who writes beside it, root (the folder is root's): another program in write-ahead-log mode,
// committing the first and the last calendar's titles together; another program that switches the
// store to a rollback journal, writes titles into the file and rolls them back; calhost new.
enum class Writer { LogPairs, RolledBack, CalhostNew };

struct Case {
    Reader reader;
    Writer writer;
};

std::string Name(const Case& c) {
    return std::string(c.reader == Reader::Nobody            ? "Nobody"
                       : c.reader == Reader::RootNoWriteBits ? "RootNoWriteBits"
                                                             : "MayWrite") +
           (c.writer == Writer::LogPairs     ? "_LogPairs"
            : c.writer == Writer::RolledBack ? "_RolledBack"
                                             : "_CalhostNew");
}

class ReadsBesideWriters : public ::testing::TestWithParam<Case> {};

TEST_P(ReadsBesideWriters, EachReadIsOneCommittedState) {
    const Case c = GetParam();
    if (c.reader != Reader::MayWrite && !RunsAsRoot())
        GTEST_SKIP() << "needs root: a writer may write the folder that the reader may not";
    const Grown& grown = Grown::Store();
    ASSERT_EQ(grown.fault, "");

    TempDataDir data;
    const std::string folder = data.path + "/data", store = folder + "/repository.db", stop = data.path + "/stop";
    Shell("chmod 0755 '" + data.path + "' && cp -a '" + grown.folder + "' '" + folder + "'");
    ASSERT_TRUE(KeptInLog(store));
    ASSERT_FALSE(There(store + "-wal") || There(store + "-shm")) << "a clean close leaves no log";
    if (c.reader == Reader::RootNoWriteBits) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }

    const std::vector<std::string> churn =
        c.writer == Writer::LogPairs
            ? Churn({"pairs", store, stop, std::to_string(grown.first), std::to_string(grown.last)})
        : c.writer == Writer::RolledBack ? Churn({"rollbacks", store, stop})
                                         : Churn({"new", CAL_HOST_PATH, folder, stop});
    Child writer(churn);
    ASSERT_TRUE(writer.ReadUntil("ready\n")) << writer.End().err;

    // As many reads as kReads, or as come within patience (a guard against a hang, not a verdict).
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int reads = 0, answered = 0;
    Shown shown;
    std::vector<std::string> faults, refusals;
    for (; reads < kReads && std::chrono::steady_clock::now() < end; ++reads) {
        const HostResult r = List(folder, c.reader == Reader::Nobody);
        if (r.exitCode == 0) {
            ++answered;
            if (std::string fault = Fault(r.out, grown.first, grown.last, shown); !fault.empty())
                faults.push_back(fault);
        } else if (r.exitCode > 0 && r.out.empty() && !r.err.empty()) {
            refusals.push_back(r.err);
        } else {
            faults.push_back("exit " + std::to_string(r.exitCode) + " with " + std::to_string(r.out.size()) +
                             " bytes printed: " + r.err);
        }
    }
    Shell("touch '" + stop + "'");
    const HostResult wrote = writer.End();
    ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
    std::map<std::string, long> counts = Counts(wrote.out);

    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << reads
                                << " reads answered what was never committed; the first:\n"
                                << Firsts(faults);
    if (c.writer == Writer::CalhostNew) {
        // calhost's writer never keeps a reader out.
        EXPECT_TRUE(refusals.empty()) << refusals.size() << " of " << reads
                                      << " reads refused beside calhost new; the first:\n"
                                      << Firsts(refusals);
    }
    if (c.writer == Writer::RolledBack) {
        EXPECT_GT(counts["spilled"], 0) << "the change never lay in the file: the case shows nothing\n" << wrote.err;
    } else {
        // A store that refuses every read beside a writer in write-ahead-log mode serves no one.
        EXPECT_GT(answered, 0) << "every read was refused: " << Firsts(refusals);
    }

    // Once the writer is done, a read answers its last commit.
    const HostResult after = List(folder, c.reader == Reader::Nobody);
    ASSERT_EQ(after.exitCode, 0) << after.err;
    ASSERT_EQ(Fault(after.out, grown.first, grown.last, shown), "");
    EXPECT_EQ(shown.alpha, c.writer == Writer::LogPairs ? std::to_string(counts["last"]) : "0");
    EXPECT_EQ(shown.made, c.writer == Writer::CalhostNew ? counts["made"] : 0);
    chmod(folder.c_str(), 0755);
}

// A log left beside the store without its index (the files copied as they lay while a writer had
// them open), which a user who may not write the folder cannot rebuild: with no program at work on
// the store, a read as that user waits for the store to settle, then is refused naming what it met and
// the mend, which a user who may write the folder makes; then it reads what the log held.
TEST(ALogWithoutItsIndex, IsRefusedToAReaderWhoMayNotWriteNamingTheMend) {
    if (!RunsAsRoot()) GTEST_SKIP() << "needs root: the reader may not write the folder that root's writer does";
    TempDataDir made, copied;
    const std::string from = made.path + "/data", folder = copied.path + "/data", store = from + "/repository.db";
    ASSERT_EQ(RunHost(from, "new 'Alpha'").exitCode, 0);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0; UPDATE object_versions SET version = version + 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    Shell("chmod 0755 '" + copied.path + "' && mkdir '" + folder + "' && cp '" + from + "/registry.txt' '" + store +
          "' '" + store + "-wal' '" + folder + "/'");
    sqlite3_close(writer);
    ASSERT_TRUE(There(folder + "/repository.db-wal"));
    ASSERT_FALSE(There(folder + "/repository.db-shm"));

    const HostResult refused = List(folder, true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("REPOSITORY_E_NOT_READABLE_NOW"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("a log lies beside it without its index"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("calhost --data " + folder + " check --mend"), std::string::npos) << refused.err;
    EXPECT_FALSE(There(folder + "/repository.db-shm")) << "the reader wrote beside the store";

    ASSERT_EQ(RunHost(folder, "check --mend").out, "ok\n");
    const HostResult read = List(folder, true);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find("\tAlpha\n"), std::string::npos) << read.out;
}

// Root's calhost does not write a folder without write bits (calhost new refuses it), so that
// reader has no case beside calhost's writer.
INSTANTIATE_TEST_SUITE_P(
    ReadersAndWriters, ReadsBesideWriters,
    ::testing::Values(Case{Reader::Nobody, Writer::LogPairs}, Case{Reader::Nobody, Writer::RolledBack},
                      Case{Reader::Nobody, Writer::CalhostNew}, Case{Reader::RootNoWriteBits, Writer::LogPairs},
                      Case{Reader::RootNoWriteBits, Writer::RolledBack}, Case{Reader::MayWrite, Writer::LogPairs},
                      Case{Reader::MayWrite, Writer::RolledBack}, Case{Reader::MayWrite, Writer::CalhostNew}),
    [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

}  // namespace
