// calhost with calendars, end to end: each command is a process of its own over one data folder,
// so what one process commits is what the next one reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "host_runner.h"
#include "repository/sqliterepository.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class HostCalendarTest : public ::testing::Test {
protected:
    // A new calendar; its ID as printed.
    std::string NewCalendar(const std::string& title = "Test calendar") {
        HostResult made = RunHost(data.path, "new '" + title + "'");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::vector<std::string> lines = Lines(made.out);
        EXPECT_EQ(lines.size(), 1u) << made.out;
        return lines.empty() ? std::string("0") : lines[0];
    }
    HostResult Rules(const std::string& id) { return RunHost(data.path, "rules " + id); }

    TempDataDir data;
};

TEST_F(HostCalendarTest, CommittedCallsAreReadBackByTheNextProcess) {
    const std::string id = NewCalendar("Office days");
    HostResult empty = Rules(id);
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, "");

    // One call per line of standard input, each answered on a line of its own.
    HostResult added = RunHost(data.path, "call --commit " + id,
                               "Days.Add 1 1 2008 31 12 2008\n"
                               "Days.Add 0 0 0 0 0 0 3 2\n"
                               "\n"
                               "# a comment\n"
                               "Days.Count\n"
                               "Days.Item 2\n"
                               "RunDay 14 3 2008\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out,
              "1 1 2008 31 12 2008 0 0 1\n"
              "0 0 0 0 0 0 3 2 2\n"
              "2\n"
              "0 0 0 0 0 0 3 2 2\n"
              "true\n");

    // Another process reads the same rules; the month and day fields set to 0 were stored as
    // markers and read back as 0.
    HostResult rules = Rules(id);
    ASSERT_EQ(rules.exitCode, 0) << rules.err;
    EXPECT_EQ(rules.out, "1 1 2008 31 12 2008 0 0 1\n0 0 0 0 0 0 3 2 2\n");

    // One call given on the command line; results of every kind, each on one line.
    struct {
        const char* call;
        const char* out;
    } queries[] = {
        {"RunDay 14 3 2008", "true\n"},
        {"RunDay 14 3 2009", "false\n"},  // a Saturday
        {"RunDay 10 3 2009", "true\n"},   // the Tuesday of days 8-14
        {"GroupIDs 11 3 2008", "1 | 2\n"},
        {"GroupIDs 1 1 2011", "(none)\n"},
        {"Days.Count", "2\n"},
        {"Days", "1 1 2008 31 12 2008 0 0 1 | 0 0 0 0 0 0 3 2 2\n"},
        {"Days.Item 1 ", "1 1 2008 31 12 2008 0 0 1\n"},
        {"Days.Item 1.StartYear", nullptr},  // no path after arguments: malformed
        {"MoreThanOneDay 1", "true\n"},
        {"Title", "Office days\n"},
    };
    for (const auto& q : queries) {
        HostResult r = RunHost(data.path, "call " + id + " '" + q.call + "'");
        if (!q.out) {
            EXPECT_NE(r.exitCode, 0) << q.call;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << q.call << ": " << r.err;
        EXPECT_EQ(r.out, q.out) << q.call;
    }
    // A text argument goes as text; the member converts it.
    HostResult asNumber = RunHost(data.path, "call " + id + " GroupDescriptions 1");
    HostResult asText = RunHost(data.path, "call " + id + " 'GroupDescriptions \"1\"'");
    ASSERT_EQ(asNumber.exitCode, 0) << asNumber.err;
    EXPECT_EQ(Lines(asNumber.out).size(), 1u) << asNumber.out;
    EXPECT_EQ(asText.out, asNumber.out) << asText.err;

    // Without --commit nothing is written, and a change says so.
    HostResult uncommitted = RunHost(data.path, "call " + id + " Days.Add 5 5 2010 5 5 2010");
    ASSERT_EQ(uncommitted.exitCode, 0) << uncommitted.err;
    EXPECT_NE(uncommitted.err.find("nothing was stored"), std::string::npos) << uncommitted.err;
    EXPECT_EQ(Rules(id).out, rules.out);

    HostResult calendars = RunHost(data.path, "list");
    EXPECT_EQ(calendars.out, id + "\tOffice days\n");
}

TEST_F(HostCalendarTest, ACommitLetsTheCalendarSimplifyAndRemoveSplitsRules) {
    const std::string id = NewCalendar();
    // Two touching ranges of one group become one range when the calendar is committed.
    HostResult added = RunHost(data.path, "call --commit " + id,
                               "Days.Add 1 3 2008 10 3 2008 0 0 5\nDays.Add 11 3 2008 20 3 2008 0 0 5\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(Rules(id).out, "1 3 2008 20 3 2008 0 0 5\n");

    HostResult removed = RunHost(data.path, "call --commit " + id + " Remove 10 3 2008 15 3 2008");
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "ok\n");
    EXPECT_EQ(Rules(id).out, "1 3 2008 9 3 2008 0 0 5\n16 3 2008 20 3 2008 0 0 5\n");
    HostResult check = RunHost(data.path, "call " + id, "RunDay 9 3 2008\nRunDay 10 3 2008\nRunDay 16 3 2008\n");
    EXPECT_EQ(check.out, "true\nfalse\ntrue\n") << check.err;
}

TEST_F(HostCalendarTest, FailingCallsAreReportedTheOthersRunAndNothingIsCommitted) {
    const std::string id = NewCalendar();
    ASSERT_EQ(RunHost(data.path, "call --commit " + id + " Days.Add 1 1 2008 31 1 2008").exitCode, 0);
    const std::string before = Rules(id).out;

    HostResult r = RunHost(data.path, "call --commit " + id,
                           "RunDay 32 3 2008\n"
                           "Days.Add 1 2 2008 29 2 2008\n"
                           "Frobnicate 1\n"
                           "RunDay 1 x 2008\n"
                           "RunDay 99999999999 1 2008\n"
                           "Days.Item 7\n"
                           "Days.Count\n");
    EXPECT_NE(r.exitCode, 0);
    // The good calls still ran, in order; every call has its line.
    EXPECT_EQ(r.out,
              "error 0x80042A32 SDK_E_INVALID_VALUE\n"
              "1 2 2008 29 2 2008 0 0 2\n"
              "error 0x80020006 DISP_E_UNKNOWNNAME\n"
              "error malformed call\n"
              "error malformed call\n"
              "error 0x80042A37 SDK_E_NOT_FOUND\n"
              "2\n");
    EXPECT_NE(r.err.find("line 1: RunDay 32 3 2008: 0x80042A32 SDK_E_INVALID_VALUE: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Day"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 3: Frobnicate 1: 0x80020006 DISP_E_UNKNOWNNAME"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 4: RunDay 1 x 2008: malformed call"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 5: RunDay 99999999999 1 2008: malformed call"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 6: Days.Item 7: 0x80042A37 SDK_E_NOT_FOUND: there is no element at index 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was committed"), std::string::npos) << r.err;
    EXPECT_EQ(Rules(id).out, before);

    // A NUL inside a text would cut the text short: "15\0x" must not run as RunDay 15 3 2008.
    const char withNul[] = "RunDay \"15\0x\" 3 2008\n";
    HostResult nul = RunHost(data.path, "call " + id, std::string(withNul, sizeof withNul - 1));
    EXPECT_NE(nul.exitCode, 0);
    EXPECT_EQ(nul.out, "error malformed call\n");
    EXPECT_NE(nul.err.find("malformed call"), std::string::npos) << nul.err;

    // Wrong IDs and bad arguments: a message, a non-zero exit.
    struct {
        const char* args;
        const char* message;
    } bad[] = {
        {"rules 4711", "no calendar with ID 4711"},
        {"rules abc", "no calendar ID"},
        {"call 4711 Days.Count", "no calendar with ID 4711"},
        {"call -5 Days.Count", "no calendar ID"},
        {"month ID 2008 13", "no month"},
        {"month ID 0 1", "no year"},
        {"month 4711 2008 3", "no calendar with ID 4711"},
        {"new ''", "needs a title"},
        {"call", "usage"},
        {"call --comit ID Days.Count", "'--comit' is no option of call (it takes --commit)\nusage: calhost"},
        {"call -x ID Days.Count", "'-x' is no option of call"},
    };
    for (const auto& b : bad) {
        std::string args = b.args;
        if (size_t at = args.find("ID"); at != std::string::npos) args.replace(at, 2, id);
        HostResult failed = RunHost(data.path, args);
        EXPECT_NE(failed.exitCode, 0) << args;
        EXPECT_NE(failed.err.find(b.message), std::string::npos) << args << ": " << failed.err;
    }
    EXPECT_EQ(Rules(id).out, before);
    EXPECT_EQ(RunHost(data.path, "list").out, id + "\tTest calendar\n");
}

// DeleteNow writes the deletion itself: with --commit there is nothing left to commit, and the
// command answers as for any call that succeeded.
TEST_F(HostCalendarTest, DeleteNowWithCommitAnswersOkAndTheCalendarIsGone) {
    const std::string kept = NewCalendar("Kept"), gone = NewCalendar("Gone"), batch = NewCalendar("Batch");
    const HostResult deleted = RunHost(data.path, "call --commit " + gone + " DeleteNow");
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "ok\n");
    EXPECT_EQ(deleted.err, "");
    // In a batch, in any letter case; what comes after it is not stored, and says so.
    const HostResult inBatch = RunHost(data.path, "call --commit " + batch, "Days.Count\ndeletenow\nDays.Add 1 1 2008 31 1 2008\n");
    EXPECT_EQ(inBatch.exitCode, 0) << inBatch.err;
    EXPECT_EQ(inBatch.out, "0\nok\n1 1 2008 31 1 2008 0 0 1\n");
    EXPECT_NE(inBatch.err.find("calendar " + batch + " was deleted by DeleteNow; nothing else was stored"),
              std::string::npos)
        << inBatch.err;
    EXPECT_EQ(RunHost(data.path, "list").out, kept + "\tKept\n");
    EXPECT_NE(RunHost(data.path, "rules " + gone).err.find("no calendar with ID " + gone), std::string::npos);
}

// A title the console's home could not show, or that would break the lines it is listed in, is
// refused; one another client stored is listed on one line all the same.
TEST_F(HostCalendarTest, TitlesAreRefusedOrListedOnOneLine) {
    const std::string longest(255, 'x');
    struct {
        std::string title;
        const char* refusal;  // null: taken
    } rows[] = {
        {"   ", "needs a title with something to read"},
        {"\xC2\xA0 \xE3\x80\x80", "needs a title with something to read"},
        {"two\nlines", "no line break, tab or other control character"},
        {"tab\there", "no line break, tab or other control character"},
        {"bell\x07", "no line break, tab or other control character"},
        {longest + "y", "at most 255 UTF-16 units long (this one has 256; "},
        // 128 emoji: two units each, as the console's name box counts them.
        {[] {
             std::string emoji;
             for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
             return emoji;
         }(),
         "at most 255 UTF-16 units long (this one has 256; "},
        {longest, nullptr},
        {" Ferien \xC3\xBC ", nullptr},
    };
    std::string listed;
    for (const auto& row : rows) {
        // Passed as one argument whatever it holds.
        std::string quoted;
        for (char c : row.title) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        HostResult r = RunHost(data.path, "new '" + quoted + "'");
        if (row.refusal) {
            EXPECT_EQ(r.exitCode, 2) << row.title;
            EXPECT_NE(r.err.find(row.refusal), std::string::npos) << row.title << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << row.title << ": " << r.err;
        listed += Lines(r.out).at(0) + "\t" + row.title + "\n";
    }
    EXPECT_EQ(RunHost(data.path, "list").out, listed);

    // Titles written by another client: each calendar still one line, what would break it escaped.
    const std::string id = NewCalendar();
    {
        std::unique_ptr<repository::SqliteRepository> store;
        ASSERT_EQ(repository::SqliteRepository::Open(data.path + "/repository.db", store), S_OK);
        CComPtr<repository::RepositoryInfoObject> object;
        ASSERT_EQ(store->OpenObject(std::stoi(id), object), S_OK);
        ASSERT_EQ(object->put_Title(CComBSTR(u"a\tb\nc\\d\r\x1B\u2028")), S_OK);
        ASSERT_EQ(store->Commit(static_cast<ISInfoObject*>(object.p)), S_OK);
    }
    const std::string expected = id + "\ta\\tb\\nc\\\\d\\r\\x1B\\u2028\n";
    EXPECT_EQ(RunHost(data.path, "list").out, listed + expected);
    EXPECT_EQ(RunHost(data.path, "call " + id + " Title").out, expected.substr(id.size() + 1));
}

// Every call of a batch answers one line, so that the answers line up with the calls: an empty
// list, a call without a value and a failing call included.
TEST_F(HostCalendarTest, EveryCallOfABatchAnswersOneLine) {
    const std::string id = NewCalendar();
    HostResult r = RunHost(data.path, "call " + id,
                           "Days.Add 1 1 2008 31 1 2008\n"
                           "GroupIDs 1 2 2008\n"
                           "GroupDescriptions 7\n"
                           "Days.NextGroupID\n"
                           "Remove 5 1 2008 6 1 2008\n"
                           "Days.Delete 99\n"
                           "# a comment, no call\n"
                           "MoreThanOneDay 1\n"
                           "Days.Count\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "1 1 2008 31 1 2008 0 0 1\n"
              "(none)\n"
              "(none)\n"
              "2\n"
              "ok\n"
              "error 0x80042A37 SDK_E_NOT_FOUND\n"
              "true\n"
              "2\n");
    EXPECT_NE(r.err.find("line 6: Days.Delete 99: 0x80042A37 SDK_E_NOT_FOUND: there is no element at index 99"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("calhost: nothing was stored: without --commit"), std::string::npos) << r.err;
    EXPECT_EQ(Rules(id).out, "");
    // Calls that change nothing have nothing to say about storing.
    HostResult read = RunHost(data.path, "call " + id, "RunDay 1 1 2008\nGroupIDs 1 1 2008\nDays\n");
    EXPECT_EQ(read.out, "false\n(none)\n(none)\n");
    EXPECT_EQ(read.err, "");
}

TEST_F(HostCalendarTest, AFailedCommitLeavesTheStoredRulesExactlyAsBefore) {
    const std::string id = NewCalendar();
    ASSERT_EQ(RunHost(data.path, "call --commit " + id, "Days.Add 1 1 2008 31 1 2008\nDays.Add 0 0 0 0 0 0 2 0\n")
                  .exitCode,
              0);
    const std::string before = Rules(id).out;
    ASSERT_EQ(Lines(before).size(), 2u) << before;

    HostResult failed = RunHost(data.path, "call --commit " + id,
                                "Days.Add 1 6 2009 30 6 2009\nDays.Delete 1\nRemove 1 1 2008 31 12 2008\n",
                                "CALHOST_FAIL_COMMIT=1");
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.err.find("0x80004005 E_FAIL"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("refused for testing"), std::string::npos) << failed.err;
    EXPECT_EQ(Rules(id).out, before);

    // A new calendar whose commit fails is not stored at all.
    HostResult notMade = RunHost(data.path, "new Never", "", "CALHOST_FAIL_COMMIT=1");
    EXPECT_NE(notMade.exitCode, 0);
    EXPECT_EQ(notMade.out, "");
    EXPECT_EQ(RunHost(data.path, "list").out, id + "\tTest calendar\n");
}

TEST_F(HostCalendarTest, MonthMarksTheRunDaysInTheLayoutOfCal) {
    const std::string id = NewCalendar();
    ASSERT_EQ(RunHost(data.path, "call --commit " + id, "Days.Add 0 0 0 0 0 0 3 2\nDays.Add 29 2 2008 29 2 2008\n")
                  .exitCode,
              0);
    HostResult month = RunHost(data.path, "month " + id + " 2008 2");
    ASSERT_EQ(month.exitCode, 0) << month.err;
    // A marked day keeps a space before the next one, so the columns stay.
    EXPECT_EQ(month.out,
              "      February 2008\n"
              "Su  Mo  Tu  We  Th  Fr  Sa\n"
              "                     1   2\n"
              " 3   4   5   6   7   8   9\n"
              "10  11  12* 13  14  15  16\n"
              "17  18  19  20  21  22  23\n"
              "24  25  26  27  28  29*\n");
    // The days dropped when the calendar changed in October 1582 are not there.
    HostResult gap = RunHost(data.path, "month " + id + " 1582 10");
    ASSERT_EQ(gap.exitCode, 0) << gap.err;
    EXPECT_EQ(Lines(gap.out)[2], "     1   2   3   4  15  16");
}

TEST_F(HostCalendarTest, WrongIdsOnAFreshDataFolderWriteNothing) {
    const std::string fresh = data.path + "/fresh";
    for (const char* args : {"rules 100", "call --commit 100 Days.Count", "month 100 2008 3", "month 100 2008 13"}) {
        HostResult r = RunHost(fresh, args);
        EXPECT_NE(r.exitCode, 0) << args;
        EXPECT_FALSE(Exists(fresh)) << args << " made the data folder";
    }
}

TEST_F(HostCalendarTest, DemoOnAFreshDataFolderEndsWithTheMonthPrinted) {
    const std::string fresh = data.path + "/demo";
    HostResult demo = RunHost(fresh, "demo", "", "CALHOST_TODAY=2008-03-05");
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    std::vector<std::string> lines = Lines(demo.out);
    ASSERT_GE(lines.size(), 8u) << demo.out;
    EXPECT_NE(demo.out.find("Group 1:\n"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("Group 2:\n"), std::string::npos) << demo.out;
    // The last day of the month is a run day; 11 March 2008, the Tuesday of days 8-14, is the holiday.
    EXPECT_EQ(lines[lines.size() - 8], "        March 2008") << demo.out;
    EXPECT_EQ(lines[lines.size() - 7], "Su  Mo  Tu  We  Th  Fr  Sa");
    EXPECT_EQ(lines[lines.size() - 4], " 9  10  11  12  13  14  15");
    EXPECT_EQ(lines.back(), "30  31*");

    // What the demo showed is what it stored: another process prints the same month.
    HostResult listed = RunHost(fresh, "list");
    ASSERT_EQ(Lines(listed.out).size(), 1u) << listed.out;
    const std::string id = listed.out.substr(0, listed.out.find('\t'));
    HostResult again = RunHost(fresh, "month " + id + " 2008 3");
    const std::vector<std::string> tail(lines.end() - 8, lines.end());
    EXPECT_EQ(Lines(again.out), tail);
    // And it holds the month-end days of the year and the Tuesdays of days 8-14 outside the holiday.
    HostResult probes = RunHost(fresh, "call " + id, "RunDay 31 1 2008\nRunDay 8 4 2008\nRunDay 11 3 2008\n");
    EXPECT_EQ(probes.out, "true\ntrue\nfalse\n") << probes.err;
}

}  // namespace
