// Page text: numbers, encoded values and the text of a BSTR.
#include "pagetext.h"

#include "com/bstr.h"
#include "morlib/morlib.h"
#include "morlib/swebencode.h"

using MorLib400::SWCharString;

SWCharString Decimal(long value) { return MorLib400::SWCharStringConv::ToString(value, 10); }

// Drawable runs first, so NULs and lone surrogates are already replaced before HTMLEncode sees the
// text.
SWCharString Html(const SWCharString& text) { return MorLib400::SWebEncode::HTMLEncode(Drawable(text)); }

SWCharString Drawable(const SWCharString& text) { return SWCharString(MorLib400::DrawableText(text.str())); }

SWCharString UrlPart(const SWCharString& text) { return MorLib400::SWebEncode::URLEncodeSimple(text); }

const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

// The text is loaded through the resource manager on each call.
SWCharString Message(int id) { return MorLib400::SResManager::LoadStringW(id); }

// SysStringLen gives the length, so the text is not cut at an embedded NUL.
SWCharString BstrText(BSTR text) { return text ? SWCharString(text, SysStringLen(text)) : SWCharString(); }
