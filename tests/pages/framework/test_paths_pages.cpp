// Kind icons kept in the console session and served by "getgif", the kind mask of a selection,
// plug-in and server page URLs, the auditing server test, the home and favourites folders and
// aggregate counts, on the recording request and a seeded store; queries checked by their text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "com/safearray.h"
#include "morlib/sassert.h"
#include "pages/paths_fixture.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"

using MorLib400::SWCharString;
using namespace pathstest;
using repository::RepositoryOp;

namespace {

constexpr char16_t kCategory[] = u"KorvaneEnterprise.Category";
// The getgif URL the icon builder returns, with the kind appended as given.
constexpr char16_t kGifURL[] = u"/web/x/adm/admin.tzq?server=&service=MolvAdmin&page=report&cmd=getgif&obtype=";

// Reads the calendar icon's bytes from the source tree. A missing file gives an empty vector,
// which the tests assert against.
std::vector<unsigned char> CalendarGif() {
    std::ifstream in(CAL_SOURCE_DIR "/resources/calendar.gif", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes of a byte safe array from its first dimension. Any other variant gives an empty
// vector, so a comparison fails rather than reading a wrong type.
std::vector<unsigned char> BytesOf(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return {};
    const unsigned char* data = static_cast<const unsigned char*>(value.parray->pvData);
    return std::vector<unsigned char>(data, data + value.parray->rgsabound[0].cElements);
}

// ---- kind icons ----

using PathsKindIcons = PathsStoreFixture;

TEST_F(PathsKindIcons, CachedOncePerKindAndServedByGetGif) {
    StoreOf(u"Administrator");
    const std::vector<unsigned char> gif = CalendarGif();
    ASSERT_FALSE(gif.empty());
    CComBSTR kind(kCalendarKind);
    // Both calls return the same URL, but the repository makes only one new object. The second
    // call finds the icon already kept in the session under the kind's name.
    for (int call = 0; call < 2; ++call) {
        SWCharString url, failed;
        EXPECT_EQ(CBasicPage::BuildObjectGIFURL(Request(), Sink(), store, kind, url, failed), S_OK);
        EXPECT_EQ(url.str(), std::u16string(kGifURL) + kCalendarKind);
    }
    EXPECT_EQ(repository::RepositoryCallCount(RepositoryOp::NewInfoObjects), 1u) << "one new object for the kind";
    EXPECT_EQ(request->Session().Count(), 1u);
    CComVariant kept;
    ASSERT_EQ(request->Session().GetValue(kCalendarKind, &kept), S_OK);
    EXPECT_EQ(BytesOf(kept), gif);
    EXPECT_TRUE(request->NothingRecorded());

    // A later request of the session is answered with the picture, and nothing else.
    const auto session = request->SharedSession();
    ResetRequest();
    request->SetSession(session);
    request->SetQuery("obtype=KorvaneEnterprise.Calendar");
    EXPECT_EQ(CBasicPage::HandleGetGIF(Request(), Sink()), S_OK);
    EXPECT_EQ(request->MimeType(), std::u16string(u"image/gif"));
    EXPECT_EQ(request->BinaryBytes(), gif);
    EXPECT_TRUE(request->WrittenText().empty());
    EXPECT_TRUE(request->HeaderLines().empty());
    // Getgif sets only the MIME type and the binary body: no text, no header lines and no data
    // expiry.
    EXPECT_FALSE(request->DataExpiry().has_value());
}

TEST_F(PathsKindIcons, GetGifWritesOnlyAPicture) {
    struct Case {
        const char* query;
        HRESULT expected;
        const char16_t* page;  // null: nothing written
    };
    // A Folder icon is never stored, so getgif returns CONSOLE_E_NOTPRESENT. "Number" holds a
    // LONG, so it returns DISP_E_TYPEMISMATCH. A request with no obtype writes the
    // missing-parameter page naming it and returns S_FALSE.
    const Case cases[] = {
        {"obtype=KorvaneEnterprise.Folder", CONSOLE_E_NOTPRESENT, nullptr},  // never kept
        {"obtype=Number", DISP_E_TYPEMISMATCH, nullptr},  // the session holds something else under the name
        {"", S_FALSE, u"[11245|/adm/|{47310}obtype|/adm/]"},
    };
    for (const Case& c : cases) {
        ResetRequest();
        // The session entry is seeded again for each case because ResetRequest starts a new
        // request.
        request->Session().SetValue(u"Number", CComVariant(LONG(201)));
        request->SetQuery(c.query);
        EXPECT_EQ(CBasicPage::HandleGetGIF(Request(), Sink()), c.expected) << c.query;
        EXPECT_TRUE(request->BinaryBytes().empty()) << c.query;
        EXPECT_FALSE(request->MimeType().has_value()) << c.query;
        EXPECT_EQ(request->WrittenText(), c.page ? std::u16string(c.page) : std::u16string()) << c.query;
    }
    // A request without headers: reported, and its failure returned.
    ResetRequest();
    request->RefuseInterface(IID_IHttpHeader);
    request->SetQuery("obtype=x");
    EXPECT_EQ(CBasicPage::HandleGetGIF(Request(), Sink()), E_NOINTERFACE);
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
    EXPECT_TRUE(request->WrittenText().empty());
    // The missing-parameter page that cannot be written is no success.
    ResetRequest();
    // With no query the missing-parameter page is due. Its write fails, so that failure is
    // returned.
    request->Fail(console::RequestOp::ResponseWrite, E_OUTOFMEMORY);
    EXPECT_EQ(CBasicPage::HandleGetGIF(Request(), Sink()), E_OUTOFMEMORY);
}

TEST_F(PathsKindIcons, KindTheRepositoryCannotMake) {
    StoreOf(u"Administrator");
    SWCharString url, failed;
    CComBSTR kind(u"Nobody.Knows");
    // An unknown kind returns S_FALSE, but the URL is still built. The 11233 page is written and
    // nothing is kept in the session.
    EXPECT_EQ(CBasicPage::BuildObjectGIFURL(Request(), Sink(), store, kind, url, failed), S_FALSE);
    EXPECT_EQ(url.str(), std::u16string(kGifURL) + u"Nobody.Knows") << "the URL is built all the same";
    EXPECT_EQ(request->WrittenText().substr(0, 7), u"[11233|");
    EXPECT_EQ(request->Session().Count(), 0u);

    ResetRequest();
    request->Fail(console::RequestOp::ResponseWrite, E_OUTOFMEMORY);
    // When writing the error page fails too, the write's failure is returned.
    EXPECT_EQ(CBasicPage::StoreKindGIF(Request(), Sink(), store, kind), E_OUTOFMEMORY);
}

// ---- kind mask ----

class PathsKindMask : public PathsStoreFixture {
protected:
    LONG Mask(const char16_t* ids, HRESULT expected = S_OK) {
        // -1 shows whether the call wrote the mask at all.
        LONG mask = -1;
        EXPECT_EQ(CBasicPage::GetSelectedKindMask(store, SWCharString(ids), mask), expected) << Utf8(ids);
        return mask;
    }
};

TEST_F(PathsKindMask, BitsOfTheSelectedObjects) {
    Make(5, u"KorvaneEnterprise.Folder", u"F", 23);
    Make(6, u"KorvaneEnterprise.ObjectPackage", u"P", 23);
    Make(7, u"KorvaneEnterprise.Report", u"R", 23);
    Make(8, u"KorvaneEnterprise.Shortcut", u"S", 23);
    Make(9, u"KorvaneEnterprise.Txt", u"T", 23);
    StoreOf(u"Administrator");
    const std::u16string head = u"Select QO_PROGID from VY_INFOOBJECTS where QO_ID IN (";

    Make(10, u"KorvaneEnterprise.Frelm", u"I", 7);
    // IDs are split on "*". 11 does not exist, so only folder 5 (bit 1) and report 7 (bit 8)
    // count: 1 + 8 = 9. The query lists the IDs in the order given.
    EXPECT_EQ(Mask(u"5*7*11"), 9);
    EXPECT_EQ(recorder->queries, std::vector<std::u16string>{head + u"5,7,11) ORDER BY QO_ID"});
    recorder->queries.clear();
    // Non-numeric parts such as "x" are skipped.
    EXPECT_EQ(Mask(u"x*5"), 1);
    EXPECT_EQ(recorder->queries, std::vector<std::u16string>{head + u"5) ORDER BY QO_ID"});
    recorder->queries.clear();
    // These strings yield no ID, including the one holding a quote, so the mask is 0 and no query
    // is sent.
    for (const char16_t* nothing : {u"abc", u"", u"*", u"1'0*OR"}) EXPECT_EQ(Mask(nothing), 0);
    EXPECT_TRUE(recorder->queries.empty()) << "no query without an ID";
    EXPECT_EQ(Mask(u"11*12"), 0);
    // Object 10, a kind other than Report, also gives bit 8.
    EXPECT_EQ(Mask(u"10"), 8);

    // A selection larger than a batch: every batch's bits.
    repository::SetQueryBatchLimitForTesting(2);
    recorder->queries.clear();
    EXPECT_EQ(Mask(u"5*6*7*8*9"), 31);
    EXPECT_EQ(recorder->queries, (std::vector<std::u16string>{head + u"5,6,7,8,9) ORDER BY QO_ID",
                                                              head + u"5,6,7,8,9) AND QO_ID > 6 ORDER BY QO_ID",
                                                              head + u"5,6,7,8,9) AND QO_ID > 8 ORDER BY QO_ID"}));

    // Only the third batch's query fails. The call returns its failure, but the mask keeps the
    // bits of 5 to 8, which add up to 15.
    repository::FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY, u"QO_ID > 8");
    EXPECT_EQ(Mask(u"5*6*7*8*9", E_OUTOFMEMORY), 15) << "the bits of the batches before";
}

// ---- plug-in page URLs ----

class PathsPluginURL : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // Enabled so the assertion reports raised by the URL builders can be counted.
        MorLib400::EnableAssertions("BasicPageServerURLs", true);
    }
};

TEST_F(PathsPluginURL, PageByWebHost) {
    struct Case {
        const char16_t* cookie;
        const char16_t* progId;
        const char16_t* parent;
        LONG id;
        std::u16string expected;
        bool asserted;
    };
    const std::u16string parent = u"parenturl=%2Fweb%2Fadmin%2Fpage%2F";
    // The session cookie's name, in any case, chooses the page: ASP.NET_SessionId gives admin.aspx
    // and JSESSIONID gives the custom path's AdminFrameset.jsp. Another name such as "SID" falls
    // back to admin.aspx and raises one assertion. An ID of 0 or less adds no "&id=". Folder and
    // calendar kinds get an empty URL with S_OK.
    const Case cases[] = {
        {u"ASP.NET_SessionId", kCategory, u"/web/admin/page/", 12,
         u"/web/x/Common/admin.aspx?" + parent + u"&id=12", false},
        {u"asp.net_sessionid", kCategory, u"/web/admin/page/", 0, u"/web/x/Common/admin.aspx?" + parent, false},
        {u"JSESSIONID", kCategory, u"/web/admin/page/", 12, u"x/AdminFrameset.jsp?" + parent + u"&id=12", false},
        {u"jsessionid", u"Acme.Gadget", u"/web/admin/page/", -3, u"x/AdminFrameset.jsp?" + parent,
         false},
        {u"SID", kCategory, u"/web/admin/page/", 12, u"/web/x/Common/admin.aspx?" + parent + u"&id=12", true},
        {u"ASP.NET_SessionId", kCategory, u"/web/page/", 1,
         u"/web/page/x/Common/admin.aspx?parenturl=%2Fweb%2Fpage%2F&id=1", false},
        {u"ASP.NET_SessionId", u"KorvaneEnterprise.Folder", u"/web/admin/", 1, u"", false},
        {u"JSESSIONID", kCalendarKind, u"/web/admin/", 1, u"", false},  // the console's own kinds
    };
    for (const Case& c : cases) {
        ResetRequest();
        request->SetSession(console::ConsoleSession::Create(c.cookie));
        request->SetServerVariable(u"PRUVEL_CUSTOMURL_PATH", u"x/");
        SWCharString url;
        EXPECT_EQ(BuildPluginAdminURL(Request(), SWCharString(c.progId), SWCharString(c.parent), c.id, url), S_OK);
        EXPECT_EQ(url.str(), c.expected) << Utf8(c.cookie) << " " << Utf8(c.progId);
        EXPECT_EQ(MorLib400::TakeAssertionReports().size(), c.asserted ? 1u : 0u) << Utf8(c.cookie);
    }
    // Without the custom path: its failure, the URL untouched.
    ResetRequest();
    SWCharString url(u"kept");
    // Without the custom path the call fails and the URL keeps its old value.
    EXPECT_TRUE(FAILED(BuildPluginAdminURL(Request(), SWCharString(kCategory), SWCharString(u"/"), 1, url)));
    EXPECT_EQ(url, SWCharString(u"kept"));
}

TEST_F(PathsPluginURL, ServerNamesAndDisplayTexts) {
    SWCharString head(u"h"), tail(u"t");
    // "node.Quorl21Cache.x" splits into the head "node.Quorl21Cache" and the tail ".x".
    // "node.molv" is not split, and head keeps the value from the first split.
    EXPECT_TRUE(SplitServerName(SWCharString(u"node.Quorl21Cache.x"), head, tail));
    EXPECT_EQ(head, SWCharString(u"node.Quorl21Cache"));
    EXPECT_EQ(tail, SWCharString(u".x"));
    EXPECT_FALSE(SplitServerName(SWCharString(u"node.molv"), head, tail));
    EXPECT_EQ(head, SWCharString(u"node.Quorl21Cache"));

    // The kind "molv" is matched in any case and shown as "skeld". A null server name is replaced
    // by the {47510} text, and the kind is kept as given.
    EXPECT_EQ(GetServerDisplayText(CComBSTR(u"Srv"), CComBSTR(u"molv")), SWCharString(u"Srv - skeld"));
    EXPECT_EQ(GetServerDisplayText(CComBSTR(u"Srv"), CComBSTR(u"MOLV")), SWCharString(u"Srv - skeld"));
    EXPECT_EQ(GetServerDisplayText(nullptr, CComBSTR(u"Nightly")), SWCharString(u"{47510} - Nightly"));
    EXPECT_EQ(CompareCollated(SWCharString(u""), nullptr), 0);
    EXPECT_NE(CompareCollated(SWCharString(u"a"), u"b"), 0);
}

// ---- servers ----

class PathsServers : public PathsStoreFixture {
protected:
    // Commits a server object under parent 16 with QO_OBTYPE 16, a friendly name holding "<", its
    // kind, the auditing flag and its services as a numbered nested bag. Returns the new object's
    // ID.
    LONG Server(const char16_t* title, std::vector<const char16_t*> services, bool auditing = false,
                const char16_t* kind = u"molv") {
        CComPtr<repository::RepositoryInfoObject> made;
        EXPECT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Server", title, made), S_OK);
        CComPtr<IPropBag> bag;
        EXPECT_EQ(made->get_Properties(&bag), S_OK);
        const std::pair<const char16_t*, CComVariant> values[] = {
            {WP_QO_PARENTID_W, CComVariant(LONG(16))},
            {u"QO_FRIENDLY_NAME", CComVariant(u"Node <1>")},
            {u"QO_SERVER_KIND", CComVariant(kind)},
            {u"QO_OBTYPE", CComVariant(LONG(16))},
            {u"QO_IS_AUDITING", CComVariant(LONG(auditing ? 1 : 0))},
        };
        for (const auto& [name, value] : values) EXPECT_EQ(bag->Add(CComBSTR(name), value, 0, nullptr), S_OK);
        CComPtr<repository::MemoryPropBag> list = repository::MemoryPropBag::Create();
        for (const char16_t* service : services)
            EXPECT_EQ(repository::numbered::AppendValue(list, CComVariant(service)), S_OK);
        EXPECT_EQ(bag->Add(CComBSTR(u"QO_SERVICES"), CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(list.p))),
                           PROPBAG_FLAG_NESTED_BAG, nullptr),
                  S_OK);
        EXPECT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
        return made->Id();
    }
    CComPtr<ISEnterpriseSession> Session() {
        CComPtr<ISEnterpriseSession> session;
        EXPECT_EQ(store->get_EnterpriseSession(&session), S_OK);
        return session;
    }
};

TEST_F(PathsServers, AdminServiceOfAServer) {
    Server(u"node1.molv", {u"InfoServerGeneralAdmin", u"MolvAdmin"});
    Server(u"node2.jobserver", {u"InfoServerGeneralAdmin"});
    Server(u"node3.molv", {});
    Server(u"node4.tivserver", {u"InfoServerGeneralAdmin", u"MolvAdmin", u"QuorlAdmin"});
    StoreOf(u"Administrator");
    struct Case {
        const char16_t* server;
        HRESULT expected;
        const char16_t* service;
    };
    // node4 answers QuorlAdmin although it also lists MolvAdmin and InfoServerGeneralAdmin. node2
    // falls back to the general admin service. node3 has no services and fails with E_FAIL,
    // leaving "-".
    const Case cases[] = {
        {u"node1.molv", S_OK, u"MolvAdmin"},
        {u"node2.jobserver", S_OK, u"InfoServerGeneralAdmin"},
        {u"node3.molv", E_FAIL, u"-"},
        {u"node4.tivserver", S_OK, u"QuorlAdmin"},
    };
    for (const Case& c : cases) {
        SWCharString service(u"-");
        EXPECT_EQ(FindServerAdminService(Sink(), Session(), SWCharString(c.server), service), c.expected) << Utf8(c.server);
        EXPECT_EQ(service, SWCharString(c.service)) << Utf8(c.server);
    }
    EXPECT_TRUE(request->Messages().empty());
    SWCharString service;
    // An unknown server fails and leaves one status message, which the check above shows none of
    // the found servers produced.
    EXPECT_TRUE(FAILED(FindServerAdminService(Sink(), Session(), SWCharString(u"nowhere.molv"), service)));
    EXPECT_EQ(request->Messages().size(), 1u) << "the repository's failure as a status message";
}

TEST_F(PathsServers, ServerUrl) {
    const LONG id = Server(u"node1.molv", {u"InfoServerGeneralAdmin", u"MolvAdmin"});
    StoreOf(u"Administrator");
    CComPtr<ISInfoObject> server =
        Fetch(id, u"VY_SYSTEMOBJECTS",
              u"QO_ID, QO_NAME, QO_DESCRIPTION, QO_PARENTID, QO_PROGID, QO_FRIENDLY_NAME, QO_SERVER_KIND");
    ASSERT_TRUE(server);
    SWCharString url, message;
    ASSERT_TRUE(BuildServerUrl(Request(), Sink(), server, url, message)) << Utf8(message.str());
    const std::u16string& text = url.str();
    EXPECT_EQ(text.rfind(u"/adm/admin.tzq?", 0), 0u) << Utf8(text);
    EXPECT_NE(text.find(u"MolvAdmin"), std::u16string::npos) << Utf8(text);
    EXPECT_NE(text.find(u"node1.molv"), std::u16string::npos) << Utf8(text);
    EXPECT_EQ(text.find(u"<"), std::u16string::npos) << "the label is encoded";
    // "&id=" is 4 characters, so the tail taken here is exactly "&id=" followed by the ID.
    EXPECT_EQ(text.substr(text.size() - Decimal(id).size() - 4), u"&id=" + Decimal(id));
}

TEST_F(PathsServers, AuditingServerPresence) {
    MorLib400::EnableAssertions("BasicPageServerURLs", true);
    Server(u"plain.molv", {}, false);
    Server(u"audit.jobserver", {}, true, u"jobserver");
    StoreOf(u"Administrator");
    const std::u16string query = u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_OBTYPE = 16 AND QO_IS_AUDITING = 1 AND "
                                 u"QO_SERVER_KIND = 'molv'";
    for (int auditing = 0; auditing <= 2; ++auditing) {
        if (auditing > 0) Server(auditing == 1 ? u"a1.molv" : u"a2.molv", {}, true);
        // present starts opposite to the expected answer, which shows the call writes it every
        // time. The jobserver one audits but does not count, because the query asks only for kind
        // 'molv'.
        bool present = auditing == 0;
        EXPECT_EQ(IsAuditingServerPresent(store, present), S_OK);
        EXPECT_EQ(present, auditing > 0) << auditing << " auditing servers";
        EXPECT_EQ(recorder->queries.back(), query);
        // A second auditing molv server raises one assertion report, yet the answer is still S_OK
        // and true.
        EXPECT_EQ(MorLib400::TakeAssertionReports().size(), auditing == 2 ? 1u : 0u);
    }
    repository::FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY);
    bool present = true;
    // A failed query returns its HRESULT and sets present to false.
    EXPECT_EQ(IsAuditingServerPresent(store, present), E_OUTOFMEMORY);
    EXPECT_FALSE(present);
}

// ---- home and favourites ----

class PathsFavourites : public PathsStoreFixture {
protected:
    // The outputs are set to marker values before each call, so the tests see exactly which ones
    // the call writes.
    HRESULT Favourite(const char16_t* user) {
        StoreOf(user);
        found = true;
        folderId = 99999;
        name = description = icon = SWCharString(u"-");
        return CBasicPage::CheckAndGetFavouriteFolder(store, Request(), found, folderId, name, description, icon);
    }
    bool found = false;
    LONG folderId = 0;
    SWCharString name, description, icon;
};

TEST_F(PathsFavourites, NoFolderAndRootUnseen) {
    // The reader owns no favourites folder and cannot see the root 18. The call returns E_FAIL,
    // clears found and sets the folder ID to -1.
    EXPECT_EQ(Favourite(u"reader"), E_FAIL);
    EXPECT_FALSE(found);
    EXPECT_EQ(folderId, -1);
    EXPECT_EQ(recorder->queries, std::vector<std::u16string>{u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_PROGID FROM "
                                                             u"VY_INFOOBJECTS WHERE (QO_PARENTID=18 AND "
                                                             u"QO_OWNERID=31) OR QO_ID = 18"});
    EXPECT_TRUE(request->NothingRecorded());
}

TEST_F(PathsFavourites, OwnFolder) {
    Make(2090, u"KorvaneEnterprise.FavoritesFolder", u"My favourites", 18,
         {{WP_QO_OWNERID_W, CComVariant(LONG(31))}, {WP_QO_DESCRIPTION_W, CComVariant(u"Reports I read")}});
    Make(2091, u"KorvaneEnterprise.FavoritesFolder", u"Someone else's", 18, {{WP_QO_OWNERID_W, CComVariant(LONG(30))}});
    EXPECT_EQ(Favourite(u"reader"), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(folderId, 2090);
    EXPECT_EQ(name, SWCharString(u"My favourites"));
    EXPECT_EQ(description, SWCharString(u"Reports I read"));
    // The icon URL comes from the kind's stored GIF, which the session now holds.
    EXPECT_EQ(icon.str(), std::u16string(kGifURL) + u"KorvaneEnterprise.FavoritesFolder");
    EXPECT_TRUE(request->Session().Has(u"KorvaneEnterprise.FavoritesFolder"));
    EXPECT_TRUE(request->WrittenText().empty());

    // An icon URL that cannot be built: one page, and a failure so that the caller writes none.
    ResetRequest();
    // The first script-name read fails, so the icon URL cannot be built. The missing-parameter
    // page naming SCRIPT_NAME is written, and E_FAIL is returned.
    request->Fail(console::RequestOp::UrlGetScriptName, E_FAIL, {}, 1);
    EXPECT_EQ(Favourite(u"reader"), E_FAIL);
    EXPECT_EQ(request->WrittenText(), u"[11245|/adm/|SCRIPT_NAME|/adm/]");
}

TEST_F(PathsFavourites, RootSeenBeforeOrAfterTheOwnFolder) {
    // The administrator sees the root. Its folder after the root: the root ends the search at once.
    Make(2092, u"KorvaneEnterprise.FavoritesFolder", u"Admin's", 18, {{WP_QO_OWNERID_W, CComVariant(LONG(12))}});
    // The administrator's folder 2092 comes after the root 18, so the root ends the search before
    // it is read: found stays false and the name keeps its "-".
    EXPECT_EQ(Favourite(u"Administrator"), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(name, SWCharString(u"-"));
    // A folder before the root: taken, then the root ends the search.
    Make(11, u"KorvaneEnterprise.FavoritesFolder", u"Early", 18, {{WP_QO_OWNERID_W, CComVariant(LONG(12))}});
    // Folder 11 comes before the root, so its ID and name are taken. The root then ends the search
    // with found still false.
    EXPECT_EQ(Favourite(u"Administrator"), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(name, SWCharString(u"Early"));
    EXPECT_EQ(folderId, 11);
}

TEST_F(PathsFavourites, HomeURLs) {
    SWCharString url(u"old");
    EXPECT_EQ(CBasicPage::BuildHomeFolderURL(Request(), Sink(), 23, url), S_OK);
    EXPECT_EQ(url, SWCharString(u"infoobject.tzq?action=-10005&id=23"));
    request->RefuseInterface(IID_ICookieData);
    // When the cookie data is refused, the call returns E_NOINTERFACE, keeps the old URL and
    // leaves one report.
    EXPECT_EQ(CBasicPage::BuildHomeFolderURL(Request(), Sink(), 24, url), E_NOINTERFACE);
    EXPECT_EQ(url, SWCharString(u"infoobject.tzq?action=-10005&id=23"));
    EXPECT_EQ(request->Reports().size(), 1u);

    SWCharString home(u"<"), failed;
    // The home page URL is appended after the existing "<".
    EXPECT_TRUE(BuildHomePageURL(Request(), home, failed));
    EXPECT_EQ(home, SWCharString(u"</web/x/adm/cal?draw=contentframeset&contentsrc=homepage"));
}

TEST_F(PathsFavourites, AggregateCount) {
    const LONG folder = Make(-1, u"KorvaneEnterprise.Folder", u"Counted", 23);
    for (const char16_t* child : {u"a", u"b", u"c"}) Make(-1, u"KorvaneEnterprise.Report", child, folder);
    StoreOf(u"Administrator");
    const SWCharString tail = SWCharString(u"FROM VY_INFOOBJECTS WHERE QO_PARENTID=") + Decimal(folder).c_str();
    LONG count = -1;
    SWCharString message;
    EXPECT_TRUE(CBasicPage::GetAggregateCount(tail, store, Sink(), count, message));
    EXPECT_EQ(count, 3);
    // The count query is "SELECT COUNT(QO_ID) " followed by the tail exactly as given.
    EXPECT_EQ(recorder->queries.back(), u"SELECT COUNT(QO_ID) " + tail.str());

    // No answer object: false, nothing reported, the count kept.
    recorder->emptyFor = u"COUNT";
    EXPECT_FALSE(CBasicPage::GetAggregateCount(tail, store, Sink(), count, message));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(request->Reports().empty());

    recorder->emptyFor.clear();
    repository::FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY);
    // A failing query returns false with a message and one report, and also keeps the count.
    EXPECT_FALSE(CBasicPage::GetAggregateCount(tail, store, Sink(), count, message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(count, 3);
}

}  // namespace
