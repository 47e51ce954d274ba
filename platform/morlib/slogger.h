// The base library's logger: started and stopped by the plug-in, asked whether a trace line at
// a level from a source file is wanted.
#pragma once
#include <string>

namespace MorLib400 {

class SLogger {
public:
    static bool Initialize();
    static bool Terminate();
    static bool IsInitialized();
    // True when lines at this level from this source file are wanted.
    static bool ShouldTrace(int level, const char* sourceFile);
};

}  // namespace MorLib400
