// Whole numbers and ID lists as a form posts them or a URL gives them, and the objects posted IDs
// name. Every page reads its numbers here: at full width, held to the range of the field they
// fill, so that no value is ever cut to a narrower type on its way to the store. A posted list of
// IDs holds at most the pages' batch size and is read in time linear in its text; the IDs are
// checked against what the user sees, and of which kind, before anything is stored.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "com/wintypes.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoStore;

// The values a field takes, both ends included.
struct FieldRange {
    int64_t lowest;
    int64_t highest;
};

namespace FieldRanges {
// Any value a 32-bit field holds.
inline constexpr FieldRange Long{-2147483647LL - 1, 2147483647LL};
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
    Read,     // every piece an object's ID
    NotAnId,  // a piece that is no number, or a number outside FieldRanges::ObjectId
    TooMany,  // more than kMaxPostedIds pieces
};

// The IDs of a list of pieces between `separator`s, in order, up to the first empty piece (an
// empty text is an empty list); an ID given twice is kept once, at its first place. Reading ends
// at the first piece that refuses the list, so the work is bounded by the cap, not by the text.
// `ids` holds what was read so far.
PostedIds ReadPostedIds(const MorLib400::SWCharString& text, char16_t separator, std::vector<LONG>& ids);

// What the objects named by a posted field must be.
enum class ReferenceKind {
    Event,          // any event
    ScheduleEvent,  // an event of type 2 (raised when a schedule runs)
    Calendar,
    ServerGroup,
    User,
    UserGroup,
    Category,           // a corporate or a personal category
    CorporateCategory,  // a corporate category only
    PersonalCategory,   // a personal category only
};

// Whether every ID names an object of the kind that the store's user sees (the store's own query,
// with its visibility rules). IDs in `kept` (what the field already holds in the store) pass
// unchecked: keeping a stored reference is no new one. S_OK with the answer in `named`; the
// query's failure otherwise (`named` false). At most kMaxPostedIds IDs (E_INVALIDARG beyond).
HRESULT CheckPostedReferences(ISInfoStore* infoStore, const std::vector<LONG>& ids, ReferenceKind kind,
                              const std::unordered_set<LONG>& kept, bool& named);

// The posted ","-separated IDs of a field of users (ReferenceKind::User) or of user groups
// (ReferenceKind::UserGroup), read and checked as above; a field that is not posted is an empty
// list. False after the field's error page, whose result goes to `pageResult`.
bool ReadPostedPrincipals(IClientData* clientData, IResponseWriter* writer, ISInfoStore* infoStore,
                          const char16_t* field, ReferenceKind kind, const std::unordered_set<LONG>& kept,
                          std::vector<LONG>& ids, HRESULT& pageResult);

// The error page of a posted field whose value cannot be taken (message 42203 naming the field).
HRESULT WriteInvalidFieldPage(IResponseWriter* writer, const MorLib400::SWCharString& field);
