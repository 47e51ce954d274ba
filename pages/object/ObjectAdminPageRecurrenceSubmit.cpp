// The recurrence form's submission: the posted form type and interval are translated into the
// schedule (ObjectAdminPageRecurrence.h), with the begin and end, the retries and the events, and
// the page ends in the common submit tail. Posted numbers are read at full width: a number too
// wide for the field it goes to, or begin or end parts that make no real date, are refused with
// message 42203 naming the field before anything is saved.
#include "ObjectAdminPage.h"
#include "ObjectAdminPageFrame.h"
#include "ObjectAdminPageRecurrence.h"
#include "adminhelper.h"
#include "morlib/sdatetime.h"
#include "morlib/sresstring.h"
#include "repository/objects/infostore.h"

#include <limits>
#include "requesttext.h"

using MorLib400::SDate;
using MorLib400::SDateTime;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

constexpr char kHandler[] = "SubmitRecurrence";
constexpr int kMsgInvalidValue = 42203;
constexpr int64_t kShortMin = std::numeric_limits<SHORT>::min(), kShortMax = std::numeric_limits<SHORT>::max();
constexpr int64_t kLongMin = std::numeric_limits<LONG>::min(), kLongMax = std::numeric_limits<LONG>::max();

void Check(HRESULT hr, int line, const char* expression) {
    if (FAILED(hr)) Assert(line, expression);
}

// The posted fields of one submission, read in order; the first that is missing or does not fit
// ends the submission with its page.
class PostedForm {
public:
    PostedForm(IClientData* clientData, IResponseWriter* writer) : m_client(clientData), m_writer(writer) {}

    // The field's text; false when it is not posted or holds a NUL.
    bool Value(const char16_t* field, SWCharString& value) const {
        return ReadPostText(m_client, field, value) == RequestText::Text;
    }
    // A required field: the missing-field page naming it when it is not posted.
    bool Required(const char16_t* field, SWCharString& value) {
        if (Value(field, value)) return true;
        m_written = SUCCEEDED(WriteMissingFormFieldPage(m_writer, field));
        return false;
    }
    // A required number in [minValue, maxValue]; a text that is no number counts 0, a number
    // that does not fit is refused.
    bool Number(const char16_t* field, int64_t minValue, int64_t maxValue, int64_t& value) {
        SWCharString text;
        if (!Required(field, text)) return false;
        if (ReadFormNumber(text, minValue, maxValue, value) == FormNumber::TooWide) return Refuse(field);
        return true;
    }
    // Message 42203 naming the field.
    bool Refuse(const char16_t* field) {
        m_written = SUCCEEDED(WriteErrorMessagePage(
            m_writer, (SResString(kMsgInvalidValue, u'%') << SWCharString(field)).ToString()));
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
            if (!Number(fields[i], kLongMin, kLongMax, v[i])) return false;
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

// Removes every entry of an ID list, always the first.
void EmptyIdList(ISIDCollection* list) {
    LONG count = 0;
    Check(list->get_Count(&count), __LINE__, "SUCCEEDED(pList->get_Count(&lCount))");
    for (LONG i = 0; i < count; ++i)
        Check(list->Delete(CComVariant(LONG(1))), __LINE__, "SUCCEEDED(pList->Delete(CComVariant(1)))");
}

// The run-day entries are written anew: the old ones go first, so a weekday the user unticked
// stops running and saving twice does not double an entry.
void EmptyCalendarDays(ISScheduleCalendarDays* days) {
    LONG count = 0;
    Check(days->get_Count(&count), __LINE__, "SUCCEEDED(pCalendarDays->get_Count(&lCount))");
    for (LONG i = 0; i < count; ++i)
        Check(days->Delete(CComVariant(LONG(1))), __LINE__, "SUCCEEDED(pCalendarDays->Delete(CComVariant(1)))");
}

// The IDs joined by "*", in order up to the first empty piece; pieces that are no 32-bit decimal
// number are skipped.
void AddPostedIds(const SWCharString& text, ISIDCollection* list) {
    const std::u16string& t = text.str();
    size_t start = 0;
    for (;;) {
        const size_t end = t.find(u'*', start);
        const std::u16string piece = t.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (piece.empty()) return;
        int64_t id = 0;
        if (ReadFormNumber(SWCharString(piece), kLongMin, kLongMax, id) == FormNumber::Value)
            Check(list->Add(LONG(id)), __LINE__, "SUCCEEDED(pList->Add(lId))");
        if (end == std::u16string::npos) return;
        start = end + 1;
    }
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
        ReportErrorMessage(errorSink, kSource, __LINE__, method.c_str(),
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
        ReportErrorMessage(errorSink, kSource, __LINE__, method.c_str(), Message(kMsgInterfaceUnavailable));
        return false;
    }
    auto putType = [&](LONG type) { return schedule->put_Type(XqScheduleType(type)); };
    auto reportAnd = [&](HRESULT failure, int line, bool generalPage) {
        SWCharString message;
        ReportHResultError(errorSink, failure, kSource, line, method.c_str(), message);
        return SUCCEEDED(generalPage ? WriteGeneralErrorPage(writer) : WriteErrorMessagePage(writer, message));
    };

    Check(putType(0), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeOnce))");
    int64_t retries = 0, retryInterval = 0;
    if (!posted.Number(u"retryCount", kLongMin, kLongMax, retries)) return posted.Written();
    Check(schedule->put_RetriesAllowed(LONG(retries)), __LINE__, "SUCCEEDED(pSchedInfo->put_RetriesAllowed(lRetries))");
    if (!posted.Number(u"retryInterval", kLongMin, kLongMax, retryInterval)) return posted.Written();
    Check(schedule->put_RetryInterval(LONG(retryInterval)), __LINE__,
          "SUCCEEDED(pSchedInfo->put_RetryInterval(lRetryInterval))");
    Check(schedule->put_RightNow(VARIANT_FALSE), __LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(VARIANT_FALSE))");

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
            Check(schedule->put_RightNow(VARIANT_TRUE), __LINE__, "SUCCEEDED(pSchedInfo->put_RightNow(VARIANT_TRUE))");
            Check(schedule->put_EndDate(TenYearsFromToday()), __LINE__, "SUCCEEDED(pSchedInfo->put_EndDate(dtEnd))");
            break;
        case RecurrenceChoice::Once:
        case RecurrenceChoice::NoRecurrence:
            break;
        case RecurrenceChoice::Refused:
            Assert(__LINE__, "FALSE");
            return SUCCEEDED(WriteGeneralErrorPage(writer));
        case RecurrenceChoice::EveryDay:
            Check(putType(2), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeDaily))");
            Check(schedule->put_IntervalDays(1), __LINE__, "SUCCEEDED(pSchedInfo->put_IntervalDays(1))");
            break;
        case RecurrenceChoice::HoursMinutes: {
            int64_t hours = 0, minutes = 0;
            if (!posted.Number(u"X", kShortMin, kShortMax, hours)) return posted.Written();
            if (!posted.Number(u"N", kShortMin, kShortMax, minutes)) return posted.Written();
            Check(putType(1), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeHourly))");
            Check(schedule->put_IntervalHours(SHORT(hours)), __LINE__, "SUCCEEDED(pSchedInfo->put_IntervalHours(nX))");
            Check(schedule->put_IntervalMinutes(SHORT(minutes)), __LINE__,
                  "SUCCEEDED(pSchedInfo->put_IntervalMinutes(nN))");
            break;
        }
        case RecurrenceChoice::EveryXDays:
            if (!posted.Number(u"X", kShortMin, kShortMax, number)) return posted.Written();
            Check(putType(2), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeDaily))");
            Check(schedule->put_IntervalDays(SHORT(number)), __LINE__, "SUCCEEDED(pSchedInfo->put_IntervalDays(nX))");
            break;
        case RecurrenceChoice::Weekdays: {
            Check(putType(8), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeCalendar))");
            CComPtr<ISScheduleCalendarDays> days;
            if (!calendarDays(days, written)) return written;
            EmptyCalendarDays(days);
            for (LONG code = 0; code < 7; ++code) {
                SWCharString checked;
                if (!posted.Value((SWCharString(u"day") + Decimal(code)).c_str(), checked) || checked.empty()) continue;
                Check(days->Add(0, 0, 0, 0, 0, 0, WeekdayFormCodeToDayOfWeek(code), 0, nullptr), __LINE__,
                      "SUCCEEDED(pCalendarDays->Add(...))");
            }
            break;
        }
        case RecurrenceChoice::NthDay:
            Check(putType(5), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeNthDay))");
            if (!posted.Number(u"day", kShortMin, kShortMax, number)) return posted.Written();
            Check(schedule->put_IntervalNthDay(SHORT(number)), __LINE__,
                  "SUCCEEDED(pSchedInfo->put_IntervalNthDay(nDay))");
            break;
        case RecurrenceChoice::WeekdayOfWeek: {
            Check(putType(8), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeCalendar))");
            CComPtr<ISScheduleCalendarDays> days;
            if (!calendarDays(days, written)) return written;
            int64_t week = 0, code = 0;
            if (!posted.Number(u"day2", kLongMin, kLongMax, week)) return posted.Written();
            if (!posted.Number(u"day3", kLongMin, kLongMax, code)) return posted.Written();
            EmptyCalendarDays(days);
            Check(days->Add(0, 0, 0, 0, 0, 0, WeekdayFormCodeToDayOfWeek(LONG(code)), LONG(week), nullptr), __LINE__,
                  "SUCCEEDED(pCalendarDays->Add(...))");
            break;
        }
        case RecurrenceChoice::EveryXMonths:
            Check(putType(4), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeMonthly))");
            if (!posted.Number(u"month_n", kLongMin, kLongMax, number)) return posted.Written();
            if (FAILED(hr = schedule->put_IntervalMonths(LONG(number)))) return reportAnd(hr, __LINE__, false);
            break;
        case RecurrenceChoice::FirstMonday:
            Check(putType(6), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleType1stMonday))");
            break;
        case RecurrenceChoice::LastDay:
            Check(putType(7), __LINE__, "SUCCEEDED(pSchedInfo->put_Type(xqScheduleTypeLastDay))");
            break;
        case RecurrenceChoice::ByCalendar: {
            if (FAILED(hr = putType(9))) return reportAnd(hr, __LINE__, true);
            SWCharString text;
            if (!posted.Value(u"calendar_selected", text)) return reportAnd(E_INVALIDARG, __LINE__, true);
            const FormNumber read = ReadFormNumber(text, kLongMin, kLongMax, number);
            if (read == FormNumber::TooWide) {
                posted.Refuse(u"calendar_selected");
                return posted.Written();
            }
            if (read == FormNumber::Zero)
                Assert(__LINE__, "SStringConv::FromString(sscalendartemplateId, lId)",
                       "Fail to convert calendar template id into long type.");
            if (FAILED(hr = schedule->put_CalendarTemplate(LONG(number)))) return reportAnd(hr, __LINE__, true);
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
        Check(schedule->put_BeginDate(begin), __LINE__, "SUCCEEDED(pSchedInfo->put_BeginDate(dtBegin))");
        if (!posted.Moment(kEnd, IsCalendarFormType(formType) ? kCalendarEndTime : nullptr, end))
            return posted.Written();
        Check(schedule->put_EndDate(end), __LINE__, "SUCCEEDED(pSchedInfo->put_EndDate(dtEnd))");
    }

    // The events are replaced for every type.
    CComPtr<ISIDCollection> waitFor, triggers;
    if (FAILED(hr = schedule->get_Dependencies(&waitFor)) || !waitFor)
        return reportAnd(FAILED(hr) ? hr : E_POINTER, __LINE__, false);
    if (FAILED(hr = schedule->get_Dependants(&triggers)) || !triggers)
        return reportAnd(FAILED(hr) ? hr : E_POINTER, __LINE__, false);
    EmptyIdList(waitFor);
    EmptyIdList(triggers);
    SWCharString ids;
    if (posted.Value(u"waitfor_selected", ids)) AddPostedIds(ids, waitFor);
    if (posted.Value(u"trigger_selected", ids)) AddPostedIds(ids, triggers);

    // The common end: save or schedule, and show the page again or the object on this tab.
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    GetSubmitCollection(collection, infoStore);
    SubmitContext context;
    context.request = request;
    context.errorSink = errorSink;
    context.writer = writer;
    context.urlData = urlData;
    context.clientData = clientData;
    context.collection = collection;
    context.infoStore = infoStore;
    return SubmitTail(context, [&] {
        SWCharString again;
        if (!posted.Value(PARAM_UPDATE_SAME_PAGE, again))
            Assert(__LINE__, "SUCCEEDED( client_data->GetPostValue( CComBSTR(PARAM_UPDATE_SAME_PAGE), &bstrUpdateSamePage) )");
        if (again.compareNoCase(SWCharString(u"true")) == 0) return DisplayRecurrence(request, errorSink);
        return HandleOpenObject(request, errorSink, id, u"recurr");
    });
}
