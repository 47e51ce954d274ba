// A store in write-ahead-log mode with no log beside it, read by a process that may not write the
// folder: the file as it lies, under SQLite's shared lock, every page anew at each read. A reader
// that keeps the store open (as a console does) reads a commit made beside it since, and is refused a
// write that was interrupted beside it; it never reads past either.
//
// The reader runs in a process of its own that may not write the folder (the user nobody where the
// tests run as root, whom the system lets write anything): the test binary again, running the
// disabled test below, which answers the object's title for each line it is sent.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "morlib/swcharstring.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"
#include "store_writer.h"
#include "test_support.h"

using namespace repository;

namespace {

constexpr const char* kStoreVariable = "CAL_UNLOCKED_READER_STORE";
constexpr const char* kIdVariable = "CAL_UNLOCKED_READER_ID";
constexpr int kAnswerFd = 3;

// The reader's side: the store opened to read once, then, for each line on standard input, the
// object's title (or "error 0x..." for a refusal) on a line of descriptor 3.
TEST(UnlockedReaderProcess, DISABLED_AnswersTheTitleOnEachLine) {
    const char* path = std::getenv(kStoreVariable);
    const char* idText = std::getenv(kIdVariable);
    if (!path || !idText) GTEST_SKIP() << "run by UnlockedReads only";
    std::unique_ptr<SqliteRepository> store;
    const HRESULT opened = SqliteRepository::Open(path, store, StoreAccess::ReadOnly);
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer;
        HRESULT hr = opened;
        CComPtr<RepositoryInfoObject> object;
        CComBSTR title;
        if (SUCCEEDED(hr)) hr = store->OpenObject(LONG(std::atol(idText)), object);
        if (SUCCEEDED(hr)) hr = object->get_Title(&title);
        char failure[32];
        std::snprintf(failure, sizeof failure, "error 0x%08X", unsigned(hr));
        answer = SUCCEEDED(hr) ? MorLib400::Utf16ToUtf8(title.str()) : failure;
        answer += '\n';
        if (write(kAnswerFd, answer.data(), answer.size()) != ssize_t(answer.size())) break;
    }
}

// The reader's process, as nobody where the tests run as root.
class Reader {
public:
    Reader(const std::string& path, LONG id) {
        int requests[2], answers[2];
        if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) return;
        // Made before the fork: the child only sets itself up and runs the binary.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("GTEST_", 0) != 0) environment.emplace_back(*e);
        environment.push_back(std::string(kStoreVariable) + "=" + path);
        environment.push_back(std::string(kIdVariable) + "=" + std::to_string(id));
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=UnlockedReaderProcess.*",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        const bool root = RunsAsRoot();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(requests[0], STDIN_FILENO);
            dup2(answers[1], kAnswerFd);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        close(requests[0]);
        close(answers[1]);
        m_requests = requests[1];
        m_answers = answers[0];
    }
    ~Reader() {
        if (m_requests >= 0) close(m_requests);
        if (m_answers >= 0) close(m_answers);
        int status = 0;
        if (m_pid > 0) waitpid(m_pid, &status, 0);
    }
    // The title the reader reads now, or its refusal.
    std::string Read() {
        if (write(m_requests, "\n", 1) != 1) return "(no reader)";
        std::string line;
        char c;
        while (read(m_answers, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    pid_t m_pid = -1;
    int m_requests = -1, m_answers = -1;
};

bool There(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

TEST(UnlockedReads, AKeptReaderReadsEachCommitAndNoInterruptedWrite) {
    TempDataDir dir;
    const std::string folder = dir.path + "/data";
    const std::string path = folder + "/repository.db";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    LONG id = 0;
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"First", object), S_OK);
        ASSERT_EQ(store->Commit(object), S_OK);
        id = object->Id();
    }
    ASSERT_FALSE(There(path + "-wal")) << "the last connection leaves no log";
    GiveToUnprivileged(folder);
    const auto writable = [&](bool yes) { ASSERT_EQ(chmod(folder.c_str(), yes ? 0755 : 0555), 0); };
    const auto retitle = [&](const std::string& title) {
        return std::vector<std::string>{"UPDATE properties SET value = " + Utf16Blob(title) + " WHERE object_id = " +
                                            std::to_string(id) + " AND name = " + Utf16Blob("QO_NAME"),
                                        "UPDATE objects SET title = '" + title + "' WHERE id = " + std::to_string(id)};
    };
    writable(false);

    Reader reader(path, id);
    EXPECT_EQ(reader.Read(), "First");
    EXPECT_FALSE(There(path + "-shm")) << "read through the log's index, not as the file lies: the case shows nothing";

    // Another program, which may write the folder, commits a change (its log folded into the file
    // as it ends).
    writable(true);
    ASSERT_TRUE(CommitAsAnotherProgram(path, "WAL", retitle("Second")));
    writable(false);
    ASSERT_FALSE(There(path + "-wal"));
    EXPECT_EQ(reader.Read(), "Second");

    // Then one that keeps the store in a rollback journal dies mid-transaction.
    writable(true);
    ASSERT_TRUE(KillWriterMidTransaction(path, "DELETE", retitle("TORN")));
    writable(false);
    ASSERT_EQ(ReadAsItLies(path, "SELECT title FROM objects WHERE id = " + std::to_string(id)), "TORN")
        << "the change did not reach the file: the case shows nothing";
    char refused[32];
    std::snprintf(refused, sizeof refused, "error 0x%08X", unsigned(REPOSITORY_E_INTERRUPTED_WRITE));
    EXPECT_EQ(reader.Read(), refused);
    EXPECT_EQ(reader.Read(), refused);

    // Rolled back by a store that may write, which keeps it in write-ahead-log mode again.
    writable(true);
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK) << testsupport::ErrorText();
    }
    writable(false);
    ASSERT_FALSE(There(path + "-journal"));
    EXPECT_EQ(reader.Read(), "Second");
    writable(true);
}

}  // namespace
