// Posted numbers and ID lists as every page reads them: at full width, within the field's range,
// lists capped and each ID once; and posted references checked against the demo store as a user
// sees it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adminhelperPosted.h"
#include "pages/basicpage_fixture.h"
#include "pages/store_fixture.h"
#include "repository/repositoryfaults.h"
#include "test_text.h"

using MorLib400::SWCharString;

namespace {

using testtext::Utf8;

TEST(PostedNumbers, ReadAtFullWidthWithinTheFieldsRange) {
    struct Row {
        const char16_t* text;
        FieldRange range;
        PostedNumber answer;
        int64_t value;  // the value read (Number only)
    } rows[] = {
        {u"42", FieldRanges::Long, PostedNumber::Number, 42},
        {u"-7", FieldRanges::Long, PostedNumber::Number, -7},
        {u"+3", FieldRanges::Long, PostedNumber::Number, 3},
        {u"007", FieldRanges::Long, PostedNumber::Number, 7},
        {u"-2147483648", FieldRanges::Long, PostedNumber::Number, -2147483648LL},
        {u"2147483648", FieldRanges::Long, PostedNumber::OutOfRange, 0},
        // A value 2^32 above a small one is never taken for it.
        {u"4294967327", FieldRanges::ObjectId, PostedNumber::OutOfRange, 0},
        {u"4294967317", FieldRanges::Port, PostedNumber::OutOfRange, 0},
        {u"99999999999999999999999999", FieldRanges::Long, PostedNumber::OutOfRange, 0},
        {u"-99999999999999999999999999", FieldRanges::Long, PostedNumber::OutOfRange, 0},
        {u"0", FieldRanges::ObjectId, PostedNumber::OutOfRange, 0},
        {u"-5", FieldRanges::ObjectId, PostedNumber::OutOfRange, 0},
        {u"1", FieldRanges::ObjectId, PostedNumber::Number, 1},
        {u"2147483647", FieldRanges::ObjectId, PostedNumber::Number, 2147483647LL},
        {u"65535", FieldRanges::Port, PostedNumber::Number, 65535},
        {u"65536", FieldRanges::Port, PostedNumber::OutOfRange, 0},
        {u"", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"-", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"x", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"12x", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u" 1", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"1 ", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"1.5", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"0x10", FieldRanges::Long, PostedNumber::NotANumber, 0},
        {u"\uff11", FieldRanges::Long, PostedNumber::NotANumber, 0},  // a full-width digit
    };
    // Each row is read twice: ReadPostedNumber into an int64_t, and ReadPostedLong into a LONG.
    // Both must agree on whether the text is a number. Near-2^32 rows show that a wide value is
    // never truncated onto a small valid one: 4294967327 is 2^32 + 31, a valid ObjectId once cut
    // to 32 bits, and 4294967317 is 2^32 + 21, a valid Port. Spaces, decimals, hex and full-width
    // digits are NotANumber, not OutOfRange.
    for (const Row& r : rows) {
        // The 99 is a sentinel: the next expectation shows that a read which is not a Number
        // leaves the output untouched.
        int64_t value = 99;
        EXPECT_EQ(ReadPostedNumber(SWCharString(r.text), r.range, value), r.answer) << Utf8(r.text);
        EXPECT_EQ(value, r.answer == PostedNumber::Number ? r.value : 99) << Utf8(r.text);
        // The narrow output gets its own sentinel, -99, for the same check on ReadPostedLong.
        LONG narrow = -99;
        // ReadPostedLong answers only true or false, so OutOfRange and NotANumber both come back
        // as false.
        EXPECT_EQ(ReadPostedLong(SWCharString(r.text), r.range, narrow), r.answer == PostedNumber::Number)
            << Utf8(r.text);
        // Every Number row lies between -2147483648 and 2147483647, so the cast to LONG keeps the
        // value unchanged.
        EXPECT_EQ(narrow, r.answer == PostedNumber::Number ? LONG(r.value) : -99) << Utf8(r.text);
    }
}

// Each PostedIdFields field has its own separator and its own handling of an empty piece. WaitFor
// and CheckedInstances split on '*', and ScheduleForUsers and InboxUsers split on ','. For these
// four, an empty piece ends the list, while PickedCategories and AddToCategories skip it. Repeats
// are dropped in first-seen order, so "5*5*3*5" gives {5, 3}. Pieces outside the ID range, such as
// 4294967308 (2^32 + 12), -5 and 0, are skipped rather than wrapped onto 12.
TEST(PostedNumbers, IdListsReadByTheirFieldsRules) {
    using namespace PostedIdFields;
    struct Row {
        // Held by reference, so each row names the field object itself, whose name the failure
        // messages print.
        const PostedIdField& field;
        const char16_t* text;
        PostedIds answer;
        std::vector<LONG> ids;
    } rows[] = {
        {WaitFor, u"", PostedIds::Read, {}},
        {WaitFor, u"113*117*12", PostedIds::Read, {113, 117, 12}},
        {WaitFor, u"5*5*3*5", PostedIds::Read, {5, 3}},
        {WaitFor, u"12*x*34", PostedIds::Read, {12, 34}},    // a piece that is no number is skipped
        {WaitFor, u"12**34", PostedIds::Read, {12}},         // an empty piece ends the list
        {WaitFor, u"*4031", PostedIds::Read, {}},
        {WaitFor, u"12*", PostedIds::Read, {12}},
        {WaitFor, u"12*4294967308*-5*0*34", PostedIds::Read, {12, 34}},  // too wide for an ID: skipped, never wrapped
        {WaitFor, u"x*y", PostedIds::Read, {}},
        {ScheduleForUsers, u"12,x,14", PostedIds::Read, {12, 14}},
        {ScheduleForUsers, u"12,,14", PostedIds::Read, {12}},
        {InboxUsers, u"12,x,14,,15", PostedIds::Read, {12, 14}},  // the inbox list ends at an empty piece, as stored
        {CheckedInstances, u"5*x*6", PostedIds::Read, {5, 6}},
        {CheckedInstances, u"5**6", PostedIds::Read, {5}},
        {PickedCategories, u"12*abc*15", PostedIds::Read, {12, 15}},
        {PickedCategories, u"12**15", PostedIds::Read, {12, 15}},  // the browser names no end
        {AddToCategories, u"12*abc*15", PostedIds::Read, {12, 15}},
        {AddToCategories, u"***", PostedIds::Read, {}},
        // The category editor's own lists take IDs only.
        {AddedCategories, u"12*x", PostedIds::NotAnId, {12}},
        {AddedCategories, u"4294967327", PostedIds::NotAnId, {}},
        {RemovedCategories, u"12**x", PostedIds::Read, {12}},
    };
    for (const Row& r : rows) {
        // The 777 seed shows that ReadPostedIds replaces the vector's contents on every answer.
        // Even the AddedCategories NotAnId rows end with only the IDs read before the bad piece:
        // {12} for "12*x", and {} for an out-of-range first piece.
        std::vector<LONG> ids{777};
        EXPECT_EQ(ReadPostedIds(SWCharString(r.text), r.field, ids), r.answer) << Utf8(r.field.name) << " " << Utf8(r.text);
        EXPECT_EQ(ids, r.ids) << Utf8(r.field.name) << " " << Utf8(r.text);
    }

    // The cap counts the IDs given, repeated ones too; skipped pieces do not count.
    auto list = [](size_t n, bool same, const char16_t* between) {
        // Joins n numbers with `between`: list(3, false, u",") gives "1,2,3", and list(3, true,
        // u",") gives "1,1,1".
        std::u16string text;
        for (size_t i = 1; i <= n; ++i) {
            if (i > 1) text += between;
            text += MorLib400::Utf8ToUtf16(std::to_string(same ? 1 : i));
        }
        return SWCharString(text);
    };
    // One vector is reused across the calls below; each read replaces what the previous one left.
    std::vector<LONG> ids;
    EXPECT_EQ(ReadPostedIds(list(kMaxPostedIds, false, u","), ScheduleForUsers, ids), PostedIds::Read);
    EXPECT_EQ(ids.size(), kMaxPostedIds);
    // With "*x*" separators, every second piece is an x that is skipped. The 2*kMaxPostedIds-1
    // pieces therefore still yield exactly kMaxPostedIds IDs and stay within the cap.
    EXPECT_EQ(ReadPostedIds(list(kMaxPostedIds, false, u"*x*"), WaitFor, ids), PostedIds::Read);
    EXPECT_EQ(ids.size(), kMaxPostedIds);
    EXPECT_EQ(ReadPostedIds(list(kMaxPostedIds + 1, false, u","), ScheduleForUsers, ids), PostedIds::TooMany);
    // kMaxPostedIds+1 copies of the same ID are still TooMany, because the cap counts IDs before
    // repeats are dropped.
    EXPECT_EQ(ReadPostedIds(list(kMaxPostedIds + 1, true, u","), ScheduleForUsers, ids), PostedIds::TooMany);
    // At the cap, the repeated IDs pass and collapse to a single entry.
    EXPECT_EQ(ReadPostedIds(list(kMaxPostedIds, true, u","), ScheduleForUsers, ids), PostedIds::Read);
    EXPECT_EQ(ids, std::vector<LONG>{1});
}

// The demo store: its two events (both raised by schedules), servers, server groups, calendars,
// users and groups (which the reader does not see) and categories.
class PostedReferences : public DemoStoreFixture {
protected:
    // Queries the demo store by prog ID and exact name and returns FirstId's result. The test
    // asserts each result is positive before using it.
    LONG Id(const char16_t* progId, const char16_t* name) {
        const std::u16string query = u"SELECT QO_ID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS WHERE QO_PROGID = '" +
                                     std::u16string(progId) + u"' AND QO_NAME = '" + name + u"'";
        return FirstId(query);
    }
};

// CheckPostedReferences returns an HRESULT and sets `named` to whether every posted ID is an
// object of the kind that the store's user can see. One ID of the wrong kind, or an unknown one
// (99999, 12 for events), makes the whole list false, and an empty list counts as named.
// ScheduleEvent accepts both demo events. Category accepts both a shared and a personal category.
TEST_F(PostedReferences, EachNamesAVisibleObjectOfTheFieldsKind) {
    const LONG monthClosed = Id(u"KorvaneEnterprise.Event", u"Month closed");
    const LONG dataLoaded = Id(u"KorvaneEnterprise.Event", u"Data loaded");
    const LONG server = Id(u"KorvaneEnterprise.Server", u"node1.molv");
    const LONG group = Id(u"KorvaneEnterprise.ServerGroup", u"Reporting servers");
    const LONG calendar = Id(u"KorvaneEnterprise.Calendar", u"Business days 2008");
    const LONG category = Id(u"KorvaneEnterprise.Category", u"Quarterly");
    const LONG personal = Id(u"KorvaneEnterprise.PersonalCategory", u"My reports");
    const LONG editors = Id(u"KorvaneEnterprise.UserGroup", u"Calendar Editors");
    // Stops the test if any demo object is missing, since the rows below would then check a 0 ID
    // instead of a real one.
    for (LONG id : {monthClosed, dataLoaded, server, group, calendar, category, personal, editors}) ASSERT_GT(id, 0);

    struct Row {
        const char16_t* user;
        std::vector<LONG> ids;
        ReferenceKind kind;
        bool named;
    } rows[] = {
        {u"Administrator", {}, ReferenceKind::Event, true},
        {u"Administrator", {monthClosed, dataLoaded}, ReferenceKind::Event, true},
        {u"Administrator", {monthClosed, server}, ReferenceKind::Event, false},
        {u"Administrator", {monthClosed, 99999}, ReferenceKind::Event, false},
        {u"Administrator", {12}, ReferenceKind::Event, false},
        {u"Administrator", {monthClosed, dataLoaded}, ReferenceKind::ScheduleEvent, true},
        {u"Administrator", {calendar}, ReferenceKind::Calendar, true},
        {u"Administrator", {server}, ReferenceKind::Calendar, false},
        {u"Administrator", {group}, ReferenceKind::ServerGroup, true},
        {u"Administrator", {server}, ReferenceKind::ServerGroup, false},
        {u"Administrator", {12, 31}, ReferenceKind::User, true},
        {u"Administrator", {12, editors}, ReferenceKind::User, false},
        {u"Administrator", {editors, 2}, ReferenceKind::UserGroup, true},
        {u"Administrator", {31}, ReferenceKind::UserGroup, false},
        {u"Administrator", {category, personal}, ReferenceKind::Category, true},
        {u"Administrator", {calendar}, ReferenceKind::Category, false},
        // The reader sees the events but no user.
        {u"reader", {monthClosed}, ReferenceKind::Event, true},
        {u"reader", {31}, ReferenceKind::User, false},
    };
    for (const Row& row : rows) {
        // Starts at the opposite of the expected answer, so a call that never sets `named` fails
        // the check below.
        bool named = !row.named;
        // Every row returns S_OK: a reference that names nothing is reported through `named`, not
        // as an error code.
        EXPECT_EQ(CheckPostedReferences(StoreOf(row.user), row.ids, row.kind, {}, named), S_OK);
        EXPECT_EQ(named, row.named) << Utf8(row.user) << " " << int(row.kind) << " first " << row.ids.size();
    }

    // What the field already holds passes unchecked: a stored reference is kept, not made.
    bool named = false;
    // 99999 names nothing, but it is in the already-held list passed as the fourth argument, so it
    // is not checked and the result stays named.
    EXPECT_EQ(CheckPostedReferences(AdminStore(), {monthClosed, 99999}, ReferenceKind::Event, {99999}, named), S_OK);
    EXPECT_TRUE(named);
    // A failed query is the caller's failure, never a yes.
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_OUTOFMEMORY);
    // Preset to true, so the expectation after the call proves that a failed query clears `named`
    // rather than leaving it set.
    named = true;
    EXPECT_EQ(CheckPostedReferences(AdminStore(), {monthClosed}, ReferenceKind::Event, {}, named), E_OUTOFMEMORY);
    EXPECT_FALSE(named);
}

}  // namespace
