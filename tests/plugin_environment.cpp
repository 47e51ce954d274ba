// The plug-in's code is linked into the test program as well as loaded as a library: start its
// module once for the whole run, as the library's load hook does.
#include <gtest/gtest.h>

#include "module.h"
#include "win32/resources.h"

namespace {
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override { PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr); }
    void TearDown() override { PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_DETACH, nullptr); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);
}  // namespace
