// The place a report or an assertion names: a file and a line. Every report of the pages takes
// one; a helper that reports for its caller takes it as a parameter and passes it on.
#pragma once
#include <source_location>

// The source file that the reports and assertions of the file being compiled name: that .cpp file
// itself, as its path below the project's top (the build maps the folders above it away). Page
// code of every folder names its own file through it.
static constexpr char kSource[] = __BASE_FILE__;

// A line of a source file as a report location carries it. Made from a line number alone, it
// takes the file of the code that names the number, so that a helper which reports for its
// caller names the caller's file and line, not its own file.
struct SourceLine {
    SourceLine(int number, const std::source_location& where = std::source_location::current())
        : file(where.file_name()), line(number) {}
    const char* file;
    int line;
};
