// The registrar: runs a registration script (the text of a REGISTRY resource) against the registry.
//
// Script syntax, as the plug-in's scripts use it:
//   HKCR { ... }                      the root (HKCR, HKEY_CLASSES_ROOT; HKLM and HKCU likewise)
//   [mark] name [= s 'text' | = d 'number'] [{ ... }]   a key, its default value, its subkeys and values
//   val name = s 'text' | d 'number'  a named value of the enclosing key
// Marks: NoRemove (never deleted), ForceRemove (deleted with everything below before it is
// written, and deleted on unregistration), Delete (deleted on registration). Names may be quoted
// with single quotes; "''" inside quotes is one quote. "%NAME%" is replaced from the replacement map
// (case-insensitive names); "%%" is a literal percent.
// Unregistration deletes a script's named values, then each unmarked key once nothing else is left
// in it, ForceRemove keys with all below, and never NoRemove keys.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "com/hresult.h"

using RegistrarReplacements = std::vector<std::pair<std::u16string, std::u16string>>;

// S_OK, or the HRESULT of the first registry failure (HRESULT_FROM_WIN32 of its error), or
// DISP_E_EXCEPTION for a script that cannot be parsed (nothing is written then). The work done
// before a failure stays.
HRESULT RegistrarRunScript(const std::u16string& script, bool doRegister, const RegistrarReplacements& replacements);
