// A seeded repository in memory for the page library's property, destination, single sign-on
// and folder browser tests: sessions of the seeded users, objects stored by the repository
// itself, grants put on stored objects, and the recording request with echo templates.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "pages/basicpage_fixture.h"
#include "repository/objects/infostore.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/query/queryschema.h"
#include "repository/store/repositoryfaults.h"
#include "repository/store/repositoryhost.h"
#include "repository/store/sqliterepository.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

namespace destlibtest {

class DestLibRepository : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        repository::ClearRepositoryFailures();
        repository::ResetRepositoryCallCounts();
        ASSERT_EQ(repository::RepositoryHost::Open(":memory:", host), S_OK);
        ASSERT_EQ(repository::SeedBaseForTesting(*host), S_OK);
    }
    void TearDown() override {
        repository::ClearRepositoryFailures();
        host.reset();
        PageFixture::TearDown();
    }

    CComPtr<ISEnterpriseSession> Logon(const char16_t* user) {
        CComPtr<ISEnterpriseSession> session;
        EXPECT_EQ(host->Logon(user, session), S_OK);
        return session;
    }
    static CComPtr<ISInfoStore> StoreOf(ISEnterpriseSession* session) {
        CComPtr<IUnknown> service;
        EXPECT_EQ(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service), S_OK);
        return CComQIPtr<ISInfoStore>(service);
    }
    // The object as the store's user reads it (null when the user cannot see it).
    static CComPtr<ISInfoObject> Read(ISInfoStore* store, LONG id, const char16_t* table = u"VY_INFOOBJECTS") {
        CComPtr<ISInfoObjects> result;
        const std::u16string query = u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM " + std::u16string(table) +
                                     u" WHERE QO_ID = " + MorLib400::Utf8ToUtf16(std::to_string(id));
        EXPECT_EQ(store->Query(CComBSTR(query.c_str()), &result), S_OK);
        CComPtr<ISInfoObject> object;
        if (result) result->GetFirst(&object);
        return object;
    }

    struct NewObject {
        std::u16string progId, title;
        LONG parentId;
        LONG ownerId = 0;
    };
    // Stored by the repository itself in one commit; the new IDs in order.
    std::vector<LONG> Store(const std::vector<NewObject>& specs) {
        std::vector<CComPtr<repository::RepositoryInfoObject>> objects;
        std::vector<IUnknown*> raw;
        std::vector<LONG> ids;
        for (const NewObject& spec : specs) {
            CComPtr<repository::RepositoryInfoObject> object;
            EXPECT_EQ(host->Repository().NewObject(spec.progId, spec.title, object), S_OK);
            object->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(spec.parentId));
            if (spec.ownerId) object->put_Property(CComBSTR(WP_QO_OWNERID_W), CComVariant(spec.ownerId));
            ids.push_back(object->Id());
            raw.push_back(static_cast<ISInfoObject*>(object.p));
            objects.push_back(object);
        }
        EXPECT_EQ(host->Repository().Commit(raw), S_OK);
        return ids;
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

    std::unique_ptr<repository::RepositoryHost> host;
};

}  // namespace destlibtest
