// Position record over the in-house ordered containers: a set, a map or a sorted view of a set.
#pragma once
#include <cassert>
#include <iterator>

namespace MorLib400 {

namespace qodetail {

// How an iterator reaches what stands at a position, per kind of container.
struct SetAccess {
    template <class Pos> static const auto& Element(Pos p) { return *p; }
};

// A view's positions point at positions of the set that owns the elements.
struct ViewAccess {
    template <class Pos> static const auto& Element(Pos p) { return **p; }
};

struct MapAccess {
    template <class Pos> static const auto& Key(Pos p) { return p->first; }
    template <class Pos> static auto& Value(Pos p) { return p->second; }
};

}  // namespace qodetail

// Four positions into one ordered container. There is no direction flag: a backward iterator only
// starts at the last element, and every step moves forward, so it is valid for exactly one element.
template <class Pos, class Access>
class QOIterator {
public:
    // All positions null: not valid, and at its own end.
    QOIterator() = default;

    template <class Container>
    QOIterator(Container& container, bool forward)
        : m_first(container.begin()),
          m_last(container.empty() ? container.end() : std::prev(container.end())),
          m_current(forward ? m_first : m_last),
          m_end(container.end()) {}

    QOIterator(const QOIterator&) = default;
    QOIterator& operator=(const QOIterator&) = default;

    bool operator!=(const QOIterator& other) const { return m_current != other.m_current; }
    bool operator==(const QOIterator& other) const { return m_current == other.m_current; }

    bool IsAtEnd() const { return m_current == m_end; }
    bool IsValid() const { return m_current != m_end; }

    // Stays put at the end position, so a loop that overruns does not walk off the container.
    void Next() {
        if (m_current != m_end) ++m_current;
    }

    auto Get() const
        requires requires(Pos p) { Access::Element(p); }
    {
        assert(IsValid());
        return Access::Element(m_current);
    }

    auto GetKey() const
        requires requires(Pos p) { Access::Key(p); }
    {
        assert(IsValid());
        return Access::Key(m_current);
    }

    decltype(auto) GetValue() const
        requires requires(Pos p) { Access::Value(p); }
    {
        assert(IsValid());
        return Access::Value(m_current);
    }

private:
    Pos m_first{};
    Pos m_last{};
    Pos m_current{};
    Pos m_end{};
};

}  // namespace MorLib400
