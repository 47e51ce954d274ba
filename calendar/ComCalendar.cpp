// The Calendar object, its plug-in answers and its days collection.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

CCalendar::~CCalendar() {
    m_pDays.Release();
    m_pActions.Release();
}

HRESULT CCalendar::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p);
}

STDMETHODIMP CCalendar::get_Days(ISBusinessCalendarDays**) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::Initialize(ISInfoObject* pInnerInfoObject, VARIANT_BOOL IsNew) {
    return PluginBase::Initialize(pInnerInfoObject, IsNew);
}
STDMETHODIMP CCalendar::get_LocalizedName(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::InterfaceSupportsErrorInfo(REFIID) { return S_FALSE; }
STDMETHODIMP CCalendar::get_Actions(IActionCollection**) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::DoAction(LONG, LONG, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::get_Picture(LONG, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::get_Files(ISFiles**) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::get_SchedulingInfo(ISSchedulingInfo**) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::get_ProcessingInfo(ISProcessingInfo**) { return E_NOTIMPL; }
STDMETHODIMP CCalendar::DoHTMLAction(IRequest*, LONG, BSTR) { return E_NOTIMPL; }

HRESULT CCalendar::ReportError(HRESULT hr, const OLECHAR* argName, REFIID iid) {
    MorLib400::QOArray<MorLib400::SWCharString> args;
    if (argName) args.Add(MorLib400::SWCharString(argName));
    return ReportDornicError(CLSID_Calendar, iid, MessageIdFromHResult(hr), args, hr);
}

HRESULT CCalendar::CheckRange(const OLECHAR* argName, LONG value, LONG min, LONG max) {
    if (min <= value && value <= max) return S_OK;
    return ReportError(SDK_E_INVALID_VALUE, argName, IID_ISCalendar);
}

HRESULT CCalendar::ReportErrorById(HRESULT hr, unsigned long messageId, REFIID iid) {
    return ReportDornicError(CLSID_Calendar, iid, messageId, MorLib400::QOArray<MorLib400::SWCharString>(), hr);
}

HRESULT CCalendar::GetOrCreateDaysBag(BSTR, BSTR, BSTR, CComPtr<IBagCollection>&, CComPtr<IPropBag>&) {
    return E_NOTIMPL;
}
HRESULT CCalendar::CreateDaysCollection(CComPtr<ISBusinessCalendarDays>&) { return E_NOTIMPL; }
HRESULT CCalendar::FillActions(IActionCollection*) { return E_NOTIMPL; }
