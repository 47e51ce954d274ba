// Property and metric helpers of the page library: typed reads and writes of an object's
// properties with their reports, a server's metrics and machine metrics table, and the server
// object a request names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adminhelperProperties.h"
#include "adminhelperText.h"
#include "destlib_fixture.h"
#include "morlib/comerror.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/objectkindinterfaces.h"
#include "repository/services/schedulingprops.h"
#include "repository/services/serverlookups.h"
#include "test_text.h"

using namespace repository;
using MorLib400::SWCharString;
using testtext::Utf8;

namespace {

// Tests the property, metric and server-object helpers of the page library. DestLibProperties logs
// on as Administrator, reads object 23 and writes five typed properties for the helpers to read
// back. DestLibMetrics fills the nested metrics bag of a memory property bag and wraps it in a
// server general admin, which MetricsSession hands out while recording the servers asked for.
// Failures are injected by operation and name. Each test checks the helper's answer, the value it
// left, the message, and the reports the request collected through the sink.
const SWCharString kCaller(u"CTestPage::Show");

class DestLibProperties : public destlibtest::DestLibRepository {
protected:
    void SetUp() override {
        DestLibRepository::SetUp();
        store = StoreOf(Logon(u"Administrator"));
        object = Read(store, 23);
        ASSERT_TRUE(object);
        // "12" is stored as text so the text-to-number read can be tested; "twelve" is text that
        // is no number.
        ASSERT_EQ(object->put_Property(CComBSTR(u"X_TEXT"), CComVariant(u"12")), S_OK);
        ASSERT_EQ(object->put_Property(CComBSTR(u"X_LETTERS"), CComVariant(u"twelve")), S_OK);
        ASSERT_EQ(object->put_Property(CComBSTR(u"X_NUMBER"), CComVariant(LONG(5))), S_OK);
        ASSERT_EQ(object->put_Property(CComBSTR(u"X_YES"), CComVariant(true)), S_OK);
        ASSERT_EQ(object->put_Property(CComBSTR(u"X_NO"), CComVariant(false)), S_OK);
    }
    void TearDown() override {
        object.Release();
        store.Release();
        DestLibRepository::TearDown();
    }
    std::string Stored(const char16_t* name) {
        CComVariant value;
        if (FAILED(object->get_Property(CComBSTR(name), &value))) return "<none>";
        // Kept before ChangeType, which overwrites vt with VT_BSTR.
        const VARTYPE type = value.vt;
        if (type == VT_EMPTY) return "<none>";
        if (FAILED(value.ChangeType(VT_BSTR))) return "<?>";
        return std::to_string(type) + ":" + Utf8(value.bstrVal);
    }

    CComPtr<ISInfoStore> store;
    CComPtr<ISInfoObject> object;
};

// One call of a helper: its result and the value it gave, as text.
struct PropertyCase {
    const char* name;
    // Receives the object, gives back the value as text, and is handed the message and the sink
    // the helper is to use.
    std::function<bool(ISInfoObject*, std::string&, SWCharString&, IErrorSink*)> call;
    bool result;
    std::string value;      // "untouched" when the helper must not change it
    std::u16string message;  // what the message holds afterwards (empty: untouched)
    const char16_t* reportedMethod;  // null: nothing reported
};

TEST_F(DestLibProperties, TypedPropertyReadsAndWrites) {
    auto readString = [](const char16_t* property) {
        return [property](ISInfoObject* o, std::string& v, SWCharString& m, IErrorSink* s) {
            // Starts as "untouched", so a helper that leaves its output alone shows as such.
            SWCharString text(u"untouched");
            const bool ok = GetPropString(o, SWCharString(property), text, kCaller, s, m);
            v = Utf8(text.str());
            return ok;
        };
    };
    auto readLong = [](const char16_t* property, bool fromText) {
        return [property, fromText](ISInfoObject* o, std::string& v, SWCharString& m, IErrorSink* s) {
            // -77 marks an output the helper did not change.
            LONG number = -77;
            const bool ok = fromText ? GetPropStringAsLong(o, SWCharString(property), number, kCaller, s, m)
                                     : GetPropLong(o, SWCharString(property), number, kCaller, s, m);
            v = number == -77 ? "untouched" : std::to_string(number);
            return ok;
        };
    };
    auto readBool = [](const char16_t* property) {
        return [property](ISInfoObject* o, std::string& v, SWCharString& m, IErrorSink* s) {
            // A bool has no spare value to mark an unchanged output, so a failed read is shown as
            // untouched whatever the flag holds.
            bool flag = false;
            bool touched = true;
            const bool ok = GetPropBool(o, SWCharString(property), flag, kCaller, s, m);
            if (!ok) touched = false;
            v = touched ? (flag ? "true" : "false") : "untouched";
            return ok;
        };
    };
    // A wrong-type message starts with this and ends with the property name and "}".
    const std::u16string wrongType = u"{42060|";
    const PropertyCase cases[] = {
        {"text", readString(u"X_TEXT"), true, "12", u"", nullptr},
        {"number as text", readString(u"X_NUMBER"), false, "untouched", wrongType + u"X_NUMBER}",
         u"CTestPage::Show::GetPropString"},
        {"missing as text", readString(u"X_MISSING"), false, "untouched", u"*", u"CTestPage::Show::GetPropString"},
        {"number", readLong(u"X_NUMBER", false), true, "5", u"", nullptr},
        {"text as number", readLong(u"X_TEXT", false), false, "untouched", wrongType + u"X_TEXT}",
         u"CTestPage::Show::GetPropLong"},
        {"flag true", readBool(u"X_YES"), true, "true", u"", nullptr},
        {"flag false", readBool(u"X_NO"), true, "false", u"", nullptr},
        {"number as flag", readBool(u"X_NUMBER"), false, "untouched", wrongType + u"X_NUMBER}",
         u"CTestPage::Show::GetPropBool"},
        {"text holding 12 as number", readLong(u"X_TEXT", true), true, "12", u"", nullptr},
        {"letters as number", readLong(u"X_LETTERS", true), false, "untouched", u"", nullptr},
    };
    for (const PropertyCase& c : cases) {
        ResetRequest();
        std::string value;
        SWCharString message;
        EXPECT_EQ(c.call(object, value, message, Sink()), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        // "*" means only that some message was set; a missing property's message is not compared.
        if (c.message == u"*") {
            EXPECT_FALSE(message.empty()) << c.name;
        } else {
            EXPECT_EQ(message.str(), c.message) << c.name;
        }
        if (c.reportedMethod) {
            ASSERT_EQ(request->Reports().size(), 1u) << c.name;
            EXPECT_EQ(request->Reports()[0].method, c.reportedMethod) << c.name;
            // The reported message is the same text the caller receives.
            EXPECT_EQ(request->Reports()[0].message, message.str()) << c.name;
        } else {
            EXPECT_TRUE(request->Reports().empty()) << c.name;
        }
    }
}

TEST_F(DestLibProperties, AFailedReadGivesTheErrorTextAndLeavesTheValue) {
    FailRepositoryOperation(RepositoryOp::ObjGetProperty, E_ACCESSDENIED, u"X_TEXT");
    SWCharString text(u"kept"), message;
    EXPECT_FALSE(GetPropString(object, SWCharString(u"X_TEXT"), text, kCaller, Sink(), message));
    // A failed read leaves the output as it was and puts the COM error's text in the message.
    EXPECT_EQ(text, SWCharString(u"kept"));
    EXPECT_EQ(message, MorLib400::GetCOMError(E_ACCESSDENIED));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CTestPage::Show::GetPropString");
    // Without a sink nothing is reported, the answer is the same.
    FailRepositoryOperation(RepositoryOp::ObjGetProperty, E_ACCESSDENIED, u"X_TEXT");
    EXPECT_FALSE(GetPropString(object, SWCharString(u"X_TEXT"), text, kCaller, nullptr, message));
    // The count stays at one: with a null sink the second failure goes unreported, and the answer
    // is still false.
    EXPECT_EQ(request->Reports().size(), 1u);
}

TEST_F(DestLibProperties, WritesStoreTheirTypeAndANonNumberWritesNothing) {
    SWCharString message;
    EXPECT_TRUE(SetPropString(object, SWCharString(u"W_TEXT"), CComBSTR(u"hello"), kCaller, Sink(), message));
    // SetPropLong parses its text and stores a LONG, while SetPropStringFromLong stores the number
    // as text.
    EXPECT_TRUE(SetPropLong(object, SWCharString(u"W_NUMBER"), SWCharString(u"42"), kCaller, Sink(), message));
    EXPECT_TRUE(SetPropBool(object, SWCharString(u"W_FLAG"), true, kCaller, Sink(), message));
    EXPECT_TRUE(SetPropStringFromLong(object, SWCharString(u"W_DIGITS"), -17, kCaller, Sink(), message));
    EXPECT_EQ(Stored(u"W_TEXT"), "8:hello");
    EXPECT_EQ(Stored(u"W_NUMBER"), "3:42");
    EXPECT_EQ(Stored(u"W_FLAG"), "11:-1");
    EXPECT_EQ(Stored(u"W_DIGITS"), "8:-17");
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(request->Reports().empty());

    // "x" is no number, so nothing is written. The message holds the type-mismatch error and one
    // report is made.
    EXPECT_FALSE(SetPropLong(object, SWCharString(u"W_BAD"), SWCharString(u"x"), kCaller, Sink(), message));
    EXPECT_EQ(Stored(u"W_BAD"), "<none>");
    EXPECT_EQ(message, MorLib400::GetCOMError(DISP_E_TYPEMISMATCH));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CTestPage::Show::SetPropLong");
}

// ---- metrics ----

// A session that hands out one general administration service and may not know its locale.
class MetricsSession final : public ISEnterpriseSession {
public:
    MetricsSession(IServerGeneralAdmin* admin, HRESULT localeAnswer, LCID locale)
        : m_admin(admin), m_localeAnswer(localeAnswer), m_locale(locale) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISEnterpriseSession) return E_NOINTERFACE;
        *ppv = static_cast<ISEnterpriseSession*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Release never frees the object; the count only goes down.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack
    STDMETHODIMP get_UserInfo(ISUserInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Locale(LCID* pLocale) override {
        // The out value is written only when the set answer is a success.
        if (SUCCEEDED(m_localeAnswer)) *pLocale = m_locale;
        return m_localeAnswer;
    }
    STDMETHODIMP get_Service(BSTR server, BSTR service, IUnknown** ppService) override {
        // Every server asked for is recorded, even for a service this session does not offer.
        servers.push_back(server ? std::u16string(server) : std::u16string());
        *ppService = nullptr;
        if (std::u16string(service) != NativeChar_Services::Uvoa_InfoServerGeneralAdmin) return E_INVALIDARG;
        if (FAILED(serviceAnswer)) return serviceAnswer;
        // Hands out the admin's IUnknown, with the reference that QueryInterface adds, so the
        // caller owns what it receives.
        return m_admin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppService));
    }
    STDMETHODIMP get_SecurityManager(ISSecurityManager**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TimeZone(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SystemProperties(IPropBag**) override { return E_NOTIMPL; }
    STDMETHODIMP GetServerServices(BSTR, LONG, IServerServices**) override { return E_NOTIMPL; }

    std::vector<std::u16string> servers;
    // Set by a test to make the service request fail.
    HRESULT serviceAnswer = S_OK;

private:
    IServerGeneralAdmin* m_admin;
    HRESULT m_localeAnswer;
    LCID m_locale;
    ULONG m_refs = 1;
};

class DestLibMetrics : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ClearRepositoryFailures();
        // The bag plays the server object. Its nested metrics bag is created here, which the true
        // argument asks for.
        server = static_cast<IPropBag*>(MemoryPropBag::Create());
        CComPtr<IPropBag> metrics;
        ASSERT_EQ(GetNestedBag(server, kPropMetrics, true, metrics), S_OK);
        // Characters that must be HTML-escaped in the table.
        WriteBagValue(metrics, u"ISPROP_GEN_MACHINENAME", CComVariant(u"node<1>&co"));
        WriteBagValue(metrics, u"ISPROP_GEN_MACH_OSNAME", CComVariant(u"Linux"));
        WriteBagValue(metrics, u"ISPROP_GEN_MACH_MEMORYSIZE", CComVariant(u"512"));
        // The only metric stored as a LONG; the rest are text, so both conversion directions are
        // tested.
        WriteBagValue(metrics, u"ISPROP_GEN_MACH_CUPQUANTITY", CComVariant(LONG(8)));
        WriteBagValue(metrics, u"ISPROP_GEN_DISKSPACE_TOTAL", CComVariant(u"2048"));
        WriteBagValue(metrics, u"ISPROP_GEN_DISKSPACE_USED", CComVariant(u"1024"));
        WriteBagValue(metrics, u"ISPROP_GEN_VERSION", CComVariant(u"12.1 <beta>"));
        WriteBagValue(metrics, u"ISPROP_GEN_SPEED", CComVariant(u"2.5"));
        CComVariant when;
        when.vt = VT_DATE;
        when.date = 46005.5;  // 2025-12-12 12:00
        WriteBagValue(metrics, u"ISPROP_GEN_CURTIME", when);
        when.date = 46004.25;
        WriteBagValue(metrics, u"ISPROP_GEN_STARTTIME", when);
        // Reading a metric through admin reads this bag's metrics.
        ASSERT_EQ(MakeServerGeneralAdmin(server, &admin), S_OK);
    }
    void TearDown() override {
        ClearRepositoryFailures();
        admin.Release();
        server.Release();
        PageFixture::TearDown();
    }
    static std::vector<std::u16string> Fields(const std::u16string& echo) {
        std::vector<std::u16string> fields;
        // Drops the first and last characters (the brackets) and splits at every bar, with no
        // nesting: "[a|b]" gives "a" and "b".
        std::u16string body = echo.substr(1, echo.size() - 2);
        size_t start = 0;
        for (size_t bar; (bar = body.find(u'|', start)) != std::u16string::npos; start = bar + 1)
            fields.push_back(body.substr(start, bar - start));
        fields.push_back(body.substr(start));
        return fields;
    }

    CComPtr<IPropBag> server;
    CComPtr<IServerGeneralAdmin> admin;
};

TEST_F(DestLibMetrics, MetricsChangeToTheTypeAskedFor) {
    SWCharString text, message;
    LONG number = 0;
    double real = 0;
    bool flag = false;
    // The metric is converted to the type of the output: LONG 8 becomes the text "8", the text
    // "512" a LONG, "2.5" a double, and 8 the flag true.
    EXPECT_TRUE(GetMetric(admin, SWCharString(u"ISPROP_GEN_MACH_CUPQUANTITY"), text, kCaller, Sink(), message));
    EXPECT_EQ(text, SWCharString(u"8"));
    EXPECT_TRUE(GetMetric(admin, SWCharString(u"ISPROP_GEN_MACH_MEMORYSIZE"), number, kCaller, Sink(), message));
    EXPECT_EQ(number, 512);
    EXPECT_TRUE(GetMetric(admin, SWCharString(u"ISPROP_GEN_SPEED"), real, kCaller, Sink(), message));
    EXPECT_DOUBLE_EQ(real, 2.5);
    EXPECT_TRUE(GetMetric(admin, SWCharString(u"ISPROP_GEN_MACH_CUPQUANTITY"), flag, kCaller, Sink(), message));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(GetMetricTextAsLong(admin, SWCharString(u"ISPROP_GEN_DISKSPACE_TOTAL"), number, kCaller, Sink(), message));
    EXPECT_EQ(number, 2048);
    EXPECT_TRUE(GetMetricTextAsDouble(admin, SWCharString(u"ISPROP_GEN_SPEED"), real, kCaller, Sink(), message));
    EXPECT_TRUE(request->Reports().empty());

    // A text that is no number: false, nothing reported; a metric the server lacks: reported.
    number = 3;
    EXPECT_FALSE(GetMetricTextAsLong(admin, SWCharString(u"ISPROP_GEN_MACH_OSNAME"), number, kCaller, Sink(), message));
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(request->Reports().empty());
    // Reading "Linux" into a LONG fails and is reported, unlike the text-as-long read above. Two
    // reports in all.
    EXPECT_FALSE(GetMetric(admin, SWCharString(u"ISPROP_GEN_MACH_OSNAME"), number, kCaller, Sink(), message));
    EXPECT_FALSE(GetMetric(admin, SWCharString(u"NO_SUCH_METRIC"), text, kCaller, Sink(), message));
    EXPECT_EQ(message, MorLib400::GetCOMError(PROPBAG_E_NOT_FOUND));
    ASSERT_EQ(request->Reports().size(), 2u);
    EXPECT_EQ(request->Reports()[1].method, u"CTestPage::Show::GetMetric");
}

TEST_F(DestLibMetrics, MachineMetricsTable) {
    // Locale 0x0409 for the formatting of sizes and times.
    MetricsSession session(admin, S_OK, 0x0409);
    SWCharString html, message;
    // The service is asked for the server named by the second argument.
    ASSERT_TRUE(GetMachineMetricsHTML(&session, CComBSTR(u"node1.molv"), html, kCaller, Sink(), message));
    EXPECT_EQ(session.servers, std::vector<std::u16string>{u"node1.molv"});
    const std::vector<std::u16string> fields = Fields(html.str());
    // Ten fields: the table's template number, then nine metric values.
    ASSERT_EQ(fields.size(), 10u) << Utf8(html.str());
    EXPECT_EQ(fields[0], u"10019");
    EXPECT_EQ(fields[1], u"node&lt;1&gt;&amp;co");
    EXPECT_EQ(fields[2], u"Linux");
    // Disk sizes are formatted from their text in the session's locale.
    EXPECT_EQ(fields[3], FormatByteSizeText(SWCharString(u"2048"), 0x0409).str());
    EXPECT_EQ(fields[4], u"8");
    EXPECT_EQ(fields[5], FormatByteSizeText(SWCharString(u"1024"), 0x0409).str());
    EXPECT_EQ(fields[7], u"512.00 K");  // 512 K of memory = 524288 bytes
    EXPECT_EQ(fields[8], u"12.1 &lt;beta&gt;");
    const MorLib400::SDateTime current = MorLib400::qocDATEToSDateTime(46005.5, MorLib400::STimeZone::TZ_UTC);
    const MorLib400::SDateTime started = MorLib400::qocDATEToSDateTime(46004.25, MorLib400::STimeZone::TZ_UTC);
    // The current time is shown as a time only and the start time as date and time, both read as
    // UTC.
    EXPECT_EQ(fields[6], MorLib400::SLocale::FormatTime(current, 0x0409).str());
    EXPECT_EQ(fields[9], MorLib400::SLocale::FormatDateTime(started, 0x0409).str());
    EXPECT_TRUE(request->Reports().empty());

    // A session that cannot tell its locale formats in locale 1024.
    MetricsSession silent(admin, E_FAIL, 0);
    ASSERT_TRUE(GetMachineMetricsHTML(&silent, CComBSTR(u"node1.molv"), html, kCaller, Sink(), message));
    EXPECT_EQ(Fields(html.str())[3], FormatByteSizeText(SWCharString(u"2048"), 0x0400).str());
    EXPECT_EQ(Fields(html.str())[9], MorLib400::SLocale::FormatDateTime(started, 0x0400).str());
}

TEST_F(DestLibMetrics, AFailureStopsTheTableAfterOneReport) {
    struct Failure {
        const char* name;
        std::function<void(MetricsSession&)> arrange;
        const char16_t* method;
        // Counts every GetMetric call: the cupquantity metric is the fourth asked and the start
        // time the ninth.
        unsigned long metricsAsked;  // the failing one included; none after it
    };
    const Failure failures[] = {
        {"metric in the middle",
         [](MetricsSession&) { FailRepositoryOperation(ObjectPageOp::GetMetric, E_ACCESSDENIED, u"ISPROP_GEN_MACH_CUPQUANTITY"); },
         u"CTestPage::Show::GetMetric", 4},
        {"start time",
         [](MetricsSession&) { FailRepositoryOperation(ObjectPageOp::GetMetric, E_ACCESSDENIED, u"ISPROP_GEN_STARTTIME"); },
         u"CTestPage::Show::GetMachineMetricsHTML", 9},
        {"service", [](MetricsSession& s) { s.serviceAnswer = E_ACCESSDENIED; },
         u"CTestPage::Show::GetMachineMetricsHTML", 0},
    };
    for (const Failure& failure : failures) {
        ResetRequest();
        ClearRepositoryFailures();
        ResetRepositoryCallCounts();
        MetricsSession session(admin, S_OK, 0x0409);
        failure.arrange(session);
        SWCharString html(u"before"), message;
        EXPECT_FALSE(GetMachineMetricsHTML(&session, CComBSTR(u"node1.molv"), html, kCaller, Sink(), message))
            << failure.name;
        // On any failure the output keeps its old text, so no partial table is given.
        EXPECT_EQ(html, SWCharString(u"before")) << failure.name;
        EXPECT_EQ(message, MorLib400::GetCOMError(E_ACCESSDENIED)) << failure.name;
        ASSERT_EQ(request->Reports().size(), 1u) << failure.name;
        EXPECT_EQ(request->Reports()[0].method, failure.method) << failure.name;
        EXPECT_EQ(RepositoryCallCount(ObjectPageOp::GetMetric), failure.metricsAsked) << failure.name;
    }
}

// ---- the server object of a request ----

TEST_F(DestLibProperties, ServerObjectOfTheRequest) {
    struct Case {
        const char* query;
        bool result;
        std::u16string page;
    };
    // A missing ID, one that is no number, and one that overflows 32 bits all give the same error
    // page naming the "id" parameter. An ID that names no server gives a different page, and
    // server 16 is found with nothing written.
    const Case cases[] = {
        {"", false, u"[11245|/adm/|id|/adm/]"},
        {"id=7x", false, u"[11245|/adm/|id|/adm/]"},
        {"id=4294967312", false, u"[11245|/adm/|id|/adm/]"},  // 16 beyond 32 bits
        {"id=999", false, u"[11235|/adm/|/adm/]"},
        {"id=16", true, u""},
    };
    for (const Case& c : cases) {
        ResetRequest();
        request->SetQuery(c.query);
        SWCharString id;
        CComPtr<ISInfoObject> server;
        HRESULT hr = E_UNEXPECTED;
        EXPECT_EQ(GetServerObj(store, Writer(), UrlData(), Sink(), "CTestPage::Show", id, &server, &hr), c.result)
            << c.query;
        EXPECT_EQ(request->WrittenText(), c.page) << c.query;
        if (c.result) {
            ASSERT_TRUE(server);
            LONG serverId = 0;
            server->get_ID(&serverId);
            EXPECT_EQ(serverId, 16);
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(id, SWCharString(u"16"));
        } else {
            EXPECT_FALSE(server) << c.query;
            // Even on failure, hr holds the result of writing the error page.
            EXPECT_EQ(hr, S_OK) << c.query;  // the error page's own result
            ASSERT_EQ(request->Reports().size(), 1u) << c.query;
            EXPECT_EQ(request->Reports()[0].method, u"CTestPage::Show::GetServerObj") << c.query;
        }
    }

    ResetRequest();
    request->SetQuery("id=16");
    // The server lookup's query fails, so the page shows the COM error's text.
    FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY, u"VY_SYSTEMOBJECTS");
    SWCharString id;
    CComPtr<ISInfoObject> server;
    HRESULT hr = E_UNEXPECTED;
    EXPECT_FALSE(GetServerObj(store, Writer(), UrlData(), Sink(), "CTestPage::Show", id, &server, &hr));
    EXPECT_EQ(request->WrittenText(), u"[11233|" + MorLib400::GetCOMError(E_OUTOFMEMORY).str() + u"|/adm/|/adm/]");

    ResetRequest();
    // With no URL data the lookup gives the not-found page, and the report carries a message
    // template reference instead of an error text.
    EXPECT_FALSE(GetServerObj(store, Writer(), nullptr, Sink(), "CTestPage::Show", id, &server, &hr));
    EXPECT_EQ(request->WrittenText(), u"[11235|/adm/|/adm/]");
    EXPECT_EQ(request->Reports().at(0).message, u"{42254}");
}

}  // namespace
