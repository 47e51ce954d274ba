// Page assertions, reported at the caller's file and line.
#include "pageassert.h"

#include "morlib/sassert.h"

void PageAssert(SourceLine line, const char* condition, const char* detail) {
    if (!MorLib400::ShouldAssert(line.file)) return;
    if (detail) MorLib400::SAssert(line.file, line.line, condition, detail);
    else MorLib400::SAssert(line.file, line.line, condition);
}
