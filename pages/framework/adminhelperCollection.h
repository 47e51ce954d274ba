// Every object a query matches, read batch by batch, and the seek condition the pages' pagers
// page with. Include it where a page needs a whole result that may be larger than one batch, or
// pages a list from one of its objects.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoStore;
struct ISInfoObjects;

// The rows beyond (`forward`) or before an object of a list in the order of `key`, then QO_ID:
// " AND (key > (SELECT key FROM tables WHERE QO_ID = id) OR (key = (SELECT ...) AND QO_ID > id))",
// "<" when not forward, the last comparison with "=" when `inclusive` (the object's own row
// included). On the key QO_ID itself the condition is " AND (QO_ID > id)". The query names the
// object by its ID alone and the store compares the value it holds for it: no stored text enters
// the query's text, so any value (a NUL, a lone surrogate, any length) bounds a page. An object
// that is gone (or that the user may not see) gives no value, and the condition then matches
// nothing: see BoundaryObjectThere.
MorLib400::SWCharString SeekFromObject(const MorLib400::SWCharString& tables, const MorLib400::SWCharString& key,
                                       LONG id, bool forward, bool inclusive = false);

// " ORDER BY key, QO_ID" (each with " DESC" when descending): the order SeekFromObject pages in.
MorLib400::SWCharString SeekOrder(const MorLib400::SWCharString& key, bool descending);

// Whether object `id` is in `tables` for the user (asked after a seek's own query, so that an
// object gone before the seek was read is seen gone). `there` is false on a failure, which is
// returned.
HRESULT BoundaryObjectThere(ISInfoStore* infoStore, const MorLib400::SWCharString& tables, LONG id, bool& there);

// The objects a complete read gathers: "SELECT properties FROM tables WHERE condition" in the
// order of `sortProperty` (a text or number property), then QO_ID.
struct CompleteQuery {
    MorLib400::SWCharString properties;  // the select list
    MorLib400::SWCharString tables;      // e.g. "VY_SYSTEMOBJECTS"
    MorLib400::SWCharString condition;   // a fixed text of the caller's (numbers only as values it formats)
    MorLib400::SWCharString sortProperty;
    bool descending = false;
};

// Every object the query matches, read batch by batch: each pass goes on beyond the last object
// of the batch before, named by its ID (SeekFromObject), so that rows sharing a value across a
// batch end are all read and no stored value enters a query's text. When that object is gone
// meanwhile, the pass goes on from the last object of that batch still there, or from the start
// when none is (objects met twice are kept once). One batch that holds every match is handed out
// itself; otherwise a new collection. A sort property whose value is no text or number gives
// message 42194 and E_FAIL. Failures are reported; their text goes to `message`.
HRESULT GetCompleteCollection(IErrorSink* errorSink, ISInfoStore* infoStore, const CompleteQuery& query,
                              CComPtr<ISInfoObjects>& collection, MorLib400::SWCharString& message);
