// The single sign-on administration object.
#include "repository/services/ssoadmin.h"

#include <mutex>

#include "repository/propbag/bagview.h"
#include "repository/repositoryerrors.h"

namespace repository {

namespace {

// The object and kind on which Commit checks the right.
constexpr OLECHAR kSettingsObject[] = u"#4";
constexpr OLECHAR kSettingsKind[] = u"KorvaneEnterprise.Folder";

// Puts change only the working value, and Commit copies it to the stored one. The mutex guards
// both values, so a get always sees a whole value.
class SSOAdminObject final : public ViewObject<ISSOAdmin> {
public:
    SSOAdminObject(CComPtr<ISEnterpriseSession> session, LONG stored)
        : m_session(std::move(session)), m_working(stored), m_stored(stored) {}

    STDMETHODIMP get_MaxCacheExpiredTime(LONG* pSeconds) override {
        if (!pSeconds) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(SSOAdminOp::GetMaxCacheExpiredTime, {}, hr)) return hr;
        std::lock_guard<std::mutex> lock(m_mutex);
        *pSeconds = m_working;
        return S_OK;
    }
    // Negative times are refused. Zero is accepted.
    STDMETHODIMP put_MaxCacheExpiredTime(LONG Seconds) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(SSOAdminOp::PutMaxCacheExpiredTime, {}, hr)) return hr;
        if (Seconds < 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_working = Seconds;
        return S_OK;
    }
    // The right is checked through the session's security manager, and only an answer of 1 grants
    // it. Example: after a put of 600, a commit without the right returns
    // REPOSITORY_E_ACCESS_DENIED, the stored value stays 300, and get still reports the working
    // 600.
    STDMETHODIMP Commit() override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(SSOAdminOp::Commit, {}, hr)) return hr;
        if (!m_session) return REPOSITORY_E_ACCESS_DENIED;
        CComPtr<ISSecurityManager> security;
        if (FAILED(hr = m_session->get_SecurityManager(&security))) return hr;
        if (!security) return E_FAIL;
        LONG answer = 0;
        if (FAILED(hr = security->CheckRight(kSSOAdminRight, CComBSTR(kSettingsObject), CComBSTR(kSettingsKind),
                                             &answer)))
            return hr;
        if (answer != 1) return REPOSITORY_E_ACCESS_DENIED;
        // The lock is taken only for the copy, so the rights check runs without holding it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stored = m_working;
        return S_OK;
    }

    LONG Stored() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stored;
    }

private:
    CComPtr<ISEnterpriseSession> m_session;
    std::mutex m_mutex;
    LONG m_working;
    LONG m_stored;
};

}  // namespace

HRESULT MakeSSOAdmin(ISEnterpriseSession* session, ISSOAdmin** ppAdmin, LONG storedSeconds) {
    if (!ppAdmin) return E_POINTER;
    *ppAdmin = nullptr;
    return ViewObject<ISSOAdmin>::Make<SSOAdminObject>(ppAdmin, CComPtr<ISEnterpriseSession>(session), storedSeconds);
}

// The admin must have been made by MakeSSOAdmin, since it is cast to that object. A null admin
// gives 0.
LONG StoredMaxCacheExpiredTime(ISSOAdmin* admin) {
    return admin ? static_cast<SSOAdminObject*>(admin)->Stored() : 0;
}

}  // namespace repository
