// The instances of an object on the recording request with echo templates ("[id|v1|...]", strings
// "{id|...}") and the seeded demo store: the report "Sales by region" with one instance in each
// status (succeeded, failed, paused, pending), the instance texts (status, recurrence, server
// group, events, destination), the property page of one instance, pausing and resuming.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ObjectAdminPage.h"
#include "pages/basicpage_fixture.h"
#include "platform/repository/recording_store.h"
#include "pages/store_fixture.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "morlib/sassert.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "pages/echo_values.h"

using namespace repository;
using MorLib400::SWCharString;
using repotest::RecordingStore;
using testtext::Decimal;
using testtext::Has;
using testtext::Utf8;

namespace {

// Tests also name these IDs as literal text ("id=4302", "checkedItems=4302*4301", the IN list
// "4331,4332"). Changing a constant therefore means changing those strings too.
constexpr LONG kOtherReport = 4301, kOtherInstance = 4302, kEventA = 4331, kEventC = 4332;

// Finds the seeded report and its four runs, then adds a second report with one run and two
// events. Each test builds a CObjectAdminPage on an object fetched as the administrator, runs one
// request and splits the written echo text with EchoValues.
class InstStore : public DemoStoreFixture {
protected:
    void SetUp() override {
        DemoStoreFixture::SetUp();
        // Stops here if the base setup failed fatally, because every query below needs its store.
        if (HasFatalFailure()) return;
        // QO_INSTANCE = 0 selects the report itself rather than one of its runs. ASSERT_GT fails
        // the setup if FirstId found no positive ID.
        report = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales by region' AND QO_INSTANCE = 0");
        ASSERT_GT(report, 0);
        CComPtr<ISInfoObjects> found;
        // ORDER BY QO_ID gives ascending IDs. Every test reads instances[0..3] as succeeded,
        // failed, paused, pending, so the seed must create them in that order.
        const std::u16string query = u"SELECT QO_ID, QO_SCHEDULE_STATUS FROM VY_INFOOBJECTS WHERE QO_PARENTID = " +
                                     Decimal(report) + u" AND QO_INSTANCE = 1 ORDER BY QO_ID";
        ASSERT_EQ(AdminStore()->Query(CComBSTR(query.c_str()), &found), S_OK);
        // Pulls one object per call until Next returns anything but S_OK, which covers both the
        // end of the collection and a failure.
        for (;;) {
            CComPtr<ISInfoObject> object;
            ULONG fetched = 0;
            if (found->Next(1, &object, &fetched) != S_OK) break;
            LONG id = 0;
            object->get_ID(&id);
            instances.push_back(id);
        }
        ASSERT_EQ(instances.size(), 4u);  // succeeded, failed, paused, pending

        // A plain report and an instance of it, and two events.
        CComPtr<RepositoryInfoObject> other, otherRun;
        // The plain report is committed before its run because the run's parent ID names it.
        ASSERT_EQ(host->Repository().NewObjectAt(kOtherReport, u"KorvaneEnterprise.Report", u"Other", other), S_OK);
        ASSERT_EQ(WriteBagValue(other->Bag(), WP_QO_PARENTID_W, CComVariant(LONG(23))), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(other.p)), S_OK);
        ASSERT_EQ(host->Repository().NewObjectAt(kOtherInstance, u"KorvaneEnterprise.Report", u"Other", otherRun), S_OK);
        ASSERT_EQ(WriteBagValue(otherRun->Bag(), WP_QO_PARENTID_W, CComVariant(kOtherReport)), S_OK);
        // The instance flag plus status 9 make this a run of the other report in the same status
        // the pending seed run has. The pause test expects it still at 9 after a pause aimed at
        // it.
        ASSERT_EQ(WriteBagValue(otherRun->Bag(), kPropInstance, CComVariant(true)), S_OK);
        ASSERT_EQ(WriteBagValue(otherRun->Bag(), kPropScheduleStatus, CComVariant(LONG(9))), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(otherRun.p)), S_OK);
        struct EventSeed {
            LONG id;
            const char16_t* title;
        } events[] = {{kEventA, u"A<b"}, {kEventC, u"C"}};
        for (const EventSeed& e : events) {
            CComPtr<RepositoryInfoObject> event;
            ASSERT_EQ(host->Repository().NewObjectAt(e.id, u"KorvaneEnterprise.Event", e.title, event), S_OK);
            ASSERT_EQ(WriteBagValue(event->Bag(), WP_QO_PARENTID_W, CComVariant(LONG(21))), S_OK);
            // Written as system objects; the events test expects them to be looked up through
            // VY_SYSTEMOBJECTS.
            ASSERT_EQ(WriteBagValue(event->Bag(), u"QO_SYSTEM_OBJECT", CComVariant(true)), S_OK);
            ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(event.p)), S_OK);
        }
    }
    // The object as the administrator sees it; its collection stays alive with the fixture.
    CComPtr<ISInfoObject> Object(LONG id) {
        // Fetches only ID, name, scheduling info and instance flag, so any page built on the
        // result works from these properties alone.
        return ObjectAs(u"Administrator", id, u"QO_ID, QO_NAME, QO_SCHEDULEINFO, QO_INSTANCE");
    }
    // Reads back the status held for the object. It returns -1 when the object or its scheduling
    // info cannot be had, for example for an ID that names nothing.
    LONG StoredStatus(LONG id) {
        CComPtr<ISInfoObject> object = Object(id);
        CComPtr<ISSchedulingInfo> schedule;
        LONG status = -1;
        if (object && SUCCEEDED(object->get_SchedulingInfo(&schedule))) schedule->get_Status(&status);
        return status;
    }
    // Resets the request first, so the written text, messages and reports hold only this run's
    // output. An empty form posts no fields, which the "no checkedItems posted" case relies on.
    std::u16string Run(LONG objectId, std::string_view query, std::string_view form = {}) {
        ResetRequest();
        request->SetQuery(query);
        request->SetForm(form);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(Object(objectId)));
        page->HandleRequest(Request(), Sink());
        return request->WrittenText();
    }
    // Prefixes the report's ID; for a report of ID 17, "cmd=inst" becomes "id=17&cmd=inst".
    std::string Query(const char* rest) { return "id=" + std::to_string(report) + "&" + rest; }

    LONG report = 0;
    std::vector<LONG> instances;  // ascending: succeeded, failed, paused, pending
};

TEST_F(InstStore, InstancesPageListsNewestFirstWithStatusAndLinks) {
    // The instances page has nine values. Rows are in 3, the pause and resume links in 4 and 5,
    // the list of runs passed over in 6, then whether the buttons and the note are hidden in 7 and
    // 8.
    const std::vector<std::u16string> page = EchoValues(Run(report, Query("cmd=inst")));
    ASSERT_EQ(page.size(), 9u);
    EXPECT_EQ(page[0], u"13210");
    EXPECT_EQ(page[2], u"Sales by region");
    EXPECT_EQ(page[6], u"") << "nothing passed over";
    EXPECT_EQ(page[7], u"") << "the buttons shown";
    EXPECT_EQ(page[8], u" hidden") << "the note for who may not change them hidden";
    const std::u16string rows = page[3];
    // Status strings are indexed like instances: succeeded, failed, paused, pending.
    const std::u16string statuses[] = {u"{47500}", u"{47501}", u"{49860}", u"{47208}"};
    size_t previous = std::u16string::npos;
    // Walking the IDs upward, each row must start before the row of the previous, lower ID; that
    // is how newest-first is checked.
    for (size_t i = 0; i < instances.size(); ++i) {  // newest (highest ID) first
        const std::u16string row = u"[13211|" + Decimal(instances[i]) + u"|";
        const size_t at = rows.find(row);
        ASSERT_NE(at, std::u16string::npos) << i;
        if (previous != std::u16string::npos) {
            EXPECT_LT(at, previous) << i;
        }
        previous = at;
        // Every row links to its run's property frame with both the run's ID and the report's ID.
        EXPECT_TRUE(Has(rows.substr(at), u"cmd=instpropframe&iid=" + Decimal(instances[i]) + u"&id=" + Decimal(report)));
        // Only the text up to the first ']' after the row start is searched, so the status must
        // come before the row's first nested template closes.
        EXPECT_TRUE(Has(rows.substr(at, rows.find(u"]", at) - at), statuses[i])) << i;
        // Only a run that has not started can be paused or resumed, so only it has a tick box.
        size_t end = at;
        // The row holds nested templates, so its closing ']' is found by counting bracket depth
        // from the row's own '['. end is left on that bracket.
        for (int depth = 0; end < rows.size(); ++end) {
            if (rows[end] == u'[') ++depth;
            if (rows[end] == u']' && --depth == 0) break;
        }
        const std::vector<std::u16string> cells = EchoValues(rows.substr(at, end + 1 - at));
        ASSERT_EQ(cells.size(), 8u) << i;
        // Rows 0 and 1 (succeeded, failed) have an empty cell 6. The paused and pending rows hold
        // the tick-box template carrying their own ID.
        EXPECT_EQ(cells[6], i < 2 ? std::u16string() : u"[13213|" + Decimal(instances[i]) + u"]") << i;
        // Beside the name in the link: when it started, or which run it is.
        EXPECT_EQ(cells[3], u"Sales by region") << i;
        // Runs that started show their start time; the paused and pending runs show a string
        // naming the run by its ID instead.
        const std::u16string when[] = {u"2008-01-03 06:00:00", u"2008-01-04 06:00:00",
                                       u"{49982|" + Decimal(instances[2]) + u"}",
                                       u"{49982|" + Decimal(instances[3]) + u"}"};
        EXPECT_EQ(cells[7], when[i]) << i;
        // Cell 5 repeats the start time only for the two runs that started and is empty for the
        // others.
        EXPECT_EQ(cells[5], i < 2 ? when[i] : std::u16string()) << i;
    }
    EXPECT_TRUE(Has(page[4], u"&cmd=pause&id=" + Decimal(report)));
    EXPECT_TRUE(Has(page[5], u"&cmd=resume&id=" + Decimal(report)));
    // On the page of a run, which has no runs of its own, value 3 is only the bare empty-list
    // template.
    EXPECT_EQ(EchoValues(Run(kOtherInstance, "id=4302&cmd=inst"))[3], u"[13212]");

    // A run without a name is still a link, named as having none.
    CComPtr<RepositoryInfoObject> unnamed;
    ASSERT_EQ(host->Repository().OpenObject(kOtherInstance, unnamed), S_OK);
    // The title is cleared and committed, so the other report's only row must fall back to the
    // no-name string while keeping its link.
    ASSERT_EQ(unnamed->put_Title(CComBSTR(u"")), S_OK);
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(unnamed.p)), S_OK);
    // The inner EchoValues splits the single row found in value 3 into its eight cells.
    const std::vector<std::u16string> row = EchoValues(EchoValues(Run(kOtherReport, "id=4301&cmd=inst"))[3]);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_TRUE(Has(row[2], u"cmd=instpropframe&iid=4302"));
    EXPECT_EQ(row[3], u"{49981}");
    EXPECT_EQ(row[7], u"{49982|4302}");
}

// Who may not change the report sees its runs without tick boxes or buttons.
TEST_F(InstStore, AReaderSeesNoPauseOrResume) {
    CComPtr<ISInfoObjects> found;
    const std::u16string query =
        u"SELECT QO_ID, QO_NAME, QO_SCHEDULEINFO, QO_INSTANCE FROM VY_INFOOBJECTS WHERE QO_ID=" + Decimal(report);
    // The report is queried through the reader's store, so the page is built on the object with
    // the reader's rights.
    ASSERT_EQ(StoreOf(u"reader")->Query(CComBSTR(query.c_str()), &found), S_OK);
    CComPtr<ISInfoObject> asReader;
    // Takes the collection's item keyed 1, the report matched by the ID query.
    ASSERT_EQ(found->get_Item(CComVariant(LONG(1)), &asReader), S_OK);
    ResetRequest();
    request->SetQuery(Query("cmd=inst"));
    RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(asReader));
    page->HandleRequest(Request(), Sink());
    const std::vector<std::u16string> values = EchoValues(request->WrittenText());
    ASSERT_EQ(values.size(), 9u);
    // No row carries the tick-box template.
    EXPECT_FALSE(Has(values[3], u"[13213|")) << Utf8(values[3]);
    // Values 7 and 8 are the reverse of the administrator's page: the buttons are hidden and the
    // note is shown.
    EXPECT_EQ(values[7], u" hidden");
    EXPECT_EQ(values[8], u"");
}

TEST_F(InstStore, PauseAndResumeChangeOnlyInstancesOfThePagesObject) {
    const LONG pending = instances[3], paused = instances[2];
    // checkedItems is a list of IDs separated by '*'; here it holds the pending run and the paused
    // run.
    const std::string both = std::to_string(pending) + "*" + std::to_string(paused);
    // After pausing, the page answers with the instances list again, as its first value shows.
    EXPECT_EQ(EchoValues(Run(report, Query("cmd=pause"), "checkedItems=" + both))[0], u"13210");
    // Pause sets both runs to 8 and resume sets both to 9, so the paused run becomes pending after
    // a resume.
    EXPECT_EQ(StoredStatus(pending), 8);
    EXPECT_EQ(StoredStatus(paused), 8);
    EXPECT_EQ(EchoValues(Run(report, Query("cmd=resume"), "checkedItems=" + both))[0], u"13210");
    EXPECT_EQ(StoredStatus(pending), 9);
    EXPECT_EQ(StoredStatus(paused), 9);

    // An instance of another report and a plain report: neither changes, one status line each.
    ResetRepositoryCallCounts();
    // 4302 is the other report's run and 4301 a plain report; neither belongs to this page's
    // report. Each still costs one status message, and nothing is committed.
    EXPECT_EQ(EchoValues(Run(report, Query("cmd=pause"), "checkedItems=4302*4301"))[0], u"13210");
    EXPECT_EQ(request->Messages().size(), 2u);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);
    EXPECT_EQ(StoredStatus(kOtherInstance), 9);

    // No ID at all (pieces that are no numbers or too wide for an ID are skipped, an empty piece
    // ends the list): nothing committed, the list again. More than a thousand
    // IDs: the field's error, nothing queried or committed.
    std::string many = "checkedItems=" + std::to_string(pending);
    // One pending ID plus a thousand copies of the paused ID gives 1001 IDs, one past the limit,
    // so the field error is expected.
    for (int i = 0; i < 1000; ++i) many += "*" + std::to_string(paused);
    // Each form is paired with the first value the page must answer with. Only the over-long list
    // gets the field error template rather than the list.
    for (auto [form, page] : {std::pair<std::string, std::u16string>{"checkedItems=", u"13210"},
                              {"checkedItems=***", u"13210"},
                              {"checkedItems=x*y", u"13210"},
                              {"checkedItems=4294967296*-1", u"13210"},
                              {"checkedItems=*" + std::to_string(pending), u"13210"},
                              {many, u"11233"}}) {
        ResetRepositoryCallCounts();
        const std::vector<std::u16string> v = EchoValues(Run(report, Query("cmd=pause"), form));
        // The label is cut to 40 characters so the long form does not flood the failure output.
        EXPECT_EQ(v[0], page) << form.substr(0, 40);
        if (page == u"11233") {
            EXPECT_EQ(v[1], u"{42203|checkedItems}");
        }
        EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u) << form.substr(0, 40);
    }
    // The pending run is still 9 from the resume above, since none of these forms changed it.
    EXPECT_EQ(StoredStatus(pending), 9);

    // The pieces that are IDs are taken, the others skipped, up to an empty piece.
    struct Row {
        std::string items;
        LONG pendingStatus, pausedStatus;
    } rows[] = {
        {"x*" + std::to_string(pending) + "*4294967296", 8, 9},
        {std::to_string(4294967296LL + pending) + "*" + std::to_string(paused), 9, 8},  // never wrapped to the pending one
        {std::to_string(paused) + "**" + std::to_string(pending), 9, 8},
    };
    for (const Row& row : rows) {
        // Resuming both first makes each row start from 9 and 9.
        EXPECT_EQ(EchoValues(Run(report, Query("cmd=resume"), "checkedItems=" + both))[0], u"13210");
        EXPECT_EQ(EchoValues(Run(report, Query("cmd=pause"), "checkedItems=" + row.items))[0], u"13210") << row.items;
        EXPECT_EQ(StoredStatus(pending), row.pendingStatus) << row.items;
        EXPECT_EQ(StoredStatus(paused), row.pausedStatus) << row.items;
    }
    EXPECT_EQ(EchoValues(Run(report, Query("cmd=resume"), "checkedItems=" + both))[0], u"13210");
    // With no checkedItems field at all, the page answers with a different template instead of the
    // list.
    EXPECT_TRUE(Run(report, Query("cmd=pause")).starts_with(u"[11244|")) << "no checkedItems posted";
}

TEST_F(InstStore, PauseAndResumePassOverRunsThatStarted) {
    // Every stored property of the two finished runs, as the store holds them.
    auto stored = [&](LONG id) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().OpenObject(id, object), S_OK);
        std::vector<PropBagEntry> entries;
        if (object) {
            EXPECT_EQ(ListPropBag(object->Bag(), entries), S_OK);
        }
        std::vector<std::u16string> texts;
        for (const PropBagEntry& e : entries) {
            CComVariant value(e.value);
            texts.push_back(e.name + u"=" + (SUCCEEDED(value.ChangeType(VT_BSTR)) ? std::u16string(value.bstrVal) : u"?"));
        }
        return texts;
    };
    const LONG succeeded = instances[0], failed = instances[1], pending = instances[3];
    // Snapshots the finished runs before any command touches them.
    const auto succeededBefore = stored(succeeded), failedBefore = stored(failed);
    const std::string all = "checkedItems=" + std::to_string(succeeded) + "*" + std::to_string(failed) + "*" +
                            std::to_string(pending);
    for (const char* command : {"cmd=pause", "cmd=resume"}) {
        const std::u16string page = Run(report, Query(command), all);
        EXPECT_EQ(EchoValues(page)[0], u"13210") << command;
        // The list it answers names each run passed over.
        for (LONG id : {succeeded, failed})
            EXPECT_NE(page.find(u"[13214|{49994|" + Decimal(id) + u"}]"), std::u16string::npos) << Utf8(page);
        const std::vector<console::StatusMessage> lines = request->Messages();
        // There is one status line per finished run, in the order they were ticked; the pending
        // run gets none.
        ASSERT_EQ(lines.size(), 2u) << command;
        EXPECT_EQ(lines[0].message, u"{49994|" + Decimal(succeeded) + u"}");
        EXPECT_EQ(lines[1].message, u"{49994|" + Decimal(failed) + u"}");
        // The pending run follows the command: 8 after pause, 9 after resume.
        EXPECT_EQ(StoredStatus(pending), std::string(command) == "cmd=pause" ? 8 : 9) << command;
    }
    // The finished runs keep statuses 1 and 3 through both commands.
    EXPECT_EQ(StoredStatus(succeeded), 1);
    EXPECT_EQ(StoredStatus(failed), 3);
    EXPECT_EQ(stored(succeeded), succeededBefore) << "its output file and run times stay";
    EXPECT_EQ(stored(failed), failedBefore);

    // Only finished runs ticked: nothing to commit.
    ResetRepositoryCallCounts();
    // A form naming only a finished run leaves nothing to change, so no commit is attempted.
    Run(report, Query("cmd=pause"), "checkedItems=" + std::to_string(succeeded));
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Commit), 0u);
}

TEST_F(InstStore, RunNowOnAnInstanceRunsItsObject) {
    // Lists the IDs of pending (status 9) runs whose parent is the given object.
    const auto pendingOf = [&](LONG object) {
        std::vector<LONG> ids;
        CComPtr<ISInfoObjects> found;
        const std::u16string query = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_INSTANCE = 1 AND QO_SCHEDULE_STATUS = 9 "
                                     u"AND QO_PARENTID = " + Decimal(object);
        EXPECT_EQ(AdminStore()->Query(CComBSTR(query.c_str()), &found), S_OK);
        // Releasing at the end of each pass empties the pointer before Next writes into it again.
        for (CComPtr<ISInfoObject> o; found && found->Next(1, &o, nullptr) == S_OK; o.Release()) {
            LONG id = 0;
            o->get_ID(&id);
            ids.push_back(id);
        }
        return ids;
    };
    const size_t before = pendingOf(report).size();
    const LONG succeeded = instances[0];
    // Run-now on a run answers with a redirect to its report's History, with "&" escaped as
    // "&amp;".
    EXPECT_EQ(Run(succeeded, "cmd=schedulenow&id=" + std::to_string(succeeded)),
              u"[10014|/web/x/adm/cal?action=-10005&amp;cmd=inst&amp;id=" + Decimal(report) + u"]")
        << "the object's History, where the new run shows";
    // The new pending run is created under the report, not under the run that was asked; that run
    // keeps status 1.
    EXPECT_EQ(pendingOf(report).size(), before + 1);
    EXPECT_TRUE(pendingOf(succeeded).empty());
    EXPECT_EQ(StoredStatus(succeeded), 1);

    // Kinds that do not run: the page says so.
    const LONG folder = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Q1'");
    const LONG category = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Quarterly'");
    for (LONG id : {folder, category}) {
        ASSERT_GT(id, 0);
        // A folder and a category cannot run; each gets the error template carrying string 49995.
        EXPECT_TRUE(Run(id, "cmd=schedulenow&id=" + std::to_string(id)).starts_with(u"[11233|{49995}|")) << id;
    }
}

TEST_F(InstStore, PauseQueryAndItsFailures) {
    // "5*x*6" and "5*6*5": the query names 5 and 6 once and asks for two objects.
    for (const char* items : {"checkedItems=5*x*6", "checkedItems=5*6*5"}) {
        FailRepositoryOperation(RepositoryOp::Query, E_FAIL,
                                u"SELECT TOP 2 QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (5,6)");
        // The failed query gives the error template.
        EXPECT_TRUE(Run(report, Query("cmd=pause"), items).starts_with(u"[11233|")) << items;
        // Spent: the same list again finds no instance of 5 or 6 and shows the list.
        EXPECT_TRUE(Run(report, Query("cmd=pause"), items).starts_with(u"[13210|")) << items;
    }
    const std::string pending = "checkedItems=" + std::to_string(instances[3]);
    // A commit failing with this code gives one error template, and failing with E_FAIL gives
    // another. Neither leaves the pending run paused.
    FailRepositoryOperation(RepositoryOp::Commit, HRESULT(0x80041E01));
    EXPECT_TRUE(Run(report, Query("cmd=pause"), pending).starts_with(u"[11647|"));
    FailRepositoryOperation(RepositoryOp::Commit, E_FAIL);
    EXPECT_TRUE(Run(report, Query("cmd=pause"), pending).starts_with(u"[11232|"));
    EXPECT_EQ(StoredStatus(instances[3]), 9);

    // A flag the instance does not take: the assertion, the instance as it was, the list again.
    MorLib400::TakeAssertionReports();
    // Assertions are switched on for every condition only around this request and switched off
    // once reports are collected.
    MorLib400::EnableAssertions("*", true);
    // Makes the scheduling info's put_Flags fail, so the page can no longer change the flag.
    FailRepositoryOperation(ObjectPageOp::PutFlags, E_FAIL, u"1");
    EXPECT_TRUE(Run(report, Query("cmd=pause"), pending).starts_with(u"[13210|"));
    std::vector<std::string> conditions;
    for (const auto& r : MorLib400::TakeAssertionReports()) conditions.push_back(r.condition);
    MorLib400::EnableAssertions("*", false);
    // The assertion fired must be the one on put_Flags succeeding.
    EXPECT_NE(std::find(conditions.begin(), conditions.end(), "SUCCEEDED(pSchedInfo->put_Flags(lFlags))"),
              conditions.end());
    EXPECT_EQ(StoredStatus(instances[3]), 9);
}

TEST_F(InstStore, InstancePropertyPageByStatus) {
    // index selects the run; output is the expected start of value 4 or empty; machine says
    // whether value 8 names a server; pendingBlock says whether value 5 holds the recurrence
    // block.
    struct Case {
        size_t index;
        const char16_t* status;
        const char16_t* output;   // start of %4, or empty
        bool machine;             // %8
        bool pendingBlock;        // %5
    } cases[] = {{0, u"{47500}", u"[11644|", true, false},
                 {1, u"{47501}", u"[11532|The sales database did not answer in time.]", true, false},
                 {2, u"{49860}", u"", false, false},
                 {3, u"{47208}", u"", false, true}};
    for (const Case& c : cases) {
        const std::string query = Query("cmd=instprop&iid=") + std::to_string(instances[c.index]);
        const std::vector<std::u16string> page = EchoValues(Run(report, query));
        ASSERT_EQ(page.size(), 16u) << c.index;
        EXPECT_EQ(page[0], u"11931");
        EXPECT_EQ(page[1], c.status);
        if (*c.output)
            EXPECT_TRUE(page[4].starts_with(c.output)) << Utf8(page[4]);
        else
            EXPECT_EQ(page[4], u"") << c.index;
        EXPECT_EQ(page[8], c.machine ? u"[11743|node1.molv]" : u"") << c.index;
        EXPECT_EQ(page[5].starts_with(u"[11631|"), c.pendingBlock) << c.index;
        EXPECT_FALSE(page[9].empty()) << "the destination is always shown";
        // The file name's extension is the output's own: none for a run without output.
        const std::u16string file = u"|Sales by region_" + Decimal(instances[c.index]) + (c.index == 0 ? u".pdf|" : u"|");
        EXPECT_TRUE(Has(page[9], file)) << c.index << ": " << Utf8(page[9]);
        EXPECT_FALSE(Has(page[9], u"%EXT%")) << c.index;
        // Value 7 is the return link and defaults to the report's instances tab.
        EXPECT_EQ(page[7], u"infoobject.tzq?action=-10005&amp;id=" + Decimal(report) + u"&amp;tab=inst");
    }
    // sreturn decodes to "id=7&tab=prop" and replaces the default query of the return link.
    EXPECT_EQ(EchoValues(Run(report, Query("cmd=instprop&sreturn=id%3D7%26tab%3Dprop&iid=") +
                                     std::to_string(instances[2])))[7],
              u"infoobject.tzq?action=-10005&amp;id=7&amp;tab=prop");
    // An instance of another object, or an ID that names nothing: this object has no such page.
    for (const LONG other : {kOtherInstance, LONG(999999)})
        EXPECT_TRUE(Run(report, Query("cmd=instprop&iid=") + std::to_string(other)).starts_with(u"[11237|/adm/|{49963|"))
            << other;
    // A malformed or missing iid gives the error template and exactly one report naming the field
    // iid.
    for (const char* bad : {"cmd=instprop&iid=12a", "cmd=instprop"}) {
        EXPECT_TRUE(Run(report, Query(bad)).starts_with(u"[11245|")) << bad;
        ASSERT_EQ(request->Reports().size(), 1u) << bad;
        EXPECT_EQ(request->Reports()[0].message, u"{47414}iid");
    }
}

// GetRecurrInfoFromInst on the pending instance with its schedule changed in memory.
class InstTexts : public InstStore {
protected:
    // recording wraps the admin store so tests can see and count the queries GetRecurrInfoFromInst
    // sends.
    void SetUp() override {
        InstStore::SetUp();
        instance = Object(instances[3]);
        ASSERT_TRUE(instance);
        ASSERT_EQ(instance->get_SchedulingInfo(&schedule), S_OK);
        recording = RecordingStore::Create(AdminStore());
    }
    // Drops the fixture's own references before the base TearDown runs.
    void TearDown() override {
        schedule.Release();
        instance.Release();
        recording.Release();
        InstStore::TearDown();
    }
    // The block's values; the call must succeed.
    std::vector<std::u16string> Block(const char* cookie = "") {
        ResetRequest();
        request->SetCookieHeader(cookie);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(instance));
        // message starts as "kept"; the failure test checks that a failed lookup leaves it so.
        SWCharString text, message(u"kept");
        // Face<ICookieData> carries the cookie header set just above, which is how "EMBED" reaches
        // the block.
        EXPECT_TRUE(page->GetRecurrInfoFromInst(Face<ICookieData>(), recording, instance, Sink(), text, message));
        return EchoValues(text.str());
    }
    // Replaces the schedule's dependency list in memory with the given event IDs, in order;
    // nothing is committed.
    void WaitFor(std::initializer_list<LONG> events) {
        CComPtr<ISIDCollection> list;
        ASSERT_EQ(schedule->get_Dependencies(&list), S_OK);
        LONG count = 0;
        while (SUCCEEDED(list->get_Count(&count)) && count > 0) ASSERT_EQ(list->Delete(CComVariant(LONG(1))), S_OK);
        for (LONG id : events) ASSERT_EQ(list->Add(id), S_OK);
    }

    CComPtr<ISInfoObject> instance;
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<RecordingStore> recording;
};

TEST_F(InstTexts, RecurrenceByScheduleType) {
    struct Case {
        XqScheduleType type;
        SHORT hours, minutes, days;
        const char16_t* text;
    } cases[] = {{xqScheduleTypeHourly, 50, 15, 0, u"{48030|2|2|15}"},
                 {xqScheduleTypeHourly, 5, 30, 0, u"{48030|0|5|30}"},
                 {xqScheduleTypeHourly, 24, 0, 0, u"{48030|1|0|0}"},
                 {xqScheduleTypeDaily, 0, 0, 1, u"{47350}"},
                 {xqScheduleTypeDaily, 0, 0, 3, u"{48030|3|0|0}"},
                 {xqScheduleTypeOnce, 0, 0, 0, u"{48029}"},
                 {XqScheduleType(12), 0, 0, 0, u""}};
    for (const Case& c : cases) {
        // Only put_Type is asserted; the interval setters' results are not checked.
        ASSERT_EQ(schedule->put_Type(c.type), S_OK);
        schedule->put_IntervalHours(c.hours);
        schedule->put_IntervalMinutes(c.minutes);
        schedule->put_IntervalDays(c.days);
        const std::vector<std::u16string> block = Block();
        // The block has five values: template, recurrence, next run time, server group, events.
        ASSERT_EQ(block.size(), 5u);
        EXPECT_EQ(block[0], u"11631");
        EXPECT_EQ(block[1], c.text) << int(c.type) << " " << c.hours;
        // The next run time comes from the seed and does not change with the type.
        EXPECT_EQ(block[2], u"2008-01-31 06:00:00");
    }
}

TEST_F(InstTexts, TemplateCalendarLinkedUnlessEmbedded) {
    const LONG calendar = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Business days 2008'");
    ASSERT_GT(calendar, 0);
    // Type 9 with the seeded calendar template makes the recurrence name that calendar.
    ASSERT_EQ(schedule->put_Type(XqScheduleType(9)), S_OK);
    ASSERT_EQ(schedule->put_CalendarTemplate(calendar), S_OK);
    EXPECT_EQ(Block()[1], u"[11637|infoobject.tzq?action=-10005&id=" + Decimal(calendar) + u"&sysobj|Business days 2008]");
    // The cookie "EMBED=1" replaces the link with the plain name, while "EMBED=true" still yields
    // the link.
    EXPECT_EQ(Block("EMBED=1")[1], u"[12032|Business days 2008]");
    EXPECT_EQ(Block("EMBED=true")[1].substr(0, 7), u"[11637|");
    ASSERT_EQ(schedule->put_CalendarTemplate(987654), S_OK);
    // A calendar ID that names nothing gives a string of its own.
    EXPECT_EQ(Block()[1], u"{60318}");
}

TEST_F(InstTexts, EventsFoundMissingAndNeverAskedFor) {
    // 4399 names no object, so it is the event that is not found.
    WaitFor({kEventA, kEventC, 4399});
    std::vector<std::u16string> block = Block();
    // Found events become goEvent links with escaped titles, the missing one becomes string 49867,
    // and all are joined by " , ".
    EXPECT_EQ(block[4], u"[11762|<a href=javascript:window.top.goEvent(4331);>A&lt;b</a> , "
                        u"<a href=javascript:window.top.goEvent(4332);>C</a> , {49867}]");
    // The missing event adds one status message naming the instance.
    ASSERT_EQ(request->Messages().size(), 1u);
    EXPECT_EQ(request->Messages()[0].message, u"{49866}Sales by region");
    // All three IDs go in one query, TOP 3 for three IDs, in the order of the list.
    EXPECT_EQ(recording->Sent(u"SELECT TOP 3 QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (4331,4332,4399)"), 1u);
    // Embedded, the titles stay escaped but lose their links.
    EXPECT_EQ(Block("EMBED=1")[4], u"[11762|A&lt;b , C , {49867}]");
}

TEST_F(InstTexts, ServerGroupByChoice) {
    const LONG group = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Night batch'");
    struct Case {
        XqServerGroupChoice choice;
        LONG group;
        std::u16string text;
        size_t statusLines;
    } cases[] = {{xqGroupFirstAvailable, group, u"[11759]", 0},
                 {xqGroupPreferred, group, u"[11760|[11798|" + Decimal(group) + u"|Night batch]]", 0},
                 {xqGroupSpecified, 987654, u"[11761|{49865}]", 1},
                 {XqServerGroupChoice(3), 987654, u"[11759]", 1}};
    for (const Case& c : cases) {
        schedule->put_ServerGroupChoice(c.choice);
        schedule->put_ServerGroup(c.group);
        EXPECT_EQ(Block()[3], c.text) << int(c.choice);
        EXPECT_EQ(request->Messages().size(), c.statusLines) << int(c.choice);
    }
}

TEST_F(InstTexts, FailedLookUpsOfOneObjectKeepTheCallersMessage) {
    schedule->put_ServerGroupChoice(xqGroupSpecified);
    schedule->put_ServerGroup(4398);
    // The first pass fails the server group lookup. The second switches to first-available and a
    // calendar template, so that only the calendar lookup fails.
    for (const char16_t* key : {u"WHERE QO_ID = 4398", u"WHERE QO_ID = 4397"}) {
        if (std::u16string(key).ends_with(u"4397")) {
            schedule->put_ServerGroupChoice(xqGroupFirstAvailable);
            schedule->put_Type(XqScheduleType(9));
            schedule->put_CalendarTemplate(4397);
        }
        FailRepositoryOperation(RepositoryOp::Query, E_FAIL, key);
        ResetRequest();
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(instance));
        SWCharString text(u"before"), message(u"kept");
        // On a failed single-object lookup the call returns false and leaves text and message
        // untouched, though one report is still written.
        EXPECT_FALSE(page->GetRecurrInfoFromInst(Face<ICookieData>(), recording, instance, Sink(), text, message));
        EXPECT_EQ(message, SWCharString(u"kept")) << Utf8(key);
        EXPECT_EQ(text, SWCharString(u"before"));
        EXPECT_EQ(request->Reports().size(), 1u) << "reported all the same";
    }
}

TEST_F(InstTexts, AListNamingNoEventRunsNoQuery) {
    // The list counts two events but hands out none.
    WaitFor({kEventA, kEventC});
    // Makes stepping through the dependency list fail, though the list still counts two events.
    FailRepositoryOperation(ObjectPageOp::ListNext, E_FAIL, kSchedDependencies, -1);
    // With no IDs handed out, only the none-found string is shown and no IN query is sent, yet the
    // status message still appears.
    EXPECT_EQ(Block()[4], u"[11762|{49867}]");
    EXPECT_EQ(recording->Sent(u"QO_ID IN"), 0u);
    ASSERT_EQ(request->Messages().size(), 1u);
    EXPECT_EQ(request->Messages()[0].message, u"{49866}Sales by region");
}

TEST_F(InstTexts, DestinationNamesAtMostAThousandPrincipals) {
    // Builds a list of 1500 IDs, 10001 to 11500, in a memory bag, apart from any stored object.
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(MemoryPropBag::Create()));
    CComPtr<ISIDCollection> list;
    ASSERT_EQ(MakeIDCollection(bag, u"principals", &list), S_OK);
    for (LONG id = 1; id <= 1500; ++id) ASSERT_EQ(list->Add(10000 + id), S_OK);
    SWCharString names(u"kept");
    // Only the first thousand IDs, 10001 to 11000, go into the single query.
    EXPECT_EQ(CObjectAdminPage::JoinObjectIds(list, recording, names), S_OK);
    ASSERT_EQ(recording->queries.size(), 1u);
    EXPECT_TRUE(Has(recording->queries[0], u"IN (10001,10002,"));
    EXPECT_TRUE(Has(recording->queries[0], u",11000)"));
    EXPECT_FALSE(Has(recording->queries[0], u"11001"));
    // None of these IDs exist, so names keeps its prior text.
    EXPECT_EQ(names, SWCharString(u"kept")) << "no such principals: nothing added";
}

// The destination of an instance set in memory through its kind's plug-in.
template <class Options>
CComPtr<ISDestination> SetDestination(ISInfoStore* store, ISInfoObject* object, const char16_t* progId,
                                      const std::function<void(Options*)>& change) {
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<ISDestination> destination;
    EXPECT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
    EXPECT_EQ(schedule->get_Destination(&destination), S_OK);
    // Finds the destination plug-in object by its prog ID among the system objects under parent
    // 29.
    const std::u16string query = std::u16string(
        u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS "
        u"WHERE QO_PARENTID = 29 AND QO_NAME = '") + progId + u"'";
    CComPtr<ISInfoObjects> found;
    CComPtr<ISInfoObject> first;
    EXPECT_EQ(store->Query(CComBSTR(query.c_str()), &found), S_OK);
    found->GetFirst(&first);
    CComQIPtr<ISDestinationPlugin> plugin(first);
    CComPtr<IDispatch> options;
    EXPECT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
    CComQIPtr<Options> typed(options);
    // The change is made on the plug-in's schedule options. put_Name and CopyFromPlugin then carry
    // it onto the run's destination, in memory only.
    change(typed);
    EXPECT_EQ(destination->put_Name(CComBSTR(progId)), S_OK);
    EXPECT_EQ(destination->CopyFromPlugin(plugin), S_OK);
    return destination;
}

TEST_F(InstTexts, DestinationInWords) {
    CComPtr<ISInfoObject> succeeded = Object(instances[0]);
    const std::u16string id = Decimal(instances[0]);
    // text starts as "before:", which shows whether BuildDestinationInformation appends to text or
    // replaces it.
    auto describe = [&](ISInfoObject* object, long status) {
        ResetRequest();
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        SWCharString text(u"before:"), message;
        EXPECT_TRUE(page->BuildDestinationInformation(Sink(), object, status, text, message));
        return text.str();
    };
    CComPtr<ISSchedulingInfo> ownSchedule;
    CComPtr<ISDestination> destination;
    ASSERT_EQ(succeeded->get_SchedulingInfo(&ownSchedule), S_OK);
    ASSERT_EQ(ownSchedule->get_Destination(&destination), S_OK);
    // A cleared destination with an empty name means the default location, whose string is
    // appended after the prefix.
    ASSERT_EQ(destination->Clear(), S_OK);
    ASSERT_EQ(destination->put_Name(CComBSTR(u"")), S_OK);
    EXPECT_EQ(describe(succeeded, 47500), u"before:{49879}") << "the default location is appended";

    // An FTP destination without settings of its own: its string alone, no plug-in looked up.
    ASSERT_EQ(destination->put_Name(CComBSTR(kProgIdFtp)), S_OK);
    // The counts are reset so the check below sees only this call's queries.
    ResetRepositoryCallCounts();
    EXPECT_EQ(describe(succeeded, 47500), u"before:{49923}");
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 0u);

    // The FTP options get a server and a file pattern with name, ID and extension placeholders.
    SetDestination<ISFtpOptions>(AdminStore(), succeeded, kProgIdFtp, [](ISFtpOptions* ftp) {
        ftp->put_ServerName(CComBSTR(u"ftp.example"));
        CComPtr<ISDestinationFiles> files;
        ftp->get_DestinationFiles(&files);
        files->Add(CComBSTR(u"/out/%QO_NAME%_%QO_ID%.%EXT%"));
    });
    // The pattern is split into the expanded file name and its directory "/out/", followed by the
    // server; this text replaces "before:".
    EXPECT_EQ(describe(succeeded, 47500), u"[11780|Sales by region_" + id + u".pdf|/out/|ftp.example]");
    // Whatever the status the text is drawn for, the extension is the output's own.
    EXPECT_EQ(describe(succeeded, 47208), u"[11780|Sales by region_" + id + u".pdf|/out/|ftp.example]");

    // The subject holds '<' and '>' to check escaping, and two CC addresses are added.
    SetDestination<ISSmtpOptions>(AdminStore(), succeeded, kProgIdSmtp, [](ISSmtpOptions* smtp) {
        smtp->put_Subject(CComBSTR(u"Q<1>"));
        CComPtr<ISAddresses> cc;
        smtp->get_CCAddresses(&cc);
        cc->Add(CComBSTR(u"a@example"));
        cc->Add(CComBSTR(u"b@example"));
    });
    const std::u16string smtp = describe(succeeded, 47500);
    // The text begins with the first CC address and ends with the escaped subject.
    EXPECT_TRUE(smtp.starts_with(u"[11781|a@example")) << Utf8(smtp);
    EXPECT_TRUE(smtp.ends_with(u"|Q&lt;1&gt;]")) << Utf8(smtp);
}

TEST_F(InstTexts, FileNamePlaceholders) {
    struct Case {
        const char16_t* pattern;
        const char16_t* start;
        const char16_t* output;
        const char16_t* expected;
    } cases[] = {{u"%QO_NAME%_%QO_ID%.%EXT%", u"", u"x.pdf", u"Sales_815.pdf"},
                 {u"%QO_NAME%_%QO_ID%.%EXT%", u"", u"", u"Sales_815"},
                 {u"%QO_NAME%.%EXT%", u"", u"frs://Output/a/118/noextension", u"Sales"},
                 {u"%EXT%-%QO_NAME%.%EXT%", u"", u"a.b.tar", u"tar-Sales.tar"},
                 {u"%QO_OWNER%-%QO_STARTTIME%", u"2008-01-03-06-00-00", u"", u"ed-2008-01-03-06-00-00"},
                 {u"%QO_STARTTIME%", u"", u"", u"%QO_STARTTIME%"}};
    for (const Case& c : cases) {
        SWCharString pattern(c.pattern);
        // The expansion rewrites pattern in place; the other five arguments are only read.
        CObjectAdminPage::ExpandDestFileNamePlaceholders(SWCharString(u"Sales"), SWCharString(u"815"),
                                                         SWCharString(u"ed"), SWCharString(c.start),
                                                         SWCharString(c.output), pattern);
        EXPECT_EQ(pattern, SWCharString(c.expected)) << Utf8(c.pattern);
    }
}

}  // namespace
