// A list whose entries keep their places: erasing an entry leaves an empty slot (a tombstone)
// instead of moving the entries after it, and the entries are found by their number among the
// live ones (1-based) through a Fenwick tree of live counts, so erase, number-of and entry-by-
// number each cost O(log n). The slots are compacted when the tombstones outnumber the live
// entries; whoever keeps a slot index is told of each move.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace repository {

template <class T>  // tests false when empty: a default-constructed T is an empty slot
class SlotList {
public:
    std::size_t LiveCount() const { return m_slots.size() - m_dead; }
    std::size_t SlotCount() const { return m_slots.size(); }
    bool Empty() const { return LiveCount() == 0; }

    T& operator[](std::size_t slot) { return m_slots[slot]; }
    const T& operator[](std::size_t slot) const { return m_slots[slot]; }

    // Appends a live entry; returns its slot.
    std::size_t Append(T value) {
        // Room for a small bag's entries at once, instead of growing through 1, 2, 4 and 8.
        if (m_slots.capacity() == 0) m_slots.reserve(kFirstCapacity);
        m_slots.push_back(std::move(value));
        const std::size_t i = m_slots.size();  // the tree is 1-based
        if (!m_tree.empty()) {
            // Node i sums the slots (i - lowbit(i), i]: this slot plus the nodes that end inside.
            std::uint32_t sum = 1;
            for (std::size_t j = i - 1; j > i - LowBit(i); j -= LowBit(j)) sum += m_tree[j - 1];
            m_tree.push_back(sum);
        }
        return i - 1;
    }

    // Empties a live slot; the value is moved out to the caller.
    T Erase(std::size_t slot) {
        if (m_dead == 0) BuildTree();
        T value = std::move(m_slots[slot]);
        m_slots[slot] = T();
        ++m_dead;
        for (std::size_t i = slot + 1; i <= m_tree.size(); i += LowBit(i)) --m_tree[i - 1];
        return value;
    }

    // The number (1-based, among live entries) of the live entry in `slot`.
    std::size_t NumberOf(std::size_t slot) const {
        if (m_dead == 0) return slot + 1;
        std::size_t sum = 0;
        for (std::size_t i = slot + 1; i > 0; i -= LowBit(i)) sum += m_tree[i - 1];
        return sum;
    }

    // The slot of live entry `number` (1..LiveCount()).
    std::size_t SlotOf(std::size_t number) const {
        if (m_dead == 0) return number - 1;
        std::size_t pos = 0;
        std::size_t left = number;
        for (std::size_t step = HighestBit(m_tree.size()); step > 0; step >>= 1) {
            const std::size_t next = pos + step;
            if (next <= m_tree.size() && m_tree[next - 1] < left) {
                pos = next;
                left -= m_tree[next - 1];
            }
        }
        return pos;  // the 0-based slot of the 1-based tree position pos + 1
    }

    // Compacts when the tombstones outnumber the live entries (and are more than a few), so that
    // erasing costs amortised O(log n). moved(value, newSlot) is called for every live entry.
    template <class Moved>
    void CompactIfSparse(Moved moved) {
        if (m_dead > 16 && m_dead > LiveCount()) Compact(moved);
    }

    template <class Moved>
    void Compact(Moved moved) {
        std::vector<T> live;
        live.reserve(LiveCount());
        for (T& value : m_slots)
            if (value) {
                moved(value, live.size());
                live.push_back(std::move(value));
            }
        m_slots.swap(live);
        m_dead = 0;
        m_tree.clear();
        m_tree.shrink_to_fit();
    }

    // Every live value in order.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const T& value : m_slots)
            if (value) visit(value);
    }

    void Clear() {
        m_slots.clear();
        m_tree.clear();
        m_dead = 0;
    }

private:
    static constexpr std::size_t kFirstCapacity = 9;  // a rule's bag holds up to nine

    // The tree of live counts over the slots as they are, all of them live.
    void BuildTree() {
        m_tree.assign(m_slots.size(), 0);
        for (std::size_t i = 1; i <= m_tree.size(); ++i) {
            m_tree[i - 1] += 1;
            const std::size_t parent = i + LowBit(i);
            if (parent <= m_tree.size()) m_tree[parent - 1] += m_tree[i - 1];
        }
    }

    static std::size_t LowBit(std::size_t i) { return i & (~i + 1); }
    static std::size_t HighestBit(std::size_t n) {
        std::size_t bit = 1;
        while (bit <= n / 2) bit <<= 1;
        return n ? bit : 0;
    }

    std::vector<T> m_slots;
    std::vector<std::uint32_t> m_tree;  // Fenwick tree of live counts, 1-based; empty while none is dead
    std::size_t m_dead = 0;
};

}  // namespace repository
