// Destinations, the four kinds' options objects and their file, address and attachment lists.
#include "repository/services/destinations.h"

#include <mutex>

#include "repository/services/scheduling.h"
#include "repository/services/viewaccess.h"

namespace repository {

namespace {

// Answered by the options objects only: QueryInterface hands out the object's OptionsHolder.
constexpr IID kIID_OptionsHolder = {0x2E7A90C4, 0x1B55, 0x4F0D, {0x8C, 0x3A, 0x77, 0x01, 0xD9, 0x6E, 0x42, 0xB8}};

// Base of every options object: it carries the bag the options live in, so that
// DestinationOptionsBag can reach that bag from an options object's interface pointer.
class OptionsHolder {
public:
    explicit OptionsHolder(CComPtr<IPropBag> bag) : m_bag(std::move(bag)) {}
    virtual ~OptionsHolder() = default;
    IPropBag* Bag() const { return m_bag; }
    // The COM interface pointer of the object that holds this base, so the reference
    // QueryInterface added for kIID_OptionsHolder can be released through it.
    virtual IUnknown* Unknown() = 0;

protected:
    CComPtr<IPropBag> m_bag;
};

// ---- lists of texts and attachments ----

// A numbered list bag and the enumeration cursor of its view (the next entry is cursor + 1).
struct ListCursor {
    // Takes its own reference to the list bag; the cursor starts at 0, so the first Next reads
    // entry 1.
    explicit ListCursor(CComPtr<IPropBag> bag) : list(std::move(bag)) {}
    // Sets the cursor back to 0 under the lock, so the next Next reads entry 1 again.
    HRESULT Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        cursor = 0;
        return S_OK;
    }
    // Deletes entry `index` (1-based); the cursor stays on the entry it stood before.
    HRESULT Delete(const VARIANT& index) {
        // The index is turned into a 1-based position and the entry removed before the lock is
        // taken; only the cursor update is locked.
        LONG position = 0;
        if (!PositionOf(index, position)) return DISP_E_TYPEMISMATCH;
        const HRESULT hr = numbered::Delete(list, position);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> lock(mutex);
        // Keeps the next read on the same entry: with the cursor at 3 (entries 1 to 3 read) and
        // entry 2 deleted, the cursor becomes 2 and the next read is entry 3, which was entry 4
        // before.
        if (cursor >= position) --cursor;
        return S_OK;
    }

    CComPtr<IPropBag> list;
    std::mutex mutex;
    LONG cursor = 0;
};

// A view of a numbered list of texts (files or e-mail addresses); m_name names the list for the
// injected answers of its operations.
template <class Itf>
class TextListView final : public ViewObject<Itf> {
public:
    TextListView(CComPtr<IPropBag> list, std::u16string name) : m_entries(std::move(list)), m_name(std::move(name)) {}

    // Fetches one text per call and moves the cursor only when that text was handed out.
    STDMETHODIMP Next(LONG Count, BSTR* pEntry, LONG* pFetched) override {
        // Zeroed first so every early return leaves *pFetched at 0; a null pFetched is accepted
        // only when Count is 1.
        if (pFetched) *pFetched = 0;
        if (!pEntry || (Count != 1 && !pFetched)) return E_POINTER;
        *pEntry = nullptr;
        if (Count != 1) return E_INVALIDARG;
        HRESULT hr = S_OK;
        // An injected answer for this list ends the call before the list is read.
        if (InjectedAnswer(ObjectPageOp::ListNext, m_name, hr)) return hr;
        std::lock_guard<std::mutex> lock(m_entries.mutex);
        CComVariant value;
        hr = numbered::GetValue(m_entries.list, m_entries.cursor + 1, VT_BSTR, value);
        // No entry at cursor + 1 is the end of the list: S_FALSE with *pFetched left at 0.
        if (hr == PROPBAG_E_NOT_FOUND) return S_FALSE;
        if (FAILED(hr) || FAILED(hr = ReturnText(TextOf(value.bstrVal), pEntry))) return hr;
        ++m_entries.cursor;
        if (pFetched) *pFetched = 1;
        return S_OK;
    }
    STDMETHODIMP Reset() override { return m_entries.Reset(); }
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListCount, m_name, hr)) return hr;
        return numbered::Count(m_entries.list, *pCount);
    }
    // Appends at the end of the list; a null BSTR is stored as an empty text.
    STDMETHODIMP Add(BSTR Entry) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, m_name, hr)) return hr;
        return numbered::AppendValue(m_entries.list, CComVariant(Entry ? Entry : u""));
    }
    STDMETHODIMP Delete(VARIANT Index) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, m_name, hr)) return hr;
        return m_entries.Delete(Index);
    }

private:
    ListCursor m_entries;
    const std::u16string m_name;
};

// One attachment item bag as an ISAttachment; it reads the item's values directly, so it shows
// later changes to that item.
class AttachmentView final : public ViewObject<ISAttachment> {
public:
    explicit AttachmentView(CComPtr<IPropBag> item) : m_item(std::move(item)) {}
    STDMETHODIMP get_EmbedName(BSTR* pName) override { return GetScalar(m_item, kOptEmbedName, pName); }
    STDMETHODIMP get_MimeType(BSTR* pType) override { return GetScalar(m_item, kOptMimeType, pType); }

private:
    CComPtr<IPropBag> m_item;
};

// The attachment list: each entry is a nested item bag holding the MIME type and the embed name,
// enumerated with the same cursor rules as the text lists.
class AttachmentsView final : public ViewObject<ISAttachments> {
public:
    explicit AttachmentsView(CComPtr<IPropBag> list) : m_entries(std::move(list)) {}

    STDMETHODIMP Next(LONG Count, ISAttachment** ppAttachment, LONG* pFetched) override {
        if (pFetched) *pFetched = 0;
        if (!ppAttachment || (Count != 1 && !pFetched)) return E_POINTER;
        *ppAttachment = nullptr;
        if (Count != 1) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_entries.mutex);
        CComPtr<IPropBag> item;
        // Reads entry cursor + 1 under the lock; PROPBAG_E_NOT_FOUND marks the end of the list and
        // gives S_FALSE.
        HRESULT hr = numbered::GetBag(m_entries.list, m_entries.cursor + 1, item);
        if (hr == PROPBAG_E_NOT_FOUND) return S_FALSE;
        if (FAILED(hr) || FAILED(hr = Make<AttachmentView>(ppAttachment, std::move(item)))) return hr;
        ++m_entries.cursor;
        if (pFetched) *pFetched = 1;
        return S_OK;
    }
    STDMETHODIMP Reset() override { return m_entries.Reset(); }
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        return numbered::Count(m_entries.list, *pCount);
    }
    // Appends a new item bag, then writes both values; null BSTRs are stored as empty texts.
    STDMETHODIMP Add(BSTR MimeType, BSTR EmbedName, ISAttachment** ppAttachment) override {
        if (ppAttachment) *ppAttachment = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, kOptAttachments, hr)) return hr;
        CComPtr<IPropBag> item;
        if (FAILED(hr = numbered::AppendBag(m_entries.list, item))) return hr;
        if (FAILED(hr = WriteBagValue(item, kOptMimeType, CComVariant(MimeType ? MimeType : u""))) ||
            FAILED(hr = WriteBagValue(item, kOptEmbedName, CComVariant(EmbedName ? EmbedName : u"")))) {
            // When either value fails to write, the item just appended (the last entry, numbered
            // by the count) is deleted again, so no half-written attachment stays in the list.
            LONG count = 0;
            numbered::Count(m_entries.list, count);
            numbered::Delete(m_entries.list, count);
            return hr;
        }
        // ppAttachment is optional: the item is added even when the caller wants no view of it.
        if (!ppAttachment) return S_OK;
        return Make<AttachmentView>(ppAttachment, std::move(item));
    }
    STDMETHODIMP Delete(VARIANT Index) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, kOptAttachments, hr)) return hr;
        return m_entries.Delete(Index);
    }

private:
    ListCursor m_entries;
};

// The list bag `name` of an options bag, made on first use, as a view.
template <class View, class Out, class... Extra>
HRESULT ListPart(IPropBag* bag, const OLECHAR* name, Out** out, Extra&&... extra) {
    // The list bag is made on first use (the true argument), so a getter can add an empty list to
    // the options bag.
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetPart, name, hr)) return hr;
    CComPtr<IPropBag> list;
    if (FAILED(hr = GetNestedBag(bag, name, true, list))) return hr;
    return ViewObject<Out>::template Make<View>(out, std::move(list), std::forward<Extra>(extra)...);
}

// ---- options objects ----

template <class Itf>
class OptionsView : public ViewObject<Itf>, public OptionsHolder {
public:
    // The options live in the given bag; every getter and setter reads or writes that bag
    // directly.
    explicit OptionsView(CComPtr<IPropBag> bag) : OptionsHolder(std::move(bag)) {}
    // kIID_OptionsHolder yields a pointer to the OptionsHolder base rather than to a COM
    // interface; any other IID goes to the view's own QueryInterface.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid == kIID_OptionsHolder) {
            this->AddRef();
            *ppv = static_cast<OptionsHolder*>(this);
            return S_OK;
        }
        return ViewObject<Itf>::QueryInterface(riid, ppv);
    }
    IUnknown* Unknown() override { return static_cast<Itf*>(this); }

protected:
    // Missing options read as failures: a page tells "the plug-in's defaults" by them.
    template <class T>
    HRESULT Get(const OLECHAR* name, T* out) {
        // Absent::NotFound makes an unset option fail instead of giving an empty value, so a
        // caller can tell an unset option from one set to empty.
        return GetScalar(m_bag, name, out, Absent::NotFound);
    }
    template <class T>
    HRESULT Put(const OLECHAR* name, T value) {
        return PutScalar(m_bag, name, value);
    }
    // The stored form is read and unscrambled; an unset password stays a failure from Get.
    HRESULT GetPassword(BSTR* out) {
        if (!out) return E_POINTER;
        CComBSTR stored;
        HRESULT hr = Get(kOptPassword, &stored);
        if (FAILED(hr)) return hr;
        std::u16string clear;
        // A stored text that UnscramblePassword rejects (no leading '~', a length that is not 1 +
        // 4n, or a character that is not a lowercase hex digit) gives E_UNEXPECTED.
        if (!UnscramblePassword(TextOf(stored), clear)) return E_UNEXPECTED;  // damaged
        return ReturnText(clear, out);
    }
    HRESULT PutPassword(BSTR clear) {
        // Only the scrambled form reaches the bag; the clear text is never stored.
        CComBSTR stored(ScramblePassword(TextOf(clear)).c_str());
        return Put(kOptPassword, BSTR(stored));
    }
    // Disk and FTP options share this files list, kept in the bag under kOptFiles.
    HRESULT Files(ISDestinationFiles** pp) {
        return ListPart<TextListView<ISDestinationFiles>>(m_bag, kOptFiles, pp, std::u16string(kOptFiles));
    }
};

class DiskOptionsView final : public OptionsView<ISDiskOptions> {
public:
    using OptionsView::OptionsView;
    STDMETHODIMP get_UserName(BSTR* p) override { return Get(kOptUserName, p); }
    STDMETHODIMP put_UserName(BSTR v) override { return Put(kOptUserName, v); }
    STDMETHODIMP get_Password(BSTR* p) override { return GetPassword(p); }
    STDMETHODIMP put_Password(BSTR v) override { return PutPassword(v); }
    STDMETHODIMP get_DestinationFiles(ISDestinationFiles** pp) override { return Files(pp); }
};

class FtpOptionsView final : public OptionsView<ISFtpOptions> {
public:
    using OptionsView::OptionsView;
    STDMETHODIMP get_ServerName(BSTR* p) override { return Get(kOptServerName, p); }
    STDMETHODIMP put_ServerName(BSTR v) override { return Put(kOptServerName, v); }
    STDMETHODIMP get_Port(LONG* p) override { return Get(kOptPort, p); }
    STDMETHODIMP put_Port(LONG v) override { return Put(kOptPort, v); }
    STDMETHODIMP get_UserName(BSTR* p) override { return Get(kOptUserName, p); }
    STDMETHODIMP put_UserName(BSTR v) override { return Put(kOptUserName, v); }
    STDMETHODIMP get_Password(BSTR* p) override { return GetPassword(p); }
    STDMETHODIMP put_Password(BSTR v) override { return PutPassword(v); }
    STDMETHODIMP get_Account(BSTR* p) override { return Get(kOptAccount, p); }
    STDMETHODIMP put_Account(BSTR v) override { return Put(kOptAccount, v); }
    STDMETHODIMP get_DestinationFiles(ISDestinationFiles** pp) override { return Files(pp); }
};

// The To and CC lists are separate text lists; the attachments use the item-bag list, and
// EnableAttachments, like the other options, fails when unset.
class SmtpOptionsView final : public OptionsView<ISSmtpOptions> {
public:
    using OptionsView::OptionsView;
    STDMETHODIMP get_SenderAddress(BSTR* p) override { return Get(kOptSender, p); }
    STDMETHODIMP put_SenderAddress(BSTR v) override { return Put(kOptSender, v); }
    STDMETHODIMP get_ToAddresses(ISAddresses** pp) override {
        return ListPart<TextListView<ISAddresses>>(m_bag, kOptTo, pp, std::u16string(kOptTo));
    }
    STDMETHODIMP get_CCAddresses(ISAddresses** pp) override {
        return ListPart<TextListView<ISAddresses>>(m_bag, kOptCC, pp, std::u16string(kOptCC));
    }
    STDMETHODIMP get_Subject(BSTR* p) override { return Get(kOptSubject, p); }
    STDMETHODIMP put_Subject(BSTR v) override { return Put(kOptSubject, v); }
    STDMETHODIMP get_Message(BSTR* p) override { return Get(kOptMessage, p); }
    STDMETHODIMP put_Message(BSTR v) override { return Put(kOptMessage, v); }
    STDMETHODIMP get_Attachments(ISAttachments** pp) override {
        return ListPart<AttachmentsView>(m_bag, kOptAttachments, pp);
    }
    STDMETHODIMP get_EnableAttachments(VARIANT_BOOL* p) override {
        return GetFlag(m_bag, kOptEnableAttachments, p, Absent::NotFound);
    }
    STDMETHODIMP put_EnableAttachments(VARIANT_BOOL v) override { return PutFlag(m_bag, kOptEnableAttachments, v); }
};

// The inbox options read an unset option as the plug-in's default (its stored one, else a copy
// sent with no destination option): their readers tell own settings by the values, not by
// failures.
class ManagedOptionsView final : public OptionsView<ISManagedOptions> {
public:
    // defaults is the plug-in's stored options bag; it may be null and is only read, never
    // written.
    ManagedOptionsView(CComPtr<IPropBag> bag, CComPtr<IPropBag> defaults)
        : OptionsView(std::move(bag)), m_defaults(std::move(defaults)) {}
    STDMETHODIMP get_SendList(ISIDCollection** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetPart, kOptSendList, hr)) return hr;
        CComPtr<IPropBag> list;
        // The send list is made on first use and handed out as an ID collection over that bag.
        if (FAILED(hr = GetNestedBag(m_bag, kOptSendList, true, list))) return hr;
        return MakeIDCollection(list, kOptSendList, pp);
    }
    STDMETHODIMP get_SendOption(LONG* p) override { return GetOrDefault(kOptSendOption, p); }
    STDMETHODIMP put_SendOption(LONG v) override { return Put(kOptSendOption, v); }
    STDMETHODIMP get_DestinationOption(LONG* p) override { return GetOrDefault(kOptDestinationOption, p); }
    STDMETHODIMP put_DestinationOption(LONG v) override { return Put(kOptDestinationOption, v); }

private:
    // Falls back in order: the option's own value, then the same option in the defaults bag, then
    // 0 with S_OK; any other failure is returned. With no own send option and defaults holding 1,
    // the result is 1; with neither, it is 0.
    HRESULT GetOrDefault(const OLECHAR* name, LONG* out) {
        HRESULT hr = Get(name, out);
        if (hr != PROPBAG_E_NOT_FOUND) return hr;
        if (m_defaults && (hr = GetScalar(m_defaults.p, name, out, Absent::NotFound)) != PROPBAG_E_NOT_FOUND)
            return hr;
        *out = 0;
        return S_OK;
    }

    CComPtr<IPropBag> m_defaults;
};

// ---- the destination ----

class DestinationView final : public ViewObject<ISDestination> {
public:
    // Wraps a destination bag: the name and cleanup flag sit at its top and the destination's own
    // options in the nested kDestOptions bag.
    explicit DestinationView(CComPtr<IPropBag> bag) : m_bag(std::move(bag)) {}

    STDMETHODIMP get_Name(BSTR* p) override { return GetScalar(m_bag, kDestName, p); }
    STDMETHODIMP put_Name(BSTR v) override { return PutScalar(m_bag, kDestName, v); }

    // Copies the plug-in's working options into the destination's own options bag, which is made
    // when missing; an injected answer returns before anything is copied.
    STDMETHODIMP CopyFromPlugin(ISDestinationPlugin* Plugin) override {
        IPropBag* options = nullptr;
        HRESULT hr = PluginOptions(ObjectPageOp::DestinationCopyFromPlugin, Plugin, options);
        if (FAILED(hr) || !options) return hr;
        CComPtr<IPropBag> own;
        if (FAILED(hr = GetNestedBag(m_bag, kDestOptions, true, own))) return hr;
        return CopyBagContents(options, own);
    }
    // The copy runs the other way: the own options are only read (the false argument), so a
    // destination without them leaves the plug-in's working options as they are.
    STDMETHODIMP CopyToPlugin(ISDestinationPlugin* Plugin) override {
        IPropBag* options = nullptr;
        HRESULT hr = PluginOptions(ObjectPageOp::DestinationCopyToPlugin, Plugin, options);
        if (FAILED(hr) || !options) return hr;
        CComPtr<IPropBag> own;
        hr = GetNestedBag(m_bag, kDestOptions, false, own);
        if (hr == PROPBAG_E_NOT_FOUND) return S_OK;  // no own options: the plug-in's stay
        if (FAILED(hr)) return hr;
        return CopyBagContents(own, options);
    }
    // Removes the whole own options bag; the name and cleanup flag stay in the destination bag.
    STDMETHODIMP Clear() override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::DestinationClear, NameText(), hr)) return hr;
        return RemoveBagValue(m_bag, kDestOptions);
    }
    STDMETHODIMP get_Empty(VARIANT_BOOL* pEmpty) override {
        if (!pEmpty) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetValue, kDestOptions, hr)) return hr;
        CComPtr<IPropBag> own;
        // A missing own options bag counts as empty, like one with no entries; any other failure
        // is returned.
        hr = GetNestedBag(m_bag, kDestOptions, false, own);
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = own->get_Count(&count);
        if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
        *pEmpty = count == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_Cleanup(VARIANT_BOOL* p) override { return GetFlag(m_bag, kDestCleanup, p); }
    STDMETHODIMP put_Cleanup(VARIANT_BOOL v) override { return PutFlag(m_bag, kDestCleanup, v); }

private:
    // The name that keys this destination's injected answers; a missing or non-text name gives an
    // empty string.
    std::u16string NameText() {
        CComVariant name;
        ReadBagValue(m_bag, kDestName, VT_BSTR, name);
        return name.vt == VT_BSTR ? TextOf(name.bstrVal) : std::u16string();
    }
    // The working options of a plug-in made here; none (and S_OK) when an injection answers.
    HRESULT PluginOptions(RepositoryOp op, ISDestinationPlugin* plugin, IPropBag*& options) {
        // The injection check comes before the plug-in pointer is checked, so an injected answer
        // returns even when Plugin is null.
        HRESULT hr = S_OK;
        if (InjectedAnswer(op, NameText(), hr)) return hr;
        if (!plugin) return E_POINTER;
        CComPtr<IDispatch> object;
        if (FAILED(hr = plugin->get_ScheduleOptions(&object))) return hr;
        // The options object must be one made by MakeDestinationOptions; anything else yields no
        // bag and E_INVALIDARG.
        options = DestinationOptionsBag(object);
        return options ? S_OK : E_INVALIDARG;
    }

    CComPtr<IPropBag> m_bag;
};

// The text both scrambling functions XOR with unit by unit; it repeats every keyLength units (its
// length without the terminator).
const char16_t kScrambleKey[] = u"Korvane-destination-option";

}  // namespace

// The view takes its own reference to the bag; a null bag gives E_POINTER with *ppDestination left
// null.
HRESULT MakeDestination(IPropBag* destination, ISDestination** ppDestination) {
    if (ppDestination) *ppDestination = nullptr;
    if (!destination) return E_POINTER;
    return ViewObject<ISDestination>::Make<DestinationView>(ppDestination, CComPtr<IPropBag>(destination));
}

// True only for the four ProgIDs that MakeDestinationOptions accepts.
bool IsDestinationKind(const std::u16string& progId) {
    return progId == kProgIdDisk || progId == kProgIdFtp || progId == kProgIdSmtp || progId == kProgIdManaged;
}

// Picks the options view by ProgID; defaults reaches only the managed kind, and any other ProgID
// gives E_INVALIDARG.
HRESULT MakeDestinationOptions(const std::u16string& progId, IPropBag* options, IDispatch** ppOptions,
                               IPropBag* defaults) {
    if (!ppOptions) return E_POINTER;
    *ppOptions = nullptr;
    if (!options) return E_POINTER;
    CComPtr<IPropBag> bag(options);
    if (progId == kProgIdDisk) return ViewObject<ISDiskOptions>::Make<DiskOptionsView>(ppOptions, bag);
    if (progId == kProgIdFtp) return ViewObject<ISFtpOptions>::Make<FtpOptionsView>(ppOptions, bag);
    if (progId == kProgIdSmtp) return ViewObject<ISSmtpOptions>::Make<SmtpOptionsView>(ppOptions, bag);
    if (progId == kProgIdManaged)
        return ViewObject<ISManagedOptions>::Make<ManagedOptionsView>(ppOptions, bag, CComPtr<IPropBag>(defaults));
    return E_INVALIDARG;
}

// Returns the bag without adding a reference: it stays valid only while the caller holds the
// options object.
IPropBag* DestinationOptionsBag(IUnknown* options) {
    if (!options) return nullptr;
    void* found = nullptr;
    if (FAILED(options->QueryInterface(kIID_OptionsHolder, &found)) || !found) return nullptr;
    auto* holder = static_cast<OptionsHolder*>(found);
    // Drops the reference the QueryInterface for kIID_OptionsHolder added.
    holder->Unknown()->Release();  // the caller holds the options object
    return holder->Bag();
}

// Not a cipher: it keeps the clear text out of every dump of a bag, as the stored form.
std::u16string ScramblePassword(const std::u16string& clear) {
    // Each unit of the clear text becomes four lowercase hex digits after '~', so a 3-unit
    // password is stored as 13 units.
    static const char hex[] = "0123456789abcdef";
    std::u16string stored = u"~";
    const size_t keyLength = sizeof(kScrambleKey) / sizeof(kScrambleKey[0]) - 1;
    for (size_t k = 0; k < clear.size(); ++k) {
        // Unit k is XORed with key unit k % keyLength and with k * 7919 cut to 16 bits, so equal
        // clear units at different positions give different digits.
        const char16_t unit = char16_t(clear[k] ^ kScrambleKey[k % keyLength] ^ char16_t(k * 7919));
        // Writes the 16-bit unit from its top 4 bits down to its lowest 4.
        for (int shift = 12; shift >= 0; shift -= 4) stored += char16_t(hex[(unit >> shift) & 0xF]);
    }
    return stored;
}

bool UnscramblePassword(const std::u16string& stored, std::u16string& clear) {
    clear.clear();
    // Accepts only the form ScramblePassword writes: a leading '~' followed by groups of four
    // digits, so a 13-unit text passes ((13 - 1) % 4 == 0) and a 12-unit one does not.
    if (stored.empty() || stored[0] != u'~' || (stored.size() - 1) % 4 != 0) return false;
    const size_t keyLength = sizeof(kScrambleKey) / sizeof(kScrambleKey[0]) - 1;
    // Each group of four digits after the '~' rebuilds one unit of the clear text.
    for (size_t k = 0; k * 4 + 1 < stored.size(); ++k) {
        char16_t unit = 0;
        for (size_t d = 0; d < 4; ++d) {
            const char16_t c = stored[1 + k * 4 + d];
            const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
            if (digit < 0) return false;
            // Uppercase hex digits are rejected, as ScramblePassword writes lowercase only.
            unit = char16_t((unit << 4) | digit);
        }
        // XORing again with the same key unit and position term gives back the clear unit.
        clear += char16_t(unit ^ kScrambleKey[k % keyLength] ^ char16_t(k * 7919));
    }
    return true;
}

// Compares the destination part of two objects' schedule info; either object bag may be null.
HRESULT DestinationDiffers(IPropBag* objectBag, IPropBag* storedObjectBag, bool& differs) {
    differs = false;
    // A null object, a missing schedule info or a missing destination all leave the pointer empty
    // with S_OK; only other failures are returned.
    auto part = [](IPropBag* object, CComPtr<IPropBag>& destination) -> HRESULT {
        destination.Release();
        if (!object) return S_OK;
        CComPtr<IPropBag> schedule;
        HRESULT hr = GetNestedBag(object, kPropScheduleInfo, false, schedule);
        if (SUCCEEDED(hr)) hr = GetNestedBag(schedule, kSchedDestination, false, destination);
        return hr == PROPBAG_E_NOT_FOUND ? S_OK : hr;
    };
    CComPtr<IPropBag> current, stored;
    HRESULT hr = part(objectBag, current);
    if (SUCCEEDED(hr)) hr = part(storedObjectBag, stored);
    if (FAILED(hr)) return hr;
    LONG currentCount = 0, storedCount = 0;
    if (current && FAILED(hr = current->get_Count(&currentCount))) return hr;
    if (stored && FAILED(hr = stored->get_Count(&storedCount))) return hr;
    // When either side has no entries, the two differ only when their counts differ: a missing
    // current destination against a stored one with 2 entries differs, and two empty ones do not.
    if (currentCount == 0 || storedCount == 0) {
        differs = currentCount != storedCount;
        return S_OK;
    }
    bool equal = false;
    // Both sides have entries, so their contents decide, through BagsEqual.
    if (FAILED(hr = BagsEqual(current, stored, equal))) return hr;
    differs = !equal;
    return S_OK;
}

}  // namespace repository
