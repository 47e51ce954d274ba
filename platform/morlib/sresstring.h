// The base library's resource text template: a string loaded by numeric ID whose numbered places
// ("%1", "%2", ... with '%' as marker) are filled by the values streamed into it, in order.
//
//   SResString text(61010, u'%');
//   text << SLocale::GetMonthString(3, locale) << 10L;
//   SWCharString filled = text.ToString();
#pragma once
#include <vector>

#include "morlib/swcharstring.h"

namespace MorLib400 {

class SResString {
public:
    // Loads the text of resource string `id` in the calling thread's resource locale (English
    // when the locale has none; empty when there is no such string).
    explicit SResString(int id, char16_t marker = u'%');
    // A template already in hand.
    SResString(const SWCharString& text, char16_t marker);

    // The next value fills the next place: the first value "%1", the second "%2", and so on.
    // Numbers are written in decimal.
    SResString& operator<<(int value);
    SResString& operator<<(long value);
    SResString& operator<<(const SWCharString& text);
    SResString& operator<<(const char16_t* text);

    // The template with every place that has a value filled in one pass (a value holding "%2" is
    // never expanded again). A doubled marker gives one marker; a place without a value is kept
    // as written, so a missing value shows. Places run to two digits when that many values exist.
    SWCharString ToString() const;
    operator SWCharString() const { return ToString(); }

    const SWCharString& GetTemplate() const { return m_template; }
    size_t GetValueCount() const { return m_values.size(); }

private:
    SWCharString m_template;
    char16_t m_marker;
    std::vector<SWCharString> m_values;
};

}  // namespace MorLib400
