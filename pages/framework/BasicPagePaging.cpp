// Keyset paging: the seek conditions on one to three keys, the ORDER BY clauses, and the two
// families of page conditions that pick the seek values and the direction from the request.
// Every value is quoted, IDs too, after SInfoQueryString::ValidateAStringValue.
#include "BasicPagePaging.h"

#include "BasicPage.h"
#include "morlib/querystring.h"
#include "pagetext.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

// Forward means greater-than and backward less-than; inclusive adds "=". Trace: (true, true) gives
// ">=", and (false, false) gives "<".
SWCharString Operator(bool forward, bool inclusive) {
    SWCharString op(forward ? u">" : u"<");
    if (inclusive) op += u'=';
    return op;
}

// Works on a copy, so the caller's value is unchanged by ValidateAStringValue.
SWCharString Prepared(const SWCharString& value) {
    SWCharString prepared = value;
    MorLib400::SInfoQueryString::ValidateAStringValue(prepared);
    return prepared;
}

// A null BSTR and an empty one both count as not given.
bool Given(BSTR value) { return value && SysStringLen(value) > 0; }

// Key names compare case-insensitively, so "QO_NAME" and "qo_name" are the same key.
bool SameKey(const SWCharString& a, const SWCharString& b) { return a.compareNoCase(b) == 0; }

// "prev" exactly: the comparison is case-sensitive.
bool IsPrevious(const SWCharString& direction) { return direction == SWCharString(u"prev"); }

// Inverts the natural order for backward paging: descending lists read ascending (""), and
// ascending lists read "DESC". The rows nearest the bound then come first.
SWCharString TurnedOrder(bool descending) { return SWCharString(descending ? u"" : u"DESC"); }

// Any key count other than 1 or 2 takes the three-key form, so callers must pass at most three
// keys. Every value is prepared before it is quoted.
SWCharString Seek(int keys, const SWCharString* key, BSTR const* value, bool forward, bool inclusive) {
    if (keys == 1) return CBasicPage::BuildPagingCondition1(key[0], Prepared(BstrText(value[0])), forward, inclusive);
    if (keys == 2)
        return CBasicPage::BuildPagingCondition2(key[0], Prepared(BstrText(value[0])), key[1],
                                                 Prepared(BstrText(value[1])), forward, inclusive);
    return CBasicPage::BuildPagingCondition3(key[0], Prepared(BstrText(value[0])), key[1], Prepared(BstrText(value[1])),
                                             key[2], Prepared(BstrText(value[2])), forward, inclusive);
}

// The bound family on `keys` keys (after the fall back to fewer keys).
int Bound(SWCharString& condition, SWCharString& orderText, bool descending, const SWCharString& direction, int keys,
          const SWCharString* key, BSTR const* start, BSTR const* bound) {
    // Keys equal to the next one drop out, from the front.
    while (keys > 1 && SameKey(key[0], key[1])) {
        // The three pointers move together, so each key keeps its own start and bound values and
        // the later duplicate survives. Trace: {QO_NAME, qo_name, QO_ID} becomes {qo_name, QO_ID}
        // with 2 keys.
        ++key, ++start, ++bound;
        --keys;
    }
    condition = SWCharString();
    orderText = SWCharString(descending ? u"DESC" : u"");
    int step = 1;
    bool forward = !descending;
    bool allStart = true, allBound = true;
    for (int i = 0; i < keys; ++i) {
        allStart = allStart && Given(start[i]);
        allBound = allBound && Given(bound[i]);
    }
    // When every start value is given, the seek is inclusive from the start row in natural order,
    // and step stays 1.
    if (allStart) {
        condition = Seek(keys, key, start, forward, true);
    } else if (allBound) {
        // Only when every bound value is given: an exclusive seek past the bound. "prev" turns
        // both the direction and the order, and returns step -1. Trace: ascending QO_NAME with
        // bound "M" gives " AND (QO_NAME < 'M')" with order "DESC". If neither set is complete,
        // the condition stays empty and step 1.
        if (IsPrevious(direction)) {
            forward = !forward;
            step = -1;
            orderText = TurnedOrder(descending);
        }
        condition = Seek(keys, key, bound, forward, false);
    }
    return step;
}

// Returns true only for a "prev" seek, whose rows come back in turned order. False covers both a
// forward seek and missing bound values; only the latter leaves the condition empty.
bool PrevNext(SWCharString& condition, SWCharString& orderText, bool descending, const SWCharString& direction,
              int keys, const SWCharString* key, BSTR const* bound) {
    while (keys > 1 && SameKey(key[0], key[1])) {
        ++key, ++bound;
        --keys;
    }
    condition = SWCharString();
    orderText = SWCharString(descending ? u"DESC" : u"");
    bool all = true;
    for (int i = 0; i < keys; ++i) all = all && Given(bound[i]);
    if (!all) return false;
    bool forward = !descending;
    bool reversed = false;
    if (IsPrevious(direction)) {
        reversed = true;
        forward = !forward;
        orderText = TurnedOrder(descending);
    }
    condition = Seek(keys, key, bound, forward, false);
    return reversed;
}

// Matches "DESC" in any case. Any other order text, empty included, gives no suffix.
SWCharString DescSuffix(const SWCharString& orderText) {
    return SWCharString(orderText.compareNoCase(SWCharString(u"DESC")) == 0 ? u" DESC" : u"");
}

}  // namespace

// Starts with " AND" so it can be added to an existing WHERE clause. Trace: ("QO_NAME", "M", true,
// false) gives " AND (QO_NAME > 'M')".
SWCharString CBasicPage::BuildPagingCondition1(const SWCharString& key, const SWCharString& value, bool forward,
                                               bool inclusive) {
    SResString text(SWCharString(u" AND (%1 %2 '%3')"), u'%');
    text << key << Operator(forward, inclusive) << value;
    return text.ToString();
}

// A row comparison: key 1 strictly past its value, or equal on key 1 and key 2 past its own value.
// Inclusive affects only the last key. Trace, forward and inclusive: " AND (NAME > 'Bob' OR (NAME
// = 'Bob' AND (ID >= '7')))". Placeholders %1 and %3 appear twice.
SWCharString CBasicPage::BuildPagingCondition2(const SWCharString& key1, const SWCharString& value1,
                                               const SWCharString& key2, const SWCharString& value2, bool forward,
                                               bool inclusive) {
    SResString inner(SWCharString(u"%1 %2 '%3'"), u'%');
    inner << key2 << Operator(forward, inclusive) << value2;
    SResString outer(SWCharString(u" AND (%1 %2 '%3' OR (%1 = '%3' AND (%4)))"), u'%');
    outer << key1 << Operator(forward, false) << value1 << inner.ToString();
    return outer.ToString();
}

// Nests one level deeper. Keys 1 and 2 always compare strictly, and inclusive applies to key 3
// alone.
SWCharString CBasicPage::BuildPagingCondition3(const SWCharString& key1, const SWCharString& value1,
                                               const SWCharString& key2, const SWCharString& value2,
                                               const SWCharString& key3, const SWCharString& value3, bool forward,
                                               bool inclusive) {
    SResString inner(SWCharString(u"%1 %2 '%3' OR (%1 = '%3' AND %4 %5 '%6')"), u'%');
    inner << key2 << Operator(forward, false) << value2 << key3 << Operator(forward, inclusive) << value3;
    SResString outer(SWCharString(u" AND (%1 %2 '%3' OR (%1 = '%3' AND (%4)))"), u'%');
    outer << key1 << Operator(forward, false) << value1 << inner.ToString();
    return outer.ToString();
}

// Key 1 is left out when it equals key 2, ignoring case. Key 3 is always written and is not
// compared with key 2. Each key gets the same suffix.
SWCharString CBasicPage::BuildOrderBy3(const SWCharString& key1, const SWCharString& key2, const SWCharString& key3,
                                       const SWCharString& orderText) {
    const SWCharString suffix = DescSuffix(orderText);
    SWCharString text(u" ORDER BY ");
    if (!SameKey(key1, key2)) text += key1 + suffix + SWCharString(u", ");
    text += key2 + suffix + SWCharString(u", ") + key3 + suffix;
    return text;
}

SWCharString BuildOrderBy2(const SWCharString& key1, const SWCharString& key2, const SWCharString& orderText) {
    const SWCharString suffix = DescSuffix(orderText);
    SWCharString text = SWCharString(u" ORDER BY ") + key1 + suffix;
    if (!SameKey(key2, key1)) text += SWCharString(u", ") + key2 + suffix;
    return text;
}

// One key cannot drop out; the single-element arrays just fit the shared helper.
int CBasicPage::BuildBoundCondition1(SWCharString& condition, SWCharString& orderText, bool descending,
                                     const SWCharString& direction, const SWCharString& key, BSTR start, BSTR bound) {
    return Bound(condition, orderText, descending, direction, 1, &key, &start, &bound);
}

int CBasicPage::BuildBoundCondition2(SWCharString& condition, SWCharString& orderText, bool descending,
                                     const SWCharString& direction, const SWCharString& key1, BSTR start1,
                                     BSTR bound1, const SWCharString& key2, BSTR start2, BSTR bound2) {
    // Arrays keep each key next to its own start and bound values for the duplicate-dropping walk
    // in Bound.
    const SWCharString keys[] = {key1, key2};
    BSTR starts[] = {start1, start2};
    BSTR bounds[] = {bound1, bound2};
    return Bound(condition, orderText, descending, direction, 2, keys, starts, bounds);
}

int CBasicPage::BuildBoundCondition3(SWCharString& condition, SWCharString& orderText, bool descending,
                                     const SWCharString& direction, const SWCharString& key1, BSTR start1,
                                     BSTR bound1, const SWCharString& key2, BSTR start2, BSTR bound2,
                                     const SWCharString& key3, BSTR start3, BSTR bound3) {
    const SWCharString keys[] = {key1, key2, key3};
    BSTR starts[] = {start1, start2, start3};
    BSTR bounds[] = {bound1, bound2, bound3};
    return Bound(condition, orderText, descending, direction, 3, keys, starts, bounds);
}

bool CBasicPage::BuildPrevNextCondition1(SWCharString& condition, SWCharString& orderText, bool descending,
                                         const SWCharString& direction, const SWCharString& key, BSTR bound) {
    return PrevNext(condition, orderText, descending, direction, 1, &key, &bound);
}

bool CBasicPage::BuildPrevNextCondition2(SWCharString& condition, SWCharString& orderText, bool descending,
                                         const SWCharString& direction, const SWCharString& key1, BSTR bound1,
                                         const SWCharString& key2, BSTR bound2) {
    // As for the bound family, but only bound values are needed.
    const SWCharString keys[] = {key1, key2};
    BSTR bounds[] = {bound1, bound2};
    return PrevNext(condition, orderText, descending, direction, 2, keys, bounds);
}

bool CBasicPage::BuildPrevNextCondition3(SWCharString& condition, SWCharString& orderText, bool descending,
                                         const SWCharString& direction, const SWCharString& key1, BSTR bound1,
                                         const SWCharString& key2, BSTR bound2, const SWCharString& key3,
                                         BSTR bound3) {
    const SWCharString keys[] = {key1, key2, key3};
    BSTR bounds[] = {bound1, bound2, bound3};
    return PrevNext(condition, orderText, descending, direction, 3, keys, bounds);
}
