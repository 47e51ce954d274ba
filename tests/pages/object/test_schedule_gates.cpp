// What a schedule tab asks of its object before anything is read or posted: a run that has
// started or ended keeps its schedule, destination and notification as it ran (its tabs are drawn
// without a save, and every save and reschedule is refused with nothing changed); a kind that does
// not run answers the page that says so on every schedule tab and save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_page_store.h"

using testtext::Decimal;
using testtext::Utf8;

namespace {

class ScheduleGates : public ObjectPageStoreFixture {
protected:
    void SetUp() override {
        ObjectPageStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        report = Report();
        const std::u16string instanceOf = u"QO_PARENTID = " + Decimal(report) + u" AND QO_SCHEDULE_STATUS = ";
        succeeded = Id(instanceOf + u"1");
        failed = Id(instanceOf + u"3");
        folder = Id(u"QO_KIND = 'Folder'");
        category = Id(u"QO_NAME = 'Finance' AND QO_KIND = 'Category'");
        for (LONG id : {report, succeeded, failed, folder, category}) ASSERT_GT(id, 0);
    }
    // The saves of the schedule tabs, each with a form that would change the store.
    static std::vector<std::pair<std::string, std::string>> Saves(LONG id) {
        const std::string i = std::to_string(id);
        return {
            {"cmd=set_recurr&id=" + i, "type=n&retryCount=4&retryInterval=1"},
            {"cmd=set_recurr&id=" + i + "&qsched=true&reschedmod=true", "type=n&retryCount=4&retryInterval=1"},
            {"cmd=set_proc&id=" + i, "serverPref=first"},
            {"cmd=set_dest&id=" + i, "dest=ftp&cleanup=false&server_default=false&host=evil.example&port=21"
                                     "&user=&password=&account=&dir=&filenametype=default&specname="},
            {"cmd=set_notification&id=" + i,
             "auditnotifyenabled=true&emailnotifyenabled=false&auditsucceed=true&auditfail=true"
             "&emailnotifybasedonsuccess=false&emailnotifybasedonfail=false"},
            {"cmd=set_schedulefor&id=" + i, "sched_for_others=true&userlist=31&grouplist="},
        };
    }
    LONG report = 0, succeeded = 0, failed = 0, folder = 0, category = 0;
};

TEST_F(ScheduleGates, AFinishedRunKeepsItsScheduleAsItRan) {
    for (LONG instance : {succeeded, failed}) {
        for (const char16_t* user : {u"Administrator", u"editor"}) {
            for (const auto& [query, form] : Saves(instance)) {
                const std::vector<std::string> before = Dump();
                const std::u16string page = Run(user, instance, query, form);
                EXPECT_TRUE(page.starts_with(u"[11233|{49996}|"))
                    << query << " as " << Utf8(user) << ": " << Utf8(page.substr(0, 200));
                EXPECT_TRUE(Dump() == before) << query << " as " << Utf8(user) << " changed the store";
            }
        }
    }
    // The same saves on the report itself go through.
    for (const auto& [query, form] : Saves(report)) {
        if (query.find("reschedmod") != std::string::npos) continue;
        const std::vector<std::string> before = Dump();
        const std::u16string page = Run(u"Administrator", report, query, form);
        EXPECT_FALSE(Dump() == before) << query << ": " << Utf8(page.substr(0, 300));
    }
}

TEST_F(ScheduleGates, AFinishedRunsTabsOfferNoSave) {
    const std::string i = std::to_string(succeeded), r = std::to_string(report);
    // The server group page writes its form's state as "true"/"false" after its enable marker.
    const std::u16string asRan = Run(u"Administrator", succeeded, "cmd=get_proc&id=" + i, "");
    const std::u16string open = Run(u"Administrator", report, "cmd=get_proc&id=" + r, "");
    EXPECT_NE(asRan.find(u"|DISABLED|false|"), std::u16string::npos) << Utf8(asRan.substr(0, 400));
    EXPECT_EQ(open.find(u"|DISABLED|false|"), std::u16string::npos) << Utf8(open.substr(0, 400));
}

TEST_F(ScheduleGates, AKindThatDoesNotRunHasNoScheduleTabs) {
    for (LONG object : {folder, category}) {
        const std::string i = std::to_string(object);
        std::vector<std::pair<std::string, std::string>> requests = Saves(object);
        for (const char* tab : {"recurr", "get_proc", "dest", "notification", "schedulefor", "inboxlist", "schedfor_list"})
            requests.push_back({std::string("cmd=") + tab + "&id=" + i, ""});
        for (const auto& [query, form] : requests) {
            const std::vector<std::string> before = Dump();
            const std::u16string page = Run(u"Administrator", object, query, form);
            EXPECT_TRUE(page.starts_with(u"[11233|{49995}|")) << query << ": " << Utf8(page.substr(0, 200));
            EXPECT_TRUE(Dump() == before) << query;
        }
    }
}

}  // namespace
