// The page index, previous and next links and navigation bar of a paged list, from the arrays
// CBasicPage::BuildPageIndex fills; with the date, text and ID list helpers they use.
#pragma once
#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"

struct ISEnterpriseSession;

// The page index from the arrays of BuildPageIndex; appended to `html`. 0 done; 1 nothing written
// (no session, or arrays of different lengths). A negative offset gives name labels, otherwise
// page numbers from offset + 1.
int BuildNamePageIndex(ISEnterpriseSession* session, const MorLib400::SWCharString& currentKey,
                       const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                       const MorLib400::QOArray<MorLib400::SWCharString>& keys, int numberOffset,
                       MorLib400::SWCharString& html, const MorLib400::QOArray<MorLib400::SWCharString>& thirds);
int BuildNamePageIndex(ISEnterpriseSession* session, const MorLib400::SWCharString& currentKey,
                       const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                       const MorLib400::QOArray<MorLib400::SWCharString>& keys, int numberOffset,
                       MorLib400::SWCharString& html);
// The previous and next links (HTML 11788, 11787) from the arrays' first and last entries.
void BuildPrevNextLinks(const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                        const MorLib400::QOArray<MorLib400::SWCharString>& keys,
                        const MorLib400::SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        MorLib400::SWCharString& previousLink, MorLib400::SWCharString& nextLink,
                        const MorLib400::QOArray<MorLib400::SWCharString>& thirds);
void BuildPrevNextLinks(const MorLib400::QOArray<MorLib400::SWCharString>& labels,
                        const MorLib400::QOArray<MorLib400::SWCharString>& keys,
                        const MorLib400::SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        MorLib400::SWCharString& previousLink, MorLib400::SWCharString& nextLink);
// First, middle or last page's navigation bar (HTML 11784-11786); empty for a single page.
void BuildPageNavigation(const MorLib400::SWCharString& base, bool onFirstPage, bool onLastPage,
                         const MorLib400::SWCharString& nextLink, const MorLib400::SWCharString& previousLink,
                         MorLib400::SWCharString& html);
// The OLE date read as a local time of the zone, written in UTC as "yyyy-MM-dd HH:mm:ss.SSS".
MorLib400::SWCharString FormatDateTimeUtc(DATE date, const MorLib400::SWCharString& timeZone);
// 1-based position of the first of the first n characters where a and b differ; n when none.
int FirstDifferencePosition(const MorLib400::SWCharString& a, const MorLib400::SWCharString& b, int n);
// Appends every number of a "+"-separated list, up to the first empty piece (a piece that is no
// 32-bit number is skipped).
void ParseIdList(const MorLib400::SWCharString& text, MorLib400::QOArray<long>& ids);
