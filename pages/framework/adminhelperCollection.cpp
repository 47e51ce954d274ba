// GetCompleteCollection: every object a query matches, read batch by batch.
//
// The repository answers a query with at most one batch of objects. The caller's template
// selects the rows beyond a value of the paging column ("QO_NAME > '%1'") in that column's order,
// and each further pass fills it with a value of the batch before. Rows that share the batch's
// final value may lie on both sides of the batch end, so the next pass goes on from the last
// value of the batch that differs from the final one and skips the objects it already holds. A
// batch of one value only is passed over after that value; the rows with it that the batch could
// not hold cannot be reached by the template, and a status message says so.
#include "adminhelperCollection.h"

#include <unordered_set>

#include "BasicPageErrors.h"
#include "morlib/morlib.h"
#include "morlib/querystring.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

constexpr const char* kMethod = "GetCompleteCollection";
constexpr int kMsgBadSortProperty = 42194;
constexpr int kMsgRowsSharingOneValue = 49991;

// The template with the paging value (and, when descending, the comparison word) filled in.
SWCharString FillTemplate(const SWCharString& queryTemplate, const SWCharString& value, bool descending,
                          bool firstPass) {
    MorLib400::SResString text(queryTemplate, u'%');
    text << value;
    if (descending) text << SWCharString(firstPass ? u">" : u"<");
    return text.ToString();
}

// The paging value as it goes into the template: a text prepared for its quotes, a number in
// decimal. False for any other type.
bool PagingText(const VARIANT& value, SWCharString& text) {
    if (value.vt == VT_BSTR) {
        text = BstrText(value.bstrVal);
        if (!MorLib400::SInfoQueryString::ValidateAStringValue(text))
            PageAssert(__LINE__, "SInfoQueryString::ValidateAStringValue(value)");
        return true;
    }
    if (value.vt == VT_I4) {
        text = MorLib400::SWCharStringConv::ToString(long(value.lVal), 10);
        return true;
    }
    return false;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_I4) return a.lVal == b.lVal;
    if (a.vt == VT_BSTR)
        return BstrText(a.bstrVal) == BstrText(b.bstrVal);
    return false;
}

HRESULT ItemAt(ISInfoObjects* batch, LONG position, CComPtr<ISInfoObject>& item) {
    item.Release();
    const HRESULT hr = batch->get_Item(CComVariant(position), &item);
    if (SUCCEEDED(hr) && !item) return E_FAIL;
    return hr;
}

}  // namespace

HRESULT GetCompleteCollection(IErrorSink* errorSink, ISInfoStore* infoStore, const SWCharString& queryTemplate,
                              const SWCharString& sortPropertyName, const SWCharString& firstValue,
                              CComPtr<ISInfoObjects>& collection, SWCharString& message, bool descending) {
    collection.Release();
    if (!infoStore) return E_POINTER;

    SWCharString value = firstValue;
    if (!MorLib400::SInfoQueryString::ValidateAStringValue(value))
        PageAssert(__LINE__, "SInfoQueryString::ValidateAStringValue(init_arg)");
    SWCharString query = FillTemplate(queryTemplate, value, descending, true);

    std::unordered_set<LONG> gathered;  // IDs already in the collection (once it is a new one)
    // A batch that held one value only: the rows it matched and delivered. The next pass's match
    // count tells how many rows had that value, hence whether some of them were passed over.
    LONG sharedMatched = -1, sharedDelivered = 0;
    SWCharString sharedValue;
    const CComBSTR sortProperty(sortPropertyName.str());
    for (;;) {
        CComPtr<ISInfoObjects> batch;
        HRESULT hr = infoStore->Query(CComBSTR(query.str()), &batch);
        if (SUCCEEDED(hr) && !batch) hr = E_FAIL;
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
            return hr;
        }

        LONG count = 0;
        if (FAILED(batch->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(spChildColl->get_Count(&do_count))");
        LONG resultCount = 0;
        if (FAILED(batch->get_ResultCount(&resultCount)))
            PageAssert(__LINE__, "SUCCEEDED(spChildColl->get_ResultCount(&do_result_count))");
        if (sharedMatched >= 0 && sharedMatched - resultCount > sharedDelivered) {
            MorLib400::SResString note(kMsgRowsSharingOneValue);
            note << sharedValue;
            ReportStatusText(errorSink, note.ToString());
        }
        sharedMatched = -1;
        if (count <= 0) {
            if (!collection) collection = batch;
            return S_OK;
        }
        const bool more = count < resultCount;

        if (more) {
            // The final value of the batch, and the last one before it that differs.
            CComPtr<ISInfoObject> item;
            hr = ItemAt(batch, count, item);
            if (FAILED(hr)) {
                PageAssert(__LINE__, "false");
                ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
                return hr;
            }
            CComVariant finalValue;
            if (FAILED(item->get_Property(sortProperty, &finalValue)))
                PageAssert(__LINE__,
                       "SUCCEEDED(info_object->get_Property(CComBSTR(sortby_prop_name), &sortby_last_value))");
            SWCharString nextValue;
            if (!PagingText(finalValue, nextValue)) {
                PageAssert(__LINE__, "Passing in a bad sort property to GetCompleteCollection");
                message = MorLib400::SResManager::LoadStringW(kMsgBadSortProperty);
                return E_FAIL;
            }
            bool differs = false;
            for (LONG position = count - 1; position >= 1 && !differs; --position) {
                CComPtr<ISInfoObject> earlier;
                CComVariant earlierValue;
                if (FAILED(ItemAt(batch, position, earlier)) ||
                    FAILED(earlier->get_Property(sortProperty, &earlierValue)) || SameValue(earlierValue, finalValue))
                    continue;
                SWCharString text;
                if (PagingText(earlierValue, text)) {
                    nextValue = text;
                    differs = true;
                }
            }
            if (!differs) {
                // A whole batch holds one value: rows of that value beyond the batch cannot be
                // reached through this template. Go on after it; when the next pass shows that
                // rows were passed over, say so.
                sharedMatched = resultCount;
                sharedDelivered = count;
                sharedValue = finalValue.vt == VT_BSTR ? BstrText(finalValue.bstrVal)
                                                       : nextValue;
            }
            query = FillTemplate(queryTemplate, nextValue, descending, false);
        }

        if (!collection) {
            if (!more) {
                collection = batch;
                return S_OK;
            }
            hr = infoStore->NewInfoObjects(&collection);
            if (SUCCEEDED(hr) && !collection) hr = E_FAIL;
            if (FAILED(hr)) {
                collection.Release();
                ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
                return hr;
            }
        }

        for (LONG position = 1; position <= count; ++position) {
            CComPtr<ISInfoObject> item;
            hr = ItemAt(batch, position, item);
            if (FAILED(hr)) {
                PageAssert(__LINE__, "false");
                ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
                return hr;
            }
            LONG id = 0;
            if (SUCCEEDED(item->get_ID(&id)) && !gathered.insert(id).second) continue;
            CComPtr<ISInfoObject> added;
            const HRESULT addHr = collection->Add(CComVariant(static_cast<IUnknown*>(item.p)), 0, &added);
            if (FAILED(addHr)) ReportStatusHResult(errorSink, addHr);
        }
        if (!more) return S_OK;
    }
}
