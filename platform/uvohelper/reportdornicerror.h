// The server-helper library's error reporter: sets the calling thread's COM error information
// (description = the message text with its arguments, by message ID in the thread's resource
// locale) and returns the HRESULT it was given.
#pragma once
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"

// The message arguments as texts.
HRESULT ReportDornicErrorTexts(const GUID& clsid, const GUID& iid, unsigned long messageId,
                               const std::vector<MorLib400::SWCharString>& args, HRESULT hr);

// Takes the arguments in whatever indexed array the caller keeps them (GetSize, GetAt), so that
// the platform needs none of its callers' container headers.
template <class TextArray>
HRESULT ReportDornicError(const GUID& clsid, const GUID& iid, unsigned long messageId, const TextArray& args,
                          HRESULT hr) {
    std::vector<MorLib400::SWCharString> texts;
    for (unsigned i = 0; i < unsigned(args.GetSize()); ++i) texts.push_back(args.GetAt(int(i)));
    return ReportDornicErrorTexts(clsid, iid, messageId, texts, hr);
}

// What a report recorded, for tests.
struct ErrorReportRecord {
    GUID clsid;
    GUID iid;
    unsigned long messageId;
    std::vector<std::u16string> args;
    HRESULT hr;
    std::u16string description;
};

// Reports are recorded only while a test has asked for them: on starts recording, off stops it
// and drops what was recorded. Off by default, so that a long-running process keeps nothing.
void RecordErrorReports(bool on);
// The reports recorded since the last call, oldest first.
std::vector<ErrorReportRecord> TakeErrorReports();
