// The text of an HRESULT for people, as pages show it.
#pragma once
#include "com/hresult.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

// The sentence for the code (common codes, the plug-in's and the repository's); for any other
// code "Error 0xXXXXXXXX".
SWCharString GetCOMError(HRESULT hr);

}  // namespace MorLib400
