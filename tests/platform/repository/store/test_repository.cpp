// The repository on disk: objects and their property bags survive a reopen exactly, a commit
// lets the plug-in prepare first, and a commit that fails anywhere stores nothing.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "host_runner.h"
#include "com/safearray.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/bagview.h"
#include "repository/sqliterepository.h"
#include "test_support.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

using testsupport::ErrorText;
using testtext::Utf8;

// The exact contents of a value: its type and bits (texts unit by unit, reals in hex).
std::string ValueText(const VARIANT& v) {
    // Sixty-four bytes hold either one four-digit unit from the text loop or one "%a" rendering of
    // a double, the longest text either case writes.
    char buf[64];
    // The type number leads every result, so equal bits under different types never compare equal:
    // a VT_I4 of 5 gives "vt3:5".
    std::string out = "vt" + std::to_string(v.vt) + ":";
    switch (v.vt) {
    // These two types carry no payload, so they break out and return only the prefix, such as
    // "vt1:" for VT_NULL.
    case VT_EMPTY: case VT_NULL: break;
    case VT_BSTR:
        // A null BSTR is kept apart from an empty one: null gives "vt8:(null)", an empty text
        // gives "vt8:0[]".
        if (!v.bstrVal) return out + "(null)";
        // The length comes from SysStringLen, not from a terminator, so embedded null units are
        // counted and printed; "K" alone gives "vt8:1[004b]".
        out += std::to_string(SysStringLen(v.bstrVal)) + "[";
        for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) {
            // Each UTF-16 unit is written as four hex digits, so embedded nulls and lone
            // surrogates show exactly as stored.
            std::snprintf(buf, sizeof buf, "%04x", unsigned(v.bstrVal[i]));
            out += buf;
        }
        return out + "]";
    // "%a" prints the exact binary value in hex, so a round trip that loses even the last bit
    // shows; the float widens to double without loss.
    case VT_R4: std::snprintf(buf, sizeof buf, "%a", double(v.fltVal)); return out + buf;
    case VT_R8: case VT_DATE: std::snprintf(buf, sizeof buf, "%a", v.dblVal); return out + buf;
    // cVal is a char; the cast to int makes to_string print its number.
    case VT_I1: return out + std::to_string(int(v.cVal));
    case VT_UI1: return out + std::to_string(v.bVal);
    case VT_I2: return out + std::to_string(v.iVal);
    case VT_UI2: return out + std::to_string(v.uiVal);
    case VT_I4: case VT_INT: return out + std::to_string(v.lVal);
    case VT_UI4: case VT_UINT: return out + std::to_string(v.ulVal);
    case VT_ERROR: return out + std::to_string(v.scode);
    // boolVal is a VARIANT_BOOL, so true prints as -1 and false as 0.
    case VT_BOOL: return out + std::to_string(v.boolVal);
    case VT_UI8: return out + std::to_string(v.ullVal);
    // Every type not listed, VT_I8 and VT_CY among them, prints the union's 64-bit llVal.
    default: return out + std::to_string(v.llVal);
    }
    return out;
}

// A bag and everything nested in it, one line per property, in bag order.
std::string Dump(IPropBag* bag, const std::string& indent = "") {
    // A failure to list is reported, but the dump goes on with whatever entries came back.
    std::vector<PropBagEntry> entries;
    EXPECT_EQ(ListPropBag(bag, entries), S_OK);
    std::string out;
    for (const PropBagEntry& e : entries) {
        // The flags are printed in decimal on each line, so a changed flag alone makes two dumps
        // differ.
        out += indent + Utf8(e.name) + " flags=" + std::to_string(e.flags) + " ";
        // A nested bag recurses two spaces deeper and closes at its parent's indent, so comparing
        // dumps compares the whole tree's shape as well as its values.
        if (e.nested)
            out += "{\n" + Dump(e.nested, indent + "  ") + indent + "}\n";
        else
            out += ValueText(e.value) + "\n";
    }
    return out;
}

// The name becomes a BSTR key; the HRESULT of Add is returned unchanged so callers can assert on
// it.
HRESULT Put(IPropBag* bag, const std::u16string& name, const VARIANT& value, LONG flags = 0) {
    CComBSTR key(name);
    return bag->Add(key, value, flags, nullptr);
}

// Makes an in-memory bag, puts it under the name as an IDispatch value with the given flags, and
// returns it; the tests fill the returned bag after it has been put.
CComPtr<IPropBag> PutNested(IPropBag* bag, const std::u16string& name, LONG flags = PROPBAG_FLAG_NESTED_BAG) {
    CComPtr<MemoryPropBag> nested = MemoryPropBag::Create();
    // The cast goes through IPropBag, so the IDispatch stored is the one of the bag's IPropBag
    // interface.
    EXPECT_EQ(Put(bag, name, CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p))), flags), S_OK);
    return CComPtr<IPropBag>(nested.p);
}

// The nested bag of that name, as stored.
CComPtr<IPropBag> Nested(IPropBag* bag, const OLECHAR* name) {
    // On failure the returned pointer stays null, after the expectation has recorded the failure.
    CComPtr<IPropBag> nested;
    EXPECT_EQ(GetNestedBag(bag, name, false, nested), S_OK);
    return nested;
}

// Only vt is set; callers write the payload field that matches the type.
CComVariant Typed(VARTYPE vt) {
    CComVariant v;
    v.vt = vt;
    return v;
}

// True when stat succeeds on the path.
bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A plug-in object over a repository object: records PrepareForCommit and can change the
// object or refuse there.
class TestPlugin final : public ISDesktopPlugin {
public:
    // The wrapped object is held by a CComPtr, which keeps a reference for the plug-in's lifetime.
    explicit TestPlugin(ISInfoObject* inner) : m_inner(inner) {}
    // Counts PrepareForCommit calls, so a test can tell whether a commit reached the plug-in
    // before refusing.
    int prepared = 0;
    // Returned from PrepareForCommit; a failure here lets a test check that the commit stops and
    // stores nothing.
    HRESULT prepareResult = S_OK;
    std::u16string titleOnPrepare;  // put as the title when preparing, if not empty

    // Both answered interfaces come from the same pointer; for any other, *ppv is left null and
    // E_NOINTERFACE returned.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISDesktopPlugin) return E_NOINTERFACE;
        *ppv = static_cast<ISDesktopPlugin*>(this);
        AddRef();
        return S_OK;
    }
    // References are only counted; Release never deletes, and the count starts at 1 from m_refs.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack
    // CopyTo adds a reference for the caller.
    STDMETHODIMP GetInfoObject(ISInfoObject** pp) override { return m_inner.CopyTo(pp); }
    // May change the wrapped object's title before answering, so a test can see whether the commit
    // writes after preparing: the stored title is then the one set here.
    STDMETHODIMP PrepareForCommit(LONG) override {
        ++prepared;
        if (!titleOnPrepare.empty()) m_inner->put_Title(CComBSTR(titleOnPrepare));
        return prepareResult;
    }
    // The remaining members do nothing and succeed, except GetResourceString, which is not
    // implemented.
    STDMETHODIMP Initialize(ISInfoObject*, VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP PluginHook6(LONG) override { return S_OK; }
    STDMETHODIMP PluginHook7(LONG, LONG*) override { return S_OK; }
    STDMETHODIMP GetResourceString(ULONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP PluginHook9(LONG, LONG) override { return S_OK; }
    STDMETHODIMP PluginHook10() override { return S_OK; }
    STDMETHODIMP PluginHook11(LONG) override { return S_OK; }
    STDMETHODIMP PluginHook12() override { return S_OK; }
    STDMETHODIMP PluginHook13() override { return S_OK; }
    STDMETHODIMP PluginHook14(VARIANT_BOOL*) override { return S_OK; }

private:
    ULONG m_refs = 1;
    CComPtr<ISInfoObject> m_inner;
};

class RepositoryTest : public ::testing::Test {
protected:
    // Clears any injected property-bag failure so each test starts without one, then opens a
    // repository file in a fresh temporary folder.
    void SetUp() override {
        ClearPropBagFailures();
        path = data.path + "/repository.db";
        // Opening does not create the file; the missing-object test expects none to exist after a
        // failed OpenObject.
        ASSERT_EQ(SqliteRepository::Open(path, repo), S_OK);
    }
    // A second connection to the same file, as another process would have.
    std::unique_ptr<SqliteRepository> Reopen() {
        // Each call opens its own connection, so what it reads comes from the file, not from the
        // first connection's objects in memory.
        std::unique_ptr<SqliteRepository> other;
        EXPECT_EQ(SqliteRepository::Open(path, other), S_OK);
        return other;
    }
    std::string StoredDump(LONG id) {
        CComPtr<RepositoryInfoObject> object;
        HRESULT hr = Reopen()->OpenObject(id, object);
        // On failure the dump becomes "open failed" and the code in decimal, so a comparison fails
        // and shows the code.
        return SUCCEEDED(hr) ? Dump(object->Bag()) : "open failed " + std::to_string(hr);
    }
    CComPtr<RepositoryInfoObject> NewCommitted(const std::u16string& title) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(repo->NewObject(u"Test.Kind", title, object), S_OK);
        // The repository's error text is printed if the commit fails.
        EXPECT_EQ(repo->Commit(object), S_OK) << ErrorText();
        return object;
    }

    // Members are destroyed in reverse order, so repo closes before the temporary folder goes.
    TempDataDir data;
    std::string path;
    std::unique_ptr<SqliteRepository> repo;
};

TEST_F(RepositoryTest, NestedBagsAndEveryValueTypeSurviveAReopenExactly) {
    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(repo->NewObject(u"Test.Kind", u"Round trip", object), S_OK);
    IPropBag* bag = object->Bag();

    // The text has an embedded null and a surrogate pair as well as the lone surrogate, to show
    // that every unit is kept.
    const char16_t textUnits[] = {u'K', 0x00E4, u'\0', 0xD83D, 0xDE00, 0xDC00 /* a lone surrogate */};
    CComVariant text;
    text.vt = VT_BSTR;
    // The explicit length keeps the embedded null and every unit after it in the string.
    text.bstrVal = SysAllocStringLen(textUnits, UINT(std::size(textUnits)));
    CComVariant nullText = Typed(VT_BSTR);
    struct {
        const char16_t* name;
        CComVariant value;
        LONG flags;
    } values[] = {
        {u"I4", CComVariant(LONG(-123456)), 0},
        {u"I4Max", CComVariant(std::numeric_limits<LONG>::max()), 0x40},
        {u"BoolTrue", CComVariant(true), 0},
        {u"BoolFalse", CComVariant(false), 0x2000000},
        {u"Text", text, 7},
        {u"EmptyText", CComVariant(u""), 0},
        {u"NullText", nullText, 0},
        {u"Empty", Typed(VT_EMPTY), 0},
        {u"Null", Typed(VT_NULL), 0},
    };
    // Each value is put with its own flags, so the dump also compares flags after the reopen.
    for (auto& v : values) ASSERT_EQ(Put(bag, v.name, v.value, v.flags), S_OK);
    // Types without a matching CComVariant constructor are set field by field; an ASSERT inside
    // this lambda returns from the lambda only, not from the test.
    auto put = [&](const char16_t* name, VARTYPE vt, auto set) {
        CComVariant v = Typed(vt);
        set(v);
        ASSERT_EQ(Put(bag, name, v), S_OK);
    };
    put(u"I1", VT_I1, [](VARIANT& v) { v.cVal = -5; });
    put(u"UI1", VT_UI1, [](VARIANT& v) { v.bVal = 250; });
    put(u"I2", VT_I2, [](VARIANT& v) { v.iVal = -32768; });
    put(u"UI2", VT_UI2, [](VARIANT& v) { v.uiVal = 65535; });
    put(u"UI4", VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; });
    put(u"INT", VT_INT, [](VARIANT& v) { v.lVal = -7; });
    put(u"UINT", VT_UINT, [](VARIANT& v) { v.ulVal = 4000000000u; });
    put(u"I8", VT_I8, [](VARIANT& v) { v.llVal = std::numeric_limits<LONGLONG>::min(); });
    put(u"UI8", VT_UI8, [](VARIANT& v) { v.ullVal = std::numeric_limits<ULONGLONG>::max(); });
    // The currency value is written through llVal, the same 64-bit field that ValueText prints.
    put(u"CY", VT_CY, [](VARIANT& v) { v.llVal = 123456789012345; });
    put(u"R4", VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; });
    put(u"R8", VT_R8, [](VARIANT& v) { v.dblVal = -1.0 / 3.0; });
    put(u"Date", VT_DATE, [](VARIANT& v) { v.dblVal = 39521.75; });
    put(u"Error", VT_ERROR, [](VARIANT& v) { v.scode = (SCODE)0x80020004; });

    // Two levels of nested bags, a bag collection's numbered items among them, and a property
    // that stands for a nested bag not made yet.
    CComPtr<IPropBag> days = PutNested(bag, WP_QO_TEMPLATE_DAYS_W);
    // The nested bag must also answer as a bag collection before numbered items can be added.
    CComQIPtr<IBagCollection> items(days);
    ASSERT_TRUE(items);
    // Binds the collection to the WP_QO_TOTAL_W property before any item is added.
    ASSERT_EQ(items->Bind(CComBSTR(WP_QO_TOTAL_W), CComBSTR(u"")), S_OK);
    // Two items, each with two values and a nested "Deeper" bag holding a text, give the second
    // level of nesting.
    for (int i = 0; i < 2; ++i) {
        CComPtr<IPropBag> item;
        ASSERT_EQ(items->Add(&item), S_OK);
        ASSERT_EQ(Put(item, WP_QO_DATES_START_DAY_W, CComVariant(LONG(10 + i))), S_OK);
        ASSERT_EQ(Put(item, WP_QO_GROUP_ID_W, CComVariant(LONG(255))), S_OK);
        CComPtr<IPropBag> deeper = PutNested(item, u"Deeper", 0x8000001);
        ASSERT_EQ(Put(deeper, u"Leaf", CComVariant(u"leaf text")), S_OK);
    }
    ASSERT_EQ(Put(days, WP_QO_MAX_W, CComVariant(LONG(3))), S_OK);
    // An empty text flagged as a nested bag stands for a bag not made yet; the reread object makes
    // it on first use further down.
    ASSERT_EQ(Put(bag, u"Unmade", CComVariant(u""), PROPBAG_FLAG_NESTED_BAG), S_OK);
    CComPtr<IPropBag> emptyNested = PutNested(bag, u"EmptyNested");

    // The dump is taken in memory before the commit and compared with a fresh connection's read,
    // so every name, flag, type and bit must come back exactly.
    const std::string before = Dump(bag);
    ASSERT_EQ(repo->Commit(object), S_OK) << ErrorText();
    EXPECT_EQ(StoredDump(object->Id()), before);

    // The reread bag works as a bag: its items are a bag collection again, and the unmade nested
    // bag is made on first use.
    CComPtr<RepositoryInfoObject> reread;
    // Read through a new connection, so the collection and the unmade bag are rebuilt from what
    // was stored.
    ASSERT_EQ(Reopen()->OpenObject(object->Id(), reread), S_OK);
    CComPtr<IPropBagProperty> daysProperty;
    ASSERT_EQ(reread->Bag()->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &daysProperty), S_OK);
    CComPtr<IPropBag> rereadDays;
    ASSERT_EQ(daysProperty->get_NestedBag(&rereadDays), S_OK);
    CComQIPtr<IBagCollection> rereadItems(rereadDays);
    ASSERT_TRUE(rereadItems);
    LONG count = 0;
    ASSERT_EQ(rereadItems->get_Count(&count), S_OK);
    // Two, one for each item added before the commit.
    EXPECT_EQ(count, 2);
    CComPtr<IPropBagProperty> unmade;
    ASSERT_EQ(reread->Bag()->get_Item(CComVariant(u"Unmade"), &unmade), S_OK);
    CComPtr<IPropBag> made;
    // Asking the unmade property for its nested bag succeeds and yields a bag.
    EXPECT_EQ(unmade->get_NestedBag(&made), S_OK);
    EXPECT_TRUE(made);
}

TEST_F(RepositoryTest, ObjectFieldsAreStoredOnlyByACommit) {
    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(repo->NewObject(u"KorvaneEnterprise.Calendar", u"Holidays", object), S_OK);
    // New objects get IDs from 100 up.
    EXPECT_GE(object->Id(), 100);
    EXPECT_TRUE(object->IsNew());
    // The store is made to take the object's ID, and holds no object before the commit.
    EXPECT_TRUE(FileExists(path));
    std::vector<StoredObject> listed;
    ASSERT_EQ(repo->ListObjects(u"", listed), S_OK);
    EXPECT_TRUE(listed.empty());

    ASSERT_EQ(object->put_Description(CComBSTR(u"Days off")), S_OK);
    ASSERT_EQ(object->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(22))), S_OK);
    ASSERT_EQ(Put(object->Bag(), WP_QO_NEWOBJECT_W, CComVariant(true), 0x2000000), S_OK);
    // The object's ID property refuses writes.
    EXPECT_EQ(object->put_Property(CComBSTR(kPropObjectId), CComVariant(LONG(1))), E_ACCESSDENIED);
    ASSERT_EQ(repo->Commit(object), S_OK) << ErrorText();
    // The commit clears the object's new mark.
    EXPECT_FALSE(object->IsNew());

    CComPtr<RepositoryInfoObject> reread;
    ASSERT_EQ(Reopen()->OpenObject(object->Id(), reread), S_OK);
    LONG id = 0, parent = 0;
    CComBSTR title, description, progId;
    LCID locale = 0;
    EXPECT_EQ(reread->get_ID(&id), S_OK);
    EXPECT_EQ(reread->get_ParentID(&parent), S_OK);
    EXPECT_EQ(reread->get_Title(&title), S_OK);
    EXPECT_EQ(reread->get_Description(&description), S_OK);
    EXPECT_EQ(reread->get_ProgID(&progId), S_OK);
    EXPECT_EQ(reread->get_Locale(&locale), S_OK);
    EXPECT_EQ(id, object->Id());
    EXPECT_EQ(parent, 22);
    EXPECT_EQ(title.str(), u"Holidays");
    EXPECT_EQ(description.str(), u"Days off");
    EXPECT_EQ(progId.str(), u"KorvaneEnterprise.Calendar");
    // An object given no locale is stored with the default one.
    EXPECT_EQ(locale, kDefaultObjectLocale);
    // The mark of a new object does not outlive the commit, in the store or in memory.
    CComVariant mark;
    EXPECT_EQ(reread->get_Property(CComBSTR(WP_QO_NEWOBJECT_W), &mark), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(object->get_Property(CComBSTR(WP_QO_NEWOBJECT_W), &mark), PROPBAG_E_NOT_FOUND);

    // A second new object gets the next ID; the list has both by kind.
    CComPtr<RepositoryInfoObject> other = NewCommitted(u"Other");
    // IDs are handed out one after another.
    EXPECT_EQ(other->Id(), object->Id() + 1);
    // The kind filter returns only matching objects; an empty kind lists every object.
    ASSERT_EQ(Reopen()->ListObjects(u"KorvaneEnterprise.Calendar", listed), S_OK);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, object->Id());
    EXPECT_EQ(listed[0].title, u"Holidays");
    EXPECT_EQ(listed[0].parentId, 22);
    ASSERT_EQ(Reopen()->ListObjects(u"", listed), S_OK);
    EXPECT_EQ(listed.size(), 2u);
}

TEST_F(RepositoryTest, AnObjectChangesByWhatItHoldsNotByWhereItsViewsPutIt) {
    CComPtr<RepositoryInfoObject> made;
    ASSERT_EQ(repo->NewObject(u"Test.Kind", u"Lists", made), S_OK);
    CComPtr<IPropBag> list = PutNested(made->Bag(), u"L");
    for (LONG id : {5, 6}) ASSERT_EQ(numbered::AppendValue(list, CComVariant(id)), S_OK);
    ASSERT_EQ(Put(made->Bag(), u"A", CComVariant(LONG(1))), S_OK);
    ASSERT_EQ(repo->Commit(made), S_OK) << ErrorText();

    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(repo->OpenObject(made->Id(), object), S_OK);
    // The answer starts true, so an IsChanged that never sets it reads as changed.
    auto changed = [&] {
        bool answer = true;
        EXPECT_EQ(object->IsChanged(answer), S_OK);
        return answer;
    };
    EXPECT_FALSE(changed());
    // The same items written anew (the list's count now before them), a property put back at the
    // end of its bag, and parts made by reading that hold nothing: no change.
    CComPtr<IPropBag> stored;
    ASSERT_EQ(GetNestedBag(object->Bag(), u"L", false, stored), S_OK);
    // Both items are removed and appended again with the same values, leaving the list 5, 6 as
    // before.
    ASSERT_EQ(numbered::Delete(stored, 2), S_OK);
    ASSERT_EQ(numbered::Delete(stored, 1), S_OK);
    for (LONG id : {5, 6}) ASSERT_EQ(numbered::AppendValue(stored, CComVariant(id)), S_OK);
    ASSERT_EQ(RemoveBagValue(object->Bag(), u"A"), S_OK);
    ASSERT_EQ(Put(object->Bag(), u"A", CComVariant(LONG(1))), S_OK);
    PutNested(object->Bag(), u"Empty");
    CComPtr<IPropBag> emptyList = PutNested(PutNested(object->Bag(), u"Outer"), u"NoItems");
    ASSERT_EQ(numbered::Clear(emptyList), S_OK);
    EXPECT_FALSE(changed());
    // What it holds: another order of the items, another value, a flag, an item in a new list.
    ASSERT_EQ(WriteBagValue(stored, u"1", CComVariant(LONG(6))), S_OK);
    EXPECT_TRUE(changed());
    ASSERT_EQ(WriteBagValue(stored, u"1", CComVariant(LONG(5))), S_OK);
    EXPECT_FALSE(changed());
    // The same value with flags 4 counts as changed; the next line puts the flags back to 0.
    ASSERT_EQ(Put(object->Bag(), u"A", CComVariant(LONG(1)), 4), S_OK);
    EXPECT_TRUE(changed());
    ASSERT_EQ(Put(object->Bag(), u"A", CComVariant(LONG(1))), S_OK);
    // One item in a list that was empty is a change.
    ASSERT_EQ(numbered::AppendValue(emptyList, CComVariant(LONG(0))), S_OK);
    EXPECT_TRUE(changed());
}

// A commit writes what the object holds, but no part that a read made and that holds nothing: a
// list or bag another client stored empty stays, one a view made on reading is not written with
// the object's next change.
TEST_F(RepositoryTest, AChangeWritesNoPartAReadMadeEmpty) {
    CComPtr<RepositoryInfoObject> made;
    ASSERT_EQ(repo->NewObject(u"Test.Kind", u"Parts", made), S_OK);
    ASSERT_EQ(Put(made->Bag(), u"A", CComVariant(LONG(1))), S_OK);
    // Stored empty at creation, so reads of this list must keep it.
    ASSERT_EQ(numbered::Clear(PutNested(made->Bag(), u"StoredEmpty")), S_OK);
    // An empty nested bag inside another, also stored with the object.
    PutNested(PutNested(made->Bag(), u"Held"), u"Inner");
    ASSERT_EQ(repo->Commit(made), S_OK) << ErrorText();

    // Two rounds, so a second commit on top of the first also writes none of the read-made parts.
    for (LONG value : {2, 3}) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(repo->OpenObject(made->Id(), object), S_OK);
        // Empty parts made on the opened object, which the commit must not write.
        PutNested(object->Bag(), u"MadeByReading");
        ASSERT_EQ(numbered::Clear(PutNested(PutNested(object->Bag(), u"Outer"), u"NoItems")), S_OK);
        ASSERT_EQ(Put(object->Bag(), u"A", CComVariant(value)), S_OK);
        ASSERT_EQ(repo->Commit(object), S_OK) << ErrorText();

        CComPtr<RepositoryInfoObject> read;
        ASSERT_EQ(Reopen()->OpenObject(made->Id(), read), S_OK);
        CComPtr<IPropBag> part;
        // Parts stored empty when the object was made are still found after each commit.
        EXPECT_EQ(GetNestedBag(read->Bag(), u"StoredEmpty", false, part), S_OK) << value;
        part.Release();
        EXPECT_EQ(GetNestedBag(Nested(read->Bag(), u"Held"), u"Inner", false, part), S_OK) << value;
        for (const char16_t* gone : {u"MadeByReading", u"Outer"}) {
            part.Release();
            // Parts made by reading and never filled are absent from the stored object.
            EXPECT_EQ(GetNestedBag(read->Bag(), gone, false, part), PROPBAG_E_NOT_FOUND) << value;
        }
        CComVariant a;
        EXPECT_EQ(read->get_Property(CComBSTR(u"A"), &a), S_OK);
        // A wrong type gives -1, so the failure message shows the value was not the one committed.
        EXPECT_EQ(a.vt == VT_I4 ? a.lVal : -1, value);
    }
}

// Whatever an object holds, it reads back unchanged, by another store as by its own: a value of
// every kind the store keeps, flags, an empty text, nested bags and lists, and a wrong ID written
// into its bag.
TEST_F(RepositoryTest, AnObjectReadsBackUnchanged) {
    CComPtr<RepositoryInfoObject> made;
    ASSERT_EQ(repo->NewObject(u"Test.Kind", u"Every kind", made), S_OK);
    IPropBag* bag = made->Bag();
    // Freeing the empty string and nulling the pointer leaves a VT_BSTR with a null BSTR.
    CComVariant nullText(u"");
    SysFreeString(nullText.bstrVal);
    nullText.bstrVal = nullptr;
    CComVariant real4, date, deep, wide, yes(true), nothing;
    real4.vt = VT_R4;
    real4.fltVal = 1.25f;
    date.vt = VT_DATE;
    date.date = 45000.5;
    deep.vt = VT_R8;
    deep.dblVal = 2.5;
    wide.vt = VT_I8;
    wide.llVal = LONGLONG(1) << 40;
    nothing.vt = VT_NULL;
    ASSERT_EQ(Put(bag, u"Text", CComVariant(u"caf\u00e9 \u65e5"), 4), S_OK);
    ASSERT_EQ(Put(bag, u"NullText", nullText), S_OK);
    ASSERT_EQ(Put(bag, u"Real4", real4), S_OK);
    ASSERT_EQ(Put(bag, u"Date", date), S_OK);
    ASSERT_EQ(Put(bag, u"Wide", wide), S_OK);
    ASSERT_EQ(Put(bag, u"Yes", yes), S_OK);
    ASSERT_EQ(Put(bag, u"Nothing", nothing), S_OK);
    // A number under QO_ID that is not the object's ID; it must read back as it was put.
    ASSERT_EQ(Put(bag, u"QO_ID", CComVariant(LONG(987654))), S_OK);
    CComPtr<IPropBag> outer = PutNested(bag, u"Outer");
    ASSERT_EQ(Put(PutNested(outer, u"Inner"), u"Deep", deep), S_OK);
    CComPtr<IPropBag> list = PutNested(outer, u"List");
    for (LONG id : {7, 8, 9}) ASSERT_EQ(numbered::AppendValue(list, CComVariant(id)), S_OK);
    ASSERT_EQ(numbered::Clear(PutNested(bag, u"EmptyList")), S_OK);
    ASSERT_EQ(repo->Commit(made), S_OK) << ErrorText();

    // Both the committing connection and a fresh one must read the object as unchanged.
    for (bool sameStore : {true, false}) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ((sameStore ? repo->OpenObject(made->Id(), object) : Reopen()->OpenObject(made->Id(), object)),
                  S_OK);
        // Starts true, so only an explicit "unchanged" from IsChanged passes.
        bool changed = true;
        EXPECT_EQ(object->IsChanged(changed), S_OK);
        EXPECT_FALSE(changed) << (sameStore ? "same store" : "another store");
    }

    // Each change, however small, is one; each on the object as read.
    const std::vector<std::pair<const char*, std::function<void(IPropBag*)>>> changes = {
        {"a real", [&](IPropBag* b) { real4.fltVal = 1.5f; EXPECT_EQ(Put(b, u"Real4", real4), S_OK); }},
        {"a text of the same length", [](IPropBag* b) { EXPECT_EQ(Put(b, u"Text", CComVariant(u"cafe \u65e5"), 4), S_OK); }},
        {"two values swapped", [](IPropBag* b) {
             // Swapping 7 and 9 keeps the list's values and length; only the order differs.
             CComPtr<IPropBag> list = Nested(Nested(b, u"Outer"), u"List");
             EXPECT_EQ(WriteBagValue(list, u"1", CComVariant(LONG(9))), S_OK);
             EXPECT_EQ(WriteBagValue(list, u"3", CComVariant(LONG(7))), S_OK);
         }},
        {"a value moved a bag down", [](IPropBag* b) {
             // The value keeps its type and bits and only moves into Outer, which must still count
             // as a change.
             EXPECT_EQ(RemoveBagValue(b, u"Wide"), S_OK);
             CComVariant wide = Typed(VT_I8);
             wide.llVal = LONGLONG(1) << 40;
             EXPECT_EQ(Put(Nested(b, u"Outer"), u"Wide", wide), S_OK);
         }},
        {"an item in the empty list",
         [](IPropBag* b) { EXPECT_EQ(numbered::AppendValue(Nested(b, u"EmptyList"), CComVariant(LONG(0))), S_OK); }},
        {"a flag", [](IPropBag* b) { EXPECT_EQ(Put(b, u"Yes", CComVariant(true), 8), S_OK); }},
    };
    // Each change is made on a freshly opened object, so the changes never add up, and none is
    // committed.
    for (const auto& [what, change] : changes) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(repo->OpenObject(made->Id(), object), S_OK);
        change(object->Bag());
        // Starts false here, so only an explicit "changed" passes.
        bool changed = false;
        EXPECT_EQ(object->IsChanged(changed), S_OK);
        EXPECT_TRUE(changed) << what;
    }
}

TEST_F(RepositoryTest, TextsThatLookLikeSqlAreStoredAsTheyAre) {
    const std::u16string title = u"x'); DROP TABLE objects; --";
    CComPtr<RepositoryInfoObject> object = NewCommitted(title);
    std::vector<StoredObject> listed;
    // The quotes are part of the kind compared, so this filter matches no object.
    ASSERT_EQ(Reopen()->ListObjects(u"Test.Kind' OR '1'='1", listed), S_OK);
    EXPECT_TRUE(listed.empty());
    ASSERT_EQ(Reopen()->ListObjects(u"Test.Kind", listed), S_OK);
    ASSERT_EQ(listed.size(), 1u);
    // The title comes back exactly as it was given.
    EXPECT_EQ(listed[0].title, title);
}

TEST_F(RepositoryTest, AMissingObjectOrStoreIsReportedAndNothingIsCreated) {
    CComPtr<RepositoryInfoObject> object;
    // With nothing committed, opening fails as not found and the error text names the ID.
    EXPECT_EQ(repo->OpenObject(100, object), PROPBAG_E_NOT_FOUND);
    EXPECT_NE(ErrorText().find("no object with ID 100"), std::string::npos);
    // The failed open leaves no store file behind.
    EXPECT_FALSE(FileExists(path));

    NewCommitted(u"There");
    EXPECT_EQ(Reopen()->OpenObject(999, object), PROPBAG_E_NOT_FOUND);
    // A failed open leaves the out pointer null.
    EXPECT_FALSE(object);

    const std::string notADatabase = data.path + "/not-a-database";
    // 2048 bytes of 'x' make a file that is not a database; opening it fails, sets no repository
    // and leaves an error text.
    std::ofstream(notADatabase) << std::string(2048, 'x');
    std::unique_ptr<SqliteRepository> broken;
    EXPECT_TRUE(FAILED(SqliteRepository::Open(notADatabase, broken)));
    EXPECT_FALSE(broken);
    EXPECT_FALSE(ErrorText().empty());
}

// Every way a commit can fail leaves what was stored as it was, for all objects of the commit.
TEST_F(RepositoryTest, AFailedCommitLeavesTheStoredObjectsUnchanged) {
    CComPtr<RepositoryInfoObject> first = NewCommitted(u"First");
    CComPtr<RepositoryInfoObject> second = NewCommitted(u"Second");
    CComPtr<IPropBag> nested = PutNested(first->Bag(), u"Nested");
    ASSERT_EQ(Put(nested, u"Kept", CComVariant(LONG(1))), S_OK);
    ASSERT_EQ(repo->Commit(first), S_OK);
    // Snapshots read through a fresh connection, taken before any failing commit.
    const std::string firstStored = StoredDump(first->Id());
    const std::string secondStored = StoredDump(second->Id());

    auto changeBoth = [&] {
        ASSERT_EQ(first->put_Title(CComBSTR(u"First changed")), S_OK);
        ASSERT_EQ(Put(nested, u"Kept", CComVariant(LONG(2))), S_OK);
        ASSERT_EQ(Put(nested, u"Added", CComVariant(u"new")), S_OK);
        ASSERT_EQ(second->put_Description(CComBSTR(u"Second changed")), S_OK);
    };
    // Checks both stored objects and the list, which must still hold two objects with the first
    // titled "First".
    auto expectUnchanged = [&](const char* how) {
        EXPECT_EQ(StoredDump(first->Id()), firstStored) << how;
        EXPECT_EQ(StoredDump(second->Id()), secondStored) << how;
        std::vector<StoredObject> listed;
        ASSERT_EQ(Reopen()->ListObjects(u"", listed), S_OK);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].title, u"First") << how;
    };

    // Refused at the very end, after every row was written.
    changeBoth();
    // Every commit now fails at its end with this result and an error text containing "refused for
    // testing", until reset to S_OK below.
    repo->FailCommitsForTesting(E_FAIL);
    EXPECT_EQ(repo->Commit({first, second}), E_FAIL);
    EXPECT_NE(ErrorText().find("refused for testing"), std::string::npos);
    expectUnchanged("refused commit");
    repo->FailCommitsForTesting(S_OK);

    // A value the store cannot keep, in the second object of the commit.
    SAFEARRAYBOUND bound{1, 0};
    CComVariant array = Typed(VT_ARRAY | VT_UI1);
    array.parray = SafeArrayCreate(VT_UI1, 1, &bound);
    // The bag in memory takes the array; only the commit rejects it, with DISP_E_BADVARTYPE and an
    // error naming the property.
    ASSERT_EQ(Put(second->Bag(), u"Picture", array), S_OK);
    EXPECT_EQ(repo->Commit({first, second}), DISP_E_BADVARTYPE);
    EXPECT_NE(ErrorText().find("Picture"), std::string::npos);
    expectUnchanged("unstorable value");
    // Removed so the next case fails only for its own reason.
    ASSERT_EQ(second->Bag()->Delete(CComVariant(u"Picture")), S_OK);

    // A bag that holds itself.
    ASSERT_EQ(Put(nested, u"Loop", CComVariant(static_cast<IDispatch*>(nested.p)), PROPBAG_FLAG_NESTED_BAG), S_OK);
    EXPECT_EQ(repo->Commit({first, second}), E_INVALIDARG);
    expectUnchanged("bag holding itself");
    ASSERT_EQ(nested->Delete(CComVariant(u"Loop")), S_OK);

    // A bag that cannot be read while the commit walks it.
    FailPropBagOperation(PropBagOp::PropGetValue, E_OUTOFMEMORY, u"Added");
    EXPECT_EQ(repo->Commit({first, second}), E_OUTOFMEMORY);
    ClearPropBagFailures();
    expectUnchanged("unreadable bag");

    // The same commit goes through once nothing is in the way.
    ASSERT_EQ(repo->Commit({first, second}), S_OK) << ErrorText();
    EXPECT_EQ(StoredDump(first->Id()), Dump(first->Bag()));
    EXPECT_NE(StoredDump(first->Id()), firstStored);
}

TEST_F(RepositoryTest, ANewObjectWhoseCommitFailsIsNotStored) {
    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(repo->NewObject(u"Test.Kind", u"Never", object), S_OK);
    repo->FailCommitsForTesting(E_FAIL);
    EXPECT_EQ(repo->Commit(object), E_FAIL);
    // A failed commit leaves the object marked new, so it can be committed again.
    EXPECT_TRUE(object->IsNew());
    CComPtr<RepositoryInfoObject> reread;
    EXPECT_EQ(Reopen()->OpenObject(object->Id(), reread), PROPBAG_E_NOT_FOUND);
    repo->FailCommitsForTesting(S_OK);
    // The same object commits once the failure is removed.
    EXPECT_EQ(repo->Commit(object), S_OK);
    EXPECT_EQ(Reopen()->OpenObject(object->Id(), reread), S_OK);
}

TEST_F(RepositoryTest, APluginPreparesItsObjectBeforeItIsWritten) {
    CComPtr<RepositoryInfoObject> object = NewCommitted(u"Before");
    const std::string stored = StoredDump(object->Id());

    // The plug-in wraps an object already committed as "Before".
    TestPlugin plugin(object);
    plugin.titleOnPrepare = u"Prepared";
    plugin.prepareResult = E_UNEXPECTED;
    // The commit returns the plug-in's failure, having prepared once, and the stored object stays
    // as it was, although the title in memory was changed.
    EXPECT_EQ(repo->Commit(&plugin), E_UNEXPECTED);
    EXPECT_EQ(plugin.prepared, 1);
    EXPECT_EQ(StoredDump(object->Id()), stored);

    plugin.prepareResult = S_OK;
    // The second commit prepares again and stores the title set while preparing, so preparing
    // comes before writing.
    ASSERT_EQ(repo->Commit(&plugin), S_OK) << ErrorText();
    EXPECT_EQ(plugin.prepared, 2);
    CComPtr<RepositoryInfoObject> reread;
    ASSERT_EQ(Reopen()->OpenObject(object->Id(), reread), S_OK);
    CComBSTR title;
    ASSERT_EQ(reread->get_Title(&title), S_OK);
    EXPECT_EQ(title.str(), u"Prepared");

    // An object of another repository is refused.
    TempDataDir otherData;
    std::unique_ptr<SqliteRepository> other;
    ASSERT_EQ(SqliteRepository::Open(otherData.path + "/repository.db", other), S_OK);
    // Another repository refuses the object with E_INVALIDARG without preparing it: the count
    // stays 2.
    EXPECT_EQ(other->Commit(&plugin), E_INVALIDARG);
    EXPECT_EQ(plugin.prepared, 2);
}

}  // namespace
