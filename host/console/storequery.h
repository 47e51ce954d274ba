// The objects a query of the console's own pages answers, in its order.
#pragma once

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/objects/infostore.h"

// A number as a query text writes it.
inline std::u16string Decimal(long long n) { return MorLib400::Utf8ToUtf16(std::to_string(n)); }

// A query text is made of the caller's fixed texts (its tables, columns, conditions and their
// ProgID literals) and numbers it formats with Decimal: never a text of a request or of the store.
// A stored value the query compares with is named by its object's ID in a subquery and read
// where it is stored (a list's page after an object's name). `collection` keeps the answer, which
// the objects belong to.
inline HRESULT QueryObjects(ISInfoStore* store, const std::u16string& text, CComPtr<ISInfoObjects>& collection,
                            std::vector<CComPtr<ISInfoObject>>& objects) {
    HRESULT hr = store->Query(CComBSTR(text), &collection);
    if (FAILED(hr)) return hr;
    if (!collection) return E_FAIL;
    LONG count = 0;
    if (FAILED(hr = collection->get_Count(&count))) return hr;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> object;
        if (FAILED(hr = collection->get_Item(CComVariant(i), &object))) return hr;
        if (object) objects.push_back(object);
    }
    return S_OK;
}

inline HRESULT QueryObjects(ISInfoStore* store, const std::u16string& text, std::vector<CComPtr<ISInfoObject>>& objects) {
    CComPtr<ISInfoObjects> collection;
    return QueryObjects(store, text, collection, objects);
}
