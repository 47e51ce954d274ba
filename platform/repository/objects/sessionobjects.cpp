// The enterprise session of a logged-on user, its user information and security manager, an
// object's security information, and what the session objects share.
#include "repository/objects/sessionobjects.h"

#include <cstdlib>
#include <mutex>

#include "com/errorinfo.h"
#include "com/hresultname.h"
#include "morlib/swcharstring.h"
#include "repository/comobject.h"
#include "repository/objects/enterpriseerror.h"
#include "repository/store/repositorycontext.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/services/scheduleservice.h"
#include "repository/store/sqlitestore.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

namespace repository {

namespace {

// Converts a number to UTF-16 text by widening each character one by one. This is exact because
// std::to_string only produces ASCII digits and a minus sign, so -12 becomes u"-12".
std::u16string Decimal(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Takes the BSTR's length from SysStringLen rather than stopping at the first NUL, so an embedded
// NUL is kept. A null BSTR gives empty text.
std::u16string TextOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// The BSTR is allocated with the text's exact length. A failed allocation is reported as
// E_OUTOFMEMORY.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Whether the user holds the right on a stored object; an unknown object holds none.
HRESULT CheckStoredRight(const SessionContext& context, LONG id, LONG right, bool& granted) {
    granted = false;
    SqliteRepository& store = *context.state->store;
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    sqlite3* db = nullptr;
    HRESULT hr = store.Database(db);
    if (SUCCEEDED(hr)) hr = HasRight(db, context.user, id, right, granted);
    return FAILED(hr) ? RecordFailure(hr, CurrentErrorText()) : S_OK;
}

// Both forms of an object's security information: the second asks the same rights.
class SecurityInfo final : public ComObject<ISSecurityInfo, ISSecurityInfo2> {
public:
    explicit SecurityInfo(CComPtr<RepositoryInfoObject> object) : m_object(std::move(object)) {}
    // The injection key is the object's ID in decimal. An object bound to no session is granted
    // every right.
    STDMETHODIMP CheckRight(LONG RightId, VARIANT_BOOL* pGranted) override {
        if (!pGranted) return E_POINTER;
        *pGranted = VARIANT_FALSE;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SecurityInfoCheckRight, Decimal(m_object->Id()), injected)) return injected;
        std::shared_ptr<const SessionContext> context = m_object->Context();
        if (!context) {  // read outside a session: the repository's own object
            *pGranted = VARIANT_TRUE;
            return S_OK;
        }
        bool granted = false;
        HRESULT hr;
        // A new object is not stored yet, so the right is asked of its parent through
        // HasRightOnNew. A stored object is checked under its own ID.
        if (m_object->IsNew()) {
            SqliteRepository& store = *context->state->store;
            std::lock_guard<ConnectionLock> lock(store.Mutex());
            sqlite3* db = nullptr;
            hr = store.Database(db);
            if (SUCCEEDED(hr)) hr = HasRightOnNew(db, context->user, m_object->ParentIdValue(), RightId, granted);
            if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
        } else if (FAILED(hr = CheckStoredRight(*context, m_object->Id(), RightId, granted))) {
            return hr;
        }
        *pGranted = granted ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    const CComPtr<RepositoryInfoObject> m_object;
};

class UserInfo final : public ComObject<ISUserInfo> {
public:
    explicit UserInfo(std::shared_ptr<const SessionContext> context) : m_context(std::move(context)) {}
    STDMETHODIMP get_UserId(LONG* pUserId) override {
        if (!pUserId) return E_POINTER;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::UserGetUserId, {}, injected)) return injected;
        *pUserId = m_context->user.userId;
        return S_OK;
    }
    // Reads the named text from the nested settings bag of the user's object. Each step that fails
    // or finds nothing leaves the value empty instead of failing the call.
    STDMETHODIMP GetSetting(BSTR Name, BSTR* pValue) override {
        if (!pValue) return E_POINTER;
        *pValue = nullptr;
        const std::u16string name = TextOf(Name);
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::UserGetSetting, name, injected)) return injected;
        std::u16string value;
        CComPtr<RepositoryInfoObject> user;
        if (SUCCEEDED(m_context->state->store->OpenObject(m_context->user.userId, user))) {
            CComVariant key(WP_QO_USER_SETTINGS_W);
            CComPtr<IPropBagProperty> settings;
            CComPtr<IPropBag> bag;
            CComVariant text;
            if (SUCCEEDED(user->Bag()->get_Item(key, &settings)) && settings &&
                SUCCEEDED(settings->get_NestedBag(&bag)) && bag && store::TopValue(bag, name.c_str(), VT_BSTR, text) &&
                text.bstrVal)
                value = TextOf(text.bstrVal);
        }
        // Clears any error info that a failed OpenObject or lookup left on the thread, so the
        // successful return does not carry a stale error.
        SetErrorInfo(0, nullptr);  // an unset setting is no failure
        return CopyText(value, pValue);
    }

private:
    const std::shared_ptr<const SessionContext> m_context;
};

class SecurityManager final : public ComObject<ISSecurityManager> {
public:
    explicit SecurityManager(std::shared_ptr<const SessionContext> context) : m_context(std::move(context)) {}
    // The reference must be "#" followed by 1 to 10 digits. For example, "#12" checks object 12.
    // "#2147483648" has the allowed length but exceeds 0x7FFFFFFF, so it is refused, and "#" alone
    // or "12" is malformed.
    STDMETHODIMP CheckRight(LONG RightId, BSTR ObjectReference, BSTR, LONG* pAnswer) override {
        if (!pAnswer) return E_POINTER;
        *pAnswer = 0;
        const std::u16string reference = TextOf(ObjectReference);
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SecurityManagerCheckRight, reference, injected)) return injected;
        long long id = 0;
        bool wellFormed = reference.size() >= 2 && reference.size() <= 11 && reference[0] == u'#';
        for (size_t i = 1; wellFormed && i < reference.size(); ++i) {
            wellFormed = reference[i] >= u'0' && reference[i] <= u'9';
            id = id * 10 + (reference[i] - u'0');
        }
        if (!wellFormed || id > 0x7FFFFFFF)
            return RecordFailure(E_INVALIDARG, u"\"" + reference + u"\" names no object (\"#\" and its ID)");
        bool granted = false;
        HRESULT hr = CheckStoredRight(*m_context, LONG(id), RightId, granted);
        if (FAILED(hr)) return hr;
        *pAnswer = granted ? 1 : 0;
        return S_OK;
    }

private:
    const std::shared_ptr<const SessionContext> m_context;
};

std::mutex g_providersMutex;
// The list is allocated once and never destroyed, so it stays usable even during static
// destruction at exit.
std::vector<ServiceProvider>& ProviderList() {
    static std::vector<ServiceProvider>* providers = new std::vector<ServiceProvider>();
    return *providers;
}
// Returns a copy made under the lock, so providers are then called without the mutex held. A
// provider that registers another provider therefore does not block on it.
std::vector<ServiceProvider> Providers() {
    std::lock_guard<std::mutex> lock(g_providersMutex);
    return ProviderList();
}

class EnterpriseSession final : public ComObject<ISEnterpriseSession> {
public:
    explicit EnterpriseSession(std::shared_ptr<const SessionContext> context) : m_context(std::move(context)) {}
    STDMETHODIMP get_UserInfo(ISUserInfo** ppUserInfo) override {
        return HandOut(RepositoryOp::SessionGetUserInfo, new UserInfo(m_context), ppUserInfo);
    }
    // Starts from the fixed default 0x0409 and replaces it with the locale stored on the user's
    // object when that object opens. A failure to open is not reported, and its error info is
    // cleared.
    STDMETHODIMP get_Locale(LCID* pLocale) override {
        if (!pLocale) return E_POINTER;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SessionGetLocale, {}, injected)) return injected;
        *pLocale = 0x0409;
        CComPtr<RepositoryInfoObject> user;
        if (SUCCEEDED(m_context->state->store->OpenObject(m_context->user.userId, user)))
            *pLocale = LCID(store::TopNumber(user->Bag(), WP_QO_LOCALE_W, 0x0409));
        SetErrorInfo(0, nullptr);
        return S_OK;
    }
    // With an empty server name, the InfoStore service is answered here before any provider is
    // asked. Providers are tried in the order they were added. S_FALSE means a provider does not
    // offer the service, and any other result, success or failure, ends the search.
    STDMETHODIMP get_Service(BSTR Server, BSTR Service, IUnknown** ppService) override {
        if (!ppService) return E_POINTER;
        *ppService = nullptr;
        const std::u16string server = TextOf(Server), service = TextOf(Service);
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SessionGetService, service, injected)) return injected;
        if (server.empty() && service == NativeChar_Services::Uvoi_IInfoStore)
            return MakeInfoStore(m_context)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppService));
        for (ServiceProvider provider : Providers()) {
            HRESULT hr = provider(*m_context, server, service, ppService);
            if (hr != S_FALSE) return hr;
        }
        return RecordFailure(E_INVALIDARG, u"The session offers no service \"" + service + u"\" on \"" + server + u"\"");
    }
    STDMETHODIMP GetServerServices(BSTR Server, LONG Flags, IServerServices** ppServices) override {
        return repository::GetServerServices(*m_context, Server ? std::u16string(Server, SysStringLen(Server)) : u"",
                                             Flags, ppServices);
    }
    STDMETHODIMP get_SecurityManager(ISSecurityManager** ppManager) override {
        return HandOut(RepositoryOp::SessionGetSecurityManager, new SecurityManager(m_context), ppManager);
    }
    STDMETHODIMP get_TimeZone(BSTR* pZone) override {
        if (!pZone) return E_POINTER;
        *pZone = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SessionGetTimeZone, {}, injected)) return injected;
        // An unset or empty TZ variable gives "UTC".
        const char* zone = std::getenv("TZ");
        return CopyText(MorLib400::Utf8ToUtf16(zone && *zone ? zone : "UTC"), pZone);
    }
    STDMETHODIMP get_SystemProperties(IPropBag** ppProperties) override {
        if (!ppProperties) return E_POINTER;
        *ppProperties = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::SessionGetSystemProperties, {}, injected)) return injected;
        CComPtr<RepositoryInfoObject> root;
        // The system properties are the bag of stored object 4. Failing to open it is recorded as
        // a failure, with the store's error text.
        HRESULT hr = m_context->state->store->OpenObject(4, root);
        if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
        return root->get_Properties(ppProperties);
    }

private:
    // Takes ownership of the made object before any early return, so it is released when the out
    // pointer is null or an injected answer is returned. On success the caller receives its own
    // reference.
    template <class Itf, class Made>
    static HRESULT HandOut(RepositoryOp op, Made* made, Itf** out) {
        CComPtr<Itf> object(static_cast<Itf*>(made));
        if (!out) return E_POINTER;
        *out = nullptr;
        HRESULT injected;
        if (InjectedAnswer(op, {}, injected)) return injected;
        return object.CopyTo(out);
    }

    const std::shared_ptr<const SessionContext> m_context;
};

// This one mutex guards both the commit right checks and the commit content checks.
std::mutex g_checksMutex;
std::vector<CommitRightCheck>& Checks() {
    static std::vector<CommitRightCheck>* checks = new std::vector<CommitRightCheck>();
    return *checks;
}

}  // namespace

// Only the reference that CopyTo hands to the caller remains; the local CComPtr drops its own
// reference on return.
HRESULT MakeSecurityInfo(RepositoryInfoObject* object, ISSecurityInfo** info) {
    if (!info) return E_POINTER;
    CComPtr<ISSecurityInfo> made(new SecurityInfo(object));
    return made.CopyTo(info);
}

HRESULT MakeSecurityInfo2(RepositoryInfoObject* object, ISSecurityInfo2** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The object is made through its first interface and then queried for ISSecurityInfo2. If the
    // query fails, the caller's pointer stays null and the object is freed along with the local
    // reference.
    CComPtr<ISSecurityInfo> made(new SecurityInfo(object));
    return made->QueryInterface(IID_ISSecurityInfo2, reinterpret_cast<void**>(info));
}

CComPtr<ISEnterpriseSession> MakeSession(std::shared_ptr<const SessionContext> context) {
    return CComPtr<ISEnterpriseSession>(new EnterpriseSession(std::move(context)));
}

// The message reads "Object <id>: <reason>". Only REPOSITORY_E_INVALID_SCHEDULE also gets a thread
// description ending in "Nothing was saved.". The failure record lists the object's ID as the
// failed one.
HRESULT RecordScheduleRefusal(HRESULT hr, LONG objectId, const std::u16string& reason) {
    const std::u16string message = u"Object " + Decimal(objectId) + u": " + reason;
    if (hr == REPOSITORY_E_INVALID_SCHEDULE)
        SetThreadHResultDescription(hr, MorLib400::Utf16ToUtf8(message) + ". Nothing was saved.");
    return RecordFailure(hr, message, {objectId});
}

// Sets the thread's COM error info, with source "Repository" and the message as its description,
// and also stores the failure as the last repository failure. The code is returned unchanged, so
// callers can write "return RecordFailure(...)". If error info cannot be created, only the failure
// record is kept.
HRESULT RecordFailure(HRESULT hr, const std::u16string& message, std::vector<LONG> failedIds) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string source = u"Repository", text = message;
        create->SetSource(source.data());
        create->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    SetLastRepositoryFailure(RepositoryFailure{hr, message, std::move(failedIds)});
    return hr;
}

// GetErrorInfo takes the error info away from the thread, so it is put back with SetErrorInfo
// after its description is read. Reading the text therefore does not consume it. With no error
// info on the thread the result is empty.
std::u16string CurrentErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    SetErrorInfo(0, info);  // it stays the thread's
    info->Release();
    std::u16string out = TextOf(text);
    SysFreeString(text);
    return out;
}

// The member is cleared first, so on failure it is left null. Without a factory, or for a kind
// with no plug-in, the inner object itself is the member. Otherwise the member is the plug-in
// object's ISInfoObject. A plug-in that succeeds but gives no object or interface is recorded as
// E_NOINTERFACE.
HRESULT MemberFor(const SessionContext& context, RepositoryInfoObject* inner, bool isNew, CComPtr<ISInfoObject>& member) {
    member.Release();
    IPluginObjectFactory* factory = context.state->factory;
    const std::u16string kind = inner->ProgIdValue();
    if (!factory || !factory->HasPlugin(kind)) {
        member = inner;
        return S_OK;
    }
    CComPtr<ISDesktopPlugin> plugin;
    HRESULT hr = factory->CreatePluginObject(kind, inner, isNew, plugin);
    if (SUCCEEDED(hr) && plugin) hr = plugin->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&member));
    if (FAILED(hr) || !member)
        return RecordFailure(FAILED(hr) ? hr : E_NOINTERFACE,
                             u"The plug-in of " + kind + u" could not make the object " + Decimal(inner->Id()));
    return S_OK;
}

void AddServiceProvider(ServiceProvider provider) {
    std::lock_guard<std::mutex> lock(g_providersMutex);
    ProviderList().push_back(provider);
}

void AddCommitRightCheck(CommitRightCheck check) {
    std::lock_guard<std::mutex> lock(g_checksMutex);
    Checks().push_back(check);
}

// Returns a copy made under the lock, so callers can run the checks while others are still being
// added.
std::vector<CommitRightCheck> CommitRightChecks() {
    std::lock_guard<std::mutex> lock(g_checksMutex);
    return Checks();
}

namespace {
// Allocated once and never destroyed, like the other registries in this file. It shares
// g_checksMutex with the right checks.
std::vector<CommitContentCheck>& ContentChecks() {
    static std::vector<CommitContentCheck>* checks = new std::vector<CommitContentCheck>();
    return *checks;
}
}  // namespace

void AddCommitContentCheck(CommitContentCheck check) {
    std::lock_guard<std::mutex> lock(g_checksMutex);
    ContentChecks().push_back(check);
}

std::vector<CommitContentCheck> CommitContentChecks() {
    std::lock_guard<std::mutex> lock(g_checksMutex);
    return ContentChecks();
}

}  // namespace repository
