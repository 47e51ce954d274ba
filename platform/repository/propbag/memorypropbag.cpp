#include "repository/propbag/memorypropbag.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace repository {

namespace {
std::atomic<long> g_liveBags{0};

// Publications of withheld changes, for whoever waits for a bag to be published (a walk that must
// read a whole state): a count that every publication moves on, and a condition they notify while
// someone waits.
std::atomic<unsigned long> g_publications{0};
std::atomic<int> g_publicationWaiters{0};
std::mutex g_publicationMutex;
std::condition_variable g_published;

void NotePublication() {
    g_publications.fetch_add(1);
    if (g_publicationWaiters.load() == 0) return;
    std::lock_guard<std::mutex> lock(g_publicationMutex);
    g_published.notify_all();
}

// Waits until a publication after `seen` (the count read before the bag was found withheld).
void WaitForPublication(unsigned long seen) {
    std::unique_lock<std::mutex> lock(g_publicationMutex);
    g_publicationWaiters.fetch_add(1);
    g_published.wait(lock, [seen] { return g_publications.load() != seen; });
    g_publicationWaiters.fetch_sub(1);
}

// The images a thread pinned, the last pinned last. Pins beyond the room are not kept: those
// walks read the items as they are.
struct ImagePin {
    const void* bag;
    PropBagItemImage* image;  // null: the thread reads the bag's items as they are
};
constexpr int kPinRoom = 8;
thread_local ImagePin t_pins[kPinRoom];
thread_local int t_pinCount = 0;
thread_local int t_pinsNotKept = 0;

// The image this thread pinned of a bag, when it pinned one: readable without the bag's lock.
const PropBagItemImage* PinnedImage(const void* bag) {
    for (int i = t_pinCount; i-- > 0;)
        if (t_pins[i].bag == bag) return t_pins[i].image;
    return nullptr;
}

// Call counters: each thread counts in a block of its own (a block outlives its thread and is
// handed to the next thread that starts), so a count is a plain add in the caller's cache, with
// no lock and no shared line; the totals add the blocks up.
struct alignas(64) CallBlock {
    std::atomic<unsigned long> calls[kPropBagOpCount];
    // Properties made less properties gone in the threads that had the block: a lent property is
    // made and gone for a single read, so a count shared by all threads would be a contended line.
    std::atomic<long> properties;
};

struct CallBlocks {
    std::mutex mutex;
    std::vector<CallBlock*> all;   // never freed: a count must survive its thread
    std::vector<CallBlock*> idle;  // of threads that ended
};
CallBlocks& Blocks() {
    static CallBlocks* blocks = new CallBlocks;  // left alive for threads ending after exit
    return *blocks;
}

// The calling thread's block, taken on its first count and given back when the thread ends.
class ThreadCallBlock {
public:
    explicit ThreadCallBlock(CallBlock* block) : m_block(block) {}
    ~ThreadCallBlock() {
        CallBlocks& blocks = Blocks();
        std::lock_guard<std::mutex> lock(blocks.mutex);
        blocks.idle.push_back(m_block);
    }

private:
    CallBlock* m_block;
};

[[gnu::tls_model("initial-exec")]] thread_local CallBlock* t_callBlock = nullptr;

CallBlock* TakeCallBlock() {
    CallBlocks& blocks = Blocks();
    CallBlock* block;
    {
        std::lock_guard<std::mutex> lock(blocks.mutex);
        if (!blocks.idle.empty()) {
            block = blocks.idle.back();
            blocks.idle.pop_back();
        } else {
            block = new CallBlock{};
            blocks.all.push_back(block);
        }
    }
    static thread_local ThreadCallBlock giveBack(block);
    return block;
}

inline CallBlock& ThisThreadsBlock() {
    CallBlock* block = t_callBlock;
    if (!block) block = t_callBlock = TakeCallBlock();
    return *block;
}

inline void CountCall(PropBagOp op) {
    std::atomic<unsigned long>& counter = ThisThreadsBlock().calls[int(op)];
    // Only this thread writes its block; a relaxed load and store is all a count needs.
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

struct GlobalFault {
    PropBagOp op;
    std::u16string name;
    HRESULT hr;
    int remaining;
};
std::mutex g_faultMutex;
// How many faults are planned for every bag; changed under g_faultMutex, read without it so that
// calls pay nothing while there are none.
std::atomic<int> g_globalFaultCount{0};
std::vector<GlobalFault>& GlobalFaults() {
    static std::vector<GlobalFault> faults;
    return faults;
}

bool GlobalFaultsPlanned() { return g_globalFaultCount.load(std::memory_order_acquire) != 0; }

// Answers the fault planned for the call, S_OK when there is none.
template <typename FaultList>
HRESULT TakeFault(FaultList& faults, PropBagOp op, const std::u16string& name) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->op != op || (!it->name.empty() && it->name != name)) continue;
        const HRESULT hr = it->hr;
        if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
        return hr;
    }
    return S_OK;
}

HRESULT TakeGlobalFault(PropBagOp op, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    const HRESULT hr = TakeFault(GlobalFaults(), op, name);
    g_globalFaultCount.store(int(GlobalFaults().size()), std::memory_order_release);
    return hr;
}

std::u16string NumberText(std::size_t n) {
    char digits[24];
    int length = 0;
    do {
        digits[length++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    std::u16string text(std::size_t(length), u'0');
    for (int i = 0; i < length; ++i) text[std::size_t(i)] = char16_t(digits[length - 1 - i]);
    return text;
}

std::u16string NumberText(LONG n) {
    if (n >= 0) return NumberText(std::size_t(n));
    std::u16string text(1, u'-');
    return text += NumberText(std::size_t(-int64_t(n)));
}

// The item number a name stands for: a decimal number from 1 without sign or leading zero, as
// the bag collection names its items. 0 for any other name.
std::size_t ItemNumberOf(std::u16string_view name) {
    if (name.empty() || name.size() > 10 || name[0] < u'1' || name[0] > u'9') return 0;
    int64_t n = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + (c - u'0');
    }
    return n <= 0x7FFFFFFF ? std::size_t(n) : 0;
}

std::u16string_view BstrView(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

// The number an index stands for; false when it is no number at all. A VT_I4 is taken as it is.
bool IndexNumber(const VARIANT& index, LONG& number) {
    if (index.vt == VT_I4) {
        number = index.lVal;
        return true;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &index, 0, VT_I4))) return false;
    number = converted.lVal;
    return true;
}

bool IsTextName(const VARIANT& v) {
    return v.vt == VT_BSTR || (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal);
}

BSTR TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? v.bstrVal : *v.pbstrVal; }

// A nested bag travels as the bag's IDispatch.
IDispatch* AsDispatch(IPropBag* bag) { return static_cast<IDispatch*>(bag); }

// The value a property keeps: by-reference forms are resolved, and any object that is a bag is
// kept as that bag's VT_DISPATCH so that it reads back the same way however it was given (isBag
// tells which: its IDispatch is then the bag's own pointer).
HRESULT StoredForm(const VARIANT& given, VARIANT& stored, bool& isBag) {
    isBag = false;
    VariantInit(&stored);
    HRESULT hr = VariantCopyInd(&stored, &given);
    if (FAILED(hr)) return hr;
    if ((stored.vt == VT_UNKNOWN || stored.vt == VT_DISPATCH) && stored.punkVal) {
        IPropBag* bag = nullptr;
        if (SUCCEEDED(stored.punkVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag))) && bag) {
            VariantClear(&stored);
            stored.vt = VT_DISPATCH;
            stored.pdispVal = AsDispatch(bag);  // the reference the query added
            isBag = true;
        }
    }
    return S_OK;
}
}  // namespace

const char* PropBagOpName(PropBagOp op) {
    switch (op) {
    case PropBagOp::BagGetCount: return "IPropBag::get_Count";
    case PropBagOp::BagGetItem: return "IPropBag::get_Item";
    case PropBagOp::BagAdd: return "IPropBag::Add";
    case PropBagOp::BagDelete: return "IPropBag::Delete";
    case PropBagOp::PropGetName: return "IPropBagProperty::get_Name";
    case PropBagOp::PropGetValue: return "IPropBagProperty::get_Value";
    case PropBagOp::PropPutValue: return "IPropBagProperty::put_Value";
    case PropBagOp::PropGetFlags: return "IPropBagProperty::get_Flags";
    case PropBagOp::PropGetNestedBag: return "IPropBagProperty::get_NestedBag";
    case PropBagOp::CollGetCount: return "IBagCollection::get_Count";
    case PropBagOp::CollGetItem: return "IBagCollection::get_Item";
    case PropBagOp::CollBind: return "IBagCollection::Bind";
    case PropBagOp::CollDelete: return "IBagCollection::Delete";
    case PropBagOp::CollAdd: return "IBagCollection::Add";
    case PropBagOp::CollClear: return "IBagCollection::Clear";
    }
    return "?";
}

void FailPropBagOperation(PropBagOp op, HRESULT hr, const std::u16string& name, int times) {
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    GlobalFaults().push_back({op, name, hr, times});
    g_globalFaultCount.store(int(GlobalFaults().size()), std::memory_order_release);
}

void ClearPropBagFailures() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    GlobalFaults().clear();
    g_globalFaultCount.store(0, std::memory_order_release);
}

unsigned long PropBagCallCount(PropBagOp op) {
    CallBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    unsigned long total = 0;
    for (const CallBlock* block : blocks.all) total += block->calls[int(op)].load(std::memory_order_relaxed);
    return total;
}

// Meant for a quiet moment: a count made by another thread at the same time may survive it.
void ResetPropBagCallCounts() {
    CallBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    for (CallBlock* block : blocks.all)
        for (auto& c : block->calls) c.store(0, std::memory_order_relaxed);
}

// ---- MemoryPropBagProperty ----------------------------------------------------------------------

static_assert(sizeof(MemoryPropBagProperty) <= bagmemory::kLargestBlock, "carved from slabs");
static_assert(sizeof(MemoryPropBag) <= bagmemory::kLargestBlock, "carved from slabs");

MemoryPropBagProperty::MemoryPropBagProperty(PropName name, LONG flags) : m_flags(flags), m_name(std::move(name)) {
    VariantInit(&m_value);
    ThisThreadsBlock().properties.fetch_add(1, std::memory_order_relaxed);
}

MemoryPropBagProperty::~MemoryPropBagProperty() {
    if (m_numbering) m_numbering->Release();
    VariantClear(&m_value);
    ThisThreadsBlock().properties.fetch_sub(1, std::memory_order_relaxed);
}

long MemoryPropBagProperty::LiveCount() {
    CallBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    long total = 0;
    for (const CallBlock* block : blocks.all) total += block->properties.load(std::memory_order_relaxed);
    return total;
}

STDMETHODIMP MemoryPropBagProperty::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPropBagProperty) {
        *ppv = static_cast<IPropBagProperty*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryPropBagProperty::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) MemoryPropBagProperty::Release() {
    const ULONG left = --m_refs;
    if (left != 0) return left;
    // A lent property goes back to its place; the bag decides, under its lock, whether it stays.
    if (MemoryPropBag* home = m_home.load(std::memory_order_acquire))
        home->TakeBack(this);
    else
        delete this;
    return 0;
}

bool MemoryPropBagProperty::TryAddRef() {
    ULONG refs = m_refs.load(std::memory_order_acquire);
    do {
        if (refs == 0) return false;
    } while (!m_refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return true;
}

std::u16string MemoryPropBagProperty::Name() const {
    for (;;) {
        PropBagNumbering* numbering;
        {
            SharedHold hold(m_mutex);
            if (!m_numbering) return std::u16string(m_name.View());
            numbering = m_numbering;
            numbering->AddRef();
        }
        // The numbering's lock is never taken while this property's is held (the bag takes them
        // the other way round). Under it the property is either still an item of that bag, with
        // a valid slot, or was detached meanwhile and has its name to read again.
        bool numbered = false;
        std::u16string name;
        {
            std::lock_guard<std::mutex> lock(numbering->mutex);
            if (m_numbering == numbering) {
                numbered = true;
                name = NumberText(numbering->items.NumberOf(m_itemSlot));
            }
        }
        numbering->Release();
        if (numbered) return name;
    }
}

void MemoryPropBagProperty::JoinNumbering(PropBagNumbering* numbering) {
    m_name.Clear();
    numbering->AddRef();
    if (m_numbering) m_numbering->Release();
    m_numbering = numbering;
}

HRESULT MemoryPropBagProperty::TakeFault(PropBagOp op) const {
    CountCall(op);
    return GlobalFaultsPlanned() ? TakeGlobalFault(op, Name()) : S_OK;
}

HRESULT MemoryPropBagProperty::Assign(const VARIANT& value, LONG flags) {
    VARIANT stored;
    bool isBag = false;
    HRESULT hr = StoredForm(value, stored, isBag);
    if (FAILED(hr)) return hr;
    {
        std::lock_guard<ShortLock> lock(m_mutex);
        std::swap(m_value, stored);
        m_flags = flags;
        m_holdsBag = isBag;
    }
    VariantClear(&stored);  // the old value; releasing a nested bag may free a whole tree
    return S_OK;
}

HRESULT MemoryPropBagProperty::Take(VARIANT& value, LONG flags) {
    // What the stored form would change (a reference, an object that may be a bag) is copied.
    if ((value.vt & VT_BYREF) || value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
        const HRESULT hr = Assign(value, flags);
        VariantClear(&value);
        return hr;
    }
    VARIANT old;
    {
        std::lock_guard<ShortLock> lock(m_mutex);
        old = m_value;
        m_value = value;
        m_flags = flags;
        m_holdsBag = false;
    }
    VariantInit(&value);
    VariantClear(&old);
    return S_OK;
}

HRESULT MemoryPropBagProperty::NestedBag(CComPtr<IPropBag>& bag) {
    {
        SharedHold hold(m_mutex);
        if (m_holdsBag) {  // what every rule read meets: no query needed, and readers share the lock
            bag = static_cast<IPropBag*>(m_value.pdispVal);
            return S_OK;
        }
    }
    // What may make the nested bag on first use takes the lock alone.
    std::lock_guard<ShortLock> lock(m_mutex);
    if (m_holdsBag) {
        bag = static_cast<IPropBag*>(m_value.pdispVal);
        return S_OK;
    }
    if (m_value.vt == VT_DISPATCH && m_value.pdispVal)
        return m_value.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag)) == S_OK
                   ? S_OK
                   : DISP_E_TYPEMISMATCH;
    const bool empty = m_value.vt == VT_EMPTY || (m_value.vt == VT_BSTR && SysStringLen(m_value.bstrVal) == 0);
    if (!(m_flags & PROPBAG_FLAG_NESTED_BAG) || !empty) return DISP_E_TYPEMISMATCH;
    CComPtr<MemoryPropBag> made = MemoryPropBag::Create();
    VariantClear(&m_value);
    m_value.vt = VT_DISPATCH;
    m_value.pdispVal = AsDispatch(made);
    m_value.pdispVal->AddRef();
    m_holdsBag = true;
    bag = static_cast<IPropBag*>(made.p);
    return S_OK;
}

HRESULT MemoryPropBagProperty::ItemValue(VARIANT& item) {
    CComPtr<IPropBag> bag;
    const HRESULT hr = NestedBag(bag);
    if (SUCCEEDED(hr)) {
        item.vt = VT_DISPATCH;
        item.pdispVal = AsDispatch(bag.Detach());
        return S_OK;
    }
    if (hr != DISP_E_TYPEMISMATCH) return hr;
    // A plain value (a list of IDs, say) is handed out as that value.
    SharedHold hold(m_mutex);
    return VariantCopy(&item, &m_value);
}

STDMETHODIMP MemoryPropBagProperty::get_Name(BSTR* pName) {
    const std::u16string name = Name();
    CountCall(PropBagOp::PropGetName);
    if (GlobalFaultsPlanned())
        if (HRESULT hr = TakeGlobalFault(PropBagOp::PropGetName, name); FAILED(hr)) return hr;
    if (!pName) return E_POINTER;
    *pName = SysAllocStringLen(name.data(), UINT(name.size()));
    return *pName ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MemoryPropBagProperty::get_Value(VARIANT* pValue) {
    if (HRESULT hr = TakeFault(PropBagOp::PropGetValue); FAILED(hr)) return hr;
    if (!pValue) return E_POINTER;
    return CopyValue(*pValue);
}

STDMETHODIMP MemoryPropBagProperty::put_Value(VARIANT value) {
    if (HRESULT hr = TakeFault(PropBagOp::PropPutValue); FAILED(hr)) return hr;
    LONG flags;
    {
        SharedHold hold(m_mutex);
        flags = m_flags;
    }
    return Assign(value, flags);
}

STDMETHODIMP MemoryPropBagProperty::get_Flags(LONG* pFlags) {
    if (HRESULT hr = TakeFault(PropBagOp::PropGetFlags); FAILED(hr)) return hr;
    if (!pFlags) return E_POINTER;
    SharedHold hold(m_mutex);
    *pFlags = m_flags;
    return S_OK;
}

STDMETHODIMP MemoryPropBagProperty::get_NestedBag(IPropBag** ppBag) {
    if (HRESULT hr = TakeFault(PropBagOp::PropGetNestedBag); FAILED(hr)) return hr;
    if (!ppBag) return E_POINTER;
    *ppBag = nullptr;
    CComPtr<IPropBag> bag;
    const HRESULT hr = NestedBag(bag);
    if (SUCCEEDED(hr)) *ppBag = bag.Detach();
    return hr;
}

HRESULT MemoryPropBagProperty::CopyValue(VARIANT& value) const {
    SharedHold hold(m_mutex);
    if (m_value.vt == VT_I4) {  // the usual value: no copy routine needed
        value.vt = VT_I4;
        value.lVal = m_value.lVal;
        return S_OK;
    }
    VariantInit(&value);
    return VariantCopy(&value, &m_value);
}

// ---- BagEntry -----------------------------------------------------------------------------------

static_assert(sizeof(BagEntry) <= 24, "a bag's place stays small: a read-in rule has seven of them");

BagEntry::BagEntry(MemoryPropBagProperty* object) : m_object(object), m_kind(Kind::Object) { object->AddRef(); }

BagEntry::BagEntry(PropName name, const VARIANT& value, LONG flags)
    : m_name(std::move(name)), m_bits(value.llVal), m_vt(value.vt), m_kind(Kind::Plain), m_flags(flags) {}

BagEntry::BagEntry(BagEntry&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_bits(other.m_bits),
      m_vt(other.m_vt),
      m_kind(std::exchange(other.m_kind, Kind::Empty)),
      m_flags(other.m_flags) {}

BagEntry& BagEntry::operator=(BagEntry&& other) noexcept {
    if (this != &other) {
        Free();
        m_name = std::move(other.m_name);
        m_bits = other.m_bits;
        m_vt = other.m_vt;
        m_kind = std::exchange(other.m_kind, Kind::Empty);
        m_flags = other.m_flags;
    }
    return *this;
}

void BagEntry::Free() {
    // A lent property is its holders' (and holds the bag): it outlives the place on its own.
    if (m_kind == Kind::Object) m_object->Release();  // the property goes when its last holder lets go
    m_kind = Kind::Empty;
    m_name.Clear();
}

bool BagEntry::IsPlain(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        return true;
    default:
        return false;  // a text, an object, a reference, an array: kept by a property object
    }
}

std::u16string_view BagEntry::IndexedName() const {
    switch (m_kind) {
    case Kind::Plain: return m_name.View();
    case Kind::Object:
    case Kind::Lent: return m_object->IndexedName();
    default: return {};
    }
}

std::u16string BagEntry::Name() const {
    if (MemoryPropBagProperty* object = Object()) return object->Name();
    return std::u16string(m_name.View());
}

void BagEntry::CopyPlain(VARIANT& value) const {
    VariantInit(&value);
    value.vt = m_vt;
    value.llVal = m_bits;
}

void BagEntry::SetPlain(const VARIANT& value, LONG flags) {
    m_vt = value.vt;
    m_bits = value.llVal;
    m_flags = flags;
}

MemoryPropBagProperty* BagEntry::Share() const {
    if (m_kind == Kind::Object) {
        m_object->AddRef();
        return m_object;
    }
    // A lent property whose count is down to 0 is on its way back: a new one must be lent.
    if (m_kind == Kind::Lent && m_object->TryAddRef()) return m_object;
    return nullptr;
}

MemoryPropBagProperty* BagEntry::Successor(MemoryPropBagProperty* dying) {
    MemoryPropBagProperty* made = new MemoryPropBagProperty(std::move(dying->m_name), dying->m_flags);
    made->m_value = dying->m_value;  // taken over: the dying one is left empty
    VariantInit(&dying->m_value);
    made->m_holdsBag = std::exchange(dying->m_holdsBag, false);
    made->m_orderSlot = dying->m_orderSlot;
    return made;
}

MemoryPropBagProperty* BagEntry::Lend(uint32_t slot, MemoryPropBag* home) {
    MemoryPropBagProperty* made;
    if (m_kind == Kind::Lent) {
        made = Successor(m_object);
    } else {
        made = new MemoryPropBagProperty(std::move(m_name), m_flags);
        CopyPlain(made->m_value);
    }
    // The name's text moves with it, so the index's view of it stays good.
    made->m_orderSlot = slot;
    made->m_refs.store(1, std::memory_order_relaxed);  // the caller's
    home->AddRef();
    made->m_home.store(home, std::memory_order_release);
    m_name.Clear();
    m_object = made;
    m_kind = Kind::Lent;
    return made;
}

MemoryPropBagProperty* BagEntry::Materialize(uint32_t slot, MemoryPropBag*& home) {
    home = nullptr;
    if (m_kind == Kind::Object || m_kind == Kind::Empty) return Object();
    MemoryPropBagProperty* made;
    if (m_kind == Kind::Lent) {
        if (m_object->TryAddRef()) {  // the place's reference from now on
            made = m_object;
            home = made->m_home.exchange(nullptr, std::memory_order_acq_rel);
            m_kind = Kind::Object;
            return made;
        }
        made = Successor(m_object);
    } else {
        made = new MemoryPropBagProperty(std::move(m_name), m_flags);
        CopyPlain(made->m_value);
        made->m_orderSlot = slot;
    }
    *this = BagEntry(made);
    return made;
}

bool BagEntry::TakeBack(MemoryPropBagProperty* property) {
    if (m_kind != Kind::Lent || m_object != property) return false;
    // No one holds the property any more: its fields are the bag's to take.
    if (IsPlain(property->m_value)) {
        *this = BagEntry(std::move(property->m_name), property->m_value, property->m_flags);
        return false;
    }
    property->m_home.store(nullptr, std::memory_order_relaxed);
    m_kind = Kind::Object;
    property->AddRef();  // the place's, from 0
    return true;
}

// ---- MemoryPropBag ------------------------------------------------------------------------------

MemoryPropBag::MemoryPropBag() { ++g_liveBags; }

MemoryPropBag::~MemoryPropBag() {
    if (m_numbering) {
        DropImage();
        {
            // Items still held elsewhere keep the numbers they had.
            std::lock_guard<std::mutex> lock(m_numbering->mutex);
            std::size_t number = 0;
            m_numbering->items.ForEach([&](MemoryPropBagProperty* item) { Detach(item, ++number); });
            m_numbering->items.Clear();
        }
        m_numbering->Release();
    }
    m_order.Clear();  // the bag's references: a property goes when its last holder lets go
    --g_liveBags;
}

PropBagNumbering& MemoryPropBag::Numbering() {
    if (!m_numbering) {
        // Once a bag holds items its walk would pass them all: its names go into an index.
        ActivateIndex();
        m_numbering = new PropBagNumbering;
    }
    return *m_numbering;
}

void MemoryPropBag::ActivateIndex() {
    if (m_byName.Active()) return;
    m_byName.Activate();
    Reindex();
}

void MemoryPropBag::Reindex() {
    if (!m_byName.Active()) return;
    m_byName.Clear();
    // Items carry no name of their own; every other property is indexed by its name.
    for (std::size_t slot = 0; slot < m_order.SlotCount(); ++slot) {
        const BagEntry& entry = m_order[slot];
        if (entry && !entry.IndexedName().empty()) m_byName.Insert(entry.IndexedName(), uint32_t(slot));
    }
}

void MemoryPropBag::IndexName(std::size_t slot) {
    if (m_byName.Active())
        m_byName.Insert(m_order[slot].IndexedName(), uint32_t(slot));
    else if (m_order.LiveCount() > kWalkedNames)
        ActivateIndex();  // takes in the property, already in the order list
}

std::size_t MemoryPropBag::FindNamed(std::u16string_view name) const {
    if (m_byName.Active()) {
        const uint32_t slot = m_byName.Find(name);
        return slot == NameIndex::kNone ? kNoSlot : slot;
    }
    // A few properties and no items: the order list is walked.
    for (std::size_t slot = 0; slot < m_order.SlotCount(); ++slot) {
        const BagEntry& entry = m_order[slot];
        if (entry && entry.IndexedName() == name) return slot;
    }
    return kNoSlot;
}

CComPtr<MemoryPropBag> MemoryPropBag::Create() { return CComPtr<MemoryPropBag>(new MemoryPropBag()); }

long MemoryPropBag::LiveCount() { return g_liveBags.load(); }

int MemoryPropBag::WholeListingsWaitingForTesting() const {
    SharedHold hold(m_mutex);
    return m_numbering ? m_numbering->listers.load() : 0;
}

// Made on request and gone with its last holder; it holds the bag, whose identity it answers.
class MemoryPropBag::Publishing final : public IBagPublishing {
public:
    explicit Publishing(MemoryPropBag* bag) : m_bag(bag) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IBagPublishing) {
            *ppv = static_cast<IBagPublishing*>(this);
            AddRef();
            return S_OK;
        }
        return m_bag->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP WithholdNewItems() override {
        m_bag->WithholdNewItems();
        return S_OK;
    }
    STDMETHODIMP PublishNewItems() override {
        m_bag->PublishNewItems();
        return S_OK;
    }
    STDMETHODIMP PinItems() override {
        m_bag->PinItems();
        return S_OK;
    }
    STDMETHODIMP UnpinItems() override {
        m_bag->UnpinItems();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    CComPtr<MemoryPropBag> m_bag;
};

STDMETHODIMP MemoryPropBag::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IPropBag || riid == IID_IUnknown || riid == IID_IDispatch)  // the usual request first
        *ppv = static_cast<IPropBag*>(this);
    else if (riid == IID_IBagCollection)
        *ppv = static_cast<IBagCollection*>(&m_collection);
    else if (riid == IID_IBagPublishing) {
        Publishing* publishing = new (std::nothrow) Publishing(this);
        if (!publishing) return E_OUTOFMEMORY;
        *ppv = static_cast<IBagPublishing*>(publishing);
        return S_OK;  // held once, by the caller
    } else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void MemoryPropBag::WithholdNewItems() {
    for (;;) {
        {
            std::lock_guard<ShortLock> lock(m_mutex);
            PropBagNumbering& numbering = Numbering();
            if (numbering.withholder == std::this_thread::get_id()) return;
            // A walk of the whole bag that waited for the last publication reads the bag first.
            if (numbering.listers.load() == 0) {
                numbering.withholder = std::this_thread::get_id();
                numbering.shown = numbering.items.LiveCount();
                return;
            }
        }
        std::this_thread::yield();
    }
}

void MemoryPropBag::PublishNewItems() {
    {
        std::lock_guard<ShortLock> lock(m_mutex);
        if (!m_numbering || m_numbering->withholder != std::this_thread::get_id()) return;
        m_numbering->withholder = {};
        // The image of what was published before is no longer the items as they are.
        DropImage();
    }
    NotePublication();
}

void PropBagItemImage::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (MemoryPropBagProperty* item : items) item->Release();
    delete this;
}

PropBagItemImage* MemoryPropBag::PublishedImage() {
    PropBagNumbering& numbering = *m_numbering;
    if (PropBagItemImage* image = numbering.image.load(std::memory_order_acquire)) {
        image->AddRef();
        return image;
    }
    // Under the lock the items do not change; while a thread withholds and no image is made yet,
    // the first `shown` items are those published (it has only appended so far).
    const std::size_t live = numbering.items.LiveCount();
    const std::size_t count = numbering.withholder == std::thread::id() ? live : std::min(live, numbering.shown);
    PropBagItemImage* made = new PropBagItemImage;
    made->items.reserve(count);
    numbering.items.ForEach([&](MemoryPropBagProperty* item) {
        if (made->items.size() == count) return;
        item->AddRef();
        made->items.push_back(item);
    });
    PropBagItemImage* expected = nullptr;
    if (numbering.image.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        made->AddRef();  // the numbering's and the caller's
        return made;
    }
    made->Release();  // another reader made it meanwhile
    expected->AddRef();
    return expected;
}

void MemoryPropBag::DropImage() {
    if (!m_numbering) return;
    if (PropBagItemImage* image = m_numbering->image.exchange(nullptr, std::memory_order_acq_rel)) image->Release();
}

void MemoryPropBag::BeforeItemsChange() {
    if (!m_numbering || m_numbering->withholder == std::thread::id()) return;
    PublishedImage()->Release();  // made, and kept by the numbering
}

void MemoryPropBag::AfterItemsChange() {
    if (m_numbering && m_numbering->withholder == std::thread::id()) DropImage();
}

void MemoryPropBag::PinItems() {
    PropBagItemImage* image = nullptr;
    {
        ReadHold hold(*this);
        if (!m_numbering)
            image = new PropBagItemImage;  // no items yet: none, whatever is added meanwhile
        else if (m_numbering->withholder != std::this_thread::get_id())
            image = PublishedImage();
        // A thread that withholds reads its own items.
    }
    if (t_pinCount == kPinRoom) {
        ++t_pinsNotKept;
        if (image) image->Release();
        return;
    }
    t_pins[t_pinCount++] = ImagePin{this, image};
}

void MemoryPropBag::UnpinItems() {
    if (t_pinsNotKept > 0) {
        --t_pinsNotKept;
        return;
    }
    for (int i = t_pinCount; i-- > 0;) {
        if (t_pins[i].bag != this) continue;
        PropBagItemImage* image = t_pins[i].image;
        for (int j = i; j + 1 < t_pinCount; ++j) t_pins[j] = t_pins[j + 1];
        --t_pinCount;
        if (image) image->Release();
        return;
    }
}

const PropBagItemImage* MemoryPropBag::ImageFor() const {
    for (int i = t_pinCount; i-- > 0;)
        if (t_pins[i].bag == this) return t_pins[i].image;
    if (!m_numbering) return nullptr;
    const std::thread::id withholder = m_numbering->withholder;
    if (withholder == std::thread::id() || withholder == std::this_thread::get_id()) return nullptr;
    return m_numbering->image.load(std::memory_order_acquire);
}

LONG MemoryPropBag::SeenItemCount() const {
    if (const PropBagItemImage* image = ImageFor()) return LONG(image->items.size());
    return VisibleItemCount();
}

LONG MemoryPropBag::VisibleItemCount() const {
    if (!m_numbering) return 0;
    const std::size_t live = m_numbering->items.LiveCount();
    const std::thread::id withholder = m_numbering->withholder;
    if (withholder == std::thread::id() || withholder == std::this_thread::get_id()) return LONG(live);
    return LONG(std::min(live, m_numbering->shown));
}

STDMETHODIMP_(ULONG) MemoryPropBag::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) MemoryPropBag::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

void MemoryPropBag::FailOperation(PropBagOp op, HRESULT hr, const std::u16string& name, int times) {
    if (times == 0) return;
    std::lock_guard<ShortLock> lock(m_mutex);
    if (!m_faults) m_faults = std::make_unique<std::vector<Fault>>();
    m_faults->push_back({op, name, hr, times});
    m_faultPlanned.store(true, std::memory_order_release);
}

template <class MakeName>
HRESULT MemoryPropBag::Fail(PropBagOp op, MakeName name) {
    CountCall(op);
    const bool global = GlobalFaultsPlanned();
    if (!global && (!m_faults || m_faults->empty())) return S_OK;
    const std::u16string text = name();
    if (global)
        if (HRESULT hr = TakeGlobalFault(op, text); FAILED(hr)) return hr;
    return m_faults ? repository::TakeFault(*m_faults, op, text) : S_OK;
}

std::size_t MemoryPropBag::Find(std::u16string_view name) const {
    if (m_numbering) {
        const std::size_t number = ItemNumberOf(name);
        const SlotList<MemoryPropBagProperty*>& items = m_numbering->items;
        if (number >= 1 && number <= items.LiveCount()) return items[items.SlotOf(number)]->m_orderSlot;
    }
    return FindNamed(name);
}

HRESULT MemoryPropBag::Resolve(const VARIANT& nameOrPosition, std::size_t& slot) const {
    slot = kNoSlot;
    if (IsTextName(nameOrPosition)) {
        slot = Find(BstrView(TextOf(nameOrPosition)));
        return slot != kNoSlot ? S_OK : PROPBAG_E_NOT_FOUND;
    }
    LONG position = 0;
    if (!IndexNumber(nameOrPosition, position)) return DISP_E_TYPEMISMATCH;
    if (position < 1 || std::size_t(position) > m_order.LiveCount()) return PROPBAG_E_NOT_FOUND;
    slot = m_order.SlotOf(std::size_t(position));
    return S_OK;
}

// The name a call by name or position concerns, for the failure hooks.
std::u16string MemoryPropBag::ResolvedName(const VARIANT& nameOrPosition, std::size_t slot) const {
    if (IsTextName(nameOrPosition)) return std::u16string(BstrView(TextOf(nameOrPosition)));
    if (slot != kNoSlot) return m_order[slot].Name();
    LONG position = 0;
    return IndexNumber(nameOrPosition, position) ? NumberText(position) : std::u16string();
}

bool MemoryPropBag::WithheldByName(std::u16string_view name) const {
    const std::size_t number = ItemNumberOf(name);
    return number > std::size_t(SeenItemCount()) && number <= std::size_t(ItemCount());
}

MemoryPropBagProperty* MemoryPropBag::ObjectAt(std::size_t slot) {
    MemoryPropBag* home = nullptr;
    MemoryPropBagProperty* property = m_order[slot].Materialize(uint32_t(slot), home);
    // The reference a lent property held on this bag, dropped now that the slot holds the property
    // (never the last one: whoever called into the bag holds another).
    if (home) m_refs.fetch_sub(1, std::memory_order_acq_rel);
    return property;
}

MemoryPropBagProperty* MemoryPropBag::HandOut(std::size_t slot) {
    BagEntry& entry = m_order[slot];
    if (MemoryPropBagProperty* shared = entry.Share()) return shared;
    return entry.Lend(uint32_t(slot), this);
}

void MemoryPropBag::TakeBack(MemoryPropBagProperty* property) {
    bool kept = false;
    {
        std::lock_guard<ShortLock> lock(m_mutex);
        const std::size_t slot = property->m_orderSlot;
        kept = slot < m_order.SlotCount() && m_order[slot].TakeBack(property);
    }
    if (!kept) delete property;
    Release();  // the reference the property held
}

std::size_t MemoryPropBag::AddOrReplace(std::u16string_view name, const VARIANT& value, LONG flags, HRESULT& hr,
                                        bool takeValue) {
    hr = S_OK;
    std::size_t slot = Find(name);
    if (slot != kNoSlot) {
        BagEntry& entry = m_order[slot];
        if (!entry.Object() && BagEntry::IsPlain(value)) {
            entry.SetPlain(value, flags);  // nothing to free in either value
            return slot;
        }
        // A lent property takes the value for its holders, and gives it back with its last one.
        MemoryPropBagProperty* property = entry.Object() ? entry.Object() : ObjectAt(slot);
        hr = takeValue ? property->Take(const_cast<VARIANT&>(value), flags) : property->Assign(value, flags);
        return FAILED(hr) ? kNoSlot : slot;
    }
    const bool isItem = ItemNumberOf(name) == std::size_t(ItemCount()) + 1;
    PropName kept = isItem ? PropName() : ItemNumberOf(name) ? PropName::Own(name) : PropName::Make(name);
    if (!isItem && BagEntry::IsPlain(value)) {
        slot = m_order.Append(BagEntry(std::move(kept), value, flags));
        IndexName(slot);
        return slot;
    }
    CComPtr<MemoryPropBagProperty> property(new MemoryPropBagProperty(std::move(kept), flags));
    hr = takeValue ? property->Take(const_cast<VARIANT&>(value), flags) : property->Assign(value, flags);
    if (FAILED(hr)) return kNoSlot;
    slot = m_order.Append(BagEntry(property));
    property->m_orderSlot = uint32_t(slot);
    if (isItem)
        AppendItem(property);
    else
        IndexName(slot);
    return slot;
}

void MemoryPropBag::AppendItem(MemoryPropBagProperty* property) {
    PropBagNumbering& numbering = Numbering();
    std::lock_guard<std::mutex> lock(numbering.mutex);
    {
        std::lock_guard<ShortLock> propertyLock(property->m_mutex);
        property->JoinNumbering(&numbering);
    }
    property->m_itemSlot = uint32_t(numbering.items.Append(property));
    // A property already named by the next number joins the items behind it.
    for (;;) {
        const uint32_t slot = m_byName.Find(NumberText(numbering.items.LiveCount() + 1));
        if (slot == NameIndex::kNone) break;
        MemoryPropBagProperty* joining = ObjectAt(slot);
        m_byName.Erase(joining->IndexedName());
        {
            std::lock_guard<ShortLock> joiningLock(joining->m_mutex);
            joining->JoinNumbering(&numbering);
        }
        joining->m_itemSlot = uint32_t(numbering.items.Append(joining));
    }
    AfterItemsChange();
}

void MemoryPropBag::Detach(MemoryPropBagProperty* property, std::size_t number) {
    std::lock_guard<ShortLock> lock(property->m_mutex);
    property->m_name = PropName::Own(NumberText(number));
    // Never the last reference: the bag keeps its own until after its items are detached.
    property->m_numbering->Release();
    property->m_numbering = nullptr;
}

void MemoryPropBag::RemoveItem(std::size_t number) {
    BeforeItemsChange();
    SlotList<MemoryPropBagProperty*>& items = m_numbering->items;
    MemoryPropBagProperty* property;
    {
        std::lock_guard<std::mutex> lock(m_numbering->mutex);
        property = items.Erase(items.SlotOf(number));
        Detach(property, number);
    }
    // A published item leaves the published ones.
    if (m_numbering->shown >= number) --m_numbering->shown;
    m_order.Erase(property->m_orderSlot);  // the property goes when its last holder lets go
    CompactIfSparse();
    AfterItemsChange();
}

void MemoryPropBag::Remove(std::size_t slot) {
    MemoryPropBagProperty* property = m_order[slot].Object();
    std::size_t number = 0;
    if (property) {
        std::lock_guard<ShortLock> lock(property->m_mutex);
        if (property->m_numbering) number = m_numbering->items.NumberOf(property->m_itemSlot);
    }
    if (number == 0) {
        m_byName.Erase(m_order[slot].IndexedName());
        m_order.Erase(slot);
        CompactIfSparse();
        return;
    }
    // Taken out by name or position, an item leaves a gap: the items after it keep their names
    // and so are items no more.
    BeforeItemsChange();
    SlotList<MemoryPropBagProperty*>& items = m_numbering->items;
    {
        std::lock_guard<std::mutex> lock(m_numbering->mutex);
        for (std::size_t after = items.LiveCount(); after > number; --after) {
            MemoryPropBagProperty* later = items.Erase(items.SlotOf(after));
            Detach(later, after);
            m_byName.Insert(later->IndexedName(), later->m_orderSlot);
        }
    }
    if (m_numbering->shown > number) m_numbering->shown = number;
    RemoveItem(number);
}

void MemoryPropBag::CompactIfSparse() {
    bool moved = false;
    m_order.CompactIfSparse([&moved](BagEntry& entry, std::size_t slot) {
        moved = true;
        if (MemoryPropBagProperty* property = entry.Object()) property->m_orderSlot = uint32_t(slot);
    });
    if (moved) Reindex();
    if (!m_numbering) return;
    std::lock_guard<std::mutex> lock(m_numbering->mutex);
    m_numbering->items.CompactIfSparse([](MemoryPropBagProperty* p, std::size_t slot) { p->m_itemSlot = uint32_t(slot); });
}

void MemoryPropBag::WriteCount(LONG count) {
    if (m_countKey.Empty()) return;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = count;
    HRESULT hr = S_OK;
    AddOrReplace(m_countKey.View(), v, 0, hr);
}

STDMETHODIMP MemoryPropBag::get_Count(LONG* pCount) {
    ReadHold hold(*this);
    if (HRESULT hr = Fail(PropBagOp::BagGetCount, [] { return std::u16string(); }); FAILED(hr)) return hr;
    if (!pCount) return E_POINTER;
    *pCount = LONG(m_order.LiveCount());
    return S_OK;
}

STDMETHODIMP MemoryPropBag::get_Item(VARIANT nameOrPosition, IPropBagProperty** ppProperty) {
    if (ppProperty) *ppProperty = nullptr;
    // A reference taken for an answer that then failed, let go once the lock is dropped (a lent
    // property's last Release takes the lock).
    MemoryPropBagProperty* unused = nullptr;
    // A property held, or lent and still held, is handed out under the shared lock; lending one
    // changes the place, which is done holding the lock alone. The slot found under the shared lock
    // is taken again when it still holds the name (a walk or an index look-up saved).
    std::size_t found1 = kNoSlot;
    auto answer = [&](bool alone) -> std::optional<HRESULT> {
        // An item by its number, for a thread that reads the items from an image: the image's.
        if (IsTextName(nameOrPosition)) {
            const std::u16string_view name = BstrView(TextOf(nameOrPosition));
            const std::size_t number = ItemNumberOf(name);
            const PropBagItemImage* image = number ? ImageFor() : nullptr;
            if (image && number <= image->items.size()) {
                if (HRESULT hr = Fail(PropBagOp::BagGetItem, [&] { return std::u16string(name); }); FAILED(hr))
                    return hr;
                if (!ppProperty) return E_POINTER;
                MemoryPropBagProperty* item = image->items[number - 1];
                item->AddRef();
                *ppProperty = item;
                return S_OK;
            }
        }
        std::size_t slot = kNoSlot;
        HRESULT found = S_OK;
        if (found1 != kNoSlot && found1 < m_order.SlotCount() && IsTextName(nameOrPosition) &&
            !m_order[found1].IndexedName().empty() && m_order[found1].IndexedName() == BstrView(TextOf(nameOrPosition)))
            slot = found1;
        else
            found = Resolve(nameOrPosition, slot);
        // An item another thread is still adding is not there yet for this one.
        if (SUCCEEDED(found) && IsTextName(nameOrPosition) && WithheldByName(BstrView(TextOf(nameOrPosition))))
            found = PROPBAG_E_NOT_FOUND, slot = kNoSlot;
        MemoryPropBagProperty* shared = nullptr;
        if (SUCCEEDED(found) && ppProperty && !alone) {
            shared = m_order[slot].Share();
            if (!shared) {
                found1 = slot;
                return std::nullopt;
            }
        }
        if (HRESULT hr = Fail(PropBagOp::BagGetItem, [&] { return ResolvedName(nameOrPosition, slot); }); FAILED(hr)) {
            unused = shared;
            return hr;
        }
        if (!ppProperty) return E_POINTER;
        if (FAILED(found)) return found;
        *ppProperty = shared ? shared : HandOut(slot);
        return S_OK;
    };
    std::optional<HRESULT> hr;
    {
        ReadHold hold(*this);
        hr = answer(hold.Alone());
        // The only reader: the slot just found is still the one (found1).
        if (!hr && hold.TryUpgrade()) hr = answer(true);
    }
    if (!hr) {
        std::lock_guard<ShortLock> lock(m_mutex);
        hr = answer(true);
    }
    if (unused) unused->Release();
    return *hr;
}

STDMETHODIMP MemoryPropBag::Add(BSTR name, VARIANT value, LONG flags, IPropBagProperty** ppProperty) {
    std::lock_guard<ShortLock> lock(m_mutex);
    if (ppProperty) *ppProperty = nullptr;
    const std::u16string_view text = BstrView(name);
    if (HRESULT hr = Fail(PropBagOp::BagAdd, [&] { return std::u16string(text); }); FAILED(hr)) return hr;
    if (text.empty()) return E_INVALIDARG;
    HRESULT hr = S_OK;
    const std::size_t slot = AddOrReplace(text, value, flags, hr);
    if (FAILED(hr)) return hr;
    if (ppProperty) *ppProperty = HandOut(slot);
    return S_OK;
}

HRESULT MemoryPropBag::AddTaken(std::u16string_view name, VARIANT& value, LONG flags) {
    std::lock_guard<ShortLock> lock(m_mutex);
    if (HRESULT hr = Fail(PropBagOp::BagAdd, [&] { return std::u16string(name); }); FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    if (name.empty()) {
        VariantClear(&value);
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    AddOrReplace(name, value, flags, hr, true);
    VariantClear(&value);  // left empty when taken; a failure leaves it to be freed here
    return hr;
}

STDMETHODIMP MemoryPropBag::Delete(VARIANT nameOrPosition) {
    std::lock_guard<ShortLock> lock(m_mutex);
    std::size_t slot = kNoSlot;
    const HRESULT found = Resolve(nameOrPosition, slot);
    if (HRESULT hr = Fail(PropBagOp::BagDelete, [&] { return ResolvedName(nameOrPosition, slot); }); FAILED(hr))
        return hr;
    if (FAILED(found)) return found;
    Remove(slot);
    return S_OK;
}

HRESULT MemoryPropBag::CollGetCount(LONG* pCount) {
    // Items this thread pinned are read without the bag's lock (unless a fault is planned for the
    // bag: answering it changes the bag's list of faults).
    if (const PropBagItemImage* image = PinnedImage(this); image && !m_faultPlanned.load(std::memory_order_acquire)) {
        if (HRESULT hr = Fail(PropBagOp::CollGetCount, [] { return std::u16string(); }); FAILED(hr)) return hr;
        if (!pCount) return E_POINTER;
        *pCount = LONG(image->items.size());
        return S_OK;
    }
    ReadHold hold(*this);
    if (HRESULT hr = Fail(PropBagOp::CollGetCount, [] { return std::u16string(); }); FAILED(hr)) return hr;
    if (!pCount) return E_POINTER;
    *pCount = SeenItemCount();
    return S_OK;
}

HRESULT MemoryPropBag::CollGetItem(const VARIANT& index, VARIANT* pItem) {
    if (pItem) VariantInit(pItem);
    LONG number = 0;
    const bool isNumber = IndexNumber(index, number);
    if (const PropBagItemImage* image = PinnedImage(this); image && !m_faultPlanned.load(std::memory_order_acquire)) {
        if (HRESULT hr = Fail(PropBagOp::CollGetItem, [&] { return isNumber ? NumberText(number) : std::u16string(); });
            FAILED(hr))
            return hr;
        if (!pItem) return E_POINTER;
        if (!isNumber) return DISP_E_TYPEMISMATCH;
        if (number < 1 || std::size_t(number) > image->items.size()) return PROPBAG_E_NOT_FOUND;
        return image->items[std::size_t(number) - 1]->ItemValue(*pItem);
    }
    ReadHold hold(*this);
    if (HRESULT hr = Fail(PropBagOp::CollGetItem, [&] { return isNumber ? NumberText(number) : std::u16string(); });
        FAILED(hr))
        return hr;
    if (!pItem) return E_POINTER;
    if (!isNumber) return DISP_E_TYPEMISMATCH;
    if (const PropBagItemImage* image = ImageFor()) {
        if (number < 1 || std::size_t(number) > image->items.size()) return PROPBAG_E_NOT_FOUND;
        return image->items[std::size_t(number) - 1]->ItemValue(*pItem);
    }
    if (number < 1 || number > VisibleItemCount()) return PROPBAG_E_NOT_FOUND;
    const SlotList<MemoryPropBagProperty*>& items = m_numbering->items;
    return items[items.SlotOf(std::size_t(number))]->ItemValue(*pItem);
}

HRESULT MemoryPropBag::CollBind(BSTR countKey, BSTR reserved) {
    (void)reserved;
    std::lock_guard<ShortLock> lock(m_mutex);
    const std::u16string_view key = BstrView(countKey);
    if (HRESULT hr = Fail(PropBagOp::CollBind, [&] { return std::u16string(key); }); FAILED(hr)) return hr;
    if (key.empty()) return E_INVALIDARG;
    if (m_countKey.View() != key) m_countKey = PropName::Make(key);
    return S_OK;
}

HRESULT MemoryPropBag::CollDelete(const VARIANT& index) {
    std::lock_guard<ShortLock> lock(m_mutex);
    LONG number = 0;
    const bool isNumber = IndexNumber(index, number);
    if (HRESULT hr = Fail(PropBagOp::CollDelete, [&] { return isNumber ? NumberText(number) : std::u16string(); });
        FAILED(hr))
        return hr;
    if (!isNumber) return DISP_E_TYPEMISMATCH;
    const LONG count = ItemCount();
    if (number < 1 || number > count) return PROPBAG_E_NOT_FOUND;
    // The items after it move down by one: their numbers come from their places.
    RemoveItem(std::size_t(number));
    WriteCount(count - 1);
    return S_OK;
}

HRESULT MemoryPropBag::CollAdd(IPropBag** ppItem) {
    std::lock_guard<ShortLock> lock(m_mutex);
    if (ppItem) *ppItem = nullptr;
    const LONG count = ItemCount();
    if (HRESULT hr = Fail(PropBagOp::CollAdd, [&] { return NumberText(count + 1); }); FAILED(hr)) return hr;
    CComPtr<MemoryPropBag> item = Create();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = AsDispatch(item);  // borrowed: the property takes its own reference
    CComPtr<MemoryPropBagProperty> property(new MemoryPropBagProperty(PropName(), PROPBAG_FLAG_NESTED_BAG));
    HRESULT hr = property->Assign(value, PROPBAG_FLAG_NESTED_BAG);
    if (FAILED(hr)) return hr;
    property->m_orderSlot = uint32_t(m_order.Append(BagEntry(property)));
    AppendItem(property);
    WriteCount(ItemCount());
    if (ppItem) *ppItem = static_cast<IPropBag*>(item.Detach());
    return S_OK;
}

HRESULT MemoryPropBag::CollClear() {
    std::lock_guard<ShortLock> lock(m_mutex);
    if (HRESULT hr = Fail(PropBagOp::CollClear, [] { return std::u16string(); }); FAILED(hr)) return hr;
    for (std::size_t k = std::size_t(ItemCount()); k >= 1; --k) RemoveItem(k);
    WriteCount(0);
    return S_OK;
}

// ---- walking a bag --------------------------------------------------------------------------------

namespace {
// What a walk of a property's get_Name, get_Flags and get_Value counts and answers.
HRESULT PropertyFault(PropBagOp op, const std::u16string& name) {
    CountCall(op);
    return GlobalFaultsPlanned() ? TakeGlobalFault(op, name) : S_OK;
}
}  // namespace

HRESULT MemoryPropBag::ListWhole(std::vector<PropBagEntry>& entries) {
    // Once counted among the bag's waiting walks, until this walk has read it.
    struct Waiting {
        PropBagNumbering* numbering = nullptr;
        ~Waiting() {
            if (numbering) numbering->listers.fetch_sub(1);
        }
    } waiting;
    for (;;) {
        const unsigned long seen = g_publications.load();
        {
            ReadHold hold(*this);
            if (m_numbering && !waiting.numbering && m_numbering->withholder != std::thread::id() &&
                m_numbering->withholder != std::this_thread::get_id()) {
                waiting.numbering = m_numbering;
                m_numbering->listers.fetch_add(1);
            }
            const std::thread::id withholder = m_numbering ? m_numbering->withholder : std::thread::id();
            if (withholder == std::thread::id() || withholder == std::this_thread::get_id()) {
                if (HRESULT hr = Fail(PropBagOp::BagGetCount, [] { return std::u16string(); }); FAILED(hr)) return hr;
                entries.reserve(m_order.LiveCount());
                for (std::size_t slot = 0; slot < m_order.SlotCount(); ++slot) {
                    const BagEntry& place = m_order[slot];
                    if (!place) continue;
                    MemoryPropBagProperty* object = place.Object();
                    PropBagEntry entry;
                    if (object && object->m_numbering && object->m_numbering == m_numbering)
                        entry.name = NumberText(m_numbering->items.NumberOf(object->m_itemSlot));
                    else
                        entry.name = std::u16string(place.IndexedName());
                    HRESULT hr = Fail(PropBagOp::BagGetItem, [&] { return entry.name; });
                    if (SUCCEEDED(hr)) hr = PropertyFault(PropBagOp::PropGetName, entry.name);
                    if (SUCCEEDED(hr)) hr = PropertyFault(PropBagOp::PropGetFlags, entry.name);
                    if (SUCCEEDED(hr)) hr = PropertyFault(PropBagOp::PropGetValue, entry.name);
                    if (FAILED(hr)) return hr;
                    VARIANT value;
                    VariantInit(&value);
                    if (object) {
                        {
                            SharedHold propertyHold(object->m_mutex);
                            entry.flags = object->m_flags;
                        }
                        if (FAILED(hr = object->CopyValue(value))) return hr;
                    } else {
                        entry.flags = place.PlainFlags();
                        place.CopyPlain(value);
                    }
                    entry.value.Clear();
                    static_cast<VARIANT&>(entry.value) = value;  // takes over the copy
                    if ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal)
                        value.punkVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&entry.nested));
                    entries.push_back(std::move(entry));
                }
                return S_OK;
            }
        }
        // Another thread is changing the items: its call is read whole once it is done.
        WaitForPublication(seen);
    }
}

HRESULT ListPropBag(IPropBag* bag, std::vector<PropBagEntry>& entries) {
    entries.clear();
    if (!bag) return E_POINTER;
    if (MemoryPropBag* memory = dynamic_cast<MemoryPropBag*>(bag)) return memory->ListWhole(entries);
    LONG count = 0;
    HRESULT hr = bag->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 1; i <= count; ++i) {
        VARIANT position;
        VariantInit(&position);
        position.vt = VT_I4;
        position.lVal = i;
        CComPtr<IPropBagProperty> property;
        if (FAILED(hr = bag->get_Item(position, &property))) return hr;
        PropBagEntry entry;
        CComBSTR name;
        if (FAILED(hr = property->get_Name(&name))) return hr;
        entry.name = name.str();
        if (FAILED(hr = property->get_Flags(&entry.flags))) return hr;
        VARIANT value;
        VariantInit(&value);
        if (FAILED(hr = property->get_Value(&value))) return hr;
        entry.value.Clear();
        static_cast<VARIANT&>(entry.value) = value;  // takes over the copy
        if ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal)
            value.punkVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&entry.nested));
        entries.push_back(std::move(entry));
    }
    return S_OK;
}

}  // namespace repository
