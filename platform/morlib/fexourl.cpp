// File-repository references.
#include "morlib/fexourl.h"

namespace MorLib400 {

namespace {

constexpr char16_t kScheme[] = u"frs://";

bool StartsWithScheme(const std::u16string& text) {
    // Six characters: the array's size less its terminating NUL.
    const size_t length = sizeof(kScheme) / sizeof(kScheme[0]) - 1;
    if (text.size() < length) return false;
    for (size_t k = 0; k < length; ++k) {
        char16_t c = text[k];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != kScheme[k]) return false;
    }
    return true;
}

}  // namespace

// m_utf8 is built from m_message, which is already filled because it is declared first. what()
// returns a pointer into m_utf8.
FexoUrlException::FexoUrlException(SWCharString message)
    : m_message(std::move(message)), m_utf8(Utf16ToUtf8(m_message.str())) {}

SWCharString FexoUrl::GetFilename(const SWCharString& url) {
    const std::u16string& text = url.str();
    if (!StartsWithScheme(text))
        throw FexoUrlException(u"The file reference \"" + text + u"\" does not begin with frs://.");
    const std::u16string rest = text.substr(sizeof(kScheme) / sizeof(kScheme[0]) - 1);
    const size_t firstSlash = rest.find(u'/');
    if (firstSlash == 0 || firstSlash == std::u16string::npos)
        throw FexoUrlException(u"The file reference \"" + text + u"\" names no area and path.");
    const size_t lastSlash = rest.find_last_of(u'/');
    if (lastSlash + 1 == rest.size())
        throw FexoUrlException(u"The file reference \"" + text + u"\" names no file.");
    return SWCharString(rest.substr(lastSlash + 1));
}

}  // namespace MorLib400
