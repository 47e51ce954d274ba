// The search form of a list page, the condition a posted search becomes, and the console's search
// threshold. Posted values reach the form and its script only JavaScript-encoded.
#include "BasicPageSearch.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/querystring.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagevalues.h"
#include "repository/objects/infostore.h"
#include "repository/services/objectkindinterfaces.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using MorLib400::SWebEncode;

namespace {

constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kTplSearchForm = 11715;
constexpr int kTplSearchScript = 11716;
constexpr int kTplLabelFragment = 11799;
constexpr int kTplLabelFragmentCJK = 11800;
// Session key under which the threshold is kept after its first lookup, so the repository is
// queried only once per session.
constexpr char16_t kThresholdName[] = u"PruvelSearchThreshold";
constexpr LONG kApplicationFolder = 99;

// Reports the resource message and always returns a failure. That is the QueryInterface result
// when it failed, or E_NOINTERFACE when the call succeeded but left the pointer null.
HRESULT InterfaceUnavailable(IErrorSink* sink, int line, const char* method, HRESULT hr) {
    ReportErrorMessage(sink, line, method, MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
    return FAILED(hr) ? hr : E_NOINTERFACE;
}

}  // namespace

// An empty text yields an empty condition, so the list is not filtered.
SWCharString BuildSearchCondition(const SWCharString& field, const SWCharString& condition, const SWCharString& text) {
    if (text.empty()) return SWCharString();
    SWCharString column;
    if (field == SWCharString(u"0")) column = SWCharString(WP_QO_NAME_T);
    else if (field == SWCharString(u"1")) column = SWCharString(WP_QO_DESCRIPTION_T);
    SWCharString op;
    // LIKE is the default; only the "=" and "!=" codes turn it off and get plain quoting.
    bool like = true;
    if (condition == SWCharString(u"0")) op = SWCharString(u"="), like = false;
    else if (condition == SWCharString(u"1")) op = SWCharString(u"!="), like = false;
    else if (condition == SWCharString(u"2")) op = SWCharString(u" LIKE ");
    else if (condition == SWCharString(u"3")) op = SWCharString(u" NOT LIKE ");
    SWCharString literal = text;
    // Wildcards already in the user's text are wrapped first, so they match literally. This
    // happens before the surrounding % signs are added, because those must stay wildcards.
    // ValidateAStringValue also runs before any quotes are added.
    if (like) MorLib400::SQueryString::WrapWildCardCharsFromString(literal);
    MorLib400::SInfoQueryString::ValidateAStringValue(literal);
    // Example: field "0", condition "2", text "abc" gives the name column, " LIKE " and '%abc%'.
    // Condition "0" with the same text gives ='abc'.
    if (like) literal = SWCharString(u"'%") + literal + SWCharString(u"%'");
    else literal = SWCharString(u"'") + literal + SWCharString(u"'");
    return column + op + literal;
}

HRESULT CBasicPage::BuildSearchTable(const SWCharString& fragmentValue, const SWCharString& firstValue,
                                     const SWCharString& lastValue, int labelMessageId, IUnknown* request,
                                     IErrorSink* errorSink, SWCharString& formHTML, SWCharString& condition,
                                     SWCharString& scriptHTML) {
    static constexpr char kMethod[] = "CBasicPage::BuildSearchTable";
    CComPtr<IClientData> client;
    // A null request is treated as E_POINTER and reported as an unavailable interface.
    HRESULT hr = request ? request->QueryInterface(IID_IClientData, reinterpret_cast<void**>(&client)) : E_POINTER;
    if (FAILED(hr) || !client) return InterfaceUnavailable(errorSink, __LINE__, kMethod, hr);
    CComPtr<IResponseWriter> writer;
    hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (FAILED(hr) || !writer) return InterfaceUnavailable(errorSink, __LINE__, kMethod, hr);

    SWCharString field, searchCondition, text, ignored;
    // Without "searchnow" the form is a fresh one. The name field and LIKE are preselected, the
    // text is empty, and `condition` keeps whatever the caller passed in.
    if (!PostValue(client, u"searchnow", ignored)) {
        field = SWCharString(u"0");
        searchCondition = SWCharString(u"2");
    } else {
        // Once a search is posted, all three fields are required. The first one missing ends the
        // call with the missing-field page and returns that page's result.
        for (auto [name, value] : {std::pair{u"field", &field}, std::pair{u"condition", &searchCondition},
                                   std::pair{u"findthis", &text}}) {
            if (!PostValue(client, name, *value)) return WriteMissingFormFieldPage(writer, SWCharString(name));
        }
        condition = BuildSearchCondition(field, searchCondition, text);
    }

    // Each value is encoded once and shared by the script and the form templates. Both take the
    // values in the same order: field, condition, text.
    const SWCharString jsField = SWebEncode::JavaScriptEncode(field);
    const SWCharString jsCondition = SWebEncode::JavaScriptEncode(searchCondition);
    const SWCharString jsText = SWebEncode::JavaScriptEncode(text);

    SResString script = LoadHTMLTemplate(kTplSearchScript);
    script << jsField << jsCondition << jsText;

    // If the language cannot be read, this is asserted and the language is treated as empty, which
    // selects the default label fragment.
    CComBSTR language;
    if (FAILED(client->GetAcceptLanguage(&language))) {
        PageAssert(__LINE__, "SUCCEEDED(client_data->GetAcceptLanguage(&value))");
        language.Empty();
    }
    // Only the first two characters count, so "ja-JP" or "ko-KR" chooses the CJK fragment and
    // anything else chooses the default one.
    const std::u16string prefix = language.str().substr(0, 2);
    SResString fragment = LoadHTMLTemplate(prefix == u"ja" || prefix == u"ko" ? kTplLabelFragmentCJK : kTplLabelFragment);
    fragment << fragmentValue << MorLib400::SResManager::LoadStringW(labelMessageId);

    // The form's placeholders are filled in order: first value, label fragment, the three encoded
    // values, then the last value.
    SResString form = LoadHTMLTemplate(kTplSearchForm);
    form << firstValue << fragment.ToString() << jsField << jsCondition << jsText << lastValue;

    formHTML = form.ToString();
    scriptHTML = script.ToString();
    return S_OK;
}

HRESULT CBasicPage::GetSearchThresholdSize(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore,
                                           LONG* threshold) {
    static constexpr char kMethod[] = "CBasicPage::GetSearchThresholdSize";
    // Without a sink nothing can be reported, so only an assertion marks the failure.
    if (!errorSink) {
        PageAssert(__LINE__, "false");
        return E_POINTER;
    }
    if (!request || !infoStore || !threshold) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return E_FAIL;
    }
    CComPtr<ISessionData> sessionData;
    HRESULT hr = request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&sessionData));
    if (FAILED(hr) || !sessionData) return InterfaceUnavailable(errorSink, __LINE__, kMethod, hr);

    CComVariant kept;
    // A value already kept in the session is returned without touching the repository. A kept
    // value of another type is asserted and read as 0, still with S_OK.
    if (SUCCEEDED(sessionData->GetValue(CComBSTR(kThresholdName), &kept))) {
        if (kept.vt != VT_I4) PageAssert(__LINE__, "VV_VT(vtThresholdSize) == VT_I4");
        *threshold = kept.vt == VT_I4 ? kept.lVal : 0;
        return S_OK;
    }

    SWCharString message;
    // The application object is found by its parent folder and its ProgID, and item 1 of the
    // result is taken as that object.
    const SWCharString query = SWCharString(u"SELECT QO_SEARCH_THRESHOLD FROM VY_APPOBJECTS WHERE QO_PARENTID=") +
                               MorLib400::SWCharStringConv::ToString(long(kApplicationFolder), 10) +
                               SWCharString(u" AND QO_PROGID='") + SWCharString(u"KorvaneEnterprise.Pruvel") +
                               SWCharString(u"'");
    CComPtr<ISInfoObjects> found;
    hr = infoStore->Query(CComBSTR(query.str()), &found);
    if (SUCCEEDED(hr) && !found) hr = E_FAIL;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    CComPtr<ISInfoObject> application;
    hr = found->get_Item(CComVariant(LONG(1)), &application);
    if (SUCCEEDED(hr) && !application) hr = E_FAIL;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    CComPtr<IPruvelApplication> settings;
    hr = application->QueryInterface(IID_IPruvelApplication, reinterpret_cast<void**>(&settings));
    // A QueryInterface that succeeds but yields null counts as E_NOINTERFACE. The threshold is
    // read only when the interface is present.
    if (SUCCEEDED(hr) && !settings) hr = E_NOINTERFACE;
    LONG value = 0;
    if (SUCCEEDED(hr)) hr = settings->get_SearchThreshold(&value);
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    *threshold = value;
    // *threshold is already set at this point. If keeping the value in the session fails, the
    // failure is reported and returned anyway.
    hr = sessionData->SetValue(CComBSTR(kThresholdName), CComVariant(value));
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    return S_OK;
}
