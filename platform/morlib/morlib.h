// The base library's services that the plug-in calls: locking, threads, reference counting,
// resources and the logger's start and stop.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "com/wintypes.h"
#include "morlib/sassert.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

// Mutual exclusion between threads; recursive, like the critical section it wraps.
class CS_Wrapper {
public:
    CS_Wrapper() = default;
    CS_Wrapper(const CS_Wrapper&) = delete;
    CS_Wrapper& operator=(const CS_Wrapper&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

struct CQOProcess {
    // A number that tells the calling thread from every other live thread.
    static unsigned long GetCurrentThreadID();
};

// Intrusive reference count; release deletes the object at the last reference.
class CRefCount {
public:
    CRefCount() = default;
    virtual long addRef() { return ++m_refs; }
    virtual long release() {
        long r = --m_refs;
        if (r == 0) delete this;
        return r;
    }
    virtual ~CRefCount() = default;
    long refCount() const { return m_refs.load(); }

private:
    std::atomic<long> m_refs{1};
};

// A byte buffer filled by SResManager::LoadResource.
struct SSimpleBuffer {
    std::vector<unsigned char> bytes;
    const unsigned char* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
};

// The resource manager: texts and resources by numeric ID, in the calling thread's locale.
class SResManager {
public:
    static bool Initialize();
    static bool Terminate();
    static bool IsInitialized();
    // Sets the calling thread's resource locale; `saved` receives what undoes the setting.
    static bool ThreadInitialize(unsigned long locale, unsigned long& saved);
    static bool ThreadUninitialize(unsigned long saved);
    // The calling thread's resource locale (0 when none was set).
    static unsigned long GetThreadLocale();
    // The text of a message or string resource in the locale (0: the thread's locale), falling back
    // to English; empty when there is none.
    static SWCharString LoadStringW(int id, unsigned long locale = 0);
    // The HTML template of that ID in the locale (0: the thread's locale), searched across the
    // loaded modules like LoadStringW and falling back to English. A missing ID gives the empty
    // text and a non-fatal assertion naming the ID.
    static SWCharString LoadHTML(int id, unsigned long locale = 0);
    // Echo mode, for tests that compare whole outputs: LoadHTML(id) gives "[id]" and
    // LoadStringW(id) "{id}"; filled through SResString they read "[id|v1|...|vn]" and
    // "{id|v1|...|vn}".
    static void SetEchoForTesting(bool on);
    static bool IsEchoForTesting();
    // A resource's bytes by type and ID from a module; false when it does not exist.
    static bool LoadResource(int id, const char16_t* type, SSimpleBuffer& out, HINSTANCE module);
};

// Fills "%1".."%N" places of a message text from the arguments in one pass; "%%" is a percent.
SWCharString FormatMessageText(const SWCharString& text, const std::vector<SWCharString>& args);

}  // namespace MorLib400

// The base library's page helpers, for the code that includes the library's main header.
#include "morlib/cnamevaluepairs.h"
#include "morlib/comerror.h"
#include "morlib/sdatetime.h"
#include "morlib/slocale.h"
#include "morlib/spath.h"
#include "morlib/sstrtok.h"
#include "morlib/sstringhelper.h"
#include "morlib/swebencode.h"
