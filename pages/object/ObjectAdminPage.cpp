// The object administration page: its shared helpers, the handler frame, the class constants,
// construction, the command dispatch and the URL builders.
#include "ObjectAdminPage.h"

#include <string>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelperPosted.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"
#include "requesttext.h"

using MorLib400::SWCharString;
using MorLib400::SWCharStringConv;

// ---------------------------------------------------------------------------------------------
// The handler frame

namespace objectpage {

void Assert(SourceLine line, const char* condition, const char* detail) {
    if (!MorLib400::ShouldAssert(line.file)) return;
    if (detail) MorLib400::SAssert(line.file, line.line, condition, detail);
    else MorLib400::SAssert(line.file, line.line, condition);
}

SWCharString Decimal(LONG value) { return SWCharStringConv::ToString(long(value), 10); }

SWCharString Url(const SWCharString& value) { return MorLib400::SWebEncode::URLEncodeSimple(value); }

SWCharString Html(const SWCharString& text) { return MorLib400::SWebEncode::HTMLEncode(text); }

SWCharString Message(int id) { return MorLib400::SResManager::LoadStringW(id); }

std::string MethodText(const char* handler) { return std::string("CObjectAdminPage::") + handler; }

HRESULT ObtainFace(IRequest* request, IErrorSink* errorSink, REFIID iid, void** face, SourceLine line,
                   const char* handler) {
    const HRESULT hr = request ? request->QueryInterface(iid, face) : E_POINTER;
    if (FAILED(hr))
        ReportErrorMessage(errorSink, line, MethodText(handler).c_str(),
                           Message(kMsgInterfaceUnavailable));
    return hr;
}

bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, bool& written) {
    if (CBasicPage::SetPageTimeout(request, errorSink, true)) return true;
    written = SUCCEEDED(WriteGeneralErrorPage(writer));
    return false;
}

bool PageDirectory(IRequest* request, IResponseWriter* writer, SWCharString& directory, bool& written) {
    SWCharString failedVariable;
    if (GetPageDirectory(request, directory, failedVariable)) return true;
    written = SUCCEEDED(WriteMissingParameterPage(writer, failedVariable));
    return false;
}

bool UrlValue(IUrlData* urlData, const char16_t* key, SWCharString& value) {
    return ReadUrlText(urlData, key, value) == RequestText::Text;
}

bool UrlHas(IUrlData* urlData, const char16_t* key) {
    SWCharString ignored;
    return ReadUrlText(urlData, key, ignored) != RequestText::Absent;
}

bool RequiredUrlValue(IUrlData* urlData, IResponseWriter* writer, const char16_t* key, SWCharString& value,
                      bool& written) {
    if (UrlValue(urlData, key, value)) return true;
    written = SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(key)));
    return false;
}

bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
               const char* handler) {
    const HRESULT hr = writer->Write(CComBSTR(page.c_str()));
    if (SUCCEEDED(hr)) return true;
    ReportErrorMessage(errorSink, line, MethodText(handler).c_str(), Message(kMsgPageNotWritten));
    return false;
}

bool ReadDecimal(const SWCharString& text, LONG& value) { return ReadPostedLong(text, FieldRanges::Long, value); }

bool RequiredDecimalId(IUrlData* urlData, IResponseWriter* writer, SWCharString& id, bool& written) {
    if (!RequiredUrlValue(urlData, writer, u"id", id, written)) return false;
    LONG number = 0;
    if (ReadDecimal(id, number)) return true;
    written = SUCCEEDED(WriteGeneralErrorPage(writer));
    return false;
}

void AddParameter(SWCharString& parameters, const char16_t* key, const SWCharString& value) {
    if (!parameters.empty()) parameters += u'&';
    parameters += key;
    parameters += u'=';
    parameters += value;
}

bool AnswerGeneralError(IRequest* request, IErrorSink* errorSink, const char* handler) {
    CComPtr<IResponseWriter> writer;
    if (!Obtain(request, errorSink, writer, __LINE__, handler)) return false;
    return SUCCEEDED(WriteGeneralErrorPage(writer));
}

}  // namespace objectpage

using namespace objectpage;

// ---------------------------------------------------------------------------------------------
// The page class: constants, construction, dispatch, URL builders

const SWCharString CObjectAdminPage::EMBED_COOKIE_ON(u"1");
const SWCharString CObjectAdminPage::MONTH_KEY_SEPARATOR(u"_");
const SWCharString CObjectAdminPage::YEAR_VIEW_CELL_SPACER(u"&nbsp;&nbsp;");

CObjectAdminPage::CObjectAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

CObjectAdminPage::~CObjectAdminPage() = default;

namespace {

using Handler = bool (CObjectAdminPage::*)(IRequest*, IErrorSink*);

// The words of the pages' links and our words for the handlers no link names, with the handler
// each leads to. The tab strips ("<tab>_tab") and the categories are dispatched beside it.
struct CommandRow {
    const char16_t* word;
    Handler handler;
};
namespace cmd = ObjectPageCommand;
const CommandRow kCommands[] = {
    {cmd::BreadCrumb, &CObjectAdminPage::HandleGetBreadCrumb2},
    {cmd::TabFrameSet, static_cast<Handler>(&CObjectAdminPage::HandleGetTabFrameSet)},
    {cmd::QuickScheduleFrameSet, &CObjectAdminPage::HandleGetQuickScheduleFrameSet},
    {cmd::QuickScheduleContent, &CObjectAdminPage::HandleGetQuickScheduleContentFrameset},
    {cmd::QuickScheduleMenu, &CObjectAdminPage::HandleGetQuickScheduleMenu},
    {cmd::Recurrence, &CObjectAdminPage::DisplayRecurrence},
    {cmd::SetRecurrence, &CObjectAdminPage::SubmitRecurrence},
    {cmd::ProcessingInfo, &CObjectAdminPage::HandleGetProcessingInfo},
    {cmd::SetProcessingInfo, &CObjectAdminPage::HandleSetProcessingInfo},
    {cmd::InstanceProperty, &CObjectAdminPage::HandleGetInstanceProperty},
    {cmd::Destination, &CObjectAdminPage::HandleGetDestination},
    {cmd::SetDestination, &CObjectAdminPage::HandleSetDestination},
    {cmd::InboxList, &CObjectAdminPage::HandleGetInboxList},
    {cmd::ScheduleFor, &CObjectAdminPage::HandleGetScheduleFor},
    {cmd::SetScheduleFor, &CObjectAdminPage::HandleSetScheduleFor},
    {cmd::ScheduleForList, &CObjectAdminPage::HandleGetScheduleForList},
    {cmd::Notification, &CObjectAdminPage::HandleGetNotification},
    {cmd::SetNotification, &CObjectAdminPage::HandleUpdateNotification},
    {cmd::Instances, &CObjectAdminPage::HandleGetInstances},
    {cmd::NewObjectBreadCrumb, &CObjectAdminPage::HandleGetNewObjectBreadCrumb},
    {cmd::NewObjectBottomFrame, &CObjectAdminPage::HandleGetNewObjectBottomFrame},
    {cmd::InstancePropertyFrameSet, &CObjectAdminPage::HandleGetInstancePropertyFrameSet},
    {cmd::SendToFrameSet, &CObjectAdminPage::HandleSendToFrmset},
    {cmd::PauseInstances, &CObjectAdminPage::HandlePauseInstances},
    {cmd::ResumeInstances, &CObjectAdminPage::HandleResumeInstances},
    {cmd::ScheduleNow, &CObjectAdminPage::HandleScheduleNow},
    {cmd::Properties, &CObjectAdminPage::HandleGetObjectProperties},
    {cmd::Category, &CObjectAdminPage::HandleGetCategoryChoice},
    {cmd::Objects, &CObjectAdminPage::HandleGetObjects},
    {cmd::CategoryEditor, &CObjectAdminPage::HandleGetCategoryEditor},
    {cmd::SetCategories, &CObjectAdminPage::HandleSetCategories},
};

// The tabs whose strips "<tab>_tab" answer: every tab a tab frame set names, those that open
// console pages of their own (rights, instance limits) included.
const char16_t* const kTabIds[] = {u"prop",         u"recurr", u"dest",    u"notification", u"get_proc",
                                   u"schedulefor",  u"inst",   u"corpcat", u"perscat",      u"category",
                                   u"rights",       u"instance_limits"};

HRESULT Answered(bool written) { return written ? S_OK : E_FAIL; }

}  // namespace

HRESULT CObjectAdminPage::HandleRequest(IRequest* request, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    if (!Obtain(request, errorSink, urlData, __LINE__, "HandleRequest")) return E_NOINTERFACE;
    SWCharString word;
    if (!UrlValue(urlData, u"cmd", word)) return Answered(HandleOpenObject(request, errorSink));
    for (const CommandRow& row : kCommands)
        if (word.str() == row.word) return Answered((this->*row.handler)(request, errorSink));
    if (word.str() == cmd::CorporateCategories) return Answered(GetCategories(request, errorSink, SWCharString(u"corporate")));
    if (word.str() == cmd::PersonalCategories) return Answered(GetCategories(request, errorSink, SWCharString(u"personal")));
    if (word.str() == cmd::NewObjectCategories) {
        const int result = GetNewObjectCategoryProperties(request, errorSink);
        return result == 1 ? S_OK : (result < 0 ? HRESULT(result) : E_FAIL);
    }
    for (const char16_t* tab : kTabIds)
        if (word.str() == (SWCharString(tab) + cmd::TabStripSuffix).str()) return Answered(HandleGetObjectTabs(request, errorSink, tab));
    return CPluginAdminPage::HandleRequest(request, errorSink);
}

SWCharString CObjectAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, const SWCharString& cmdWord) {
    SWCharString url, failedVariable;
    if (!BuildBasicURL(request, urlData, url, failedVariable)) {
        Assert(__LINE__, "CPluginAdminPage::BuildBasicURL(request, url_data, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmdWord;
    return url;
}

SWCharString CObjectAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, const SWCharString& cmdWord,
                                               const SWCharString& parameters) {
    SWCharString url = BuildCommandURL(request, urlData, cmdWord);
    url += u'&';
    url += parameters;
    return url;
}

SWCharString CObjectAdminPage::BuildOptionHTML(const SWCharString& label, const SWCharString& value, bool selected) {
    MorLib400::SResString option = LoadHTMLTemplate(11228);
    option << Html(value) << Html(label) << (selected ? u"SELECTED" : u"");
    return option;
}

SWCharString CObjectAdminPage::GetDecoratedObjectTitle(ISInfoObject* object, const SWCharString& title) {
    CComVariant progId;
    if (!object || FAILED(object->get_Property(CComBSTR(WP_QO_PROGID_W), &progId)) || progId.vt != VT_BSTR) {
        Assert(__LINE__, "SUCCEEDED(pObject->get_Property(CComBSTR(WP_QO_PROGID_W), &vProgID))");
        return title;
    }
    if (std::u16string(progId.bstrVal ? progId.bstrVal : u"") == u"KorvaneEnterprise.ObjectPackage")
        return SWCharString(u"[") + title + u"]";
    return title;
}

bool CObjectAdminPage::GetRecurrencePageFlag() { return true; }

bool CObjectAdminPage::GetFileNameIdOptionFlag() { return true; }

bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink) {
    return HandleOpenObject(request, errorSink, -1, nullptr);
}

bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG objectId) {
    return HandleOpenObject(request, errorSink, objectId, nullptr);
}

bool CObjectAdminPage::HandleGetBreadCrumb2(IRequest* request, IErrorSink* errorSink) {
    return HandleGetBreadCrumb2Core(request, errorSink, 11006);
}

bool CObjectAdminPage::GetSubmitCollection(CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore) {
    return destpages::ObjectCollection(m_pInfoObj, collection, infoStore);
}
