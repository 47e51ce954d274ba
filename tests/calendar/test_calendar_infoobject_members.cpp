// Every InfoObject member that ISCalendar repeats, from Properties to SecurityInfo2, reached late
// bound on a calendar the repository hands out, as a script reaches it: by name through
// GetIDsOfNames and by its DISPID through Invoke. Each answers what the Calendar or the
// repository's object holds; a bad argument gets the answering object's own failure.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "calendar_factory.h"
#include "morlib/swcharstring.h"
#include "platform/repository/session_store.h"
#include "repository/objects/infoobject.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

constexpr LONG kCalendarId = 1234;

class CalendarInfoObjectMembers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        CComPtr<RepositoryInfoObject> made;
        // The new calendar gets the id that Read's query names as a literal, so the two must stay
        // equal; the parent id of 22 is what the ParentID row expects back.
        ASSERT_EQ(host->Repository().NewObjectAt(kCalendarId, u"KorvaneEnterprise.Calendar", u"Holidays", made), S_OK);
        ASSERT_EQ(made->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(22))), S_OK);
        // Only the committed object is seen by the session query in Read, so this must come before
        // Read.
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
        calendar = Read();
        ASSERT_TRUE(calendar);
    }

    // The calendar as the administrator's session reads it now (the query's answer is kept).
    CComPtr<IDispatch> Read() {
        // Any failure here (no store, a failed query, no first item) leaves object null, so Read
        // returns null; the DeleteNow test relies on that.
        CComPtr<ISInfoStore> store = repotest::StoreOf(*host, u"Administrator");
        // The earlier answer is dropped before a new query replaces it; Read keeps only the latest
        // answer.
        answer.Release();
        CComPtr<ISInfoObject> object;
        if (store && SUCCEEDED(store->Query(CComBSTR(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID=1234"), &answer)) &&
            answer)
            answer->get_Item(CComVariant(LONG(1)), &object);
        return CComQIPtr<IDispatch>(object);
    }

    // Calls the member late-bound; arguments in declared order, a put's value last.
    static HRESULT Call(IDispatch* object, DISPID id, WORD kind, std::vector<CComVariant> args, CComVariant& result) {
        // Invoke expects arguments last-first, so {name, value} becomes rgvarg = {value, name}.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A put must mark its last argument as the named DISPID_PROPERTYPUT argument; the other
        // kinds pass no named arguments.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), kind == DISPATCH_PROPERTYPUT ? &named : nullptr, UINT(reversed.size()),
                          kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
        // Clearing first releases whatever the previous call left in result.
        result.Clear();
        return object->Invoke(id, IID_NULL, 0x0409, kind, &params, &result, nullptr, nullptr);
    }

    // Declared before host, so host is destroyed first and never outlives the factory it was
    // given.
    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    // Kept as a member so the session's query answer stays alive for as long as the object read
    // from it is used.
    CComPtr<ISInfoObjects> answer;
    CComPtr<IDispatch> calendar;
};

// What a member's answer must be: its result code and a test of the value.
using Check = std::function<void(HRESULT hr, const CComVariant& value)>;

// With no test only the result code is checked; the lambda copies both expected and test, so the
// Check can outlive its arguments.
Check Gives(HRESULT expected, std::function<bool(const CComVariant&)> test = nullptr) {
    return [=](HRESULT hr, const CComVariant& value) {
        EXPECT_EQ(hr, expected);
        if (test) {
            // On failure the variant's type is printed, which shows whether the value or only its
            // type was wrong.
            EXPECT_TRUE(test(value)) << "value of type " << value.vt;
        }
    };
}
// Either object type is accepted; punkVal reads the same pointer slot as pdispVal.
bool AnObject(const CComVariant& v) { return (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal; }
bool NoObject(const CComVariant& v) { return (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && !v.punkVal; }
std::function<bool(const CComVariant&)> Text(std::u16string expected) {
    // A null BSTR is compared as an empty string.
    return [=](const CComVariant& v) { return v.vt == VT_BSTR && std::u16string(v.bstrVal ? v.bstrVal : u"") == expected; };
}
std::function<bool(const CComVariant&)> Number(LONG expected) {
    return [=](const CComVariant& v) { return v.vt == VT_I4 && v.lVal == expected; };
}
std::function<bool(const CComVariant&)> Truth(bool expected) {
    // Any nonzero boolVal counts as true, not only VARIANT_TRUE.
    return [=](const CComVariant& v) { return v.vt == VT_BOOL && (v.boolVal != VARIANT_FALSE) == expected; };
}
bool AText(const CComVariant& v) { return v.vt == VT_BSTR; }

// Rows run in table order and state carries over: each put comes before the get that reads it
// back, IsDirty is read after the puts but before Save, and Save comes before the store is read
// again at the end.
TEST_F(CalendarInfoObjectMembers, EveryMemberAnswersByNameAndByDispid) {
    // The calendar wrapped as an argument, so Equals can be asked about the object itself.
    CComVariant self(calendar.p);
    const struct {
        const char16_t* name;
        DISPID id;
        WORD kind;
        std::vector<CComVariant> args;
        Check check;
    } members[] = {
        {u"Properties", 0x0, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"Property", 0x1, DISPATCH_PROPERTYPUT, {CComVariant(u"QO_KEYWORD"), CComVariant(u"public")}, Gives(S_OK)},
        {u"Property", 0x1, DISPATCH_PROPERTYGET, {CComVariant(u"QO_KEYWORD")}, Gives(S_OK, Text(u"public"))},
        {u"Property", 0x1, DISPATCH_PROPERTYGET, {CComVariant(u"NO_SUCH_PROPERTY")}, Gives(PROPBAG_E_NOT_FOUND)},
        {u"ID", 0x2, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Number(kCalendarId))},
        {u"ParentID", 0x3, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Number(22))},
        {u"ParentID", 0x3, DISPATCH_PROPERTYPUT, {CComVariant(LONG(22))}, Gives(S_OK)},
        {u"Title", 0x4, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Text(u"Holidays"))},
        {u"Title", 0x4, DISPATCH_PROPERTYPUT, {CComVariant(u"Holidays")}, Gives(S_OK)},
        {u"Description", 0x5, DISPATCH_PROPERTYPUT, {CComVariant(u"Days off")}, Gives(S_OK)},
        {u"Description", 0x5, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Text(u"Days off"))},
        {u"Instance", 0x6, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Truth(false))},
        {u"Locale", 0x7, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Number(0x0409))},
        {u"Actions", 0x8, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"ParentInfoObjects", 0x9, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"Picture", 0xa, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"Picture", 0xa, DISPATCH_PROPERTYGET, {CComVariant(LONG(2))},
         Gives(S_OK, [](const CComVariant& v) { return v.vt == (VT_ARRAY | VT_UI1); })},
        {u"Picture", 0xa, DISPATCH_PROPERTYGET, {CComVariant(LONG(5))}, Gives(E_INVALIDARG)},
        // One of the calendar's own actions reaches the object, which offers it once Actions
        // has listed it; another is not passed on.
        {u"DoAction", 0xb, DISPATCH_METHOD, {CComVariant(LONG(0)), CComVariant(LONG(-1)), CComVariant()}, Gives(S_OK)},
        {u"DoAction", 0xb, DISPATCH_METHOD, {CComVariant(LONG(0)), CComVariant(LONG(-2)), CComVariant()}, Gives(S_OK)},
        {u"Files", 0xc, DISPATCH_PROPERTYGET, {}, Gives(S_OK, NoObject)},
        {u"QueryProperties", 0xd, DISPATCH_METHOD, {CComVariant(u"QO_NAME")}, Gives(S_OK)},
        {u"SchedulingInfo", 0xe, DISPATCH_PROPERTYGET, {}, Gives(S_FALSE, NoObject)},
        {u"ProcessingInfo", 0xf, DISPATCH_PROPERTYGET, {}, Gives(S_FALSE, NoObject)},
        {u"SecurityInfo", 0x10, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"PluginInterface", 0x11, DISPATCH_PROPERTYGET, {CComVariant(u"ISDesktopPluginInfo")}, Gives(S_OK, AnObject)},
        {u"PluginInterface", 0x11, DISPATCH_PROPERTYGET, {CComVariant(u"ISNothing")}, Gives(E_NOINTERFACE)},
        // Without a request the Calendar's page entry refuses the call.
        {u"DoHTMLAction", 0x12, DISPATCH_METHOD, {CComVariant(), CComVariant(LONG(-10005)), CComVariant(u"")},
         Gives(E_POINTER)},
        {u"Equals", 0x13, DISPATCH_METHOD, {self}, Gives(S_OK, Truth(true))},
        {u"Equals", 0x13, DISPATCH_METHOD, {CComVariant()}, Gives(E_POINTER)},
        {u"CUID", 0x14, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AText)},
        {u"GUID", 0x15, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AText)},
        {u"RUID", 0x16, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AText)},
        {u"ParentCUID", 0x17, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AText)},
        {u"ProgID", 0x18, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Text(u"KorvaneEnterprise.Calendar"))},
        {u"ObjectType", 0x19, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Number(0))},
        {u"Keyword", 0x1a, DISPATCH_PROPERTYPUT, {CComVariant(u"yearly")}, Gives(S_OK)},
        {u"Keyword", 0x1a, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Text(u"yearly"))},
        // Only an instance has a parent object (the object it was made from).
        {u"Parent", 0x1b, DISPATCH_PROPERTYGET, {}, Gives(S_FALSE, NoObject)},
        {u"IsDirty", 0x20, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Truth(true))},
        {u"Save", 0x1c, DISPATCH_METHOD, {}, Gives(S_OK)},
        {u"SendToDestination", 0x1e, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"Kind", 0x1f, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Text(u"Calendar"))},
        {u"MarkedAsRead", 0x21, DISPATCH_PROPERTYPUT, {CComVariant(true)}, Gives(S_OK)},
        {u"MarkedAsRead", 0x21, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Truth(true))},
        {u"Locked", 0x22, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Truth(false))},
        {u"ReleaseLock", 0x23, DISPATCH_METHOD, {}, Gives(S_FALSE)},
        {u"LockStatus", 0x24, DISPATCH_PROPERTYGET, {}, Gives(S_OK, Number(0))},
        {u"DeliverToInboxPrincipals", 0x25, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
        {u"SecurityInfo2", 0x26, DISPATCH_PROPERTYGET, {}, Gives(S_OK, AnObject)},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(testing::Message() << MorLib400::Utf16ToUtf8(m.name) << " kind " << m.kind);
        DISPID byName = DISPID_UNKNOWN;
        LPOLESTR name = const_cast<LPOLESTR>(m.name);
        // An unknown name stops the test here, since no DISPID would be left to call.
        ASSERT_EQ(calendar->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &byName), S_OK);
        EXPECT_EQ(byName, m.id);
        // Each row runs twice, once with the looked-up DISPID and once with the table's, even when
        // they are equal, so every put, action and save is repeated and must answer the same the
        // second time.
        for (DISPID id : {byName, m.id}) {
            CComVariant value;
            const HRESULT hr = Call(calendar, id, m.kind, m.args, value);
            // These two codes are ruled out on their own, so an unimplemented member fails here
            // even if a row's expected code was wrong.
            EXPECT_NE(hr, DISP_E_MEMBERNOTFOUND);
            EXPECT_NE(hr, E_NOTIMPL);
            m.check(hr, value);
        }
    }
    // What was put and saved is what the store holds now.
    CComPtr<IDispatch> again = Read();
    CComVariant value;
    ASSERT_TRUE(again);
    // value is reused; Call clears it before each Invoke.
    EXPECT_EQ(Call(again, 0x1a, DISPATCH_PROPERTYGET, {}, value), S_OK);
    EXPECT_TRUE(Text(u"yearly")(value));
    EXPECT_EQ(Call(again, 0x20, DISPATCH_PROPERTYGET, {}, value), S_OK);
    EXPECT_TRUE(Truth(false)(value));
}

// Kept apart from the table test because the calendar is gone afterwards and no other member could
// then be checked.
TEST_F(CalendarInfoObjectMembers, DeleteNowRemovesTheCalendarFromTheStore) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(u"DeleteNow");
    ASSERT_EQ(calendar->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &id), S_OK);
    EXPECT_EQ(id, 0x1d);
    CComVariant value;
    // Once the object is deleted, Read's query yields no item, so Read returns null.
    EXPECT_EQ(Call(calendar, id, DISPATCH_METHOD, {}, value), S_OK);
    EXPECT_FALSE(Read());
}

}  // namespace
