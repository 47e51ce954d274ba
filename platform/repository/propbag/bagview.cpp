// Typed property access, nested bags, deep copies and numbered lists over any IPropBag.
#include "repository/propbag/bagview.h"

#include <vector>

#include "repository/propbag/memorypropbag.h"

namespace repository {

namespace {

// Items of a numbered list are named by the decimal text of their position, widened character by
// character to UTF-16: 12 gives u"12".
std::u16string NumberText(LONG n) {
    std::u16string text;
    const std::string digits = std::to_string(n);
    text.assign(digits.begin(), digits.end());
    return text;
}

// A null bag gives E_POINTER; otherwise the result is whatever get_Item returns for the name used
// as a VARIANT key, such as PROPBAG_E_NOT_FOUND.
HRESULT GetProperty(IPropBag* bag, const OLECHAR* name, CComPtr<IPropBagProperty>& property) {
    if (!bag) return E_POINTER;
    CComVariant key(name);
    return bag->get_Item(key, &property);
}

// Plain values of the same type and content.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    // Different types never match, even when their contents would convert alike: a VT_I4 5 and a
    // VT_I2 5 are unequal.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8: case VT_DATE: return a.dblVal == b.dblVal;
    case VT_BSTR: return TextOf(a.bstrVal) == TextOf(b.bstrVal);
    default: break;
    }
    // Other types are compared by their text after conversion to VT_BSTR; a value that cannot
    // convert is unequal even to itself.
    CComVariant left, right;
    if (FAILED(VariantChangeType(&left, &a, 0, VT_BSTR)) || FAILED(VariantChangeType(&right, &b, 0, VT_BSTR)))
        return false;
    return TextOf(left.bstrVal) == TextOf(right.bstrVal);
}

HRESULT WriteCount(IPropBag* list, LONG count) { return WriteBagValue(list, kListCountKey, CComVariant(count)); }

}  // namespace

HRESULT ReadBagValue(IPropBag* bag, const OLECHAR* name, VARTYPE vt, CComVariant& value) {
    // The value is cleared first, so every failure leaves it empty.
    value.Clear();
    CComPtr<IPropBagProperty> property;
    HRESULT hr = GetProperty(bag, name, property);
    if (FAILED(hr)) return hr;
    CComVariant raw;
    if (FAILED(hr = property->get_Value(&raw))) return hr;
    // VT_EMPTY asks for the value as stored; a failed conversion returns VariantChangeType's
    // error.
    if (vt == VT_EMPTY || raw.vt == vt) return value.Copy(&raw);
    return VariantChangeType(&value, &raw, 0, vt);
}

HRESULT WriteBagValue(IPropBag* bag, const OLECHAR* name, const VARIANT& value) {
    CComPtr<IPropBagProperty> property;
    HRESULT hr = GetProperty(bag, name, property);
    if (SUCCEEDED(hr)) return property->put_Value(value);
    // Only a missing name leads to Add, with flags 0; a null bag stops here with E_POINTER before
    // bag is used.
    if (hr != PROPBAG_E_NOT_FOUND) return hr;
    CComBSTR text(name);
    return bag->Add(text, value, 0, nullptr);
}

bool BagHolds(IPropBag* bag, const OLECHAR* name) {
    CComPtr<IPropBagProperty> property;
    // Any failure of the lookup, including a null bag, reads as absent.
    return SUCCEEDED(GetProperty(bag, name, property));
}

HRESULT RemoveBagValue(IPropBag* bag, const OLECHAR* name) {
    if (!bag) return E_POINTER;
    CComVariant key(name);
    HRESULT hr = bag->Delete(key);
    // A missing name counts as removed, so removing twice succeeds.
    return hr == PROPBAG_E_NOT_FOUND ? S_OK : hr;
}

HRESULT GetNestedBag(IPropBag* bag, const OLECHAR* name, bool create, CComPtr<IPropBag>& nested) {
    nested.Release();
    CComPtr<IPropBagProperty> property;
    HRESULT hr = GetProperty(bag, name, property);
    if (hr == PROPBAG_E_NOT_FOUND && create) {
        CComBSTR text(name);
        CComVariant empty;
        // Only a missing name is created; an existing plain value is handed to get_NestedBag as it
        // is.
        hr = bag->Add(text, empty, PROPBAG_FLAG_NESTED_BAG, &property);
    }
    if (FAILED(hr)) return hr;
    if (!property) return E_POINTER;
    return property->get_NestedBag(&nested);
}

HRESULT EmptyBag(IPropBag* bag) {
    if (!bag) return E_POINTER;
    LONG count = 0;
    HRESULT hr = bag->get_Count(&count);
    // Deletes by position from the last down, stopping at the first failure and returning it.
    for (; SUCCEEDED(hr) && count > 0; --count) {
        CComVariant last(count);
        hr = bag->Delete(last);
    }
    return hr;
}

HRESULT CopyBagContents(IPropBag* from, IPropBag* to) {
    if (!from || !to) return E_POINTER;
    // Without this return, emptying `to` would also empty the source before it is read.
    if (from == to) return S_OK;
    std::vector<PropBagEntry> entries;
    HRESULT hr = ListPropBag(from, entries);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = EmptyBag(to))) return hr;
    for (const PropBagEntry& entry : entries) {
        CComBSTR name(entry.name.c_str());
        if (entry.nested) {
            CComPtr<IPropBagProperty> property;
            CComVariant empty;
            // A nested entry is made again with its own flags plus the nested flag, then filled
            // recursively, so no bag is shared. A failure part way leaves `to` partly filled.
            if (FAILED(hr = to->Add(name, empty, entry.flags | PROPBAG_FLAG_NESTED_BAG, &property))) return hr;
            CComPtr<IPropBag> copy;
            if (FAILED(hr = property->get_NestedBag(&copy))) return hr;
            if (FAILED(hr = CopyBagContents(entry.nested, copy))) return hr;
        } else if (FAILED(hr = to->Add(name, entry.value, entry.flags, nullptr))) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CloneBag(IPropBag* from, CComPtr<IPropBag>& copy) {
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    if (!bag) return E_OUTOFMEMORY;
    HRESULT hr = CopyBagContents(from, bag);
    if (FAILED(hr)) return hr;
    // `copy` is set only once the whole copy succeeded.
    copy = static_cast<IPropBag*>(bag);
    return S_OK;
}

HRESULT BagsEqual(IPropBag* a, IPropBag* b, bool& equal) {
    equal = false;
    if (!a || !b) {
        // Two null bags are equal; one null bag is unequal to any bag.
        equal = a == b;
        return S_OK;
    }
    std::vector<PropBagEntry> left, right;
    HRESULT hr = ListPropBag(a, left);
    if (SUCCEEDED(hr)) hr = ListPropBag(b, right);
    if (FAILED(hr)) return hr;
    if (left.size() != right.size()) return S_OK;
    for (const PropBagEntry& entry : left) {
        const PropBagEntry* other = nullptr;
        // Entries are matched by name, not order; when names repeat, the last match in `right` is
        // used.
        for (const PropBagEntry& candidate : right)
            if (candidate.name == entry.name) other = &candidate;
        if (!other || bool(entry.nested) != bool(other->nested)) return S_OK;
        if (entry.nested) {
            bool same = false;
            if (FAILED(hr = BagsEqual(entry.nested, other->nested, same))) return hr;
            if (!same) return S_OK;
        } else if (!SameValue(entry.value, other->value)) {
            return S_OK;
        }
    }
    equal = true;
    return S_OK;
}

namespace numbered {

HRESULT Count(IPropBag* list, LONG& count) {
    count = 0;
    if (!list) return E_POINTER;
    // The items decide. The count key that every change of the list keeps is taken when it names
    // the last item (that item is there and the next is not), so that appending to a long list
    // or deleting its last item does not walk the list; otherwise the items are counted.
    CComVariant mirrored;
    // Example: QO_TOTAL 3, item "3" present and "4" absent gives 3 at once. If "4" also exists,
    // the items are counted from "1". The bound keeps mirrored.lVal + 1 from overflowing, and 0
    // skips the check for item "0", which never exists.
    if (SUCCEEDED(ReadBagValue(list, kListCountKey, VT_I4, mirrored)) && mirrored.vt == VT_I4 &&
        mirrored.lVal >= 0 && mirrored.lVal < 0x7FFFFFFF &&
        (mirrored.lVal == 0 || BagHolds(list, NumberText(mirrored.lVal).c_str())) &&
        !BagHolds(list, NumberText(mirrored.lVal + 1).c_str())) {
        count = mirrored.lVal;
        return S_OK;
    }
    while (BagHolds(list, NumberText(count + 1).c_str())) ++count;
    return S_OK;
}

HRESULT GetValue(IPropBag* list, LONG position, VARTYPE vt, CComVariant& value) {
    // A position below 1 reads as a missing item.
    if (position < 1) return PROPBAG_E_NOT_FOUND;
    return ReadBagValue(list, NumberText(position).c_str(), vt, value);
}

HRESULT GetBag(IPropBag* list, LONG position, CComPtr<IPropBag>& item) {
    if (position < 1) return PROPBAG_E_NOT_FOUND;
    return GetNestedBag(list, NumberText(position).c_str(), false, item);
}

HRESULT AppendValue(IPropBag* list, const VARIANT& value) {
    LONG count = 0;
    HRESULT hr = Count(list, count);
    // With 2 items, the value goes under "3" and QO_TOTAL becomes 3. If writing the count fails,
    // the item stays, and Count's walk still finds it because the key no longer names the last
    // item.
    if (SUCCEEDED(hr)) hr = WriteBagValue(list, NumberText(count + 1).c_str(), value);
    if (SUCCEEDED(hr)) hr = WriteCount(list, count + 1);
    return hr;
}

HRESULT AppendBag(IPropBag* list, CComPtr<IPropBag>& item) {
    LONG count = 0;
    HRESULT hr = Count(list, count);
    // The new item is a nested bag made empty under the next number and handed back through
    // `item`.
    if (SUCCEEDED(hr)) hr = GetNestedBag(list, NumberText(count + 1).c_str(), true, item);
    if (SUCCEEDED(hr)) hr = WriteCount(list, count + 1);
    return hr;
}

HRESULT Delete(IPropBag* list, LONG position) {
    LONG count = 0;
    HRESULT hr = Count(list, count);
    if (FAILED(hr)) return hr;
    if (position < 1 || position > count) return PROPBAG_E_NOT_FOUND;
    // Each later item takes the place before it (a nested bag moves as the same bag), then the
    // last name goes.
    for (LONG k = position; k < count; ++k) {
        CComPtr<IPropBagProperty> next;
        if (FAILED(hr = GetProperty(list, NumberText(k + 1).c_str(), next))) return hr;
        CComVariant value;
        LONG flags = 0;
        if (FAILED(hr = next->get_Value(&value)) || FAILED(hr = next->get_Flags(&flags))) return hr;
        CComBSTR name(NumberText(k).c_str());
        if (FAILED(hr = list->Add(name, value, flags, nullptr))) return hr;
    }
    CComVariant last(NumberText(count).c_str());
    if (FAILED(hr = list->Delete(last))) return hr;
    return WriteCount(list, count - 1);
}

HRESULT Clear(IPropBag* list) {
    LONG count = 0;
    HRESULT hr = Count(list, count);
    // Items go from the last down; QO_TOTAL is set to 0 only when every delete succeeded.
    for (; SUCCEEDED(hr) && count > 0; --count) {
        CComVariant name(NumberText(count).c_str());
        hr = list->Delete(name);
    }
    if (SUCCEEDED(hr)) hr = WriteCount(list, 0);
    return hr;
}

}  // namespace numbered

bool PositionOf(const VARIANT& index, LONG& position) {
    // A BSTR is never a position, even one holding digits such as "2". Any other type counts when
    // VariantChangeType converts it to VT_I4, and its range is not checked here.
    if (index.vt == VT_BSTR) return false;  // "#id" and names are not positions
    CComVariant number;
    if (FAILED(VariantChangeType(&number, &index, 0, VT_I4))) return false;
    position = number.lVal;
    return true;
}

HRESULT ReturnText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR reads as empty text; the length comes from SysStringLen, so embedded nulls are kept.
std::u16string TextOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

}  // namespace repository
