// Property and metric reads and writes that report a failure under the caller's name, and the
// server object a server page is about.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct IPropBag;
struct ISEnterpriseSession;
struct ISInfoObject;
struct ISInfoStore;
// Each takes, after its operands, the caller's name (the helper's own, "::GetPropString" and so
// on, is appended for the report), the error sink (may be null) and the message, which receives
// the text of a failure and is untouched on success. A failed read never changes the value out.

struct IServerGeneralAdmin;

// The value of the bag's property `name`. Returns the first failure of the lookup or the read;
// `value` is written only when both succeed.
HRESULT GetPropValue(IPropBag* bag, const VARIANT& name, VARIANT* value);
// The same with the name as text.
HRESULT GetPropValue(IPropBag* bag, const MorLib400::SWCharString& name, VARIANT* value);

// True when the property was read and holds text (VT_BSTR).
bool GetPropString(ISInfoObject* object, const MorLib400::SWCharString& name, MorLib400::SWCharString& value,
                   const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// True when the property holds VT_I4.
bool GetPropLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// True when the property holds VT_BOOL; the value is whether it is not 0.
bool GetPropBool(ISInfoObject* object, const MorLib400::SWCharString& name, bool& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool SetPropString(ISInfoObject* object, const MorLib400::SWCharString& name, const CComBSTR& value,
                   const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// The text turned into VT_I4 first; a text that is no number writes nothing.
bool SetPropLong(ISInfoObject* object, const MorLib400::SWCharString& name, const MorLib400::SWCharString& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool SetPropBool(ISInfoObject* object, const MorLib400::SWCharString& name, bool value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// A text property read as a decimal number; a text that is no number: false, nothing reported.
bool GetPropStringAsLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG& value,
                         const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                         MorLib400::SWCharString& message);
bool SetPropStringFromLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG value,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);

// One metric of a server's general administration service, changed to the type asked for.
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, MorLib400::SWCharString& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, LONG& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, double& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, bool& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// The metric's text form read as a decimal whole number or as a real number; a text that is no
// number: false, nothing reported.
bool GetMetricTextAsLong(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, LONG& value,
                         const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                         MorLib400::SWCharString& message);
bool GetMetricTextAsDouble(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, double& value,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);
// The machine metrics of the server (template 10019), through the session's general
// administration service of that server. The HTML is untouched on a failure.
bool GetMachineMetricsHTML(ISEnterpriseSession* session, BSTR serverKey, MorLib400::SWCharString& html,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);
// The server object named by the request's "id" (a decimal ID). False after exactly one error
// page, whose result is in `hr`; true with a reference the caller releases.
bool GetServerObj(ISInfoStore* infoStore, IResponseWriter* writer, IUrlData* urlData, IErrorSink* errorSink,
                  const char* caller, MorLib400::SWCharString& id, ISInfoObject** object, HRESULT* hr);
