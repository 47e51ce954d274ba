// The notification page of a schedulable object (audit and the e-mails after successful and
// failed runs) and its submission.
#include <tuple>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "adminhelperDestinations.h"
#include "adminhelperPosted.h"
#include "adminhelperText.h"
#include "formfields.h"
#include "morlib/sresstring.h"
#include "objectrights.h"
#include "repository/objects/infostore.h"
#include "requesttext.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace destpages;

namespace {

// kProgIdSmtp is matched against destination names to recognise an e-mail of this console's kind.
// It is also the name given to new e-mail destinations and the key used to look up the e-mail
// plugin.
constexpr int kTplNotificationPage = 11945;
constexpr char16_t kProgIdSmtp[] = u"KorvaneEnterprise.Smtp";

// The eight values of one e-mail block of the page.
struct MailBlock {
    bool sent = false;
    // Starts true, so a block with no destination is drawn with the server defaults chosen.
    bool serverDefaults = true;
    // For an e-mail of this console's kind this is always the opposite of serverDefaults. For
    // another kind, both stay false, so neither choice is checked.
    bool ownSettings = false;
    bool otherKind = false;  // sent in a way this console does not edit: kept as stored
    SWCharString sender, to, cc, subject, message;

    // The three flags become "CHECKED" or nothing, and the five texts are HTML-escaped. This order
    // must match the page's slots, and the page calls it once for the success block and then once
    // for the failure block.
    void Fill(SResString& page) const {
        page << (sent ? u"CHECKED" : u"") << (serverDefaults ? u"CHECKED" : u"") << (ownSettings ? u"CHECKED" : u"")
             << Html(sender) << Html(to) << Html(cc) << Html(subject) << Html(message);
    }
};

// "id" and the page parameters both notification commands carry; whether the user may edit and
// whether an instance is being rescheduled.
void PageParameters(IUrlData* urlData, ISInfoObject* object, const SWCharString& id, SWCharString& parameters,
                    bool& mayEdit, bool& rescheduling, SWCharString& packageId) {
    // parameters starts as "id=<id>", then takes the wizard flags and, when objpkgid is in the
    // URL, that pair too. mayEdit is true in a quick schedule even without the edit right on the
    // object. packageId is cleared first, so an absent objpkgid leaves it empty.
    parameters = SWCharString(u"id=") + UrlPart(id);
    bool quickSchedule = false;
    AddWizardFlags(urlData, parameters, quickSchedule, rescheduling, false);
    mayEdit = quickSchedule || MayEdit(object);
    packageId = SWCharString();
    UrlValue(urlData, u"objpkgid", packageId);
    if (!packageId.empty()) AddPair(parameters, u"objpkgid", UrlPart(packageId));
}

}  // namespace

bool CObjectAdminPage::HandleGetNotification(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleGetNotification";
    if (!request) {
        PageAssert(__LINE__, "pRequest");
        return false;
    }
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData))) return false;
    SWCharString directory, id;
    bool written = false;
    if (!OpenPage(request, errorSink, writer, urlData, directory, id, written)) return written;
    if (!m_pInfoObj) return Written(WriteGeneralErrorPage(writer));

    SWCharString parameters, packageId;
    bool mayEdit = false, rescheduling = false;
    PageParameters(urlData, m_pInfoObj, id, parameters, mayEdit, rescheduling, packageId);
    // A run that has started or ended is always drawn read-only, whatever the right and the wizard
    // flags say.
    if (IsStartedOrEndedInstance()) mayEdit = false;
    SResString page = LoadHTMLTemplate(kTplNotificationPage);
    // The form posts to set_notification with a fingerprint of the schedule.
    // HandleUpdateNotification checks that fingerprint with the same ScheduleForm::Notification
    // before it changes anything.
    page << directory << BuildCommandURL(request, urlData, u"set_notification", parameters) +
                             ScheduleFingerprintPart(errorSink, ScheduleForm::Notification, urlData, u"notification");

    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    ObjectCollection(m_pInfoObj, collection, infoStore);
    CComPtr<ISSchedulingInfo> schedule;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule)
        return ReportUnavailable(errorSink, __LINE__, kMethod);

    LONG audit = 0;
    bool anyMail = false;
    MailBlock blocks[2];
    CComVariant notificationProperty;
    // Only when the notification property can be read are the audit option and the lists read.
    // Otherwise audit is 0, no e-mail is on, and both blocks keep their defaults.
    if (SUCCEEDED(schedule->get_Property(CComBSTR(WP_QO_NOTIFICATION_W), &notificationProperty))) {
        CComPtr<ISNotifications> notifications;
        if (FAILED(schedule->get_Notifications(&notifications)) || !notifications)
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        HRESULT hr = notifications->get_AuditOption(&audit);
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        CComPtr<ISDestinations> lists[2];
        LONG counts[2] = {0, 0};
        if (FAILED(notifications->get_DestinationsOnSuccess(&lists[0])) || !lists[0])
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        if (FAILED(hr = lists[0]->get_Count(&counts[0]))) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        if (FAILED(notifications->get_DestinationsOnFailure(&lists[1])) || !lists[1])
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        if (FAILED(hr = lists[1]->get_Count(&counts[1]))) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        anyMail = counts[0] > 0 || counts[1] > 0;
        // Only item 1 of each non-empty list is drawn: index 0 is the success list, index 1 the
        // failure list. Further destinations in a list are not shown.
        for (int k = 0; k < 2; ++k) {
            if (counts[k] == 0) continue;
            CComPtr<ISDestination> first;
            if (FAILED(lists[k]->get_Item(CComVariant(LONG(1)), &first)) || !first)
                return ReportUnavailable(errorSink, __LINE__, kMethod);
            CComBSTR name;
            if (FAILED(first->get_Name(&name))) PageAssert(__LINE__, "SUCCEEDED(pDest->get_Name(&bstrName))");
            MailBlock& block = blocks[k];
            block.sent = true;
            // When GetSMTPOptions fails it has already reported or written the failure, so this
            // handler just returns false.
            if (BstrText(name) == SWCharString(kProgIdSmtp)) {
                if (!GetSMTPOptions(writer, first, errorSink, block.sender, block.to, block.cc, block.subject,
                                    block.message, block.serverDefaults))
                    return false;
                block.ownSettings = !block.serverDefaults;
            } else {
                PageAssert(__LINE__, "Unsupported type of notification.");
                block.serverDefaults = false;
                block.otherKind = true;
            }
        }
    }
    // Audit is a bit value: 1 is after success, 2 after failure, 3 both. Example: audit 2 leaves
    // the first box empty and checks the second. Any non-zero value turns audit on.
    page << TrueFalse(audit != 0) << ((audit == 1 || audit == 3) ? u"CHECKED" : u"")
         << ((audit == 2 || audit == 3) ? u"CHECKED" : u"") << TrueFalse(anyMail);
    blocks[0].Fill(page);
    blocks[1].Fill(page);

    SWCharString run, components, form, exit;
    BuildQuickScheduleButtons(request, urlData, directory, mayEdit, id, CComBSTR(packageId.c_str()), false,
                              rescheduling, run, components, form, exit);
    // The two "other" markers flag each block whose stored e-mail is of a kind this console does
    // not edit.
    page << JavaScriptEncodeForScript(BuildCommandURL(request, urlData, u"notification", parameters))
         << (mayEdit ? u"" : u"DISABLED") << (mayEdit ? u"" : u"READONLY") << TrueFalse(mayEdit) << run << components
         << form << exit << TrueFalse(rescheduling) << (blocks[0].otherKind ? u"other" : u"")
         << (blocks[1].otherKind ? u"other" : u"");
    return Written(WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod));
}

// A failed lookup writes the general error page; a plugin that is not found writes the
// access-denied page. Both give false after a page is written, so callers must not write another.
bool CObjectAdminPage::GetSmtpPlugin(IResponseWriter* writer, IErrorSink* errorSink, CComPtr<ISDestinationPlugin>& plugin) {
    bool notFound = false;
    SWCharString failure;
    if (!GetDestinationPlugin(errorSink, m_pInfoObj, CComBSTR(kProgIdSmtp), plugin, notFound, failure)) {
        WriteGeneralErrorPage(writer);
        return false;
    }
    if (notFound) {
        WriteAccessDeniedPage(writer);
        return false;
    }
    return true;
}

// Copies the destination into the SMTP plugin and reads its options back. serverDefaults stays
// true only when the sender, subject, To and CC lists cannot be read and the message is empty. A
// sender or subject that can be read clears it even when empty, while the message clears it only
// when non-empty.
bool CObjectAdminPage::GetSMTPOptions(IResponseWriter* writer, ISDestination* destination, IErrorSink* errorSink,
                                      SWCharString& sender, SWCharString& to, SWCharString& cc, SWCharString& subject,
                                      SWCharString& message, bool& serverDefaults) {
    static constexpr char kMethod[] = "CObjectAdminPage::GetSMTPOptions";
    if (!writer || !destination) {
        PageAssert(__LINE__, "pWriter && pDest");
        return false;
    }
    CComPtr<ISDestinationPlugin> plugin;
    if (!GetSmtpPlugin(writer, errorSink, plugin)) return false;
    // A failed copy only asserts, and the options are then read from the plugin as it stands.
    if (FAILED(destination->CopyToPlugin(plugin))) PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
    CComPtr<IDispatch> options;
    HRESULT hr = plugin->get_ScheduleOptions(&options);
    if (FAILED(hr) || !options) {
        ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
        return false;
    }
    serverDefaults = true;
    CComQIPtr<ISSmtpOptions> smtp(options);
    if (!smtp) return ReportUnavailable(errorSink, __LINE__, kMethod);
    CComBSTR text;
    if (SUCCEEDED(smtp->get_SenderAddress(&text))) {
        sender = BstrText(text);
        serverDefaults = false;
    }
    text.Empty();
    if (SUCCEEDED(smtp->get_Subject(&text))) {
        subject = BstrText(text);
        serverDefaults = false;
    }
    CComPtr<ISAddresses> toList, ccList;
    if (SUCCEEDED(smtp->get_ToAddresses(&toList)) && toList && GetAddressesText(toList, to)) serverDefaults = false;
    if (SUCCEEDED(smtp->get_CCAddresses(&ccList)) && ccList && GetAddressesText(ccList, cc)) serverDefaults = false;
    text.Empty();
    if (SUCCEEDED(smtp->get_Message(&text))) {
        message = BstrText(text);
        if (!message.empty()) serverDefaults = false;
    }
    return true;
}

// Reads the two switches and what the form was drawn from, then either deletes the notification
// property or writes the audit option and each e-mail block. Only values that differ from the
// drawn ones are written. SubmitTail then finishes the request, with a redraw of the notification
// page as its callback.
bool CObjectAdminPage::HandleUpdateNotification(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleUpdateNotification";
    if (!request) {
        PageAssert(__LINE__, "pRequest");
        return false;
    }
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    HRESULT pageResult = S_OK;
    if (!SetPageHeaders(request, errorSink, writer, pageResult)) return Written(pageResult);
    SWCharString id;
    if (!UrlValue(urlData, u"id", id)) return Written(WriteMissingParameterPage(writer, u"id"));
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!m_pInfoObj || !ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));
    CComPtr<ISSchedulingInfo> schedule;
    HRESULT hr = m_pInfoObj->get_SchedulingInfo(&schedule);
    if (FAILED(hr) || !schedule) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    // Before anything else of the schedule is read: a form drawn from no notification finds none.
    if (!IsScheduleFormCurrent(ScheduleForm::Notification, request, errorSink, urlData, writer, u"notification", id))
        return true;

    SWCharString auditText, mailText;
    if (!PostValue(clientData, u"auditnotifyenabled", auditText))
        return MissingFormField(writer, errorSink, u"auditnotifyenabled", __LINE__, kMethod);
    if (!PostValue(clientData, u"emailnotifyenabled", mailText))
        return MissingFormField(writer, errorSink, u"emailnotifyenabled", __LINE__, kMethod);
    const SWCharString off(u"false");
    // Any posted value other than exactly "false" counts as on, including an empty one.
    const bool auditOn = auditText != off, mailOn = mailText != off;

    // What the form drew: without a notification, audit and e-mail off; with one, its audit
    // option and whether either list sends an e-mail.
    CComPtr<IPropBag> properties;
    hr = schedule->get_Properties(&properties);
    if (FAILED(hr) || !properties) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    CComPtr<IPropBagProperty> present;
    // Whether the property exists in the bag decides whether a notification was drawn; drawnAudit
    // and drawnMail keep 0 and false otherwise.
    const bool notifies = SUCCEEDED(properties->get_Item(CComVariant(WP_QO_NOTIFICATION_W), &present));
    CComPtr<ISNotifications> notifications;
    LONG drawnAudit = 0;
    bool drawnMail = false;
    if (notifies) {
        if (FAILED(schedule->get_Notifications(&notifications)) || !notifications)
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        if (FAILED(notifications->get_AuditOption(&drawnAudit))) drawnAudit = 0;
        // The form drew e-mail as on when either list had entries. A list that cannot be read
        // counts as empty.
        for (auto list : {&ISNotifications::get_DestinationsOnSuccess, &ISNotifications::get_DestinationsOnFailure}) {
            CComPtr<ISDestinations> destinations;
            LONG count = 0;
            if (SUCCEEDED((notifications.p->*list)(&destinations)) && destinations &&
                SUCCEEDED(destinations->get_Count(&count)))
                drawnMail = drawnMail || count > 0;
        }
    }

    if (!auditOn && !mailOn) {
        // No notification at all: the property goes (unless the form drew none); the audit option
        // and the lists stay as they are.
        if (notifies && (drawnAudit != 0 || drawnMail)) {
            hr = properties->Delete(CComVariant(WP_QO_NOTIFICATION_W));
            if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        }
    } else {
        if (!notifications && (FAILED(schedule->get_Notifications(&notifications)) || !notifications))
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        // The audit option as the boxes set it; an option the boxes show as it is stays as stored
        // (bits they do not show included).
        LONG audit = 0;
        bool succeed = false, fail = false;
        if (auditOn) {
            SWCharString succeedText, failText;
            if (!PostValue(clientData, u"auditsucceed", succeedText))
                return MissingFormField(writer, errorSink, u"auditsucceed", __LINE__, kMethod);
            if (!PostValue(clientData, u"auditfail", failText))
                return MissingFormField(writer, errorSink, u"auditfail", __LINE__, kMethod);
            succeed = succeedText != off;
            fail = failText != off;
            // Example: both boxes checked give 1 + 2 = 3. Audit on with neither box checked gives
            // 0.
            audit = (succeed ? 1 : 0) + (fail ? 2 : 0);
        }
        const bool drawnSucceed = drawnAudit == 1 || drawnAudit == 3, drawnFail = drawnAudit == 2 || drawnAudit == 3;
        // Example: drawn 3, posted with only the success box checked. succeed still matches, but
        // fail changed from true to false, so 1 is written.
        const bool auditChanged =
            auditOn != (drawnAudit != 0) || (auditOn && (succeed != drawnSucceed || fail != drawnFail));
        // A notification that did not exist yet always gets its audit option written, even 0.
        if (!notifies || auditChanged) {
            hr = notifications->put_AuditOption(audit);
            if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        }

        // Ties each block's on/off field, the suffix of its per-block fields and the getter of its
        // destination list, so the loop handles success and failure alike.
        struct MailKind {
            const char16_t* field;
            const char16_t* suffix;
            HRESULT (ISNotifications::*list)(ISDestinations**);
        };
        const MailKind kinds[2] = {
            {u"emailnotifybasedonsuccess", u"_success_hidden", &ISNotifications::get_DestinationsOnSuccess},
            {u"emailnotifybasedonfail", u"_fail_hidden", &ISNotifications::get_DestinationsOnFailure},
        };
        for (const MailKind& kind : kinds) {
            SWCharString based;
            if (!PostValue(clientData, kind.field, based))
                return MissingFormField(writer, errorSink, kind.field, __LINE__, kMethod);
            CComPtr<ISDestinations> list;
            LONG count = 0;
            if (FAILED((notifications.p->*kind.list)(&list)) || !list || FAILED(list->get_Count(&count)))
                return ReportUnavailable(errorSink, __LINE__, kMethod);
            // A block that is on reuses the list's first destination, or adds a new one named as
            // an e-mail of this console's kind when the list is empty.
            if (mailOn && based != off) {
                CComPtr<ISDestination> destination;
                hr = count >= 1 ? list->get_Item(CComVariant(LONG(1)), &destination)
                                : list->Add(CComBSTR(kProgIdSmtp), &destination);
                if (FAILED(hr) || !destination) return ReportUnavailable(errorSink, __LINE__, kMethod);
                // "unknown" stands for a stored e-mail of a kind this console does not edit,
                // drawn as such: posted back, it stays exactly as stored. Any other choice
                // makes it an e-mail of this console's kind.
                const SWCharString modeField = SWCharString(u"server_default") + kind.suffix;
                SWCharString mode;
                CComBSTR name;
                // The name is read only for an existing destination; for a new one it stays empty.
                if (count >= 1 && FAILED(destination->get_Name(&name))) name.Empty();
                if (PostValue(clientData, modeField.c_str(), mode) && mode == SWCharString(u"unknown")) {
                    // "unknown" is accepted only for an existing destination of another kind; a
                    // new destination or one of this console's kind gets the invalid-field page.
                    // When accepted, continue leaves the destination untouched.
                    if (count < 1 || BstrText(name) == SWCharString(kProgIdSmtp))
                        return Written(WriteInvalidFieldPage(writer, modeField));
                    continue;
                }
                // A stored e-mail of this console's kind: only what the user changed of it.
                DrawnMail drawn;
                // For a stored e-mail of this console's kind, its options are read again so that
                // UpdateSMTPOption writes only the fields the user changed. A new or converted
                // destination gets a null drawn, and every field is written.
                const bool stored = count >= 1 && BstrText(name) == SWCharString(kProgIdSmtp);
                if (stored && !GetSMTPOptions(writer, destination, errorSink, drawn.sender, drawn.to, drawn.cc,
                                              drawn.subject, drawn.message, drawn.serverDefaults))
                    return false;
                if (!UpdateSMTPOption(writer, clientData, errorSink, destination, kind.suffix,
                                      stored ? &drawn : nullptr))
                    return false;
            } else if (count >= 1) {
                // A block that is off deletes only item 1 of its list; any further destinations
                // stay.
                hr = list->Delete(CComVariant(LONG(1)));
                if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
            }
        }
    }
    return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                    std::nullopt},
                      [&] { return HandleGetNotification(request, errorSink); });
}

// With server defaults chosen, it either keeps the stored defaults or clears the destination down
// to the e-mail name. Otherwise it loads the stored options into the plugin, requires all five
// posted fields, and writes those that are new or changed. It then copies the plugin back into the
// destination. Each failure writes or reports it and gives false.
bool CObjectAdminPage::UpdateSMTPOption(IResponseWriter* writer, IClientData* clientData, IErrorSink* errorSink,
                                        ISDestination* destination, const SWCharString& suffix,
                                        const DrawnMail* drawn) {
    static constexpr char kMethod[] = "CObjectAdminPage::UpdateSMTPOption";
    if (!writer || !clientData || !destination) {
        PageAssert(__LINE__, "pWriter && pClientData && pDest");
        return false;
    }
    auto field = [&](const char16_t* base) { return SWCharString(base) + suffix; };
    SWCharString serverDefault;
    if (!PostValue(clientData, field(u"server_default").c_str(), serverDefault)) {
        MissingFormField(writer, errorSink, field(u"server_default"), __LINE__, kMethod);
        return false;
    }
    // Only the exact text "true" selects the server defaults.
    if (serverDefault == SWCharString(u"true")) {
        // The defaults drawn as chosen stay as stored.
        if (drawn && drawn->serverDefaults) return true;
        // Example: an e-mail with its own settings switched to the defaults is cleared and
        // renamed, so it carries only the e-mail name.
        if (FAILED(destination->Clear())) PageAssert(__LINE__, "SUCCEEDED(pDest->Clear())");
        if (FAILED(destination->put_Name(CComBSTR(kProgIdSmtp))))
            PageAssert(__LINE__, "SUCCEEDED(pDest->put_Name(bstrSmtp))");
        return true;
    }
    CComPtr<ISDestinationPlugin> plugin;
    if (!GetSmtpPlugin(writer, errorSink, plugin)) return false;
    // Settings not on the form keep their values.
    VARIANT_BOOL empty = VARIANT_TRUE;
    // A failed get_Empty counts as empty, so nothing is copied and the plugin's options start from
    // the plugin's own state.
    if (FAILED(destination->get_Empty(&empty))) empty = VARIANT_TRUE;
    if (empty == VARIANT_FALSE && FAILED(destination->CopyToPlugin(plugin)))
        PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
    CComPtr<IDispatch> options;
    HRESULT hr = plugin->get_ScheduleOptions(&options);
    if (FAILED(hr) || !options) {
        ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
        return false;
    }
    CComQIPtr<ISSmtpOptions> smtp(options);
    if (!smtp) return ReportUnavailable(errorSink, __LINE__, kMethod);

    SWCharString values[5];
    const char16_t* const names[5] = {u"sender", u"to", u"cc", u"subject", u"msg"};
    // All five fields are read before anything is written, so a missing one aborts with no option
    // changed.
    for (int i = 0; i < 5; ++i) {
        if (!PostValue(clientData, field(names[i]).c_str(), values[i])) {
            MissingFormField(writer, errorSink, field(names[i]), __LINE__, kMethod);
            return false;
        }
    }
    // Settings of their own shown as stored: only what the user changed is written.
    const bool everything = !drawn || drawn->serverDefaults;
    auto changed = [&](DrawnAs how, const SWCharString DrawnMail::*shown, const SWCharString& posted) {
        return everything || !SentBackUnchanged(how, drawn->*shown, posted);
    };
    if (changed(DrawnAs::Text, &DrawnMail::message, values[4]) && FAILED(smtp->put_Message(CComBSTR(values[4].str()))))
        PageAssert(__LINE__, "SUCCEEDED(pSmtp->put_Message(bstrMsg))");
    if (changed(DrawnAs::Line, &DrawnMail::sender, values[0]) &&
        FAILED(smtp->put_SenderAddress(CComBSTR(values[0].str()))))
        PageAssert(__LINE__, "SUCCEEDED(pSmtp->put_SenderAddress(bstrSender))");
    if (changed(DrawnAs::Line, &DrawnMail::subject, values[3]) && FAILED(smtp->put_Subject(CComBSTR(values[3].str()))))
        PageAssert(__LINE__, "SUCCEEDED(pSmtp->put_Subject(bstrSubject))");
    // To and CC are address collections: the changed one is fetched from the options and refilled
    // from the posted text.
    for (auto [posted, shown, get] : {std::tuple{values[1], &DrawnMail::to, &ISSmtpOptions::get_ToAddresses},
                                      std::tuple{values[2], &DrawnMail::cc, &ISSmtpOptions::get_CCAddresses}}) {
        if (!changed(DrawnAs::Line, shown, posted)) continue;
        CComPtr<ISAddresses> addresses;
        hr = (smtp.p->*get)(&addresses);
        if (FAILED(hr) || !addresses) {
            ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
            return false;
        }
        SetAddressesFromText(addresses, posted);
    }
    // The options take effect on the destination only through this copy back. A failure writes the
    // failure page and gives false.
    hr = destination->CopyFromPlugin(plugin);
    if (FAILED(hr)) {
        ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
        return false;
    }
    return true;
}
