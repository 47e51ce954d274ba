// A seeded repository in memory for the page library's property, destination, single sign-on
// and folder browser tests: sessions of the seeded users, objects stored by the repository
// itself, grants put on stored objects, and the recording request with echo templates.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "pages/store_fixture.h"
#include "repository/objects/infostore.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/queriedproperties.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

namespace destlibtest {

class DestLibRepository : public SeededStoreFixture {
protected:
    // The object as the store's user reads it (null when the user cannot see it).
    static CComPtr<ISInfoObject> Read(ISInfoStore* store, LONG id, const char16_t* table = u"VY_INFOOBJECTS") {
        CComPtr<ISInfoObjects> result;
        const std::u16string query = u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM " + std::u16string(table) +
                                     u" WHERE QO_ID = " + testtext::Decimal(id);
        EXPECT_EQ(store->Query(CComBSTR(query.c_str()), &result), S_OK);
        CComPtr<ISInfoObject> object;
        if (result) result->GetFirst(&object);
        return object;
    }

    // Grants the principal the right on a stored object (its ACL is replaced).
    void Grant(LONG objectId, LONG principal, LONG right) {
        CComPtr<repository::RepositoryInfoObject> object;
        ASSERT_EQ(host->Repository().OpenObject(objectId, object), S_OK);
        CComPtr<repository::MemoryPropBag> acl = repository::MemoryPropBag::Create(), item = repository::MemoryPropBag::Create();
        ASSERT_EQ(item->Add(CComBSTR(repository::kQueryAclPrincipal), CComVariant(principal), 0, nullptr), S_OK);
        ASSERT_EQ(item->Add(CComBSTR(repository::kQueryAclRight), CComVariant(right), 0, nullptr), S_OK);
        ASSERT_EQ(acl->Add(CComBSTR(u"1"), CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(item.p))),
                           PROPBAG_FLAG_NESTED_BAG, nullptr),
                  S_OK);
        ASSERT_EQ(acl->Add(CComBSTR(WP_QO_TOTAL_W), CComVariant(LONG(1)), 0, nullptr), S_OK);
        IPropBag* bag = object->Bag();
        CComPtr<IPropBagProperty> existing;
        if (SUCCEEDED(bag->get_Item(CComVariant(repository::kQueryAclProperty), &existing)))
            bag->Delete(CComVariant(repository::kQueryAclProperty));
        ASSERT_EQ(bag->Add(CComBSTR(repository::kQueryAclProperty),
                           CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(acl.p))), PROPBAG_FLAG_NESTED_BAG,
                           nullptr),
                  S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(object.p)), S_OK);
    }
};

}  // namespace destlibtest
