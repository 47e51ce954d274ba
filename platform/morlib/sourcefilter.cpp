/*
 * Answers whether a source path's file is enabled: Matches reduces the path to its base name and
 * stem, then looks for either or "*" in a set that Enable and Clear change under the same mutex.
 */
#include "morlib/sourcefilter.h"

#include <cstring>

namespace MorLib400 {

std::string SourceBaseName(const char* path) {
    if (!path) return std::string();
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later slash of either kind wins, so "a\b/c.cpp" gives "c.cpp".
    if (back && (!slash || back > slash)) slash = back;
    return slash ? std::string(slash + 1) : std::string(path);
}

void SourceFilter::Enable(const std::string& file, bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on)
        m_files.insert(file);
    else
        m_files.erase(file);
}

void SourceFilter::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
}

bool SourceFilter::Matches(const char* sourceFile) const {
    std::string base = SourceBaseName(sourceFile);
    // The stem ends at the first dot, so "x.test.cpp" gives "x".
    std::string stem = base.substr(0, base.find('.'));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.count("*") || m_files.count(base) || m_files.count(stem);
}

}  // namespace MorLib400
