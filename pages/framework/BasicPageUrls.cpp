// Links into the console's own pages ("admin.tzq" beside the plug-in page) and the return URLs
// a page sends the browser back to.
#include "BasicPageUrls.h"

#include <initializer_list>
#include <utility>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ConsoleURLCheck.h"
#include "morlib/swebencode.h"
#include "pagetext.h"
#include "uvohelper/nativeservices.h"

using MorLib400::SWCharString;

namespace {

using Pair = std::pair<const char16_t*, SWCharString>;

// Base URL, "admin.tzq?", "server" (empty), "service" (the console service), "page", then the
// further pairs, each key "=" value, joined by "&".
bool BuildConsoleURL(IRequest* request, const char16_t* page, std::initializer_list<Pair> pairs, SWCharString& url,
                     SWCharString& failedVariable) {
    SWCharString base;
    // Fails when the base URL cannot be read; failedVariable then names the variable that failed.
    if (!GetBaseURL(request, base, failedVariable)) return false;
    base += u"admin.tzq?server=&service=";
    base += NativeChar_Services::Uvoa_MolvAdmin;
    base += u"&page=";
    base += page;
    // Values are appended as given; callers encode free text themselves. Example: BuildRightsURL
    // with id 42 yields the base, "admin.tzq?server=&service=", the service, then
    // "&page=report&cmd=rights&id=42".
    for (const Pair& pair : pairs) {
        base += u'&';
        base += pair.first;
        base += u'=';
        base += pair.second;
    }
    url = base;
    return true;
}

constexpr int kMsgUnknownReturnKind = 47416;

// The return URL refused: reported to the request's sink with our own text.
bool RefuseReturnURL(IRequest* request) {
    // Reported only when the request exposes IErrorSink; the result is false either way.
    CComQIPtr<IErrorSink> sink(request);
    if (sink)
        ReportErrorMessage(sink, __LINE__, "CBasicPage::BuildReturnToURL",
                           SWCharString(u"The return address is not a page of this console."));
    return false;
}

// A URL taken from the request, as the browser will read it, when it stays in this console; an
// empty one stays empty.
bool AcceptReturnURL(IRequest* request, const SWCharString& candidate, SWCharString& url) {
    // An empty candidate is accepted unchanged, meaning there is no return URL.
    if (candidate.empty()) {
        url = candidate;
        return true;
    }
    SWCharString read;
    // A non-empty candidate must pass ReadConsoleRelativeURL. The URL handed back is that
    // function's output, not the raw candidate.
    if (!ReadConsoleRelativeURL(candidate, request, read)) return RefuseReturnURL(request);
    url = read;
    return true;
}

}  // namespace

bool BuildRightsURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"report", {{u"cmd", u"rights"}, {u"id", Decimal(id)}}, url, failedVariable);
}

bool BuildRightsFramesetURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"report", {{u"cmd", u"rights_frmset"}, {u"id", Decimal(id)}}, url,
                           failedVariable);
}

bool BuildCorporateCategoryFrameURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"report", {{u"cmd", u"acfrm"}, {u"id", Decimal(id)}, {u"accorp", u"true"}}, url,
                           failedVariable);
}

bool BuildPersonalCategoryFrameURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"report", {{u"cmd", u"acfrm"}, {u"id", Decimal(id)}, {u"accorp", u"false"}}, url,
                           failedVariable);
}

bool BuildInstanceLimitsURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"report", {{u"cmd", u"instance_limits"}, {u"id", Decimal(id)}}, url,
                           failedVariable);
}

bool BuildCachedKindGIFURL(IRequest* request, const SWCharString& progId, SWCharString& url,
                           SWCharString& failedVariable) {
    CComQIPtr<ISessionData> session(request);
    CComVariant picture;
    // No session, or no picture kept under the ProgID, means there is no URL: the result is empty
    // and true, not a failure.
    if (!session || FAILED(session->GetValue(CComBSTR(progId.str()), &picture)) || picture.vt == VT_EMPTY) {
        url = SWCharString();
        return true;
    }
    return BuildConsoleURL(request, u"report", {{u"cmd", u"getgif"}, {u"obtype", progId}}, url, failedVariable);
}

bool BuildGeneralFramesetURL(IRequest* request, const SWCharString& framesetName, SWCharString& url,
                             SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"general", {{u"frameset", MorLib400::SWebEncode::URLEncodeSimple(framesetName)}},
                           url, failedVariable);
}

bool BuildNewObjectDisplayURL(IRequest* request, LONG id, SWCharString& url, SWCharString& failedVariable) {
    return BuildConsoleURL(request, u"new_obj", {{u"cmd", u"display"}, {u"id", Decimal(id)}}, url, failedVariable);
}

bool BuildSendToURL(IRequest* request, const SWCharString& ids, const SWCharString& extra, SWCharString& url,
                    SWCharString& failedVariable) {
    if (!BuildConsoleURL(request, u"report",
                         {{u"cmd", u"sendcomm"}, {u"checkedItems", MorLib400::SWebEncode::URLEncodeSimple(ids)}}, url,
                         failedVariable))
        return false;
    // `extra` is appended after a "&" exactly as given, without encoding.
    url += u'&';
    url += extra;
    return true;
}

bool BuildFolderAdminURL(IRequest* request, SWCharString& url, SWCharString& failedVariable) {
    // The folder page needs no pairs beyond the common ones.
    return BuildConsoleURL(request, u"folder", {}, url, failedVariable);
}

bool CBasicPage::BuildReturnToURL(IRequest* request, const SWCharString& value, SWCharString& kind,
                                  SWCharString& url, SWCharString& failedVariable) {
    // Forms accepted: a value without the prefix, "returnto-URL", and "returnto-KIND-PARAMETER".
    // The first two are checked as console URLs.
    static const std::u16string kPrefix = u"returnto-";
    const std::u16string& text = value.str();
    if (text.compare(0, kPrefix.size(), kPrefix) != 0)
        return AcceptReturnURL(request, value, url);
    const std::u16string rest = text.substr(kPrefix.size());
    const size_t dash = rest.find(u'-');
    if (dash == std::u16string::npos) return AcceptReturnURL(request, SWCharString(rest), url);

    // The split is at the first dash, so the parameter may contain dashes. Example:
    // "returnto-general-a-b" gives kind "general" and frameset "a-b".
    kind = SWCharString(rest.substr(0, dash));
    const SWCharString parameter(rest.substr(dash + 1));
    if (kind == SWCharString(u"general")) return BuildGeneralFramesetURL(request, parameter, url, failedVariable);
    // These kinds carry a plain URL, which is checked like any other return URL.
    if (kind == SWCharString(u"server") || kind == SWCharString(u"server_group") || kind == SWCharString(u"webapps"))
        return AcceptReturnURL(request, parameter, url);

    // For an unknown kind, `kind` stays set and false is returned. The message is reported only
    // when the request exposes a sink.
    CComQIPtr<IErrorSink> sink(request);
    if (!sink) return false;
    MorLib400::SResString message(kMsgUnknownReturnKind);
    message << u"returnto";
    ReportErrorMessage(sink, __LINE__, "CBasicPage::BuildReturnToURL", message.ToString());
    return false;
}

// For callers that do not need the kind; it is parsed and then discarded.
bool CBasicPage::BuildReturnToURL(IRequest* request, const SWCharString& value, SWCharString& url,
                                  SWCharString& failedVariable) {
    SWCharString kind;
    return BuildReturnToURL(request, value, kind, url, failedVariable);
}
