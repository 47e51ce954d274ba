// What the object page's handlers share: the handler frame's steps (request faces, headers, page
// directory, URL values, the one write), reported at the caller's file and line, and the small
// texts of its URLs.
// Every file of CObjectAdminPage may use it.
#pragma once
#include "ObjectAdminPage.h"
#include "morlib/sassert.h"
#include "morlib/sresstring.h"
#include "morlib/swebencode.h"
#include "sourceline.h"

namespace objectpage {

inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kMsgPageNotWritten = 47369;
inline constexpr int kMsgServerVariable = 47310;
inline constexpr int kMsgMissingKey = 47414;

// The folders that hold the corporate and the personal categories.
inline constexpr LONG kCorporateCategoriesFolderId = 45;
inline constexpr LONG kPersonalCategoriesFolderId = 47;

// A failed check of the object page (ShouldAssert, then SAssert); execution goes on.
void Assert(SourceLine line, const char* condition, const char* detail = nullptr);
MorLib400::SWCharString Decimal(LONG value);
// A request value as it goes into a link.
MorLib400::SWCharString Url(const MorLib400::SWCharString& value);
// Text placed in HTML.
MorLib400::SWCharString Html(const MorLib400::SWCharString& text);
// The text of message `id`.
MorLib400::SWCharString Message(int id);
// "CObjectAdminPage::" + the handler's name, as the reports carry it.
std::string MethodText(const char* handler);

// Frame step 1: the face `iid` of the request; reported (42254) under the handler when it fails.
HRESULT ObtainFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                   const char* handler);
template <class Itf>
bool Obtain(IRequest* request, IErrorSink* errorSink, CComPtr<Itf>& face, SourceLine line, const char* handler) {
    return SUCCEEDED(ObtainFace(request, errorSink, UUIDOF(Itf), reinterpret_cast<void**>(&face), line, handler));
}
// Frame step 2: false, with the general error page written and `written` its success, when the
// no-cache headers cannot be set.
bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, bool& written);
// Frame step 1 for several faces, in the order given; the first that fails is reported and gives false.
template <class... Itf>
bool ObtainAll(IRequest* request, IErrorSink* errorSink, SourceLine line, const char* handler, CComPtr<Itf>&... faces) {
    return (... && Obtain(request, errorSink, faces, line, handler));
}
// Frame steps 1 and 2: the writer, then the other faces, then the no-cache headers; false, with
// `written` the handler's result, when the handler is done.
template <class... Itf>
bool OpenHandler(IRequest* request, IErrorSink* errorSink, bool& written, SourceLine line, const char* handler,
                 CComPtr<IResponseWriter>& writer, CComPtr<Itf>&... faces) {
    written = false;
    return ObtainAll(request, errorSink, line, handler, writer, faces...) &&
           SetHeaders(request, errorSink, writer, written);
}
// Frame step 3: false, with the missing-parameter page naming the variable, when the page
// directory cannot be had.
bool PageDirectory(IRequest* request, IResponseWriter* writer, MorLib400::SWCharString& directory, bool& written);
// The URL value `key`, read whole; false when the URL has none or it holds a NUL (a null value
// reads as empty).
bool UrlValue(IUrlData* urlData, const char16_t* key, MorLib400::SWCharString& value);
// Whether the URL has `key`, whatever its value.
bool UrlHas(IUrlData* urlData, const char16_t* key);
// A required URL value: false, with the missing-parameter page naming it, when absent.
bool RequiredUrlValue(IUrlData* urlData, IResponseWriter* writer, const char16_t* key,
                      MorLib400::SWCharString& value, bool& written);
// Frame step 6: writes the page; a failed write is reported (47369) under the handler.
bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const MorLib400::SWCharString& page, SourceLine line,
               const char* handler);
// A signed decimal 32-bit number and nothing else.
bool ReadDecimal(const MorLib400::SWCharString& text, LONG& value);
// A required URL "id" that reads as a decimal number: false, with the missing-parameter page or
// the general error page written and `written` its success, when it is absent or no number.
bool RequiredDecimalId(IUrlData* urlData, IResponseWriter* writer, MorLib400::SWCharString& id, bool& written);
// "key=value" appended to a parameter text, "&" between pairs.
void AddParameter(MorLib400::SWCharString& parameters, const char16_t* key, const MorLib400::SWCharString& value);
// The general error page through the request's writer; whether it was written.
bool AnswerGeneralError(IRequest* request, IErrorSink* errorSink, const char* handler);
// The quick schedule of the object package `packageId` on its list of members, with the flag
// ("qschedupdatecomps" or "qschedpurgecomp") set to true.
MorLib400::SWCharString PackageMembersURL(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& packageId,
                                          const char16_t* flag);

}  // namespace objectpage
