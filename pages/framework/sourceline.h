// The place a report or an assertion names: a file and a line. Every report of the pages takes
// one; a helper that reports for its caller takes it as a parameter and passes it on.
#pragma once
#include <source_location>

// A line of a source file as a report location carries it. Made from a line number alone
// (__LINE__), it takes the file of the code that names the number, so that a helper which
// reports for its caller names the caller's file and line, not its own file. A helper whose
// callers name no line takes `SourceLine where = SourceLine::Caller()`: the place of the call.
struct SourceLine {
    SourceLine(int number, const std::source_location& where = std::source_location::current())
        : file(where.file_name()), line(number) {}
    constexpr SourceLine(const char* fileName, int number) : file(fileName), line(number) {}
    static SourceLine Caller(const std::source_location& where = std::source_location::current()) {
        return SourceLine(where.file_name(), int(where.line()));
    }
    const char* file;
    int line;
};
