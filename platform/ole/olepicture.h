// Picture objects of OLE Automation: a picture made from a description (here: an icon), reached
// through IPicture and, for late binding, IPictureDisp.
#pragma once
#include <cstdint>

#include "com/dispatch.h"
#include "win32/icon.h"

// A handle as a picture hands it out; wide enough for this platform's handles, which are
// heap addresses.
using OLE_HANDLE = uintptr_t;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

constexpr SHORT PICTYPE_UNINITIALIZED = -1;
constexpr SHORT PICTYPE_NONE = 0;
constexpr SHORT PICTYPE_BITMAP = 1;
constexpr SHORT PICTYPE_METAFILE = 2;
constexpr SHORT PICTYPE_ICON = 3;
constexpr SHORT PICTYPE_ENHMETAFILE = 4;

// What a picture is made from. Only the icon form is supported.
struct PICTDESC {
    UINT cbSizeofstruct;
    UINT picType;
    union {
        struct {
            HICON hicon;
        } icon;
    };
};

// The picture's native interface, with the members callers here use (the first five of the
// standard interface, in its order).
struct IPicture : IUnknown {
    STDMETHOD(get_Handle)(OLE_HANDLE* pHandle) = 0;
    STDMETHOD(get_hPal)(OLE_HANDLE* phPal) = 0;
    STDMETHOD(get_Type)(SHORT* pType) = 0;
    STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC* pWidth) = 0;
    STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC* pHeight) = 0;

protected:
    ~IPicture() = default;
};
COM_INTERFACE_IID(IPicture, 0x7BF80980, 0xBF32, 0x101A, 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

// The picture for late binding: properties Handle (0), hPal (2), Type (3), Width (4), Height (5).
struct IPictureDisp : IDispatch {
protected:
    ~IPictureDisp() = default;
};
COM_INTERFACE_IID(IPictureDisp, 0x7BF80981, 0xBF32, 0x101A, 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

// The OLE Automation type library, under which IPictureDisp's member table is registered.
inline constexpr GUID LIBID_OleAutomation = {0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

extern "C" {
// Makes a picture from the description and asks it for riid. With fOwn the picture destroys the
// icon when it is released; a call that fails never takes the icon over. A null description
// makes an uninitialised picture; an icon description with a null icon makes an empty icon
// picture (type icon, size 0).
HRESULT OleCreatePictureIndirect(PICTDESC* pPictDesc, REFIID riid, BOOL fOwn, void** ppvObj);
}

// Test hook: the next OleCreatePictureIndirect on this thread fails with this HRESULT (0: none).
void OleCreatePictureFailNext(HRESULT hr);
// Picture objects alive in this process, for leak checks in tests.
long LivePictureCount();
