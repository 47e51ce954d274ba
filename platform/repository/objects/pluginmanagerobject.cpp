// The plug-in manager of a session: what the repository knows of each object kind (its root
// folder and custom rights), for every kind a plug-in serves and the built-in kinds.
#include <algorithm>
#include <vector>

#include "atl/atlbase.h"
#include "repository/comobject.h"
#include "repository/store/repositorycontext.h"
#include "repository/repositoryfaults.h"
#include "repository/objects/sessionobjects.h"

namespace repository {

namespace {

// The kinds the console knows without a plug-in.
const char16_t* const kBuiltInKinds[] = {
    u"KorvaneEnterprise.Report",     u"KorvaneEnterprise.Folder",   u"KorvaneEnterprise.Shortcut",
    u"KorvaneEnterprise.Server",     u"KorvaneEnterprise.ServerGroup", u"KorvaneEnterprise.FavoritesFolder",
    u"KorvaneEnterprise.User",       u"KorvaneEnterprise.UserGroup", u"KorvaneEnterprise.Event",
    u"KorvaneEnterprise.Calendar",   u"KorvaneEnterprise.Txt",      u"KorvaneEnterprise.Excel",
    u"KorvaneEnterprise.Word",       u"KorvaneEnterprise.Pdf",      u"KorvaneEnterprise.Rtf",
    u"KorvaneEnterprise.Connection", u"KorvaneEnterprise.Analysis", u"KorvaneEnterprise.ObjectPackage",
    u"KorvaneEnterprise.AdHoc",      u"KorvaneEnterprise.Pruvel",   u"KorvaneEnterprise.Smerrow",
    u"KorvaneEnterprise.Pagora",     u"KorvaneEnterprise.Program",  u"KorvaneEnterprise.Powerpoint",
    u"KorvaneEnterprise.Hyperlink",  u"secEnterprise",              u"secLDAP",
    u"secWindowsNT",                 u"secWinAD",                   u"KorvaneEnterprise.Quendle",
    u"KorvaneEnterprise.Kestrum.AnalysisProcess", u"KorvaneEnterprise.Category",
    u"KorvaneEnterprise.PersonalCategory"};

// A char array, so the comparisons against std::u16string compare contents.
constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
// The Calendar kind's own right: its name is string 49843, its ID ours.
constexpr LONG kCalendarRightResource = 49843;
constexpr LONG kCalendarRightId = 0x1001;

// Only these three kinds have a root folder; every other kind, built-in or plug-in, answers 0. The
// 45 matches the top folder that AddPath treats as the categories' one.
LONG RootFolderOf(const std::u16string& kind) {
    if (kind == kCalendarKind) return 22;
    if (kind == u"KorvaneEnterprise.Folder") return 23;
    if (kind == u"KorvaneEnterprise.Category") return 45;
    return 0;
}

// An enumerator over its own copies of the values.
class VariantEnum final : public ComObject<IEnumVARIANT> {
public:
    // position lets Clone start the copy where the original stands.
    explicit VariantEnum(std::vector<CComVariant> values, size_t position = 0)
        : m_values(std::move(values)), m_position(position) {}
    STDMETHODIMP Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
        // As IEnumVARIANT requires, pCeltFetched may be null only when a single value is asked
        // for.
        if (!rgVar || (!pCeltFetched && celt != 1)) return E_POINTER;
        ULONG fetched = 0;
        for (; fetched < celt && m_position < m_values.size(); ++fetched, ++m_position) {
            VariantInit(&rgVar[fetched]);
            VariantCopy(&rgVar[fetched], &m_values[m_position]);
        }
        if (pCeltFetched) *pCeltFetched = fetched;
        // S_FALSE when the values ran out first. For example, asking for 3 with 2 left fetches 2
        // and answers S_FALSE.
        return fetched == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        // m_position never passes m_values.size(), so left cannot wrap around.
        const size_t left = m_values.size() - m_position;
        m_position += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The clone gets its own copy of the values and the current position, so the two enumerators
    // advance separately.
    STDMETHODIMP Clone(IEnumVARIANT** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = new VariantEnum(m_values, m_position);
        (*ppEnum)->AddRef();
        return S_OK;
    }

private:
    const std::vector<CComVariant> m_values;
    size_t m_position;
};

class CustomRight final : public ComObject<ISCustomRight> {
public:
    CustomRight(LONG resourceId, LONG rightId) : m_resourceId(resourceId), m_rightId(rightId) {}
    STDMETHODIMP get_ResourceID(LONG* pResourceId) override {
        return Answer(RepositoryOp::CustomRightGetResourceID, m_resourceId, pResourceId);
    }
    STDMETHODIMP get_RightID(LONG* pRightId) override {
        return Answer(RepositoryOp::CustomRightGetRightID, m_rightId, pRightId);
    }

private:
    // Checks the out pointer first, then gives the injected answer for op, if there is one, before
    // writing the value.
    static HRESULT Answer(RepositoryOp op, LONG value, LONG* out) {
        if (!out) return E_POINTER;
        HRESULT injected;
        if (InjectedAnswer(op, {}, injected)) return injected;
        *out = value;
        return S_OK;
    }
    const LONG m_resourceId, m_rightId;
};

class PluginInfo final : public ComObject<ISPluginInfo> {
public:
    explicit PluginInfo(std::u16string progId) : m_progId(std::move(progId)) {}
    // Unlike the other getters, this one has no injected answer.
    STDMETHODIMP get_ProgID(BSTR* pProgId) override {
        if (!pProgId) return E_POINTER;
        *pProgId = SysAllocStringLen(m_progId.data(), UINT(m_progId.size()));
        return *pProgId ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP get_RootFolderID(LONG* pFolderId) override {
        if (!pFolderId) return E_POINTER;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::PluginInfoGetRootFolderID, m_progId, injected)) return injected;
        *pFolderId = RootFolderOf(m_progId);
        return S_OK;
    }
    STDMETHODIMP get_CustomRights(IEnumVARIANT** ppRights) override {
        if (!ppRights) return E_POINTER;
        *ppRights = nullptr;
        HRESULT injected;
        if (InjectedAnswer(RepositoryOp::PluginInfoGetCustomRights, m_progId, injected)) return injected;
        std::vector<CComVariant> rights;
        // Only the Calendar kind has a custom right. Every other kind gets an empty enumerator,
        // not an error.
        if (m_progId == kCalendarKind) {
            CComPtr<ISCustomRight> right(new CustomRight(kCalendarRightResource, kCalendarRightId));
            CComPtr<IUnknown> unknown;
            // The right is stored as its IUnknown, which get_CustomRights documents as VT_UNKNOWN
            // answering ISCustomRight.
            right->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
            CComVariant value;
            value.vt = VT_UNKNOWN;
            // Detach moves the reference into the variant, whose destruction releases it;
            // push_back keeps its own copy.
            value.punkVal = unknown.Detach();
            rights.push_back(value);
        }
        CComPtr<IEnumVARIANT> holder(new VariantEnum(std::move(rights)));
        *ppRights = holder.Detach();
        return S_OK;
    }

private:
    const std::u16string m_progId;
};

class PluginManager final : public ComObject<ISPluginManager> {
public:
    explicit PluginManager(std::shared_ptr<const SessionContext> context) : m_context(std::move(context)) {}
    STDMETHODIMP GetPluginInfo(VARIANT ProgId, ISPluginInfo** ppInfo) override {
        if (!ppInfo) return E_POINTER;
        *ppInfo = nullptr;
        // A non-BSTR or null BSTR gives an empty progId, which is what the injection lookup is
        // keyed on.
        const std::u16string progId = ProgId.vt == VT_BSTR && ProgId.bstrVal
                                          ? std::u16string(ProgId.bstrVal, SysStringLen(ProgId.bstrVal))
                                          : std::u16string();
        HRESULT injected;
        // Checked before the type check, so an injected answer applies even to a malformed
        // argument.
        if (InjectedAnswer(RepositoryOp::PluginManagerGetPluginInfo, progId, injected)) return injected;
        if (ProgId.vt != VT_BSTR) return E_INVALIDARG;
        IPluginObjectFactory* factory = m_context->state->factory;
        // Without a factory, only the built-in kinds are known.
        bool known = factory && factory->HasPlugin(progId);
        // Built-in kinds are known whether or not a plug-in serves them.
        for (const char16_t* kind : kBuiltInKinds) known = known || progId == kind;
        if (!known) return RecordFailure(PROPBAG_E_NOT_FOUND, u"The repository knows no object kind " + progId);
        // Each call makes a new PluginInfo holding its own copy of the ProgID.
        CComPtr<ISPluginInfo> info(new PluginInfo(progId));
        return info.CopyTo(ppInfo);
    }

private:
    const std::shared_ptr<const SessionContext> m_context;
};

}  // namespace

CComPtr<ISPluginManager> MakePluginManager(std::shared_ptr<const SessionContext> context) {
    return CComPtr<ISPluginManager>(new PluginManager(std::move(context)));
}

}  // namespace repository
