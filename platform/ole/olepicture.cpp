/*
 * Implements OleCreatePictureIndirect with a reference-counted Picture that wraps an icon and
 * answers both IPicture and IPictureDisp. Late-bound calls go through the kPictureDisp member
 * table, which is registered under LIBID_OleAutomation. Its getters turn the IDispatch back into
 * an IPicture with AsPicture and call the matching IPicture method. A process-wide count of live
 * pictures and a per-thread one-shot failure let tests check for leaks and error paths.
 */
#include "ole/olepicture.h"

#include "com/dispatchstubs.h"

#include <atomic>
#include <new>

namespace {
// Raised by each Picture constructor and lowered by its destructor.
std::atomic<long> g_livePictures{0};
// The next creation on the same thread reads and resets this, so a planned failure hits exactly
// one call.
thread_local HRESULT t_failNextCreation = S_OK;

// Pixels to HIMETRIC (0.01 mm) at the usual 96 pixels per inch.
LONG PixelsToHimetric(int pixels) { return LONG((pixels * 2540 + 48) / 96); }

// A picture starts with no references. OleCreatePictureIndirect adds one and drops one around its
// QueryInterface, so the object either reaches the caller or is deleted. The last Release destroys
// the icon only when ownership was taken.
class Picture final : public NoTypeInfo<IPictureDisp>, public IPicture {
public:
    Picture(SHORT type, HICON icon) : m_type(type), m_icon(icon) { ++g_livePictures; }
    ~Picture() {
        if (m_own && m_icon) DestroyIcon(m_icon);
        --g_livePictures;
    }
    void TakeOwnership(bool own) { m_own = own; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown and IDispatch are answered by the IPictureDisp base, which keeps one identity
        // pointer. IPicture is a different base address within the same object.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPictureDisp)
            *ppv = static_cast<IPictureDisp*>(this);
        else if (riid == IID_IPicture)
            *ppv = static_cast<IPicture*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --m_refs;
        // The count is read into r before deletion, because members cannot be used afterwards.
        if (r == 0) delete this;
        return r;
    }

    // IDispatch, from the member table below (no type information).
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // The table is looked up on each call; without a registration there are no member names to
        // give.
        const DispInterface* table = FindDispInterface(LIBID_OleAutomation, IID_IPictureDisp);
        return table ? DispTableGetIDsOfNames(*table, names, count, ids) : TYPE_E_LIBNOTREGISTERED;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override {
        // IDispatch requires IID_NULL here, so any other value is refused before the table is
        // consulted.
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        const DispInterface* table = FindDispInterface(LIBID_OleAutomation, IID_IPictureDisp);
        if (!table) return TYPE_E_LIBNOTREGISTERED;
        return DispTableInvoke(*table, static_cast<IPictureDisp*>(this), id, flags, params, result, excep, argErr);
    }

    // IPicture.
    STDMETHODIMP get_Handle(OLE_HANDLE* pHandle) override {
        // The icon pointer itself serves as the handle, which is why OLE_HANDLE is pointer-wide.
        if (!pHandle) return E_POINTER;
        *pHandle = reinterpret_cast<OLE_HANDLE>(m_icon);
        return S_OK;
    }
    STDMETHODIMP get_hPal(OLE_HANDLE* phPal) override {
        // There is never a palette, so this is always 0.
        if (!phPal) return E_POINTER;
        *phPal = 0;
        return S_OK;
    }
    STDMETHODIMP get_Type(SHORT* pType) override {
        if (!pType) return E_POINTER;
        *pType = m_type;
        return S_OK;
    }
    STDMETHODIMP get_Width(OLE_XSIZE_HIMETRIC* pWidth) override {
        // Example: 32 pixels give (32 * 2540 + 48) / 96 = 847. Adding 48 rounds to the nearest
        // unit. A picture with no icon reports 0.
        if (!pWidth) return E_POINTER;
        *pWidth = m_icon ? PixelsToHimetric(m_icon->width) : 0;
        return S_OK;
    }
    STDMETHODIMP get_Height(OLE_YSIZE_HIMETRIC* pHeight) override {
        if (!pHeight) return E_POINTER;
        *pHeight = m_icon ? PixelsToHimetric(m_icon->height) : 0;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    SHORT m_type;
    HICON m_icon;
    bool m_own = false;
};

IPicture* AsPicture(IDispatch* self) {
    IPicture* picture = nullptr;
    // For an object that is not a picture, picture stays null and null is returned.
    self->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture));
    if (picture) picture->Release();  // the caller holds the object for the call
    return picture;
}

// A property get that answers a LONG-like value as VT_I4.
template <typename T, HRESULT (IPicture::*Get)(T*)>
HRESULT GetAsI4(IDispatch* self, VARIANT*, VARIANT* result) {
    IPicture* picture = AsPicture(self);
    if (!picture) return E_NOINTERFACE;
    // Value-initialised so the getter starts from zero; result is written only when the getter
    // succeeds.
    T value{};
    HRESULT hr = (picture->*Get)(&value);
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = LONG(value);
    }
    return hr;
}

HRESULT GetHandle(IDispatch* self, VARIANT*, VARIANT* result) {
    IPicture* picture = AsPicture(self);
    if (!picture) return E_NOINTERFACE;
    OLE_HANDLE value = 0;
    HRESULT hr = picture->get_Handle(&value);
    if (SUCCEEDED(hr)) {
        // VT_I8 rather than VT_I4, because the handle is a pointer-wide address and would not fit
        // in a LONG.
        result->vt = VT_I8;
        result->llVal = LONGLONG(value);
    }
    return hr;
}

// Property getters only, keyed by DISPID. Number 1 is not used, which matches the numbers listed
// for IPictureDisp.
const DispInterface kPictureDisp{
    IID_IPictureDisp,
    u"IPictureDisp",
    {
        {u"Handle", 0, DISPATCH_PROPERTYGET, {}, &GetHandle},
        {u"hPal", 2, DISPATCH_PROPERTYGET, {}, &GetAsI4<OLE_HANDLE, &IPicture::get_hPal>},
        {u"Type", 3, DISPATCH_PROPERTYGET, {}, &GetAsI4<SHORT, &IPicture::get_Type>},
        {u"Width", 4, DISPATCH_PROPERTYGET, {}, &GetAsI4<OLE_XSIZE_HIMETRIC, &IPicture::get_Width>},
        {u"Height", 5, DISPATCH_PROPERTYGET, {}, &GetAsI4<OLE_YSIZE_HIMETRIC, &IPicture::get_Height>},
    }};
// Pairs kPictureDisp with LIBID_OleAutomation, the key that GetIDsOfNames and Invoke pass to
// FindDispInterface.
const DispInterfaceRegistration kPictureDispRegistration(LIBID_OleAutomation, &kPictureDisp);
}  // namespace

extern "C" HRESULT OleCreatePictureIndirect(PICTDESC* pPictDesc, REFIID riid, BOOL fOwn, void** ppvObj) {
    // The output pointer is checked first, so a call with a null ppvObj does not use up a planned
    // failure.
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (HRESULT fail = t_failNextCreation) {
        t_failNextCreation = S_OK;
        return fail;
    }
    SHORT type = PICTYPE_UNINITIALIZED;
    HICON icon = nullptr;
    if (pPictDesc) {
        // The size field must match exactly and only icons are accepted. Either mismatch fails
        // before any object is made.
        if (pPictDesc->cbSizeofstruct != sizeof(PICTDESC)) return E_INVALIDARG;
        if (pPictDesc->picType != UINT(PICTYPE_ICON)) return E_INVALIDARG;
        type = PICTYPE_ICON;
        icon = pPictDesc->icon.hicon;
    }
    // The nothrow allocation turns a lack of memory into E_OUTOFMEMORY instead of an exception
    // crossing the C interface.
    auto* picture = new (std::nothrow) Picture(type, icon);
    if (!picture) return E_OUTOFMEMORY;
    // This temporary reference keeps the object alive through QueryInterface. After the Release
    // below, a successful query leaves only the caller's reference, and a failed one deletes the
    // picture.
    picture->AddRef();
    HRESULT hr = picture->QueryInterface(riid, ppvObj);
    // The icon becomes the picture's only when the caller got the picture.
    if (SUCCEEDED(hr)) picture->TakeOwnership(fOwn != FALSE);
    picture->Release();
    return hr;
}

void OleCreatePictureFailNext(HRESULT hr) { t_failNextCreation = hr; }

long LivePictureCount() { return g_livePictures.load(); }
