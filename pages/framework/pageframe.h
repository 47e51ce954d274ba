// The page frame: the steps a handler takes around its page, reported at the caller's file and line.
// Use: OpenPageFrame(... __LINE__, kMethod, writer, faces...), ReadPageDirectory, then WritePageOnce.
#pragma once
#include "sourceline.h"
#include "atl/atlbase.h"
#include "com/unknown.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

// Step 1: the face `iid` of the request. A null request, a refused face or a null one is
// reported (message 42254) under `method` and its failure returned (E_NOINTERFACE for a null face).
HRESULT ObtainRequestFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                          const char* method);
template <class Itf>
HRESULT ObtainFace(IRequest* request, IErrorSink* errorSink, CComPtr<Itf>& face, SourceLine line,
                   const char* method) {
    face.Release();
    return ObtainRequestFace(request, errorSink, UUIDOF(Itf), reinterpret_cast<void**>(&face), line, method);
}
// Step 1 for several faces, in the order given; the first that fails is reported and its result
// returned.
template <class... Itf>
HRESULT ObtainFaces(IRequest* request, IErrorSink* errorSink, SourceLine line, const char* method,
                    CComPtr<Itf>&... faces) {
    HRESULT hr = S_OK;
    (void)(... && SUCCEEDED(hr = ObtainFace(request, errorSink, faces, line, method)));
    return hr;
}
// Step 2: the no-cache headers (with the date). False, with the general error page written and
// its result in `pageResult`, when they cannot be set.
bool SetPageHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, HRESULT& pageResult);
// Steps 1 and 2: the writer, then the other faces, then the no-cache headers; false, with the
// handler's result in `hr`, when the handler is done.
template <class... Itf>
bool OpenPageFrame(IRequest* request, IErrorSink* errorSink, HRESULT& hr, SourceLine line, const char* method,
                   CComPtr<IResponseWriter>& writer, CComPtr<Itf>&... faces) {
    hr = ObtainFaces(request, errorSink, line, method, writer, faces...);
    return SUCCEEDED(hr) && SetPageHeaders(request, errorSink, writer, hr);
}
// Step 3: the page directory. False, with the missing-parameter page naming the server variable
// written and its result in `pageResult`, when it cannot be had.
bool ReadPageDirectory(IRequest* request, IResponseWriter* writer, MorLib400::SWCharString& directory,
                       HRESULT& pageResult);
// The last step: writes the whole page in one write. A null writer or a failed write is reported
// (message 47369) under `method` and its failure returned.
HRESULT WritePageOnce(IResponseWriter* writer, IErrorSink* errorSink, const MorLib400::SWCharString& page,
                      SourceLine line, const char* method);
