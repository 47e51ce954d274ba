// Destination helpers of the page library: a destination's file as a directory and a file name,
// e-mail addresses as one text, the managed destination's recipients and send option from the
// posted form, and the recipient pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adminhelperDestinations.h"
#include "adminhelperManagedPages.h"
#include "destlib_fixture.h"
#include "morlib/comerror.h"
#include "repository/services/destinations.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/schedulingprops.h"
#include "test_text.h"

using namespace repository;
using MorLib400::SWCharString;
using testtext::Utf8;

namespace {

// Builds the options of the given destination kind over a fresh in-memory property bag and returns
// them queried to the asked interface. The EXPECT only records a failure and does not stop the
// test, so a failed creation or a missing interface comes back as a null pointer.
template <class Options>
CComPtr<Options> MakeOptions(const char16_t* progId) {
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(MemoryPropBag::Create()));
    CComPtr<IDispatch> options;
    EXPECT_EQ(MakeDestinationOptions(progId, bag, &options), S_OK);
    return CComQIPtr<Options>(options);
}

// Reset comes first so the read starts at the first entry, whatever an earlier read left. The loop
// runs while Next returns S_OK, so S_FALSE or any error ends the list. Empty frees each string
// before &entry hands the same slot to Next again.
template <class List>
std::vector<std::string> Entries(List* list) {
    std::vector<std::string> entries;
    list->Reset();
    CComBSTR entry;
    LONG fetched = 0;
    while (list->Next(1, &entry, &fetched) == S_OK) {
        entries.push_back(Utf8(entry.str()));
        entry.Empty();
    }
    return entries;
}

// Items are read 1-based, from 1 to Count. No return code is checked: a failed Count gives an
// empty vector, and an item that fails to read shows as 0.
std::vector<LONG> Ids(ISIDCollection* list) {
    std::vector<LONG> ids;
    LONG count = 0;
    list->get_Count(&count);
    for (LONG k = 1; k <= count; ++k) {
        LONG id = 0;
        list->get_Item(CComVariant(k), &id);
        ids.push_back(id);
    }
    return ids;
}

class DestLibDestinations : public destlibtest::DestLibRepository {};

// Only the first entry of the list counts; the second entry added below never shows in the result.
TEST_F(DestLibDestinations, FileEntrySplitIntoDirectoryAndName) {
    struct Case {
        const char16_t* entry;  // null: an empty list
        bool result;
        const char* directory;
        const char* fileName;
    };
    // Worked cases: "a/b\\c" splits at its last separator into "a/b/" and "c". A name with no
    // separator gives an empty directory. A trailing separator gives an empty name. An empty list
    // gives false with both outputs emptied.
    const Case cases[] = {
        {u"C:\\out\\report.pdf", true, "C:\\out\\", "report.pdf"},
        {u"a/b\\c", true, "a/b/", "c"},
        {u"x", true, "", "x"},
        {u"/srv/out/", true, "/srv/out/", ""},
        {nullptr, false, "", ""},
    };
    for (const Case& c : cases) {
        CComPtr<ISDiskOptions> disk = MakeOptions<ISDiskOptions>(kProgIdDisk);
        CComPtr<ISDestinationFiles> files;
        ASSERT_EQ(disk->get_DestinationFiles(&files), S_OK);
        if (c.entry) {
            ASSERT_EQ(files->Add(CComBSTR(c.entry)), S_OK);
            ASSERT_EQ(files->Add(CComBSTR(u"ignored/second.txt")), S_OK);
        }
        // Both outputs start as "old" so the test sees that they are overwritten, even in the
        // failing case where they end up empty.
        SWCharString directory(u"old"), fileName(u"old");
        EXPECT_EQ(GetDestinationFile(files, directory, fileName), c.result) << c.directory << c.fileName;
        EXPECT_EQ(Utf8(directory.str()), c.directory);
        EXPECT_EQ(Utf8(fileName.str()), c.fileName);
    }
}

// The first entry (the one the page draws) becomes one unified path; the entries after it stay.
TEST_F(DestLibDestinations, FileStoredAsOneUnifiedPathTheOthersKept) {
    struct Case {
        const char16_t* directory;
        std::vector<const char16_t*> before;
        std::vector<std::string> after;
    };
    // An empty directory becomes "./x.txt". The directory "c:\\tmp" becomes "c:/tmp/x.txt", with
    // its backslash turned into a slash and one slash added. A directory already ending in "/"
    // gets no second slash. An empty list gains the one entry.
    const Case cases[] = {
        {u"", {u"old/one.txt", u"old/two.txt"}, {"./x.txt", "old/two.txt"}},
        {u"c:\\tmp", {u"old/one.txt"}, {"c:/tmp/x.txt"}},
        {u"/srv/out/", {u"/srv/reports/", u"/srv/copy2/", u"/srv/copy3/x.pdf"},
         {"/srv/out/x.txt", "/srv/copy2/", "/srv/copy3/x.pdf"}},
        {u"/srv/out/", {}, {"/srv/out/x.txt"}},
    };
    for (const Case& c : cases) {
        CComPtr<ISFtpOptions> ftp = MakeOptions<ISFtpOptions>(kProgIdFtp);
        CComPtr<ISDestinationFiles> files;
        ASSERT_EQ(ftp->get_DestinationFiles(&files), S_OK);
        // Return codes of Add are not checked here; the expected entries show whether they went
        // in.
        for (const char16_t* entry : c.before) files->Add(CComBSTR(entry));
        SetDestinationFile(files, SWCharString(c.directory), SWCharString(u"x.txt"));
        EXPECT_EQ(Entries(files.p), c.after);
    }
}

// An empty address list makes GetAddressesText return false and leaves the text exactly as it was.
TEST_F(DestLibDestinations, AddressesAsOneText) {
    CComPtr<ISSmtpOptions> smtp = MakeOptions<ISSmtpOptions>(kProgIdSmtp);
    CComPtr<ISAddresses> to;
    ASSERT_EQ(smtp->get_ToAddresses(&to), S_OK);
    SWCharString text(u"unchanged");
    EXPECT_FALSE(GetAddressesText(to, text));
    EXPECT_EQ(text, SWCharString(u"unchanged"));

    // "old@x" is there so the next check shows that setting from text replaces the whole list
    // rather than appending. The blanks around each part are trimmed, the empty part after the
    // last ";" adds nothing, and reading back joins with "; ".
    to->Add(CComBSTR(u"old@x"));
    EXPECT_TRUE(SetAddressesFromText(to, SWCharString(u" a@x ; b@y ;")));
    EXPECT_EQ(Entries(to.p), (std::vector<std::string>{"a@x", "b@y"}));
    text = SWCharString();
    EXPECT_TRUE(GetAddressesText(to, text));
    EXPECT_EQ(text, SWCharString(u"a@x; b@y"));

    // An empty part between two separators does not end the list.
    EXPECT_TRUE(SetAddressesFromText(to, SWCharString(u"a@x;; ;b@y")));
    EXPECT_EQ(Entries(to.p), (std::vector<std::string>{"a@x", "b@y"}));
    // An empty text clears the list and still counts as success.
    EXPECT_TRUE(SetAddressesFromText(to, SWCharString()));
    EXPECT_TRUE(Entries(to.p).empty());
}

// Non-numbers ("x"), empty parts and 4294967299, which no 32-bit LONG holds, are skipped. The set
// hands its members back ascending: "9,...,3,...,5" reads as 3, 5, 9.
TEST_F(DestLibDestinations, IdTextIntoASet) {
    MorLib400::QOSet<LONG> set;
    BuildIDSetFromString(SWCharString(u"9,x,3,,5,4294967299"), set);
    std::vector<LONG> ids;
    for (auto it = set.GetIterator(); it.IsValid(); it.Next()) ids.push_back(it.Get());
    EXPECT_EQ(ids, (std::vector<LONG>{3, 5, 9}));

    CComPtr<ISManagedOptions> managed = MakeOptions<ISManagedOptions>(kProgIdManaged);
    CComPtr<ISIDCollection> list;
    ASSERT_EQ(managed->get_Destinations(&list), S_OK);
    list->Add(7);
    list->Add(5);
    MorLib400::QOSet<LONG> fromList;
    SWCharString text, message;
    HRESULT hr = E_UNEXPECTED;
    // The text lists the stored IDs in list order ("7,5"), not in set order. A null list is
    // accepted and returns true.
    EXPECT_TRUE(BuildIDSetFromManagedDests(list, fromList, text, Sink(), hr, message));
    EXPECT_EQ(text, SWCharString(u"7,5"));
    EXPECT_EQ(fromList.GetCount(), 2u);
    EXPECT_TRUE(BuildIDSetFromManagedDests(nullptr, fromList, text, Sink(), hr, message));

    // With ListNext failing on the send list, the call returns false, hr carries the failure,
    // message holds its COM error text, and one report names the method.
    FailRepositoryOperation(ObjectPageOp::ListNext, E_ACCESSDENIED, kOptSendList);
    text = SWCharString();
    EXPECT_FALSE(BuildIDSetFromManagedDests(list, fromList, text, Sink(), hr, message));
    EXPECT_EQ(hr, E_ACCESSDENIED);
    EXPECT_EQ(message, MorLib400::GetCOMError(E_ACCESSDENIED));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"BuildIDSetFromManagedDests");
}

// Stored 5,7 against posted groups 7 and users 9, with every ID shown: 5 is deleted, 9 is added,
// and 7 stays without a write. That gives one delete and one add, and neither a report nor a page.
TEST_F(DestLibDestinations, SendListFollowsThePostedRecipients) {
    CComPtr<ISManagedOptions> managed = MakeOptions<ISManagedOptions>(kProgIdManaged);
    CComPtr<ISIDCollection> list;
    ASSERT_EQ(managed->get_Destinations(&list), S_OK);
    list->Add(5);
    list->Add(7);
    request->AddPostValue(u"grouplist", u"7");
    request->AddPostValue(u"userlist", u"9");
    HRESULT hr = E_UNEXPECTED;
    const auto all = [](LONG) { return true; };
    ResetRepositoryCallCounts();
    EXPECT_TRUE(UpdateSendToList(list, all, Face<IClientData>(), Writer(), Sink(), hr));
    EXPECT_EQ(Ids(list), (std::vector<LONG>{7, 9}));
    EXPECT_EQ(RepositoryCallCount(ObjectPageOp::ListDelete), 1u);
    EXPECT_EQ(RepositoryCallCount(ObjectPageOp::ListAdd), 1u);
    EXPECT_TRUE(request->NothingRecorded());

    // Recipients the form could not show stay where they are, repeats and all; the list posted
    // back as the form drew it is not written at all.
    struct Case {
        std::vector<LONG> stored;
        const char16_t *groups, *users;
        std::vector<LONG> after;
        size_t writes;
    };
    const auto shown = [](LONG id) { return id == 33 || id == 116; };
    // Traced: the first case posts exactly the shown IDs it holds, so nothing is written. The
    // second case posts no users, so both 33 entries go (2 writes) while 9999, never shown, stays.
    // The third case appends 40 with one write.
    for (const Case& c : {Case{{33, 9999, 116, 33}, u"116", u"33", {33, 9999, 116, 33}, 0},
                          Case{{33, 9999, 116, 33}, u"116", u"", {9999, 116}, 2},
                          Case{{33, 9999, 116, 33}, u"116,40", u"33", {33, 9999, 116, 33, 40}, 1}}) {
        CComPtr<ISManagedOptions> held = MakeOptions<ISManagedOptions>(kProgIdManaged);
        CComPtr<ISIDCollection> recipients;
        ASSERT_EQ(held->get_Destinations(&recipients), S_OK);
        for (LONG id : c.stored) recipients->Add(id);
        ResetRequest();
        request->AddPostValue(u"grouplist", c.groups);
        request->AddPostValue(u"userlist", c.users);
        ResetRepositoryCallCounts();
        EXPECT_TRUE(UpdateSendToList(recipients, shown, Face<IClientData>(), Writer(), Sink(), hr));
        EXPECT_EQ(Ids(recipients), c.after) << Utf8(c.groups) << "/" << Utf8(c.users);
        EXPECT_EQ(RepositoryCallCount(ObjectPageOp::ListDelete) + RepositoryCallCount(ObjectPageOp::ListAdd), c.writes);
    }
    // The posted form is restored, since the loop above reset the request.
    ResetRequest();
    request->AddPostValue(u"grouplist", u"7");
    request->AddPostValue(u"userlist", u"9");

    // A list read that fails stops at once with the error page.
    list->Add(11);
    FailRepositoryOperation(ObjectPageOp::ListCount, E_ACCESSDENIED, kOptSendList);
    EXPECT_FALSE(UpdateSendToList(list, all, Face<IClientData>(), Writer(), Sink(), hr));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(request->WrittenText(), u"[11233|" + MorLib400::GetCOMError(E_ACCESSDENIED).str() + u"|/adm/|/adm/]");
    EXPECT_EQ(Ids(list), (std::vector<LONG>{7, 9, 11}));

    // First neither field is posted, then only grouplist. Either way the page names the first
    // missing field, one report from UpdateSendToList carries it, and the list is untouched.
    for (const char16_t* missing : {u"grouplist", u"userlist"}) {
        ResetRequest();
        if (std::u16string(missing) != u"grouplist") request->AddPostValue(u"grouplist", u"7");
        EXPECT_FALSE(UpdateSendToList(list, all, Face<IClientData>(), Writer(), Sink(), hr));
        EXPECT_EQ(request->WrittenText(), u"[11244|/adm/|" + std::u16string(missing) + u"|/adm/]");
        ASSERT_EQ(request->Reports().size(), 1u);
        EXPECT_EQ(request->Reports()[0].message, u"{47309|" + std::u16string(missing) + u"}");
        EXPECT_EQ(request->Reports()[0].method, u"UpdateSendToList");
        EXPECT_EQ(Ids(list), (std::vector<LONG>{7, 9, 11}));
    }
}

TEST_F(DestLibDestinations, ManagedOptionsFromThePostedForm) {
    CComPtr<ISManagedOptions> managed = MakeOptions<ISManagedOptions>(kProgIdManaged);
    managed->put_SendOption(1);
    managed->put_DestinationOption(0x31);
    // "copy" turns the send option from 1 to 0; the recipient list comes from the posted grouplist
    // and the empty userlist.
    request->AddPostValue(u"send_as", u"copy");
    request->AddPostValue(u"grouplist", u"33");
    request->AddPostValue(u"userlist", u"");
    HRESULT hr = E_UNEXPECTED;
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    EXPECT_TRUE(SetManagedOptions(store, managed, Face<IClientData>(), Writer(), Sink(), hr));
    LONG option = -1;
    managed->get_SendOption(&option);
    EXPECT_EQ(option, 0);
    // The destination option, which the form does not show, loses its bit 0x10 at every save.
    managed->get_DestinationOption(&option);
    EXPECT_EQ(option, 0x21);
    CComPtr<ISIDCollection> list;
    managed->get_Destinations(&list);
    // The stored destinations are replaced by exactly the posted recipients.
    EXPECT_EQ(Ids(list), std::vector<LONG>{33});

    // Without "send_as": the missing-field page, nothing changed.
    ResetRequest();
    EXPECT_FALSE(SetManagedOptions(store, managed, Face<IClientData>(), Writer(), Sink(), hr));
    EXPECT_EQ(request->WrittenText(), u"[11244|/adm/|send_as|/adm/]");
    managed->get_SendOption(&option);
    // The earlier save's send option 0 is still there after the failed call.
    EXPECT_EQ(option, 0);

    // Options of another kind: reported, no page, the failure left in hr.
    ResetRequest();
    request->AddPostValue(u"send_as", u"shortcut");
    CComPtr<ISDiskOptions> disk = MakeOptions<ISDiskOptions>(kProgIdDisk);
    // Disk options are not managed options: the call fails with E_NOINTERFACE, kept in hr, and
    // writes no page.
    EXPECT_FALSE(SetManagedOptions(store, disk, Face<IClientData>(), Writer(), Sink(), hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(request->WrittenText(), u"");
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
}

TEST_F(DestLibDestinations, RecipientPages) {
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    const SWCharString directory(u"/adm/"), pageURL(u"/web/x/adm/cal?cmd=dest"), listURL(u"/web/x/adm/cal?cmd=rcpt");

    // One page of the recipients 33 (a group) and 30 (a user), read from the ids given.
    SWCharString html, message;
    // The IDs arrive as "30,33", yet the page draws group 33 before user 30.
    ASSERT_EQ(LoadDestManagedSendListHTML(store, SWCharString(u"30,33"), directory, pageURL, listURL,
                                          Face<IClientData>(), Sink(), html, message, false),
              S_OK);
    EXPECT_EQ(html.str(),
              u"[12062|/web/x/adm/cal?cmd=rcpt|33|30|[11228|33|Calendar Editors ({47386})|][11228|30|editor|]||||||"
              u"/web/x/adm/cal?cmd=dest|/adm/|{61942}]");

    // The inbox form around it, with the managed destination's send option and list.
    CComPtr<ISManagedOptions> managed = MakeOptions<ISManagedOptions>(kProgIdManaged);
    managed->put_SendOption(1);
    CComPtr<ISIDCollection> list;
    managed->get_Destinations(&list);
    list->Add(30);
    list->Add(33);
    SWCharString form;
    ASSERT_EQ(LoadDestManagedPropertiesHTML(store, managed, directory, pageURL, listURL, Face<IClientData>(), Sink(),
                                            form, message, false, SWCharString()),
              S_OK);
    // With send option 1, the form carries " CHECKED" and embeds the recipient page above
    // unchanged.
    EXPECT_EQ(form.str(), u"[12053| CHECKED| |" + html.str() + u"]");

    // The schedule-for list takes the ids given and its own label.
    ASSERT_EQ(LoadDestManagedPropertiesHTML(store, nullptr, directory, pageURL, listURL, Face<IClientData>(), Sink(),
                                            form, message, true, SWCharString(u"30")),
              S_OK);
    EXPECT_EQ(form.str(), u"[12124|[12062|/web/x/adm/cal?cmd=rcpt||30|[11228|30|editor|]||||||/web/x/adm/cal?cmd=dest|"
                          u"/adm/|{61944}]]");
    EXPECT_TRUE(request->Reports().empty());
}

// Removing users while the posted userlist is empty makes no repository query. The page keeps
// group 33 and carries "shortcut" and the three given texts through.
TEST_F(DestLibDestinations, RemovingFromAnEmptyUserList) {
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    request->AddPostValue(u"uorgselect", u"rem_users");
    request->AddPostValue(u"grouplist", u"33");
    request->AddPostValue(u"userlist", u"");
    request->AddPostValue(u"send_as", u"shortcut");
    ResetRepositoryCallCounts();
    SWCharString html, message;
    EXPECT_EQ(LoadDestManagedAddRemoveHTML(store, SWCharString(u"/adm/"), SWCharString(u"A"), SWCharString(u"B"),
                                           SWCharString(u"C"), Face<IClientData>(), Sink(), true, html, message, false),
              S_OK);
    EXPECT_EQ(html.str(), u"[12063|/adm/|[12054|/adm/|2|{61796}|{47323}|{61802}|||||||]|33||shortcut|||A|B|C|{61943}]");
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 0u);
}

}  // namespace
