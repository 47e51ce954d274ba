/*
 * Finds the sentence for an HRESULT in three steps. It first searches the HRTEXT tables for the
 * thread's locale, using English when none is set, then HResultDescription, and last falls back to
 * the generic "Error 0x..." text.
 */
#include "morlib/comerror.h"

#include <cstdio>
#include <string_view>

#include "com/hresultname.h"
#include "morlib/morlib.h"
#include "win32/resources.h"

namespace MorLib400 {
namespace {
// The line "0xXXXXXXXX<TAB>text" of the code in an HRTEXT table.
bool FindText(const ResourceEntry& table, HRESULT hr, std::string& out) {
    char key[16];
    // Eight upper-case hex digits and the tab make the 11-character prefix compared below:
    // 0x80004005 gives "0x80004005<TAB>".
    std::snprintf(key, sizeof key, "0x%08X\t", static_cast<unsigned>(hr));
    std::string_view all(reinterpret_cast<const char*>(table.data), table.size);
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        if (line.substr(0, 11) == key) {
            out = std::string(line.substr(11));
            return true;
        }
        pos = end + 1;
    }
    return false;
}
}  // namespace

SWCharString GetCOMError(HRESULT hr) {
    std::string text;
    const unsigned long locale = SResManager::GetThreadLocale();
    // Tables are tried in the order FindResourcesOfType returns them, and the first with a line
    // for the code wins.
    for (const ResourceEntry* table : FindResourcesOfType(u"HRTEXT", LCID(locale ? locale : 0x0409)))
        if (FindText(*table, hr, text)) return SWCharString(text.c_str());
    // The repository keeps the texts of its own codes in the platform's HRESULT table.
    text = HResultDescription(hr);
    // An empty description counts as none.
    if (!text.empty()) return SWCharString(text.c_str());
    char buf[32];
    std::snprintf(buf, sizeof buf, "Error 0x%08X", static_cast<unsigned>(hr));
    return SWCharString(buf);
}

}  // namespace MorLib400
