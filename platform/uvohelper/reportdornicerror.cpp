#include "uvohelper/reportdornicerror.h"

#include <mutex>

#include "morlib/morlib.h"

using MorLib400::SWCharString;

namespace {
std::mutex g_reportsMutex;
std::vector<ErrorReportRecord>& Reports() {
    static std::vector<ErrorReportRecord> reports;
    return reports;
}

// The message text with its arguments; a message that has no text still tells the caller which
// message it was and with what, e.g. "Error 42203: date".
std::u16string Describe(unsigned long messageId, const std::vector<SWCharString>& args) {
    const SWCharString text = MorLib400::SResManager::LoadStringW(static_cast<int>(messageId));
    if (!text.empty()) return MorLib400::FormatMessageText(text, args).str();
    std::string fallback = "Error " + std::to_string(messageId);
    std::u16string out = SWCharString(fallback.c_str()).str();
    for (size_t i = 0; i < args.size(); ++i) {
        out += i == 0 ? u": " : u", ";
        out += args[i].str();
    }
    return out;
}
}  // namespace

HRESULT ReportDornicError(const GUID& clsid, const GUID& iid, unsigned long messageId,
                          const MorLib400::QOArray<SWCharString>& args, HRESULT hr) {
    std::vector<SWCharString> texts;
    for (unsigned i = 0; i < args.GetSize(); ++i) texts.push_back(args.GetAt(int(i)));
    std::u16string description = Describe(messageId, texts);
    std::u16string source = GuidToText(clsid);

    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(iid);
        create->SetSource(source.data());
        create->SetDescription(description.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }

    ErrorReportRecord record{clsid, iid, messageId, {}, hr, std::move(description)};
    for (const SWCharString& t : texts) record.args.push_back(t.str());
    {
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        Reports().push_back(std::move(record));
    }
    return hr;
}

std::vector<ErrorReportRecord> TakeErrorReports() {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    std::vector<ErrorReportRecord> out;
    out.swap(Reports());
    return out;
}
