// What the destination, notification, server-group and schedule-for pages of the object admin
// page share: the request faces and values, the reports and pages of a failed step, the page
// parameters of their links and the edit right.
#pragma once
#include "ObjectAdminPage.h"
#include "morlib/swcharstring.h"
#include "repository/services/destinationinterfaces.h"
#include "repository/services/schedulinginterfaces.h"
#include "sourceline.h"

namespace destpages {

using MorLib400::SWCharString;

inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kMsgMissingFormField = 47309;
inline constexpr int kMsgPageNotWritten = 47369;

void Assert(SourceLine line, const char* condition);

// The face `Itf` of the request; a failure is reported (42254) under `method` and gives false.
bool QueryFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
               const char* method);
template <class Itf>
bool Face(IRequest* request, IErrorSink* errorSink, CComPtr<Itf>& face, SourceLine line, const char* method) {
    face.Release();
    return QueryFace(request, errorSink, UUIDOF(Itf), reinterpret_cast<void**>(&face), line, method);
}
// Several faces of the request, in the order given; the first that fails is reported and gives false.
template <class... Itf>
bool Faces(IRequest* request, IErrorSink* errorSink, SourceLine line, const char* method, CComPtr<Itf>&... faces) {
    return (... && Face(request, errorSink, faces, line, method));
}
// A page's opening after its faces: the no-cache headers (else the general error page), the page
// directory and the URL's "id" (else the missing-parameter page naming what is missing). False,
// with `written` whether that page was written, when the page stops there.
bool OpenPage(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, IUrlData* urlData,
              SWCharString& directory, SWCharString& id, bool& written);

// The URL value or posted field, read whole; false when it is not there or holds a NUL (a null
// value reads as empty). HasUrlKey: whether the key is there, whatever its value.
bool UrlValue(IUrlData* urlData, const char16_t* key, SWCharString& value);
bool HasUrlKey(IUrlData* urlData, const char16_t* key);
bool PostValue(IClientData* clientData, const char16_t* field, SWCharString& value);

SWCharString Html(const SWCharString& text);
SWCharString UrlPart(const SWCharString& text);
SWCharString Decimal(LONG value);
SWCharString Text(BSTR text);
const char16_t* TrueFalse(bool value);
// Appends "&" + name + "=" + value (the value as it is: callers encode request values).
void AddPair(SWCharString& parameters, const char16_t* name, const SWCharString& value);
// The quick-schedule wizard's flags as the URL has them: "qsched" (appended to `parameters` when
// `carryQuickSchedule`), and within the wizard "reschedmod", appended as "true"; whether each is set.
void AddWizardFlags(IUrlData* urlData, SWCharString& parameters, bool& quickSchedule, bool& rescheduling,
                    bool carryQuickSchedule = true);

// A form field that was not posted: reported (47309 filled with its name) and answered with the
// missing-field page; true when that page was written.
bool MissingFormField(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& name, SourceLine line,
                      const char* method);
// The reporter's text of hr, reported, then shown on the error-message page; true when written.
bool ShowFailure(IResponseWriter* writer, IErrorSink* errorSink, HRESULT hr, SourceLine line, const char* method);
// Reports 42254 under `method`; always false.
bool ReportUnavailable(IErrorSink* errorSink, SourceLine line, const char* method);
// Writes the page; a failed write is reported (47369) and gives false.
bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
               const char* method);
// Whether an HRESULT-returning page writer wrote its page.
inline bool Written(HRESULT hr) { return SUCCEEDED(hr); }

// The list's IDs in decimal joined by "," without blanks (12,14,20); empty for an empty list.
SWCharString MultiPassIdText(ISIDList* list);

// The object's collection and its InfoStore; a missing one is asserted and gives false.
bool ObjectCollection(ISInfoObject* object, CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore);

}  // namespace destpages
