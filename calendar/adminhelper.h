// The page library's free helpers: object kind tables, encoders and text formats, ID lists, small
// HTML fragments, console URLs built from the request, rights on an object, and the error report
// of a helper function. They keep no state; each works on its arguments alone.
#pragma once
#include <string>

#include "BasicPage.h"
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/cnamevaluepairs.h"
#include "morlib/sassert.h"
#include "morlib/swcharstring.h"
#include "qoset.h"

inline constexpr char kAdminHelperSource[] = "calendar/adminhelper.cpp";

// True when the ProgID is not one of the kinds the console administers itself (exact,
// case-sensitive comparison of the whole text).
bool IsPluginKind(const MorLib400::SWCharString& progId);
// True when the ProgID names a document kind (exact, case-sensitive).
bool IsDocumentKind(BSTR progId);
// True for "zh-tw", "zh-hk", "zh-mo", "zh-my" and "zh-cht", ignoring case.
bool IsTraditionalChineseLanguage(const MorLib400::SWCharString& languageTag);
// "KorvaneEnterprise." + the kind name; empty when the name already holds that prefix anywhere
// (ignoring case).
MorLib400::SWCharString AddKindPrefix(const MorLib400::SWCharString& kindName);
// The text in 8 bits (UTF-8); "?" as a whole when it cannot be converted (a lone surrogate).
std::string ToAnsiText(const MorLib400::SWCharString& text);

// ---- Encoders and text formats --------------------------------------------------------------

// The code set of the byte-wise URL encoder: 0 the default, 1 for client code page 65001, 2 for
// 1252, 3 for 932.
using Codeset = MorLib400::MBCSCodesetConverter::ExplicitCodeset;

// The base library's URL encoders.
MorLib400::SWCharString URLEncode(const MorLib400::SWCharString& text);
MorLib400::SWCharString URLEncodeBytewise(const MorLib400::SWCharString& text, Codeset codeset, bool flag);
// The code set of the client's code page; 0 for a null request, a request without client data
// or an unknown code page (asserted unless the client gave none).
Codeset GetRequestCodeset(IRequest* request);
// The same mapping for a request the caller holds.
Codeset GetClientCodeset(IRequest* request);
// JavaScript-encoded, with a backslash before every "/", "<" and ">" so the text cannot end the
// script element it stands in.
MorLib400::SWCharString JavaScriptEncodeForScript(const MorLib400::SWCharString& text);
// A number of bytes with two decimals in the locale's format and its unit (" ", " K", " M",
// " G", " T"); a text that is not a number comes back unchanged.
MorLib400::SWCharString FormatByteSizeText(const MorLib400::SWCharString& number, LCID locale);
// The number in the locale's format without decimals.
MorLib400::SWCharString FormatIntegerText(LONG number, LCID locale);

// ---- ID lists and sets ----------------------------------------------------------------------

// Inserts each "+"-separated piece of the text (until the first empty one).
void ParseTextSet(const MorLib400::SWCharString& text, MorLib400::QOSet<MorLib400::SWCharString>& set);
// Inserts each "+"-separated piece that reads as a decimal 32-bit integer; others are skipped.
void ParseIdSet(const MorLib400::SWCharString& text, MorLib400::QOSet<LONG>& set);

// Resets the ID collection (any with Reset and Next(1, id, fetched)) and inserts its IDs into the
// set; returns the last Next (S_FALSE at the normal end).
template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids);

// Appends the collection's IDs to the text, "," between them (and before the first when the text
// is not empty). A failed read is reported, answered with the error-message page, and gives false
// with the page's result in `hr`.
template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr);

// ---- HTML fragments -------------------------------------------------------------------------

// A check box row (template 11910): value, name, "checked", the label string, "DISABLED".
void BuildCheckboxRowHTML(LONG value, const MorLib400::SWCharString& name, bool checked, int labelStringId,
                          MorLib400::SWCharString& rowHTML, bool enabled);
// The file-name options of a destination: the extension option, and the ID option (template
// 12007) when it is shown.
void BuildFileNameOptionsHTML(const MorLib400::SWCharString& pattern, bool enabled,
                              MorLib400::SWCharString& extensionChecked, MorLib400::SWCharString& idOptionFlag,
                              MorLib400::SWCharString& idOptionHTML, bool showIdOption);

// ---- Console URLs from the request ----------------------------------------------------------

// The page directory, "admin.tzq?server=&service=<console service>&page=" + the URL-encoded page.
bool BuildAdminPageURL(IRequest* request, const MorLib400::SWCharString& pageName, MorLib400::SWCharString& url,
                       MorLib400::SWCharString& failedVariable);
// SCRIPT_NAME, PATH_INFO, "?server=...&service=...&page=" (the page left for the caller).
HRESULT BuildAdminURLFromRequest(IRequest* request, IUrlData* urlData, MorLib400::SWCharString& url);
// The console's single-server frameset for a server's page.
bool BuildSingleServerURL(IRequest* request, IUnknown* unused1, const MorLib400::SWCharString& server,
                          const MorLib400::SWCharString& service, const MorLib400::SWCharString& unused2, LONG id,
                          const MorLib400::SWCharString& serverName, MorLib400::SWCharString& url,
                          MorLib400::SWCharString& failedVariable);
// Sends the browser to the rights frameset of the object with a way back to the console page
// `returnPage` (and the extra query text).
HRESULT RedirectToRightsFrameset(IRequest* request, const MorLib400::SWCharString& returnPage,
                                 const MorLib400::SWCharString& extra, LONG id, IErrorSink* errorSink);

// ---- Rights and reports ---------------------------------------------------------------------

struct ISInfoObject;
struct ISInfoStore;

// Whether the current user holds the right on the object; with `ownerOnly` also whether the user
// owns it. Any failed lookup answers false.
bool HasObjectRight(ISInfoObject* object, LONG rightId, bool ownerOnly);
// The right ID of the kind's custom right whose name has that resource ID; S_FALSE (untouched
// out) when the kind has none.
HRESULT FindRightIdWithResourceId(ISInfoStore* infoStore, BSTR progId, LONG resourceId, LONG& rightId);
// One report to the sink; nothing at all with a null sink.
void ReportHelperError(IErrorSink* errorSink, const char* source, int line, const MorLib400::SWCharString& method,
                       const MorLib400::SWCharString& message);


// ---- Template definitions -------------------------------------------------------------------

template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids) {
    if (!ids) return E_POINTER;
    ids->Reset();
    for (;;) {
        LONG id = 0;
        ULONG fetched = 0;
        const HRESULT hr = ids->Next(1, &id, &fetched);
        if (hr != S_OK) return hr;
        if (!set.Insert(id) && MorLib400::ShouldAssert(kAdminHelperSource))
            MorLib400::SAssert(kAdminHelperSource, __LINE__, "dest_set.Insert(id)");
    }
}

template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr) {
    if (!ids) return true;
    // A failed read is reported and shown; the page's own result is what the caller returns.
    auto fail = [&](HRESULT failure) {
        MorLib400::SWCharString message;
        ReportHResultError(errorSink, failure, kAdminHelperSource, __LINE__, "ObjectRelativeIDsToString", message);
        hr = WriteErrorMessagePage(pageWriter, message);
        return false;
    };
    LONG count = 0;
    hr = ids->get_Count(&count);
    if (FAILED(hr)) return fail(hr);
    for (LONG i = 0; i < count; ++i) {
        LONG id = -1;
        ULONG fetched = 0;
        hr = ids->Next(1, &id, &fetched);
        if (FAILED(hr) || fetched == 0 || id == -1) return fail(FAILED(hr) ? hr : E_FAIL);
        if (!text.empty()) text += u',';
        text += MorLib400::SWCharStringConv::ToString(long(id), 10);
    }
    return true;
}
