// Ordered set that can carry extra sort orders (sorted views) kept in step with it.
#pragma once
#include <algorithm>
#include <cassert>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "qoiterator.h"

namespace MorLib400 {

template <class T>
class QOSortedView;

namespace qodetail {

// Order of a view: positions of the set's elements, by the view's compare function (a result above 0
// puts the first element first). Elements the function cannot tell apart keep the set's own order,
// so each element of the set has exactly one place in every view.
template <class T>
struct ViewOrder {
    using Position = typename std::set<T>::const_iterator;
    std::function<int(const T&, const T&)> before;

    bool operator()(Position a, Position b) const {
        if (before(*a, *b) > 0) return true;
        if (before(*b, *a) > 0) return false;
        return *a < *b;
    }
};

template <class T>
using ViewSet = std::set<typename std::set<T>::const_iterator, ViewOrder<T>>;

}  // namespace qodetail

template <class T>
class QOSet {
    using Set = std::set<T>;
    using View = qodetail::ViewSet<T>;

public:
    using Iterator = QOIterator<typename Set::const_iterator, qodetail::SetAccess>;

    QOSet() = default;
    // Views hold positions into this very set: a copy could not share them.
    QOSet(const QOSet&) = delete;
    QOSet& operator=(const QOSet&) = delete;

    // The set owns the views still registered with it.
    virtual ~QOSet() {
        for (View* view : m_views) delete view;
    }

    // True when the element was new; a new element also takes its place in every view.
    bool Insert(const T& item) {
        auto [pos, isNew] = m_set.insert(item);
        if (!isNew || m_views.empty()) return isNew;
        size_t entered = 0;
        try {
            for (View* view : m_views) {
                view->insert(pos);
                ++entered;
            }
        } catch (...) {
            // Out of memory half-way: take the element back out so set and views still agree.
            for (size_t i = 0; i < entered; ++i) m_views[i]->erase(pos);
            m_set.erase(pos);
            throw;
        }
        return true;
    }

    // True when an equal element was present; it leaves every view too.
    bool Remove(const T& item) {
        auto pos = m_set.find(item);
        if (pos == m_set.end()) return false;
        for (View* view : m_views) {
            auto at = view->find(pos);
            if (at != view->end()) view->erase(at);
        }
        m_set.erase(pos);
        return true;
    }

    // Empties the set and every view; the views stay registered.
    void RemoveAll() {
        for (View* view : m_views) view->clear();
        m_set.clear();
    }

    bool Contains(const T& item) const { return m_set.find(item) != m_set.end(); }
    unsigned GetCount() const { return static_cast<unsigned>(m_set.size()); }

    Iterator GetIterator() const { return Iterator(m_set, true); }
    Iterator Begin() const { return GetIterator(); }
    Iterator GetReverseIterator() const { return Iterator(m_set, false); }
    Iterator End() const {
        Iterator it = GetReverseIterator();
        if (!m_set.empty()) it.Next();
        return it;
    }

private:
    friend class QOSortedView<T>;

    Set m_set;
    std::vector<View*> m_views;  // registration order
};

// Handle to an extra sort order over a QOSet. The view stores positions, not copies, and belongs to
// the set from construction until Release or the set's destruction; the handle owns nothing and must
// not be used once its set is gone.
template <class T>
class QOSortedView {
    using View = qodetail::ViewSet<T>;

public:
    // Returns above 0 when the first element goes before the second.
    using Compare = std::function<int(const T&, const T&)>;
    using Iterator = QOIterator<typename View::const_iterator, qodetail::ViewAccess>;

    // An empty handle: iterates as empty, Release does nothing.
    QOSortedView() = default;

    QOSortedView(QOSet<T>& set, Compare before) {
        assert(before);
        // Without memory for the view the handle stays empty; the caller sees an empty order.
        std::unique_ptr<View> view(new (std::nothrow) View(qodetail::ViewOrder<T>{std::move(before)}));
        if (!view) return;
        for (auto pos = set.m_set.cbegin(); pos != set.m_set.cend(); ++pos) view->insert(pos);
        set.m_views.push_back(view.get());
        m_view = view.release();
    }

    QOSortedView(const QOSortedView&) = delete;
    QOSortedView& operator=(const QOSortedView&) = delete;
    QOSortedView(QOSortedView&& other) noexcept : m_view(std::exchange(other.m_view, nullptr)) {}
    QOSortedView& operator=(QOSortedView&& other) noexcept {
        m_view = std::exchange(other.m_view, nullptr);
        return *this;
    }

    // Unregisters the view from its set and deletes it; the handle is empty afterwards.
    void Release(QOSet<T>& set) {
        if (!m_view) return;
        auto it = std::find(set.m_views.begin(), set.m_views.end(), m_view);
        assert(it != set.m_views.end() && "view released through a set it does not belong to");
        // A view of another set stays that set's to delete.
        if (it != set.m_views.end()) {
            set.m_views.erase(it);
            delete m_view;
        }
        m_view = nullptr;
    }

    bool IsEmpty() const { return m_view == nullptr; }

    Iterator GetIterator() const { return m_view ? Iterator(std::as_const(*m_view), true) : Iterator(); }
    Iterator GetReverseIterator() const { return m_view ? Iterator(std::as_const(*m_view), false) : Iterator(); }
    Iterator End() const {
        Iterator it = GetReverseIterator();
        if (m_view && !m_view->empty()) it.Next();
        return it;
    }

private:
    View* m_view = nullptr;
};

}  // namespace MorLib400
