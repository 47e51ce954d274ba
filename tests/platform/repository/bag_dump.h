// A property bag as one line of text, for comparing what a bag holds and for checking that a
// value never shows in it: "name=value;" in bag order, a nested bag as "name={...};".
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"
#include "test_text.h"

namespace repotest {

// Every name and value of the bag and of the bags nested in it; values as their text, whole.
inline std::string DumpBag(IPropBag* bag) {
    std::vector<repository::PropBagEntry> entries;
    EXPECT_EQ(repository::ListPropBag(bag, entries), S_OK);
    std::string out;
    for (const repository::PropBagEntry& e : entries) {
        out += testtext::Utf8(e.name) + "=";
        if (e.nested) {
            out += "{" + DumpBag(e.nested) + "}";
        } else {
            CComVariant text;
            if (SUCCEEDED(VariantChangeType(&text, &e.value, 0, VT_BSTR)))
                out += testtext::Utf8(repository::TextOf(text.bstrVal));
        }
        out += ";";
    }
    return out;
}

}  // namespace repotest
