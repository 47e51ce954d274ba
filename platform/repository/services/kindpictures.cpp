/*
 * Maps a ProgID to one of four families by exact, case-sensitive comparison against fixed lists,
 * picks a built-in one-pixel GIF for that family and returns it as a byte SAFEARRAY inside a
 * VARIANT. A ProgID found on no list, the empty one included, falls into the last family, so every
 * input gets a picture. The GIF bytes are built fresh on each call, copied once into the array,
 * and the array is then owned by the caller's VARIANT.
 */
#include "repository/services/kindpictures.h"

#include <cstring>
#include <vector>

#include "com/safearray.h"

namespace repository {

namespace {

enum class Family { Folder, Document, Principal, Other };

// Scans the three lists in turn and returns at the first exact match. A ProgID that matches
// nothing is Family::Other.
Family FamilyOf(const std::u16string& progId) {
    static const char16_t* const kFolders[] = {u"KorvaneEnterprise.Folder", u"KorvaneEnterprise.FavoritesFolder",
                                               u"KorvaneEnterprise.ObjectPackage", u"KorvaneEnterprise.Category",
                                               u"KorvaneEnterprise.PersonalCategory", u"KorvaneEnterprise.Inbox"};
    static const char16_t* const kPrincipals[] = {u"KorvaneEnterprise.User", u"KorvaneEnterprise.UserGroup"};
    static const char16_t* const kDocuments[] = {
        u"KorvaneEnterprise.Report", u"KorvaneEnterprise.Frelm",     u"KorvaneEnterprise.Txt",
        u"KorvaneEnterprise.Excel",  u"KorvaneEnterprise.Word",      u"KorvaneEnterprise.Pdf",
        u"KorvaneEnterprise.Rtf",    u"KorvaneEnterprise.Powerpoint", u"KorvaneEnterprise.Program",
        u"KorvaneEnterprise.Hyperlink", u"KorvaneEnterprise.Brondel", u"KorvaneEnterprise.Analysis"};
    for (const char16_t* kind : kFolders)
        if (progId == kind) return Family::Folder;
    for (const char16_t* kind : kPrincipals)
        if (progId == kind) return Family::Principal;
    for (const char16_t* kind : kDocuments)
        if (progId == kind) return Family::Document;
    return Family::Other;
}

// A one-pixel GIF of the colour.
std::vector<unsigned char> OnePixelGif(unsigned char r, unsigned char g, unsigned char b) {
    // Header and palette, then the image.
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, r, g, b, 255, 255, 255,
            ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
}

}  // namespace

HRESULT KindPicture(const std::u16string& progId, VARIANT* picture) {
    if (!picture) return E_POINTER;
    std::vector<unsigned char> gif;
    switch (FamilyOf(progId)) {
    case Family::Folder: gif = OnePixelGif(0xF2, 0xC1, 0x4E); break;
    case Family::Document: gif = OnePixelGif(0x3B, 0x6E, 0xC8); break;
    case Family::Principal: gif = OnePixelGif(0x4C, 0xA0, 0x5A); break;
    case Family::Other: gif = OnePixelGif(0x90, 0x90, 0x90); break;
    }
    // The array has lower bound 0 and one VT_UI1 element per GIF byte, so the memcpy below fills
    // it exactly.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(gif.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    // If the data cannot be locked, the array is destroyed here and the caller's VARIANT is left
    // untouched.
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_FAIL;
    }
    std::memcpy(data, gif.data(), gif.size());
    SafeArrayUnaccessData(array);
    // Frees whatever the VARIANT held before, so one VARIANT can be reused across calls without
    // leaking. From here on the VARIANT owns the array.
    VariantClear(picture);
    picture->vt = VT_ARRAY | VT_UI1;
    picture->parray = array;
    return S_OK;
}

}  // namespace repository
