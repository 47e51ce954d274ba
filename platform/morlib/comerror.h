// The text of an HRESULT for people, as pages show it.
#pragma once
#include "com/hresult.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

// The sentence for the code, in the thread's locale: common codes and the plug-in's from the
// platform's HRTEXT resource table, the repository's from its own table; for any other code
// "Error 0xXXXXXXXX".
SWCharString GetCOMError(HRESULT hr);

}  // namespace MorLib400
