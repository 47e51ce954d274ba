/*
 * Fills the numbered places of a template with values gathered by operator<<, each kept as text in
 * order. ToString makes one left-to-right pass that copies plain text and substitutes places. In
 * echo-for-testing mode it instead turns a bare-ID template into a list of its values.
 */
#include "morlib/sresstring.h"

#include "morlib/morlib.h"

namespace MorLib400 {

SResString::SResString(int id, char16_t marker) : m_template(SResManager::LoadStringW(id)), m_marker(marker) {}

SResString::SResString(const SWCharString& text, char16_t marker) : m_template(text), m_marker(marker) {}

SResString& SResString::operator<<(int value) { return *this << long(value); }

SResString& SResString::operator<<(long value) {
    m_values.push_back(SWCharStringConv::ToString(value, 10));
    return *this;
}

SResString& SResString::operator<<(const SWCharString& text) {
    m_values.push_back(text);
    return *this;
}

SResString& SResString::operator<<(const char16_t* text) { return *this << SWCharString(text); }

namespace {
// In echo mode a loaded template reads "[id]" (HTML) or "{id}" (string); filled, it lists its
// values: "[id|v1|...|vn]".
bool IsEchoTemplate(const std::u16string& t) {
    if (t.size() < 3) return false;
    const bool html = t.front() == u'[' && t.back() == u']';
    const bool text = t.front() == u'{' && t.back() == u'}';
    if (!html && !text) return false;
    for (size_t i = 1; i + 1 < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9') return false;
    return true;
}
}  // namespace

SWCharString SResString::ToString() const {
    const std::u16string& in = m_template.str();
    if (SResManager::IsEchoForTesting() && IsEchoTemplate(in)) {
        // Echo example: "{61010}" with the values "a" and "b" becomes "{61010|a|b}", keeping the
        // closing bracket of its kind.
        std::u16string out(in, 0, in.size() - 1);
        for (const SWCharString& v : m_values) out += u'|' + v.str();
        out += in.back();
        return SWCharString(std::move(out));
    }
    const size_t count = m_values.size();
    std::u16string out;
    out.reserve(in.size());
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (size_t i = 0; i < in.size(); ++i) {
        // A marker as the last character has nothing after it and is copied as plain text.
        if (in[i] != m_marker || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        if (in[i + 1] == m_marker) {
            out += m_marker;
            ++i;
            continue;
        }
        // "%0" and a marker before a non-digit stay as written.
        if (!isDigit(in[i + 1]) || in[i + 1] == u'0') {
            out += in[i];
            continue;
        }
        size_t n = size_t(in[i + 1] - u'0');
        size_t used = 1;
        if (i + 2 < in.size() && isDigit(in[i + 2])) {
            const size_t two = n * 10 + size_t(in[i + 2] - u'0');
            // The second digit is taken only when that place has a value: with 12 values "%12" is
            // value 12, with 3 values it is value 1 followed by "2".
            if (two <= count) {
                n = two;
                used = 2;
            }
        }
        if (n <= count) {
            out += m_values[n - 1].str();
        } else {
            // Copies the marker and the digits read, so "%7" with 3 values stays "%7".
            out.append(in, i, used + 1);
        }
        i += used;
    }
    return SWCharString(std::move(out));
}

}  // namespace MorLib400
