// Whole numbers and ID lists as a form posts them or a URL gives them, and the objects posted IDs
// name. Every page reads its numbers here: at full width, held to the range of the field they
// fill, so that no value is ever cut to a narrower type on its way to the store. A posted list of
// IDs holds at most the pages' batch size and is read in time linear in its text; the IDs are
// checked against what the user sees, and of which kind, before anything is stored.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "com/wintypes.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoObject;
struct ISInfoStore;

// The values a field takes, both ends included.
struct FieldRange {
    int64_t lowest;
    int64_t highest;
};

namespace FieldRanges {
// Any value a 32-bit field holds.
inline constexpr FieldRange Long{-2147483647LL - 1, 2147483647LL};
// Any value a 16-bit field holds.
inline constexpr FieldRange Short{-32768, 32767};
// A repository object's ID.
inline constexpr FieldRange ObjectId{1, 2147483647LL};
// A TCP port.
inline constexpr FieldRange Port{1, 65535};
}  // namespace FieldRanges

enum class PostedNumber {
    Number,      // a whole number within the field's range
    NotANumber,  // empty, blanks, a sign alone, a fraction or any other text
    OutOfRange,  // a whole number outside the range, however many digits it has
};

// An optional "+" or "-", then decimal digits, and nothing else. `value` is written only for
// PostedNumber::Number.
PostedNumber ReadPostedNumber(const MorLib400::SWCharString& text, FieldRange range, int64_t& value);
// The same for a field of 32 bits (the range lies within FieldRanges::Long): true only for a
// number in the range; `value` is untouched otherwise.
bool ReadPostedLong(const MorLib400::SWCharString& text, FieldRange range, LONG& value);

// The most IDs one posted list may hold: the pages' batch size.
inline constexpr size_t kMaxPostedIds = 1000;

enum class PostedIds {
    Read,     // the list as its field reads it
    NotAnId,  // a piece that the field refuses: no number, or a number outside FieldRanges::ObjectId
    TooMany,  // more than kMaxPostedIds IDs
};

// What reading a list does with a piece.
enum class PieceRule {
    Skip,    // the piece is left out and reading goes on
    End,     // the list ends before the piece
    Refuse,  // the whole list is refused, nothing is changed
};

// How one posted field of IDs is read and what its IDs must name.
struct PostedIdField {
    const char16_t* name;
    char16_t separator;
    PieceRule emptyPiece;  // nothing between two separators (or before the first)
    PieceRule notANumber;  // text that is no whole number
    PieceRule tooWide;     // a whole number outside FieldRanges::ObjectId (never wrapped)
    // An ID that names no object of the field's kind that the user sees: refused before any
    // change, or (Skip) left to the page, which passes over such an object itself.
    PieceRule notNamed;
};

// Every posted ID list the pages read.
namespace PostedIdFields {
inline constexpr PieceRule Skip = PieceRule::Skip, End = PieceRule::End, Refuse = PieceRule::Refuse;
// The recurrence form's events.
inline constexpr PostedIdField WaitFor{u"waitfor_selected", u'*', End, Skip, Skip, Refuse};
inline constexpr PostedIdField Trigger{u"trigger_selected", u'*', End, Skip, Skip, Refuse};
// The principals a schedule runs for.
inline constexpr PostedIdField ScheduleForUsers{u"userlist", u',', End, Skip, Skip, Refuse};
inline constexpr PostedIdField ScheduleForGroups{u"grouplist", u',', End, Skip, Skip, Refuse};
// An inbox destination's recipients: checked and stored by the same reading.
inline constexpr PostedIdField InboxUsers{u"userlist", u',', End, Skip, Skip, Refuse};
inline constexpr PostedIdField InboxGroups{u"grouplist", u',', End, Skip, Skip, Refuse};
// The instances to pause or resume; one that is no instance of the page's object is passed over
// and named on the page.
inline constexpr PostedIdField CheckedInstances{u"checkedItems", u'*', End, Skip, Skip, Skip};
// The categories picked in the new-object category browser: they are only shown, and the query
// that fetches them shows only what the user sees.
inline constexpr PostedIdField PickedCategories{u"oldselcats", u'*', Skip, Skip, Skip, Skip};
// The picked categories again, when the new object is added to them.
inline constexpr PostedIdField AddToCategories{u"oldselcats", u'*', End, Skip, Skip, Refuse};
// The category editor's own lists (the console's page, which writes them itself).
inline constexpr PostedIdField AddedCategories{u"addcats", u'*', End, Refuse, Refuse, Refuse};
inline constexpr PostedIdField RemovedCategories{u"outcats", u'*', End, Refuse, Refuse, Refuse};
// Beside the lists, two fields post one ID: the server-group page's "group" (text that is no
// 32-bit number keeps the stored group; a number must name a server group the user sees) and the
// recurrence form's "calendar_selected" (a calendar the user sees, or the field's error).
}  // namespace PostedIdFields

// The IDs of a list of pieces between the field's separators, in order, each piece taken as the
// field's rules say (an empty text is an empty list); an ID given twice is kept once, at its first
// place. More than kMaxPostedIds IDs refuse the list: reading stops there, so the work is bounded
// by the cap and the text's length. `ids` holds what was read so far.
PostedIds ReadPostedIds(const MorLib400::SWCharString& text, const PostedIdField& field, std::vector<LONG>& ids);

// What the objects named by a posted field must be.
enum class ReferenceKind {
    Event,          // any event
    ScheduleEvent,  // an event of type 2 (raised when a schedule runs)
    Calendar,
    ServerGroup,
    User,
    UserGroup,
    Principal,  // a user or a group of users
    Category,           // a corporate or a personal category
    CorporateCategory,  // a corporate category only
    PersonalCategory,   // a personal category only
    InfoObject,         // any object of VY_INFOOBJECTS
};

// Runs `head`, a query whose WHERE condition ends the text, batch after batch in ID order (each
// batch asks for the IDs above the last one seen) and hands every object with its ID to `visit`
// until an answer is empty or `visit` answers false. The query's or a read's failure is returned.
HRESULT QueryInIdOrder(ISInfoStore* infoStore, const MorLib400::SWCharString& head,
                       const std::function<bool(ISInfoObject* object, LONG id)>& visit);

// Whether every ID names an object of the kind that the store's user sees (the store's own query,
// with its visibility rules). IDs in `kept` (what the field already holds in the store) pass
// unchecked: keeping a stored reference is no new one. S_OK with the answer in `named`; the
// query's failure otherwise (`named` false). At most kMaxPostedIds IDs (E_INVALIDARG beyond).
HRESULT CheckPostedReferences(ISInfoStore* infoStore, const std::vector<LONG>& ids, ReferenceKind kind,
                              const std::unordered_set<LONG>& kept, bool& named);

// Which of the IDs name an object of the kind that the store's user sees: those a form draws of a
// stored list (the others it cannot show, and keeps). S_OK with them in `visible`; the query's
// failure otherwise.
HRESULT VisibleReferences(ISInfoStore* infoStore, const std::vector<LONG>& ids, ReferenceKind kind,
                          std::unordered_set<LONG>& visible);

// The posted IDs of a field of users (ReferenceKind::User) or of user groups
// (ReferenceKind::UserGroup), read by the field's rules and checked as above; a field that is not
// posted is an empty list. False after the field's error page, whose result goes to `pageResult`.
bool ReadPostedPrincipals(IClientData* clientData, IResponseWriter* writer, ISInfoStore* infoStore,
                          const PostedIdField& field, ReferenceKind kind, const std::unordered_set<LONG>& kept,
                          std::vector<LONG>& ids, HRESULT& pageResult);

// The error page of a posted field whose value cannot be taken (message 42203 naming the field).
HRESULT WriteInvalidFieldPage(IResponseWriter* writer, const MorLib400::SWCharString& field);
