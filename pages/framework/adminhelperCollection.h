// Every object a paged query matches, read batch by batch. Include it where a page needs a whole
// result that may be larger than one batch.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoStore;
struct ISInfoObjects;

// Every object the query template matches, read batch by batch. The template holds %1, the
// paging value ('%1' compared with the paging column), and, with `descending`, %2, the comparison
// word: ">" on the first pass, "<" after. The first pass fills %1 with `firstValue`; each further
// pass with the last value of the batch before that differs from the batch's final value
// (objects met twice are kept once), so rows sharing a value across a batch end are all read. A
// batch that holds one value only is passed over after its value, with a status message. One
// batch that holds every match is handed out itself; otherwise a new collection. Failures are
// reported; their text goes to `message`.
HRESULT GetCompleteCollection(IErrorSink* errorSink, ISInfoStore* infoStore, const MorLib400::SWCharString& queryTemplate,
                              const MorLib400::SWCharString& sortPropertyName, const MorLib400::SWCharString& firstValue,
                              CComPtr<ISInfoObjects>& collection, MorLib400::SWCharString& message,
                              bool descending = false);
