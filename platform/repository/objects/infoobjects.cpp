/*
 * Implements the repository's ordered InfoObject collection. Each member pairs the interface
 * handed out with its inner RepositoryInfoObject, and a set of inner pointers keeps the same
 * object from being added twice. A cursor serves Next and Reset, pending deletions wait in their
 * own list, and an optional query result answers ResultCount. Members are bound to the session
 * context and a shared CollectionLink as they join; LastReleased clears the link's pointer back to
 * the collection. Most COM methods first let InjectedAnswer answer the operation, and failures are
 * reported through RecordFailure with a message; m_mutex guards the member state.
 */
#include "repository/objects/infoobjects.h"

#include <algorithm>

#include "repository/objects/sessionobjects.h"
#include "repository/query/querylang.h"
#include "repository/repositoryfaults.h"
#include "repository/store/repositorycontext.h"

namespace repository {

namespace {

// Answered only by this class, to find the implementation behind a collection pointer.
constexpr IID kIID_InfoObjectsImpl = {0x6B3F0A1A, 0x4C7E, 0x4D21, {0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x0A}};

// Widens each char to char16_t, which works because to_string yields only digits and '-': -5 gives
// u"-5".
std::u16string Decimal(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// "#" and a decimal ID, nothing else; 0 when malformed.
LONG ParseReference(const VARIANT& reference) {
    // Accepts "#" followed by 1 to 10 digits; ten digits fit in long long, and the range check
    // then drops anything past 0x7FFFFFFF. For example, "#42" gives 42, while "#2147483648" and
    // "#0" give 0, so a zero ID counts as malformed.
    if (reference.vt != VT_BSTR || !reference.bstrVal) return 0;
    const std::u16string text(reference.bstrVal, SysStringLen(reference.bstrVal));
    if (text.size() < 2 || text.size() > 11 || text[0] != u'#') return 0;
    long long id = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return 0;
        id = id * 10 + (text[i] - u'0');
    }
    return id > 0 && id <= 0x7FFFFFFF ? LONG(id) : 0;
}

// A null out pointer means the caller wants no object, yet the result is still S_OK; otherwise the
// caller gets its own reference.
HRESULT HandOut(ISInfoObject* object, ISInfoObject** out) {
    if (!out) return S_OK;
    *out = object;
    if (object) object->AddRef();
    return S_OK;
}

}  // namespace

// The link is made once per collection and points back at it until LastReleased clears it under
// the link's mutex.
InfoObjects::InfoObjects(std::shared_ptr<const SessionContext> context)
    : m_context(std::move(context)), m_link(std::make_shared<CollectionLink>()) {
    m_link->collection = this;
}

InfoObjects::~InfoObjects() = default;

CComPtr<InfoObjects> InfoObjects::Create(std::shared_ptr<const SessionContext> context) {
    return CComPtr<InfoObjects>(new InfoObjects(std::move(context)));
}

// The result is borrowed, not owned: it holds no reference of its own.
InfoObjects* InfoObjects::From(ISInfoObjects* collection) {
    if (!collection) return nullptr;
    void* found = nullptr;
    if (FAILED(collection->QueryInterface(kIID_InfoObjectsImpl, &found)) || !found) return nullptr;
    auto* impl = static_cast<InfoObjects*>(found);
    impl->Release();  // the caller holds the collection it asked about
    return impl;
}

void* InfoObjects::OtherInterface(REFIID riid) { return riid == kIID_InfoObjectsImpl ? this : nullptr; }

void InfoObjects::LastReleased() {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->collection = nullptr;
}

// Bind runs before the lock, even for an object that turns out to be held already. Duplicates are
// found by inner pointer, so one object reached through two interfaces is listed once.
void InfoObjects::AddMember(Member member) {
    member.inner->Bind(m_context, m_link);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held.insert(member.inner.p).second) m_members.push_back(std::move(member));
}

// Replaces any earlier query result.
void InfoObjects::SetQueryResult(QueryResult result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = std::make_unique<QueryResult>(std::move(result));
}

// Returns a copy, so a caller such as Merge can walk the members without holding this collection's
// lock.
std::vector<InfoObjects::Member> InfoObjects::Members() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_members;
}

std::vector<CComPtr<RepositoryInfoObject>> InfoObjects::Deletions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deletions;
}

void InfoObjects::ClearDeletions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deletions.clear();
}

// The cursor only moves forward until Reset. Members appended after the cursor reached the end are
// handed out by later calls.
STDMETHODIMP InfoObjects::Next(ULONG celt, ISInfoObject** ppObject, ULONG* pFetched) {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    if (pFetched) *pFetched = 0;
    if (celt != 1) return E_INVALIDARG;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollNext, {}, injected)) return injected;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cursor >= m_members.size()) return S_FALSE;
    HandOut(m_members[m_cursor++].object, ppObject);
    if (pFetched) *pFetched = 1;
    return S_OK;
}

STDMETHODIMP InfoObjects::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cursor = 0;
    return S_OK;
}

STDMETHODIMP InfoObjects::get_Count(LONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pCount = LONG(m_members.size());
    return S_OK;
}

// The index may be any VARIANT that converts to VT_I4, for example the text "3". Index 1 maps to
// m_members[0], and 0 or negatives are out of range.
STDMETHODIMP InfoObjects::get_Item(VARIANT Index, ISInfoObject** ppObject) {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    CComVariant number;
    if (FAILED(VariantChangeType(&number, &Index, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollGetItem, Decimal(number.lVal), injected)) return injected;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number.lVal < 1 || size_t(number.lVal) > m_members.size())
        return RecordFailure(PROPBAG_E_NOT_FOUND, u"The collection has no member " + Decimal(number.lVal));
    return HandOut(m_members[number.lVal - 1].object, ppObject);
}

// MemberFor fills member.object, the interface handed out, for the inner object the store just
// made.
HRESULT InfoObjects::AddNewOfKind(const std::u16string& progId, ISInfoObject** ppNewObject) {
    SqliteRepository& store = *m_context->state->store;
    CComPtr<RepositoryInfoObject> made;
    HRESULT hr = store.NewObject(progId, u"", made);
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    Member member{nullptr, made};
    if (FAILED(hr = MemberFor(*m_context, made, true, member.object))) return hr;
    AddMember(member);
    return HandOut(member.object, ppNewObject);
}

HRESULT InfoObjects::AddCopyOf(ISInfoObject* source, ISInfoObject** ppNewObject) {
    RepositoryInfoObject* original = RepositoryInfoObject::From(source);
    if (!original) return E_INVALIDARG;
    CComPtr<RepositoryInfoObject> copy;
    HRESULT hr = m_context->state->store->NewCopy(original, copy);
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    Member member{nullptr, copy};
    if (FAILED(hr = MemberFor(*m_context, copy, true, member.object))) return hr;
    AddMember(member);
    return HandOut(member.object, ppNewObject);
}

// ISPluginInfo is tried first, so an item answering both interfaces makes a new object, and that
// path ignores Option. For an InfoObject, option 2 copies it, option 0 adds it as it is, and any
// other option is E_INVALIDARG.
STDMETHODIMP InfoObjects::Add(VARIANT Item, LONG Option, ISInfoObject** ppNewObject) {
    if (ppNewObject) *ppNewObject = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollAdd, {}, injected)) return injected;
    IUnknown* given = (Item.vt == VT_UNKNOWN || Item.vt == VT_DISPATCH) ? Item.punkVal : nullptr;
    if (!given) return E_INVALIDARG;
    // Plug-in information: a new object of that kind.
    CComPtr<ISPluginInfo> info;
    if (SUCCEEDED(given->QueryInterface(IID_ISPluginInfo, reinterpret_cast<void**>(&info))) && info) {
        CComBSTR progId;
        HRESULT hr = info->get_ProgID(&progId);
        if (FAILED(hr)) return hr;
        return AddNewOfKind(progId.str(), ppNewObject);
    }
    CComPtr<ISInfoObject> object;
    if (FAILED(given->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&object))) || !object)
        return E_INVALIDARG;
    // Added as it is: an object listed by a query keeps its properties unread until they are asked.
    RepositoryInfoObject* inner = RepositoryInfoObject::From(object);
    if (!inner) return E_INVALIDARG;
    if (Option == 2) return AddCopyOf(object, ppNewObject);
    if (Option != 0) return E_INVALIDARG;
    AddMember(Member{object, inner});
    return HandOut(object, ppNewObject);
}

// Only option 0 is accepted here; AddCopyOf refuses sources that are not repository objects.
STDMETHODIMP InfoObjects::AddCopy(ISInfoObject* pSource, LONG Option, ISInfoObject** ppNewObject) {
    if (ppNewObject) *ppNewObject = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollAddCopy, {}, injected)) return injected;
    if (!pSource) return E_POINTER;
    if (Option != 0) return E_INVALIDARG;
    return AddCopyOf(pSource, ppNewObject);
}

// A malformed reference reaches InjectedAnswer as "0" before it is refused. Only members already
// stored (not new) qualify. Naming the same ID twice still returns S_OK but queues it once; the
// queue is read by Deletions and emptied by ClearDeletions.
STDMETHODIMP InfoObjects::Delete(VARIANT Reference) {
    const LONG id = ParseReference(Reference);
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollDelete, Decimal(id), injected)) return injected;
    if (id == 0) return RecordFailure(E_INVALIDARG, u"An object to delete is named by \"#\" and its ID");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto member = std::find_if(m_members.begin(), m_members.end(),
                               [&](const Member& m) { return m.inner->Id() == id && !m.inner->IsNew(); });
    if (member == m_members.end())
        return RecordFailure(PROPBAG_E_NOT_FOUND, u"Object " + Decimal(id) + u" is no stored member of the collection");
    if (std::none_of(m_deletions.begin(), m_deletions.end(), [&](const auto& d) { return d->Id() == id; }))
        m_deletions.push_back(member->inner);
    return S_OK;
}

// The store comes from MakeInfoStore(m_context), and CopyTo gives the caller its own reference.
STDMETHODIMP InfoObjects::get_InfoStore(ISInfoStore** ppInfoStore) {
    if (!ppInfoStore) return E_POINTER;
    *ppInfoStore = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollGetInfoStore, {}, injected)) return injected;
    return MakeInfoStore(m_context).CopyTo(ppInfoStore);
}

// Without a query result the answer is the member count; with one, the result counts against the
// store's database.
STDMETHODIMP InfoObjects::get_ResultCount(LONG* pCount) {
    if (!pCount) return E_POINTER;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollGetResultCount, {}, injected)) return injected;
    // The store first, then the collection: the order every operation takes them in.
    std::lock_guard<ConnectionLock> storeLock(m_context->state->store->Mutex());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_result) {
        *pCount = LONG(m_members.size());
        return S_OK;
    }
    LONG count = 0;
    sqlite3* db = nullptr;
    HRESULT hr = m_context->state->store->Database(db);
    if (SUCCEEDED(hr)) hr = m_result->ResultCount(db, count);
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    *pCount = count;
    return S_OK;
}

// The other collection's state is copied through its own locked accessors before this lock is
// taken, so the two mutexes are never held at once. Members are merged by inner pointer and
// deletions by ID; the other collection is left unchanged. Merging a collection into itself does
// nothing.
STDMETHODIMP InfoObjects::Merge(ISInfoObjects* pOther) {
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollMerge, {}, injected)) return injected;
    InfoObjects* other = From(pOther);
    if (!other) return E_INVALIDARG;
    if (other == this) return S_OK;
    const std::vector<Member> members = other->Members();
    const std::vector<CComPtr<RepositoryInfoObject>> deletions = other->Deletions();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Member& m : members)
        if (m_held.insert(m.inner.p).second) m_members.push_back(m);
    for (const auto& d : deletions)
        if (std::none_of(m_deletions.begin(), m_deletions.end(), [&](const auto& x) { return x->Id() == d->Id(); }))
            m_deletions.push_back(d);
    return S_OK;
}

// Independent of the cursor: Next's position is neither read nor moved.
STDMETHODIMP InfoObjects::GetFirst(ISInfoObject** ppObject) {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    HRESULT injected;
    if (InjectedAnswer(RepositoryOp::CollGetFirst, {}, injected)) return injected;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_members.empty()) return S_FALSE;
    return HandOut(m_members.front().object, ppObject);
}

}  // namespace repository
