// The submission of run days from the editable date views: the month view's toggled days and
// removed groups, the weekday grid's and the day grid's chosen cells over a date range. Changes
// are made on the calendar in memory and committed only when every one of them succeeded; the
// user's right to change the calendar is checked before anything posted is read.
#include <optional>
#include <set>
#include <vector>

#include "BasicPageErrors.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "CalendarPrinter.h"
#include "adminhelperPosted.h"
#include "com/varbstrcmp.h"
#include "formfingerprint.h"
#include "morlib/comerror.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "sdkerrors.h"
#include "repository/repositoryerrors.h"
#include "requesttext.h"

using MorLib400::SDate;
using MorLib400::SStrTok;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr char16_t kFinalRunDays[] = u"finalRunDays";
constexpr char16_t kRemovedRecurrences[] = u"removedRecurrences";
constexpr int kStrRunDaysAddedBefore = 60472;
constexpr int kStrShowRunDays = 60473;

// The years a grid's rules span when no date is given; a posted date may name any year of the
// calendar pages (kFirstDateParamYear to kLastDateParamYear).
constexpr long kFirstYear = 1001, kLastYear = 9999;

// How often a grid's add is made on the calendar as stored when other saves keep coming between
// its read and its write: each time, one of the saves that met goes through, so all of a burst of
// them do well before this; it keeps a page from being held for ever.
constexpr int kAddAttempts = 64;

bool Equals(const SWCharString& value, const char16_t* word) {
    return VarBstrCmp(CComBSTR(value.str()), CComBSTR(word), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

using ChangeStep = CCalendarAdminPage::ChangeStep;

// A store step of a change that failed: reported with the reporter's text under `method` at `line`
// and answered with the general error page; the step fails with `failure`.
ChangeStep StepFailed(IErrorSink* errorSink, IResponseWriter* writer, HRESULT failure, int line, const char* method) {
    SWCharString message;
    ReportHResultError(errorSink, failure, line, method, message);
    return ChangeStep(failure, WriteGeneralErrorPage(writer));
}

// More run days posted than the view has days: answered with the missing-field page naming
// "finalRunDays"; the step fails with E_FAIL.
ChangeStep TooManyRunDays(IResponseWriter* writer) {
    return ChangeStep(E_FAIL, WriteMissingFormFieldPage(writer, SWCharString(kFinalRunDays)));
}

}  // namespace

HRESULT CCalendarAdminPage::HandleSetDates(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleSetDates";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> form;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, form);
    if (FAILED(hr)) return hr;
    auto unavailable = [&](HRESULT failure, int line) {
        ReportErrorMessage(errorSink, line, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return failure;
    };
    CComPtr<ISCalendar> calendar;
    hr = m_pInfoObj ? m_pInfoObj->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar)) : E_NOINTERFACE;
    if (FAILED(hr) || !calendar) return unavailable(FAILED(hr) ? hr : E_NOINTERFACE, __LINE__);
    CComPtr<ISBusinessCalendarDays> days;
    hr = calendar->get_Days(&days);
    if (FAILED(hr) || !days) return unavailable(FAILED(hr) ? hr : E_POINTER, __LINE__);

    // Nothing posted is taken from a user who may not change the calendar.
    if (!MayEdit(m_pInfoObj)) return WriteChangeDeniedPage(writer);

    SWCharString viewType;
    if (!UrlValue(urlData, u"dates_caltype", viewType)) return WriteMissingParameterPage(writer, SWCharString(u"dates_caltype"));
    SWCharString dateText;
    const bool viewDateGiven = UrlValue(urlData, u"dates_date", dateText);
    SWCharString submitDate;
    const RequestText submitRead = ReadUrlText(urlData, u"dates_submit_date", submitDate);
    if (submitRead == RequestText::Text) dateText = submitDate;
    else if (submitRead == RequestText::Refused || !viewDateGiven)
        return WriteMissingParameterPage(writer, SWCharString(u"dates_date"));
    const SDate date = ParseDateParam(dateText);
    if (!date.IsValid()) return WriteMissingParameterPage(writer, SWCharString(u"dates_date"));

    // A form drawn before the calendar changed changes nothing; the link reloads the view it was
    // drawn in, as the calendar is now.
    SWCharString reloadExtra = SWCharString(u"dates_caltype=") + MorLib400::SWebEncode::URLEncodeSimple(viewType) +
                               SWCharString(u"&dates_date=") + FormatDateParam(date);
    SWCharString shownOriginText;
    const SDate shownOrigin =
        UrlValue(urlData, u"dates_orgdate", shownOriginText) ? ParseDateParam(shownOriginText) : SDate();
    if (shownOrigin.IsValid()) reloadExtra += SWCharString(u"&dates_orgdate=") + FormatDateParam(shownOrigin);
    const SWCharString reloadURL = BuildObjectCommandURL(request, urlData, SWCharString(u"dates"), reloadExtra);
    // The month form is stale only when the month it drew changed. A grid draws nothing stored:
    // its post is taken once, and posted again (a double click, or Back and post) it adds nothing
    // and leads to the run days its first post added.
    const bool monthView = Equals(viewType, u"mod_mn");
    const bool grid = Equals(viewType, u"gen_mn_wkdy") || Equals(viewType, u"gen_mn_dt");
    std::optional<DrawClaim> claim;
    if (monthView) {
        if (!IsFormCurrent(CalendarForm::Month, date, request, urlData, writer, reloadURL, hr)) return hr;
    } else if (grid) {
        claim.emplace(request, urlData);
        if (claim->State() == DrawClaim::Refused) return WriteCalendarChangedPage(request, writer, reloadURL);
        if (claim->State() == DrawClaim::Taken) {
            const SWCharString yearView = BuildObjectCommandURL(
                request, urlData, SWCharString(u"dates"),
                SWCharString(u"dates_caltype=std_yr&dates_date=") + FormatDateParam(date));
            return WriteTakenBeforePage(request, writer, yearView, kStrRunDaysAddedBefore, kStrShowRunDays);
        }
    }

    auto missingField = [&](const char16_t* field, int line) {
        const SWCharString name(field);
        ReportErrorMessage(errorSink, line, kMethod, MissingFieldMessage(name));
        return WriteMissingFormFieldPage(writer, name);
    };
    SWCharString runDayText;
    if (!PostValue(form, kFinalRunDays, runDayText)) return missingField(kFinalRunDays, __LINE__);
    SStrTok runDays(runDayText, SWCharString(u","));
    const SStrTok postedRunDays = runDays;  // read again when a grid's add is made again

    // The rules as the change steps find them: steps that leave them so change nothing, and
    // nothing is committed (not even the days property that reading the rules made).
    const SWCharString rulesBefore = RulesFingerprint();
    ChangeStep change;
    if (monthView) {
        SWCharString removedText;
        if (!PostValue(form, kRemovedRecurrences, removedText)) return missingField(kRemovedRecurrences, __LINE__);
        SStrTok removed(removedText, SWCharString(u";"));
        change = SetMonthly(request, errorSink, date, runDays, removed, calendar);
    } else if (Equals(viewType, u"gen_mn_wkdy")) {
        change = SetGenericMonthlyWeekDay(request, errorSink, runDays, days);
    } else if (Equals(viewType, u"gen_mn_dt")) {
        change = SetGenericMonthlyDate(request, errorSink, runDays, days);
    } else {
        return WriteMissingParameterPage(writer, SWCharString(u"dates_caltype"));
    }
    // A failed change is not committed. The answer is the error page the step wrote, or, when it
    // could write none, the failure itself: never an empty page that reads as success.
    if (FAILED(change.hr)) return change.Answer();

    auto commitFailed = [&](HRESULT failure, int line, bool committing) {
        SWCharString message;
        ReportHResultError(errorSink, failure, line, kMethod, message);
        if (failure == REPOSITORY_E_ACCESS_DENIED) return WriteChangeDeniedPage(writer);
        if (failure == REPOSITORY_E_CHANGED_MEANWHILE) return WriteCalendarChangedPage(request, writer, reloadURL);
        return committing ? WriteCommitErrorPage(writer, message) : WriteErrorMessagePage(writer, message);
    };
    CComPtr<ISInfoObjects> parent;
    hr = m_pInfoObj->get_ParentInfoObjects(&parent);
    if (FAILED(hr) || !parent) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pInfoCol))");
        return commitFailed(FAILED(hr) ? hr : E_FAIL, __LINE__, false);
    }
    CComPtr<ISInfoStore> infoStore;
    hr = parent->get_InfoStore(&infoStore);
    if (FAILED(hr) || !infoStore) {
        PageAssert(__LINE__, "SUCCEEDED(pInfoCol->get_InfoStore(&pInfoStore))");
        return commitFailed(FAILED(hr) ? hr : E_FAIL, __LINE__, false);
    }
    if (RulesFingerprint() != rulesBefore) {
        hr = infoStore->Commit(parent);
        // A grid only adds and drew nothing stored: when another save came between its read and its
        // write, the same add is made on the calendar as stored now and committed, so that neither
        // save is lost and none is refused.
        for (int attempt = 1; grid && hr == REPOSITORY_E_CHANGED_MEANWHILE && attempt < kAddAttempts; ++attempt) {
            bool changed = false;
            SStrTok again = postedRunDays;
            change = AddToStoredCalendar(request, errorSink, Equals(viewType, u"gen_mn_wkdy"), again, infoStore, parent,
                                         changed);
            if (FAILED(change.hr)) return change.page ? *change.page : commitFailed(change.hr, __LINE__, true);
            hr = changed ? infoStore->Commit(parent) : S_OK;
        }
        if (FAILED(hr)) return commitFailed(hr, __LINE__, true);
        if (claim) claim->Done(CalendarId(0), SWCharString());
    }

    if (!monthView) return HandleGetDates(request, errorSink, SWCharString(u"std_yr"));
    if (viewDateGiven) return HandleGetDates(request, errorSink, SWCharString(u"mod_mn"));
    // Posted without a view date: the month shown next is the month that was changed, not today's.
    if (!SetPageHeaders(request, errorSink, writer, hr)) return hr;
    SWCharString originText;
    SDate origin;
    if (UrlValue(urlData, u"dates_orgdate", originText)) origin = ParseDateParam(originText);
    if (!origin.IsValid()) origin = SDate::Today();
    return HandleGetModifiableMonthly(request, errorSink, date, origin);
}

ChangeStep CCalendarAdminPage::AddToStoredCalendar(IRequest* request, IErrorSink* errorSink, bool weekdays,
                                                   SStrTok& runDays, ISInfoStore* infoStore,
                                                   CComPtr<ISInfoObjects>& collection, bool& changed) {
    changed = false;
    CComPtr<ISInfoObjects> stored;
    HRESULT hr = infoStore->Query(
        CComBSTR((SWCharString(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID = ") + Decimal(CalendarId(0))).str()),
        &stored);
    LONG count = 0;
    if (SUCCEEDED(hr) && stored) hr = stored->get_Count(&count);
    // Gone meanwhile (or out of the user's sight): the add has nothing to be made on.
    if (SUCCEEDED(hr) && (!stored || count < 1)) hr = REPOSITORY_E_CHANGED_MEANWHILE;
    CComPtr<ISInfoObject> object;
    if (SUCCEEDED(hr)) hr = stored->get_Item(CComVariant(LONG(1)), &object);
    if (SUCCEEDED(hr) && !object) hr = E_POINTER;
    CComPtr<ISCalendar> calendar;
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar));
    CComPtr<ISBusinessCalendarDays> days;
    if (SUCCEEDED(hr)) hr = calendar ? calendar->get_Days(&days) : E_NOINTERFACE;
    if (SUCCEEDED(hr) && !days) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    // The page goes on with the calendar as stored now.
    m_pInfoObj = object;
    collection = stored;
    const SWCharString rulesBefore = RulesFingerprint();
    const ChangeStep added = weekdays ? SetGenericMonthlyWeekDay(request, errorSink, runDays, days)
                                      : SetGenericMonthlyDate(request, errorSink, runDays, days);
    if (FAILED(added.hr)) return added;
    changed = RulesFingerprint() != rulesBefore;
    return S_OK;
}

ChangeStep CCalendarAdminPage::SetMonthly(IRequest* request, IErrorSink* errorSink, const SDate& date,
                                          SStrTok& runDays, SStrTok& removedGroups, ISCalendar* calendar) {
    static constexpr char kMethod[] = "CCalendarAdminPage::SetMonthly";
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    auto failed = [&](HRESULT failure, int line) { return StepFailed(errorSink, writer, failure, line, kMethod); };

    // The k-th value is the month's k-th day: October 1582 has 21 (1-4, then 15-31). More values
    // than days are refused before anything is changed.
    const LONG year = date.GetYear(), month = date.GetMonth();
    const std::vector<int32_t> monthDays = DaysOfMonth(year, month);
    size_t valueCount = 0;
    for (SStrTok counter = runDays; !counter.LeftStr().empty();) ++valueCount;
    if (valueCount > monthDays.size()) return TooManyRunDays(writer);

    // Whole groups first, so that a day whose only rule was in a removed group is set as posted.
    // Each id is read at full width; one beyond 32 bits names no group, and each is removed once.
    std::set<LONG> removed;
    for (SWCharString text = removedGroups.LeftStr(); !text.empty(); text = removedGroups.LeftStr()) {
        LONG id = 0;
        if (!ReadPostedLong(text, FieldRanges::Long, id)) continue;
        if (!removed.insert(id).second) continue;
        hr = calendar->RemoveGroup(id);
        if (FAILED(hr)) return failed(hr, __LINE__);
    }

    CComPtr<ISBusinessCalendarDays> days;
    hr = calendar->get_Days(&days);
    if (FAILED(hr) || !days) {
        ReportErrorMessage(errorSink, __LINE__, kMethod,
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return FAILED(hr) ? hr : E_POINTER;
    }
    for (size_t next = 0; next < monthDays.size(); ++next) {
        const SWCharString value = runDays.LeftStr();
        if (value.empty()) return S_OK;
        const LONG k = monthDays[next];
        VARIANT_BOOL isRunDay = VARIANT_FALSE;
        hr = calendar->RunDay(k, month, year, &isRunDay);
        if (FAILED(hr)) return failed(hr, __LINE__);
        const bool chosen = !Equals(value, u"0");
        if (chosen && isRunDay == VARIANT_FALSE) {
            CComPtr<ISBusinessCalendarDay> added;
            hr = days->Add(k, month, year, k, month, year, InfoStoreWeekDay(0), 0, 0, &added);
        } else if (!chosen && isRunDay != VARIANT_FALSE) {
            hr = calendar->Remove(k, month, year, k, month, year);
        }
        if (FAILED(hr)) return failed(hr, __LINE__);
    }
    return S_OK;
}

ChangeStep CCalendarAdminPage::SetGenericMonthlyWeekDay(IRequest* request, IErrorSink* errorSink, SStrTok& runDays,
                                                        ISBusinessCalendarDays* days) {
    static constexpr char kMethod[] = "CCalendarAdminPage::SetGenericMonthlyWeekDay";
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    SDate start, end;
    const ChangeStep dates = GetStartEndDatesFromRequest(request, errorSink, start, end);
    if (FAILED(dates.hr)) return dates;
    if (!start.IsValid()) start = SDate(kFirstYear, 1, 1);
    if (!end.IsValid()) end = SDate(kLastYear, 1, 1);

    for (LONG k = 1;; ++k) {
        const SWCharString value = runDays.LeftStr();
        if (value.empty()) return S_OK;
        if (Equals(value, u"0")) continue;
        const LONG dayOfWeek = (k - 1) % 7 + 1;
        LONG week = (k - 1) / 7 + 1;
        if (week > 5) return TooManyRunDays(writer);
        if (week == 5) week = 6;  // the fifth row stands for the last seven days of the month
        CComPtr<ISBusinessCalendarDay> added;
        hr = days->Add(start.GetDay(), start.GetMonth(), start.GetYear(), end.GetDay(), end.GetMonth(), end.GetYear(),
                       InfoStoreWeekDay(dayOfWeek), week, 0, &added);
        if (FAILED(hr)) return StepFailed(errorSink, writer, hr, __LINE__, kMethod);
    }
}

ChangeStep CCalendarAdminPage::SetGenericMonthlyDate(IRequest* request, IErrorSink* errorSink, SStrTok& runDays,
                                                     ISBusinessCalendarDays* days) {
    static constexpr char kMethod[] = "CCalendarAdminPage::SetGenericMonthlyDate";
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    SDate start, end;
    const ChangeStep dates = GetStartEndDatesFromRequest(request, errorSink, start, end);
    if (FAILED(dates.hr)) return dates;

    for (LONG k = 1;; ++k) {
        const SWCharString value = runDays.LeftStr();
        if (value.empty()) return S_OK;
        if (k > 31) return TooManyRunDays(writer);
        if (Equals(value, u"0")) continue;
        const ChangeStep added = AddMonthlyDay(request, errorSink, start, end, k, 0, 0, days);
        if (FAILED(added.hr)) return added;
    }
}

ChangeStep CCalendarAdminPage::GetStartEndDatesFromRequest(IRequest* request, IErrorSink* errorSink, SDate& start,
                                                           SDate& end) {
    static constexpr char kMethod[] = "CCalendarAdminPage::GetStartEndDatesFromRequest";
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> form;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, form);
    if (FAILED(hr)) return hr;

    bool used[2] = {false, false};
    const char16_t* const flags[2] = {u"usingStartDate", u"usingEndDate"};
    for (int i = 0; i < 2; ++i) {
        SWCharString value;
        HRESULT read = S_OK;
        const RequestText answer = ReadPostText(form, flags[i], value, &read);
        if (answer != RequestText::Text) {
            const SWCharString name(flags[i]);
            ReportErrorMessage(errorSink, __LINE__, kMethod, MissingFieldMessage(name));
            // The read's own failure; a value holding a NUL is refused as not posted.
            return ChangeStep(answer == RequestText::Absent ? read : E_INVALIDARG,
                              WriteMissingFormFieldPage(writer, name));
        }
        used[i] = Equals(value, u"1");
    }
    start = SDate();
    end = SDate();
    if (used[0]) {
        const ChangeStep read = GetDateFromRequest(request, errorSink, u"StartYear", u"StartMonth", u"StartDay", start);
        if (FAILED(read.hr)) return read;
    }
    if (used[1]) {
        const ChangeStep read = GetDateFromRequest(request, errorSink, u"EndYear", u"EndMonth", u"EndDay", end);
        if (FAILED(read.hr)) return read;
    }
    return S_OK;
}

ChangeStep CCalendarAdminPage::GetDateFromRequest(IRequest* request, IErrorSink* errorSink, const char16_t* yearField,
                                                  const char16_t* monthField, const char16_t* dayField, SDate& date) {
    static constexpr char kMethod[] = "CCalendarAdminPage::GetDateFromRequest";
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> form;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, writer, form);
    if (FAILED(hr)) return hr;
    auto refuse = [&](const char16_t* field, int line) {
        const SWCharString name(field);
        ReportErrorMessage(errorSink, line, kMethod, MissingFieldMessage(name));
        return ChangeStep(E_FAIL, WriteMissingFormFieldPage(writer, name));
    };

    // Read at full width: a month of 257 is out of range, not January.
    const char16_t* const fields[3] = {yearField, monthField, dayField};
    long values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        SWCharString text;
        if (!PostValue(form, fields[i], text) || !MorLib400::SWCharStringConv::FromString(text, values[i]))
            return refuse(fields[i], __LINE__);
    }
    // A date that does not exist is refused, naming the field that is out of range.
    if (values[0] < kFirstDateParamYear || values[0] > kLastDateParamYear) return refuse(yearField, __LINE__);
    if (values[1] < 1 || values[1] > 12) return refuse(monthField, __LINE__);
    const SDate posted{int32_t(values[0]), int32_t(values[1]), values[2] >= 1 && values[2] <= 31 ? int32_t(values[2]) : 0};
    if (!posted.IsValid()) return refuse(dayField, __LINE__);
    date = posted;
    return S_OK;
}

ChangeStep CCalendarAdminPage::AddMonthlyDay(IRequest* request, IErrorSink* errorSink, const SDate& start,
                                             const SDate& end, LONG day, LONG dayOfWeek, LONG weekOfMonth,
                                             ISBusinessCalendarDays* days) {
    static constexpr char kMethod[] = "CCalendarAdminPage::AddMonthlyDay";
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    auto failed = [&](HRESULT failure, int line) { return StepFailed(errorSink, writer, failure, line, kMethod); };

    const bool startGiven = start.IsValid(), endGiven = end.IsValid();
    const LONG firstYear = startGiven ? start.GetYear() : kFirstYear;
    const LONG lastYear = endGiven ? end.GetYear() : kLastYear;
    // The range as it is meant, the defaults filled in: a start after the end is refused, as the
    // weekday grid's rule is.
    const SDate from = startGiven ? start : SDate(firstYear, 1, 1);
    const SDate to = endGiven ? end : SDate(lastYear, 12, 31);
    if (from > to) return failed(SDK_E_INVALID_VALUE, __LINE__);

    const bool firstWhole = !startGiven || (start.GetMonth() == 1 && start.GetDay() <= day);
    const bool lastWhole = !endGiven || (end.GetMonth() == 12 && end.GetDay() >= day);
    LONG group = 0;
    hr = days->get_NextGroupID(&group);
    if (FAILED(hr)) return failed(hr, __LINE__);

    auto add = [&](LONG startMonth, LONG startYear, LONG endMonth, LONG endYear) {
        CComPtr<ISBusinessCalendarDay> added;
        return days->Add(day, startMonth, startYear, day, endMonth, endYear, InfoStoreWeekDay(dayOfWeek), weekOfMonth, group,
                         &added);
    };
    // The day of month m in year y, when it exists and lies within the range.
    auto inRange = [&](LONG year, LONG month) {
        const SDate candidate(year, month, day);
        return candidate.IsValid() && candidate >= from && candidate <= to;
    };

    const LONG wholeFrom = firstWhole ? firstYear : firstYear + 1;
    const LONG wholeTo = lastWhole ? lastYear : lastYear - 1;
    if (wholeFrom <= wholeTo) {
        hr = add(0, wholeFrom, 0, wholeTo);
        if (FAILED(hr)) return failed(hr, __LINE__);
    }
    if (firstYear != lastYear) {
        if (!firstWhole) {
            for (LONG m = from.GetMonth(); m <= 12; ++m) {
                if (!inRange(firstYear, m)) continue;
                hr = add(m, firstYear, m, firstYear);
                if (FAILED(hr)) return failed(hr, __LINE__);
            }
        }
        if (!lastWhole) {
            for (LONG m = to.GetMonth(); m >= 1; --m) {
                if (!inRange(lastYear, m)) continue;
                hr = add(m, lastYear, m, lastYear);
                if (FAILED(hr)) return failed(hr, __LINE__);
            }
        }
    } else if (!(firstWhole && lastWhole)) {
        for (LONG m = from.GetMonth(); m <= to.GetMonth(); ++m) {
            if (!inRange(firstYear, m)) continue;
            hr = add(m, firstYear, m, firstYear);
            if (FAILED(hr)) return failed(hr, __LINE__);
        }
    }
    return hr;
}
