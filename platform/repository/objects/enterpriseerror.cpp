// The thread's last repository failure and the ExtendedErrorHelper class that hands it out.
#include "repository/objects/enterpriseerror.h"

#include <atomic>
#include <mutex>

#include "atl/atlbase.h"
#include "com/cocreate.h"
#include "com/hresultname.h"
#include "com/safearray.h"
#include "morlib/swcharstring.h"
#include "repository/comobject.h"
#include "repository/repositoryfaults.h"

namespace repository {

namespace {

// Each thread keeps its own last failure; this flag, not the contents of t_failure, tells whether
// one was recorded, so a failure with empty fields still counts.
thread_local bool t_hasFailure = false;
thread_local RepositoryFailure t_failure;

// Shared by all threads: g_creationFailuresLeft above zero counts down, below zero fails every
// creation, and zero lets creation proceed.
std::mutex g_creationMutex;
HRESULT g_creationFailure = S_OK;
int g_creationFailuresLeft = 0;

// A VT_ARRAY|VT_VARIANT of VT_I4 values, lower bound 0.
HRESULT MakeI4Array(const std::vector<LONG>& values, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    // An empty vector gives an array with no elements, which is still returned as S_OK.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    // The new elements start as VT_EMPTY, so setting vt and lVal directly leaks nothing.
    auto* items = static_cast<VARIANT*>(data);
    for (size_t i = 0; i < values.size(); ++i) {
        items[i].vt = VT_I4;
        items[i].lVal = values[i];
    }
    // The array is unlocked before it is handed out, so the caller can destroy it.
    SafeArrayUnaccessData(array);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    return S_OK;
}

HRESULT CopyText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string TextOfCode(HRESULT hr) {
    std::string text = HResultDescription(hr);
    // Codes without a description fall back to their plain text form.
    if (text.empty()) text = HResultText(hr);
    return MorLib400::Utf8ToUtf16(text);
}

class SupplementalErrorInfo final : public ComObject<ISupplementalErrorInfo> {
public:
    explicit SupplementalErrorInfo(RepositoryFailure failure) : m_failure(std::move(failure)) {}
    STDMETHODIMP get_FailureCodes(VARIANT* pCodes) override {
        // One code per failed item, all the same: failedIds {7, 9} with hr E_FAIL gives two VT_I4
        // entries that both hold E_FAIL.
        return MakeI4Array(std::vector<LONG>(m_failure.failedIds.size(), LONG(m_failure.hr)), pCodes);
    }
    STDMETHODIMP get_FailedItems(VARIANT* pItems) override { return MakeI4Array(m_failure.failedIds, pItems); }
    STDMETHODIMP GetMessage(LONG FailureCode, BSTR* pMessage) override {
        return CopyText(TextOfCode(HRESULT(FailureCode)), pMessage);
    }

private:
    const RepositoryFailure m_failure;
};

class EnterpriseError final : public ComObject<IEnterpriseError> {
public:
    explicit EnterpriseError(RepositoryFailure failure) : m_failure(std::move(failure)) {}
    STDMETHODIMP get_Discriminant(LONG* pDiscriminant) override {
        if (!pDiscriminant) return E_POINTER;
        *pDiscriminant = m_failure.failedIds.empty() ? 1 : 2;
        return S_OK;
    }
    STDMETHODIMP get_Message(BSTR* pMessage) override {
        // A stored message wins; an empty one is replaced by the text of the failure's code.
        return CopyText(m_failure.message.empty() ? TextOfCode(m_failure.hr) : m_failure.message, pMessage);
    }
    STDMETHODIMP get_SupplErrInfo(IUnknown** ppInfo) override {
        if (!ppInfo) return E_POINTER;
        *ppInfo = nullptr;
        // Matches discriminant 1: with no failed items there is no supplemental info, and the out
        // pointer stays null.
        if (m_failure.failedIds.empty()) return E_FAIL;
        CComPtr<ISupplementalErrorInfo> info(new SupplementalErrorInfo(m_failure));
        return info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppInfo));
    }

private:
    const RepositoryFailure m_failure;
};

class ExtendedErrorHelper final : public ComObject<IExtendedErrorHelper> {
public:
    STDMETHODIMP get_EnterpriseError(IEnterpriseError** ppError) override {
        if (!ppError) return E_POINTER;
        *ppError = nullptr;
        HRESULT injected;
        // An injected answer is returned before the thread's failure is looked at.
        if (InjectedAnswer(RepositoryOp::ErrorHelperGetEnterpriseError, {}, injected)) return injected;
        RepositoryFailure failure;
        // Only the calling thread's failure is seen; without one the caller gets E_FAIL and a null
        // pointer.
        if (!GetLastRepositoryFailure(failure)) return E_FAIL;
        *ppError = new EnterpriseError(std::move(failure));
        (*ppError)->AddRef();
        return S_OK;
    }
};

HRESULT CreateExtendedErrorHelper(REFIID riid, void** ppv) {
    {
        std::lock_guard<std::mutex> lock(g_creationMutex);
        // The lock covers only the check and the countdown, not the construction of the helper.
        if (g_creationFailuresLeft != 0) {
            if (g_creationFailuresLeft > 0) --g_creationFailuresLeft;
            return g_creationFailure;
        }
    }
    CComPtr<IExtendedErrorHelper> helper(new ExtendedErrorHelper());
    return helper->QueryInterface(riid, ppv);
}

// The comma expression runs the registration while this file's globals are initialised.
[[maybe_unused]] const bool g_registered = (RegisterPlatformClass(CLSID_ExtendedErrorHelper, &CreateExtendedErrorHelper), true);

}  // namespace

void SetLastRepositoryFailure(RepositoryFailure failure) {
    t_failure = std::move(failure);
    t_hasFailure = true;
}

void ClearLastRepositoryFailure() {
    t_failure = RepositoryFailure();
    t_hasFailure = false;
}

bool GetLastRepositoryFailure(RepositoryFailure& failure) {
    if (!t_hasFailure) return false;
    failure = t_failure;
    return true;
}

// A negative times fails every creation until called again with times 0; times 2 fails the next
// two creations and lets the third succeed.
void FailExtendedErrorHelperCreation(HRESULT hr, int times) {
    std::lock_guard<std::mutex> lock(g_creationMutex);
    g_creationFailure = hr;
    g_creationFailuresLeft = times;
}

}  // namespace repository
