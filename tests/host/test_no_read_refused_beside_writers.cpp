// Readers who may not write the data folder (calhost run as nobody on root's folder), beside other
// programs at work on the store (tests/store_churn.py): none of their reads is refused, and each
// answers a state the writers committed. The readers: `calhost serve`'s pages, its logon, `calhost
// query` and `calhost list`. The writers, each a program of its own that leaves the store sound:
// - one that keeps a connection in write-ahead-log mode open all along and folds its log into the
//   store at every commit, cutting the log's file back again and again; a reader then reads
//   through a log whose index it may not write, while the writer rewrites it;
// - one that turns the store's journal mode from a rollback journal to write-ahead log and back,
//   with a commit in each: a reader that began to read the file as it lies meets a log made in the
//   middle of its read.
// A read that meets such a moment has handed nothing to the user yet (a page, a logon, a command's
// answer is given whole), so it is made again, for as long as a busy store is waited for: wherever
// it fails, in a statement's first prepare (which reads the schema), the logon's lookups of the
// user and its groups, or a step after the first rows of a page's query.
//
// Each writer titles the store's first and last calendar "Alpha N" and "Omega N" in one commit (N
// its round), so that what a reader shows tells which commit it read: the answers never go back to
// an older commit, and once the writer is done they show its last one.
//
// Every cell makes a count of reads (no verdict on time), one after the other: a writer that turns
// out of the log waits for a moment when no one holds the store open through it, which readers side
// by side would seldom leave it.
//
// The tests run calhost as nobody from root: without root they are skipped.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/patient_client.h"
#include "host/serve_process.h"
#include "store_churn.h"

namespace {

using namespace storechurn;

constexpr long kCalendars = 40000;  // besides the first, which calhost makes

// Who reads, as nobody: serve's pages (one session, its home and the properties of the first and
// the last calendar, again and again); serve's logon (new sessions by the logon address, each
// twentieth one's home read too); `calhost query` of the first and the last calendar, which logs
// on as Administrator first; `calhost list`.
enum class Reader { Pages, Logon, Query, List };
// Who writes, root: a program that keeps its log (store_churn.py keptlog); one that turns the
// journal mode (store_churn.py switches).
enum class Writer { KeptLog, Switches };

struct Case {
    Reader reader;
    Writer writer;
};

std::string Name(const Case& c) {
    static const std::map<Reader, std::string> readers = {
        {Reader::Pages, "Pages"}, {Reader::Logon, "Logon"}, {Reader::Query, "Query"}, {Reader::List, "List"}};
    return readers.at(c.reader) + (c.writer == Writer::KeptLog ? "_KeptLog" : "_Switches");
}
void PrintTo(const Case& c, std::ostream* out) { *out << Name(c); }

// How many reads a cell makes.
int ReadsOf(Reader reader) {
    switch (reader) {
    case Reader::Pages: return 600;  // three pages a read
    case Reader::Logon: return 3000;
    case Reader::Query: return 80;
    case Reader::List: return 40;
    }
    return 0;
}

// One read: answered (with the round it showed), refused, or answered wrong.
struct Read {
    enum Kind { Answered, Refused, Wrong } kind = Answered;
    long shown = -1;   // N of the "Alpha N" it showed
    std::string said;  // the refusal, or what was wrong
};

Read Refused(std::string said) { return {Read::Refused, -1, std::move(said)}; }
Read Wrong(std::string said) { return {Read::Wrong, -1, std::move(said)}; }

// The text of a page, its tags left out, shortened: what a refusal said.
std::string PageText(const std::string& body) {
    std::string text = std::regex_replace(body, std::regex("<[^>]*>"), " ");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    return text.substr(0, 600);
}

// The number after the first `prefix` in the text ("Alpha " in "Alpha 12<"), -1 when there is none.
long NumberAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const char* start = text.c_str() + at + prefix.size();
    const long n = std::strtol(start, &end, 10);
    return end == start ? -1 : n;
}

// Each message once, with how many times it came (the sessions' IDs in the addresses left out).
std::string Tally(const std::vector<std::string>& said) {
    std::map<std::string, int> times;
    for (const std::string& s : said)
        ++times[std::regex_replace(s, std::regex("/console/[0-9a-f]+/"), "/console/SESSION/")];
    std::string text;
    for (const auto& [message, n] : times) text += std::to_string(n) + " x " + message + "\n";
    return text;
}

// A data folder of root's, mode 0755, holding a copy of the grown store; the serve of nobody on it
// where the reader is one of serve's, started before the writer and logged on once.
class Reading {
public:
    Reading(const Grown& grown, Reader reader) : m_grown(grown), m_reader(reader) {
        const std::string copy = "chmod 0755 '" + m_data.path + "' && cp -a '" + grown.folder + "' '" + folder + "'";
        EXPECT_EQ(system(copy.c_str()), 0) << copy;
        if (reader != Reader::Pages && reader != Reader::Logon) return;
        m_serve = std::make_unique<ServeProcess>(folder, std::vector<std::string>{},
                                                 std::vector<std::pair<std::string, std::string>>{}, true);
        if (m_serve->port <= 0) return;
        m_session = m_serve->LogOn();
    }
    // Empty when the reader is ready to read.
    std::string NotReady() const {
        if (m_serve && m_serve->port <= 0)
            return "serve as nobody did not start: " + m_serve->firstLine + m_serve->Err();
        if (m_serve && m_session.empty()) return "serve as nobody did not log on: " + m_serve->Err();
        return {};
    }
    std::string ServeSaid() const { return m_serve ? m_serve->Err() : std::string(); }
    int StopServe() { return m_serve ? m_serve->Stop(SIGTERM) : 0; }

    // The i-th read, by the client of serve (nullptr where no page is read).
    Read Once(PatientClient* client, int i) {
        switch (m_reader) {
        case Reader::Pages: return Pages(*client);
        case Reader::Logon: return Logon(*client, i % 20 == 0);
        case Reader::Query: return Query();
        case Reader::List: return List();
        }
        return Wrong("no such reader");
    }
    std::unique_ptr<PatientClient> Client() const {
        if (!m_serve) return nullptr;
        auto client = std::make_unique<PatientClient>("127.0.0.1", m_serve->port);
        client->set_url_encode(false);
        return client;
    }

    TempDataDir m_data;
    const std::string folder = m_data.path + "/data";
    const std::string store = folder + "/repository.db";

private:
    // The page's body, or why it is not one (an answer other than 200).
    bool Page(PatientClient& client, const std::string& path, std::string& body) {
        auto res = client.Get(path);
        if (res && res->status == 200) {
            body = res->body;
            return true;
        }
        body = path + ": " + (res ? std::to_string(res->status) + " " + PageText(res->body) : "no answer");
        return false;
    }
    // The home page, and the properties of the first and the last calendar: the numbers they show
    // never go down (each page reads a commit no older than the page before).
    Read Pages(PatientClient& client) {
        std::string home, first, last;
        if (!Page(client, m_session, home)) return Refused(home);
        const std::string properties = m_session + "infoobject.tzq?action=-10005&cmd=prop&id=";
        if (!Page(client, properties + std::to_string(m_grown.first), first)) return Refused(first);
        if (!Page(client, properties + std::to_string(m_grown.last), last)) return Refused(last);
        const long shown = NumberAfter(home, ">Alpha "), alpha = NumberAfter(first, "value=\"Alpha "),
                   omega = NumberAfter(last, "value=\"Omega ");
        if (shown < 0 || alpha < shown || omega < alpha)
            return Wrong("the home page showed Alpha " + std::to_string(shown) +
                         ", then the first calendar's page Alpha " + std::to_string(alpha) + ", the last's Omega " +
                         std::to_string(omega));
        return {Read::Answered, omega, {}};
    }
    // A new session by the logon address; its home when looked at.
    Read Logon(PatientClient& client, bool look) {
        auto res = client.Get(m_serve->home + "?token=" + m_serve->token);
        if (!res) return Refused("the logon: no answer");
        if (res->status != 303) return Refused("the logon: " + std::to_string(res->status) + " " + PageText(res->body));
        const std::string session = res->get_header_value("Location");
        if (session.rfind("/console/", 0) != 0) return Wrong("the logon led to '" + session + "'");
        if (!look) return {};
        std::string home;
        if (!Page(client, session, home)) return Refused(home);
        const long shown = NumberAfter(home, ">Alpha ");
        if (shown < 0) return Wrong("the new session's home shows no Alpha: " + PageText(home));
        return {Read::Answered, shown, {}};
    }
    // A command's answer: refused when it exits with a message and printed nothing.
    static Read Command(const HostResult& r) {
        if (r.exitCode > 0 && r.out.empty() && !r.err.empty()) return Refused(r.err);
        if (r.exitCode != 0)
            return Wrong("exit " + std::to_string(r.exitCode) + " with " + std::to_string(r.out.size()) +
                         " bytes printed: " + r.err);
        return {};
    }
    // The first and the last calendar, from one commit.
    Read Query() {
        const HostResult r = Calhost(
            folder,
            {"query",
             "SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_NAME LIKE 'Alpha %' OR QO_NAME LIKE 'Omega %'"},
            true);
        Read read = Command(r);
        if (read.kind != Read::Answered) return read;
        const long alpha = NumberAfter(r.out, std::to_string(m_grown.first) + "\tAlpha ");
        const std::string both = std::to_string(m_grown.first) + "\tAlpha " + std::to_string(alpha) + "\n" +
                                 std::to_string(m_grown.last) + "\tOmega " + std::to_string(alpha) + "\n";
        if (alpha < 0 || r.out != both || r.err != "2 of 2 objects\n") return Wrong(r.out + r.err);
        return {Read::Answered, alpha, {}};
    }
    // Every calendar, one committed state (Grown::Fault).
    Read List() {
        const HostResult r = storechurn::List(folder, true);
        Read read = Command(r);
        if (read.kind != Read::Answered) return read;
        Shown shown;
        if (std::string fault = m_grown.Fault(r.out, shown); !fault.empty()) return Wrong(fault);
        return {Read::Answered, std::stol(shown.alpha), {}};
    }

    const Grown& m_grown;
    Reader m_reader;
    std::unique_ptr<ServeProcess> m_serve;
    std::string m_session;  // the home of the session logged on once
};

class NoReadRefusedBesideWriters : public ::testing::TestWithParam<Case> {};

TEST_P(NoReadRefusedBesideWriters, EachReadAnswersACommittedState) {
    const Case c = GetParam();
    if (!RunsAsRoot()) GTEST_SKIP() << "needs root, to run calhost as nobody beside root's writer";
    static const Grown grown(kCalendars, true);
    ASSERT_EQ(grown.fault, "");

    Reading reading(grown, c.reader);
    ASSERT_EQ(reading.NotReady(), "");
    ASSERT_TRUE(KeptInLog(reading.store));
    const std::string stop = reading.m_data.path + "/stop";
    Child writer(Churn({c.writer == Writer::KeptLog ? "keptlog" : "switches", reading.store, stop,
                        std::to_string(grown.first), std::to_string(grown.last)}));
    ASSERT_TRUE(writer.ReadUntil("ready\n")) << writer.End().err;

    // As many reads as the cell makes, or as come within patience (a guard against a hang, not a
    // verdict).
    const int most = ReadsOf(c.reader);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    const std::unique_ptr<PatientClient> client = reading.Client();
    std::vector<std::string> refusals, faults;
    long least = -1, previous = -1;  // the oldest round a read showed, and the newest
    int reads = 0, answered = 0;
    for (; reads < most && std::chrono::steady_clock::now() < end; ++reads) {
        const Read read = reading.Once(client.get(), reads);
        if (read.kind == Read::Refused) {
            refusals.push_back(read.said);
        } else if (read.kind == Read::Wrong) {
            faults.push_back(read.said);
        } else {
            ++answered;
            if (read.shown < 0) continue;
            if (read.shown < previous)
                faults.push_back("round " + std::to_string(read.shown) + " read after round " +
                                 std::to_string(previous));
            previous = std::max(previous, read.shown);
            least = least < 0 ? read.shown : std::min(least, read.shown);
        }
    }
    ASSERT_EQ(system(("touch '" + stop + "'").c_str()), 0);
    const HostResult wrote = writer.End();
    ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
    std::map<std::string, long> counts = Counts(wrote.out);

    EXPECT_TRUE(refusals.empty()) << refusals.size() << " of " << reads << " reads refused:\n" << Tally(refusals);
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << reads
                                << " reads answered what was never committed; the first:\n"
                                << Firsts(faults);
    EXPECT_GT(answered, 0);
    // The writer committed while the reads went on: its last round is past one a read showed.
    EXPECT_GT(counts["last"], least) << "the writer committed nothing after the first reads: the case shows nothing\n"
                                     << wrote.out << wrote.err;
    if (c.writer == Writer::Switches) {
        EXPECT_GT(counts["switched"], 0) << wrote.out << wrote.err;
    }

    // Once the writer is done, a read answers its last commit (a logon looked at, here).
    const Read after = reading.Once(client.get(), 0);
    ASSERT_EQ(after.kind, Read::Answered) << after.said;
    EXPECT_EQ(after.shown, counts["last"]);
    EXPECT_EQ(reading.StopServe(), 0) << reading.ServeSaid();
}

INSTANTIATE_TEST_SUITE_P(ReadersAndWriters, NoReadRefusedBesideWriters,
                         ::testing::Values(Case{Reader::Pages, Writer::KeptLog}, Case{Reader::Pages, Writer::Switches},
                                           Case{Reader::Logon, Writer::KeptLog}, Case{Reader::Logon, Writer::Switches},
                                           Case{Reader::Query, Writer::KeptLog}, Case{Reader::Query, Writer::Switches},
                                           Case{Reader::List, Writer::KeptLog}, Case{Reader::List, Writer::Switches}),
                         [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

}  // namespace
