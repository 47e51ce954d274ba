// Test doubles of the repository's InfoObject and of its file collection.
//
// FakeInfoObject counts its references, records every call with its input arguments, and can be
// told what each operation answers: a result per method name (the operation then returns it
// without doing anything else) and the values its getters hand out. Getters hand out the public
// value fields below; puts write them. Its property bag is a real in-memory bag.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatchstubs.h"
#include "repository/objects/desktopplugin.h"
#include "repository/propbag/memorypropbag.h"

// One recorded call: the method's name ("put_Title") and its input arguments as texts. Numbers
// are decimal, texts as they are ("(null)" for a null BSTR), truth values "true"/"false",
// VARIANTs "I4:5", "BSTR:abc", "BOOL:true", "EMPTY" (other types "VT:<n>"), interface pointers
// "null" or "object". Out-arguments are not recorded.
struct FakeCall {
    std::string method;
    std::vector<std::u16string> args;
};

std::u16string FakeArgText(const VARIANT& value);

// An action collection that records what is added to it. Thread-safe.
class FakeActionCollection final : public IActionCollection {
public:
    struct Row {
        LONG id;
        std::u16string name;
        LONG flags;
        LONG reserved;
    };
    static CComPtr<FakeActionCollection> Create();

    // What ActionsHook answers; the Add with this number (counted from 1 over the collection's
    // life) answers addFailure instead of adding its row (0: none fails).
    HRESULT hookResult = S_OK;
    int failingAdd = 0;
    HRESULT addFailure = E_FAIL;

    std::vector<Row> Rows() const;
    int HookCalls() const;
    // The calls in order: "ActionsHook" or "Add".
    std::vector<std::string> Calls() const;
    ULONG RefCount() const { return m_refs.load(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Add(LONG ActionId, BSTR Name, LONG Flags, LONG Reserved) override;
    STDMETHODIMP ActionsHook() override;

private:
    FakeActionCollection() = default;
    ~FakeActionCollection() = default;
    std::atomic<ULONG> m_refs{0};
    mutable std::mutex m_mutex;
    std::vector<Row> m_rows;
    std::vector<std::string> m_calls;
    int m_adds = 0;
};

class FakeInfoObject final : public DispatchStubs<ISInfoObject>, public ISupportErrorInfo {
public:
    // A new fake held once by the returned pointer.
    static CComPtr<FakeInfoObject> Create();

    // ---- telling it what to answer ----
    // From now on `method` returns hr at once (S_OK switches the override off).
    void SetResult(const std::string& method, HRESULT hr);
    // QueryInterface answers these interface IDs too (with the object's ISInfoObject pointer).
    void AnswerInterface(const IID& iid);
    // Whether it answers ISupportErrorInfo, and what InterfaceSupportsErrorInfo then returns.
    bool supportsErrorInfo = false;
    HRESULT errorInfoAnswer = S_OK;

    // Values handed out by the getters (and written by the puts).
    std::u16string title = u"Fake title", description = u"Fake description", cuid = u"cuid", guid = u"guid",
                   ruid = u"ruid", parentCuid = u"parent-cuid", progId = u"Fake.Object", keyword = u"keyword",
                   kind = u"Fake";
    LONG id = 4711, parentId = 22, objectType = 7, lockStatus = 0;
    LCID locale = 0x0409;
    VARIANT_BOOL instance = VARIANT_FALSE, isDirty = VARIANT_FALSE, markedAsRead = VARIANT_FALSE,
                 locked = VARIANT_FALSE, equalsAnswer = VARIANT_TRUE;
    CComPtr<IPropBag> properties;  // a MemoryPropBag at creation; may be emptied
    CComPtr<ISFiles> files;
    CComPtr<IActionCollection> actions;  // a FakeActionCollection (actionCollection) at creation
    CComPtr<FakeActionCollection> actionCollection;
    CComPtr<ISInfoObjects> parentInfoObjects;
    CComPtr<ISSchedulingInfo> schedulingInfo;
    CComPtr<ISProcessingInfo> processingInfo;
    CComPtr<ISSecurityInfo> securityInfo;
    CComPtr<IDispatch> pluginInterface;
    CComPtr<ISInfoObject> parent;
    CComPtr<ISDestination> sendToDestination;
    CComPtr<ISPrincipalIDList> inboxPrincipals;
    CComPtr<ISSecurityInfo2> securityInfo2;
    CComVariant picture = CComVariant(LONG(201));
    std::map<std::u16string, CComVariant> propertyValues;  // get_Property / put_Property

    // ---- reading back ----
    ULONG RefCount() const { return m_refs.load(); }
    std::vector<FakeCall> Calls() const;
    std::vector<FakeCall> Calls(const std::string& method) const;
    size_t CallCount(const std::string& method) const;
    void ClearCalls();
    // Objects alive in the process, for leak checks.
    static long LiveCount();

    // ---- IUnknown ----
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ---- ISInfoObject ----
    ISINFOOBJECT_METHODS(override);
    STDMETHODIMP ProbeFiles(LONG Level) override;
    STDMETHODIMP put_Property2(BSTR PropName, VARIANT Value) override;

    // ---- ISupportErrorInfo ----
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

private:
    FakeInfoObject();
    ~FakeInfoObject();

    // Records the call; returns the result set for the method (S_OK when none).
    HRESULT Record(const char* method, std::vector<std::u16string> args = {});

    std::atomic<ULONG> m_refs{0};
    mutable std::mutex m_mutex;
    std::vector<FakeCall> m_calls;
    std::map<std::string, HRESULT> m_results;
    std::vector<IID> m_extraInterfaces;
};

// One file of a FakeFiles collection: counts its slot-12 queries and answers `result`.
class FakeFile final : public DispatchStubs<ISFile> {
public:
    static CComPtr<FakeFile> Create();
    HRESULT result = S_OK;
    LONG value = 0;
    std::atomic<int> queries{0};
    ULONG RefCount() const { return m_refs.load(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP FileHook8() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook9() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook10() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook11() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook12(LONG* pValue) override;

private:
    FakeFile() = default;
    ~FakeFile() = default;
    std::atomic<ULONG> m_refs{0};
};

// A file collection over a list of entries numbered from 1. An entry is a file, or a lookup
// result: a failing HRESULT, or S_OK with no file (a null file).
class FakeFiles final : public DispatchStubs<ISFiles> {
public:
    static CComPtr<FakeFiles> Create();
    struct Entry {
        CComPtr<FakeFile> file;
        HRESULT lookup = S_OK;
    };
    std::vector<Entry> entries;
    HRESULT countResult = S_OK;
    // When set, get_Count answers this instead of the number of entries.
    bool overrideCount = false;
    LONG count = 0;
    std::vector<LONG> lookups;  // the indexes get_Item was asked for, in order
    ULONG RefCount() const { return m_refs.load(); }

    // Appends a file that answers `result`; returns it.
    FakeFile* AddFile(HRESULT result = S_OK);
    void AddLookupFailure(HRESULT hr);
    void AddNullFile();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP FilesHook7() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook8() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook9() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook10() override { return E_NOTIMPL; }
    STDMETHODIMP get_Count(LONG* pCount) override;
    STDMETHODIMP get_Item(VARIANT Index, ISFile** ppFile) override;

private:
    FakeFiles() = default;
    ~FakeFiles() = default;
    std::atomic<ULONG> m_refs{0};
};
