// Owning pointer to a reference-counted page object: takes over the reference that comes with
// a new object and releases it when it lets go.
#pragma once
#include "morlib/morlib.h"

template <class T>
class RefCountPtr {
public:
    RefCountPtr(T* p = nullptr) : m_p(p) {}
    ~RefCountPtr() {
        if (m_p) m_p->release();
    }
    RefCountPtr(const RefCountPtr&) = delete;
    RefCountPtr& operator=(const RefCountPtr&) = delete;

    RefCountPtr& operator=(T* p) {
        if (p == m_p) return *this;
        if (m_p) m_p->release();
        m_p = p;
        return *this;
    }
    bool operator==(T* p) const { return m_p == p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p;
};
