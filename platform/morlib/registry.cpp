/*
 * Reads values below HKEY_LOCAL_MACHINE as text through the Win32 registry calls, keeping only the
 * key path between calls. CompanyRegistry starts that path at the company key and descends with
 * appendKey.
 */
#include "morlib/registry.h"

#include <cstring>
#include <vector>

#include "win32/registry.h"

namespace MorLib400 {

Registry::Registry(const SWCharString& keyPath) : m_keyPath(keyPath) {}

Registry::~Registry() = default;

void Registry::appendKey(const SWCharString& subkey) {
    if (subkey.empty()) return;
    // A separator goes only between a non-empty path and the subkey. "A" with "C" gives "A\\C",
    // "A\\" with "C" also gives "A\\C", and "" with "C" gives "C".
    if (!m_keyPath.empty() && m_keyPath.str().back() != u'\\') m_keyPath += u'\\';
    m_keyPath += subkey;
}

SWCharString Registry::ReadValue(const SWCharString& valueName, long defaultValue) const {
    SWCharString fallback = SWCharStringConv::ToString(defaultValue, 10);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD type = 0, size = 0;
    SWCharString result = fallback;
    // The first query only learns the size; the buffer then gets one spare char16_t of zeroes.
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + sizeof(char16_t));
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // A DWORD gives its decimal text. A string type gives its text less trailing NULs,
            // with REG_EXPAND_SZ left unexpanded. Any other type keeps the decimal default.
            if (type == REG_DWORD && size >= sizeof(DWORD)) {
                DWORD v = 0;
                std::memcpy(&v, data.data(), sizeof v);
                result = SWCharStringConv::ToString(long(v), 10);
            } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
                std::u16string text(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
                while (!text.empty() && text.back() == u'\0') text.pop_back();
                result = SWCharString(std::move(text));
            }
        }
    }
    RegCloseKey(key);
    return result;
}

CompanyRegistry::CompanyRegistry(const SWCharString& key, bool /*machineWide*/) : Registry(SWCharString(kCompanyKey)) {
    appendKey(key);
}

CompanyRegistry::~CompanyRegistry() = default;

}  // namespace MorLib400
