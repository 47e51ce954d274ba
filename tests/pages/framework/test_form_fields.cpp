// What a form drew and what its save writes back: texts as the browser sends them back, lists
// drawn in part, and the fingerprint a form's page carries through its redraws.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "formfields.h"
#include "formfingerprint.h"
#include "pages/basicpage_fixture.h"
#include "patience.h"
#include "test_text.h"

using MorLib400::SWCharString;
using testtext::Utf8;

namespace {

constexpr char16_t kLone[] = {0xD800, 0};  // an unpaired surrogate

// A text posted back as the browser sends it stands for the stored text it was drawn from; a text
// changed in anything else is taken as posted.
TEST(FormFields, TheStoredTextWhenSentBackUnchanged) {
    struct Row {
        DrawnAs how;
        std::u16string posted, stored;
        bool unchanged;
    };
    const std::u16string nul(u"title\0after", 11);
    const Row rows[] = {
        // A text area sends every line break as CR LF and keeps the first one.
        {DrawnAs::Text, u"\r\nfirst\r\nsecond\r\n", u"\nfirst\nsecond\n", true},
        {DrawnAs::Text, u"a\r\nb", u"a\rb", true},
        {DrawnAs::Text, u"a\r\nb", u"a\r\nb", true},
        {DrawnAs::Text, u"a\r\nb", u"a\n\nb", false},
        {DrawnAs::Text, u"a\r\nb ", u"a\nb", false},
        {DrawnAs::Text, u"\r\n", u"", false},
        {DrawnAs::Text, u"", u"\n", false},
        {DrawnAs::Text, u"same", u"same", true},
        // A one-line box drops line breaks; blanks are the user's.
        {DrawnAs::Line, u"twolines", u"two\nlines", true},
        {DrawnAs::Line, u"twolines", u"two\r\nlines", true},
        {DrawnAs::Line, u"two lines", u"two\nlines", false},
        {DrawnAs::Line, u" a@b ", u"a@b", false},
        {DrawnAs::Text, u"twolines", u"two\nlines", false},
        // A NUL reads as U+FFFD; an unpaired surrogate reaches the browser as bytes that read
        // as U+FFFD each.
        {DrawnAs::Line, u"title\uFFFDafter", nul, true},
        {DrawnAs::Line, u"title", nul, false},
        {DrawnAs::Line, u"x\uFFFD\uFFFD\uFFFDy", u"x" + std::u16string(kLone) + u"y", true},
        {DrawnAs::Text, u"x\uFFFDy", u"x" + std::u16string(kLone) + u"y", true},
        {DrawnAs::Line, u"xy", u"x" + std::u16string(kLone) + u"y", false},
        // A pair of surrogates is one character, sent back as it is.
        {DrawnAs::Line, u"\U0001F600", u"\U0001F600", true},
        {DrawnAs::Line, u"\uFFFD", u"\U0001F600", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf8(row.posted) + " / " + Utf8(row.stored));
        EXPECT_EQ(SentBackUnchanged(row.how, SWCharString(row.stored), SWCharString(row.posted)), row.unchanged);
        EXPECT_EQ(StoredUnlessChanged(row.how, SWCharString(row.stored), SWCharString(row.posted)).str(),
                  row.unchanged ? row.stored : row.posted);
    }
}

// A list the form drew in part: entries it could not show stay, in their places and repeats; a
// list posted back as drawn is not written at all.
TEST(FormFields, ListsDrawnInPart) {
    struct Row {
        const char* what;
        std::vector<LONG> stored, posted;
        std::optional<std::vector<LONG>> written;
    };
    // 9999 names nothing, 116 is hidden from the user: neither was drawn.
    const auto shown = [](LONG id) { return id != 9999 && id != 116; };
    const Row rows[] = {
        {"posted back as drawn", {30, 30, 9999, 116}, {30}, std::nullopt},
        {"drawn in another order", {33, 40, 9999}, {40, 33}, std::nullopt},
        {"nothing stored, nothing posted", {}, {}, std::nullopt},
        {"a drawn entry taken out", {30, 30, 9999, 116, 31}, {31}, std::vector<LONG>{9999, 116, 31}},
        {"one added", {30, 30, 9999, 116}, {30, 40}, std::vector<LONG>{30, 30, 9999, 116, 40}},
        {"all the drawn ones taken out", {30, 9999}, {}, std::vector<LONG>{9999}},
        {"a hidden one posted", {30, 116}, {30, 116}, std::vector<LONG>{30, 116}},
        {"added twice", {}, {5, 7, 5}, std::vector<LONG>{5, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ChangedList(row.stored, shown, row.posted), row.written);
    }
    // The change itself: the places of the entries that go, and what comes after the rest.
    const std::optional<ListChange> change = ChangeOfList({30, 9999, 31, 30}, shown, {31, 12});
    ASSERT_TRUE(change);
    EXPECT_EQ(change->dropped, (std::vector<size_t>{0, 3}));
    EXPECT_EQ(change->added, std::vector<LONG>{12});
}

using FormDraw = PageFixture;

// A page drawn anew carries the fingerprint of what is stored now; drawn again by its own command
// with the first draw's fingerprint in its link, it carries that one, however the store changed.
TEST_F(FormDraw, TheFirstDrawsFingerprintTravelsWithTheRedraws) {
    FormFingerprint now;
    now.Add(SWCharString(u"stored now"));
    const std::u16string first = u"&fp=0123456789abcdef";
    struct Row {
        std::string query;
        std::u16string carried;
    };
    const Row rows[] = {
        {"cmd=recurr&id=1", FingerprintPart(now).str()},
        {"cmd=recurr&id=1&fp=0123456789abcdef", first},
        // Another command (the save answering with the page) draws anew.
        {"cmd=set_recurr&id=1&fp=0123456789abcdef", FingerprintPart(now).str()},
        // A fingerprint not as the pages write one is none.
        {"cmd=recurr&id=1&fp=0123456789ABCDEF", FingerprintPart(now).str()},
        {"cmd=recurr&id=1&fp=0123", FingerprintPart(now).str()},
    };
    for (const Row& row : rows) {
        ResetRequest();
        request->SetQuery(row.query);
        EXPECT_EQ(CarriedFingerprintPart(Face<IUrlData>(), u"recurr", now).str(), row.carried) << row.query;
    }
    // A sub-page passes on what it was given, and nothing when it was given none.
    ResetRequest();
    request->SetQuery("cmd=schedfor_list&id=1&fp=0123456789abcdef");
    EXPECT_EQ(PassedFingerprintPart(Face<IUrlData>()).str(), first);
    ResetRequest();
    request->SetQuery("cmd=schedfor_list&id=1");
    EXPECT_EQ(PassedFingerprintPart(Face<IUrlData>()).str(), u"");
    // Nothing stored is a state like any other: its fingerprint is the same at every reading.
    EXPECT_EQ(FormFingerprint().Text(), FormFingerprint().Text());
    EXPECT_NE(FormFingerprint().Text(), now.Text());
}

// A text is a fingerprint's whole text, what follows a NUL included.
TEST(FormFingerprintTexts, AreTakenWhole) {
    const std::u16string one(u"before\0after", 12), other(u"before\0other", 12);
    auto text = [](const std::u16string& added) { return FormFingerprint().Add(SWCharString(added)).Text().str(); };
    EXPECT_NE(text(one), text(other));
    EXPECT_NE(text(one), text(u"before"));
}

// A form that adds carries a draw of its own, claimed once per console session.
class DrawClaims : public PageFixture {
protected:
    // A request of the test's session for `query`.
    CComPtr<IRequest> RequestFor(const std::string& query) {
        CComPtr<console::ConsoleRequest> made;
        made.Attach(console::ConsoleRequest::Create());
        made->SetSession(session);
        made->SetQuery(query);
        return CComPtr<IRequest>(made.p);
    }
    static CComPtr<IUrlData> UrlOf(IRequest* of) {
        CComPtr<IUrlData> url;
        of->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&url));
        return url;
    }
    std::shared_ptr<console::ConsoleSession> session = console::ConsoleSession::Create();
};

// A request whose session tells the test when a post reads a draw that is being saved (kept as
// VT_NULL): from then on that post waits for the claim's end, which the test gives it.
class SavingSeen final : public IRequest, public ISessionData {
public:
    explicit SavingSeen(IRequest* inner) : m_inner(inner) {
        inner->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&m_session));
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_ISessionData) *ppv = static_cast<ISessionData*>(this);
        else if (riid == IID_IUnknown || riid == IID_IRequest) *ppv = static_cast<IRequest*>(this);
        else return m_inner->QueryInterface(riid, ppv);
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack, beyond every reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetValue(BSTR name, VARIANT value) override { return m_session->SetValue(name, value); }
    STDMETHODIMP GetValue(BSTR name, VARIANT* value) override {
        const HRESULT hr = m_session->GetValue(name, value);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reads;
        if (SUCCEEDED(hr) && value->vt == VT_NULL) m_savingSeen = true;
        m_changed.notify_all();
        return hr;
    }
    STDMETHODIMP GetSessionIdName(BSTR* name) override { return m_session->GetSessionIdName(name); }
    // True once a read found the draw being saved.
    bool WaitForSaving() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_savingSeen; });
    }
    int Reads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

private:
    CComPtr<IRequest> m_inner;
    CComPtr<ISessionData> m_session;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_savingSeen = false;
    int m_reads = 0;
};

TEST_F(DrawClaims, EachDrawIsTakenOnce) {
    // Another draw each time, sixteen digits.
    const std::u16string first = NewDrawPart().str(), second = NewDrawPart().str();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first.substr(0, 4), u"&fp=");
    EXPECT_NE(first, second);

    struct Row {
        const char* query;
        DrawClaim::Outcome outcome;
    };
    for (const Row& row : {Row{"id=1", DrawClaim::Unclaimed}, Row{"id=1&fp=", DrawClaim::Refused},
                           Row{"id=1&fp=0123456789ABCDEF", DrawClaim::Refused}, Row{"id=1&fp=0123", DrawClaim::Refused},
                           Row{"id=1&fp=0123456789abcdef%00", DrawClaim::Refused},
                           Row{"id=1&fp=0123456789abcdef", DrawClaim::Claimed}}) {
        CComPtr<IRequest> post = RequestFor(row.query);
        EXPECT_EQ(DrawClaim(post, UrlOf(post)).State(), row.outcome) << row.query;
    }
    // Given back (the claim above was not done), then done: taken, with what it made and posted.
    const std::string query = "id=1&fp=0123456789abcdef";
    CComPtr<IRequest> post = RequestFor(query);
    {
        DrawClaim claim(post, UrlOf(post));
        ASSERT_EQ(claim.State(), DrawClaim::Claimed);
        claim.Done(105, SWCharString(u"fedcba9876543210"));
        EXPECT_EQ(claim.State(), DrawClaim::Taken);
    }
    CComPtr<IRequest> again = RequestFor(query);
    DrawClaim taken(again, UrlOf(again));
    EXPECT_EQ(taken.State(), DrawClaim::Taken);
    EXPECT_EQ(taken.Made(), 105);
    EXPECT_EQ(taken.Posted().str(), u"fedcba9876543210");
    // Another session's draws are its own; without a session nothing is claimed.
    session = console::ConsoleSession::Create();
    CComPtr<IRequest> elsewhere = RequestFor(query);
    EXPECT_EQ(DrawClaim(elsewhere, UrlOf(elsewhere)).State(), DrawClaim::Claimed);
    ResetRequest();
    request->SetQuery(query);
    request->RefuseInterface(IID_ISessionData);
    EXPECT_EQ(DrawClaim(Request(), UrlData()).State(), DrawClaim::Unclaimed);
}

// A second post that comes while the first is being saved waits for its end: taken when the first
// was saved, its own when the first gave the draw back. The first ends only once the second has
// found the draw being saved, so the second has waited, and read the draw again after the end.
TEST_F(DrawClaims, ASecondPostWaitsForTheFirst) {
    for (const bool firstSaved : {true, false}) {
        const std::string query = "id=1&fp=00000000000000a" + std::string(firstSaved ? "1" : "2");
        CComPtr<IRequest> firstPost = RequestFor(query);
        auto first = std::make_unique<DrawClaim>(firstPost, UrlOf(firstPost));
        ASSERT_EQ(first->State(), DrawClaim::Claimed);
        CComPtr<IRequest> secondPost = RequestFor(query);
        SavingSeen watched(secondPost);
        DrawClaim::Outcome second = DrawClaim::Unclaimed;
        LONG made = -1;
        std::thread other([&] {
            DrawClaim claim(&watched, UrlOf(secondPost));
            second = claim.State();
            made = claim.Made();
        });
        const bool waiting = watched.WaitForSaving();
        EXPECT_TRUE(waiting) << "the second post never found the draw being saved";
        if (firstSaved) first->Done(7, SWCharString(u"posted"));
        first.reset();
        other.join();
        EXPECT_EQ(second, firstSaved ? DrawClaim::Taken : DrawClaim::Claimed);
        EXPECT_EQ(made, firstSaved ? 7 : 0);
        EXPECT_GE(watched.Reads(), 2) << "the second post did not read the draw again after the first ended";
    }
}

}  // namespace
