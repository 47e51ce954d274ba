#include "morlib/sstrtok.h"

namespace MorLib400 {

SStrTok::SStrTok(const SWCharString& text, const SWCharString& separators)
    : m_text(text.str()), m_separators(separators.str()) {}

SWCharString SStrTok::LeftStr() {
    if (m_pos > m_text.size()) return SWCharString();
    size_t end = m_text.find_first_of(m_separators, m_pos);
    if (end == std::u16string::npos || m_separators.empty()) end = m_text.size();
    SWCharString piece(std::u16string_view(m_text).substr(m_pos, end - m_pos));
    m_pos = end + 1;  // past the separator; past the end after the last piece
    return piece;
}

}  // namespace MorLib400
