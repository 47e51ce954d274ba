// Per-source-file switches shared by the assertion and trace settings.
#pragma once
#include <mutex>
#include <set>
#include <string>

namespace MorLib400 {

// Base name of a path, without folders ("a/b/c.cpp" -> "c.cpp").
std::string SourceBaseName(const char* path);

// A set of enabled source files; "*" enables every file. A name matches with or without its
// extension.
class SourceFilter {
public:
    void Enable(const std::string& file, bool on);
    void Clear();
    bool Matches(const char* sourceFile) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_files;
};

}  // namespace MorLib400
