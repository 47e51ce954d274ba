// The month printer and the date value of the calendar pages' URLs.
#include "CalendarPrinter.h"

#include <algorithm>
#include <vector>

#include "BasicPageRequest.h"
#include "ccalendarday.h"
#include "morlib/sresstring.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagetext.h"
#include "sourceline.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

}  // namespace

CCalendarMonthPrinter::CCalendarMonthPrinter(const SWCharString& dayTemplate, const SWCharString& runValue,
                                             const SWCharString& nonRunValue, const SWCharString& firstColumnValue,
                                             const SWCharString& otherColumnValue, ISCalendar* calendar)
    : m_DayTemplate(dayTemplate),
      m_RunValue(runValue),
      m_NonRunValue(nonRunValue),
      m_FirstColumnValue(firstColumnValue),
      m_OtherColumnValue(otherColumnValue),
      m_pCalendar(calendar),
      m_FillerTemplate(LoadHTMLTemplate(kTplPrinterFiller).GetTemplate()) {}

CCalendarMonthPrinter::~CCalendarMonthPrinter() = default;

void CCalendarMonthPrinter::PrepareMonths(const SDate& first, int count, bool groups) {
    if (!m_pCalendar) return;
    m_Span = CalendarSpan();
    m_SpanAnswered = false;
    m_SpanHasGroups = groups;
    CComQIPtr<ICalendarSpan> spans(m_pCalendar);
    CalendarSpanRequest request;
    request.firstYear = first.GetYear();
    request.firstMonth = first.GetMonth();
    request.monthCount = count;
    request.groups = groups;
    request.maxDescriptions = kMaxGroupDescriptions;
    request.rules = groups;
    m_SpanAnswered = spans && SUCCEEDED(spans->AnswerSpan(&request, &m_Span));
    if (!m_SpanAnswered) m_Span = CalendarSpan();
    // A group answer without every rule would be wrong; the calendar refuses it day by day.
    if (m_SpanAnswered && groups && m_Span.unreadRules > 0) PageAssert(__LINE__, "FALSE");
}

void CCalendarMonthPrinter::BeginMonth(const SDate& date) {
    if (!m_pCalendar) return;
    m_GridMode = false;
    m_Year = date.GetYear();
    m_Month = date.GetMonth();
    m_Weekdays.fill(-1);
    m_DayCount = 0;
    m_LastDay = 0;
    for (int32_t day : DaysOfMonth(m_Year, m_Month)) {
        m_Weekdays[size_t(day)] = int8_t(SDate(m_Year, m_Month, day).GetDayOfWeek());
        m_LastDay = day;
        ++m_DayCount;
    }
    // Not a month: nothing to print.
    m_Day = m_DayCount > 0 ? 1 : -1;
    m_FirstWeekday = m_DayCount > 0 ? m_Weekdays[1] : 0;
    if (m_DayCount > 0 && !SpanMonth()) PrepareMonths(date, 1, false);
}

const CalendarSpanMonth* CCalendarMonthPrinter::SpanMonth() const {
    if (!m_SpanAnswered) return nullptr;
    for (const CalendarSpanMonth& month : m_Span.months)
        if (month.year == m_Year && month.month == m_Month) return &month;
    return nullptr;
}

void CCalendarMonthPrinter::SetGenericGrid(int firstWeekday, int cellCount, bool markFirstColumn) {
    m_Year = m_Month = m_Day = 1;
    m_FirstWeekday = firstWeekday;
    m_LastDay = cellCount;
    m_DayCount = cellCount;
    m_MarkFirstColumn = markFirstColumn;
    m_GridMode = true;
}

SWCharString CCalendarMonthPrinter::Filler(int cells) const {
    SResString filler(m_FillerTemplate, u'%');
    filler << Decimal(cells);
    return filler.ToString();
}

SWCharString CCalendarMonthPrinter::PrintWeek(bool annotate) {
    if (m_Day <= 0) return SWCharString();
    SWCharString row;
    int cells = 0;
    if (m_Day == 1 && m_FirstWeekday != 0) {
        row += Filler(m_FirstWeekday);
        cells = m_FirstWeekday;
    }
    do {
        row += PrintDay(cells == 0 && m_MarkFirstColumn, annotate);
        ++cells;
    } while (m_Day <= m_LastDay && cells < 7);
    if (cells < 7) row += Filler(7 - cells);
    if (m_Day > m_LastDay) m_Day = -1;
    return row;
}

SWCharString CCalendarMonthPrinter::PrintDay(bool firstColumn, bool annotate) {
    if (m_Day <= 0 || m_Day > m_LastDay) return SWCharString();
    SResString cell(m_DayTemplate, u'%');
    cell << Decimal(m_Day) << (IsRunDay() ? m_RunValue : m_NonRunValue)
         << (firstColumn ? m_FirstColumnValue : m_OtherColumnValue);
    if (annotate) {
        SWCharString ids, descriptions;
        GetDayGroups(ids, descriptions);
        cell << ids << descriptions << SWCharString();
    }
    m_Day = NextDay(m_Day);
    return cell.ToString();
}

int32_t CCalendarMonthPrinter::NextDay(int32_t day) const {
    ++day;
    if (!m_GridMode)
        while (day <= m_LastDay && m_Weekdays[size_t(day)] < 0) ++day;
    return day;
}

bool CCalendarMonthPrinter::IsRunDay() {
    if (!m_pCalendar || m_GridMode) return false;
    if (const CalendarSpanMonth* month = SpanMonth()) return month->run[size_t(m_Day)];
    VARIANT_BOOL answer = VARIANT_FALSE;
    return SUCCEEDED(m_pCalendar->RunDay(m_Day, m_Month, m_Year, &answer)) && answer != VARIANT_FALSE;
}

// The groups' texts as GetDayGroups joins them: up to kMaxGroupDescriptions descriptions, fewer
// once the text passes kMaxGroupTextLength, and " ..." when some are left out.
void CCalendarMonthPrinter::GetSpanDayGroups(const CalendarSpanMonth& month, SWCharString& ids,
                                             SWCharString& descriptions) {
    ids = SWCharString();
    descriptions = SWCharString();
    if (m_Span.unreadRules > 0) return;
    for (LONG group : month.groups[size_t(m_Day)]) {
        const auto facts = m_Span.groups.find(group);
        if (facts == m_Span.groups.end() || !facts->second.moreThanOneDay) continue;
        if (!ids.empty()) {
            ids += u";";
            descriptions += u";";
        }
        ids += Decimal(group);
        SWCharString text;
        const std::vector<SWCharString>& texts = facts->second.descriptions;
        for (LONG i = 0; i < facts->second.descriptionCount; ++i) {
            if (i >= kMaxGroupDescriptions || text.str().size() > kMaxGroupTextLength || size_t(i) >= texts.size()) {
                text += u" ...";
                break;
            }
            if (!text.empty()) text += u" ";
            text += texts[size_t(i)];
        }
        descriptions += MorLib400::SWebEncode::HTMLEncode(text);
    }
}

void CCalendarMonthPrinter::GetDayGroups(SWCharString& ids, SWCharString& descriptions) {
    ids = SWCharString();
    descriptions = SWCharString();
    if (!m_pCalendar) return;
    if (const CalendarSpanMonth* month = SpanMonth(); month && m_SpanHasGroups)
        return GetSpanDayGroups(*month, ids, descriptions);
    CComPtr<ISGroupIDs> groups;
    if (FAILED(m_pCalendar->get_GroupIDs(m_Day, m_Month, m_Year, &groups)) || !groups) {
        PageAssert(__LINE__, "FALSE");
        return;
    }
    if (FAILED(groups->Reset())) return;
    for (;;) {
        LONG group = 0, fetched = 0;
        if (groups->Next(1, &group, &fetched) != S_OK || fetched != 1) break;
        VARIANT_BOOL several = VARIANT_FALSE;
        if (FAILED(m_pCalendar->MoreThanOneDay(group, &several)) || several == VARIANT_FALSE) continue;
        if (!ids.empty()) {
            ids += u";";
            descriptions += u";";
        }
        ids += Decimal(group);

        SWCharString text;
        CComPtr<ISGroupDescriptions> texts;
        LONG count = 0;
        if (SUCCEEDED(m_pCalendar->get_GroupDescriptions(group, &texts)) && texts && SUCCEEDED(texts->Reset()) &&
            SUCCEEDED(texts->get_Count(&count))) {
            for (LONG i = 0; i < count; ++i) {
                if (i >= kMaxGroupDescriptions || text.str().size() > kMaxGroupTextLength) {
                    text += u" ...";
                    break;
                }
                CComBSTR one;
                LONG got = 0;
                if (texts->Next(1, &one, &got) == S_OK && got == 1) {
                    if (!text.empty()) text += u" ";
                    text += BstrText(one.m_str);
                }
            }
        }
        // The texts are the calendar's and may hold markup characters; the cell places them in
        // HTML (and attributes), so they go in encoded, quotes included.
        descriptions += MorLib400::SWebEncode::HTMLEncode(text);
    }
}

std::vector<int32_t> DaysOfMonth(int32_t year, int32_t month) {
    std::vector<int32_t> days;
    const int32_t last = SDate::DaysInMonth(year, month);
    for (int32_t day = 1; day <= last; ++day)
        if (SDate(year, month, day).IsValid()) days.push_back(day);
    return days;
}

SWCharString FormatDateParam(const SDate& date) {
    if (!date.IsValid()) return SWCharString();
    return Decimal(date.GetYear()) + SWCharString(u"_") + Decimal(date.GetMonth()) + SWCharString(u"_") +
           Decimal(date.GetDay());
}

SDate ParseDateParam(const SWCharString& text) {
    const std::u16string& s = text.str();
    if (s.empty()) return SDate();
    std::vector<SWCharString> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find(u'_', start);
        parts.emplace_back(s.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    if (parts.size() != 3) return SDate();
    int fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (parts[i].empty() || !MorLib400::SWCharStringConv::FromString(parts[i], fields[i], 10)) return SDate();
    const int year = fields[0], month = fields[1], day = fields[2];
    if (year < kFirstDateParamYear || year > kLastDateParamYear || month < 1 || month > 12 || day < 1 || day > 31)
        return SDate();
    const SDate date(year, month, day);
    return date.IsValid() ? date : SDate();
}
