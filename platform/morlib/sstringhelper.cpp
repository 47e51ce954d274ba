/*
 * Replaces matches by building a new string from the text between hits, with the replacement put
 * in at each hit.
 */
#include "morlib/sstringhelper.h"

namespace MorLib400 {

int SStringHelper::replaceSubString(SWCharString& text, const SWCharString& find, const SWCharString& replacement) {
    const std::u16string& in = text.str();
    const std::u16string& f = find.str();
    if (f.empty()) return 0;
    std::u16string out;
    int count = 0;
    size_t pos = 0;
    for (size_t hit = in.find(f); hit != std::u16string::npos; hit = in.find(f, pos)) {
        out.append(in, pos, hit - pos);
        out += replacement.str();
        pos = hit + f.size();
        ++count;
    }
    // With no hit the text is not reassigned. Matches never overlap: in "aaa", "aa" is found once.
    if (count == 0) return 0;
    out.append(in, pos, std::u16string::npos);
    text = SWCharString(std::move(out));
    return count;
}

}  // namespace MorLib400
