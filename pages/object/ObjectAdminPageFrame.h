// What the object page's handlers share besides the page toolkit (page text, request values,
// assertions and the frame's steps, each reported at the caller's file and line): the frame's
// steps in the handlers' terms, the required URL values and the small texts of the page's URLs.
// Every file of CObjectAdminPage may use it.
#pragma once
#include "ObjectAdminPage.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "pageframe.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "sourceline.h"

namespace objectpage {

inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kMsgServerVariable = 47310;
inline constexpr int kMsgMissingKey = 47414;

// The folders that hold the corporate and the personal categories.
inline constexpr LONG kCorporateCategoriesFolderId = 45;
inline constexpr LONG kPersonalCategoriesFolderId = 47;

// "CObjectAdminPage::" + the handler's name, as the reports carry it.
std::string MethodText(const char* handler);

// The page frame's steps (pageframe.h) as the object page's handlers take them: reported under
// MethodText(handler), and whether the handler goes on (or, for `written`, whether the page that
// ended it was written) instead of the HRESULT.
template <class Itf>
bool Obtain(IRequest* request, IErrorSink* errorSink, CComPtr<Itf>& face, SourceLine line, const char* handler) {
    return SUCCEEDED(ObtainFace(request, errorSink, face, line, MethodText(handler).c_str()));
}
template <class... Itf>
bool ObtainAll(IRequest* request, IErrorSink* errorSink, SourceLine line, const char* handler, CComPtr<Itf>&... faces) {
    return SUCCEEDED(ObtainFaces(request, errorSink, line, MethodText(handler).c_str(), faces...));
}
template <class... Itf>
bool OpenHandler(IRequest* request, IErrorSink* errorSink, bool& written, SourceLine line, const char* handler,
                 CComPtr<IResponseWriter>& writer, CComPtr<Itf>&... faces) {
    HRESULT hr = S_OK;
    written = false;
    if (OpenPageFrame(request, errorSink, hr, line, MethodText(handler).c_str(), writer, faces...)) return true;
    written = SUCCEEDED(hr);
    return false;
}
bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, bool& written);
bool PageDirectory(IRequest* request, IResponseWriter* writer, MorLib400::SWCharString& directory, bool& written);
bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const MorLib400::SWCharString& page, SourceLine line,
               const char* handler);

// A required URL value: false, with the missing-parameter page naming it, when absent.
bool RequiredUrlValue(IUrlData* urlData, IResponseWriter* writer, const char16_t* key,
                      MorLib400::SWCharString& value, bool& written);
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

// Whether the object pages have a tab of that name (the words of their tab frame sets).
bool IsObjectTab(const MorLib400::SWCharString& tab);
// What a page says of a tab the object pages do not have (filled with the kind, ID and tab).
inline constexpr int kMsgNoSuchTab = 49962;

}  // namespace objectpage
