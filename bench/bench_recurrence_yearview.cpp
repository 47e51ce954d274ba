// The recurrence page's year view of a 1,000-rule calendar against twelve single-month prints of
// the same months (a printer each, as a page that drew one month at a time would), so that the
// cost of the view's own work (templates, captions, keys) shows as a ratio near 1; and the year
// view of calendars of 10,000 and 30,000 rules, to show how it grows with the rules.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/fake_infoobject.h"
#include "BasicPageRequest.h"
#include "CalendarPrinter.h"
#include "ComCalendar.h"
#include "ISCalendar.h"
#include "ObjectAdminPageYearView.h"
#include "module.h"
#include "morlib/sresstring.h"
#include "repository/objects/infostore.h"
#include "win32/resources.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

void EnsurePluginStarted() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

// A session that only tells its locale.
class LocaleSession final : public ISEnterpriseSession {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != UUIDOF(ISEnterpriseSession)) return E_NOINTERFACE;
        *out = static_cast<ISEnterpriseSession*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_UserInfo(ISUserInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Locale(LCID* locale) override { return locale ? (*locale = 0x0409, S_OK) : E_POINTER; }
    STDMETHODIMP get_Service(BSTR, BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_SecurityManager(ISSecurityManager**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TimeZone(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SystemProperties(IPropBag**) override { return E_NOTIMPL; }
    STDMETHODIMP GetServerServices(BSTR, LONG, IServerServices**) override { return E_NOTIMPL; }
};

// A calendar of `count` rules of the usual shapes: dated ranges, yearly days, weekdays of a week,
// days of every month.
struct BenchCalendar {
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar;

    bool Build(int count) {
        inner = FakeInfoObject::Create();
        inner->locale = 0x0409;
        CComObject<CCalendar>* made = nullptr;
        if (FAILED(CComObject<CCalendar>::CreateInstance(&made))) return false;
        calendar = made;
        if (FAILED(made->Initialize(inner, VARIANT_FALSE))) return false;
        CComPtr<ISBusinessCalendarDays> days;
        if (FAILED(calendar->get_Days(&days))) return false;
        std::mt19937 random(20050101);
        auto pick = [&](LONG low, LONG high) { return std::uniform_int_distribution<LONG>(low, high)(random); };
        for (int i = 0; i < count; ++i) {
            const LONG month = pick(1, 12), day = pick(1, 26);
            LONG r[8] = {};
            switch (i % 4) {
                case 0: r[0] = day, r[1] = month, r[2] = 2005, r[3] = day + 2, r[4] = month, r[5] = 2005; break;
                case 1: r[0] = day, r[1] = month, r[3] = day, r[4] = month; break;
                case 2: r[1] = month, r[4] = month, r[6] = pick(1, 7), r[7] = pick(1, 6); break;
                default: r[0] = day, r[3] = day, r[6] = pick(1, 7); break;
            }
            CComPtr<ISBusinessCalendarDay> added;
            if (FAILED(days->Add(r[0], r[1], r[2], r[3], r[4], r[5], InfoStoreWeekDay(r[6]), r[7], 0, &added)))
                return false;
        }
        return true;
    }
};

void BM_YearViewOfTheRecurrencePage(benchmark::State& state) {
    EnsurePluginStarted();
    BenchCalendar c;
    if (!c.Build(int(state.range(0)))) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    LocaleSession session;
    for (auto _ : state) {
        SWCharString html;
        BuildYearViewHTML(&session, c.calendar, SDate(2005, 2, 1), html);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_YearViewOfTheRecurrencePage)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_TwelveSingleMonthPrints(benchmark::State& state) {
    EnsurePluginStarted();
    BenchCalendar c;
    if (!c.Build(int(state.range(0)))) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    const SWCharString day = LoadHTMLTemplate(11951).GetTemplate();
    const SWCharString week = LoadHTMLTemplate(11962).GetTemplate();
    for (auto _ : state) {
        SWCharString html;
        for (int i = 0; i < 12; ++i) {
            const int month = 2 + i > 12 ? i - 10 : 2 + i;
            CCalendarMonthPrinter printer(day, COLOR_RUN_DAY, COLOR_NON_RUN_DAY, u"list", u"list", c.calendar);
            printer.BeginMonth(SDate(month == 1 ? 2006 : 2005, month, 1));
            while (printer.HasMoreWeeks()) html += (SResString(week, u'%') << printer.PrintWeek(false)).ToString();
        }
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_TwelveSingleMonthPrints)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
