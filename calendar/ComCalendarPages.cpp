// The hand-over from the Calendar to its pages, the one file of this folder that sees the page
// folders: the Calendar's DoHTMLAction gives a console request to a calendar admin page, and the
// module's class-object lookup gives the object page's entry class to the object pages.
#define SDK_TRACE_SOURCE "calendar/ComCalendarPages.cpp"
#include <new>

#include "CalendarAdminPage.h"
#include "ComCalendar.h"
#include "ObjectAdminPageEntry.h"
#include "module.h"
#include "morlib/sassert.h"
#include "refcountptr.h"
#include "sdkerrors.h"
#include "sdktrace.h"

using MorLib400::QOArray;
using MorLib400::SWCharString;

namespace {
void AssertHere(int line) {
    if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE)) MorLib400::SAssert(SDK_TRACE_SOURCE, line, "FALSE");
}
}  // namespace

STDMETHODIMP CCalendar::DoHTMLAction(IRequest* Request, LONG ActionIID, BSTR SubmitData) {
    SDK_TRACE_IN("CCalendar::DoHTMLAction", FormatTraceParam(static_cast<const void*>(Request)), ActionIID,
                 FormatTraceParam(SubmitData));
    if (!Request) {
        if (MorLib400::ShouldAssert(SDK_TRACE_SOURCE))
            MorLib400::SAssert(SDK_TRACE_SOURCE, __LINE__, "false", "Invalid pointer pReq");
        return ReportDornicError(CLSID_Calendar, GUID_NULL, SDK_MSG_INVALID_POINTER, QOArray<SWCharString>(), E_POINTER);
    }
    // The console gave no error sink, or no URL data for a new object.
    constexpr unsigned long CAL_MSG_NO_ERROR_SINK = 49121, CAL_MSG_NO_URL_DATA = 49118;
    constexpr LONG kActionRightsTab = -10007, kActionPluginPage = -10005, kActionNewObject = -7;
    // The page works on this object's own InfoObject face, so that it reaches ISCalendar from it.
    auto makePage = [this]() -> CCalendarAdminPage* {
        try {
            return new (std::nothrow) CCalendarAdminPage(static_cast<ISInfoObject*>(this));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    };
    HRESULT hr = S_OK;
    CComPtr<IErrorSink> errorSink;
    CComPtr<IUrlData> urlData;
    RefCountPtr<CCalendarAdminPage> page;
    if (FAILED(Request->QueryInterface(IID_IErrorSink, reinterpret_cast<void**>(&errorSink)))) {
        AssertHere(__LINE__);
        hr = ReportErrorById(E_FAIL, CAL_MSG_NO_ERROR_SINK, IID_ISInfoObject);
    } else if (ActionIID == kActionRightsTab || ActionIID == kActionPluginPage) {
        page = makePage();
        if (page == nullptr) hr = E_OUTOFMEMORY;
        else if (ActionIID == kActionRightsTab) hr = page->HandleOpenCalendar(Request, errorSink, -1, u"right_tab");
        else hr = page->HandleRequest(Request, errorSink);
    } else if (ActionIID == kActionNewObject) {
        if (FAILED(Request->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&urlData)))) {
            AssertHere(__LINE__);
            hr = ReportErrorById(E_FAIL, CAL_MSG_NO_URL_DATA, IID_ISInfoObject);
        } else if ((page = makePage()) == nullptr) {
            hr = ReportErrorById(E_OUTOFMEMORY, SDK_MSG_OUT_OF_MEMORY, IID_ISInfoObject);
        } else {
            CComBSTR cmd;
            // Present, even empty, dispatches; absent opens the new calendar's frame set.
            if (SUCCEEDED(urlData->GetValue(CComBSTR(u"cmd"), &cmd))) hr = page->HandleRequest(Request, errorSink);
            else hr = page->HandleOpenCalendar(Request, errorSink, -1, u"new_tab");
        }
    } else {
        hr = ReportErrorById(E_FAIL, CAL_MSG_UNKNOWN_HTML_ACTION, IID_ISCalendar);
    }
    page = nullptr;
    SDK_TRACE_RETURN("CCalendar::DoHTMLAction", hr, FormatTraceParam(static_cast<const void*>(Request)), ActionIID,
                     FormatTraceParam(SubmitData));
}

HRESULT GetPageEntryClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return GetObjectAdminPageEntryClassObject(rclsid, riid, ppv);
}
