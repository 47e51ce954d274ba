// Posts that a form could not have made: text that is not well-formed UTF-8 or holds a lone
// surrogate, a choice outside the form's list, recipients the check would read otherwise than the
// store. Each answers its field's error, or stores exactly what was checked; nothing else changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_page_store.h"

using testtext::Utf8;

namespace {

// Each test opens the seeded demo store through the base fixture and looks up the demo report that
// most rows post to.
class BadPosts : public ObjectPageStoreFixture {
protected:
    void SetUp() override {
        ObjectPageStoreFixture::SetUp();
        // The lookup runs only when the base SetUp made no fatal failure, so `report` stays 0 when
        // the store could not be opened.
        if (!HasFatalFailure()) report = Report();
    }
    // ID of "Sales by region" itself, not one of its runs.
    LONG report = 0;
};

// For each row: dump the store, run the page once as Administrator, require a field error naming
// `row.field`, then require an identical dump.
TEST_F(BadPosts, EachAnswersItsFieldsErrorAndChangesNothing) {
    const std::string r = std::to_string(report);
    // A complete FTP destination form short of `host`, so the rows that append a host leave it as
    // the only field that can fail.
    const std::string ftp = "dest=ftp&cleanup=false&server_default=false&port=21&user=&password=&account=&dir="
                            "&filenametype=default&specname=";
    struct Row {
        const char* what;
        std::string query, form;
        const char16_t* field;
        // 0 means the report; the category rows set this to the object whose categories they post.
        LONG object = 0;  // the page's object when not the report
    };
    const LONG finance = Id(u"QO_NAME = 'Finance' AND QO_KIND = 'Category'");
    const LONG folder = Id(u"QO_KIND = 'Folder'");
    // A run of the report whose QO_SCHEDULE_STATUS is 1.
    const LONG instance = Id(u"QO_PARENTID = " + testtext::Decimal(report) + u" AND QO_SCHEDULE_STATUS = 1");
    // These objects must exist before the rows are built, or those rows would post to ID 0.
    ASSERT_GT(finance, 0);
    ASSERT_GT(folder, 0);
    ASSERT_GT(instance, 0);
    const std::string f = std::to_string(finance);
    const Row rows[] = {
        {"malformed UTF-8 in a host", "cmd=set_dest&id=" + r, ftp + "&host=%FF%FEbad", u"host"},
        {"a lone surrogate in a host", "cmd=set_dest&id=" + r, ftp + "&host=%ED%A0%80lone", u"host"},
        {"an overlong form in a subject", "cmd=set_notification&id=" + r,
         "auditnotifyenabled=false&emailnotifyenabled=true&emailnotifybasedonsuccess=true&emailnotifybasedonfail=false"
         "&server_default_success_hidden=false&sender_success_hidden=a@b&to_success_hidden=c@d&cc_success_hidden=&subject_success_hidden=%C0%AF"
         "&msg_success_hidden=",
         u"subject_success_hidden"},
        {"an unknown destination kind", "cmd=set_dest&id=" + r, "dest=bogus&cleanup=false", u"dest"},
        {"the kind shown for one not edited here, on an edited one", "cmd=set_dest&id=" + r, "dest=unknown",
         u"dest"},
        {"an unknown way of sending to inboxes", "cmd=set_dest&id=" + r,
         "dest=courier&cleanup=false&server_default=false&send_as=bogus&grouplist=&userlist=31", u"send_as"},
        {"a file name of neither kind", "cmd=set_dest&id=" + r,
         "dest=disk&cleanup=false&server_default=false&user=&password=&dir=out&filenametype=Specified&specname=x",
         u"filenametype"},
        {"an attachment name of neither kind", "cmd=set_dest&id=" + r,
         "dest=smtp&cleanup=false&server_default=false&sender=&to=&cc=&subject=&msg=&useattachment=true"
         "&filenametype=bogus&specname=x",
         u"filenametype"},
        {"a weekly schedule on no weekday", "cmd=set_recurr&id=" + r, "type=w&interval=&retryCount=0&retryInterval=0",
         u"day0"},
        {"a category into itself", "cmd=set_cats&accorp=true&id=" + f, "addcats=" + f, u"addcats", finance},
        {"a folder into a category", "cmd=set_cats&accorp=true&id=" + std::to_string(folder), "addcats=" + f,
         u"addcats", folder},
        {"a run into a category", "cmd=set_cats&accorp=true&id=" + std::to_string(instance), "addcats=" + f,
         u"addcats", instance},
    };
    for (const Row& row : rows) {
        // The ID mark is kept in the dump, so a post that took a new ID before being refused would
        // also fail the comparison.
        const std::vector<std::string> before = Dump();
        const std::u16string page = Run(u"Administrator", row.object ? row.object : report, row.query, row.form);
        // Either error head counts, as long as it names this row's field.
        const bool fieldsError = page.starts_with(u"[11233|{42203|" + std::u16string(row.field) + u"}|") ||
                                 page.starts_with(u"[11244|/adm/|" + std::u16string(row.field) + u"|");
        EXPECT_TRUE(fieldsError) << row.what << ": " << Utf8(page.substr(0, 200));
        // Both dumps are sorted, so `==` compares every row of every table regardless of read
        // order.
        EXPECT_TRUE(Dump() == before) << row.what << " changed the store";
    }
}

// The inbox destination stores exactly the recipients its check read: the list ends at its first
// empty piece for both, so a save that names no one past it stores no one past it.
TEST_F(BadPosts, TheInboxStoresTheListItChecked) {
    const std::string set = "cmd=set_dest&id=" + std::to_string(report);
    // Saves an inbox destination with the given group and user lists, requires that the answer is
    // not an error head, and returns the store afterwards for comparison.
    auto post = [&](const std::string& groups, const std::string& users) {
        const std::u16string page =
            Run(u"Administrator", report, set,
                "dest=courier&cleanup=false&server_default=false&send_as=copy&grouplist=" + groups + "&userlist=" + users);
        EXPECT_FALSE(page.starts_with(u"[11233|")) << groups << " / " << users << ": " << Utf8(page.substr(0, 200));
        return Dump();
    };
    // The baseline: a save that names no one.
    const std::vector<std::string> nobody = post("", "");
    // The list ends at its leading empty piece, so none of the IDs after it are stored, whether or
    // not they are valid.
    EXPECT_TRUE(post("", ",31,-5,0,2147483647,12") == nobody);
    EXPECT_TRUE(post(",2,12", "") == nobody);
    // Naming 31 changes the store, which shows that the equal comparisons above are not vacuous.
    const std::vector<std::string> one = post("", "31");
    EXPECT_FALSE(one == nobody);
    // The list ends at the empty piece, so 12 is never stored and the result equals the "31" save.
    EXPECT_TRUE(post("", "31,,12") == one);
}

}  // namespace
