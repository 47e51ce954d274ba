/*
 * Keeps named VARIANT values for one console session in a map guarded by a mutex. SetValue
 * deep-copies a value before taking the lock, then stores it, clearing any value it replaces; a
 * VT_EMPTY value removes the name instead. GetValue hands back a fresh deep copy, and Clear, also
 * run by the destructor, releases every kept value.
 */
#include "console/consolesession.h"

#include "console/requestinterfaces.h"

namespace console {

ConsoleSession::ConsoleSession(std::u16string sessionIdName) : m_sessionIdName(std::move(sessionIdName)) {}

ConsoleSession::~ConsoleSession() { Clear(); }

HRESULT ConsoleSession::SetValue(const std::u16string& name, const VARIANT& value) {
    if (value.vt == VT_EMPTY) {
        // Nothing to keep: the name goes, so that what a session gave back takes no room.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto it = m_values.find(name); it != m_values.end()) {
            VariantClear(&it->second);
            m_values.erase(it);
        }
        return S_OK;
    }
    // The copy is made outside the lock, so a failed VariantCopy returns with the map untouched.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The map takes over what the copy owns; it is not copied again.
    auto [it, inserted] = m_values.try_emplace(name, copy);
    if (!inserted) {
        // The old value's texts and arrays are freed before the new copy overwrites it.
        VariantClear(&it->second);
        it->second = copy;
    }
    return S_OK;
}

HRESULT ConsoleSession::GetValue(const std::u16string& name, VARIANT* out) const {
    if (!out) return E_POINTER;
    VariantInit(out);  // an out argument: whatever it held is the caller's
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(name);
    if (it == m_values.end()) return CONSOLE_E_NOTPRESENT;
    return VariantCopy(out, &it->second);
}

bool ConsoleSession::Has(const std::u16string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(name) != 0;
}

size_t ConsoleSession::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.size();
}

void ConsoleSession::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [name, value] : m_values) VariantClear(&value);
    m_values.clear();
}

}  // namespace console
