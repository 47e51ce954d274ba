// The standard VARIANT enumerator object: ranges it copies, adopts or borrows, the cursor walk,
// clones that share the array, and copies that fail half-way.
#include <gtest/gtest.h>

#include <vector>

#include "atl/atlenum.h"
#include "com/bstr.h"
#include "com/enumvariant.h"
#include "module.h"

namespace {

using EnumVariant = CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>>;

// Each variant owns a newly allocated string; the caller frees them with Clear, and tests compare
// LiveBstrCount before and after to catch a string left alive.
std::vector<VARIANT> Texts(std::initializer_list<const char16_t*> texts) {
    std::vector<VARIANT> out;
    for (const char16_t* t : texts) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(t);
        out.push_back(v);
    }
    return out;
}

void Clear(std::vector<VARIANT>& values) {
    for (VARIANT& v : values) VariantClear(&v);
}

std::u16string Text(const VARIANT& v) {
    // Anything but a non-null BSTR reads as empty, so an unset slot never matches an expected
    // text; SysStringLen keeps the whole stored length.
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

// The enumerator is held by a counted reference before Init, so it is released even when Init
// fails; owner and flags go straight to Init to choose copy, adopt or borrow.
CComPtr<IEnumVARIANT> Make(std::vector<VARIANT>& values, IUnknown* owner, CComEnumFlags flags) {
    EnumVariant* e = nullptr;
    EXPECT_EQ(EnumVariant::CreateInstance(&e), S_OK);
    CComPtr<IEnumVARIANT> out(e);
    EXPECT_EQ(e->Init(values.data(), values.data() + values.size(), owner, flags), S_OK);
    return out;
}

class EnumVariantTest : public ::testing::Test {
protected:
    // Switches off any allocation failure a test injected, so a test that stops early cannot leave
    // failures on for the next one.
    void TearDown() override { FailBstrAllocationAfter(-1); }
};

TEST_F(EnumVariantTest, CopiedRangeIsIndependentOfTheSource) {
    const long live = LiveBstrCount();
    std::vector<VARIANT> source = Texts({u"a", u"b", u"c"});
    CComPtr<IEnumVARIANT> en = Make(source, nullptr, AtlFlagCopy);
    // The fetches below still read "a", "b", "c" after the source strings are freed, which shows
    // the enumerator holds copies of its own.
    Clear(source);  // the enumerator keeps copies of its own

    VARIANT got[4];
    ULONG fetched = 0;
    ASSERT_EQ(en->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(Text(got[0]), u"a");
    EXPECT_EQ(Text(got[1]), u"b");
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    // Four are asked with one left: the call answers S_FALSE with fetched = 1, and only got[0] is
    // filled.
    ASSERT_EQ(en->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(Text(got[0]), u"c");
    VariantClear(&got[0]);
    en.Release();
    // Back to the starting count: releasing the enumerator freed its copies, and each fetched copy
    // was cleared above.
    EXPECT_EQ(LiveBstrCount(), live);
}

TEST_F(EnumVariantTest, NextSkipResetFollowTheEnumeratorContract) {
    std::vector<VARIANT> source = Texts({u"a", u"b", u"c"});
    CComPtr<IEnumVARIANT> en = Make(source, nullptr, AtlFlagCopy);
    VARIANT got[3];
    ULONG fetched = 7;
    // The fetched count may be null only when one element is asked for.
    EXPECT_EQ(en->Next(2, got, nullptr), E_POINTER);  // more than one needs a count
    // A null output array fails and still resets the count from 7 to 0.
    EXPECT_EQ(en->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(en->Skip(0), S_OK);
    EXPECT_EQ(en->Skip(2), S_OK);
    ASSERT_EQ(en->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(Text(got[0]), u"c");
    VariantClear(&got[0]);
    // Skipping past the end answers S_FALSE; so does Skip(4) over three elements after the Reset.
    EXPECT_EQ(en->Skip(1), S_FALSE);
    EXPECT_EQ(en->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(en->Reset(), S_OK);
    EXPECT_EQ(en->Skip(4), S_FALSE);
    EXPECT_EQ(en->Next(0, got, &fetched), S_OK);
    Clear(source);
}

TEST_F(EnumVariantTest, ClonesShareTheArrayAndOutliveTheirSource) {
    const long live = LiveBstrCount();
    // The module lock count must also come back, so that no clone keeps a lock after its release.
    const LONG locks = _Module.GetLockCount();
    std::vector<VARIANT> source = Texts({u"a", u"b", u"c"});
    CComPtr<IEnumVARIANT> en = Make(source, nullptr, AtlFlagCopy);
    Clear(source);
    VARIANT got[3];
    ASSERT_EQ(en->Skip(1), S_OK);
    const long beforeClone = LiveBstrCount();
    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(en->Clone(&clone), S_OK);
    // The clone shares the array, so cloning allocates no strings.
    EXPECT_EQ(LiveBstrCount(), beforeClone);  // no second copy of the values
    // The source is released before the clone is used, so the clone alone keeps the shared array
    // alive.
    en.Release();

    ULONG fetched = 0;
    // The clone starts at index 1, where its source stood: three asked yield "b" and "c" with
    // S_FALSE.
    ASSERT_EQ(clone->Next(3, got, &fetched), S_FALSE);  // starts where its source stood
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(Text(got[0]), u"b");
    EXPECT_EQ(Text(got[1]), u"c");
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    CComPtr<IEnumVARIANT> second;
    ASSERT_EQ(clone->Clone(&second), S_OK);  // a clone of a clone shares the same array
    clone.Release();
    // Reset goes back to "a", so a clone of a clone sees the whole array, not only the part after
    // its cursor.
    ASSERT_EQ(second->Reset(), S_OK);
    ASSERT_EQ(second->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(Text(got[0]), u"a");
    VariantClear(&got[0]);
    second.Release();
    EXPECT_EQ(LiveBstrCount(), live);
    EXPECT_EQ(_Module.GetLockCount(), locks);
}

TEST_F(EnumVariantTest, BorrowedRangeKeepsItsOwnerAlive) {
    // The owner here is another enumerator that owns the array; the borrower holds a reference.
    std::vector<VARIANT> source = Texts({u"x"});
    EnumVariant* owner = nullptr;
    ASSERT_EQ(EnumVariant::CreateInstance(&owner), S_OK);
    CComPtr<IEnumVARIANT> ownerRef(owner);
    // Allocated with new[] because an enumerator that takes ownership frees the array with
    // delete[].
    VARIANT* adopted = new VARIANT[1];
    // A bitwise copy: the string now belongs to the owner, so source is never cleared in this
    // test.
    adopted[0] = source[0];  // the array and its string now belong to the owner
    ASSERT_EQ(owner->Init(adopted, adopted + 1, nullptr, AtlFlagTakeOwnership), S_OK);

    EnumVariant* borrower = nullptr;
    ASSERT_EQ(EnumVariant::CreateInstance(&borrower), S_OK);
    CComPtr<IEnumVARIANT> borrowerRef(borrower);
    // Passing ownerRef as owner makes the borrower hold a reference, so once ownerRef is released
    // the array stays valid through the borrower alone.
    ASSERT_EQ(borrower->Init(adopted, adopted + 1, ownerRef, AtlFlagNoCopy), S_OK);
    ownerRef.Release();
    VARIANT got;
    ASSERT_EQ(borrowerRef->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(Text(got), u"x");
    VariantClear(&got);
}

TEST_F(EnumVariantTest, FailedCopiesHandNothingOut) {
    const long live = LiveBstrCount();
    std::vector<VARIANT> source = Texts({u"a", u"b", u"c"});
    {
        // Init: the second copy fails; nothing is kept.
        EnumVariant* e = nullptr;
        ASSERT_EQ(EnumVariant::CreateInstance(&e), S_OK);
        CComPtr<IEnumVARIANT> en(e);
        // One allocation succeeds and the next fails, so Init copies "a" and then fails on "b".
        FailBstrAllocationAfter(1);
        EXPECT_EQ(e->Init(source.data(), source.data() + 3, nullptr, AtlFlagCopy), E_OUTOFMEMORY);
        VARIANT got;
        ULONG fetched = 9;
        // After the failed Init the enumerator holds nothing: S_FALSE with fetched set to 0.
        EXPECT_EQ(en->Next(1, &got, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
    }
    CComPtr<IEnumVARIANT> en = Make(source, nullptr, AtlFlagCopy);
    const long filled = LiveBstrCount();
    VARIANT got[3];
    ULONG fetched = 9;
    FailBstrAllocationAfter(1);
    // Next copies "a" and fails on "b"; the whole call reports nothing fetched.
    EXPECT_EQ(en->Next(3, got, &fetched), E_OUTOFMEMORY);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(LiveBstrCount(), filled);  // the copy made before the failure was taken back
    ASSERT_EQ(en->Next(1, got, nullptr), S_OK);  // and the cursor did not move
    EXPECT_EQ(Text(got[0]), u"a");
    VariantClear(&got[0]);
    en.Release();
    Clear(source);
    EXPECT_EQ(LiveBstrCount(), live);
}

}  // namespace
