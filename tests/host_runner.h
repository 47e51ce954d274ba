// Runs the calhost program and captures what it prints, for end-to-end tests.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

struct HostResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `calhost --data DIR ARGS` with the given environment prefix (e.g. "CALHOST_TODAY=2008-03-01")
// and standard input text. `printed`, when given, is called with all the standard output so far
// each time more of it comes, while the process runs.
inline HostResult RunHost(const std::string& dataDir, const std::string& args, const std::string& input = "",
                          const std::string& env = "",
                          const std::function<void(const std::string&)>& printed = {}) {
    char errTemplate[] = "/tmp/calhost-errXXXXXX";
    int errFd = mkstemp(errTemplate);
    if (errFd >= 0) close(errFd);
    char inTemplate[] = "/tmp/calhost-inXXXXXX";
    int inFd = mkstemp(inTemplate);
    if (inFd >= 0) {
        if (!input.empty()) (void)!write(inFd, input.data(), input.size());
        close(inFd);
    }
    std::string command = env + (env.empty() ? "" : " ") + std::string(CAL_HOST_PATH) + " --data '" + dataDir +
                          "' " + args + " <" + inTemplate + " 2>" + errTemplate;
    HostResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf;
    for (ssize_t got; (got = read(fileno(pipe), buf.data(), buf.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        r.out.append(buf.data(), size_t(got));
        if (printed) printed(r.out);
    }
    int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t n;
    if (FILE* f = fopen(errTemplate, "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) r.err.append(buf.data(), n);
        fclose(f);
    }
    unlink(errTemplate);
    unlink(inTemplate);
    return r;
}

// The user a test that needs file permissions to hold runs calhost as when it runs as root (root
// may write what is read-only): nobody.
inline constexpr unsigned kNobody = 65534;
inline bool RunsAsRoot() { return getuid() == 0; }
// The prefix of RunHost's environment that runs calhost as nobody when the test runs as root.
inline std::string Unprivileged() {
    return RunsAsRoot() ? "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                              " --clear-groups"
                        : std::string();
}
// Lets nobody reach and write the folder (and what it holds) when the test runs as root.
inline void GiveToUnprivileged(const std::string& path) {
    if (RunsAsRoot())
        (void)!system(("chmod 0755 \"$(dirname '" + path + "')\" && chown -R " + std::to_string(kNobody) + ":" +
                       std::to_string(kNobody) + " '" + path + "'")
                          .c_str());
}

// A fresh, empty data folder under /tmp, removed when the object goes.
struct TempDataDir {
    TempDataDir() {
        char tmpl[] = "/tmp/calhost-dataXXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp/calhost-data-fallback";
    }
    ~TempDataDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};
