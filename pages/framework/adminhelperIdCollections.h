// ID collections (any with Reset and Next(1, id, fetched)) copied into a set or a text. Their
// assertions and reports name the caller's file and line.
#pragma once
#include "BasicPageErrors.h"
#include "console/requestinterfaces.h"
#include "morlib/sassert.h"
#include "morlib/swcharstring.h"
#include "qoset.h"
#include "sourceline.h"

// Resets the ID collection (any with Reset and Next(1, id, fetched)) and inserts its IDs into the
// set; returns the last Next (S_FALSE at the normal end). An ID met twice is asserted at `where`.
template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids, SourceLine where = SourceLine::Caller());

// Appends the collection's IDs to the text, "," between them (and before the first when the text
// is not empty). A failed read is reported at `where`, answered with the error-message page, and
// gives false with the page's result in `hr`.
template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr, SourceLine where = SourceLine::Caller());

template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids, SourceLine where) {
    if (!ids) return E_POINTER;
    ids->Reset();
    for (;;) {
        LONG id = 0;
        ULONG fetched = 0;
        const HRESULT hr = ids->Next(1, &id, &fetched);
        if (hr != S_OK) return hr;
        if (!set.Insert(id) && MorLib400::ShouldAssert(where.file))
            MorLib400::SAssert(where.file, where.line, "dest_set.Insert(id)");
    }
}

template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr, SourceLine where) {
    if (!ids) return true;
    // A failed read is reported and shown; the page's own result is what the caller returns.
    auto fail = [&](HRESULT failure) {
        MorLib400::SWCharString message;
        ReportHResultError(errorSink, failure, where, "ObjectRelativeIDsToString", message);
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
