// The bytes of a resource of the Calendar's module, as the module's own lookup finds it (empty
// when it has none), for comparing what the Calendar hands out with what it carries.
#pragma once
#include <vector>

#include "module.h"
#include "win32/resources.h"

inline std::vector<unsigned char> ModuleResourceBytes(const char16_t* type, int id) {
    const ResourceEntry* e = FindModuleResource(_Module.GetResourceInstance(), type, id);
    if (!e) return {};
    return std::vector<unsigned char>(e->data, e->data + e->size);
}
