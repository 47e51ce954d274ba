// The loops that read a query's rows batch by batch, each batch after the last ID of the one
// before: the kind mask of a selection and the names taken in a copy's target folder. A batch
// whose last ID cannot be read, or a store that gives the same IDs again, ends the loop with an
// error instead of asking for the same batch forever.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "adminhelperCopy.h"
#include "fake_infoobject.h"
#include "pages/basicpage_fixture.h"
#include "platform/repository/recording_store.h"
#include "repository/objects/infostore.h"

using MorLib400::QOArray;
using MorLib400::SWCharString;

namespace {

// One batch: its objects, and more rows matched than it holds.
class Batch final : public ISInfoObjects {
public:
    explicit Batch(std::vector<CComPtr<FakeInfoObject>> objects) : m_objects(std::move(objects)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_ISInfoObjects) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }
    STDMETHODIMP Next(ULONG, ISInfoObject** out, ULONG* fetched) override {
        *out = nullptr;
        if (m_next >= m_objects.size()) return S_FALSE;
        if (fetched) *fetched = 1;
        return m_objects[m_next++]->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP Reset() override {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG* count) override {
        *count = LONG(m_objects.size());
        return S_OK;
    }
    STDMETHODIMP get_Item(VARIANT, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP Add(VARIANT, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP AddCopy(ISInfoObject*, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP Delete(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_InfoStore(ISInfoStore**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ResultCount(LONG* count) override {
        *count = LONG(m_objects.size()) + 10;
        return S_OK;
    }
    STDMETHODIMP Merge(ISInfoObjects*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFirst(ISInfoObject**) override { return E_NOTIMPL; }

private:
    ~Batch() = default;
    ULONG m_refs = 1;
    std::vector<CComPtr<FakeInfoObject>> m_objects;
    size_t m_next = 0;
};

// Answers every query with a batch of two objects whose IDs `ids` gives for the query's number;
// an object whose ID is 0 fails get_ID. After ten queries it refuses, so that a loop that does
// not end shows as a count, not as a test that never returns.
class BatchStore final : public repotest::RecordingStore {
public:
    std::function<std::vector<LONG>(size_t query)> ids;

    STDMETHODIMP Query(BSTR text, ISInfoObjects** out) override {
        queries.emplace_back(text);
        if (queries.size() > 10) return E_ABORT;
        std::vector<CComPtr<FakeInfoObject>> objects;
        for (LONG id : ids(queries.size())) {
            CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
            object->id = id;
            object->title = u"X";
            if (id == 0) object->SetResult("get_ID", E_FAIL);
            objects.push_back(object);
        }
        *out = new Batch(std::move(objects));
        return S_OK;
    }
};

using BatchLoops = PageFixture;

TEST_F(BatchLoops, ABatchWithoutAUsableLastIdEndsTheLoop) {
    struct Case {
        const char* what;
        std::function<std::vector<LONG>(size_t)> ids;
        HRESULT result;
        size_t queries;
    } cases[] = {
        {"the last ID cannot be read", [](size_t) { return std::vector<LONG>{7, 0}; }, E_FAIL, 1},
        {"the same batch again", [](size_t) { return std::vector<LONG>{7, 8}; }, E_UNEXPECTED, 2},
        {"an earlier ID unreadable, the loop moves on",
         [](size_t query) { return std::vector<LONG>{0, LONG(10 * query)}; }, E_ABORT, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchStore store;
        store.ids = c.ids;
        LONG mask = 0;
        EXPECT_EQ(CBasicPage::GetSelectedKindMask(&store, SWCharString(u"7*8"), mask), c.result);
        EXPECT_EQ(store.queries.size(), c.queries);

        store.queries.clear();
        ResetRequest();
        QOArray<CComBSTR> sources, names;
        sources.Add(CComBSTR(u"X"));
        EXPECT_EQ(GetCopyMoveNames(Writer(), Sink(), 1, &store, sources, 23, names, 0), c.result);
        EXPECT_EQ(store.queries.size(), c.queries);
        EXPECT_EQ(names.GetSize(), 0u);
        ASSERT_EQ(request->Reports().size(), 1u);
        EXPECT_EQ(request->WrittenText().substr(0, 7), u"[11233|");
    }
}

}  // namespace
