// The per-call guard: while a COM method runs, the calling thread stays adopted by the threading
// library and its resource locale is the object's, so every text loaded during the call is in
// the object's language. Guards nest; each restores what it found.
#pragma once
#include "morlib/morlib.h"
#include "nelt/jtc.h"
#include "scomobjectbase.h"

class ThreadLocaleGuard {
public:
    explicit ThreadLocaleGuard(const SComObjectBase* object) : m_hasLocale(object != nullptr) {
        if (m_hasLocale) MorLib400::SResManager::ThreadInitialize(object->GetObjectLocale(), m_savedLocale);
    }
    ThreadLocaleGuard() : m_hasLocale(false) {}
    ~ThreadLocaleGuard() {
        if (m_hasLocale) MorLib400::SResManager::ThreadUninitialize(m_savedLocale);
    }
    ThreadLocaleGuard(const ThreadLocaleGuard&) = delete;
    ThreadLocaleGuard& operator=(const ThreadLocaleGuard&) = delete;

private:
    JTCAdoptCurrentThread m_adopt;
    unsigned long m_savedLocale = 0;
    bool m_hasLocale;
};
