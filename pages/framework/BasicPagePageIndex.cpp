// The page index of a paged list: the first and last rows' values of each page, the index of
// labelled or numbered page links made from them, the previous and next links, the simple
// first/middle/last navigation bar, and their text helpers.
#include "BasicPagePageIndex.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "BasicPageSettings.h"
#include "adminhelperPosted.h"
#include "morlib/sdatetime.h"
#include "morlib/sstrtok.h"
#include "morlib/stimezone.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::QOArray;
using MorLib400::SResString;
using MorLib400::SWCharString;
using MorLib400::SWebEncode;

namespace {

// Method name given to ReportHResultError for every failure in ItemAt and ReadValue, so errors
// from those helpers are reported under BuildPageIndex.
constexpr char kMethod[] = "CBasicPage::BuildPageIndex";
// Resource IDs of the HTML templates. The << operators below fill each template's placeholders in
// the order they supply values.
constexpr int kTplPageNumberLink = 11604;
constexpr int kTplCurrentPage = 11608;
constexpr int kTplPageNameLink = 11660;
constexpr int kTplPageHint = 11662;
constexpr int kTplNavigationFirst = 11784;
constexpr int kTplNavigationLast = 11785;
constexpr int kTplNavigationMiddle = 11786;
constexpr int kTplNextLink = 11787;
constexpr int kTplPreviousLink = 11788;

// substr clamps n to the text's length, so an n longer than the text returns the whole text rather
// than failing.
SWCharString Left(const SWCharString& text, size_t n) { return SWCharString(text.str().substr(0, n)); }

// One page's first or last row.
bool ItemAt(IErrorSink* sink, ISInfoObjects* collection, long position, CComPtr<ISInfoObject>& item, int line) {
    // Empties the out pointer before get_Item writes into it, so an object from an earlier call is
    // released and not overwritten.
    item.Release();
    HRESULT hr = collection->get_Item(CComVariant(LONG(position)), &item);
    // A call that succeeds but returns no object is treated as a failure, so a true result always
    // comes with a non-null item.
    if (SUCCEEDED(hr) && !item) hr = E_FAIL;
    if (FAILED(hr)) {
        PageAssert(line, "SUCCEEDED ( hr )");
        SWCharString message;
        ReportHResultError(sink, hr, line, kMethod, message);
        return false;
    }
    return true;
}

// A property of the row as text, or as a date written in UTC from the session's zone.
bool ReadValue(IErrorSink* sink, ISInfoObject* item, BSTR name, bool asDate, const MorLib400::STimeZone& zone,
               SWCharString& text, int line) {
    CComVariant value;
    HRESULT hr = item->get_Property(name, &value);
    // Converts in place. A property that is missing, or that cannot become a date or a string,
    // fails the read and reports the error.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&value, &value, 0, asDate ? VT_DATE : VT_BSTR);
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(sink, hr, line, kMethod, message);
        return false;
    }
    // Date labels go through FormatDateTimeUtc with the session's zone. Its fixed-width
    // "yyyy-MM-dd HH:mm:ss.SSS" form keeps every page's label in one shape.
    if (asDate) text = FormatDateTimeUtc(value.date, zone.GetName());
    else text = BstrText(value.bstrVal);
    return true;
}

// Compares lengths, then UTF-16 code units, case-sensitively. A null BSTR and an empty one both
// have length 0, so they compare equal.
bool SameName(BSTR a, BSTR b) {
    const UINT la = a ? SysStringLen(a) : 0, lb = b ? SysStringLen(b) : 0;
    return la == lb && (la == 0 || std::char_traits<char16_t>::compare(a, b, la) == 0);
}

// An empty thirds array gives an empty string for every index, so callers without a third column
// can pass an empty array.
SWCharString ThirdAt(const QOArray<SWCharString>& thirds, int index) {
    return thirds.GetSize() == 0 ? SWCharString() : thirds.GetAt(index);
}

}  // namespace

// Writes the first and last row of page p at indexes 2p-2 and 2p-1. Trace with 25 rows, 10 per
// page and three pages. Forward gives rows 1-10, 11-20 and 21-25: the position clamps from 31 to
// 26, and the last row is 26-1. Reversed gives rows 25-16, 15-6 and 5-1: the position clamps from
// -5 to 0, and the last row is 0+1.
bool CBasicPage::BuildPageIndex(ISEnterpriseSession* session, IErrorSink* errorSink, ISInfoObjects* collection,
                                bool reversed, QOArray<SWCharString>& labels, BSTR labelProperty,
                                QOArray<SWCharString>& keys, BSTR keyProperty, QOArray<SWCharString>& thirds,
                                BSTR thirdProperty) {
    if (!session) return false;
    // Takes a reference of its own for the length of the call. A null collection returns false.
    CComPtr<ISInfoObjects> held(collection);  // the call's own reference
    if (!held) return false;
    LONG count = 0;
    // A failed count only asserts. Count stays 0, so the method returns true without touching the
    // arrays.
    if (FAILED(held->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(spInfoColl->get_Count(&count))");
    // On an empty collection the arrays keep whatever they held before; they are not cleared.
    if (count <= 0) return true;

    const int pages = GetPageCount(session, count);
    long perPage = GetObjectsPerPage(session);
    // A page size of 0 or less is one page of everything, as GetPageCount counts it.
    if (perPage <= 0) perPage = count;
    // Two entries per page, the first row's value then the last row's, in both arrays.
    labels.SetSize(unsigned(2 * pages));
    keys.SetSize(unsigned(2 * pages));
    // The third column is read only when a third property is named and differs from both the label
    // and key properties (case-sensitive). Otherwise the thirds array is not resized.
    const bool useThird =
        thirdProperty && SysStringLen(thirdProperty) > 0 && !SameName(thirdProperty, labelProperty) &&
        !SameName(thirdProperty, keyProperty);
    if (useThird) thirds.SetSize(unsigned(2 * pages));

    // Date mode applies to labels only. Keys and thirds are always read as text.
    const bool dateMode = labelProperty && SWCharString(labelProperty) == SWCharString(WP_QO_UPDATE_TS_W);
    // UTC unless date mode takes the zone from the session. A failed zone read only asserts.
    MorLib400::STimeZone zone = MorLib400::STimeZone::TZ_UTC;
    if (dateMode) {
        CComBSTR zoneName;
        if (FAILED(session->get_TimeZone(&zoneName))) PageAssert(__LINE__, "SUCCEEDED(pEntSession->get_TimeZone(&tz))");
        zone = MorLib400::STimeZone::FromName(SWCharString(zoneName.str()));
    }

    // Rows are numbered 1 to count. Reversed paging starts from the last row.
    long position = reversed ? count : 1;
    for (int page = 1; page <= pages; ++page) {
        CComPtr<ISInfoObject> first, last;
        if (!ItemAt(errorSink, held, position, first, __LINE__)) return false;
        if (!reversed) {
            position += perPage;
            // Clamps so the last page ends on row count.
            if (position > count) position = count + 1;
            if (!ItemAt(errorSink, held, position - 1, last, __LINE__)) return false;
        } else {
            position -= perPage;
            // Clamps so the last reversed page ends on row 1.
            if (position < 0) position = 0;
            if (!ItemAt(errorSink, held, position + 1, last, __LINE__)) return false;
        }
        SWCharString firstLabel, lastLabel, firstKey, lastKey, firstThird, lastThird;
        // Any read failure returns false. Pages already written stay in the arrays.
        if (!ReadValue(errorSink, first, labelProperty, dateMode, zone, firstLabel, __LINE__) ||
            !ReadValue(errorSink, last, labelProperty, dateMode, zone, lastLabel, __LINE__) ||
            !ReadValue(errorSink, first, keyProperty, false, zone, firstKey, __LINE__) ||
            !ReadValue(errorSink, last, keyProperty, false, zone, lastKey, __LINE__))
            return false;
        if (useThird && (!ReadValue(errorSink, first, thirdProperty, false, zone, firstThird, __LINE__) ||
                         !ReadValue(errorSink, last, thirdProperty, false, zone, lastThird, __LINE__)))
            return false;
        const int at = 2 * page - 2;
        labels.ElementAt(at) = firstLabel;
        labels.ElementAt(at + 1) = lastLabel;
        keys.ElementAt(at) = firstKey;
        keys.ElementAt(at + 1) = lastKey;
        if (useThird) {
            thirds.ElementAt(at) = firstThird;
            thirds.ElementAt(at + 1) = lastThird;
        }
    }
    return true;
}

// Passes an empty thirds array and a null third property, so useThird is false and no third column
// is read.
bool CBasicPage::BuildPageIndex(ISEnterpriseSession* session, IErrorSink* errorSink, ISInfoObjects* collection,
                                bool reversed, QOArray<SWCharString>& labels, BSTR labelProperty,
                                QOArray<SWCharString>& keys, BSTR keyProperty) {
    QOArray<SWCharString> thirds;
    return BuildPageIndex(session, errorSink, collection, reversed, labels, labelProperty, keys, keyProperty, thirds,
                          nullptr);
}

// Appends one entry per label pair to html; it never clears it. Returns 1 with nothing written
// when there is no session, when labels and keys differ in size, or when a non-empty thirds array
// differs from labels. Fewer than one page returns 0.
int BuildNamePageIndex(ISEnterpriseSession* session, const SWCharString& currentKey,
                       const QOArray<SWCharString>& labels, const QOArray<SWCharString>& keys, int numberOffset,
                       SWCharString& html, const QOArray<SWCharString>& thirds) {
    if (!session) return 1;
    if (labels.GetSize() != keys.GetSize() || (thirds.GetSize() != 0 && thirds.GetSize() != labels.GetSize())) {
        PageAssert(__LINE__, "false");
        return 1;
    }
    const int pages = int(labels.GetSize() / 2);
    if (pages < 1) return 0;
    // A positive maximum cuts every name label to that many characters. Otherwise each label is
    // cut just past where it differs from the previous page's last label.
    const int maxChars = GetMaxPageIndexChars(session);
    // The index and the links carry their values in attributes, which the page's script reads and
    // posts back as they are: encoded once (Html), for the attribute.
    for (int page = 1; page <= pages; ++page) {
        const int at = 2 * page - 2;
        const SWCharString& first = labels.GetAt(at);
        const SWCharString& last = labels.GetAt(at + 1);
        const SWCharString& key = keys.GetAt(at);
        const SWCharString third = thirds.GetSize() ? Html(thirds.GetAt(at)) : SWCharString();
        // The current page is matched on its first row's key, exactly and case-sensitively.
        const bool current = key == currentKey;
        SWCharString entry;
        if (numberOffset < 0) {
            SWCharString label;
            if (maxChars > 0) {
                label = Left(first, size_t(maxChars));
            } else if (page == 1) {
                // The first page has no previous page to differ from, so its label is its first
                // three characters.
                label = Left(first, 3);
            } else {
                // Previous page's last label. Trace: previous "Anderson", first "Andrews" differ
                // at 1-based position 4, giving "Andr". A difference before position 3 is raised
                // to 3.
                const SWCharString& previous = labels.GetAt(at - 1);
                int chars = FirstDifferencePosition(first, previous, int(std::min(first.length(), previous.length())));
                if (chars < 3) chars = 3;
                label = Left(first, size_t(chars));
            }
            // The label is HTML-encoded first, then its blanks are made non-breaking.
            label = SWebEncode::HTMLNonBreakableSpace(Html(label));
            if (current) {
                // The current page gets its label without a link.
                SResString text = LoadHTMLTemplate(kTplCurrentPage);
                text << label;
                entry = text.ToString();
            } else {
                // The hint template takes the page's first and last labels. The link template
                // takes first label, first key, label, hint and third, in that order.
                SResString hint = LoadHTMLTemplate(kTplPageHint);
                hint << Html(first) << Html(last);
                SResString text = LoadHTMLTemplate(kTplPageNameLink);
                text << Html(first) << Html(key) << label << hint.ToString() << third;
                entry = text.ToString();
            }
        } else {
            // Numbers run from offset + 1. Offset 0 gives 1, 2, 3…; offset 20 gives 21, 22…
            const long number = long(numberOffset) + page;
            if (current) {
                SResString text = LoadHTMLTemplate(kTplCurrentPage);
                text << number;
                entry = text.ToString();
            } else {
                SResString text = LoadHTMLTemplate(kTplPageNumberLink);
                text << Html(first) << Html(key) << number << third;
                entry = text.ToString();
            }
        }
        html += entry;
    }
    return 0;
}

int BuildNamePageIndex(ISEnterpriseSession* session, const SWCharString& currentKey,
                       const QOArray<SWCharString>& labels, const QOArray<SWCharString>& keys, int numberOffset,
                       SWCharString& html) {
    return BuildNamePageIndex(session, currentKey, labels, keys, numberOffset, html, QOArray<SWCharString>());
}

// The previous link is built from the first entries, and the next link from the last. "prev" and
// "next" are matched case-sensitively. Trace: direction "next", 40 matched and 40 delivered gives
// only the previous link; 50 matched gives both. With any other direction and 50 matched, only the
// next link is written. Outputs not built keep their old values.
void BuildPrevNextLinks(const QOArray<SWCharString>& labels, const QOArray<SWCharString>& keys,
                        const SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        SWCharString& previousLink, SWCharString& nextLink, const QOArray<SWCharString>& thirds) {
    // If either array is empty, both links are left untouched.
    if (labels.GetSize() == 0 || keys.GetSize() == 0) return;
    const bool prev = direction == SWCharString(u"prev");
    const bool next = direction == SWCharString(u"next");
    const bool cutShort = matchedCount > deliveredCount;
    if (next || (prev && cutShort)) {
        SResString text = LoadHTMLTemplate(kTplPreviousLink);
        text << Html(labels.GetAt(0)) << Html(keys.GetAt(0)) << Html(ThirdAt(thirds, 0));
        previousLink = text.ToString();
    }
    if (prev || cutShort) {
        SResString text = LoadHTMLTemplate(kTplNextLink);
        // The last third is taken only when thirds is non-empty. An empty thirds array gives an
        // empty value, as ThirdAt does for the previous link.
        text << Html(labels.GetAt(int(labels.GetSize()) - 1)) << Html(keys.GetAt(int(keys.GetSize()) - 1))
             << Html(thirds.GetSize() ? thirds.GetAt(int(thirds.GetSize()) - 1) : SWCharString());
        nextLink = text.ToString();
    }
}

void BuildPrevNextLinks(const QOArray<SWCharString>& labels, const QOArray<SWCharString>& keys,
                        const SWCharString& direction, const long& matchedCount, const long& deliveredCount,
                        SWCharString& previousLink, SWCharString& nextLink) {
    BuildPrevNextLinks(labels, keys, direction, matchedCount, deliveredCount, previousLink, nextLink,
                       QOArray<SWCharString>());
}

// Overwrites html, unlike BuildNamePageIndex, which appends. When a page is both first and last,
// html is cleared.
void BuildPageNavigation(const SWCharString& base, bool onFirstPage, bool onLastPage, const SWCharString& nextLink,
                         const SWCharString& previousLink, SWCharString& html) {
    if (onFirstPage && onLastPage) {
        html = SWCharString();
    } else if (onFirstPage) {
        SResString text = LoadHTMLTemplate(kTplNavigationFirst);
        text << base << nextLink;
        html = text.ToString();
    } else if (onLastPage) {
        SResString text = LoadHTMLTemplate(kTplNavigationLast);
        text << base << previousLink;
        html = text.ToString();
    } else {
        SResString text = LoadHTMLTemplate(kTplNavigationMiddle);
        text << base << previousLink << nextLink;
        html = text.ToString();
    }
}

// The DATE is read as a local time in the named zone, then formatted in UTC with fixed-width,
// zero-padded fields.
SWCharString FormatDateTimeUtc(DATE date, const SWCharString& timeZone) {
    const MorLib400::SDateTime time = MorLib400::qocDATEToSDateTime(date, MorLib400::STimeZone::FromName(timeZone));
    return time.Format(SWCharString(u"yyyy-MM-dd HH:mm:ss.SSS"), MorLib400::STimeZone::TZ_UTC);
}

// Characters past a string's end compare as '\0'. So "ab" against "abc" with n 3 returns 3. An n
// of 0 or less returns n.
int FirstDifferencePosition(const SWCharString& a, const SWCharString& b, int n) {
    const std::u16string& x = a.str();
    const std::u16string& y = b.str();
    for (int i = 0; i < n; ++i) {
        const char16_t cx = size_t(i) < x.size() ? x[size_t(i)] : u'\0';
        const char16_t cy = size_t(i) < y.size() ? y[size_t(i)] : u'\0';
        if (cx != cy) return i + 1;
    }
    return n;
}

// Appends to ids without clearing it. Trace: "12+x+7" adds 12 and 7 when ReadPostedLong rejects
// "x", which asserts and is skipped. Tokens after the first empty token are never read.
void ParseIdList(const SWCharString& text, QOArray<long>& ids) {
    MorLib400::SStrTok tokens(text, SWCharString(u"+"));
    for (;;) {
        const SWCharString token = tokens.LeftStr();
        if (token.empty()) break;
        LONG id = 0;
        if (!ReadPostedLong(token, FieldRanges::Long, id)) {
            PageAssert(__LINE__, "false");
            continue;
        }
        ids.Add(long(id));
    }
}
