// The destination, notification, server-group and schedule-for pages of the object page on the
// recording request with echo templates ("[id|v1|...]", strings "{id}") and a seeded store: a
// report (4101) in the demo folder Sales, owned by the editor; the reader may only look at it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "pages/basicpage_fixture.h"
#include "pages/store_fixture.h"
#include "repository/propbag/bagview.h"
#include "repository/services/destinations.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/queriedproperties.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "pages/echo_values.h"

using namespace repository;
using MorLib400::SWCharString;

namespace {

constexpr LONG kReport = 4101;
constexpr char16_t kBase[] = u"/web/x/adm/cal?action=-10005";
constexpr char16_t kFtp[] = u"KorvaneEnterprise.Ftp";
constexpr char16_t kDisk[] = u"KorvaneEnterprise.DiskUnmanaged";
constexpr char16_t kSmtp[] = u"KorvaneEnterprise.Smtp";
constexpr char16_t kLookupFtp[] =
    u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS WHERE "
    u"QO_PARENTID = 29 AND QO_NAME = 'KorvaneEnterprise.Ftp'";

using testtext::Decimal;
using testtext::Utf8;
using testtext::WithoutFingerprints;

// The ISDestinationFiles of a fresh disk options object.
CComPtr<ISDestinationFiles> NewFileList(std::initializer_list<const char16_t*> entries) {
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(MemoryPropBag::Create()));
    CComPtr<IDispatch> options;
    EXPECT_EQ(MakeDestinationOptions(kDisk, bag, &options), S_OK);
    CComQIPtr<ISDiskOptions> disk(options);
    CComPtr<ISDestinationFiles> files;
    EXPECT_EQ(disk->get_DestinationFiles(&files), S_OK);
    for (const char16_t* entry : entries) EXPECT_EQ(files->Add(CComBSTR(entry)), S_OK);
    return files;
}

std::vector<std::u16string> Entries(ISDestinationFiles* files) {
    std::vector<std::u16string> out;
    files->Reset();
    for (;;) {
        CComBSTR entry;
        LONG fetched = 0;
        if (files->Next(1, &entry, &fetched) != S_OK) break;
        out.push_back(entry.m_str ? entry.m_str : u"");
    }
    return out;
}

class DestPageStore : public DemoStoreFixture {
protected:
    void SetUp() override {
        DemoStoreFixture::SetUp();
        if (HasFatalFailure()) return;

        const LONG sales = FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales'");
        ASSERT_GT(sales, 0);
        CComPtr<RepositoryInfoObject> report;
        ASSERT_EQ(host->Repository().NewObjectAt(kReport, u"KorvaneEnterprise.Report", u"Destination test", report),
                  S_OK);
        ASSERT_EQ(WriteBagValue(report->Bag(), WP_QO_PARENTID_W, CComVariant(sales)), S_OK);
        ASSERT_EQ(WriteBagValue(report->Bag(), WP_QO_OWNERID_W, CComVariant(LONG(30))), S_OK);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(report.p)), S_OK);
    }
    // The report as `user` sees it; its collection stays alive with the fixture.
    CComPtr<ISInfoObject> ObjectAs(const char16_t* user, LONG id = kReport) {
        return DemoStoreFixture::ObjectAs(user, id);
    }

    // The page on `object` answering one request; the page's text.
    std::u16string Run(ISInfoObject* object, std::string_view query, std::string_view form = {}) {
        ResetRequest();
        request->SetQuery(query);
        request->SetForm(form);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        page->HandleRequest(Request(), Sink());
        return request->WrittenText();
    }
    std::u16string RunAs(const char16_t* user, std::string_view query, std::string_view form = {}) {
        return Run(ObjectAs(user), query, form);
    }

    // The stored destination changed by `change` through its kind's plug-in, committed as the
    // administrator (what a page did before).
    template <class Options>
    void StoreDestination(const char16_t* progId, const std::function<void(Options*)>& change, bool cleanup = false) {
        CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
        ASSERT_TRUE(object);
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISDestination> destination;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        ASSERT_EQ(schedule->get_Destination(&destination), S_OK);
        CComPtr<ISDestinationPlugin> plugin = Plugin(progId);
        ASSERT_TRUE(plugin);
        CComPtr<IDispatch> options;
        ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
        CComQIPtr<Options> typed(options);
        ASSERT_TRUE(typed);
        change(typed);
        ASSERT_EQ(destination->put_Name(CComBSTR(progId)), S_OK);
        ASSERT_EQ(destination->CopyFromPlugin(plugin), S_OK);
        ASSERT_EQ(destination->put_Cleanup(cleanup ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        Commit(object);
    }
    void Commit(ISInfoObject* object) {
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoStore> store;
        ASSERT_EQ(object->get_ParentInfoObjects(&collection), S_OK);
        ASSERT_EQ(collection->get_InfoStore(&store), S_OK);
        ASSERT_EQ(store->Commit(collection), S_OK);
    }
    CComPtr<ISDestinationPlugin> Plugin(const char16_t* progId) {
        CComPtr<ISInfoObjects> found;
        const std::u16string query = std::u16string(
            u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS "
            u"WHERE QO_PARENTID = 29 AND QO_NAME = '") + progId + u"'";
        CComPtr<ISInfoObject> first;
        if (SUCCEEDED(StoreOf(u"Administrator")->Query(CComBSTR(query.c_str()), &found)) && found)
            found->GetFirst(&first);
        return CComQIPtr<ISDestinationPlugin>(first).p;
    }

    // The stored schedule as a fresh reader of the store sees it.
    CComPtr<ISSchedulingInfo> StoredSchedule() {
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
        if (object) {
            EXPECT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        }
        return schedule;
    }
    CComPtr<ISDestination> StoredDestination() {
        CComPtr<ISDestination> destination;
        CComPtr<ISSchedulingInfo> schedule = StoredSchedule();
        if (schedule) {
            EXPECT_EQ(schedule->get_Destination(&destination), S_OK);
        }
        return destination;
    }
    std::u16string StoredName() {
        CComBSTR name;
        CComPtr<ISDestination> destination = StoredDestination();
        if (destination) destination->get_Name(&name);
        return name.m_str ? name.m_str : u"";
    }
    // The stored destination's own options, typed.
    template <class Options>
    CComPtr<Options> StoredOptions(const char16_t* progId) {
        CComPtr<ISDestination> destination = StoredDestination();
        CComPtr<ISDestinationPlugin> plugin = Plugin(progId);
        CComPtr<IDispatch> options;
        if (destination && plugin) {
            EXPECT_EQ(destination->CopyToPlugin(plugin), S_OK);
            EXPECT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
        }
        return CComQIPtr<Options>(options).p;
    }
    // The raw bag of the stored destination's own options (null when it has none).
    CComPtr<IPropBag> StoredOwnOptions() {
        CComPtr<RepositoryInfoObject> stored;
        EXPECT_EQ(host->Repository().OpenObject(kReport, stored), S_OK);
        CComPtr<IPropBag> schedule, destination, own;
        if (stored && SUCCEEDED(GetNestedBag(stored->Bag(), kPropScheduleInfo, false, schedule)) &&
            SUCCEEDED(GetNestedBag(schedule, kSchedDestination, false, destination)))
            GetNestedBag(destination, kDestOptions, false, own);
        return own;
    }

    // Only the administrators see the plug-in objects of folder 29, and everyone but the FTP one.
    void HideFtpPluginFromEveryone() {
        auto grant = [&](LONG id, std::vector<std::pair<LONG, LONG>> grants) {
            CComPtr<RepositoryInfoObject> object;
            ASSERT_EQ(host->Repository().OpenObject(id, object), S_OK);
            RemoveBagValue(object->Bag(), kQueryAclProperty);
            CComPtr<IPropBag> acl;
            ASSERT_EQ(GetNestedBag(object->Bag(), kQueryAclProperty, true, acl), S_OK);
            for (const auto& g : grants) {
                CComPtr<IPropBag> item;
                ASSERT_EQ(numbered::AppendBag(acl, item), S_OK);
                ASSERT_EQ(WriteBagValue(item, kQueryAclPrincipal, CComVariant(g.first)), S_OK);
                ASSERT_EQ(WriteBagValue(item, kQueryAclRight, CComVariant(g.second)), S_OK);
            }
            ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(object.p)), S_OK);
        };
        grant(29, {{2, 3}});
        for (const char16_t* progId : {kDisk, kSmtp, u"KorvaneEnterprise.Managed"}) {
            const std::u16string query =
                std::u16string(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 29 AND QO_NAME = '") + progId + u"'";
            grant(FirstId(query.c_str()), {{1, 3}});
        }
    }
};

// ---- destination kinds and the plug-in lookup ---------------------------------------------

TEST_F(DestPageStore, PluginLookupSendsItsQueryAndTellsNotFoundFromFailure) {
    CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
    RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = true;
    SWCharString message;
    EXPECT_TRUE(page->GetDestinationPlugin(Sink(), object, CComBSTR(kFtp), plugin, notFound, message));
    EXPECT_FALSE(notFound);
    ASSERT_TRUE(plugin);

    // The query text is exactly the lookup's: a failure keyed by the whole text answers it.
    FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY, kLookupFtp);
    EXPECT_FALSE(page->GetDestinationPlugin(Sink(), object, CComBSTR(kFtp), plugin, notFound, message));
    EXPECT_FALSE(plugin);
    EXPECT_FALSE(message.empty());
    // A quote in the ProgID is doubled and stays inside the value.
    FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY, u"AND QO_NAME = 'a''b OR 1=1'");
    EXPECT_FALSE(page->GetDestinationPlugin(Sink(), object, CComBSTR(u"a'b OR 1=1"), plugin, notFound, message));
    ClearRepositoryFailures();
    // No such plug-in object: not found, no failure.
    EXPECT_TRUE(page->GetDestinationPlugin(Sink(), object, CComBSTR(u"KorvaneEnterprise.Fax"), plugin, notFound, message));
    EXPECT_TRUE(notFound);
    EXPECT_FALSE(plugin);
}

TEST_F(DestPageStore, APluginTheUserCannotSeeGivesAccessDenied) {
    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) { ftp->put_ServerName(CComBSTR(u"ftp.example.com")); });
    HideFtpPluginFromEveryone();
    CComPtr<ISInfoObject> object = ObjectAs(u"reader");
    RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = false;
    SWCharString message;
    EXPECT_TRUE(page->GetDestinationPlugin(Sink(), object, CComBSTR(kFtp), plugin, notFound, message));
    EXPECT_TRUE(notFound);

    EXPECT_EQ(Run(object, "cmd=dest&id=4101"), u"[11648|/adm/]");
    EXPECT_EQ(RunAs(u"reader", "cmd=set_dest&id=4101", "dest=ftp&cleanup=false&server_default=true"), u"[11647|/adm/]");
    // The stored kind's plug-in is looked up for any kind asked for; the default location needs none.
    EXPECT_EQ(RunAs(u"reader", "cmd=dest&id=4101&dest=disk"), u"[11648|/adm/]");
    const std::vector<std::u16string> fexo = EchoValues(RunAs(u"reader", "cmd=dest&id=4101&dest=fexo"));
    ASSERT_EQ(fexo.size(), 17u);
    EXPECT_EQ(fexo[2], u"fexo");
    EXPECT_EQ(StoredName(), kFtp);
}

TEST(DestPageFiles, PostedDirectoryAndNameBecomeTheFirstEntry) {
    EchoResources echo;
    struct Row {
        const char* form;
        std::vector<std::u16string> entries;  // after the call
        const char16_t* missing;              // the field named by the missing-field page, or null
        const char16_t* page = u"11244";      // the page naming it: missing, or 11233 not one of its choices
    } rows[] = {
        {"dir=C:%5Cout&filenametype=specified&specname=r.pdf", {u"C:/out/r.pdf", u"b", u"c"}, nullptr},
        {"dir=&filenametype=default", {u"./", u"b", u"c"}, nullptr},
        {"dir=out/&filenametype=default&specname=ignored", {u"out/", u"b", u"c"}, nullptr},
        {"dir=out&filenametype=specified", {u"a", u"b", u"c"}, u"specname"},
        {"filenametype=default", {u"a", u"b", u"c"}, u"dir"},
        {"dir=out", {u"a", u"b", u"c"}, u"filenametype"},
        // A choice the form does not offer is the field's error: nothing is written.
        {"dir=out&filenametype=Specified&specname=r.pdf", {u"a", u"b", u"c"}, u"filenametype", u"11233"},
        {"dir=out&filenametype=", {u"a", u"b", u"c"}, u"filenametype", u"11233"},
    };
    for (const Row& row : rows) {
        CComPtr<console::ConsoleRequest> request;
        request.Attach(console::ConsoleRequest::Create());
        request->SetUrl(u"/web/x", u"/adm/cal");
        request->SetForm(row.form);
        CComPtr<ISDestinationFiles> files = NewFileList({u"a", u"b", u"c"});
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(nullptr));
        CComQIPtr<IErrorSink> sink(static_cast<IRequest*>(request.p));
        EXPECT_EQ(page->SetDestFiles(request, sink, files), row.missing == nullptr) << row.form;
        EXPECT_EQ(Entries(files), row.entries) << row.form;
        if (row.missing && std::u16string(row.page) == u"11244")
            EXPECT_EQ(request->WrittenText(), u"[11244|/adm/|" + std::u16string(row.missing) + u"|/adm/]") << row.form;
        else if (row.missing)
            EXPECT_TRUE(request->WrittenText().starts_with(u"[11233|{42203|" + std::u16string(row.missing) + u"}|"))
                << row.form << ": " << testtext::Utf8(request->WrittenText());
        else
            EXPECT_TRUE(request->WrittenText().empty()) << row.form;
    }
}

// Flags are read as the destination's form words them: only the exact "true" is on, so any other
// text (another case, "1", "yes") is off and is stored so; none of them is refused.
TEST_F(DestPageStore, FlagsOtherThanTheExactTrueAreOff) {
    const std::string ftp = "dest=ftp&user=u&password=p&host=own.example&port=21&account=&dir=out"
                            "&filenametype=default";
    const std::string smtp = "dest=smtp&cleanup=false&server_default=false&sender=s&to=t&cc=&subject=x&msg=m";
    struct Row {
        std::string form;
        std::function<bool()> stored;  // what the save stored
    } rows[] = {
        {"dest=ftp&cleanup=true&server_default=true", [&] {
             VARIANT_BOOL cleanup = VARIANT_FALSE;
             StoredDestination()->get_Cleanup(&cleanup);
             return cleanup != VARIANT_FALSE;
         }},
        {"dest=ftp&cleanup=TRUE&server_default=true", [&] {
             VARIANT_BOOL cleanup = VARIANT_TRUE;
             StoredDestination()->get_Cleanup(&cleanup);
             return cleanup == VARIANT_FALSE;
         }},
        {"dest=ftp&cleanup=1&server_default=true", [&] {
             VARIANT_BOOL cleanup = VARIANT_TRUE;
             StoredDestination()->get_Cleanup(&cleanup);
             return cleanup == VARIANT_FALSE;
         }},
        // Not the server's defaults: the own settings posted with it are stored.
        {"cleanup=false&server_default=True&" + ftp, [&] {
             CComBSTR host;
             StoredOptions<ISFtpOptions>(kFtp)->get_ServerName(&host);
             return host.m_str && std::u16string(host.m_str) == u"own.example";
         }},
        {smtp + "&useattachment=true&filenametype=default", [&] {
             VARIANT_BOOL attach = VARIANT_FALSE;
             StoredOptions<ISSmtpOptions>(kSmtp)->get_EnableAttachments(&attach);
             return attach != VARIANT_FALSE;
         }},
        {smtp + "&useattachment=yes&filenametype=bogus", [&] {
             VARIANT_BOOL attach = VARIANT_TRUE;
             StoredOptions<ISSmtpOptions>(kSmtp)->get_EnableAttachments(&attach);
             return attach == VARIANT_FALSE;
         }},
    };
    for (const Row& row : rows) {
        const std::u16string page = RunAs(u"Administrator", "cmd=set_dest&id=4101", row.form);
        EXPECT_FALSE(page.starts_with(u"[11233|") || page.starts_with(u"[11244|")) << row.form << ": " << Utf8(page);
        EXPECT_TRUE(row.stored()) << row.form;
    }
}

// ---- the destination page -----------------------------------------------------------------

TEST_F(DestPageStore, DestinationPageShowsTheStoredKind) {
    const std::u16string link = std::u16string(kBase) + u"&cmd=dest&id=4101";
    // Nothing stored: the default location.
    std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"));
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(v[0], u"11685");
    EXPECT_EQ(v[1], u"/adm/");
    EXPECT_EQ(v[2], u"fexo");
    EXPECT_EQ(WithoutFingerprints(v[3]), link);
    EXPECT_EQ(WithoutFingerprints(v[4]), link);
    EXPECT_EQ(WithoutFingerprints(v[5]), std::u16string(kBase) + u"&cmd=set_dest&id=4101");
    EXPECT_EQ(v[6], u"[11774]");
    EXPECT_EQ(v[7], u"");
    EXPECT_EQ(v[8], u"true");
    EXPECT_EQ(v[13], u"false");
    EXPECT_EQ(v[14], u"");
    EXPECT_EQ(v[15], u"false");
    EXPECT_EQ(v[16], u"false");

    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) {
        ftp->put_ServerName(CComBSTR(u"ftp.example.com"));
        ftp->put_Port(2121);
        ftp->put_UserName(CComBSTR(u"bob<"));
        ftp->put_Password(CComBSTR(u"secret"));
        CComPtr<ISDestinationFiles> files;
        ftp->get_DestinationFiles(&files);
        files->Add(CComBSTR(u"/out/r.pdf"));
    }, true);
    v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"));
    EXPECT_EQ(v[2], u"ftp");
    EXPECT_EQ(v[14], u"CHECKED");
    std::vector<std::u16string> ftp = EchoValues(v[6]);
    ASSERT_EQ(ftp.size(), 11u);
    EXPECT_EQ(ftp[0], u"11687");
    EXPECT_EQ(ftp[1], u"ftp.example.com");
    EXPECT_EQ(ftp[2], u"2121");
    EXPECT_EQ(ftp[3], u"bob&lt;");
    EXPECT_EQ(ftp[4], u"*******");  // never the password itself
    EXPECT_EQ(ftp[7], u"CHECKED");   // own settings
    EXPECT_EQ(ftp[8], u"");
    const std::vector<std::u16string> block = EchoValues(ftp[6]);
    ASSERT_EQ(block.size(), 10u);
    EXPECT_EQ(block[2], u"CHECKED");
    EXPECT_EQ(block[3], u"r.pdf");
    EXPECT_EQ(block[4], u"[11742|/out/|]");

    // Another kind asked for: its empty form with the defaults marked and the port 21.
    v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101&dest=disk"));
    EXPECT_EQ(v[2], u"disk");
    const std::vector<std::u16string> disk = EchoValues(v[6]);
    ASSERT_EQ(disk.size(), 8u);
    EXPECT_EQ(disk[2], u"");
    EXPECT_EQ(disk[3], u"");
    EXPECT_EQ(disk[4], u"");
    EXPECT_EQ(disk[5], u"CHECKED");
    EXPECT_EQ(EchoValues(disk[1])[1], u"CHECKED");  // the server names the file
    v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101&dest=smtp"));
    const std::vector<std::u16string> smtp = EchoValues(v[6]);
    ASSERT_EQ(smtp.size(), 13u);
    EXPECT_EQ(smtp[8], u"CHECKED");  // server defaults
    EXPECT_EQ(smtp[9], u"CHECKED");  // attachments
    // A word outside the table is the default location.
    EXPECT_EQ(EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101&dest=%3Cb%3E"))[2], u"fexo");
}

TEST_F(DestPageStore, DestinationPageEdgeCases) {
    // A name outside the table: "unknown" and no fragment.
    {
        CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISDestination> destination;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        ASSERT_EQ(schedule->get_Destination(&destination), S_OK);
        ASSERT_EQ(destination->put_Name(CComBSTR(u"KorvaneEnterprise.Fax")), S_OK);
        Commit(object);
    }
    std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"));
    EXPECT_EQ(v[2], u"unknown");
    EXPECT_EQ(v[6], u"");

    // Rights: the reader looks only; with "qsched" the form is editable without a rights test,
    // "reschedmod" counts only with "qsched".
    struct Row {
        const char* query;
        const char16_t* editable;
        const char16_t* rescheduling;
        const char16_t* linkTail;
    } rows[] = {
        {"cmd=dest&id=4101", u"false", u"false", u"&cmd=dest&id=4101"},
        {"cmd=dest&id=4101&reschedmod", u"false", u"false", u"&cmd=dest&id=4101"},
        {"cmd=dest&id=4101&qsched", u"true", u"false", u"&cmd=dest&id=4101&qsched=true"},
        {"cmd=dest&id=4101&qsched&reschedmod", u"true", u"true", u"&cmd=dest&id=4101&qsched=true&reschedmod=true"},
    };
    for (const Row& row : rows) {
        v = EchoValues(RunAs(u"reader", row.query));
        ASSERT_EQ(v.size(), 17u) << row.query;
        EXPECT_EQ(v[8], row.editable) << row.query;
        EXPECT_EQ(v[7], std::u16string(row.editable) == u"true" ? u"" : u"DISABLED") << row.query;
        EXPECT_EQ(v[13], row.rescheduling) << row.query;
        EXPECT_EQ(WithoutFingerprints(v[4]), std::u16string(kBase) + row.linkTail) << row.query;
    }
    // The editor may change the object but the destination only with right 62 (granted on Sales).
    EXPECT_EQ(EchoValues(RunAs(u"editor", "cmd=dest&id=4101"))[8], u"true");
    // No "id": the missing-parameter page.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=dest"), u"[11245|/adm/|id|/adm/]");
}

TEST_F(DestPageStore, StoredPasswordShowsAsTheMaskAndPostingItBackKeepsIt) {
    // A disk password without a user name is shown as the mask too, so posting the page back
    // unchanged keeps it.
    StoreDestination<ISDiskOptions>(kDisk, [](ISDiskOptions* disk) {
        disk->put_UserName(CComBSTR(u""));
        disk->put_Password(CComBSTR(u"s3cret"));
    });
    const std::vector<std::u16string> disk = EchoValues(EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"))[6]);
    ASSERT_EQ(disk.size(), 8u);
    EXPECT_EQ(disk[2], u"");
    EXPECT_EQ(disk[3], u"*******");
    EXPECT_EQ(disk[4], u"CHECKED");
    const std::u16string page = RunAs(u"Administrator", "cmd=set_dest&id=4101",
                                      "dest=disk&cleanup=false&server_default=false&user=&password=%2A%2A%2A%2A%2A%2A%2A"
                                      "&dir=%2Fsrv&filenametype=default");
    EXPECT_EQ(page.substr(0, 7), u"[11685|");
    CComPtr<ISDiskOptions> stored = StoredOptions<ISDiskOptions>(kDisk);
    ASSERT_TRUE(stored);
    CComBSTR password;
    EXPECT_EQ(stored->get_Password(&password), S_OK);
    EXPECT_EQ(std::u16string(password.m_str), u"s3cret");
    // A new text replaces it.
    RunAs(u"Administrator", "cmd=set_dest&id=4101",
          "dest=disk&cleanup=false&server_default=false&user=u&password=n3w&dir=%2Fsrv&filenametype=default");
    password.Empty();
    EXPECT_EQ(StoredOptions<ISDiskOptions>(kDisk)->get_Password(&password), S_OK);
    EXPECT_EQ(std::u16string(password.m_str), u"n3w");
}

// ---- the destination submission -----------------------------------------------------------

TEST_F(DestPageStore, DestinationSubmission) {
    auto storeFtp = [&] {
        StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) {
            ftp->put_ServerName(CComBSTR(u"old.example.com"));
            ftp->put_UserName(CComBSTR(u"olduser"));
            ftp->put_Password(CComBSTR(u"oldpass"));
            ftp->put_Account(CComBSTR(u"acct"));
        });
    };
    auto ftpForm = [](const std::string& port) {
        return "dest=ftp&cleanup=true&server_default=false&user=u&password=%2A%2A%2A%2A%2A%2A%2A&host=h.example.com"
               "&port=" + port + "&account=a&dir=%2Fout&filenametype=specified&specname=r.pdf";
    };

    // A port is a whole number from 1 to 65535, read at full width; nothing is stored otherwise.
    storeFtp();
    for (const char* port : {"abc", "", "0", "-21", "65536", "4294967317"}) {
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", ftpForm(port)), u"[11233|{42203|port}|/adm/|/adm/]")
            << port;
        CComBSTR host;
        StoredOptions<ISFtpOptions>(kFtp)->get_ServerName(&host);
        EXPECT_EQ(std::u16string(host.m_str), u"old.example.com") << port;
    }

    // The mask keeps the stored password.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", ftpForm("2121")).substr(0, 7), u"[11685|");
    {
        CComPtr<ISFtpOptions> ftp = StoredOptions<ISFtpOptions>(kFtp);
        ASSERT_TRUE(ftp);
        CComBSTR text;
        LONG port = -1;
        EXPECT_EQ(ftp->get_Password(&text), S_OK);
        EXPECT_EQ(std::u16string(text.m_str), u"oldpass");
        EXPECT_EQ(ftp->get_Port(&port), S_OK);
        EXPECT_EQ(port, 2121);
        text.Empty();
        EXPECT_EQ(ftp->get_ServerName(&text), S_OK);
        EXPECT_EQ(std::u16string(text.m_str), u"h.example.com");
        CComPtr<ISDestinationFiles> files;
        ASSERT_EQ(ftp->get_DestinationFiles(&files), S_OK);
        EXPECT_EQ(Entries(files), std::vector<std::u16string>{u"/out/r.pdf"});
        VARIANT_BOOL cleanup = VARIANT_FALSE;
        EXPECT_EQ(StoredDestination()->get_Cleanup(&cleanup), S_OK);
        EXPECT_EQ(cleanup, VARIANT_TRUE);
    }

    // FTP to disk takes nothing of the stored FTP settings.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101",
                    "dest=disk&cleanup=false&server_default=false&user=d&password=p&dir=%2Fd&filenametype=default")
                  .substr(0, 7),
              u"[11685|");
    EXPECT_EQ(StoredName(), kDisk);
    CComPtr<IPropBag> own = StoredOwnOptions();
    ASSERT_TRUE(own);
    for (const OLECHAR* ftpOnly : {kOptServerName, kOptPort, kOptAccount}) EXPECT_FALSE(BagHolds(own, ftpOnly));

    // Server defaults need no FTP field and leave an emptied destination named by the kind.
    storeFtp();
    RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=ftp&cleanup=false&server_default=true");
    EXPECT_EQ(StoredName(), kFtp);
    VARIANT_BOOL empty = VARIANT_FALSE;
    EXPECT_EQ(StoredDestination()->get_Empty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE);

    // The default location: no "cleanup" read, the flag cleared, the name empty.
    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions*) {}, true);
    RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=fexo");
    EXPECT_EQ(StoredName(), u"");
    VARIANT_BOOL cleanup = VARIANT_TRUE;
    EXPECT_EQ(StoredDestination()->get_Cleanup(&cleanup), S_OK);
    EXPECT_EQ(cleanup, VARIANT_FALSE);
    // A word outside the table is the field's error, before anything is read or changed.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=fax"), u"[11233|{42203|dest}|/adm/|/adm/]");
    // A word that is missing still names its field in the report.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=ftp"), u"[11244|/adm/|cleanup|/adm/]");
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{47309|cleanup}");  // the name fills the message in
    // A word holding a NUL is no word of the table nor any other: refused as its field.
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=fexo%00x&cleanup=true"),
              u"[11244|/adm/|dest|/adm/]");

    // Missing fields are named in their order; nothing is stored.
    storeFtp();
    struct Missing {
        const char* form;
        const char16_t* field;
    } missing[] = {
        {"cleanup=true", u"dest"},
        {"dest=ftp&cleanup=true", u"server_default"},
        {"dest=ftp&cleanup=true&server_default=false&password=p&host=h", u"user"},
        {"dest=ftp&cleanup=true&server_default=false&user=u&password=p&host=h&port=1", u"account"},
        {"dest=disk&cleanup=true&server_default=false&user=u&password=p&filenametype=default", u"dir"},
        {"dest=smtp&cleanup=true&server_default=false&sender=s&to=t&cc=c&subject=s&msg=m", u"useattachment"},
        {"dest=smtp&cleanup=true&server_default=false&sender=s&to=t&cc=c&subject=s&msg=m&useattachment=true",
         u"filenametype"},
    };
    for (const Missing& row : missing) {
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", row.form),
                  u"[11244|/adm/|" + std::u16string(row.field) + u"|/adm/]")
            << row.form;
    }
    EXPECT_EQ(StoredName(), kFtp);
    CComBSTR host;
    StoredOptions<ISFtpOptions>(kFtp)->get_ServerName(&host);
    EXPECT_EQ(std::u16string(host.m_str), u"old.example.com");
}

// The page draws a disk destination's first file: a new folder changes that entry alone.
TEST_F(DestPageStore, DiskDestinationKeepsTheFilesThePageDoesNotDraw) {
    StoreDestination<ISDiskOptions>(kDisk, [](ISDiskOptions* disk) {
        CComPtr<ISDestinationFiles> files;
        disk->get_DestinationFiles(&files);
        for (const char16_t* entry : {u"/srv/reports/", u"/srv/copy2/", u"/srv/copy3/x.pdf"}) files->Add(CComBSTR(entry));
    });
    auto stored = [&] {
        std::vector<std::u16string> entries;
        CComPtr<ISDestinationFiles> files;
        if (FAILED(StoredOptions<ISDiskOptions>(kDisk)->get_DestinationFiles(&files))) return entries;
        for (;;) {
            CComBSTR entry;
            LONG fetched = 0;
            if (files->Next(1, &entry, &fetched) != S_OK) break;
            entries.emplace_back(entry.m_str, entry.Length());
        }
        return entries;
    };
    const std::string form = "dest=disk&cleanup=false&server_default=false&user=&password=&filenametype=default&dir=";
    // Posted back as drawn: nothing changes.
    RunAs(u"Administrator", "cmd=set_dest&id=4101", form + "%2Fsrv%2Freports%2F");
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"/srv/reports/", u"/srv/copy2/", u"/srv/copy3/x.pdf"}));
    RunAs(u"Administrator", "cmd=set_dest&id=4101", form + "%2Fsrv%2Fmonthly");
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"/srv/monthly/", u"/srv/copy2/", u"/srv/copy3/x.pdf"}));
}

TEST_F(DestPageStore, MailDestinationAttachments) {
    StoreDestination<ISSmtpOptions>(kSmtp, [](ISSmtpOptions* smtp) {
        CComPtr<ISAttachments> attachments;
        smtp->get_Attachments(&attachments);
        attachments->Add(CComBSTR(u"application/pdf"), CComBSTR(u"one.pdf"), nullptr);
        attachments->Add(CComBSTR(u"text/csv"), CComBSTR(u"two.csv"), nullptr);
        smtp->put_EnableAttachments(VARIANT_TRUE);
    });
    // Each attachment as (type, name), in order.
    auto stored = [&] {
        std::vector<std::pair<std::u16string, std::u16string>> list;
        CComPtr<ISAttachments> attachments;
        if (FAILED(StoredOptions<ISSmtpOptions>(kSmtp)->get_Attachments(&attachments))) return list;
        for (;;) {
            CComPtr<ISAttachment> attachment;
            LONG fetched = 0;
            if (attachments->Next(1, &attachment, &fetched) != S_OK) break;
            CComBSTR type, name;
            attachment->get_MimeType(&type);
            attachment->get_EmbedName(&name);
            list.emplace_back(std::u16string(type.m_str, type.Length()), std::u16string(name.m_str, name.Length()));
        }
        return list;
    };
    const std::string form = "dest=smtp&cleanup=false&server_default=false&sender=me%40x&to=a%40x%3B+b%40y&cc=&subject=S"
                             "&msg=M&useattachment=";
    // Anything but exactly "true" disables them and leaves the stored ones.
    RunAs(u"Administrator", "cmd=set_dest&id=4101", form + "TRUE");
    CComPtr<ISSmtpOptions> smtp = StoredOptions<ISSmtpOptions>(kSmtp);
    ASSERT_TRUE(smtp);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(smtp->get_EnableAttachments(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    using Attachments = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(stored(), (Attachments{{u"application/pdf", u"one.pdf"}, {u"text/csv", u"two.csv"}}));
    // "true": the first (the one the page draws) takes the name posted, its type and the second
    // attachment kept.
    RunAs(u"Administrator", "cmd=set_dest&id=4101", form + "true&filenametype=specified&specname=out.pdf");
    EXPECT_EQ(stored(), (Attachments{{u"application/pdf", u"out.pdf"}, {u"text/csv", u"two.csv"}}));
    // The page shows it again with the two addresses.
    const std::vector<std::u16string> page = EchoValues(EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"))[6]);
    ASSERT_EQ(page.size(), 13u);
    EXPECT_EQ(page[1], u"me@x");
    EXPECT_EQ(page[2], u"a@x; b@y");
    EXPECT_EQ(EchoValues(page[6])[3], u"out.pdf");
    EXPECT_EQ(page[9], u"CHECKED");
}

// ---- the inbox destination ----------------------------------------------------------------

// The inbox fragment of a destination page: [12055|[12053|shortcut|copy|[12062|...]]|defaults|own|...].
struct InboxForm {
    std::u16string shortcut, copy, groups, users, rows, serverDefault, ownSettings;
};
InboxForm InboxOf(const std::u16string& page) {
    const std::vector<std::u16string> v = EchoValues(page);
    if (v.size() != 17u || v[2] != u"courier") {
        ADD_FAILURE() << Utf8(page);
        return {};
    }
    const std::vector<std::u16string> form = EchoValues(v[6]);
    const std::vector<std::u16string> properties = form.size() == 5u ? EchoValues(form[1]) : std::vector<std::u16string>();
    const std::vector<std::u16string> list = properties.size() == 4u ? EchoValues(properties[3]) : std::vector<std::u16string>();
    if (list.size() != 13u) {
        ADD_FAILURE() << Utf8(v[6]);
        return {};
    }
    return {properties[1], properties[2], list[2], list[3], list[4], form[2], form[3]};
}

TEST_F(DestPageStore, InboxDestinationSavesOwnAndDefaultSettingsAndOpensAgain) {
    auto storedInbox = [&](LONG& sendOption, LONG& destinationOption, std::vector<LONG>& ids) {
        CComPtr<ISManagedOptions> managed = StoredOptions<ISManagedOptions>(u"KorvaneEnterprise.Managed");
        ASSERT_TRUE(managed);
        EXPECT_EQ(managed->get_SendOption(&sendOption), S_OK);
        EXPECT_EQ(managed->get_DestinationOption(&destinationOption), S_OK);
        CComPtr<ISIDCollection> list;
        ASSERT_EQ(managed->get_SendList(&list), S_OK);
        ids.clear();
        for (;;) {
            LONG id = 0, fetched = 0;
            if (list->Next(1, &id, &fetched) != S_OK) break;
            ids.push_back(id);
        }
    };
    // An FTP destination before: nothing of it reaches the inbox.
    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) { ftp->put_ServerName(CComBSTR(u"ftp.example.com")); });

    // Own settings: a shortcut to the reader and the Calendar Editors.
    std::u16string page = RunAs(u"Administrator", "cmd=set_dest&id=4101",
                                "dest=courier&cleanup=true&server_default=false&send_as=shortcut&grouplist=33&userlist=31");
    InboxForm inbox = InboxOf(page);
    EXPECT_EQ(StoredName(), u"KorvaneEnterprise.Managed");
    LONG sendOption = -1, destinationOption = -1;
    std::vector<LONG> ids;
    storedInbox(sendOption, destinationOption, ids);
    EXPECT_EQ(sendOption, 1);
    EXPECT_EQ(ids, (std::vector<LONG>{33, 31}));
    CComPtr<IPropBag> own = StoredOwnOptions();
    ASSERT_TRUE(own);
    EXPECT_FALSE(BagHolds(own, kOptServerName));
    // The tab opens afterwards with what was stored.
    for (const std::u16string& shown : {page, RunAs(u"Administrator", "cmd=dest&id=4101")}) {
        inbox = InboxOf(shown);
        EXPECT_EQ(inbox.shortcut, u" CHECKED");
        EXPECT_EQ(inbox.copy, u" ");
        EXPECT_EQ(inbox.groups, u"33");
        EXPECT_EQ(inbox.users, u"31");
        EXPECT_EQ(inbox.rows, u"[11228|33|Calendar Editors ({47386})|][11228|31|reader|]");
        EXPECT_EQ(inbox.serverDefault, u"");
        EXPECT_EQ(inbox.ownSettings, u"CHECKED");
        EXPECT_EQ(EchoValues(shown)[14], u"CHECKED");
    }
    // Posted back: "cleanup" and "server_default" on the form decide what the page marks.
    const std::vector<std::u16string> posted =
        EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101", "cleanup=false&server_default=true"));
    ASSERT_EQ(posted.size(), 17u);
    EXPECT_EQ(posted[14], u"");
    EXPECT_EQ(EchoValues(posted[6])[2], u"CHECKED");

    // A change keeps the recipients still wanted and sends a copy; the destination option, which
    // the form does not show, loses its bit 0x10, as at every save of the inbox settings.
    StoreDestination<ISManagedOptions>(u"KorvaneEnterprise.Managed", [](ISManagedOptions* managed) {
        managed->put_SendOption(1);
        managed->put_DestinationOption(0x13);
        CComPtr<ISIDCollection> list;
        managed->get_SendList(&list);
        list->Add(31);
        list->Add(33);
    });
    page = RunAs(u"Administrator", "cmd=set_dest&id=4101",
                 "dest=courier&cleanup=false&server_default=false&send_as=copy&grouplist=&userlist=31%2C12");
    EXPECT_EQ(page.substr(0, 7), u"[11685|");
    storedInbox(sendOption, destinationOption, ids);
    EXPECT_EQ(sendOption, 0);
    EXPECT_EQ(destinationOption, 0x03);
    EXPECT_EQ(ids, (std::vector<LONG>{31, 12}));
    EXPECT_EQ(InboxOf(RunAs(u"Administrator", "cmd=dest&id=4101")).copy, u" CHECKED");

    // A missing field is named and nothing is stored.
    struct Missing {
        const char* form;
        const char16_t* field;
    } missing[] = {
        {"dest=courier&cleanup=false", u"server_default"},
        {"dest=courier&cleanup=false&server_default=false&grouplist=&userlist=", u"send_as"},
        {"dest=courier&cleanup=false&server_default=false&send_as=copy&userlist=", u"grouplist"},
        {"dest=courier&cleanup=false&server_default=false&send_as=copy&grouplist=", u"userlist"},
    };
    for (const Missing& row : missing)
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", row.form),
                  u"[11244|/adm/|" + std::u16string(row.field) + u"|/adm/]")
            << row.form;
    storedInbox(sendOption, destinationOption, ids);
    EXPECT_EQ(ids, (std::vector<LONG>{31, 12}));

    // The plug-in's defaults: an emptied destination named by the kind, shown as such.
    page = RunAs(u"Administrator", "cmd=set_dest&id=4101", "dest=courier&cleanup=false&server_default=true");
    EXPECT_EQ(StoredName(), u"KorvaneEnterprise.Managed");
    VARIANT_BOOL empty = VARIANT_FALSE;
    EXPECT_EQ(StoredDestination()->get_Empty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE);
    for (const std::u16string& shown : {page, RunAs(u"Administrator", "cmd=dest&id=4101")}) {
        inbox = InboxOf(shown);
        EXPECT_EQ(inbox.copy, u" CHECKED");
        EXPECT_EQ(inbox.groups, u"");
        EXPECT_EQ(inbox.users, u"");
        EXPECT_EQ(inbox.rows, u"");
        EXPECT_EQ(inbox.serverDefault, u"CHECKED");
        EXPECT_EQ(inbox.ownSettings, u"");
    }
    // And own settings again from there.
    RunAs(u"Administrator", "cmd=set_dest&id=4101",
          "dest=courier&cleanup=false&server_default=false&send_as=shortcut&grouplist=&userlist=30");
    storedInbox(sendOption, destinationOption, ids);
    EXPECT_EQ(sendOption, 1);
    EXPECT_EQ(ids, std::vector<LONG>{30});
}

// A destination saved with the plug-in's defaults shows them chosen again, although the plug-in's
// defaults (the FTP port, attachments on) read as values.
TEST_F(DestPageStore, DefaultSettingsShowAsDefaultsForEveryKind) {
    struct Row {
        const char* kind;
        size_t own, serverDefault;  // the two marks in the kind's form
    } rows[] = {{"ftp", 7, 8}, {"smtp", 7, 8}, {"disk", 4, 5}, {"courier", 3, 2}};
    for (const Row& row : rows) {
        RunAs(u"Administrator", "cmd=set_dest&id=4101",
              std::string("dest=") + row.kind + "&cleanup=false&server_default=true");
        const std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=dest&id=4101"));
        ASSERT_EQ(v.size(), 17u) << row.kind;
        EXPECT_EQ(Utf8(v[2]), row.kind);
        const std::vector<std::u16string> form = EchoValues(v[6]);
        ASSERT_GT(form.size(), row.own) << Utf8(v[6]);
        EXPECT_EQ(form[row.own], u"") << Utf8(v[6]);
        EXPECT_EQ(form[row.serverDefault], u"CHECKED") << Utf8(v[6]);
    }
}

// ---- notification -------------------------------------------------------------------------

TEST_F(DestPageStore, NotificationPage) {
    // No notification property: audit and e-mail off, both e-mails with the defaults marked.
    std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=notification&id=4101"));
    ASSERT_EQ(v.size(), 34u);
    EXPECT_EQ(v[32], u"");
    EXPECT_EQ(v[33], u"");
    EXPECT_EQ(WithoutFingerprints(v[2]), std::u16string(kBase) + u"&cmd=set_notification&id=4101");
    const std::vector<std::u16string> off = {u"false", u"", u"", u"false", u"", u"CHECKED", u"", u"", u"", u"",
                                             u"",      u"", u"", u"CHECKED", u"", u"", u"", u"", u"", u""};
    EXPECT_EQ(std::vector<std::u16string>(v.begin() + 3, v.begin() + 23), off);
    EXPECT_EQ(v[26], u"true");

    // "False" counts as on; a To text with a blank part keeps the two addresses.
    const std::string mail =
        "&server_default_success_hidden=false&sender_success_hidden=me%40x&to_success_hidden=a%40x%3B+%3Bb%40y"
        "&cc_success_hidden=&subject_success_hidden=Done&msg_success_hidden=Fine";
    const std::u16string page =
        RunAs(u"Administrator", "cmd=set_notification&id=4101",
              "auditnotifyenabled=true&emailnotifyenabled=true&auditsucceed=False&auditfail=false"
              "&emailnotifybasedonsuccess=true&emailnotifybasedonfail=false" + mail);
    v = EchoValues(page);
    ASSERT_EQ(v.size(), 34u) << Utf8(page);
    EXPECT_EQ(v[3], u"true");
    EXPECT_EQ(v[4], u"CHECKED");
    EXPECT_EQ(v[5], u"");
    EXPECT_EQ(v[6], u"true");
    const std::vector<std::u16string> success = {u"CHECKED", u"", u"CHECKED", u"me@x", u"a@x; b@y", u"", u"Done", u"Fine"};
    EXPECT_EQ(std::vector<std::u16string>(v.begin() + 7, v.begin() + 15), success);
    CComPtr<ISNotifications> notifications;
    ASSERT_EQ(StoredSchedule()->get_Notifications(&notifications), S_OK);
    LONG audit = 0;
    EXPECT_EQ(notifications->get_AuditOption(&audit), S_OK);
    EXPECT_EQ(audit, 1);

    // The failure e-mail wanted but its CC missing: the field named, nothing committed.
    const std::u16string missing =
        RunAs(u"Administrator", "cmd=set_notification&id=4101",
              "auditnotifyenabled=false&emailnotifyenabled=true&emailnotifybasedonsuccess=false"
              "&emailnotifybasedonfail=true&server_default_fail_hidden=false&sender_fail_hidden=s&to_fail_hidden=t");
    EXPECT_EQ(missing, u"[11244|/adm/|cc_fail_hidden|/adm/]");
    notifications.Release();
    ASSERT_EQ(StoredSchedule()->get_Notifications(&notifications), S_OK);
    EXPECT_EQ(notifications->get_AuditOption(&audit), S_OK);
    EXPECT_EQ(audit, 1);

    // Both off: the notification property goes.
    RunAs(u"Administrator", "cmd=set_notification&id=4101", "auditnotifyenabled=false&emailnotifyenabled=false");
    CComVariant property;
    EXPECT_TRUE(FAILED(StoredSchedule()->get_Property(CComBSTR(WP_QO_NOTIFICATION_W), &property)));
}

// A notification e-mail stored in a way this console does not edit (here an FTP destination in the
// success list) is drawn as such and kept as stored by an unchanged save; another choice replaces it.
TEST_F(DestPageStore, ANotificationOfAnotherKindIsKeptUnlessAnotherIsPicked) {
    {
        CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
        ASSERT_TRUE(object);
        CComPtr<ISSchedulingInfo> schedule;
        CComPtr<ISNotifications> notifications;
        CComPtr<ISDestinations> list;
        CComPtr<ISDestination> destination;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        ASSERT_EQ(schedule->get_Notifications(&notifications), S_OK);
        ASSERT_EQ(notifications->put_AuditOption(2), S_OK);
        ASSERT_EQ(notifications->get_DestinationsOnSuccess(&list), S_OK);
        ASSERT_EQ(list->Add(CComBSTR(kFtp), &destination), S_OK);
        CComPtr<ISDestinationPlugin> plugin = Plugin(kFtp);
        ASSERT_TRUE(plugin);
        CComPtr<IDispatch> options;
        ASSERT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
        CComQIPtr<ISFtpOptions> ftp(options);
        ASSERT_TRUE(ftp);
        ASSERT_EQ(ftp->put_ServerName(CComBSTR(u"keep.example")), S_OK);
        ASSERT_EQ(destination->CopyFromPlugin(plugin), S_OK);
        Commit(object);
    }
    // The stored success e-mail: its kind and its host.
    auto stored = [&] {
        CComPtr<ISNotifications> notifications;
        CComPtr<ISDestinations> list;
        CComPtr<ISDestination> first;
        CComBSTR name;
        LONG count = 0;
        EXPECT_EQ(StoredSchedule()->get_Notifications(&notifications), S_OK);
        EXPECT_EQ(notifications->get_DestinationsOnSuccess(&list), S_OK);
        EXPECT_EQ(list->get_Count(&count), S_OK);
        if (count < 1 || list->get_Item(CComVariant(LONG(1)), &first) != S_OK) return std::u16string(u"none");
        first->get_Name(&name);
        std::u16string text = std::u16string(name.m_str ? name.m_str : u"");
        if (text == kFtp) {
            CComPtr<ISDestinationPlugin> plugin = Plugin(kFtp);
            CComPtr<IDispatch> options;
            first->CopyToPlugin(plugin);
            plugin->get_ScheduleOptions(&options);
            CComQIPtr<ISFtpOptions> ftp(options);
            CComBSTR host;
            if (ftp) ftp->get_ServerName(&host);
            text += u" " + std::u16string(host.m_str ? host.m_str : u"");
        }
        return text;
    };
    ASSERT_EQ(stored(), std::u16string(kFtp) + u" keep.example");

    // Drawn as sent, neither of this console's two ways marked, and marked as another kind.
    std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=notification&id=4101"));
    ASSERT_EQ(v.size(), 34u);
    EXPECT_EQ(std::vector<std::u16string>(v.begin() + 7, v.begin() + 10), (std::vector<std::u16string>{u"CHECKED", u"", u""}));
    EXPECT_EQ(v[32], u"other");
    EXPECT_EQ(v[33], u"");

    const std::string form = "auditnotifyenabled=true&auditsucceed=false&auditfail=true&emailnotifyenabled=true"
                             "&emailnotifybasedonsuccess=true&emailnotifybasedonfail=false"
                             "&sender_success_hidden=&to_success_hidden=&cc_success_hidden=&subject_success_hidden="
                             "&msg_success_hidden=&server_default_success_hidden=";
    // Posted back as drawn: kept as stored.
    const std::u16string kept = RunAs(u"Administrator", "cmd=set_notification&id=4101", form + "unknown");
    EXPECT_EQ(EchoValues(kept).size(), 34u) << Utf8(kept.substr(0, 200));
    EXPECT_EQ(stored(), std::u16string(kFtp) + u" keep.example");

    // "unknown" for an e-mail of this console's kind, or for none stored, is the field's error.
    const std::u16string refused = RunAs(u"Administrator", "cmd=set_notification&id=4101",
                                         std::string(form).replace(form.find("emailnotifybasedonfail=false"), 28,
                                                                   "emailnotifybasedonfail=true") +
                                             "unknown&server_default_fail_hidden=unknown");
    EXPECT_TRUE(refused.starts_with(u"[11233|{42203|server_default_fail_hidden}")) << Utf8(refused.substr(0, 200));
    EXPECT_EQ(stored(), std::u16string(kFtp) + u" keep.example");

    // The server's defaults picked: an e-mail of this console's kind from now on.
    RunAs(u"Administrator", "cmd=set_notification&id=4101", form + "true");
    EXPECT_EQ(stored(), std::u16string(kSmtp));
    const std::u16string again = RunAs(u"Administrator", "cmd=set_notification&id=4101", form + "unknown");
    EXPECT_TRUE(again.starts_with(u"[11233|{42203|server_default_success_hidden}")) << Utf8(again.substr(0, 200));
    EXPECT_EQ(stored(), std::u16string(kSmtp));
}

// ---- server group -------------------------------------------------------------------------

TEST_F(DestPageStore, ServerGroupPageAndSubmission) {
    const LONG reporting = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Reporting servers'");
    const LONG night = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Night batch'");
    ASSERT_GT(reporting, 0);
    const std::u16string options = u"[11228|" + Decimal(night) + u"|Night batch|][11228|" + Decimal(reporting) +
                                   u"|Reporting servers|]";
    auto store = [&](XqServerGroupChoice choice, LONG group) {
        CComPtr<ISInfoObject> object = ObjectAs(u"Administrator");
        CComPtr<ISSchedulingInfo> schedule;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        ASSERT_EQ(schedule->put_ServerGroupChoice(choice), S_OK);
        ASSERT_EQ(schedule->put_ServerGroup(group), S_OK);
        Commit(object);
    };
    auto stored = [&](XqServerGroupChoice& choice, LONG& group) {
        CComPtr<ISSchedulingInfo> schedule = StoredSchedule();
        EXPECT_EQ(schedule->get_ServerGroupChoice(&choice), S_OK);
        EXPECT_EQ(schedule->get_ServerGroup(&group), S_OK);
    };

    // A group that is gone ends the options with its ID and the text of 49951.
    store(xqGroupPreferred, 57);
    std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", "cmd=get_proc&id=4101"));
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(WithoutFingerprints(v[1]), std::u16string(kBase) + u"&cmd=set_proc&id=4101");
    EXPECT_EQ(v[5], u"pref");
    EXPECT_EQ(v[6], u"57");
    EXPECT_EQ(v[7], options + u"[11228|57|{49951}|]");
    EXPECT_EQ(v[9], u"true");
    // The first available: "first" and 0 whatever group is stored.
    store(xqGroupFirstAvailable, reporting);
    v = EchoValues(RunAs(u"Administrator", "cmd=get_proc&id=4101"));
    EXPECT_EQ(v[5], u"first");
    EXPECT_EQ(v[6], u"0");
    EXPECT_EQ(v[7], options);
    EXPECT_EQ(EchoValues(RunAs(u"reader", "cmd=get_proc&id=4101"))[8], u"DISABLED");

    const std::string reportingText = std::to_string(reporting), nightText = std::to_string(night);
    struct Row {
        std::string form;
        XqServerGroupChoice choice;
        LONG group;
    } rows[] = {
        {"serverPref=spec&group=" + reportingText, xqGroupSpecified, reporting},
        {"serverPref=pref&group=" + nightText, xqGroupPreferred, night},
        {"serverPref=first&group=abc", xqGroupFirstAvailable, reporting},
    };
    for (const Row& row : rows) {
        store(xqGroupFirstAvailable, reporting);
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", row.form).substr(0, 7), u"[11864|") << row.form;
        XqServerGroupChoice choice = xqGroupFirstAvailable;
        LONG group = 0;
        stored(choice, group);
        EXPECT_EQ(choice, row.choice) << row.form;
        EXPECT_EQ(group, row.group) << row.form;
    }
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", "serverPref=pref"), u"[11244|/adm/|group|/adm/]");
    // Every word but "first" and "spec" (another case of one of them too) is the group in
    // preference.
    store(xqGroupFirstAvailable, reporting);
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", "serverPref=SPEC&group=" + nightText).substr(0, 7),
              u"[11864|");
    XqServerGroupChoice kept = xqGroupSpecified;
    LONG keptGroup = 0;
    stored(kept, keptGroup);
    EXPECT_EQ(kept, xqGroupPreferred);
    EXPECT_EQ(keptGroup, night);

    // A group that is no 32-bit number: the choice is stored, the stored group kept (never a
    // number wrapped to another group).
    for (const std::string& group : {std::string(), std::string("abc"), std::string("12x"),
                                     std::to_string(4294967296LL + night)}) {
        for (auto [word, choice] : {std::pair{"spec", xqGroupSpecified}, std::pair{"pref", xqGroupPreferred}}) {
            store(xqGroupFirstAvailable, reporting);
            EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", std::string("serverPref=") + word + "&group=" + group)
                          .substr(0, 7),
                      u"[11864|")
                << word << " " << group;
            XqServerGroupChoice stays = xqGroupFirstAvailable;
            LONG kept = 0;
            stored(stays, kept);
            EXPECT_EQ(stays, choice) << word << " " << group;
            EXPECT_EQ(kept, reporting) << word << " " << group;
        }
    }
    // A number names a server group the user sees; nothing is stored otherwise.
    const LONG server = FirstId(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'node1.molv'");
    for (const std::string& group : {std::string("99999"), std::string("-5"), std::string("0"),
                                     std::to_string(server)}) {
        store(xqGroupFirstAvailable, reporting);
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", "serverPref=spec&group=" + group),
                  u"[11233|{42203|group}|/adm/|/adm/]")
            << group;
        XqServerGroupChoice choice = xqGroupSpecified;
        LONG stays = 0;
        stored(choice, stays);
        EXPECT_EQ(choice, xqGroupFirstAvailable) << group;
        EXPECT_EQ(stays, reporting) << group;
    }
    // The group already stored is kept, even one that is gone: saving the page unchanged changes nothing.
    store(xqGroupPreferred, 57);
    EXPECT_EQ(RunAs(u"Administrator", "cmd=set_proc&id=4101", "serverPref=pref&group=57").substr(0, 7), u"[11864|");
    XqServerGroupChoice choice = xqGroupFirstAvailable;
    LONG group = 0;
    stored(choice, group);
    EXPECT_EQ(choice, xqGroupPreferred);
    EXPECT_EQ(group, 57);
}

// ---- schedule for -------------------------------------------------------------------------

TEST(DestPageScheduleFor, IdTextJoinsWithoutBlanks) {
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(MemoryPropBag::Create()));
    ASSERT_EQ(WriteBagValue(bag, WP_QO_PROGID_W, CComVariant(u"KorvaneEnterprise.Report")), S_OK);
    CComPtr<ISSchedulingInfo> schedule;
    ASSERT_EQ(GetObjectSchedulingInfo(bag, 100, &schedule), S_OK);
    CComPtr<ISIDList> list;
    ASSERT_EQ(schedule->get_MultiPassObjects(&list), S_OK);
    EXPECT_EQ(destpages::MultiPassIdText(list), SWCharString());
    for (LONG id : {12, 14, 20}) ASSERT_EQ(list->Add(id), S_OK);
    EXPECT_EQ(destpages::MultiPassIdText(list), SWCharString(u"12,14,20"));
}

TEST_F(DestPageStore, ScheduleForPageAndSubmission) {
    auto storedIds = [&] {
        CComPtr<ISIDList> list;
        EXPECT_EQ(StoredSchedule()->get_MultiPassObjects(&list), S_OK);
        return Utf8(destpages::MultiPassIdText(list).str());
    };
    // Users first, then groups, each once; "TRUE" counts as "true".
    std::u16string page = RunAs(u"Administrator", "cmd=set_schedulefor&id=4101",
                                "sched_for_others=TRUE&userlist=12%2C31%2C12&grouplist=33");
    EXPECT_EQ(page.substr(0, 7), u"[12085|");
    EXPECT_EQ(storedIds(), "12,31,33");
    // Pieces that are no numbers, or numbers too wide for an ID, are dropped without a word; an
    // empty piece ends a list.
    const struct {
        const char* form;
        const char* ids;
    } taken[] = {
        {"userlist=12%2Cx%2C31&grouplist=33", "12,31,33"},
        {"userlist=4294967327%2C12&grouplist=4294967329", "12"},  // 2^32 + 31 and 2^32 + 33: not 31 or 33
        {"userlist=12%2C%2C31&grouplist=x%2C33", "12,33"},
        {"userlist=%2C12&grouplist=", ""},
    };
    for (const auto& row : taken) {
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_schedulefor&id=4101", std::string("sched_for_others=true&") + row.form)
                      .substr(0, 7),
                  u"[12085|")
            << row.form;
        EXPECT_EQ(storedIds(), row.ids) << row.form;
    }
    RunAs(u"Administrator", "cmd=set_schedulefor&id=4101", "sched_for_others=true&userlist=12%2C31&grouplist=33");
    // Users that the user sees in the users' list, groups in the groups' list: any other ID is the
    // field's error, and the stored list stays.
    const struct {
        const char* form;
        const char16_t* field;
    } refused[] = {
        {"userlist=34&grouplist=", u"userlist"},
        {"userlist=x%2C99999&grouplist=", u"userlist"},
        {"userlist=12&grouplist=30", u"grouplist"},
        {"userlist=12&grouplist=4101", u"grouplist"},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_schedulefor&id=4101", std::string("sched_for_others=true&") + row.form),
                  u"[11233|{42203|" + std::u16string(row.field) + u"}|/adm/|/adm/]")
            << row.form;
        EXPECT_EQ(storedIds(), "12,31,33") << row.form;
    }
    std::vector<std::u16string> v = EchoValues(page);
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v[3], std::u16string(kBase) + u"&cmd=schedulefor&id=4101");
    EXPECT_EQ(WithoutFingerprints(v[4]), std::u16string(kBase) + u"&cmd=set_schedulefor&id=4101");
    EXPECT_EQ(v[5], u"true");
    EXPECT_EQ(v[7], u"true");
    // The list block lists the stored principals: the user 12, the group 33.
    RunAs(u"Administrator", "cmd=set_schedulefor&id=4101", "sched_for_others=true&userlist=12&grouplist=33");
    v = EchoValues(RunAs(u"Administrator", "cmd=schedulefor&id=4101"));
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v[7], u"true");
    EXPECT_EQ(v[2].substr(0, 14), u"[12124|[12062|");
    const std::vector<std::u16string> list = EchoValues(EchoValues(v[2])[1]);
    ASSERT_EQ(list.size(), 13u) << Utf8(v[2]);
    EXPECT_EQ(list[2], u"33");  // the groups
    EXPECT_EQ(list[3], u"12");  // the users
    EXPECT_NE(list[4].find(u"[11228|12|Administrator|]"), std::u16string::npos) << Utf8(list[4]);
    // A posted choice wins over the stored list and lists nobody.
    v = EchoValues(RunAs(u"Administrator", "cmd=schedulefor&id=4101", "sched_for_others=false"));
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v[7], u"false");
    EXPECT_EQ(v[2].find(u"[11228|"), std::u16string::npos) << Utf8(v[2]);
    // "false", or nothing posted, empties the list, whoever unticks it: also `editor`, who sees none
    // of the users and groups on it.
    const struct {
        const char16_t* user;
        const char* form;
    } unticked[] = {
        {u"Administrator", "sched_for_others=false&userlist=12&grouplist=3"},
        {u"Administrator", "userlist=&grouplist="},
        {u"editor", "sched_for_others=false&userlist=&grouplist="},
        {u"editor", ""},
    };
    for (const auto& row : unticked) {
        RunAs(u"Administrator", "cmd=set_schedulefor&id=4101", "sched_for_others=true&userlist=12%2C31&grouplist=33");
        ASSERT_NE(storedIds(), "");
        EXPECT_EQ(RunAs(row.user, "cmd=set_schedulefor&id=4101", row.form).substr(0, 7), u"[12085|") << row.form;
        EXPECT_EQ(storedIds(), "") << Utf8(row.user) << " " << row.form;
        EXPECT_EQ(EchoValues(RunAs(row.user, "cmd=schedulefor&id=4101"))[7], u"false");
    }
    EXPECT_EQ(EchoValues(RunAs(u"reader", "cmd=schedulefor&id=4101"))[6], u"DISABLED");
}

TEST_F(DestPageStore, InboxRecipientsAreUsersAndGroupsTheUserSees) {
    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) { ftp->put_ServerName(CComBSTR(u"keep.example.com")); });
    const std::string form = "dest=courier&cleanup=false&server_default=false&send_as=copy";
    const struct {
        const char* lists;
        const char16_t* field;
    } refused[] = {
        {"&userlist=12%2C113&grouplist=", u"userlist"},
        {"&userlist=x%2C12&grouplist=99999", u"grouplist"},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(RunAs(u"Administrator", "cmd=set_dest&id=4101", form + row.lists),
                  u"[11233|{42203|" + std::u16string(row.field) + u"}|/adm/|/adm/]")
            << row.lists;
        EXPECT_EQ(StoredName(), kFtp) << row.lists;
    }
    // A piece that is no number, or a number too wide for an ID (2^32 + 31, 2^32 + 33), is skipped.
    EXPECT_FALSE(RunAs(u"Administrator", "cmd=set_dest&id=4101", form + "&userlist=4294967327%2Cx%2C12&grouplist=4294967329")
                     .starts_with(u"[11233|"));
    EXPECT_NE(StoredName(), kFtp);
}

TEST_F(DestPageStore, UserListPagesLinkBack) {
    struct Row {
        const char* query;
        const char16_t* listTail;
        const char16_t* returnTail;
    } rows[] = {
        {"cmd=inboxlist&id=4101&dest=courier&qsched&reschedmod&sreturn=a%26b",
         u"&cmd=inboxlist&id=4101&dest=courier&qsched=true&reschedmod=true&sreturn=a%26b",
         u"&cmd=dest&id=4101&dest=courier&qsched=true&reschedmod=true&sreturn=a%26b"},
        {"cmd=schedfor_list&id=4101&reschedmod", u"&cmd=schedfor_list&id=4101", u"&cmd=schedulefor&id=4101"},
    };
    for (const Row& row : rows) {
        const std::vector<std::u16string> v = EchoValues(RunAs(u"Administrator", row.query));
        ASSERT_EQ(v.size(), 12u) << row.query;
        EXPECT_EQ(v[0], u"12063");
        EXPECT_EQ(v[8], std::u16string(kBase) + row.listTail) << row.query;
        EXPECT_EQ(v[9], std::u16string(kBase) + row.returnTail) << row.query;
        EXPECT_EQ(v[10], u"{49173}") << row.query;
    }
}

// ---- rights -------------------------------------------------------------------------------

TEST_F(DestPageStore, EverySubmissionIsRefusedWithoutTheRightAndChangesNothing) {
    StoreDestination<ISFtpOptions>(kFtp, [](ISFtpOptions* ftp) { ftp->put_ServerName(CComBSTR(u"keep.example.com")); });
    struct Row {
        const char* query;
        const char* form;
    } rows[] = {
        {"cmd=set_dest&id=4101", "dest=fexo"},
        {"cmd=set_notification&id=4101", "auditnotifyenabled=true&emailnotifyenabled=false&auditsucceed=true"
                                         "&auditfail=true&emailnotifybasedonsuccess=false&emailnotifybasedonfail=false"},
        {"cmd=set_proc&id=4101", "serverPref=spec&group=57"},
        {"cmd=set_schedulefor&id=4101", "sched_for_others=true&userlist=31&grouplist="},
    };
    for (const Row& row : rows) EXPECT_EQ(RunAs(u"reader", row.query, row.form), u"[11647|/adm/]") << row.query;
    EXPECT_EQ(StoredName(), kFtp);
    CComPtr<ISSchedulingInfo> schedule = StoredSchedule();
    CComVariant notification;
    EXPECT_TRUE(FAILED(schedule->get_Property(CComBSTR(WP_QO_NOTIFICATION_W), &notification)));
    XqServerGroupChoice choice = xqGroupSpecified;
    EXPECT_EQ(schedule->get_ServerGroupChoice(&choice), S_OK);
    EXPECT_EQ(choice, xqGroupFirstAvailable);
    CComPtr<ISIDList> list;
    LONG count = -1;
    ASSERT_EQ(schedule->get_MultiPassObjects(&list), S_OK);
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

}  // namespace
