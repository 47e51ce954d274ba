// The Win32 pieces the plug-in calls on: critical sections, interlocked counters, module handles.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "com/hresult.h"

// A recursive lock, as a Win32 critical section is.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

inline LONG InterlockedIncrement(std::atomic<LONG>* p) { return ++*p; }
inline LONG InterlockedDecrement(std::atomic<LONG>* p) { return --*p; }

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Thread notifications are never sent on this platform; kept for the plug-in's start-up sequence.
BOOL DisableThreadLibraryCalls(HMODULE module);
// The full, resolved path of the module's file; 0 when the module is unknown. Length without the 0.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
std::u16string ModuleFileName(HMODULE module);
// True when the module is the process's main program rather than a loaded library.
bool IsProcessExecutable(HMODULE module);
