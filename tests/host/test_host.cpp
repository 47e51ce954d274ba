// calhost end to end: the program a user runs, against a data folder of its own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "host_runner.h"

namespace {

TEST(Host, RegisterPrintAndUnregister) {
    TempDataDir data;
    HostResult reg = RunHost(data.path, "register");
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    HostResult listed = RunHost(data.path, "registry");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    char resolved[4096];
    ASSERT_NE(realpath(CAL_PLUGIN_PATH, resolved), nullptr);
    EXPECT_NE(listed.out.find("HKEY_CLASSES_ROOT\\TypeLib\\{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}\\1.0 = "
                              "\"Korvane Enterprise Calendar PlugIn 12\"\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(std::string("\\409\\win32 = \"") + resolved + "\"\n"), std::string::npos);
    EXPECT_NE(listed.out.find(std::string("{514553FB-0F33-49E2-9420-C9B7576AF88A}\\InprocServer32 = \"") + resolved +
                              "\"\n"),
              std::string::npos);
    EXPECT_NE(listed.out.find("{514553FB-0F33-49E2-9420-C9B7576AF88A}\\InprocServer32 [ThreadingModel] = \"Both\"\n"),
              std::string::npos);
    HostResult unreg = RunHost(data.path, "unregister");
    ASSERT_EQ(unreg.exitCode, 0) << unreg.err;
    HostResult after = RunHost(data.path, "registry");
    EXPECT_EQ(after.out.find("{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("InprocServer32"), std::string::npos) << after.out;
}

TEST(Host, FailuresPrintTheHresultAndExitNonZero) {
    TempDataDir data;
    HostResult missing = RunHost(data.path, "--plugin /nonexistent/libnothing.so register");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("cannot load the plug-in library"), std::string::npos) << missing.err;
    // Unregistering what was never registered fails in the type library step.
    HostResult unreg = RunHost(data.path, "unregister");
    EXPECT_NE(unreg.exitCode, 0);
    EXPECT_NE(unreg.err.find("0x8002801D TYPE_E_LIBNOTREGISTERED"), std::string::npos) << unreg.err;
    HostResult unknown = RunHost(data.path, "frobnicate");
    EXPECT_NE(unknown.exitCode, 0);
}

// Sixteen registrations at once, each a process of its own, on one data folder: every one succeeds,
// the registry they leave is the one a single registration leaves, and no file of a save is left
// beside it.
TEST(Host, SixteenRegistrationsAtOnceAllSucceed) {
    TempDataDir data, alone;
    ASSERT_EQ(RunHost(alone.path, "register").exitCode, 0);
    const HostResult single = RunHost(alone.path, "registry");
    ASSERT_EQ(single.exitCode, 0) << single.err;
    std::vector<HostResult> results(16);
    std::vector<std::thread> runs;
    for (HostResult& result : results) runs.emplace_back([&] { result = RunHost(data.path, "register"); });
    for (std::thread& run : runs) run.join();
    for (const HostResult& result : results) EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(RunHost(data.path, "registry").out, single.out);
    std::vector<std::string> files;
    if (DIR* folder = opendir(data.path.c_str())) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') files.push_back(entry->d_name);
        closedir(folder);
    }
    EXPECT_EQ(files, std::vector<std::string>{"registry.txt"});
}

// A --plugin the command does not load says so: a command that loads no plug-in, and one whose
// registry already leads to another library (used instead); the library the registry names, given
// as --plugin, is used without a word.
TEST(Host, APluginThatIsNotUsedSaysSo) {
    TempDataDir data;
    const std::string other = data.path + "-other-plugin.so";
    ASSERT_EQ(system(("cp '" CAL_PLUGIN_PATH "' '" + other + "'").c_str()), 0);
    const HostResult made = RunHost(data.path, "new Used");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));

    const HostResult listed = RunHost(data.path, "--plugin '" + other + "' list");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.err.find("--plugin " + other + " is not used: list loads no plug-in"), std::string::npos)
        << listed.err;
    const HostResult called = RunHost(data.path, "--plugin '" + other + "' call " + id + " Title");
    EXPECT_EQ(called.exitCode, 0) << called.err;
    EXPECT_EQ(called.out, "Used\n");
    EXPECT_NE(called.err.find("--plugin " + other + " is not used: the registry of " + data.path +
                              " leads to the plug-in "),
              std::string::npos)
        << called.err;
    EXPECT_NE(called.err.find("calhost --plugin " + other + " --data " + data.path + " register"), std::string::npos)
        << called.err;
    const HostResult same = RunHost(data.path, std::string("--plugin '") + CAL_PLUGIN_PATH + "' call " + id + " Title");
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.err.find("is not used"), std::string::npos) << same.err;
    // Registered, the library given is the one used.
    ASSERT_EQ(RunHost(data.path, "--plugin '" + other + "' register").exitCode, 0);
    const HostResult registered = RunHost(data.path, "--plugin '" + other + "' call " + id + " Title");
    EXPECT_EQ(registered.err.find("is not used"), std::string::npos) << registered.err;
    std::remove(other.c_str());
}

// Help is asked for: the usage on standard output and success. A wrong command line: the usage
// on standard error and exit status 2, nothing on standard output.
TEST(Host, HelpGoesToStandardOutputAndAWrongCommandLineToStandardError) {
    TempDataDir data;
    struct {
        const char* args;
        int exitCode;
        const char* message;  // on standard error before the usage; null: asked for help
    } rows[] = {
        {"--help", 0, nullptr},
        {"-h", 0, nullptr},
        {"", 2, "no command given"},
        {"--frobnicate list", 2, "unknown or incomplete option '--frobnicate'"},
        {"-x list", 2, "unknown or incomplete option '-x'"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
    };
    for (const auto& row : rows) {
        HostResult r = RunHost(data.path, row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args;
        const std::string& usage = row.message ? r.err : r.out;
        EXPECT_NE(usage.find("usage: calhost [--plugin PATH] [--data DIR] COMMAND\n"), std::string::npos) << row.args;
        EXPECT_NE(usage.find("  serve [--port N]"), std::string::npos) << row.args;
        EXPECT_EQ(row.message ? r.out : r.err, "") << row.args;
        if (row.message) {
            EXPECT_NE(r.err.find(row.message), std::string::npos) << row.args << ": " << r.err;
        }
    }
}

// A data folder that does not exist (a mistyped --data) is made only by the commands that make
// something new, which say so; the commands that read say there is no repository and make nothing.
TEST(Host, AMissingDataFolderIsMadeOnlyByTheCommandsThatWrite) {
    TempDataDir parent;
    const std::string folder = parent.path + "/typo/data";
    const auto exists = [&] { return access(folder.c_str(), F_OK) == 0; };
    for (const char* args : {"list", "check", "rules 100", "month 100 2008 3", "call 100 Days.Count",
                             "call --commit 100 Days.Add 1 1 2008 1 1 2008", "query \"SELECT QO_ID FROM VY_INFOOBJECTS\""}) {
        HostResult r = RunHost(folder, args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("there is no repository in " + folder + ": the folder does not exist"), std::string::npos)
            << args << ": " << r.err;
        EXPECT_FALSE(exists()) << args << " made the folder";
    }
    // A folder that is there but holds no repository is said to hold none.
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    HostResult empty = RunHost(folder, "list");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.err.find("there is no repository in " + folder + " (calhost new"), std::string::npos) << empty.err;
    EXPECT_EQ(access((folder + "/registry.txt").c_str(), F_OK), -1) << "list wrote the registry";
    ASSERT_EQ(system(("rm -r '" + parent.path + "/typo'").c_str()), 0);

    for (const char* args : {"new Holidays", "seed", "demo"}) {
        HostResult made = RunHost(folder, args);
        EXPECT_EQ(made.exitCode, 0) << args << ": " << made.err;
        EXPECT_NE(made.err.find("calhost: made the data folder " + folder + "\n"), std::string::npos) << args;
        EXPECT_TRUE(exists()) << args;
        HostResult listed = RunHost(folder, "list");
        EXPECT_EQ(listed.exitCode, 0) << args << ": " << listed.err;
        EXPECT_NE(listed.out, "") << args;
        ASSERT_EQ(system(("rm -r '" + parent.path + "/typo'").c_str()), 0);
    }
}

}  // namespace
