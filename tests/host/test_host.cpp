// calhost end to end: the program a user runs, against a data folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
