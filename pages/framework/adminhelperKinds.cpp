// The object kinds the console treats specially, and small text facts about kinds and languages.
#include "adminhelperKinds.h"

#include <string_view>

using MorLib400::SWCharString;

namespace {

// The kinds whose administration the console does itself, in the order they are tested.
constexpr std::u16string_view kBuiltInKinds[] = {
    u"KorvaneEnterprise.Report",       u"KorvaneEnterprise.Folder",
    u"KorvaneEnterprise.Shortcut",     u"KorvaneEnterprise.Server",
    u"KorvaneEnterprise.ServerGroup",  u"KorvaneEnterprise.FavoritesFolder",
    u"KorvaneEnterprise.User",         u"KorvaneEnterprise.UserGroup",
    u"KorvaneEnterprise.Event",        u"KorvaneEnterprise.Calendar",
    u"KorvaneEnterprise.Txt",          u"KorvaneEnterprise.Excel",
    u"KorvaneEnterprise.Word",         u"KorvaneEnterprise.Pdf",
    u"KorvaneEnterprise.Rtf",          u"KorvaneEnterprise.Connection",
    u"KorvaneEnterprise.Analysis",     u"KorvaneEnterprise.ObjectPackage",
    u"KorvaneEnterprise.AdHoc",        u"KorvaneEnterprise.Pruvel",
    u"KorvaneEnterprise.Smerrow",      u"KorvaneEnterprise.Pagora",
    u"KorvaneEnterprise.Program",      u"KorvaneEnterprise.Powerpoint",
    u"KorvaneEnterprise.Hyperlink",    u"secEnterprise",
    u"secLDAP",                        u"secWindowsNT",
    u"secWinAD",                       u"KorvaneEnterprise.Quendle",
    u"KorvaneEnterprise.Kestrum.AnalysisProcess",
};

// The kinds whose objects are documents.
constexpr std::u16string_view kDocumentKinds[] = {
    u"KorvaneEnterprise.Report",     u"KorvaneEnterprise.Frelm",    u"KorvaneEnterprise.Txt",
    u"KorvaneEnterprise.Excel",      u"KorvaneEnterprise.Word",     u"KorvaneEnterprise.Pdf",
    u"KorvaneEnterprise.Rtf",        u"KorvaneEnterprise.Powerpoint", u"KorvaneEnterprise.Program",
    u"KorvaneEnterprise.Hyperlink",  u"KorvaneEnterprise.MyPagora", u"KorvaneEnterprise.Analysis",
    u"KorvaneEnterprise.Brondel",
};

// Compares each entry in turn, exactly and with case, and stops at the first equal one.
template <size_t N>
bool IsListed(const std::u16string_view (&table)[N], std::u16string_view progId) {
    for (std::u16string_view kind : table)
        if (kind == progId) return true;
    return false;
}

// AddKindPrefix uses this both to find the prefix and to add it.
constexpr std::u16string_view kKindPrefix = u"KorvaneEnterprise.";

}  // namespace

// Any kind not in the built-in table counts, including an empty text or a listed name in another
// case, so "korvaneenterprise.report" is a plugin kind.
bool IsPluginKind(const SWCharString& progId) { return !IsListed(kBuiltInKinds, progId.str()); }

bool IsDocumentKind(BSTR progId) {
    // A null BSTR becomes an empty text, which is in no table, so the result is false.
    const std::u16string_view text = progId ? std::u16string_view(progId, SysStringLen(progId)) : std::u16string_view();
    return IsListed(kDocumentKinds, text);
}

bool IsTraditionalChineseLanguage(const SWCharString& languageTag) {
    // The whole tag must equal one of these, ignoring case: "ZH-TW" matches, but "zh-tw-x" and
    // "zh-cn" do not.
    for (const char16_t* tag : {u"zh-tw", u"zh-hk", u"zh-mo", u"zh-my", u"zh-cht"})
        if (languageTag.compareNoCase(SWCharString(tag)) == 0) return true;
    return false;
}

SWCharString AddKindPrefix(const SWCharString& kindName) {
    const std::u16string& name = kindName.str();
    // The prefix is sought at every position, ignoring case, and if it is found anywhere the
    // result is empty: "Report" gives "KorvaneEnterprise.Report", while "korvaneenterprise.Report"
    // and "X.KorvaneEnterprise.Y" give an empty text.
    for (size_t at = 0; at + kKindPrefix.size() <= name.size(); ++at) {
        if (SWCharString(name.substr(at, kKindPrefix.size())).compareNoCase(SWCharString(kKindPrefix)) == 0)
            return SWCharString();
    }
    return SWCharString(std::u16string(kKindPrefix) + name);
}

std::string ToAnsiText(const SWCharString& text) {
    // A lone surrogate has no 8-bit form: the whole text becomes "?" rather than half a text.
    const std::u16string& s = text.str();
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A high surrogate must be followed by a low one, which is then skipped; a high surrogate
        // at the end, or a low one with no high one before it, gives "?".
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] >= 0xE000) return "?";
            ++i;
        } else if (c >= 0xDC00 && c < 0xE000) {
            return "?";
        }
    }
    // Only texts whose surrogates all pair up reach Utf16ToUtf8.
    return MorLib400::Utf16ToUtf8(s);
}
