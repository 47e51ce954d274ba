// An object over a bag that aggregates its kind's own interfaces, as the repository's objects do,
// for the tests of those interfaces without a store.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "repository/services/objectkinds.h"
#include "test_support.h"

namespace repotest {

struct KindObject {
    testsupport::AggregatingOuter outer;
    CComPtr<IUnknown> inner;
    KindObject(IPropBag* bag, const std::u16string& progId) {
        EXPECT_EQ(repository::CreateKindExtension(&outer, bag, progId, &inner), S_OK);
        outer.inner = inner;
    }
    // The interface as the object answers it.
    template <class Itf>
    HRESULT Query(CComPtr<Itf>& itf) {
        return outer.QueryInterface(ComInterfaceId<Itf>::value, reinterpret_cast<void**>(&itf));
    }
    // The interface, which the object must answer.
    template <class Itf>
    CComPtr<Itf> As() {
        CComPtr<Itf> itf;
        EXPECT_EQ(Query(itf), S_OK);
        return itf;
    }
};

}  // namespace repotest
