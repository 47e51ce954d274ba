/*
 * Maps the Win32 calls the plug-in uses onto POSIX: a critical section locks its contained
 * recursive mutex, and a module handle is the base address of a loaded ELF object. ModuleFileName
 * finds the object whose first loaded segment starts at the handle, and GetModuleFileNameW and
 * IsProcessExecutable build on it.
 */
#include "win32/win32.h"

#include <dlfcn.h>
#include <unistd.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "morlib/swcharstring.h"

// Initialization and deletion do nothing, because the mutex lives and dies with the struct.
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

namespace {
struct Search {
    const void* base;
    std::string path;
};
int Visit(dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        // Only the segment at file offset 0 starts at the object's base, the address dladdr
        // reports as dli_fbase.
        if (ph.p_type != PT_LOAD || ph.p_offset != 0) continue;
        if (reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr) == s->base) {
            // An empty name stands for the main program, so its path is read from /proc/self/exe
            // instead.
            s->path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "";
            if (s->path.empty()) {
                char buf[PATH_MAX];
                ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
                if (n > 0) s->path.assign(buf, size_t(n));
            }
            // Returning 1 stops the iteration and becomes dl_iterate_phdr's result, so a zero
            // result means no object matched.
            return 1;
        }
    }
    return 0;
}
}  // namespace

std::u16string ModuleFileName(HMODULE module) {
    if (!module) return std::u16string();
    Search s{module, std::string()};
    if (!dl_iterate_phdr(Visit, &s) || s.path.empty()) return std::u16string();
    char resolved[PATH_MAX];
    if (realpath(s.path.c_str(), resolved)) s.path = resolved;
    return MorLib400::Utf8ToUtf16(s.path);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::u16string path = ModuleFileName(module);
    if (path.empty() || !buffer || size == 0) return 0;
    // Copies at most size - 1 characters, then terminates: a 20-character path in a 10-character
    // buffer yields 9 characters and returns 9.
    DWORD n = DWORD(path.size()) < size - 1 ? DWORD(path.size()) : size - 1;
    std::memcpy(buffer, path.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return n;
}

bool IsProcessExecutable(HMODULE module) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    return ModuleFileName(module) == MorLib400::Utf8ToUtf16(std::string(buf, size_t(n)));
}
