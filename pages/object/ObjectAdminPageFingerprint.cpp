// What the schedule forms drew: each form's fingerprint is made of the stored values it shows,
// read through the schedule's own interfaces, so that a save from a form drawn before those values
// changed changes nothing. The values another form shows are left out: a change of the destination
// does not make the recurrence form stale. A submission checks it before it reads anything else
// of the schedule, so that the reads of a form drawn from nothing stored find nothing either. A post
// that only schedules the object (Schedule with these settings) is not checked: it changes nothing
// that the form drew.
#include "ObjectAdminPage.h"
#include "ObjectAdminPageFrame.h"
#include "formfingerprint.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

namespace {

constexpr int kStrChangedMeanwhile = 60470;
constexpr int kStrReloadPage = 60471;

void AddText(FormFingerprint& fp, HRESULT read, const CComBSTR& text) {
    if (FAILED(read)) fp.Unreadable();
    else fp.Add(BstrText(text.m_str));
}

template <class Face, class Value>
void AddNumber(FormFingerprint& fp, Face* face, HRESULT (Face::*get)(Value*)) {
    Value value{};
    if (FAILED((face->*get)(&value))) fp.Unreadable();
    else fp.Add(int64_t(value));
}

void AddIds(FormFingerprint& fp, ISIDCollection* list) {
    LONG count = 0;
    if (!list || FAILED(list->get_Count(&count))) {
        fp.Unreadable();
        return;
    }
    fp.Add(int64_t(count));
    for (LONG i = 1; i <= count; ++i) {
        LONG id = 0;
        if (FAILED(list->get_Item(CComVariant(i), &id))) fp.Unreadable();
        else fp.Add(int64_t(id));
    }
}

// The texts of an address or file list, in order.
template <class List>
void AddTexts(FormFingerprint& fp, List* list) {
    if (!list || FAILED(list->Reset())) {
        fp.Unreadable();
        return;
    }
    for (;;) {
        CComBSTR text;
        LONG fetched = 0;
        if (list->Next(1, &text, &fetched) != S_OK || fetched != 1) break;
        fp.Add(BstrText(text.m_str));
    }
}

// A password is shown as a mask: only whether one is stored counts.
template <class Options>
void AddPassword(FormFingerprint& fp, Options* options) {
    CComBSTR text;
    if (FAILED(options->get_Password(&text))) fp.Unreadable();
    else fp.Add(int64_t(text.Length() > 0));
}

void AddOptions(FormFingerprint& fp, IDispatch* options) {
    CComBSTR text;
    if (CComQIPtr<ISDiskOptions> disk{options}) {
        AddText(fp, disk->get_UserName(&text), text);
        AddPassword(fp, disk.p);
        CComPtr<ISDestinationFiles> files;
        AddTexts(fp, SUCCEEDED(disk->get_DestinationFiles(&files)) ? files.p : nullptr);
    } else if (CComQIPtr<ISFtpOptions> ftp{options}) {
        AddText(fp, ftp->get_ServerName(&text), text);
        text.Empty();
        AddNumber(fp, ftp.p, &ISFtpOptions::get_Port);
        AddText(fp, ftp->get_UserName(&text), text);
        text.Empty();
        AddPassword(fp, ftp.p);
        AddText(fp, ftp->get_Account(&text), text);
        CComPtr<ISDestinationFiles> files;
        AddTexts(fp, SUCCEEDED(ftp->get_DestinationFiles(&files)) ? files.p : nullptr);
    } else if (CComQIPtr<ISSmtpOptions> smtp{options}) {
        AddText(fp, smtp->get_SenderAddress(&text), text);
        text.Empty();
        AddText(fp, smtp->get_Subject(&text), text);
        text.Empty();
        AddText(fp, smtp->get_Message(&text), text);
        AddNumber(fp, smtp.p, &ISSmtpOptions::get_EnableAttachments);
        CComPtr<ISAddresses> to, cc;
        AddTexts(fp, SUCCEEDED(smtp->get_ToAddresses(&to)) ? to.p : nullptr);
        AddTexts(fp, SUCCEEDED(smtp->get_CCAddresses(&cc)) ? cc.p : nullptr);
        CComPtr<ISAttachments> attachments;
        if (SUCCEEDED(smtp->get_Attachments(&attachments)) && attachments && SUCCEEDED(attachments->Reset())) {
            for (;;) {
                CComPtr<ISAttachment> attachment;
                LONG fetched = 0;
                if (attachments->Next(1, &attachment, &fetched) != S_OK || !attachment) break;
                CComBSTR name;
                AddText(fp, attachment->get_EmbedName(&name), name);
            }
        } else {
            fp.Unreadable();
        }
    } else if (CComQIPtr<ISManagedOptions> managed{options}) {
        // Not the destination option: the form does not show it, and every save of these options
        // clears its bit 0x10 (the others are written back as they are stored then).
        AddNumber(fp, managed.p, &ISManagedOptions::get_SendOption);
        CComPtr<ISIDCollection> list;
        AddIds(fp, SUCCEEDED(managed->get_SendList(&list)) ? list.p : nullptr);
    } else {
        fp.Unreadable();
    }
}

}  // namespace

void CObjectAdminPage::AddDestinationFingerprint(IErrorSink* errorSink, ISDestination* destination,
                                                 FormFingerprint& fp) {
    CComBSTR name;
    if (!destination || FAILED(destination->get_Name(&name))) {
        fp.Unreadable();
        return;
    }
    fp.Add(BstrText(name.m_str));
    AddNumber(fp, destination, &ISDestination::get_Cleanup);
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (FAILED(destination->get_Empty(&empty))) fp.Unreadable();
    fp.Add(int64_t(empty != VARIANT_FALSE));
    // A kind the console edits: the settings it shows, as its plug-in reads them.
    if (empty != VARIANT_FALSE || !FindDestinationKindByProgID(BstrText(name.m_str))) return;
    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = false;
    SWCharString message;
    CComPtr<IDispatch> options;
    if (!GetDestinationPlugin(errorSink, m_pInfoObj, name, plugin, notFound, message) || notFound || !plugin ||
        FAILED(destination->CopyToPlugin(plugin)) || FAILED(plugin->get_ScheduleOptions(&options)) || !options) {
        fp.Unreadable();
        return;
    }
    AddOptions(fp, options);
}

FormFingerprint CObjectAdminPage::StoredFingerprint(IErrorSink* errorSink, ScheduleForm form) {
    FormFingerprint fp;
    CComPtr<ISSchedulingInfo> schedule;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule) return fp.Unreadable();
    using S = ISSchedulingInfo;
    switch (form) {
    case ScheduleForm::Recurrence: {
        XqScheduleType type{};
        if (FAILED(schedule->get_Type(&type))) fp.Unreadable();
        else fp.Add(int64_t(type));
        AddNumber(fp, schedule.p, &S::get_RightNow);
        AddNumber(fp, schedule.p, &S::get_IntervalMinutes);
        AddNumber(fp, schedule.p, &S::get_IntervalHours);
        AddNumber(fp, schedule.p, &S::get_IntervalDays);
        AddNumber(fp, schedule.p, &S::get_IntervalMonths);
        AddNumber(fp, schedule.p, &S::get_IntervalNthDay);
        DATE begin = 0, end = 0;
        if (FAILED(schedule->get_BeginDate(&begin)) || FAILED(schedule->get_EndDate(&end))) fp.Unreadable();
        fp.Add(double(begin)).Add(double(end));
        AddNumber(fp, schedule.p, &S::get_RetryInterval);
        AddNumber(fp, schedule.p, &S::get_RetriesAllowed);
        AddNumber(fp, schedule.p, &S::get_CalendarTemplate);
        CComPtr<ISScheduleCalendarDays> days;
        LONG count = 0;
        if (FAILED(schedule->get_CalendarDays(&days)) || !days || FAILED(days->get_Count(&count))) fp.Unreadable();
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISScheduleCalendarDay> day;
            if (FAILED(days->get_Item(CComVariant(i), &day)) || !day) {
                fp.Unreadable();
                continue;
            }
            using D = ISScheduleCalendarDay;
            for (auto get : {&D::get_StartYear, &D::get_StartMonth, &D::get_StartDay, &D::get_EndYear,
                             &D::get_EndMonth, &D::get_EndDay, &D::get_WeekNumber, &D::get_DayOfWeek})
                AddNumber(fp, day.p, get);
        }
        CComPtr<ISIDCollection> waitFor, triggers;
        AddIds(fp, SUCCEEDED(schedule->get_Dependencies(&waitFor)) ? waitFor.p : nullptr);
        AddIds(fp, SUCCEEDED(schedule->get_Dependants(&triggers)) ? triggers.p : nullptr);
        break;
    }
    case ScheduleForm::Destination: {
        CComPtr<ISDestination> destination;
        AddDestinationFingerprint(errorSink, SUCCEEDED(schedule->get_Destination(&destination)) ? destination.p : nullptr,
                                  fp);
        break;
    }
    case ScheduleForm::Notification: {
        // Whether there is a notification at all, then what it holds. Without one the form shows
        // its defaults, and nothing more is read (reading would make an empty one).
        CComPtr<IPropBag> properties;
        CComPtr<IPropBagProperty> present;
        if (FAILED(schedule->get_Properties(&properties)) || !properties) return fp.Unreadable();
        const bool notifies = SUCCEEDED(properties->get_Item(CComVariant(WP_QO_NOTIFICATION_W), &present));
        fp.Add(int64_t(notifies));
        if (!notifies) return fp;
        CComPtr<ISNotifications> notifications;
        if (FAILED(schedule->get_Notifications(&notifications)) || !notifications) return fp.Unreadable();
        AddNumber(fp, notifications.p, &ISNotifications::get_AuditOption);
        for (auto list : {&ISNotifications::get_DestinationsOnSuccess, &ISNotifications::get_DestinationsOnFailure}) {
            CComPtr<ISDestinations> destinations;
            LONG count = 0;
            if (FAILED((notifications.p->*list)(&destinations)) || !destinations ||
                FAILED(destinations->get_Count(&count))) {
                fp.Unreadable();
                continue;
            }
            fp.Add(int64_t(count));
            for (LONG i = 1; i <= count; ++i) {
                CComPtr<ISDestination> destination;
                AddDestinationFingerprint(
                    errorSink, SUCCEEDED(destinations->get_Item(CComVariant(i), &destination)) ? destination.p : nullptr,
                    fp);
            }
        }
        break;
    }
    case ScheduleForm::ServerGroup: {
        XqServerGroupChoice choice{};
        if (FAILED(schedule->get_ServerGroupChoice(&choice))) fp.Unreadable();
        else fp.Add(int64_t(choice));
        AddNumber(fp, schedule.p, &S::get_ServerGroup);
        break;
    }
    case ScheduleForm::ScheduleFor: {
        CComPtr<ISIDList> list;
        if (FAILED(schedule->get_MultiPassObjects(&list)) || !list || FAILED(list->Reset())) return fp.Unreadable();
        for (;;) {
            LONG id = 0, fetched = 0;
            if (list->Next(1, &id, &fetched) != S_OK || fetched != 1) break;
            fp.Add(int64_t(id));
        }
        break;
    }
    }
    return fp;
}

SWCharString CObjectAdminPage::ScheduleFingerprintPart(IErrorSink* errorSink, ScheduleForm form, IUrlData* urlData,
                                                      const char16_t* pageCommand) {
    return CarriedFingerprintPart(urlData, pageCommand, StoredFingerprint(errorSink, form));
}

bool CObjectAdminPage::IsScheduleFormCurrent(ScheduleForm form, IRequest* request, IErrorSink* errorSink,
                                             IUrlData* urlData, IResponseWriter* writer, const char16_t* pageCommand,
                                             const SWCharString& id) {
    // Schedule with these settings saves nothing of the object: it only adds an instance, made
    // with what was posted on the object as stored now, so what the form drew does not matter.
    if (HasUrlKey(urlData, u"qschedrun")) return true;
    if (CheckFingerprint(urlData, StoredFingerprint(errorSink, form)) != FingerprintCheck::Stale) return true;
    const SWCharString reload = BuildCommandURL(request, urlData, pageCommand, SWCharString(u"id=") + UrlPart(id));
    WriteChangedMeanwhilePage(request, writer, reload, kStrChangedMeanwhile, kStrReloadPage);
    return false;
}
