// Kind icons: the GIF of each object kind kept in the console session, the console URL that
// serves it and the "getgif" command; and the kinds of a selection of objects.
#include <string>
#include <vector>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/comerror.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "requesttext.h"

using MorLib400::SWCharString;

namespace {

constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgServerVariableUnreadable = 47310;
// The picture an InfoObject gives for its kind's GIF.
constexpr LONG kGifPicture = 2;

// Reports the resource message for an interface the request does not offer. Callers return their
// own HRESULT instead of this one.
HRESULT ReportUnavailable(IErrorSink* errorSink, int line, const char* method) {
    return ReportErrorMessage(errorSink, line, method,
                              MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
}

// A kept picture the page may write: bytes only.
bool IsGifBytes(const VARIANT& picture) { return picture.vt == (VT_ARRAY | VT_UI1) && picture.parray; }

// The kind bit of one ProgID: the first row of the table that names it.
LONG KindBit(const VARIANT& progId) {
    // Folder gives 1, ObjectPackage 2, Shortcut 4 and the four listed report-like kinds 8. Any
    // other text, a non-BSTR value and a null BSTR (compared as empty) give 16. The bits are ORed
    // into one mask, so selecting a Folder and a Shortcut gives 5.
    if (progId.vt != VT_BSTR) return 16;
    const std::u16string_view kind = progId.bstrVal ? std::u16string_view(progId.bstrVal, SysStringLen(progId.bstrVal))
                                                    : std::u16string_view();
    if (kind == u"KorvaneEnterprise.Folder") return 1;
    if (kind == u"KorvaneEnterprise.ObjectPackage") return 2;
    if (kind == u"KorvaneEnterprise.Shortcut") return 4;
    for (const char16_t* report : {u"KorvaneEnterprise.Report", u"KorvaneEnterprise.Program",
                                   u"KorvaneEnterprise.Frelm", u"KorvaneEnterprise.Brondel"})
        if (kind == report) return 8;
    return 16;
}

// The decimal IDs of a "*"-separated selection, as the query writes them; other pieces are left
// out.
std::vector<LONG> SelectedIds(const SWCharString& selectedIds) {
    // "*" becomes "," so both separators split alike. For "5*9" the text becomes "5,9" (size 3):
    // the first piece ends at 1 and start moves to 2. find then fails, so the piece "9" runs to 3
    // and start becomes 4, which ends the loop. The <= test lets the last piece, and an empty one
    // after a final separator, be tried.
    std::u16string text = selectedIds.str();
    for (char16_t& c : text)
        if (c == u'*') c = u',';
    std::vector<LONG> ids;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u',', start);
        if (end == std::u16string::npos) end = text.size();
        long value = 0;
        // A piece is kept only when FromString accepts it and its value fits the 32-bit LONG
        // range. Other pieces are dropped without an error, so "5*x*9" can yield just 5 and 9.
        if (MorLib400::SWCharStringConv::FromString(SWCharString(text.substr(start, end - start)), value) &&
            value >= -2147483647L - 1 && value <= 2147483647L)
            ids.push_back(LONG(value));
        start = end + 1;
    }
    return ids;
}

}  // namespace

HRESULT CBasicPage::StoreObjectGIF(IUnknown* request, IErrorSink* errorSink, ISInfoObject* object) {
    static constexpr char kMethod[] = "CBasicPage::StoreObjectGIF";
    CComPtr<ISessionData> session;
    // A null request gives E_POINTER, and a successful query that returns no pointer gives
    // E_NOINTERFACE.
    HRESULT hr = request ? request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session)) : E_POINTER;
    if (FAILED(hr) || !session) {
        ReportUnavailable(errorSink, __LINE__, kMethod);
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    if (!object) return E_POINTER;
    CComBSTR progId;
    if (FAILED(object->get_ProgID(&progId))) PageAssert(__LINE__, "SUCCEEDED(object->get_ProgID(&type_var))");
    // A null ProgID becomes the empty string, matching how RetrieveObjectGIF names a null kind.
    if (!progId.m_str) progId = u"";
    CComVariant picture;
    hr = object->get_Picture(kGifPicture, &picture);
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    // The session value is keyed by the ProgID text. RetrieveObjectGIF and BuildObjectGIFURL read
    // it back under the same name, so one stored picture serves every object of that kind.
    return session->SetValue(progId, picture);
}

HRESULT CBasicPage::RetrieveObjectGIF(IUnknown* request, IErrorSink* errorSink, BSTR progId, VARIANT* picture) {
    CComPtr<ISessionData> session;
    HRESULT hr = request ? request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session)) : E_POINTER;
    if (FAILED(hr) || !session) {
        ReportUnavailable(errorSink, __LINE__, "CBasicPage::RetrieveObjectGIF");
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    CComBSTR name(progId ? progId : u"");
    // picture receives whatever GetValue gives for the name. Its type is not checked here;
    // HandleGetGIF checks it with IsGifBytes.
    return session->GetValue(name, picture);
}

HRESULT CBasicPage::StoreKindGIF(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore, BSTR progId) {
    CComQIPtr<IResponseWriter> writer(request);
    if (infoStore) {
        CComPtr<ISPluginManager> plugins;
        CComPtr<ISPluginInfo> info;
        CComPtr<ISInfoObjects> objects;
        CComPtr<ISInfoObject> object;
        // A new InfoObject of the kind is made by adding the plugin info to a new collection. Its
        // picture is then stored as for any existing object of that kind.
        if (SUCCEEDED(infoStore->get_PluginManager(&plugins)) && plugins &&
            SUCCEEDED(plugins->GetPluginInfo(CComVariant(progId ? progId : u""), &info)) && info &&
            SUCCEEDED(infoStore->NewInfoObjects(&objects)) && objects) {
            CComVariant item;
            // punkVal is filled through QueryInterface, which adds the reference that the
            // CComVariant releases when it goes out of scope.
            item.vt = VT_UNKNOWN;
            info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&item.punkVal));
            if (SUCCEEDED(objects->Add(item, 0, &object)) && object)
                return StoreObjectGIF(request, errorSink, object);
        }
    }
    // The kind cannot be made: the error page, and never success when even that fails.
    const HRESULT written = WriteErrorMessagePage(writer, SWCharString());
    // S_FALSE is a success code, so callers that test FAILED go on. A caller comparing with S_OK
    // can tell that the page was written instead.
    return FAILED(written) ? written : S_FALSE;
}

HRESULT CBasicPage::BuildObjectGIFURL(IUnknown* request, IErrorSink* errorSink, ISInfoStore* infoStore, BSTR progId,
                                      SWCharString& url, SWCharString& failedVariable) {
    CComPtr<ISessionData> session;
    HRESULT hr = request ? request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session)) : E_POINTER;
    // Unlike its neighbours, this method reports nothing for a missing session interface.
    if (FAILED(hr) || !session) return FAILED(hr) ? hr : E_NOINTERFACE;
    const SWCharString kind(progId ? progId : u"");
    CComVariant kept;
    hr = session->GetValue(CComBSTR(kind.str()), &kept);
    // Only a failed lookup calls StoreKindGIF. Its result, which can be S_FALSE or a failure,
    // becomes the return value, and the URL is still built.
    if (FAILED(hr)) hr = StoreKindGIF(request, errorSink, infoStore, progId);

    CComQIPtr<IRequest> console(request);
    SWCharString base;
    // Without an IRequest or a base URL, S_OK is returned and url is left as it was, whatever the
    // lookup or store gave.
    if (!console || !GetBaseURL(console, base, failedVariable)) return S_OK;
    base += u"admin.tzq?server=&service=";
    base += NativeChar_Services::Uvoa_MolvAdmin;
    base += u"&page=report&cmd=getgif&obtype=";
    // kind is the ProgID text unchanged, which HandleGetGIF reads back as obtype. url is replaced
    // only after the whole text is built.
    base += kind;
    url = base;
    return hr;
}

HRESULT CBasicPage::HandleGetGIF(IUnknown* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CBasicPage::HandleGetGIF";
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    CComPtr<IHttpHeader> header;
    HRESULT hr = request->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&urlData));
    if (SUCCEEDED(hr)) hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (SUCCEEDED(hr)) hr = request->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header));
    // All three interfaces are required. A success that leaves any of them null is reported and
    // returns E_NOINTERFACE.
    if (FAILED(hr) || !urlData || !writer || !header) {
        ReportUnavailable(errorSink, __LINE__, kMethod);
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    SWCharString kindText;
    // Any outcome other than RequestText::Text writes one missing-parameter page naming obtype. It
    // returns S_FALSE unless writing that page failed.
    if (ReadUrlText(urlData, u"obtype", kindText) != RequestText::Text) {
        const HRESULT written = WriteMissingParameterPage(
            writer, MorLib400::SResManager::LoadStringW(kMsgServerVariableUnreadable) + SWCharString(u"obtype"));
        return FAILED(written) ? written : S_FALSE;
    }
    const CComBSTR kind(kindText.str());
    CComVariant picture;
    hr = RetrieveObjectGIF(request, errorSink, kind, &picture);
    if (FAILED(hr)) return hr;
    // Only bytes are a picture; whatever else the session holds under the name is not one.
    if (!IsGifBytes(picture)) return DISP_E_TYPEMISMATCH;
    // A failed MIME type only asserts, and the bytes are still written.
    if (FAILED(header->SetMimeType(CComBSTR(u"image/gif"))))
        PageAssert(__LINE__, "SUCCEEDED(pHeader->SetMimeType(\"image/gif\"))");
    return writer->WriteBinary(picture);
}

HRESULT CBasicPage::GetSelectedKindMask(ISInfoStore* infoStore, const SWCharString& selectedIds, LONG& mask) {
    const std::vector<LONG> ids = SelectedIds(selectedIds);
    mask = 0;
    // An empty selection yields mask 0 and S_OK even with a null infoStore, because the store is
    // checked only when a query is needed.
    if (ids.empty()) return S_OK;  // nothing selected: no query at all
    if (!infoStore) return E_POINTER;
    SWCharString list;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) list += u',';
        list += Decimal(ids[i]);
    }
    // The kept IDs are rejoined with commas, so the selection "5*x*9" can become "... QO_ID IN
    // (5,9)".
    const SWCharString head = SWCharString(u"Select QO_PROGID from VY_INFOOBJECTS where QO_ID IN (") + list + u")";
    SWCharString condition;
    bool bounded = false;
    LONG bound = 0;
    for (;;) {
        CComPtr<ISInfoObjects> batch;
        const SWCharString text = head + condition + u" ORDER BY QO_ID";
        HRESULT hr = infoStore->Query(CComBSTR(text.str()), &batch);
        if (FAILED(hr)) return hr;
        if (!batch) return E_FAIL;
        // delivered counts the rows in this batch and matched counts all rows the query matched.
        // Fewer delivered than matched means another batch is needed.
        LONG delivered = 0, matched = 0;
        if (FAILED(batch->get_Count(&delivered))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_Count(&lCount))");
        if (FAILED(batch->get_ResultCount(&matched)))
            PageAssert(__LINE__, "SUCCEEDED(pColl->get_ResultCount(&lResultCount))");
        bool any = false;
        LONG lastId = 0;
        HRESULT idResult = S_OK;
        for (;;) {
            CComPtr<ISInfoObject> object;
            ULONG fetched = 0;
            // Any other Next result, failure included, ends the batch, and the mask keeps the bits
            // gathered so far.
            if (batch->Next(1, &object, &fetched) != S_OK || !object) break;
            any = true;
            CComVariant progId;
            if (FAILED(object->get_Property(CComBSTR(WP_QO_PROGID_W), &progId)))
                PageAssert(__LINE__, "SUCCEEDED(pObj->get_Property(WP_QO_PROGID_W, &vtProgID))");
            mask |= KindBit(progId);
            idResult = object->get_ID(&lastId);
            if (FAILED(idResult)) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&lID))");
        }
        // Suppose IDs 3, 8 and 20 match but only 3 and 8 come back. The next query adds " AND
        // QO_ID > 8" and returns 20 with matched 1 and delivered 1, so the loop ends with S_OK.
        if (!any || matched <= delivered) return S_OK;
        // The next batch begins after this one's last ID: without it, or when the IDs do not move
        // on, the same batch would come back again and again.
        if (FAILED(idResult)) return idResult;
        // bound holds the previous batch's last ID. A last ID that is not above it returns
        // E_UNEXPECTED instead of querying again.
        if (bounded && lastId <= bound) return E_UNEXPECTED;
        bounded = true;
        bound = lastId;
        condition = SWCharString(u" AND QO_ID > ") + Decimal(lastId);
    }
}
