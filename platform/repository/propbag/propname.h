// A property's name in one pointer. Bags keep the same few names over and over (every rule of a
// calendar holds the same nine), so a name is first looked up among the texts the process shares:
// a table that only grows, read without a lock, whose texts live as long as the process. A name
// the table does not take (a long one, a number, or any name once the table is full) is a text of
// the property's own. Either way the name reads as a view of its text.
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>

namespace repository {

class PropName {
public:
    PropName() = default;
    // The shared text when there is one (or room to make it), otherwise a copy.
    static PropName Make(std::u16string_view text);
    // Always a copy of the property's own (for names that are numbers, which seldom repeat).
    static PropName Own(std::u16string_view text);

    PropName(PropName&& other) noexcept : m_bits(std::exchange(other.m_bits, 0)) {}
    PropName& operator=(PropName&& other) noexcept {
        if (this != &other) {
            Free();
            m_bits = std::exchange(other.m_bits, 0);
        }
        return *this;
    }
    PropName(const PropName&) = delete;
    PropName& operator=(const PropName&) = delete;
    ~PropName() { Free(); }

    std::u16string_view View() const {
        const Text* text = Get();
        return text ? std::u16string_view(text->chars, text->length) : std::u16string_view();
    }
    bool Empty() const { return m_bits == 0; }
    void Clear() {
        Free();
        m_bits = 0;
    }

    // Texts shared so far, for tests.
    static std::size_t SharedCount();

private:
    friend struct PropNameTable;
    struct Text {
        uint32_t length;
        char16_t chars[1];  // `length` units follow (the struct is allocated to fit them)
    };
    static constexpr uintptr_t kOwned = 1;

    const Text* Get() const { return reinterpret_cast<const Text*>(m_bits & ~kOwned); }
    void Free();
    static const Text* NewText(std::u16string_view text);

    uintptr_t m_bits = 0;  // the text, with kOwned set when it is this name's own
};

}  // namespace repository
