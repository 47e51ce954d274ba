// Two users on one object's schedule forms: each form carries a fingerprint of what it drew; B's
// save goes through, and A's form, drawn before it, changes nothing and answers the page that
// says the object changed meanwhile, with a link that reloads the form; reloaded, A's form saves.
// A form whose own fields did not change is not stale when another form's fields did. Schedule
// with these settings only adds an instance: posted from a form drawn before another save, it is
// made as posted on the object as stored then, and the object keeps the other save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_page_store.h"

using testtext::Utf8;

namespace {

class StaleForms : public ObjectPageStoreFixture {
protected:

    // The fingerprint the page's form posts with, after its "cmd=set_..." word.
    static std::string Fingerprint(const std::u16string& page, const std::u16string& setWord) {
        const size_t at = page.find(u"cmd=" + setWord);
        if (at == std::u16string::npos) return {};
        const size_t fp = page.find(u"fp=", at);
        if (fp == std::u16string::npos) return {};
        return Utf8(page.substr(fp + 3, 16));
    }

    void SetUp() override {
        ObjectPageStoreFixture::SetUp();
        if (!HasFatalFailure()) report = Report();
    }

    // A schedule form of the report, and what two users post with it.
    struct Form {
        const char* what;
        std::u16string pageWord, setWord;
        std::string bChange, aChange;
        const char16_t* b = u"editor";  // the user who saves first
    };
    std::vector<Form> Forms() {
        const std::string nightBatch =
            std::to_string(FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Night batch'"));
        return {
            {"recurrence", u"recurr", u"set_recurr", "type=n&retryCount=5&retryInterval=1",
             "type=n&retryCount=2&retryInterval=9"},
            {"server group", u"get_proc", u"set_proc", "serverPref=first", "serverPref=pref&group=" + nightBatch},
            {"destination", u"dest", u"set_dest", "dest=ftp&cleanup=false&server_default=false&host=b.example&port=21"
                                                  "&user=&password=&account=&dir=&filenametype=default&specname=",
             "dest=ftp&cleanup=false&server_default=false&host=a.example&port=21&user=&password=&account=&dir="
             "&filenametype=default&specname="},
            {"notification", u"notification", u"set_notification",
             "auditnotifyenabled=true&emailnotifyenabled=false&auditsucceed=true&auditfail=false"
             "&emailnotifybasedonsuccess=false&emailnotifybasedonfail=false",
             "auditnotifyenabled=true&emailnotifyenabled=false&auditsucceed=false&auditfail=true"
             "&emailnotifybasedonsuccess=false&emailnotifybasedonfail=false"},
            {"schedule for", u"schedulefor", u"set_schedulefor", "sched_for_others=true&userlist=31&grouplist=",
             "sched_for_others=false&userlist=&grouplist=", u"Administrator"},
        };
    }
    // The fingerprint of the form as drawn now on object `id`.
    std::string Drawn(const Form& form, LONG id) {
        const std::string page = "cmd=" + Utf8(form.pageWord) + "&id=" + std::to_string(id);
        return Fingerprint(Run(u"Administrator", id, page, ""), form.setWord);
    }
    // The report's newest instance; 0 when it has none.
    LONG NewestInstance() {
        return FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = " + testtext::Decimal(report) +
                       u" AND QO_INSTANCE = 1 ORDER BY QO_ID DESC");
    }
    LONG report = 0;
};

TEST_F(StaleForms, AFormDrawnBeforeAnotherUsersSaveChangesNothing) {
    const std::vector<Form> forms = Forms();
    const std::string id = std::to_string(report);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const std::string page = "cmd=" + Utf8(form.pageWord) + "&id=" + id;
        const std::string drawnByA = Fingerprint(Run(u"Administrator", report, page, ""), form.setWord);
        const std::string drawnByB = Fingerprint(Run(form.b, report, page, ""), form.setWord);
        ASSERT_EQ(drawnByA.size(), 16u);
        ASSERT_EQ(drawnByA, drawnByB);
        const std::string set = "cmd=" + Utf8(form.setWord) + "&id=" + id + "&fp=";

        // B saves: the store changes and the form drawn now has another fingerprint.
        const std::vector<std::string> beforeB = Dump();
        const std::u16string savedByB = Run(form.b, report, set + drawnByB, form.bChange);
        EXPECT_FALSE(savedByB.starts_with(u"[11968|")) << Utf8(savedByB.substr(0, 200));
        const std::vector<std::string> afterB = Dump();
        ASSERT_FALSE(afterB == beforeB) << "B's save changed nothing: " << Utf8(savedByB.substr(0, 300));
        const std::string redrawn = Fingerprint(Run(u"Administrator", report, page, ""), form.setWord);
        EXPECT_NE(redrawn, drawnByA);

        // A's form was drawn before: refused, B's save stays, the link reloads A's form.
        const std::u16string refused = Run(u"Administrator", report, set + drawnByA, form.aChange);
        ASSERT_TRUE(refused.starts_with(u"[11968|")) << Utf8(refused.substr(0, 300));
        EXPECT_NE(refused.find(u"cmd=" + form.pageWord + u"&amp;id=" + testtext::Decimal(report)),
                  std::u16string::npos)
            << Utf8(refused);
        EXPECT_TRUE(Dump() == afterB) << "the stale form changed the store";

        // Reloaded, A's form saves.
        const std::u16string savedByA = Run(u"Administrator", report, set + redrawn, form.aChange);
        EXPECT_FALSE(savedByA.starts_with(u"[11968|")) << Utf8(savedByA.substr(0, 200));
        EXPECT_FALSE(Dump() == afterB) << "A's reloaded form changed nothing: " << Utf8(savedByA.substr(0, 300));
    }
}

// Schedule with these settings from each form, drawn before B's save: the instance is made with
// what A posted, on the report as B left it; the report keeps B's save, and a plain save of A's
// form, which would replace what it drew, is still refused.
TEST_F(StaleForms, ScheduleWithTheseSettingsOfAFormDrawnBeforeAnotherSaveIsMadeAsPosted) {
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.what);
        const std::string set = "cmd=" + Utf8(form.setWord) + "&id=" + std::to_string(report) + "&fp=";
        const std::string drawnByA = Drawn(form, report);
        const std::u16string savedByB = Run(form.b, report, set + drawnByA, form.bChange);
        ASSERT_FALSE(savedByB.starts_with(u"[11968|")) << Utf8(savedByB.substr(0, 200));
        const std::string afterB = Drawn(form, report);
        ASSERT_NE(afterB, drawnByA);

        const LONG before = NewestInstance();
        const std::u16string ran = Run(u"Administrator", report, set + drawnByA + "&qschedrun=true", form.aChange);
        EXPECT_EQ(ran, u"[10014|infoobject.tzq?action=-10006&amp;id=" + testtext::Decimal(report) + u"]")
            << Utf8(ran.substr(0, 300));
        const LONG made = NewestInstance();
        ASSERT_GT(made, before) << "no instance was made";
        EXPECT_EQ(Drawn(form, report), afterB) << "the run changed the report";

        const std::vector<std::string> afterRun = Dump();
        const std::u16string refused = Run(u"Administrator", report, set + drawnByA, form.aChange);
        EXPECT_TRUE(refused.starts_with(u"[11968|")) << Utf8(refused.substr(0, 300));
        EXPECT_TRUE(Dump() == afterRun) << "the stale save changed the store";

        // The instance holds A's settings on B's report: its form draws as the report's does once
        // A's form, drawn again, is saved.
        const std::string instance = Drawn(form, made);
        EXPECT_NE(instance, afterB);
        const std::u16string savedByA = Run(u"Administrator", report, set + afterB, form.aChange);
        ASSERT_FALSE(savedByA.starts_with(u"[11968|")) << Utf8(savedByA.substr(0, 200));
        EXPECT_EQ(instance, Drawn(form, report));
    }
}

TEST_F(StaleForms, ASaveOfOneFormLeavesTheOthersCurrent) {
    const std::string id = std::to_string(report);
    const std::string recurrence =
        Fingerprint(Run(u"Administrator", report, "cmd=recurr&id=" + id, ""), u"set_recurr");
    const std::string notification =
        Fingerprint(Run(u"Administrator", report, "cmd=notification&id=" + id, ""), u"set_notification");
    const std::string serverGroup =
        Fingerprint(Run(u"Administrator", report, "cmd=get_proc&id=" + id, ""), u"set_proc");
    // The destination changes.
    Run(u"editor", report, "cmd=set_dest&id=" + id,
        "dest=ftp&cleanup=false&server_default=false&host=b.example&port=21&user=&password=&account=&dir="
        "&filenametype=default&specname=");
    EXPECT_EQ(Fingerprint(Run(u"Administrator", report, "cmd=recurr&id=" + id, ""), u"set_recurr"), recurrence);
    EXPECT_EQ(Fingerprint(Run(u"Administrator", report, "cmd=notification&id=" + id, ""), u"set_notification"),
              notification);
    EXPECT_EQ(Fingerprint(Run(u"Administrator", report, "cmd=get_proc&id=" + id, ""), u"set_proc"), serverGroup);
    // The server group form drawn before the destination's save still saves.
    const std::vector<std::string> before = Dump();
    const std::u16string saved =
        Run(u"Administrator", report, "cmd=set_proc&id=" + id + "&fp=" + serverGroup, "serverPref=first");
    EXPECT_FALSE(saved.starts_with(u"[11968|")) << Utf8(saved.substr(0, 200));
    EXPECT_FALSE(Dump() == before);
}

}  // namespace
