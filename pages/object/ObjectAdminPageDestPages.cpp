// The shared steps of the destination, notification, server-group and schedule-for pages.
#include "ObjectAdminPageDestPages.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "morlib/swebencode.h"
#include "repository/objects/infostore.h"
#include "requesttext.h"
#include "sourceline.h"

namespace destpages {

void Assert(SourceLine line, const char* condition) {
    if (MorLib400::ShouldAssert(line.file)) MorLib400::SAssert(line.file, line.line, condition);
}

bool QueryFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
               const char* method) {
    *face = nullptr;
    if (request && SUCCEEDED(request->QueryInterface(iid, face)) && *face) return true;
    return ReportUnavailable(errorSink, line, method);
}

bool OpenPage(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, IUrlData* urlData,
              SWCharString& directory, SWCharString& id, bool& written) {
    if (!CBasicPage::SetPageTimeout(request, errorSink, true)) {
        written = Written(WriteGeneralErrorPage(writer));
        return false;
    }
    SWCharString failedVariable;
    if (!GetPageDirectory(request, directory, failedVariable)) {
        written = Written(WriteMissingParameterPage(writer, failedVariable));
        return false;
    }
    if (UrlValue(urlData, u"id", id)) return true;
    written = Written(WriteMissingParameterPage(writer, u"id"));
    return false;
}

bool UrlValue(IUrlData* urlData, const char16_t* key, SWCharString& value) {
    return ReadUrlText(urlData, key, value) == RequestText::Text;
}

bool HasUrlKey(IUrlData* urlData, const char16_t* key) {
    SWCharString ignored;
    return ReadUrlText(urlData, key, ignored) != RequestText::Absent;
}

bool PostValue(IClientData* clientData, const char16_t* field, SWCharString& value) {
    return ReadPostText(clientData, field, value) == RequestText::Text;
}

SWCharString Html(const SWCharString& text) { return MorLib400::SWebEncode::HTMLEncode(text); }
SWCharString UrlPart(const SWCharString& text) { return MorLib400::SWebEncode::URLEncodeSimple(text); }
SWCharString Decimal(LONG value) { return MorLib400::SWCharStringConv::ToString(long(value), 10); }
SWCharString Text(BSTR text) { return SWCharString(text ? text : u""); }
const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

void AddPair(SWCharString& parameters, const char16_t* name, const SWCharString& value) {
    parameters += u"&";
    parameters += name;
    parameters += u"=";
    parameters += value;
}

void AddWizardFlags(IUrlData* urlData, SWCharString& parameters, bool& quickSchedule, bool& rescheduling,
                    bool carryQuickSchedule) {
    quickSchedule = HasUrlKey(urlData, u"qsched");
    rescheduling = quickSchedule && HasUrlKey(urlData, u"reschedmod");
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

bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
               const char* method) {
    if (writer && SUCCEEDED(writer->Write(CComBSTR(page.c_str())))) return true;
    ReportErrorMessage(errorSink, line, method,
                       MorLib400::SResManager::LoadStringW(kMsgPageNotWritten));
    return false;
}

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
    collection.Release();
    infoStore.Release();
    if (!object || FAILED(object->get_ParentInfoObjects(&collection)) || !collection) {
        Assert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pThisColl))");
        return false;
    }
    if (FAILED(collection->get_InfoStore(&infoStore)) || !infoStore) {
        Assert(__LINE__, "SUCCEEDED(pThisColl->get_InfoStore(&pInfoStore))");
        return false;
    }
    return true;
}

}  // namespace destpages
