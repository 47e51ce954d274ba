// Resources by module, type and numeric ID, the way a Windows module carries them.
// A module registers its compiled-in table when it is loaded; lookups name the module.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "com/wintypes.h"

struct ResourceEntry {
    const char16_t* type;  // "REGISTRY", "TYPELIB", "ICON", "GIF", "STRINGS", "HTML", ...
    int id;
    LCID language;  // 0 for language-neutral resources
    const unsigned char* data;
    size_t size;
};

// Registers a table under the module that contains the registration object itself, for as long
// as that object lives (a module's static object: from load to unload).
class ResourceTableRegistration {
public:
    ResourceTableRegistration(const ResourceEntry* entries, size_t count);
    ~ResourceTableRegistration();
    ResourceTableRegistration(const ResourceTableRegistration&) = delete;
    ResourceTableRegistration& operator=(const ResourceTableRegistration&) = delete;

private:
    HINSTANCE m_module;
    const ResourceEntry* m_entries;
};

// The module whose code or data contains the address.
HINSTANCE ModuleFromAddress(const void* address);

// The entry of the module with that type and ID; for language-specific resources the exact
// language first, then its primary language, then 0x0409, then any. Null when there is none.
const ResourceEntry* FindModuleResource(HINSTANCE module, const char16_t* type, int id, LCID language = 0);
// The same, searched over every registered module in registration order.
const ResourceEntry* FindAnyResource(const char16_t* type, int id, LCID language = 0);
// Every resource of the type, one per module and ID in the best language as above, over every
// registered module in registration order (string tables of the plug-in and of the platform).
std::vector<const ResourceEntry*> FindResourcesOfType(const char16_t* type, LCID language = 0);
