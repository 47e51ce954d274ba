/*
 * Turns HRESULTs into text for people. HResultName looks a code up in a fixed table of standard
 * and system-specific names, and HResultText puts the hex form in front of that name.
 * HResultDescription gives a sentence, preferring one set on the calling thread through
 * SetThreadHResultDescription over a fixed table of repository texts. Thread-set sentences live in
 * a per-thread list, so one thread's wording never shows on another.
 */
#include "com/hresultname.h"

#include <cstdio>
#include <utility>
#include <vector>

std::string HResultName(HRESULT hr) {
    struct Entry {
        HRESULT hr;
        const char* name;
    };
    // Searched linearly, and the first entry with an equal code wins, so a repeated code keeps its
    // first name.
    static const Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_HANDLE, "E_HANDLE"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
        {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
        {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
        {(HRESULT)0x80042A2F, "SDK_E_CREATE_FAILED"},
        {(HRESULT)0x80042A32, "SDK_E_INVALID_VALUE"},
        {(HRESULT)0x80042A37, "SDK_E_NOT_FOUND"},
        {(HRESULT)0x80041E01, "REPOSITORY_E_ACCESS_DENIED"},
        {(HRESULT)0x80041E02, "REPOSITORY_E_CHANGED_MEANWHILE"},
        {(HRESULT)0x80041E03, "REPOSITORY_E_FOLDER_NOT_EMPTY"},
        {(HRESULT)0x80041E04, "REPOSITORY_E_NOT_PENDING"},
        {(HRESULT)0x80041E05, "REPOSITORY_E_INVALID_SCHEDULE"},
        {(HRESULT)0x80041E06, "REPOSITORY_E_STORE_GONE"},
        {(HRESULT)0x80041E07, "REPOSITORY_E_STORE_READ_ONLY"},
        {(HRESULT)0x80041E08, "REPOSITORY_E_OLDER_STORE"},
        {(HRESULT)0x80041E09, "REPOSITORY_E_UNSTORABLE_OBJECT"},
        {(HRESULT)0x80041E0A, "REPOSITORY_E_INTERRUPTED_WRITE"},
        {(HRESULT)0x80041E0B, "REPOSITORY_E_NOT_READABLE_NOW"},
        {(HRESULT)0x80041E10, "REPOSITORY_E_QUERY_SYNTAX"},
        {(HRESULT)0x80041E11, "REPOSITORY_E_UNKNOWN_TABLE"},
    };
    for (const Entry& e : kNames)
        if (e.hr == hr) return e.name;
    // Only failing Win32-facility codes that the table lacks reach here, and of those only codes 2
    // and 5 get a name. For example, 0x80070005 gives the access-denied form.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr)) {
        switch (HRESULT_CODE(hr)) {
        case 2: return "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)";
        case 5: return "HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)";
        default: break;
        }
    }
    // Every other code, successful or failing, gives an empty name, which HResultText reads as
    // having no name.
    return std::string();
}

std::string HResultText(HRESULT hr) {
    char buf[16];
    // The cast prints a negative HRESULT as its unsigned bits, so E_POINTER shows as 0x80004003;
    // these 10 characters and the 0 fit in 16 bytes.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    std::string name = HResultName(hr);
    return name.empty() ? std::string(buf) : std::string(buf) + " " + name;
}

namespace {
// The descriptions set for this thread, which win over the table.
thread_local std::vector<std::pair<HRESULT, std::string>> t_descriptions;
}  // namespace

// Replaces the text of an entry with the same code, or appends a new entry. Entries are never
// removed, so a text holds for the rest of the thread's life unless set again.
void SetThreadHResultDescription(HRESULT hr, std::string text) {
    for (auto& [code, description] : t_descriptions)
        if (code == hr) {
            description = std::move(text);
            return;
        }
    t_descriptions.emplace_back(hr, std::move(text));
}

// The thread's own entry is searched first and returned even when empty, so setting an empty text
// hides the table's sentence on this thread.
std::string HResultDescription(HRESULT hr) {
    for (const auto& [code, description] : t_descriptions)
        if (code == hr) return description;
    struct Entry {
        HRESULT hr;
        const char* text;
    };
    // The repository's own codes (repository/repositoryerrors.h).
    static const Entry kTexts[] = {
        {(HRESULT)0x80041E01, "Access denied: you do not have the right to make this change."},
        {(HRESULT)0x80041E02,
         "The object was changed by someone else since it was read. Nothing was saved; open it again and "
         "repeat the change."},
        {(HRESULT)0x80041E03, "The folder cannot be deleted while it still holds other objects."},
        {(HRESULT)0x80041E04, "Only an instance that has not started yet can be paused or resumed."},
        {(HRESULT)0x80041E06,
         "The repository's data folder was deleted, moved or replaced while it was open, so nothing was saved. "
         "Move it back to save again, or restart calhost on a data folder that is there."},
        {(HRESULT)0x80041E07,
         "The repository's data folder or file is read-only. Nothing was saved; make it writable and save again."},
        {(HRESULT)0x80041E08,
         "The repository was made by an older version. It is read once it is brought up to date, which opening it "
         "to write does; opening it to read changes nothing."},
        {(HRESULT)0x80041E09,
         "The object was made while the repository could not be written, so it is never saved, nor is anything "
         "that names it. Nothing was saved; make it again."},
        {(HRESULT)0x80041E0A,
         "A write to the repository was interrupted before it was committed and is still to be rolled back, so "
         "nothing was read. A program that may write the data folder and the repository rolls it back when it opens "
         "it (calhost check --mend on its data folder)."},
        {(HRESULT)0x80041E0B,
         "The repository could not be read as one committed state at this moment, so nothing was read. A program "
         "that may write the data folder and the repository makes it readable when it opens it (calhost check --mend "
         "on its data folder, run by such a user)."},
        {(HRESULT)0x80041E10, "The repository query has a syntax error."},
        {(HRESULT)0x80041E11, "The repository query names an unknown table."},
    };
    // Codes without an entry give an empty string. One example is 0x80041E05, which has a name but
    // no sentence.
    for (const Entry& e : kTexts)
        if (e.hr == hr) return e.text;
    return std::string();
}
