/*
 * Keeps a process-wide list of resource tables, each tagged with the module that holds its
 * registration object, and answers lookups by type, numeric ID and language. A registration object
 * adds its table when constructed and removes it when destroyed, and every change or lookup holds
 * the one mutex. FindIn picks one entry per table by language preference, and the public lookups
 * walk the tables in registration order.
 */
#include "win32/resources.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct Table {
    HINSTANCE module;
    const ResourceEntry* entries;
    size_t count;
};
std::mutex g_mutex;
// Built on first use, so a registration made during another module's static initialization finds
// the vector constructed.
std::vector<Table>& Tables() {
    static std::vector<Table> tables;
    return tables;
}

bool SameType(const char16_t* a, const char16_t* b) { return std::u16string_view(a) == std::u16string_view(b); }

const ResourceEntry* FindIn(const Table& t, const char16_t* type, int id, LCID language) {
    // Slot 0 holds an exact language match, slot 1 the same primary language (low ten bits: 0x0809
    // and 0x0409 both give 0x009), slot 2 0x0409 or neutral, slot 3 any other language. Each slot
    // keeps the first entry in table order, and the first filled slot wins.
    const ResourceEntry* candidates[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < t.count; ++i) {
        const ResourceEntry& e = t.entries[i];
        if (e.id != id || !SameType(e.type, type)) continue;
        if (e.language == language) candidates[0] = candidates[0] ? candidates[0] : &e;
        else if ((e.language & 0x3FF) == (language & 0x3FF)) candidates[1] = candidates[1] ? candidates[1] : &e;
        else if (e.language == 0x0409 || e.language == 0) candidates[2] = candidates[2] ? candidates[2] : &e;
        else candidates[3] = candidates[3] ? candidates[3] : &e;
    }
    for (auto* c : candidates)
        if (c) return c;
    return nullptr;
}
}  // namespace

HINSTANCE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// The module comes from the object's own address, so a static registration object names the
// library it is compiled into.
ResourceTableRegistration::ResourceTableRegistration(const ResourceEntry* entries, size_t count)
    : m_module(ModuleFromAddress(this)), m_entries(entries) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Tables().push_back({m_module, entries, count});
}

ResourceTableRegistration::~ResourceTableRegistration() {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& t = Tables();
    // Removes tables by entries pointer.
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Table& x) { return x.entries == m_entries; }), t.end());
}

const ResourceEntry* FindModuleResource(HINSTANCE module, const char16_t* type, int id, LCID language) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Table& t : Tables())
        if (t.module == module)
            if (const ResourceEntry* e = FindIn(t, type, id, language)) return e;
    return nullptr;
}

const ResourceEntry* FindAnyResource(const char16_t* type, int id, LCID language) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Table& t : Tables())
        if (const ResourceEntry* e = FindIn(t, type, id, language)) return e;
    return nullptr;
}

std::vector<const ResourceEntry*> FindResourcesOfType(const char16_t* type, LCID language) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<const ResourceEntry*> out;
    for (const Table& t : Tables()) {
        std::vector<int> seen;
        for (size_t i = 0; i < t.count; ++i) {
            const ResourceEntry& e = t.entries[i];
            // The seen list gives each ID one result per table, even when several languages share
            // that ID.
            if (!SameType(e.type, type) || std::find(seen.begin(), seen.end(), e.id) != seen.end()) continue;
            seen.push_back(e.id);
            if (const ResourceEntry* best = FindIn(t, type, e.id, language)) out.push_back(best);
        }
    }
    return out;
}
