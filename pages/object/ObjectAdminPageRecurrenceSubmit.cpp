// The recurrence form's submission: the posted form type and interval are translated into the
// schedule (ObjectAdminPageRecurrence.h), with the begin and end, the retries and the events, and
// the page ends in the common submit tail. Posted numbers are written as posted when they fit the
// width of their field; whether the schedule can hold them (a minute of 60, an interval of 0, an
// end before the begin) is the store's to say, and its refusal is the commit's failure page. A
// number too wide for its field, a text that is no number, begin or end parts that make no real
// date, and events or a calendar that the user does not see as such are refused with message
// 42203 naming the field before anything is saved. A user who may not make the change the
// submission ends in is refused before anything posted is read.
#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "BasicPageErrors.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageFrame.h"
#include "ObjectAdminPageRecurrence.h"
#include "ObjectAdminPageSubmitRight.h"
#include "adminhelperPosted.h"
#include "formfields.h"
#include "morlib/sdatetime.h"
#include "morlib/sresstring.h"
#include "repository/objects/infostore.h"

using MorLib400::SDate;
using MorLib400::SDateTime;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

constexpr char kHandler[] = "SubmitRecurrence";

// The values each posted number may take: the width of the field it is written to (hours,
// minutes, days and the day of the month 16 bits, the others 32).
constexpr FieldRange kRetryCount = FieldRanges::Long, kRetryInterval = FieldRanges::Long;
constexpr FieldRange kEveryHours = FieldRanges::Short, kEveryMinutes = FieldRanges::Short;
constexpr FieldRange kEveryDays = FieldRanges::Short, kDayOfMonth = FieldRanges::Short;
constexpr FieldRange kWeekOfMonth = FieldRanges::Long, kWeekdayCode = FieldRanges::Long;
constexpr FieldRange kEveryMonths = FieldRanges::Long;
constexpr FieldRange kDatePart = FieldRanges::Long;

// The posted fields of one submission, read in order; the first that is missing or does not fit
// ends the submission with its page.
class PostedForm {
public:
    PostedForm(IClientData* clientData, IResponseWriter* writer) : m_client(clientData), m_writer(writer) {}

    // The field's text; false when it is not posted or holds a NUL.
    bool Value(const char16_t* field, SWCharString& value) const {
        return PostValue(m_client, field, value);
    }
    // A required field: the missing-field page naming it when it is not posted.
    bool Required(const char16_t* field, SWCharString& value) {
        if (Value(field, value)) return true;
        m_written = SUCCEEDED(WriteMissingFormFieldPage(m_writer, field));
        return false;
    }
    // A required number within the field's range; any other text is refused.
    bool Number(const char16_t* field, FieldRange range, int64_t& value) {
        SWCharString text;
        if (!Required(field, text)) return false;
        if (ReadPostedNumber(text, range, value) != PostedNumber::Number) return Refuse(field);
        return true;
    }
    // The IDs of an optional "*"-separated list, each naming an object of the kind that the
    // user sees or one the field already holds (`kept`); a missing field is an empty list.
    bool References(const PostedIdField& field, ReferenceKind kind, ISInfoStore* infoStore,
                    const std::vector<LONG>& kept, std::vector<LONG>& ids) {
        ids.clear();
        SWCharString text;
        if (!Value(field.name, text)) return true;
        if (ReadPostedIds(text, field, ids) != PostedIds::Read) return Refuse(field.name);
        bool named = false;
        if (FAILED(CheckPostedReferences(infoStore, ids, kind, {kept.begin(), kept.end()}, named)) || !named)
            return Refuse(field.name);
        return true;
    }
    // Message 42203 naming the field.
    bool Refuse(const char16_t* field) {
        m_written = SUCCEEDED(WriteInvalidFieldPage(m_writer, SWCharString(field)));
        return false;
    }
    // Ends the submission with the page that says the user may not change the object.
    bool Deny() {
        m_written = SUCCEEDED(WriteChangeDeniedPage(m_writer));
        return false;
    }
    // Whether the page that ended the submission was written.
    bool Written() const { return m_written; }

    // Year, month, day, hour and minute in the order of `fields` (hour, minute, year, month, day;
    // hour and minute may be fixed instead); the local time they make, or a refusal naming the
    // part that makes no real date.
    bool Moment(const char16_t* const fields[5], const int64_t* fixedHourMinute, DATE& when) {
        int64_t v[5] = {};
        for (int i = 0; i < 5; ++i) {
            if (i < 2 && fixedHourMinute) {
                v[i] = fixedHourMinute[i];
                continue;
            }
            if (!Number(fields[i], kDatePart, v[i])) return false;
        }
        const int64_t hour = v[0], minute = v[1], year = v[2], month = v[3], day = v[4];
        if (year < 1 || year > 9999) return Refuse(fields[2]);
        if (month < 1 || month > 12) return Refuse(fields[3]);
        if (day < 1 || day > SDate::DaysInMonth(int32_t(year), int32_t(month))) return Refuse(fields[4]);
        if (hour < 0 || hour > 23) return Refuse(fields[0]);
        if (minute < 0 || minute > 59) return Refuse(fields[1]);
        const SDateTime time(int32_t(year), int32_t(month), int32_t(day), int32_t(hour), int32_t(minute), 0, 0);
        if (!time.IsValid()) return Refuse(fields[4]);
        when = MorLib400::qocSDateTimeToDATE(time);
        return true;
    }

private:
    IClientData* m_client;
    IResponseWriter* m_writer;
    bool m_written = false;
};

// Replaces every entry of an ID list (the last removed first, so that no entry moves).
void WriteIdList(ISIDCollection* list, const std::vector<LONG>& ids) {
    LONG count = 0;
    if (FAILED(list->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pList->get_Count(&lCount))");
    for (LONG i = count; i >= 1; --i)
        if (FAILED(list->Delete(CComVariant(i)))) PageAssert(__LINE__, "SUCCEEDED(pList->Delete(CComVariant(i)))");
    for (LONG id : ids)
        if (FAILED(list->Add(id))) PageAssert(__LINE__, "SUCCEEDED(pList->Add(lId))");
}

// The run-day entries are written anew: the old ones go first, so a weekday the user unticked
// stops running and saving twice does not double an entry.
void EmptyCalendarDays(ISScheduleCalendarDays* days) {
    LONG count = 0;
    if (FAILED(days->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pCalendarDays->get_Count(&lCount))");
    for (LONG i = 0; i < count; ++i)
        if (FAILED(days->Delete(CComVariant(LONG(1)))))
            PageAssert(__LINE__, "SUCCEEDED(pCalendarDays->Delete(CComVariant(1)))");
}

// The IDs a stored list holds, in order.
std::vector<LONG> StoredIds(ISIDCollection* list) {
    std::vector<LONG> ids;
    LONG count = 0;
    if (FAILED(list->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pList->get_Count(&lCount))");
    for (LONG i = 1; i <= count; ++i) {
        LONG id = 0;
        if (SUCCEEDED(list->get_Item(CComVariant(i), &id))) ids.push_back(id);
    }
    return ids;
}

// A begin or end as the form shows it, to the minute: when the posted one is the stored one, the
// stored value stays as it is (a form posted back unchanged changes nothing).
HRESULT PutMoment(ISSchedulingInfo* schedule, HRESULT (ISSchedulingInfo::*get)(DATE*),
                  HRESULT (ISSchedulingInfo::*put)(DATE), DATE posted) {
    DATE stored = 0;
    if (SUCCEEDED((schedule->*get)(&stored))) {
        const SDateTime::Fields a = MorLib400::qocDATEToSDateTime(stored).GetFields();
        const SDateTime::Fields b = MorLib400::qocDATEToSDateTime(posted).GetFields();
        if (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute)
            return S_OK;
    }
    return (schedule->*put)(posted);
}

// Today at 00:00 ten years on; 29 February becomes 28 February in a common year.
DATE TenYearsFromToday() {
    const SDate today = SDate::Today();
    SDate end(today.GetYear() + 10, today.GetMonth(), today.GetDay());
    if (!end.IsValid()) end = SDate(today.GetYear() + 10, today.GetMonth(), today.GetDay() - 1);
    return MorLib400::qocSDateTimeToDATE(SDateTime(end, 0, 0, 0, 0));
}

}  // namespace

bool CObjectAdminPage::SubmitRecurrence(IRequest* request, IErrorSink* errorSink) {
    const std::string method = MethodText(kHandler);
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) || !Obtain(request, errorSink, urlData, __LINE__, kHandler) ||
        !Obtain(request, errorSink, clientData, __LINE__, kHandler))
        return false;

    SWCharString id;
    if (!UrlValue(urlData, u"id", id)) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(),
                           (SResString(kMsgMissingKey, u'%') << SWCharString(u"id")).ToString());
        return SUCCEEDED(WriteMissingParameterPage(writer, u"id"));
    }
    PostedForm posted(clientData, writer);
    SWCharString formType, interval;
    if (!posted.Required(u"type", formType)) return posted.Written();
    if (!IsRunNowFormType(formType) && !posted.Required(u"interval", interval)) return posted.Written();

    CComPtr<ISSchedulingInfo> schedule;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_SchedulingInfo(&schedule) : E_POINTER;
    if (FAILED(hr) || !schedule) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(), Message(kMsgInterfaceUnavailable));
        return false;
    }
    ISSchedulingInfo* const s = schedule;
    using S = ISSchedulingInfo;
    auto putType = [&](LONG type) {
        return PutChanged(s, &S::get_Type, &S::put_Type, XqScheduleType(type));
    };
    auto reportAnd = [&](HRESULT failure, int line, bool generalPage) {
        SWCharString message;
        ReportHResultError(errorSink, failure, line, method.c_str(), message);
        return SUCCEEDED(generalPage ? WriteGeneralErrorPage(writer) : WriteErrorMessagePage(writer, message));
    };

    const submitright::Decision right = submitright::Decide(m_pInfoObj, urlData, clientData);
    if (!right.allowed) {
        posted.Deny();
        return posted.Written();
    }
    if (!IsScheduleFormCurrent(ScheduleForm::Recurrence, request, errorSink, urlData, writer, u"recurr", id))
        return true;
    CComPtr<ISInfoStore> infoStore;
    CComPtr<ISInfoObjects> collection;
    GetSubmitCollection(collection, infoStore);

    // The schedule as stored: what a choice that leaves it as it is puts back.
    RecurrenceScheduleFacts stored;
    DATE storedEnd = 0;
    {
        XqScheduleType type = xqScheduleTypeOnce;
        VARIANT_BOOL rightNow = VARIANT_FALSE;
        if (FAILED(schedule->get_Type(&type))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_Type(&type))");
        if (FAILED(schedule->get_RightNow(&rightNow)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_RightNow(&vbRightNow))");
        if (FAILED(schedule->get_EndDate(&storedEnd))) storedEnd = 0;
        stored.type = type;
        stored.rightNow = rightNow != VARIANT_FALSE;
        if ((stored.type == 3 || stored.type == 8) && !ReadRunDayEntries(schedule, stored.entries, hr))
            return reportAnd(hr, __LINE__, true);
    }
    // The run-day entries a choice wants: when the stored ones are the same (in any order), the
    // stored type and entries stay as they are; otherwise the entries are written anew.
    auto sameEntries = [&](std::vector<RecurrenceEntry> wanted, std::initializer_list<LONG> types) {
        if (std::find(types.begin(), types.end(), stored.type) == types.end()) return false;
        std::vector<RecurrenceEntry> have = stored.entries;
        auto order = [](const RecurrenceEntry& a, const RecurrenceEntry& b) {
            return std::tie(a.dayOfWeek, a.weekNumber, a.dated) < std::tie(b.dayOfWeek, b.weekNumber, b.dated);
        };
        std::sort(wanted.begin(), wanted.end(), order);
        std::sort(have.begin(), have.end(), order);
        if (stored.type == 3)  // type 3 reads its entries' weekdays only
            for (RecurrenceEntry& entry : have) entry.weekNumber = 0;
        return wanted == have;
    };

    if (FAILED(putType(0))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeOnce))");
    int64_t retries = 0, retryInterval = 0;
    if (!posted.Number(u"retryCount", kRetryCount, retries)) return posted.Written();
    if (FAILED(PutChanged(s, &S::get_RetriesAllowed, &S::put_RetriesAllowed, LONG(retries))))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RetriesAllowed(lRetries))");
    if (!posted.Number(u"retryInterval", kRetryInterval, retryInterval)) return posted.Written();
    if (FAILED(PutChanged(s, &S::get_RetryInterval, &S::put_RetryInterval, LONG(retryInterval))))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RetryInterval(lRetryInterval))");
    if (FAILED(PutChangedFlag(s, &S::get_RightNow, &S::put_RightNow, false)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(VARIANT_FALSE))");

    // The run-day entries of a weekly or week-of-month schedule, emptied before they are written.
    auto calendarDays = [&](CComPtr<ISScheduleCalendarDays>& days, bool& written) {
        const HRESULT got = schedule->get_CalendarDays(&days);
        if (SUCCEEDED(got) && days) return true;
        written = reportAnd(FAILED(got) ? got : E_POINTER, __LINE__, true);
        return false;
    };

    const RecurrenceChoice choice = MapFormToSchedule(formType, interval);
    bool written = false;
    int64_t number = 0;
    switch (choice) {
        case RecurrenceChoice::RunNow:
            if (FAILED(PutChangedFlag(s, &S::get_RightNow, &S::put_RightNow, true)))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(VARIANT_TRUE))");
            // A schedule that already runs now keeps its end.
            if (!(stored.type == 0 && stored.rightNow) && FAILED(schedule->put_EndDate(TenYearsFromToday())))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_EndDate(dtEnd))");
            break;
        case RecurrenceChoice::Kept:
            // Only a schedule the page shows as kept is kept: its type, run now and run days as
            // stored; begin, end, retries and events as posted.
            if (!IsKeptSchedule(stored)) return posted.Refuse(u"type") || posted.Written();
            if (FAILED(putType(stored.type))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(type))");
            if (FAILED(PutChangedFlag(s, &S::get_RightNow, &S::put_RightNow, stored.rightNow)))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(vbRightNow))");
            break;
        case RecurrenceChoice::Once:
        case RecurrenceChoice::NoRecurrence:
            break;
        case RecurrenceChoice::Refused:
            PageAssert(__LINE__, "FALSE");
            return SUCCEEDED(WriteGeneralErrorPage(writer));
        case RecurrenceChoice::EveryDay:
            if (FAILED(putType(2))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeDaily))");
            if (FAILED(PutChanged(s, &S::get_IntervalDays, &S::put_IntervalDays, SHORT(1))))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_IntervalDays(1))");
            break;
        case RecurrenceChoice::HoursMinutes: {
            int64_t hours = 0, minutes = 0;
            if (!posted.Number(u"X", kEveryHours, hours)) return posted.Written();
            if (!posted.Number(u"N", kEveryMinutes, minutes)) return posted.Written();
            if (FAILED(putType(1))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeHourly))");
            if (FAILED(PutChanged(s, &S::get_IntervalHours, &S::put_IntervalHours, SHORT(hours))))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_IntervalHours(nX))");
            if (FAILED(PutChanged(s, &S::get_IntervalMinutes, &S::put_IntervalMinutes, SHORT(minutes))))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_IntervalMinutes(nN))");
            break;
        }
        case RecurrenceChoice::EveryXDays:
            if (!posted.Number(u"X", kEveryDays, number)) return posted.Written();
            if (FAILED(putType(2))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeDaily))");
            if (FAILED(PutChanged(s, &S::get_IntervalDays, &S::put_IntervalDays, SHORT(number))))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_IntervalDays(nX))");
            break;
        case RecurrenceChoice::Weekdays: {
            // A weekly schedule on no weekday would never run: the weekdays' error, nothing saved.
            std::vector<LONG> codes;
            for (LONG code = 0; code < 7; ++code) {
                SWCharString checked;
                if (posted.Value((SWCharString(u"day") + Decimal(code)).c_str(), checked) && !checked.empty())
                    codes.push_back(code);
            }
            if (codes.empty()) return posted.Refuse(u"day0") || posted.Written();
            std::vector<RecurrenceEntry> wanted;
            for (LONG code : codes) wanted.push_back({0, WeekdayFormCodeToDayOfWeek(code)});
            if (sameEntries(wanted, {3, 8})) {
                if (FAILED(putType(stored.type))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(type))");
                break;
            }
            if (FAILED(putType(8))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeCalendar))");
            CComPtr<ISScheduleCalendarDays> days;
            if (!calendarDays(days, written)) return written;
            EmptyCalendarDays(days);
            for (LONG code : codes)
                if (FAILED(days->Add(0, 0, 0, 0, 0, 0, WeekdayFormCodeToDayOfWeek(code), 0, nullptr)))
                    PageAssert(__LINE__, "SUCCEEDED(pCalendarDays->Add(...))");
            break;
        }
        case RecurrenceChoice::NthDay:
            if (FAILED(putType(5))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeNthDay))");
            if (!posted.Number(u"day", kDayOfMonth, number)) return posted.Written();
            if (FAILED(PutChanged(s, &S::get_IntervalNthDay, &S::put_IntervalNthDay, SHORT(number))))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_IntervalNthDay(nDay))");
            break;
        case RecurrenceChoice::WeekdayOfWeek: {
            if (FAILED(putType(8))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeCalendar))");
            CComPtr<ISScheduleCalendarDays> days;
            if (!calendarDays(days, written)) return written;
            int64_t week = 0, code = 0;
            if (!posted.Number(u"day2", kWeekOfMonth, week)) return posted.Written();
            if (!posted.Number(u"day3", kWeekdayCode, code)) return posted.Written();
            if (sameEntries({{LONG(week), WeekdayFormCodeToDayOfWeek(LONG(code))}}, {8})) break;
            EmptyCalendarDays(days);
            if (FAILED(days->Add(0, 0, 0, 0, 0, 0, WeekdayFormCodeToDayOfWeek(LONG(code)), LONG(week), nullptr)))
                PageAssert(__LINE__, "SUCCEEDED(pCalendarDays->Add(...))");
            break;
        }
        case RecurrenceChoice::EveryXMonths:
            if (FAILED(putType(4))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeMonthly))");
            if (!posted.Number(u"month_n", kEveryMonths, number)) return posted.Written();
            if (FAILED(hr = PutChanged(s, &S::get_IntervalMonths, &S::put_IntervalMonths, LONG(number))))
                return reportAnd(hr, __LINE__, false);
            break;
        case RecurrenceChoice::FirstMonday:
            if (FAILED(putType(6))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleType1stMonday))");
            break;
        case RecurrenceChoice::LastDay:
            if (FAILED(putType(7))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeLastDay))");
            break;
        case RecurrenceChoice::ByCalendar: {
            LONG stored = 0;
            const bool hasStored = SUCCEEDED(schedule->get_CalendarTemplate(&stored));
            if (FAILED(hr = putType(9))) return reportAnd(hr, __LINE__, true);
            SWCharString text;
            if (!posted.Value(u"calendar_selected", text)) return reportAnd(E_INVALIDARG, __LINE__, true);
            LONG calendar = 0;
            bool named = false;
            std::unordered_set<LONG> kept;
            if (hasStored) kept.insert(stored);
            if (!ReadPostedLong(text, FieldRanges::ObjectId, calendar) ||
                FAILED(CheckPostedReferences(infoStore, {calendar}, ReferenceKind::Calendar, kept, named)) || !named) {
                posted.Refuse(u"calendar_selected");
                return posted.Written();
            }
            if (FAILED(hr = PutChanged(s, &S::get_CalendarTemplate, &S::put_CalendarTemplate, calendar)))
                return reportAnd(hr, __LINE__, true);
            break;
        }
    }

    // Begin and end, unless the object runs now.
    if (choice != RecurrenceChoice::RunNow) {
        static const char16_t* const kStart[5] = {u"StartHour", u"StartMinute", u"StartYear", u"StartMonth",
                                                  u"StartDay"};
        static const char16_t* const kEnd[5] = {u"EndHour", u"EndMinute", u"EndYear", u"EndMonth", u"EndDay"};
        static const int64_t kCalendarEndTime[2] = {23, 59};
        DATE begin = 0, end = 0;
        if (!posted.Moment(kStart, nullptr, begin)) return posted.Written();
        if (FAILED(PutMoment(s, &S::get_BeginDate, &S::put_BeginDate, begin)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_BeginDate(dtBegin))");
        const bool byCalendar = IsCalendarFormType(formType);
        if (!posted.Moment(kEnd, byCalendar ? kCalendarEndTime : nullptr, end)) return posted.Written();
        // The calendar form shows the end's day only: a stored calendar schedule ending on the
        // posted day keeps its end as stored.
        const bool sameEndDay = byCalendar && stored.type == 9 &&
                                MorLib400::qocDATEToSDateTime(storedEnd).GetDate() ==
                                    MorLib400::qocDATEToSDateTime(end).GetDate();
        if (!sameEndDay && FAILED(PutMoment(s, &S::get_EndDate, &S::put_EndDate, end)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->put_EndDate(dtEnd))");
    }

    // The events, as the form's lists left them. The form lists only the events the user sees (of
    // type 2 for the triggered ones): a stored event it could not list stays, and a list posted
    // back as drawn stays exactly as stored.
    struct EventList {
        const PostedIdField& field;
        ReferenceKind kind;
        HRESULT (ISSchedulingInfo::*get)(ISIDCollection**);
        CComPtr<ISIDCollection> list;
        std::vector<LONG> stored, posted;
        std::optional<std::vector<LONG>> changed;
    };
    EventList events[2] = {{PostedIdFields::WaitFor, ReferenceKind::Event, &S::get_Dependencies, {}, {}, {}, {}},
                           {PostedIdFields::Trigger, ReferenceKind::ScheduleEvent, &S::get_Dependants, {}, {}, {}, {}}};
    for (EventList& e : events) {
        if (FAILED(hr = (s->*e.get)(&e.list)) || !e.list) return reportAnd(FAILED(hr) ? hr : E_POINTER, __LINE__, false);
        e.stored = StoredIds(e.list);
        if (!posted.References(e.field, e.kind, infoStore, e.stored, e.posted)) return posted.Written();
        std::unordered_set<LONG> shown;
        if (FAILED(hr = VisibleReferences(infoStore, e.stored, e.kind, shown))) return reportAnd(hr, __LINE__, false);
        e.changed = ChangedList(e.stored, [&](LONG id) { return shown.count(id) > 0; }, e.posted);
    }
    for (EventList& e : events)
        if (e.changed) WriteIdList(e.list, *e.changed);

    // The common end: save or schedule, and show the page again or the object on this tab.
    SubmitContext context;
    context.request = request;
    context.errorSink = errorSink;
    context.writer = writer;
    context.urlData = urlData;
    context.clientData = clientData;
    context.collection = collection;
    context.infoStore = infoStore;
    context.mayReplaceInstance = right.mayReplaceInstance;
    return SubmitTail(context, [&] {
        SWCharString again;
        if (!posted.Value(PARAM_UPDATE_SAME_PAGE, again))
            PageAssert(__LINE__, "SUCCEEDED( client_data->GetPostValue( CComBSTR(PARAM_UPDATE_SAME_PAGE), &bstrUpdateSamePage) )");
        if (again.compareNoCase(SWCharString(u"true")) == 0) return DisplayRecurrence(request, errorSink);
        return HandleOpenObject(request, errorSink, id, u"recurr");
    });
}
