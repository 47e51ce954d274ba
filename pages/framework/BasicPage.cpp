// The page base class and the request, URL and header helpers every page stands on.
#include "BasicPage.h"

#include <cstdio>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/sdatetime.h"
#include "morlib/spath.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "requesttext.h"
#include "sourceline.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

// Message resource ids loaded through SResManager::LoadStringW for the reports below.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgServerVariableUnreadable = 47310;

// Kept as they are in a request path: printable ASCII other than quotes, angle brackets,
// backslash, backquote and the URL delimiters &, ? and #, so an encoded path cannot open a query
// or fragment.
bool MustEncodeInPath(char32_t c) {
    if (c <= 0x20 || c >= 0x7F) return true;  // blanks, controls, DEL and everything non-ASCII
    switch (c) {
        case u'"': case u'\'': case u'<': case u'>': case u'\\': case u'`':
        case u'&': case u'?': case u'#':
            return true;
        default:
            return false;
    }
}

// Unlike the path test, &, ?, # and non-ASCII characters stay as they are, so a redirect target
// keeps its query and fragment; blanks, controls and DEL are still encoded.
bool MustEncodeInRedirect(char32_t c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case u'"': case u'\'': case u'<': case u'>': case u'\\': case u'`':
            return true;
        default:
            return false;
    }
}

// Percent-encodes, as UTF-8 bytes, every character the test picks.
template <class Pick>
SWCharString PercentEncode(const SWCharString& text, Pick mustEncode) {
    const std::u16string& in = text.str();
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        size_t units = 1;
        char32_t c = in[i];
        // A high surrogate followed by a low one is one character, so both units go to UTF-8
        // together; a character above U+FFFF becomes four %XX groups, and i skips the second unit
        // below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) units = 2;
        if (!mustEncode(c)) {
            out += in[i];
            continue;
        }
        // Example: "é" becomes "%C3%A9" and a space becomes "%20"; hex holds the three characters
        // plus the NUL that snprintf writes.
        for (unsigned char byte : MorLib400::Utf16ToUtf8(std::u16string_view(in).substr(i, units))) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out.append(hex, hex + 3);
        }
        i += units - 1;
    }
    return SWCharString(std::move(out));
}

// Reads one server variable; on failure names it and reports 47310 with the name.
bool ReadServerVariable(IUrlData* urlData, HRESULT (IUrlData::*read)(BSTR*), const char16_t* name, int line,
                        IErrorSink* sink, SWCharString& value, SWCharString& failedVariable) {
    CComBSTR text;
    if (FAILED((urlData->*read)(&text))) {
        failedVariable = name;
        ReportErrorMessage(sink, line, "GetInfoFromURL()",
                           MorLib400::SResManager::LoadStringW(kMsgServerVariableUnreadable) + SWCharString(name));
        return false;
    }
    // The variable's text reaches the caller percent-encoded as a request path.
    value = EncodeRequestPath(SWCharString(text.str()));
    return true;
}

// The directory part of a path with its final separator; the whole length is read.
SWCharString PathDirectory(const SWCharString& path) {
    SWCharString directory;
    MorLib400::SplitPath(path, nullptr, &directory, nullptr, nullptr, u'\\');
    return directory;
}

}  // namespace

SWCharString EncodeRequestPath(const SWCharString& path) { return PercentEncode(path, MustEncodeInPath); }

SWCharString EncodeRedirectTarget(const SWCharString& url) {
    // Percent-encoded first, then HTML-encoded for placing in markup; EncodeLocationTarget gives
    // the same text without the HTML step.
    return MorLib400::SWebEncode::HTMLEncode(PercentEncode(url, MustEncodeInRedirect));
}

SWCharString EncodeLocationTarget(const SWCharString& url) { return PercentEncode(url, MustEncodeInRedirect); }

bool GetInfoFromURL(IRequest* request, SWCharString& scriptName, SWCharString& pathInfo, SWCharString& server,
                    SWCharString& failedVariable) {
    CComQIPtr<IErrorSink> sink(request);
    // Without an error sink nothing can be reported, so the call fails with nothing reported and
    // failedVariable untouched.
    if (!sink) return false;
    CComQIPtr<IUrlData> urlData(request);
    if (!urlData) {
        ReportErrorMessage(sink, __LINE__, "GetInfoFromURL",
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return false;
    }
    // PATH_INFO is read before SCRIPT_NAME, so when PATH_INFO fails, SCRIPT_NAME is not read at
    // all.
    if (!ReadServerVariable(urlData, &IUrlData::GetPathInfo, u"PATH_INFO", __LINE__, sink, pathInfo, failedVariable))
        return false;
    if (!ReadServerVariable(urlData, &IUrlData::GetScriptName, u"SCRIPT_NAME", __LINE__, sink, scriptName,
                            failedVariable))
        return false;
    // Absent, or holding a NUL: no server named.
    if (ReadUrlText(urlData, u"server", server) != RequestText::Text) server = SWCharString();
    return true;
}

bool GetPageDirectory(IRequest* request, SWCharString& directory, SWCharString& failedVariable) {
    SWCharString script, path, server;
    if (!GetInfoFromURL(request, script, path, server, failedVariable)) return false;
    // The directory comes from the encoded PATH_INFO alone; the script name and server are read
    // but not used.
    directory = PathDirectory(path);
    return true;
}

bool QueryPageDirectory(IUnknown* requestFace, SWCharString& directory, SWCharString& failedVariable) {
    CComQIPtr<IRequest> request(requestFace);
    if (!request) return false;
    return GetPageDirectory(request, directory, failedVariable);
}

bool GetBaseURL(IRequest* request, SWCharString& baseURL, SWCharString& failedVariable) {
    SWCharString script, path, server;
    if (!GetInfoFromURL(request, script, path, server, failedVariable)) return false;
    // The base URL is the encoded SCRIPT_NAME followed by the directory part of PATH_INFO.
    baseURL = script + PathDirectory(path);
    return true;
}

// '%' marks the values in every template loaded here, matching the printer's own templates.
SResString LoadHTMLTemplate(int id) { return SResString(MorLib400::SResManager::LoadHTML(id, 0), u'%'); }

void SetNoCacheHeaders(IHttpHeader* header, bool setDate) {
    const MorLib400::SDateTime now = MorLib400::SDateTime::GetCurrentDateTime();
    // A failed SetDataDate only asserts; the expiry and both headers are still set.
    if (setDate && FAILED(header->SetDataDate(MorLib400::qocSDateTimeToDATE(now))))
        PageAssert(__LINE__, "SUCCEEDED(http_header->SetDataDate(date))");
    const MorLib400::SDateTime dayAgo = now - MorLib400::STimeSpan(0, 0, 0, 0, 86400000);
    if (FAILED(header->SetDataExpiry(MorLib400::qocSDateTimeToDATE(dayAgo))))
        PageAssert(__LINE__, "SUCCEEDED(http_header->SetDataExpiry(date))");
    header->AddHeader(CComBSTR(u"Pragma: No-cache"));
    header->AddHeader(CComBSTR(u"Cache-Control: no-cache"));
}

void SetNoCacheHeadersAndDate(IHttpHeader* header) { SetNoCacheHeaders(header, true); }

CBasicPage::CBasicPage() = default;

CBasicPage::~CBasicPage() = default;

bool CBasicPage::SetPageTimeout(IRequest* request, IErrorSink* errorSink, bool setDate) {
    CComQIPtr<IHttpHeader> header(request);
    if (!header) {
        ReportErrorMessage(errorSink, __LINE__, "CBasicPage::SetPageTimeout",
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return false;
    }
    SetNoCacheHeaders(header, setDate);
    return true;
}
