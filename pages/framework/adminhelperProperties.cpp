// Property values of a bag, typed property reads and writes on a repository object, a server's
// metrics and its machine metrics table, and the server object a request names.
#include "adminhelperProperties.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "adminhelper.h"
#include "adminhelperPosted.h"
#include "adminhelperText.h"
#include "morlib/comerror.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "morlib/sdatetime.h"
#include "morlib/slocale.h"
#include "morlib/stimezone.h"
#include "pageassert.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "repository/objects/infostore.h"
#include "repository/services/objectkindinterfaces.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"
#include "requesttext.h"

using MorLib400::SWCharString;

namespace {

constexpr int kMsgWrongPropertyType = 42060;
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kTplMachineMetrics = 10019;
constexpr LCID kDefaultLocale = 0x0400;

// The report name is the caller's name followed by the helper's own suffix, e.g. "Page" +
// "::GetPropLong".
SWCharString Method(const SWCharString& caller, const char16_t* own) { return caller + SWCharString(own); }

// message = the COM error text of hr; one report under caller + own; false.
bool FailWith(HRESULT hr, int line, const SWCharString& caller, const char16_t* own, IErrorSink* errorSink,
              SWCharString& message) {
    // The message is the COM error text of hr. Returning false lets each helper end a failure in
    // one return statement.
    message = MorLib400::GetCOMError(hr);
    ReportHelperError(errorSink, line, Method(caller, own), message);
    return false;
}

// The whole text as a finite real number.
bool ReadDouble(const SWCharString& text, double& value) {
    // The text is parsed as UTF-8 with std::from_chars, which reads neither leading blanks nor a
    // '+' sign.
    const std::string utf8 = text.ToUtf8();
    if (utf8.empty()) return false;
    double number = 0;
    const char* end = utf8.data() + utf8.size();
    const auto [stop, error] = std::from_chars(utf8.data(), end, number);
    // The whole text must be consumed and the result finite. "12.5" gives 12.5, while " 12.5",
    // "12.5 ", "+1", "" and "inf" all fail and leave value unchanged.
    if (error != std::errc() || stop != end || !std::isfinite(number)) return false;
    value = number;
    return true;
}

// get_Property into `value`; false (reported) on a failed call or another type than `type`.
bool ReadProperty(ISInfoObject* object, const SWCharString& name, VARTYPE type, CComVariant& value,
                  const SWCharString& caller, const char16_t* own, IErrorSink* errorSink, SWCharString& message) {
    // A null object is reported as E_POINTER.
    if (!object) return FailWith(E_POINTER, __LINE__, caller, own, errorSink, message);
    const HRESULT hr = object->get_Property(CComBSTR(name.str()), &value);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, own, errorSink, message);
    // The type must match exactly and no conversion is tried. A VT_I2 value read as VT_I4 is a
    // wrong-type error whose message names the property.
    if (value.vt == type) return true;
    PageAssert(__LINE__, "FALSE");
    MorLib400::SResString text(kMsgWrongPropertyType);
    text << name;
    message = text.ToString();
    ReportHelperError(errorSink, __LINE__, Method(caller, own), message);
    return false;
}

bool WriteProperty(ISInfoObject* object, const SWCharString& name, const CComVariant& value,
                   const SWCharString& caller, const char16_t* own, IErrorSink* errorSink, SWCharString& message) {
    if (!object) return FailWith(E_POINTER, __LINE__, caller, own, errorSink, message);
    const HRESULT hr = object->put_Property(CComBSTR(name.str()), value);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, own, errorSink, message);
    return true;
}

// The metric as a VARIANT of `type`.
bool ReadMetric(IServerGeneralAdmin* service, const SWCharString& name, VARTYPE type, CComVariant& value,
                const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    if (!service) return FailWith(E_POINTER, __LINE__, caller, u"::GetMetric", errorSink, message);
    HRESULT hr = service->GetMetric(CComBSTR(name.str()), &value);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, u"::GetMetric", errorSink, message);
    // Unlike properties, metrics are converted in place to the wanted type, so a text metric "42"
    // can be read as VT_I4 42. A conversion failure is reported like a failed call.
    hr = VariantChangeType(&value, &value, 0, type);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, u"::GetMetric", errorSink, message);
    return true;
}

}  // namespace

// ---- Properties -----------------------------------------------------------------------------

bool GetPropString(ISInfoObject* object, const SWCharString& name, SWCharString& value, const SWCharString& caller,
                   IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadProperty(object, name, VT_BSTR, read, caller, u"::GetPropString", errorSink, message)) return false;
    // A null BSTR gives the empty string. SysStringLen keeps the full length, embedded nulls
    // included.
    value = read.bstrVal ? SWCharString(read.bstrVal, SysStringLen(read.bstrVal)) : SWCharString();
    return true;
}

bool GetPropLong(ISInfoObject* object, const SWCharString& name, LONG& value, const SWCharString& caller,
                 IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadProperty(object, name, VT_I4, read, caller, u"::GetPropLong", errorSink, message)) return false;
    value = read.lVal;
    return true;
}

bool GetPropBool(ISInfoObject* object, const SWCharString& name, bool& value, const SWCharString& caller,
                 IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadProperty(object, name, VT_BOOL, read, caller, u"::GetPropBool", errorSink, message)) return false;
    // Any nonzero VARIANT_BOOL counts as true.
    value = read.boolVal != 0;
    return true;
}

bool SetPropString(ISInfoObject* object, const SWCharString& name, const CComBSTR& value, const SWCharString& caller,
                   IErrorSink* errorSink, SWCharString& message) {
    // A null BSTR is written as an empty string rather than skipped.
    CComVariant text(value.m_str ? static_cast<const OLECHAR*>(value.m_str) : u"");
    return WriteProperty(object, name, text, caller, u"::SetPropString", errorSink, message);
}

bool SetPropLong(ISInfoObject* object, const SWCharString& name, const SWCharString& value,
                 const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    // The text is converted to VT_I4 by VariantChangeType before writing. Text it cannot convert,
    // such as "abc", fails with that HRESULT and nothing is written.
    CComVariant number(value.c_str());
    const HRESULT hr = VariantChangeType(&number, &number, 0, VT_I4);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, u"::SetPropLong", errorSink, message);
    return WriteProperty(object, name, number, caller, u"::SetPropLong", errorSink, message);
}

bool SetPropBool(ISInfoObject* object, const SWCharString& name, bool value, const SWCharString& caller,
                 IErrorSink* errorSink, SWCharString& message) {
    CComVariant flag;
    flag.vt = VT_BOOL;
    // VARIANT_TRUE is -1, the COM form of true.
    flag.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    const HRESULT hr = VariantChangeType(&flag, &flag, 0, VT_BOOL);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, u"::SetPropBool", errorSink, message);
    return WriteProperty(object, name, flag, caller, u"::SetPropBool", errorSink, message);
}

bool GetPropStringAsLong(ISInfoObject* object, const SWCharString& name, LONG& value, const SWCharString& caller,
                         IErrorSink* errorSink, SWCharString& message) {
    SWCharString text;
    if (!GetPropString(object, name, text, caller, errorSink, message)) return false;
    // Text that ReadDecimal rejects returns false with no report and no message set.
    return ReadDecimal(text, value);
}

bool SetPropStringFromLong(ISInfoObject* object, const SWCharString& name, LONG value, const SWCharString& caller,
                           IErrorSink* errorSink, SWCharString& message) {
    // For example, -7 is written as the text "-7".
    const CComBSTR text(MorLib400::SWCharStringConv::ToString(long(value), 10).str());
    return SetPropString(object, name, text, caller, errorSink, message);
}

// ---- Metrics --------------------------------------------------------------------------------

bool GetMetric(IServerGeneralAdmin* service, const SWCharString& name, SWCharString& value,
               const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    // Passes through ReadMetric's conversion to VT_BSTR, so a numeric metric read here comes back
    // as text.
    if (!ReadMetric(service, name, VT_BSTR, read, caller, errorSink, message)) return false;
    value = read.bstrVal ? SWCharString(read.bstrVal, SysStringLen(read.bstrVal)) : SWCharString();
    return true;
}

bool GetMetric(IServerGeneralAdmin* service, const SWCharString& name, LONG& value, const SWCharString& caller,
               IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadMetric(service, name, VT_I4, read, caller, errorSink, message)) return false;
    value = read.lVal;
    return true;
}

bool GetMetric(IServerGeneralAdmin* service, const SWCharString& name, double& value, const SWCharString& caller,
               IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadMetric(service, name, VT_R8, read, caller, errorSink, message)) return false;
    value = read.dblVal;
    return true;
}

bool GetMetric(IServerGeneralAdmin* service, const SWCharString& name, bool& value, const SWCharString& caller,
               IErrorSink* errorSink, SWCharString& message) {
    CComVariant read;
    if (!ReadMetric(service, name, VT_BOOL, read, caller, errorSink, message)) return false;
    value = read.boolVal != 0;
    return true;
}

bool GetMetricTextAsLong(IServerGeneralAdmin* service, const SWCharString& name, LONG& value,
                         const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    SWCharString text;
    if (!GetMetric(service, name, text, caller, errorSink, message)) return false;
    return ReadDecimal(text, value);
}

bool GetMetricTextAsDouble(IServerGeneralAdmin* service, const SWCharString& name, double& value,
                           const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    SWCharString text;
    // Only a failed metric read is reported; a text ReadDouble rejects returns false silently.
    if (!GetMetric(service, name, text, caller, errorSink, message)) return false;
    return ReadDouble(text, value);
}

bool GetMachineMetricsHTML(ISEnterpriseSession* session, BSTR serverKey, SWCharString& html,
                           const SWCharString& caller, IErrorSink* errorSink, SWCharString& message) {
    constexpr const char16_t* kOwn = u"::GetMachineMetricsHTML";
    // Every failure reports once under kOwn and returns false, leaving html untouched.
    if (!session) return FailWith(E_POINTER, __LINE__, caller, kOwn, errorSink, message);
    CComPtr<IUnknown> unknown;
    // The service is looked up for the server serverKey names, and it must also answer
    // QueryInterface for IServerGeneralAdmin.
    HRESULT hr = session->get_Service(serverKey, CComBSTR(NativeChar_Services::Uvoa_InfoServerGeneralAdmin), &unknown);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, kOwn, errorSink, message);
    CComPtr<IServerGeneralAdmin> service;
    hr = unknown ? unknown->QueryInterface(IID_IServerGeneralAdmin, reinterpret_cast<void**>(&service)) : E_NOINTERFACE;
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, kOwn, errorSink, message);

    SWCharString machineName, osName, diskTotal, diskUsed, version;
    double memorySize = 0;
    LONG processors = 0;
    // Read in this order and stopped at the first failure, which GetMetric has already reported.
    // Values read before it are dropped.
    if (!GetMetric(service, SWCharString(u"ISPROP_GEN_MACHINENAME"), machineName, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_MACH_OSNAME"), osName, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_MACH_MEMORYSIZE"), memorySize, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_MACH_CUPQUANTITY"), processors, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_DISKSPACE_TOTAL"), diskTotal, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_DISKSPACE_USED"), diskUsed, caller, errorSink, message) ||
        !GetMetric(service, SWCharString(u"ISPROP_GEN_VERSION"), version, caller, errorSink, message))
        return false;

    // The two times come as OLE dates and are taken as they are, in UTC.
    CComVariant currentTime, startTime;
    // The two times bypass ReadMetric's conversion; their date members are converted as UTC.
    hr = service->GetMetric(CComBSTR(u"ISPROP_GEN_CURTIME"), &currentTime);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, kOwn, errorSink, message);
    hr = service->GetMetric(CComBSTR(u"ISPROP_GEN_STARTTIME"), &startTime);
    if (FAILED(hr)) return FailWith(hr, __LINE__, caller, kOwn, errorSink, message);
    const MorLib400::SDateTime current =
        MorLib400::qocDATEToSDateTime(currentTime.date, MorLib400::STimeZone::TZ_UTC);
    const MorLib400::SDateTime started = MorLib400::qocDATEToSDateTime(startTime.date, MorLib400::STimeZone::TZ_UTC);

    LCID locale = kDefaultLocale;
    // A failed locale read falls back to the default.
    if (FAILED(session->get_Locale(&locale))) locale = kDefaultLocale;

    char memoryText[64];
    // Memory size times 1024 as fixed-point text for FormatByteSizeText; e.g. 2.5 becomes
    // "2560.000000".
    std::snprintf(memoryText, sizeof memoryText, "%.6f", memorySize * 1024);

    MorLib400::SResString page = LoadHTMLTemplate(kTplMachineMetrics);
    // Values are streamed in the order the template takes them, not the order they were read. Disk
    // total and processors come before disk used, the current time and memory.
    page << Html(machineName) << Html(osName)
         << FormatByteSizeText(diskTotal, locale) << FormatIntegerText(processors, locale)
         << FormatByteSizeText(diskUsed, locale) << MorLib400::SLocale::FormatTime(current, locale)
         << FormatByteSizeText(SWCharString(memoryText), locale) << Html(version)
         << MorLib400::SLocale::FormatDateTime(started, locale);
    html = page.ToString();
    return true;
}

// ---- The server object of the request -------------------------------------------------------

bool GetServerObj(ISInfoStore* infoStore, IResponseWriter* writer, IUrlData* urlData, IErrorSink* errorSink,
                  const char* caller, SWCharString& id, ISInfoObject** object, HRESULT* hr) {
    // The report name is the caller's name, or empty, followed by "::GetServerObj".
    const std::string method = std::string(caller ? caller : "") + "::GetServerObj";
    // Each missing piece is reported. When hr is there, it receives the result of writing the
    // general error page.
    if (!infoStore || !writer || !urlData || !hr || !object) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(),
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        if (hr) *hr = WriteGeneralErrorPage(writer);
        return false;
    }
    *hr = S_OK;
    *object = nullptr;

    // Absent gives CONSOLE_E_NOTPRESENT, and refused or non-decimal text gives E_INVALIDARG.
    // Either writes the missing-parameter page for "id".
    const RequestText text = ReadUrlText(urlData, u"id", id);
    HRESULT read = text == RequestText::Absent ? CONSOLE_E_NOTPRESENT : S_OK;
    LONG number = 0;
    // Only a decimal ID goes into the query, written as a number.
    if (text == RequestText::Refused || (text == RequestText::Text && !ReadDecimal(id, number))) read = E_INVALIDARG;
    if (FAILED(read)) {
        SWCharString message;
        ReportHResultError(errorSink, read, __LINE__, method.c_str(), message);
        *hr = WriteMissingParameterPage(writer, SWCharString(u"id"));
        return false;
    }

    // The parsed number is written out again, so a posted "0042" queries QO_ID = 42 while id keeps
    // the posted text.
    const SWCharString query = SWCharString(u"Select QO_NAME from VY_SYSTEMOBJECTS where QO_ID = ") +
                               MorLib400::SWCharStringConv::ToString(long(number), 10);
    CComPtr<ISInfoObjects> collection;
    HRESULT result = infoStore->Query(CComBSTR(query.str()), &collection);
    if (FAILED(result) || !collection) {
        SWCharString message;
        ReportHResultError(errorSink, FAILED(result) ? result : E_FAIL, __LINE__, method.c_str(), message);
        *hr = WriteErrorMessagePage(writer, message);
        return false;
    }
    LONG count = 0;
    const HRESULT counted = collection->get_Count(&count);
    if (FAILED(counted)) PageAssert(__LINE__, "SUCCEEDED(pInfoColl->get_Count(&count))");
    // Other counts are only asserted. A successful count of zero stops here; with more than one,
    // the first row is taken, and a failed count goes on to Next.
    if (count != 1) PageAssert(__LINE__, "count == 1");
    if (SUCCEEDED(counted) && count < 1) {
        // No object has that ID.
        ReportErrorMessage(errorSink, __LINE__, method.c_str(),
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        *hr = WriteGeneralErrorPage(writer);
        return false;
    }
    ULONG fetched = 0;
    // Next fills *object for the caller, who owns that reference under COM out-parameter rules.
    result = collection->Next(1, object, &fetched);
    if (FAILED(result)) {
        SWCharString message;
        ReportHResultError(errorSink, result, __LINE__, method.c_str(), message);
        *hr = WriteErrorMessagePage(writer, message);
        return false;
    }
    // An empty fetch is handled like a missing object.
    if (!*object) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(),
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        *hr = WriteGeneralErrorPage(writer);
        return false;
    }
    return true;
}

HRESULT GetPropValue(IPropBag* bag, const VARIANT& name, VARIANT* value) {
    // value must already hold a valid VARIANT, because it is cleared before the new value is
    // placed in it.
    if (!bag || !value) return E_POINTER;
    CComPtr<IPropBagProperty> property;
    HRESULT hr = bag->get_Item(name, &property);
    if (FAILED(hr)) return hr;
    if (!property) return E_FAIL;
    CComVariant read;
    hr = property->get_Value(&read);
    if (FAILED(hr)) return hr;
    // Cleared only after every call has succeeded, so on failure value keeps its old content.
    // Detach moves the read value into it and leaves read empty.
    VariantClear(value);
    return read.Detach(value);
}

HRESULT GetPropValue(IPropBag* bag, const SWCharString& name, VARIANT* value) {
    // The name is wrapped as a BSTR VARIANT for the other overload.
    CComVariant key(name.c_str());
    return GetPropValue(bag, key, value);
}
