// Every submission of the object pages, refused by the store in each way it refuses (a right the
// user lacks, a commit that fails), answers with a page that says so and leaves every row of the
// store as it was; the same submission by the administrator does change the store, so each row
// of the walk reaches the store for real. On the seeded demo store, with the recording request
// and echo templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_page_store.h"
#include "repository/repositoryfaults.h"

using namespace repository;
using testtext::Decimal;
using testtext::Utf8;

namespace {

class RefusedSubmissions : public ObjectPageStoreFixture {
protected:
    void SetUp() override {
        ObjectPageStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        report = Id(u"QO_NAME = 'Sales by region' AND QO_INSTANCE = 0");
        package = Id(u"QO_NAME = 'Year-end bundle'");
        member = Id(u"QO_NAME = 'Balance sheet'");
        const std::u16string instanceOf = u"QO_PARENTID = " + Decimal(report) + u" AND QO_SCHEDULE_STATUS = ";
        succeeded = Id(instanceOf + u"1");
        paused = Id(instanceOf + u"8");
        pending = Id(instanceOf + u"9");
        for (LONG id : {report, package, member, succeeded, paused, pending}) ASSERT_GT(id, 0);
    }
    void TearDown() override {
        host->Repository().FailCommitsForTesting(S_OK);
        ObjectPageStoreFixture::TearDown();
    }

    LONG report = 0, package = 0, member = 0, succeeded = 0, paused = 0, pending = 0;
};

TEST_F(RefusedSubmissions, ChangeNothingInTheStore) {
    const std::string r = std::to_string(report), m = std::to_string(member), p = std::to_string(package);
    const std::string waiting = "checkedItems=" + std::to_string(pending) + "*" + std::to_string(paused);
    const std::string runNow = "type=n&retryCount=1&retryInterval=1";
    struct Row {
        const char* what;
        LONG object;
        std::string query, form;
        const char16_t* alsoRefuses = nullptr;  // a user who may do part of it, refused as a whole
    };
    // In an order that keeps each row's objects as the row needs them when the administrator's
    // run of the row before has changed the store.
    const Row rows[] = {
        {"recurrence", report, "cmd=set_recurr&id=" + r, runNow},
        {"processing", report, "cmd=set_proc&id=" + r, "serverPref=first"},
        {"destination", report, "cmd=set_dest&id=" + r, "dest=ftp&cleanup=false&server_default=true"},
        {"notification", report, "cmd=set_notification&id=" + r,
         "auditnotifyenabled=true&emailnotifyenabled=false&auditsucceed=true&auditfail=true"
         "&emailnotifybasedonsuccess=false&emailnotifybasedonfail=false"},
        {"schedule for", report, "cmd=set_schedulefor&id=" + r, "sched_for_others=true&userlist=31&grouplist="},
        {"pause", report, "cmd=pause&id=" + r, waiting},
        {"resume", report, "cmd=resume&id=" + r, waiting},
        {"run now", report, "cmd=schedulenow&id=" + r, ""},
        {"run now on an instance", succeeded, "cmd=schedulenow&id=" + std::to_string(succeeded), ""},
        {"schedule with these settings", report, "cmd=set_proc&id=" + r + "&qsched=true&qschedrun=true",
         "serverPref=first"},
        {"a package member saved in the wizard", member,
         "cmd=set_recurr&id=" + m + "&qsched=true&objpkgid=" + p + "&qschedreturn=true", runNow},
        {"reschedule an instance", pending,
         "cmd=set_recurr&id=" + std::to_string(pending) + "&qsched=true&reschedmod=true", runNow, u"editor"},
        {"into one category and out of another", report, "cmd=set_cats&accorp=true&id=" + r,
         "addcats=" + std::to_string(Id(u"QO_NAME = 'Finance' AND QO_KIND = 'Category'")) + "&outcats=" + std::to_string(Id(u"QO_NAME = 'Quarterly'"))},
    };
    auto isRefusal = [](const std::u16string& page) {
        for (const char16_t* refusal : {u"[11647|", u"[11648|", u"[11232|", u"[11233|"})
            if (page.starts_with(refusal)) return true;
        return false;
    };
    for (const Row& row : rows) {
        struct Refusal {
            const char16_t* user;
            bool failCommits;
        };
        std::vector<Refusal> refusals = {{u"reader", false}, {u"Administrator", true}};
        if (row.alsoRefuses) refusals.push_back({row.alsoRefuses, false});
        for (const Refusal& refusal : refusals) {
            const std::string what = std::string(row.what) + " as " + Utf8(refusal.user) +
                                     (refusal.failCommits ? " with every commit failing" : "");
            const std::vector<std::string> before = Dump(false);
            host->Repository().FailCommitsForTesting(refusal.failCommits ? E_FAIL : S_OK);
            const std::u16string page = Run(refusal.user, row.object, row.query, row.form);
            host->Repository().FailCommitsForTesting(S_OK);
            EXPECT_TRUE(isRefusal(page)) << what << ": " << Utf8(page.substr(0, 200));
            EXPECT_TRUE(Dump(false) == before) << what << " changed the store";
        }
        const std::vector<std::string> before = Dump();
        const std::u16string page = Run(u"Administrator", row.object, row.query, row.form);
        EXPECT_FALSE(isRefusal(page)) << row.what << ": " << Utf8(page.substr(0, 200));
        EXPECT_FALSE(Dump() == before) << row.what << " by the administrator changes the store";
    }

    // The category browser only shows: nothing changes whoever posts it.
    for (const char16_t* user : {u"reader", u"Administrator"}) {
        const std::vector<std::string> before = Dump();
        Run(user, report, "cmd=newcategories&id=" + r, "curcat=45&oldselcats=" + std::to_string(report));
        EXPECT_TRUE(Dump() == before) << Utf8(user);
    }
}

}  // namespace
