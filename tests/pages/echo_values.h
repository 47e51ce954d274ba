// Reading the pages that the tests' echo resources write: a template comes out as
// "[id|v1|v2|...]" and a message as "{id|v1|...}".
#pragma once
#include <string>
#include <vector>

// The values of an echo template or message: [0] is the ID; nested templates and messages stay
// whole.
inline std::vector<std::u16string> EchoValues(const std::u16string& text) {
    std::vector<std::u16string> values;
    if (text.size() < 2 || (text.front() != u'[' && text.front() != u'{')) return values;
    std::u16string current;
    int depth = 0;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'[' || c == u'{') ++depth;
        if (c == u']' || c == u'}') --depth;
        if (c == u'|' && depth == 0) {
            values.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    values.push_back(current);
    return values;
}
