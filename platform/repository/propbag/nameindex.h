// Pointers found by name. Most bags hold a handful of names, so the first few entries are a flat
// array kept inside the index; beyond that a hash map takes over. Both keep views of the names
// the pointed-to objects keep (T::IndexedName()), never a copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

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
    // A rule's bag holds nine names; room for a few more.
    static constexpr std::size_t kFlatEntries = 12;

    T* Find(std::u16string_view name) const {
        if (m_map) {
            auto it = m_map->find(name);
            return it == m_map->end() ? nullptr : it->second;
        }
        const uint32_t tail = Tail(name);
        for (std::size_t i = 0; i < m_count; ++i)
            if (Matches(m_entries[i], name, tail)) return m_entries[i].value;
        return nullptr;
    }

    // The index keeps a view of the name, which must stay valid and unchanged while it is in the
    // index: the name the pointed-to object keeps (T::IndexedName()).
    void Insert(std::u16string_view name, T* value) {
        if (!m_map && m_count == kFlatEntries) {
            m_map = std::make_unique<Map>();
            for (std::size_t i = 0; i < m_count; ++i) m_map->emplace(m_entries[i].value->IndexedName(), m_entries[i].value);
            m_count = 0;
        }
        if (m_map) {
            m_map->emplace(name, value);
            return;
        }
        m_entries[m_count++] = {value, Tail(name), uint32_t(name.size())};
    }

    void Erase(std::u16string_view name) {
        if (m_map) {
            m_map->erase(name);
            return;
        }
        const uint32_t tail = Tail(name);
        for (std::size_t i = 0; i < m_count; ++i)
            if (Matches(m_entries[i], name, tail)) {
                for (std::size_t j = i + 1; j < m_count; ++j) m_entries[j - 1] = m_entries[j];
                --m_count;
                return;
            }
    }

private:
    using Map = std::unordered_map<std::u16string_view, T*, NameHash>;
    // Kept inside the owner: a lookup reads a few neighbouring cache lines of an object it reaches
    // anyway. An entry is told apart by its length and last four units (names of one bag often
    // share a long prefix) before the whole name is read from its object.
    struct Entry {
        T* value;
        uint32_t tail;
        uint32_t length;
    };
    // The last four units (fewer in a shorter name) folded into 32 bits.
    static uint32_t Tail(std::u16string_view name) {
        uint64_t tail = 0;
        const std::size_t units = name.size() < 4 ? name.size() : 4;
        if (units) std::memcpy(&tail, name.data() + name.size() - units, units * sizeof(char16_t));
        return uint32_t(tail ^ (tail >> 29));
    }
    bool Matches(const Entry& e, std::u16string_view name, uint32_t tail) const {
        if (e.tail != tail || e.length != name.size()) return false;
        return SameUnits(e.value->IndexedName().data(), name.data(), name.size());
    }
    // Names are short: compared four units at a time in line, without a call.
    static bool SameUnits(const char16_t* a, const char16_t* b, std::size_t units) {
        for (; units >= 4; units -= 4, a += 4, b += 4) {
            uint64_t x, y;
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
            if (x != y) return false;
        }
        for (; units > 0; --units)
            if (*a++ != *b++) return false;
        return true;
    }

    std::size_t m_count = 0;
    Entry m_entries[kFlatEntries];
    std::unique_ptr<Map> m_map;  // in use once the flat part is full
};

}  // namespace repository
