// The one reader of whole numbers and ID lists from the request, and the error page of a field
// whose value is refused.
#include "adminhelperPosted.h"

#include "BasicPageErrors.h"
#include "morlib/sresstring.h"

using MorLib400::SWCharString;

namespace {

// The message takes the field's name through its '%' placeholder, as WriteInvalidFieldPage fills
// it.
constexpr int kMsgInvalidValue = 42203;

// Beyond this magnitude no field's range can hold the number; reading goes on only to tell a
// number from a text.
constexpr int64_t kMagnitudeCap = int64_t(1) << 58;

}  // namespace

// For example, "" and "-" give NotANumber, "+42" gives 42, and "12a" gives NotANumber.
PostedNumber ReadPostedNumber(const SWCharString& text, FieldRange range, int64_t& value) {
    const std::u16string& t = text.str();
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return PostedNumber::NotANumber;
    bool tooWide = false;
    int64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return PostedNumber::NotANumber;
        // Once the magnitude passes 2^58, later digits are only checked to be digits; the
        // magnitude stays below 2^62, so it never overflows. A twenty-digit number is therefore
        // OutOfRange, not NotANumber.
        if (magnitude > kMagnitudeCap) tooWide = true;
        else magnitude = magnitude * 10 + (t[i] - u'0');
    }
    const int64_t read = negative ? -magnitude : magnitude;
    if (tooWide || read < range.lowest || read > range.highest) return PostedNumber::OutOfRange;
    value = read;
    return PostedNumber::Number;
}

bool ReadPostedLong(const SWCharString& text, FieldRange range, LONG& value) {
    // Narrowing the range to 32 bits keeps the LONG cast below from wrapping; for example, a port
    // range of 1 to 65535 stays as it is.
    if (range.lowest < FieldRanges::Long.lowest) range.lowest = FieldRanges::Long.lowest;
    if (range.highest > FieldRanges::Long.highest) range.highest = FieldRanges::Long.highest;
    int64_t read = 0;
    if (ReadPostedNumber(text, range, read) != PostedNumber::Number) return false;
    value = LONG(read);
    return true;
}

// For example, with a separator of '*' and an empty piece that ends the list, "5*7**9" gives 5 and
// 7; "5*5" gives a single 5; a trailing "5*" ends at the text's end and has no empty piece.
PostedIds ReadPostedIds(const SWCharString& text, const PostedIdField& field, std::vector<LONG>& ids) {
    ids.clear();
    const std::u16string& t = text.str();
    std::unordered_set<LONG> seen;
    size_t given = 0;
    for (size_t start = 0; start < t.size();) {
        size_t end = t.find(field.separator, start);
        if (end == std::u16string::npos) end = t.size();
        const size_t next = end + 1;
        PieceRule rule = PieceRule::Skip;
        int64_t id = 0;
        if (end == start) {
            rule = field.emptyPiece;
        } else {
            switch (ReadPostedNumber(SWCharString(std::u16string_view(t).substr(start, end - start)),
                                     FieldRanges::ObjectId, id)) {
                case PostedNumber::Number:
                    // Repeats count toward the cap before they are dropped, so 1001 pieces that
                    // are numbers refuse the list even if they hold fewer distinct IDs.
                    if (++given > kMaxPostedIds) return PostedIds::TooMany;
                    if (seen.insert(LONG(id)).second) ids.push_back(LONG(id));
                    start = next;
                    continue;
                case PostedNumber::NotANumber:
                    rule = field.notANumber;
                    break;
                case PostedNumber::OutOfRange:
                    rule = field.tooWide;
                    break;
            }
        }
        // End keeps the IDs read so far and returns Read; Refuse returns NotAnId, with ids left as
        // it was at that point.
        if (rule == PieceRule::End) break;
        if (rule == PieceRule::Refuse) return PostedIds::NotAnId;
        start = next;
    }
    return PostedIds::Read;
}

HRESULT WriteInvalidFieldPage(IResponseWriter* writer, const SWCharString& field) {
    return WriteErrorMessagePage(writer, (MorLib400::SResString(kMsgInvalidValue, u'%') << field).ToString());
}
