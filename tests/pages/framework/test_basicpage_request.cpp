// The page base and the plug-in page base as a page sees them through the recording request:
// the page's own URL, page directory and base URL, no-cache headers, the default request
// handler, tabs, the redirect page and the plug-in information text.
#include <gtest/gtest.h>

#include <string>

#include "BasicPage.h"
#include "BasicPageRequest.h"
#include "PluginAdminPage.h"
#include "atl/atlenum.h"
#include "com/enumvariant.h"
#include "pages/basicpage_fixture.h"
#include "fake_infoobject.h"
#include "requesttext.h"
#include "test_text.h"

using console::RequestOp;
using MorLib400::SWCharString;

namespace {

// A page with nothing of its own: the plug-in page base's default handler.
class PlainPage : public CPluginAdminPage {
public:
    // The object is optional; when given, the page keeps a reference to it for its whole life.
    explicit PlainPage(ISInfoObject* object = nullptr) : CPluginAdminPage(object) {}
};

using RequestPage = PageFixture;

// URL values and posted fields are read whole; one holding a NUL is refused, never cut, and a
// value not read leaves the caller's text as it was.
TEST_F(RequestPage, RequestTextIsReadWholeOrRefused) {
    // Query and form hold the same pairs, so every row checks both readers alike. A NUL anywhere
    // refuses the value. "e" with no '=' reads as empty text. "c" decodes UTF-8 and "%20".
    request->SetQuery("a=x%00y&b=&c=%C3%A9%20z&d=%00&e");
    request->SetForm("a=x%00y&b=&c=%C3%A9%20z&d=%00&e");
    struct Row {
        const char16_t* key;
        RequestText read;
        std::u16string value;
    };
    const Row rows[] = {
        {u"a", RequestText::Refused, u"kept"}, {u"b", RequestText::Text, u""},
        {u"c", RequestText::Text, u"\u00e9 z"}, {u"d", RequestText::Refused, u"kept"},
        {u"e", RequestText::Text, u""},        {u"f", RequestText::Absent, u"kept"},
    };
    for (const Row& row : rows) {
        // The "kept" sentinel shows that a refused or absent value leaves the caller's text alone.
        SWCharString fromUrl(u"kept"), fromForm(u"kept");
        EXPECT_EQ(ReadUrlText(UrlData(), row.key, fromUrl), row.read) << MorLib400::Utf16ToUtf8(row.key);
        EXPECT_EQ(ReadPostText(Face<IClientData>(), row.key, fromForm), row.read) << MorLib400::Utf16ToUtf8(row.key);
        EXPECT_EQ(fromUrl.str(), row.value);
        EXPECT_EQ(fromForm.str(), row.value);
    }
    // A null BSTR is the empty text; no face is no value.
    request->SetNullBstrForEmpty(true);
    SWCharString value(u"kept");
    EXPECT_EQ(ReadUrlText(UrlData(), u"b", value), RequestText::Text);
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(ReadUrlText(nullptr, u"c", value), RequestText::Absent);
    EXPECT_EQ(ReadPostText(nullptr, u"c", value), RequestText::Absent);
}

TEST_F(RequestPage, PageURLsAppendToWhatTheCallerHas) {
    // Script name "/app/x" and path "/p" are appended after whatever the text already holds, as
    // "pre" shows, followed by the query part.
    request->SetUrl(u"/app/x", u"/p");
    SWCharString url(u"pre"), failed;
    EXPECT_TRUE(CPluginAdminPage::BuildBasicURL(Request(), nullptr, url, failed));
    EXPECT_EQ(url, SWCharString(u"pre/app/x/p?action=-10005"));

    url = SWCharString();
    // BuildNewURL uses action -7 and adds the kind as obtype. On success it leaves `failed` empty.
    EXPECT_TRUE(CPluginAdminPage::BuildNewURL(Request(), nullptr, SWCharString(u"KorvaneEnterprise.Calendar"), url, failed));
    EXPECT_EQ(url, SWCharString(u"/app/x/p?action=-7&obtype=KorvaneEnterprise.Calendar"));
    EXPECT_TRUE(failed.empty());
}

TEST_F(RequestPage, DirectoryAndBaseURLOfThePage) {
    SWCharString directory, base(u"replaced"), failed;
    EXPECT_TRUE(GetPageDirectory(Request(), directory, failed));
    EXPECT_EQ(directory, SWCharString(u"/adm/"));
    // The base URL replaces the old value instead of appending to it.
    EXPECT_TRUE(GetBaseURL(Request(), base, failed));
    EXPECT_EQ(base, SWCharString(u"/web/x/adm/"));

    SWCharString script, path, server(u"stale");
    EXPECT_TRUE(GetInfoFromURL(Request(), script, path, server, failed));
    // With no server parameter, the stale server text is cleared, not kept.
    EXPECT_EQ(server, SWCharString());
    request->SetQuery("server=abc");
    EXPECT_TRUE(GetInfoFromURL(Request(), script, path, server, failed));
    EXPECT_EQ(server, SWCharString(u"abc"));
    EXPECT_TRUE(request->Reports().empty());
    // A directory far beyond 260 characters is read whole.
    const std::u16string longDirectory = u"/" + std::u16string(600, u'd') + u"/";
    request->SetPathInfo(longDirectory + u"page");
    EXPECT_TRUE(GetPageDirectory(Request(), directory, failed));
    EXPECT_EQ(directory.str(), longDirectory);
}

TEST_F(RequestPage, UnreadablePathInfoIsNamedAndScriptNameNeverRead) {
    // PATH_INFO is read first. When it fails, SCRIPT_NAME is never asked for, `failed` names the
    // variable, and one report carries {47310} followed by that name.
    request->Fail(RequestOp::UrlGetPathInfo, E_FAIL);
    SWCharString script, path, server, failed;
    EXPECT_FALSE(GetInfoFromURL(Request(), script, path, server, failed));
    EXPECT_EQ(failed, SWCharString(u"PATH_INFO"));
    EXPECT_EQ(request->CallCount(RequestOp::UrlGetScriptName), 0u);
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"GetInfoFromURL()");
    EXPECT_EQ(request->Reports()[0].message, u"{47310}PATH_INFO");

    ResetRequest();
    request->Fail(RequestOp::UrlGetScriptName, E_FAIL);
    EXPECT_FALSE(GetInfoFromURL(Request(), script, path, server, failed));
    EXPECT_EQ(failed, SWCharString(u"SCRIPT_NAME"));
    // The path is already filled when the later SCRIPT_NAME read fails.
    EXPECT_EQ(path, SWCharString(u"/adm/cal"));
    EXPECT_EQ(request->Reports().at(0).message, u"{47310}SCRIPT_NAME");

    SWCharString directory(u"kept");
    request->Fail(RequestOp::UrlGetScriptName, E_FAIL);
    // GetPageDirectory shares the same failure and leaves the directory untouched.
    EXPECT_FALSE(GetPageDirectory(Request(), directory, failed));
    EXPECT_EQ(directory, SWCharString(u"kept"));
}

TEST_F(RequestPage, MissingFacesOfTheRequest) {
    SWCharString script, path, server, failed;
    // With no error sink face, the call fails silently: nothing is recorded and the URL is not
    // even read.
    request->RefuseInterface(IID_IErrorSink);
    EXPECT_FALSE(GetInfoFromURL(Request(), script, path, server, failed));
    EXPECT_TRUE(request->NothingRecorded());
    EXPECT_EQ(request->CallCount(RequestOp::UrlGetPathInfo), 0u);

    ResetRequest();
    request->RefuseInterface(IID_IUrlData);
    EXPECT_FALSE(GetInfoFromURL(Request(), script, path, server, failed));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"GetInfoFromURL");
    // A missing IUrlData is reported with {42254} alone, and `failed` stays empty because no
    // variable was named.
    EXPECT_EQ(request->Reports()[0].message, u"{42254}");
    EXPECT_TRUE(failed.empty());

    ResetRequest();
    request->RefuseInterface(IID_IHttpHeader);
    // SetPageTimeout reports its own missing header face once and answers false.
    EXPECT_FALSE(CBasicPage::SetPageTimeout(Request(), Sink(), true));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::SetPageTimeout");
}

TEST_F(RequestPage, NoCacheHeadersInOrderAndStaleAtOnce) {
    // With true, the date is now and the expiry one day earlier, since DATE counts days. With
    // false, only the expiry is set.
    EXPECT_TRUE(CBasicPage::SetPageTimeout(Request(), Sink(), true));
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
    ASSERT_TRUE(request->DataDate() && request->DataExpiry());
    EXPECT_EQ(*request->DataDate(), MorLib400::qocSDateTimeToDATE(kNow));
    EXPECT_DOUBLE_EQ(*request->DataExpiry(), MorLib400::qocSDateTimeToDATE(kNow) - 1.0);

    ResetRequest();
    EXPECT_TRUE(CBasicPage::SetPageTimeout(Request(), Sink(), false));
    EXPECT_FALSE(request->DataDate());
    EXPECT_TRUE(request->DataExpiry());

    // Header failures are only asserted: the header lines still go out.
    ResetRequest();
    MorLib400::EnableAssertions("*", true);
    request->Fail(RequestOp::HeaderSetDataDate, E_FAIL);
    request->Fail(RequestOp::HeaderSetDataExpiry, E_FAIL);
    // Both header failures are asserted, date first and then expiry, yet the call still answers
    // true.
    EXPECT_TRUE(CBasicPage::SetPageTimeout(Request(), Sink(), true));
    EXPECT_EQ(request->HeaderLines().size(), 2u);
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 2u);
    EXPECT_EQ(asserts[0].condition, "SUCCEEDED(http_header->SetDataDate(date))");
    EXPECT_EQ(asserts[1].condition, "SUCCEEDED(http_header->SetDataExpiry(date))");
}

TEST_F(RequestPage, DefaultHandlerAsksForACommand) {
    RefCountPtr<PlainPage> page(new PlainPage());
    // Without a cmd parameter, the default handler sends the no-cache headers and one write of the
    // 11245 page naming "cmd" as the missing parameter.
    EXPECT_EQ(page->HandleRequest(Request(), Sink()), S_OK);
    EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
    EXPECT_EQ(request->WrittenText(), u"[11245|/adm/|cmd|/adm/]");
    EXPECT_EQ(request->WriteCount(), 1);
    ASSERT_TRUE(request->DataDate() && request->DataExpiry());
    EXPECT_DOUBLE_EQ(*request->DataExpiry(), *request->DataDate() - 1.0);

    ResetRequest();
    // A command no page handles: E_FAIL, and the page that says the object has no such page (404),
    // its word HTML-encoded; nothing is reported.
    request->SetQuery("cmd=x%3C");
    EXPECT_EQ(page->HandleRequest(Request(), Sink()), E_FAIL);
    // Only the ends of the written text are fixed. The HTML-encoded command "x&lt;" closes the
    // text.
    EXPECT_EQ(request->WrittenText().substr(0, 20), u"[11237|/adm/|{49960|") << testtext::Utf8(request->WrittenText());
    EXPECT_TRUE(request->WrittenText().ends_with(u"|x&lt;}]")) << testtext::Utf8(request->WrittenText());
    EXPECT_EQ(request->Status(), 404);
    EXPECT_TRUE(request->Reports().empty());

    // Losing any one of the three faces gives E_NOINTERFACE, one report from
    // CPluginAdminPage::HandleRequest with {42254}, and no text.
    for (const IID* refused : {&IID_IUrlData, &IID_IClientData, &IID_IResponseWriter}) {
        ResetRequest();
        request->RefuseInterface(*refused);
        EXPECT_EQ(page->HandleRequest(Request(), Sink()), E_NOINTERFACE);
        ASSERT_EQ(request->Reports().size(), 1u);
        EXPECT_EQ(request->Reports()[0].method, u"CPluginAdminPage::HandleRequest");
        EXPECT_EQ(request->Reports()[0].message, u"{42254}");
        EXPECT_TRUE(request->WrittenText().empty());
    }
}

TEST_F(RequestPage, TabsByStatusAndRow) {
    struct Row {
        TabStatus status;
        bool secondRow;
        const char16_t* expected;
    };
    // The link is the base URL and page path, then "?action=-10005&cmd=tabf&", then the tab's
    // arguments.
    const char16_t* link = u"href=\"/web/x/adm/cal?action=-10005&cmd=tabf&id=5\"";
    const std::u16string linked = std::u16string(link) + u"]";
    // Selected and disabled tabs close at once, and disabled ones carry an extra empty field. Link
    // statuses, and a selected link on the first row, end with a bar and take the link. The second
    // row chooses its own layouts.
    const Row rows[] = {
        {TabStatusSelectedLink, false, u"[11865|/adm/|P|s|"},
        {TabStatusSelectedLink, true, u"[12122|/adm/|P|s|]"},
        {TabStatusSelected, false, u"[12121|/adm/|P|s|]"},
        {TabStatusSelected, true, u"[12122|/adm/|P|s|]"},
        {TabStatusDisabled, false, u"[12121|/adm/|P|d||]"},
        {TabStatusDisabled, true, u"[12122|/adm/|P|d||]"},
        {TabStatusLink, false, u"[11865|/adm/|P||"},
        {TabStatusLink, true, u"[11979|/adm/|P||"},
    };
    for (const Row& row : rows) {
        // "<before>" shows that WriteTab appends to the HTML it is given.
        SWCharString html(u"<before>");
        EXPECT_TRUE(CPluginAdminPage::WriteTab(Request(), nullptr, SWCharString(u"P"), row.status,
                                               SWCharString(u"id=5"), html, row.secondRow));
        std::u16string expected = std::u16string(u"<before>") + row.expected;
        if (expected.back() == u'|') expected += linked;
        EXPECT_EQ(html.str(), expected) << int(row.status) << " " << row.secondRow;
    }
}

TEST_F(RequestPage, TabWrappersAndFailures) {
    SWCharString html;
    TabStatus parent = TabStatusLink;
    // The parent becomes TabStatusSelectedLink only when the sub-tab's own status is Selected or
    // SelectedLink; a plain link leaves it as it was.
    EXPECT_TRUE(CPluginAdminPage::WriteSubTabAndMarkParent(Request(), nullptr, SWCharString(u"S"), TabStatusLink,
                                                           SWCharString(u"t=1"), html, parent));
    EXPECT_EQ(parent, TabStatusLink);
    for (TabStatus own : {TabStatusSelected, TabStatusSelectedLink}) {
        parent = TabStatusLink;
        EXPECT_TRUE(CPluginAdminPage::WriteSubTabAndMarkParent(Request(), nullptr, SWCharString(u"S"), own,
                                                               SWCharString(u"t=1"), html, parent));
        EXPECT_EQ(parent, TabStatusSelectedLink);
    }
    html = SWCharString();
    // WriteMainTab and WriteSubTab give the first-row and second-row forms of WriteTab.
    EXPECT_TRUE(CPluginAdminPage::WriteMainTab(Request(), nullptr, SWCharString(u"M"), TabStatusSelected,
                                               SWCharString(), html));
    EXPECT_EQ(html, SWCharString(u"[12121|/adm/|M|s|]"));
    html = SWCharString();
    EXPECT_TRUE(CPluginAdminPage::WriteSubTab(Request(), nullptr, SWCharString(u"M"), TabStatusSelected,
                                              SWCharString(), html));
    EXPECT_EQ(html, SWCharString(u"[12122|/adm/|M|s|]"));

    MorLib400::EnableAssertions("*", true);
    html = SWCharString();
    // An unknown status asserts "unknown TabStatus" but still answers true, writing the 11865
    // layout with the name and nothing after it.
    EXPECT_TRUE(CPluginAdminPage::WriteMainTab(Request(), nullptr, SWCharString(u"M"), TabStatus(7), SWCharString(), html));
    EXPECT_EQ(html, SWCharString(u"[11865|/adm/|M]"));
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].detail, "unknown TabStatus");

    request->Fail(RequestOp::UrlGetPathInfo, E_FAIL);
    html = SWCharString(u"kept");
    // When the page directory cannot be read, the tab answers false and the HTML keeps its old
    // text.
    EXPECT_FALSE(CPluginAdminPage::WriteMainTab(Request(), nullptr, SWCharString(u"M"), TabStatusLink, SWCharString(), html));
    EXPECT_EQ(html, SWCharString(u"kept"));
}

TEST_F(RequestPage, RedirectPage) {
    // A redirect writes only its page, with '&' HTML-encoded, and sets no no-cache headers.
    EXPECT_EQ(CPluginAdminPage::SendRedirect(Request(), Sink(), SWCharString(u"/web/x/adm/a.tzq?x=1&y=2")), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[10014|/web/x/adm/a.tzq?x=1&amp;y=2]");
    EXPECT_TRUE(request->HeaderLines().empty());

    // A URL cannot leave the attribute it fills.
    ResetRequest();
    // Quote, angle brackets, apostrophe, backtick, backslash, space and newline are
    // percent-encoded. The '&' of the character reference is HTML-encoded, so it cannot act as
    // one.
    EXPECT_EQ(CPluginAdminPage::SendRedirect(Request(), Sink(), SWCharString(u"a\"><script>'x`\\ y\n&#x6a;")), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[10014|a%22%3E%3Cscript%3E%27x%60%5C%20y%0A&amp;#x6a;]");

    ResetRequest();
    // The failing write is reported once with {47369}, and its HRESULT is returned.
    request->Fail(RequestOp::ResponseWrite, E_OUTOFMEMORY);
    EXPECT_EQ(CPluginAdminPage::SendRedirect(Request(), Sink(), SWCharString(u"u")), E_OUTOFMEMORY);
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CPluginAdminPage::SendRedirect");
    EXPECT_EQ(request->Reports()[0].message, u"{47369}");

    ResetRequest();
    request->RefuseInterface(IID_IResponseWriter);
    EXPECT_EQ(CPluginAdminPage::SendRedirect(Request(), Sink(), SWCharString(u"u")), E_NOINTERFACE);
    EXPECT_EQ(request->Reports().at(0).message, u"{42254}");
}

using EnumVariant = CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>>;

// The plug-in information of a kind: its file patterns.
class FakePluginInfo final : public DispatchStubs<ISDesktopPluginInfo> {
public:
    std::vector<std::u16string> patterns;
    HRESULT patternsResult = S_OK;
    // Answers IUnknown, IDispatch and the plug-in face with one pointer. Like StackObject, Release
    // never deletes.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISDesktopPluginInfo) {
            *ppv = static_cast<ISDesktopPluginInfo*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP InfoHook7(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP InfoHook8(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Each pattern becomes a BSTR variant. `raw` holds shallow copies of those, alive through
    // Init. AtlFlagCopy makes the enumerator copy them again, so both vectors can go at return.
    // CreateInstance starts the enumerator with no references; the QueryInterface gives the caller
    // its only reference.
    STDMETHODIMP GetPatterns(IUnknown** out) override {
        if (FAILED(patternsResult)) return patternsResult;
        std::vector<CComVariant> values;
        for (const std::u16string& pattern : patterns) values.emplace_back(pattern.c_str());
        std::vector<VARIANT> raw(values.begin(), values.end());
        EnumVariant* e = nullptr;
        EnumVariant::CreateInstance(&e);
        e->Init(raw.data(), raw.data() + raw.size(), nullptr, AtlFlagCopy);
        return e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP get_LocalizedName(BSTR*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

TEST_F(RequestPage, PluginInformationTextJoinsPatternsWithoutStars) {
    FakePluginInfo info;
    CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
    object->pluginInterface = static_cast<IDispatch*>(&info);
    RefCountPtr<PlainPage> page(new PlainPage(object));

    info.patterns = {u"a*b", u"c"};
    // Patterns join with ';', and every '*' is removed. An empty list or a failing GetPatterns
    // gives empty text.
    EXPECT_EQ(page->GetDesktopPluginInfoText(), SWCharString(u"ab;c"));
    info.patterns = {};
    EXPECT_EQ(page->GetDesktopPluginInfoText(), SWCharString());
    info.patterns = {u"*.cal"};
    EXPECT_EQ(page->GetDesktopPluginInfoText(), SWCharString(u".cal"));
    info.patternsResult = E_FAIL;
    EXPECT_EQ(page->GetDesktopPluginInfoText(), SWCharString());

    MorLib400::EnableAssertions("*", true);
    // With the plug-in interface released, the text is empty and one assertion names the missing
    // interface.
    object->pluginInterface.Release();
    EXPECT_EQ(page->GetDesktopPluginInfoText(), SWCharString());
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].detail, "Couldn't get ISDesktopPluginInfo interface");
}

TEST_F(RequestPage, PageHoldsItsObjectForItsLife) {
    CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
    const ULONG before = object->RefCount();
    {
        RefCountPtr<PlainPage> page(new PlainPage(object));
        // The page adds exactly one reference to its object and gives it back when it is
        // destroyed.
        EXPECT_EQ(object->RefCount(), before + 1);
    }
    EXPECT_EQ(object->RefCount(), before);
}

}  // namespace
