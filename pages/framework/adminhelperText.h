// Encoders, number formats, ID sets and small HTML fragments of the page library. Include it
// where a page URL-encodes, formats a number or size, or builds a check box or file-name option.
#pragma once
#include "atl/atlbase.h"
#include "morlib/cnamevaluepairs.h"
#include "morlib/swcharstring.h"
#include "qoset.h"

// The code set of the byte-wise URL encoder: 0 the default, 1 for client code page 65001, 2 for
// 1252, 3 for 932.
using Codeset = MorLib400::MBCSCodesetConverter::ExplicitCodeset;

// The base library's URL encoders.
MorLib400::SWCharString URLEncode(const MorLib400::SWCharString& text);
MorLib400::SWCharString URLEncodeBytewise(const MorLib400::SWCharString& text, Codeset codeset, bool flag);
// JavaScript-encoded, with a backslash before every "/", "<" and ">" so the text cannot end the
// script element it stands in.
MorLib400::SWCharString JavaScriptEncodeForScript(const MorLib400::SWCharString& text);
// A number of bytes with two decimals in the locale's format and its unit (" ", " K", " M",
// " G", " T"); a text that is not a number comes back unchanged.
MorLib400::SWCharString FormatByteSizeText(const MorLib400::SWCharString& number, LCID locale);
// The number in the locale's format without decimals.
MorLib400::SWCharString FormatIntegerText(LONG number, LCID locale);

// ---- ID lists and sets ----------------------------------------------------------------------

// Inserts each "+"-separated piece of the text (until the first empty one).
void ParseTextSet(const MorLib400::SWCharString& text, MorLib400::QOSet<MorLib400::SWCharString>& set);
// Inserts each "+"-separated piece that reads as a decimal 32-bit integer; others are skipped.
void ParseIdSet(const MorLib400::SWCharString& text, MorLib400::QOSet<LONG>& set);

// ---- HTML fragments -------------------------------------------------------------------------

// A check box row (template 11910): value, name, "checked", the label string, "DISABLED".
void BuildCheckboxRowHTML(LONG value, const MorLib400::SWCharString& name, bool checked, int labelStringId,
                          MorLib400::SWCharString& rowHTML, bool enabled);
// The file-name options of a destination: the extension option, and the ID option (template
// 12007) when it is shown.
void BuildFileNameOptionsHTML(const MorLib400::SWCharString& pattern, bool enabled,
                              MorLib400::SWCharString& extensionChecked, MorLib400::SWCharString& idOptionFlag,
                              MorLib400::SWCharString& idOptionHTML, bool showIdOption);
