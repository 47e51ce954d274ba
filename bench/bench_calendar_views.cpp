// The year view's run days on a calendar of 500 rules: the month printer, which walks the rules
// once per month and fills the cells from its map, against one RunDay call per day of the twelve
// months (each a walk of its own). Both print the same cells; the ratio is the printer's gain.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/fake_infoobject.h"
#include "CalendarPrinter.h"
#include "ComCalendar.h"
#include "ISCalendar.h"
#include "module.h"
#include "morlib/sresstring.h"
#include "win32/resources.h"

namespace {

constexpr LONG kYear = 2008;

void EnsurePluginStarted() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

// A calendar of `count` rules of the shapes people make: dated ranges, yearly days, weekdays of a
// week in some months, a day of every month, short dated ranges on a weekday.
CComPtr<ISCalendar> MakeCalendar(int count, CComPtr<FakeInfoObject>& inner) {
    std::mt19937 random(20080310);
    auto pick = [&](LONG low, LONG high) { return std::uniform_int_distribution<LONG>(low, high)(random); };
    inner = FakeInfoObject::Create();
    inner->locale = 0x0409;
    CComObject<CCalendar>* made = nullptr;
    if (FAILED(CComObject<CCalendar>::CreateInstance(&made))) return nullptr;
    CComPtr<ISCalendar> calendar = made;
    CComPtr<ISBusinessCalendarDays> days;
    if (FAILED(made->Initialize(inner, VARIANT_FALSE)) || FAILED(calendar->get_Days(&days))) return nullptr;
    for (int i = 0; i < count; ++i) {
        const LONG month = pick(1, 12), day = pick(1, 26);
        LONG r[8] = {};
        switch (pick(0, 4)) {
            case 0: {
                const LONG year = pick(kYear - 3, kYear);
                r[0] = day, r[1] = month, r[2] = year, r[3] = day + pick(0, 2), r[4] = month, r[5] = year;
                break;
            }
            case 1: r[0] = day, r[1] = month, r[3] = day, r[4] = month; break;
            case 2:
                r[1] = month, r[2] = kYear - 1, r[4] = month + (month < 12 ? pick(0, 1) : 0), r[5] = kYear + 1;
                r[6] = pick(1, 7), r[7] = pick(1, 6);
                break;
            case 3: r[0] = day, r[3] = day, r[6] = pick(1, 7); break;
            default:
                r[0] = day, r[1] = month, r[2] = kYear, r[3] = day + pick(0, 5), r[4] = month, r[5] = kYear;
                r[6] = pick(1, 7);
                break;
        }
        CComPtr<ISBusinessCalendarDay> added;
        if (FAILED(days->Add(r[0], r[1], r[2], r[3], r[4], r[5], InfoStoreWeekDay(r[6]), r[7], 0, &added)))
            return nullptr;
    }
    return calendar;
}

const MorLib400::SWCharString kDayCell(u"<td class=\"%3\" style=\"background-color: %2\">%1</td>");

// The twelve months through the printer, as the year view prints them.
size_t PrintYear(ISCalendar* calendar) {
    CCalendarMonthPrinter printer(kDayCell, COLOR_RUN_DAY, COLOR_NON_RUN_DAY, u"list", u"list", calendar);
    size_t length = 0;
    for (int month = 1; month <= 12; ++month) {
        printer.BeginMonth(MorLib400::SDate(kYear, month, 1));
        while (printer.HasMoreWeeks()) length += printer.PrintWeek(false).str().size();
    }
    return length;
}

// The same cells, each asking RunDay.
size_t PrintYearDayByDay(ISCalendar* calendar) {
    size_t length = 0;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= MorLib400::SDate::DaysInMonth(kYear, month); ++day) {
            VARIANT_BOOL run = VARIANT_FALSE;
            calendar->RunDay(day, month, kYear, &run);
            MorLib400::SResString cell(kDayCell, u'%');
            cell << long(day) << (run ? COLOR_RUN_DAY : COLOR_NON_RUN_DAY) << u"list";
            length += cell.ToString().str().size();
        }
    }
    return length;
}

void BM_YearViewPrinter(benchmark::State& state) {
    EnsurePluginStarted();
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar = MakeCalendar(int(state.range(0)), inner);
    if (!calendar) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(PrintYear(calendar));
}
BENCHMARK(BM_YearViewPrinter)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_YearViewRunDayPerDay(benchmark::State& state) {
    EnsurePluginStarted();
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar = MakeCalendar(int(state.range(0)), inner);
    if (!calendar) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(PrintYearDayByDay(calendar));
}
BENCHMARK(BM_YearViewRunDayPerDay)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
