// Non-fatal assertions: a failed check is reported and execution goes on.
#pragma once
#include <string>
#include <vector>

namespace MorLib400 {

// True when assertion checks are wanted for the source file (a path or base name).
bool ShouldAssert(const char* sourceFile);
// Reports a failed check and returns.
void SAssert(const char* sourceFile, int line, const char* condition);
void SAssert(const char* sourceFile, int line, const char* condition, const char* detail);
void SAssert(const char* sourceFile, int line, const char* condition, const char16_t* detail);

// What a report recorded, for tests and the host's log.
struct AssertionReport {
    std::string file;  // base name of the source file, without folders
    int line = 0;
    std::string condition;
    std::string detail;  // UTF-8
};

// Switching and reading back, for tests. A file is named by its base name with or without the
// extension ("scomobjectbase" matches "scomobjectbase.h"); "*" names every file.
void EnableAssertions(const std::string& file, bool on);
void ResetAssertionSettings();
std::vector<AssertionReport> TakeAssertionReports();

}  // namespace MorLib400
