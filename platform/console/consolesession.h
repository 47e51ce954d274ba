// The values a console session keeps across its requests (ISessionData). Requests of one
// session share one object, so a second request sees what the first cached.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "com/variant.h"

namespace console {

class ConsoleSession {
public:
    explicit ConsoleSession(std::u16string sessionIdName = u"JSESSIONID");
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    static std::shared_ptr<ConsoleSession> Create(std::u16string sessionIdName = u"JSESSIONID") {
        return std::make_shared<ConsoleSession>(std::move(sessionIdName));
    }

    // Keeps a deep copy (arrays and texts copied) under the name, replacing an earlier value; an
    // empty value (VT_EMPTY) keeps nothing: the name is no longer held.
    HRESULT SetValue(const std::u16string& name, const VARIANT& value);
    // A deep copy into `out` (an out argument: set, never cleared); CONSOLE_E_NOTPRESENT when nothing is kept.
    HRESULT GetValue(const std::u16string& name, VARIANT* out) const;
    bool Has(const std::u16string& name) const;
    size_t Count() const;
    void Clear();

    const std::u16string& SessionIdName() const { return m_sessionIdName; }

private:
    std::u16string m_sessionIdName;
    mutable std::mutex m_mutex;
    std::map<std::u16string, VARIANT> m_values;
};

}  // namespace console
