// The demo data of the object pages, made on the base demo data: a second run changes nothing,
// and the pages' own queries find what they look for.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "host_runner.h"
#include "morlib/swcharstring.h"
#include "platform/repository/session_store.h"
#include "repository/services/destinationinterfaces.h"
#include "repository/services/objectkindinterfaces.h"
#include "repository/services/schedulinginterfaces.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_support.h"
#include "test_text.h"

using namespace repository;

namespace {

using testtext::Decimal;
using testtext::Utf8;

}  // namespace

namespace {

// The demo data of the object pages on the base demo data, looked up as the pages look.
class ObjectPagesSeedTest : public ::testing::Test {
protected:
    // Each test starts from its own empty repository file in the temporary data directory. The
    // order matters: the base demo data first, then the calendar titled "Business days 2008" if
    // the base data lacks it, and only then the object pages' data. Every query the tests send
    // goes through the Administrator's store taken last.
    void SetUp() override {
        testsupport::ResetObservations();
        ASSERT_EQ(RepositoryHost::Open(data.path + "/repository.db", host), S_OK);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        std::vector<StoredObject> calendars;
        // Lists the calendar objects by their ProgID, so the one titled "Business days 2008" is
        // made only when the base seed has not already made it.
        ASSERT_EQ(host->Repository().ListObjects(u"KorvaneEnterprise.Calendar", calendars), S_OK);
        bool found = false;
        // Once a title matches, `found` stays true, so a second calendar with the same title
        // changes nothing.
        for (const StoredObject& c : calendars) found = found || c.title == u"Business days 2008";
        if (!found) {  // the base data of the tests has no plug-in to make its calendars
            CComPtr<RepositoryInfoObject> calendar;
            ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Calendar", u"Business days 2008", calendar), S_OK);
            // The new calendar goes under the object with ID 22, and the commit stores it before
            // the object pages are seeded.
            calendar->put_ParentID(22);
            ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
        }
        ASSERT_EQ(SeedObjectPagesDemo(host->Repository()), S_OK);
        admin = repotest::StoreOf(*host, u"Administrator");
        // Stops the test here, so no helper below calls through a null store.
        ASSERT_TRUE(admin);
    }
    // Sends the text as a BSTR. On failure the query is reported in UTF-8, and the returned
    // pointer is whatever the call left, which is null if it set nothing.
    CComPtr<ISInfoObjects> Query(const std::u16string& text) {
        CComPtr<ISInfoObjects> objects;
        EXPECT_EQ(admin->Query(CComBSTR(text.c_str()), &objects), S_OK) << Utf8(text);
        return objects;
    }
    // Gives -1 when no collection came back, so a failed query can never pass as a count of 0.
    LONG Count(const std::u16string& text) {
        CComPtr<ISInfoObjects> objects = Query(text);
        LONG count = -1;
        if (objects) objects->get_Count(&count);
        return count;
    }
    // Gives 0 both when no collection came back and when `GetFirst` answers anything but S_OK,
    // such as an empty collection. A test that needs a real ID asserts it is above 0.
    LONG FirstId(const std::u16string& text) {
        CComPtr<ISInfoObjects> objects = Query(text);
        CComPtr<ISInfoObject> first;
        LONG id = 0;
        if (objects && objects->GetFirst(&first) == S_OK) first->get_ID(&id);
        return id;
    }

    TempDataDir data;
    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoStore> admin;
};

// Reads the stored properties straight from the database file through a second SQLite connection,
// with the host's own connection still open. It then seeds again and compares the two text
// snapshots.
TEST_F(ObjectPagesSeedTest, ASecondRunChangesNothing) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data.path + "/repository.db").c_str(), &db), SQLITE_OK);
    auto snapshot = [&] {
        std::string rows;
        sqlite3_stmt* statement = nullptr;
        // `hex()` turns names and values into text that keeps every byte. Ordering by object and
        // node makes two snapshots of the same data come out identical.
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT object_id, node, hex(name), vt, hex(value) FROM properties ORDER BY 1, 2",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Columns are joined with "|" and each row ends with a newline; a NULL column adds
            // empty text.
            for (int c = 0; c < 5; ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                rows += std::string(text ? reinterpret_cast<const char*>(text) : "") + (c == 4 ? "\n" : "|");
            }
        }
        sqlite3_finalize(statement);
        return rows;
    };
    const std::string first = snapshot();
    ASSERT_EQ(SeedObjectPagesDemo(host->Repository()), S_OK);
    EXPECT_EQ(snapshot(), first);
    sqlite3_close(db);
}

// Looks the FTP destination plug-in up under parent 29, the way the destination pages do. The
// plug-in's schedule options must then give port 21.
TEST_F(ObjectPagesSeedTest, ThePagesFindWhatTheyLookFor) {
    // The destination plug-in lookup of the destination pages, and its defaults.
    CComPtr<ISInfoObjects> plugins = Query(
        u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS WHERE "
        u"QO_PARENTID = 29 AND QO_NAME = 'KorvaneEnterprise.Ftp'");
    CComPtr<ISInfoObject> first;
    ASSERT_EQ(plugins->GetFirst(&first), S_OK);
    CComQIPtr<ISDestinationPlugin> plugin(first);
    ASSERT_TRUE(plugin);
    CComPtr<IDispatch> options;
    ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
    CComQIPtr<ISFtpOptions> ftp(options);
    LONG port = 0;
    ASSERT_TRUE(ftp);
    EXPECT_EQ(ftp->get_Port(&port), S_OK);
    EXPECT_EQ(port, 21);

    // `QO_INSTANCE = 0` keeps to the report itself rather than one of its runs. A report ID of 0
    // would mean `FirstId` found nothing.
    const LONG report = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales by region' AND QO_INSTANCE = 0");
    const LONG quarterly = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Quarterly'");
    ASSERT_GT(report, 0);
    // The `PARENTS` query walks from the report to its categories, and `QO_ANCESTOR` picks one
    // branch. For a report with ID 130 the text ends in `"QO_ID=130") AND QO_ANCESTOR=45`, and the
    // single hit must be "Quarterly".
    EXPECT_EQ(FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=" +
                      Decimal(report) + u"\") AND QO_ANCESTOR=45"),
              quarterly);
    EXPECT_EQ(FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=" +
                      Decimal(FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Weekly pipeline'")) +
                      u"\") AND QO_ANCESTOR=47"),
              FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'My reports'"));
    // Each of these schedule statuses must be held by exactly one object under the report.
    for (LONG status : {1, 3, 8, 9})
        EXPECT_EQ(Count(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = " + Decimal(report) +
                        u" AND QO_SCHEDULE_STATUS = " + Decimal(status)),
                  1)
            << "status " << status;
    EXPECT_EQ(Count(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_OBTYPE = 16 AND QO_IS_AUDITING = 1 AND "
                    u"QO_SERVER_KIND = 'molv'"),
              1);
    CComPtr<ISInfoObjects> application = Query(
        u"SELECT QO_SEARCH_THRESHOLD FROM VY_APPOBJECTS WHERE QO_PARENTID=99 AND QO_PROGID='KorvaneEnterprise.Pruvel'");
    CComPtr<ISInfoObject> pruvel;
    // Items are numbered from 1, so this takes the first and only application object.
    ASSERT_EQ(application->get_Item(CComVariant(LONG(1)), &pruvel), S_OK);
    CComQIPtr<IPruvelApplication> threshold(pruvel);
    ASSERT_TRUE(threshold);
    LONG value = 0;
    EXPECT_EQ(threshold->get_SearchThreshold(&value), S_OK);
    EXPECT_EQ(value, 250);
}

// Every object the demo schedules (reports, publication, package) has a begin and an end of its
// own: no page shows the dates of an object that has none (30 December 1899).
TEST_F(ObjectPagesSeedTest, EverySeededScheduleHasRealDates) {
    CComPtr<ISInfoObjects> objects = Query(
        u"SELECT QO_ID, QO_NAME, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_INSTANCE = 0 AND QO_KIND IN "
        u"('Frelm', 'Brondel', 'Publication', 'ObjectPackage')");
    LONG count = 0;
    ASSERT_EQ(objects->get_Count(&count), S_OK);
    EXPECT_EQ(count, 6);
    constexpr DATE k2008 = 39448.0;  // 1 January 2008
    // Positions run from 1 to the count, as `get_Item` numbers them.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> object;
        ASSERT_EQ(objects->get_Item(CComVariant(i), &object), S_OK);
        CComBSTR title;
        object->get_Title(&title);
        CComPtr<ISSchedulingInfo> schedule;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK) << Utf8(title.str());
        DATE begin = 0, end = 0;
        ASSERT_EQ(schedule->get_BeginDate(&begin), S_OK);
        ASSERT_EQ(schedule->get_EndDate(&end), S_OK);
        // A begin date left at 0 would fail here, since 0 lies long before `k2008`.
        EXPECT_GE(begin, k2008) << Utf8(title.str());
        EXPECT_GE(end, begin) << Utf8(title.str());
    }
}

}  // namespace
