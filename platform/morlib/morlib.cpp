#include "morlib/morlib.h"

#include <pthread.h>

#include "morlib/sassert.h"
#include "win32/resources.h"

namespace MorLib400 {
namespace {
std::atomic<int> g_resManagerStarts{0};
std::atomic<bool> g_echo{false};
// Read and written by the per-call guard around every COM call: the initial-exec model makes
// each access one thread-pointer-relative load instead of a call to __tls_get_addr.
[[gnu::tls_model("initial-exec")]] thread_local unsigned long t_locale = 0;

// The string tables are STRINGS resources, one per language and module (the plug-in's messages,
// the platform's own texts): UTF-8 lines "ID<TAB>text", with "\n" and "\t" escapes in the text.
bool FindInTable(const ResourceEntry& table, int id, SWCharString& out) {
    std::string_view all(reinterpret_cast<const char*>(table.data), table.size);
    const std::string key = std::to_string(id) + "\t";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        if (line.substr(0, key.size()) == key) {
            std::string text;
            std::string_view raw = line.substr(key.size());
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    char c = raw[++i];
                    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    text += raw[i];
                }
            }
            out = SWCharString(Utf8ToUtf16(text));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

SWCharString FindString(int id, unsigned long locale) {
    SWCharString text;
    // The locale's tables first, then English. A table of another language never answers for
    // either: a module that carries texts in one language only must not stand in for English.
    for (LCID language : {LCID(locale ? locale : 0x0409), LCID(0x0409)}) {
        for (const ResourceEntry* table : FindResourcesOfType(u"STRINGS", language)) {
            const bool sameLanguage = (table->language & 0x3FF) == (language & 0x3FF);
            const bool neutral = table->language == 0 && language == 0x0409;
            if ((sameLanguage || neutral) && FindInTable(*table, id, text)) return text;
        }
    }
    return text;
}
}  // namespace

unsigned long CQOProcess::GetCurrentThreadID() { return static_cast<unsigned long>(pthread_self()); }

bool SResManager::Initialize() {
    ++g_resManagerStarts;
    return true;
}

bool SResManager::Terminate() {
    if (g_resManagerStarts > 0) --g_resManagerStarts;
    return true;
}

bool SResManager::IsInitialized() { return g_resManagerStarts > 0; }

bool SResManager::ThreadInitialize(unsigned long locale, unsigned long& saved) {
    saved = t_locale;
    t_locale = locale;
    return true;
}

bool SResManager::ThreadUninitialize(unsigned long saved) {
    t_locale = saved;
    return true;
}

unsigned long SResManager::GetThreadLocale() { return t_locale; }

namespace {
// The echo of a resource ID between its marks ("{12}"), built by appending: GCC 12 warns
// (-Wrestrict) about a literal put before a temporary string.
SWCharString Echo(char open, int id, char close) {
    std::string text(1, open);
    text += std::to_string(id);
    text += close;
    return SWCharString(text.c_str());
}
}  // namespace

SWCharString SResManager::LoadStringW(int id, unsigned long locale) {
    if (g_echo) return Echo('{', id, '}');
    return FindString(id, locale ? locale : t_locale);
}

SWCharString SResManager::LoadHTML(int id, unsigned long locale) {
    if (g_echo) return Echo('[', id, ']');
    const unsigned long wanted = locale ? locale : t_locale;
    const ResourceEntry* e = FindAnyResource(u"HTML", id, LCID(wanted ? wanted : 0x0409));
    if (!e) {
        const std::string detail = "HTML template " + std::to_string(id) + " is missing";
        SAssert(__FILE__, __LINE__, "LoadHTML(id)", detail.c_str());
        return SWCharString();
    }
    return SWCharString(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(e->data), e->size)));
}

void SResManager::SetEchoForTesting(bool on) { g_echo = on; }

bool SResManager::IsEchoForTesting() { return g_echo; }

bool SResManager::LoadResource(int id, const char16_t* type, SSimpleBuffer& out, HINSTANCE module) {
    const ResourceEntry* e = FindModuleResource(module, type, id, LCID(t_locale));
    if (!e) return false;
    out.bytes.assign(e->data, e->data + e->size);
    return true;
}

SWCharString FormatMessageText(const SWCharString& text, const std::vector<SWCharString>& args) {
    const std::u16string& in = text.str();
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'%' && i + 1 < in.size()) {
            if (in[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (in[i + 1] >= u'1' && in[i + 1] <= u'9') {
                size_t n = size_t(in[i + 1] - u'0');
                size_t used = 1;
                if (i + 2 < in.size() && in[i + 2] >= u'0' && in[i + 2] <= u'9') {
                    size_t two = n * 10 + size_t(in[i + 2] - u'0');
                    if (two <= args.size()) {
                        n = two;
                        used = 2;
                    }
                }
                if (n <= args.size()) out += args[n - 1].str();
                i += used;
                continue;
            }
        }
        out += in[i];
    }
    return SWCharString(std::move(out));
}

}  // namespace MorLib400
