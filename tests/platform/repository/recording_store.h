// An InfoStore in front of another for the tests: every call goes on to the store behind it
// (with none, the call is not implemented) and the texts of the queries sent are kept in order.
// A test that answers a call itself derives from it and overrides that call.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "repository/objects/infostore.h"

namespace repotest {

class RecordingStore : public ISInfoStore {
public:
    // One that lives where the test puts it (the stack, a member): its last release leaves it be.
    explicit RecordingStore(ISInfoStore* inner = nullptr) : m_inner(inner) {}
    virtual ~RecordingStore() = default;
    // One on the heap, gone with its last reference.
    static CComPtr<RecordingStore> Create(ISInfoStore* inner) {
        RecordingStore* store = new RecordingStore(inner);
        store->m_onHeap = true;
        store->m_refs = 0;
        return CComPtr<RecordingStore>(store);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISInfoStore) {
            *ppv = static_cast<ISInfoStore*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (!left && m_onHeap) delete this;
        return left;
    }
    STDMETHODIMP Query(BSTR text, ISInfoObjects** objects) override {
        const std::u16string query = text ? std::u16string(text) : std::u16string();
        queries.push_back(query);
        if (!m_inner) return E_NOTIMPL;
        if (!emptyFor.empty() && query.find(emptyFor) != std::u16string::npos) return m_inner->NewInfoObjects(objects);
        return m_inner->Query(text, objects);
    }
    STDMETHODIMP NewInfoObjects(ISInfoObjects** objects) override {
        return m_inner ? m_inner->NewInfoObjects(objects) : E_NOTIMPL;
    }
    STDMETHODIMP Commit(ISInfoObjects* objects) override { return m_inner ? m_inner->Commit(objects) : E_NOTIMPL; }
    STDMETHODIMP Schedule(ISInfoObjects* objects) override { return m_inner ? m_inner->Schedule(objects) : E_NOTIMPL; }
    STDMETHODIMP get_EnterpriseSession(ISEnterpriseSession** session) override {
        return m_inner ? m_inner->get_EnterpriseSession(session) : E_NOTIMPL;
    }
    STDMETHODIMP get_PluginManager(ISPluginManager** manager) override {
        return m_inner ? m_inner->get_PluginManager(manager) : E_NOTIMPL;
    }

    // How many queries sent so far hold `part`.
    size_t Sent(const std::u16string& part) const {
        size_t n = 0;
        for (const std::u16string& q : queries) n += q.find(part) != std::u16string::npos;
        return n;
    }
    // The queries sent so far that begin with `head`, in order.
    std::vector<std::u16string> StartingWith(const std::u16string& head) const {
        std::vector<std::u16string> found;
        for (const std::u16string& q : queries)
            if (q.rfind(head, 0) == 0) found.push_back(q);
        return found;
    }

    std::vector<std::u16string> queries;
    // A query whose text holds this answers an empty collection.
    std::u16string emptyFor;

private:
    CComPtr<ISInfoStore> m_inner;
    std::atomic<ULONG> m_refs{1};
    bool m_onHeap = false;
};

}  // namespace repotest
