// Next pages and return addresses read as the browser reads them, then checked to stay in this
// console.
#include "ConsoleURLCheck.h"

#include <algorithm>
#include <string>
#include <string_view>

using MorLib400::SWCharString;

namespace {

struct NamedReference {
    std::u16string_view name;
    std::u16string_view text;
};

// Every name of the browser's table that stands for ASCII text, and the no-break space. The names
// without ";" are the old ones a browser also reads without it.
constexpr NamedReference kNamed[] = {
    {u"Tab;", u"\t"},       {u"NewLine;", u"\n"},      {u"excl;", u"!"},       {u"quot;", u"\""},
    {u"quot", u"\""},       {u"QUOT;", u"\""},         {u"QUOT", u"\""},       {u"num;", u"#"},
    {u"dollar;", u"$"},     {u"percnt;", u"%"},        {u"amp;", u"&"},        {u"amp", u"&"},
    {u"AMP;", u"&"},        {u"AMP", u"&"},            {u"apos;", u"'"},       {u"lpar;", u"("},
    {u"rpar;", u")"},       {u"ast;", u"*"},           {u"midast;", u"*"},     {u"plus;", u"+"},
    {u"comma;", u","},      {u"period;", u"."},        {u"sol;", u"/"},        {u"colon;", u":"},
    {u"semi;", u";"},       {u"lt;", u"<"},            {u"lt", u"<"},          {u"LT;", u"<"},
    {u"LT", u"<"},          {u"equals;", u"="},        {u"gt;", u">"},         {u"gt", u">"},
    {u"GT;", u">"},         {u"GT", u">"},             {u"quest;", u"?"},      {u"commat;", u"@"},
    {u"lsqb;", u"["},       {u"lbrack;", u"["},        {u"bsol;", u"\\"},      {u"rsqb;", u"]"},
    {u"rbrack;", u"]"},     {u"Hat;", u"^"},           {u"lowbar;", u"_"},     {u"UnderBar;", u"_"},
    {u"grave;", u"`"},      {u"DiacriticalGrave;", u"`"}, {u"lcub;", u"{"},    {u"lbrace;", u"{"},
    {u"verbar;", u"|"},     {u"vert;", u"|"},          {u"VerticalLine;", u"|"}, {u"rcub;", u"}"},
    {u"rbrace;", u"}"},     {u"fjlig;", u"fj"},        {u"nbsp;", u"\u00A0"},  {u"nbsp", u"\u00A0"},
};

// What browsers make of the numeric references 128 to 159: the characters of Windows-1252.
constexpr char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int DigitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (!hex) return -1;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

void AppendReferencedCharacter(std::u16string& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    else if (c >= 0x80 && c <= 0x9F) c = kWindows1252[c - 0x80];
    if (c >= 0x10000) {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

// The numeric reference "&#..." at `at`, decoded onto `out`: its length, 0 when there is none.
size_t ReadNumericReference(std::u16string_view in, size_t at, std::u16string& out) {
    size_t i = at + 2;
    const bool hex = i < in.size() && (in[i] == u'x' || in[i] == u'X');
    if (hex) ++i;
    const size_t digits = i;
    char32_t value = 0;
    for (int digit; i < in.size() && (digit = DigitValue(in[i], hex)) >= 0; ++i)
        value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(digit), 0x110000);
    if (i == digits) return 0;
    if (i < in.size() && in[i] == u';') ++i;
    AppendReferencedCharacter(out, value);
    return i - at;
}

// The named reference at `at`, decoded onto `out`: its length, 0 when there is none.
size_t ReadNamedReference(std::u16string_view in, size_t at, std::u16string& out) {
    const std::u16string_view rest = in.substr(at + 1);
    const NamedReference* longest = nullptr;
    for (const NamedReference& reference : kNamed)
        if (rest.substr(0, reference.name.size()) == reference.name &&
            (!longest || reference.name.size() > longest->name.size()))
            longest = &reference;
    if (!longest) return 0;
    // In an attribute, a name without its ";" stays text when "=", a letter or a digit follows.
    const size_t next = at + 1 + longest->name.size();
    if (longest->name.back() != u';' && next < in.size() && (in[next] == u'=' || IsAsciiAlnum(in[next])))
        return 0;
    out += longest->text;
    return next - at;
}

std::u16string DecodeAttributeText(std::u16string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        size_t length = 0;
        if (in[i] == u'&')
            length = i + 1 < in.size() && in[i + 1] == u'#' ? ReadNumericReference(in, i, out)
                                                             : ReadNamedReference(in, i, out);
        if (length) {
            i += length;
        } else {
            out += in[i];
            ++i;
        }
    }
    return out;
}

// C0 controls and blanks at either end dropped, then every tab, line feed and carriage return.
std::u16string StripAsURLParsing(std::u16string_view in) {
    size_t first = 0, last = in.size();
    while (first < last && in[first] <= 0x20) ++first;
    while (last > first && in[last - 1] <= 0x20) --last;
    std::u16string out;
    out.reserve(last - first);
    for (char16_t c : in.substr(first, last - first))
        if (c != u'\t' && c != u'\n' && c != u'\r') out += c;
    return out;
}

bool IsRelativeReference(const std::u16string& text) {
    if (text.empty()) return false;
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F || c == u'\\') return false;
    if (text.size() >= 2 && text[0] == u'/' && text[1] == u'/') return false;
    // A scheme is the text before a ":" that comes before any "/", "?" or "#".
    for (char16_t c : text) {
        if (c == u':') return false;
        if (c == u'/' || c == u'?' || c == u'#') break;
    }
    return true;
}

// 1 for a path segment the browser takes as ".", 2 for one it takes as "..", else 0.
int DotSegment(std::u16string_view segment) {
    std::u16string lower(segment);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (lower == u"." || lower == u"%2e") return 1;
    if (lower == u".." || lower == u".%2e" || lower == u"%2e." || lower == u"%2e%2e") return 2;
    return 0;
}

// Whether the reference's path, its "." and ".." segments resolved, stays in the console's mount:
// a path from the root begins with the mount and a "/", as written (a browser decodes no other
// percent sign of a path), and holds no such segment at all (the console writes none, and
// "/.//x" would become "//x"); a path relative to a page (whose folder is the mount's "adm/")
// climbs at most to the mount.
bool StaysInMount(const std::u16string& text, const std::u16string& mount) {
    const std::u16string_view path = std::u16string_view(text).substr(0, text.find_first_of(u"?#"));
    const bool fromRoot = !path.empty() && path[0] == u'/';
    if (fromRoot && (mount.empty() || path.substr(0, mount.size() + 1) != mount + u"/")) return false;
    size_t depth = 1;  // the page's folder below the mount
    for (size_t start = fromRoot ? 1 : 0; start <= path.size();) {
        const size_t end = std::min(path.find(u'/', start), path.size());
        const int dots = DotSegment(path.substr(start, end - start));
        if (dots && fromRoot) return false;
        if (dots == 2) {
            if (depth == 0) return false;
            --depth;
        } else if (!dots && end < path.size()) {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::u16string PercentEncodeMarkup(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'"': out += u"%22"; break;
            case u'\'': out += u"%27"; break;
            case u'<': out += u"%3C"; break;
            case u'>': out += u"%3E"; break;
            case u'`': out += u"%60"; break;
            case u' ': out += u"%20"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

SWCharString ReadURLAsBrowser(const SWCharString& text) {
    return SWCharString(StripAsURLParsing(DecodeAttributeText(text.str())));
}

bool ReadConsoleRelativeURL(const SWCharString& text, const SWCharString& mount, SWCharString& url) {
    const std::u16string read = ReadURLAsBrowser(text).str();
    if (!IsRelativeReference(read) || !StaysInMount(read, mount.str())) return false;
    // A reference that survives one reading would be decoded by the next one.
    if (ReadURLAsBrowser(SWCharString(read)).str() != read) return false;
    url = SWCharString(PercentEncodeMarkup(read));
    return true;
}

bool ReadConsoleRelativeURL(const SWCharString& text, IUnknown* requestFace, SWCharString& url) {
    CComQIPtr<IUrlData> urlData(requestFace);
    CComBSTR scriptName;
    if (!urlData || FAILED(urlData->GetScriptName(&scriptName)) || !scriptName) scriptName = CComBSTR(u"");
    return ReadConsoleRelativeURL(text, SWCharString(std::u16string(scriptName.m_str, scriptName.Length())), url);
}
