// A server's services and metrics.
#include "repository/services/serverlookups.h"

#include <mutex>
#include <vector>

#include "com/enumvariant.h"
#include "repository/services/viewaccess.h"

namespace repository {

namespace {

// The standard enumerator over a fixed list of values.
class ValueEnumerator final : public IEnumVARIANT {
public:
    // Holds its own copy of the values and a cursor, so later changes elsewhere do not reach it.
    // It starts with no references: each creator takes the first one with AddRef.
    ValueEnumerator(std::vector<CComVariant> values, size_t position)
        : m_values(std::move(values)), m_position(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) return E_NOINTERFACE;
        *ppv = static_cast<IEnumVARIANT*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // Each value is deep-copied with VariantCopy. Example: with 3 values and the cursor at 2,
    // Next(2) fetches one value, sets *pCeltFetched to 1 and returns S_FALSE.
    STDMETHODIMP Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
        if (pCeltFetched) *pCeltFetched = 0;
        // The fetched count may be omitted only when asking for a single value.
        if (!rgVar || (celt != 1 && !pCeltFetched)) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        ULONG fetched = 0;
        for (; fetched < celt && m_position < m_values.size(); ++fetched, ++m_position) {
            VariantInit(&rgVar[fetched]);
            HRESULT hr = VariantCopy(&rgVar[fetched], &m_values[m_position]);
            if (FAILED(hr)) {
                for (ULONG k = 0; k < fetched; ++k) VariantClear(&rgVar[k]);
                return hr;
            }
        }
        if (pCeltFetched) *pCeltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    // The cursor stops at the end. Example: with 2 values left, Skip(5) moves to the end and
    // returns S_FALSE.
    STDMETHODIMP Skip(ULONG celt) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t left = m_values.size() - m_position;
        m_position += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_position = 0;
        return S_OK;
    }
    // The clone starts at the same position and moves independently of this enumerator from then
    // on.
    STDMETHODIMP Clone(IEnumVARIANT** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* copy = new (std::nothrow) ValueEnumerator(m_values, m_position);
        if (!copy) return E_OUTOFMEMORY;
        copy->AddRef();
        *ppEnum = copy;
        return S_OK;
    }

private:
    // The destructor is private, so the object is deleted only when Release drops the last
    // reference.
    ~ValueEnumerator() = default;
    std::atomic<ULONG> m_refs{0};
    // The mutex guards m_position, which Next, Skip, Reset and Clone all read or move.
    std::mutex m_mutex;
    const std::vector<CComVariant> m_values;
    size_t m_position;
};

// Serves the service names read when it was made. Each enumeration gets a fresh enumerator
// starting at the first name.
class ServerServicesView final : public ViewObject<IServerServices> {
public:
    explicit ServerServicesView(std::vector<CComVariant> names) : m_names(std::move(names)) {}
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        *pCount = LONG(m_names.size());
        return S_OK;
    }
    STDMETHODIMP get__NewEnum(IUnknown** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        auto* enumerator = new (std::nothrow) ValueEnumerator(m_names, 0);
        if (!enumerator) return E_OUTOFMEMORY;
        enumerator->AddRef();
        *ppEnum = enumerator;
        return S_OK;
    }

private:
    const std::vector<CComVariant> m_names;  // as read when the list was made
};

class GeneralAdminView final : public ViewObject<IServerGeneralAdmin> {
public:
    explicit GeneralAdminView(CComPtr<IPropBag> metrics) : m_metrics(std::move(metrics)) {}
    // Failure injection is keyed by the metric name. When the server has no metrics bag, every
    // name answers PROPBAG_E_NOT_FOUND. Detach moves the value into the caller's VARIANT without
    // another copy.
    STDMETHODIMP GetMetric(BSTR Name, VARIANT* pValue) override {
        if (!pValue) return E_POINTER;
        VariantInit(pValue);
        const std::u16string name = TextOf(Name);
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetMetric, name, hr)) return hr;
        if (!m_metrics) return PROPBAG_E_NOT_FOUND;
        CComVariant value;
        if (FAILED(hr = ReadBagValue(m_metrics, name.c_str(), VT_EMPTY, value))) return hr;
        return value.Detach(pValue);
    }

private:
    CComPtr<IPropBag> m_metrics;  // null: the server reports none
};

}  // namespace

// Injection, keyed by the server name, is checked before anything is read. A server without a
// services list gives an empty view. A failure reading any item fails the whole call.
HRESULT MakeServerServices(IPropBag* serverBag, const std::u16string& serverName, IServerServices** ppServices) {
    if (!ppServices) return E_POINTER;
    *ppServices = nullptr;
    if (!serverBag) return E_POINTER;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetServerServices, serverName, hr)) return hr;
    std::vector<CComVariant> names;
    CComPtr<IPropBag> list;
    hr = GetNestedBag(serverBag, kPropServices, false, list);
    if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
    LONG count = 0;
    // When the list is missing, the count stays 0 and the loop reads nothing.
    if (list && FAILED(hr = numbered::Count(list, count))) return hr;
    // Items are numbered from 1 through the stored count.
    for (LONG k = 1; k <= count; ++k) {
        CComVariant name;
        if (FAILED(hr = numbered::GetValue(list, k, VT_BSTR, name))) return hr;
        names.push_back(name);
    }
    return ViewObject<IServerServices>::Make<ServerServicesView>(ppServices, std::move(names));
}

// A missing metrics bag is not an error: the view is made with a null bag and then answers each
// metric as not found.
HRESULT MakeServerGeneralAdmin(IPropBag* serverBag, IServerGeneralAdmin** ppService) {
    if (!ppService) return E_POINTER;
    *ppService = nullptr;
    if (!serverBag) return E_POINTER;
    CComPtr<IPropBag> metrics;
    HRESULT hr = GetNestedBag(serverBag, kPropMetrics, false, metrics);
    if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
    return ViewObject<IServerGeneralAdmin>::Make<GeneralAdminView>(ppService, std::move(metrics));
}

}  // namespace repository
