#include "fake_infoobject.h"

#include <string>

namespace {
// Number of FakeInfoObject instances constructed and not yet destroyed, counted across all
// threads.
std::atomic<long> g_liveFakes{0};

// A null BSTR renders as "(null)", so a test can tell it from an empty string; the length comes
// from SysStringLen, so embedded nulls are kept.
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(u"(null)"); }
// Digits and the minus sign are ASCII, so widening each char gives the same text, e.g. -12 becomes
// u"-12".
std::u16string Number(long v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}
// Only VARIANT_TRUE counts as true; any other nonzero value, such as 1, renders as "false".
std::u16string Truth(VARIANT_BOOL b) { return b == VARIANT_TRUE ? u"true" : u"false"; }
// Records only whether an object was passed, not which one.
std::u16string Pointer(const void* p) { return p ? u"object" : u"null"; }

// Copies a text out as a new BSTR.
HRESULT GiveText(const std::u16string& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    // Fails with E_OUTOFMEMORY when the allocation returns null.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Hands out an extra reference, as an out parameter needs; an unset member yields null with S_OK,
// so a test sees a missing sub-object rather than a failure.
template <typename T>
HRESULT GiveObject(const CComPtr<T>& object, T** out) {
    *out = object.p;
    if (*out) (*out)->AddRef();
    return S_OK;
}
}  // namespace

// Renders a variant argument for the call log; unlisted types show only their type number, e.g. a
// VT_R8 double becomes "VT:5".
std::u16string FakeArgText(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY: return u"EMPTY";
    case VT_I4: return u"I4:" + Number(value.lVal);
    case VT_BSTR: return u"BSTR:" + Text(value.bstrVal);
    case VT_BOOL: return u"BOOL:" + Truth(value.boolVal);
    default: return u"VT:" + Number(value.vt);
    }
}

// ---------------------------------------------------------------------------------------------
// FakeInfoObject

CComPtr<FakeInfoObject> FakeInfoObject::Create() { return CComPtr<FakeInfoObject>(new FakeInfoObject()); }

// actions and actionCollection point at the same object, so rows the code under test adds through
// get_Actions can be read back with Rows.
FakeInfoObject::FakeInfoObject() {
    ++g_liveFakes;
    properties = repository::MemoryPropBag::Create().p;
    actionCollection = FakeActionCollection::Create();
    actions = actionCollection.p;
}

FakeInfoObject::~FakeInfoObject() { --g_liveFakes; }

long FakeInfoObject::LiveCount() { return g_liveFakes.load(); }

// Setting S_OK removes the entry and restores the default answer; any other code, even a success
// such as S_FALSE, is stored and makes that method return it without doing its work.
void FakeInfoObject::SetResult(const std::string& method, HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (hr == S_OK)
        m_results.erase(method);
    else
        m_results[method] = hr;
}

// Each listed IID is answered with the ISInfoObject pointer itself; a repeated IID changes
// nothing.
void FakeInfoObject::AnswerInterface(const IID& iid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extraInterfaces.push_back(iid);
}

// Returns a copy, so the caller can read it while other threads keep recording.
std::vector<FakeCall> FakeInfoObject::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Matching calls keep the order in which they were recorded.
std::vector<FakeCall> FakeInfoObject::Calls(const std::string& method) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FakeCall> out;
    for (const FakeCall& c : m_calls)
        if (c.method == method) out.push_back(c);
    return out;
}

size_t FakeInfoObject::CallCount(const std::string& method) const { return Calls(method).size(); }

// Clears only the log; results set with SetResult stay in force.
void FakeInfoObject::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// The log entry and the result lookup happen under one lock, so a call is recorded even when its
// configured result makes it fail.
HRESULT FakeInfoObject::Record(const char* method, std::vector<std::u16string> args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({method, std::move(args)});
    auto it = m_results.find(method);
    return it == m_results.end() ? S_OK : it->second;
}

STDMETHODIMP FakeInfoObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IDispatch is answered with the ISInfoObject pointer, which derives from it.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISInfoObject) {
        *ppv = static_cast<ISInfoObject*>(this);
    } else if (riid == IID_ISupportErrorInfo && supportsErrorInfo) {
        *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
        // Reached for every other IID, including ISupportErrorInfo while supportsErrorInfo is
        // false; the AnswerInterface list is read under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const IID& extra : m_extraInterfaces)
            if (extra == riid) *ppv = static_cast<ISInfoObject*>(this);
        if (!*ppv) return E_NOINTERFACE;
    }
    // Every successful answer adds a reference, as QueryInterface requires.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeInfoObject::AddRef() { return ++m_refs; }

// The delete at zero runs the destructor, which lowers the live count.
STDMETHODIMP_(ULONG) FakeInfoObject::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

// Returns the configured result early, so a failing method leaves its out parameter untouched; the
// optional list holds the method's inputs as text.
#define FAKE_RESULT(...)                          \
    if (HRESULT hr = Record(__VA_ARGS__); hr != S_OK) return hr

STDMETHODIMP FakeInfoObject::get_Properties(IPropBag** ppProperties) {
    FAKE_RESULT("get_Properties");
    return GiveObject(properties, ppProperties);
}
STDMETHODIMP FakeInfoObject::get_Property(BSTR PropName, VARIANT* pValue) {
    FAKE_RESULT("get_Property", {Text(PropName)});
    // The lookup uses the logged text of the name, so a null name looks up "(null)".
    auto it = propertyValues.find(Text(PropName));
    // A name that was never put returns this fixed failure code and leaves pValue unchanged.
    if (it == propertyValues.end()) return (HRESULT)0x80042A37;
    // VariantCopy clears the destination first, so the caller must pass an initialised VARIANT.
    return VariantCopy(pValue, &it->second);
}
STDMETHODIMP FakeInfoObject::put_Property(BSTR PropName, VARIANT Value) {
    FAKE_RESULT("put_Property", {Text(PropName), FakeArgText(Value)});
    // put_Property and put_Property2 write the same map, so a value from either is read back by
    // get_Property.
    propertyValues[Text(PropName)] = Value;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_ID(LONG* pID) {
    FAKE_RESULT("get_ID");
    *pID = id;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_ParentID(LONG* pParentID) {
    FAKE_RESULT("get_ParentID");
    *pParentID = parentId;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Title(BSTR* pTitle) {
    FAKE_RESULT("get_Title");
    return GiveText(title, pTitle);
}
STDMETHODIMP FakeInfoObject::put_Title(BSTR Title) {
    FAKE_RESULT("put_Title", {Text(Title)});
    title = Text(Title);
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Description(BSTR* pDescription) {
    FAKE_RESULT("get_Description");
    return GiveText(description, pDescription);
}
STDMETHODIMP FakeInfoObject::put_Description(BSTR Description) {
    FAKE_RESULT("put_Description", {Text(Description)});
    description = Text(Description);
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Instance(VARIANT_BOOL* pInstance) {
    FAKE_RESULT("get_Instance");
    *pInstance = instance;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Locale(LCID* pLocale) {
    FAKE_RESULT("get_Locale");
    *pLocale = locale;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Actions(IActionCollection** ppActions) {
    FAKE_RESULT("get_Actions");
    return GiveObject(actions, ppActions);
}
STDMETHODIMP FakeInfoObject::get_ParentInfoObjects(ISInfoObjects** ppParentInfoObjects) {
    FAKE_RESULT("get_ParentInfoObjects");
    return GiveObject(parentInfoObjects, ppParentInfoObjects);
}
STDMETHODIMP FakeInfoObject::get_Picture(LONG RequestedPicture, VARIANT* pPicture) {
    FAKE_RESULT("get_Picture", {Number(RequestedPicture)});
    // The requested picture number is only logged; every request gets the same picture.
    return VariantCopy(pPicture, &picture);
}
STDMETHODIMP FakeInfoObject::DoAction(LONG WindowHandle, LONG ActionId, VARIANT Argument) {
    FAKE_RESULT("DoAction", {Number(WindowHandle), Number(ActionId), FakeArgText(Argument)});
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Files(ISFiles** ppFiles) {
    FAKE_RESULT("get_Files");
    return GiveObject(files, ppFiles);
}
STDMETHODIMP FakeInfoObject::QueryProperties(VARIANT Properties) {
    FAKE_RESULT("QueryProperties", {FakeArgText(Properties)});
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_SchedulingInfo(ISSchedulingInfo** ppSchedulingInfo) {
    FAKE_RESULT("get_SchedulingInfo");
    return GiveObject(schedulingInfo, ppSchedulingInfo);
}
STDMETHODIMP FakeInfoObject::get_ProcessingInfo(ISProcessingInfo** ppProcessingInfo) {
    FAKE_RESULT("get_ProcessingInfo");
    return GiveObject(processingInfo, ppProcessingInfo);
}
STDMETHODIMP FakeInfoObject::get_SecurityInfo(ISSecurityInfo** ppSecurityInfo) {
    FAKE_RESULT("get_SecurityInfo");
    return GiveObject(securityInfo, ppSecurityInfo);
}
STDMETHODIMP FakeInfoObject::get_PluginInterface(BSTR InterfaceName, IDispatch** ppPluginInterface) {
    FAKE_RESULT("get_PluginInterface", {Text(InterfaceName)});
    return GiveObject(pluginInterface, ppPluginInterface);
}
STDMETHODIMP FakeInfoObject::DoHTMLAction(IRequest* Request, LONG ActionIID, BSTR SubmitData) {
    FAKE_RESULT("DoHTMLAction", {Pointer(Request), Number(ActionIID), Text(SubmitData)});
    return S_OK;
}
STDMETHODIMP FakeInfoObject::Equals(ISInfoObject* pTargetObj, VARIANT_BOOL* pResult) {
    FAKE_RESULT("Equals", {Pointer(pTargetObj)});
    *pResult = equalsAnswer;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_CUID(BSTR* pCUID) {
    FAKE_RESULT("get_CUID");
    return GiveText(cuid, pCUID);
}
STDMETHODIMP FakeInfoObject::get_GUID(BSTR* pGUID) {
    FAKE_RESULT("get_GUID");
    return GiveText(guid, pGUID);
}
STDMETHODIMP FakeInfoObject::get_RUID(BSTR* pRUID) {
    FAKE_RESULT("get_RUID");
    return GiveText(ruid, pRUID);
}
STDMETHODIMP FakeInfoObject::put_ParentID(LONG ParentID) {
    FAKE_RESULT("put_ParentID", {Number(ParentID)});
    // Changes what get_ParentID answers next.
    parentId = ParentID;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_ParentCUID(BSTR* pParentCUID) {
    FAKE_RESULT("get_ParentCUID");
    return GiveText(parentCuid, pParentCUID);
}
STDMETHODIMP FakeInfoObject::get_ProgID(BSTR* pProgID) {
    FAKE_RESULT("get_ProgID");
    return GiveText(progId, pProgID);
}
STDMETHODIMP FakeInfoObject::get_ObjectType(LONG* pObjectType) {
    FAKE_RESULT("get_ObjectType");
    *pObjectType = objectType;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Keyword(BSTR* pKeyword) {
    FAKE_RESULT("get_Keyword");
    return GiveText(keyword, pKeyword);
}
STDMETHODIMP FakeInfoObject::put_Keyword(BSTR Keyword) {
    FAKE_RESULT("put_Keyword", {Text(Keyword)});
    keyword = Text(Keyword);
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Parent(ISInfoObject** ppParent) {
    FAKE_RESULT("get_Parent");
    return GiveObject(parent, ppParent);
}
STDMETHODIMP FakeInfoObject::Save() {
    FAKE_RESULT("Save");
    return S_OK;
}
STDMETHODIMP FakeInfoObject::DeleteNow() {
    FAKE_RESULT("DeleteNow");
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_SendToDestination(ISDestination** ppDestination) {
    FAKE_RESULT("get_SendToDestination");
    return GiveObject(sendToDestination, ppDestination);
}
STDMETHODIMP FakeInfoObject::get_Kind(BSTR* pKind) {
    FAKE_RESULT("get_Kind");
    return GiveText(kind, pKind);
}
STDMETHODIMP FakeInfoObject::get_IsDirty(VARIANT_BOOL* pIsDirty) {
    FAKE_RESULT("get_IsDirty");
    *pIsDirty = isDirty;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_MarkedAsRead(VARIANT_BOOL* pMarkedAsRead) {
    FAKE_RESULT("get_MarkedAsRead");
    *pMarkedAsRead = markedAsRead;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::put_MarkedAsRead(VARIANT_BOOL MarkedAsRead) {
    FAKE_RESULT("put_MarkedAsRead", {Truth(MarkedAsRead)});
    markedAsRead = MarkedAsRead;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_Locked(VARIANT_BOOL* pLocked) {
    FAKE_RESULT("get_Locked");
    *pLocked = locked;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::ReleaseLock() {
    FAKE_RESULT("ReleaseLock");
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_LockStatus(LONG* pLockStatus) {
    FAKE_RESULT("get_LockStatus");
    *pLockStatus = lockStatus;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::get_DeliverToInboxPrincipals(ISPrincipalIDList** ppPrincipals) {
    FAKE_RESULT("get_DeliverToInboxPrincipals");
    return GiveObject(inboxPrincipals, ppPrincipals);
}
STDMETHODIMP FakeInfoObject::get_SecurityInfo2(ISSecurityInfo2** ppSecurityInfo) {
    FAKE_RESULT("get_SecurityInfo2");
    return GiveObject(securityInfo2, ppSecurityInfo);
}
STDMETHODIMP FakeInfoObject::ProbeFiles(LONG Level) {
    FAKE_RESULT("ProbeFiles", {Number(Level)});
    return S_OK;
}
STDMETHODIMP FakeInfoObject::put_Property2(BSTR PropName, VARIANT Value) {
    FAKE_RESULT("put_Property2", {Text(PropName), FakeArgText(Value)});
    propertyValues[Text(PropName)] = Value;
    return S_OK;
}
STDMETHODIMP FakeInfoObject::InterfaceSupportsErrorInfo(REFIID riid) {
    FAKE_RESULT("InterfaceSupportsErrorInfo", {GuidToText(riid)});
    // errorInfoAnswer is returned for every interface; the IID is only logged.
    return errorInfoAnswer;
}
#undef FAKE_RESULT

// ---------------------------------------------------------------------------------------------
// FakeFile, FakeFiles

CComPtr<FakeFile> FakeFile::Create() { return CComPtr<FakeFile>(new FakeFile()); }

STDMETHODIMP FakeFile::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Only IUnknown, IDispatch and ISFile are answered.
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ISFile) return E_NOINTERFACE;
    *ppv = static_cast<ISFile*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeFile::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

STDMETHODIMP FakeFile::FileHook12(LONG* pValue) {
    // queries counts every call, failing ones included; a failure returns before writing, and a
    // success other than S_OK still writes value.
    ++queries;
    if (FAILED(result)) return result;
    if (pValue) *pValue = value;
    return result;
}

CComPtr<FakeFiles> FakeFiles::Create() { return CComPtr<FakeFiles>(new FakeFiles()); }

// The list keeps its own reference, so the returned raw pointer stays valid while this collection
// lives and can be used to set the file's value.
FakeFile* FakeFiles::AddFile(HRESULT result) {
    Entry e;
    e.file = FakeFile::Create();
    e.file->result = result;
    entries.push_back(e);
    return entries.back().file.p;
}

// Adds an entry whose lookup fails with hr when get_Item reaches it.
void FakeFiles::AddLookupFailure(HRESULT hr) { entries.push_back(Entry{nullptr, hr}); }

// Adds an entry whose lookup succeeds but yields a null file.
void FakeFiles::AddNullFile() { entries.push_back(Entry{nullptr, S_OK}); }

STDMETHODIMP FakeFiles::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ISFiles) return E_NOINTERFACE;
    *ppv = static_cast<ISFiles*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeFiles::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

// With overrideCount set, the reported count can differ from the entries: e.g. 3 with one entry,
// and get_Item then answers DISP_E_BADINDEX for 2 and 3.
STDMETHODIMP FakeFiles::get_Count(LONG* pCount) {
    if (!pCount) return E_POINTER;
    // A failing countResult leaves pCount unwritten; a success such as S_FALSE still writes it.
    if (FAILED(countResult)) return countResult;
    *pCount = overrideCount ? count : LONG(entries.size());
    return countResult;
}

STDMETHODIMP FakeFiles::get_Item(VARIANT Index, ISFile** ppFile) {
    if (!ppFile) return E_POINTER;
    *ppFile = nullptr;
    // Non-integer indices are rejected before logging, so they never appear in lookups.
    if (Index.vt != VT_I4) return DISP_E_TYPEMISMATCH;
    // Logged before the range check, so out-of-range indices such as 0 are still recorded.
    lookups.push_back(Index.lVal);
    // Indices are 1-based: with two entries only 1 and 2 are valid.
    if (Index.lVal < 1 || size_t(Index.lVal) > entries.size()) return DISP_E_BADINDEX;
    const Entry& e = entries[size_t(Index.lVal) - 1];
    if (FAILED(e.lookup)) return e.lookup;
    if (e.file) {
        *ppFile = e.file.p;
        e.file->AddRef();
    }
    // A null-file entry returns its success code with *ppFile left null.
    return e.lookup;
}

// ---------------------------------------------------------------------------------------------
// FakeActionCollection

CComPtr<FakeActionCollection> FakeActionCollection::Create() {
    return CComPtr<FakeActionCollection>(new FakeActionCollection());
}

std::vector<FakeActionCollection::Row> FakeActionCollection::Rows() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows;
}

int FakeActionCollection::HookCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // Counts only the ActionsHook entries among the logged calls.
    for (const std::string& c : m_calls) n += c == "ActionsHook";
    return n;
}

std::vector<std::string> FakeActionCollection::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

STDMETHODIMP FakeActionCollection::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Unlike the other fakes, IDispatch is not answered.
    if (riid != IID_IUnknown && riid != IID_IActionCollection) return E_NOINTERFACE;
    *ppv = static_cast<IActionCollection*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeActionCollection::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

STDMETHODIMP FakeActionCollection::Add(LONG ActionId, BSTR Name, LONG Flags, LONG Reserved) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("Add");
    // m_adds counts every attempt, so with failingAdd 2 only the second call fails; its row is
    // dropped, though the call is still logged as "Add".
    if (++m_adds == failingAdd) return addFailure;
    m_rows.push_back({ActionId, Text(Name), Flags, Reserved});
    return S_OK;
}

// Logged for HookCalls and Calls, then answers hookResult.
STDMETHODIMP FakeActionCollection::ActionsHook() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("ActionsHook");
    return hookResult;
}
