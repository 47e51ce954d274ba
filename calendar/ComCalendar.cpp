// The Calendar object, its plug-in answers and its days collection.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

#include <mutex>
#include <new>
#include <vector>

#include "calendardays.h"
#include "cslock.h"
#include "morlib/sassert.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"
#include "uvohelper/propnames.h"

using MorLib400::QOArray;
using MorLib400::SWCharString;

#define CAL_ASSERT(condition)                                                          \
    do {                                                                               \
        if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE))                                 \
            MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, condition);                 \
    } while (0)
#define CAL_ASSERT_DETAIL(condition, detail)                                           \
    do {                                                                               \
        if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE))                                 \
            MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, condition, detail);         \
    } while (0)

namespace {
// The actions a calendar offers, in the order they are listed.
struct CalendarAction {
    LONG id;
    unsigned long nameId;
};
constexpr CalendarAction CalendarActions[] = {
    {-1, CAL_STR_ACTION_1},      {-3, CAL_STR_ACTION_3},          {-4, CAL_STR_ACTION_4},
    {-5, CAL_STR_ACTION_5},      {-10003, CAL_STR_ACTION_10003},
};
constexpr ActionFlags kCalendarActionFlags = ActionFlag4 | ActionFlag8;

bool IsCalendarAction(LONG id) {
    for (const CalendarAction& action : CalendarActions)
        if (action.id == id) return true;
    return false;
}

// Days collections dropped while readers were taking them that wait to be freed; a binding that
// would leave more waits for those readers (a few steps each) instead.
constexpr std::size_t kRetiredDaysAtMost = 4;

constexpr LONG kIconResource = 201;
constexpr LONG kGifResource = 202;

HRESULT ReportNullPointer(const CLSID& clsid) {
    return ReportDornicError(clsid, GUID_NULL, SDK_MSG_INVALID_POINTER, QOArray<SWCharString>(), E_POINTER);
}
}  // namespace

CCalendar::~CCalendar() { m_pActions.Release(); }

HRESULT CCalendar::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p);
}

// ---------------------------------------------------------------------------------------------
// Error reporters

HRESULT CCalendar::ReportError(HRESULT hr, const OLECHAR* argName, REFIID iid) {
    QOArray<SWCharString> args;
    if (argName) args.Add(SWCharString(argName));
    return ReportDornicError(CLSID_Calendar, iid, MessageIdFromHResult(hr), args, hr);
}

HRESULT CCalendar::CheckRange(const OLECHAR* argName, LONG value, LONG min, LONG max) {
    if (min <= value && value <= max) return S_OK;
    return ReportError(SDK_E_INVALID_VALUE, argName, IID_ISCalendar);
}

HRESULT CCalendar::ReportErrorById(HRESULT hr, unsigned long messageId, REFIID iid) {
    return ReportDornicError(CLSID_Calendar, iid, messageId, QOArray<SWCharString>(), hr);
}

// ---------------------------------------------------------------------------------------------
// ISDesktopPlugin / ISDesktopPluginInfo / ISupportErrorInfo

// A new calendar goes into the calendars' folder and is a system object; an existing one keeps
// what it has. Neither property is worth failing the object over.
STDMETHODIMP CCalendar::Initialize(ISInfoObject* pInnerInfoObject, VARIANT_BOOL IsNew) {
    SDK_TRACE_IN("CCalendar::Initialize", FormatTraceParam(static_cast<const void*>(pInnerInfoObject)),
                 FormatTraceParam(IsNew));
    const CComPtr<ISInfoObject> previous = GetInnerInfoObject();
    HRESULT hr = PluginBase::Initialize(pInnerInfoObject, IsNew);
    // The cached collections read and write the previous object's rules and actions; kept, they
    // would answer from that object and add to it what belongs to this one.
    if (SUCCEEDED(hr) && previous && !previous.IsEqualObject(pInnerInfoObject)) DropCachedCollections();
    if (FAILED(hr))
        SDK_TRACE_RETURN("CCalendar::Initialize", hr, FormatTraceParam(static_cast<const void*>(pInnerInfoObject)),
                         FormatTraceParam(IsNew));

    if (IsNew == VARIANT_TRUE) {
        CComPtr<ISInfoObject> inner = GetInnerInfoObject();
        if (FAILED(inner->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(SEC_ID_CALENDAR_FOLDER)))))
            CAL_ASSERT(
                "SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_QO_PARENTID_W),CComVariant((long)SEC_ID_"
                "CALENDAR_FOLDER)))");
        if (FAILED(inner->put_Property(CComBSTR(WP_QO_SYSTEM_OBJECT_W), CComVariant(true))))
            CAL_ASSERT("SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_QO_SYSTEM_OBJECT_W),CComVariant(true)))");
    }
    SDK_TRACE_RETURN("CCalendar::Initialize", S_OK, FormatTraceParam(static_cast<const void*>(pInnerInfoObject)),
                     FormatTraceParam(IsNew));
}

void CCalendar::DropCachedCollections() {
    // Released after the locks are dropped: the last release runs the collection's destructor.
    RetiringSlot<CachedDays>::Freed days;
    CComPtr<IActionCollection> actions;
    {
        CSLock lock(m_DaysLock);
        m_cachedDays.Replace(nullptr, days);
        // Readers that find no days wait for this lock to make them again, so the few still taking
        // a reference to the dropped ones are soon done.
        if (m_cachedDays.Retired() > kRetiredDaysAtMost) m_cachedDays.Drain(days);
    }
    {
        CSLock lock(m_ActionsLock);
        actions.Attach(m_pActions.Detach());
    }
}

STDMETHODIMP CCalendar::get_LocalizedName(BSTR* pbstrLocalizedName) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::get_LocalizedName", SWCharString());
    if (!pbstrLocalizedName) {
        CAL_ASSERT_DETAIL("false", "Invalid pointer pbstrLocalizedName");
        return ReportNullPointer(GUID_NULL);
    }
    // The guard has made the object's locale the thread's: locale 0 loads in it.
    HRESULT hr = StringToBSTR(MorLib400::SResManager::LoadStringW(int(CAL_STR_KIND_NAME), 0), pbstrLocalizedName);
    SDK_TRACE_RETURN("CCalendar::get_LocalizedName", hr, FormatTraceParam(pbstrLocalizedName));
}

STDMETHODIMP CCalendar::InterfaceSupportsErrorInfo(REFIID riid) {
    SDK_TRACE_IN("CCalendar::InterfaceSupportsErrorInfo");
    if (riid == IID_ISInfoObject || riid == IID_ISCalendar || riid == IID_ISDesktopPlugin)
        SDK_TRACE_RETURN("CCalendar::InterfaceSupportsErrorInfo", S_OK);
    CComPtr<ISInfoObject> inner = GetInnerInfoObject();
    if (inner) {
        CComPtr<ISupportErrorInfo> support;
        if (SUCCEEDED(inner->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support)
            SDK_TRACE_RETURN("CCalendar::InterfaceSupportsErrorInfo", support->InterfaceSupportsErrorInfo(riid));
    }
    SDK_TRACE_RETURN("CCalendar::InterfaceSupportsErrorInfo", S_FALSE);
}

// ---------------------------------------------------------------------------------------------
// The Calendar's own answers to the InfoObject interface

HRESULT CCalendar::FillActions(IActionCollection* actions) {
    HRESULT hr = actions->ActionsHook();
    for (const CalendarAction& action : CalendarActions) {
        if (FAILED(hr)) break;
        CComBSTR name(MorLib400::SResManager::LoadStringW(int(action.nameId), 0).str());
        // A name that could not be allocated would be added as no name at all.
        if (!name) return E_OUTOFMEMORY;
        hr = actions->Add(action.id, name, kCalendarActionFlags, 0);
    }
    return hr;
}

// The inner object's action collection with the Calendar's actions added once. A collection
// that took some of the rows before one failed is kept and handed out as it is.
STDMETHODIMP CCalendar::get_Actions(IActionCollection** ppActions) {
    SDK_TRACE_IN("CCalendar::get_Actions");
    CComPtr<ISInfoObject> inner = GetInnerInfoObject();
    if (!inner) {
        CAL_ASSERT("FALSE");
        return ReportErrorById(E_FAIL, CAL_MSG_NOT_INITIALIZED, IID_ISCalendar);
    }

    HRESULT hr = S_OK;
    CComPtr<IActionCollection> actions;
    {
        // One caller fills the collection; a second one at the same time would add every row twice.
        CSLock lock(m_ActionsLock);
        if (!m_pActions) {
            CComPtr<IActionCollection> fresh;
            hr = inner->get_Actions(&fresh);
            // A success without a collection has nothing to add the rows to.
            if (SUCCEEDED(hr) && !fresh) hr = E_POINTER;
            if (SUCCEEDED(hr)) {
                m_pActions = fresh;
                hr = FillActions(m_pActions);
            }
        }
        actions = m_pActions;
    }

    if (SUCCEEDED(hr)) {
        if (!ppActions)
            hr = E_POINTER;
        else
            *ppActions = actions.Detach();
    }
    SDK_TRACE_RETURN("CCalendar::get_Actions", hr, FormatTraceParam(ppActions));
}

// Only the Calendar's own actions reach the inner object.
STDMETHODIMP CCalendar::DoAction(LONG WindowHandle, LONG ActionId, VARIANT Argument) {
    SDK_TRACE_IN("CCalendar::DoAction", WindowHandle, ActionId, FormatTraceParam(&Argument));
    CComPtr<ISInfoObject> inner = GetInnerInfoObject();
    if (!inner) {
        CAL_ASSERT("FALSE");
        return ReportErrorById(E_FAIL, CAL_MSG_NOT_INITIALIZED, IID_ISCalendar);
    }
    HRESULT hr = S_OK;
    if (IsCalendarAction(ActionId))
        hr = inner->DoAction(WindowHandle, ActionId, Argument);
    else
        CAL_ASSERT("FALSE");
    SDK_TRACE_RETURN("CCalendar::DoAction", hr, WindowHandle, ActionId, FormatTraceParam(&Argument));
}

// Kinds 0 and 1 are the icon, 2 and 3 the GIF picture.
STDMETHODIMP CCalendar::get_Picture(LONG RequestedPicture, VARIANT* pPicture) {
    SDK_TRACE_IN("CCalendar::get_Picture", RequestedPicture, SWCharString());
    if (!pPicture || RequestedPicture < 0 || RequestedPicture > 4)
        SDK_TRACE_RETURN("CCalendar::get_Picture", E_INVALIDARG, RequestedPicture, FormatTraceParam(pPicture));
    HRESULT hr = E_INVALIDARG;
    switch (RequestedPicture) {
    case 0:
    case 1: hr = PluginBase::LoadIconPicture(kIconResource, pPicture); break;
    case 2:
    case 3: hr = PluginBase::LoadGIFResource(kGifResource, pPicture); break;
    default: return E_INVALIDARG;
    }
    SDK_TRACE_RETURN("CCalendar::get_Picture", hr, RequestedPicture, FormatTraceParam(pPicture));
}

// A calendar has no files.
STDMETHODIMP CCalendar::get_Files(ISFiles** ppFiles) {
    SDK_TRACE_IN("CCalendar::get_Files");
    if (!ppFiles) {
        CAL_ASSERT_DETAIL("false", "Invalid pointer ppFiles");
        return ReportNullPointer(CLSID_Calendar);
    }
    *ppFiles = nullptr;
    SDK_TRACE_RETURN("CCalendar::get_Files", S_OK, FormatTraceParam(ppFiles));
}

// A calendar is neither scheduled nor processed itself.
STDMETHODIMP CCalendar::get_SchedulingInfo(ISSchedulingInfo** ppSchedulingInfo) {
    if (!ppSchedulingInfo) return E_POINTER;
    *ppSchedulingInfo = nullptr;
    return S_FALSE;
}

STDMETHODIMP CCalendar::get_ProcessingInfo(ISProcessingInfo** ppProcessingInfo) {
    if (!ppProcessingInfo) return E_POINTER;
    *ppProcessingInfo = nullptr;
    return S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// The days collection

namespace {
// The days of an InfoObject as it holds them at the time of each call: the nested bag of its days
// property, bound as the numbered rules. A client may replace or delete the property through the
// object's Properties at any time; what the Calendar answers and writes follows it.
class InfoObjectDays final : public BagSource {
public:
    explicit InfoObjectDays(CComPtr<ISInfoObject> inner) : m_inner(std::move(inner)) {}

    bool Ready() const { return m_inner && m_bagKey && m_countKey && m_secondString; }

    // Finds the days property (creating it, when asked, as a new calendar's with an empty text and
    // the nested-bag flags) and hands out its nested bag both as a bag and as a collection bound
    // on the count key.
    HRESULT Reach(bool create, BagBinding& binding) override {
        binding = BagBinding();
        CComPtr<IPropBag> properties;
        HRESULT hr = PropertiesOf(properties);
        if (FAILED(hr)) return hr;

        CComPtr<IPropBagProperty> property;
        hr = FindProperty(properties, property);
        if (hr == SDK_E_NOT_FOUND) {
            if (!create) return S_FALSE;
            // Made by one caller at a time, whichever Calendar: a second add would replace the bag
            // the first caller had begun to fill.
            const std::shared_ptr<BagLock> making = BagLockOf(properties);
            if (!making) return E_NOINTERFACE;
            making->Lock();
            struct Unlock {
                BagLock* lock;
                ~Unlock() { lock->Unlock(); }
            } unlock{making.get()};
            property.Release();
            hr = FindProperty(properties, property);
            if (hr == SDK_E_NOT_FOUND) {
                property.Release();
                hr = properties->Add(m_bagKey, CComVariant(u""), CCalendar::kDaysPropertyFlags, &property);
            }
        }
        if (FAILED(hr)) return hr;

        CComPtr<IPropBag> daysBag;
        if (FAILED(hr = NestedBagOf(property, daysBag))) return hr;
        CComPtr<IBagCollection> items;
        if (FAILED(daysBag->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items))) || !items)
            return E_NOINTERFACE;
        hr = items->Bind(m_countKey, m_secondString);
        if (FAILED(hr)) return hr;
        binding = BindBag(std::move(items), std::move(daysBag));
        return binding.lock ? S_OK : E_NOINTERFACE;
    }

    // The days as they are now, for a walk that only reads: no property is made and the count key
    // is not bound again (only writes keep the count). The days bag's lock is looked up among the
    // process's only when the days bag is another than the last one read.
    HRESULT ReachToRead(BagBinding& binding) override {
        binding = BagBinding();
        CComPtr<IPropBag> properties;
        HRESULT hr = PropertiesOf(properties);
        if (FAILED(hr)) return hr;
        CComPtr<IPropBagProperty> property;
        hr = FindProperty(properties, property);
        if (hr == SDK_E_NOT_FOUND) return S_FALSE;
        if (FAILED(hr)) return hr;
        CComPtr<IPropBag> daysBag;
        if (FAILED(hr = NestedBagOf(property, daysBag))) return hr;
        if (FAILED(daysBag->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&binding.items))) ||
            !binding.items)
            return E_NOINTERFACE;
        binding.lock = LockOf(daysBag);
        binding.bag = std::move(daysBag);
        return binding.lock ? S_OK : E_NOINTERFACE;
    }

private:
    HRESULT PropertiesOf(CComPtr<IPropBag>& properties) const {
        HRESULT hr = m_inner->get_Properties(&properties);
        if (FAILED(hr)) return hr;
        return properties ? S_OK : E_POINTER;
    }

    static HRESULT NestedBagOf(IPropBagProperty* property, CComPtr<IPropBag>& bag) {
        if (!property) return E_POINTER;
        HRESULT hr = property->get_NestedBag(&bag);
        if (FAILED(hr)) return hr;
        return bag ? S_OK : E_POINTER;
    }

    // A days bag and its lock. Holding the bag keeps its address from being another bag's while
    // the lock is remembered for it.
    struct KnownLock {
        CComPtr<IUnknown> bag;
        std::shared_ptr<BagLock> lock;
    };
    // Remembered locks put aside while readers were looking at them that wait to be let go; while
    // there are more, a reader that meets another days bag hands out its lock without remembering
    // it (readers wait on no one).
    static constexpr std::size_t kRetiredLocksAtMost = 4;

    std::shared_ptr<BagLock> LockOf(IPropBag* daysBag) {
        CComPtr<IUnknown> identity;
        if (FAILED(daysBag->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
            return nullptr;
        if (const RetiringSlot<KnownLock>::Reading last(m_lastLock); last && last->bag == identity) return last->lock;
        std::shared_ptr<BagLock> lock = BagLockOf(identity);
        if (!lock) return nullptr;
        // Only the last days bag read is remembered: the one before, and its rules, are let go as
        // soon as no reader can be looking at it.
        RetiringSlot<KnownLock>::Freed freed;  // let go after the mutex
        std::lock_guard<std::mutex> guard(m_knownMutex);
        m_lastLock.Reclaim(freed);
        if (m_lastLock.Retired() < kRetiredLocksAtMost)
            m_lastLock.Replace(std::make_unique<KnownLock>(KnownLock{identity, lock}), freed);
        return lock;
    }

    HRESULT FindProperty(IPropBag* properties, CComPtr<IPropBagProperty>& property) const {
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        name.bstrVal = m_bagKey;  // borrowed: not cleared
        return properties->get_Item(name, &property);
    }

    const CComPtr<ISInfoObject> m_inner;
    const CComBSTR m_bagKey{WP_QO_TEMPLATE_DAYS_W};
    const CComBSTR m_countKey{WP_QO_TOTAL_W};
    const CComBSTR m_secondString{u""};
    std::mutex m_knownMutex;               // serialises the changes of m_lastLock
    RetiringSlot<KnownLock> m_lastLock;    // the last days bag read and its lock
};
}  // namespace

HRESULT CCalendar::CreateDaysCollection(CComPtr<ISBusinessCalendarDays>& days, std::shared_ptr<BagSource>& source) {
    std::shared_ptr<InfoObjectDays> made(new (std::nothrow) InfoObjectDays(GetInnerInfoObject()));
    if (!made || !made->Ready()) return E_OUTOFMEMORY;
    BagBinding now;
    HRESULT hr = made->Reach(true, now);
    if (FAILED(hr)) return hr;

    CComObject<CCOMBusinessCalendarDays>* object = nullptr;
    hr = CComObject<CCOMBusinessCalendarDays>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // Held from here on, so that every failure below releases it.
    CComPtr<IUnknown> holder(object->GetUnknown());
    hr = object->InitCollection(made, now, GetObjectLocale());
    if (FAILED(hr)) return hr;
    hr = holder->QueryInterface(IID_ISBusinessCalendarDays, reinterpret_cast<void**>(&days));
    if (SUCCEEDED(hr)) source = std::move(made);
    return hr;
}

// The one days collection of this calendar, made on first use (when the inner object has no days
// property yet, it is created then). The collection reaches the days property at every call, so
// that it reads and writes the days the object holds at that time: made once, it stays true when
// a client replaces or deletes the property.
STDMETHODIMP CCalendar::get_Days(ISBusinessCalendarDays** ppDays) {
    BagSource* source = nullptr;
    return GetDays(ppDays, source);
}

HRESULT CCalendar::GetDays(ISBusinessCalendarDays** ppDays, BagSource*& source) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCalendar::get_Days");
    if (!ppDays) {
        CAL_ASSERT_DETAIL("false", "Invalid pointer ppDays");
        return ReportNullPointer(GUID_NULL);
    }
    CComPtr<ISBusinessCalendarDays> days;
    source = nullptr;
    // Once made, the collection is read without a lock: readers of one Calendar share nothing
    // but what they read. The collection and its source are taken from one reading, so that both
    // are of the same inner object whatever binding comes between; the reference taken is the
    // reader's own, and the source lives as long as the collection.
    const auto take = [&days, &source](const CachedDays& made) {
        days = made.days;
        source = made.source.get();
    };
    if (const RetiringSlot<CachedDays>::Reading made(m_cachedDays); made) take(*made);
    if (!days) {
        RetiringSlot<CachedDays>::Freed freed;  // freed after the lock is let go
        CSLock lock(m_DaysLock);
        if (const RetiringSlot<CachedDays>::Reading meanwhile(m_cachedDays); meanwhile) take(*meanwhile);
        if (!days) {
            if (!GetInnerInfoObject()) {
                CAL_ASSERT("FALSE");
                return ReportErrorById(E_FAIL, CAL_MSG_NOT_INITIALIZED, IID_ISCalendar);
            }
            std::shared_ptr<BagSource> made;
            HRESULT hr = CreateDaysCollection(days, made);
            if (SUCCEEDED(hr) && (!days || !made)) hr = E_POINTER;
            if (FAILED(hr)) SDK_TRACE_RETURN("CCalendar::get_Days", hr);
            source = made.get();
            m_cachedDays.Replace(std::make_unique<CachedDays>(CachedDays{days, std::move(made)}), freed);
        }
    }
    *ppDays = days.Detach();
    SDK_TRACE_RETURN("CCalendar::get_Days", S_OK, FormatTraceParam(ppDays));
}

HRESULT CCalendar::HoldDays(CComPtr<ISBusinessCalendarDays>& days, std::optional<BagPin>& pin, bool reading) {
    days.Release();
    pin.reset();
    // The pin goes on the days of the very collection the call goes through: a binding that made
    // another collection since would have the walk read, and a writer delete by position, on
    // days neither pinned nor locked.
    CComPtr<ISBusinessCalendarDays> own;
    BagSource* source = nullptr;
    HRESULT hr = GetDays(&own, source);
    if (FAILED(hr)) return hr;
    if (!source) return E_POINTER;
    BagBinding now;
    if (FAILED(hr = reading ? source->ReachToRead(now) : source->Reach(false, now))) return hr;
    if (reading)
        pin.emplace(source, std::move(now), BagPin::kReading);
    else
        pin.emplace(source, std::move(now));
    days = DaysShownFor(own);
    return days ? S_OK : E_POINTER;
}

// ---------------------------------------------------------------------------------------------
// Late binding of ISCalendar and ISCalendarBase

namespace {
template <typename Itf>
Itf* Calendar(IDispatch* self) {
    return static_cast<Itf*>(self);
}

HRESULT ReturnObject(HRESULT hr, IDispatch* object, VARIANT* result) {
    if (SUCCEEDED(hr)) {
        result->vt = VT_DISPATCH;
        result->pdispVal = object;
    } else if (object) {
        object->Release();
    }
    return hr;
}

HRESULT ReturnBool(HRESULT hr, VARIANT_BOOL value, VARIANT* result) {
    if (SUCCEEDED(hr)) {
        result->vt = VT_BOOL;
        result->boolVal = value;
    }
    return hr;
}

template <typename Itf>
HRESULT InvokeDays(IDispatch* self, VARIANT*, VARIANT* result) {
    ISBusinessCalendarDays* days = nullptr;
    HRESULT hr = Calendar<Itf>(self)->get_Days(&days);
    return ReturnObject(hr, days, result);
}

template <typename Itf>
HRESULT InvokeRunDay(IDispatch* self, VARIANT* args, VARIANT* result) {
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = Calendar<Itf>(self)->RunDay(args[0].lVal, args[1].lVal, args[2].lVal, &value);
    return ReturnBool(hr, value, result);
}

template <typename Itf>
HRESULT InvokeRemove(IDispatch* self, VARIANT* args, VARIANT*) {
    return Calendar<Itf>(self)->Remove(args[0].lVal, args[1].lVal, args[2].lVal, args[3].lVal, args[4].lVal,
                                       args[5].lVal);
}

template <typename Itf>
HRESULT InvokeRemoveGroup(IDispatch* self, VARIANT* args, VARIANT*) {
    return Calendar<Itf>(self)->RemoveGroup(args[0].lVal);
}

template <typename Itf>
HRESULT InvokeGroupIDs(IDispatch* self, VARIANT* args, VARIANT* result) {
    ISGroupIDs* ids = nullptr;
    HRESULT hr = Calendar<Itf>(self)->get_GroupIDs(args[0].lVal, args[1].lVal, args[2].lVal, &ids);
    return ReturnObject(hr, ids, result);
}

template <typename Itf>
HRESULT InvokeGroupDescriptions(IDispatch* self, VARIANT* args, VARIANT* result) {
    ISGroupDescriptions* descs = nullptr;
    HRESULT hr = Calendar<Itf>(self)->get_GroupDescriptions(args[0].lVal, &descs);
    return ReturnObject(hr, descs, result);
}

template <typename Itf>
HRESULT InvokeMoreThanOneDay(IDispatch* self, VARIANT* args, VARIANT* result) {
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = Calendar<Itf>(self)->MoreThanOneDay(args[0].lVal, &value);
    return ReturnBool(hr, value, result);
}

template <typename Itf>
std::vector<DispMember> CalendarDispMembers() {
    const DispParam n{VT_I4};
    return {
        {u"Days", DISPID_CALENDAR_DAYS, DISPATCH_PROPERTYGET, {}, &InvokeDays<Itf>},
        {u"RunDay", DISPID_CALENDAR_RUNDAY, DISPATCH_METHOD, {n, n, n}, &InvokeRunDay<Itf>},
        {u"Remove", DISPID_CALENDAR_REMOVE, DISPATCH_METHOD, {n, n, n, n, n, n}, &InvokeRemove<Itf>},
        {u"RemoveGroup", DISPID_CALENDAR_REMOVEGROUP, DISPATCH_METHOD, {n}, &InvokeRemoveGroup<Itf>},
        {u"GroupIDs", DISPID_CALENDAR_GROUPIDS, DISPATCH_PROPERTYGET, {n, n, n}, &InvokeGroupIDs<Itf>},
        {u"GroupDescriptions", DISPID_CALENDAR_GROUPDESCRIPTIONS, DISPATCH_PROPERTYGET, {n},
         &InvokeGroupDescriptions<Itf>},
        {u"MoreThanOneDay", DISPID_CALENDAR_MORETHANONEDAY, DISPATCH_METHOD, {n}, &InvokeMoreThanOneDay<Itf>},
    };
}

std::vector<DispMember> CalendarWithInfoObjectMembers() {
    std::vector<DispMember> members = InfoObjectDispMembers<ISCalendar>();
    for (DispMember& member : CalendarDispMembers<ISCalendar>()) members.push_back(std::move(member));
    return members;
}

const DispInterface g_calendarBaseTable{IID_ISCalendarBase, u"ISCalendarBase", CalendarDispMembers<ISCalendarBase>()};
const DispInterface g_calendarTable{IID_ISCalendar, u"ISCalendar", CalendarWithInfoObjectMembers()};
const DispInterfaceRegistration g_calendarBaseRegistration(LIBID_KorvaneCalendarPluginLib, &g_calendarBaseTable);
const DispInterfaceRegistration g_calendarRegistration(LIBID_KorvaneCalendarPluginLib, &g_calendarTable);
}  // namespace
