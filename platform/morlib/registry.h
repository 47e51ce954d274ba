// The base library's view of the machine registry: a key path under HKEY_LOCAL_MACHINE whose
// values are read as text, and the company key below which the products keep their settings.
#pragma once
#include "morlib/swcharstring.h"

namespace MorLib400 {

class Registry {
public:
    // A key path below HKEY_LOCAL_MACHINE ("SOFTWARE\\Korvane").
    explicit Registry(const SWCharString& keyPath);
    virtual ~Registry();

    // Descends one level: "A\\B" with "C" becomes "A\\B\\C". An empty subkey changes nothing.
    void appendKey(const SWCharString& subkey);
    const SWCharString& GetKeyPath() const { return m_keyPath; }

    // The value's text when the key holds the named value; otherwise the default in decimal.
    SWCharString ReadValue(const SWCharString& valueName, long defaultValue) const;

private:
    SWCharString m_keyPath;
};

// HKEY_LOCAL_MACHINE\SOFTWARE\Korvane, then the key when it is not empty.
class CompanyRegistry : public Registry {
public:
    static constexpr const char16_t* kCompanyKey = u"SOFTWARE\\Korvane";
    // The flag is kept for the callers that pass it; every key is the machine's.
    explicit CompanyRegistry(const SWCharString& key = SWCharString(), bool machineWide = true);
    ~CompanyRegistry() override;
};

}  // namespace MorLib400
