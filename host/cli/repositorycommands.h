// calhost's commands on the repository services: `query` runs one query of the repository's
// language as a user, `seed` fills a store with the base data and three calendars made through
// the plug-in.
#pragma once
#include <string>
#include <vector>

// calhost query [--user NAME] TEXT: one line per object, ID<TAB>NAME, then the result count on
// standard error. A syntax error prints its message (with the column) and exits non-zero.
int RunQueryCommand(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args);

// calhost seed: the fixed system objects, principals, grants and demo folders, then the demo
// calendars; a second run changes nothing.
int RunSeedCommand(const std::string& pluginPath, const std::string& dataDir, const std::vector<std::string>& args);

// Where a registration the registry lacked is kept: written to the registry file (a command
// that writes), or in this process's registry only (a command that only reads).
enum class RegistryUse { Saved, InMemory };

// Loads the registry file and registers the plug-in's classes when the registry does not lead to
// them yet (registeredNow tells whether it did); false, with a message on standard error, when it
// cannot.
bool RegisterPluginIfNeeded(const std::string& pluginPath, const std::string& registryFile,
                            RegistryUse use = RegistryUse::Saved, bool* registeredNow = nullptr);
