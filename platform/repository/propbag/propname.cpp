#include "repository/propbag/propname.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "repository/propbag/nameindex.h"

namespace repository {

// Open addressing over a fixed array: a slot, once filled, never changes, so a lookup is a few
// loads. Filled to half at most, and with short names only, so the texts stay small and a probe
// ends soon.
struct PropNameTable {
    static constexpr std::size_t kSlots = 4096;
    static constexpr std::size_t kMaxShared = kSlots / 2;
    static constexpr std::size_t kMaxLength = 64;

    std::atomic<const PropName::Text*> slots[kSlots] = {};
    std::atomic<std::size_t> count{0};

    static bool Same(const PropName::Text* text, std::u16string_view name) {
        return text->length == name.size() && std::memcmp(text->chars, name.data(), name.size() * sizeof(char16_t)) == 0;
    }

    // The shared text of the name, made when there is room; null when the name is not shared.
    const PropName::Text* Find(std::u16string_view name) {
        if (name.empty() || name.size() > kMaxLength) return nullptr;
        const PropName::Text* made = nullptr;
        for (std::size_t i = NameHash()(name) % kSlots, probes = 0; probes < kSlots; i = (i + 1) % kSlots, ++probes) {
            const PropName::Text* held = slots[i].load(std::memory_order_acquire);
            while (!held) {
                if (count.load(std::memory_order_relaxed) >= kMaxShared) {
                    std::free(const_cast<PropName::Text*>(made));
                    return nullptr;
                }
                if (!made && !(made = PropName::NewText(name))) return nullptr;
                if (slots[i].compare_exchange_strong(held, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
                    count.fetch_add(1, std::memory_order_relaxed);
                    return made;
                }
                // Another thread filled the slot meanwhile: `held` is its text, looked at below.
            }
            if (Same(held, name)) {
                std::free(const_cast<PropName::Text*>(made));
                return held;
            }
        }
        std::free(const_cast<PropName::Text*>(made));
        return nullptr;
    }

    static PropNameTable& Get() {
        static PropNameTable* table = new PropNameTable;  // lives as long as the process: names point into it
        return *table;
    }
};

const PropName::Text* PropName::NewText(std::u16string_view text) {
    void* block = std::malloc(offsetof(Text, chars) + (text.size() + 1) * sizeof(char16_t));
    if (!block) return nullptr;
    Text* made = static_cast<Text*>(block);
    made->length = uint32_t(text.size());
    if (!text.empty()) std::memcpy(made->chars, text.data(), text.size() * sizeof(char16_t));
    made->chars[text.size()] = u'\0';
    return made;
}

PropName PropName::Make(std::u16string_view text) {
    PropName name;
    if (const Text* shared = PropNameTable::Get().Find(text)) {
        name.m_bits = reinterpret_cast<uintptr_t>(shared);
        return name;
    }
    return Own(text);
}

PropName PropName::Own(std::u16string_view text) {
    PropName name;
    if (text.empty()) return name;
    const Text* own = NewText(text);
    if (!own) throw std::bad_alloc();
    name.m_bits = reinterpret_cast<uintptr_t>(own) | kOwned;
    return name;
}

void PropName::Free() {
    if (m_bits & kOwned) std::free(reinterpret_cast<void*>(m_bits & ~kOwned));
}

std::size_t PropName::SharedCount() { return PropNameTable::Get().count.load(); }

}  // namespace repository
