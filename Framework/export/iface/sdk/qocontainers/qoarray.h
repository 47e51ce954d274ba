// Growable array: a vector with an index-returning append and a size change with its own growth step.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace MorLib400 {

template <class T>
class QOArray {
public:
    // growBy value that asks SetSize for the automatic step.
    static constexpr unsigned AutoGrow = static_cast<unsigned>(-1);

    QOArray() = default;
    QOArray(const QOArray&) = default;
    QOArray(QOArray&&) = default;
    QOArray& operator=(const QOArray&) = default;
    QOArray& operator=(QOArray&&) = default;
    virtual ~QOArray() = default;

    // Returns the index of the new element.
    int Add(const T& item) {
        m_items.push_back(item);
        return static_cast<int>(m_items.size()) - 1;
    }

    unsigned GetSize() const { return static_cast<unsigned>(m_items.size()); }
    unsigned GetCapacity() const { return static_cast<unsigned>(m_items.capacity()); }

    // No bounds check in release builds: callers keep the index below GetSize().
    T GetAt(int index) const {
        assert(InRange(index));
        return m_items[static_cast<size_t>(index)];
    }
    T& ElementAt(int index) {
        assert(InRange(index));
        return m_items[static_cast<size_t>(index)];
    }
    const T& ElementAt(int index) const {
        assert(InRange(index));
        return m_items[static_cast<size_t>(index)];
    }

    // Makes the size n; new elements are default-constructed. Growing past the capacity reserves
    // capacity + growBy (automatic: an eighth of the size, 4 to 1024) or exactly n when that is more,
    // so a caller that grows one element at a time does not reallocate every time.
    void SetSize(unsigned n, unsigned growBy = AutoGrow) {
        if (n == 0) {
            m_items.clear();
            return;
        }
        if (m_items.empty()) {
            m_items.resize(n);
            return;
        }
        if (n > m_items.capacity()) {
            uint64_t step = growBy;
            if (growBy == AutoGrow) step = std::clamp<uint64_t>(m_items.size() / 8, 4, 1024);
            const uint64_t grown = m_items.capacity() + step;
            m_items.reserve(n < grown ? static_cast<size_t>(grown) : n);
        }
        m_items.resize(n);
    }

private:
    bool InRange(int index) const { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

    std::vector<T> m_items;
};

}  // namespace MorLib400
