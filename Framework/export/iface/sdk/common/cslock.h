// Scoped lock over a base-library critical section; the section must outlive the lock.
#pragma once
#include "morlib/morlib.h"

class CSLock {
public:
    explicit CSLock(MorLib400::CS_Wrapper& cs) : m_cs(&cs) { m_cs->Lock(); }
    ~CSLock() { m_cs->Unlock(); }
    CSLock(const CSLock&) = delete;
    CSLock& operator=(const CSLock&) = delete;

private:
    MorLib400::CS_Wrapper* m_cs;
};
