// The error reporter records what it reports only while a test has asked for it.
#include <gtest/gtest.h>

#include <vector>

#include "com/errorinfo.h"
#include "uvohelper/reportdornicerror.h"

namespace {

HRESULT Report(HRESULT hr) {
    return ReportDornicErrorTexts(GUID_NULL, GUID_NULL, 42203, {MorLib400::SWCharString(u"Day")}, hr);
}

// Fixes: every report was appended to a process-wide list that only tests drained, so a process
// that never asked (the host, a server) grew with every failing call.
TEST(ErrorReports, AreKeptOnlyWhileRecording) {
    RecordErrorReports(false);
    EXPECT_EQ(Report(E_FAIL), E_FAIL);
    EXPECT_TRUE(TakeErrorReports().empty()) << "nobody asked";
    // The caller's error information is set all the same.
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    info->Release();

    RecordErrorReports(true);
    Report(E_FAIL);
    Report(E_POINTER);
    const std::vector<ErrorReportRecord> kept = TakeErrorReports();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].hr, E_FAIL);
    EXPECT_EQ(kept[1].hr, E_POINTER);
    EXPECT_EQ(kept[0].args, (std::vector<std::u16string>{u"Day"}));

    // Switching off drops what was not taken.
    Report(E_FAIL);
    RecordErrorReports(false);
    RecordErrorReports(true);
    EXPECT_TRUE(TakeErrorReports().empty());
    RecordErrorReports(false);
}

}  // namespace
