// Console URLs built from the request: the admin page family, return URLs, the rights frameset
// redirect, the client's code set, and what a hostile PATH_INFO can (not) do to pages and links.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "BasicPageUrls.h"
#include "PluginAdminPage.h"
#include "adminhelper.h"
#include "adminhelperText.h"
#include "morlib/swebencode.h"
#include "pages/basicpage_fixture.h"
#include "uvohelper/nativeservices.h"

using console::RequestOp;
using MorLib400::SWCharString;

namespace {

using ConsoleURLs = PageFixture;

// Common prefix of every builder's result: the request's base, the admin page and service, ending
// at "page=" so each row appends its page and parameters.
const std::u16string kHead =
    std::u16string(u"/web/x/adm/admin.tzq?server=&service=") + NativeChar_Services::Uvoa_MolvAdmin + u"&page=";

// One table row: a label for failure messages, the builder wrapped to a shared signature, and the
// whole URL it must write.
struct Builder {
    const char* name;
    std::function<bool(IRequest*, SWCharString&, SWCharString&)> build;
    std::u16string expected;
};

// The rows cover numeric IDs, including the negative -3, and encoded strings. The frameset name "a
// b&c=\"d\"" becomes a%20b%26c%3D%22d%22. In SendTo, "1+2" is encoded to 1%2B2, while
// "id=4&inst=true" is appended as given.
std::vector<Builder> Builders() {
    return {
        {"Rights", [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildRightsURL(r, 22, u, f); },
         kHead + u"report&cmd=rights&id=22"},
        {"RightsFrameset",
         [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildRightsFramesetURL(r, 22, u, f); },
         kHead + u"report&cmd=rights_frmset&id=22"},
        {"CorporateCategory",
         [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildCorporateCategoryFrameURL(r, 5, u, f); },
         kHead + u"report&cmd=acfrm&id=5&accorp=true"},
        {"PersonalCategory",
         [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildPersonalCategoryFrameURL(r, 5, u, f); },
         kHead + u"report&cmd=acfrm&id=5&accorp=false"},
        {"InstanceLimits",
         [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildInstanceLimitsURL(r, -3, u, f); },
         kHead + u"report&cmd=instance_limits&id=-3"},
        {"CachedKindGIF",
         [](IRequest* r, SWCharString& u, SWCharString& f) {
             // This builder writes a URL only when the session holds a value under the kind name;
             // the tests set one first.
             return BuildCachedKindGIFURL(r, SWCharString(u"KorvaneEnterprise.Report"), u, f);
         },
         kHead + u"report&cmd=getgif&obtype=KorvaneEnterprise.Report"},
        {"GeneralFrameset",
         [](IRequest* r, SWCharString& u, SWCharString& f) {
             return BuildGeneralFramesetURL(r, SWCharString(u"users"), u, f);
         },
         kHead + u"general&frameset=users"},
        {"GeneralFramesetEncoded",
         [](IRequest* r, SWCharString& u, SWCharString& f) {
             return BuildGeneralFramesetURL(r, SWCharString(u"a b&c=\"d\""), u, f);
         },
         kHead + u"general&frameset=a%20b%26c%3D%22d%22"},
        {"NewObjectDisplay",
         [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildNewObjectDisplayURL(r, 9, u, f); },
         kHead + u"new_obj&cmd=display&id=9"},
        {"SendTo",
         [](IRequest* r, SWCharString& u, SWCharString& f) {
             return BuildSendToURL(r, SWCharString(u"1+2"), SWCharString(u"id=4&inst=true"), u, f);
         },
         kHead + u"report&cmd=sendcomm&checkedItems=1%2B2&id=4&inst=true"},
        {"FolderAdmin", [](IRequest* r, SWCharString& u, SWCharString& f) { return BuildFolderAdminURL(r, u, f); },
         kHead + u"folder"},
    };
}

// Each builder must overwrite the preset "replaced" completely and leave the failure name empty.
TEST_F(ConsoleURLs, EachBuilderWritesTheWholeURL) {
    CComVariant picture(LONG(1));
    request->Session().SetValue(u"KorvaneEnterprise.Report", picture);
    for (const Builder& builder : Builders()) {
        SWCharString url(u"replaced"), failed;
        EXPECT_TRUE(builder.build(Request(), url, failed)) << builder.name;
        EXPECT_EQ(url.str(), builder.expected) << builder.name;
        EXPECT_TRUE(failed.empty()) << builder.name;
    }
}

TEST_F(ConsoleURLs, EachBuilderNamesTheServerVariableItCouldNotRead) {
    CComVariant picture(LONG(1));
    request->Session().SetValue(u"KorvaneEnterprise.Report", picture);
    for (const Builder& builder : Builders()) {
        // Armed before every builder, so each one meets a failing SCRIPT_NAME read.
        request->Fail(RequestOp::UrlGetScriptName, E_FAIL);
        SWCharString url(u"kept"), failed;
        EXPECT_FALSE(builder.build(Request(), url, failed)) << builder.name;
        // On failure the URL keeps its prior value, and the out string names the server variable
        // that could not be read.
        EXPECT_EQ(url, SWCharString(u"kept")) << builder.name;
        EXPECT_EQ(failed, SWCharString(u"SCRIPT_NAME")) << builder.name;
    }
}

// With no session value for the kind, the build still succeeds but writes an empty URL.
TEST_F(ConsoleURLs, KindPictureNotCachedGivesNoURL) {
    SWCharString url(u"x"), failed;
    EXPECT_TRUE(BuildCachedKindGIFURL(Request(), SWCharString(u"KorvaneEnterprise.Calendar"), url, failed));
    EXPECT_TRUE(url.empty());
}

// Values of the form "returnto-<kind>-<target>" split into kind and URL. "general" with a target
// builds the general frameset URL; alone it yields "general" with no kind. Values without the
// prefix, and the empty value, pass through unchanged.
TEST_F(ConsoleURLs, ReturnValuesTurnedIntoURLs) {
    struct Row {
        const char16_t* value;
        bool ok;
        std::u16string url;
        const char16_t* kind;
    };
    const Row rows[] = {
        {u"returnto-general-users", true, kHead + u"general&frameset=users", u"general"},
        {u"returnto-general", true, u"general", u""},
        {u"returnto-server-../page.tzq?x=1&y=a:b", true, u"../page.tzq?x=1&y=a:b", u"server"},
        {u"returnto-server_group-sg.tzq", true, u"sg.tzq", u"server_group"},
        {u"returnto-webapps-/web/x/adm/w.tzq", true, u"/web/x/adm/w.tzq", u"webapps"},
        {u"infoobject.tzq?action=-10005&id=3", true, u"infoobject.tzq?action=-10005&id=3", u""},
        // Read as the browser reads it; what could end an attribute or a tag comes back encoded.
        {u"returnto-server- a.tzq?x=1&amp;q=\"<b>'\n", true, u"a.tzq?x=1&q=%22%3Cb%3E%27", u"server"},
        {u"", true, u"", u""},
    };
    for (const Row& row : rows) {
        SWCharString kind, url(u"stale"), failed;
        EXPECT_EQ(CBasicPage::BuildReturnToURL(Request(), SWCharString(row.value), kind, url, failed), row.ok)
            << SWCharString(row.value).ToUtf8();
        EXPECT_EQ(url.str(), row.url) << SWCharString(row.value).ToUtf8();
        EXPECT_EQ(kind, SWCharString(row.kind)) << SWCharString(row.value).ToUtf8();
    }
    EXPECT_TRUE(request->Reports().empty());
}

TEST_F(ConsoleURLs, UnknownReturnKindIsReported) {
    SWCharString url(u"kept"), failed;
    // An unknown kind returns false, leaves the URL untouched, and files one report under this
    // method with that message.
    EXPECT_FALSE(CBasicPage::BuildReturnToURL(Request(), SWCharString(u"returnto-foo-x"), url, failed));
    EXPECT_EQ(url, SWCharString(u"kept"));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::BuildReturnToURL");
    EXPECT_EQ(request->Reports()[0].message, u"{47416|returnto}");
}

// Refused: script and data schemes (also split by a tab or in other case), protocol-relative and
// backslash forms, outside absolute URLs, and forms hidden behind HTML character references. Each
// one files one report with the console message.
TEST_F(ConsoleURLs, ReturnAddressesOutsideTheConsoleAreRefused) {
    for (const char16_t* value : {u"javascript:alert(1)", u"returnto-server-//evil.example", u"http://evil.example/",
                                  u"returnto-webapps-https://evil.example", u"\\\\evil.example\\x", u"/\\evil.example",
                                  u" //evil.example", u"java\tscript:alert(1)", u"returnto-server_group-\\/evil",
                                  u"returnto-Data:text/html,x", u"&#x6a;avascript:alert(1)",
                                  u"returnto-server-&#47;&#47;evil.example", u"returnto-webapps-https&#58;//evil.example/",
                                  u"javascript&colon;alert(1)", u"returnto-server_group-&sol;&bsol;evil.example"}) {
        // Reset per value so each value must file exactly one report.
        ResetRequest();
        SWCharString url(u"kept"), failed;
        EXPECT_FALSE(CBasicPage::BuildReturnToURL(Request(), SWCharString(value), url, failed))
            << SWCharString(value).ToUtf8();
        EXPECT_EQ(url, SWCharString(u"kept"));
        ASSERT_EQ(request->Reports().size(), 1u) << SWCharString(value).ToUtf8();
        EXPECT_EQ(request->Reports()[0].message, u"The return address is not a page of this console.");
    }
}

TEST_F(ConsoleURLs, ClientCodeSets) {
    MorLib400::EnableAssertions("*", true);
    struct Row { LONG codePage; int codeset; size_t asserts; };
    // 65001, 1252 and 932 map to codesets 1, 2 and 3, and -1 maps to 0 silently. 850 and 0 also
    // map to 0 but each raise one "Unknown codepage!" assert.
    const Row rows[] = {{65001, 1, 0}, {1252, 2, 0}, {932, 3, 0}, {-1, 0, 0}, {850, 0, 1}, {0, 0, 1}};
    for (const Row& row : rows) {
        ResetRequest();
        request->SetCodePage(row.codePage);
        EXPECT_EQ(int(GetClientCodeset(Request())), row.codeset) << row.codePage;
        EXPECT_EQ(int(GetRequestCodeset(Request())), row.codeset) << row.codePage;
        const auto asserts = MorLib400::TakeAssertionReports();
        // Doubled because both functions are called per row, and each asserts on an unknown code
        // page.
        EXPECT_EQ(asserts.size(), 2 * row.asserts) << row.codePage;
        if (!asserts.empty()) {
            EXPECT_EQ(asserts[0].detail, "Unknown codepage!");
        }
    }
    // A null request, and a request that refuses IClientData, both give codeset 0.
    EXPECT_EQ(int(GetRequestCodeset(nullptr)), 0);
    request->RefuseInterface(IID_IClientData);
    EXPECT_EQ(int(GetRequestCodeset(Request())), 0);
}

TEST_F(ConsoleURLs, AdminPagesAndRequestURLs) {
    SWCharString url, failed;
    // This builder has no script-name prefix, and the page name is percent-encoded, so "my page"
    // becomes my%20page.
    EXPECT_TRUE(BuildAdminPageURL(Request(), SWCharString(u"my page"), url, failed));
    EXPECT_EQ(url.str(), std::u16string(u"/adm/admin.tzq?server=&service=") + NativeChar_Services::Uvoa_MolvAdmin +
                             u"&page=my%20page");

    request->SetQuery("server=srv&service=svc");
    request->SetCodePage(65001);
    // Server and service are copied from the query into a URL built on the request's base and
    // path, ending at an empty "page=".
    EXPECT_EQ(BuildAdminURLFromRequest(Request(), UrlData(), url), S_OK);
    EXPECT_EQ(url, SWCharString(u"/web/x/adm/cal?server=srv&service=svc&page="));

    EXPECT_TRUE(BuildSingleServerURL(Request(), nullptr, SWCharString(u"s1"), SWCharString(u"svc"), SWCharString(), 3,
                                     SWCharString(u"N"), url, failed));
    const Codeset utf8 = GetClientCodeset(Request());
    // The single-server URL, id 3 included, is encoded bytewise in the client's codeset and nested
    // as serverurl; the display name and id follow it.
    EXPECT_EQ(url, SWCharString(u"/adm/admin.tzq?server=&service=MolvAdmin&page=server&display=frameset"
                                u"&contentsrc=singleserver&serverurl=") +
                       URLEncodeBytewise(SWCharString(u"/web/x/adm/cal?server=s1&service=svc&id=3"), utf8, false) +
                       SWCharString(u"&servername=N&id=3"));

    MorLib400::EnableAssertions("*", true);
    request->SetQuery("server=srv");
    url = SWCharString(u"kept");
    // Without "service" the call returns CONSOLE_E_NOTPRESENT, keeps the URL, and raises one
    // assert.
    EXPECT_EQ(BuildAdminURLFromRequest(Request(), UrlData(), url), CONSOLE_E_NOTPRESENT);
    EXPECT_EQ(url, SWCharString(u"kept"));
    EXPECT_EQ(MorLib400::TakeAssertionReports().size(), 1u);
    // A read that fails: its own answer, whatever it is.
    request->SetQuery("server=srv&service=svc");
    // A failing read of either key returns that read's own HRESULT and leaves the URL as it was.
    for (const char16_t* key : {u"server", u"service"}) {
        request->Fail(RequestOp::UrlGetValue, E_ACCESSDENIED, key);
        EXPECT_EQ(BuildAdminURLFromRequest(Request(), UrlData(), url), E_ACCESSDENIED) << SWCharString(key).ToUtf8();
        EXPECT_EQ(url, SWCharString(u"kept"));
    }
    // Discards the assertion reports raised by the failed reads.
    MorLib400::TakeAssertionReports();
}

TEST_F(ConsoleURLs, RightsFramesetRedirectCarriesItsWayBack) {
    EXPECT_EQ(RedirectToRightsFrameset(Request(), SWCharString(u"users page"), SWCharString(u"a=1"), 22, Sink()), S_OK);
    // The way back is the admin URL of "users page" plus "a=1", encoded a second time as the
    // sreturn value, so the space ends up as %2520. "&sysobj" follows it.
    const std::u16string target = kHead +
                                  u"report&cmd=rights_frmset&id=22&sreturn=%2Fadm%2Fadmin.tzq%3Fserver%3D%26service%3D" +
                                  NativeChar_Services::Uvoa_MolvAdmin + u"%26page%3Dusers%2520page%26a%3D1&sysobj";
    // The written text wraps the HTML-encoded target in "[10014|" and "]".
    EXPECT_EQ(request->WrittenText(), u"[10014|" + MorLib400::SWebEncode::HTMLEncode(SWCharString(target)).str() + u"]");

    ResetRequest();
    request->RefuseInterface(IID_IResponseWriter);
    // Without a response writer the redirect returns E_NOINTERFACE and reports "{42254}".
    EXPECT_EQ(RedirectToRightsFrameset(Request(), SWCharString(u"p"), SWCharString(), 22, Sink()), E_NOINTERFACE);
    EXPECT_EQ(request->Reports().at(0).message, u"{42254}");

    ResetRequest();
    request->Fail(RequestOp::UrlGetPathInfo, E_FAIL, {}, -1);
    // When PATH_INFO cannot be read, the failure is returned and nothing is written.
    EXPECT_EQ(RedirectToRightsFrameset(Request(), SWCharString(u"p"), SWCharString(), 22, Sink()), E_FAIL);
    EXPECT_EQ(request->WriteCount(), 0);
}

// Unreserved characters, sub-delimiters, ':' and '@', and an existing escape like %41 stay as they
// are. Non-ASCII is UTF-8 percent-encoded: é is %C3%A9, and the emoji is four bytes. '?', '#',
// '&', quotes, angle brackets, backslash, backtick, controls and DEL are encoded.
TEST(RequestPaths, PercentEncodedWhereTheyCouldEndAnAttributeOrAURLPart) {
    struct Row { const char16_t* path; const char16_t* expected; };
    const Row rows[] = {
        {u"/adm/cal", u"/adm/cal"},
        {u"/a b/c", u"/a%20b/c"},
        {u"/x%41/y", u"/x%41/y"},
        {u"/\u00e9\U0001F600", u"/%C3%A9%F0%9F%98%80"},
        {u"/a?b#c&d", u"/a%3Fb%23c%26d"},
        {u"/\"'<>\\`", u"/%22%27%3C%3E%5C%60"},
        {u"/t\tn\n\x7f", u"/t%09n%0A%7F"},
        {u"/ok-._~:@!$()*+,;=", u"/ok-._~:@!$()*+,;="},
    };
    for (const Row& row : rows) EXPECT_EQ(EncodeRequestPath(SWCharString(row.path)), SWCharString(row.expected));
}

TEST_F(ConsoleURLs, HostilePathInfoReachesNoPageOrLinkAsMarkup) {
    const std::u16string hostile = u"/adm/\"><script>x</script>/cal";
    std::vector<std::u16string> outputs;
    // Each output starts from a new request that carries only the hostile path and the cached kind
    // picture.
    auto fresh = [&] {
        ResetRequest();
        request->SetUrl(u"/web/x", hostile);
        CComVariant picture(LONG(1));
        request->Session().SetValue(u"KorvaneEnterprise.Report", picture);
    };
    for (const Builder& builder : Builders()) {
        fresh();
        SWCharString url, failed;
        EXPECT_TRUE(builder.build(Request(), url, failed));
        outputs.push_back(url.str());
    }
    // Unary plus turns each captureless lambda into a plain function pointer, so the three share
    // one type in the initializer list.
    for (auto write : {+[](IResponseWriter* w) { return WriteGeneralErrorPage(w); },
                       +[](IResponseWriter* w) { return WriteMissingParameterPage(w, SWCharString(u"cmd")); },
                       +[](IResponseWriter* w) { return WriteErrorMessagePage(w, SWCharString(u"m")); }}) {
        fresh();
        EXPECT_EQ(write(Writer()), S_OK);
        outputs.push_back(request->WrittenText());
    }
    fresh();
    SWCharString html, failed, url;
    EXPECT_TRUE(CPluginAdminPage::WriteMainTab(Request(), nullptr, SWCharString(u"T"), TabStatusLink, SWCharString(u"id=1"),
                                               html));
    outputs.push_back(html.str());
    EXPECT_TRUE(CPluginAdminPage::BuildBasicURL(Request(), nullptr, url, failed));
    outputs.push_back(url.str());
    EXPECT_TRUE(GetBaseURL(Request(), url, failed));
    outputs.push_back(url.str());
    // The first call fails for lack of a "server" value; the query is then set so the second call
    // builds a URL.
    EXPECT_EQ(BuildAdminURLFromRequest(Request(), UrlData(), url), CONSOLE_E_NOTPRESENT);  // no "server" value
    request->SetQuery("server=s&service=v");
    EXPECT_EQ(BuildAdminURLFromRequest(Request(), UrlData(), url), S_OK);
    outputs.push_back(url.str());
    EXPECT_EQ(RedirectToRightsFrameset(Request(), SWCharString(u"p"), SWCharString(), 3, Sink()), S_OK);
    outputs.push_back(request->WrittenText());

    for (const std::u16string& out : outputs) {
        EXPECT_EQ(out.find(u"<script"), std::u16string::npos) << SWCharString(out).ToUtf8();
        EXPECT_EQ(out.find(u"\">"), std::u16string::npos) << SWCharString(out).ToUtf8();
        // The encoded form must appear, so an output that simply dropped the hostile path would
        // fail, not just one that let it through as markup.
        EXPECT_NE(out.find(u"%3Cscript%3E"), std::u16string::npos) << SWCharString(out).ToUtf8();
    }
}

}  // namespace
