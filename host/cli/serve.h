// calhost serve: the web console over HTTP on 127.0.0.1, as one logon user.
#pragma once
#include <string>
#include <vector>

// args: what follows "serve" ([--port N] [--user NAME] [--mount /console] [--token-file FILE]). pluginPath may be
// empty (the library beside calhost). Returns the exit code: 0 after SIGINT or SIGTERM.
int RunServe(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args);
