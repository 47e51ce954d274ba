// The server-helper library's error reporter: sets the calling thread's COM error information
// (description = the message text with its arguments, by message ID in the thread's resource
// locale) and returns the HRESULT it was given.
#pragma once
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"

HRESULT ReportDornicError(const GUID& clsid, const GUID& iid, unsigned long messageId,
                          const MorLib400::QOArray<MorLib400::SWCharString>& args, HRESULT hr);

// What a report recorded, for tests and the host.
struct ErrorReportRecord {
    GUID clsid;
    GUID iid;
    unsigned long messageId;
    std::vector<std::u16string> args;
    HRESULT hr;
    std::u16string description;
};
std::vector<ErrorReportRecord> TakeErrorReports();
