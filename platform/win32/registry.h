// The registry: a tree of keys with case-insensitive names, each with a default value and named
// values. One tree per process (the platform library is shared); the host saves it to a file.
// The functions keep the Win32 names, arguments and error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...); only string (REG_SZ/REG_EXPAND_SZ) and DWORD values are kept.
// A handle checks the rights it was opened with (KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY,
// KEY_ENUMERATE_SUB_KEYS); a handle whose key was deleted meanwhile answers ERROR_BADKEY.
#pragma once
#include <string>
#include <vector>

#include "com/hresult.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

extern "C" {
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                     void* security, PHKEY result, DWORD* disposition);
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY hKey);
// name null or empty: the key's default value. Data sizes are in bytes; strings include their 0.
LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey);
// Deletes a key with everything below it; with a null subKey, everything below hKey.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey);
// cchName in characters, including the terminating 0 on input, excluding it on output.
LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD* reserved, LPWSTR cls,
                   DWORD* cchClass, void* lastWrite);
LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* cbData);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, DWORD* cchClass, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, DWORD* securityDescriptor, void* lastWrite);
}

// Convenience and host/test operations of our own.
namespace Registry {
// Every key and value under a root, sorted case-insensitively part by part (a key's subkeys follow
// it directly; its default value comes first, then its named values), one line each:
//   ROOTNAME\Key\Sub                   a key
//   ROOTNAME\Key\Sub = "text"          its default value
//   ROOTNAME\Key\Sub [Name] = "text"   a named value (a DWORD prints as its decimal number, unquoted)
std::vector<std::string> Dump(HKEY root);
// Whole tree to and from a text file; Load replaces the tree. false when the file cannot be
// read or written (a missing file on Load leaves an empty tree and returns true).
bool SaveToFile(const std::string& path);
bool LoadFromFile(const std::string& path);
void Clear();
// Test hook: writes (create, set, delete) at or below the key path (e.g. "HKEY_CLASSES_ROOT\\CLSID\\{...}")
// fail with the error code; an empty path ends the refusal.
void DenyWritesUnder(const std::string& keyPath, LONG error = ERROR_ACCESS_DENIED);
// Reads a string value; false when the key or value is missing or not a string.
bool GetString(HKEY root, const std::u16string& keyPath, const std::u16string& valueName, std::u16string& out);
bool KeyExists(HKEY root, const std::u16string& keyPath);
}  // namespace Registry
