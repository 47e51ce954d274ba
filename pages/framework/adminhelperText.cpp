// Encoders, number formats, ID sets and small HTML fragments of the page library.
#include "adminhelperText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "BasicPageRequest.h"
#include "adminhelperPosted.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "morlib/slocale.h"
#include "morlib/sstrtok.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

constexpr int kTplCheckboxRow = 11910;
constexpr int kTplFileNameIdOption = 12007;

// The whole text as a floating-point number; false for anything else (blanks included).
bool ReadNumber(const SWCharString& text, double& value) {
    const std::string utf8 = text.ToUtf8();
    if (utf8.empty()) return false;
    const char* end = utf8.data() + utf8.size();
    const auto [stop, error] = std::from_chars(utf8.data(), end, value);
    // The parse must use every byte and locale-independent from_chars only takes "." as the
    // decimal mark, so "12abc", a leading blank, infinity and NaN all fail; an empty text fails
    // before the parse.
    return error == std::errc() && stop == end && std::isfinite(value);
}

// The number with that many decimals in the locale's separators, without grouping: a size or a
// count reads as one unbroken figure ("1024.00", "1024,00").
bool FormatLocaleNumber(double value, int decimals, LCID locale, SWCharString& text) {
    SWCharString grouped;
    if (!MorLib400::SStringConvByLocale::ToString(value, decimals, locale, grouped)) return false;
    const std::u16string separator = MorLib400::SLocale::GetDecimalSeparatorForNumber(locale).str();
    std::u16string out;
    const std::u16string& in = grouped.str();
    // Keeps the decimal separator, digits and minus signs and drops all else, such as group
    // separators: a formatted "1,024.00" with "." as separator gives "1024.00", and "1.024,00"
    // with "," gives "1024,00". The separator is tested first so it is never dropped as grouping.
    for (size_t i = 0; i < in.size(); ++i) {
        if (!separator.empty() && in.compare(i, separator.size(), separator) == 0) {
            out += separator;
            i += separator.size() - 1;
        } else if ((in[i] >= u'0' && in[i] <= u'9') || in[i] == u'-') {
            out += in[i];
        }
    }
    text = SWCharString(std::move(out));
    return true;
}

bool EndsWith(const std::u16string& text, std::u16string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SWCharString URLEncode(const SWCharString& text) { return MorLib400::CNameValuePairs::URLStrEncode(text); }

SWCharString URLEncodeBytewise(const SWCharString& text, Codeset codeset, bool flag) {
    return MorLib400::CNameValuePairs::URLStrEncodeBytewise(text, codeset, flag);
}

SWCharString JavaScriptEncodeForScript(const SWCharString& text) {
    const SWCharString encoded = MorLib400::SWebEncode::JavaScriptEncode(text);
    std::u16string out;
    out.reserve(encoded.length());
    for (char16_t c : encoded.str()) {
        if (c == u'/' || c == u'<' || c == u'>') out += u'\\';
        out += c;
    }
    return SWCharString(std::move(out));
}

SWCharString FormatByteSizeText(const SWCharString& number, LCID locale) {
    static const char16_t* const kUnits[] = {u" ", u" K", u" M", u" G", u" T"};
    double value = 0;
    if (!ReadNumber(number, value)) return number;
    int divisions = 0;
    // At most four divisions keep the index within kUnits: 1536 gives 1.5 and " K", 1048576 gives
    // 1 and " M", and anything past that range stays in " T" with a large figure; a negative value
    // is not divided.
    while (value >= 1024 && divisions < 4) {
        value /= 1024;
        ++divisions;
    }
    SWCharString text;
    if (value == 0) {
        text = u"0";
    } else if (!FormatLocaleNumber(value, 2, locale, text)) {
        // Used only when the locale formatting fails: two decimals in printf's fixed form.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
        text = SWCharString(buffer);
    }
    text += kUnits[divisions];
    return text;
}

SWCharString FormatIntegerText(LONG number, LCID locale) {
    SWCharString text;
    if (!MorLib400::SStringConvByLocale::ToString(double(number), 0, locale, text))
        return MorLib400::SWCharStringConv::ToString(long(number), 10);
    const SWCharString separator = MorLib400::SLocale::GetDecimalSeparatorForNumber(locale);
    // Everything from the first decimal separator on is cut so no decimal part remains; group
    // separators written by the formatter stay, unlike in FormatLocaleNumber.
    if (!separator.empty()) {
        const size_t at = text.str().find(separator.str());
        if (at != std::u16string::npos) text = SWCharString(text.str().substr(0, at));
    }
    return text;
}

void ParseTextSet(const SWCharString& text, MorLib400::QOSet<SWCharString>& set) {
    MorLib400::SStrTok pieces(text, SWCharString(u"+"));
    for (SWCharString piece = pieces.LeftStr(); !piece.empty(); piece = pieces.LeftStr()) set.Insert(piece);
}

void ParseIdSet(const SWCharString& text, MorLib400::QOSet<LONG>& set) {
    MorLib400::SStrTok pieces(text, SWCharString(u"+"));
    for (SWCharString piece = pieces.LeftStr(); !piece.empty(); piece = pieces.LeftStr()) {
        LONG id = 0;
        // ReadPostedLong with FieldRanges::Long decides what counts as an ID; a refused piece is
        // reported through PageAssert and left out while the later pieces still go in.
        if (ReadPostedLong(piece, FieldRanges::Long, id))
            set.Insert(id);
        else
            PageAssert(__LINE__, "SWCharStringConv::FromString(token, id)");
    }
}

void BuildCheckboxRowHTML(LONG value, const SWCharString& name, bool checked, int labelStringId,
                          SWCharString& rowHTML, bool enabled) {
    rowHTML = SWCharString();
    MorLib400::SResString row = LoadHTMLTemplate(kTplCheckboxRow);
    // The streamed values fill the template's slots in order: value, name, checked flag, label
    // text, disabled flag; reordering them puts text into the wrong attribute.
    row << value << name << (checked ? u"checked" : u"") << MorLib400::SResManager::LoadStringW(labelStringId)
        << (enabled ? u"" : u"DISABLED");
    rowHTML = row.ToString();
}

void BuildFileNameOptionsHTML(const SWCharString& pattern, bool enabled, SWCharString& extensionChecked,
                              SWCharString& idOptionFlag, SWCharString& idOptionHTML, bool showIdOption) {
    const std::u16string& text = pattern.str();
    // An empty pattern counts as the default and checks both options; otherwise the extension box
    // is checked only for a pattern ending in ".%EXT%" and the ID box for one holding "%QO_ID%"
    // anywhere, so "%NAME%.%EXT%" checks only the first.
    extensionChecked = (text.empty() || EndsWith(text, u".%EXT%")) ? u"CHECKED" : u"";
    if (!showIdOption) {
        // With the ID option hidden the flag is the text "false" and no HTML is built.
        idOptionFlag = u"false";
        idOptionHTML = SWCharString();
        return;
    }
    const bool idChecked = text.empty() || text.find(u"%QO_ID%") != std::u16string::npos;
    idOptionFlag = u"true";
    MorLib400::SResString option = LoadHTMLTemplate(kTplFileNameIdOption);
    option << (idChecked ? u"CHECKED" : u"") << (enabled ? u"" : u"DISABLED");
    idOptionHTML = option.ToString();
}
