// Object kinds the console administers itself or treats as documents, kind ProgIDs, and the
// language and 8-bit text forms a page needs alongside them.
#pragma once
#include <string>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"

// True when the ProgID is not one of the kinds the console administers itself (exact,
// case-sensitive comparison of the whole text).
bool IsPluginKind(const MorLib400::SWCharString& progId);
// True when the ProgID names a document kind (exact, case-sensitive).
bool IsDocumentKind(BSTR progId);
// True for "zh-tw", "zh-hk", "zh-mo", "zh-my" and "zh-cht", ignoring case.
bool IsTraditionalChineseLanguage(const MorLib400::SWCharString& languageTag);
// "KorvaneEnterprise." + the kind name; empty when the name already holds that prefix anywhere
// (ignoring case).
MorLib400::SWCharString AddKindPrefix(const MorLib400::SWCharString& kindName);
// The text in 8 bits (UTF-8); "?" as a whole when it cannot be converted (a lone surrogate).
std::string ToAnsiText(const MorLib400::SWCharString& text);
