// What the calendar page's handlers share: the handler frame's steps (request faces, headers,
// page directory, the one write), reported at the caller's file and line, and the small texts of
// the URLs.
#pragma once
#include <initializer_list>

#include "CalendarAdminPage.h"
#include "morlib/sassert.h"
#include "sourceline.h"

namespace calendarpage {

inline constexpr char16_t kProgIdCalendar[] = u"KorvaneEnterprise.Calendar";
inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kStrNewCalendarTitle = 60064;
inline constexpr int kMsgPageNotWritten = 47369;
inline constexpr int kMsgMissingFormField = 47309;

void Assert(SourceLine line, const char* condition, const char* detail = nullptr);
MorLib400::SWCharString Decimal(LONG value);
// "id=" + the id + "&sysobj".
MorLib400::SWCharString ObjectPart(const MorLib400::SWCharString& id);

// Frame step 1: the face `iid` of the request; reported (42254) under `method` when it fails.
HRESULT ObtainFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                   const char* method);
template <class Itf>
HRESULT Obtain(IRequest* request, IErrorSink* errorSink, CComPtr<Itf>& face, SourceLine line, const char* method) {
    return ObtainFace(request, errorSink, UUIDOF(Itf), reinterpret_cast<void**>(&face), line, method);
}
// Frame steps 2 and 3: false with the error page's result in `hr` when the headers or the page
// directory could not be had.
bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, HRESULT& hr);
bool PageDirectory(IRequest* request, IResponseWriter* writer, MorLib400::SWCharString& directory, HRESULT& hr);
// Frame step 1 for several faces, in the order given; the first that fails is reported and its
// result returned.
template <class... Itf>
HRESULT ObtainAll(IRequest* request, IErrorSink* errorSink, SourceLine line, const char* method,
                  CComPtr<Itf>&... faces) {
    HRESULT hr = S_OK;
    (void)(... && SUCCEEDED(hr = Obtain(request, errorSink, faces, line, method)));
    return hr;
}
// Frame steps 1 and 2: the writer, then the other faces, then the no-cache headers; false with the
// handler's result in `hr` when the handler is done.
template <class... Itf>
bool OpenHandler(IRequest* request, IErrorSink* errorSink, HRESULT& hr, SourceLine line, const char* method,
                 CComPtr<IResponseWriter>& writer, CComPtr<Itf>&... faces) {
    hr = ObtainAll(request, errorSink, line, method, writer, faces...);
    return SUCCEEDED(hr) && SetHeaders(request, errorSink, writer, hr);
}
// Frame step 5: writes the page; a failed write is reported (47369) under `method`.
HRESULT WritePage(IResponseWriter* writer, IErrorSink* errorSink, const MorLib400::SWCharString& page, SourceLine line,
                  const char* method);
// The URL value `key` or the posted field, read whole; false when the request has none or it
// holds a NUL (a null value reads as empty).
bool UrlValue(IUrlData* urlData, const char16_t* key, MorLib400::SWCharString& value);
bool PostValue(IClientData* form, const char16_t* field, MorLib400::SWCharString& value);
// Message 47309 filled with the field's name.
MorLib400::SWCharString MissingFieldMessage(const MorLib400::SWCharString& field);
// Text placed in HTML.
MorLib400::SWCharString Html(const MorLib400::SWCharString& text);
// The 1st of the month `months` after (or before) the date's month.
MorLib400::SDate FirstOfMonthMoved(const MorLib400::SDate& date, int months);

}  // namespace calendarpage
