// What the instance property page says about one instance: its status, and for a pending one
// the recurrence of its schedule, its next run, the server group and the events it waits for;
// and where its output goes (the destination in words, file names with their placeholders filled
// as the server fills them, the principals of an inbox destination).
#include <vector>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "adminhelperDestinations.h"
#include "morlib/fexourl.h"
#include "morlib/sdatetime.h"
#include "morlib/spath.h"
#include "morlib/sstringhelper.h"
#include "repository/services/schedulinginterfaces.h"
#include "repository/services/schedulingprops.h"
#include "uvohelper/propnames.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// Status messages.
constexpr long kStatusRunning = 47502, kStatusSucceeded = 47500, kStatusFailed = 47501, kStatusPaused = 49860,
               kStatusPendingRecurring = 47208, kStatusPending = 47504, kStatusUnknown = 47503;
// Recurrence texts.
constexpr int kMsgOnce = 48029, kMsgEveryDaysHoursMinutes = 48030, kMsgNthDay = 48031, kMsgFirstMonday = 48032,
              kMsgLastDay = 48033, kMsgMonths = 48034, kMsgDaily = 47350, kMsgWeekly = 47351, kMsgNoTemplate = 60318;
// Server group and events.
constexpr int kTplPendingBlock = 11631, kTplTemplateLink = 11637, kTplTemplatePlain = 12032, kTplEvents = 11762,
              kTplGroupFirst = 11759, kTplGroupPreferred = 11760, kTplGroupSpecified = 11761, kTplGroup = 11798;
// Message IDs for a server group or dependency events that no longer resolve: one form for the
// status report and one for the page text.
constexpr int kMsgGroupMissingStatus = 49864, kMsgGroupMissing = 49865, kMsgEventsMissingStatus = 49866,
              kMsgEventsMissing = 49867;
// Destination texts.
constexpr int kMsgDefaultLocation = 49879, kMsgEmptyFtp = 49923, kMsgEmptyDisk = 49924, kMsgEmptySmtp = 49925,
              kMsgEmptyInbox = 61797, kMsgPluginMissing = 45058;
// Destination templates: the "NoFile" forms take no file-name fill, and the inbox pair differs by
// send option.
constexpr int kTplFtpNoFile = 12002, kTplFtpFile = 11780, kTplSmtp = 11781, kTplDiskNoFile = 12003,
              kTplDiskFile = 11779, kTplInboxCopy = 12099, kTplInboxShortcut = 12100;

// Destination names are compared with these for exact equality, and that comparison chooses the
// branch in BuildDestinationInformation.
constexpr char16_t kFtp[] = u"KorvaneEnterprise.Ftp", kSmtp[] = u"KorvaneEnterprise.Smtp",
                   kDisk[] = u"KorvaneEnterprise.DiskUnmanaged", kInbox[] = u"KorvaneEnterprise.Managed";

// Names of the instance properties the file-name placeholders are made from.
constexpr char16_t kNameProperty[] = u"QO_NAME", kIdProperty[] = u"QO_ID", kOwnerProperty[] = u"QO_OWNER",
                   kStartTimeProperty[] = u"QO_STARTTIME";

// Wraps a property name in percent signs. For example, "QO_NAME" gives "%QO_NAME%", which is the
// text replaced in destination file names.
SWCharString Placeholder(const char16_t* property) { return SWCharString(u"%") + property + u"%"; }

// Passes `message` on to ReportHResultError and gives back hr unchanged.
HRESULT Report(IErrorSink* errorSink, HRESULT hr, int line, const char* method, SWCharString& message) {
    ReportHResultError(errorSink, hr, line, method, message);
    return hr;
}

SWCharString Loaded(int id) { return Message(id); }

// Returns an empty text for a null object or a title that cannot be read.
SWCharString TitleOf(ISInfoObject* object) {
    CComBSTR title;
    if (!object || FAILED(object->get_Title(&title))) return SWCharString();
    return BstrText(title);
}

// "SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = <id>".
HRESULT QuerySystemObject(ISInfoStore* infoStore, LONG id, CComPtr<ISInfoObjects>& result) {
    // A null store gives E_POINTER before any query is built. For example, id 45 gives "… WHERE
    // QO_ID = 45".
    if (!infoStore) return E_POINTER;
    const SWCharString query = SWCharString(u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = ") + Decimal(id);
    return infoStore->Query(CComBSTR(query.c_str()), &result);
}

// The first object of an answer, or null.
CComPtr<ISInfoObject> FirstObject(ISInfoObjects* result) {
    CComPtr<ISInfoObject> object;
    if (!result) return object;
    // Reset comes first so the first object is returned even if the collection was read before.
    // Any Next result other than S_OK, including the end of the list, yields null.
    result->Reset();
    ULONG fetched = 0;
    if (result->Next(1, &object, &fetched) != S_OK) object.Release();
    return object;
}

// Widens to LONG for Decimal, so negative values keep their sign.
SWCharString ShortText(SHORT value) { return Decimal(LONG(value)); }

}  // namespace

// Maps the schedule status to a status message ID. It starts from the unknown message, which stays
// when there is no object or schedule, or when the status is not listed below.
void CObjectAdminPage::GetScheduleStatusTextId(ISInfoObject* object, long* id) {
    if (!id) return;
    *id = kStatusUnknown;
    CComPtr<ISSchedulingInfo> schedule;
    if (!object || FAILED(object->get_SchedulingInfo(&schedule)) || !schedule) return;
    // A failed read that leaves status at -1 falls through to the default case and keeps the
    // unknown text.
    LONG status = -1;
    if (FAILED(schedule->get_Status(&status))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_Status(&lStatus))");
    switch (status) {
    case 0: *id = kStatusRunning; break;
    case 1: *id = kStatusSucceeded; break;
    case 3: *id = kStatusFailed; break;
    case 8: *id = kStatusPaused; break;
    // Status 9 splits into recurring and plain pending according to the instance's recurring
    // property.
    case 9: {
        CComVariant recurring;
        if (FAILED(object->get_Property(CComBSTR(repository::kPropRecurring), &recurring)))
            PageAssert(__LINE__, "SUCCEEDED(pObject->get_Property(WP_QO_RECURRING_W))");
        // A property that cannot be converted to a boolean counts as not recurring.
        const bool yes = SUCCEEDED(recurring.ChangeType(VT_BOOL)) && recurring.boolVal != VARIANT_FALSE;
        *id = yes ? kStatusPendingRecurring : kStatusPending;
        break;
    }
    default: break;
    }
}

// Builds the pending block in the order recurrence, next run, server group, events. A failure to
// get the schedule, the calendar text, the template query, the group or the events returns false
// once it has been reported.
bool CObjectAdminPage::GetRecurrInfoFromInst(ICookieData* cookies, ISInfoStore* infoStore, ISInfoObject* instance,
                                             IErrorSink* errorSink, SWCharString& text, SWCharString& message) {
    static constexpr char kMethod[] = "CObjectAdminPage::GetRecurrInfoFromInst";
    CComPtr<ISSchedulingInfo> schedule;
    HRESULT hr = instance ? instance->get_SchedulingInfo(&schedule) : E_POINTER;
    if (SUCCEEDED(hr) && !schedule) hr = E_POINTER;
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    bool link = true;
    CComBSTR embed;
    // With the EMBED cookie on, the template and event names are written as plain text instead of
    // links. Without cookies, links stay on.
    if (cookies && SUCCEEDED(cookies->GetValue(CComBSTR(u"EMBED"), &embed)) && BstrText(embed) == EMBED_COOKIE_ON)
        link = false;

    XqScheduleType type = xqScheduleTypeOnce;
    if (FAILED(schedule->get_Type(&type))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_Type(&type))");
    SWCharString recurrence;
    // Type 0 and any type not listed below leave the recurrence as set here; unlisted types give
    // an empty recurrence.
    switch (LONG(type)) {
    case 0: recurrence = Loaded(kMsgOnce); break;
    case 1: {
        SHORT hours = 0, minutes = 0;
        if (FAILED(schedule->get_IntervalHours(&hours))) PageAssert(__LINE__, "SUCCEEDED(get_IntervalHours)");
        if (FAILED(schedule->get_IntervalMinutes(&minutes))) PageAssert(__LINE__, "SUCCEEDED(get_IntervalMinutes)");
        SHORT days = 0;
        // Whole days are split off the hours. For example, 50 hours and 15 minutes give days 2,
        // hours 2, minutes 15.
        if (hours >= 24) {
            days = SHORT(hours / 24);
            hours = SHORT(hours % 24);
        }
        SResString s(kMsgEveryDaysHoursMinutes);
        s << ShortText(days) << ShortText(hours) << ShortText(minutes);
        recurrence = s.ToString();
        break;
    }
    case 2: {
        SHORT days = 0;
        if (FAILED(schedule->get_IntervalDays(&days))) PageAssert(__LINE__, "SUCCEEDED(get_IntervalDays)");
        // One day uses the daily text. Any other count reuses the days-hours-minutes text with
        // zero hours and minutes; for example, 3 gives 3, 0, 0.
        if (days == 1) {
            recurrence = Loaded(kMsgDaily);
        } else {
            SResString s(kMsgEveryDaysHoursMinutes);
            s << ShortText(days) << SWCharString(u"0") << SWCharString(u"0");
            recurrence = s.ToString();
        }
        break;
    }
    case 3: recurrence = Loaded(kMsgWeekly); break;
    case 4: {
        LONG months = 0;
        if (FAILED(schedule->get_IntervalMonths(&months))) PageAssert(__LINE__, "SUCCEEDED(get_IntervalMonths)");
        SResString s(kMsgMonths);
        // The month count is narrowed to SHORT before it is written.
        s << ShortText(SHORT(months));
        recurrence = s.ToString();
        break;
    }
    case 5: {
        SHORT nth = 0;
        if (FAILED(schedule->get_IntervalNthDay(&nth))) PageAssert(__LINE__, "SUCCEEDED(get_IntervalNthDay)");
        SResString s(kMsgNthDay);
        s << ShortText(nth);
        recurrence = s.ToString();
        break;
    }
    case 6: recurrence = Loaded(kMsgFirstMonday); break;
    case 7: recurrence = Loaded(kMsgLastDay); break;
    case 8:
        // Calendar recurrence is built by GetRecurrPropCalendar; if it fails, the whole block
        // fails.
        if (!GetRecurrPropCalendar(errorSink, schedule, recurrence)) return false;
        break;
    case 9: {
        LONG templateId = 0;
        // An unreadable template ID becomes 0, and the query still runs with it.
        if (FAILED(schedule->get_CalendarTemplate(&templateId))) {
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_CalendarTemplate(&lTemplate))");
            templateId = 0;
        }
        CComPtr<ISInfoObjects> result;
        hr = QuerySystemObject(infoStore, templateId, result);
        if (SUCCEEDED(hr) && !result) hr = E_POINTER;
        if (FAILED(hr)) {
            SWCharString reported;  // the caller's message stays as it was
            Report(errorSink, hr, __LINE__, kMethod, reported);
            return false;
        }
        LONG count = 0;
        if (FAILED(result->get_Count(&count))) count = 0;
        // No matching template, or a count that cannot be read, gives the no-template text instead
        // of a name.
        if (count == 0) {
            recurrence = Loaded(kMsgNoTemplate);
        } else {
            const SWCharString name = TitleOf(FirstObject(result));
            if (link) {
                SResString s = LoadHTMLTemplate(kTplTemplateLink);
                // The link opens the template as a system object, for example "id=7&sysobj".
                s << BuildInfoObjectURL(HTMLActionOpenObject, SWCharString(u"id=") + Decimal(templateId) + u"&sysobj")
                  << Html(name);
                recurrence = s.ToString();
            } else {
                SResString s = LoadHTMLTemplate(kTplTemplatePlain);
                s << Html(name);
                recurrence = s.ToString();
            }
        }
        break;
    }
    default: break;
    }

    CComVariant next;
    if (FAILED(instance->get_Property(CComBSTR(repository::kPropNextRunTime), &next)))
        PageAssert(__LINE__, "SUCCEEDED(pInstance->get_Property(WP_QO_NEXTRUNTIME_W))");
    // The next run time is written as whatever text qocVariantDateToSString makes from the
    // property, including a variant that failed to load.
    const SWCharString nextRun = MorLib400::qocVariantDateToSString(next);

    SWCharString group, events;
    if (!HandleInstanceGetServerGroupInfo(errorSink, infoStore, instance, group, message)) return false;
    // The event text is appended to `events`, which starts empty here, so it holds only this
    // instance's events.
    if (!HandleInstanceGetEventInfo(errorSink, infoStore, instance, link, events, message)) return false;
    SResString block = LoadHTMLTemplate(kTplPendingBlock);
    block << recurrence << Html(nextRun) << group << events;
    text = block.ToString();
    return true;
}

bool CObjectAdminPage::HandleInstanceGetServerGroupInfo(IErrorSink* errorSink, ISInfoStore* infoStore,
                                                        ISInfoObject* instance, SWCharString& text,
                                                        SWCharString& message) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleInstanceGetServerGroupInfo";
    CComPtr<ISSchedulingInfo> schedule;
    // Every failure to reach the schedule is reported with the caller's message and stops the
    // method.
    HRESULT hr = instance ? instance->get_SchedulingInfo(&schedule) : E_POINTER;
    if (SUCCEEDED(hr) && !schedule) hr = E_POINTER;
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    XqServerGroupChoice choice = xqGroupFirstAvailable;
    if (FAILED(schedule->get_ServerGroupChoice(&choice))) {
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_ServerGroupChoice(&choice))");
        choice = xqGroupFirstAvailable;
    }
    SWCharString groupText;
    // Only a preferred or specified choice looks up the group; first-available needs no name.
    if (choice != xqGroupFirstAvailable) {
        LONG groupId = 0;
        if (FAILED(schedule->get_ServerGroup(&groupId))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_ServerGroup)");
        CComPtr<ISInfoObjects> result;
        hr = QuerySystemObject(infoStore, groupId, result);
        if (SUCCEEDED(hr) && !result) hr = E_POINTER;
        if (FAILED(hr)) {
            SWCharString reported;  // the caller's message stays as it was
            Report(errorSink, hr, __LINE__, kMethod, reported);
            return false;
        }
        CComPtr<ISInfoObject> group = FirstObject(result);
        // A group that cannot be found is not an error. A status line naming the instance is
        // reported, and the group-missing text takes the group's place.
        if (!group) {
            ReportStatusText(errorSink, Loaded(kMsgGroupMissingStatus) + TitleOf(instance));
            groupText = Loaded(kMsgGroupMissing);
        } else {
            LONG id = 0;
            CComBSTR title;
            if (FAILED(group->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pGroup->get_Title)");
            if (FAILED(group->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pGroup->get_ID)");
            SResString s = LoadHTMLTemplate(kTplGroup);
            s << Decimal(id) << Html(BstrText(title));
            groupText = s.ToString();
        }
    }
    // Any choice other than preferred or specified, including first-available, uses the
    // first-available template.
    SResString s = LoadHTMLTemplate(choice == xqGroupPreferred   ? kTplGroupPreferred
                                    : choice == xqGroupSpecified ? kTplGroupSpecified
                                                                 : kTplGroupFirst);
    // Only the preferred and specified templates take the group text as a fill.
    if (choice == xqGroupPreferred || choice == xqGroupSpecified) s << groupText;
    text = s.ToString();
    return true;
}

bool CObjectAdminPage::HandleInstanceGetEventInfo(IErrorSink* errorSink, ISInfoStore* infoStore,
                                                  ISInfoObject* instance, bool link, SWCharString& text,
                                                  SWCharString& message) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleInstanceGetEventInfo";
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<ISIDCollection> events;
    HRESULT hr = instance ? instance->get_SchedulingInfo(&schedule) : E_POINTER;
    if (SUCCEEDED(hr) && !schedule) hr = E_POINTER;
    // The dependency list is read only when the schedule was obtained. Any failure along the chain
    // is reported once, below.
    if (SUCCEEDED(hr)) hr = schedule->get_Dependencies(&events);
    if (SUCCEEDED(hr) && !events) hr = E_POINTER;
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    LONG expected = 0;
    if (FAILED(events->get_Count(&expected))) expected = 0;
    // With no events, or a count that cannot be read, nothing is appended and the method returns
    // success.
    if (expected <= 0) return true;

    SWCharString idText;
    LONG handedOut = 0;
    // Joins the dependency IDs with commas, for example "5,9", stopping at the first Next call
    // that does not hand out exactly one ID.
    for (;;) {
        LONG id = 0, fetched = 0;
        if (events->Next(1, &id, &fetched) != S_OK || fetched != 1) break;
        if (handedOut++ > 0) idText += u",";
        idText += Decimal(id);
    }
    LONG found = 0;
    CComPtr<ISInfoObjects> result;
    if (handedOut > 0) {  // a list that names no event is not asked for: all of them count as missing
        // TOP is set to the expected count, so the answer never lists more objects than the
        // schedule names.
        const SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(expected) +
                                   u" QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (" + idText + u")";
        hr = infoStore ? infoStore->Query(CComBSTR(query.c_str()), &result) : E_POINTER;
        if (SUCCEEDED(hr) && !result) hr = E_POINTER;
        if (FAILED(hr)) {
            Report(errorSink, hr, __LINE__, kMethod, message);
            return false;
        }
        if (FAILED(result->get_Count(&found))) found = 0;
    }
    SWCharString missing;
    // Fewer events found than expected adds a status line and a missing-events note. For example,
    // 3 expected and 2 found lists the two names and then the note.
    if (found < expected) {
        ReportStatusText(errorSink, Loaded(kMsgEventsMissingStatus) + TitleOf(instance));
        missing = Loaded(kMsgEventsMissing);
    }
    SWCharString items;
    bool any = false;
    // `result` is null when no ID was handed out, so only the missing note can appear.
    if (result) {
        result->Reset();
        for (;;) {
            CComPtr<ISInfoObject> event;
            ULONG fetched = 0;
            if (result->Next(1, &event, &fetched) != S_OK || !event) break;
            LONG id = 0;
            CComBSTR title;
            if (FAILED(event->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pEvent->get_Title)");
            if (FAILED(event->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pEvent->get_ID)");
            // Names are separated by " , ", and the same separator comes before the missing note
            // when a name was written.
            if (any) items += u" , ";
            any = true;
            if (link)
                items += SWCharString(u"<a href=javascript:window.top.goEvent(") + Decimal(id) + u");>" +
                         Html(BstrText(title)) + u"</a>";
            else
                items += Html(BstrText(title));
        }
    }
    if (!missing.empty()) {
        if (any) items += u" , ";
        items += missing;
    }
    SResString s = LoadHTMLTemplate(kTplEvents);
    s << items;
    // Appended rather than assigned, so any text the caller already holds stays in front.
    text += s.ToString();
    return true;
}

// ---- Destination in words -------------------------------------------------------------------

void CObjectAdminPage::ExpandDestFileNamePlaceholders(const SWCharString& name, const SWCharString& id,
                                                      const SWCharString& owner, const SWCharString& startTime,
                                                      const SWCharString& outputFile, SWCharString& pattern) {
    using MorLib400::SStringHelper;
    // Each placeholder is replaced with its value, even an empty one.
    SStringHelper::replaceSubString(pattern, Placeholder(kNameProperty), name);
    SStringHelper::replaceSubString(pattern, Placeholder(kIdProperty), id);
    SStringHelper::replaceSubString(pattern, Placeholder(kOwnerProperty), owner);
    // An empty start time leaves "%QO_STARTTIME%" in the pattern as written.
    if (!startTime.empty()) SStringHelper::replaceSubString(pattern, Placeholder(kStartTimeProperty), startTime);
    // The extension is the output's own; an instance without output, or whose output has no
    // extension, shows none (the dot before the placeholder goes with it), never the placeholder.
    SWCharString extension;
    if (!outputFile.empty()) {
        // The extension is split from the output file with backslash as the separator. As the
        // substring below shows, it keeps its leading dot, and it is capped at 256 characters.
        MorLib400::SplitPath(outputFile, nullptr, nullptr, nullptr, &extension, u'\\');
        if (extension.length() > 256) extension = SWCharString(extension.str().substr(0, 256));
    }
    // The extension counts only when it is more than its dot. For example, "a.pdf" gives "pdf" and
    // "name.%EXT%" becomes "name.pdf"; without one, "name.%EXT%" becomes "name".
    if (extension.length() > 1) {
        SStringHelper::replaceSubString(pattern, SWCharString(u"%EXT%"), SWCharString(extension.str().substr(1)));
    } else {
        SStringHelper::replaceSubString(pattern, SWCharString(u".%EXT%"), SWCharString());
        SStringHelper::replaceSubString(pattern, SWCharString(u"%EXT%"), SWCharString());
    }
}

// A null destination, or an emptiness that cannot be read, counts as not empty after an assertion.
bool CObjectAdminPage::IsDestinationEmpty(ISDestination* destination) {
    VARIANT_BOOL empty = VARIANT_FALSE;
    if (!destination || FAILED(destination->get_Empty(&empty))) {
        PageAssert(__LINE__, "SUCCEEDED(pDestination->get_Empty(&bEmpty))");
        return false;
    }
    return empty == VARIANT_TRUE;
}

// Returns the name of the object's first file, asking for item 1. Null files or a null item give
// E_POINTER.
HRESULT CObjectAdminPage::GetObjectFileName(ISInfoObject* object, BSTR* name) {
    if (!object) {
        PageAssert(__LINE__, "pObject != NULL");
        return E_POINTER;
    }
    CComPtr<ISFiles> files;
    HRESULT hr = object->get_Files(&files);
    if (FAILED(hr)) return hr;
    if (!files) return E_POINTER;
    CComPtr<ISFile> file;
    if (FAILED(hr = files->get_Item(CComVariant(LONG(1)), &file))) return hr;
    if (!file) return E_POINTER;
    return file->get_Name(name);
}

HRESULT CObjectAdminPage::JoinObjectIds(ISIDCollection* ids, ISInfoStore* infoStore, SWCharString& names) {
    if (!ids) return E_POINTER;
    LONG count = 0;
    HRESULT hr = ids->get_Count(&count);
    // A count below 1 returns the count call's own result, so an empty list gives success with
    // `names` unchanged.
    if (FAILED(hr) || count < 1) return hr;
    // At most MAX_JOINED_IDS IDs are looked up; any beyond that are left out of the names.
    if (count > MAX_JOINED_IDS) count = MAX_JOINED_IDS;
    std::vector<LONG> list;
    list.reserve(size_t(count));
    // Items are read from 1 to count. A failed item is skipped, while an ID of 0 is asserted but
    // still queried.
    for (LONG i = 1; i <= count; ++i) {
        LONG id = 0;
        if (FAILED(ids->get_Item(CComVariant(i), &id))) continue;
        if (id == 0) PageAssert(__LINE__, "id != 0");
        list.push_back(id);
    }
    return GetNamesForIds(infoStore, list, names);
}

HRESULT CObjectAdminPage::GetNamesForIds(ISInfoStore* infoStore, const std::vector<LONG>& ids, SWCharString& names) {
    // An empty list succeeds without a store or a query and leaves `names` as it is.
    if (ids.empty()) return S_OK;
    if (!infoStore) return E_POINTER;
    SWCharString query = SWCharString(u"SELECT TOP ") + Decimal(LONG(ids.size())) +
                         u" QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) query += u",";
        query += Decimal(ids[i]);
    }
    query += u")";
    CComPtr<ISInfoObjects> result;
    HRESULT hr = infoStore->Query(CComBSTR(query.c_str()), &result);
    if (FAILED(hr)) return hr;
    if (!result) return E_POINTER;
    LONG count = 0;
    hr = result->get_Count(&count);
    result->Reset();
    for (;;) {
        CComPtr<ISInfoObject> object;
        ULONG fetched = 0;
        if (result->Next(1, &object, &fetched) != S_OK || !object) break;
        CComBSTR title;
        if (FAILED(object->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObject->get_Title)");
        // Names are appended with ", " after any text already in `names`.
        if (!names.empty()) names += u", ";
        names += BstrText(title);
    }
    // The result is the count call's, so a failed count is returned even when names were gathered.
    return hr;
}

namespace {

// The file-name rule of the FTP and disk destinations: the first destination file split into
// directory and name, the name's placeholders filled; an empty name for a text without one.
void DestinationFileName(CObjectAdminPage& page, ISDestinationFiles* files, ISInfoObject* instance, long statusId,
                         const SWCharString& title, const SWCharString& idText, const SWCharString& owner,
                         const SWCharString& startTime, IErrorSink* errorSink, SWCharString& directory,
                         SWCharString& fileName) {
    (void)page;
    // Without files, or when GetDestinationFile fails, the outputs are left as they stand and
    // nothing is filled.
    if (!files || !GetDestinationFile(files, directory, fileName)) return;
    SWCharString bare;
    // The instance's own output gives the extension a name asks for, whatever the status.
    const bool wantsExtension = fileName.str().find(u"%EXT%") != std::u16string::npos;
    // The instance's own file name is read when the destination gives no name, when the instance
    // succeeded, or when the name asks for "%EXT%".
    if (fileName.empty() || statusId == kStatusSucceeded || wantsExtension) {
        CComBSTR own;
        if (SUCCEEDED(CObjectAdminPage::GetObjectFileName(instance, &own)) && own && SysStringLen(own) > 0) {
            try {
                // A parse failure is reported under BuildDestinationInformation's name and leaves
                // no own file name, so the extension is dropped.
                bare = MorLib400::FexoUrl::GetFilename(BstrText(own));
            } catch (const MorLib400::FexoUrlException& e) {
                ReportErrorMessage(errorSink, __LINE__, "CObjectAdminPage::BuildDestinationInformation",
                                   SWCharString(e.what()));
                bare = SWCharString();
            }
        }
    }
    if (!fileName.empty())
        CObjectAdminPage::ExpandDestFileNamePlaceholders(title, idText, owner, startTime, bare, fileName);
    // A succeeded instance whose destination gives no file name shows the name of its own output
    // instead.
    if (fileName.empty() && statusId == kStatusSucceeded) fileName = bare;
}

}  // namespace

// Builds the destination in words. Title, ID and owner must all be read, and the start time is
// optional. Failures that stop the page are reported with `message` and return false.
bool CObjectAdminPage::BuildDestinationInformation(IErrorSink* errorSink, ISInfoObject* instance, long statusId,
                                                   SWCharString& text, SWCharString& message) {
    static constexpr char kMethod[] = "CObjectAdminPage::BuildDestinationInformation";
    if (!instance) {
        Report(errorSink, E_POINTER, __LINE__, kMethod, message);
        return false;
    }
    CComBSTR title;
    LONG id = 0;
    CComVariant ownerValue;
    HRESULT hr = instance->get_Title(&title);
    if (SUCCEEDED(hr)) hr = instance->get_ID(&id);
    if (SUCCEEDED(hr)) hr = instance->get_Property(CComBSTR(repository::kPropOwner), &ownerValue);
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    // An owner that is not a string gives an empty "%QO_OWNER%" fill.
    const SWCharString owner = ownerValue.vt == VT_BSTR ? BstrText(ownerValue.bstrVal) : SWCharString();
    SWCharString startTime;
    CComVariant start;
    if (SUCCEEDED(instance->get_Property(CComBSTR(repository::kPropStartTime), &start)) &&
        SUCCEEDED(start.ChangeType(VT_DATE))) {
        const MorLib400::SDateTime local =
            MorLib400::qocDATEToSDateTime(start.date, MorLib400::STimeZone::TZ_Local);
        // The start time is shown in local time. For example, 14:05:09 on 2 March becomes
        // "…-03-02-14-05-09".
        startTime = local.Format(SWCharString(u"yyyy-MM-dd-HH-mm-ss"), MorLib400::STimeZone::TZ_Local);
    }
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<ISDestination> destination;
    hr = instance->get_SchedulingInfo(&schedule);
    if (SUCCEEDED(hr) && !schedule) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = schedule->get_Destination(&destination);
    if (SUCCEEDED(hr) && !destination) hr = E_POINTER;
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    CComBSTR nameBstr;
    if (FAILED(destination->get_Name(&nameBstr))) PageAssert(__LINE__, "SUCCEEDED(pDestination->get_Name)");
    const SWCharString name = BstrText(nameBstr);
    // A destination with no name is the default location. Its text is appended and the method
    // returns success.
    if (name.empty()) {
        text += Loaded(kMsgDefaultLocation);
        return true;
    }
    // An empty destination of one of the four kinds appends its empty text. An empty one of any
    // other kind is asserted and then handled as a full destination.
    if (IsDestinationEmpty(destination)) {
        if (name == SWCharString(kFtp)) return text += Loaded(kMsgEmptyFtp), true;
        if (name == SWCharString(kSmtp)) return text += Loaded(kMsgEmptySmtp), true;
        if (name == SWCharString(kDisk)) return text += Loaded(kMsgEmptyDisk), true;
        if (name == SWCharString(kInbox)) return text += Loaded(kMsgEmptyInbox), true;
        PageAssert(__LINE__, "a destination of one of the four kinds");
    }
    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = false;
    if (!GetDestinationPlugin(errorSink, instance, nameBstr, plugin, notFound, message)) return false;
    // A missing plugin replaces `text` with the plugin-missing note, unlike the appends above, and
    // is not a failure.
    if (notFound || !plugin) {
        text = Loaded(kMsgPluginMissing);
        return true;
    }
    // The destination is handed to the plugin before the plugin's schedule options are read from
    // it.
    if (FAILED(destination->CopyToPlugin(plugin))) PageAssert(__LINE__, "SUCCEEDED(pDestination->CopyToPlugin)");
    CComPtr<IDispatch> options;
    hr = plugin->get_ScheduleOptions(&options);
    if (SUCCEEDED(hr) && !options) hr = E_POINTER;
    if (FAILED(hr)) {
        Report(errorSink, hr, __LINE__, kMethod, message);
        return false;
    }
    // Reports the interface-unavailable message at the given line and returns false, for options
    // that do not offer the kind's interface.
    auto unavailable = [&](int line) {
        ReportErrorMessage(errorSink, line, kMethod, Message(kMsgInterfaceUnavailable));
        return false;
    };
    const SWCharString idText = Decimal(id), titleText = BstrText(title);
    if (name == SWCharString(kFtp)) {
        CComPtr<ISFtpOptions> ftp;
        if (FAILED(options->QueryInterface(UUIDOF(ISFtpOptions), reinterpret_cast<void**>(&ftp))) || !ftp)
            return unavailable(__LINE__);
        CComBSTR host;
        if (FAILED(ftp->get_ServerName(&host))) PageAssert(__LINE__, "SUCCEEDED(pFtp->get_ServerName)");
        CComPtr<ISDestinationFiles> files;
        SWCharString directory, fileName;
        if (SUCCEEDED(ftp->get_DestinationFiles(&files)))
            DestinationFileName(*this, files, instance, statusId, titleText, idText, owner, startTime, errorSink,
                                directory, fileName);
        // The FTP template is chosen by whether a file name came out. The fills run file name
        // (when present), directory, host.
        SResString s = LoadHTMLTemplate(fileName.empty() ? kTplFtpNoFile : kTplFtpFile);
        if (!fileName.empty()) s << Html(fileName);
        s << Html(directory) << Html(BstrText(host));
        text = s.ToString();
    } else if (name == SWCharString(kSmtp)) {
        CComPtr<ISSmtpOptions> smtp;
        if (FAILED(options->QueryInterface(UUIDOF(ISSmtpOptions), reinterpret_cast<void**>(&smtp))) || !smtp)
            return unavailable(__LINE__);
        CComBSTR subject;
        if (FAILED(smtp->get_Subject(&subject))) PageAssert(__LINE__, "SUCCEEDED(pSmtp->get_Subject)");
        SWCharString to, cc;
        CComPtr<ISAddresses> toList, ccList;
        if (SUCCEEDED(smtp->get_ToAddresses(&toList)) && toList) GetAddressesText(toList, to);
        if (SUCCEEDED(smtp->get_CCAddresses(&ccList)) && ccList) GetAddressesText(ccList, cc);
        // CC recipients follow the To recipients, with "; " between them when both are present.
        if (!cc.empty()) {
            if (!to.empty()) to += u"; ";
            to += cc;
        }
        SResString s = LoadHTMLTemplate(kTplSmtp);
        s << Html(to) << Html(BstrText(subject));
        text = s.ToString();
    } else if (name == SWCharString(kDisk)) {
        CComPtr<ISDiskOptions> disk;
        if (FAILED(options->QueryInterface(UUIDOF(ISDiskOptions), reinterpret_cast<void**>(&disk))) || !disk)
            return unavailable(__LINE__);
        CComPtr<ISDestinationFiles> files;
        SWCharString directory, fileName;
        if (SUCCEEDED(disk->get_DestinationFiles(&files)))
            DestinationFileName(*this, files, instance, statusId, titleText, idText, owner, startTime, errorSink,
                                directory, fileName);
        SResString s = LoadHTMLTemplate(fileName.empty() ? kTplDiskNoFile : kTplDiskFile);
        if (!fileName.empty()) s << Html(fileName);
        s << Html(directory);
        text = s.ToString();
    } else if (name == SWCharString(kInbox)) {
        CComPtr<ISManagedOptions> managed;
        if (FAILED(options->QueryInterface(UUIDOF(ISManagedOptions), reinterpret_cast<void**>(&managed))) || !managed)
            return unavailable(__LINE__);
        // The copy template is used unless the send option reads as 1. A failed read is reported
        // and the copy template is kept.
        int templateId = kTplInboxCopy;
        LONG sendOption = 0;
        SWCharString reported;
        if (FAILED(hr = managed->get_SendOption(&sendOption)))
            Report(errorSink, hr, __LINE__, kMethod, reported);
        else if (sendOption == 1)
            templateId = kTplInboxShortcut;
        SWCharString names;
        CComPtr<ISIDCollection> sendList;
        hr = managed->get_SendList(&sendList);
        if (SUCCEEDED(hr) && !sendList) hr = E_POINTER;
        if (FAILED(hr)) {
            Report(errorSink, hr, __LINE__, kMethod, reported);
        } else {
            CComPtr<ISInfoObjects> collection;
            CComPtr<ISInfoStore> infoStore;
            // If the store cannot be reached it stays null, and GetNamesForIds then fails with
            // E_POINTER for any non-empty list.
            if (FAILED(instance->get_ParentInfoObjects(&collection)) || !collection ||
                FAILED(collection->get_InfoStore(&infoStore)))
                PageAssert(__LINE__, "the instance's InfoStore");
            // A failed name lookup is reported, but the page is still written with whatever names
            // were gathered.
            if (FAILED(hr = JoinObjectIds(sendList, infoStore, names))) Report(errorSink, hr, __LINE__, kMethod, reported);
        }
        SResString s = LoadHTMLTemplate(templateId);
        s << Html(names);
        text = s.ToString();
    } else {
        // A destination name that is none of the four kinds asserts and returns false without a
        // report.
        PageAssert(__LINE__, "Unknown Destination Found");
        return false;
    }
    return true;
}
