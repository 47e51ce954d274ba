// GetCompleteCollection: every object a query matches, read batch by batch; and the seek
// condition of the pages' pagers.
//
// The repository answers a query with at most one batch of objects. Each further pass seeks
// beyond the last object of the batch before, named by its ID: the store compares the value it
// holds for that object, so rows sharing a value across a batch end are all read, and no stored
// text (a NUL, a quote, a lone surrogate, 70,000 characters) ever becomes part of a query's text.
#include "adminhelperCollection.h"

#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

constexpr const char* kMethod = "GetCompleteCollection";
constexpr int kMsgBadSortProperty = 42194;

bool IsIdKey(const SWCharString& key) { return key.compareNoCase(SWCharString(u"QO_ID")) == 0; }

HRESULT ItemAt(ISInfoObjects* batch, LONG position, CComPtr<ISInfoObject>& item) {
    item.Release();
    const HRESULT hr = batch->get_Item(CComVariant(position), &item);
    if (SUCCEEDED(hr) && !item) return E_FAIL;
    return hr;
}

SWCharString Joined(const SWCharString& condition, const SWCharString& seek) {
    // seek is empty or starts with " AND ".
    if (condition.empty()) return seek.empty() ? SWCharString() : SWCharString(u" WHERE") + SWCharString(seek.str().substr(4));
    return SWCharString(u" WHERE (") + condition + u")" + seek;
}

SWCharString PassText(const CompleteQuery& query, LONG boundary) {
    const SWCharString seek =
        boundary ? SeekFromObject(query.tables, query.sortProperty, boundary, !query.descending) : SWCharString();
    return SWCharString(u"SELECT ") + query.properties + u" FROM " + query.tables + Joined(query.condition, seek) +
           SeekOrder(query.sortProperty, query.descending);
}

// The last of `ids` (in their order) still in the tables; 0 when none is.
HRESULT LastStillThere(ISInfoStore* infoStore, const SWCharString& tables, const std::vector<LONG>& ids,
                       LONG& found) {
    found = 0;
    if (ids.empty()) return S_OK;
    SWCharString list;
    for (LONG id : ids) {
        if (!list.empty()) list += u",";
        list += Decimal(id);
    }
    CComPtr<ISInfoObjects> there;
    HRESULT hr = infoStore->Query(CComBSTR((SWCharString(u"SELECT TOP ") + Decimal(long(ids.size())) +
                                            u" QO_ID FROM " + tables + u" WHERE QO_ID IN (" + list + u")")
                                               .str()),
                                  &there);
    if (SUCCEEDED(hr) && !there) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    std::unordered_set<LONG> present;
    LONG count = 0;
    if (FAILED(there->get_Count(&count))) count = 0;
    for (LONG position = 1; position <= count; ++position) {
        CComPtr<ISInfoObject> item;
        LONG id = 0;
        if (SUCCEEDED(ItemAt(there, position, item)) && SUCCEEDED(item->get_ID(&id))) present.insert(id);
    }
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (present.count(*it)) {
            found = *it;
            break;
        }
    return S_OK;
}

}  // namespace

SWCharString SeekFromObject(const SWCharString& tables, const SWCharString& key, LONG id, bool forward,
                            bool inclusive) {
    const SWCharString strict(forward ? u" > " : u" < ");
    const SWCharString last = inclusive ? SWCharString(forward ? u" >= " : u" <= ") : strict;
    if (IsIdKey(key)) return SWCharString(u" AND (QO_ID") + last + Decimal(id) + u")";
    const SWCharString value = SWCharString(u"(SELECT ") + key + u" FROM " + tables + u" WHERE QO_ID = " + Decimal(id) + u")";
    return SWCharString(u" AND (") + key + strict + value + u" OR (" + key + u" = " + value + u" AND QO_ID" + last +
           Decimal(id) + u"))";
}

SWCharString SeekOrder(const SWCharString& key, bool descending) {
    const SWCharString suffix(descending ? u" DESC" : u"");
    if (IsIdKey(key)) return SWCharString(u" ORDER BY QO_ID") + suffix;
    return SWCharString(u" ORDER BY ") + key + suffix + u", QO_ID" + suffix;
}

HRESULT BoundaryObjectThere(ISInfoStore* infoStore, const SWCharString& tables, LONG id, bool& there) {
    there = false;
    if (!infoStore) return E_POINTER;
    CComPtr<ISInfoObjects> found;
    HRESULT hr = infoStore->Query(
        CComBSTR((SWCharString(u"SELECT TOP 1 QO_ID FROM ") + tables + u" WHERE QO_ID = " + Decimal(id)).str()), &found);
    if (SUCCEEDED(hr) && !found) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (FAILED(hr = found->get_Count(&count))) return hr;
    there = count > 0;
    return S_OK;
}

HRESULT GetCompleteCollection(IErrorSink* errorSink, ISInfoStore* infoStore, const CompleteQuery& query,
                              CComPtr<ISInfoObjects>& collection, SWCharString& message) {
    collection.Release();
    if (!infoStore) return E_POINTER;

    std::unordered_set<LONG> gathered;  // IDs already in the collection (once it is a new one)
    std::vector<LONG> lastBatch;        // the IDs of the batch the boundary ends, in order
    LONG boundary = 0;                  // the object the pass goes on beyond; 0 on the first pass
    const CComBSTR sortProperty(query.sortProperty.str());
    auto failed = [&](HRESULT hr) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    };
    for (;;) {
        CComPtr<ISInfoObjects> batch;
        HRESULT hr = infoStore->Query(CComBSTR(PassText(query, boundary).str()), &batch);
        if (SUCCEEDED(hr) && !batch) hr = E_FAIL;
        if (FAILED(hr)) return failed(hr);
        if (boundary) {
            // Asked after the pass, so that a boundary gone before the pass read it is seen gone:
            // the pass goes on from the nearest object before it that is still there.
            bool there = false;
            if (FAILED(hr = BoundaryObjectThere(infoStore, query.tables, boundary, there))) return failed(hr);
            if (!there) {
                if (!lastBatch.empty()) lastBatch.pop_back();  // the boundary itself
                if (FAILED(hr = LastStillThere(infoStore, query.tables, lastBatch, boundary))) return failed(hr);
                while (!lastBatch.empty() && lastBatch.back() != boundary) lastBatch.pop_back();
                continue;  // boundary 0: from the start again
            }
        }

        LONG count = 0;
        if (FAILED(batch->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(spChildColl->get_Count(&do_count))");
        LONG resultCount = 0;
        if (FAILED(batch->get_ResultCount(&resultCount)))
            PageAssert(__LINE__, "SUCCEEDED(spChildColl->get_ResultCount(&do_result_count))");
        if (count <= 0) {
            if (!collection) collection = batch;
            return S_OK;
        }
        const bool more = count < resultCount;

        if (more) {
            // The batch's final object bounds the next pass; its sort value must be one a query
            // compares, a text or a number.
            CComPtr<ISInfoObject> item;
            if (FAILED(hr = ItemAt(batch, count, item))) {
                PageAssert(__LINE__, "false");
                return failed(hr);
            }
            CComVariant finalValue;
            if (FAILED(item->get_Property(sortProperty, &finalValue)))
                PageAssert(__LINE__,
                           "SUCCEEDED(info_object->get_Property(CComBSTR(sortby_prop_name), &sortby_last_value))");
            if (finalValue.vt != VT_BSTR && finalValue.vt != VT_I4) {
                PageAssert(__LINE__, "Passing in a bad sort property to GetCompleteCollection");
                message = MorLib400::SResManager::LoadStringW(kMsgBadSortProperty);
                return E_FAIL;
            }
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
                return failed(hr);
            }
        }

        lastBatch.clear();
        for (LONG position = 1; position <= count; ++position) {
            CComPtr<ISInfoObject> item;
            if (FAILED(hr = ItemAt(batch, position, item))) {
                PageAssert(__LINE__, "false");
                return failed(hr);
            }
            LONG id = 0;
            if (FAILED(item->get_ID(&id))) id = 0;
            lastBatch.push_back(id);
            if (!gathered.insert(id).second) continue;
            CComPtr<ISInfoObject> added;
            const HRESULT addHr = collection->Add(CComVariant(static_cast<IUnknown*>(item.p)), 0, &added);
            if (FAILED(addHr)) ReportStatusHResult(errorSink, addHr);
        }
        if (!more) return S_OK;
        boundary = lastBatch.back();
    }
}
