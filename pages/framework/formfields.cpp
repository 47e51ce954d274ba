// Fields sent back as drawn, and lists drawn in part.
#include "formfields.h"

#include <unordered_set>

using MorLib400::SWCharString;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// What the browser holds for a text drawn through `how`, reduced to what every way back keeps: a
// NUL and an unpaired surrogate are U+FFFD and a run of U+FFFD is one; line breaks are dropped
// (Line) or are each one LF (Text).
std::u16string SentBack(DrawnAs how, const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    auto append = [&](char16_t unit) {
        // Folds a run of U+FFFD, written or made from NULs and lone surrogates, into one:
        // "\0\xD800" and a single U+FFFD reduce alike.
        if (unit == kReplacement && !out.empty() && out.back() == kReplacement) return;
        out += unit;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            // CR LF, a lone CR and a lone LF each give one LF, and Line drops them: "a\r\nb" is
            // "a\nb" for Text and "ab" for Line.
            if (how == DrawnAs::Line) continue;
            append(u'\n');
            if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            continue;
        }
        // A high surrogate followed by a low one is a real character and passes as both units.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += unit;
            out += text[++i];
            continue;
        }
        append(unit == u'\0' || (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    }
    return out;
}

}  // namespace

bool SentBackUnchanged(DrawnAs how, const SWCharString& drawn, const SWCharString& posted) {
    return drawn.str() == posted.str() || SentBack(how, drawn.str()) == SentBack(how, posted.str());
}

SWCharString StoredUnlessChanged(DrawnAs how, const SWCharString& stored, const SWCharString& posted) {
    return SentBackUnchanged(how, stored, posted) ? stored : posted;
}

std::optional<ListChange> ChangeOfList(const std::vector<LONG>& stored, const std::function<bool(LONG)>& shown,
                                       const std::vector<LONG>& posted) {
    std::unordered_set<LONG> drawn, sent(posted.begin(), posted.end());
    for (LONG entry : stored)
        if (shown(entry)) drawn.insert(entry);
    // Compared as sets, so order and repeats of the posted entries are no change.
    if (drawn == sent) return std::nullopt;
    ListChange change;
    std::unordered_set<LONG> held(stored.begin(), stored.end());
    // Example: stored [5,7,5,9], 9 not shown, posted [7,3,3]: drawn {5,7}, sent {7,3}, dropped
    // [0,2], added [3]; ChangedList then gives [7,9,3].
    for (size_t i = 0; i < stored.size(); ++i)
        if (drawn.count(stored[i]) && !sent.count(stored[i])) change.dropped.push_back(i);
    for (LONG entry : posted)
        if (held.insert(entry).second) change.added.push_back(entry);
    return change;
}

std::optional<std::vector<LONG>> ChangedList(const std::vector<LONG>& stored, const std::function<bool(LONG)>& shown,
                                             const std::vector<LONG>& posted) {
    const std::optional<ListChange> change = ChangeOfList(stored, shown, posted);
    if (!change) return std::nullopt;
    std::vector<LONG> list;
    auto dropped = change->dropped.begin();
    for (size_t i = 0; i < stored.size(); ++i) {
        // Walks dropped alongside the stored indices, which relies on dropped being ascending.
        if (dropped != change->dropped.end() && *dropped == i) {
            ++dropped;
            continue;
        }
        list.push_back(stored[i]);
    }
    list.insert(list.end(), change->added.begin(), change->added.end());
    return list;
}
