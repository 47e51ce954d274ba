// The shared steps of the destination, notification, server-group and schedule-for pages.
#include "ObjectAdminPageDestPages.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/morlib.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"

namespace destpages {

// Both header steps share pageResult, so when either fails `written` tells whether the page it
// answered with was written. The id is read only after both steps succeed.
bool OpenPage(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, IUrlData* urlData,
              SWCharString& directory, SWCharString& id, bool& written) {
    HRESULT pageResult = S_OK;
    if (!SetPageHeaders(request, errorSink, writer, pageResult) ||
        !ReadPageDirectory(request, writer, directory, pageResult)) {
        written = Written(pageResult);
        return false;
    }
    if (UrlValue(urlData, u"id", id)) return true;
    written = Written(WriteMissingParameterPage(writer, u"id"));
    return false;
}

void AddPair(SWCharString& parameters, const char16_t* name, const SWCharString& value) {
    parameters += u"&";
    parameters += name;
    parameters += u"=";
    parameters += value;
}

// Outside the quick-schedule wizard a "reschedmod" key is ignored: rescheduling stays false and
// nothing is appended.
void AddWizardFlags(IUrlData* urlData, SWCharString& parameters, bool& quickSchedule, bool& rescheduling,
                    bool carryQuickSchedule) {
    quickSchedule = HasUrlKey(urlData, u"qsched");
    rescheduling = quickSchedule && HasUrlKey(urlData, u"reschedmod");
    // With carryQuickSchedule false, quickSchedule still reports the key; only its pair is left
    // out of the parameters.
    if (quickSchedule && carryQuickSchedule) AddPair(parameters, u"qsched", u"true");
    if (rescheduling) AddPair(parameters, u"reschedmod", u"true");
}

bool MissingFormField(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& name, SourceLine line,
                      const char* method) {
    MorLib400::SResString message(kMsgMissingFormField);
    message << name;
    ReportErrorMessage(errorSink, line, method, message.ToString());
    return Written(WriteMissingFormFieldPage(writer, name));
}

bool ShowFailure(IResponseWriter* writer, IErrorSink* errorSink, HRESULT hr, SourceLine line, const char* method) {
    SWCharString message;
    ReportHResultError(errorSink, hr, line, method, message);
    return Written(WriteErrorMessagePage(writer, message));
}

bool ReportUnavailable(IErrorSink* errorSink, SourceLine line, const char* method) {
    ReportErrorMessage(errorSink, line, method,
                       MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
    return false;
}

// Reset rewinds the list, so the text always starts at its first ID. IDs are then fetched one at a
// time until a call is not S_OK or yields no ID; 12 then 14 give "12,14".
SWCharString MultiPassIdText(ISIDList* list) {
    SWCharString text;
    if (!list) return text;
    list->Reset();
    for (;;) {
        LONG id = 0, fetched = 0;
        if (list->Next(1, &id, &fetched) != S_OK || fetched != 1) break;
        if (!text.empty()) text += u",";
        text += Decimal(id);
    }
    return text;
}

bool ObjectCollection(ISInfoObject* object, CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore) {
    // Both outputs are released first, so after a false return neither still holds a pointer from
    // an earlier call.
    collection.Release();
    infoStore.Release();
    // A null object, a failed call and a successful call with a null collection all end here.
    if (!object || FAILED(object->get_ParentInfoObjects(&collection)) || !collection) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pThisColl))");
        return false;
    }
    if (FAILED(collection->get_InfoStore(&infoStore)) || !infoStore) {
        PageAssert(__LINE__, "SUCCEEDED(pThisColl->get_InfoStore(&pInfoStore))");
        return false;
    }
    return true;
}

}  // namespace destpages
