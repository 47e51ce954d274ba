// Symbolic names of the HRESULTs this system meets, for messages to people.
#pragma once
#include <string>

#include "com/hresult.h"

// "E_POINTER", ...; empty when the code has no known name.
std::string HResultName(HRESULT hr);
// "0x80004003 E_POINTER" (or just the hex when there is no name).
std::string HResultText(HRESULT hr);
// A sentence for people about the code (the repository's codes); empty when there is none.
std::string HResultDescription(HRESULT hr);
// Sets the sentence about hr that HResultDescription gives on the calling thread from now on, for
// a failure whose words name what only the failing call knew (the folder of a store).
void SetThreadHResultDescription(HRESULT hr, std::string text);
