// The objects a query of the console's own pages answers, in its order.
#pragma once

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "repository/objects/infostore.h"

// A query text is a fixed text of the caller's whose only other values are numbers it formats:
// no text of a request or of the store (a stored value is named by its object's ID and read by
// the store). `collection` keeps the answer, which the objects belong to.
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
