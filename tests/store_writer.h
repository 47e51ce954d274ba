// Another program writing a repository store (tests/store_writer.py, run by the system's Python):
// a write it commits, or one it dies in the middle of, as a program killed mid-transaction does.
#pragma once
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace storewriter {

// Runs the writer to its end, or (dieMidway) until it says it spilled its change into the file,
// then kills it with signal 9. True when it got there.
inline bool Run(const std::string& store, const std::string& journalMode, bool dieMidway,
                const std::vector<std::string>& statements) {
    int out[2];
    if (pipe(out) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<std::string> words = {"/usr/bin/python3", CAL_SOURCE_DIR "/tests/store_writer.py", store,
                                          journalMode, dieMidway ? "die" : "commit"};
        words.insert(words.end(), statements.begin(), statements.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char buffer[64];
    for (ssize_t got; said.find("spilled\n") == std::string::npos && (got = read(out[0], buffer, sizeof buffer)) != 0;)
        if (got > 0) said.append(buffer, size_t(got));
    close(out[0]);
    const bool spilled = said.find("spilled\n") != std::string::npos;
    if (dieMidway) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return dieMidway ? spilled && WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace storewriter

// Commits the statements (none: only the journal mode, with a write of its own) in one
// transaction, the store in that journal mode (DELETE, TRUNCATE, PERSIST or WAL).
inline bool CommitAsAnotherProgram(const std::string& store, const std::string& journalMode,
                                   const std::vector<std::string>& statements = {}) {
    return storewriter::Run(store, journalMode, false, statements);
}

// Runs the statements in one transaction, the store in that journal mode, grows the transaction
// until SQLite has written part of it into the store's file (into the log, in WAL mode), and kills
// the writer there: a write interrupted before it was committed.
inline bool KillWriterMidTransaction(const std::string& store, const std::string& journalMode,
                                     const std::vector<std::string>& statements) {
    return storewriter::Run(store, journalMode, true, statements);
}

// A blob literal of the text's UTF-16 bytes, as the store keeps property names and texts.
inline std::string Utf16Blob(const std::string& ascii) {
    std::string blob = "X'";
    char hex[8];
    for (unsigned char c : ascii) {
        std::snprintf(hex, sizeof hex, "%02X00", c);
        blob += hex;
    }
    return blob + "'";
}

// The first column of the query's first row, read from the store's file as it lies, with no lock
// and no journal or log: what a read that bypasses SQLite's locks would meet.
inline std::string ReadAsItLies(const std::string& store, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "(unread)";
    if (sqlite3_open_v2(("file:" + store + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* read = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &read, nullptr) == SQLITE_OK && sqlite3_step(read) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(read, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(read);
    }
    sqlite3_close(db);
    return value;
}

// What lies in the file, byte for byte (empty when it cannot be read).
inline std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}
