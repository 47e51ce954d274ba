// ISFiles and ISFile over an object's QO_FILES.
#include "repository/services/objectfiles.h"

#include "repository/services/viewaccess.h"

namespace repository {

namespace {

// One file of the list. It holds only the name text read when it was created, so later changes to
// the list do not reach it.
class FileView final : public ViewObject<ISFile> {
public:
    explicit FileView(std::u16string name) : m_name(std::move(name)) {}
    STDMETHODIMP get_Name(BSTR* pName) override {
        if (!pName) return E_POINTER;
        return ReturnText(m_name, pName);
    }
    STDMETHODIMP FileHook8() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook9() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook10() override { return E_NOTIMPL; }
    STDMETHODIMP FileHook11() override { return E_NOTIMPL; }
    // Probing finds every file in place: the stand-in keeps no file contents to check.
    STDMETHODIMP FileHook12(LONG* pValue) override {
        if (!pValue) return E_POINTER;
        *pValue = 0;
        return S_OK;
    }

private:
    const std::u16string m_name;
};

class FilesView final : public ViewObject<ISFiles> {
public:
    explicit FilesView(CComPtr<IPropBag> list) : m_list(std::move(list)) {}
    STDMETHODIMP FilesHook7() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook8() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook9() override { return E_NOTIMPL; }
    STDMETHODIMP FilesHook10() override { return E_NOTIMPL; }
    // A view made without a list, because the object had no QO_FILES, reports 0 and S_OK rather
    // than an error.
    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        *pCount = 0;
        return m_list ? numbered::Count(m_list, *pCount) : S_OK;
    }
    // The injected answer is consulted before the index is checked, so a test can fail any call.
    // An index of the wrong type gives DISP_E_TYPEMISMATCH; without a list, every well-typed index
    // gives PROPBAG_E_NOT_FOUND.
    STDMETHODIMP get_Item(VARIANT Index, ISFile** ppFile) override {
        if (!ppFile) return E_POINTER;
        *ppFile = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListGetItem, kPropFiles, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        if (!m_list) return PROPBAG_E_NOT_FOUND;
        CComVariant name;
        // The entry must read as a BSTR. Any read failure, such as a position beyond the count, is
        // passed on unchanged.
        if (FAILED(hr = numbered::GetValue(m_list, position, VT_BSTR, name))) return hr;
        return Make<FileView>(ppFile, TextOf(name.bstrVal));
    }

private:
    CComPtr<IPropBag> m_list;  // null: the object has no files
};

}  // namespace

// The out pointer is cleared before objectBag is checked, so it is null after the early failures
// below.
HRESULT GetObjectFiles(IPropBag* objectBag, ISFiles** ppFiles) {
    if (!ppFiles) return E_POINTER;
    *ppFiles = nullptr;
    if (!objectBag) return E_POINTER;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetPart, kPropFiles, hr)) return hr;
    // Reading files changes nothing: a missing list is not made.
    CComPtr<IPropBag> list;
    hr = GetNestedBag(objectBag, kPropFiles, false, list);
    // Only not-found is tolerated: the list then stays null and the view answers count 0. Any
    // other failure stops here.
    if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
    return ViewObject<ISFiles>::Make<FilesView>(ppFiles, std::move(list));
}

}  // namespace repository
