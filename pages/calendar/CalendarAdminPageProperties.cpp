// The calendar's properties form (name and description) and its submission.
#include <algorithm>
#include <optional>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "formfields.h"
#include "formfingerprint.h"
#include "morlib/comerror.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "pagetext.h"
#include "repository/repositoryerrors.h"
#include "requesttext.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr int kTplPropertiesForm = 11920;
constexpr int kStrNewNameCaption = 49173;
constexpr int kStrNewDescriptionCaption = 49174;
constexpr int kStrNameCaption = 60453;
constexpr int kStrDescriptionCaption = 60454;
constexpr int kStrNewCalendarMadeBefore = 60474;
constexpr int kStrOpenCalendar = 60475;
constexpr int kStrNewCalendarPending = 60476;
constexpr int kStrBackToConsole = 60477;
constexpr int kStrNameBlank = 60478;
constexpr int kStrNameControl = 60479;
constexpr int kStrNameTooLong = 60480;
// The longest name, in UTF-16 units as the name box counts them: the rule of `calhost new`.
constexpr size_t kMaxNameLength = 255;

// Why a calendar's name is refused, as `calhost new` refuses it; empty when it is taken. A name
// of blanks alone shows as an empty row, a control character breaks the lines it is listed in.
SWCharString CalendarNameFault(const SWCharString& name) {
    const std::u16string& text = name.str();
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\u00A0' || c == u'\u3000' || c == u'\uFEFF' || (c >= u'\u2000' && c <= u'\u200B') ||
               c == u'\u202F' || c == u'\u205F' || c == u'\u1680';
    };
    const auto control = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\u2028' || c == u'\u2029';
    };
    if (std::all_of(text.begin(), text.end(), blank)) return Message(kStrNameBlank);
    if (std::any_of(text.begin(), text.end(), control)) return Message(kStrNameControl);
    if (text.size() > kMaxNameLength) {
        MorLib400::SResString message(kStrNameTooLong);
        message << long(text.size()) << long(kMaxNameLength);
        return message.ToString();
    }
    return SWCharString();
}

}  // namespace

HRESULT CCalendarAdminPage::HandleGetProperties(IRequest* request, IErrorSink* errorSink, bool newObject) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetProperties ";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = S_OK;
    if (!OpenPageFrame(request, errorSink, hr, __LINE__, kMethod, writer, urlData)) return hr;
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    SWCharString action, title, description;
    int nameCaption, descriptionCaption;
    bool editable;
    if (newObject) {
        // The form carries a draw of its own: a second save of it leads to the calendar its first made.
        action = BuildNewCommandURL(request, urlData, SWCharString(u"set_prop"), SWCharString(u"tab=dates_tab")) +
                 NewDrawPart();
        title = MorLib400::SResManager::LoadStringW(kStrNewCalendarTitle);
        nameCaption = kStrNewNameCaption;
        descriptionCaption = kStrNewDescriptionCaption;
        editable = MayAddObjects(m_pInfoObj);
    } else {
        // The form carries what it drew of the calendar, so that a save from an older page is refused.
        action = BuildCommandURL(request, urlData, SWCharString(u"update_prop"), ObjectPart(Decimal(CalendarId(0)))) +
                 FingerprintPart(CalendarForm::Properties, MorLib400::SDate());
        CComBSTR storedTitle, storedDescription;
        if (FAILED(m_pInfoObj->get_Title(&storedTitle)))
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title(&bstrTitle))");
        else title = BstrText(storedTitle);
        if (FAILED(m_pInfoObj->get_Description(&storedDescription)))
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Description(&bstrDesc))");
        else description = BstrText(storedDescription);
        nameCaption = kStrNameCaption;
        descriptionCaption = kStrDescriptionCaption;
        editable = MayEdit(m_pInfoObj);
    }
    SResString page = LoadHTMLTemplate(kTplPropertiesForm);
    page << directory << (newObject ? u"1" : u"0") << action << Html(title) << Html(description);
    if (editable) page << u"" << u"true" << u"";
    else page << u"d" << u"false" << u"READONLY";
    page << MorLib400::SResManager::LoadStringW(nameCaption) << MorLib400::SResManager::LoadStringW(descriptionCaption);
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

HRESULT CCalendarAdminPage::HandleSetProperties(IRequest* request, IErrorSink* errorSink, bool newObject) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleSetProperties";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> form;
    CComPtr<IUrlData> urlData;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, form, urlData);
    if (FAILED(hr)) return hr;
    if (!m_pInfoObj) return WriteGeneralErrorPage(writer);

    // The user's right first: nothing posted is taken from someone who may not make the change.
    if (newObject) {
        if (!MayCreateCalendar(writer, errorSink, hr)) return hr;
    } else if (!MayEdit(m_pInfoObj)) {
        return WriteChangeDeniedPage(writer);
    }
    // The calendar's own page, on the tab the form's address leads to.
    auto calendarPage = [&](LONG id) {
        return BuildCommandURL(request, urlData, SWCharString(u"open"),
                               ObjectPart(Decimal(id)) +
                                   SWCharString(newObject ? u"&tab=dates_tab" : u"&tab=prop_tab"));
    };
    // A stored calendar's form drawn before the calendar changed changes nothing; the link
    // reloads the calendar's frame set on this tab. A new calendar has nothing stored to lose.
    const SWCharString reloadURL = newObject ? SWCharString() : calendarPage(CalendarId(0));
    if (!newObject &&
        !IsFormCurrent(CalendarForm::Properties, MorLib400::SDate(), request, urlData, writer, reloadURL, hr))
        return hr;

    // Both fields are read before either is set, so a partial form changes nothing.
    SWCharString values[2];
    const char16_t* const fields[2] = {u"calendarName", u"calendarDesc"};
    for (int i = 0; i < 2; ++i) {
        // A text holding a NUL is refused as the field's error, never stored cut short.
        if (!PostValue(form, fields[i], values[i])) {
            const SWCharString name(fields[i]);
            ReportErrorMessage(errorSink, __LINE__, kMethod, MissingFieldMessage(name));
            return WriteMissingFormFieldPage(writer, name);
        }
    }
    const SWCharString posted = FormFingerprint().Add(values[0]).Add(values[1]).Text();

    // A new calendar's form is taken once: posted again (a double click, or Back and Save), it
    // makes no second calendar but leads to the one its first post made, and says so when the
    // fields posted now are not those the calendar was made with.
    std::optional<DrawClaim> claim;
    if (newObject) {
        claim.emplace(request, urlData);
        switch (claim->State()) {
        case DrawClaim::Refused:
            return WriteMissingParameterPage(writer, SWCharString(kFingerprintKey));
        case DrawClaim::Taken:
            if (!claim->Made()) return WriteTakenBeforePage(request, writer, SWCharString(u"./"), kStrNewCalendarPending,
                                                            kStrBackToConsole);
            if (claim->Posted() == posted) return SendSeeOther(request, errorSink, calendarPage(claim->Made()));
            return WriteTakenBeforePage(request, writer, calendarPage(claim->Made()), kStrNewCalendarMadeBefore,
                                        kStrOpenCalendar);
        case DrawClaim::Unclaimed:
        case DrawClaim::Claimed:
            break;
        }
    }

    // The name as `calhost new` takes it, when the user gave one: a stored name the user left as
    // it is stays whatever it holds.
    CComBSTR storedTitle;
    if (newObject || FAILED(m_pInfoObj->get_Title(&storedTitle)) ||
        !SentBackUnchanged(DrawnAs::Line, BstrText(storedTitle), values[0])) {
        if (const SWCharString fault = CalendarNameFault(values[0]); !fault.empty())
            return WriteFormMessagePage(writer, fault);
    }

    // A field the user did not change stays exactly as stored (the box drops a title's line
    // breaks, the text area sends each line break as CR LF). A title or description the object
    // refuses is shown as the failure it is; nothing is committed.
    hr = PutText(m_pInfoObj.p, &ISInfoObject::get_Title, &ISInfoObject::put_Title, DrawnAs::Line, values[0]);
    if (FAILED(hr)) return ReportAndWriteCOMError(errorSink, hr, __LINE__, kMethod, writer);
    hr = PutText(m_pInfoObj.p, &ISInfoObject::get_Description, &ISInfoObject::put_Description, DrawnAs::Text,
                 values[1]);
    if (FAILED(hr)) return ReportAndWriteCOMError(errorSink, hr, __LINE__, kMethod, writer);

    auto commitFailed = [&](HRESULT failure, int line) {
        SWCharString message;
        ReportHResultError(errorSink, failure, line, kMethod, message);
        if (failure == REPOSITORY_E_ACCESS_DENIED) return WriteChangeDeniedPage(writer);
        if (failure == REPOSITORY_E_CHANGED_MEANWHILE) return WriteCalendarChangedPage(request, writer, reloadURL);
        return WriteCommitErrorPage(writer, message);
    };
    CComPtr<ISInfoObjects> parent;
    hr = m_pInfoObj->get_ParentInfoObjects(&parent);
    if (FAILED(hr) || !parent) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pInfoCol))");
        return commitFailed(FAILED(hr) ? hr : E_FAIL, __LINE__);
    }
    CComPtr<ISInfoStore> infoStore;
    hr = parent->get_InfoStore(&infoStore);
    if (FAILED(hr) || !infoStore) {
        PageAssert(__LINE__, "SUCCEEDED(pInfoCol->get_InfoStore(&pInfoStore))");
        return commitFailed(FAILED(hr) ? hr : E_FAIL, __LINE__);
    }
    hr = infoStore->Commit(parent);
    if (FAILED(hr)) return commitFailed(hr, __LINE__);
    const LONG id = CalendarId(0);
    if (claim) claim->Done(id, posted);
    // The calendar's own page by its own address: a new one on its run days (where the form's
    // address led), a saved one on its properties. A reload there shows it, and neither creates a
    // second calendar nor posts the form again.
    return SendSeeOther(request, errorSink, calendarPage(id));
}
