// The base library's tokenizer: pieces of a text between separator characters, one per call.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

class SStrTok {
public:
    // Any character of `separators` ends a piece.
    SStrTok(const SWCharString& text, const SWCharString& separators);

    // The next piece. Two separators in a row, a leading separator and a trailing one each give an
    // empty piece, and so does every call after the last piece, so "until the first empty piece"
    // loops always end.
    SWCharString LeftStr();
    // True while a call of LeftStr still reads from the text.
    bool HasMore() const { return m_pos <= m_text.size(); }

private:
    std::u16string m_text;
    std::u16string m_separators;
    size_t m_pos = 0;  // beyond the end when every piece was given
};

}  // namespace MorLib400
