// Ordered map with the look-up-with-out-value idiom.
#pragma once
#include <map>

#include "qoiterator.h"

namespace MorLib400 {

template <class K, class V>
class QOMap {
    using Map = std::map<K, V>;

public:
    using Iterator = QOIterator<typename Map::iterator, qodetail::MapAccess>;
    using ConstIterator = QOIterator<typename Map::const_iterator, qodetail::MapAccess>;

    QOMap() = default;
    QOMap(const QOMap&) = default;
    QOMap(QOMap&&) = default;
    QOMap& operator=(const QOMap&) = default;
    QOMap& operator=(QOMap&&) = default;
    virtual ~QOMap() = default;

    // Inserts the pair, or overwrites the value of a present key (the stored key is kept).
    void SetAt(const K& key, const V& value) { m_map.insert_or_assign(key, value); }

    // Leaves value untouched when the key is absent.
    bool Lookup(const K& key, V& value) const {
        auto it = m_map.find(key);
        if (it == m_map.end()) return false;
        value = it->second;
        return true;
    }

    void RemoveAll() { m_map.clear(); }
    unsigned GetCount() const { return static_cast<unsigned>(m_map.size()); }

    Iterator GetIterator() { return Iterator(m_map, true); }
    Iterator Begin() { return GetIterator(); }
    Iterator GetReverseIterator() { return Iterator(m_map, false); }
    Iterator End() { return EndOf(GetReverseIterator()); }

    ConstIterator GetIterator() const { return ConstIterator(m_map, true); }
    ConstIterator Begin() const { return GetIterator(); }
    ConstIterator GetReverseIterator() const { return ConstIterator(m_map, false); }
    ConstIterator End() const { return EndOf(GetReverseIterator()); }

private:
    // One step past the last entry; an empty map's backward iterator already stands at the end.
    template <class It>
    It EndOf(It it) const {
        if (!m_map.empty()) it.Next();
        return it;
    }

    Map m_map;
};

}  // namespace MorLib400
