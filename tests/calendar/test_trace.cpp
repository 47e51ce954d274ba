// Trace lines, argument texts, message IDs, assertion reports and error reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "morlib/slogger.h"
#include "morlib/strace.h"
#include "qoarray.h"
#include "sdkerrors.h"
#include "sdktrace.h"

using namespace MorLib400;

namespace {

// Checks the SDK tracing and error-reporting layer through a probe class whose methods use the
// trace macros the way plug-in COM methods do. Each TraceTest case starts from reset trace and
// assertion settings, drained record lists, cleared thread error information and one logger start.
// It then switches tracing on by file and level and compares the captured TraceRecord texts,
// levels, files and lines. Further cases cover the %n place filler STraceHelper, FormatTraceParam
// for VARIANTs, BSTRs, booleans and interface pointers, and the HRESULT-to-message-ID rule. The
// rest cover SAssert reports and how ReportDornicError fills IErrorInfo and the error-report list.
const GUID kProbeClsid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kProbeIid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// Builds the argument array ReportDornicError takes from UTF-16 literals, keeping their order; an
// empty list gives an empty array.
QOArray<SWCharString> Args(std::initializer_list<const char16_t*> texts) {
    QOArray<SWCharString> out;
    for (const char16_t* t : texts) out.Add(SWCharString(t));
    return out;
}

// A small traced class written the way the plug-in's COM methods are.
class CTraceProbe {
public:
    // With no arguments the entry line ends right after its tab. The closing line puts the return
    // code where the entry line has [-], so S_OK shows as [0].
    HRESULT Reset() {
        SDK_TRACE_IN("CTraceProbe::Reset");
        SDK_TRACE_RETURN("CTraceProbe::Reset", S_OK);
    }

    HRESULT get_Count(LONG* pCount) {
        // The entry line shows only whether an out pointer was passed, as [true] or [false], not
        // the pointer itself.
        SDK_TRACE_IN("CTraceProbe::get_Count", pCount != nullptr);
        // The null branch asserts only when assertions are on for this file, then reports and
        // returns. It never reaches SDK_TRACE_RETURN, so only the entry line is written.
        if (!pCount) {
            if (ShouldAssert(__FILE__)) SAssert(__FILE__, __LINE__, "false", "Invalid pointer pCount");
            return ReportDornicError(GUID_NULL, GUID_NULL, SDK_MSG_INVALID_POINTER, QOArray<SWCharString>(), E_POINTER);
        }
        *pCount = 7;
        // The closing line shows the value just written, so a successful call ends with [7].
        SDK_TRACE_RETURN("CTraceProbe::get_Count", S_OK, *pCount);
    }

    HRESULT RunDay(LONG Day, LONG Month, LONG Year, VARIANT_BOOL* pResult) {
        // pResult goes through FormatTraceParam, so the entry line shows the incoming VARIANT_BOOL
        // ([false] in the tests) and the closing line shows the value set.
        SDK_TRACE_IN("CTraceProbe::RunDay", Day, Month, Year, FormatTraceParam(pResult));
        // Only Day is range-checked. For Day 40 the failure code is first traced with
        // SDK_TRACE_OUT. It is then reported with the probe's class and interface IDs, message ID
        // 42203 from MessageIdFromHResult and the single argument "Day".
        if (Day < 1 || Day > 31) {
            SDK_TRACE_OUT("CTraceProbe::RunDay", SDK_E_INVALID_VALUE, Day, Month, Year, FormatTraceParam(pResult));
            return ReportDornicError(kProbeClsid, kProbeIid, MessageIdFromHResult(SDK_E_INVALID_VALUE), Args({u"Day"}),
                                     SDK_E_INVALID_VALUE);
        }
        *pResult = VARIANT_TRUE;
        SDK_TRACE_RETURN("CTraceProbe::RunDay", S_OK, Day, Month, Year, FormatTraceParam(pResult));
    }

    // Ten arguments fill places %2 to %11 of the line template, so the two-digit places get used.
    HRESULT Ten(LONG a1, LONG a2, LONG a3, LONG a4, LONG a5, LONG a6, LONG a7, LONG a8, LONG a9, LONG a10) {
        SDK_TRACE_IN("CTraceProbe::Ten", a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
        SDK_TRACE_RETURN("CTraceProbe::Ten", S_OK, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
    }

    HRESULT Named(BSTR name, LONG value) {
        // The BSTR's own text goes into the line as it is, even when it contains %n sequences.
        SDK_TRACE_IN("CTraceProbe::Named", FormatTraceParam(name), value);
        SDK_TRACE_RETURN("CTraceProbe::Named", S_OK, FormatTraceParam(name), value);
    }

    // The argument expression counts how often it is evaluated.
    HRESULT Counted(int& evaluations) {
        // Each macro evaluates its arguments only when its line is wanted. A traced call therefore
        // leaves evaluations at 2, and an untraced one leaves it at 0.
        SDK_TRACE_IN("CTraceProbe::Counted", ++evaluations);
        SDK_TRACE_RETURN("CTraceProbe::Counted", S_OK, ++evaluations);
    }
};

// Stops the logger however often it was started (other tests may have started it too) and says
// how often, so the caller can start it again as often.
int StopLogger() {
    // Calls Terminate until the logger reports it is no longer initialized and counts the calls.
    // After SetUp alone this returns 1.
    int starts = 0;
    while (SLogger::IsInitialized()) {
        SLogger::Terminate();
        ++starts;
    }
    return starts;
}
// Calls Initialize once per counted start, so the nesting depth is what it was before StopLogger.
void RestartLogger(int starts) {
    while (starts-- > 0) SLogger::Initialize();
}

// Renders a pointer with the same conversion the trace lines use for the object column, so
// expected texts can be built from &probe.
std::u16string PointerText(const void* p) { return SWCharStringConv::ToString(p).str(); }

// Keeps only the text of each record, in recording order, so a whole trace can be compared in one
// expectation.
std::vector<std::u16string> Texts(const std::vector<TraceRecord>& records) {
    std::vector<std::u16string> out;
    for (const TraceRecord& r : records) out.push_back(r.text);
    return out;
}

// Every test starts from nothing switched on and nothing recorded, with the logger started.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTraceSettings();
        ResetAssertionSettings();
        // Draining both lists discards anything earlier tests left behind, so each test counts
        // only its own records and reports.
        TakeTraceRecords();
        TakeAssertionReports();
        // Recording is switched off and then on again, ending on, so every ReportDornicError call
        // in the test is listed for TakeErrorReports.
        RecordErrorReports(false);
        RecordErrorReports(true);
        // Clears the thread's error information, so ReadErrorInfo sees only what the test itself
        // set.
        SetErrorInfo(0, nullptr);
        // One start, matched by the single Terminate in TearDown. Tests that stop the logger
        // restore the count themselves.
        SLogger::Initialize();
    }
    void TearDown() override {
        // Undoes SetUp's one start, then resets settings so nothing switched on here reaches the
        // next test.
        SLogger::Terminate();
        ResetTraceSettings();
        ResetAssertionSettings();
        SetErrorInfo(0, nullptr);
    }
};

}  // namespace

TEST_F(TraceTest, LineTemplates) {
    // Template n is place %1 and a tab, followed by n bracketed places %2 to %n+1 separated by
    // spaces. So n = 0 gives "[%1]\t" alone, and n = 10 ends at [%11].
    EXPECT_EQ(sdktrace::LineTemplate(0).str(), u"[%1]\t");
    EXPECT_EQ(sdktrace::LineTemplate(1).str(), u"[%1]\t[%2]");
    EXPECT_EQ(sdktrace::LineTemplate(2).str(), u"[%1]\t[%2] [%3]");
    EXPECT_EQ(sdktrace::LineTemplate(4).str(), u"[%1]\t[%2] [%3] [%4] [%5]");
    EXPECT_EQ(sdktrace::LineTemplate(9).str(), u"[%1]\t[%2] [%3] [%4] [%5] [%6] [%7] [%8] [%9] [%10]");
    EXPECT_EQ(sdktrace::LineTemplate(10).str(), u"[%1]\t[%2] [%3] [%4] [%5] [%6] [%7] [%8] [%9] [%10] [%11]");
}

// Entry and closing lines for no, one and several arguments, each checked as whole texts.
TEST_F(TraceTest, EntryAndClosingLines) {
    // A name without extension matches test_trace.cpp, and level 3 admits the level-3 lines the
    // probe macros write.
    EnableTracing("test_trace", 3);
    CTraceProbe probe;
    const std::u16string obj = PointerText(&probe);
    struct Row {
        const char* what;
        std::function<HRESULT()> call;
        std::u16string in, out;
    };
    LONG count = 0;
    VARIANT_BOOL result = VARIANT_FALSE;
    // Each expected line is the function name, the object pointer, then [-] on entry or the
    // decimal return code on exit, a tab, and finally the arguments.
    const std::vector<Row> rows = {
        {"no argument", [&] { return probe.Reset(); },
         u"IN:\t[CTraceProbe::Reset]\t[" + obj + u"]\t[-]\t",
         u"OUT:\t[CTraceProbe::Reset]\t[" + obj + u"]\t[0]\t"},
        {"one argument", [&] { return probe.get_Count(&count); },
         u"IN:\t[CTraceProbe::get_Count]\t[" + obj + u"]\t[-]\t[true]",
         u"OUT:\t[CTraceProbe::get_Count]\t[" + obj + u"]\t[0]\t[7]"},
        {"RunDay 14 3 2008", [&] { return probe.RunDay(14, 3, 2008, &result); },
         u"IN:\t[CTraceProbe::RunDay]\t[" + obj + u"]\t[-]\t[14] [3] [2008] [false]",
         u"OUT:\t[CTraceProbe::RunDay]\t[" + obj + u"]\t[0]\t[14] [3] [2008] [true]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), S_OK);
        const std::vector<TraceRecord> records = TakeTraceRecords();
        // A successful call writes exactly one entry line and one closing line.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].text, row.in);
        EXPECT_EQ(records[1].text, row.out);
        for (const TraceRecord& r : records) {
            EXPECT_EQ(r.level, 3);
            // Only the base name of __FILE__ is kept in the record.
            EXPECT_EQ(r.file, "test_trace.cpp");
            EXPECT_GT(r.line, 0);
        }
        // The entry macro sits on an earlier source line than the return macro, and the recorded
        // lines reflect that.
        EXPECT_LT(records[0].line, records[1].line);
    }
}

TEST_F(TraceTest, FailingReturnTracesTheFailureThenReports) {
    // "*" switches every file on, up to level 3.
    EnableTracing("*", 3);
    CTraceProbe probe;
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(probe.RunDay(40, 3, 2008, &result), SDK_E_INVALID_VALUE);
    const std::vector<TraceRecord> records = TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    // The code is formatted as a signed long in base 10, so a failure code appears as a negative
    // number.
    EXPECT_EQ(records[1].text, u"OUT:\t[CTraceProbe::RunDay]\t[" + PointerText(&probe) + u"]\t[" +
                                   SWCharStringConv::ToString(long(SDK_E_INVALID_VALUE), 10).str() +
                                   u"]\t[40] [3] [2008] [false]");
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    // 42203 is SDK_E_INVALID_VALUE passed through MessageIdFromHResult inside RunDay.
    EXPECT_EQ(reports[0].messageId, 42203u);
    EXPECT_EQ(reports[0].args, std::vector<std::u16string>{u"Day"});
    EXPECT_EQ(reports[0].hr, SDK_E_INVALID_VALUE);
    EXPECT_EQ(reports[0].clsid, kProbeClsid);
    EXPECT_EQ(reports[0].iid, kProbeIid);
}

// Entry line, one assertion report and the error report; no closing line.
TEST_F(TraceTest, NullOutPointerWritesNoClosingLine) {
    // Tracing is enabled by the full file name here, while assertions are enabled by the base name
    // without its extension.
    EnableTracing("test_trace.cpp", 3);
    EnableAssertions("test_trace", true);
    CTraceProbe probe;
    EXPECT_EQ(probe.get_Count(nullptr), E_POINTER);
    // Only the entry line appears, because get_Count returns from its null branch before any
    // closing macro runs.
    EXPECT_EQ(Texts(TakeTraceRecords()),
              std::vector<std::u16string>{u"IN:\t[CTraceProbe::get_Count]\t[" + PointerText(&probe) + u"]\t[-]\t[false]"});
    const std::vector<AssertionReport> asserts = TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].condition, "false");
    EXPECT_EQ(asserts[0].detail, "Invalid pointer pCount");
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    // SDK_MSG_INVALID_POINTER reports as 42505, with null class and interface IDs and no
    // arguments.
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    EXPECT_EQ(reports[0].iid, GUID_NULL);
    EXPECT_TRUE(reports[0].args.empty());
    EXPECT_EQ(reports[0].hr, E_POINTER);
}

TEST_F(TraceTest, TenAndElevenPlacesAreTwoDigitPlaces) {
    EnableTracing("*", 3);
    CTraceProbe probe;
    EXPECT_EQ(probe.Ten(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), S_OK);
    const std::vector<TraceRecord> records = TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    // The tenth argument lands in place %11 of the line template.
    EXPECT_EQ(records[0].text,
              u"IN:\t[CTraceProbe::Ten]\t[" + PointerText(&probe) + u"]\t[-]\t[1] [2] [3] [4] [5] [6] [7] [8] [9] [10]");

    // Straight through the filler, with every place distinct from place 1.
    EXPECT_EQ(STraceHelper("%1|%10|%11|%12|%9", u"a", 2, 3, 4, 5, 6, 7, 8, u"nine", u"ten", u"eleven", u"twelve").str(),
              u"a|ten|eleven|twelve|nine");
    // "%13" has no place of its own: place 1 followed by "3".
    EXPECT_EQ(STraceHelper("%13", u"a").str(), u"a3");
}

TEST_F(TraceTest, ValuesAreNeverExpandedAgain) {
    // Substituted values are copied literally: "%2" in place 1 stays "%2" rather than taking place
    // 2's value. The SWCharString template overload behaves the same way.
    EXPECT_EQ(STraceHelper("[%1] [%2]", u"%2", u"x").str(), u"[%2] [x]");
    EXPECT_EQ(STraceHelper(SWCharString(u"%1%2"), u"%1", u"%1").str(), u"%1%1");

    EnableTracing("*", 3);
    CTraceProbe probe;
    // A name containing place markers checks that the whole trace path, not just STraceHelper,
    // leaves values unexpanded.
    BSTR name = SysAllocString(u"%3 and %1");
    EXPECT_EQ(probe.Named(name, 5), S_OK);
    // The BSTR is freed before the records are read, so the recorded text does not depend on the
    // string staying alive.
    SysFreeString(name);
    const std::vector<TraceRecord> records = TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, u"IN:\t[CTraceProbe::Named]\t[" + PointerText(&probe) + u"]\t[-]\t[%3 and %1] [5]");
}

TEST_F(TraceTest, ParameterTexts) {
    // Signed, long, unsigned and unsigned long integers print in decimal and bools as true or
    // false. Wide literals and SWCharString print as their text.
    EXPECT_EQ(STraceHelper("%1 %2 %3 %4 %5 %6 %7|%8|", -42, 42L, 7u, 4000000000ul, true, false, u"wide",
                           SWCharString(u"text"))
                  .str(),
              u"-42 42 7 4000000000 true false wide|text|");
    // Places whose parameter the caller left out are empty.
    EXPECT_EQ(STraceHelper("[%1][%2][%12]", 1).str(), u"[1][][]");
    // A default-constructed parameter is the placeholder that unfilled places render as empty. Any
    // value, even 0, is not a placeholder.
    EXPECT_TRUE(STraceParameter().IsPlaceholder());
    EXPECT_FALSE(STraceParameter(0).IsPlaceholder());
}

TEST_F(TraceTest, TraceMessagesAndSTrace) {
    STraceMsg(0, "/some/dir/ComCalendar.cpp", 12, STraceHelper("Group %1 has %2 rules", 3, 2u));
    STrace("free %1", u"text");
    const std::vector<TraceRecord> records = TakeTraceRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].file, "ComCalendar.cpp");
    EXPECT_EQ(records[0].line, 12);
    EXPECT_EQ(records[0].text, u"Group 3 has 2 rules");
    EXPECT_EQ(records[1].file, "");
    EXPECT_EQ(records[1].line, 0);
    EXPECT_EQ(records[1].text, u"free text");
}

// Which files and levels the settings switch on, for both tests of a line.
TEST_F(TraceTest, SettingsByFileAndLevel) {
    struct Row {
        std::vector<std::pair<std::string, int>> settings;
        int level;
        const char* file;
        bool wanted;
    };
    const std::vector<Row> rows = {
        {{}, 0, "/src/calendar/ComCalendar.cpp", false},
        {{{"ComCalendar.cpp", 3}}, 3, "/src/calendar/ComCalendar.cpp", true},
        {{{"ComCalendar", 3}}, 3, "/src/calendar/ComCalendar.cpp", true},
        {{{"ComCalendar", 3}}, 3, "C:\\src\\calendar\\ComCalendar.cpp", true},
        {{{"ComCalendar", 3}}, 3, "/src/calendar/calendardays.cpp", false},
        {{{"ComCalendar", 2}}, 3, "/src/calendar/ComCalendar.cpp", false},
        {{{"ComCalendar", 2}}, 0, "/src/calendar/ComCalendar.cpp", true},
        {{{"*", 3}}, 3, "/src/anything.h", true},
        {{{"*", 3}, {"ComCalendar", -1}}, 0, "/src/calendar/ComCalendar.cpp", false},
        {{{"*", 3}, {"ComCalendar", -1}}, 3, "/src/calendar/calendardays.cpp", true},
        {{{"*", -1}, {"ComCalendar.cpp", 3}}, 3, "/src/calendar/ComCalendar.cpp", true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // Each row starts from no settings, so an earlier row's settings cannot leak in.
        ResetTraceSettings();
        for (const auto& [file, level] : rows[i].settings) EnableTracing(file, level);
        EXPECT_EQ(ShouldTrace(rows[i].level, rows[i].file), rows[i].wanted);
        // While the logger is started, as SetUp ensures, the logger-side check agrees with the
        // plain one.
        EXPECT_EQ(SLogger::ShouldTrace(rows[i].level, rows[i].file), rows[i].wanted);
    }
}

TEST_F(TraceTest, LoggerTracesOnlyWhileStarted) {
    EnableTracing("*", 3);
    EXPECT_TRUE(SLogger::ShouldTrace(3, "x.cpp"));
    // Starts nest: after a matched Initialize and Terminate, SetUp's start still keeps the logger
    // on.
    SLogger::Initialize();  // nested start
    SLogger::Terminate();
    EXPECT_TRUE(SLogger::ShouldTrace(3, "x.cpp"));
    // Once fully stopped, the logger refuses every line even though the settings still want it,
    // and traced calls record nothing.
    const int starts = StopLogger();
    EXPECT_FALSE(SLogger::ShouldTrace(3, "x.cpp"));
    EXPECT_TRUE(ShouldTrace(3, "x.cpp"));
    CTraceProbe probe;
    EXPECT_EQ(probe.Reset(), S_OK);
    EXPECT_TRUE(TakeTraceRecords().empty());
    // Restores the starts, so TearDown's Terminate stays balanced.
    RestartLogger(starts);
}

// When a line is not wanted, its argument expressions are never evaluated.
TEST_F(TraceTest, ArgumentsAreNotEvaluatedWhenTracingIsOff) {
    struct Row {
        const char* what;
        std::string file;
        int maxLevel;
        bool started;
        int expectedEvaluations;
    };
    // The rows cover a file not enabled, a level above the limit, a file switched off, a stopped
    // logger, and the one traced case with its two evaluations.
    const std::vector<Row> rows = {
        {"file not switched on", "ComCalendar", 3, true, 0},
        {"level too high", "test_trace", 2, true, 0},
        {"file switched off", "test_trace", -1, true, 0},
        {"logger not started", "test_trace", 3, false, 0},
        {"traced", "test_trace", 3, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetTraceSettings();
        EnableTracing(row.file, row.maxLevel);
        // Only the stopped-logger row stops the logger. For the other rows starts is 0, so
        // RestartLogger does nothing.
        const int starts = row.started ? 0 : StopLogger();
        CTraceProbe probe;
        int evaluations = 0;
        EXPECT_EQ(probe.Counted(evaluations), S_OK);
        EXPECT_EQ(evaluations, row.expectedEvaluations);
        // Evaluations and records go together: two lines written means two evaluations, none means
        // none.
        EXPECT_EQ(TakeTraceRecords().size(), size_t(row.expectedEvaluations));
        RestartLogger(starts);
    }
}

// ---- FormatTraceParam ----

namespace {
struct IProbeItems {
    virtual ~IProbeItems() = default;
    virtual int Count() = 0;
};
// Placed first in CProbeItems, so the IProbeItems subobject sits at an offset from the object's
// start.
struct SomeOtherBase {
    virtual ~SomeOtherBase() = default;
    int padding = 0;
};
// The interface is a second base, so its address differs from the object's.
class CProbeItems : public SomeOtherBase, public IProbeItems {
public:
    int Count() override { return 1; }
};
// Implements the interface without being a CProbeItems, for the cast form's no-match case.
class ClientItems : public IProbeItems {
public:
    int Count() override { return 2; }
};

// Returns an initialized VARIANT of type VT_I4 holding v.
VARIANT I4(LONG v) {
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_I4;
    var.lVal = v;
    return var;
}
}  // namespace

TEST(FormatTraceParam, Variants) {
    LONG refLong = 42;
    SHORT refShort = 5;
    BSTR refText = SysAllocString(u"ref");
    // inner and innerText are the targets of the VT_VARIANT | VT_BYREF rows. innerText owns its
    // BSTR and is cleared at the end.
    VARIANT inner = I4(7);
    VARIANT innerText;
    VariantInit(&innerText);
    innerText.vt = VT_BSTR;
    innerText.bstrVal = SysAllocString(u"deep");

    struct Row {
        const char* what;
        VARTYPE vt;
        std::function<void(VARIANT&)> fill;
        std::u16string text;
    };
    // Only VT_I4 and VT_BSTR give text, held directly, through one by-reference level, or inside a
    // referenced VARIANT. Other types and null references give empty text.
    const std::vector<Row> rows = {
        {"VT_I4", VT_I4, [](VARIANT& v) { v.lVal = 42; }, u"42"},
        {"negative VT_I4", VT_I4, [](VARIANT& v) { v.lVal = -3; }, u"-3"},
        {"VT_BSTR", VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"abc"); }, u"abc"},
        {"null VT_BSTR", VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }, u""},
        {"VT_BOOL", VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }, u""},
        {"VT_I2", VT_I2, [](VARIANT& v) { v.iVal = 3; }, u""},
        {"VT_R8", VT_R8, [](VARIANT& v) { v.dblVal = 1.5; }, u""},
        {"VT_EMPTY", VT_EMPTY, [](VARIANT&) {}, u""},
        {"VT_ERROR", VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }, u""},
        {"by-reference VT_I4", VT_I4 | VT_BYREF, [&](VARIANT& v) { v.plVal = &refLong; }, u"42"},
        {"by-reference VT_BSTR", VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = &refText; }, u"ref"},
        {"by-reference VT_I2 stays VT_I2", VT_I2 | VT_BYREF, [&](VARIANT& v) { v.piVal = &refShort; }, u""},
        {"by-reference null", VT_I4 | VT_BYREF, [](VARIANT& v) { v.plVal = nullptr; }, u""},
        {"reference to a VARIANT holding VT_I4", VT_VARIANT | VT_BYREF, [&](VARIANT& v) { v.pvarVal = &inner; }, u"7"},
        {"reference to a VARIANT holding VT_BSTR", VT_VARIANT | VT_BYREF,
         [&](VARIANT& v) { v.pvarVal = &innerText; }, u"deep"},
        {"null reference to a VARIANT", VT_VARIANT | VT_BYREF, [](VARIANT& v) { v.pvarVal = nullptr; }, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VARIANT v;
        VariantInit(&v);
        v.vt = row.vt;
        row.fill(v);
        // A field-wise copy, used afterwards to check that formatting left the type and the
        // reference untouched.
        const VARIANT before = v;
        EXPECT_EQ(FormatTraceParam(static_cast<const VARIANT*>(&v)).str(), row.text);
        // The const and non-const pointer overloads must give the same text.
        EXPECT_EQ(FormatTraceParam(&v).str(), row.text);
        // Tracing converts a copy; the caller's variant is left as it was.
        EXPECT_EQ(v.vt, before.vt);
        EXPECT_EQ(v.byref, before.byref);
        // VariantClear frees the BSTR that the VT_BSTR row allocated. By-reference rows do not own
        // their targets, so refText and innerText are freed separately.
        VariantClear(&v);
    }
    EXPECT_EQ(refLong, 42);
    EXPECT_EQ(SysStringLen(refText), 3u);
    // A null VARIANT pointer of either constness gives empty text.
    EXPECT_EQ(FormatTraceParam(static_cast<const VARIANT*>(nullptr)).str(), u"");
    EXPECT_EQ(FormatTraceParam(static_cast<VARIANT*>(nullptr)).str(), u"");
    SysFreeString(refText);
    VariantClear(&innerText);
}

TEST(FormatTraceParam, StringsPointersAndTruthValues) {
    BSTR text = SysAllocString(u"abc");
    BSTR none = nullptr;
    EXPECT_EQ(FormatTraceParam(text).str(), u"abc");
    EXPECT_EQ(FormatTraceParam(none).str(), u"");
    // A BSTR* is followed to its string. A null BSTR and a null BSTR* both give empty text.
    EXPECT_EQ(FormatTraceParam(&text).str(), u"abc");
    EXPECT_EQ(FormatTraceParam(&none).str(), u"");
    EXPECT_EQ(FormatTraceParam(static_cast<BSTR*>(nullptr)).str(), u"");
    SysFreeString(text);

    int value = 0;
    // A void* prints as the pointer text, while null prints as empty text rather than a zero
    // address.
    EXPECT_EQ(FormatTraceParam(static_cast<const void*>(&value)).str(), PointerText(&value));
    EXPECT_EQ(FormatTraceParam(static_cast<const void*>(nullptr)).str(), u"");

    const VARIANT_BOOL yes = VARIANT_TRUE, no = VARIANT_FALSE, one = 1;
    EXPECT_EQ(FormatTraceParam(yes).str(), u"true");
    EXPECT_EQ(FormatTraceParam(no).str(), u"false");
    EXPECT_EQ(FormatTraceParam(one).str(), u"false");  // only VARIANT_TRUE is true
    VARIANT_BOOL out = VARIANT_TRUE;
    // A VARIANT_BOOL* is followed to its value by the same true-only rule, and a null pointer
    // gives empty text.
    EXPECT_EQ(FormatTraceParam(&out).str(), u"true");
    out = VARIANT_FALSE;
    EXPECT_EQ(FormatTraceParam(&out).str(), u"false");
    EXPECT_EQ(FormatTraceParam(static_cast<VARIANT_BOOL*>(nullptr)).str(), u"");
}

TEST(FormatTraceParam, InterfaceOutPointers) {
    CProbeItems items;
    ClientItems client;
    IProbeItems* held = &items;
    IProbeItems* clients = &client;
    IProbeItems* empty = nullptr;
    // Guards the premise that the interface pointer differs from the object's address; otherwise
    // the two forms below could not be told apart.
    ASSERT_NE(static_cast<const void*>(held), static_cast<const void*>(&items));

    // Generic form: the interface pointer as held.
    EXPECT_EQ(FormatTraceParam(&held).str(), PointerText(held));
    // A held null pointer and a null out pointer both give empty text.
    EXPECT_EQ(FormatTraceParam(&empty).str(), u"");
    EXPECT_EQ(FormatTraceParam(static_cast<IProbeItems**>(nullptr)).str(), u"");
    IProbeItems* array[2] = {&client, &items};
    // The array decays to a pointer to its first element, so only &client is shown.
    EXPECT_EQ(FormatTraceParam(array).str(), PointerText(&client));

    // Cast form: the implementing object, as its own trace lines show it.
    EXPECT_EQ(FormatTraceParamAs<CProbeItems>(&held).str(), PointerText(&items));
    EXPECT_EQ(FormatTraceParamAs<CProbeItems>(&clients).str(), u"");
    EXPECT_EQ(FormatTraceParamAs<CProbeItems>(&empty).str(), u"");
    EXPECT_EQ(FormatTraceParamAs<CProbeItems>(static_cast<IProbeItems**>(nullptr)).str(), u"");
}

// ---- Message IDs ----

TEST(MessageIds, FromPluginCodes) {
    // MessageIdFromHResult adds 0x7FFC7AA9 modulo 2^32. For example, 0x80042A32 + 0x7FFC7AA9 =
    // 0x10000A4DB, which wraps to 0xA4DB = 42203.
    EXPECT_EQ(SDK_E_CREATE_FAILED, HRESULT(0x80042A2F));
    EXPECT_EQ(SDK_E_INVALID_VALUE, HRESULT(0x80042A32));
    EXPECT_EQ(SDK_E_NOT_FOUND, HRESULT(0x80042A37));
    EXPECT_EQ(MessageIdFromHResult(SDK_E_CREATE_FAILED), 42200u);
    EXPECT_EQ(MessageIdFromHResult(SDK_E_INVALID_VALUE), 42203u);
    EXPECT_EQ(MessageIdFromHResult(SDK_E_NOT_FOUND), 42208u);
    // The mapping can be evaluated at compile time.
    static_assert(MessageIdFromHResult(SDK_E_NOT_FOUND) == 42208);
    // Any other code still gives a number by the same rule (wrapping at 2^32).
    EXPECT_EQ(MessageIdFromHResult(S_OK), 0x7FFC7AA9u);
    EXPECT_EQ(MessageIdFromHResult(E_POINTER), (0x80004003u + 0x7FFC7AA9u) & 0xFFFFFFFFu);
}

// ---- Assertions ----

TEST_F(TraceTest, AssertionReportsInThreeForms) {
    // The full path with directories is given, and reports keep only its base name.
    const char* const file = "/src/calendar/calendardays.cpp";
    const void* pNElements = nullptr;
    auto check = [&] {
        // A tested condition.
        if (ShouldAssert(file) && !(pNElements != nullptr)) SAssert(file, 101, "pNElements!=NULL");
        // A failure branch with an 8-bit detail.
        if (ShouldAssert(file)) SAssert(file, 102, "false", "Invalid pointer pVal");
        // A failure branch with a wide detail made from a template.
        if (ShouldAssert(file)) SAssert(file, 103, "false", STraceHelper("Index %1 of %2", 12, u"GroupIDs").c_str());
    };

    // With assertions off for this file, ShouldAssert is false and none of the three forms
    // reports.
    check();
    EXPECT_TRUE(TakeAssertionReports().empty());

    // Enabling by the base name without extension covers the full path used in check.
    EnableAssertions("calendardays", true);
    check();
    const std::vector<AssertionReport> reports = TakeAssertionReports();
    ASSERT_EQ(reports.size(), 3u);
    // A report made without detail has an empty detail string.
    EXPECT_EQ(reports[0].file, "calendardays.cpp");
    EXPECT_EQ(reports[0].line, 101);
    EXPECT_EQ(reports[0].condition, "pNElements!=NULL");
    EXPECT_EQ(reports[0].detail, "");
    EXPECT_EQ(reports[1].line, 102);
    EXPECT_EQ(reports[1].condition, "false");
    EXPECT_EQ(reports[1].detail, "Invalid pointer pVal");
    EXPECT_EQ(reports[2].line, 103);
    EXPECT_EQ(reports[2].condition, "false");
    // The wide detail is filled from its template before the report stores it as 8-bit text.
    EXPECT_EQ(reports[2].detail, "Index 12 of GroupIDs");
}

// ---- Error reports ----

namespace {
// Snapshot of the thread's error information. hr holds GetErrorInfo's result, and the other fields
// keep their defaults unless it is S_OK.
struct ErrorInfoTexts {
    HRESULT hr = E_FAIL;
    GUID guid = GUID_NULL;
    std::u16string source, description;
};
ErrorInfoTexts ReadErrorInfo() {
    ErrorInfoTexts out;
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the object off the thread, so a second read returns S_FALSE.
    out.hr = GetErrorInfo(0, &info);
    if (out.hr != S_OK) return out;
    BSTR s = nullptr;
    info->GetGUID(&out.guid);
    if (SUCCEEDED(info->GetSource(&s))) out.source.assign(s, SysStringLen(s));
    // Each BSTR is freed whether or not its getter succeeded; SysFreeString accepts null.
    SysFreeString(s);
    s = nullptr;
    if (SUCCEEDED(info->GetDescription(&s))) out.description.assign(s, SysStringLen(s));
    SysFreeString(s);
    info->Release();
    return out;
}
}  // namespace

TEST_F(TraceTest, ErrorReportSetsErrorInfoAndReturnsTheCode) {
    // ReportDornicError returns the code it was given, so callers can return its result directly.
    EXPECT_EQ(ReportDornicError(kProbeClsid, kProbeIid, 42203, Args({u"date"}), SDK_E_INVALID_VALUE),
              SDK_E_INVALID_VALUE);

    // A later successful call (traced, too) leaves the error information alone.
    EnableTracing("*", 3);
    CTraceProbe probe;
    VARIANT_BOOL result = VARIANT_FALSE;
    // A later successful traced call must not clear the thread's error information.
    EXPECT_EQ(probe.RunDay(14, 3, 2008, &result), S_OK);

    const ErrorInfoTexts info = ReadErrorInfo();
    ASSERT_EQ(info.hr, S_OK);
    // The IErrorInfo GUID is the interface ID, and the source is the class ID as text.
    EXPECT_EQ(info.guid, kProbeIid);
    EXPECT_EQ(info.source, GuidToText(kProbeClsid));
    EXPECT_EQ(info.description, u"The value given for date is not valid.");

    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].clsid, kProbeClsid);
    EXPECT_EQ(reports[0].iid, kProbeIid);
    EXPECT_EQ(reports[0].messageId, 42203u);
    EXPECT_EQ(reports[0].args, std::vector<std::u16string>{u"date"});
    EXPECT_EQ(reports[0].hr, SDK_E_INVALID_VALUE);
    // The recorded description is the same text the caller reads through IErrorInfo.
    EXPECT_EQ(reports[0].description, info.description);
}

TEST_F(TraceTest, ErrorDescriptions) {
    struct Row {
        unsigned long id;
        std::vector<const char16_t*> args;
        unsigned long locale;
        std::u16string description;
    };
    // Rows cover known IDs, an argument that looks like a place, a locale without its own texts,
    // and an ID with no text, which falls back to the ID and the arguments joined by ", ".
    const std::vector<Row> rows = {
        {42203, {u"Day"}, 0, u"The value given for Day is not valid."},
        {42208, {u"12"}, 0, u"There is no element at index 12."},
        {42505, {}, 0, u"A required pointer argument is null."},
        {42502, {}, 0, u"There is not enough memory to complete the operation."},
        {42200, {}, 0, u"An internal object could not be created."},
        // An argument that looks like a place is taken as it is.
        {42203, {u"%1"}, 0, u"The value given for %1 is not valid."},
        // No text in the thread's language: the English one.
        {42203, {u"Month"}, 1031, u"The value given for Month is not valid."},
        // No text at all: the ID and the arguments still reach the caller.
        {49999, {u"date"}, 0, u"Error 49999: date"},
        {49999, {u"a", u"b"}, 0, u"Error 49999: a, b"},
        {49999, {}, 0, u"Error 49999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        QOArray<SWCharString> args;
        for (const char16_t* a : row.args) args.Add(SWCharString(a));
        unsigned long saved = 0;
        // The thread's resource locale is switched only around the report, and the saved value is
        // restored so later rows and tests are unaffected.
        SResManager::ThreadInitialize(row.locale, saved);
        // Every row passes E_FAIL and expects to get it back.
        EXPECT_EQ(ReportDornicError(GUID_NULL, GUID_NULL, row.id, args, E_FAIL), E_FAIL);
        SResManager::ThreadUninitialize(saved);
        EXPECT_EQ(ReadErrorInfo().description, row.description);
        const std::vector<ErrorReportRecord> reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].description, row.description);
    }
}

TEST_F(TraceTest, LaterReportReplacesEarlierOne) {
    ReportDornicError(kProbeClsid, kProbeIid, 42203, Args({u"Day"}), SDK_E_INVALID_VALUE);
    ReportDornicError(GUID_NULL, GUID_NULL, 42505, QOArray<SWCharString>(), E_POINTER);
    const ErrorInfoTexts info = ReadErrorInfo();
    // The thread holds one error object at a time, so the second report's null interface ID and
    // its description replace the first.
    EXPECT_EQ(info.guid, GUID_NULL);
    EXPECT_EQ(info.description, u"A required pointer argument is null.");
    // Reading hands the information over; it is not there a second time.
    EXPECT_EQ(ReadErrorInfo().hr, S_FALSE);
    // Both calls are still listed, unlike the single IErrorInfo kept on the thread.
    EXPECT_EQ(TakeErrorReports().size(), 2u);
}
