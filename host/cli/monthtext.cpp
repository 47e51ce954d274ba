#include "monthtext.h"

#include <cstdio>

#include "morlib/sdate.h"

namespace {
// A column is four characters: the day's number, its mark and a space, so that a marked day
// stays apart from the next one.
constexpr char kHeader[] = "Su  Mo  Tu  We  Th  Fr  Sa";
constexpr size_t kWidth = sizeof kHeader - 1;
}  // namespace

const char* MonthName(int month) {
    static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? names[month - 1] : "?";
}

HRESULT MonthText(int year, int month, const std::function<HRESULT(int day, bool& marked)>& isMarked,
                  std::vector<std::string>& lines) {
    if (year < 1 || month < 1 || month > 12) return E_INVALIDARG;
    std::string title = std::string(MonthName(month)) + " " + std::to_string(year);
    const size_t pad = title.size() < kWidth ? (kWidth - title.size()) / 2 : 0;
    lines.push_back(std::string(pad, ' ') + title);
    lines.push_back(kHeader);

    std::string week;
    int column = 0;  // of the next cell, 0 = Sunday
    auto endWeek = [&] {
        while (!week.empty() && week.back() == ' ') week.pop_back();
        lines.push_back(week);
        week.clear();
    };
    const int days = MorLib400::SDate::DaysInMonth(year, month);
    for (int day = 1; day <= days; ++day) {
        const MorLib400::SDate date(year, month, day);
        if (!date.IsValid()) continue;  // the days dropped when the calendar changed in 1582
        const int weekday = date.GetDayOfWeek();
        if (weekday < column) {
            endWeek();
            column = 0;
        }
        if (week.empty()) column = 0;
        for (; column < weekday; ++column) week += "    ";
        bool marked = false;
        HRESULT hr = isMarked(day, marked);
        if (FAILED(hr)) return hr;
        char cell[16];
        std::snprintf(cell, sizeof cell, "%2d%c ", day, marked ? '*' : ' ');
        week += cell;
        column = weekday + 1;
    }
    if (!week.empty()) endWeek();
    return S_OK;
}
