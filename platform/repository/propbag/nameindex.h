// Places found by name, in a hash map made when the owner first needs one (most bags hold a handful
// of names and walk them instead). It keeps views of the names the owner keeps for each place, never
// a copy, and the place's slot number.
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

class NameIndex {
public:
    // Whether the index is in use: a small bag without items finds its names by walking its few
    // properties, and keeps no index at all.
    bool Active() const { return m_map != nullptr; }
    void Activate() {
        if (!m_map) m_map = std::make_unique<Map>();
    }
    // Forgets every name (the index stays active), for an owner whose slots moved.
    void Clear() {
        if (m_map) m_map->clear();
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t Find(std::u16string_view name) const {
        if (!m_map) return kNone;
        auto it = m_map->find(name);
        return it == m_map->end() ? kNone : it->second;
    }

    // The index keeps a view of the name, which must stay valid and unchanged while it is in the
    // index: the text of the name the owner keeps for the slot. Nothing while not active.
    void Insert(std::u16string_view name, uint32_t slot) {
        if (m_map) m_map->emplace(name, slot);
    }

    void Erase(std::u16string_view name) {
        if (m_map) m_map->erase(name);
    }

private:
    using Map = std::unordered_map<std::u16string_view, uint32_t, NameHash>;
    std::unique_ptr<Map> m_map;
};

}  // namespace repository
