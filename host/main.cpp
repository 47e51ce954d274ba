// calhost: plays the plug-in's hosts. It loads the plug-in library, calls its exports and keeps
// its data (the registry, later the repository) in a folder.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "com/hresultname.h"
#include "pluginlibrary.h"
#include "win32/registry.h"

namespace {

// The command line as main parses it. An empty plugin means the library beside the program, from
// DefaultPluginPath, and data is the folder that holds registry.txt.
struct Options {
    std::string plugin;
    std::string data = "./calhost-data";
    std::vector<std::string> args;  // the command and its arguments
};

// Prints the command summary to stderr and returns 2, the exit code for a bad command line, as
// against 1 for a command that failed.
int Usage() {
    std::fprintf(stderr,
                 "usage: calhost [--plugin PATH] [--data DIR] COMMAND\n"
                 "commands:\n"
                 "  register      register the plug-in's classes and type library\n"
                 "  unregister    remove them again\n"
                 "  registry      print the registry under HKEY_CLASSES_ROOT\n");
    return 2;
}

// Reports a failed call by name together with the text of its HRESULT, and returns exit code 1.
int Fail(HRESULT hr, const std::string& what) {
    std::fprintf(stderr, "calhost: %s failed: %s\n", what.c_str(), HResultText(hr).c_str());
    return 1;
}

class Host {
public:
    explicit Host(Options options) : m_options(std::move(options)) {}

    // Needs at least one argument, which main guarantees before constructing the Host; no command
    // reads the arguments after the first.
    int Run() {
        const std::string& command = m_options.args[0];
        if (command == "registry") return PrintRegistry();
        if (command == "register" || command == "unregister") return Register(command == "register");
        std::fprintf(stderr, "calhost: unknown command '%s'\n", command.c_str());
        return Usage();
    }

private:
    std::string RegistryFile() const { return m_options.data + "/registry.txt"; }

    // The result of mkdir is not checked, so an existing folder passes; the stat that follows
    // decides whether the path is a usable folder. Only the last level is made, not the folders
    // above it.
    bool OpenData() {
        mkdir(m_options.data.c_str(), 0755);
        struct stat st {};
        if (stat(m_options.data.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "calhost: cannot use the data folder %s\n", m_options.data.c_str());
            return false;
        }
        if (!Registry::LoadFromFile(RegistryFile())) {
            std::fprintf(stderr, "calhost: cannot read the registry file %s\n", RegistryFile().c_str());
            return false;
        }
        return true;
    }

    bool LoadPlugin() {
        std::string path = m_options.plugin.empty() ? DefaultPluginPath() : m_options.plugin;
        if (!m_plugin.Load(path)) {
            std::fprintf(stderr, "calhost: %s\n", m_plugin.error().c_str());
            return false;
        }
        return true;
    }

    // The registry is loaded from the file before the plug-in runs, so the plug-in's registration
    // lands in that registry. The file is written back even when the call failed, and only then is
    // the failure reported.
    int Register(bool doRegister) {
        if (!OpenData() || !LoadPlugin()) return 1;
        HRESULT hr = doRegister ? m_plugin.DllRegisterServer() : m_plugin.DllUnregisterServer();
        // What a failing run wrote before it stopped stays, as in the real registry.
        if (!Registry::SaveToFile(RegistryFile())) {
            std::fprintf(stderr, "calhost: cannot write the registry file %s\n", RegistryFile().c_str());
            return 1;
        }
        if (FAILED(hr)) return Fail(hr, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
        return 0;
    }

    // Loads no plug-in: it only reads the saved registry and prints each line of the
    // HKEY_CLASSES_ROOT dump.
    int PrintRegistry() {
        if (!OpenData()) return 1;
        for (const std::string& line : Registry::Dump(HKEY_CLASSES_ROOT)) std::printf("%s\n", line.c_str());
        return 0;
    }

    Options m_options;
    PluginLibrary m_plugin;
};

}  // namespace

// An option that needs a value but comes last falls through to the unknown-option test. A word
// starting with "--" after the command is kept as an argument, so "register --x" runs register
// with "--x" as its second argument.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--plugin" || a == "--data") && i + 1 < argc) {
            (a == "--plugin" ? options.plugin : options.data) = argv[++i];
        } else if (a == "--help" || a == "-h") {
            return Usage();
        } else if (a.rfind("--", 0) == 0 && options.args.empty()) {
            std::fprintf(stderr, "calhost: unknown option '%s'\n", a.c_str());
            return Usage();
        } else {
            options.args.push_back(a);
        }
    }
    if (options.args.empty()) return Usage();
    return Host(std::move(options)).Run();
}
