// The object page's entry: the class object that the library hands out for one private,
// unregistered class ID, through which the console gives the library a repository object that
// has no plug-in of its own, the request and an HTML action.
#include "ObjectAdminPageEntry.h"

#include <new>

#include "ObjectAdminPageFrame.h"
#include "atl/atlcom.h"
#include "calendarmessages.h"
#include "console/objectpageentry.h"
#include "refcountptr.h"
#include "uvohelper/reportdornicerror.h"

namespace {

// Answers HandleObjectPage as DoHTMLAction answers it for a plug-in object.
class CObjectAdminPageEntry : public CComObjectRootEx<CComMultiThreadModel>, public IObjectAdminPageEntry {
public:
    BEGIN_COM_MAP(CObjectAdminPageEntry)
    COM_INTERFACE_ENTRY(IObjectAdminPageEntry)
    END_COM_MAP()
    virtual ~CObjectAdminPageEntry() = default;

    STDMETHODIMP HandleObjectPage(ISInfoObject* object, IRequest* request, LONG action) override {
        return HandleObjectAdminPageAction(object, request, action);
    }
};

// Makes one entry object per call; the class is not aggregatable.
class CObjectAdminPageEntryFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(CObjectAdminPageEntryFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    virtual ~CObjectAdminPageEntryFactory() = default;

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        CComObject<CObjectAdminPageEntry>* entry = nullptr;
        HRESULT hr = CComObject<CObjectAdminPageEntry>::CreateInstance(&entry);
        if (FAILED(hr)) return hr;
        entry->AddRef();
        hr = entry->QueryInterface(riid, ppv);
        entry->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) _pAtlModule->Lock();
        else _pAtlModule->Unlock();
        return S_OK;
    }
};

}  // namespace

HRESULT HandleObjectAdminPageAction(ISInfoObject* object, IRequest* request, LONG action) {
    if (!object || !request) return E_POINTER;
    CComPtr<IErrorSink> errorSink;
    if (FAILED(request->QueryInterface(IID_IErrorSink, reinterpret_cast<void**>(&errorSink)))) return E_NOINTERFACE;
    if (action != HTMLActionOpenObject && action != HTMLActionInstances && action != HTMLActionNewObject) {
        MorLib400::QOArray<MorLib400::SWCharString> noArguments;
        return ReportDornicError(CLSID_ObjectAdminPageEntry, IID_IObjectAdminPageEntry, CAL_MSG_UNKNOWN_HTML_ACTION,
                                 noArguments, E_FAIL);
    }
    RefCountPtr<CObjectAdminPage> page(new (std::nothrow) CObjectAdminPage(object));
    if (page == nullptr) return E_OUTOFMEMORY;
    if (action == HTMLActionInstances)
        return page->HandleOpenObject(request, errorSink, -1, ObjectPageCommand::Instances) ? S_OK : E_FAIL;
    // An existing object, or a new one the console made of the URL's "obtype": both dispatch on
    // the URL's "cmd".
    return page->HandleRequest(request, errorSink);
}

HRESULT GetObjectAdminPageEntryClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(clsid, CLSID_ObjectAdminPageEntry)) return CLASS_E_CLASSNOTAVAILABLE;
    CComObject<CObjectAdminPageEntryFactory>* factory = nullptr;
    HRESULT hr = CComObject<CObjectAdminPageEntryFactory>::CreateInstance(&factory);
    if (FAILED(hr)) return hr;
    factory->AddRef();
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
