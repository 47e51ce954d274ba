// A text the store holds (a name, a description, a kind), as the console's own pages show it.
#pragma once
#include <string>

#include "com/bstr.h"
#include "morlib/swcharstring.h"

// The whole text, read by its length (a NUL inside is no end), drawable as the plug-in's pages
// draw a stored text (MorLib400::DrawableText), in UTF-8.
inline std::string ShownText(BSTR text) {
    if (!text) return {};
    return MorLib400::Utf16ToUtf8(MorLib400::DrawableText(std::u16string_view(text, SysStringLen(text))));
}
