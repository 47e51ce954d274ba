// An in-memory repository store filled through the query copy alone, for the tests of the
// query language and the rights engine.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/query/querylang.h"
#include "repository/query/queryschema.h"
#include "repository/query/querysql.h"
#include "repository/query/rights.h"

namespace querytest {

// One object as the commit would hand it over.
struct CommittedObject {
    using Props = std::vector<std::pair<std::u16string, CComVariant>>;
    using Ids = std::vector<LONG>;
    using Grants = std::vector<std::pair<LONG, LONG>>;
    // Only the ID, parent, ProgID and name must be given. The lists and the extra properties
    // default to empty, so a brace list may stop after the name, or pass {} for a list it skips,
    // as the table of objects does with {}, {} before the documents.
    CommittedObject(LONG id, LONG parent, std::u16string progId, std::u16string name, Props props = {},
                    Ids groups = {}, Ids documents = {}, Grants grants = {})
        : id(id), parent(parent), progId(std::move(progId)), name(std::move(name)), props(std::move(props)),
          groups(std::move(groups)), documents(std::move(documents)), grants(std::move(grants)) {}

    LONG id;
    LONG parent;
    // Written as QO_PROGID from its c_str, so unlike the name it ends at a first NUL.
    std::u16string progId;
    // Written through TextValue, so every character, a NUL too, reaches QO_NAME.
    std::u16string name;
    Props props;       // further top-level properties
    Ids groups;        // QO_USERGROUPS
    Ids documents;     // QO_DOCUMENTS
    Grants grants;     // QO_ACL: (principal, right)
};

// Builds a collection bag: QO_TOTAL holds the count, then items named "1" to "n" in list order.
// For {105, 106} that is QO_TOTAL 2, "1" 105 and "2" 106.
inline CComPtr<repository::MemoryPropBag> ItemsBag(const std::vector<LONG>& ids) {
    CComPtr<repository::MemoryPropBag> bag = repository::MemoryPropBag::Create();
    bag->Add(CComBSTR(u"QO_TOTAL"), CComVariant(LONG(ids.size())), 0, nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
        bag->Add(CComBSTR(MorLib400::Utf8ToUtf16(std::to_string(i + 1))), CComVariant(ids[i]), 0, nullptr);
    return bag;
}

// The bag goes in as VT_DISPATCH through its IPropBag face. CComVariant takes its own reference,
// so the caller's CComPtr may be released afterwards.
inline CComVariant BagValue(repository::MemoryPropBag* bag) {
    return CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(bag)));
}

// A text whole (a NUL inside kept) as a VT_BSTR value.
inline CComVariant TextValue(const std::u16string& text) {
    CComVariant value;
    value.vt = VT_BSTR;
    // SysAllocStringLen copies text.size() characters, so the length counts past any NUL.
    // CComVariant frees the string when it goes.
    value.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    return value;
}

// The five fixed properties come first, then the extra ones in the order given. Each list becomes
// a nested bag only when it has entries. The results of Add are not checked.
inline CComPtr<repository::MemoryPropBag> BagOf(const CommittedObject& object) {
    CComPtr<repository::MemoryPropBag> bag = repository::MemoryPropBag::Create();
    bag->Add(CComBSTR(u"QO_ID"), CComVariant(object.id), 0, nullptr);
    bag->Add(CComBSTR(u"QO_PROGID"), CComVariant(object.progId.c_str()), 0, nullptr);
    bag->Add(CComBSTR(u"QO_NAME"), TextValue(object.name), 0, nullptr);
    bag->Add(CComBSTR(u"QO_DESCRIPTION"), CComVariant(u""), 0, nullptr);
    bag->Add(CComBSTR(u"QO_PARENTID"), CComVariant(object.parent), 0, nullptr);
    for (const auto& [name, value] : object.props) bag->Add(CComBSTR(name.c_str()), value, 0, nullptr);
    if (!object.groups.empty()) bag->Add(CComBSTR(u"QO_USERGROUPS"), BagValue(ItemsBag(object.groups)), 0, nullptr);
    if (!object.documents.empty())
        bag->Add(CComBSTR(u"QO_DOCUMENTS"), BagValue(ItemsBag(object.documents)), 0, nullptr);
    // Each ACL item is a bag of one grant: (30, 1) as the first grant gives item "1" holding
    // QO_PRINCIPAL 30 and QO_RIGHT 1.
    if (!object.grants.empty()) {
        CComPtr<repository::MemoryPropBag> acl = repository::MemoryPropBag::Create();
        acl->Add(CComBSTR(u"QO_TOTAL"), CComVariant(LONG(object.grants.size())), 0, nullptr);
        for (size_t i = 0; i < object.grants.size(); ++i) {
            CComPtr<repository::MemoryPropBag> item = repository::MemoryPropBag::Create();
            item->Add(CComBSTR(u"QO_PRINCIPAL"), CComVariant(object.grants[i].first), 0, nullptr);
            item->Add(CComBSTR(u"QO_RIGHT"), CComVariant(object.grants[i].second), 0, nullptr);
            acl->Add(CComBSTR(MorLib400::Utf8ToUtf16(std::to_string(i + 1))), BagValue(item), 0, nullptr);
        }
        bag->Add(CComBSTR(u"QO_ACL"), BagValue(acl), 0, nullptr);
    }
    return bag;
}

// Each test opens its own ":memory:" database, so no objects carry over between tests. A failed
// open ends the test before its body runs.
class QueryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(repository::OpenQueryDatabase(":memory:", &db), S_OK); }
    void TearDown() override { repository::CloseQueryDatabase(db); }

    // An ASSERT here returns from Put alone, so a caller goes on after a failed write. The ID in
    // the message tells which object failed.
    void Put(const CommittedObject& object) {
        ASSERT_EQ(repository::WriteQueryCopy(db, object.id, BagOf(object)), S_OK) << "object " << object.id;
    }
    // Many objects in one transaction, as one commit writes them.
    void PutAll(const std::vector<CommittedObject>& objects) {
        // All the writes fall in one transaction, and COMMIT is reached even after a failed Put.
        ASSERT_TRUE(repository::querysql::Exec(db, "BEGIN"));
        for (const CommittedObject& object : objects) Put(object);
        ASSERT_TRUE(repository::querysql::Exec(db, "COMMIT"));
    }

    // The IDs the query answers; a failure fails the test.
    std::vector<LONG> Ids(const std::u16string& text, const repository::QueryUser* user = nullptr,
                          int batch = repository::kDefaultQueryBatchLimit, LONG* resultCount = nullptr) {
        repository::QueryResult result;
        // A failed query is recorded but not fatal: the IDs the result holds are still returned,
        // and the count is still asked for. ResultCount gives the count apart from ids, so neither
        // TOP nor the batch limit cuts it, as the tests below show.
        HRESULT hr = repository::RunQuery(db, text, user, batch, result);
        EXPECT_EQ(hr, S_OK) << MorLib400::Utf16ToUtf8(text);
        if (resultCount) {
            EXPECT_EQ(result.ResultCount(db, *resultCount), S_OK);
        }
        return result.ids;
    }

    // Null until SetUp opens the database.
    sqlite3* db = nullptr;
};

}  // namespace querytest
