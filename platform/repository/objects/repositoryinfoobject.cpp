// The repository's InfoObject: the object a plug-in object wraps. Its fields are properties of
// its bag; what it answers beyond them (rights, files, scheduling, destinations) comes from the
// repository's services. It has no pages of its own: a plug-in draws its object's pages.
#include <algorithm>
#include <mutex>
#include <vector>

#include "repository/comobject.h"
#include "repository/objects/infoobjects.h"
#include "repository/objects/sessionobjects.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryfaults.h"
#include "repository/services/kindpictures.h"
#include "repository/services/objectfiles.h"
#include "repository/services/objectkinds.h"
#include "repository/services/scheduleservice.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/store/repositorycontext.h"
#include "repository/store/sqlitestore.h"
#include "uvohelper/propnames.h"

namespace repository {

namespace {

std::atomic<long> g_liveObjects{0};

// A text argument as a value, whole: a NUL inside it is kept.
CComVariant WholeText(BSTR text) {
    CComVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text ? text : u"", text ? SysStringLen(text) : 0);
    return value;
}

// Identifies the implementation behind an InfoObject pointer; answered only by this class.
constexpr IID kIID_RepositoryInfoObject = {
    0x7C4E2B91, 0x5A3D, 0x4F62, {0x9B, 0x18, 0x3E, 0x6D, 0x0A, 0x51, 0xC7, 0x24}};

// The actions of an object: rows the plug-in adds to what the repository offers.
class ActionCollection final : public IActionCollection {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IActionCollection) return E_NOINTERFACE;
        *ppv = static_cast<IActionCollection*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP Add(LONG ActionId, BSTR Name, LONG Flags, LONG) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back({ActionId, Name ? std::u16string(Name, SysStringLen(Name)) : std::u16string(), Flags});
        return S_OK;
    }
    // The stand-in offers no actions of its own, so there is nothing to prepare.
    STDMETHODIMP ActionsHook() override { return S_OK; }

    bool Offers(LONG id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_rows.begin(), m_rows.end(), [&](const ActionRow& row) { return row.id == id; });
    }

private:
    struct ActionRow {
        LONG id;
        std::u16string name;
        LONG flags;
    };
    std::atomic<ULONG> m_refs{0};
    std::mutex m_mutex;
    std::vector<ActionRow> m_rows;
};

// The principals a list of IDs names, read once when the list is handed out.
class PrincipalIDList final : public ComObject<ISPrincipalIDList> {
public:
    explicit PrincipalIDList(std::vector<LONG> ids) : m_ids(std::move(ids)) {}
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        *pCount = LONG(m_ids.size());
        return S_OK;
    }
    STDMETHODIMP get_Item(LONG Index, LONG* pID) override {
        if (!pID) return E_POINTER;
        if (Index < 1 || size_t(Index) > m_ids.size()) return PROPBAG_E_NOT_FOUND;
        *pID = m_ids[size_t(Index) - 1];
        return S_OK;
    }

private:
    const std::vector<LONG> m_ids;
};

// The properties of an object that no other part of the repository reads.
constexpr OLECHAR kPropKeyword[] = u"QO_KEYWORD";
constexpr OLECHAR kPropMarkedAsRead[] = u"QO_MARKED_AS_READ";
constexpr OLECHAR kPropObjectType[] = u"QO_OBTYPE";
// Where "send to" sends the object: a destination as the schedule's (name, options).
constexpr OLECHAR kPropSendTo[] = u"QO_SENDTO_DESTINATION";
// The inbox destination's kind, and the send list of its options.
constexpr OLECHAR kInboxKind[] = u"KorvaneEnterprise.Managed";

HRESULT NewText(const std::u16string& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

RepositoryInfoObject::RepositoryInfoObject(SqliteRepository* owner, LONG id, bool isNew, CComPtr<MemoryPropBag> bag)
    : m_owner(owner), m_id(id), m_isNew(isNew), m_bag(std::move(bag)) {
    ++g_liveObjects;
}

RepositoryInfoObject::~RepositoryInfoObject() { --g_liveObjects; }

long RepositoryInfoObject::LiveCount() { return g_liveObjects.load(); }

CComPtr<RepositoryInfoObject> RepositoryInfoObject::Listed(SqliteRepository* owner, LONG id, Listing listing) {
    CComPtr<RepositoryInfoObject> object(new RepositoryInfoObject(owner, id, false, nullptr));
    object->m_version = listing.version;
    object->m_listing = std::make_unique<const Listing>(std::move(listing));
    object->m_read.store(false, std::memory_order_release);
    return object;
}

const RepositoryInfoObject::Listing* RepositoryInfoObject::Unread() const {
    return m_read.load(std::memory_order_acquire) ? nullptr : m_listing.get();
}

HRESULT RepositoryInfoObject::EnsureRead() const {
    if (m_read.load(std::memory_order_acquire)) return m_readFailure;
    // Read without the object's lock held: the store takes its own, and a commit that holds the
    // store's may ask this object for its bag.
    CComPtr<RepositoryInfoObject> whole;
    const HRESULT hr = m_owner ? m_owner->OpenObject(Id(), whole) : E_UNEXPECTED;
    std::lock_guard<std::mutex> lock(m_readMutex);
    if (m_read.load(std::memory_order_relaxed)) return m_readFailure;  // read meanwhile
    if (SUCCEEDED(hr)) {
        m_bag = whole->m_bag;
        m_version = whole->m_version;
        m_readDigest = whole->m_readDigest;
        m_storedEmptyParts = whole->m_storedEmptyParts;
    } else {
        // What the listing says, so that the object still answers something; every method that
        // needs more reports the failure, and no commit writes this bag over the stored one.
        CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
        store::PutTop(bag, kPropObjectId, CComVariant(Id()));
        store::PutTop(bag, kPropProgId, CComVariant(m_listing->progId.c_str()));
        store::PutTop(bag, kPropTitle, CComVariant(m_listing->title.c_str()));
        store::PutTop(bag, kPropDescription, CComVariant(m_listing->description.c_str()));
        store::PutTop(bag, kPropParentId, CComVariant(m_listing->parentId));
        store::PutTop(bag, kPropLocale, CComVariant(LONG(m_listing->locale)));
        m_bag = bag;
        m_readFailure = hr;
    }
    m_read.store(true, std::memory_order_release);
    return m_readFailure;
}

IPropBag* RepositoryInfoObject::Bag() const {
    EnsureRead();
    return m_bag;
}

HRESULT RepositoryInfoObject::IsChanged(bool& changed) const {
    changed = true;
    if (m_isNew) return S_OK;
    changed = false;
    if (Unread()) return S_OK;  // nothing can have changed what was never read
    if (FAILED(m_readFailure)) return m_readFailure;
    std::vector<store::Row> rows;
    std::vector<IUnknown*> path{store::Identity(m_bag).p};
    HRESULT hr = store::Flatten(m_bag, 0, true, rows, path);
    if (FAILED(hr)) return hr;
    changed = store::Digest(rows) != m_readDigest;
    return S_OK;
}

LONG RepositoryInfoObject::ParentIdValue() const {
    if (const Listing* listing = Unread()) return listing->parentId;
    return store::TopNumber(Bag(), kPropParentId, 0);
}
std::u16string RepositoryInfoObject::ProgIdValue() const {
    if (const Listing* listing = Unread()) return listing->progId;
    return store::TopText(Bag(), kPropProgId);
}

void RepositoryInfoObject::Bind(std::shared_ptr<const SessionContext> context, std::shared_ptr<CollectionLink> collection) {
    std::lock_guard<std::mutex> lock(m_bindMutex);
    if (context) m_context = std::move(context);
    m_collection = std::move(collection);
}

std::shared_ptr<const SessionContext> RepositoryInfoObject::Context() const {
    std::lock_guard<std::mutex> lock(m_bindMutex);
    return m_context;
}

// The key of the object operations' failure injection: the object's ID in decimal.
static std::u16string IdKey(LONG id) {
    const std::string text = std::to_string(id);
    return std::u16string(text.begin(), text.end());
}

RepositoryInfoObject* RepositoryInfoObject::From(IUnknown* object) {
    if (!object) return nullptr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(kIID_RepositoryInfoObject, &found)) || !found) return nullptr;
    auto* impl = static_cast<RepositoryInfoObject*>(found);
    impl->Release();  // the caller holds the object it asked about
    return impl;
}

STDMETHODIMP RepositoryInfoObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == kIID_RepositoryInfoObject)
        *ppv = this;
    else if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISInfoObject)
        *ppv = static_cast<ISInfoObject*>(this);
    else if (IUnknown* kind = KindInterfaces())
        return kind->QueryInterface(riid, ppv);  // what the kind answers counts on this object
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The interfaces of the object's kind (events, categories, destination plug-ins, ...), made on
// first request and aggregated: null for a kind without any.
IUnknown* RepositoryInfoObject::KindInterfaces() {
    std::lock_guard<std::mutex> lock(m_bindMutex);
    if (!m_kindAsked) {
        m_kindAsked = true;
        const std::u16string progId = ProgIdValue();
        if (KindHasInterfaces(progId))
            CreateKindExtension(static_cast<ISInfoObject*>(this), Bag(), progId, &m_kindInterfaces);
    }
    return m_kindInterfaces;
}

STDMETHODIMP_(ULONG) RepositoryInfoObject::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) RepositoryInfoObject::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// ---- fields in the bag ----

HRESULT RepositoryInfoObject::GetText(const OLECHAR* name, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (const Listing* listing = Unread()) {
        const std::u16string_view field(name);
        const std::u16string* listed = field == kPropTitle         ? &listing->title
                                       : field == kPropDescription ? &listing->description
                                       : field == kPropProgId      ? &listing->progId
                                       : field == WP_QO_CUID_W     ? &listing->cuid
                                                                   : nullptr;
        if (listed) {
            *out = SysAllocStringLen(listed->data(), UINT(listed->size()));
            return *out ? S_OK : E_OUTOFMEMORY;
        }
    }
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant key(name);
    CComPtr<IPropBagProperty> property;
    hr = m_bag->get_Item(key, &property);
    if (hr == PROPBAG_E_NOT_FOUND) {  // never set: empty
        *out = SysAllocString(u"");
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    CComVariant value, text;
    if (FAILED(hr = property->get_Value(&value))) return hr;
    if (FAILED(hr = VariantChangeType(&text, &value, 0, VT_BSTR))) return hr;
    *out = text.bstrVal ? text.bstrVal : SysAllocString(u"");
    text.vt = VT_EMPTY;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT RepositoryInfoObject::GetNumber(const OLECHAR* name, LONG* out) const {
    if (!out) return E_POINTER;
    if (const Listing* listing = Unread()) {
        const std::u16string_view field(name);
        if (field == kPropParentId) return *out = listing->parentId, S_OK;
        if (field == kPropLocale) return *out = LONG(listing->locale), S_OK;
    }
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant key(name);
    CComPtr<IPropBagProperty> property;
    hr = m_bag->get_Item(key, &property);
    if (FAILED(hr)) return hr;
    CComVariant value, number;
    if (FAILED(hr = property->get_Value(&value))) return hr;
    if (FAILED(hr = VariantChangeType(&number, &value, 0, VT_I4))) return hr;
    *out = number.lVal;
    return S_OK;
}

// Replaces the value of a property that is there (its flags stay), or adds it with no flags.
HRESULT RepositoryInfoObject::PutValue(const OLECHAR* name, const VARIANT& value) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant key(name);
    CComPtr<IPropBagProperty> property;
    hr = m_bag->get_Item(key, &property);
    if (SUCCEEDED(hr)) return property->put_Value(value);
    if (hr != PROPBAG_E_NOT_FOUND) return hr;
    CComBSTR text(name);
    return m_bag->Add(text, value, 0, nullptr);
}

STDMETHODIMP RepositoryInfoObject::get_Properties(IPropBag** ppProperties) {
    if (!ppProperties) return E_POINTER;
    *ppProperties = nullptr;
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    *ppProperties = m_bag;
    (*ppProperties)->AddRef();
    return S_OK;
}

STDMETHODIMP RepositoryInfoObject::get_Property(BSTR PropName, VARIANT* pValue) {
    if (!pValue) return E_POINTER;
    VariantInit(pValue);
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjGetProperty, PropName ? std::u16string(PropName, SysStringLen(PropName)) : u"",
                       injected))
        return injected;
    if (PropName && std::u16string_view(PropName, SysStringLen(PropName)) == WP_QO_VERSION_W) {
        // Kept beside the bag, never in it: a copy or a put cannot give an object another's version.
        if (m_version <= 0x7FFFFFFF) {
            pValue->vt = VT_I4;
            pValue->lVal = LONG(m_version);
        } else {
            pValue->vt = VT_I8;
            pValue->llVal = m_version;
        }
        return S_OK;
    }
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant key(PropName ? PropName : u"");
    CComPtr<IPropBagProperty> property;
    hr = m_bag->get_Item(key, &property);
    if (FAILED(hr)) return hr;
    return property->get_Value(pValue);
}

STDMETHODIMP RepositoryInfoObject::put_Property(BSTR PropName, VARIANT Value) {
    if (!PropName || !*PropName) return E_INVALIDARG;
    const std::u16string name(PropName, SysStringLen(PropName));
    // The ID is the object's identity; the version is what its commits made it.
    if (name == kPropObjectId || name == WP_QO_VERSION_W) return E_ACCESSDENIED;
    return PutValue(name.c_str(), Value);
}

STDMETHODIMP RepositoryInfoObject::get_ID(LONG* pID) {
    if (!pID) return E_POINTER;
    *pID = Id();
    return S_OK;
}

STDMETHODIMP RepositoryInfoObject::get_ParentID(LONG* pParentID) {
    if (!pParentID) return E_POINTER;
    *pParentID = 0;
    HRESULT hr = GetNumber(kPropParentId, pParentID);
    return hr == PROPBAG_E_NOT_FOUND ? S_OK : hr;
}
STDMETHODIMP RepositoryInfoObject::put_ParentID(LONG ParentID) { return PutValue(kPropParentId, CComVariant(ParentID)); }

STDMETHODIMP RepositoryInfoObject::get_Title(BSTR* pTitle) { return GetText(kPropTitle, pTitle); }
STDMETHODIMP RepositoryInfoObject::put_Title(BSTR Title) {
    return PutValue(kPropTitle, WholeText(Title));
}
STDMETHODIMP RepositoryInfoObject::get_Description(BSTR* pDescription) {
    return GetText(kPropDescription, pDescription);
}
STDMETHODIMP RepositoryInfoObject::put_Description(BSTR Description) {
    return PutValue(kPropDescription, WholeText(Description));
}
STDMETHODIMP RepositoryInfoObject::get_ProgID(BSTR* pProgID) { return GetText(kPropProgId, pProgID); }

STDMETHODIMP RepositoryInfoObject::get_Kind(BSTR* pKind) {
    if (!pKind) return E_POINTER;
    *pKind = nullptr;
    if (const Listing* listing = Unread()) {
        *pKind = SysAllocStringLen(listing->kind.data(), UINT(listing->kind.size()));
        return *pKind ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    if (std::u16string stored = store::TopText(m_bag, WP_QO_KIND_W); !stored.empty()) {
        *pKind = SysAllocStringLen(stored.data(), UINT(stored.size()));
        return *pKind ? S_OK : E_OUTOFMEMORY;
    }
    CComBSTR progId;
    hr = GetText(kPropProgId, &progId);
    if (FAILED(hr)) return hr;
    // "Company.Kind": the kind is the last part.
    std::u16string text = progId.str();
    const size_t dot = text.find_last_of(u'.');
    if (dot != std::u16string::npos) text = text.substr(dot + 1);
    *pKind = SysAllocStringLen(text.data(), UINT(text.size()));
    return *pKind ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP RepositoryInfoObject::get_Locale(LCID* pLocale) {
    if (!pLocale) return E_POINTER;
    LONG locale = LONG(kDefaultObjectLocale);
    HRESULT hr = GetNumber(kPropLocale, &locale);
    if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
    *pLocale = LCID(locale);
    return S_OK;
}

STDMETHODIMP RepositoryInfoObject::get_Instance(VARIANT_BOOL* pInstance) {
    if (!pInstance) return E_POINTER;
    *pInstance = VARIANT_FALSE;
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant stored;
    *pInstance = store::TopValue(m_bag, WP_QO_INSTANCE_W, VT_BOOL, stored) && stored.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP RepositoryInfoObject::get_Actions(IActionCollection** ppActions) {
    if (!ppActions) return E_POINTER;
    if (!m_actions) m_actions = new ActionCollection();
    return m_actions.CopyTo(ppActions);
}

STDMETHODIMP RepositoryInfoObject::Equals(ISInfoObject* pTargetObj, VARIANT_BOOL* pResult) {
    if (!pTargetObj || !pResult) return E_POINTER;
    LONG other = 0;
    HRESULT hr = pTargetObj->get_ID(&other);
    if (FAILED(hr)) return hr;
    *pResult = other == Id() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The output files an object names (QO_FILES); the stand-in keeps no file contents.
STDMETHODIMP RepositoryInfoObject::get_Files(ISFiles** ppFiles) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return ppFiles ? (*ppFiles = nullptr, hr) : E_POINTER;
    return GetObjectFiles(m_bag, ppFiles);
}
// An object's properties are read whole: asked for some, it reads them all (once).
STDMETHODIMP RepositoryInfoObject::QueryProperties(VARIANT) {
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjQueryProperties, IdKey(Id()), injected)) return injected;
    return EnsureRead();
}
STDMETHODIMP RepositoryInfoObject::ProbeFiles(LONG) { return S_OK; }
STDMETHODIMP RepositoryInfoObject::put_Property2(BSTR PropName, VARIANT Value) { return put_Property(PropName, Value); }

// Save and DeleteNow commit the object alone, as the InfoStore commits a collection: with the
// user's rights, its plug-in preparing it first. An object read outside a session is the
// repository's own and is written as it is.
HRESULT RepositoryInfoObject::CommitAlone(bool deleteIt) {
    std::shared_ptr<const SessionContext> context = Context();
    if (!context) {
        if (!m_owner) return E_UNEXPECTED;
        CommitRequest request;
        if (deleteIt)
            request.deletions.push_back(this);
        else
            request.objects.push_back(static_cast<ISInfoObject*>(this));
        return m_owner->Commit(request);
    }
    if (deleteIt && m_isNew) return RecordFailure(E_INVALIDARG, u"Object " + IdKey(Id()) + u" is not stored yet");
    std::shared_ptr<CollectionLink> previous;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        previous = m_collection;
    }
    CComPtr<ISInfoObject> member;
    HRESULT hr = MemberFor(*context, this, m_isNew, member);
    if (FAILED(hr)) return hr;
    CComPtr<InfoObjects> alone = InfoObjects::Create(context);
    alone->AddMember({member, this});
    if (deleteIt) {
        std::u16string key(1, u'#');
        key += IdKey(Id());
        hr = alone->Delete(CComVariant(key.c_str()));
    }
    if (SUCCEEDED(hr)) hr = MakeInfoStore(context)->Commit(alone);
    Bind(nullptr, previous);  // still a member of the collection it was read in
    return hr;
}
STDMETHODIMP RepositoryInfoObject::Save() { return CommitAlone(false); }
STDMETHODIMP RepositoryInfoObject::DeleteNow() { return CommitAlone(true); }
STDMETHODIMP RepositoryInfoObject::get_ParentInfoObjects(ISInfoObjects** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjGetParentInfoObjects, IdKey(Id()), injected)) return injected;
    std::shared_ptr<CollectionLink> link;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        link = m_collection;
    }
    // Without a collection, or once it is gone, there is nothing to hand out.
    if (!link) return E_FAIL;
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->collection || !link->collection->TryAddRef()) return E_FAIL;
    *pp = link->collection;
    return S_OK;
}

STDMETHODIMP RepositoryInfoObject::get_Picture(LONG RequestedPicture, VARIANT* pPicture) {
    if (!pPicture) return E_POINTER;
    if (RequestedPicture != 2) return E_INVALIDARG;
    // Objects of a plug-in's kind show the plug-in's own picture; this one serves the others.
    if (std::shared_ptr<const SessionContext> context = Context();
        context && context->state->factory && context->state->factory->HasPlugin(ProgIdValue()))
        return E_NOTIMPL;
    return KindPicture(ProgIdValue(), pPicture);
}
// What an action does is up to the client that offers it (a plug-in's own pages, a desktop); the
// object takes an action it offers (a row of its action collection) and refuses any other.
STDMETHODIMP RepositoryInfoObject::DoAction(LONG, LONG ActionId, VARIANT) {
    if (!m_actions || !static_cast<ActionCollection*>(m_actions.p)->Offers(ActionId))
        return RecordFailure(E_INVALIDARG, u"Object " + IdKey(Id()) + u" offers no action " + IdKey(ActionId));
    return S_OK;
}
STDMETHODIMP RepositoryInfoObject::get_SchedulingInfo(ISSchedulingInfo** pp) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return pp ? (*pp = nullptr, hr) : E_POINTER;
    return GetObjectSchedulingInfo(m_bag, Id(), pp);
}
STDMETHODIMP RepositoryInfoObject::get_ProcessingInfo(ISProcessingInfo** pp) {
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return pp ? (*pp = nullptr, hr) : E_POINTER;
    return GetObjectProcessingInfo(m_bag, Id(), pp);
}
STDMETHODIMP RepositoryInfoObject::get_SecurityInfo(ISSecurityInfo** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjGetSecurityInfo, IdKey(Id()), injected)) return injected;
    return MakeSecurityInfo(this, pp);
}

STDMETHODIMP RepositoryInfoObject::get_PluginInterface(BSTR InterfaceName, IDispatch** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjGetPluginInterface, IdKey(Id()), injected)) return injected;
    if (!InterfaceName || std::u16string(InterfaceName, SysStringLen(InterfaceName)) != u"ISDesktopPluginInfo")
        return E_NOINTERFACE;
    std::shared_ptr<const SessionContext> context = Context();
    IPluginObjectFactory* factory = context ? context->state->factory : nullptr;
    const std::u16string kind = ProgIdValue();
    if (!factory || !factory->HasPlugin(kind)) return E_NOINTERFACE;
    // A fresh plug-in object of the kind, over an object of its own that is never stored.
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    store::PutTop(bag, kPropProgId, CComVariant(kind.c_str()));
    CComPtr<RepositoryInfoObject> inner = SqliteRepository::DetachedObject(bag);
    CComPtr<ISDesktopPlugin> plugin;
    HRESULT hr = factory->CreatePluginObject(kind, inner, true, plugin);
    if (FAILED(hr)) return hr;
    if (!plugin) return E_NOINTERFACE;
    return plugin->QueryInterface(IID_ISDesktopPluginInfo, reinterpret_cast<void**>(pp));
}
// The object has no pages of its own: a plug-in draws its kind's pages, the console the others'.
STDMETHODIMP RepositoryInfoObject::DoHTMLAction(IRequest*, LONG, BSTR) { return E_NOTIMPL; }
STDMETHODIMP RepositoryInfoObject::get_CUID(BSTR* p) { return GetText(WP_QO_CUID_W, p); }
// The store names each object by one unique ID, its CUID; its GUID and RUID are that ID.
STDMETHODIMP RepositoryInfoObject::get_GUID(BSTR* p) { return GetText(WP_QO_CUID_W, p); }
STDMETHODIMP RepositoryInfoObject::get_RUID(BSTR* p) { return GetText(WP_QO_CUID_W, p); }
// The parent's CUID as the store holds it; empty for an object at the top or whose parent the
// store does not hold.
STDMETHODIMP RepositoryInfoObject::get_ParentCUID(BSTR* p) {
    if (!p) return E_POINTER;
    *p = nullptr;
    const LONG parentId = ParentIdValue();
    CComPtr<RepositoryInfoObject> parent;
    if (parentId <= 0 || !m_owner || FAILED(m_owner->OpenObject(parentId, parent)) || !parent)
        return NewText(std::u16string(), p);
    return parent->GetText(WP_QO_CUID_W, p);
}
// The stored type number; without one, folders are of type 1 and corporate categories of 45
// (the folder path's rule), any other kind 0.
STDMETHODIMP RepositoryInfoObject::get_ObjectType(LONG* p) {
    if (!p) return E_POINTER;
    *p = 0;
    HRESULT hr = GetNumber(kPropObjectType, p);
    if (hr != PROPBAG_E_NOT_FOUND) return hr;
    const std::u16string progId = ProgIdValue();
    *p = progId == u"KorvaneEnterprise.Folder" ? 1 : progId == u"KorvaneEnterprise.Category" ? 45 : 0;
    return S_OK;
}
STDMETHODIMP RepositoryInfoObject::get_Keyword(BSTR* p) { return GetText(kPropKeyword, p); }
STDMETHODIMP RepositoryInfoObject::put_Keyword(BSTR Keyword) {
    return PutValue(kPropKeyword, CComVariant(Keyword ? Keyword : u""));
}
STDMETHODIMP RepositoryInfoObject::get_Parent(ISInfoObject** pp) { return GetInstanceParent(*this, pp); }
// A destination kept in the object (made empty, the default location, on first use): it goes
// with the object's commit.
STDMETHODIMP RepositoryInfoObject::get_SendToDestination(ISDestination** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComPtr<IPropBag> destination;
    if (FAILED(hr = GetNestedBag(m_bag, kPropSendTo, true, destination))) return hr;
    return MakeDestination(destination, pp);
}
STDMETHODIMP RepositoryInfoObject::get_IsDirty(VARIANT_BOOL* pIsDirty) {
    if (!pIsDirty) return E_POINTER;
    bool changed = false;
    const HRESULT hr = IsChanged(changed);
    if (FAILED(hr)) return hr;
    *pIsDirty = changed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP RepositoryInfoObject::get_MarkedAsRead(VARIANT_BOOL* p) {
    if (!p) return E_POINTER;
    *p = VARIANT_FALSE;
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    CComVariant stored;
    *p = store::TopValue(m_bag, kPropMarkedAsRead, VT_BOOL, stored) && stored.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP RepositoryInfoObject::put_MarkedAsRead(VARIANT_BOOL MarkedAsRead) {
    return PutValue(kPropMarkedAsRead, CComVariant(MarkedAsRead != VARIANT_FALSE));
}
// The store takes no locks on objects: a commit refuses to write over an object that another
// commit changed since it was read. So no object is ever locked, and there is none to release.
STDMETHODIMP RepositoryInfoObject::get_Locked(VARIANT_BOOL* pLocked) {
    if (!pLocked) return E_POINTER;
    *pLocked = VARIANT_FALSE;
    return S_OK;
}
STDMETHODIMP RepositoryInfoObject::ReleaseLock() { return S_FALSE; }
STDMETHODIMP RepositoryInfoObject::get_LockStatus(LONG* pLockStatus) {
    if (!pLockStatus) return E_POINTER;
    *pLockStatus = 0;  // not locked
    return S_OK;
}
// The principals of the send list when the object's schedule sends it to inboxes; none otherwise.
STDMETHODIMP RepositoryInfoObject::get_DeliverToInboxPrincipals(ISPrincipalIDList** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT hr = EnsureRead();
    if (FAILED(hr)) return hr;
    std::vector<LONG> ids;
    CComPtr<IPropBag> schedule, destination, options, list;
    if (SUCCEEDED(GetNestedBag(m_bag, kPropScheduleInfo, false, schedule)) && schedule &&
        SUCCEEDED(GetNestedBag(schedule, kSchedDestination, false, destination)) && destination &&
        store::TopText(destination, kDestName) == kInboxKind &&
        SUCCEEDED(GetNestedBag(destination, kDestOptions, false, options)) && options &&
        SUCCEEDED(GetNestedBag(options, kOptSendList, false, list)) && list) {
        CComPtr<IBagCollection> items;
        LONG count = 0;
        if (FAILED(hr = list->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items))) ||
            FAILED(hr = items->get_Count(&count)))
            return hr;
        for (LONG i = 1; i <= count; ++i) {
            CComVariant item, id;
            if (FAILED(hr = items->get_Item(CComVariant(i), &item))) return hr;
            if (SUCCEEDED(VariantChangeType(&id, &item, 0, VT_I4))) ids.push_back(id.lVal);
        }
    }
    CComPtr<ISPrincipalIDList> made(new PrincipalIDList(std::move(ids)));
    return made.CopyTo(pp);
}
STDMETHODIMP RepositoryInfoObject::get_SecurityInfo2(ISSecurityInfo2** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::ObjGetSecurityInfo, IdKey(Id()), injected)) return injected;
    return MakeSecurityInfo2(this, pp);
}

}  // namespace repository
