// The console's request object as pages see it: values read through its faces, what it records,
// injected failures and refused interfaces.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>

#include "atl/atlbase.h"
#include "com/safearray.h"
#include "console/consolerequest.h"

using console::ConsoleRequest;
using console::RequestOp;

namespace {

// Holds a fresh request for one test.
struct RequestHolder {
    // The holder keeps the one reference it gets from Create and gives it up in its destructor. It
    // must therefore not be copied, because each copy's destructor would call Release again.
    ConsoleRequest* request = ConsoleRequest::Create();
    ~RequestHolder() { request->Release(); }
    ConsoleRequest* operator->() const { return request; }
    // A face as a page gets it: QueryInterface from IRequest.
    template <class Itf>
    CComPtr<Itf> Get() const {
        CComPtr<Itf> face;
        // The conversion to IRequest* makes the query start from the face a page holds, not from
        // ConsoleRequest itself.
        IRequest* asRequest = request;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. A refused query records a failure and returns an empty pointer.
        EXPECT_EQ(asRequest->QueryInterface(UUIDOF(Itf), reinterpret_cast<void**>(&face)), S_OK);
        return face;
    }
};

// A null BSTR reads as the empty text. The length comes from SysStringLen, so embedded null
// characters are kept.
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// Picks the face a table row is read through, and so which of the request's stores the key is
// looked up in.
enum class Source { Url, Form, Cookie, ServerVar };

// One expected lookup. The what text becomes the generated test's name, so it must be unique
// within the table.
struct ValueRow {
    const char* what;
    Source source;
    const char16_t* key;
    HRESULT hr;
    const char16_t* value;
};

class RequestValues : public ::testing::TestWithParam<ValueRow> {};

// Every row gets a fresh request filled with the same query, form, cookies and server variable. It
// then reads one key through one face and compares both the HRESULT and the text.
TEST_P(RequestValues, ReadThroughTheirFace) {
    const ValueRow& row = GetParam();
    RequestHolder r;
    // Each query key carries one decoding case from the table below. For example, a=a+b%26c has
    // '+' turned into a space and %26 into '&', giving "a b&c". The two dup keys show that the
    // first one wins.
    r->SetUrl(u"/console", u"/adm/infoobject.tzq", "sysobj&a=a+b%26c&dup=first&dup=second&id=5&bad=%C3%28&pct=%zz%4&sur=%ED%A0%80x&over=%C0%AF&cut=a%E2%82&pair=%F0%9F%98%80");
    // The form also holds an id, with a different value, to show that query and form keep separate
    // keys. "empty=" is a field posted with no text.
    r->SetForm("id=7&empty=");
    // The stray spaces around "sortingOrder=a%20b " show that cookie values are trimmed but not
    // percent-decoded. EMBED is spelled in capitals so the "embed" lookup can prove that names are
    // case-sensitive.
    r->SetCookieHeader("EMBED=1; sortingOrder=a%20b ;JSESSIONID=abc");
    r->SetServerVariable(u"SERVER_NAME", u"localhost");

    // Starts null, so rows that expect a failure and empty text also check that the face leaves
    // the out value empty.
    CComBSTR value;
    // E_UNEXPECTED stays only if the switch misses a Source, which then fails the comparison.
    HRESULT hr = E_UNEXPECTED;
    switch (row.source) {
    case Source::Url: hr = r.Get<IUrlData>()->GetValue(CComBSTR(row.key), &value); break;
    case Source::Form: hr = r.Get<IClientData>()->GetPostValue(CComBSTR(row.key), &value); break;
    case Source::Cookie: hr = r.Get<ICookieData>()->GetValue(CComBSTR(row.key), &value); break;
    case Source::ServerVar: hr = r.Get<IServerVars>()->GetValue(CComBSTR(row.key), &value); break;
    }
    EXPECT_EQ(hr, row.hr);
    EXPECT_EQ(Text(value), row.value);
}

// The code every face gives for a key, name or part the request does not hold.
const HRESULT kAbsent = CONSOLE_E_NOTPRESENT;
// The invalid-byte rows expect each stray byte to come out alone, while the valid four-byte
// sequence in the pair row decodes to one code point above U+FFFF. That code point takes two
// UTF-16 units. Escapes that are not two hex digits, as in "%zz%4", stay as literal text.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestValues,
    ::testing::Values(ValueRow{"absent key fails", Source::Url, u"nokey", kAbsent, u""},
                      ValueRow{"bare key present and empty", Source::Url, u"sysobj", S_OK, u""},
                      ValueRow{"plus and percent decoded", Source::Url, u"a", S_OK, u"a b&c"},
                      ValueRow{"first of two equal keys", Source::Url, u"dup", S_OK, u"first"},
                      // A byte of no well-formed UTF-8 sequence stays as U+DC00 + the byte.
                      ValueRow{"invalid UTF-8 byte", Source::Url, u"bad", S_OK, u"\xDCC3("},
                      ValueRow{"encoded surrogate", Source::Url, u"sur", S_OK, u"\xDCED\xDCA0\xDC80x"},
                      ValueRow{"overlong form", Source::Url, u"over", S_OK, u"\xDCC0\xDCAF"},
                      ValueRow{"cut sequence", Source::Url, u"cut", S_OK, u"a\xDCE2\xDC82"},
                      ValueRow{"four bytes make a pair", Source::Url, u"pair", S_OK, u"\U0001F600"},
                      ValueRow{"malformed escapes kept", Source::Url, u"pct", S_OK, u"%zz%4"},
                      ValueRow{"keys are case-sensitive", Source::Url, u"ID", kAbsent, u""},
                      ValueRow{"query key apart from field", Source::Url, u"id", S_OK, u"5"},
                      ValueRow{"form field apart from key", Source::Form, u"id", S_OK, u"7"},
                      ValueRow{"empty field is posted", Source::Form, u"empty", S_OK, u""},
                      ValueRow{"query key is not a field", Source::Form, u"a", kAbsent, u""},
                      ValueRow{"cookie raw and trimmed", Source::Cookie, u"sortingOrder", S_OK, u"a%20b"},
                      ValueRow{"absent cookie", Source::Cookie, u"embed", kAbsent, u""},
                      ValueRow{"server variable", Source::ServerVar, u"SERVER_NAME", S_OK, u"localhost"},
                      ValueRow{"absent server variable", Source::ServerVar, u"PATH_INFO", kAbsent, u""}),
    [](const auto& info) {
        // gtest allows only letters, digits and underscores in test names, so every other
        // character becomes '_', as in "absent key fails" to "absent_key_fails".
        std::string name = info.param.what;
        // The cast to unsigned char keeps isalnum defined for bytes above 127.
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Checks the defaults before any setter runs, then the values after the setters, using the same
// face pointers throughout.
TEST(ConsoleRequest, ClientFactsAndUrlParts) {
    RequestHolder r;
    CComPtr<IClientData> client = r.Get<IClientData>();
    CComPtr<IUrlData> url = r.Get<IUrlData>();
    CComBSTR text;
    EXPECT_EQ(client->GetAcceptLanguage(&text), S_OK);  // none sent: the empty text
    EXPECT_EQ(Text(text), u"");
    // Starts at 0, so reading -1 shows that the getter wrote its default.
    LONG codePage = 0;
    EXPECT_EQ(client->GetCodePage(&codePage), S_OK);
    EXPECT_EQ(codePage, -1);
    CComBSTR script;
    // Fails with the absent code rather than giving empty text, unlike the accept language above.
    // The same call succeeds once SetUrl has run.
    EXPECT_EQ(url->GetScriptName(&script), kAbsent);  // unavailable until set

    r->SetAcceptLanguage(u"de-DE,de;q=0.9");
    r->SetCodePage(65001);
    // The two-argument SetUrl sets the script name and path info without a query.
    r->SetUrl(u"/console", u"/adm/cal");
    CComBSTR language, path;
    EXPECT_EQ(client->GetAcceptLanguage(&language), S_OK);
    EXPECT_EQ(Text(language), u"de-DE,de;q=0.9");
    EXPECT_EQ(client->GetCodePage(&codePage), S_OK);
    EXPECT_EQ(codePage, 65001);
    EXPECT_EQ(url->GetScriptName(&script), S_OK);
    EXPECT_EQ(url->GetPathInfo(&path), S_OK);
    EXPECT_EQ(Text(script), u"/console");
    EXPECT_EQ(Text(path), u"/adm/cal");
}

// With the switch on, a value that is present but empty comes back as a null BSTR with S_OK, while
// non-empty values are unchanged.
TEST(ConsoleRequest, NullBstrForEmptyValues) {
    RequestHolder r;
    r->SetQuery("sysobj&x=1");
    r->SetNullBstrForEmpty(true);
    CComPtr<IUrlData> url = r.Get<IUrlData>();
    // The out value is preset to a non-null string so the test can see it overwritten with null.
    // The test frees that string itself through keep, so the getter is expected to replace the
    // pointer without freeing it.
    BSTR value = SysAllocString(u"stale");
    BSTR keep = value;
    EXPECT_EQ(url->GetValue(CComBSTR(u"sysobj"), &value), S_OK);
    EXPECT_EQ(value, nullptr);  // present, handed out as a null BSTR
    SysFreeString(keep);
    CComBSTR x;
    EXPECT_EQ(url->GetValue(CComBSTR(u"x"), &x), S_OK);
    EXPECT_EQ(Text(x), u"1");
}

TEST(ConsoleRequest, RecordsTheAnswer) {
    RequestHolder r;
    CComPtr<IResponseWriter> writer = r.Get<IResponseWriter>();
    CComPtr<IHttpHeader> header;
    // The header face is reached by querying the writer, not IRequest.
    ASSERT_EQ(writer->QueryInterface(&header), S_OK);  // writers reach the header from the writer
    EXPECT_EQ(writer->Write(CComBSTR(u"<p>\u00e9</p>")), S_OK);
    EXPECT_EQ(writer->Write(CComBSTR(u"!")), S_OK);
    EXPECT_EQ(header->SetMimeType(CComBSTR(u"image/gif")), S_OK);
    EXPECT_EQ(header->SetDataDate(39500.5), S_OK);
    EXPECT_EQ(header->SetDataExpiry(39499.5), S_OK);
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Pragma: No-cache")), S_OK);
    // Each line is refused with E_INVALIDARG: no colon, an empty name, embedded CR or LF, and
    // Status codes that are not three digits or fall outside the range shown by 099 and 600. The
    // trace shows the first four characters.
    for (const char16_t* bad : {u"Pragma No-cache", u": x", u"X-A: 1\r\nSet-Cookie: a=b", u"X-A: 1\n", u"Status: 30",
                                u"Status: 3030", u"Status: 099", u"Status: 600", u"Status: 30x", u"Status:", u"status: 2 00"})
        EXPECT_EQ(header->AddHeader(CComBSTR(bad)), E_INVALIDARG) << std::string(bad, bad + 4);
    // None of the refused Status lines set a status.
    EXPECT_FALSE(r->Status().has_value());
    // A "Status" line sets the answer's status and is no header of it; the last one counts.
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Status: 302")), S_OK);
    // A leading space, a lowercase name, a space before the colon and reason text after the code
    // are all accepted.
    EXPECT_EQ(header->AddHeader(CComBSTR(u" status :303 See Other")), S_OK);
    EXPECT_EQ(r->Status(), 303);

    // The three bytes are written by hand. VariantClear below frees the array before the recorded
    // bytes are checked, so WriteBinary must keep its own copy.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    void* data = nullptr;
    SafeArrayAccessData(bytes, &data);
    memcpy(data, "GIF", 3);
    SafeArrayUnaccessData(bytes);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = bytes;
    EXPECT_EQ(writer->WriteBinary(v), S_OK);
    // A BSTR variant is not a byte array. It is refused, and the later checks show it recorded
    // nothing.
    CComVariant notBytes(CComBSTR(u"GIF"));
    EXPECT_EQ(writer->WriteBinary(notBytes), DISP_E_TYPEMISMATCH);
    VariantClear(&v);

    CComPtr<IErrorSink> sink;
    ASSERT_EQ(header->QueryInterface(&sink), S_OK);
    EXPECT_EQ(sink->ReportError(CComBSTR(u"page.cpp(12)"), CComBSTR(u"Page::Draw"), CComBSTR(u"failed")), S_OK);
    EXPECT_EQ(sink->AddMessage(2, CComBSTR(u"saved")), S_OK);

    EXPECT_EQ(r->WrittenText(), u"<p>\u00e9</p>!");
    // Counts only the Write calls; the WriteBinary calls are not included.
    EXPECT_EQ(r->WriteCount(), 2);
    // The body holds the written text as UTF-8 (é becomes two bytes) followed by the binary bytes,
    // in call order.
    EXPECT_EQ(r->Body(), "<p>\xC3\xA9</p>!GIF");
    EXPECT_EQ(r->BinaryBytes(), (std::vector<unsigned char>{'G', 'I', 'F'}));
    EXPECT_EQ(r->MimeType(), u"image/gif");
    EXPECT_EQ(r->DataDate(), 39500.5);
    EXPECT_EQ(r->DataExpiry(), 39499.5);
    // Only the plain header line is kept; Status lines and refused lines leave no header.
    EXPECT_EQ(r->HeaderLines(), std::vector<std::u16string>{u"Pragma: No-cache"});
    EXPECT_EQ(r->Reports(), (std::vector<console::ErrorReport>{{u"page.cpp(12)", u"Page::Draw", u"failed"}}));
    EXPECT_EQ(r->Messages(), (std::vector<console::StatusMessage>{{2, u"saved"}}));
}

TEST(ConsoleRequest, SessionValuesAreDeepCopiesSharedByTheSessionsRequests) {
    RequestHolder first, second;
    // The second request shares the first one's session object, so values set through one are read
    // through the other.
    second->SetSession(first->SharedSession());
    CComPtr<ISessionData> data = first.Get<ISessionData>();

    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 2);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = bytes;
    ASSERT_EQ(data->SetValue(CComBSTR(u"gif"), v), S_OK);
    VariantClear(&v);  // the session kept its own copy

    CComVariant got;
    // Read through the second request's face after the caller's array was freed. A byte array is
    // still there, so the session took a deep copy.
    EXPECT_EQ(second.Get<ISessionData>()->GetValue(CComBSTR(u"gif"), &got), S_OK);
    EXPECT_EQ(got.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(got.parray, nullptr);
    CComVariant missing;
    EXPECT_EQ(data->GetValue(CComBSTR(u"other"), &missing), kAbsent);
    CComBSTR cookieName;
    EXPECT_EQ(data->GetSessionIdName(&cookieName), S_OK);
    // The session id name is the cookie name also used in the value table's cookie header.
    EXPECT_EQ(Text(cookieName), u"JSESSIONID");
}

// One page-side call per operation, made as a page makes it: QueryInterface from IRequest, then
// the call.
struct OpCall {
    // The op tag names the failure to inject. The call makes one page-style call and returns its
    // HRESULT.
    RequestOp op;
    std::function<HRESULT(IRequest*)> call;
};

// Unlike RequestHolder::Get this checks nothing; a refused query leaves the pointer empty.
template <class Itf>
CComPtr<Itf> FaceOf(IRequest* request) {
    CComPtr<Itf> face;
    request->QueryInterface(UUIDOF(Itf), reinterpret_cast<void**>(&face));
    return face;
}

std::vector<OpCall> EveryOperation() {
    // Wraps a call that takes a BSTR out parameter into one taking only the request. The CComBSTR
    // frees whatever the call handed out.
    auto bstrOut = [](auto fn) {
        return [fn](IRequest* q) {
            CComBSTR out;
            return fn(q, &out);
        };
    };
    // Each key here (id, f, EMBED, kept, SERVER_NAME) is one that FillEverything sets, so every
    // call succeeds on a filled request.
    return {
        {RequestOp::UrlGetValue, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IUrlData>(q)->GetValue(CComBSTR(u"id"), o); })},
        {RequestOp::UrlGetScriptName, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IUrlData>(q)->GetScriptName(o); })},
        {RequestOp::UrlGetPathInfo, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IUrlData>(q)->GetPathInfo(o); })},
        {RequestOp::ClientGetPostValue, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IClientData>(q)->GetPostValue(CComBSTR(u"f"), o); })},
        {RequestOp::ClientGetAcceptLanguage, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IClientData>(q)->GetAcceptLanguage(o); })},
        {RequestOp::ClientGetCodePage, [](IRequest* q) { LONG cp = 0; return FaceOf<IClientData>(q)->GetCodePage(&cp); }},
        {RequestOp::CookieGetValue, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<ICookieData>(q)->GetValue(CComBSTR(u"EMBED"), o); })},
        {RequestOp::ResponseWrite, [](IRequest* q) { return FaceOf<IResponseWriter>(q)->Write(CComBSTR(u"page")); }},
        {RequestOp::ResponseWriteBinary, [](IRequest* q) {
             // The CComVariant owns the one-byte array and destroys it when the lambda returns.
             CComVariant v;
             v.vt = VT_ARRAY | VT_UI1;
             v.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
             return FaceOf<IResponseWriter>(q)->WriteBinary(v);
         }},
        {RequestOp::HeaderSetMimeType, [](IRequest* q) { return FaceOf<IHttpHeader>(q)->SetMimeType(CComBSTR(u"text/plain")); }},
        {RequestOp::HeaderSetDataDate, [](IRequest* q) { return FaceOf<IHttpHeader>(q)->SetDataDate(1.0); }},
        {RequestOp::HeaderSetDataExpiry, [](IRequest* q) { return FaceOf<IHttpHeader>(q)->SetDataExpiry(1.0); }},
        {RequestOp::HeaderAddHeader, [](IRequest* q) { return FaceOf<IHttpHeader>(q)->AddHeader(CComBSTR(u"Pragma: No-cache")); }},
        {RequestOp::SinkReportError, [](IRequest* q) { return FaceOf<IErrorSink>(q)->ReportError(CComBSTR(u"l"), CComBSTR(u"m"), CComBSTR(u"x")); }},
        {RequestOp::SinkAddMessage, [](IRequest* q) { return FaceOf<IErrorSink>(q)->AddMessage(2, CComBSTR(u"x")); }},
        {RequestOp::SessionSetValue, [](IRequest* q) { return FaceOf<ISessionData>(q)->SetValue(CComBSTR(u"s"), CComVariant(LONG(1))); }},
        {RequestOp::SessionGetValue, [](IRequest* q) { CComVariant v; return FaceOf<ISessionData>(q)->GetValue(CComBSTR(u"kept"), &v); }},
        {RequestOp::SessionGetSessionIdName, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<ISessionData>(q)->GetSessionIdName(o); })},
        {RequestOp::ServerVarsGetValue, bstrOut([](IRequest* q, BSTR* o) { return FaceOf<IServerVars>(q)->GetValue(CComBSTR(u"SERVER_NAME"), o); })},
    };
}

// Gives every lookup in EveryOperation a value. The single session value makes the session count
// 1, which the failure test relies on.
void FillEverything(ConsoleRequest* r) {
    r->SetUrl(u"/console", u"/adm/x", "id=1");
    r->SetForm("f=2");
    r->SetCookieHeader("EMBED=1");
    r->SetServerVariable(u"SERVER_NAME", u"localhost");
    // Set on the session directly rather than through a face.
    r->Session().SetValue(u"kept", CComVariant(LONG(5)));
}

// For each operation, a filled request first shows the call succeeding. A second request with the
// failure injected must return that code, and must record nothing and leave the one session value
// alone. It must also count the call, and then succeed on the next call.
TEST(ConsoleRequest, EveryOperationCanFailBeforeItChangesAnything) {
    std::vector<OpCall> ops = EveryOperation();
    // The list must hold exactly one entry per operation, or some operation would go untested.
    ASSERT_EQ(ops.size(), size_t(console::kRequestOpCount));
    for (const OpCall& op : ops) {
        SCOPED_TRACE(console::RequestOpName(op.op));
        RequestHolder r;
        FillEverything(r.request);
        EXPECT_EQ(op.call(r.request), S_OK);  // the call works...
        RequestHolder failing;
        FillEverything(failing.request);
        // A failure given without a key or count fires on the next call only; its code is returned
        // verbatim.
        failing->Fail(op.op, (HRESULT)0x80041234);
        EXPECT_EQ(op.call(failing.request), (HRESULT)0x80041234);  // ...and fails as injected
        EXPECT_TRUE(failing->NothingRecorded());
        // Still one value, so a failed SessionSetValue did not store "s".
        EXPECT_EQ(failing->Session().Count(), 1u);
        // The failed call is counted too.
        EXPECT_EQ(failing->CallCount(op.op), 1u);
        EXPECT_EQ(op.call(failing.request), S_OK);  // once only
        EXPECT_EQ(failing->CallCount(op.op), 2u);
    }
}

TEST(ConsoleRequest, KeyedAndRepeatedFailures) {
    RequestHolder r;
    r->SetQuery("id=1&tab=2");
    // The key limits the failure to lookups of "tab". A count of -1 makes it fire on every such
    // call, as the three rounds show.
    r->Fail(RequestOp::UrlGetValue, E_OUTOFMEMORY, u"tab", -1);
    CComPtr<IUrlData> url = r.Get<IUrlData>();
    for (int i = 0; i < 3; ++i) {
        CComBSTR id, tab;
        EXPECT_EQ(url->GetValue(CComBSTR(u"id"), &id), S_OK);
        EXPECT_EQ(url->GetValue(CComBSTR(u"tab"), &tab), E_OUTOFMEMORY);
        // A failed lookup leaves the out value null.
        EXPECT_EQ(tab.m_str, nullptr);
    }
    // Three rounds of two lookups each; failed and successful calls both count.
    EXPECT_EQ(r->CallCount(RequestOp::UrlGetValue), 6u);
    // Fires on the next two calls whose line matches the key. The Cache-Control line passes
    // without using any of them up.
    r->Fail(RequestOp::HeaderAddHeader, E_FAIL, u"Pragma", 2);
    CComPtr<IHttpHeader> header = r.Get<IHttpHeader>();
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Cache-Control: no-cache")), S_OK);
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Pragma: No-cache")), E_FAIL);
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Pragma: No-cache")), E_FAIL);
    EXPECT_EQ(header->AddHeader(CComBSTR(u"Pragma: No-cache")), S_OK);
}

// Every face the request hands out, including IRequest itself.
const IID* const kFaces[] = {&IID_IRequest,    &IID_IUrlData,    &IID_IClientData,  &IID_ICookieData,
                             &IID_IResponseWriter, &IID_IHttpHeader, &IID_IErrorSink, &IID_ISessionData,
                             &IID_IServerVars};

// Follows the COM rules that each face can reach each other one and that IUnknown always gives the
// same pointer.
TEST(ConsoleRequest, EveryFaceAnswersForEveryOtherWithOneIdentity) {
    RequestHolder r;
    IUnknown* identity = nullptr;
    ASSERT_EQ(static_cast<IRequest*>(r.request)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    for (const IID* from : kFaces) {
        IUnknown* face = nullptr;
        ASSERT_EQ(static_cast<IRequest*>(r.request)->QueryInterface(*from, reinterpret_cast<void**>(&face)), S_OK);
        for (const IID* to : kFaces) {
            IUnknown* other = nullptr;
            EXPECT_EQ(face->QueryInterface(*to, reinterpret_cast<void**>(&other)), S_OK);
            // Each successful query adds a reference, so each result is released.
            if (other) other->Release();
        }
        IUnknown* unk = nullptr;
        EXPECT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
        // COM identity is tested by comparing IUnknown pointers; face pointers of different
        // interfaces may differ.
        EXPECT_EQ(unk, identity);
        unk->Release();
        face->Release();
    }
    identity->Release();
}

// IRequest is skipped because every face in the test is obtained from it.
TEST(ConsoleRequest, ARefusedInterfaceFailsFromEveryFace) {
    for (const IID* refused : kFaces) {
        if (*refused == IID_IRequest) continue;
        RequestHolder r;
        r->RefuseInterface(*refused);
        for (const IID* from : kFaces) {
            // The refused face itself cannot be obtained, so it is not a starting point.
            if (from == refused) continue;
            IUnknown* face = nullptr;
            ASSERT_EQ(static_cast<IRequest*>(r.request)->QueryInterface(*from, reinterpret_cast<void**>(&face)), S_OK);
            // Preset to a non-null value so the test sees the failed query clear it.
            void* out = reinterpret_cast<void*>(1);
            EXPECT_EQ(face->QueryInterface(*refused, &out), E_NOINTERFACE) << GuidToString(*refused);
            EXPECT_EQ(out, nullptr);
            face->Release();
        }
    }
}

}  // namespace
