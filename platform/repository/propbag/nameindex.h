// Pointers found by name. Most bags hold a handful of names, so the first few entries are a flat
// array with a copy of each name, kept inside the index; beyond that a hash map of views takes
// over, the views of the names the pointed-to objects keep (T::IndexedName()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace repository {

// A name's hash over its UTF-16 units, eight bytes per step: names share long prefixes
// ("QO_DATES_"), so every unit counts.
struct NameHash {
    std::size_t operator()(std::u16string_view name) const noexcept {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(name.size());
        const char16_t* p = name.data();
        std::size_t left = name.size();
        for (; left >= 4; left -= 4, p += 4) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p, left * sizeof(char16_t));
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return std::size_t(h ^ (h >> 29));
    }
};

template <class T>
class NameIndex {
public:
    // A rule's bag holds nine names of up to twenty units; room for a few more.
    static constexpr std::size_t kFlatEntries = 12;
    static constexpr std::size_t kFlatUnits = 240;

    T* Find(std::u16string_view name) const {
        if (m_inMap) {
            auto it = m_map.find(name);
            return it == m_map.end() ? nullptr : it->second;
        }
        const uint64_t tail = Tail(name);
        for (std::size_t i = 0; i < m_count; ++i)
            if (Matches(m_entries[i], name, tail)) return m_entries[i].value;
        return nullptr;
    }

    // A map entry keeps a view of the name, which must then stay valid and unchanged while it is
    // in the index; the flat array keeps a copy.
    void Insert(std::u16string_view name, T* value) {
        if (!m_inMap && (m_count == kFlatEntries || m_units + name.size() > kFlatUnits)) {
            for (std::size_t i = 0; i < m_count; ++i) m_map.emplace(m_entries[i].value->IndexedName(), m_entries[i].value);
            m_count = 0;
            m_units = 0;
            m_inMap = true;
        }
        if (m_inMap) {
            m_map.emplace(name, value);
            return;
        }
        m_entries[m_count++] = {Tail(name), value, uint32_t(m_units), uint32_t(name.size())};
        std::memcpy(m_chars + m_units, name.data(), name.size() * sizeof(char16_t));
        m_units += name.size();
    }

    void Erase(std::u16string_view name) {
        if (m_inMap) {
            m_map.erase(name);
            return;
        }
        const uint64_t tail = Tail(name);
        for (std::size_t i = 0; i < m_count; ++i)
            if (Matches(m_entries[i], name, tail)) {
                // Close the gap in both arrays (a few hundred bytes at most).
                const Entry gone = m_entries[i];
                for (std::size_t j = i + 1; j < m_count; ++j) {
                    m_entries[j - 1] = m_entries[j];
                    if (m_entries[j - 1].offset > gone.offset) m_entries[j - 1].offset -= gone.length;
                }
                --m_count;
                std::memmove(m_chars + gone.offset, m_chars + gone.offset + gone.length,
                             (m_units - gone.offset - gone.length) * sizeof(char16_t));
                m_units -= gone.length;
                return;
            }
    }

private:
    // Kept inside the owner, the entries and the names' copies side by side: a lookup touches a
    // few neighbouring cache lines of an object it reaches anyway. An entry is told apart by its
    // length and last four units (names of one bag often share a long prefix) before the whole
    // name is compared.
    struct Entry {
        uint64_t tail;
        T* value;
        uint32_t offset;
        uint32_t length;
    };
    // Eight bytes per step, the last step overlapping when the length is no multiple of four.
    static bool SameUnits(const char16_t* a, const char16_t* b, std::size_t units) {
        if (units < 4) {
            for (std::size_t i = 0; i < units; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        uint64_t x, y;
        for (std::size_t i = 0; i + 4 <= units; i += 4) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, a + units - 4, 8);
        std::memcpy(&y, b + units - 4, 8);
        return x == y;
    }
    static uint64_t Tail(std::u16string_view name) {
        uint64_t tail = 0;
        const std::size_t units = name.size() < 4 ? name.size() : 4;
        if (units) std::memcpy(&tail, name.data() + name.size() - units, units * sizeof(char16_t));
        return tail;
    }
    bool Matches(const Entry& e, std::u16string_view name, uint64_t tail) const {
        return e.tail == tail && e.length == name.size() && SameUnits(m_chars + e.offset, name.data(), name.size());
    }

    std::size_t m_count = 0;
    std::size_t m_units = 0;
    bool m_inMap = false;
    Entry m_entries[kFlatEntries];
    char16_t m_chars[kFlatUnits];
    std::unordered_map<std::u16string_view, T*, NameHash> m_map;  // in use once the flat part is full
};

}  // namespace repository
