// The repository's InfoObject collection: a query's answer, a new collection, or the collection
// an object was added to. It holds its members (plug-in objects for kinds a plug-in serves) and
// the deletions that its commit will carry out; members reach it back through a weak link.
#pragma once
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "atl/atlbase.h"
#include "repository/comobject.h"
#include "repository/objects/infostore.h"

namespace repository {

class QueryResult;
class RepositoryInfoObject;
struct SessionContext;
struct CollectionLink;

class InfoObjects final : public ComObject<ISInfoObjects> {
public:
    struct Member {
        CComPtr<ISInfoObject> object;  // what callers get: the plug-in object or the InfoObject
        CComPtr<RepositoryInfoObject> inner;
    };

    static CComPtr<InfoObjects> Create(std::shared_ptr<const SessionContext> context);
    // The implementation behind a collection pointer, when it is one of these.
    static InfoObjects* From(ISInfoObjects* collection);

    // Appends a member (once) and links it back to this collection.
    void AddMember(Member member);
    // The answer of the query that filled the collection, for its result count.
    void SetQueryResult(QueryResult result);

    std::vector<Member> Members() const;
    std::vector<CComPtr<RepositoryInfoObject>> Deletions() const;
    void ClearDeletions();
    const std::shared_ptr<const SessionContext>& Context() const { return m_context; }

    STDMETHODIMP Next(ULONG celt, ISInfoObject** ppObject, ULONG* pFetched) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP get_Count(LONG* pCount) override;
    STDMETHODIMP get_Item(VARIANT Index, ISInfoObject** ppObject) override;
    STDMETHODIMP Add(VARIANT Item, LONG Option, ISInfoObject** ppNewObject) override;
    STDMETHODIMP AddCopy(ISInfoObject* pSource, LONG Option, ISInfoObject** ppNewObject) override;
    STDMETHODIMP Delete(VARIANT Reference) override;
    STDMETHODIMP get_InfoStore(ISInfoStore** ppInfoStore) override;
    STDMETHODIMP get_ResultCount(LONG* pCount) override;
    STDMETHODIMP Merge(ISInfoObjects* pOther) override;
    STDMETHODIMP GetFirst(ISInfoObject** ppObject) override;

private:
    explicit InfoObjects(std::shared_ptr<const SessionContext> context);
    ~InfoObjects() override;
    void* OtherInterface(REFIID riid) override;
    void LastReleased() override;
    HRESULT AddNewOfKind(const std::u16string& progId, ISInfoObject** ppNewObject);
    HRESULT AddCopyOf(ISInfoObject* source, ISInfoObject** ppNewObject);

    const std::shared_ptr<const SessionContext> m_context;
    const std::shared_ptr<CollectionLink> m_link;
    mutable std::mutex m_mutex;
    std::vector<Member> m_members;
    std::unordered_set<const RepositoryInfoObject*> m_held;  // the members' inner objects
    std::vector<CComPtr<RepositoryInfoObject>> m_deletions;
    size_t m_cursor = 0;
    std::unique_ptr<QueryResult> m_result;
};

}  // namespace repository
