// The interfaces of particular kinds, aggregated into their InfoObjects, and the processing
// information of any object.
#include "repository/services/objectkinds.h"

#include <mutex>

#include "repository/services/destinations.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/scheduling.h"
#include "repository/services/viewaccess.h"
#include "uvohelper/propnames.h"

namespace repository {

namespace {

// A private IID answered only by ProcessingInfoView. ProcessingInfoBag uses it to tell this
// module's views apart from other ISProcessingInfo objects and to reach their bag.
constexpr IID kIID_ProcessingInfoHolder = {
    0x2E7A90C5, 0x1B55, 0x4F0D, {0x8C, 0x3A, 0x77, 0x01, 0xD9, 0x6E, 0x42, 0xB8}};

// Widens std::to_string's ASCII output one char at a time; for example, -42 gives u"-42". The
// result is used as the key for the injected-answer check.
std::u16string Decimal(LONG n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// ---- processing information ----

class ProcessingInfoView final : public ISProcessingInfo {
public:
    explicit ProcessingInfoView(CComPtr<IPropBag> bag) : m_bag(std::move(bag)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The holder IID yields the raw object pointer rather than an interface, so only code in
        // this file can use what it returns; it still takes a reference like any QueryInterface.
        if (riid == kIID_ProcessingInfoHolder)
            *ppv = this;
        else if (riid == IID_IUnknown || riid == IID_ISProcessingInfo)
            *ppv = static_cast<ISProcessingInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Deletes itself when the last reference goes. The count starts at 0, so the creator must
    // AddRef once, as GetObjectProcessingInfo does.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    IPropBag* Bag() const { return m_bag; }

private:
    ~ProcessingInfoView() = default;
    std::atomic<ULONG> m_refs{0};
    CComPtr<IPropBag> m_bag;
};

// ---- category documents ----

class CategoryDocumentsView final : public ViewObject<ISCategoryDocuments> {
public:
    explicit CategoryDocumentsView(CComPtr<IPropBag> list) : m_list(std::move(list)) {}
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        return numbered::Count(m_list, *pCount);
    }
    STDMETHODIMP get_Item(VARIANT Index, LONG* pID) override {
        if (!pID) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListGetItem, kPropDocuments, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        CComVariant value;
        if (FAILED(hr = numbered::GetValue(m_list, position, VT_I4, value))) return hr;
        *pID = value.lVal;
        return S_OK;
    }
    // Scans positions 1..count for the ID before appending, so adding an ID already present
    // returns S_OK and changes nothing. Entries that fail to read as VT_I4 are skipped rather than
    // reported.
    STDMETHODIMP Add(LONG ID) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, kPropDocuments, hr)) return hr;
        LONG count = 0;
        if (FAILED(hr = numbered::Count(m_list, count))) return hr;
        for (LONG k = 1; k <= count; ++k) {
            CComVariant value;
            if (SUCCEEDED(numbered::GetValue(m_list, k, VT_I4, value)) && value.lVal == ID) return S_OK;
        }
        return numbered::AppendValue(m_list, CComVariant(ID));
    }
    // Uses the same 1-based positions as get_Item. An index PositionOf rejects gives
    // DISP_E_TYPEMISMATCH before the list is touched.
    STDMETHODIMP Delete(VARIANT Index) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, kPropDocuments, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        return numbered::Delete(m_list, position);
    }

private:
    CComPtr<IPropBag> m_list;
};

class ScheduleEventView final : public ViewObject<ISScheduleEvent> {
public:
    explicit ScheduleEventView(CComPtr<IPropBag> features) : m_features(std::move(features)) {}
    STDMETHODIMP get_DependencyType(LONG* p) override { return GetScalar(m_features, kPropDependencyType, p); }

private:
    CComPtr<IPropBag> m_features;
};

class FormatOptionsView final : public ViewObject<IDocumentFormatOptions> {
public:
    explicit FormatOptionsView(CComPtr<IPropBag> object) : m_object(std::move(object)) {}
    // Reads from the object's own bag on every call, not from a nested part, so the view sees
    // later changes to the object.
    STDMETHODIMP get_Format(LONG* p) override { return GetScalar(m_object, kPropFormat, p, Absent::NotFound); }

private:
    CComPtr<IPropBag> m_object;
};

// The nested bag `name` of an object as a view, made on first use.
template <class View, class Out>
HRESULT PartView(IPropBag* bag, const OLECHAR* name, Out** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetPart, name, hr)) return hr;
    CComPtr<IPropBag> part;
    // GetNestedBag is called with create set, so even a read adds an empty part to the object bag,
    // unlike GetObjectFiles.
    if (FAILED(hr = GetNestedBag(bag, name, true, part))) return hr;
    return ViewObject<Out>::template Make<View>(out, std::move(part));
}

// Works like PartView, but the view is built by MakeIDList, which also receives the part's name.
HRESULT IdListPart(IPropBag* bag, const OLECHAR* name, ISIDList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetPart, name, hr)) return hr;
    CComPtr<IPropBag> part;
    if (FAILED(hr = GetNestedBag(bag, name, true, part))) return hr;
    return MakeIDList(part, name, out);
}

// ---- the aggregated kind object ----

class KindExtension;

// One interface of the extension: its IUnknown is the InfoObject's.
template <class Itf>
class Face : public DispatchStubs<Itf> {
public:
    // Stores a plain pointer to its owner. Every face is a member of KindExtension, so it lives
    // exactly as long as the owner.
    explicit Face(KindExtension* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    IPropBag* Bag() const;
    KindExtension* m_owner;
};

class DestinationPluginFace final : public Face<ISDestinationPlugin> {
public:
    using Face::Face;
    STDMETHODIMP get_ScheduleOptions(IDispatch** ppOptions) override;

private:
    // Serialises the one-time creation in get_ScheduleOptions, so concurrent first calls still
    // make a single options object.
    std::mutex m_mutex;
    CComPtr<IDispatch> m_options;  // made once, from the stored defaults
};

class EventFace final : public Face<ISEvent> {
public:
    using Face::Face;
    STDMETHODIMP get_EventName(BSTR* p) override { return GetScalar(Bag(), WP_QO_NAME_W, p); }
    STDMETHODIMP get_EventType(LONG* p) override { return GetScalar(Bag(), kPropEventType, p); }
    STDMETHODIMP get_ScheduleEvent(ISScheduleEvent** pp) override {
        return PartView<ScheduleEventView>(Bag(), kPropEventFeatures, pp);
    }
};

class PublicationFace final : public Face<ISPublication> {
public:
    using Face::Face;
    STDMETHODIMP get_Documents(ISIDList** pp) override { return IdListPart(Bag(), kPropDocuments, pp); }
    STDMETHODIMP get_RequiredItems(ISIDList** pp) override { return IdListPart(Bag(), kPropRequiredItems, pp); }
    // Copies the contents of the source object's processing-info bag into this publication's,
    // creating the part if needed. Only views from GetObjectProcessingInfo carry a bag; any other
    // object gives E_INVALIDARG.
    STDMETHODIMP put_ProcessingInfo(ISProcessingInfo* pInfo) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::PutProcessingInfo, {}, hr)) return hr;
        IPropBag* source = ProcessingInfoBag(pInfo);
        if (!source) return E_INVALIDARG;
        CComPtr<IPropBag> target;
        if (FAILED(hr = GetNestedBag(Bag(), kPropProcessInfo, true, target))) return hr;
        return CopyBagContents(source, target);
    }
};

// Shared by the corporate and personal category interfaces, which expose the same documents part.
template <class Itf>
class CategoryFace final : public Face<Itf> {
public:
    using Face<Itf>::Face;
    STDMETHODIMP get_Documents(ISCategoryDocuments** pp) override {
        return PartView<CategoryDocumentsView>(this->Bag(), kPropDocuments, pp);
    }
};

template <class Itf>
class FormatFace final : public Face<Itf> {
public:
    using Face<Itf>::Face;
    STDMETHODIMP get_FormatOptions(IDocumentFormatOptions** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetFormatOptions, {}, hr)) return hr;
        // The view wraps the object bag itself and takes its own reference to it.
        return ViewObject<IDocumentFormatOptions>::Make<FormatOptionsView>(pp, CComPtr<IPropBag>(this->Bag()));
    }
};

class ApplicationFace final : public Face<IPruvelApplication> {
public:
    using Face::Face;
    STDMETHODIMP get_SearchThreshold(LONG* p) override {
        return GetScalar(Bag(), kPropSearchThreshold, p, Absent::NotFound);
    }
};

// The inner object: its own IUnknown does not delegate; every face does.
class KindExtension final : public IUnknown {
public:
    KindExtension(IUnknown* outer, CComPtr<IPropBag> bag, std::u16string progId)
        : m_outer(outer), m_bag(std::move(bag)), m_progId(std::move(progId)) {}

    // IID_IUnknown returns the inner object with its own count. Every other interface is a face
    // whose AddRef goes to the outer object, so the outer object's lifetime governs the faces.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IUnknown* found = nullptr;
        if (riid == IID_IUnknown) {
            found = this;  // the inner unknown, for the outer object only
            AddRef();
            *ppv = found;
            return S_OK;
        }
        // Each face is offered only for a matching ProgID, for example ISEvent only for the Event
        // kind. Other kinds get E_NOINTERFACE even though every face member exists.
        if (riid == IID_ISDestinationPlugin && IsDestinationKind(m_progId)) found = &m_plugin;
        else if (riid == IID_ISEvent && m_progId == u"KorvaneEnterprise.Event") found = &m_event;
        else if (riid == IID_ISPublication && m_progId == u"KorvaneEnterprise.Publication") found = &m_publication;
        else if (riid == IID_ISCategory && m_progId == u"KorvaneEnterprise.Category") found = &m_category;
        else if (riid == IID_ISPersonalCategory && IsPersonalCategory()) found = &m_personalCategory;
        else if (riid == IID_IFrelmDocument && m_progId == u"KorvaneEnterprise.Frelm") found = &m_frelm;
        else if (riid == IID_IBrondelDocument && m_progId == u"KorvaneEnterprise.Brondel") found = &m_brondel;
        else if (riid == IID_IPruvelApplication && m_progId == u"KorvaneEnterprise.Pruvel") found = &m_application;
        if (!found) return E_NOINTERFACE;
        found->AddRef();  // counts on the outer object
        *ppv = found;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // Whether any interface of the kind exists.
    bool HasInterfaces() const { return KindHasInterfaces(m_progId); }

    IUnknown* Outer() const { return m_outer; }
    IPropBag* Bag() const { return m_bag; }
    const std::u16string& ProgId() const { return m_progId; }

private:
    ~KindExtension() = default;
    // Matches a ProgID ending in "Category" that is longer than eight characters and is not the
    // corporate one. One ending in PersonalCategory qualifies; the bare word Category does not.
    // KindHasInterfaces repeats this rule, so the two must change together.
    bool IsPersonalCategory() const {
        return m_progId != u"KorvaneEnterprise.Category" && m_progId.size() > 8 &&
               m_progId.compare(m_progId.size() - 8, 8, u"Category") == 0;
    }

    std::atomic<ULONG> m_refs{0};
    IUnknown* m_outer;  // owns this object
    CComPtr<IPropBag> m_bag;
    const std::u16string m_progId;
    // The faces receive this before the constructor body runs. They only store the pointer, so
    // that is allowed.
    DestinationPluginFace m_plugin{this};
    EventFace m_event{this};
    PublicationFace m_publication{this};
    CategoryFace<ISCategory> m_category{this};
    CategoryFace<ISPersonalCategory> m_personalCategory{this};
    FormatFace<IFrelmDocument> m_frelm{this};
    FormatFace<IBrondelDocument> m_brondel{this};
    ApplicationFace m_application{this};
};

// Faces forward every IUnknown call to the outer object, so holding a face keeps the whole
// InfoObject alive and lets a caller query back to its other interfaces.
template <class Itf>
STDMETHODIMP Face<Itf>::QueryInterface(REFIID riid, void** ppv) {
    return m_owner->Outer()->QueryInterface(riid, ppv);
}
template <class Itf>
STDMETHODIMP_(ULONG) Face<Itf>::AddRef() {
    return m_owner->Outer()->AddRef();
}
template <class Itf>
STDMETHODIMP_(ULONG) Face<Itf>::Release() {
    return m_owner->Outer()->Release();
}
template <class Itf>
IPropBag* Face<Itf>::Bag() const {
    return m_owner->Bag();
}

STDMETHODIMP DestinationPluginFace::get_ScheduleOptions(IDispatch** ppOptions) {
    if (!ppOptions) return E_POINTER;
    *ppOptions = nullptr;
    HRESULT hr = S_OK;
    // The injected answer is checked before the lock, so it can fail a call even after the options
    // exist.
    if (InjectedAnswer(ObjectPageOp::GetScheduleOptions, m_owner->ProgId(), hr)) return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The options are built once. On failure m_options stays null, and the next call tries again.
    if (!m_options) {
        // A working copy: what a destination copies in never reaches the stored defaults.
        // The defaults are kept apart too, for the options a destination's copy leaves unset.
        CComPtr<IPropBag> defaults, copy, kept;
        hr = GetNestedBag(Bag(), kPropDestScheduleOptions, false, defaults);
        // With no stored defaults, the working copy starts empty and kept stays null, so
        // MakeDestinationOptions gets no defaults bag.
        if (hr == PROPBAG_E_NOT_FOUND) {
            copy = static_cast<IPropBag*>(MemoryPropBag::Create());
            hr = copy ? S_OK : E_OUTOFMEMORY;
        } else if (SUCCEEDED(hr) && SUCCEEDED(hr = CloneBag(defaults, copy))) {
            hr = CloneBag(defaults, kept);
        }
        if (FAILED(hr) || FAILED(hr = MakeDestinationOptions(m_owner->ProgId(), copy, &m_options, kept))) return hr;
    }
    // Every caller gets a reference to the same cached object, so changes made through one caller
    // are seen by all later ones.
    return m_options.CopyTo(ppOptions);
}

}  // namespace

// Must agree with the checks in KindExtension::QueryInterface. CreateKindExtension consults it and
// keeps no extension for a kind it rejects.
bool KindHasInterfaces(const std::u16string& progId) {
    const bool personalCategory = progId != u"KorvaneEnterprise.Category" && progId.size() > 8 &&
                                  progId.compare(progId.size() - 8, 8, u"Category") == 0;
    return IsDestinationKind(progId) || personalCategory || progId == u"KorvaneEnterprise.Event" ||
           progId == u"KorvaneEnterprise.Publication" || progId == u"KorvaneEnterprise.Category" ||
           progId == u"KorvaneEnterprise.Frelm" || progId == u"KorvaneEnterprise.Brondel" ||
           progId == u"KorvaneEnterprise.Pruvel";
}

// The new extension's count starts at 0 and is raised to 1, which is the reference handed to the
// caller. For a kind with no interfaces it is released at once and S_FALSE is returned with
// *ppInner null.
HRESULT CreateKindExtension(IUnknown* outer, IPropBag* objectBag, const std::u16string& progId, IUnknown** ppInner) {
    if (!ppInner) return E_POINTER;
    *ppInner = nullptr;
    if (!outer || !objectBag) return E_POINTER;
    auto* extension = new (std::nothrow) KindExtension(outer, CComPtr<IPropBag>(objectBag), progId);
    if (!extension) return E_OUTOFMEMORY;
    extension->AddRef();
    if (!extension->HasInterfaces()) {
        extension->Release();
        return S_FALSE;
    }
    *ppInner = extension;
    return S_OK;
}

HRESULT GetObjectProcessingInfo(IPropBag* objectBag, LONG objectId, ISProcessingInfo** ppInfo) {
    if (!ppInfo) return E_POINTER;
    *ppInfo = nullptr;
    if (!objectBag) return E_POINTER;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetProcessingInfo, Decimal(objectId), hr)) return hr;
    CComPtr<IPropBag> bag;
    // Creates the processing-info part if the object has none, so merely asking for it adds an
    // empty part.
    if (FAILED(hr = GetNestedBag(objectBag, kPropProcessInfo, true, bag))) return hr;
    auto* view = new (std::nothrow) ProcessingInfoView(std::move(bag));
    if (!view) return E_OUTOFMEMORY;
    view->AddRef();
    *ppInfo = view;
    return S_OK;
}

// Returns null for a null pointer and for any object that does not answer the private IID. The bag
// pointer returned carries no reference of its own.
IPropBag* ProcessingInfoBag(IUnknown* info) {
    if (!info) return nullptr;
    void* found = nullptr;
    if (FAILED(info->QueryInterface(kIID_ProcessingInfoHolder, &found)) || !found) return nullptr;
    auto* view = static_cast<ProcessingInfoView*>(found);
    view->Release();  // the caller holds the object
    return view->Bag();
}

}  // namespace repository
